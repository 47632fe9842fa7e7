#include "restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "../data_files.h"
#include "../db/open.h"
#include "../db/sqlite.h"
#include "../fs.h"
#include "../ids.h"
#include "../log.h"
#include "../repo/documents.h"
#include "archive.h"

namespace app_lib::backup {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr const char* kLogSuffixes[] = {"-wal", "-shm"};

void remove_all_quietly(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
}

AppError archive_error(std::string_view detail) {
  return AppError::invalid_input("backup archive error: " + std::string(detail));
}

// A name that stays inside the folder it is unpacked into: relative, without parent steps.
bool is_contained(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_symlink_entry(zip_t* za, zip_uint64_t idx) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, idx, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Copies one entry into a new file and flushes it to disk, never through an existing symlink
// and never beyond the size the archive's directory gives.
Status unpack_file(zip_t* za, zip_uint64_t idx, zip_uint64_t size, const stdfs::path& target) {
  ZipFilePtr zf(zip_fopen_index(za, idx, 0));
  if (!zf) return zip_err(za);
  fs::Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return fs::errno_error();
  std::vector<char> buf(64 * 1024);
  zip_uint64_t written = 0;
  while (true) {
    const zip_int64_t n = zip_fread(zf.get(), buf.data(), buf.size());
    if (n < 0) return zip_err(zip_file_get_error(zf.get()));
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    if (written > size) return archive_error("entry larger than its recorded size");
    APP_TRY(fs::write_all(fd.get(), std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  if (::fsync(fd.get()) != 0) return fs::errno_error();
  return fd.close();
}

Status unpack(zip_t* za, const stdfs::path& dir) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  struct Entry {
    zip_uint64_t idx;
    std::string name;
    zip_uint64_t size;
  };
  std::vector<Entry> entries;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(za, idx, 0, &st) != 0) return zip_err(za);
    const std::string name = st.name != nullptr ? st.name : "";
    if (!is_contained(name)) return archive_error("entry outside the restore folder: " + name);
    if (is_symlink_entry(za, idx)) return archive_error("symbolic link entry: " + name);
    entries.push_back({idx, name, st.size});
    total += st.size;
  }
  // Refuse an archive that would fill the disk before writing any of it.
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) == 0 &&
      total > static_cast<zip_uint64_t>(vfs.f_bavail) * vfs.f_frsize) {
    return archive_error("not enough disk space to unpack the backup");
  }
  std::set<stdfs::path> folders = {dir};
  for (const Entry& e : entries) {
    const stdfs::path target = dir / e.name;
    if (e.name.back() == '/') {
      APP_TRY(fs::create_dirs(target));
      for (stdfs::path f = target.parent_path(); f != dir; f = f.parent_path()) folders.insert(f);
      continue;
    }
    APP_TRY(fs::create_dirs(target.parent_path()));
    APP_TRY(unpack_file(za, e.idx, e.size, target));
    for (stdfs::path f = target.parent_path(); f != dir; f = f.parent_path()) folders.insert(f);
  }
  // The entries of every folder written, so that the staging is whole on disk before it is
  // renamed into place.
  for (const stdfs::path& folder : folders) APP_TRY(fs::sync_dir(folder));
  return {};
}

bool entry_opens(zip_t* za, const char* name) {
  return ZipFilePtr(zip_fopen(za, name, 0)) != nullptr;
}

// Tables every version of our schema has had since its first.
constexpr const char* kOwnTables[] = {"documents",   "notebooks",  "notebook_documents",
                                      "cards",       "card_links", "review_states",
                                      "review_logs", "tags",       "card_tags"};

// Refuses a database whose schema is not ours: a version of at least 1 (a newer one than we
// know is fine) and every table of the first version. Opened read-only.
Status check_schema(const stdfs::path& path) {
  APP_ASSIGN(db::Connection conn, db::Connection::open(path.string(), SQLITE_OPEN_READONLY));
  APP_ASSIGN(const uint32_t version, db::schema_version(conn));
  if (version == 0) {
    return AppError::invalid_input("not a Kestrovan backup (kestrovan.db has no schema version)");
  }
  for (const char* table : kOwnTables) {
    APP_ASSIGN(const std::optional<int64_t> found,
               db::query_optional<int64_t>(
                   conn, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                   [](const db::Row& r) { return r.int64(0); }, std::string_view(table)));
    if (!found) {
      return AppError::invalid_input("not a Kestrovan backup (kestrovan.db has no table " +
                                     std::string(table) + ")");
    }
  }
  return {};
}

