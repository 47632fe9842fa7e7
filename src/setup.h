#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "data_files.h"
#include "llm/state.h"
#include "state.h"

namespace app_lib {

// The per-user data directory: $XDG_DATA_HOME/com.kestrovan.app, with XDG_DATA_HOME
// defaulting to ~/.local/share. `error` is set when neither variable can be used.
struct DataDirResolution {
  std::filesystem::path path;
  std::string error;
};
DataDirResolution resolve_data_dir();

// What start-up registers for the commands, or the text that stops start-up.
struct Startup {
  std::unique_ptr<AppState> app;
  std::unique_ptr<llm::LlmState> llm;
  std::string error;  // empty on success

  bool ok() const { return error.empty(); }
};

// The setup hook: creates the data directory, applies a staged restore (a failure is
// logged and start-up goes on), opens and migrates the database.
Startup run_setup(const std::filesystem::path& data_dir);

}  // namespace app_lib
