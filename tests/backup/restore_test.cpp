/*
 * Runs a backup restore through its two phases: stage_import checks a zip and unpacks it into a
 * pending folder inside the data directory, and apply_staged later moves that content over the
 * live library. The helpers build real SQLite files and zip archives, so that a case can cut,
 * rename or mislabel them before staging. Outcomes are read back mostly as notebook titles: "old"
 * marks the live database, and other titles tell which backup took its place. Staging comes before
 * applying, except where a case fills the pending folder by hand to reach the checks that applying
 * makes itself.
 */
#include "backup/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "db/open.h"
#include "log.h"
#include "repo/notebooks.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace app_lib::backup {
namespace {

using app_lib::testing::read_file;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;
using testing::TempDir;

// A closed, migrated database holding one notebook with this title.
std::string database_bytes(const std::string& title) {
  TempDir dir;
  {
    auto conn = db::open((dir.path() / "x.db").string());
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(repo::notebooks::create(*conn, title, 1).ok());
  }
  // Read only after the scope above has closed the connection. Only x.db is returned, so content
  // still sitting in a journal or write-ahead file beside it would be lost.
  return read_file(dir.path() / "x.db");
}

// Notebook titles of the database at `path`, opened as start-up opens it.
std::vector<std::string> titles(const stdfs::path& path) {
  auto conn = db::open(path.string());
  EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error().text());
  // EXPECT does not leave the function, so a failed open has to return here before the query
  // dereferences conn. The empty list also fails the callers' comparisons, which expect one title.
  if (!conn) return {};
  auto rows = db::query_all<std::string>(*conn, "SELECT title FROM notebooks ORDER BY title",
                                         [](const db::Row& r) { return r.text(0); });
  EXPECT_TRUE(rows.ok());
  return rows.ok() ? *rows : std::vector<std::string>{};
}

