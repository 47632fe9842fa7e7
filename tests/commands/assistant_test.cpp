/*
 * Drives the assistant's commands as JSON text through TestCore, with a fake model server in place
 * of a provider. A case queues the server's replies in the order the command will ask for them,
 * runs the command, and then compares the requests received, the returned message and the rows
 * left in the chat tables. Citation marks run through most of it: the model cites by the numbers
 * in its prompt, and the stored message numbers them again by first use. Cancel cases run the
 * command on a second thread, wait for a request or an event, and cancel from the first.
 */
#include "commands/assistant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "llm/chunker.h"
#include "llm/credentials.h"
#include "log.h"
#include "repo/chunks.h"
#include "support/fake_model_server.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::TestCore;
namespace wire = testing::wire;
using namespace std::chrono_literals;

constexpr const char* kChat = "/v1/chat/completions";
constexpr const char* kEmbeddings = "/v1/embeddings";
constexpr const char* kNotConfigured =
    "model error: the assistant is not configured \u2014 set a provider and model in Settings";

// The text goes out as a single chunk, so a streamed answer gives a single llm-delta event. The
// event counts further down rely on that.
FakeReply answer(const std::string& text) {
  return FakeReply::sse({wire::chunk(text), wire::finish_chunk("stop"), std::string(wire::kDone)});
}

// The text of the passage the prompt numbered `n`.
std::string prompt_passage(const Json& body, int n) {
  // The passages and the question are in the last message; a follow-up has its history in front of
  // it.
  const std::string user = body["messages"].back()["content"].get<std::string>();
  const std::string mark = "[" + std::to_string(n) + "] ";
  const size_t at = user.find(mark);
  // Callers also use this result to count passages, by raising n until it comes back.
  if (at == std::string::npos) return "<none>";
  const size_t text_at = user.find('\n', at) + 1;
  return user.substr(text_at, user.find("\n\n", text_at) - text_at);
}

// Starts with a notebook nb that holds the document doc, but without passages and without a
// provider. A case calls configure and passages for what it needs.
class Assistant : public ::testing::Test {
 protected:
  Assistant() {
    // The store is shared by the whole process; the destructor takes it away again so that it does
    // not reach the next test.
    llm::set_credential_store(store_);
    core_.sql(
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, 1);"
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
        "('doc', 'pdf', 'Book', 'h', 'f.pdf', 1);"
        "INSERT INTO notebook_documents (notebook_id, document_id) VALUES ('nb', 'doc')");
  }
  ~Assistant() override {
    server_.release();
    llm::set_credential_store(nullptr);
  }

  // extra is raw JSON placed after a comma, so it must hold at least one pair and no comma at
  // either end. The default sets an empty embedding model, which keeps embedding requests out of
  // the counts.
  void configure(const std::string& extra = R"("embeddingModel":"")", bool enabled = true,
                 const std::string& base = "") {
    const std::string url = base.empty() ? server_.base_url() : base;
    const auto reply =
        core_.call("save_llm_settings",
                   R"({"patch":{"enabled":)" + std::string(enabled ? "true" : "false") +
                       R"(,"preset":"ollama","baseUrl":")" + url +
                       R"(","chatModel":"chat","strict":true,"temperature":0.5,)" + extra + "}}");
    ASSERT_TRUE(reply.ok()) << reply.body;
  }

  // Passages of `doc`, one per page, ords two apart so that none are joined as neighbours.
  void passages(const std::vector<std::string>& texts, const std::string& doc = "doc",
                int64_t first_page = 1) {
    std::vector<llm::Chunk> chunks;
    for (size_t i = 0; i < texts.size(); ++i) {
      const int64_t page = first_page + static_cast<int64_t>(i);
      // The page is both the first and the last page of the passage, and it names the heading:
      // page 3 gives H3.
      chunks.push_back({texts[i], "H" + std::to_string(page), page, page});
    }
    {
      // The guard lives in this block alone, so the database is free again before the SQL helper
      // below runs.
      DbGuard db = core_.app().lock();
      ASSERT_TRUE(repo::chunks::replace_chunks(db.conn(), doc, chunks));
    }
    // Neighbours n and n + 1 become 2n + 1000 and 2n + 1002. The 1000 lifts the new values above
    // the old ones, so during the update no row takes an ord that another row still holds.
    core_.sql("UPDATE document_chunks SET ord = ord * 2 + 1000 WHERE document_id = '" + doc + "'");
  }

  // chapter is JSON text: an object with a title and a unit range, or null for a conversation
  // about the whole document.
  std::string thread(const std::string& chapter = "null") {
    const auto reply =
        core_.call("create_chat_thread",
                   R"({"notebookId":"nb","documentId":"doc","chapter":)" + chapter + "}");
    EXPECT_TRUE(reply.ok()) << reply.body;
    return Json::parse(reply.body)["id"].get<std::string>();
  }

  commands::Reply ask(const std::string& thread_id, const std::string& question,
                      const std::string& request_id = "r1") {
    // Built as a Json value and not by joining strings, so that questions with line breaks or
    // quotes are escaped.
    Json q = {{"requestId", request_id}, {"threadId", thread_id}, {"question", question}};
    return core_.call("llm_ask", to_json_text(Json{{"question", q}}));
  }

  Json messages(const std::string& thread_id) {
    const auto reply = core_.call("list_chat_messages", R"({"threadId":")" + thread_id + "\"}");
    EXPECT_TRUE(reply.ok()) << reply.body;
    return Json::parse(reply.body);
  }

  void cancel(const std::string& request_id) {
    ASSERT_TRUE(core_.call("llm_cancel", R"({"requestId":")" + request_id + "\"}").ok());
  }

  // Polls for up to 1000 times 5 ms, about five seconds. The count covers the whole test, so a
  // case that has already streamed something must add those events to the number it waits for.
  bool wait_for_events(size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (core_.events().events().size() >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::shared_ptr<llm::MemoryCredentialStore> store_ =
      std::make_shared<llm::MemoryCredentialStore>();
  // Declared before core_ and so destroyed after it: the core does not outlive the server it talks
  // to.
  FakeModelServer server_;
  TestCore core_;
};

TEST_F(Assistant, ThreadCommands) {
  const auto created = core_.call(
      "create_chat_thread",
      R"({"notebookId":"nb","documentId":"doc","chapter":{"title":"Chapter 2","unitStart":31,"unitEnd":58}})");
  ASSERT_TRUE(created.ok()) << created.body;
  const Json t = Json::parse(created.body);
  EXPECT_EQ(t["scope"], "chapter");
  EXPECT_EQ(t["chapter"], "Chapter 2");
  EXPECT_EQ(t["chapterStart"], 31);
  EXPECT_EQ(t["chapterEnd"], 58);
  const std::string plain = thread();

  const auto listed = core_.call("list_chat_threads", R"({"notebookId":"nb"})");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(Json::parse(listed.body).size(), 2u);
  // Unknown ids give an empty list here and null for the delete below, not an error.
  EXPECT_EQ(core_.call("list_chat_threads", R"({"notebookId":"none"})").body, "[]");
  EXPECT_EQ(core_.call("list_chat_messages", R"({"threadId":"none"})").body, "[]");

  EXPECT_EQ(core_.call("delete_chat_thread", R"({"threadId":")" + plain + "\"}").body, "null");
  EXPECT_EQ(core_.call("delete_chat_thread", R"({"threadId":"none"})").body, "null");
  EXPECT_EQ(Json::parse(core_.call("list_chat_threads", R"({"notebookId":"nb"})").body).size(), 1u);

  // A missing notebook surfaces as a database error. The rest of the SQLite text is not compared.
  const auto orphan =
      core_.call("create_chat_thread", R"({"notebookId":"missing","documentId":"doc"})");
  ASSERT_FALSE(orphan.ok());
  EXPECT_TRUE(orphan.error_text().starts_with("database error")) << orphan.error_text();
}

