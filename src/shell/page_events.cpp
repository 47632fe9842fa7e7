/*
 * Builds the JavaScript call that delivers a batch of events to the page, and the JSON payload for
 * file drags.
 */
#include "page_events.h"

#include "json.h"

namespace app_lib::shell {

std::string events_script(const std::vector<PageEvent>& batch) {
  std::string js = "window.__kestrovanEvents&&window.__kestrovanEvents([";
  bool first = true;
  for (const PageEvent& e : batch) {
    if (!first) js += ',';
    first = false;
    js += "{\"event\":";
    js += to_json_text(Json(e.event));
    js += ",\"payload\":";
    // Inserted as it stands: one payload that is not valid JSON would break the script for the
    // whole batch.
    js += e.payload_json;
    js += '}';
  }
  js += "]);";
  return js;
}

std::string drop_payload(const std::vector<std::string>& paths, std::optional<DropPoint> position) {
  Json out = Json::object();
  out["paths"] = Json::array();
  for (const std::string& p : paths) out["paths"].push_back(p);
  if (position) {
    out["position"] = Json{{"x", position->x}, {"y", position->y}};
  } else {
    out["position"] = nullptr;
  }
  return to_json_text(out);
}

}  // namespace app_lib::shell
