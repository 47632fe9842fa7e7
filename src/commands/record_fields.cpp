#include "record_fields.h"

#include <cstdint>
#include <limits>

#include "args.h"

namespace app_lib::commands {
namespace {

std::string_view expectation(FieldType type) {
  switch (type) {
    case FieldType::kString:
      return "a string";
    case FieldType::kNumber:
      return "a number";
    case FieldType::kF64:
      return "f64";
    case FieldType::kI64:
      return "i64";
    case FieldType::kUnsigned:
      return "a non-negative integer";
    case FieldType::kBool:
      return "a boolean";
  }
  return "a value";
}

std::string variant_list(std::span<const std::string_view> variants) {
  const auto quoted = [](std::string_view v) { return "`" + std::string(v) + "`"; };
  if (variants.size() == 2) return quoted(variants[0]) + " or " + quoted(variants[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < variants.size(); ++i) out += (i ? ", " : "") + quoted(variants[i]);
  return out;
}

// The message for a value that does not fit its field, or none.
std::optional<std::string> misfit(const FieldSpec& field, const Json& v) {
  if (v.is_null() && field.nullable) return std::nullopt;
  const auto wrong_type = [&] { return invalid_type_message(v, expectation(field.type)); };
  switch (field.type) {
    case FieldType::kString: {
      if (!v.is_string()) return wrong_type();
      if (field.variants.empty()) return std::nullopt;
      const auto& text = v.get_ref<const std::string&>();
      for (std::string_view variant : field.variants) {
        if (variant == text) return std::nullopt;
      }
      return "unknown variant `" + text + "`, expected " + variant_list(field.variants);
    }
    case FieldType::kNumber:
    case FieldType::kF64:
      return v.is_number() ? std::nullopt : std::optional(wrong_type());
    case FieldType::kI64:
      if (v.is_number_unsigned() &&
          v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return invalid_value_message(v, "i64");
      }
      return v.is_number_integer() ? std::nullopt : std::optional(wrong_type());
    case FieldType::kUnsigned:
      if (v.is_number_unsigned()) return std::nullopt;
      if (v.is_number_integer()) return invalid_value_message(v, expectation(field.type));
      return wrong_type();
    case FieldType::kBool:
      return v.is_boolean() ? std::nullopt : std::optional(wrong_type());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_fields(const Json& object, std::span<const FieldSpec> fields) {
  for (const auto& [key, value] : object.items()) {
    for (const FieldSpec& field : fields) {
      if (field.key != key) continue;
      if (auto message = misfit(field, value)) {
        return *message + " for field `" + std::string(field.key) + "`";
      }
      break;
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
