#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace app_lib::shell {

// The folder holding the lock file and the socket: $XDG_RUNTIME_DIR when it is set to an
// absolute path, else the data directory.
std::filesystem::path instance_dir(const std::filesystem::path& data_dir);

struct InstanceClaim;

// The first running instance: holds the lock file and listens on the unix socket. Later
// launches connect and ask it to bring its window forward.
class PrimaryInstance {
 public:
  PrimaryInstance(PrimaryInstance&& other) noexcept;
  PrimaryInstance& operator=(PrimaryInstance&&) = delete;
  ~PrimaryInstance();

  // Non-blocking listening socket; watch it for readability.
  int listen_fd() const { return listen_fd_; }

  // Accepts one waiting connection and answers it. Calls `on_activate` when the peer asks
  // for the window. Returns false when no connection was waiting.
  bool serve_one(const std::function<void()>& on_activate);

 private:
  friend InstanceClaim claim_instance(const std::filesystem::path&, std::chrono::milliseconds);
  PrimaryInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

struct InstanceClaim {
  std::optional<PrimaryInstance> primary;  // set when this process is the first instance
  bool forwarded = false;  // another instance runs and has been asked for its window
  std::string error;       // neither: why

  bool ok() const { return error.empty(); }
};

// Takes the lock under `dir`, or, when another process holds it, asks that process to
// show its window and waits up to `timeout` for its answer.
InstanceClaim claim_instance(const std::filesystem::path& dir,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace app_lib::shell
