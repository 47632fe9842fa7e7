#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace app_lib::llm {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Cancel flags of running model requests, keyed by the request id the front end chose.
class LlmState {
 public:
  // Registers a fresh cleared flag under the id, replacing any earlier one, and returns it.
  CancelFlag begin(const std::string& request_id);
  // Sets the id's flag; an id not in the map is ignored.
  void cancel(const std::string& request_id);
  // Removes the id; the running request keeps its own reference to the flag.
  void finish(const std::string& request_id);

 private:
  std::mutex mu_;
  std::map<std::string, CancelFlag, std::less<>> flags_;
};

}  // namespace app_lib::llm
