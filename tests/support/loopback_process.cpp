/*
 * Starts the server binary with its standard output on a pipe and blocks until the line "LISTENING
 * <port> <token>" arrives. The server binds its port before printing that line, so a constructed
 * object can hand out clients at once. Destruction asks the server to stop with SIGTERM and waits
 * for it.
 */
#include "loopback_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace app_lib::testing {

LoopbackProcess::LoopbackProcess(const std::string& binary, const std::filesystem::path& data_dir,
                                 const std::vector<std::string>& extra) {
  std::vector<std::string> args = {binary, "--data-dir", data_dir.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  stdout_ = fdopen(out[0], "r");
  char word[32] = {};
  char token[64] = {};
  // Each width is one less than its array, leaving room for the terminating NUL.
  if (std::fscanf(stdout_, "%31s %d %63s", word, &port_, token) != 3 ||
      std::string(word) != "LISTENING") {
    throw std::runtime_error("server did not start");
  }
  token_ = token;
}

LoopbackProcess::~LoopbackProcess() {
  kill(pid_, SIGTERM);
  int status = 0;
  // Waiting before fclose keeps the pipe's reading end open for as long as the server may still
  // write.
  waitpid(pid_, &status, 0);
  std::fclose(stdout_);
}

httplib::Client LoopbackProcess::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(10, 0);
  return c;
}

}  // namespace app_lib::testing
