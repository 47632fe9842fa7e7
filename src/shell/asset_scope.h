#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../data_files.h"

namespace app_lib::shell {

enum class AssetVerdict {
  kServe,      // `file` is a regular file inside one of the asset folders
  kForbidden,  // outside the folders, not a regular file, or not a valid path: 403
  kNotFound,   // would be inside a folder but does not exist: 404
};

// An open file descriptor, closed when the handle goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct AssetLookup {
  AssetVerdict verdict = AssetVerdict::kForbidden;
  std::filesystem::path file;  // the real path of what was opened; set for kServe
  uintmax_t size = 0;          // set for kServe
  // The opened file (kServe): serve its bytes from here, never by opening `file` again, which
  // may have been swapped since.
  FileHandle handle;
};

// Decodes %XX escapes. nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Resolves and opens the absolute file path of an asset request, still percent-encoded as it
// came in the URL (the part after "/asset"). The decoded path is canonicalised (symlinks, "."
// and ".." resolved) and must lie strictly inside one of the asset folders of the canonical
// data directory; it is then opened once without following a final symlink, and what was
// opened must be a regular file whose real path lies inside that same folder.
AssetLookup resolve_asset(const std::filesystem::path& data_dir, std::string_view encoded_path);

// `length` bytes from `offset` of a served asset's opened file; nullopt when they cannot all be
// read.
std::optional<std::string> read_asset(const AssetLookup& asset, uint64_t offset, uint64_t length);

}  // namespace app_lib::shell
