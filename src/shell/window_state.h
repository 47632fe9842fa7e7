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
