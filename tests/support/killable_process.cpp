/*
 * Forks a child with its standard output on a pipe, hands that output back line by line, and ends
 * the child with SIGKILL. Bytes that arrive after a newline wait in buffer_ for the next
 * read_line, and the pipe outlives the kill, so lines already written can still be read.
 */
#include "killable_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace app_lib::testing {

KillableProcess::KillableProcess(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // While the parent kept its own copy of the write end, read would never report end of output
  // after the child's death.
  close(out[1]);
  out_ = out[0];
}

KillableProcess::~KillableProcess() {
  kill_now();
  if (out_ >= 0) close(out_);
}

void KillableProcess::kill_now() {
  // The -1 left by an earlier call makes a repeat harmless; kill(-1, ...) would signal every
  // process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::optional<std::string> KillableProcess::read_line(
    std::chrono::steady_clock::time_point deadline) {
  while (true) {
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace app_lib::testing
