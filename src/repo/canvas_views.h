#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"

// Saved views of a notebook's map (rows of `canvas_views`). Every operation names the
// notebook: a view of another notebook behaves as absent.
namespace app_lib::repo::canvas_views {

// Characters (code points) of a name after whitespace collapsing.
inline constexpr size_t kMaxNameChars = 80;
inline constexpr double kMinZoom = 0.2;
inline constexpr double kMaxZoom = 2.0;

struct CanvasView {
  std::string id;
  std::string notebook_id;
  std::string name;
  std::optional<std::string> focused_card_id;  // may name a card deleted since
  double viewport_x = 0;
  double viewport_y = 0;
  double viewport_zoom = 1;
  std::string density;  // "compact", "standard" or "study"
  bool outline_open = false;
  int64_t created_at = 0;
  int64_t modified_at = 0;
};

// What create and update store (an update replaces every field).
struct CanvasViewInput {
  std::string name;
  std::optional<std::string> focused_card_id;
  double viewport_x = 0;
  double viewport_y = 0;
  double viewport_zoom = 1;
  std::string density;
  bool outline_open = false;
};

// The record as it crosses the command boundary.
Json to_json(const CanvasView& view);

// Whitespace runs collapsed to one blank, trimmed; InvalidInput when empty or longer than
// kMaxNameChars.
Result<std::string> normalize_name(std::string_view name);

// Checks, in this order, the viewport, the density, the focused card (a live card of the
// notebook) and the name; answers the normalised name.
Result<std::string> validate_snapshot(const db::Connection& conn, std::string_view notebook_id,
                                      const CanvasViewInput& input);

// The eleven columns in table order.
CanvasView row_to_view(const db::Row& row);

// NotFound "canvas view <id>" unless the notebook has the view.
Result<CanvasView> get(const db::Connection& conn, std::string_view id,
                       std::string_view notebook_id);

// Most recently saved first, ties by name regardless of ASCII case.
Result<std::vector<CanvasView>> list(const db::Connection& conn, std::string_view notebook_id);

// A duplicate name in the notebook (ASCII case ignored) fails on the unique constraint.
Result<CanvasView> create(const db::Connection& conn, std::string_view notebook_id,
                          const CanvasViewInput& input, int64_t now);
Result<CanvasView> update(const db::Connection& conn, std::string_view id,
                          std::string_view notebook_id, const CanvasViewInput& input, int64_t now);
// NotFound "canvas view <id>" unless the notebook has the view.
Status remove(const db::Connection& conn, std::string_view id, std::string_view notebook_id);

}  // namespace app_lib::repo::canvas_views
