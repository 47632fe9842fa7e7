#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_options.h"

namespace app_lib::shell {

// Shows the native open dialog, modal to `parent`, and calls `done` on the main loop with
// the chosen absolute paths, or nullopt when cancelled.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> done);

// Shows the native save dialog (asking before overwriting) and calls `done` with the
// chosen path, or nullopt when cancelled.
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace app_lib::shell
