/*
 * Checks a JSON object against a table of field specs and words the first thing that does not fit.
 * Wrong values are reported before absent fields, since the object's members are walked first.
 */
#include "record_fields.h"

#include "args.h"

namespace app_lib::commands {
namespace {

// Two variants read "`a` or `b`"; three read "one of `a`, `b`, `c`".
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
  // A value that is not a string gets the type message even on a field with variants.
  if (field.type != ArgType::kString || field.variants.empty() || !v.is_string()) {
    return value_misfit(field.type, v);
  }
  const auto& text = v.get_ref<const std::string&>();
  for (std::string_view variant : field.variants) {
    if (variant == text) return std::nullopt;
  }
  return "unknown variant `" + text + "`, expected " + variant_list(field.variants);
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
    // Only the key's presence counts here, so a null accepted for a nullable field satisfies
    // `required`.
    if (field.required && !object.contains(field.key)) {
      return "missing field `" + std::string(field.key) + "`";
    }
  }
  return std::nullopt;
}

}  // namespace app_lib::commands
