/*
 * Tests export_archive with real files, a real database and libzip. A test opens a Library, puts
 * files beside its database, exports to a zip and looks at the result, mostly through read_zip and
 * names. Together the tests fix what is packed and under which names and times, what becomes of an
 * earlier file at the destination, how failures are reported, and how the export copes with the
 * open-file limit.
 */
#include "backup/archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/open.h"
#include "fs.h"
#include "ids.h"
#include "repo/notebooks.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace app_lib::backup {
namespace {

using app_lib::testing::read_file;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;
using testing::TempDir;

struct EntryInfo {
  std::string name;
  std::string bytes;
  uint16_t method = 0;
  time_t mtime = 0;
};

// Returns the entries in archive order, so that callers can test the order as well as the content.
std::vector<EntryInfo> read_zip(const stdfs::path& path) {
  int err = 0;
  // ZIP_CHECKCONS adds stricter consistency checks, so a damaged archive already fails to open.
  ZipPtr za(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  EXPECT_NE(za, nullptr) << err;
  std::vector<EntryInfo> out;
  // gtest's ASSERT macros need a function returning void, so the failed EXPECT does not stop this
  // one. The early return keeps a null archive out of the calls below.
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
    zip_stat_t st;
    EXPECT_EQ(zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st), 0);
    ZipFilePtr zf(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
    std::string bytes(st.size, '\0');
    // Asks for the whole recorded size, so an entry that yields fewer bytes than its header claims
    // is a failure.
    EXPECT_EQ(zip_fread(zf.get(), bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    out.push_back({st.name, bytes, st.comp_method, st.mtime});
  }
  // Starts at -1, so that 0 can only come from the call: the archive has an empty comment, not an
  // unreadable one.
  int comment_length = -1;
  zip_get_archive_comment(za.get(), &comment_length, 0);
  EXPECT_EQ(comment_length, 0);
  return out;
}

// An open library with one notebook and nothing checkpointed yet.
struct Library {
  Library() : conn(std::move(db::open((dir.path() / "kestrovan.db").string()).value())) {
    EXPECT_TRUE(repo::notebooks::create(conn, "Before export", 1).ok());
  }
  // Must stay in front of conn: members are built in this order and conn needs the folder's path.
  // Destruction runs backwards, so the database is closed before its folder goes.
  TempDir dir;
  db::Connection conn;
};

std::vector<std::string> names(const std::vector<EntryInfo>& entries) {
  std::vector<std::string> out;
  for (const EntryInfo& e : entries) out.push_back(e.name);
  return out;
}

TEST(ExportArchive, WritesTheDatabaseThenTheFoldersRegularFilesWithFixedTimes) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  stdfs::create_directories(data / "documents" / "sub");
  write_file(data / "documents" / "a.pdf", "pdf bytes");
  // Neither this file in a subfolder nor the symbolic link below may appear in the archive; only
  // regular files directly in a folder are expected.
  write_file(data / "documents" / "sub" / "nested.pdf", "nested");
  stdfs::create_symlink(data / "documents" / "a.pdf", data / "documents" / "link.pdf");
  stdfs::create_directories(data / "covers");
  write_file(data / "covers" / "c.png", std::string(10000, 'c'));
  // The byte 0xFF is never valid in UTF-8. The entry name is expected to carry U+FFFD in its
  // place, which is the bytes EF BF BD.
  write_file(data / std::string("covers/bad\xff.png"), "odd name");
  // Lies directly in the data directory and not in one of its folders, so it is not expected in
  // the archive.
  write_file(data / "llm.json", "{}");
  TempDir out;
  ASSERT_TRUE(export_archive(lib.conn, data, out.path() / "b.zip").ok());

  // The log was emptied into the database file before it was packed.
  EXPECT_EQ(stdfs::file_size(data / "kestrovan.db-wal"), 0u);
  const std::vector<EntryInfo> entries = read_zip(out.path() / "b.zip");
  // The database, one document and two covers.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "kestrovan.db");
  EXPECT_EQ(entries[0].bytes, read_file(data / "kestrovan.db"));
  EXPECT_EQ(entries[1].name, "documents/a.pdf");
  EXPECT_EQ(entries[1].bytes, "pdf bytes");
  // Entries 2 and 3 are sorted before the comparison, so the test fixes that documents come before
  // covers but not the order within covers.
  std::vector<std::string> covers = {entries[2].name, entries[3].name};
  std::sort(covers.begin(), covers.end());
  EXPECT_EQ(covers, (std::vector<std::string>{"covers/bad\xEF\xBF\xBD.png", "covers/c.png"}));

  // Builds 1 January 1980, 00:00 local time, the earliest moment a zip's DOS time field can hold.
  // tm_year counts from 1900, and tm_mon stays 0 for January.
  std::tm epoch{};
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  // Lets mktime work out whether daylight saving time applied.
  epoch.tm_isdst = -1;
  const time_t dos_epoch = std::mktime(&epoch);
  for (const EntryInfo& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(e.mtime, dos_epoch);
  }

  // The packed database holds the commit made before the export.
  TempDir unpacked;
  // Only the database file is unpacked, with no log beside it, so the query below sees just what
  // that file itself holds.
  write_file(unpacked.path() / "kestrovan.db", entries[0].bytes);
  auto copy =
      db::Connection::open((unpacked.path() / "kestrovan.db").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(copy.ok());
  auto title = db::query_optional<std::string>(*copy, "SELECT title FROM notebooks",
                                               [](const db::Row& r) { return r.text(0); });
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title->value_or(""), "Before export");
}

TEST(ExportArchive, MissingOrEmptyFoldersGiveTheDatabaseAlone) {
  Library lib;
  // This folder exists but is empty and no other stored-file folder exists, so both cases are
  // covered; neither may add a directory entry.
  stdfs::create_directories(lib.dir.path() / "images");
  TempDir out;
  ASSERT_TRUE(export_archive(lib.conn, lib.dir.path(), out.path() / "b.zip").ok());
  EXPECT_EQ(names(read_zip(out.path() / "b.zip")), std::vector<std::string>{"kestrovan.db"});
}

TEST(ExportArchive, ReplacesAnEarlierFileOnlyOnceTheNewArchiveIsComplete) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  stdfs::create_directories(data / "documents");
  write_file(data / "documents" / "a.pdf", "a");
  // A destination inside a stored-file folder: the earlier backup is not packed into the new.
  const stdfs::path dest = data / "documents" / "backup.zip";
  write_file(dest, "earlier backup");
  // The second name keeps the old file's data reachable after dest has come to mean another file,
  // so the test can look at those bytes afterwards.
  stdfs::create_hard_link(dest, data / "earlier-link");
  ASSERT_TRUE(export_archive(lib.conn, data, dest).ok());
  EXPECT_EQ(names(read_zip(dest)), (std::vector<std::string>{"kestrovan.db", "documents/a.pdf"}));
  // The earlier file was replaced by a rename, never truncated in place.
  EXPECT_EQ(read_file(data / "earlier-link"), "earlier backup");
}

TEST(ExportArchive, FailuresLeaveAnEarlierFileAndReportTheirKind) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  TempDir out;
  const stdfs::path dest = out.path() / "b.zip";
  write_file(dest, "earlier backup");

