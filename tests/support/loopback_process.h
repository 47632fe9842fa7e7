#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace app_lib::testing {

// The loopback server program running on a data directory for one test; stopped with it.
class LoopbackProcess {
 public:
  // `extra` follows `--data-dir DIR` on the command line (e.g. {"--ui-dir", path}).
  LoopbackProcess(const std::string& binary, const std::filesystem::path& data_dir,
                  const std::vector<std::string>& extra = {});
  ~LoopbackProcess();
  LoopbackProcess(const LoopbackProcess&) = delete;
  LoopbackProcess& operator=(const LoopbackProcess&) = delete;

  httplib::Client client() const;
  // The token header every request must carry.
  httplib::Headers auth() const { return {{"X-Kestrovan-Token", token_}}; }
  const std::string& token() const { return token_; }

 private:
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
  std::string token_;
};

}  // namespace app_lib::testing
