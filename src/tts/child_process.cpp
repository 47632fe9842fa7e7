/*
 * Runs one program under a time limit, with optional input and its two output streams collected
 * separately. run_child records the descriptor set-up, spawns the child, then a poll loop writes
 * input and drains output until the streams are closed, and a second loop waits for the exit. Both
 * loops share one deadline; when it passes, the child is killed and reaped. A failure to start is
 * returned in start_error, and output read before a timeout stays in the outcome.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "../fs.h"

extern char** environ;

namespace app_lib::tts {
namespace {

using Clock = std::chrono::steady_clock;

using fs::Fd;

// Ties the C object to a scope, so that run_child's early returns release it too.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&fa_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&fa_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A pipe whose ends close on exec; the child's end is duplicated onto its descriptor.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // On failure both ends keep their old state and errno is left for the caller to report.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// Reads what is there; closes `fd` at end of file or on an error.
void drain(Fd& fd, std::string& into) {
  char buf[16384];
  while (true) {
    // Needs a non-blocking descriptor: EAGAIN is what ends the loop while the child is still
    // running, and a blocking read would hold up the other streams and the deadline.
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    fd.reset();
    return;
  }
}

// The status comes from a waitpid without WUNTRACED, so the child has ended, either by a signal or
// by exiting.
void fill_outcome(ChildOutcome& outcome, int status) {
  if (WIFSIGNALED(status)) {
    outcome.end = ChildOutcome::End::kSignaled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.end = ChildOutcome::End::kExited;
    outcome.code = WEXITSTATUS(status);
  }
}

// SIGKILL cannot be caught or ignored, so the blocking wait is expected to be short. Without it
// the child would remain as a zombie.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string ChildOutcome::describe() const {
  switch (end) {
    case End::kExited:
      return "exit status: " + std::to_string(code);
    case End::kSignaled: {
      // sigabbrev_np gives the name without its prefix, or null for an unknown number: 9 becomes
      // "signal: 9 (SIGKILL)".
      const char* abbrev = ::sigabbrev_np(code);
      return "signal: " + std::to_string(code) +
             (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
    }
    case End::kTimedOut:
      return "time limit reached";
  }
  return "unknown";
}

ChildOutcome run_child(const ChildRun& run) {
  ChildOutcome outcome;
  SpawnActions actions;
  SpawnAttr attr;

  Fd stdin_ours, stdin_child;
  if (run.input) {
    // A socket rather than a pipe, so that writing to a child that stopped reading fails
    // with EPIPE instead of raising SIGPIPE in this process.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      outcome.start_error = errno;
      return outcome;
    }
    stdin_ours = Fd(sv[0]);
    stdin_child = Fd(sv[1]);
    ::shutdown(stdin_ours.get(), SHUT_RD);
    // A full socket must not block the loop, which also has to empty the output pipes; otherwise
    // child and parent could each wait for the other.
    set_nonblocking(stdin_ours.get());
    // The duplicate does not inherit close-on-exec, so descriptor 0 stays open in the child while
    // the original closes.
    posix_spawn_file_actions_adddup2(actions.get(), stdin_child.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  Fd out_ours, out_child, err_ours, err_child;
  if (run.capture_output) {
    if (!make_pipe(out_ours, out_child) || !make_pipe(err_ours, err_child)) {
      outcome.start_error = errno;
      return outcome;
    }
    set_nonblocking(out_ours.get());
    set_nonblocking(err_ours.get());
    posix_spawn_file_actions_adddup2(actions.get(), out_child.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err_child.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else of this process (database, sockets) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // The child starts with no blocked signals and SIGPIPE at its default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the default has to be restored explicitly.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text;
  argv_text.reserve(run.args.size() + 1);
  argv_text.push_back(run.program.string());
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_text, so that vector must be complete before this loop
  // and unchanged until the spawn.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, argv_text[0].c_str(), actions.get(), attr.get(), argv.data(), environ);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) {
    outcome.start_error = rc;
    return outcome;
  }
  // This process must give up its copies of the child's ends. While it held a write end, the
  // output pipes would never report end of file and the loop would run to the deadline.
  stdin_child.reset();
  out_child.reset();
  err_child.reset();

  const Clock::time_point deadline = Clock::now() + run.time_limit;
  auto remaining_ms = [&] {
    // Rounded up, so 0.3 ms left counts as 1 and zero means that the deadline has really been
    // reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max<int64_t>(0, left);
  };

  const std::string input = run.input.value_or(std::string());
  size_t written = 0;
  // Empty input still differs from none: the child gets a socket at end of file, not /dev/null.
  if (stdin_ours.valid() && input.empty()) stdin_ours.reset();

  while (stdin_ours.valid() || out_ours.valid() || err_ours.valid()) {
    const int64_t left = remaining_ms();
    if (left == 0) {
      kill_and_reap(pid);
      outcome.end = ChildOutcome::End::kTimedOut;
      return outcome;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (stdin_ours.valid()) fds[n++] = {stdin_ours.get(), POLLOUT, 0};
    if (out_ours.valid()) fds[n++] = {out_ours.get(), POLLIN, 0};
    if (err_ours.valid()) fds[n++] = {err_ours.get(), POLLIN, 0};
    // The cap keeps the value within int; with a longer limit poll just returns early and the loop
    // goes round again.
    const int ready = ::poll(fds, n, static_cast<int>(std::min<int64_t>(left, 1'000'000)));
    if (ready < 0 && errno != EINTR) break;
    // A timeout or an interrupted call goes back to the top, where the time left is computed
    // afresh.
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == stdin_ours.get()) {
        const ssize_t sent =
            ::send(stdin_ours.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
        // A partial send is normal for a non-blocking socket; the next round goes on from
        // `written`.
        if (sent > 0) written += static_cast<size_t>(sent);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          stdin_ours.reset();  // the child stopped reading
        } else if (written == input.size()) {
          stdin_ours.reset();  // end of input
        }
      } else if (fds[i].fd == out_ours.get()) {
        drain(out_ours, outcome.out);
      } else if (fds[i].fd == err_ours.get()) {
        drain(err_ours, outcome.err);
      }
    }
  }

  // The streams are closed; wait for the exit within what is left of the limit.
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    // WNOHANG keeps the deadline in force for a child that closed its streams but runs on. Without
    // input or capture the poll loop is skipped and the whole wait happens here.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      fill_outcome(outcome, status);
      return outcome;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      // Reaped elsewhere (SIGCHLD ignored): the status is lost.
      outcome.end = ChildOutcome::End::kExited;
      outcome.code = -1;
      return outcome;
    }
    if (remaining_ms() == 0) {
      kill_and_reap(pid);
      outcome.end = ChildOutcome::End::kTimedOut;
      return outcome;
    }
    std::this_thread::sleep_for(pause);
    // Sleeps run 1, 2, 4, 8, then 10 ms: a quick exit is noticed at once, a slow one costs few
    // wake-ups.
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

}  // namespace app_lib::tts
