/*
 * Answers the commands for language-model settings, model listing and cancelling a request. The
 * settings commands work on what the data directory holds and answer with view_json's form of it,
 * not the settings themselves.
 */
#include "llm.h"

#include "../llm/models.h"
#include "../llm/settings.h"
#include "../text.h"

namespace app_lib::commands {

Result<Output> llm_cancel(Call& call) {
  call.ctx.llm.cancel(call.args.str("requestId"));
  return Output(nullptr);
}

Result<Output> llm_settings(Call& call) {
  return Output(llm::settings::view_json(llm::settings::load(call.ctx.app.data_dir())));
}

Result<Output> save_llm_settings(Call& call) {
  const auto patch = llm::settings::patch_from_json(call.args.record("patch"));
  APP_ASSIGN(const auto saved, llm::settings::save(call.ctx.app.data_dir(), patch));
  return Output(llm::settings::view_json(saved));
}

Result<Output> llm_models(Call& call) {
  llm::settings::LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  const std::string preset = text::trim(call.args.opt_str("preset").value_or(""));
  // Another preset lends only its stored address and key, put into the local copy `s`, so listing
  // its models does not switch the saved preset. A blank or current preset leaves `s` as loaded.
  if (!preset.empty() && preset != s.preset) {
    const auto it = s.profiles.find(preset);
    if (it == s.profiles.end()) {
      return AppError::invalid_input(preset + " has not been set up under Assistant yet");
    }
    s.base_url = it->second.base_url;
    s.api_key = it->second.api_key;
  }
  APP_ASSIGN(const auto models, llm::provider::list_models(s));
  return Output(json_list(models));
}

std::optional<std::string> check_llm_settings_patch(const Json& value) {
  return llm::settings::check_patch(value);
}

}  // namespace app_lib::commands
