#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json.h"
#include "llm/credentials.h"
#include "map_fixture.h"
#include "repo/chunks.h"
#include "support/fake_model_server.h"

namespace app_lib::commands {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::MapFixture;
namespace wire = testing::wire;

constexpr const char* kPath = "/v1/embeddings";

// A reply with one vector per text, {first, first + 1, ...}.
FakeReply vectors(size_t count, float first = 0) {
  std::vector<std::vector<float>> out;
  for (size_t i = 0; i < count; ++i) out.push_back({first + static_cast<float>(i), 1.0f});
  return FakeReply::json(200, wire::embeddings(out));
}

Json coverage(int64_t chunks, int64_t embedded) {
  return {{"chunks", chunks}, {"embedded", embedded}};
}

class EmbedCommand : public ::testing::Test {
 protected:
  EmbedCommand() { llm::set_credential_store(store_); }
  ~EmbedCommand() override { llm::set_credential_store(nullptr); }

  void settings(bool enabled, const std::string& model) {
    m_.ok("save_llm_settings", {{"patch",
                                 {{"enabled", enabled},
                                  {"preset", "ollama"},
                                  {"baseUrl", server_.base_url()},
                                  {"chatModel", "c"},
                                  {"embeddingModel", model},
                                  {"strict", true},
                                  {"temperature", 0.2}}}});
  }
  // A document titled `title` with passages "<title> i", ord i.
  std::string source(const std::string& title, int passages) {
    const std::string doc = m_.new_document();
    m_.sql("UPDATE documents SET title = '" + title + "' WHERE id = '" + doc + "'");
    for (int i = 0; i < passages; ++i) {
      m_.sql(
          "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) "
          "VALUES ('" +
          doc + "-" + std::to_string(i) + "', '" + doc + "', " + std::to_string(i) + ", 1, 1, '" +
          title + " " + std::to_string(i) + "')");
    }
    return doc;
  }
  commands::Reply run(const std::string& request_id, const std::vector<std::string>& docs) {
    return m_.call("embed_documents", {{"requestId", request_id}, {"documentIds", docs}});
  }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& [name, payload] : m_.core().events().events()) {
      if (name == "llm-embed-progress") out.push_back(Json::parse(payload));
    }
    return out;
  }
  std::vector<size_t> batch_sizes() {
    std::vector<size_t> out;
    for (const auto& r : server_.requests()) out.push_back(r.json()["input"].size());
    return out;
  }

  std::shared_ptr<llm::MemoryCredentialStore> store_ =
      std::make_shared<llm::MemoryCredentialStore>();
  FakeModelServer server_;
  MapFixture m_;
};

TEST_F(EmbedCommand, FortyPassagesInBatchesOfSixteenWithProgress) {
  settings(true, "  e5-small  ");
  const std::string a = source("Alpha", 25);
  const std::string b = source("Beta", 15);
  // A vector of another model stays as it is.
  m_.sql("INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) VALUES ('" + a +
         "-0', 'other', 1, x'0000803f')");
  server_.enqueue(kPath, vectors(16, 0));
  server_.enqueue(kPath, vectors(16, 16));
  server_.enqueue(kPath, vectors(8, 32));

  const commands::Reply reply = run("run-1", {b, a});
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(Json::parse(reply.body), coverage(40, 40));
  EXPECT_EQ(batch_sizes(), (std::vector<size_t>{16, 16, 8}));

  // Store order: by document id, then passage order, each text as the store gives it, with
  // the E5 passage prefix and the trimmed model name.
  const auto requests = server_.requests();
  std::vector<std::string> first;
  for (int i = 0; i < 16; ++i) first.push_back("passage: Alpha\n\nAlpha " + std::to_string(i));
  EXPECT_EQ(requests[0].json(), (Json{{"input", first}, {"model", "e5-small"}}));
  EXPECT_EQ(requests[1].json()["input"][9], "passage: Beta\n\nBeta 0");
  EXPECT_EQ(requests[2].json()["input"][7], "passage: Beta\n\nBeta 14");

  const std::vector<Json> events = progress();
  ASSERT_EQ(events.size(), 3u);
  const int64_t want_embedded[] = {16, 32, 40};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(to_json_text(events[i]),
              R"({"requestId":"run-1","coverage":{"chunks":40,"embedded":)" +
                  std::to_string(want_embedded[i]) + "}}");
  }

  // Each passage holds the vector at its place in its batch.
  // Beta 0 is the 26th passage: {25, 1} as little-endian f32.
  EXPECT_EQ(m_.scalar("SELECT hex(vec) FROM chunk_embeddings WHERE chunk_id = '" + b +
                      "-0' AND model = 'e5-small'"),
            "0000C8410000803F");
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM chunk_embeddings WHERE model = 'other'"), "1");
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {a, b}}}), coverage(40, 40));

  // Nothing left: no request, no event, the same coverage. A new model starts afresh.
  EXPECT_EQ(Json::parse(run("run-2", {a, b}).body), coverage(40, 40));
  EXPECT_EQ(Json::parse(run("run-3", {}).body), coverage(0, 0));
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(progress().size(), 3u);
  settings(true, "nomic");
  server_.enqueue(kPath, vectors(15));
  EXPECT_EQ(Json::parse(run("run-4", {b}).body), coverage(15, 15));
  EXPECT_EQ(server_.requests().back().json()["input"][0], "Beta\n\nBeta 0");
}

