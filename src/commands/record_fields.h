#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../json.h"

// Shape checks of record arguments, for the `check` of a record's ArgSpec.
namespace app_lib::commands {

enum class FieldType {
  kString,
  kNumber,    // any JSON number ("a number")
  kF64,       // any JSON number ("f64")
  kI64,       // an integer that fits in 64 signed bits
  kUnsigned,  // a non-negative integer
  kBool,
};

struct FieldSpec {
  std::string_view key;
  FieldType type;
  bool required = true;   // false: the key may be absent
  bool nullable = false;  // true: null stands for no value
  // For a string field: the only texts it may hold, or empty for any text.
  std::span<const std::string_view> variants = {};
};

// Checks an object's members the way the reader decodes them: members in the order they come,
// a known key whose value does not fit failing with "invalid type: string \"a\", expected a
// number for field `sortOrder`" (a string outside its variants with "unknown variant `x`,
// expected `a` or `b`"); then the first required field that is absent, in declaration order,
// with "missing field `id`". Unknown keys are ignored.
std::optional<std::string> check_fields(const Json& object, std::span<const FieldSpec> fields);

}  // namespace app_lib::commands
