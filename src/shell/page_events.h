#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell {

// One event waiting for delivery to the page.
struct PageEvent {
  std::string event;
  std::string payload_json;  // already-valid JSON text
};

// Names of the window's file-drop events.
inline constexpr char kDragEnter[] = "shell-drag-enter";
inline constexpr char kDragOver[] = "shell-drag-over";
inline constexpr char kDragDrop[] = "shell-drag-drop";
inline constexpr char kDragLeave[] = "shell-drag-leave";

// Script that hands one batch, in order, to the listener the page's bridge installs:
// window.__kestrovanEvents([{event, payload}, ...]). Does nothing while no listener exists.
std::string events_script(const std::vector<PageEvent>& batch);

// Payload of the drag events: {"paths": [...], "position": {"x", "y"}}; a leave has no
// position (null).
struct DropPoint {
  double x = 0;
  double y = 0;
};
std::string drop_payload(const std::vector<std::string>& paths, std::optional<DropPoint> position);

}  // namespace app_lib::shell