// A closed database made by running `sql` on an empty file.
std::string crafted_database(const std::string& sql) {
  TempDir dir;
  {
    // Opened with plain SQLite flags and not with db::open, which would migrate the file and so
    // add the library's own tables and version to the crafted schema.
    auto conn = db::Connection::open((dir.path() / "x.db").string(),
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(conn->exec(sql).ok()) << sql;
  }
  return read_file(dir.path() / "x.db");
}

// A migrated database of ours with its version set to `version`.
std::string database_at_version(int version) {
  TempDir dir;
  {
    auto conn = db::open((dir.path() / "x.db").string());
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(repo::notebooks::create(*conn, "newer", 1).ok());
    EXPECT_TRUE(conn->exec("PRAGMA user_version = " + std::to_string(version)).ok());
  }
  return read_file(dir.path() / "x.db");
}

// One archive entry. With symlink set, bytes holds the target of the link; a name that ends in a
// slash stands for a folder.
struct Entry {
  std::string name;
  std::string bytes;
  bool symlink = false;
};

// Returns void because the fatal ASSERT macros of gtest compile only in functions that return
// nothing. A failure here ends this helper and not the calling test.
void write_zip(const stdfs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  // ZIP_TRUNCATE drops an archive that is already at the path, so a case can write b.zip twice and
  // the second one holds just its own entries.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const Entry& e : entries) {
    // The final 0 leaves the buffer owned by the entry. libzip does not copy it and reads it no
    // earlier than zip_close, so entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << e.name;
    if (e.symlink) {
      // Unix keeps the file mode in the upper 16 bits of the external attributes: S_IFLNK | 0777
      // is 0xA1FF, which shifts to 0xA1FF0000. The cast comes before the shift because that value
      // does not fit a signed 32-bit int.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  // The archive is written to disk here, so write errors show up in this result and not in the
  // calls above.
  ASSERT_EQ(zip_close(za), 0);
}

// A data directory whose live database holds the notebook "old", with a file in documents.
struct StagedLibrary {
  // Starts with nothing staged. a.pdf is the file that backups overwrite, while kept.pdf and
  // llm.json are in none of the archives and so show what a restore leaves alone.
  StagedLibrary() {
    write_file(dir.path() / "kestrovan.db", database_bytes("old"));
    stdfs::create_directories(dir.path() / "documents");
    write_file(dir.path() / "documents" / "kept.pdf", "kept");
    write_file(dir.path() / "documents" / "a.pdf", "old a");
    write_file(dir.path() / "llm.json", "{\"k\":1}");
  }
  const stdfs::path& path() const { return dir.path(); }
  stdfs::path staging() const { return dir.path() / kRestorePendingDir; }

  TempDir dir;
};

TEST(StageImport, RefusesArchivesThatCouldHarmTheLibrary) {
  const std::string db = database_bytes("new");
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string want;
  };
  // The first four archives carry a good database, so the second entry alone can cause the
  // refusal. documents/../../evil starts inside the folder but ends one level above it, since
  // documents/.. is the folder itself. The truncated database still has its intact header, so
  // looking at the leading bytes would not be enough to catch it.
  const std::vector<Case> cases = {
      {"parent step",
       {{"kestrovan.db", db}, {"../evil", "x"}},
       "invalid input: backup archive error: entry outside the restore folder: ../evil"},
      {"nested parent step",
       {{"kestrovan.db", db}, {"documents/../../evil", "x"}},
       "invalid input: backup archive error: entry outside the restore folder: "
       "documents/../../evil"},
      {"absolute path",
       {{"kestrovan.db", db}, {"/tmp/evil", "x"}},
       "invalid input: backup archive error: entry outside the restore folder: /tmp/evil"},
      {"symbolic link",
       {{"kestrovan.db", db}, {"documents/link", "/etc/passwd", true}},
       "invalid input: backup archive error: symbolic link entry: documents/link"},
      {"no database",
       {{"documents/a.pdf", "x"}},
       "invalid input: not a Kestrovan backup (kestrovan.db missing)"},
      {"database entry that is not a database",
       {{"kestrovan.db", std::string(4096, 'x')}},
       "invalid input: not a Kestrovan backup (kestrovan.db is not a valid database)"},
      {"truncated database",
       {{"kestrovan.db", db.substr(0, db.size() / 2)}},
       "invalid input: not a Kestrovan backup (kestrovan.db is not a valid database)"},
      {"legacy entry that is not a database",
       {{"orvandel.db", "SQLite format 3"}},
       "invalid input: not a Kestrovan backup (kestrovan.db is not a valid database)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedLibrary lib;
    TempDir src;
    write_zip(src.path() / "b.zip", c.entries);
    const Status staged = stage_import(lib.path(), src.path() / "b.zip");
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().text(), c.want);
    EXPECT_FALSE(stdfs::exists(lib.staging()));
    // Seen from the pending folder, ../evil is a file directly in the data directory, which is
    // where this check looks. The next one looks beside the archive.
    EXPECT_FALSE(stdfs::exists(lib.path() / "evil"));
    EXPECT_FALSE(stdfs::exists(src.path() / "evil"));
    // The live database has to open and still hold its own notebook after each refusal.
    EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"old"});
  }
}

TEST(StageImport, AFileThatIsNotAZipFailsWithTheArchiveError) {
  StagedLibrary lib;
  write_file(lib.path() / "notes.zip", "plain text, not an archive");
  const Status staged = stage_import(lib.path(), lib.path() / "notes.zip");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().text(), "invalid input: backup archive error: Not a zip archive");
  // A missing archive is told apart from a malformed one: it gives an io error with the system's
  // text and not an archive error.
  const Status missing = stage_import(lib.path(), lib.path() / "absent.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "io error: No such file or directory");
}

