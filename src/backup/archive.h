#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

// How an entry is stored: Deflate at the library's default level, 1980-01-01 00:00:00.
struct EntryOptions {
  int32_t method = ZIP_CM_DEFLATE;
  uint32_t level = 0;  // 0: the library's default
  uint16_t dos_time = 0;
  uint16_t dos_date = (1 << 5) | 1;
};

// InvalidInput "backup archive error: " with the library's message.
AppError zip_err(zip_error_t* error);
AppError zip_err(zip_t* za);

// Adds the file as an entry; the file is opened now (Io on failure) and read when the
// archive is finished.
Status add_file(zip_t* za, const std::filesystem::path& source, std::string_view entry_name,
                const EntryOptions& options);

// Checkpoints the write-ahead log, then writes the archive to a temporary file beside
// `dest` and renames it over `dest` once it is complete. The caller holds the database lock.
Status export_archive(const db::Connection& conn, const std::filesystem::path& data_dir,
                      const std::filesystem::path& dest);

}  // namespace app_lib::backup
