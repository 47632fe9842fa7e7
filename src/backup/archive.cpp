#include "archive.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "../data_files.h"
#include "../text.h"

namespace app_lib::backup {
namespace {

namespace stdfs = std::filesystem;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// True when `path` names the same file as `dest` (an earlier backup inside a stored-file
// folder must not be packed into the new one).
bool is_destination(const stdfs::path& path, const std::optional<stdfs::path>& dest) {
  if (!dest) return false;
  std::error_code ec;
  return stdfs::equivalent(path, *dest, ec) && !ec;
}

Status checkpoint(const db::Connection& conn) {
  struct Outcome {
    int64_t busy = 0;
  };
  APP_ASSIGN(std::optional<Outcome> row,
             db::query_optional<Outcome>(conn, "PRAGMA wal_checkpoint(TRUNCATE)",
                                         [](const db::Row& r) { return Outcome{r.int64(0)}; }));
  // A checkpoint that could not finish leaves commits outside the database file.
  if (row && row->busy != 0) {
    return AppError::database("database is busy: the log checkpoint did not complete");
  }
  return {};
}

}  // namespace

AppError zip_err(zip_error_t* error) {
  return AppError::invalid_input(std::string("backup archive error: ") + zip_error_strerror(error));
}

AppError zip_err(zip_t* za) {
  return zip_err(zip_get_error(za));
}

Status add_file(zip_t* za, const stdfs::path& source, std::string_view entry_name,
                const EntryOptions& options) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(source.c_str(), "rbe"));
  if (!file) return AppError::io(std::strerror(errno));
  std::setvbuf(file.get(), nullptr, _IOFBF, 8 * 1024);
  // The source takes the FILE over, also when adding it fails.
  zip_source_t* src = zip_source_filep(za, file.get(), 0, -1);
  if (src == nullptr) return zip_err(za);
  file.release();
  const std::string name(entry_name);
  const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return zip_err(za);
  }
  const auto index = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(za, index, options.method, options.level) != 0 ||
      zip_file_set_dostime(za, index, options.dos_time, options.dos_date, 0) != 0) {
    return zip_err(za);
  }
  return {};
}

Status export_archive(const db::Connection& conn, const stdfs::path& data_dir,
                      const stdfs::path& dest) {
  APP_TRY(checkpoint(conn));

  const stdfs::path dest_dir = dest.has_parent_path() ? dest.parent_path() : stdfs::path(".");
  if (::access(dest_dir.c_str(), W_OK | X_OK) != 0) return AppError::io(std::strerror(errno));
  std::error_code ec;
  std::optional<stdfs::path> existing;
  if (stdfs::exists(dest, ec)) existing = dest;

  // libzip writes into a temporary file beside `dest` and renames it over `dest` only when
  // the archive is complete; a failure removes the temporary file and leaves `dest` alone.
  int open_error = 0;
  ZipPtr za(zip_open(dest.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    AppError out = zip_err(&error);
    zip_error_fini(&error);
    return out;
  }

  const EntryOptions options;
  APP_TRY(add_file(za.get(), data_dir / kDatabaseFile, kDatabaseEntry, options));
  for (const char* folder : kFileFolders) {
    const stdfs::path dir = data_dir / folder;
    if (!stdfs::is_directory(dir, ec)) continue;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return AppError::io(ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) return AppError::io(ec.message());
      const stdfs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::io(ec.message());
      if (!stdfs::is_regular_file(st) || is_destination(it->path(), existing)) continue;
      const std::string name =
          std::string(folder) + "/" + text::to_valid_utf8(it->path().filename().string());
      APP_TRY(add_file(za.get(), it->path(), name, options));
    }
    if (ec) return AppError::io(ec.message());
  }

  if (zip_close(za.get()) != 0) return zip_err(za.get());
  za.release();  // closed and freed by zip_close
  return {};
}

}  // namespace app_lib::backup
