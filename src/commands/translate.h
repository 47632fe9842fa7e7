#pragma once

#include "handler.h"

namespace app_lib::commands {

// The `text` in `targetLanguage`, from the web service or the model; answers a Translation.
Result<Output> translate_text(Call& call);

}  // namespace app_lib::commands
