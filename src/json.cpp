/*
 * Words the errors for JSON values that do not fit, and measures how deeply raw JSON text nests.
 * Both message builders set describe_json's phrase between a fixed prefix and the caller's
 * expectation. The nesting scan reads bytes and builds no tree, so it can run ahead of a parse.
 */
#include "json.h"

namespace app_lib {

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // A plain dump() throws on ill-formed UTF-8, which would lose the message being built.
      return "string " + to_json_text(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::string invalid_value_message(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_json(value) + ", expected " + std::string(expected);
}

bool nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closer at depth 0 is ignored. Letting the unsigned depth wrap would make "][["
        // count as one level instead of two.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace app_lib
