#include "backup/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/open.h"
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

std::vector<EntryInfo> read_zip(const stdfs::path& path) {
  int err = 0;
  ZipPtr za(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  EXPECT_NE(za, nullptr) << err;
  std::vector<EntryInfo> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
    zip_stat_t st;
    EXPECT_EQ(zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st), 0);
    ZipFilePtr zf(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
    std::string bytes(st.size, '\0');
    EXPECT_EQ(zip_fread(zf.get(), bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    out.push_back({st.name, bytes, st.comp_method, st.mtime});
  }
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
  write_file(data / "documents" / "sub" / "nested.pdf", "nested");
  stdfs::create_symlink(data / "documents" / "a.pdf", data / "documents" / "link.pdf");
  stdfs::create_directories(data / "covers");
  write_file(data / "covers" / "c.png", std::string(10000, 'c'));
  write_file(data / std::string("covers/bad\xff.png"), "odd name");
  write_file(data / "llm.json", "{}");
  TempDir out;
  ASSERT_TRUE(export_archive(lib.conn, data, out.path() / "b.zip").ok());

  // The log was emptied into the database file before it was packed.
  EXPECT_EQ(stdfs::file_size(data / "kestrovan.db-wal"), 0u);
  const std::vector<EntryInfo> entries = read_zip(out.path() / "b.zip");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "kestrovan.db");
  EXPECT_EQ(entries[0].bytes, read_file(data / "kestrovan.db"));
  EXPECT_EQ(entries[1].name, "documents/a.pdf");
  EXPECT_EQ(entries[1].bytes, "pdf bytes");
  std::vector<std::string> covers = {entries[2].name, entries[3].name};
  std::sort(covers.begin(), covers.end());
  EXPECT_EQ(covers, (std::vector<std::string>{"covers/bad\xEF\xBF\xBD.png", "covers/c.png"}));

  std::tm epoch{};
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  epoch.tm_isdst = -1;
  const time_t dos_epoch = std::mktime(&epoch);
  for (const EntryInfo& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(e.mtime, dos_epoch);
  }

  // The packed database holds the commit made before the export.
  TempDir unpacked;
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
  ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM notebooks;").ok());
  ASSERT_TRUE(repo::notebooks::create(lib.conn, "After the snapshot", 2).ok());
  const Status busy = export_archive(lib.conn, data, dest);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().kind(), AppError::Kind::kDatabase);
  EXPECT_EQ(read_file(dest), "earlier backup");
  ASSERT_TRUE(reader->exec("COMMIT").ok());

  const Status no_folder = export_archive(lib.conn, data, out.path() / "missing" / "b.zip");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().text(), "io error: No such file or directory");
}

}  // namespace
}  // namespace app_lib::backup