// A conversation outlives its document, unscoped, and goes with its notebook.
TEST_F(Assistant, ConversationsFollowTheirDocumentAndNotebook) {
  const std::string t = thread();
  // Inserted directly, so the case needs neither a provider nor an answer.
  core_.sql("INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES ('m', '" +
            t + "', 'user', 'Why?', 2)");

  ASSERT_TRUE(core_.call("remove_document", R"({"id":"doc"})").ok());
  const Json kept = Json::parse(core_.call("list_chat_threads", R"({"notebookId":"nb"})").body);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["id"], t);
  // Just the link to the document is cleared; the thread, its id and its message remain.
  EXPECT_TRUE(kept[0]["documentId"].is_null());
  EXPECT_EQ(messages(t).size(), 1u);

  ASSERT_TRUE(core_.call("delete_notebook", R"({"id":"nb"})").ok());
  // The messages have to go together with their thread, or rows would stay behind that no thread
  // leads to.
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_threads"), "0");
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
}

TEST_F(Assistant, MalformedRecordsFailBeforeTheCommandRuns) {
  struct Case {
    std::string command;
    std::string args;
    std::string want;
  };
  // No provider is set up, and the ids in the llm_ask, llm_explain and summarize_chapter cases
  // belong to nothing. The replies still name the faulty field, so the arguments are read before
  // the settings or the database are consulted.
  const std::vector<Case> cases = {
      {"llm_ask", R"({"question":{"threadId":"t","question":"q"}})",
       "invalid args `question` for command `llm_ask`: missing field `requestId`"},
      {"llm_ask", R"({"question":{"requestId":"r","threadId":5,"question":"q"}})",
       "invalid args `question` for command `llm_ask`: invalid type: integer `5`, expected a "
       "string for field `threadId`"},
      {"llm_explain", R"({"question":{"requestId":"r","text":"t","mode":"summarise"}})",
       "invalid args `question` for command `llm_explain`: unknown variant `summarise`, expected "
       "`explain` or `simplify` for field `mode`"},
      {"summarize_chapter",
       R"({"request":{"requestId":"r","threadId":"t","documentId":"d","chapter":"c","unitStart":1.5,"unitEnd":2}})",
       "invalid args `request` for command `summarize_chapter`: invalid type: floating point "
       "`1.5`, expected i64 for field `unitStart`"},
      {"create_chat_thread",
       R"({"notebookId":"nb","documentId":"doc","chapter":{"title":"C","unitStart":1}})",
       "invalid args `chapter` for command `create_chat_thread`: missing field `unitEnd`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto reply = core_.call(c.command, c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), c.want);
  }
}

TEST_F(Assistant, RefusesWhenNotConfiguredAndStoresNothing) {
  const std::string t = thread();
  struct Case {
    std::string name;
    bool enabled;
    std::string base;
    std::string model;
  };
  // An empty base stands for the fake server's address, which is a usable one. The value under
  // test is the single space.
  const std::vector<Case> cases = {
      {"disabled", false, "", "chat"},
      {"blank base address", true, " ", "chat"},
      {"blank chat model", true, "", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight to the file: the settings command refuses a blank base address.
    Json file = {{"enabled", c.enabled},
                 {"preset", "ollama"},
                 {"baseUrl", c.base.empty() ? server_.base_url() : c.base},
                 {"chatModel", c.model}};
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next command reads it.
    std::ofstream(core_.data_dir() / "llm.json") << file.dump();
    EXPECT_EQ(ask(t, "What?").error_text(), kNotConfigured);
    // The selection is empty too, yet the reply is about the settings. So the settings are checked
    // first; ExplainStreamsAndStoresNothing shows the other error once a provider is set.
    EXPECT_EQ(
        core_.call("llm_explain", R"({"question":{"requestId":"r","text":"","mode":"explain"}})")
            .error_text(),
        kNotConfigured);
    EXPECT_EQ(core_
                  .call("summarize_chapter",
                        R"({"request":{"requestId":"r","threadId":")" + t +
                            R"(","documentId":"doc","chapter":"C","unitStart":1,"unitEnd":2}})")
                  .error_text(),
              kNotConfigured);
  }
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
  // The base address points at the server in two of the cases, so a request sent by mistake would
  // be seen here.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Assistant, InvalidQuestionsAndUnknownThreadsStoreNothing) {
  configure();
  const std::string t = thread();
  struct Case {
    std::string name;
    std::string thread;
    std::string question;
    std::string want;
  };
  // 2001 characters is one more than the limit allows. The blank question holds spaces and a line
  // break, so it counts as empty after trimming.
  const std::vector<Case> cases = {
      {"blank", t, " \n ", "invalid input: the question is empty"},
      {"too long", t, std::string(2001, 'q'),
       "invalid input: the question exceeds 2000 characters"},
      {"unknown thread", "nope", "Why?", "not found: chat thread nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(c.thread, c.question).error_text(), c.want);
  }
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
  // A thread takes its title from its first accepted question, so a refused one must leave the
  // default.
  EXPECT_EQ(core_.scalar("SELECT title FROM chat_threads"), "New conversation");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Assistant, FirstQuestionStreamsAGroundedAnswerWithRenumberedCitations) {
  configure();
  std::vector<std::string> texts;
  // Fourteen passages match, two more than a prompt offers. The search for [12] and [13] below
  // shows the cut.
  for (int i = 1; i <= 14; ++i) texts.push_back("Virtue note " + std::to_string(i) + ".");
  passages(texts);
  const std::string t = thread();
  // 5 is cited first and becomes 1, 2 stays 2, and the second [5] becomes 1 again without adding a
  // citation. No passage has the number 40, so that mark stays in the text and is not cited.
  server_.enqueue(kChat, answer("A [5], b [2], c [5] and [40]."));

  const auto reply = ask(t, "  What is virtue? ");
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json msg = Json::parse(reply.body);
  EXPECT_EQ(msg["role"], "assistant");
  EXPECT_EQ(msg["threadId"], t);
  EXPECT_EQ(msg["content"], "A [1], b [2], c [1] and [40].");

  // One request: no rewrite for a first question, no embeddings without a model.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json body = requests[0].json();
  EXPECT_EQ(body["model"], "chat");
  EXPECT_EQ(body["temperature"], 0.5);
  EXPECT_EQ(body["stream"], true);
  EXPECT_FALSE(body.contains("max_tokens"));
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  const std::string user = body["messages"][1]["content"];
  // Stops before the heading's number, because which of the equally worded passages ranks first is
  // not at issue.
  EXPECT_TRUE(user.starts_with("Passages:\n\n[1] Book, H")) << user;
  EXPECT_TRUE(user.ends_with("\n\nQuestion: What is virtue?")) << user;
  EXPECT_NE(user.find("[12] "), std::string::npos);
  EXPECT_EQ(user.find("[13] "), std::string::npos);

  ASSERT_EQ(msg["citations"].size(), 2u);
  EXPECT_EQ(msg["citations"][0]["index"], 1);
  // Index 1 carries what the prompt numbered 5. The text is looked up in the request itself, so
  // the check holds for whatever order the passages had.
  EXPECT_EQ(msg["citations"][0]["text"], prompt_passage(body, 5));
  EXPECT_EQ(msg["citations"][1]["index"], 2);
  EXPECT_EQ(msg["citations"][1]["text"], prompt_passage(body, 2));
  EXPECT_EQ(Json(msg["citations"][0]).size(), 9u);  // index and the passage's eight keys

  // The question is stored trimmed, before the answer, and names the thread.
  const Json stored = messages(t);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["role"], "user");
  EXPECT_EQ(stored[0]["content"], "What is virtue?");
  EXPECT_EQ(stored[1], msg);
  EXPECT_EQ(core_.scalar("SELECT title FROM chat_threads"), "What is virtue?");

  using Event = std::pair<std::string, std::string>;
  // The event keeps the model's own marks, unlike the content compared above.
  EXPECT_EQ(core_.events().events(),
            (std::vector<Event>{
                {"llm-delta", R"({"requestId":"r1","text":"A [5], b [2], c [5] and [40]."})"}}));
}

