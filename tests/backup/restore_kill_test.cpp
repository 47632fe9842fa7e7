/*
 * Kills a separate process while it stages a backup and checks what the next run_setup makes of
 * the remains. The test builds one data folder and one backup, times a complete staging, then
 * repeats the kill on fresh copies of the folder. The notebook title tells the outcomes apart:
 * "old" is the data from before, "new" is the backup.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backup/restore.h"
#include "db/open.h"
#include "fs.h"
#include "repo/notebooks.h"
#include "setup.h"
#include "support/files.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. posix_spawn needs it to give the helper our
// environment.
extern char** environ;

namespace app_lib::backup {
namespace {

using app_lib::testing::read_file;
using app_lib::testing::TempDir;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A migrated database file holding one notebook with this title.
void write_database(const stdfs::path& path, const std::string& title) {
  auto conn = db::open(path.string());
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(repo::notebooks::create(*conn, title, 1).ok());
  // Moves the log into the main file, because the test goes on to read new.db as a single file.
  ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
}

std::string notebook_title(const stdfs::path& db_file) {
  auto conn = db::Connection::open(db_file.string(), SQLITE_OPEN_READONLY);
  // The texts in angle brackets match no real title, so a missing database or notebook shows up as
  // a failed comparison with its cause.
  if (!conn) return "<no database>";
  auto title = db::query_optional<std::string>(*conn, "SELECT title FROM notebooks",
                                               [](const db::Row& r) { return r.text(0); });
  return title.ok() && *title ? **title : "<no notebook>";
}

pid_t spawn_stager(const stdfs::path& data, const stdfs::path& archive) {
  const std::string helper = KESTROVAN_STAGE_HELPER;
  std::vector<std::string> args = {helper, data.string(), archive.string()};
  std::vector<char*> argv;
  // posix_spawn takes writable pointers and a null at the end. They point into args, which must
  // not change before the call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Returns the raw status for the WIFEXITED family of macros, and collects the child so that no
// zombie remains.
int wait_exit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

std::vector<std::string> temp_names(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    if (fs::is_temp_name(e.path().filename().string())) out.push_back(e.path().filename());
  }
  return out;
}

// Kills a process staging a large backup at random moments; the next start must apply either
// nothing or the whole backup, and never damage a stored document.
TEST(StagingKilled, TheNextStartAppliesNothingHalfDone) {
  TempDir work;
  const stdfs::path pristine = work.path() / "pristine";
  stdfs::create_directories(pristine / "documents");
  write_database(pristine / kDatabaseFile, "old");
  // The backup holds a document of the same name and content, so the restore meets a file that is
  // already stored.
  const std::string book(4 << 20, 'b');
  const std::string book_name = std::string(64, 'c') + ".pdf";
  write_file(pristine / "documents" / book_name, book);

  // The backup: a newer database, the same book, and noise that takes a while to unpack.
  const stdfs::path archive = work.path() / "backup.zip";
  {
    write_database(work.path() / "new.db", "new");
    const std::string new_db = read_file(work.path() / "new.db");
    // The fixed seed gives the same noise in each run. Random bytes hardly compress, so staging
    // has about 48 MiB to write, which leaves time for a kill in the middle.
    std::mt19937_64 rng(11);
    std::vector<std::string> noise(48);
    for (std::string& n : noise) {
      n.resize(1 << 20);
      // Fills eight bytes at a time; 1 MiB is a multiple of eight, so none are left over.
      for (size_t i = 0; i + 8 <= n.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(n.data() + i, &v, 8);
      }
    }
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    auto add = [&](const std::string& name, const std::string& bytes) {
      // The 0 means libzip neither copies nor frees the bytes. They are read in zip_close, so
      // new_db, book and noise must live until then.
      zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
      ASSERT_GE(zip_file_add(za, name.c_str(), src, 0), 0);
    };
    add("kestrovan.db", new_db);
    add("documents/" + book_name, book);
    for (size_t i = 0; i < noise.size(); ++i)
      add("images/n" + std::to_string(i) + ".png", noise[i]);
    ASSERT_EQ(zip_close(za), 0);
  }

  // One staging left to finish, to learn how long staging takes here.
  const stdfs::path timed = work.path() / "timed";
  stdfs::copy(pristine, timed, stdfs::copy_options::recursive);
  const auto start = Clock::now();
  const int finished = wait_exit(spawn_stager(timed, archive));
  // Includes the start of the helper process, as the delays drawn below do.
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0);

  const unsigned seed = std::random_device{}();
  // Prints the seed with a failure, so that the same delays can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // The range runs from 0 to the full time, so a kill can land before the first write, in the
  // middle, or about when the helper ends.
  std::uniform_int_distribution<int64_t> moment(0, full.count());
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const stdfs::path data = work.path() / ("run" + std::to_string(round));
    stdfs::copy(pristine, data, stdfs::copy_options::recursive);
    const pid_t pid = spawn_stager(data, archive);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGKILL);
    // The child's pid stays reserved until this wait, so the kill above cannot hit another
    // process. If the helper had already ended, the signal changes nothing and the status shows
    // its normal exit.
    const int status = wait_exit(pid);
    const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    const Startup startup = run_setup(data);
    ASSERT_TRUE(startup.ok()) << startup.error;
    // A staging killed after its last step is whole and applied; before it, nothing is.
    const std::string title = notebook_title(data / kDatabaseFile);
    if (completed) {
      // A staging that reported success must be applied. After a kill both titles are allowed,
      // since the signal may arrive between the last step and the exit.
      EXPECT_EQ(title, "new");
    } else if (title != "new") {
      EXPECT_EQ(title, "old");
    }
    size_t images = 0;
    if (stdfs::exists(data / "images")) {
      for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(data / "images")) ++images;
    }
    // The images must agree with the title, all 48 or none; a different count would mean that part
    // of the backup was applied.
    EXPECT_EQ(images, title == "new" ? 48u : 0u);
    EXPECT_EQ(read_file(data / "documents" / book_name), book);
    // Startup must clear the staging folder in both cases, whether it applied the backup or
    // dropped it.
    EXPECT_FALSE(stdfs::exists(data / kRestorePendingDir));
    EXPECT_EQ(temp_names(data), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace app_lib::backup
