#pragma once

#include "handler.h"

namespace app_lib::commands {

// {imagesDir, dataDir}; touches neither the database nor the disk.
Result<Output> get_data_paths(Call& call);
// "ok (schema v<user_version>)".
Result<Output> health_check(Call& call);

}  // namespace app_lib::commands
