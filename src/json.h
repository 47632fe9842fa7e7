#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib {

// Objects keep the order their owner writes the keys in.
using Json = nlohmann::ordered_json;

// An empty optional is written as null, never left out.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Compact JSON text; ill-formed UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// How a value reads in a decoding message: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const Json& value);

// Reader-style messages for a value that does not fit:
// "invalid type: string \"x\", expected a number", "invalid value: integer `-1`, expected …".
std::string invalid_type_message(const Json& value, std::string_view expected);
std::string invalid_value_message(const Json& value, std::string_view expected);

// How deeply JSON text read from outside (command arguments, shell requests) may nest arrays and
// objects. Copying a tree recurses once per level, so deeper text is refused before it is parsed.
inline constexpr size_t kMaxJsonDepth = 512;

// True iff `text` opens more than `limit` arrays and objects inside one another; brackets inside
// strings do not count. Says nothing about whether the text is valid JSON.
bool nests_deeper_than(std::string_view text, size_t limit);

}  // namespace app_lib
