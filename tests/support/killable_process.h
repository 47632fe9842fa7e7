#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::testing {

// A child program whose standard output is read line by line and which the test ends with
// SIGKILL, by its pid, at a point of its choosing.
class KillableProcess {
 public:
  explicit KillableProcess(const std::vector<std::string>& argv);
  ~KillableProcess();  // kills the child if it still runs
  KillableProcess(const KillableProcess&) = delete;
  KillableProcess& operator=(const KillableProcess&) = delete;

  // The next whole line (without its newline) that arrives before `deadline`; nullopt on
  // timeout or at the end of the output.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  // SIGKILL, then waits for the child; afterwards read_line returns what it had written.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace app_lib::testing