TEST_F(Assistant, APromptOverTheContextIsAskedAgainWithThePassagesThatFit) {
  configure();
  std::vector<std::string> texts;
  for (int i = 1; i <= 14; ++i) {
    // The filler alone comes to 4,800 characters for twelve passages, which pushes the first
    // prompt over the 1,000 tokens set below.
    texts.push_back("Virtue note " + std::to_string(i) + ". " + std::string(400, 'x'));
  }
  passages(texts);
  const std::string t = thread();
  server_.set_limits({.context_tokens = 1000});
  // One reply is enough for two requests, because the server refuses the first for its size and
  // does not use up the queue.
  server_.enqueue(kChat, answer("A [3], b [1], c [3]."));
  const log::CapturingSink log;

  const auto reply = ask(t, "What is virtue?");
  ASSERT_TRUE(reply.ok()) << reply.body;
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json refused = requests[0].json();
  const Json retried = requests[1].json();
  EXPECT_GT(testing::prompt_tokens(refused), 1000u);
  EXPECT_NE(prompt_passage(refused, 12), "<none>");
  // The retry fills at most three quarters of the context, with the leading passages under
  // their first numbers.
  EXPECT_LE(testing::prompt_tokens(retried), 750u);
  int kept = 0;
  while (prompt_passage(retried, kept + 1) != "<none>") ++kept;
  // At least three have to remain, because the queued answer cites [3]. Fewer than twelve shows
  // that something was left out.
  EXPECT_GE(kept, 3);
  EXPECT_LT(kept, 12);
  // Dropping passages must not renumber the rest, so number n means the same passage in both
  // prompts.
  for (int n = 1; n <= kept; ++n) EXPECT_EQ(prompt_passage(retried, n), prompt_passage(refused, n));

  const Json msg = Json::parse(reply.body);
  // 3 is cited first and becomes 1, and 1 becomes 2.
  EXPECT_EQ(msg["content"], "A [1], b [2], c [1].");
  ASSERT_EQ(msg["citations"].size(), 2u);
  EXPECT_EQ(msg["citations"][0]["text"], prompt_passage(retried, 3));
  EXPECT_EQ(msg["citations"][1]["text"], prompt_passage(retried, 1));
  EXPECT_EQ(messages(t).back(), msg);
  const auto records = log.records();
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records.back().message.find("1000 tokens) was too small for 12 passages; asking again "
                                        "with " +
                                        std::to_string(kept)),
            std::string::npos)
      << records.back().message;

  // Refused again: the error as the server gave it, and only the question is stored.
  server_.set_limits({.context_tokens = 100});
  // The limit is now too small for the shortened prompt as well. There is one retry and no further
  // one, and no reply needs to be queued.
  const auto failed = ask(t, "What is virtue?");
  EXPECT_TRUE(
      failed.error_text().starts_with("model error: provider refused the request: request ("))
      << failed.error_text();
  EXPECT_TRUE(failed.error_text().ends_with(
      "tokens) exceeds the available context size (100 tokens), try increasing it"));
  EXPECT_EQ(server_.requests().size(), 5u);  // the follow-up's rewrite, then the answer twice
  // The first question, its answer, and the second question without one.
  EXPECT_EQ(messages(t).size(), 3u);
}

