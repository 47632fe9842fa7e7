#pragma once

#include <optional>
#include <string>

#include "../repo/canvas_views.h"
#include "handler.h"

namespace app_lib::commands {

// The reader's message when a CanvasViewInput object does not fit.
std::optional<std::string> check_canvas_view_input(const Json& value);
// An input already checked by check_canvas_view_input.
repo::canvas_views::CanvasViewInput canvas_view_input(const Json& value);

Result<Output> list_canvas_views(Call& call);
Result<Output> create_canvas_view(Call& call);
Result<Output> update_canvas_view(Call& call);
Result<Output> delete_canvas_view(Call& call);

}  // namespace app_lib::commands
