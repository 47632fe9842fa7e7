#pragma once

#include "registry.h"

namespace app_lib::commands {

// Stores the bytes as images/<uuid v7>.png and answers the file name.
Result<Output> save_excerpt_image(Call& call);

}  // namespace app_lib::commands
