/*
 * Checks the chat store against a real database: threads are created, messages appended, and the
 * results read back through the store's own calls or as raw column text. Appending does more than
 * insert a row, since it also stamps the thread and may name it, so several tests watch the thread
 * while adding messages. The fixture's helpers take the database lock for one call at a time; the
 * tests call them before taking a guard of their own, or after an inner block has released it.
 * Failures are provoked with a trigger, unknown ids and damaged citation text.
 */
#include "repo/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_context.h"

namespace app_lib::repo::chat {
namespace {

class ChatStore : public ::testing::Test {
 protected:
  // Threads refer to a notebook and a document through foreign keys, so both rows must exist
  // before the first thread is made. The fixture is built anew for each test, which is why the
  // fixed ids never collide.
  ChatStore() {
    core_.sql(
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, 1);"
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
        "('doc', 'pdf', 'Book', 'h', 'f.pdf', 1)");
  }
  ChatThread thread(const std::optional<ChapterBinding>& binding = {}) {
    // The guard ends with this call, so a test can go on to the other helpers or take its own
    // guard afterwards.
    DbGuard db = core_.app().lock();
    auto t = create_thread(db.conn(), "nb", "doc", binding);
    EXPECT_TRUE(t) << t.error().text();
    return *t;
  }
  ChatMessage append(const std::string& thread_id, const std::string& role,
                     const std::string& content, std::vector<Citation> citations = {}) {
    DbGuard db = core_.app().lock();
    auto m = append_message(db.conn(), thread_id, {role, content, std::move(citations)});
    EXPECT_TRUE(m) << m.error().text();
    // A failed EXPECT does not leave the function, so a failed append hands back an empty message
    // instead of reading a value that is not there.
    return m ? *m : ChatMessage{};
  }
  std::string title(const std::string& id) {
    return core_.scalar("SELECT title FROM chat_threads WHERE id = '" + id + "'");
  }

  testing::TestCore core_;
};

// Counts units, not bytes: 61 times a two-byte letter gives 61 characters in 122 bytes, which
// tells a limit in characters from one in bytes.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

// Only the index and heading vary. The quotes inside the text make the stored JSON depend on
// correct escaping.
Citation citation(uint64_t index, std::optional<std::string> heading) {
  return {index, {"chunk", "doc", "Book", std::move(heading), 3, 4, "Text \"q\"", 7}};
}

TEST_F(ChatStore, CreateWithAndWithoutChapter) {
  const ChatThread plain = thread();
  EXPECT_EQ(plain.scope, "document");
  EXPECT_EQ(plain.title, "New conversation");
  EXPECT_EQ(plain.created_at, plain.modified_at);
  // Compared as text, so the order of the keys counts too, and the unset chapter fields must
  // appear as null rather than be left out.
  EXPECT_EQ(to_json(plain).dump(),
            R"({"id":")" + plain.id +
                R"(","notebookId":"nb","title":"New conversation",)"
                R"("scope":"document","chapter":null,"chapterStart":null,"chapterEnd":null,)"
                R"("documentId":"doc","createdAt":)" +
                std::to_string(plain.created_at) + R"(,"modifiedAt":)" +
                std::to_string(plain.modified_at) + "}");

  const ChatThread bound = thread(ChapterBinding{"Chapter 2", 31, 58});
  EXPECT_EQ(bound.scope, "chapter");
  DbGuard db = core_.app().lock();
  auto read = get_thread(db.conn(), bound.id);
  ASSERT_TRUE(read);
  // The record returned by the creation must equal the one read back from the row, in all the
  // fields the JSON carries.
  EXPECT_EQ(to_json(*read), to_json(bound));
  EXPECT_EQ(read->chapter, "Chapter 2");
  EXPECT_EQ(read->chapter_start, 31);
  EXPECT_EQ(read->chapter_end, 58);
  EXPECT_EQ(read->document_id, "doc");

  auto missing = get_thread(db.conn(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "not found: chat thread nope");
  // Unknown notebook or document: the foreign key refuses the row.
  for (auto [nb, doc] : {std::pair{"gone", "doc"}, std::pair{"nb", "gone"}}) {
    auto bad = create_thread(db.conn(), nb, doc, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), AppError::Kind::kDatabase);
  }
}

