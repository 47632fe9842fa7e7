#pragma once

#include <filesystem>

#include "../error.h"

namespace app_lib::backup {

inline constexpr char kRestorePendingDir[] = ".restore-pending";

// Applies a restore staged in `.restore-pending` before the database is opened.
// Nothing happens when no restore is staged.
Status apply_pending(const std::filesystem::path& data_dir);

}  // namespace app_lib::backup
