/*
 * Turns a percent-encoded URL path into an open, checked file and reads bytes from it.
 * resolve_asset decodes the path, canonicalises it and the data directory, finds the asset folder
 * that holds it, opens the target once and then checks the descriptor itself. read_asset works on
 * that descriptor, so it needs a lookup whose verdict is kServe. The verdict starts as kForbidden,
 * so an early return refuses the request unless it was set to kNotFound first.
 */
#include "asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace app_lib::shell {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True iff `path` names something strictly below `root`; both canonical.
bool strictly_inside(const fs::path& path, const fs::path& root) {
  // Works on whole components: below "/d/files", "/d/files/a.pdf" gives "a.pdf" and is inside,
  // while "/d/files2" gives "../files2" and is not. The root itself gives ".".
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must exist: for "%4" the size is 2 and i + 2 is 2, so it is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Catches a raw NUL as well as "%00"; either would cut the path short once it is passed on as
    // a C string.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

AssetLookup resolve_asset(const fs::path& data_dir, std::string_view encoded_path) {
  AssetLookup out;
  const std::optional<std::string> decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return out;

  std::error_code ec;
  const fs::path data_root = fs::weakly_canonical(data_dir, ec);
  if (ec) return out;
  // Resolves every symlink of the part that exists; the rest is normalised lexically.
  const fs::path target = fs::weakly_canonical(fs::path(*decoded), ec);
  if (ec) return out;

  std::optional<fs::path> folder_root;
  for (const std::string_view folder : kFileFolders) {
    // The folder is canonicalised too, so one that is itself a symlink is compared by its target.
    fs::path root = fs::weakly_canonical(data_root / folder, ec);
    if (ec) return out;
    if (strictly_inside(target, root)) {
      folder_root = std::move(root);
      break;
    }
  }
  if (!folder_root) return out;

  // Opened once: a final component swapped for a symlink since it was resolved fails with
  // ELOOP, and a folder swapped on the way shows in the real path checked below. O_NONBLOCK
  // keeps a FIFO from blocking the open.
  FileHandle handle(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (handle.get() < 0) {
    // Other failures, such as ELOOP or EACCES, stay kForbidden.
    if (errno == ENOENT || errno == ENOTDIR) out.verdict = AssetVerdict::kNotFound;
    return out;
  }
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(handle.get()), ec);
  if (ec || !strictly_inside(opened, *folder_root)) return out;

  out.verdict = AssetVerdict::kServe;
  out.file = opened;
  out.size = static_cast<uintmax_t>(st.st_size);
  out.handle = std::move(handle);
  return out;
}

std::optional<std::string> read_asset(const AssetLookup& asset, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(asset.handle.get(), out.data() + got, out.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `length` bytes were read, for instance because it shrank
    // after the lookup.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return out;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaving -1 in `other` keeps its destructor from closing the descriptor a second time.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app_lib::shell