TEST_F(Assistant, FollowUpIsRewrittenEmbeddedAndAnsweredWithHistory) {
  configure(R"("embeddingModel":"emb")");
  passages({"Virtue is a mean between extremes."});
  const std::string t = thread();
  // A standing reply serves each embedding request of this case, so just the chat replies have to
  // be queued.
  server_.set_standing(kEmbeddings, FakeReply::json(200, wire::embeddings({{0.5f, 0.5f}})));
  server_.enqueue(kChat, answer("It is a mean [1]."));
  ASSERT_TRUE(ask(t, "What is virtue?").ok());

  struct Case {
    std::string name;
    FakeReply rewrite;
    std::string searched;  // the embeddings request's one input
  };
  // The rewrite serves the search alone, and it is used when it is complete and on one line; the
  // quotation marks around it are removed. In the other three cases the search falls back to the
  // trimmed question, and the reader still gets an answer instead of an error.
  const std::vector<Case> cases = {
      {"accepted", answer("\u00abWhy is virtue a mean?\u00bb"), "Why is virtue a mean?"},
      {"cut for length",
       FakeReply::sse({wire::chunk("Why is virtue"), wire::finish_chunk("length")}), "Why so?"},
      {"service error", FakeReply::json(500, R"({"error":{"message":"down"}})"), "Why so?"},
      {"two lines", answer("Why?\nBecause."), "Why so?"},
  };
  size_t seen = server_.requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rewrite and the answer go to the same path, so they have to be queued in this order.
    server_.enqueue(kChat, c.rewrite);
    server_.enqueue(kChat, answer("Because [1]."));
    const auto reply = ask(t, " Why so? ");
    ASSERT_TRUE(reply.ok()) << reply.body;

    const auto requests = server_.requests();
    // One request each for the rewrite, the embedding and the answer, in that order.
    ASSERT_EQ(requests.size(), seen + 3);
    const Json rewrite = requests[seen].json();
    EXPECT_EQ(rewrite["max_tokens"], 96);
    // The rewrite runs at zero whatever the settings say; the answer further down uses the
    // configured 0.5.
    EXPECT_EQ(rewrite["temperature"], 0.0);
    ASSERT_EQ(rewrite["messages"].size(), 2u);
    // The mark is taken out of the earlier answer but the space before it stays, hence "mean .".
    // Old numbers would otherwise point at passages of the new prompt.
    EXPECT_EQ(rewrite["messages"][1]["content"],
              "Conversation so far:\n\nReader: What is virtue?\nAssistant: It is a mean .\n\n"
              "Follow-up: Why so?");
    EXPECT_EQ(requests[seen + 1].path, kEmbeddings);
    EXPECT_EQ(requests[seen + 1].json()["input"], Json::array({c.searched}));
    const Json answer_body = requests[seen + 2].json();
    EXPECT_EQ(answer_body["temperature"], 0.5);
    // System, the first exchange (marks stripped), the question.
    ASSERT_EQ(answer_body["messages"].size(), 4u);
    EXPECT_EQ(answer_body["messages"][1]["content"], "What is virtue?");
    EXPECT_EQ(answer_body["messages"][2]["content"], "It is a mean .");
    EXPECT_TRUE(
        answer_body["messages"][3]["content"].get<std::string>().ends_with("Question: Why so?"));
    seen = requests.size();
    // Drop this exchange so the next case sees the same single-turn history.
    core_.sql(
        "DELETE FROM chat_messages WHERE rowid IN (SELECT rowid FROM chat_messages ORDER "
        "BY created_at DESC, id DESC LIMIT 2)");
  }
}

TEST_F(Assistant, FailuresAfterTheQuestionKeepOnlyTheQuestion) {
  struct Case {
    std::string name;
    std::string embedding_model;
    std::string_view path;  // of the failing request
    FakeReply reply;
    std::string want;
  };
  // The question is stored before the first request goes out, so it outlives a failure at any of
  // these steps. White space alone counts as an empty answer, and the "part" that had already
  // streamed is not kept as an answer.
  const std::vector<Case> cases = {
      {"embedding fails", "emb", kEmbeddings,
       FakeReply::json(500, R"({"error":{"message":"no vectors"}})"),
       "model error: provider refused the request: no vectors"},
      {"empty answer", "", kChat, FakeReply::sse({wire::chunk("  \n"), wire::finish_chunk("stop")}),
       "model error: the model returned an empty answer"},
      {"stream error", "", kChat,
       FakeReply::sse({wire::chunk("part"), wire::error_chunk("overloaded")}),
       "model error: overloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(R"("embeddingModel":")" + c.embedding_model + "\"");
    // A new thread for each case: with earlier messages the question would first be rewritten, and
    // the failing reply would go to that request instead.
    const std::string t = thread();
    server_.enqueue(std::string(c.path), c.reply);
    const auto reply = ask(t, "What?");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), c.want);
    const Json stored = messages(t);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["role"], "user");
  }
}

