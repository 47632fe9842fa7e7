#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../data_files.h"
#include "../db/sqlite.h"
#include "../error.h"

// The backup archive: the database file and the three folders of stored files in one zip.
namespace app_lib::backup {

inline constexpr char kDatabaseEntry[] = "kestrovan.db";
inline constexpr char kLegacyDatabaseEntry[] = "orvandel.db";

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// How an entry is stored: Deflate at level 6, 1980-01-01 00:00:00.
struct EntryOptions {
  int32_t method = ZIP_CM_DEFLATE;
  uint32_t level = 6;  // the common default of Deflate; 0 would be the library's own (9)
  uint16_t dos_time = 0;
  uint16_t dos_date = (1 << 5) | 1;
};

// InvalidInput "backup archive error: " with the library's message.
AppError zip_err(zip_error_t* error);
AppError zip_err(zip_t* za);
// Opens an archive with zip_open's `flags`; a failure goes through zip_err.
Result<ZipPtr> open_zip(const std::filesystem::path& path, int flags);

// Adds the file as an entry by its path: it is opened only while the archive is finished and
// its entry written, so any number of files can be added (Io when it cannot be read now).
Status add_file(zip_t* za, const std::filesystem::path& source, std::string_view entry_name,
                const EntryOptions& options);

// A consistent copy of the library taken under the database lock: the database copied and
// every stored file linked into a temporary folder of the data directory (removed when
// dropped, or at the next start after a kill).
class Snapshot {
 public:
  struct File {
    std::filesystem::path path;  // inside the snapshot folder
    std::string entry_name;
  };

  Snapshot(Snapshot&& other) noexcept;
  Snapshot& operator=(Snapshot&&) = delete;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  const std::filesystem::path& dir() const { return dir_; }
  // The database first, then the stored files in archive order.
  const std::vector<File>& files() const { return files_; }

 private:
  friend Result<Snapshot> take_snapshot(const db::Connection&, const std::filesystem::path&,
                                        const std::filesystem::path&);
  explicit Snapshot(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path dir_;
  std::vector<File> files_;
};

// Checkpoints the write-ahead log and takes the snapshot. The caller holds the database lock;
// `dest` (an earlier backup inside a stored-file folder) is left out.
Result<Snapshot> take_snapshot(const db::Connection& conn, const std::filesystem::path& data_dir,
                               const std::filesystem::path& dest);

// Writes the snapshot's archive inside the snapshot folder and moves it over `dest` once it
// is complete; needs no lock. A failure leaves `dest` as it was.
Status write_archive(const Snapshot& snapshot, const std::filesystem::path& dest);

// take_snapshot then write_archive, for callers that hold the lock throughout.
Status export_archive(const db::Connection& conn, const std::filesystem::path& data_dir,
                      const std::filesystem::path& dest);

}  // namespace app_lib::backup
