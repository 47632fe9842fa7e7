/*
 * Tests the due list, the tag decks, the review statistics and the failure paths of apply() and
 * revert(). The fixture seeds cards, tags and logs by SQL around a fixed clock, and the tests
 * compare what the queries return at that clock or a moment beside it. Its seeding helpers take
 * the database lock for one call at a time, so tests finish seeding before they hold a guard of
 * their own. The streak tests stand apart from the fixture: streak_of() builds a new database for
 * each list of log times.
 */
#include "repo/review.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/test_context.h"

namespace app_lib::repo::review {
namespace {

using testing::TestCore;

// A fixed "now": day 20,000 since the epoch, 10:00 UTC.
constexpr int64_t kToday = 20'000;
constexpr int64_t kStart = kToday * kDayMs;
constexpr int64_t kNow = kStart + 10 * 3'600'000;

// Two notebooks and cards set up with direct SQL, each with a state of the given due time.
class ReviewRepo : public ::testing::Test {
 protected:
  ReviewRepo() {
    sql("INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', 1, 1), "
        "('m', 'M', 1, 1)");
  }

  void sql(const std::string& statements) {
    DbGuard db = core_.app().lock();
    const Status status = db->exec(statements);
    // ASSERT_TRUE needs a function that returns void and leaves only this helper, so after a
    // failed statement the calling test is marked failed but runs on.
    ASSERT_TRUE(status) << status.error().text() << "\n" << statements;
  }
  // Tests fill this by position, so the order of the fields matters: {"frame", kNow - 5000, "n",
  // true, false, true} is a suspended group card that is not deleted.
  struct SeedCard {
    std::string id;
    int64_t due;
    std::string notebook = "n";
    bool suspended = false;
    bool deleted = false;
    bool group = false;
  };
  // Adds the card and its review state together. The ids go between single quotes as they are, so
  // they must not contain a quote.
  void add(const SeedCard& c) {
    sql("INSERT INTO cards (id, notebook_id, created_at, modified_at, is_group, deleted_at) "
        "VALUES ('" +
        c.id + "', '" + c.notebook + "', 1, 1, " + (c.group ? "1" : "0") + ", " +
        (c.deleted ? "5" : "NULL") + "); INSERT INTO review_states (card_id, due, suspended) " +
        "VALUES ('" + c.id + "', " + std::to_string(c.due) + ", " + (c.suspended ? "1" : "0") +
        ")");
  }
  // The id doubles as the name. OR IGNORE lets several cards share a tag: the first call creates
  // it and later calls only add the link.
  void tag(const std::string& card, const std::string& tag_id) {
    sql("INSERT OR IGNORE INTO tags (id, name) VALUES ('" + tag_id + "', '" + tag_id +
        "'); INSERT INTO card_tags (card_id, tag_id) VALUES ('" + card + "', '" + tag_id + "')");
  }
  // The counter gives each log its own id, log-1, log-2 and so on. It starts again at 0 in each
  // test, because GoogleTest builds a new fixture object for each one.
  void log_at(const std::string& card, int64_t at) {
    sql("INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES ('log-" +
        std::to_string(++logs_) + "', '" + card + "', 3, " + std::to_string(at) + ")");
  }

  // Reduces the due list to card ids in the order returned. A failed query gives an empty list,
  // but the EXPECT has then already failed the test, so a case that wants no cards can't pass by
  // error.
  std::vector<std::string> due_ids(const std::optional<std::string>& notebook,
                                   const std::optional<std::string>& tag_id, int64_t now = kNow) {
    DbGuard db = core_.app().lock();
    auto listed = list_due(db.conn(), notebook, tag_id, now);
    EXPECT_TRUE(listed) << listed.error().text();
    std::vector<std::string> ids;
    if (listed) {
      for (const DueCard& d : *listed) ids.push_back(d.card.id);
    }
    return ids;
  }
  ReviewStats stats_at(int64_t now) {
    DbGuard db = core_.app().lock();
    auto result = stats(db.conn(), now);
    EXPECT_TRUE(result) << result.error().text();
    return result ? *result : ReviewStats{};
  }