TEST_F(Assistant, ScopeFollowsTheThread) {
  configure();
  core_.sql(
      "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
      "('doc2', 'pdf', 'Other', 'h2', 'g.pdf', 2);"
      "INSERT INTO notebook_documents (notebook_id, document_id) VALUES ('nb', 'doc2');"
      "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('empty', 'E', 1, 1)");
  passages({"Virtue early.", "Virtue middle.", "Virtue late."});
  passages({"Virtue elsewhere."}, "doc2");

  struct Case {
    std::string name;
    std::string chapter;  // binding JSON
    std::string sql;      // run on the new thread
    std::vector<std::string> want;
  };
  // A range counts only with both ends, so a thread that lost its chapter_end searches the whole
  // document. Without a document the search covers the notebook, and the notebook named empty
  // holds none, so nothing is found.
  const std::vector<Case> cases = {
      {"whole document", "null", "", {"Virtue early.", "Virtue middle.", "Virtue late."}},
      {"chapter range", R"({"title":"C","unitStart":2,"unitEnd":2})", "", {"Virtue middle."}},
      {"only a start",
       R"({"title":"C","unitStart":2,"unitEnd":2})",
       "UPDATE chat_threads SET chapter_end = NULL WHERE id = '$'",
       {"Virtue early.", "Virtue middle.", "Virtue late."}},
      {"whole notebook",
       "null",
       "UPDATE chat_threads SET document_id = NULL WHERE id = '$'",
       {"Virtue early.", "Virtue middle.", "Virtue late.", "Virtue elsewhere."}},
      {"empty notebook",
       "null",
       "UPDATE chat_threads SET document_id = NULL, notebook_id = 'empty' WHERE id = '$'",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = thread(c.chapter);
    // These states are set on the row itself, after the command has made an ordinary thread.
    if (!c.sql.empty()) {
      std::string sql = c.sql;
      // Replaces the first $ alone, which is enough because each statement has one.
      sql.replace(sql.find('$'), 1, t);
      core_.sql(sql);
    }
    server_.enqueue(kChat, answer("See [1]."));
    const auto reply = ask(t, "virtue");
    ASSERT_TRUE(reply.ok()) << reply.body;
    const Json body = server_.requests().back().json();
    std::vector<std::string> got;
    for (int n = 1; prompt_passage(body, n) != "<none>"; ++n)
      got.push_back(prompt_passage(body, n));
    // Both lists are sorted, as the scope is under test and not the rank.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // The model is still asked when nothing was found. Its [1] then refers to no passage, so the
    // citations stay empty.
    if (want.empty()) {
      EXPECT_TRUE(body["messages"].back()["content"].get<std::string>().starts_with(
          "No passages were found in the reader's sources for this question.\n\nQuestion: "));
      EXPECT_EQ(Json::parse(reply.body)["citations"], Json::array());
    }
  }
}

TEST_F(Assistant, CancelWhileStreamingStoresTheTextSoFar) {
  configure();
  passages({"Virtue one.", "Virtue two."});
  const std::string t = thread();
  FakeReply held = FakeReply::sse({wire::chunk("So far [2]")});
  // Keeps the stream open after the chunk. There is no finish chunk either, so the request ends
  // through the cancel and not by itself.
  held.hold_after = true;
  server_.enqueue(kChat, held);
  // ask returns when the request is over, so it needs a thread of its own while this one cancels.
  auto running = std::async(std::launch::async, [&] { return ask(t, "virtue", "r-stream"); });
  // Waits for the first delta, so that there is text to keep. A cancel before that would give an
  // empty answer.
  ASSERT_TRUE(wait_for_events(1));
  cancel("r-stream");
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  const auto reply = running.get();
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json msg = Json::parse(reply.body);
  // A partial answer is finished like a whole one: [2] becomes [1] and its citation carries the
  // passage that the prompt numbered 2.
  EXPECT_EQ(msg["content"], "So far [1]");
  ASSERT_EQ(msg["citations"].size(), 1u);
  EXPECT_EQ(msg["citations"][0]["text"], prompt_passage(server_.requests()[0].json(), 2));
  EXPECT_EQ(messages(t).size(), 2u);
}

TEST_F(Assistant, CancelBeforeTheAnswerStoresAnEmptyAnswerAndSendsNoMore) {
  struct Case {
    std::string name;
    std::string slow_path;  // the request that is running when the cancel comes
  };
  const std::vector<Case> cases = {
      {"during the rewrite", kChat},
      {"during the embedding", kEmbeddings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With an embedding model each later step would send a request of its own.
    configure(R"("embeddingModel":"emb")");
    passages({"Virtue one."});
    const std::string t = thread();
    // An earlier exchange is needed, since a first question is not rewritten and the first case
    // would have nothing to interrupt. The thread id inside the message ids keeps them distinct
    // between the two rounds.
    core_.sql(
        "INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES "
        "('m1-" +
        t + "', '" + t + "', 'user', 'Earlier?', 1), ('m2-" + t + "', '" + t +
        "', 'assistant', 'Earlier.', 2)");
    FakeReply slow = c.slow_path == kChat ? answer("Rewritten?")
                                          : FakeReply::json(200, wire::embeddings({{1.0f}}));
    slow.headers_after = 800ms;  // the window for the cancel
    server_.enqueue(c.slow_path, slow);
    // In the second case the rewrite has to succeed before the slow embedding request is reached.
    if (c.slow_path != kChat) server_.enqueue(kChat, answer("Rewritten?"));
    const size_t before = server_.requests().size();
    // The number of requests sent by the time of the cancel: the rewrite alone, or the rewrite and
    // the embedding.
    const size_t expected = c.slow_path == kChat ? 1 : 2;

    auto running = std::async(std::launch::async, [&] { return ask(t, "Why?", "r-early"); });
    // Waits for requests and not for events, because neither of these steps streams anything.
    ASSERT_TRUE(server_.wait_for_requests(before + expected));
    cancel("r-early");
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const auto reply = running.get();
    ASSERT_TRUE(reply.ok()) << reply.body;
    const Json msg = Json::parse(reply.body);
    EXPECT_EQ(msg["role"], "assistant");
    EXPECT_EQ(msg["content"], "");
    EXPECT_EQ(msg["citations"], Json::array());
    // The count has not grown, so no step was started after the cancel.
    EXPECT_EQ(server_.requests().size(), before + expected);
    const Json stored = messages(t);
    // The two inserted messages, the new question and its empty answer.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2]["content"], "Why?");
    EXPECT_EQ(stored[3], msg);
  }
}

// Adds the chapter summary call to the fixture; the document and the chapter title are fixed.
class Summaries : public Assistant {
 protected:
  commands::Reply summarize(const std::string& thread_id, int64_t start, int64_t end,
                            const std::string& language = "",
                            const std::string& request_id = "s1") {
    // language is spliced in as raw JSON, so a string needs its own quotation marks. An empty
    // argument leaves the key out, while the text null sends a null.
    std::string r = R"({"requestId":")" + request_id + R"(","threadId":")" + thread_id +
                    R"(","documentId":"doc","chapter":"The Sea","unitStart":)" +
                    std::to_string(start) + R"(,"unitEnd":)" + std::to_string(end) +
                    (language.empty() ? "" : R"(,"language":)" + language) + "}";
    return core_.call("summarize_chapter", R"({"request":)" + r + "}");
  }
};

