#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error.h"

// File operations whose failures are AppError::Io with the system's message.
namespace app_lib::fs {

// An owned file descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, ignoring errors.
  void reset();
  // Closes now, reporting the failure a deferred write may surface only here.
  Status close();

 private:
  int fd_ = -1;
};

// AppError::Io with the text of errno.
AppError errno_error();

// Creates the folder and every missing parent; an existing folder is fine.
Status create_dirs(const std::filesystem::path& dir);
// Writes all of `data`, retrying short and interrupted writes.
Status write_all(int fd, std::string_view data);
// Flushes a folder's entries (a rename or a new file in it) to disk.
Status sync_dir(const std::filesystem::path& dir);
// Writes `data` to `path` as it is, replacing any file there (not atomic).
Status write_file(const std::filesystem::path& path, std::string_view data);

// True for the names PendingFile gives its temporary files: "." + a UUID + ".part".
bool is_temp_name(std::string_view name);

// Removes every entry of `dir` whose name is_temp_name (with everything in it), ignoring
// errors; a missing folder is fine.
void remove_temp_files(const std::filesystem::path& dir);

// A new file under a temporary name in `dir`, put in place by `commit`; removed when dropped
// before that. A reader of the final name sees either the old file or the whole new one.
class PendingFile {
 public:
  // Creates the file (O_EXCL) in `dir` with `mode` before the umask.
  static Result<PendingFile> create(const std::filesystem::path& dir, mode_t mode = 0666);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Flushes the file to disk, renames it to `target` (in the same folder) and flushes the
  // folder.
  Status commit(const std::filesystem::path& target);

 private:
  PendingFile(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Fd fd_;
  std::filesystem::path path_;
  bool done_ = false;
};

// Replaces `target` with `data` atomically and durably (a PendingFile beside it).
Status replace_file(const std::filesystem::path& target, std::string_view data, mode_t mode = 0666);

// A regular file opened for reading, with its size at open.
struct RegularFile {
  Fd fd;
  off_t size = 0;
};

// Opens `path` for reading without blocking on a FIFO or device, and accepts only a regular
// file (a link to one is fine): InvalidInput "not a regular file: " + path otherwise.
Result<RegularFile> open_regular(const std::string& path);

}  // namespace app_lib::fs
