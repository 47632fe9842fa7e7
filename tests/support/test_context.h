#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "setup.h"
#include "temp_dir.h"

namespace app_lib::testing {

// Records every emitted event.
class RecordingEventSink final : public EventSink {
 public:
  bool emit(std::string_view event, std::string payload_json) override;
  std::vector<std::pair<std::string, std::string>> events() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A started core on a fresh data directory, as the setup hook leaves it.
class TestCore {
 public:
  TestCore();

  commands::Reply call(std::string_view command, std::string_view args_json = "{}");
  // Runs statements on the core's connection; a failure fails the test.
  void sql(const std::string& statements);
  // The first column of the first row as text; "NULL" for null, "<no row>" without a row.
  std::string scalar(const std::string& query);
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  AppState& app() { return *startup_.app; }
  llm::LlmState& llm() { return *startup_.llm; }
  commands::Context& ctx() { return *ctx_; }
  RecordingEventSink& events() { return events_; }

 private:
  TempDir dir_;
  Startup startup_;
  RecordingEventSink events_;
  std::unique_ptr<commands::Context> ctx_;
  // Last, so its threads are joined before anything a running task may use goes away.
  commands::Runtime runtime_{2, 1};
};

}  // namespace app_lib::testing