TEST(StageImport, LegacyDatabaseNamesAreStagedAsTheDatabase) {
  const std::string legacy = database_bytes("legacy");
  const std::string current = database_bytes("new");
  {
    StagedLibrary lib;
    TempDir src;
    write_zip(src.path() / "b.zip", {{"orvandel.db", legacy}});
    ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
    // Compared byte for byte, so staging may rename the database but must not migrate or otherwise
    // rewrite it.
    EXPECT_EQ(read_file(lib.staging() / "kestrovan.db"), legacy);
    EXPECT_FALSE(stdfs::exists(lib.staging() / "orvandel.db"));
  }
  {
    StagedLibrary lib;
    TempDir src;
    // The older name comes first in the archive, so a reader that took the first database it met
    // would stage the wrong one. The current name has to win.
    write_zip(src.path() / "b.zip", {{"orvandel.db", legacy}, {"kestrovan.db", current}});
    ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
    EXPECT_EQ(read_file(lib.staging() / "kestrovan.db"), current);
    ASSERT_TRUE(apply_staged(lib.path()).value());
    EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"new"});
    EXPECT_FALSE(stdfs::exists(lib.staging()));
    EXPECT_FALSE(stdfs::exists(lib.path() / "orvandel.db"));
  }
}

TEST(ApplyStaged, MovesFilesAndTheDatabaseAndKeepsWhatTheBackupLacks) {
  StagedLibrary lib;
  TempDir src;
  // The title "first" must not turn up again below; if it did, the second staging would have
  // failed to replace this one.
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_bytes("first")}});
  ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
  // Staging again replaces the earlier staging.
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_bytes("new")},
                                   {"documents/a.pdf", "new a"},
                                   {"covers/c.png", "cover"},
                                   {"images/", ""},
                                   {"extra/ignored.txt", "x"}});
  ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());

  // Created after both stagings, so the records compared at the end come from applying alone.
  log::CapturingSink logs;
  const Result<bool> applied = apply_staged(lib.path());
  ASSERT_TRUE(applied.ok()) << applied.error().text();
  EXPECT_TRUE(*applied);
  EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"new"});
  // Folders are merged file by file: a.pdf is in both places and takes the backup's content, while
  // kept.pdf is only in the library and stays.
  EXPECT_EQ(read_file(lib.path() / "documents" / "a.pdf"), "new a");
  EXPECT_EQ(read_file(lib.path() / "documents" / "kept.pdf"), "kept");
  EXPECT_EQ(read_file(lib.path() / "covers" / "c.png"), "cover");
  // images/ is an entry without content, and it still has to come out as a folder.
  EXPECT_TRUE(stdfs::is_directory(lib.path() / "images"));
  // extra is not one of the restored folders, so its entry is dropped even though the archive as a
  // whole is accepted.
  EXPECT_FALSE(stdfs::exists(lib.path() / "extra"));
  EXPECT_EQ(read_file(lib.path() / "llm.json"), "{\"k\":1}");
  EXPECT_FALSE(stdfs::exists(lib.staging()));
  // The replaced database is kept aside, not deleted.
  EXPECT_EQ(titles(lib.path() / kRestorePreviousDir / "kestrovan.db"),
            std::vector<std::string>{"old"});
  EXPECT_EQ(logs.messages("app_lib::backup"), std::vector<std::string>{"backup restore applied"});
}

TEST(ApplyStaged, NothingStagedAppliesNothingAndLogsNothing) {
  StagedLibrary lib;
  log::CapturingSink logs;
  // False inside an ok result means that there was nothing to apply; value() would not be usable
  // if this were an error.
  EXPECT_FALSE(apply_staged(lib.path()).value());
  // A pending folder without its database applies nothing and is removed.
  stdfs::create_directories(lib.staging() / "documents");
  write_file(lib.staging() / "documents" / "a.pdf", "staged a");
  EXPECT_FALSE(apply_staged(lib.path()).value());
  // Documents are not merged when their database is missing, as the library would then mix files
  // of two states.
  EXPECT_EQ(read_file(lib.path() / "documents" / "a.pdf"), "old a");
  EXPECT_FALSE(stdfs::exists(lib.staging()));
  EXPECT_TRUE(logs.records().empty());
}

