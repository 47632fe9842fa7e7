// A book from import to a cited answer, through the commands only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "llm/credentials.h"
#include "support/fake_model_server.h"
#include "support/replies.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::ok;

using testing::FakeModelServer;
using testing::FakeReply;
using testing::TestCore;
namespace wire = testing::wire;

// The text of the passage the prompt numbered `n`.
std::string prompt_passage(const std::string& user, int n) {
  // Searching for the bracket, the number and the space together keeps [1] from matching [12]. A
  // passage is a title line, then its text, then an empty line, so for "[2] Title\nShips
  // sail.\n\n" the result is "Ships sail.".
  const size_t at = user.find("[" + std::to_string(n) + "] ");
  if (at == std::string::npos) return "<none>";
  const size_t text_at = user.find('\n', at) + 1;
  return user.substr(text_at, user.find("\n\n", text_at) - text_at);
}

TEST(AssistantEndToEnd, ImportedIndexedEmbeddedBookAnswersWithCitations) {
  auto store = std::make_shared<llm::MemoryCredentialStore>();
  // The store is shared by the whole process, so it is in place before the core is built and is
  // taken away again at the end.
  llm::set_credential_store(store);
  FakeModelServer server;
  {
    TestCore core;
    ok(core.call(
        "save_llm_settings",
        R"({"patch":{"enabled":true,"preset":"ollama","baseUrl":")" + server.base_url() +
            R"(","chatModel":"chat","embeddingModel":"emb","strict":true,"temperature":0.5}})"));

    const Json imported =
        ok(core.call("import_documents",
                     to_json_text(Json{
                         {"paths", {std::string(KESTROVAN_FIXTURES_DIR) + "/library/tiny.pdf"}}})));
    ASSERT_EQ(imported.size(), 1u);
    const std::string doc = imported[0]["document"]["id"];
    const std::string notebook = ok(core.call("create_notebook", R"({"title":"Sea"})"))["id"];
    ok(core.call("attach_document_to_notebook",
                 to_json_text(Json{{"notebookId", notebook}, {"documentId", doc}})));

    // Four pages, each its own chapter so that each becomes one passage.
    const std::vector<std::string> pages = {"Waves roll over sand.", "Ships sail by wind.",
                                            "Gulls cry at noon.", "Tides turn at dawn."};
    Json page_list = Json::array();
    for (size_t i = 0; i < pages.size(); ++i) {
      page_list.push_back({{"page", i + 1},
                           {"text", pages[i]},
                           {"heading", "Part " + std::to_string(i + 1)},
                           {"chapterStart", true}});
    }
    ok(core.call("index_document_content",
                 to_json_text(Json{{"documentId", doc}, {"pages", page_list}})));

    // Passage i gets the i-th unit vector; the question points at the last page only.
    server.enqueue(
        "/v1/embeddings",
        FakeReply::json(
            200, wire::embeddings({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})));
    const Json coverage = ok(core.call(
        "embed_documents", to_json_text(Json{{"requestId", "embed-1"}, {"documentIds", {doc}}})));
    // One passage for each of the four pages, and a vector for each of them.
    EXPECT_EQ(coverage["chunks"], 4);
    EXPECT_EQ(coverage["embedded"], 4);

    const std::string thread =
        ok(core.call("create_chat_thread",
                     to_json_text(Json{{"notebookId", notebook}, {"documentId", doc}})))["id"];
    server.enqueue("/v1/embeddings", FakeReply::json(200, wire::embeddings({{0, 0, 0, 1}})));
    // The reply cites [2] before [1] and breaks the sentence between two chunks. Numbering by
    // first use then has to swap the marks, which shows that the message is renumbered and not
    // merely passed on.
    server.enqueue("/v1/chat/completions",
                   FakeReply::sse({wire::chunk("Wind drives ships [2]"),
                                   wire::chunk(", and dawn turns the tide [1]."),
                                   wire::finish_chunk("stop"), std::string(wire::kDone)}));
    // "ships" is the only word of the question in the book: the keyword side finds page 2,
    // the vector side page 4.
    const Json answer = ok(core.call(
        "llm_ask",
        to_json_text(Json{
            {"question",
             {{"requestId", "ask-1"}, {"threadId", thread}, {"question", "What moves ships?"}}}})));

    const auto requests = server.requests();
    // The requests are the vectors of the passages, the vector of the question and the answer
    // itself. The thread has no earlier turn, so no request is spent on rewriting the question.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].json()["input"], Json::array({"What moves ships?"}));
    const std::string user = requests[2].json()["messages"].back()["content"];
    // Sorted because the rank of the two passages is not at issue here. The expected pair is
    // already in alphabetical order.
    std::vector<std::string> offered = {prompt_passage(user, 1), prompt_passage(user, 2)};
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{pages[1], pages[3]}));
    // Pages 1 and 3 match neither by word nor by vector, so they are not offered.
    EXPECT_EQ(prompt_passage(user, 3), "<none>");

    EXPECT_EQ(answer["content"], "Wind drives ships [1], and dawn turns the tide [2].");
    ASSERT_EQ(answer["citations"].size(), 2u);
    EXPECT_EQ(answer["citations"][0]["index"], 1);
    // Citation 1 carries the text that the prompt numbered 2, because the model named that one
    // first; the next citation is the reverse.
    EXPECT_EQ(answer["citations"][0]["text"], prompt_passage(user, 2));
    EXPECT_EQ(answer["citations"][1]["index"], 2);
    EXPECT_EQ(answer["citations"][1]["text"], prompt_passage(user, 1));
    // Ties each citation to its source page whichever rank it had. Pages count from 1 and the
    // vector from 0, hence the minus one.
    for (const Json& c : answer["citations"]) {
      const int64_t page = c["pageStart"];
      EXPECT_EQ(c["text"], pages[static_cast<size_t>(page - 1)]);
      EXPECT_EQ(c["heading"], "Part " + std::to_string(page));
      EXPECT_EQ(c["documentId"], doc);
    }

    std::string streamed;
    for (const auto& [event, payload] : core.events().events()) {
      // Other kinds of event may be recorded as well, and their payloads need not hold the keys
      // read below.
      if (event != "llm-delta") continue;
      const Json delta = Json::parse(payload);
      EXPECT_EQ(delta["requestId"], "ask-1");
      streamed += delta["text"].get<std::string>();
    }
    // The deltas keep the numbers that the model wrote. Just the returned and stored message is
    // renumbered, so the two texts differ on purpose.
    EXPECT_EQ(streamed, "Wind drives ships [2], and dawn turns the tide [1].");
    const Json stored = ok(core.call("list_chat_messages", R"({"threadId":")" + thread + "\"}"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], answer);
  }
  // Done after the inner scope has destroyed the core, so that nothing in it is left without a
  // store, and so that later tests do not inherit this one.
  llm::set_credential_store(nullptr);
}

}  // namespace
}  // namespace app_lib::commands