  TestCore core_;
  int logs_ = 0;
};

TEST_F(ReviewRepo, DueListKeepsLiveUnsuspendedCardsDueByNowEarliestFirst) {
  // The suspended, deleted and frame cards are due before the others, so a missing filter would
  // put them at the head of the list.
  add({"late", kNow - 10});
  add({"at-now", kNow});
  add({"early", kNow - 1000});
  add({"next-ms", kNow + 1});
  add({"suspended", kNow - 5000, "n", true});
  add({"deleted", kNow - 5000, "n", false, true});
  add({"frame", kNow - 5000, "n", true, false, true});
  add({"other-nb", kNow - 20, "m"});
  tag("late", "t1");
  tag("other-nb", "t1");
  tag("suspended", "t1");
  tag("early", "t2");

  struct Case {
    const char* name;
    std::optional<std::string> notebook;
    std::optional<std::string> tag;
    std::vector<std::string> want;
  };
  // Without filters the order is -1000, -20, -10 and 0 ms from now. Tag t1 is on late, other-nb
  // and suspended, and only the first two may come back, with other-nb ahead because it was due 10
  // ms earlier.
  const Case cases[] = {
      {"all notebooks", std::nullopt, std::nullopt, {"early", "other-nb", "late", "at-now"}},
      {"one notebook", "n", std::nullopt, {"early", "late", "at-now"}},
      {"one tag", std::nullopt, "t1", {"other-nb", "late"}},
      {"notebook and tag", "m", "t1", {"other-nb"}},
      {"tag not in notebook", "m", "t2", {}},
      {"unknown notebook", "nope", std::nullopt, {}},
      {"unknown tag", std::nullopt, "nope", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(due_ids(c.notebook, c.tag), c.want);
  }
}

TEST_F(ReviewRepo, DueListCarriesTheCardAndItsStateAndHoldsTheEarliest200) {
  std::string batch = "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES ";
  std::string states = "INSERT INTO review_states (card_id, due) VALUES ";
  // The first pass makes c1249 with due 249 and the last makes c1000 with due 0, so a card's due
  // time is also its place in the sorted list.
  for (int i = 0; i < 250; ++i) {
    // Reverse insertion order, so that the order comes from `due` and not from the rows.
    const std::string id = "c" + std::to_string(1000 + 249 - i);
    batch += std::string(i ? ", " : "") + "('" + id + "', 'n', 1, 1)";
    states += std::string(i ? ", " : "") + "('" + id + "', " + std::to_string(249 - i) + ")";
  }
  sql(batch + "; " + states);
  // c1000 is the earliest card and the only one with these values, so finding them in the first
  // entry shows that the state columns are read into the right fields.
  sql("UPDATE review_states SET stability = 2.5, reps = 4, last_review = 7 WHERE card_id = "
      "'c1000'");

  DbGuard db = core_.app().lock();
  auto listed = list_due(db.conn(), std::nullopt, std::nullopt, kNow);
  ASSERT_TRUE(listed) << listed.error().text();
  // Of the 250 due cards, those with due 0 to 199 stay and the 50 latest are cut, which requires
  // sorting before the limit.
  ASSERT_EQ(listed->size(), 200u);
  for (size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].review.due, static_cast<int64_t>(i));
    EXPECT_EQ((*listed)[i].card.id, (*listed)[i].review.card_id);
  }
  const DueCard& first = (*listed)[0];
  EXPECT_EQ(first.card.id, "c1000");
  EXPECT_EQ(first.card.notebook_id, "n");
  EXPECT_EQ(first.review.stability, 2.5);
  EXPECT_EQ(first.review.reps, 4);
  EXPECT_EQ(first.review.last_review, 7);
  EXPECT_FALSE(first.review.suspended);
}

TEST_F(ReviewRepo, TagDecksCountDueCardsPerTagMostFirstThenByName) {
  add({"a", kNow - 1});
  add({"b", kNow - 1});
  add({"c", kNow});
  add({"later", kNow + 1});
  add({"suspended", kNow - 1, "n", true});
  add({"deleted", kNow - 1, "n", false, true});
  // gamma gets three due cards, one of them due exactly now. beta is on a and later, but later is
  // not due yet, so it counts 1. The last three tags below have no due card at all and must be
  // absent, not listed with 0.
  for (const char* card : {"a", "b", "c"}) tag(card, "gamma");
  tag("a", "beta");
  tag("b", "alpha");
  tag("later", "beta");
  tag("deleted", "only-deleted");
  tag("suspended", "only-suspended");
  tag("later", "not-yet-due");

  DbGuard db = core_.app().lock();
  auto decks = tag_decks(db.conn(), kNow);
  ASSERT_TRUE(decks) << decks.error().text();
  std::vector<std::string> got;
  for (const TagDeck& d : *decks) got.push_back(d.name + "=" + std::to_string(d.due_count));
  // beta was created before alpha, so the tie at 1 is settled by name and not by insertion.
  EXPECT_EQ(got, (std::vector<std::string>{"gamma=3", "alpha=1", "beta=1"}));
  EXPECT_EQ((*decks)[0].tag_id, "gamma");
}

TEST_F(ReviewRepo, ReviewedTodayCountsLogsFromTheStartOfTheUtcDay) {
  add({"a", kNow + kDayMs});
  // One log lies a millisecond before midnight and belongs to yesterday; the two from midnight on
  // give the count of 2.
  log_at("a", kStart - 1);
  log_at("a", kStart);
  log_at("a", kNow);
  sql("UPDATE cards SET deleted_at = 9 WHERE id = 'a'");  // deleted since: its logs still count
  EXPECT_EQ(stats_at(kNow).reviewed_today, 2);
  EXPECT_EQ(stats_at(kStart + kDayMs - 1).reviewed_today, 2);
  EXPECT_EQ(stats_at(kStart + kDayMs).reviewed_today, 0);  // midnight UTC resets it
}

// The streak at `now` of one card's reviews logged at `log_times`.
int64_t streak_of(int64_t now, const std::vector<int64_t>& log_times) {
  // A database for each call keeps the logs of one case out of the next.
  TestCore core;
  DbGuard db = core.app().lock();
  std::string sql =
      "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', 1, 1);"
      "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES ('a', 'n', 1, 1);";
  int i = 0;
  for (int64_t t : log_times) {
    sql += "INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES ('l" +
           std::to_string(++i) + "', 'a', 3, " + std::to_string(t) + ");";
  }
  EXPECT_TRUE(db->exec(sql));
  auto result = stats(db.conn(), now);
  EXPECT_TRUE(result) << result.error().text();
  // No streak is negative, so -1 can't be mistaken for a wanted result, not even for 0.
  return result ? result->streak_days : -1;
}

TEST(ReviewRepoStreak, CountsConsecutiveUtcDaysEndingTodayOrYesterday) {
  struct Case {
    const char* name;
    std::vector<int64_t> log_times;  // relative to kStart
    int64_t want;
  };
  const int64_t d = kDayMs;
  // The newest log decides where the walk begins: today or yesterday starts a run, while an older
  // day or a future one gives 0. In {-1, -d - 1} the logs are the last milliseconds of yesterday
  // and of the day before, hence 2.
  const Case cases[] = {
      {"no reviews", {}, 0},
      {"today only", {5}, 1},
      {"today and two days before", {1, -d + 1, -2 * d + 1}, 3},
      {"several reviews on one day count once", {1, 2, 3, -d}, 2},
      {"yesterday and the day before", {-1, -d - 1}, 2},
      {"today and two days ago, none yesterday", {1, -2 * d}, 1},
      {"only three days ago", {-3 * d + 5}, 0},
      {"first millisecond of today, last of yesterday", {0, -1}, 2},
      {"a later day stops the walk", {d + 1, 1, -d}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> times;
    for (int64_t t : c.log_times) times.push_back(kStart + t);
    EXPECT_EQ(streak_of(kNow, times), c.want);
  }
}

// Long runs, gaps and logs exactly on a UTC midnight, at any "now"; day numbers of logs
// before 1970 are the database's integer division (truncated toward zero).
TEST(ReviewRepoStreak, WalksBackOverLongRunsGapsAndMidnights) {
  struct Case {
    const char* name;
    int64_t now;
    std::vector<int64_t> log_times;  // absolute
    int64_t want;
  };
  const int64_t d = kDayMs;
  // The second log of today lies after kNow but still on the same UTC day, so it does not count as
  // a later day.
  std::vector<int64_t> forty_days;  // two logs on each of the last 40 days, today included
  for (int64_t i = 0; i < 40; ++i) {
    forty_days.push_back(kStart - i * d + 7);
    forty_days.push_back(kStart - i * d + d - 1);
  }
  // Today and the four days before it make five; day -5 has no log, so days -6 and -7 must not be
  // added.
  std::vector<int64_t> gap_after_five = {kStart + 1,     kStart - d,     kStart - 2 * d,
                                         kStart - 3 * d, kStart - 4 * d, kStart - 6 * d,
                                         kStart - 7 * d};
  // In the last three cases "now" is 10 ms after the epoch, in day 0. Truncation sends -(d - 1) to
  // day 0 and -d to day -1, a run of 2, whereas rounding down would put both in day -1 and give 1.
  // In the same way -2 * d + 1 is day -1 and continues the run, but -2 * d is day -2 and leaves a
  // gap.
  const Case cases[] = {
      {"forty consecutive days", kNow, forty_days, 40},
      {"a gap ends the run", kNow, gap_after_five, 5},
      {"each day only at its midnight", kNow, {kStart, kStart - d, kStart - 2 * d}, 3},
      {"yesterday only at its midnight, the day before at its last ms",
       kNow,
       {kStart - d, kStart - d - 1},
       2},
      {"last ms of today and of the day before yesterday",
       kNow,
       {kStart + d - 1, kStart - d - 1},
       1},
      {"a log at tomorrow's midnight", kNow, {kStart + d, kStart, kStart - d}, 0},
      {"now exactly at midnight counts the new day", kStart, {kStart, kStart - 1}, 2},
      {"day 0 reaches back to -(one day - 1)", 10, {-(d - 1), -d}, 2},
      {"day -1 reaches back to -(two days - 1)", 10, {3, -2 * d + 1}, 2},
      {"-(two days) is day -2", 10, {3, -2 * d}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(streak_of(c.now, c.log_times), c.want);
  }
}

TEST_F(ReviewRepo, ForecastBucketsByUtcDayWithOverdueCardsInToday) {
  const int64_t d = kDayMs;
  add({"overdue-ten-days", kStart - 10 * d});
  add({"at-now", kNow});
  add({"next-ms", kNow + 1});
  add({"end-of-today", kStart + d - 1});
  add({"start-of-tomorrow", kStart + d});
  add({"end-of-day-six", kStart + 7 * d - 1});
  add({"start-of-day-seven", kStart + 7 * d});
  add({"suspended", kStart + d, "n", true});
  add({"deleted", kStart + d, "n", false, true});
  add({"frame", kStart, "n", true, false, true});

  const ReviewStats s = stats_at(kNow);
  // Only the overdue card and the one due exactly now count as due.
  EXPECT_EQ(s.due_now, 2);
  // Today's bucket holds the overdue card, at-now, next-ms and end-of-today. The last bucket ends
  // at kStart + 7 * d, exclusive, so start-of-day-seven falls outside, and the suspended, deleted
  // and frame cards appear nowhere.
  EXPECT_EQ(s.forecast, (std::array<int64_t, 7>{4, 1, 0, 0, 0, 0, 1}));
}

TEST_F(ReviewRepo, ApplyAndRevertFailWithoutAStateAndLeaveTheLogsAlone) {
  // Only card a has a review state; "ghost" has none, and that is what makes both calls fail.
  add({"a", 0});
  sql("INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES ('keep', 'a', 3, 1)");
  DbGuard db = core_.app().lock();
  const ReviewOutcome outcome{2, 100, 1.5, 5.0, 1, 0, 3, std::nullopt, std::nullopt};
  auto applied = apply(db.conn(), "ghost", outcome);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "not found: review state for card ghost");
  // The log id passed here does exist, so a revert that deleted the log before finding the state
  // missing would lose it unless it rolled back.
  const Status reverted = revert(db.conn(), "ghost", ReviewSnapshot{}, "keep");
  ASSERT_FALSE(reverted);
  EXPECT_EQ(reverted.error().text(), "not found: review state for card ghost");
  EXPECT_FALSE(db->in_transaction());
  auto count = db::query_optional<int64_t>(db.conn(), "SELECT count(*) FROM review_logs",
                                           [](const db::Row& row) { return row.int64(0); });
  ASSERT_TRUE(count);
  // One row means that apply() added no log for the ghost and revert() removed none. The first
  // star opens the result, the second the optional row.
  EXPECT_EQ(**count, 1);
}

}  // namespace
}  // namespace app_lib::repo::review