TEST(ApplyStaged, AnInterruptedApplyLeavesTheOldOrTheNewDatabaseAndTheNextStartFinishes) {
  struct Case {
    ApplyStep stop_after;
    std::string in_place;
  };
  // The title at the live path changes at kDatabase and not before. After kAside the old database
  // can still be opened there, so setting it aside must not leave the path empty for a moment that
  // a crash could hit.
  const std::vector<Case> cases = {{ApplyStep::kFiles, "old"},
                                   {ApplyStep::kAside, "old"},
                                   {ApplyStep::kDatabase, "new"},
                                   {ApplyStep::kVerified, "new"}};
  const std::string staged_db = database_bytes("new");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop_after));
    StagedLibrary lib;
    TempDir src;
    write_zip(src.path() / "b.zip", {{"kestrovan.db", staged_db}, {"documents/a.pdf", "new a"}});
    ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
    // Stopping early counts as ok, because here the stop plays the part of a crash and not of a
    // failed step.
    ASSERT_TRUE(apply_staged(lib.path(), c.stop_after).ok());
    // Copy the folder as the crash left it, so that opening it changes nothing here.
    TempDir crashed;
    stdfs::copy(lib.path(), crashed.path(), stdfs::copy_options::recursive);
    EXPECT_EQ(titles(crashed.path() / "kestrovan.db"), std::vector<std::string>{c.in_place});

    // Plays the next start on the real folder. It must reach the same end from each of the four
    // stops, also from kVerified, where the new database is already in place.
    ASSERT_TRUE(apply_staged(lib.path()).ok());
    EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"new"});
    EXPECT_EQ(read_file(lib.path() / "documents" / "a.pdf"), "new a");
  }
}

TEST(ApplyStaged, ARestoredDatabaseThatDoesNotOpenPutsTheOldOneBack) {
  StagedLibrary lib;
  stdfs::create_directories(lib.staging());
  // Written by hand because stage_import refuses such a file. This is how the check made while
  // applying is reached.
  write_file(lib.staging() / "kestrovan.db", std::string(8192, 'x'));
  const Result<bool> applied = apply_staged(lib.path());
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().text(), "database error: file is not a database");
  EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"old"});
  // A staging whose database failed is not retried at every start.
  EXPECT_FALSE(stdfs::exists(lib.staging()));
}

TEST(StageImport, RefusesADatabaseWhoseSchemaIsNotOursAndKeepsAnEarlierStaging) {
  struct Case {
    std::string name;
    std::string db;
    std::string want;
  };
  // SQLite leaves user_version at 0 until it is set, so the first database fails on its version
  // although it has a notebooks table. The other three set a version and get as far as the table
  // check, which names a missing table: documents where none of ours exist, card_links where the
  // four created ones are present.
  const std::vector<Case> cases = {
      {"another program's tables",
       crafted_database("CREATE TABLE notebooks (x); CREATE TABLE accounts (y);"),
       "invalid input: not a Kestrovan backup (kestrovan.db has no schema version)"},
      {"version 999 with another program's tables",
       crafted_database("CREATE TABLE accounts (y); PRAGMA user_version = 999;"),
       "invalid input: not a Kestrovan backup (kestrovan.db has no table documents)"},
      {"version 22 with no tables", crafted_database("PRAGMA user_version = 22;"),
       "invalid input: not a Kestrovan backup (kestrovan.db has no table documents)"},
      {"one of our tables missing",
       crafted_database("CREATE TABLE documents (x); CREATE TABLE notebooks (x); "
                        "CREATE TABLE notebook_documents (x); CREATE TABLE cards (x); "
                        "PRAGMA user_version = 3;"),
       "invalid input: not a Kestrovan backup (kestrovan.db has no table card_links)"},
  };
  const std::string good = database_bytes("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedLibrary lib;
    TempDir src;
    write_zip(src.path() / "good.zip", {{"kestrovan.db", good}});
    // A good archive is staged first, so that there is something for the refused one to damage.
    ASSERT_TRUE(stage_import(lib.path(), src.path() / "good.zip").ok());
    write_zip(src.path() / "b.zip", {{"kestrovan.db", c.db}, {"documents/a.pdf", "bad a"}});
    const Status staged = stage_import(lib.path(), src.path() / "b.zip");
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().text(), c.want);
    // The earlier staging is whole and is what the next start applies.
    EXPECT_EQ(read_file(lib.staging() / "kestrovan.db"), good);
    // The good archive had no documents, so this folder could only have come from the refused one.
    EXPECT_FALSE(stdfs::exists(lib.staging() / "documents"));
    ASSERT_TRUE(apply_staged(lib.path()).value());
    EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"good"});
    EXPECT_EQ(read_file(lib.path() / "documents" / "a.pdf"), "old a");
  }
}

