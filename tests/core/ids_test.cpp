/*
 * Checks that new ids are version 7 UUIDs whose text sorts in order of creation, within one thread
 * and while several threads create them at once.
 */
#include "ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "clock.h"

namespace app_lib {
namespace {

TEST(NewId, IsAVersionSevenUuidCarryingTheTime) {
  const int64_t before = now_ms();
  const std::string id = new_id();
  const int64_t after = now_ms();
  static const std::regex kForm(
      "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(id, kForm)) << id;
  // The first 12 hex digits, 8 before the dash and 4 after it, are the 48-bit time in
  // milliseconds.
  const int64_t stamp = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  EXPECT_GE(stamp, before);
  // The stamp may run one millisecond ahead of the clock.
  EXPECT_LE(stamp, after + 1);
}

TEST(NewId, IncreasesWithinOneMillisecondAndAcrossThreads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(new_id());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Sorting alone would let equal neighbours pass, so the set rules out duplicates.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& out : per_thread) {
    threads.emplace_back([&out] {
      for (int i = 0; i < 5000; ++i) out.push_back(new_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& out : per_thread) {
    // Order is checked within each thread, uniqueness over all 4 × 5000 ids.
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    all.insert(out.begin(), out.end());
  }
  EXPECT_EQ(all.size(), 20000u);
}

}  // namespace
}  // namespace app_lib