TEST_F(EmbedCommand, NoModelOrAssistantOffFailsBeforeAnything) {
  const std::string doc = source("Alpha", 3);
  struct Case {
    std::string name;
    bool enabled;
    std::string model;
  };
  const std::vector<Case> cases = {
      {"assistant off", false, "nomic"},
      {"blank model", true, "  "},
      {"no model", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.enabled, c.model);
    const commands::Reply reply = run("none", {doc});
    EXPECT_EQ(reply.error_text(),
              "model error: no embedding model is selected — choose one in Settings");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM chunk_embeddings"), "0");
}

TEST_F(EmbedCommand, ServiceErrorKeepsEarlierBatchesAndARerunSendsOnlyTheRest) {
  settings(true, "nomic");
  const std::string doc = source("Alpha", 40);
  server_.enqueue(kPath, vectors(16));
  // A reply that cannot be read ends the run (a refusal would have the batch sent one by one).
  server_.enqueue(kPath, FakeReply::text(200, "text/html", "<html>busy</html>"));
  const commands::Reply failed = run("run-1", {doc});
  EXPECT_TRUE(failed.error_text().starts_with("model error: unreadable embedding response: "))
      << failed.error_text();
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {doc}}}), coverage(40, 16));

  // A reply with the wrong count stores nothing of its batch either.
  server_.enqueue(kPath, vectors(3));
  EXPECT_EQ(run("run-2", {doc}).error_text(),
            "model error: asked for 16 embeddings and received 3");
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {doc}}}), coverage(40, 16));

  server_.enqueue(kPath, vectors(16));
  server_.enqueue(kPath, vectors(8));
  const commands::Reply rerun = run("run-3", {doc});
  ASSERT_TRUE(rerun.ok()) << rerun.body;
  EXPECT_EQ(Json::parse(rerun.body), coverage(40, 40));
  EXPECT_EQ(batch_sizes(), (std::vector<size_t>{16, 16, 16, 16, 8}));
  EXPECT_EQ(server_.requests()[3].json()["input"][0], "Alpha\n\nAlpha 16");
}

// Pages of a technical book: prose between macro definitions and formulas, which a model's
// tokenizer splits much finer than words (as the real books whose passages run past 512 tokens).
Json book_pages(int count) {
  const std::vector<std::string> fragments = {
      "The kernel reads each token of the input once,",
      "and a macro expands to its replacement text before the next token is read.",
      R"(\def\@tempa#1{\expandafter\@tempb\csname #1\endcsname})",
      "Groups keep local assignments from leaking into the enclosing scope;",
      "$x_{i+1} = 2x_i + (a - b)^3$ holds for every i > 0.",
      "A register holds a number, a dimension, a glue value or a token list.",
      R"(\newcommand{\set}[2][]{\{#2\}_{#1}})",
      "When the page builder is exercised, the output routine takes the box 255.",
      "Counters are stepped with \\stepcounter{page} and reset by their parents.",
      "Fonts are loaded by name, size and encoding (OT1, T1, TS1).",
  };
  Json pages = Json::array();
  uint32_t seed = 7;
  for (int p = 1; p <= count; ++p) {
    std::string text;
    while (text.size() < 2600) {
      seed = seed * 1103515245u + 12345u;
      text += fragments[(seed >> 16) % fragments.size()] + " ";
    }
    text += "Page " + std::to_string(p) + " ends with the word tailmark" + std::to_string(p) + ".";
    pages.push_back({{"page", p}, {"text", text}, {"heading", nullptr}, {"chapterStart", false}});
  }
  return pages;
}