// The title comes from the first user message, with blanks collapsed and at most 60 characters
// kept before an ellipsis. In the case of 59 letters, a space and a letter, the cut at 60 would
// end in the space; that space is dropped, so the ellipsis follows the 59th letter directly.
TEST_F(ChatStore, FirstUserMessageNamesTheThread) {
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  const std::string sixty(60, 'a');
  const std::vector<Case> cases = {
      {"words collapsed", "  What   is\n virtue,\tanyway? ", "What is virtue, anyway?"},
      {"exactly 60", sixty, sixty},
      {"61 characters", std::string(59, 'b') + " c", std::string(59, 'b') + "\u2026"},
      {"61 wide characters", repeat("é", 61), repeat("é", 60) + "\u2026"},
      {"only blanks", " \n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatThread t = thread();
    // An assistant message ahead of the first question must leave the default title alone.
    append(t.id, "assistant", "Hello first");
    EXPECT_EQ(title(t.id), "New conversation");
    append(t.id, "user", c.content);
    EXPECT_EQ(title(t.id), c.want);
    // Later messages do not rename the thread. The blank case shows that the rule rests on the
    // first user message and not on an empty title: its title stays empty although a real question
    // follows.
    append(t.id, "user", "A second question");
    append(t.id, "assistant", "An answer");
    EXPECT_EQ(title(t.id), c.want);
  }
}

TEST_F(ChatStore, AppendingStampsAndReordersThreads) {
  const ChatThread older = thread();
  const ChatThread newer = thread();
  // Fixed stamps of 10 and 20 put the older thread last, whatever the clock gave at creation. The
  // append then lifts it from 10 to the current time, so it must come first.
  core_.sql("UPDATE chat_threads SET modified_at = 10 WHERE id = '" + older.id +
            "'; UPDATE chat_threads SET modified_at = 20 WHERE id = '" + newer.id + "'");
  const ChatMessage m = append(older.id, "assistant", "x");
  DbGuard db = core_.app().lock();
  auto list = list_threads(db.conn(), "nb");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, older.id);
  // The thread takes the very stamp of the new message, not a second reading of the clock.
  EXPECT_EQ((*list)[0].modified_at, m.created_at);
  // An unknown notebook gives an empty list, not an error.
  EXPECT_EQ(list_threads(db.conn(), "other")->size(), 0u);
}

TEST_F(ChatStore, CitationsRoundTripAndBadTextReadsEmpty) {
  const ChatThread t = thread();
  const ChatMessage q = append(t.id, "user", "Q");
  const ChatMessage a =
      append(t.id, "assistant", "A [1][2]", {citation(1, "H"), citation(2, std::nullopt)});
  // The text NULL here stands for an SQL NULL: a message without citations stores no JSON at all,
  // not an empty array.
  EXPECT_EQ(core_.scalar("SELECT citations FROM chat_messages WHERE id = '" + q.id + "'"), "NULL");
  EXPECT_EQ(core_.scalar("SELECT citations FROM chat_messages WHERE id = '" + a.id + "'"),
            R"([{"index":1,"chunkId":"chunk","documentId":"doc","title":"Book","heading":"H",)"
            R"("pageStart":3,"pageEnd":4,"text":"Text \"q\"","ord":7},{"index":2,"chunkId":)"
            R"("chunk","documentId":"doc","title":"Book","heading":null,"pageStart":3,)"
            R"("pageEnd":4,"text":"Text \"q\"","ord":7}])");
  const ChatMessage none = append(t.id, "assistant", "No cites");
  EXPECT_EQ(core_.scalar("SELECT citations FROM chat_messages WHERE id = '" + none.id + "'"),
            "NULL");
  {
    DbGuard db = core_.app().lock();
    auto listed = list_messages(db.conn(), t.id);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ(to_json((*listed)[1]), to_json(a));
    // The missing column value comes back as an empty array, so readers of the JSON find a list in
    // both cases.
    EXPECT_EQ(to_json((*listed)[2])["citations"], Json::array());
  }

  // The damage goes from text that does not parse, through an object in place of the array and an
  // entry with nothing but an index, to an entry with a negative index, which the unsigned field
  // cannot hold.
  for (const char* bad : {"not json", "{}", R"([{"index":1}])",
                          R"([{"index":-1,"chunkId":"c",)"
                          R"("documentId":"d","title":"t",)"
                          R"("pageStart":1,"pageEnd":1,)"
                          R"("text":"x","ord":0}])"}) {
    SCOPED_TRACE(bad);
    core_.sql("UPDATE chat_messages SET citations = '" + std::string(bad) + "' WHERE id = '" +
              a.id + "'");
    DbGuard db = core_.app().lock();
    auto listed = list_messages(db.conn(), t.id);
    // Bad citation text costs the message its citations only; the list still succeeds and the
    // content is intact.
    ASSERT_TRUE(listed);
    EXPECT_TRUE((*listed)[1].citations.empty());
    EXPECT_EQ((*listed)[1].content, "A [1][2]");
  }
}

