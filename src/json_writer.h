#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib {

// Writes compact JSON text straight into a string, for large answers where building a Json
// value first costs more than the query. Output parses to the same value `to_json_text`
// gives for the same data; ill-formed UTF-8 in strings becomes U+FFFD.
class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next value belongs to this key of the current object.
  JsonWriter& key(std::string_view name);

  void value(std::string_view s);
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const char* s) { value(std::string_view(s)); }
  void value(int64_t n);
  void value(double d);  // non-finite numbers are written as null
  void value(bool b);
  void null();
  template <typename T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }

  // Makes room for `bytes` of text up front, so a large answer is written without regrowing.
  void reserve(size_t bytes) { out_.reserve(bytes); }
  // Bytes written so far.
  size_t size() const { return out_.size(); }
  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  void separate();
  void write_string(std::string_view s);

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace app_lib
