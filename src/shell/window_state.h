#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::shell {

// What the shell keeps of a window between runs: all six flags.
struct WindowState {
  // Size of the restored (not maximised, not full-screen) window, logical pixels.
  int width = 1280;
  int height = 800;
  // Top-left of the restored window; absent until the window has been placed.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// A screen's work area (the part windows may take), in logical pixels.
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The least size of the window on a work area: `least` where the area allows it, else the area.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
Size least_window_size(const WorkArea& area, Size least);

// The state with its restored size and position moved inside the work area: the size clamped
// between the least size on that area and the area's own size, a saved position moved so the
// window lies wholly inside it. An unplaced window stays unplaced. An empty area changes nothing.
WindowState fit_window_state(WindowState state, const WorkArea& area, Size least);

// $XDG_CONFIG_HOME/com.kestrovan.app/window-state.json, with XDG_CONFIG_HOME defaulting to
// ~/.config; nullopt when neither can be used.
std::optional<std::filesystem::path> window_state_file();

// The saved state of the window with this label; nullopt when the file is missing,
// unreadable or holds no usable entry for it (the window then opens at its defaults).
std::optional<WindowState> read_window_state(const std::filesystem::path& file,
                                             std::string_view label);

// Saves the window's state, keeping the entries of other labels. The file is replaced
// atomically; missing folders are created. Returns the error text on failure.
std::optional<std::string> write_window_state(const std::filesystem::path& file,
                                              std::string_view label, const WindowState& state);

}  // namespace app_lib::shell