TEST(StageImport, ANewerSchemaOfOursIsStagedAndApplied) {
  StagedLibrary lib;
  TempDir src;
  // The same version 999 is refused above when the tables are missing. Here they are complete, so
  // a number higher than our own is no reason to refuse, neither in staging nor when titles opens
  // the result.
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_at_version(999)}});
  ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
  ASSERT_TRUE(apply_staged(lib.path()).value());
  EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"newer"});
}

TEST(StageImport, AFailedStagingLeavesNoTemporaryFolderBehind) {
  StagedLibrary lib;
  TempDir src;
  // The database is good, so the refusal comes from the second entry, when staging may already
  // have begun to unpack.
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_bytes("new")}, {"../evil", "x"}});
  ASSERT_FALSE(stage_import(lib.path(), src.path() / "b.zip").ok());
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_bytes("new")}});
  ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
  std::vector<std::string> names;
  // Listing the whole folder catches a leftover whatever it is called. The sort is needed because
  // directory_iterator promises no order.
  for (const auto& e : stdfs::directory_iterator(lib.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".restore-pending", "documents", "kestrovan.db",
                                             "llm.json"}));
}

TEST(ApplyStaged, AStoredDocumentNamedByItsHashIsNeverReplaced) {
  StagedLibrary lib;
  // 64 hex digits and an extension. The name is what protects the file: a.pdf lies in the same
  // folder and the same archive and is replaced.
  const std::string hashed = std::string(64, 'a') + ".pdf";
  write_file(lib.path() / "documents" / hashed, "the whole book");
  TempDir src;
  write_zip(src.path() / "b.zip", {{"kestrovan.db", database_bytes("new")},
                                   {"documents/" + hashed, "the whole"},
                                   {"documents/a.pdf", "new a"}});
  ASSERT_TRUE(stage_import(lib.path(), src.path() / "b.zip").ok());
  ASSERT_TRUE(apply_staged(lib.path()).value());
  // The backup's copy is shorter, as a cut-off file would be, and the one already stored wins.
  EXPECT_EQ(read_file(lib.path() / "documents" / hashed), "the whole book");
  EXPECT_EQ(read_file(lib.path() / "documents" / "a.pdf"), "new a");
}

TEST(ApplyStaged, AStagedDatabaseOfAnotherSchemaPutsTheOldOneBack) {
  StagedLibrary lib;
  stdfs::create_directories(lib.staging());
  // This is a valid SQLite file, so it opens, and the failure has to come from the schema check.
  // Applying repeats that check, with the same message as staging.
  write_file(lib.staging() / "kestrovan.db",
             crafted_database("CREATE TABLE notebooks (x); CREATE TABLE accounts (y);"));
  const Result<bool> applied = apply_staged(lib.path());
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().text(),
            "invalid input: not a Kestrovan backup (kestrovan.db has no schema version)");
  EXPECT_EQ(titles(lib.path() / "kestrovan.db"), std::vector<std::string>{"old"});
  EXPECT_FALSE(stdfs::exists(lib.staging()));
}

}  // namespace
}  // namespace app_lib::backup
