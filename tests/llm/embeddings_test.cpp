/*
 * Checks how texts become vectors: a prefix chosen by model name and role, a cut to a byte length,
 * a limit learnt from refusals, a reply put back into the order of the texts, and the request as a
 * whole. The pure functions are driven by tables whose rows are traced, so a failure tells which
 * row broke. The tests on the Embed fixture go to a fake server instead: replies are queued first,
 * embed is called, then the recorded requests are read. Error texts are spelled out, so rewording
 * one breaks a test here.
 */
#include "llm/embeddings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_model_server.h"

namespace app_lib::llm::provider {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
namespace wire = testing::wire;

TEST(Prepare, PrefixesForTheE5Family) {
  struct Case {
    const char* model;
    TextRole role;
    std::vector<std::string> want;
  };
  const std::vector<std::string> texts = {"What is entropy?", "b"};
  // Letter case and an owner part before the slash do not matter, so E5-Base and
  // intfloat/multilingual-e5-small both get a prefix. The e5-mistral names contain e5 as well but
  // expect the texts unchanged, so a plain search for e5 in the name would fail here.
  const Case cases[] = {
      {"intfloat/multilingual-e5-small",
       TextRole::kQuestion,
       {"query: What is entropy?", "query: b"}},
      {"multilingual-e5-large", TextRole::kPassage, {"passage: What is entropy?", "passage: b"}},
      {"E5-Base", TextRole::kQuestion, {"query: What is entropy?", "query: b"}},
      {"E5-mistral-7b-instruct", TextRole::kQuestion, texts},
      {"e5-mistral-7b-instruct", TextRole::kPassage, texts},
      {"bge-m3", TextRole::kQuestion, texts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(prepare(c.model, c.role, texts), c.want);
  }
}

TEST(FirstPart, CutsBetweenWordsWithinTheLength) {
  struct Case {
    const char* name;
    std::string text;
    size_t max;
    std::string want;
  };
  // The length counts bytes. With 12 the cut falls after "tides turn a", so the text goes back to
  // the last blank and loses the half word; with 10 the cut falls at a word's end and nothing more
  // is lost. In the row with one long word the nearest blank is at byte 1 of 10, and the word is
  // split rather than leaving just "a".
  const Case cases[] = {
      {"fits", "tides turn", 10, "tides turn"},
      {"after the last whole word", "tides turn at dawn", 12, "tides turn"},
      {"blanks before the cut dropped", "tides  \n turn at", 9, "tides"},
      {"a word ending at the length", "tides turn at", 10, "tides turn"},
      {"no blank in the second half", "a verylongwordwithoutblanks", 10, "a verylong"},
      // "é" is two bytes: the cut goes before it, not inside it.
      {"not inside a character", "tid\xc3\xa9s", 4, "tid"},
      {"nothing fits", "tides", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_part(c.text, c.max), c.want);
  }
}

TEST(InputLimit, LearnsTheLimitAndTheDensestTextFromRefusals) {
  // One object takes three refusals in turn, so the later expectations rest on the earlier calls;
  // reordering them changes the numbers.
  InputLimit limit;
  EXPECT_EQ(limit.max_bytes(), std::nullopt);
  EXPECT_EQ(limit.tokens(), 0u);
  // 4,000 bytes refused as 1,000 tokens over a limit of 500: cut to about half, with the margin.
  EXPECT_EQ(limit.learn(4000, {1000, 500}), 1800u);
  // 4,000 bytes for 1,000 tokens are 4 bytes a token; 500 tokens then give 2,000 bytes, and nine
  // tenths of that are the 1,800.
  EXPECT_EQ(limit.tokens(), 500u);
  EXPECT_EQ(limit.max_bytes(), 1800u);
  // A denser text (3 bytes per token) lowers what later texts may be; a sparser one does not.
  EXPECT_EQ(limit.learn(1800, {600, 500}), 1350u);
  EXPECT_EQ(limit.max_bytes(), 1350u);
  // This text has 5 bytes a token, so its own retry length is 1,000 * 100 / 200 * 0.9 = 450. Later
  // texts are still held to the densest ratio seen, 3 bytes a token, now with the lower token
  // limit: 3 * 100 * 0.9 = 270.
  EXPECT_EQ(limit.learn(1000, {200, 100}), 450u);
  EXPECT_EQ(limit.tokens(), 100u);
  EXPECT_EQ(limit.max_bytes(), 270u);
  // Always shorter than what was refused, however close the sizes.
  EXPECT_EQ(InputLimit().learn(100, {101, 100}), 89u);
}

TEST(ParseEmbeddings, OrdersByIndex) {
  struct Case {
    const char* name;
    const char* reply;
    size_t expected;
    std::vector<Vector> want;
  };
  // A usable index decides a vector's place, otherwise its position in data does. A negative or
  // fractional index is treated like a missing one, while a whole one that is repeated or too
  // large is an error, tested below. The values are exact in float, so vectors can be compared
  // with ==.
  const Case cases[] = {
      {"indices out of order",
       R"({"data":[{"index":2,"embedding":[2]},{"index":0,"embedding":[0]},{"index":1,"embedding":[1]}]})",
       3,
       {{0}, {1}, {2}}},
      {"no indices keep data order",
       R"({"data":[{"embedding":[0.25,1]},{"embedding":[-3]}]})",
       2,
       {{0.25f, 1}, {-3}}},
      {"bad index counts as position",
       R"({"data":[{"index":-1,"embedding":[0]},{"index":1.5,"embedding":[1]}]})",
       2,
       {{0}, {1}}},
      {"empty vector accepted", R"({"data":[{"embedding":[]}]})", 1, {{}}},
      {"nothing asked, nothing answered", R"({"data":[]})", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = parse_embeddings(Json::parse(c.reply), c.expected);
    // Leaves the test at the first bad row, since *out below needs a value. The streamed error()
    // is evaluated on failure alone.
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, c.want);
  }
}

TEST(ParseEmbeddings, Failures) {
  struct Case {
    const char* name;
    const char* reply;
    size_t expected;
    const char* want;
  };
  // One bad element fails the whole reply instead of being skipped. In the row with index 0 twice
  // the count of three is right, but text 1 would be left without a vector.
  const Case cases[] = {
      {"no data", R"({"object":"list"})", 1, "the endpoint returned no embeddings"},
      {"data an object", R"({"data":{}})", 1, "the endpoint returned no embeddings"},
      {"reply an array", R"([])", 1, "the endpoint returned no embeddings"},
      {"entry without vector", R"({"data":[{"index":0}]})", 1,
       "an embedding entry carried no vector"},
      {"entry not an object", R"({"data":[[1,2]]})", 1, "an embedding entry carried no vector"},
      {"vector a string", R"({"data":[{"embedding":"0.1"}]})", 1,
       "an embedding entry carried no vector"},
      {"null element", R"({"data":[{"embedding":[0.1,null]}]})", 1,
       "an embedding contained a non-number"},
      {"string element", R"({"data":[{"embedding":["0.1"]}]})", 1,
       "an embedding contained a non-number"},
      {"too few", R"({"data":[{"embedding":[1]},{"embedding":[2]}]})", 3,
       "asked for 3 embeddings and received 2"},
      {"sixteen asked, fifteen given",
       R"({"data":[{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]},{"embedding":[1]}]})",
       16, "asked for 16 embeddings and received 15"},
      {"repeated index",
       R"({"data":[{"index":0,"embedding":[1]},{"index":0,"embedding":[2]},{"index":2,"embedding":[3]}]})",
       3, "the endpoint returned embeddings with repeated or missing indices"},
      {"index beyond the texts", R"({"data":[{"index":5,"embedding":[1]}]})", 1,
       "the endpoint returned embeddings with repeated or missing indices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = parse_embeddings(Json::parse(c.reply), c.expected);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), std::string("model error: ") + c.want);
  }
}

// GoogleTest builds a new fixture, and with it a new server, for each test, so no queued reply or
// recorded request passes from one test to the next.
class Embed : public ::testing::Test {
 protected:
  // Shares its name with the namespace settings. The settings:: inside still finds the namespace,
  // because lookup of a name before :: ignores functions.
  settings::LlmSettings settings(std::string model = "multilingual-e5-small") const {
    settings::LlmSettings s;
    s.enabled = true;
    s.base_url = server_.base_url();
    s.embedding_model = std::move(model);
    s.api_key = "sk-e";
    return s;
  }
  FakeModelServer server_;
};

TEST_F(Embed, OneRequestWithPreparedTexts) {
  server_.enqueue("/v1/embeddings", FakeReply::json(200, wire::embeddings({{0.5f, 1}, {2, 3}})));
  // The blanks around the model name must be gone both when the prefix is chosen and in the body
  // sent.
  auto out = embed(settings("  multilingual-e5-small "), {"a", "b"}, TextRole::kPassage);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, (std::vector<Vector>{{0.5f, 1}, {2, 3}}));
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  // Compared as text, so the order of the members counts too: input before model.
  EXPECT_EQ(got[0].body,
            R"({"input":["passage: a","passage: b"],"model":"multilingual-e5-small"})");
  EXPECT_EQ(got[0].header("authorization"), "Bearer sk-e");
}

TEST_F(Embed, RefusedOrUnreadable) {
  server_.enqueue("/v1/embeddings",
                  FakeReply::json(404, R"({"error":{"message":"model not found"}})"));
  EXPECT_EQ(embed(settings(), {"a"}, TextRole::kQuestion).error().text(),
            "model error: provider refused the request: model not found");
  // A success status with a body that is not JSON takes the other way to fail; the end of its
  // message is left open.
  server_.enqueue("/v1/embeddings", FakeReply::text(200, "text/plain", "oops"));
  const auto unreadable = embed(settings(), {"a"}, TextRole::kQuestion);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with("model error: unreadable embedding response: "))
      << unreadable.error().text();
}

TEST_F(Embed, NoModelOrNoTexts) {
  auto s = settings();
  EXPECT_TRUE(embed(s, {}, TextRole::kQuestion)->empty());
  s.embedding_model = "   ";
  // The model is checked before the texts: an empty list with a blank model name is an error, not
  // an empty result as above.
  EXPECT_EQ(embed(s, {}, TextRole::kQuestion).error().text(),
            "model error: no embedding model is selected");
  s = settings();
  // Disabled settings count as having no model, although a name is set.
  s.enabled = false;
  EXPECT_EQ(embed(s, {"a"}, TextRole::kQuestion).error().text(),
            "model error: no embedding model is selected");
  // None of the three calls may send a request, which is why no reply was queued.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace app_lib::llm::provider
