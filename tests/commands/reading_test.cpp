/*
 * Runs the reading and speech commands through TestCore with JSON arguments and compares the
 * replies, error texts and stored rows with exact expectations. The reading tests seed documents,
 * cards and reviews by SQL but record sessions through the command itself, so clamping and foreign
 * keys apply to fixture data too. Reports sort timestamps into days by adding an offset and
 * rounding down to whole days, and several tests push that sum past the int64 range. The speech
 * tests start a real speech program found through KESTROVAN_SAY, or talk to a fake server through
 * KESTROVAN_SPEECH_URL. Both are process-wide environment variables, so the tests that change them
 * also put them back.
 */
#include "commands/reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "json.h"
#include "support/fake_speech_server.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::TestCore;

constexpr int64_t D = 86'400'000;
constexpr int64_t kHour = 3'600'000;
// The offset is added to a timestamp before it is divided into days. 03:59 UTC on day X becomes
// one minute before X * D and counts for X - 1, while 04:00 becomes exactly X * D and opens day X.
constexpr int64_t kUtcOffset = -4 * kHour;  // UTC, with the day starting at 04:00
// X * D is 1'728'000'000'000 ms. The createdAt values expected below build on it: card c1 at 05:00
// adds 18'000'000 and gives 1728018000000.
constexpr int64_t X = 20000;                // a day number of the fixture
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The check is not fatal: after a failed command the error body is still returned, and the
// caller's own comparison then fails as well.
std::string ok_body(const Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.body;
  return reply.body;
}

// Compares JSON texts by value, keeping key order significant.
void expect_json(const std::string& body, const char* want) {
  // Only the expected text is parsed and written out again, which drops its line breaks and
  // indentation. The body is compared as it came, so 0 and 0.0 count as different.
  EXPECT_EQ(body, to_json_text(Json::parse(want))) << "got " << body;
}

