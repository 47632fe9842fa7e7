#include "record_fields.h"

#include "args.h"

namespace app_lib::commands {
namespace {

std::string_view expectation(FieldType type) {
  switch (type) {
    case FieldType::kString:
      return "a string";
    case FieldType::kNumber:
      return "a number";
    case FieldType::kBool:
      return "a boolean";
  }
  return "a value";
}

bool fits(FieldType type, const Json& v) {
  switch (type) {
    case FieldType::kString:
      return v.is_string();
    case FieldType::kNumber:
      return v.is_number();
    case FieldType::kBool:
      return v.is_boolean();
  }
  return false;
}

}  // namespace

std::optional<std::string> check_fields(const Json& object, std::span<const FieldSpec> fields) {
  for (const auto& [key, value] : object.items()) {
    for (const FieldSpec& field : fields) {
      if (field.key != key) continue;
      if ((value.is_null() && field.nullable) || fits(field.type, value)) break;
      return invalid_type_message(value, expectation(field.type)) + " for field `" +
             std::string(field.key) + "`";
    }
  }
  for (const FieldSpec& field : fields) {
    if (field.required && !object.contains(field.key)) {
      return "missing field `" + std::string(field.key) + "`";
    }
  }
  return std::nullopt;
}

}  // namespace app_lib::commands