// A folder that is removed with everything in it when dropped.
class TempFolder {
 public:
  explicit TempFolder(stdfs::path path) : path_(std::move(path)) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { remove_all_quietly(path_); }
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

Status stage_into(const stdfs::path& staging, const stdfs::path& archive) {
  {
    std::ifstream probe(archive, std::ios::binary);
    if (!probe) return AppError::io(std::strerror(errno));
  }
  APP_ASSIGN(ZipPtr za, open_zip(archive, ZIP_RDONLY));
  if (!entry_opens(za.get(), kDatabaseEntry) && !entry_opens(za.get(), kLegacyDatabaseEntry)) {
    return AppError::invalid_input("not a Kestrovan backup (kestrovan.db missing)");
  }
  if (Status unpacked = unpack(za.get(), staging); !unpacked) {
    const AppError& e = unpacked.error();
    if (e.kind() == AppError::Kind::kInvalidInput) return e;
    return archive_error(e.detail());
  }

  std::error_code ec;
  const stdfs::path db = staging / kDatabaseEntry;
  const stdfs::path legacy = staging / kLegacyDatabaseEntry;
  if (!stdfs::exists(stdfs::symlink_status(db, ec)) &&
      stdfs::is_regular_file(stdfs::symlink_status(legacy, ec))) {
    stdfs::rename(legacy, db, ec);
    if (ec) return AppError::io(ec.message());
    APP_TRY(fs::sync_dir(staging));
  }
  // The staged file replaces the user's database at the next start: accept only a sound one.
  if (!stdfs::is_regular_file(stdfs::symlink_status(db, ec)) || !check_database(db)) {
    return AppError::invalid_input("not a Kestrovan backup (kestrovan.db is not a valid database)");
  }
  return check_schema(db);
}

// Puts the complete staging `ready` in place of the pending one, in one step where the file
// system can swap two names; `ready` then holds the earlier staging, if any.
Status swap_into_place(const stdfs::path& ready, const stdfs::path& pending) {
  if (::renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, pending.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  if (errno == ENOENT) {
    if (::rename(ready.c_str(), pending.c_str()) != 0) return fs::errno_error();
    return {};
  }
  // No exchange here: move the earlier staging out of the way first.
  const stdfs::path old = ready.parent_path() / ("." + new_id() + ".part");
  if (::rename(pending.c_str(), old.c_str()) != 0) return fs::errno_error();
  if (::rename(ready.c_str(), pending.c_str()) != 0) return fs::errno_error();
  remove_all_quietly(old);
  return {};
}

stdfs::path with_suffix(const stdfs::path& path, std::string_view suffix) {
  return stdfs::path(path.string() + std::string(suffix));
}

// Moves every regular file of the staged folders into the data directory's folders.
Status move_files(const stdfs::path& staging, const stdfs::path& data_dir) {
  std::error_code ec;
  for (const char* folder : kFileFolders) {
    const stdfs::path from = staging / folder;
    if (!stdfs::is_directory(stdfs::symlink_status(from, ec))) continue;
    const stdfs::path to = data_dir / folder;
    APP_TRY(fs::create_dirs(to));
    stdfs::directory_iterator it(from, ec);
    if (ec) return AppError::io(ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) return AppError::io(ec.message());
      const stdfs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::io(ec.message());
      if (!stdfs::is_regular_file(st)) continue;
      const stdfs::path dest = to / it->path().filename();
      // A stored document is named by its content's hash: one already there is already right.
      if (std::string_view(folder) == kDocumentsDir &&
          repo::documents::is_content_name(dest.filename().string()) &&
          stdfs::is_regular_file(stdfs::symlink_status(dest, ec))) {
        continue;
      }
      std::error_code move_ec;
      stdfs::rename(it->path(), dest, move_ec);
      if (move_ec) {
        // A file that can be neither moved nor copied is skipped.
        stdfs::copy_file(it->path(), dest, stdfs::copy_options::overwrite_existing, move_ec);
      }
    }
    if (ec) return AppError::io(ec.message());
  }
  return {};
}

// Writes every commit of the current database into its file, so that its log files hold
// nothing that moving them aside could lose. Best effort: a database that does not open is
// kept aside as it is.
void checkpoint_quietly(const stdfs::path& db) {
  Result<db::Connection> conn = db::Connection::open(db.string(), SQLITE_OPEN_READWRITE);
  if (conn) (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Moves the log files of the live database back from the kept folder.
void restore_logs(const stdfs::path& data_dir, const stdfs::path& kept) {
  std::error_code ec;
  for (const char* suffix : kLogSuffixes) {
    const stdfs::path aside = with_suffix(kept / kDatabaseFile, suffix);
    if (stdfs::exists(aside, ec))
      stdfs::rename(aside, with_suffix(data_dir / kDatabaseFile, suffix), ec);
  }
}

// Copies the live database into the kept folder and moves its log files there, so that
// no log of the replaced database is replayed onto the restored one.
Status set_aside(const stdfs::path& data_dir, const stdfs::path& kept) {
  const stdfs::path live = data_dir / kDatabaseFile;
  std::error_code ec;
  const bool has_live = stdfs::exists(live, ec);
  if (has_live) checkpoint_quietly(live);
  remove_all_quietly(kept);
  APP_TRY(fs::create_dirs(kept));
  if (has_live) {
    stdfs::create_hard_link(live, kept / kDatabaseFile, ec);
    if (ec) stdfs::copy_file(live, kept / kDatabaseFile, ec);
    if (ec) return AppError::io(ec.message());
  }
  for (const char* suffix : kLogSuffixes) {
    const stdfs::path log_file = with_suffix(live, suffix);
    if (!stdfs::exists(stdfs::symlink_status(log_file, ec))) continue;
    stdfs::rename(log_file, with_suffix(kept / kDatabaseFile, suffix), ec);
    if (ec) stdfs::remove(log_file, ec);
    if (ec) {
      restore_logs(data_dir, kept);
      return AppError::io(ec.message());
    }
  }
  return {};
}

// Renames (or else copies through a temporary name and renames) the staged database over
// the live one. The rename is the restore's commit point.
Status place_database(const stdfs::path& staged_db, const stdfs::path& live) {
  std::error_code ec;
  stdfs::rename(staged_db, live, ec);
  if (!ec) return {};
  const stdfs::path tmp = with_suffix(live, ".restore-tmp");
  stdfs::copy_file(staged_db, tmp, stdfs::copy_options::overwrite_existing, ec);
  if (!ec) stdfs::rename(tmp, live, ec);
  if (ec) {
    std::error_code ignored;
    stdfs::remove(tmp, ignored);
    return AppError::io(ec.message());
  }
  return {};
}

// Puts the kept database and its log files back in place of a restored one that fails.
void put_back(const stdfs::path& data_dir, const stdfs::path& kept) {
  const stdfs::path live = data_dir / kDatabaseFile;
  std::error_code ec;
  for (const char* suffix : kLogSuffixes) stdfs::remove(with_suffix(live, suffix), ec);
  if (stdfs::exists(kept / kDatabaseFile, ec)) {
    stdfs::rename(kept / kDatabaseFile, live, ec);
  } else {
    stdfs::remove(live, ec);
  }
  restore_logs(data_dir, kept);
}

// The restored database passes its check, has our schema and opens as start-up opens it.
Status verify_restored(const stdfs::path& live) {
  APP_TRY(check_database(live));
  APP_TRY(check_schema(live));
  APP_ASSIGN(db::Connection conn, db::open(live.string()));
  return {};
}

}  // namespace

Status check_database(const stdfs::path& path) {
  std::array<char, kSqliteHeader.size()> header{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.read(header.data(), header.size()) ||
        std::string_view(header.data(), header.size()) != kSqliteHeader) {
      return AppError::database("file is not a database");
    }
  }
  APP_ASSIGN(db::Connection conn, db::Connection::open(path.string(), SQLITE_OPEN_READONLY));
  // quick_check answers one row "ok", or rows describing the damage.
  APP_ASSIGN(std::vector<std::string> verdict,
             db::query_all<std::string>(conn, "PRAGMA quick_check",
                                        [](const db::Row& r) { return r.text(0); }));
  if (verdict.size() != 1 || verdict[0] != "ok") {
    return AppError::database("database check failed: " +
                              (verdict.empty() ? std::string() : verdict[0]));
  }
  return {};
}

Status stage_import(const stdfs::path& data_dir, const stdfs::path& archive) {
  // Unpacked under a temporary name of our own; only a complete, checked staging becomes the
  // pending one, so a failure or a kill here leaves an earlier staging as it was.
  TempFolder temp(data_dir / ("." + new_id() + ".part"));
  APP_TRY(fs::create_dirs(temp.path()));
  APP_TRY(stage_into(temp.path(), archive));
  APP_TRY(swap_into_place(temp.path(), data_dir / kRestorePendingDir));
  return fs::sync_dir(data_dir);
}

Result<bool> apply_staged(const stdfs::path& data_dir, ApplyStep stop_after) {
  const stdfs::path staging = data_dir / kRestorePendingDir;
  const stdfs::path staged_db = staging / kDatabaseEntry;
  const stdfs::path kept = data_dir / kRestorePreviousDir;
  const stdfs::path live = data_dir / kDatabaseFile;
  std::error_code ec;
  if (!stdfs::is_regular_file(stdfs::symlink_status(staged_db, ec))) {
    // A pending folder without its database is what an apply stopped after the database left.
    remove_all_quietly(staging);
    return false;
  }

  // Files first: they are named by content or id, so moving them early is harmless, and a
  // failure here keeps the staged restore for the next start.
  APP_TRY(move_files(staging, data_dir));
  if (stop_after == ApplyStep::kFiles) return false;
  APP_TRY(set_aside(data_dir, kept));
  if (stop_after == ApplyStep::kAside) return false;
  if (Status placed = place_database(staged_db, live); !placed) {
    restore_logs(data_dir, kept);
    return std::move(placed).error();
  }
  if (stop_after == ApplyStep::kDatabase) return false;
  if (Status checked = verify_restored(live); !checked) {
    put_back(data_dir, kept);
    remove_all_quietly(staging);
    return std::move(checked).error();
  }
  if (stop_after == ApplyStep::kVerified) return false;

  remove_all_quietly(staging);
  log::info("app_lib::backup", "backup restore applied");
  return true;
}

Status apply_pending(const stdfs::path& data_dir) {
  APP_TRY(apply_staged(data_dir));
  return {};
}

}  // namespace app_lib::backup