class ReadingCommands : public ::testing::Test {
 protected:
  // Takes the database lock for one statement and releases it on return, so callers must not hold
  // a DbGuard of their own.
  void sql(const std::string& statement) {
    DbGuard db = core_.app().lock();
    const Status status = db->exec(statement);
    // A fatal assertion in a helper leaves the helper alone. The calling test is marked as failed
    // but goes on with its next line.
    ASSERT_TRUE(status.ok()) << status.error().text();
  }
  // The id also supplies the hash and the file name, which keeps them distinct between documents.
  // Values are pasted into the SQL text, so they must not contain a single quote.
  void add_document(const std::string& id, const std::string& title) {
    sql("INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('" + id +
        "', 'pdf', '" + title + "', 'hash-" + id + "', '" + id + ".pdf', 0)");
  }
  void add_notebook(const std::string& id) {
    sql("INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('" + id +
        "', 'Notebook', 0, 0)");
  }
  void attach(const std::string& notebook, const std::string& document) {
    sql("INSERT INTO notebook_documents (notebook_id, document_id) VALUES ('" + notebook + "', '" +
        document + "')");
  }
  // Tests fill this by position, so the order of the fields matters. {"c5", std::nullopt, t, {},
  // "Frame", {}, false, true} is a group card with a display title and neither document nor
  // excerpt. Trailing fields that are left out keep their defaults.
  struct CardRow {
    std::string id;
    std::optional<std::string> document_id = {};
    int64_t created_at = 0;
    std::optional<std::string> excerpt = {};
    std::optional<std::string> display_title = {};
    std::optional<std::string> note = {};
    bool deleted = false;
    bool group = false;
  };
  // The notebook is always 'nb', and callers create it first. The values are bound as parameters,
  // so absent texts are stored as NULL and stay different from empty ones. ?6 is used twice,
  // giving equal creation and modification times, and a deleted card gets its creation time as
  // deletion time.
  void add_card(const CardRow& c) {
    DbGuard db = core_.app().lock();
    const Status status = db::execute(
        db.conn(),
        "INSERT INTO cards (id, notebook_id, document_id, excerpt_text, display_title, note_md, "
        "created_at, modified_at, deleted_at, is_group) VALUES (?1, 'nb', ?2, ?3, ?4, ?5, ?6, ?6, "
        "?7, ?8)",
        c.id, c.document_id, c.excerpt, c.display_title, c.note, c.created_at,
        c.deleted ? std::optional<int64_t>(c.created_at) : std::nullopt, c.group);
    ASSERT_TRUE(status.ok()) << status.error().text();
  }
  void add_review(const std::string& id, const std::string& card, int64_t at) {
    sql("INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES ('" + id + "', '" +
        card + "', 3, " + std::to_string(at) + ")");
  }
  // Sends the session through the command instead of SQL, so the document must exist already. The
  // end is always one minute after the start, whatever the active time says, and started may be at
  // most kMax - 60'000 or the sum would overflow.
  void record(const std::string& document, int64_t started, int64_t active, int64_t listened,
              double pages) {
    const Json args = {{"documentId", document},      {"startedAt", started},
                       {"endedAt", started + 60'000}, {"activeMs", active},
                       {"listenedMs", listened},      {"pagesRead", pages}};
    EXPECT_EQ(ok_body(core_.call("record_reading_session", to_json_text(args))), "null");
  }
  // Removes a document the way the library does: detach sessions and cards, then delete.
  void remove_document(const std::string& id) {
    // The sessions and cards outlive the document with a NULL document_id. Their time and counts
    // therefore stay in the day totals, and the sessions appear among the books as "Removed
    // source".
    sql("UPDATE reading_sessions SET document_id = NULL WHERE document_id = '" + id + "'");
    sql("UPDATE cards SET document_id = NULL WHERE document_id = '" + id + "'");
    sql("DELETE FROM notebook_documents WHERE document_id = '" + id + "'");
    sql("DELETE FROM documents WHERE id = '" + id + "'");
  }
  std::string activity(int64_t offset, int64_t from, int64_t to) {
    const Json args = {{"dayOffsetMs", offset}, {"fromDay", from}, {"toDay", to}};
    return ok_body(core_.call("reading_activity", to_json_text(args)));
  }
  std::string day_detail(int64_t offset, int64_t day) {
    const Json args = {{"dayOffsetMs", offset}, {"day", day}};
    return ok_body(core_.call("reading_day_detail", to_json_text(args)));
  }
  // Reads the column directly, since the row has two ways of being empty: the outer optional tells
  // whether the document exists, the inner one whether its position is NULL. A missing document
  // fails the test, while a NULL position is a valid answer and comes back as "<null>".
  std::string position(const std::string& id) {
    DbGuard db = core_.app().lock();
    auto row = db::query_optional<std::optional<std::string>>(
        db.conn(), "SELECT reading_position FROM documents WHERE id = ?1",
        [](const db::Row& r) { return r.opt_text(0); }, id);
    EXPECT_TRUE(row.ok() && row->has_value());
    return row.ok() && row->has_value() && row->value() ? *row->value() : "<null>";
  }

  // A week around day X with the UTC offset: three books, one of them removed later.
  void build_fixture() {
    // The notebook and the documents come first because the later rows refer to them. No document
    // is attached to the notebook, so the reports built on this data do not depend on attachments.
    add_notebook("nb");
    add_document("doc-a", "Alpha");
    add_document("doc-b", "Beta");
    add_document("doc-c", "Gamma");
    record("doc-a", X * D + 4 * kHour, 60'000, 0, 2.5);        // day X, first minute
    record("doc-a", X * D + 4 * kHour - 60'000, 1'000, 0, 0);  // 03:59: day X - 1
    record("doc-b", X * D + 10 * kHour, 30'000, 30'000, 1);    // day X, half listened
    record("doc-c", (X + 1) * D + 5 * kHour, 5'000, 0, 0.25);  // day X + 1
    add_card({"c1", "doc-a", X * D + 5 * kHour, "first"});
    add_card({"c2", "doc-b", X * D + 6 * kHour, "second"});
    add_card({"c3", std::nullopt, X * D + 7 * kHour, "no source"});
    add_card({"c4", "doc-a", X * D + 8 * kHour, "deleted", {}, {}, true});
    add_card({"c5", std::nullopt, X * D + 9 * kHour, {}, "Frame", {}, false, true});
    add_card({"c6", "doc-c", (X + 1) * D + 6 * kHour, "from the removed book"});
    add_review("r1", "c1", X * D + 11 * kHour);
    add_review("r2", "c2", (X + 1) * D + 3 * kHour);  // 03:00 the next morning: still day X
    // This has to come last, as the session and card c6 need doc-c while they are being stored.
    // Afterwards c6 still counts for day X + 1 but no longer belongs to a book.
    remove_document("doc-c");
  }

  TestCore core_;
};

// Each amount is clamped to zero on its own, and a session is stored if at least one of the three
// is still positive. An end before the start is raised to the start, so 500 to 20 becomes 500 to
// 500, but a start before the epoch is kept.
TEST_F(ReadingCommands, SessionsAreClampedOrSkipped) {
  add_document("doc", "Doc");
  struct Case {
    const char* name;
    const char* args;
    const char* want_row;  // JSON [started, ended, active, listened, pages], or null
  };
  const Case cases[] = {
      {"nothing to record",
       R"({"startedAt":10,"endedAt":20,"activeMs":0,"listenedMs":0,"pagesRead":0})", "null"},
      {"negative everything",
       R"({"startedAt":10,"endedAt":20,"activeMs":-5,"listenedMs":-5,"pagesRead":-1})", "null"},
      {"only half a page",
       R"({"startedAt":10,"endedAt":20,"activeMs":0,"listenedMs":0,"pagesRead":0.5})",
       "[10,20,0,0,0.5]"},
      {"only listening",
       R"({"startedAt":10,"endedAt":20,"activeMs":0,"listenedMs":700,"pagesRead":0})",
       "[10,20,0,700,0.0]"},
      {"end before start",
       R"({"startedAt":500,"endedAt":20,"activeMs":9,"listenedMs":0,"pagesRead":0})",
       "[500,500,9,0,0.0]"},
      {"negatives become 0",
       R"({"startedAt":10,"endedAt":20,"activeMs":-3,"listenedMs":40,"pagesRead":-2})",
       "[10,20,0,40,0.0]"},
      {"start before the epoch, as sent",
       R"({"startedAt":-7,"endedAt":-9,"activeMs":1,"listenedMs":0,"pagesRead":0})",
       "[-7,-7,1,0,0.0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the table for each case lets the check below expect exactly one row or none,
    // without looking for the row of this case.
    sql("DELETE FROM reading_sessions");
    Json args = Json::parse(c.args);
    args["documentId"] = "doc";
    EXPECT_EQ(ok_body(core_.call("record_reading_session", to_json_text(args))), "null");
    // The guard is taken after the command has finished and is released at the end of the round,
    // before sql() asks for the lock again.
    DbGuard db = core_.app().lock();
    auto rows = db::query_all<Json>(
        db.conn(),
        "SELECT id, document_id, started_at, ended_at, active_ms, listened_ms, pages_read FROM "
        "reading_sessions",
        [](const db::Row& r) {
          // 36 characters is the length of a UUID in text form. The value is generated anew for
          // each session, so its length is checked instead of its content.
          EXPECT_EQ(r.text(0).size(), 36u);
          EXPECT_EQ(r.text(1), "doc");
          return Json::array({r.int64(2), r.int64(3), r.int64(4), r.int64(5), r.real(6)});
        });
    ASSERT_TRUE(rows.ok());
    const Json want = Json::parse(c.want_row);
    if (want.is_null()) {
      EXPECT_TRUE(rows->empty());
    } else {
      ASSERT_EQ(rows->size(), 1u);
      EXPECT_EQ(rows->front(), want);
    }
  }
}

TEST_F(ReadingCommands, SessionErrors) {
  // activeMs is 5 so that the session is worth storing. With all amounts at zero it would be
  // skipped and the unknown document would go unnoticed.
  const Reply unknown = core_.call(
      "record_reading_session",
      R"({"documentId":"nope","startedAt":1,"endedAt":2,"activeMs":5,"listenedMs":0,"pagesRead":0})");
  EXPECT_EQ(unknown.error_text(), "database error: FOREIGN KEY constraint failed");
  // Nothing is defaulted: a slice without listenedMs never reaches the store.
  const Reply missing =
      core_.call("record_reading_session",
                 R"({"documentId":"nope","startedAt":1,"endedAt":2,"activeMs":5,"pagesRead":0})");
  // The document is unknown here as well, yet the reply names the missing key and not the foreign
  // key, which shows that the arguments are checked before the insert.
  EXPECT_EQ(missing.error_text(),
            "invalid args `listenedMs` for command `record_reading_session`: command "
            "record_reading_session missing required key listenedMs");
}

// The anchor is handed over as a string and must come back character for character. A document
// that does not exist gets the same "not attached" error as one that is merely missing from the
// notebook.
TEST_F(ReadingCommands, PositionsNeedTheNotebookToHoldTheDocument) {
  add_notebook("nb");
  add_notebook("other");
  add_document("doc", "Doc");
  attach("nb", "doc");
  const std::string anchor = R"({"kind":"pdf","page":12,"offset":0.25})";
  const Json set = {{"id", "doc"}, {"anchor", anchor}, {"notebookId", "nb"}};
  EXPECT_EQ(ok_body(core_.call("update_reading_position", to_json_text(set))), "null");
  EXPECT_EQ(position("doc"), anchor);

  struct Case {
    const char* name;
    const char* args;
    const char* want;
  };
  const Case refused[] = {
      {"notebook without the document", R"({"id":"doc","anchor":"{}","notebookId":"other"})",
       "invalid input: document doc is not attached to notebook other"},
      {"unknown document", R"({"id":"ghost","anchor":"{}","notebookId":"nb"})",
       "invalid input: document ghost is not attached to notebook nb"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core_.call("update_reading_position", c.args).error_text(), c.want);
    // A refused update must leave the stored position as it was.
    EXPECT_EQ(position("doc"), anchor);
  }
}

TEST_F(ReadingCommands, ResetClearsThePosition) {
  add_notebook("nb");
  add_document("doc", "Doc");
  attach("nb", "doc");
  ok_body(core_.call("update_reading_position",
                     R"({"id":"doc","anchor":"{\"kind\":\"epub\"}","notebookId":"nb"})"));
  EXPECT_EQ(ok_body(core_.call("reset_reading_progress", R"({"id":"doc"})")), "null");
  EXPECT_EQ(position("doc"), "<null>");
  // Clearing an empty position of an existing document succeeds too.
  EXPECT_EQ(ok_body(core_.call("reset_reading_progress", R"({"id":"doc"})")), "null");
  // An unknown id is told apart from a position that was already empty: the first is an error, the
  // second succeeds.
  EXPECT_EQ(core_.call("reset_reading_progress", R"({"id":"ghost"})").error_text(),
            "not found: document ghost");
}

// Books are ordered by active plus listened time, longest first: Alpha has 61000, Beta 30000 +
// 30000 = 60000 and the removed source 5000. Day 20000 counts four cards (c1, c2, c3, c5), since
// c4 is deleted. The removed source shows no cards although c6 came from it, because c6 lost its
// link.
TEST_F(ReadingCommands, ActivityGathersDaysAndBooks) {
  build_fixture();
  expect_json(activity(kUtcOffset, X - 1, X + 1), R"({
    "days": [
      {"day": 19999, "activeMs": 1000, "listenedMs": 0, "pages": 0.0, "cards": 0, "reviews": 0},
      {"day": 20000, "activeMs": 90000, "listenedMs": 30000, "pages": 3.5, "cards": 4, "reviews": 2},
      {"day": 20001, "activeMs": 5000, "listenedMs": 0, "pages": 0.25, "cards": 1, "reviews": 0}
    ],
    "books": [
      {"documentId": "doc-a", "title": "Alpha", "activeMs": 61000, "listenedMs": 0, "pages": 2.5, "cards": 1},
      {"documentId": "doc-b", "title": "Beta", "activeMs": 30000, "listenedMs": 30000, "pages": 1.0, "cards": 1},
      {"documentId": null, "title": "Removed source", "activeMs": 5000, "listenedMs": 0, "pages": 0.25, "cards": 0}
    ]})");
}

// Day numbers such as kMin and kMax cannot be multiplied by the length of a day within int64, so
// these windows must be limited without overflow. With the offset kMax every day moves up by
// 106751991167, which turns 20000 into 106752011167.
TEST_F(ReadingCommands, ActivityWindowsFollowTheOffset) {
  build_fixture();
  struct Case {
    const char* name;
    int64_t offset;
    int64_t from;
    int64_t to;
    const char* want_days;  // the day numbers of the report
  };
  const Case cases[] = {
      {"03:59 alone", kUtcOffset, X - 1, X - 1, "[19999]"},
      {"from after to", kUtcOffset, X + 1, X, "[]"},
      // Without the offset 03:59 and 04:00 fall on the same day, and the 03:00 review moves on.
      {"plain UTC days", 0, X - 1, X + 1, "[20000,20001]"},
      {"far future", kUtcOffset, kMax, kMax, "[]"},
      {"far past", kUtcOffset, kMin, kMin, "[]"},
      {"whole range", kUtcOffset, kMin, kMax, "[19999,20000,20001]"},
      {"extreme offset", kMax, kMin, kMax, "[106752011167,106752011168]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json report = Json::parse(activity(c.offset, c.from, c.to));
    Json days = Json::array();
    for (const Json& day : report["days"]) days.push_back(day["day"]);
    EXPECT_EQ(days, Json::parse(c.want_days));
    // A window without days must not list books either.
    if (days.empty()) {
      EXPECT_EQ(report["books"], Json::array());
    }
  }
}

TEST_F(ReadingCommands, ActivityReachesTheEndsOfTime) {
  add_document("doc", "Doc");
  record("doc", -1, 10, 0, 0);
  // The session ends at kMax - 1, so storing it does not overflow, but adding a large offset to
  // its start does.
  record("doc", kMax - 60'001, 20, 0, 0);
  // -1 ms with offset 0 is day -1.
  expect_json(
      activity(0, -1, -1),
      R"({"days":[{"day":-1,"activeMs":10,"listenedMs":0,"pages":0.0,"cards":0,"reviews":0}],
                  "books":[{"documentId":"doc","title":"Doc","activeMs":10,"listenedMs":0,"pages":0.0,"cards":0}]})");
  // Rounding towards zero would put the session at -1 ms into day 0. This window must stay empty,
  // which proves that days are rounded down.
  EXPECT_EQ(Json::parse(activity(0, 0, 0))["days"], Json::array());
  // With the largest offset the last session's day lies past 2^63 ms; its window is cut at
  // the end of the range and still finds it.
  const Json report = Json::parse(activity(kMax, 213503982334, 213503982334));
  ASSERT_EQ(report["days"].size(), 1u);
  EXPECT_EQ(report["days"][0]["day"], 213503982334);
  EXPECT_EQ(report["days"][0]["activeMs"], 20);
  const Json detail = Json::parse(day_detail(kMax, 213503982334));
  ASSERT_EQ(detail["books"].size(), 1u);
  EXPECT_EQ(detail["books"][0]["activeMs"], 20);
}

TEST_F(ReadingCommands, DayDetailListsBooksExcerptsAndReviews) {
  build_fixture();
  expect_json(day_detail(kUtcOffset, X), R"({
    "books": [
      {"documentId": "doc-a", "title": "Alpha", "activeMs": 60000, "listenedMs": 0, "pages": 2.5, "cards": 1},
      {"documentId": "doc-b", "title": "Beta", "activeMs": 30000, "listenedMs": 30000, "pages": 1.0, "cards": 1}
    ],
    "excerpts": [
      {"cardId": "c1", "notebookId": "nb", "title": "first", "source": "Alpha", "createdAt": 1728018000000},
      {"cardId": "c2", "notebookId": "nb", "title": "second", "source": "Beta", "createdAt": 1728021600000},
      {"cardId": "c3", "notebookId": "nb", "title": "no source", "source": null, "createdAt": 1728025200000},
      {"cardId": "c5", "notebookId": "nb", "title": "Frame", "source": null, "createdAt": 1728032400000}
    ],
    "reviews": 2})");
  // A day without data gives empty lists and a zero, not an error.
  expect_json(day_detail(kUtcOffset, X + 5), R"({"books":[],"excerpts":[],"reviews":0})");
}

// A title is the first of display title, excerpt and note that is not blank, with surrounding
// spaces removed and at most 160 characters kept. Line breaks do not count as blanks, so an
// excerpt of two of them is used as it is.
TEST_F(ReadingCommands, DayDetailTitlesAndLimit) {
  add_notebook("nb");
  const std::string long_text(500, 'x');
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";  // é, two bytes each
  struct Case {
    const char* name;
    CardRow card;
    std::string want;
  };
  // The cards are created 1 to 7 ms into the day in the order of the cases, so excerpt i of the
  // report belongs to case i.
  const int64_t t = X * D;
  const Case cases[] = {
      {"display title first", {"t1", {}, t + 1, "excerpt", "  Title  ", "note"}, "Title"},
      {"then the excerpt", {"t2", {}, t + 2, "  excerpt ", "   ", "note"}, "excerpt"},
      {"then the note", {"t3", {}, t + 3, " ", {}, " note "}, "note"},
      {"nothing but blanks", {"t4", {}, t + 4, "   ", "", "  "}, "Untitled card"},
      {"line breaks are kept", {"t5", {}, t + 5, "\n\n", {}, {}}, "\n\n"},
      {"160 characters", {"t6", {}, t + 6, long_text}, std::string(160, 'x')},
      {"characters, not bytes", {"t7", {}, t + 7, accented}, accented.substr(0, 320)},
  };
  for (const Case& c : cases) add_card(c.card);
  const Json detail = Json::parse(day_detail(0, X));
  // Fatal, because the loop below indexes the list by case number.
  ASSERT_EQ(detail["excerpts"].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(detail["excerpts"][i]["title"], cases[i].want);
  }

  // 30 new cards: the 24 oldest, oldest first.
  sql("DELETE FROM cards");
  // Inserted newest first, so that insertion order cannot pass for the expected order by creation
  // time. The ids 100 to 123 are the ones that should remain.
  for (int i = 29; i >= 0; --i) add_card({std::to_string(100 + i), {}, t + 1000 + i, "x"});
  const Json many = Json::parse(day_detail(0, X));
  ASSERT_EQ(many["excerpts"].size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(many["excerpts"][i]["cardId"], std::to_string(100 + i));
}

// Without c1 the day keeps c2, c3 and c5, and without r1 it keeps r2, reviewed at 03:00 the next
// morning. Alpha's 60000 active ms equal Beta's 30000 active plus 30000 listened.
TEST_F(ReadingCommands, DeletedCardsAndRevertedReviewsDropOut) {
  build_fixture();
  sql("UPDATE cards SET deleted_at = 1 WHERE id = 'c1'");
  sql("DELETE FROM review_logs WHERE id = 'r1'");
  const Json report = Json::parse(activity(kUtcOffset, X, X));
  EXPECT_EQ(report["days"][0]["cards"], 3);
  EXPECT_EQ(report["days"][0]["reviews"], 1);
  // Alpha and Beta now tie on reading time; Beta's card puts it first.
  EXPECT_EQ(report["books"][0]["documentId"], "doc-b");
  EXPECT_EQ(report["books"][1]["documentId"], "doc-a");
  EXPECT_EQ(report["books"][1]["cards"], 0);
  const Json detail = Json::parse(day_detail(kUtcOffset, X));
  EXPECT_EQ(detail["excerpts"].size(), 3u);
  EXPECT_EQ(detail["reviews"], 1);
}

// The built speech program: the build names it, or KESTROVAN_SAY in a local run.
std::string built_say_program() {
#ifdef KESTROVAN_SAY_BINARY
  return KESTROVAN_SAY_BINARY;
#else
  const char* path = std::getenv("KESTROVAN_SAY");
  // getenv answers null for an unset variable, and a std::string must not be built from null. The
  // empty result makes SetUp fail with a readable message.
  return path != nullptr ? path : "";
#endif
}

class SpeechCommands : public ::testing::Test {
 protected:
  // The fatal check keeps the test body from running without a program. Exporting the path makes
  // the commands use the program the build named.
  void SetUp() override {
    say_ = built_say_program();
    ASSERT_FALSE(say_.empty()) << "the tests need the path of kestrovan-say";
    ::setenv("KESTROVAN_SAY", say_.c_str(), 1);
  }
  std::string say_;
  TestCore core_;
};

uint32_t le32(const std::string& b, size_t at) {
  // Going through uint8_t first matters where char is signed: a byte such as 0xFF would otherwise
  // widen to all ones and spoil the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Decodes the RIFF header and returns the size of the sample data, failing the test when the
// file is not mono 16-bit PCM at 22,050 Hz.
size_t wav_data_bytes(const std::string& wav) {
  EXPECT_GE(wav.size(), 44u);
  // 44 bytes are the 12-byte RIFF header, a 24-byte format chunk and the 8-byte data header. The
  // check above does not stop the function, so this return prevents reads past the end.
  if (wav.size() < 44) return 0;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  bool format_seen = false;
  // Walks the chunks by id instead of assuming fixed places, so extra chunks before the data are
  // accepted. The format chunk must come before the data.
  for (size_t at = 12; at + 8 <= wav.size();) {
    const std::string id = wav.substr(at, 4);
    const uint32_t size = le32(wav, at + 4);
    if (id == "fmt ") {
      format_seen = true;
      EXPECT_EQ(le16(wav, at + 8), 1);        // PCM
      EXPECT_EQ(le16(wav, at + 10), 1);       // mono
      EXPECT_EQ(le32(wav, at + 12), 22050u);  // samples per second
      EXPECT_EQ(le32(wav, at + 16), 44100u);  // bytes per second
      EXPECT_EQ(le16(wav, at + 20), 2);       // block align
      EXPECT_EQ(le16(wav, at + 22), 16);      // bits per sample
    } else if (id == "data") {
      EXPECT_TRUE(format_seen);
      // The data must reach exactly to the end of the file, so a size left unfilled or a cut-off
      // file fails here.
      EXPECT_EQ(at + 8 + size, wav.size());
      EXPECT_EQ(size % 2, 0u);
      return size;
    }
    // RIFF pads chunks of odd size with one byte that the size field does not count.
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk";
  return 0;
}

TEST_F(SpeechCommands, ListsTheSpeechProgramsVoices) {
  const Reply reply = core_.call("list_system_voices");
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json voices = Json::parse(reply.body);
  ASSERT_GT(voices.size(), 20u);
  bool american = false;
  for (const Json& voice : voices) {
    EXPECT_EQ(voice["id"], voice["name"]);
    EXPECT_EQ(voice["quality"], "default");
    // Languages are reported with a hyphen, as in en-US, so an underscore must not get through.
    EXPECT_EQ(voice["lang"].get<std::string>().find('_'), std::string::npos);
    if (voice["id"] == "English - America") {
      american = true;
      EXPECT_EQ(
          to_json_text(voice),
          R"({"id":"English - America","name":"English - America","lang":"en-US","quality":"default"})");
    }
  }
  EXPECT_TRUE(american) << reply.body;
}

// A text that starts with a dash must be spoken and not taken as an option of the program. 1,000
// characters is the longest text accepted.
TEST_F(SpeechCommands, SpeaksAWavFile) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"a sentence", "  Hello from the reader.  "},
      {"a text that looks like an option", "-v"},
      {"1,000 characters", std::string(1000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json args = {{"text", c.text}, {"voice", "English - America"}, {"rate", 1.0}};
    const Reply reply = core_.call("synthesize_system_speech", to_json_text(args));
    ASSERT_EQ(reply.kind, Reply::Kind::kBytes) << reply.body;
    EXPECT_EQ(reply.mime, "audio/wav");
    // At 44,100 bytes per second this is about 45 ms of sound, enough to rule out a file with a
    // header and hardly any samples.
    EXPECT_GT(wav_data_bytes(reply.body), 2'000u);
  }
}

// Sizes can stand for durations because wav_data_bytes has checked that both files use the same
// sample format.
TEST_F(SpeechCommands, RateChangesTheLengthOfTheSpeech) {
  size_t bytes[2] = {};
  const double rates[2] = {0.75, 2.5};
  for (int i = 0; i < 2; ++i) {
    const Json args = {{"text", "The quick brown fox jumps over the lazy dog."},
                       {"voice", "English - Great Britain"},
                       {"rate", rates[i]}};
    const Reply reply = core_.call("synthesize_system_speech", to_json_text(args));
    ASSERT_EQ(reply.kind, Reply::Kind::kBytes) << reply.body;
    bytes[i] = wav_data_bytes(reply.body);
  }
  // 131 against 438 words per minute: well over twice as long.
  EXPECT_GT(bytes[0], 2 * bytes[1]);
}

// The refusals under "invalid input" come from the command's own checks. "Nobody" is a well-formed
// name that passes them, so its error carries the exit status of the program.
TEST_F(SpeechCommands, RefusesBadTextsAndVoices) {
  struct Case {
    const char* name;
    std::string text;
    std::string voice;
    const char* want;
  };
  const Case cases[] = {
      {"blank text", " \t\n ", "English - America", "invalid input: speech text is empty"},
      {"1,001 characters", std::string(1001, 'a'), "English - America",
       "invalid input: speech text exceeds 1000 characters"},
      {"voice like an option", "hello", "-f", "invalid input: invalid voice name"},
      {"empty voice", "hello", "", "invalid input: invalid voice name"},
      {"voice like a path", "hello", "../../etc/passwd", "invalid input: invalid voice name"},
      {"voice the program does not list", "hello", "Nobody",
       "speech service error: say exited with exit status: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json args = {{"text", c.text}, {"voice", c.voice}, {"rate", 1.0}};
    EXPECT_EQ(core_.call("synthesize_system_speech", to_json_text(args)).error_text(), c.want);
  }
}

// Both commands must report the system's reason when the program cannot be started. The path is
// restored at the end because a local run takes it from this variable, and the next SetUp would
// otherwise pick up the missing program.
TEST_F(SpeechCommands, MissingProgramIsASpeechError) {
  ::setenv("KESTROVAN_SAY", (core_.data_dir() / "no-such-program").c_str(), 1);
  EXPECT_EQ(core_.call("list_system_voices").error_text(),
            "speech service error: could not list system voices: No such file or directory");
  EXPECT_EQ(core_.call("synthesize_system_speech", R"({"text":"hi","voice":"Alex","rate":1})")
                .error_text(),
            "speech service error: could not run say: No such file or directory");
  ::setenv("KESTROVAN_SAY", say_.c_str(), 1);
}

TEST(WebSpeechCommand, AnswersTheServicesAudio) {
  testing::FakeSpeechServer server;
  ::setenv("KESTROVAN_SPEECH_URL", server.base_url().c_str(), 1);
  constexpr char kMp3[] = "ID3\x03\x00\x00\xff\xfb audio";
  // The bytes contain zeros, so the length comes from the array, less its terminator. Built from
  // the pointer alone, the string would end after four bytes.
  const std::string mp3(kMp3, sizeof kMp3 - 1);
  server.answer(200, mp3);
  TestCore core;
  const Reply reply = core.call("synthesize_speech", R"({"text":" Guten Tag ","language":"de"})");
  ASSERT_EQ(reply.kind, Reply::Kind::kBytes) << reply.body;
  EXPECT_EQ(reply.mime, "audio/mpeg");
  EXPECT_EQ(reply.body, mp3);
  ASSERT_EQ(server.requests().size(), 1u);
  // The surrounding spaces are removed before the request is made: "Guten Tag" has 9 characters,
  // which gives textlen=9.
  EXPECT_EQ(server.requests()[0].target,
            "/translate_tts?ie=UTF-8&client=tw-ob&tl=de&total=1&idx=0&textlen=9&q=Guten+Tag");

  server.answer(503, "busy");
  EXPECT_EQ(
      core.call("synthesize_speech", R"({"text":"secret words","language":"de"})").error_text(),
      "speech service error: The requested URL returned error: 503");
  EXPECT_EQ(core.call("synthesize_speech", R"({"text":"hi","language":"de_DE"})").error_text(),
            "invalid input: invalid language code");
  // The answers 200 and 503 account for two requests, so the bad language code was refused before
  // anything was sent.
  EXPECT_EQ(server.requests().size(), 2u);
  ::unsetenv("KESTROVAN_SPEECH_URL");
}

}  // namespace
}  // namespace app_lib::commands
