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

  // One flag per row's document index: whether `ids` names that document.
  std::vector<char> named_by(const std::vector<std::string>& ids) const {
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    std::vector<char> out(ids_.size(), 0);
    for (size_t d = 0; d < ids_.size(); ++d) out[d] = wanted.contains(ids_[d]);
    return out;
  }

  // The row's document index, into named_by's flags.
  uint32_t of(size_t row) const { return rows_[row]; }

 private:
  std::vector<std::string> ids_;
  std::vector<uint32_t> rows_;
  std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace app_lib::repo
