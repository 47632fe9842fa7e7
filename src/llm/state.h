#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

// A request's cancel flag for as long as the request runs: registered on construction,
// removed on destruction, so every way out of the request finishes it.
class RegisteredRequest {
 public:
  RegisteredRequest(LlmState& llm, std::string request_id)
      : llm_(llm), id_(std::move(request_id)), flag_(llm_.begin(id_)) {}
  ~RegisteredRequest() { llm_.finish(id_); }
  RegisteredRequest(const RegisteredRequest&) = delete;
  RegisteredRequest& operator=(const RegisteredRequest&) = delete;

  bool cancelled() const { return flag_->load(); }
  const CancelFlag& flag() const { return flag_; }

 private:
  LlmState& llm_;
  std::string id_;
  CancelFlag flag_;
};

}  // namespace app_lib::llm
