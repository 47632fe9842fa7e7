#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace app_lib::repo {

// Which document each row of a read belongs to: every distinct id stored once, one small index
// per row.
class RowDocuments {
 public:
  // The next row's document.
  void add(std::string_view id) {
    const auto [it, added] =
        index_.try_emplace(std::string(id), static_cast<uint32_t>(ids_.size()));
    if (added) ids_.push_back(it->first);
    rows_.push_back(it->second);
  }
  void reserve(size_t rows) { rows_.reserve(rows); }
  // No rows; the row array keeps its memory.
  void clear() {
    ids_.clear();
    rows_.clear();
    index_.clear();
  }

  // One flag per row's document index: whether `ids` names that document.
  std::vector<char> named_by(const std::vector<std::string>& ids) const {
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    std::vector<char> out(ids_.size(), 0);
    for (size_t d = 0; d < ids_.size(); ++d) out[d] = wanted.contains(ids_[d]);
    return out;
  }

  // The row's document index, into named_by's flags.
  uint32_t of(size_t row) const { return rows_[row]; }
  std::string_view id(size_t row) const { return ids_[rows_[row]]; }

 private:
  std::vector<std::string> ids_;
  std::vector<uint32_t> rows_;
  std::unordered_map<std::string, uint32_t> index_;
};

// One id per row, stored back to back.
class PackedIds {
 public:
  void add(std::string_view id) {
    chars_.append(id);
    ends_.push_back(chars_.size());
  }
  void reserve(size_t rows, size_t chars) {
    ends_.reserve(rows);
    chars_.reserve(chars);
  }
  // No rows; the arrays keep their memory.
  void clear() {
    chars_.clear();
    ends_.clear();
  }
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t row) const {
    const size_t begin = row == 0 ? 0 : ends_[row - 1];
    return std::string_view(chars_).substr(begin, ends_[row] - begin);
  }

 private:
  std::string chars_;
  std::vector<size_t> ends_;  // row i ends at ends_[i]
};

}  // namespace app_lib::repo
