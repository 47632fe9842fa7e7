#pragma once

#include <string>
#include <utility>

#include "../error.h"
#include "../json.h"
#include "../json_writer.h"
#include "args.h"
#include "dispatch.h"

// What a command body sees and hands back; the table of commands is in registry.h.
namespace app_lib::commands {

// What a command hands back: a JSON value, or raw bytes with their MIME type.
struct Output {
  Output(Json v) : value(std::move(v)) {}
  // JSON text already written (e.g. by a JsonWriter), answered as it is.
  static Output json_text(std::string text) {
    Output out(nullptr);
    out.bytes = std::move(text);
    out.is_text = true;
    return out;
  }
  static Output raw(std::string data, std::string mime_type) {
    Output out(nullptr);
    out.bytes = std::move(data);
    out.mime = std::move(mime_type);
    out.is_raw = true;
    return out;
  }

  Json value;
  std::string bytes;  // the raw bytes, or the JSON text when is_text
  std::string mime;
  bool is_raw = false;
  bool is_text = false;
};

// A list as a JSON array, each item made by its record's to_json.
Json json_list(const auto& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// A list answered as JSON text, each item written by its record's write_json.
template <typename List>
Output json_array_output(const List& items) {
  JsonWriter w;
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
  return Output::json_text(w.take());
}

// One running call: the shared state and the decoded arguments.
struct Call {
  Context& ctx;
  const Args& args;
};

using Handler = Result<Output> (*)(Call& call);

}  // namespace app_lib::commands