// A new question replaces one still waiting, and an answer closes the waiting one. So q2 displaces
// q1 and takes a1; the first answer and a2 find no question open, and q3 has no answer yet, which
// leaves one turn.
TEST_F(ChatStore, TurnsPairEachQuestionWithTheNextAnswer) {
  const ChatThread t = thread();
  append(t.id, "assistant", "orphan answer");
  append(t.id, "user", "q1");
  append(t.id, "user", "q2");
  append(t.id, "assistant", "a1");
  append(t.id, "assistant", "a2");
  append(t.id, "system", "other role");
  append(t.id, "user", "q3");
  DbGuard db = core_.app().lock();
  auto got = turns(db.conn(), t.id);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].question, "q2");
  EXPECT_EQ((*got)[0].answer, "a1");
}

TEST_F(ChatStore, AFailedAppendLeavesNothingBehind) {
  const ChatThread t = thread();
  // A trigger makes the title update of the first user message fail after the insert.
  core_.sql(
      "CREATE TRIGGER no_titles BEFORE UPDATE OF title ON chat_threads BEGIN "
      "SELECT RAISE(ABORT, 'titles refused'); END");
  {
    DbGuard db = core_.app().lock();
    auto m = append_message(db.conn(), t.id, {"user", "Q", {}});
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), AppError::Kind::kDatabase);
    // Two messages in one call: all or none.
    auto pair = append_messages(db.conn(), t.id, {{"assistant", "A", {}}, {"user", "Q", {}}});
    ASSERT_FALSE(pair);
  }
  // Counts over the whole table, so a row left by either failed call would show. The thread's
  // stamp must be rolled back as well.
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
  EXPECT_EQ(core_.scalar("SELECT modified_at FROM chat_threads"), std::to_string(t.modified_at));

  DbGuard db = core_.app().lock();
  auto orphan = append_message(db.conn(), "no-thread", {"assistant", "A", {}});
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), AppError::Kind::kDatabase);
}

TEST_F(ChatStore, CascadesOfNotebookDocumentAndThread) {
  const ChatThread a = thread();
  const ChatThread b = thread();
  append(a.id, "user", "q");
  append(b.id, "user", "q");
  {
    DbGuard db = core_.app().lock();
    ASSERT_TRUE(delete_thread(db.conn(), a.id));
    // Deleting a thread that does not exist counts as success.
    ASSERT_TRUE(delete_thread(db.conn(), "unknown"));
  }
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "1");
  // Losing the document only clears the link: the thread and its message survive. Losing the
  // notebook, further down, takes the thread and its messages along.
  core_.sql("DELETE FROM documents WHERE id = 'doc'");
  {
    DbGuard db = core_.app().lock();
    auto kept = get_thread(db.conn(), b.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->document_id, std::nullopt);
    EXPECT_EQ(to_json(*kept)["documentId"], nullptr);
  }
  core_.sql("DELETE FROM notebooks WHERE id = 'nb'");
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_threads"), "0");
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
}

}  // namespace
}  // namespace app_lib::repo::chat
