/*
 * Links a cancel call to a running request through a shared atomic flag; the mutex guards just the
 * map, so the request reads its flag without locking.
 */
#include "state.h"

namespace app_lib::llm {

CancelFlag LlmState::begin(const std::string& request_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  flags_[request_id] = flag;
  return flag;
}

void LlmState::cancel(const std::string& request_id) {
  std::lock_guard lock(mu_);
  if (auto it = flags_.find(request_id); it != flags_.end()) it->second->store(true);
}

void LlmState::finish(const std::string& request_id) {
  std::lock_guard lock(mu_);
  flags_.erase(request_id);
}

}  // namespace app_lib::llm
