/*
 * Tests the arithmetic that maps timestamps to days, the order of the book list, and the storing
 * and summing of reading sessions. The day and window tests are tables of inputs and results, some
 * of them at the ends of the 64-bit range, where a plain sum would overflow. The session tests
 * write through record_session() into a fresh database and read the result back by SQL or through
 * activity().
 */
#include "repo/reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_context.h"

namespace app_lib::repo::reading {
namespace {

using testing::TestCore;

constexpr int64_t D = kDayMs;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kHour = 3'600'000;
// The offset is added to a timestamp before the division into days, so minus four hours turns
// 03:59 into 23:59 of the day before.
constexpr int64_t kUtcOffset = -4 * kHour;  // UTC, with the day starting at 04:00

TEST(ReadingDays, DayOfRoundsTowardMinusInfinity) {
  struct Case {
    const char* name;
    int64_t t;
    int64_t offset;
    int64_t want;
  };
  // Truncating division would put -1 in day 0, while rounding down gives day -1. The sum of time
  // and offset may not wrap: kMax - 1 + kMax is about 1.8e19, which divided by 86,400,000 gives
  // day 213503982334.
  const Case cases[] = {
      {"epoch", 0, 0, 0},
      {"one ms before the epoch", -1, 0, -1},
      {"last ms of day 0", D - 1, 0, 0},
      {"first ms of day 1", D, 0, 1},
      {"exactly one day before", -D, 0, -1},
      {"just before that", -D - 1, 0, -2},
      {"03:59 UTC is still yesterday", 20000 * D + 3 * kHour + 59 * 60'000, kUtcOffset, 19999},
      {"04:00 UTC starts the day", 20000 * D + 4 * kHour, kUtcOffset, 20000},
      {"positive offset", 20000 * D + 22 * kHour, 2 * kHour, 20001},
      {"sum above 64 bits", kMax - 1, kMax, 213503982334},
      {"sum below 64 bits", kMin, kMin, -213503982335},
      {"extremes cancel", kMax, kMin, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(day_of(c.t, c.offset), c.want);
  }
}

TEST(ReadingDays, WindowBoundsStopAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    int64_t offset;
    int64_t from;
    int64_t to;
    Window want;
  };
  // A window starts at from * D - offset and ends, exclusively, at (to + 1) * D - offset. With the
  // offset of -4 h, days 1 to 2 run from D + 4 h up to 3 * D + 4 h. A bound beyond the 64-bit
  // range becomes kMin or kMax, so a range of days wholly outside gets two equal bounds and is
  // empty.
  const Case cases[] = {
      {"day 0", 0, 0, 0, {0, D}},
      {"offset moves both bounds", kUtcOffset, 1, 2, {D + 4 * kHour, 3 * D + 4 * kHour}},
      {"from after to is empty", 0, 2, 1, {2 * D, 2 * D}},
      {"negative days", 0, -2, -1, {-2 * D, 0}},
      {"far future is empty", 0, kMax, kMax, {kMax, kMax}},
      {"far past is empty", 0, kMin, kMin, {kMin, kMin}},
      {"everything", 0, kMin, kMax, {kMin, kMax}},
      {"end beyond the range", kMax, 213503982334, 213503982334, {9223372036802824193, kMax}},
      {"start below the range", kMin, -213503982335, -213503982335, {kMin, -9223372036802824192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = day_window(c.offset, c.from, c.to);
    EXPECT_EQ(w.start, c.want.start);
    EXPECT_EQ(w.end, c.want.end);
  }
}

TEST(ReadingBooks, SortByReadingThenCardsThenTitle) {
  // The two times of a book are added before comparing, so Zeta's 40 + 60 ties with the entries of
  // 100. Its card count ties with most of them too, and the title decides.
  BookMap books;
  books[std::nullopt] = {std::nullopt, 100, 0, 0, 1};  // "Removed source"
  books["a"] = {"Zeta", 40, 60, 9, 1};                 // ties with the removed one on time
  books["b"] = {"Alpha", 100, 0, 0, 1};
  books["c"] = {"alpha", 100, 0, 0, 1};     // lower case sorts after every upper-case title
  books["d"] = {"Omega", 0, 100, 0, 2};     // more cards wins the tie
  books["e"] = {"Most", 500, 0, 0, 0};      // most reading first
  books["f"] = {"Pages", 0, 0, 999, 0};     // pages play no part
  books["g"] = {"Beta", kMax, kMax, 0, 0};  // a sum past 64 bits still sorts first

  std::vector<std::string> titles;
  for (const BookActivity& b : sorted_books(books)) titles.push_back(b.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Beta", "Most", "Omega", "Alpha", "Removed source",
                                              "Zeta", "alpha", "Pages"}));
}

TEST(ReadingSessions, NonFinitePagesCountAsNone) {
  TestCore core;
  DbGuard db = core.app().lock();
  ASSERT_TRUE(db->exec("INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) "
                       "VALUES ('d', 'pdf', 'Doc', 'h', 'f.pdf', 0)")
                  .ok());
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int64_t active_ms;
    double pages;
    bool stored;
  };
  const Case cases[] = {
      {"infinite pages alone", 0, kInf, false},
      {"not a number alone", 0, std::nan(""), false},
      {"infinite pages with reading", 1000, kInf, true},
      {"minus infinity with reading", 1000, -kInf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db->exec("DELETE FROM reading_sessions").ok());
    ASSERT_TRUE(record_session(db.conn(), {"d", 10, 20, c.active_ms, 0, c.pages}).ok());
    auto rows = db::query_all<double>(db.conn(), "SELECT pages_read FROM reading_sessions",
                                      [](const db::Row& r) { return r.real(0); });
    ASSERT_TRUE(rows.ok());
    // Without reading time, a page count that is not finite leaves nothing to record and no row is
    // written. With reading time the row is kept and its pages become 0.
    if (c.stored) {
      EXPECT_EQ(*rows, std::vector<double>{0.0});
    } else {
      EXPECT_TRUE(rows->empty());
    }
  }
}

TEST(ReadingActivity, TotalsStopAtTheEndOfTheRange) {
  TestCore core;
  DbGuard db = core.app().lock();
  ASSERT_TRUE(db->exec("INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) "
                       "VALUES ('d', 'pdf', 'Doc', 'h', 'f.pdf', 0)")
                  .ok());
  // Each session alone already holds the largest value, so adding the second one must stop at kMax
  // instead of wrapping to a negative total.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(record_session(db.conn(), {"d", 1000, 2000, kMax, kMax, 1}).ok());
  }
  // Both sessions begin 1000 ms after the epoch and so fall in day 0, the one day asked for.
  auto report = activity(db.conn(), 0, 0, 0);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->days.size(), 1u);
  EXPECT_EQ(report->days[0].active_ms, kMax);
  EXPECT_EQ(report->days[0].listened_ms, kMax);
  ASSERT_EQ(report->books.size(), 1u);
  EXPECT_EQ(report->books[0].active_ms, kMax);
  EXPECT_EQ(sqlite3_next_stmt(db->handle(), nullptr), nullptr);
}

}  // namespace
}  // namespace app_lib::repo::reading
