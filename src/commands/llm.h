#pragma once

#include <optional>
#include <string>

#include "handler.h"

namespace app_lib::commands {

// Sets the cancel flag of a running model request; answers null, never fails.
Result<Output> llm_cancel(Call& call);
// The settings as the front end sees them (no keys, no profiles); never fails.
Result<Output> llm_settings(Call& call);
// Applies the `patch` and answers the saved settings' view.
Result<Output> save_llm_settings(Call& call);
// The models of the endpoint in use, or of the stored profile of `preset`, ordered by id.
Result<Output> llm_models(Call& call);

// The reader's message when a `patch` argument is not an LlmSettingsPatch.
std::optional<std::string> check_llm_settings_patch(const Json& value);

}  // namespace app_lib::commands
