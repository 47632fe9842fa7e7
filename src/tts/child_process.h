#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs a program as a child process: by absolute path with an argument vector (no shell),
// text on its standard input, and a time limit after which the child is killed by its pid.
namespace app_lib::tts {

struct ChildRun {
  // Absolute path of the program; it is executed directly, never through a shell.
  std::filesystem::path program;
  // The arguments after the program name, each passed as it is.
  std::vector<std::string> args;
  // Written to the child's standard input, which is then closed. None: /dev/null.
  std::optional<std::string> input;
  // Collect standard output and error; when false both go to /dev/null.
  bool capture_output = false;
  // Wall time the child may run; after it the child gets SIGKILL.
  std::chrono::milliseconds time_limit{30'000};
};

struct ChildOutcome {
  enum class End { kExited, kSignaled, kTimedOut };

  // errno of a failed start (the program could not be run); 0 once the child ran.
  int start_error = 0;
  End end = End::kExited;
  int code = 0;  // exit status for kExited, signal number for kSignaled
  std::string out;
  std::string err;

  bool success() const { return start_error == 0 && end == End::kExited && code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string describe() const;
};

ChildOutcome run_child(const ChildRun& run);

}  // namespace app_lib::tts
