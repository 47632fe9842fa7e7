#include "test_context.h"

#include <stdexcept>

namespace app_lib::testing {

bool RecordingEventSink::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), std::move(payload_json));
  return true;
}

std::vector<std::pair<std::string, std::string>> RecordingEventSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

TestCore::TestCore() : startup_(run_setup(dir_.path())) {
  if (!startup_.ok()) throw std::runtime_error(startup_.error);
  ctx_ = std::make_unique<commands::Context>(
      commands::Context{*startup_.app, *startup_.llm, events_, runtime_});
}

commands::Reply TestCore::call(std::string_view command, std::string_view args_json) {
  return commands::dispatch(*ctx_, command, args_json);
}

}  // namespace app_lib::testing
