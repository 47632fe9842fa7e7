#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib {

// Writes compact JSON text straight into a string, for large answers where building a Json
// value first costs more than the query. Output parses to the same value `to_json_text`
// gives for the same data; ill-formed UTF-8 in strings becomes U+FFFD.
class JsonWriter {
 public:
  // An object key written as it is: a literal of printable ASCII with no quote or backslash,
  // checked when the program is built, kept with its comma, quotes and colon.
  class Key {
   public:
    template <size_t N>
    consteval Key(const char (&name)[N]) {  // NOLINT: implicit by design
      static_assert(N + 3 <= kMaxText, "a key too long to keep");
      text_[size_++] = ',';
      text_[size_++] = '"';
      for (size_t i = 0; i + 1 < N; ++i) {
        const char c = name[i];
        if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
          throw "a key that needs escaping";
        }
        text_[size_++] = c;
      }
      text_[size_++] = '"';
      text_[size_++] = ':';
    }
    // `,"name":`, or without the comma.
    std::string_view text(bool comma) const {
      return std::string_view(text_.data() + (comma ? 0 : 1), size_ - (comma ? 0 : 1));
    }

   private:
    static constexpr size_t kMaxText = 40;
    std::array<char, kMaxText> text_{};
    size_t size_ = 0;
  };

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next value belongs to this key of the current object.
  JsonWriter& key(const Key& name) {
    out_.append(name.text(need_comma_));
    need_comma_ = false;
    return *this;
  }

  void value(std::string_view s) {
    separate();
    write_string(s);
  }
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
  // A comma before a value that follows another in the same container; none after a key or an
  // opening bracket. Callers keep objects and arrays well formed.
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    need_comma_ = false;
  }
  void close(char bracket) {
    out_ += bracket;
    need_comma_ = true;
  }
  void write_string(std::string_view s);

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace app_lib
