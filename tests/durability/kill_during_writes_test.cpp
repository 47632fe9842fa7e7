// A writer killed with SIGKILL at random points loses no acknowledged card and leaves a sound
// database for the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "setup.h"
#include "support/killable_process.h"
#include "support/temp_dir.h"

namespace app_lib {
namespace {

using namespace std::chrono_literals;

// KESTROVAN_KILL_ROUNDS overrides the number of kills (the short run's default is 12).
int rounds() {
  const char* text = std::getenv("KESTROVAN_KILL_ROUNDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 12;
}

TEST(KillDuringWrites, EveryAcknowledgedCardSurvivesAndTheDatabaseIsIntact) {
  testing::TempDir dir;
  const auto data_dir = dir.path() / "com.kestrovan.app";
  std::mt19937 random(20261216);
  std::vector<std::string> acknowledged;
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      testing::KillableProcess writer({KESTROVAN_CARD_WRITER, "--data-dir", data_dir.string()});
      // The first card shows the writer has started; then it runs for a random while.
      auto first = writer.read_line(std::chrono::steady_clock::now() + 20s);
      ASSERT_TRUE(first) << "the writer did not start";
      acknowledged.push_back(*first);
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 40'000);
      while (auto id = writer.read_line(until)) acknowledged.push_back(*id);
      writer.kill_now();
      // Lines written before the kill were acknowledged too.
      while (auto id = writer.read_line(std::chrono::steady_clock::now() + 2s)) {
        acknowledged.push_back(*id);
      }
    }
    Startup restarted = run_setup(data_dir);
    ASSERT_TRUE(restarted.ok()) << restarted.error;
    DbGuard db = restarted.app->lock();
    auto check = db::query_all<std::string>(db.conn(), "PRAGMA integrity_check",
                                            [](const db::Row& r) { return r.text(0); });
    ASSERT_TRUE(check) << check.error().text();
    EXPECT_EQ(*check, std::vector<std::string>{"ok"});
    auto stored = db::query_all<std::string>(db.conn(), "SELECT id FROM cards",
                                             [](const db::Row& r) { return r.text(0); });
    ASSERT_TRUE(stored) << stored.error().text();
    const std::set<std::string> ids(stored->begin(), stored->end());
    size_t missing = 0;
    for (const std::string& id : acknowledged) missing += ids.contains(id) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged cards";
  }
}

}  // namespace
}  // namespace app_lib
