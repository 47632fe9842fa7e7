/*
 * Runs the review commands through MapFixture and checks both the JSON they answer and the rows
 * they leave in review_logs and review_states. A typical test builds its own fixture, creates a
 * card, sends an outcome or a snapshot, then reads the result back with get_review_state or plain
 * SQL. outcome() supplies a complete payload that tests alter for their case, and due_ids()
 * reduces a due list to its card ids. A new card is due from its creation, so tests of due lists
 * first move the due times with an UPDATE.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "map_fixture.h"
#include "support/replies.h"

namespace app_lib::commands {
namespace {

using testing::keys_of;

using testing::MapFixture;

// An outcome as the scheduler computes it, with values that only survive a lossless store.
Json outcome() {
  // The sum 0.1 + 0.2 is 0.30000000000000004 as a double, so storing it with 15 digits would give
  // back 0.3. The due time does not fit 32 bits, and its last digits, 123, would be lost if it
  // were cut to whole seconds. fsrsLog is a string that holds JSON, not a nested object.
  return Json{{"state", 2},
              {"due", 1'900'000'000'123},
              {"stability", 0.1 + 0.2},
              {"difficulty", 5.316924706559134},
              {"reps", 7},
              {"lapses", 2},
              {"rating", 3},
              {"elapsedMs", 4321},
              {"fsrsLog", R"({"rating":3,"state":2})"}};
}

// Without args the command gets an empty object, so no filter applies. The ids keep the order of
// the answer, which lets callers check the sorting as well as the membership.
std::vector<std::string> due_ids(MapFixture& m, const Json& args = Json::object()) {
  std::vector<std::string> ids;
  for (const Json& due : m.ok("list_due_cards", args)) ids.push_back(due["card"]["id"]);
  return ids;
}

TEST(ReviewCommands, ApplyStoresTheOutcomeAsSentAndLogsTheRating) {
  MapFixture m;
  const std::string card = m.new_card();
  const Json log_id = m.ok("apply_review", {{"cardId", card}, {"outcome", outcome()}});
  // Stops the test here, because reading the value as a string below would throw on any other JSON
  // type.
  ASSERT_TRUE(log_id.is_string());
  EXPECT_EQ(log_id.get<std::string>().size(), 36u);

  const Json state = m.ok("get_review_state", {{"cardId", card}});
  // The expected names are not in alphabetical order, so the comparison fixes the order of the
  // keys as well as the set of them.
  EXPECT_EQ(keys_of(state),
            (std::vector<std::string>{"cardId", "state", "due", "stability", "difficulty", "reps",
                                      "lapses", "lastReview", "suspended"}));
  EXPECT_EQ(state["cardId"], card);
  EXPECT_EQ(state["state"], 2);
  EXPECT_EQ(state["due"], 1'900'000'000'123);
  // Compared with plain equality, not a tolerance, so a difference in the last bit fails.
  EXPECT_EQ(state["stability"].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(state["difficulty"].get<double>(), 5.316924706559134);
  EXPECT_EQ(state["reps"], 7);
  EXPECT_EQ(state["lapses"], 2);
  EXPECT_EQ(state["suspended"], false);

  // Shared tail of the log queries. scalar() gives text, which is why the numbers below are
  // compared as "3" and "4321".
  const std::string where = " FROM review_logs WHERE id = '" + log_id.get<std::string>() + "'";
  EXPECT_EQ(m.scalar("SELECT card_id" + where), card);
  EXPECT_EQ(m.scalar("SELECT rating" + where), "3");
  EXPECT_EQ(m.scalar("SELECT elapsed_ms" + where), "4321");
  EXPECT_EQ(m.scalar("SELECT fsrs_log" + where), R"({"rating":3,"state":2})");
  // The card's lastReview and the log's reviewed_at must hold the same time, so two separate clock
  // readings that differ by a millisecond would fail here.
  EXPECT_EQ(std::to_string(state["lastReview"].get<int64_t>()),
            m.scalar("SELECT reviewed_at" + where));
}

TEST(ReviewCommands, AnOutcomeWithoutElapsedTimeAndLogStoresNulls) {
  MapFixture m;
  const std::string card = m.new_card();
  Json absent = outcome();
  absent.erase("elapsedMs");
  absent.erase("fsrsLog");
  Json nulls = outcome();
  nulls["elapsedMs"] = nullptr;
  nulls["fsrsLog"] = nullptr;
  // A missing key and an explicit null must end the same way. Both rounds review the same card, so
  // each looks up its own log row by the id just returned.
  for (const Json& o : {absent, nulls}) {
    const std::string id = m.ok("apply_review", {{"cardId", card}, {"outcome", o}});
    // The SQL expression gives 1 only when both columns are NULL. A stored 0, an empty string or
    // the text "null" would make it 0.
    EXPECT_EQ(m.scalar("SELECT elapsed_ms IS NULL AND fsrs_log IS NULL FROM review_logs WHERE id "
                       "= '" +
                       id + "'"),
              "1");
  }
}

TEST(ReviewCommands, ApplyWithoutAStateFailsAndLogsNothing) {
  MapFixture m;
  EXPECT_EQ(m.error("apply_review", {{"cardId", "ghost"}, {"outcome", outcome()}}),
            "not found: review state for card ghost");
  // The failed call must not leave a log row for a card that has no state.
  EXPECT_EQ(m.count("SELECT count(*) FROM review_logs"), 0);
}

TEST(ReviewCommands, RevertOfTheLatestReviewRestoresTheExactPreviousState) {
  MapFixture m;
  const std::string card = m.new_card();
  const std::string first = m.ok("apply_review", {{"cardId", card}, {"outcome", outcome()}});
  // Taken after the first review, so it carries a real lastReview and the restore has to bring
  // that back too.
  const Json before = m.ok("get_review_state", {{"cardId", card}});

  Json next = outcome();
  next["due"] = 2'000'000'000'000;
  next["stability"] = 12.345678901234567;
  next["reps"] = 8;
  const std::string second = m.ok("apply_review", {{"cardId", card}, {"outcome", next}});
  // Proves that the second review changed the state. Without this, the final comparison would also
  // pass for a revert that did nothing.
  ASSERT_NE(m.ok("get_review_state", {{"cardId", card}}), before);

  // A snapshot is a state without cardId, which is sent beside it, and without suspended, which is
  // not part of a schedule. Seven keys remain, from state to lastReview.
  Json snapshot = before;
  snapshot.erase("cardId");
  snapshot.erase("suspended");
  EXPECT_EQ(m.ok("revert_review", {{"cardId", card}, {"previous", snapshot}, {"logId", second}}),
            nullptr);
  EXPECT_EQ(m.ok("get_review_state", {{"cardId", card}}), before);
  // Only the named log row goes: the second review's row is deleted and the first one's stays.
  EXPECT_EQ(m.count("SELECT count(*) FROM review_logs WHERE id = '" + second + "'"), 0);
  EXPECT_EQ(m.count("SELECT count(*) FROM review_logs WHERE id = '" + first + "'"), 1);
}

TEST(ReviewCommands, RevertWritesTheSnapshotEvenWhenTheLogIdDeletesNothing) {
  MapFixture m;
  const std::string card = m.new_card();
  const std::string other = m.new_card();
  const std::string other_log = m.ok("apply_review", {{"cardId", other}, {"outcome", outcome()}});
  m.ok("apply_review", {{"cardId", card}, {"outcome", outcome()}});
  // Every value differs from what outcome() stores or is absent, so the checks below can only pass
  // if the snapshot was written. The absent lastReview must clear the stored one to null.
  const Json snapshot = {{"state", 0},      {"due", 5},  {"stability", 0},
                         {"difficulty", 0}, {"reps", 0}, {"lapses", 0}};  // no lastReview

  // One id matches no row and the other belongs to another card's review. Both rounds must leave
  // the two log rows in place, so a revert deletes a log only when it belongs to the card being
  // reverted.
  for (const std::string& log_id : {std::string("no-such-log"), other_log}) {
    SCOPED_TRACE(log_id);
    m.ok("revert_review", {{"cardId", card}, {"previous", snapshot}, {"logId", log_id}});
    const Json state = m.ok("get_review_state", {{"cardId", card}});
    EXPECT_EQ(state["due"], 5);
    EXPECT_EQ(state["reps"], 0);
    EXPECT_EQ(state["lastReview"], nullptr);
    EXPECT_EQ(m.count("SELECT count(*) FROM review_logs"), 2);
  }
  EXPECT_EQ(
      m.error("revert_review", {{"cardId", "ghost"}, {"previous", snapshot}, {"logId", other_log}}),
      "not found: review state for card ghost");
  // An unknown card fails the command even with a real log id, and that log survives the failure.
  EXPECT_EQ(m.count("SELECT count(*) FROM review_logs WHERE id = '" + other_log + "'"), 1);
}

TEST(ReviewCommands, MalformedRecordsFailBeforeTheCommandRuns) {
  // One malformed request and the exact error text it must produce.
  struct Case {
    const char* name;
    std::string command;
    std::string args;  // JSON; "C" stands for the card id
    std::string want;
  };
  // Outcome fields without due and without braces, so that a case can put its own due in front or
  // leave it out.
  const std::string o =
      R"("state": 2, "stability": 1.5, "difficulty": 5, "reps": 1, "lapses": 0, "rating": 3)";
  const std::string s =
      R"("state": 2, "due": 9, "stability": 1, "difficulty": 5, "reps": 1, "lapses": 0)";
  const std::string apply = "invalid args `outcome` for command `apply_review`: ";
  const std::string revert = "invalid args `previous` for command `revert_review`: ";
  // The number cases turn on spelling and range: 1e3 equals 1000 but is read as floating point and
  // refused, and 9223372036854775808 is 2^63, one more than an i64 holds. The case with stability
  // as text also lacks state, reps, lapses and rating, yet the wrong type is what gets reported.
  const Case cases[] = {
      {"due with a fraction", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 1.5, )" + o + "}}",
       apply + "invalid type: floating point `1.5`, expected i64 for field `due`"},
      {"due with an exponent", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 1e3, )" + o + "}}",
       apply + "invalid type: floating point `1000.0`, expected i64 for field `due`"},
      {"due beyond i64", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 9223372036854775808, )" + o + "}}",
       apply + "invalid value: integer `9223372036854775808`, expected i64 for field `due`"},
      {"missing due", "apply_review", R"({"cardId": "C", "outcome": {)" + o + "}}",
       apply + "missing field `due`"},
      {"stability as text", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 1, "stability": "x", "difficulty": 5}})",
       apply + "invalid type: string \"x\", expected f64 for field `stability`"},
      {"elapsedMs as text", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 1, )" + o + R"(, "elapsedMs": "5"}})",
       apply + "invalid type: string \"5\", expected i64 for field `elapsedMs`"},
      {"fsrsLog as an object", "apply_review",
       R"({"cardId": "C", "outcome": {"due": 1, )" + o + R"(, "fsrsLog": {}}})",
       apply + "invalid type: map, expected a string for field `fsrsLog`"},
      {"outcome not an object", "apply_review", R"({"cardId": "C", "outcome": "x"})",
       apply + "invalid type: string \"x\", expected struct ReviewOutcome"},
      {"snapshot missing lapses", "revert_review",
       R"({"cardId": "C", "logId": "l", "previous": {"state": 2, "due": 9, "stability": 1, "difficulty": 5, "reps": 1}})",
       revert + "missing field `lapses`"},
      {"lastReview with a fraction", "revert_review",
       R"({"cardId": "C", "logId": "l", "previous": {)" + s + R"(, "lastReview": 2.5}})",
       revert + "invalid type: floating point `2.5`, expected i64 for field `lastReview`"},
  };
  MapFixture m;
  const std::string card = m.new_card();
  const Json state = m.ok("get_review_state", {{"cardId", card}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    // Replaces the three characters "C", quotes included, at their first occurrence. A case must
    // contain them, since replace() throws when find() gives npos.
    args.replace(args.find("\"C\""), 3, "\"" + card + "\"");
    // Sent as raw text, so the number reaches the command's parser exactly as the case spells it.
    const Reply reply = m.core().call(c.command, args);
    ASSERT_FALSE(reply.ok()) << reply.body;
    EXPECT_EQ(reply.error_text(), c.want);
  }
  // Checked once after the loop: none of the refused calls may have touched the card's state or
  // written a log.
  EXPECT_EQ(m.ok("get_review_state", {{"cardId", card}}), state);
  EXPECT_EQ(m.count("SELECT count(*) FROM review_logs"), 0);

  // A whole-number stability and unknown keys are accepted.
  const Reply accepted =
      m.core().call("apply_review", R"({"cardId": ")" + card + R"(", "outcome": {"due": 1, )" + o +
                                        R"(, "stability": 5, "extra": true}})");
  EXPECT_TRUE(accepted.ok()) << accepted.body;
  // The shared fields already contain stability 1.5, so this request carries the key twice, and
  // the later value, 5, is the one stored.
  EXPECT_EQ(m.ok("get_review_state", {{"cardId", card}})["stability"], 5.0);
}

TEST(ReviewCommands, DeletedCardsHaveNoReadableStateButStillTakeAReview) {
  MapFixture m;
  const std::string card = m.new_card();
  m.ok("delete_card", {{"id", card}});
  const std::string want = "not found: review state for card " + card;
  EXPECT_EQ(m.error("get_review_state", {{"cardId", card}}), want);
  EXPECT_EQ(m.error("set_review_suspended", {{"cardId", card}, {"suspended", true}}), want);
  // Deleting the card keeps its review row, and the refused suspension has not changed it. Plain
  // SQL is needed because the command no longer answers for this card.
  EXPECT_EQ(m.scalar("SELECT suspended FROM review_states WHERE card_id = '" + card + "'"), "0");
  EXPECT_TRUE(m.call("apply_review", {{"cardId", card}, {"outcome", outcome()}}).ok());
  EXPECT_EQ(m.error("get_review_state", {{"cardId", "ghost"}}),
            "not found: review state for card ghost");
}

TEST(ReviewCommands, SuspendingKeepsTheScheduleAndResumingMakesTheCardDueAgain) {
  MapFixture m;
  const std::string card = m.new_card();
  // A due time of 1000 is long past, and 3.5 has an exact binary form, so both can be compared
  // directly after the round trip.
  m.sql("UPDATE review_states SET due = 1000, stability = 3.5 WHERE card_id = '" + card + "'");
  ASSERT_EQ(due_ids(m), std::vector<std::string>{card});

  const Json suspended = m.ok("set_review_suspended", {{"cardId", card}, {"suspended", true}});
  EXPECT_EQ(suspended["suspended"], true);
  EXPECT_EQ(suspended["due"], 1000);
  EXPECT_EQ(suspended["stability"], 3.5);
  EXPECT_TRUE(due_ids(m).empty());
  // The statistics must leave out suspended cards just as the due list does.
  EXPECT_EQ(m.ok("review_stats")["dueNow"], 0);

  const Json resumed = m.ok("set_review_suspended", {{"cardId", card}, {"suspended", false}});
  EXPECT_EQ(resumed["suspended"], false);
  EXPECT_EQ(resumed["due"], 1000);
  EXPECT_EQ(due_ids(m), std::vector<std::string>{card});
  // Resuming a card that is not suspended matches its row and answers it unchanged.
  EXPECT_EQ(m.ok("set_review_suspended", {{"cardId", card}, {"suspended", false}}), resumed);
}

TEST(ReviewCommands, DueListsAnswerCardsWithTheirStateForAllOneNotebookOrOneTag) {
  MapFixture m;
  const std::string other_nb = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string b = m.new_card(other_nb);
  const std::string later = m.new_card();
  // The due times run against the order of creation: b at 1000 comes before a at 2000, so the
  // expected order b, a can only come from sorting by due. The third card lies far in the future
  // and must not be listed.
  m.sql("UPDATE review_states SET due = 2000 WHERE card_id = '" + a + "'");
  m.sql("UPDATE review_states SET due = 1000 WHERE card_id = '" + b + "'");
  m.sql("UPDATE review_states SET due = 9000000000000 WHERE card_id = '" + later + "'");
  // The two spellings share one tag. The deck list below shows a single entry with this id, the
  // name "latin" from the second call, and a dueCount of 1 because the other tagged card is not
  // due yet.
  const std::string tag = m.ok("tag_card", {{"cardId", a}, {"name", "Latin"}})["id"];
  m.ok("tag_card", {{"cardId", later}, {"name", "latin"}});

  // Explicit nulls mean no filter, the same as the missing keys in due_ids(m).
  const Json all = m.ok("list_due_cards", {{"notebookId", nullptr}, {"tagId", nullptr}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(keys_of(all[0]), (std::vector<std::string>{"card", "review"}));
  EXPECT_EQ(all[0]["card"]["id"], b);
  EXPECT_EQ(all[0]["card"].size(), 20u);
  EXPECT_EQ(all[0]["review"]["cardId"], b);
  EXPECT_EQ(all[0]["review"]["due"], 1000);
  EXPECT_EQ(due_ids(m), (std::vector<std::string>{b, a}));
  // The card called later is in this notebook too, but its due time keeps it out.
  EXPECT_EQ(due_ids(m, {{"notebookId", m.nb()}}), std::vector<std::string>{a});
  EXPECT_EQ(due_ids(m, {{"tagId", tag}}), std::vector<std::string>{a});
  EXPECT_EQ(m.error("list_due_cards", {{"notebookId", 5}}),
            "invalid args `notebookId` for command `list_due_cards`: invalid type: integer `5`, "
            "expected a string");

  EXPECT_EQ(m.ok("list_tag_decks"),
            (Json::parse(R"([{"tagId":")" + tag + R"(","name":"latin","dueCount":1}])")));
}

TEST(ReviewCommands, GroupFramesAreNeverDue) {
  MapFixture m;
  const std::string member = m.new_card();
  // Moves the member far into the future, so any due card found below could only be the frame.
  m.sql("UPDATE review_states SET due = 9000000000000 WHERE card_id = '" + member + "'");
  Json members = Json::array();
  members.push_back({{"id", member}, {"sortOrder", 0}, {"attachToGroup", true}});
  const Json group =
      m.ok("create_card_group",
           {{"notebookId", m.nb()}, {"title", "Frame"}, {"x", 0}, {"y", 0}, {"members", members}});
  const std::string id = group["id"];
  // Zero is earlier than any current time, so the due time alone would make the frame due.
  m.sql("UPDATE review_states SET due = 0 WHERE card_id = '" + id + "'");
  // Nothing in this test suspends the frame, so the flag comes from its creation.
  EXPECT_EQ(m.ok("get_review_state", {{"cardId", id}})["suspended"], true);
  EXPECT_TRUE(due_ids(m).empty());
  EXPECT_TRUE(m.ok("list_tag_decks").empty());
  const Json stats = m.ok("review_stats");
  EXPECT_EQ(stats["dueNow"], 0);
  EXPECT_EQ(stats["forecast"], Json::parse("[0,0,0,0,0,0,0]"));
}

TEST(ReviewCommands, StatsCountTodaysReviewsAndTheStreakThroughTheCommand) {
  MapFixture m;
  const std::string card = m.new_card();  // due at creation, so due now
  // The first forecast slot counts what is due now, hence 1 followed by six zeros.
  EXPECT_EQ(m.ok("review_stats"), Json::parse(R"({"dueNow":1,"reviewedToday":0,"streakDays":0,)"
                                              R"("forecast":[1,0,0,0,0,0,0]})"));
  const std::string log_id = m.ok("apply_review", {{"cardId", card}, {"outcome", outcome()}});
  // Yesterday, by the log's own UTC day, continues the streak.
  m.sql(
      "INSERT INTO review_logs (id, card_id, rating, reviewed_at) SELECT 'y', card_id, 3, "
      "reviewed_at - 86400000 FROM review_logs WHERE id = '" +
      log_id + "'");
  // The inserted row lies 86400000 ms earlier, which is 24 * 60 * 60 * 1000, so it falls on the
  // previous UTC day at any hour. reviewedToday therefore stays 1 while the streak is 2.
  const Json stats = m.ok("review_stats");
  EXPECT_EQ(keys_of(stats),
            (std::vector<std::string>{"dueNow", "reviewedToday", "streakDays", "forecast"}));
  // Relies on the due time in outcome() lying ahead of the clock, which takes the reviewed card
  // out of the due count.
  EXPECT_EQ(stats["dueNow"], 0);
  EXPECT_EQ(stats["reviewedToday"], 1);
  EXPECT_EQ(stats["streakDays"], 2);
}

}  // namespace
}  // namespace app_lib::commands
