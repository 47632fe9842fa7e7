/*
 * Decides which process in a folder is the first instance and lets later ones hand over to it.
 * claim_instance tries a file lock: the winner binds a unix socket beside it and receives a
 * PrimaryInstance, while a loser goes through forward, which sends one line to that socket and
 * waits for the reply serve_one writes. The lock alone settles who is first, so the socket file is
 * replaced or removed only while the lock is held. Failed system calls come back as text in
 * InstanceClaim::error.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace app_lib::shell {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kLockName[] = "com.kestrovan.app.lock";
constexpr char kSocketName[] = "com.kestrovan.app.sock";
constexpr std::string_view kActivate = "activate\n";
constexpr std::string_view kOk = "ok\n";

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool make_address(const fs::path& path, sockaddr_un& addr) {
  const std::string s = path.string();
  // sun_path holds 108 bytes on Linux: a path of 107 bytes still fits with its terminating zero,
  // and one of 108 is refused rather than cut short.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Reads until `want` bytes or a newline arrived, the peer closed, or time ran out.
std::string read_line(int fd, Clock::time_point deadline, size_t want = 64) {
  std::string got;
  while (got.size() < want && got.find('\n') == std::string::npos) {
    // Worked out again each round, so a peer that sends one byte at a time cannot stretch the wait
    // past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // The socket accepted in serve_one is non-blocking, so a read may find nothing even after poll
    // reported data; the loop then polls again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Connects to the running instance, retrying while it has the lock but is not listening
// yet, and asks for its window.
InstanceClaim forward(const fs::path& socket_path, std::chrono::milliseconds timeout) {
  InstanceClaim claim;
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) {
    claim.error = "single-instance socket path too long: " + socket_path.string();
    return claim;
  }
  // One deadline covers both the connection attempts and the wait for the answer, so a slow
  // connect leaves less time for the reply.
  const auto deadline = Clock::now() + timeout;
  std::string last_error;
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      claim.error = errno_text("socket");
      return claim;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const bool sent = write_all(fd, kActivate);
      const std::string answer = sent ? read_line(fd, deadline) : std::string();
      ::close(fd);
      // serve_one replies only after its callback has returned, so this answer means the request
      // was handled, not merely received. Once connected there is no second attempt.
      if (answer == kOk) {
        claim.forwarded = true;
      } else {
        claim.error = "the running instance did not answer";
      }
      return claim;
    }
    // The text is built before close, which may change errno.
    last_error = errno_text("connect " + socket_path.string());
    ::close(fd);
    // Tested after the attempt, so even a zero timeout tries to connect once.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  claim.error = "another instance holds the lock but cannot be reached (" + last_error + ")";
  return claim;
}

}  // namespace

fs::path instance_dir(const fs::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  return data_dir;
}

// The source is left with -1 in both descriptors, so its destructor neither closes them nor
// removes the socket file the new object now owns.
PrimaryInstance::PrimaryInstance(PrimaryInstance&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

PrimaryInstance::~PrimaryInstance() {
  if (listen_fd_ >= 0) {
    // Unlinked while the lock is still held, so no newer instance's socket is removed.
    std::error_code ec;
    fs::remove(socket_path_, ec);
    ::close(listen_fd_);
  }
  // Closing the descriptor releases the lock; the lock file itself stays on disk for the next
  // launch to open.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool PrimaryInstance::serve_one(const std::function<void()>& on_activate) {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  // A launch writes its request at once; a silent peer is dropped after a short wait so
  // the main loop never stalls on it.
  const std::string request = read_line(fd, Clock::now() + std::chrono::seconds(1));
  // Any other text, including a request cut off by the timeout, gets no reply, yet the call still
  // returns true because a connection was taken.
  if (request == kActivate) {
    on_activate();
    write_all(fd, kOk);
  }
  ::close(fd);
  return true;
}

InstanceClaim claim_instance(const fs::path& dir, std::chrono::milliseconds timeout) {
  InstanceClaim claim;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    claim.error = "cannot create " + dir.string() + ": " + ec.message();
    return claim;
  }
  const fs::path lock_path = dir / kLockName;
  const fs::path socket_path = dir / kSocketName;

  // O_CLOEXEC matters for the lock: a program started from this process would otherwise inherit
  // the descriptor and keep the lock after this process ends.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    claim.error = errno_text("open " + lock_path.string());
    return claim;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      claim.error = errno_text("lock " + lock_path.string());
      return claim;
    }
    return forward(socket_path, timeout);
  }

  // We hold the lock: any socket file left is stale.
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) {
    ::close(lock_fd);
    claim.error = "single-instance socket path too long: " + socket_path.string();
    return claim;
  }
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The order counts: bind creates the file, chmod limits it to its owner, and only listen lets
  // connections in, so none is accepted under wider permissions.
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
    claim.error = errno_text("listen on " + socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return claim;
  }
  // The private constructor is out of reach for emplace, so a temporary is built here and moved
  // in. From this point the PrimaryInstance owns both descriptors.
  claim.primary.emplace(PrimaryInstance(lock_fd, listen_fd, socket_path));
  return claim;
}

}  // namespace app_lib::shell
