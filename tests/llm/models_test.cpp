/*
 * Checks the path from a model list's JSON to the sorted list a caller gets. parse_models turns
 * one body into entries or an error text, and merge adds a second list to a first; both are tested
 * directly. list_models asks the same path twice, joins the answers and sorts them by id, and the
 * ListModels fixture runs it against a fake server. Replies are queued in the order of the
 * requests: the general list first, the embedding models second. A bad first list fails the call,
 * while a refused second one is merely logged.
 */
#include "llm/models.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "log.h"
#include "support/fake_model_server.h"

namespace app_lib::llm::provider {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
namespace wire = testing::wire;

// Wraps one entry as a complete reply and returns what it parses to. A function that returns a
// value cannot use the ASSERT macros, so a parse error is recorded with ADD_FAILURE and an empty
// ModelInfo goes back; the test then goes on and fails at its own comparison as well.
ModelInfo only_model(const std::string& entry) {
  auto parsed = parse_models(R"({"data":[)" + entry + "]}");
  if (auto* err = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << *err;
    return {};
  }
  const auto& list = std::get<std::vector<ModelInfo>>(parsed);
  EXPECT_EQ(list.size(), 1u);
  // The size check above does not stop the function, so an empty list must not be indexed.
  return list.empty() ? ModelInfo{} : list[0];
}

TEST(ModelInfo, ConvertsEntries) {
  struct Case {
    const char* name;
    const char* entry;
    const char* want;  // the ModelInfo's JSON
  };
  // The output is compared as text, which pins the member order and the nulls for absent values.
  // One "embedding" or "embeddings" modality makes the kind embedding even beside text; other
  // non-empty lists give chat, and an empty or absent list gives unknown. Prices arrive as strings
  // per token and leave per million, so "0.000003" becomes 3.0; a string that does not parse, even
  // for a leading blank, becomes null and not an error. A mandatory flag outweighs default_enabled
  // false.
  const Case cases[] = {
      {"bare id", R"({"id":"m"})",
       R"({"id":"m","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"embeddings modality", R"({"id":"e","architecture":{"output_modalities":["embeddings"]}})",
       R"({"id":"e","kind":"embedding","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"text and embeddings",
       R"({"id":"e","architecture":{"output_modalities":["text","embedding"]}})",
       R"({"id":"e","kind":"embedding","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"modality case matters",
       R"({"id":"c","architecture":{"output_modalities":["text","Embedding"]}})",
       R"({"id":"c","kind":"chat","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"text and image", R"({"id":"c","architecture":{"output_modalities":["text","image"]}})",
       R"({"id":"c","kind":"chat","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"empty modalities", R"({"id":"u","architecture":{"output_modalities":[]}})",
       R"({"id":"u","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"architecture without modalities", R"({"id":"u","architecture":{}})",
       R"({"id":"u","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"nulls",
       R"({"id":"n","architecture":null,"pricing":null,"context_length":null,"reasoning":null})",
       R"({"id":"n","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"context", R"({"id":"c","context_length":131072})",
       R"({"id":"c","kind":"unknown","context":131072,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"prices per million",
       R"({"id":"p","pricing":{"prompt":"0.000003","completion":"0.000015"}})",
       R"({"id":"p","kind":"unknown","context":null,"inputPrice":3.0,"outputPrice":15.0,"reasonsByDefault":false})"},
      {"zero and negative prices", R"({"id":"p","pricing":{"prompt":"0","completion":"-1"}})",
       R"({"id":"p","kind":"unknown","context":null,"inputPrice":0.0,"outputPrice":-1000000.0,"reasonsByDefault":false})"},
      {"unparseable prices", R"({"id":"p","pricing":{"prompt":" 1","completion":"free"}})",
       R"({"id":"p","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"default enabled", R"({"id":"r","reasoning":{"default_enabled":true}})",
       R"({"id":"r","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":true})"},
      {"mandatory", R"({"id":"r","reasoning":{"mandatory":true,"default_enabled":false}})",
       R"({"id":"r","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":true})"},
      {"empty reasoning", R"({"id":"r","reasoning":{}})",
       R"({"id":"r","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
      {"unknown members ignored, also twice", R"({"id":"x","object":"model","object":"model"})",
       R"({"id":"x","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json(only_model(c.entry)).dump(), c.want);
  }
  // 0.0000015 per token is 1.5 per million.
  EXPECT_DOUBLE_EQ(*only_model(R"({"id":"p","pricing":{"prompt":"0.0000015"}})").input_price, 1.5);
}

TEST(ModelInfo, OneBadEntryFailsTheList) {
  struct Case {
    const char* name;
    const char* body;
  };
  // Values of the wrong type or out of range fail the whole list, unlike an unparseable price
  // string, which is dropped. 4294967296 is 2^32, one more than an unsigned 32-bit number holds. A
  // repeated member is an error when the parser reads it, as with id and data, whereas the unknown
  // "object" above may come twice.
  const Case cases[] = {
      {"not json", "<html>"},
      {"no data", R"({"object":"list"})"},
      {"data not an array", R"({"data":{}})"},
      {"entry without id", R"({"data":[{"id":"a"},{"name":"b"}]})"},
      {"id not a string", R"({"data":[{"id":5}]})"},
      {"negative context", R"({"data":[{"id":"a","context_length":-1}]})"},
      {"context beyond 32 bits", R"({"data":[{"id":"a","context_length":4294967296}]})"},
      {"fractional context", R"({"data":[{"id":"a","context_length":1.5}]})"},
      {"price as a number", R"({"data":[{"id":"a","pricing":{"prompt":0.1}}]})"},
      {"reasoning flag not a boolean", R"({"data":[{"id":"a","reasoning":{"mandatory":"yes"}}]})"},
      {"modality not a string",
       R"({"data":[{"id":"a","architecture":{"output_modalities":[1]}}]})"},
      {"id given twice", R"({"data":[{"id":"a","id":"b"}]})"},
      {"data given twice", R"({"data":[],"data":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_models(c.body);
    // Must stop the test here, because std::get throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_FALSE(std::get<std::string>(parsed).empty());
  }
}

// Builds entries with nothing but an id, for tests where the other members do not matter.
std::vector<ModelInfo> models(std::vector<std::string> ids) {
  std::vector<ModelInfo> out;
  for (auto& id : ids) {
    ModelInfo m;
    m.id = std::move(id);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> ids(const std::vector<ModelInfo>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

TEST(Merge, AddsOnlyIdsTheFirstListLacks) {
  // m2 of the second list is dropped because the first has it, but both e1 stay: ids are looked up
  // in the first list as it was before the merge, and repeats inside either list are kept.
  auto first = models({"m1", "m2", "m2"});
  merge(first, models({"m2", "e1", "e1"}));
  EXPECT_EQ(ids(first), (std::vector<std::string>{"m1", "m2", "m2", "e1", "e1"}));
}

class ListModels : public ::testing::Test {
 protected:
  // Sets no more than the address and the key, so listing has to work before an embedding model is
  // chosen.
  settings::LlmSettings settings() const {
    settings::LlmSettings s;
    s.base_url = server_.base_url();
    s.api_key = "sk-list";
    return s;
  }
  FakeModelServer server_;
};

TEST_F(ListModels, AsksTwiceJoinsAndOrdersById) {
  // m2 comes in both replies, with a context in the first one alone, so the entry that survives
  // shows which list wins.
  server_.enqueue("/v1/models",
                  FakeReply::json(200, R"({"data":[{"id":"m2","context_length":8},{"id":"m1"}]})"));
  server_.enqueue("/v1/models",
                  FakeReply::json(200, R"({"data":[{"id":"m2"},{"id":"e1"},{"id":"e1"}]})"));
  auto list = list_models(settings());
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"e1", "e1", "m1", "m2"}));
  // m2 sorts last, hence index 3.
  EXPECT_EQ((*list)[3].context, 8u);  // the first list's entry

  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "GET");
  // The first request carries no filter; the second differs from it in the query, not in the path.
  EXPECT_EQ(got[0].query, "");
  EXPECT_EQ(got[1].path, "/v1/models");
  EXPECT_EQ(got[1].query, "output_modalities=embeddings");
  EXPECT_EQ(got[1].header("authorization"), "Bearer sk-list");
}

TEST_F(ListModels, OrdersBytewise) {
  server_.enqueue("/v1/models", FakeReply::json(200, wire::models({"b", "A", "a", "a/b", "a-b"})));
  server_.enqueue("/v1/models", FakeReply::json(200, wire::models({})));
  auto list = list_models(settings());
  ASSERT_TRUE(list);
  // Order by byte value: "A" (0x41) comes before "a" (0x61), a prefix before the longer id, and
  // "-" (0x2d) before "/" (0x2f). A locale-aware or case-blind sort would give another order.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"A", "a", "a-b", "a/b", "b"}));
}

TEST_F(ListModels, EmbeddingListRefusedIsAWarningOnly) {
  // Has to exist before list_models runs, or the warning would not be captured.
  log::CapturingSink logs;
  server_.enqueue("/v1/models", FakeReply::json(200, wire::models({"z", "m"})));
  server_.enqueue("/v1/models",
                  FakeReply::json(400, R"({"error":{"message":"unknown parameter"}})"));
  auto list = list_models(settings());
  ASSERT_TRUE(list) << list.error().text();
  // The first list is still sorted when there is nothing to join to it.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"m", "z"}));
  EXPECT_EQ(logs.messages("app_lib::llm::provider"),
            (std::vector<std::string>{"the endpoint would not list embedding models: model error: "
                                      "provider refused the request: unknown parameter"}));
}

TEST_F(ListModels, FirstListFailures) {
  server_.enqueue("/v1/models",
                  FakeReply::json(200, R"({"data":[{"id":"a","context_length":-1}]})"));
  auto bad = list_models(settings());
  ASSERT_FALSE(bad);
  // Just the start is compared; what follows is the parser's own detail.
  EXPECT_TRUE(bad.error().text().starts_with(
      "model error: the endpoint did not return a model list: error decoding response body: "))
      << bad.error().text();
  // After a bad first list the second request is not sent, so one queued reply was enough and none
  // is left over for the calls below.
  EXPECT_EQ(server_.requests().size(), 1u);

  // Two empty lists are a valid answer: the result is a success without entries, not an error.
  server_.enqueue("/v1/models", FakeReply::json(200, R"({"data":[]})"));
  server_.enqueue("/v1/models", FakeReply::json(200, R"({"data":[]})"));
  auto empty = list_models(settings());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace app_lib::llm::provider