  // A reader holding an old snapshot keeps the checkpoint from finishing.
  auto reader = db::Connection::open((data / "kestrovan.db").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(reader.ok());
  // BEGIN alone takes no snapshot in SQLite; the first read does, hence the SELECT.
  ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM notebooks;").ok());
  // This commit adds to the log after the reader's snapshot. The log cannot be emptied while the
  // reader still depends on the older state.
  ASSERT_TRUE(repo::notebooks::create(lib.conn, "After the snapshot", 2).ok());
  const Status busy = export_archive(lib.conn, data, dest);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().kind(), AppError::Kind::kDatabase);
  EXPECT_EQ(read_file(dest), "earlier backup");
  // Ends the snapshot, so that the missing folder is the only cause left for the next failure.
  ASSERT_TRUE(reader->exec("COMMIT").ok());

  const Status no_folder = export_archive(lib.conn, data, out.path() / "missing" / "b.zip");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().text(), "io error: No such file or directory");
}

// The files outnumber the 128 descriptors allowed during the export, so an export that held each
// source file open until the archive was closed would fail.
TEST(ExportArchive, MoreStoredFilesThanTheOpenFileLimitAreExported) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  stdfs::create_directories(data / "documents");
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    write_file(data / "documents" / ("f" + std::to_string(i) + ".pdf"), std::to_string(i));
  }
  TempDir out;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  rlimit lowered = saved;
  lowered.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The result is kept and judged after the limit is restored; a failed assertion here would leave
  // the later tests with the low limit.
  const Status exported = export_archive(lib.conn, data, out.path() / "b.zip");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(exported.ok()) << exported.error().text();
  // 300 documents and the database make 301 entries.
  EXPECT_EQ(read_zip(out.path() / "b.zip").size(), static_cast<size_t>(kFiles + 1));
}

