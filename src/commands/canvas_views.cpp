/*
 * Handlers that list, create, change and delete the saved canvas views of a notebook, and the
 * check and conversion of the input object that create and update share. Each handler takes the
 * database lock, passes its arguments to the repository and answers JSON, or null after a delete.
 */
#include "canvas_views.h"

#include <vector>

#include "../clock.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace views = repo::canvas_views;

using Input = views::CanvasViewInput;
// Both check_record and read_record work from this table, so a field added to the input needs an
// entry here to be checked and read alike.
constexpr RecordField<Input> kInputFields[] = {
    {{"name", ArgType::kString}, &Input::name},
    {{"focusedCardId", ArgType::kString, false, true}, &Input::focused_card_id},
    {{"viewportX", ArgType::kNumber}, &Input::viewport_x},
    {{"viewportY", ArgType::kNumber}, &Input::viewport_y},
    {{"viewportZoom", ArgType::kNumber}, &Input::viewport_zoom},
    {{"density", ArgType::kString}, &Input::density},
    {{"outlineOpen", ArgType::kBool}, &Input::outline_open},
};

}  // namespace

std::optional<std::string> check_canvas_view_input(const Json& value) {
  return check_record(value, kInputFields);
}

views::CanvasViewInput canvas_view_input(const Json& value) {
  return read_record(value, kInputFields);
}

Result<Output> list_canvas_views(Call& call) {
  std::vector<views::CanvasView> list;
  {
    // The inner scope releases the lock before the rows are turned into JSON.
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(list, views::list(db.conn(), call.args.str("notebookId")));
  }
  return Output(json_list(list));
}

Result<Output> create_canvas_view(Call& call) {
  // The input is converted before the lock is taken, which keeps the hold down to the repository
  // call.
  const auto input = canvas_view_input(call.args.record("input"));
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const views::CanvasView view,
             views::create(db.conn(), call.args.str("notebookId"), input, now_ms()));
  return Output(views::to_json(view));
}

Result<Output> update_canvas_view(Call& call) {
  const auto input = canvas_view_input(call.args.record("input"));
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(
      const views::CanvasView view,
      views::update(db.conn(), call.args.str("id"), call.args.str("notebookId"), input, now_ms()));
  return Output(views::to_json(view));
}

Result<Output> delete_canvas_view(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(views::remove(db.conn(), call.args.str("id"), call.args.str("notebookId")));
  return Output(nullptr);
}

}  // namespace app_lib::commands
