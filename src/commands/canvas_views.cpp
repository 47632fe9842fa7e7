#include "canvas_views.h"

#include <vector>

#include "../clock.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace views = repo::canvas_views;

constexpr FieldSpec kInputFields[] = {
    {"name", FieldType::kString},         {"focusedCardId", FieldType::kString, false, true},
    {"viewportX", FieldType::kNumber},    {"viewportY", FieldType::kNumber},
    {"viewportZoom", FieldType::kNumber}, {"density", FieldType::kString},
    {"outlineOpen", FieldType::kBool},
};

}  // namespace

std::optional<std::string> check_canvas_view_input(const Json& value) {
  return check_fields(value, kInputFields);
}

views::CanvasViewInput canvas_view_input(const Json& value) {
  views::CanvasViewInput in;
  in.name = value.at("name").get<std::string>();
  if (const auto it = value.find("focusedCardId"); it != value.end() && it->is_string()) {
    in.focused_card_id = it->get<std::string>();
  }
  in.viewport_x = value.at("viewportX").get<double>();
  in.viewport_y = value.at("viewportY").get<double>();
  in.viewport_zoom = value.at("viewportZoom").get<double>();
  in.density = value.at("density").get<std::string>();
  in.outline_open = value.at("outlineOpen").get<bool>();
  return in;
}

Result<Output> list_canvas_views(Call& call) {
  std::vector<views::CanvasView> list;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(list, views::list(db.conn(), call.args.str("notebookId")));
  }
  Json out = Json::array();
  for (const views::CanvasView& view : list) out.push_back(views::to_json(view));
  return Output(std::move(out));
}

Result<Output> create_canvas_view(Call& call) {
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