TEST_F(Summaries, ShortChapterIsOneStreamedRequest) {
  configure(R"("embeddingModel":"","answerLanguage":"Dutch")");
  std::vector<std::string> texts;
  for (int i = 1; i <= 7; ++i) texts.push_back("Passage " + std::to_string(i) + ".");
  passages(texts);
  const std::string t = thread();
  // 7 is named first and becomes 1, and 3 becomes 2, although passage 3 comes earlier in the
  // chapter.
  server_.enqueue(kChat, answer("Tides [7] and waves [3]."));
  const auto reply = summarize(t, 1, 7);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json msg = Json::parse(reply.body);
  EXPECT_EQ(msg["content"], "Tides [1] and waves [2].");
  ASSERT_EQ(msg["citations"].size(), 2u);
  EXPECT_EQ(msg["citations"][0]["text"], "Passage 7.");
  EXPECT_EQ(msg["citations"][1]["text"], "Passage 3.");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json body = requests[0].json();
  EXPECT_EQ(body["temperature"], 0.5);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().ends_with(
      "Write the summary in Dutch, whatever language the book is written in. "));
  const std::string user = body["messages"][1]["content"];
  EXPECT_TRUE(
      user.starts_with("Book: Book\nChapter: The Sea\n\nPassages, in reading order:\n\n"
                       "[1] p. 1\nPassage 1.\n\n[2] p. 2\nPassage 2.\n\n"));
  // The passages keep their reading order and none is left out, unlike in a question, where rank
  // decides.
  EXPECT_TRUE(user.ends_with("[7] p. 7\nPassage 7.\n\nSummarise this chapter."));

  const Json stored = messages(t);
  ASSERT_EQ(stored.size(), 2u);
  // The user's side of the exchange is a line made from the chapter title. It also names the
  // thread, as a first question would.
  EXPECT_EQ(stored[0]["content"], "Summarise \u201cThe Sea\u201d");
  EXPECT_EQ(stored[1], msg);
  EXPECT_EQ(core_.scalar("SELECT title FROM chat_threads"), "Summarise \u201cThe Sea\u201d");
  EXPECT_EQ(core_.events().events().size(), 1u);
}

TEST_F(Summaries, LanguageOfTheRequestOrTheSettings) {
  configure(R"("embeddingModel":"","answerLanguage":"Dutch")");
  passages({"Passage."});
  const std::string t = thread();
  struct Case {
    std::string language;  // JSON, or "" for none
    std::string want;
  };
  // A missing language and a null both fall back to the Dutch of the settings. A given one is
  // trimmed and wins, and one that is blank after trimming also overrides the settings, in favour
  // of the book's own language.
  const Case cases[] = {
      {"", "Write the summary in Dutch, whatever language the book is written in. "},
      {"null", "Write the summary in Dutch, whatever language the book is written in. "},
      {R"(" Welsh ")", "Write the summary in Welsh, whatever language the book is written in. "},
      {R"("  ")", "Write the summary in the language the book is written in. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    server_.enqueue(kChat, answer("Sum."));
    ASSERT_TRUE(summarize(t, 1, 1, c.language).ok());
    EXPECT_TRUE(
        server_.requests().back().json()["messages"][0]["content"].get<std::string>().ends_with(
            c.want));
  }
}

TEST_F(Summaries, LongChapterIsSummarisedInParts) {
  configure();
  // 25,000 characters are too many for one request. The first two passages fill one part and the
  // third goes into a second.
  passages({std::string(10000, 'a'), std::string(10000, 'b'), std::string(5000, 'c')});
  const std::string t = thread();
  server_.enqueue(kChat, answer("Part one [1][2]"));
  server_.enqueue(kChat, answer("Part two [3]"));
  // The joining request comes last and gets this reply. It cites by the numbers of the whole
  // chapter.
  server_.enqueue(kChat, answer("Joined [3] and [1]."));
  const auto reply = summarize(t, 1, 3);
  ASSERT_TRUE(reply.ok()) << reply.body;

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const Json part = requests[i].json();
    // Partial summaries have a fixed length limit and run at zero; the joining request below has
    // the configured temperature and no limit.
    EXPECT_EQ(part["max_tokens"], 1400);
    EXPECT_EQ(part["temperature"], 0.0);
  }
  const std::string second = requests[1].json()["messages"][1]["content"];
  // Numbering goes on across parts, so the second begins at [3]. If it began again at [1], the
  // joined summary could not tell the passages apart.
  EXPECT_NE(second.find("\n\n[3] p. 3\nccc"), std::string::npos);
  EXPECT_EQ(second.find("[1] "), std::string::npos);
  const Json reduce = requests[2].json();
  EXPECT_EQ(reduce["temperature"], 0.5);
  EXPECT_FALSE(reduce.contains("max_tokens"));
  EXPECT_TRUE(reduce["messages"][0]["content"].get<std::string>().starts_with(
      "You are given summaries of consecutive parts of one chapter"));
  EXPECT_EQ(reduce["messages"][1]["content"],
            "Book: Book\nChapter: The Sea\n\nPart 1:\nPart one [1][2]\n\nPart 2:\nPart two "
            "[3]\n\nGive the chapter's summary.");

  const Json msg = Json::parse(reply.body);
  // 3 is cited first and becomes 1, and 1 becomes 2, which is why page 3 leads the citations.
  EXPECT_EQ(msg["content"], "Joined [1] and [2].");
  ASSERT_EQ(msg["citations"].size(), 2u);
  EXPECT_EQ(msg["citations"][0]["pageStart"], 3);
  EXPECT_EQ(msg["citations"][1]["pageStart"], 1);
  // Only the final answer streams.
  EXPECT_EQ(core_.events().events().size(), 1u);
}

