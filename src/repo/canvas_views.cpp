/*
 * Stores, lists and deletes the saved map views of a notebook. create and update pass their input
 * through validate_snapshot, write the name it answers and read the row back through get, so the
 * caller receives what the table holds. Reads share one column list, and row_to_view turns a row
 * into a record by column position. No function here opens a transaction.
 */
#include "canvas_views.h"

#include <cmath>

#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::canvas_views {
namespace {

// row_to_view reads these columns by index, 0 to 10, so the order here and the indexes there must
// change together. The trailing blank lets callers append a WHERE clause directly.
constexpr std::string_view kSelect =
    "SELECT id, notebook_id, name, focused_card_id, viewport_x, viewport_y, viewport_zoom, "
    "density, outline_open, created_at, modified_at FROM canvas_views ";

}  // namespace

Json to_json(const CanvasView& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["notebookId"] = v.notebook_id;
  j["name"] = v.name;
  j["focusedCardId"] = json_or_null(v.focused_card_id);
  j["viewportX"] = v.viewport_x;
  j["viewportY"] = v.viewport_y;
  j["viewportZoom"] = v.viewport_zoom;
  j["density"] = v.density;
  j["outlineOpen"] = v.outline_open;
  j["createdAt"] = v.created_at;
  j["modifiedAt"] = v.modified_at;
  return j;
}

Result<std::string> normalize_name(std::string_view name) {
  // Collapsing comes first, so a name made of blanks becomes empty and is refused, and the limit
  // counts the characters that will be stored: 80 pass, 81 fail.
  std::string out = text::collapse_whitespace(name);
  if (out.empty()) return AppError::invalid_input("canvas view name cannot be empty");
  if (text::char_count(out) > kMaxNameChars) {
    return AppError::invalid_input("canvas view name must be at most " +
                                   std::to_string(kMaxNameChars) + " characters");
  }
  return out;
}

Result<std::string> validate_snapshot(const db::Connection& conn, std::string_view notebook_id,
                                      const CanvasViewInput& input) {
  // NaN compares false with both bounds and would slip through the range test, hence the finite
  // checks. Both limits are inclusive, so zooms of 0.2 and 2.0 pass.
  if (!std::isfinite(input.viewport_x) || !std::isfinite(input.viewport_y) ||
      !std::isfinite(input.viewport_zoom) || input.viewport_zoom < kMinZoom ||
      input.viewport_zoom > kMaxZoom) {
    return AppError::invalid_input("invalid canvas viewport");
  }
  if (input.density != "compact" && input.density != "standard" && input.density != "study") {
    return AppError::invalid_input("invalid canvas density");
  }
  // A card that is missing, deleted or in another notebook gives no row, and all three cases get
  // the same answer. A view without a focused card skips the query.
  if (input.focused_card_id) {
    APP_ASSIGN(
        const auto found,
        db::query_optional<bool>(
            conn, "SELECT 1 FROM cards WHERE id = ?1 AND notebook_id = ?2 AND deleted_at IS NULL",
            [](const db::Row&) { return true; }, *input.focused_card_id, notebook_id));
    if (!found) return AppError::invalid_input("focused card does not belong to this notebook");
  }
  return normalize_name(input.name);
}

CanvasView row_to_view(const db::Row& row) {
  CanvasView v;
  v.id = row.text(0);
  v.notebook_id = row.text(1);
  v.name = row.text(2);
  v.focused_card_id = row.opt_text(3);
  v.viewport_x = row.real(4);
  v.viewport_y = row.real(5);
  v.viewport_zoom = row.real(6);
  v.density = row.text(7);
  v.outline_open = row.flag(8);
  v.created_at = row.int64(9);
  v.modified_at = row.int64(10);
  return v;
}

Result<CanvasView> get(const db::Connection& conn, std::string_view id,
                       std::string_view notebook_id) {
  APP_ASSIGN(auto view, db::query_optional<CanvasView>(
                            conn, std::string(kSelect) + "WHERE id = ?1 AND notebook_id = ?2",
                            row_to_view, id, notebook_id));
  if (!view) return AppError::not_found("canvas view", id);
  return std::move(*view);
}

Result<std::vector<CanvasView>> list(const db::Connection& conn, std::string_view notebook_id) {
  return db::query_all<CanvasView>(
      conn,
      std::string(kSelect) +
          "WHERE notebook_id = ?1 ORDER BY modified_at DESC, name COLLATE NOCASE",
      row_to_view, notebook_id);
}

Result<CanvasView> create(const db::Connection& conn, std::string_view notebook_id,
                          const CanvasViewInput& input, int64_t now) {
  APP_ASSIGN(const std::string name, validate_snapshot(conn, notebook_id, input));
  const std::string id = new_id();
  // ?10 is bound once and used twice, so a new view starts with equal creation and modification
  // times.
  APP_TRY(db::execute(conn,
                      "INSERT INTO canvas_views (id, notebook_id, name, focused_card_id, "
                      "viewport_x, viewport_y, viewport_zoom, density, outline_open, created_at, "
                      "modified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
                      id, notebook_id, name, input.focused_card_id, input.viewport_x,
                      input.viewport_y, input.viewport_zoom, input.density, input.outline_open,
                      now));
  return get(conn, id, notebook_id);
}

Result<CanvasView> update(const db::Connection& conn, std::string_view id,
                          std::string_view notebook_id, const CanvasViewInput& input, int64_t now) {
  // The input is checked before the view is looked for, so bad input is reported ahead of a
  // missing view.
  APP_ASSIGN(const std::string name, validate_snapshot(conn, notebook_id, input));
  APP_TRY(db::execute(conn,
                      "UPDATE canvas_views SET name = ?3, focused_card_id = ?4, viewport_x = ?5, "
                      "viewport_y = ?6, viewport_zoom = ?7, density = ?8, outline_open = ?9, "
                      "modified_at = ?10 WHERE id = ?1 AND notebook_id = ?2",
                      id, notebook_id, name, input.focused_card_id, input.viewport_x,
                      input.viewport_y, input.viewport_zoom, input.density, input.outline_open,
                      now));
  // An UPDATE that matches no row still succeeds, so the change count has to reveal a missing
  // view. SQLite counts matched rows, so saving identical values is not mistaken for one.
  if (conn.changes() == 0) return AppError::not_found("canvas view", id);
  return get(conn, id, notebook_id);
}

Status remove(const db::Connection& conn, std::string_view id, std::string_view notebook_id) {
  APP_TRY(db::execute(conn, "DELETE FROM canvas_views WHERE id = ?1 AND notebook_id = ?2", id,
                      notebook_id));
  // The count belongs to the last write on the connection, so no other write may come between the
  // DELETE and this test.
  if (conn.changes() == 0) return AppError::not_found("canvas view", id);
  return {};
}

}  // namespace app_lib::repo::canvas_views
