#pragma once

#include <filesystem>
#include <string_view>

#include "error.h"

// File operations whose failures are AppError::Io with the system's message.
namespace app_lib::fs {

// Creates the folder and every missing parent; an existing folder is fine.
Status create_dirs(const std::filesystem::path& dir);
// Writes `data` to `path` as it is, replacing any file there.
Status write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace app_lib::fs