TEST(ExportArchive, OurTemporaryFilesAreNeverPackedOrLeftBehind) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  stdfs::create_directories(data / "documents");
  write_file(data / "documents" / "a.pdf", "a");
  // Has the form of our own temporary names, a dot, an id and ".part". The next file begins with a
  // dot too, which shows that the dot alone must not exclude a user's file.
  write_file(data / "documents" / ("." + new_id() + ".part"), "half an import");
  write_file(data / "documents" / ".hidden.pdf", "a user's file");
  TempDir out;
  ASSERT_TRUE(export_archive(lib.conn, data, out.path() / "b.zip").ok());
  std::vector<std::string> packed = names(read_zip(out.path() / "b.zip"));
  std::sort(packed.begin(), packed.end());
  EXPECT_EQ(packed,
            (std::vector<std::string>{"documents/.hidden.pdf", "documents/a.pdf", "kestrovan.db"}));

  // Neither a finished nor a failed export leaves a file beside the destination or in the
  // data directory.
  stdfs::create_directories(out.path() / "taken.zip" / "x");
  ASSERT_FALSE(export_archive(lib.conn, data, out.path() / "taken.zip").ok());
  std::vector<std::string> beside;
  for (const auto& e : stdfs::directory_iterator(out.path())) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"b.zip", "taken.zip"}));
  std::vector<std::string> top;
  for (const auto& e : stdfs::directory_iterator(data)) {
    if (fs::is_temp_name(e.path().filename().string())) top.push_back(e.path().filename());
  }
  EXPECT_EQ(top, std::vector<std::string>{});
}

TEST(ExportArchive, EntriesAreDeflatedAtLevelSix) {
  Library lib;
  const stdfs::path data = lib.dir.path();
  stdfs::create_directories(data / "documents");
  // Text whose size differs between levels 6 and 9.
  std::string text;
  // 7919 and 10007 share no factor, so the passage number repeats only after 10007 lines. The text
  // is varied enough for the levels to differ and the same in each run.
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += "passage " + std::to_string(i * 7919 % 10007) + " of the book, note " +
            std::to_string(i % 97) + "\n";
  }
  write_file(data / "documents" / "a.pdf", text);
  TempDir out;
  ASSERT_TRUE(export_archive(lib.conn, data, out.path() / "b.zip").ok());

  // The same bytes deflated by the library at a given level.
  auto packed_size = [&](const stdfs::path& zip, int level) {
    // A level of 0 or more first creates the archive at that path with text as its only entry; -1
    // just measures an archive that exists.
    int err = 0;
    ZipPtr za(zip_open(zip.c_str(), level < 0 ? ZIP_RDONLY : ZIP_CREATE | ZIP_TRUNCATE, &err));
    EXPECT_NE(za, nullptr);
    if (level >= 0) {
      zip_source_t* src = zip_source_buffer(za.get(), text.data(), text.size(), 0);
      const zip_int64_t idx = zip_file_add(za.get(), "documents/a.pdf", src, 0);
      EXPECT_EQ(zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE,
                                         static_cast<zip_uint32_t>(level)),
                0);
      // libzip reads and compresses the data only in zip_close, so the archive is closed and
      // opened again before its size is asked for. release gives up ownership because a successful
      // close frees the handle. text is not copied and must live until then.
      EXPECT_EQ(zip_close(za.release()), 0);
      za.reset(zip_open(zip.c_str(), ZIP_RDONLY, &err));
    }
    zip_stat_t st;
    EXPECT_EQ(zip_stat(za.get(), "documents/a.pdf", 0, &st), 0);
    return st.comp_size;
  };
  const zip_uint64_t level6 = packed_size(out.path() / "six.zip", 6);
  const zip_uint64_t level9 = packed_size(out.path() / "nine.zip", 9);
  // If both levels gave the same size, the comparison below would say nothing about the level
  // used.
  ASSERT_NE(level6, level9);
  EXPECT_EQ(packed_size(out.path() / "b.zip", -1), level6);
}

}  // namespace
}  // namespace app_lib::backup
