/*
 * Checks run_setup against throwaway directories: what it leaves on disk, what it logs and what
 * the returned Startup holds. Tests that need leftovers plant them before the call, since start-up
 * reacts to what it finds in the data directory. A failed start carries an error text and a null
 * app, so ok() is asserted before app is used. The last test covers resolve_data_dir alone,
 * through environment variables.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/open.h"
#include "ids.h"
#include "log.h"
#include "support/temp_dir.h"

namespace app_lib {
namespace {

using testing::TempDir;

TEST(Setup, FirstStartCreatesTheDirectoryAndAMigratedDatabaseOnly) {
  TempDir root;
  const auto data_dir = root.path() / "a" / "b" / kAppIdentifier;
  Startup startup = run_setup(data_dir);
  ASSERT_TRUE(startup.ok()) << startup.error;
  EXPECT_TRUE(std::filesystem::exists(data_dir / "kestrovan.db"));
  for (const char* folder : {"documents", "covers", "images"}) {
    EXPECT_FALSE(std::filesystem::exists(data_dir / folder)) << folder;
  }
  DbGuard db = startup.app->lock();
  EXPECT_EQ(db::schema_version(db.conn()).value(), 22u);
  EXPECT_EQ(startup.app->data_dir(), data_dir);
}

TEST(Setup, AStagedRestoreThatFailsIsLoggedAndStartUpGoesOn) {
  TempDir dir;
  {
    // An empty staging folder holds nothing to apply: no failure, nothing logged.
    std::filesystem::create_directories(dir.path() / ".restore-pending");
    // The sink has to exist before run_setup to catch its messages; the enclosing block ends it
    // and the first app before the second start on the same directory.
    log::CapturingSink logs;
    Startup startup = run_setup(dir.path());
    ASSERT_TRUE(startup.ok()) << startup.error;
    EXPECT_TRUE(logs.messages("app_lib").empty());
  }
  // A staged database that does not open is logged and the current one stays in use.
  std::filesystem::create_directories(dir.path() / ".restore-pending");
  // The file must hold bytes: SQLite takes a zero-length file as a new empty database, which would
  // open without the expected error.
  std::ofstream(dir.path() / ".restore-pending" / "kestrovan.db") << std::string(8192, 'x');
  log::CapturingSink logs;
  Startup startup = run_setup(dir.path());
  ASSERT_TRUE(startup.ok()) << startup.error;
  const auto errors = logs.messages("app_lib");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "failed to apply staged backup restore: database error: file is not a database");
}

TEST(Setup, TemporaryFilesOfKilledWorkAreRemovedAndNothingElse) {
  TempDir dir;
  namespace stdfs = std::filesystem;
  const stdfs::path data = dir.path();
  // Leftovers are told by the whole shape, a dot, an id and .part: ".notes.part" below has the dot
  // and the suffix but no id, so it stays.
  const std::string temp = "." + new_id() + ".part";
  struct Case {
    stdfs::path path;
    bool removed;
  };
  const std::vector<Case> cases = {
      {data / "documents" / temp, true},  // an import killed mid-copy
      {data / "covers" / ("." + new_id() + ".part"), true},
      {data / "images" / ("." + new_id() + ".part"), true},
      {data / temp / "kestrovan.db", true},         // a half-staged restore or export snapshot
      {data / "documents" / ".notes.part", false},  // not a name we give
      {data / "documents" / "book.pdf.part", false},
      {data / "documents" / "book.pdf", false},
  };
  for (const Case& c : cases) {
    stdfs::create_directories(c.path.parent_path());
    std::ofstream(c.path) << "x";
  }
  Startup startup = run_setup(data);
  ASSERT_TRUE(startup.ok()) << startup.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(stdfs::exists(c.path), !c.removed);
  }
  // The loop only shows that the file inside is gone; this shows that its folder went too.
  EXPECT_FALSE(stdfs::exists(data / temp));
}

TEST(Setup, FailuresStopStartUpWithTheirText) {
  {
    TempDir dir;
    std::ofstream(dir.path() / "kestrovan.db") << std::string(200, 'x');
    Startup startup = run_setup(dir.path());
    EXPECT_FALSE(startup.ok());
    EXPECT_EQ(startup.error, "failed to open database: database error: file is not a database");
    EXPECT_EQ(startup.app, nullptr);
  }
  {
    TempDir dir;
    // A regular file in the parent's place makes creating the directory fail, and the system's
    // text comes back without a prefix.
    std::ofstream(dir.path() / "blocker") << "x";
    Startup startup = run_setup(dir.path() / "blocker" / kAppIdentifier);
    EXPECT_EQ(startup.error, "Not a directory");
  }
}

TEST(Setup, DataDirectoryFollowsXdgDataHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv and unsetenv may invalidate what getenv returned; afterwards saved_xdg
  // only tells whether the variable was set.
  const std::string saved = saved_xdg ? saved_xdg : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(resolve_data_dir().path, "/tmp/xdg-data/com.kestrovan.app");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/reader", 1);
  EXPECT_EQ(resolve_data_dir().path, "/home/reader/.local/share/com.kestrovan.app");
  if (saved_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace app_lib