TEST_F(Summaries, AChapterOverTheContextIsSummarisedAgainInPartsThatFit) {
  configure();
  // 6,000 characters are few enough to be tried in one request, but the server's 1,000 tokens set
  // below do not hold them.
  passages({std::string(1500, 'a'), std::string(1500, 'b'), std::string(1500, 'c'),
            std::string(1500, 'd')});
  const std::string t = thread();
  server_.set_limits({.context_tokens = 1000});
  // These four replies are for the parts. The refused first request takes none from the queue.
  for (int i = 1; i <= 4; ++i) {
    server_.enqueue(kChat, answer("Part " + std::to_string(i) + " [" + std::to_string(i) + "]"));
  }
  server_.enqueue(kChat, answer("Joined [4] and [2]."));
  const auto reply = summarize(t, 1, 4);
  ASSERT_TRUE(reply.ok()) << reply.body;

  const auto requests = server_.requests();
  // The refused request, four parts of one passage each, and the joining request.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_GT(testing::prompt_tokens(requests[0].json()), 1000u);
  for (size_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const Json part = requests[i].json();
    // The answer takes half of what the instructions leave of so small a context.
    EXPECT_LT(part["max_tokens"].get<size_t>(), 500u);
    // Prompt and answer share the context, so their sum has to fit and not the prompt alone.
    EXPECT_LE(testing::prompt_tokens(part) + part["max_tokens"].get<size_t>(), 1000u);
    // Part i holds passage i under its number in the whole chapter, with the page to match.
    EXPECT_NE(part["messages"][1]["content"].get<std::string>().find("[" + std::to_string(i) +
                                                                     "] p. " + std::to_string(i)),
              std::string::npos);
  }
  const Json msg = Json::parse(reply.body);
  EXPECT_EQ(msg["content"], "Joined [1] and [2].");
  ASSERT_EQ(msg["citations"].size(), 2u);
  EXPECT_EQ(msg["citations"][0]["pageStart"], 4);
  EXPECT_EQ(msg["citations"][1]["pageStart"], 2);
  EXPECT_EQ(messages(t).size(), 2u);

  // Refused again: nothing stored.
  server_.set_limits({.context_tokens = 200});
  EXPECT_NE(summarize(t, 1, 4).error_text().find("exceeds the available context size (200"),
            std::string::npos);
  // Still the question line and the answer of the first summary.
  EXPECT_EQ(messages(t).size(), 2u);
}

TEST_F(Summaries, PartsOnASmallContextLeaveRoomForTheirWholeAnswers) {
  configure();
  std::vector<std::string> texts;
  // Six passages of 1,500 characters, 9,000 in all, each made of one letter.
  for (const char c : std::string("abcdef")) texts.push_back(std::string(1500, c));
  passages(texts);
  const std::string t = thread();
  // A local server with 2,048 tokens of context: the first request is refused, and an answer
  // that does not fit beside its prompt is cut where the context is full.
  server_.set_limits({.context_tokens = 2048});
  std::string long_part;
  // 780 words ending in a mark. If the answer were cut for lack of room, the mark and the words
  // before it would be missing from the joining request.
  for (int i = 0; i < 780; ++i) long_part += "tide ";
  long_part += "[1]";
  server_.enqueue(kChat, answer(long_part));
  // Serves whatever comes after the long part, so the case does not have to fix the number of
  // parts.
  server_.set_standing(kChat, answer("Short [2]."));
  const auto reply = summarize(t, 1, 6);
  ASSERT_TRUE(reply.ok()) << reply.body;

  const auto requests = server_.requests();
  // The refused request, at least two parts and the joining request.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_GT(testing::prompt_tokens(requests[0].json()), 2048u);
  const Json reduce = requests.back().json();
  // Leaves out the refused request at index 0 and the joining one at the end. Adding to i, instead
  // of subtracting from the size, avoids an unsigned wrap.
  for (size_t i = 1; i + 1 < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const Json part = requests[i].json();
    ASSERT_TRUE(part.contains("max_tokens"));
    EXPECT_LE(part["max_tokens"].get<size_t>(), 1400u);
    // The long part is 780 words, so a smaller limit could not be relied on to let it through
    // whole.
    EXPECT_GE(part["max_tokens"].get<size_t>(), 780u);
    EXPECT_LE(testing::prompt_tokens(part) + part["max_tokens"].get<size_t>(), 2048u);
  }
  // The first part's answer reached the joining request whole.
  EXPECT_NE(
      reduce["messages"][1]["content"].get<std::string>().find("Part 1:\n" + long_part + "\n\n"),
      std::string::npos);
  EXPECT_EQ(Json::parse(reply.body)["content"], "Short [1].");
}

TEST_F(Summaries, AStopBeforeTheFirstWordStoresNothing) {
  configure();
  passages({"Passage one.", "Passage two."});
  const std::string t = thread();
  // Both rounds use the same thread. The first must leave it empty, and the second adds a finished
  // summary before the stop.
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "a conversation with earlier messages" : "a new conversation");
    if (earlier) {
      server_.enqueue(kChat, answer("Sum [1]."));
      ASSERT_TRUE(summarize(t, 1, 2).ok());
    }
    const size_t before = messages(t).size();
    FakeReply held = FakeReply::sse({});
    // Far longer than the ten seconds waited below, so the command cannot finish in time unless
    // the cancel ends it.
    held.headers_after = 30s;  // released by the cancel's end of the request
    server_.enqueue(kChat, held);
    const size_t sent = server_.requests().size();
    auto running = std::async(std::launch::async, [&] { return summarize(t, 1, 2, "", "s-stop"); });
    ASSERT_TRUE(server_.wait_for_requests(sent + 1));
    cancel("s-stop");
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const auto reply = running.get();
    ASSERT_TRUE(reply.ok()) << reply.body;
    // There is nothing to show, so the result is null. A question stopped this early is answered
    // with an empty message that is stored.
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(messages(t).size(), before);
  }
}

