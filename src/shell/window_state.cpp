/*
 * Stores window geometry and flags in a JSON file, one object per window label, and fits a saved
 * state to a screen. Reading is lenient: a missing or malformed file counts as an empty object and
 * unusable flags take their defaults, but an entry without a usable width and height is dropped.
 * Writing reads the file again, replaces one label's entry and puts the whole file back. Nothing
 * is cached between calls.
 */
#include "window_state.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fs.h"
#include "json.h"

namespace app_lib::shell {

namespace fs = std::filesystem;

namespace {

constexpr char kStateFileName[] = "window-state.json";

Json read_file_json(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::ostringstream buf;
  buf << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which the next line turns
  // into an empty object.
  Json parsed = Json::parse(buf.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
  return parsed;
}

std::optional<int> int_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<int64_t>();
  // The bound keeps the cast to int exact; a stored 2500000 is treated as if the field were
  // absent.
  if (v < -1'000'000 || v > 1'000'000) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_field(const Json& entry, const char* key, bool fallback) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

Size least_window_size(const WorkArea& area, Size least) {
  return {std::min(least.width, area.width), std::min(least.height, area.height)};
}

WindowState fit_window_state(WindowState state, const WorkArea& area, Size least) {
  if (area.width <= 0 || area.height <= 0) return state;
  // The floor never exceeds the area, which std::clamp needs: its lower bound must not be above
  // its upper one.
  const Size floor = least_window_size(area, least);
  state.width = std::clamp(state.width, floor.width, area.width);
  state.height = std::clamp(state.height, floor.height, area.height);
  // Position comes after size because its upper bound uses the clamped size. On an area at x 0 and
  // 1000 wide, a saved width of 1280 becomes 1000, so a saved x of 200 can only become 0.
  if (state.x && state.y) {
    state.x = std::clamp(*state.x, area.x, area.x + area.width - state.width);
    state.y = std::clamp(*state.y, area.y, area.y + area.height - state.height);
  }
  return state;
}

std::optional<fs::path> window_state_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::nullopt;
    base = fs::path(home) / ".config";
  }
  return base / "com.kestrovan.app" / kStateFileName;
}

std::optional<WindowState> read_window_state(const fs::path& file, std::string_view label) {
  const Json all = read_file_json(file);
  const auto it = all.find(std::string(label));
  if (it == all.end() || !it->is_object()) return std::nullopt;
  const Json& entry = *it;
  const auto width = int_field(entry, "width");
  const auto height = int_field(entry, "height");
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  WindowState state;
  state.width = *width;
  state.height = *height;
  state.x = int_field(entry, "x");
  state.y = int_field(entry, "y");
  // One coordinate alone is no position, so the window then counts as unplaced and
  // fit_window_state leaves it so.
  if (!state.x || !state.y) state.x = state.y = std::nullopt;
  state.maximized = bool_field(entry, "maximized", false);
  state.visible = bool_field(entry, "visible", true);
  state.decorated = bool_field(entry, "decorated", true);
  state.fullscreen = bool_field(entry, "fullscreen", false);
  return state;
}

std::optional<std::string> write_window_state(const fs::path& file, std::string_view label,
                                              const WindowState& state) {
  // A file that cannot be parsed reads as empty, so this save replaces it with this label's entry
  // alone.
  Json all = read_file_json(file);
  Json entry = Json::object();
  entry["width"] = state.width;
  entry["height"] = state.height;
  entry["x"] = json_or_null(state.x);
  entry["y"] = json_or_null(state.y);
  entry["maximized"] = state.maximized;
  entry["visible"] = state.visible;
  entry["decorated"] = state.decorated;
  entry["fullscreen"] = state.fullscreen;
  all[std::string(label)] = std::move(entry);

  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec.message();
  if (Status written = app_lib::fs::replace_file(file, all.dump(2) + "\n"); !written) {
    return written.error().detail();
  }
  return std::nullopt;
}

}  // namespace app_lib::shell
