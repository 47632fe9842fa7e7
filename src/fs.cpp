/*
 * Wraps POSIX file calls in owned descriptors and replaces files in one step. New content goes to
 * a hidden, uniquely named PendingFile beside the target, is synced and closed, and is then
 * renamed over the target, so readers see the old file or the new one. A PendingFile that is never
 * renamed is unlinked by its destructor; those left by a stopped process are found by name in
 * remove_temp_files.
 */
#include "fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "ids.h"

namespace app_lib::fs {

namespace stdfs = std::filesystem;

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Fd::close() {
  // Gives up the number before closing, so that even after a failure the destructor can't close it
  // again.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return errno_error();
  return {};
}

// Call it straight after the failing call, before anything else can change errno.
AppError errno_error() {
  return AppError::io(std::strerror(errno));
}

Status create_dirs(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return AppError::io(ec.message());
  return {};
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    // A write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
    // other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_dir(const stdfs::path& dir) {
  // A bare target such as "a.txt" has an empty parent path, which means the current directory.
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return errno_error();
  return fd.close();
}

Status write_file(const stdfs::path& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_error();
  APP_TRY(write_all(fd.get(), data));
  return fd.close();
}

bool is_temp_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  constexpr size_t kUuidSize = 36;
  // The length must be 1 + 36 + 5 = 42, which also keeps the substr below in range.
  if (name.size() != 1 + kUuidSize + kSuffix.size() || name.front() != '.' ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view uuid = name.substr(1, kUuidSize);
  for (size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Must not run while a PendingFile in dir is in use, as its name matches too. Paths are gathered
// first so that removal doesn't disturb the iteration; an unreadable dir yields none.
void remove_temp_files(const stdfs::path& dir) {
  std::error_code ec;
  std::vector<stdfs::path> found;
  for (stdfs::directory_iterator it(dir, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    if (is_temp_name(it->path().filename().string())) found.push_back(it->path());
  }
  for (const stdfs::path& path : found) stdfs::remove_all(path, ec);
}

Result<PendingFile> PendingFile::create(const stdfs::path& dir, mode_t mode) {
  stdfs::path path = dir / ("." + new_id() + ".part");
  // O_EXCL makes an existing name an error instead of opening someone else's file.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return errno_error();
  return PendingFile(std::move(fd), std::move(path));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), done_(other.done_) {
  // Stops the moved-from object from unlinking the file.
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (!done_) ::unlink(path_.c_str());
}

Status PendingFile::commit(const stdfs::path& target) {
  // Synced before the rename, so that after a crash the target name can't refer to content that
  // never reached the disk.
  if (::fsync(fd_.get()) != 0) return errno_error();
  APP_TRY(fd_.close());
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno_error();
  // Set before the directory sync: if that fails, an error is returned although the target has
  // already been replaced.
  done_ = true;
  return sync_dir(target.parent_path());
}

Status replace_file(const stdfs::path& target, std::string_view data, mode_t mode) {
  APP_ASSIGN(PendingFile file, PendingFile::create(target.parent_path(), mode));
  APP_TRY(write_all(file.fd(), data));
  return file.commit(target);
}

Result<RegularFile> open_regular(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno_error();
  struct stat st;
  // Checks the open descriptor, not the path, so the file tested is the one that will be read.
  if (::fstat(fd.get(), &st) != 0) return errno_error();
  if (!S_ISREG(st.st_mode)) return AppError::invalid_input("not a regular file: " + path);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return RegularFile{std::move(fd), st.st_size};
}

}  // namespace app_lib::fs