TEST_F(Summaries, FailuresStoreNothing) {
  configure();
  // Each passage fills a part by itself, so a summary of both takes two parts and a joining
  // request.
  passages({std::string(20000, 'a'), std::string(20000, 'b')});
  const std::string t = thread();
  struct Case {
    std::string name;
    std::vector<FakeReply> replies;
    int64_t start;
    std::string want;
  };
  // Each list holds just the replies that its case uses up, since a leftover would answer a
  // request of the next case. Pages 50 and 51 have no passages, so the first case ends before a
  // request is sent.
  const std::vector<Case> cases = {
      {"no passages",
       {},
       50,
       "invalid input: there is no extracted text for this chapter \u2014 open the book once, "
       "and if it is" +
           std::string(14, ' ') + "a scan it needs OCR first"},
      {"second part blank",
       {answer("One [1]"), FakeReply::sse({wire::chunk("   "), wire::finish_chunk("length")})},
       1,
       "model error: part 2 of this chapter came back empty \u2014 the model hit its response "
       "length limit before writing anything"},
      {"part request fails",
       {FakeReply::json(500, R"({"error":{"message":"busy"}})")},
       1,
       "model error: provider refused the request: busy"},
      {"reduce fails",
       {answer("One [1]"), answer("Two [2]"),
        FakeReply::sse({wire::chunk("x"), wire::error_chunk("overloaded")})},
       1,
       "model error: overloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const FakeReply& r : c.replies) server_.enqueue(kChat, r);
    // The range covers two pages: 1 and 2 take in both passages.
    const auto reply = summarize(t, c.start, c.start + 1);
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error_text().starts_with(c.want)) << reply.error_text();
  }
  // Finished parts are not kept after a failure, and neither is the question line. A failed
  // question to the assistant does keep its question.
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
}

TEST_F(Summaries, CancelBetweenPartsKeepsThePartsWritten) {
  configure();
  passages({std::string(20000, 'a'), std::string(20000, 'b'), std::string(20000, 'c')});
  const std::string t = thread();
  FakeReply slow = answer("First part [1].");
  slow.headers_after = 800ms;  // the window for the cancel
  server_.enqueue(kChat, slow);
  auto running = std::async(std::launch::async, [&] { return summarize(t, 1, 3, "", "s-cut"); });
  // The first part's request has arrived and its reply is still held back, so the cancel falls
  // inside that part.
  ASSERT_TRUE(server_.wait_for_requests(1));
  cancel("s-cut");
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  const auto reply = running.get();
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json msg = Json::parse(reply.body);
  // The part under way is still kept, and as no joining request follows, its text becomes the
  // summary.
  EXPECT_EQ(msg["content"], "First part [1].");
  ASSERT_EQ(msg["citations"].size(), 1u);
  EXPECT_EQ(msg["citations"][0]["pageStart"], 1);
  EXPECT_EQ(server_.requests().size(), 1u);  // no second part, no reduce
  EXPECT_EQ(messages(t).size(), 2u);
}

TEST_F(Summaries, CancelDuringTheStreamedSummaryStoresTheTextSoFar) {
  configure();
  passages({"Passage one.", "Passage two."});
  const std::string t = thread();
  // A chunk without an end, so the cancel finds a summary that has begun to stream.
  FakeReply held = FakeReply::sse({wire::chunk("Partial [2]")});
  held.hold_after = true;
  server_.enqueue(kChat, held);
  auto running = std::async(std::launch::async, [&] { return summarize(t, 1, 2, "", "s-live"); });
  ASSERT_TRUE(wait_for_events(1));
  cancel("s-live");
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  const auto reply = running.get();
  ASSERT_TRUE(reply.ok()) << reply.body;
  // The text received so far is kept and renumbered, in contrast to a stop before the first word,
  // which stores nothing.
  EXPECT_EQ(Json::parse(reply.body)["content"], "Partial [1]");
  EXPECT_EQ(messages(t).size(), 2u);
}

TEST_F(Assistant, ExplainStreamsAndStoresNothing) {
  configure(R"("embeddingModel":"","answerLanguage":"")");
  server_.enqueue(kChat, answer("It means this."));
  const auto reply = core_.call(
      "llm_explain",
      R"({"question":{"requestId":"e1","text":"  The mean. ","mode":"simplify","source":"Ethics"}})");
  ASSERT_TRUE(reply.ok()) << reply.body;
  // The result is a bare JSON string and not a message object, as there is no thread to store it
  // in.
  EXPECT_EQ(reply.body, R"("It means this.")");
  const Json body = server_.requests()[0].json();
  EXPECT_EQ(body["temperature"], 0.5);
  EXPECT_FALSE(body.contains("max_tokens"));
  // With no answer language set, the prompt asks for the language of the source.
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().ends_with(
      " Answer in the language of the source material."));
  EXPECT_EQ(body["messages"][1]["content"],
            "From \"Ethics\".\n\nRestate the passage the reader selected in plain language, "
            "keeping every claim it makes and adding none. Shorter than the original.\n\n"
            "Passage:\n\"\"\"\nThe mean.\n\"\"\"");
  EXPECT_EQ(core_.events().events().size(), 1u);

  const auto empty =
      core_.call("llm_explain", R"({"question":{"requestId":"e2","text":" ","mode":"explain"}})");
  // A provider is set here, so the check of the selection itself is reached. It refuses a blank
  // one without sending a request.
  EXPECT_EQ(empty.error_text(), "invalid input: the selection is empty");

  FakeReply held = FakeReply::sse({wire::chunk("Half")});
  held.hold_after = true;
  server_.enqueue(kChat, held);
  auto running = std::async(std::launch::async, [&] {
    return core_.call(
        "llm_explain",
        R"({"question":{"requestId":"e3","text":"x","mode":"explain","source":null}})");
  });
  // Two, because the first explanation already left one event and the refused one left none.
  ASSERT_TRUE(wait_for_events(2));
  cancel("e3");
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  // A cancelled explanation gives back the text received so far.
  EXPECT_EQ(running.get().body, R"("Half")");
  // Neither the finished nor the cancelled explanation may leave a message or create a thread.
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_messages"), "0");
  EXPECT_EQ(core_.scalar("SELECT count(*) FROM chat_threads"), "0");
}

}  // namespace
}  // namespace app_lib::commands
