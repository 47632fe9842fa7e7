#include "archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "../data_files.h"
#include "../fs.h"
#include "../ids.h"
#include "../text.h"

namespace app_lib::backup {
namespace {

namespace stdfs = std::filesystem;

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

// After a complete checkpoint, and with the lock held, the database file holds every commit
// and nothing writes it: a plain copy is a consistent one.
Status copy_database(const stdfs::path& live, const stdfs::path& target) {
  std::error_code ec;
  stdfs::copy_file(live, target, ec);
  if (ec) return AppError::io(ec.message());
  return {};
}

// A second name for the file inside the snapshot, or a copy where links are not possible.
Status link_or_copy(const stdfs::path& from, const stdfs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  std::error_code ec;
  stdfs::copy_file(from, to, ec);
  if (ec) return AppError::io(ec.message());
  return {};
}

// Moves the finished archive over `dest`; across file systems it is copied into a file
// beside `dest` first, so `dest` is never half-written.
Status move_over(const stdfs::path& archive, const stdfs::path& dest) {
  {
    fs::Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0) return fs::errno_error();
  }
  const stdfs::path dest_dir = dest.has_parent_path() ? dest.parent_path() : stdfs::path(".");
  if (::rename(archive.c_str(), dest.c_str()) == 0) return fs::sync_dir(dest_dir);
  if (errno != EXDEV) return fs::errno_error();
  APP_ASSIGN(fs::RegularFile in, fs::open_regular(archive.string()));
  APP_ASSIGN(fs::PendingFile out, fs::PendingFile::create(dest_dir));
  std::vector<char> buf(1 << 20);
  while (true) {
    const ssize_t n = ::read(in.fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs::errno_error();
    if (n == 0) break;
    APP_TRY(fs::write_all(out.fd(), std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  return out.commit(dest);
}

}  // namespace

AppError zip_err(zip_error_t* error) {
  return AppError::invalid_input(std::string("backup archive error: ") + zip_error_strerror(error));
}

AppError zip_err(zip_t* za) {
  return zip_err(zip_get_error(za));
}

Result<ZipPtr> open_zip(const stdfs::path& path, int flags) {
  int open_error = 0;
  ZipPtr za(zip_open(path.c_str(), flags, &open_error));
  if (za) return za;
  zip_error_t error;
  zip_error_init_with_code(&error, open_error);
  AppError out = zip_err(&error);
  zip_error_fini(&error);
  return out;
}

Status add_file(zip_t* za, const stdfs::path& source, std::string_view entry_name,
                const EntryOptions& options) {
  if (::access(source.c_str(), R_OK) != 0) return fs::errno_error();
  zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
  if (src == nullptr) return zip_err(za);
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

Snapshot::Snapshot(Snapshot&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), files_(std::move(other.files_)) {}

Snapshot::~Snapshot() {
  if (dir_.empty()) return;
  std::error_code ec;
  stdfs::remove_all(dir_, ec);
}

Result<Snapshot> take_snapshot(const db::Connection& conn, const stdfs::path& data_dir,
                               const stdfs::path& dest) {
  APP_TRY(checkpoint(conn));
  const stdfs::path dest_dir = dest.has_parent_path() ? dest.parent_path() : stdfs::path(".");
  if (::access(dest_dir.c_str(), W_OK | X_OK) != 0) return fs::errno_error();
  std::error_code ec;
  std::optional<stdfs::path> existing;
  if (stdfs::exists(dest, ec)) existing = dest;

  // A temporary name of our own, so a later start removes what a killed export leaves.
  Snapshot snap(data_dir / ("." + new_id() + ".part"));
  APP_TRY(fs::create_dirs(snap.dir_));
  APP_TRY(copy_database(data_dir / kDatabaseFile, snap.dir_ / kDatabaseEntry));
  snap.files_.push_back({snap.dir_ / kDatabaseEntry, kDatabaseEntry});
  for (const char* folder : kFileFolders) {
    const stdfs::path dir = data_dir / folder;
    if (!stdfs::is_directory(dir, ec)) continue;
    const stdfs::path into = snap.dir_ / folder;
    APP_TRY(fs::create_dirs(into));
    stdfs::directory_iterator it(dir, ec);
    if (ec) return AppError::io(ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) return AppError::io(ec.message());
      const stdfs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::io(ec.message());
      const stdfs::path name = it->path().filename();
      if (!stdfs::is_regular_file(st) || fs::is_temp_name(name.string()) ||
          is_destination(it->path(), existing)) {
        continue;
      }
      APP_TRY(link_or_copy(it->path(), into / name));
      snap.files_.push_back(
          {into / name, std::string(folder) + "/" + text::to_valid_utf8(name.string())});
    }
    if (ec) return AppError::io(ec.message());
  }
  return snap;
}

Status write_archive(const Snapshot& snapshot, const stdfs::path& dest) {
  // libzip writes a temporary file beside this one and renames it when the archive is
  // complete; both stay inside the snapshot folder.
  const stdfs::path archive = snapshot.dir() / "backup.zip";
  APP_ASSIGN(ZipPtr za, open_zip(archive, ZIP_CREATE | ZIP_TRUNCATE));
  const EntryOptions options;
  for (const Snapshot::File& file : snapshot.files()) {
    APP_TRY(add_file(za.get(), file.path, file.entry_name, options));
  }
  if (zip_close(za.get()) != 0) return zip_err(za.get());
  za.release();  // closed and freed by zip_close
  return move_over(archive, dest);
}

Status export_archive(const db::Connection& conn, const stdfs::path& data_dir,
                      const stdfs::path& dest) {
  APP_ASSIGN(const Snapshot snapshot, take_snapshot(conn, data_dir, dest));
  return write_archive(snapshot, dest);
}

}  // namespace app_lib::backup
