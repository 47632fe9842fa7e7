#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../json.h"

namespace app_lib::commands {

// Do not renumber: the exported command table names these.
enum class ArgType {
  kString,
  kBool,
  kInteger,   // signed 64-bit
  kNumber,    // double
  kFloat,     // single precision
  kUnsigned,  // non-negative integer
  kStrings,   // array of strings
  kBytes,     // array of integers 0-255
  kRecord,    // one JSON object of a named record type
  kRecords,   // array of such objects
  // For record fields (FieldSpec) only, with the reader's own names for the expected type.
  kI64,          // an integer that fits in 64 signed bits ("i64")
  kF64,          // any JSON number ("f64")
  kUnsignedI64,  // a non-negative integer that fits in 64 signed bits
};

// Checks a record argument's value; returns the reader's message when it does not fit.
using RecordCheck = std::optional<std::string> (*)(const Json& value);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
  std::string_view record = {};  // record type name for kRecord and kRecords
  RecordCheck check = nullptr;   // nullptr: any object of the record's shape
};

std::string_view arg_type_name(ArgType type);

// The reader's message when a present, non-null value does not fit a type without a record.
std::optional<std::string> value_misfit(ArgType type, const Json& value);

// The decoded arguments of one call. Accessors take keys the command declares; a required
// key always holds a value of its declared type once decoding succeeded.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, int64_t, double, float, uint64_t,
                             std::vector<std::string>, std::vector<uint8_t>, Json>;

  void set(std::string_view key, Value value) { values_[std::string(key)] = std::move(value); }

  const std::string& str(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_str(std::string_view key) const { return opt<std::string>(key); }
  bool flag(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_flag(std::string_view key) const { return opt<bool>(key); }
  int64_t integer(std::string_view key) const { return get<int64_t>(key); }
  std::optional<int64_t> opt_integer(std::string_view key) const { return opt<int64_t>(key); }
  double number(std::string_view key) const { return get<double>(key); }
  std::optional<double> opt_number(std::string_view key) const { return opt<double>(key); }
  float float32(std::string_view key) const { return get<float>(key); }
  uint64_t uint(std::string_view key) const { return get<uint64_t>(key); }
  std::optional<uint64_t> opt_uint(std::string_view key) const { return opt<uint64_t>(key); }
  const std::vector<std::string>& strings(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  const std::vector<uint8_t>& bytes(std::string_view key) const {
    return get<std::vector<uint8_t>>(key);
  }
  const Json& record(std::string_view key) const { return get<Json>(key); }
  std::optional<Json> opt_record(std::string_view key) const { return opt<Json>(key); }
  // True when the key was absent or null (optional keys only).
  bool absent(std::string_view key) const;

 private:
  template <typename T>
  const T& get(std::string_view key) const;
  template <typename T>
  std::optional<T> opt(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || std::holds_alternative<std::monostate>(it->second)) {
      return std::nullopt;
    }
    return std::get<T>(it->second);
  }

  std::map<std::string, Value, std::less<>> values_;
};

// Reader-style messages for record checks (src/json.h).
using app_lib::invalid_type_message;
using app_lib::invalid_value_message;

// Decodes `args` (the call's argument object) in the order of `specs`. On failure returns
// the whole argument error text, e.g. "invalid args `id` for command `get_document`: …".
std::variant<Args, std::string> decode_args(std::string_view command,
                                            std::span<const ArgSpec> specs, const Json& args);

}  // namespace app_lib::commands