TEST_F(EmbedCommand, PassagesLongerThanTheServerTakesAreEmbeddedFromTheirFirstPart) {
  settings(true, "nomic");
  const std::string doc = m_.new_document();
  m_.ok("index_document_content", {{"documentId", doc}, {"pages", book_pages(24)}});
  std::map<std::string, std::string> stored;
  for (const Json& row : Json::parse(
           m_.scalar("SELECT json_group_array(json_array(id, text)) FROM document_chunks WHERE "
                     "document_id = '" +
                     doc + "'"))) {
    stored[row[0]] = row[1];
  }
  server_.answer_embeddings();  // the fake's own limit: 512 tokens, as a server started plainly

  const commands::Reply reply = run("run-1", {doc});
  ASSERT_TRUE(reply.ok()) << reply.body;
  const Json result = Json::parse(reply.body);
  const auto passages = static_cast<int64_t>(stored.size());
  ASSERT_GT(passages, 32);  // three batches or more

  // Every input accepted is within the limit; a cut one is the start of a text to embed, cut
  // between words. The refused ones hold an input over it.
  size_t refused = 0;
  size_t over = 0;
  std::set<std::string> texts_to_embed;
  for (const auto& [id, text] : stored) texts_to_embed.insert(text);
  std::set<std::string> cut_seen;
  for (const auto& r : server_.requests()) {
    const Json inputs = r.json()["input"];
    bool too_large = false;
    for (const Json& input : inputs) {
      too_large = too_large || testing::fake_tokens(input.get<std::string>()) > 512;
    }
    if (too_large) {
      ++refused;
      continue;
    }
    for (const Json& input : inputs) {
      const std::string sent = input;
      bool starts_one = false;
      for (const auto& [id, text] : stored) {
        const std::string whole = "Book\n\n" + text;
        if (whole == sent) starts_one = true;
        if (whole.size() > sent.size() && whole.starts_with(sent)) {
          starts_one = true;
          cut_seen.insert(id);
          EXPECT_EQ(whole[sent.size()], ' ') << sent.substr(sent.size() - 20);
        }
      }
      EXPECT_TRUE(starts_one) << sent.substr(0, 60);
    }
  }
  for (const auto& [id, text] : stored) over += testing::fake_tokens("Book\n\n" + text) > 512;
  ASSERT_GT(over, stored.size() / 2) << "the fixture's passages are mostly over the limit";
  EXPECT_EQ(result, (Json{{"chunks", passages},
                          {"embedded", passages},
                          {"shortened", cut_seen.size()},
                          {"tokenLimit", 512}}));
  // The margin may cut a passage a little under the limit too.
  EXPECT_GE(cut_seen.size(), over);
  // One refusal of the first batch and one of the first long passage alone teach the run the
  // limit; a text that tokenises more densely may cost one more, not one per passage.
  EXPECT_GE(refused, 2u);
  EXPECT_LE(refused, 4u);
  EXPECT_LE(server_.requests().size(), static_cast<size_t>(passages / 16 + 1) + refused + 16);

  // Only the text sent was cut: the passages, their keyword index and what a citation shows
  // stay whole.
  for (const auto& [id, text] : stored) {
    EXPECT_EQ(m_.scalar("SELECT text FROM document_chunks WHERE id = '" + id + "'"), text);
  }
  const std::string last = "tailmark24";
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM document_chunks_fts WHERE document_chunks_fts MATCH '" +
                      last + "'"),
            "1");
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {doc}}}), coverage(passages, passages));
}

