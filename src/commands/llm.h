#pragma once

#include "registry.h"

namespace app_lib::commands {

// Sets the cancel flag of a running model request; answers null, never fails.
Result<Output> llm_cancel(Call& call);

}  // namespace app_lib::commands
