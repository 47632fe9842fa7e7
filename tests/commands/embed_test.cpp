#include <gtest/gtest.h>

#include <future>
#include <memory>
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

TEST_F(EmbedCommand, PassagesTheServerRefusesAloneAreSkippedCountedAndTriedAgainNextRun) {
  settings(true, "nomic");
  const std::string doc = source("Alpha", 20);
  const std::string long_text(400, 'x');
  for (const int i : {3, 17}) {
    m_.sql("UPDATE document_chunks SET text = '" + long_text + "' WHERE id = '" + doc + "-" +
           std::to_string(i) + "'");
  }
  server_.set_limits({.embedding_input_chars = 300});
  server_.answer_embeddings();

  const commands::Reply reply = run("run-1", {doc});
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string reason =
      "input (102 tokens) is too large to process. increase the physical batch size (current "
      "batch size: 512)";
  EXPECT_EQ(reply.body,
            R"({"chunks":20,"embedded":18,"skipped":2,"skipReason":")" + reason + "\"}");
  // Each refused batch is sent again passage by passage; the skipped one is not asked again
  // within the run.
  std::vector<size_t> want(1, 16);
  want.resize(17, 1);
  want.push_back(4);
  want.resize(22, 1);
  EXPECT_EQ(batch_sizes(), want);
  ASSERT_EQ(progress().size(), 2u);
  EXPECT_EQ(progress()[0]["coverage"], coverage(20, 15));
  EXPECT_EQ(progress()[1]["coverage"], coverage(20, 18));
  // Passages sent alone keep their own vectors: "Alpha\n\nAlpha 4" is 14 characters.
  EXPECT_EQ(m_.scalar("SELECT hex(vec) FROM chunk_embeddings WHERE chunk_id = '" + doc + "-4'"),
            "000060410000803F");
  EXPECT_EQ(m_.scalar("SELECT count(*) FROM chunk_embeddings WHERE chunk_id IN ('" + doc +
                      "-3', '" + doc + "-17')"),
            "0");

  // The next run tries the two again; once the server takes them, nothing is skipped.
  EXPECT_EQ(Json::parse(run("run-2", {doc}).body)["skipped"], 2);
  EXPECT_EQ(server_.requests()[22].json()["input"].size(), 2u);
  server_.set_limits({});
  EXPECT_EQ(Json::parse(run("run-3", {doc}).body), coverage(20, 20));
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