TEST_F(EmbedCommand, FailuresOtherThanATooLargeInputEndTheRunAtOnce) {
  const std::string doc = source("Alpha", 40);
  struct Case {
    std::string name;
    testing::ServerAccess access;
    std::optional<FakeReply> reply;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"wrong key", {.api_key = "sk-right"}, {}, "provider refused the request: Invalid API Key"},
      {"unknown model",
       {.models = {"other"}},
       {},
       "provider refused the request: model \"nomic\" not found, try pulling it first"},
      {"no embeddings served",
       {.embeddings = false},
       {},
       "provider refused the request: This server does not support embeddings. Start it with "
       "`--embeddings`"},
      {"forbidden",
       {},
       FakeReply::json(403, R"({"error":{"message":"Key not allowed for this model"}})"),
       "provider refused the request: Key not allowed for this model"},
      {"bad request",
       {},
       FakeReply::json(400, R"({"error":{"message":"'input' must be a string or list"}})"),
       "provider refused the request: 'input' must be a string or list"},
      {"loading",
       {},
       FakeReply::json(503, ""),
       "provider refused the request: 503 Service Unavailable"},
  };
  settings(true, "nomic");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_access(c.access);
    if (c.reply) server_.enqueue(kPath, *c.reply);
    const size_t before = server_.requests().size();
    EXPECT_EQ(run("run", {doc}).error_text(), "model error: " + c.want);
    EXPECT_EQ(server_.requests().size() - before, 1u);
  }
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM chunk_embeddings"), "0");
}

TEST_F(EmbedCommand, ATooLargeRefusalWithoutSizesSkipsThatPassageOnly) {
  settings(true, "nomic");
  const std::string doc = source("Alpha", 3);
  // Passage 1 is over the fake's 512 tokens; passage 2 goes through a proxy that refuses its
  // body without saying how large it may be.
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "tide" + std::to_string(i % 10) + " ";
  m_.sql("UPDATE document_chunks SET text = '" + long_text + "' WHERE id = '" + doc + "-1'");
  server_.enqueue(kPath, vectors(1, 10));            // passage 0 alone
  server_.enqueue(kPath, vectors(1, 20));            // passage 1 cut
  server_.enqueue(kPath, FakeReply::json(413, ""));  // passage 2

  const commands::Reply reply = run("run-1", {doc});
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(Json::parse(reply.body), (Json{{"chunks", 3},
                                           {"embedded", 2},
                                           {"shortened", 1},
                                           {"tokenLimit", 512},
                                           {"skipped", 1},
                                           {"skipReason", "413 Payload Too Large"}}));
  // The batch, passage 0, passage 1 whole and then cut, then the rest (passage 2) together.
  EXPECT_EQ(batch_sizes(), (std::vector<size_t>{3, 1, 1, 1, 1}));
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM chunk_embeddings WHERE chunk_id = '" + doc + "-2'"),
            "0");
  EXPECT_EQ(m_.scalar("SELECT hex(vec) FROM chunk_embeddings WHERE chunk_id = '" + doc + "-1'"),
            "0000A0410000803F");

  // The next run tries the skipped one again.
  server_.enqueue(kPath, vectors(1));
  EXPECT_EQ(Json::parse(run("run-2", {doc}).body), coverage(3, 3));
}

TEST_F(EmbedCommand, CancelDuringABatchEndsAfterItAndEarlierCancelsDoNothing) {
  settings(true, "nomic");
  const std::string doc = source("Alpha", 40);

  // A cancel before the run registered its id has no effect.
  m_.ok("llm_cancel", {{"requestId", "run-1"}});
  server_.enqueue(kPath, vectors(16));
  // The second reply waits until the server is released, after the cancel.
  FakeReply held = vectors(16);
  held.headers_after = std::chrono::seconds(30);
  server_.enqueue(kPath, held);
  server_.enqueue(kPath, vectors(8));

  std::future<commands::Reply> running =
      std::async(std::launch::async, [&] { return run("run-1", {doc}); });
  ASSERT_TRUE(server_.wait_for_requests(2));
  m_.ok("llm_cancel", {{"requestId", "run-1"}});
  server_.release();
  const commands::Reply reply = running.get();

  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(Json::parse(reply.body), coverage(40, 32));
  EXPECT_EQ(batch_sizes(), (std::vector<size_t>{16, 16}));
  ASSERT_EQ(progress().size(), 2u);
  EXPECT_EQ(progress()[1]["coverage"], coverage(40, 32));

  // The flag went with the run: the same id runs to the end next time.
  const commands::Reply again = run("run-1", {doc});
  EXPECT_EQ(Json::parse(again.body), coverage(40, 40));
  EXPECT_EQ(batch_sizes(), (std::vector<size_t>{16, 16, 8}));
}

}  // namespace
}  // namespace app_lib::commands
