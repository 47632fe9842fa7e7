/*
 * Drives the model settings, model listing and cancel commands with JSON text in and out, and
 * checks whole replies or exact error texts. Each test has its own core and an in-memory
 * credential store, while a fake HTTP server plays the provider and records the requests it gets.
 * A test that lists models first points a profile at that server, through save() or by writing
 * llm.json itself. The recorded requests then show which address and which key the command used.
 */
#include "commands/llm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "llm/credentials.h"
#include "log.h"
#include "support/fake_model_server.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::TestCore;
namespace wire = testing::wire;

// The credential store is shared state outside the core. The constructor body installs it once
// store_ and core_ both exist, and the destructor body takes it out before either is destroyed, so
// no test leaves its store to the next one.
class LlmCommands : public ::testing::Test {
 protected:
  LlmCommands() { llm::set_credential_store(store_); }
  ~LlmCommands() override { llm::set_credential_store(nullptr); }

  // Splices its arguments into the JSON unescaped, so they must hold no quotes or backslashes of
  // their own. `extra` follows the last field directly and therefore has to begin with a comma, as
  // in `,"apiKey":"k"`. A refused save is recorded as a failure, but the calling test goes on.
  std::string save(const std::string& preset, const std::string& base,
                   const std::string& extra = "") {
    const auto reply =
        core_.call("save_llm_settings",
                   R"({"patch":{"enabled":true,"preset":")" + preset + R"(","baseUrl":")" + base +
                       R"(","chatModel":"c","embeddingModel":"e","strict":true,"temperature":0.2)" +
                       extra + "}}");
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.body;
  }

  // Kept here as well as installed, so that a test can look up which key was stored under which
  // preset name.
  std::shared_ptr<llm::MemoryCredentialStore> store_ =
      std::make_shared<llm::MemoryCredentialStore>();
  TestCore core_;
};

// Pins the defaults of a fresh data directory. The text is compared whole, so a renamed, added or
// reordered field fails here too.
TEST_F(LlmCommands, SettingsViewWithoutAFile) {
  const auto reply = core_.call("llm_settings");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.body,
            R"({"enabled":false,"preset":"ollama","baseUrl":"http://localhost:11434/v1",)"
            R"("chatModel":"","embeddingModel":"","translationModel":"","translationPrompt":"",)"
            R"("translationRequest":"auto","hasApiKey":false,"translationProvider":"google",)"
            R"("translationPreset":"","strict":true,"answerLanguage":"","temperature":0.2,)"
            R"("translationTarget":null})");
}

TEST_F(LlmCommands, SaveAnswersTheViewAndNeverTheKey) {
  // The blanks around the address must be gone from the view. translationModel stays empty, yet
  // translationTarget names model "c": with no model of its own, translation falls back to the
  // chat model and its address.
  const std::string body =
      save("ollama", " http://localhost:11434/v1 ", R"(,"apiKey":"sk-secret")");
  EXPECT_EQ(body,
            R"({"enabled":true,"preset":"ollama","baseUrl":"http://localhost:11434/v1",)"
            R"("chatModel":"c","embeddingModel":"e","translationModel":"","translationPrompt":"",)"
            R"("translationRequest":"auto","hasApiKey":true,"translationProvider":"google",)"
            R"("translationPreset":"","strict":true,"answerLanguage":"","temperature":0.2,)"
            R"("translationTarget":{"baseUrl":"http://localhost:11434/v1","model":"c"}})");
  EXPECT_EQ(core_.call("llm_settings").body, body);
  // Reads the raw file, because the view only reports hasApiKey. The key belongs in the credential
  // store, under the preset's name, and not in the settings on disk.
  std::ifstream in(core_.data_dir() / "llm.json");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("sk-secret"), std::string::npos);
  EXPECT_EQ(store_->entries().at("ollama"), "sk-secret");
}

TEST_F(LlmCommands, SaveErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  };
  // The cases go from the outside in: the argument itself, its type, a required field, a field's
  // type, and last a well-formed patch whose value is refused. That last one has another prefix,
  // "invalid input", since it got past parsing.
  const Case cases[] = {
      {"no patch", "{}",
       "invalid args `patch` for command `save_llm_settings`: command save_llm_settings missing "
       "required key patch"},
      {"patch not an object", R"({"patch":"x"})",
       "invalid args `patch` for command `save_llm_settings`: invalid type: string \"x\", expected "
       "struct LlmSettingsPatch"},
      {"missing field", R"({"patch":{"preset":"ollama"}})",
       "invalid args `patch` for command `save_llm_settings`: missing field `enabled`"},
      {"wrong type", R"({"patch":{"enabled":true,"temperature":"warm"}})",
       "invalid args `patch` for command `save_llm_settings`: invalid type: string \"warm\", "
       "expected a number"},
      {"blank base address",
       R"({"patch":{"enabled":true,"preset":"ollama","baseUrl":" ","chatModel":"","embeddingModel":"","strict":true,"temperature":0}})",
       "invalid input: a base URL is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = core_.call("save_llm_settings", c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), c.want);
  }
  // Checked after all cases: a refused patch must not leave a settings file behind.
  EXPECT_FALSE(std::filesystem::exists(core_.data_dir() / "llm.json"));
}

TEST_F(LlmCommands, ModelsOfThePresetInUse) {
  FakeModelServer server;
  save("ollama", server.base_url(), R"(,"apiKey":"k-in-use")");
  // A standing reply serves repeated requests, which the five calls below need; enqueue() is used
  // elsewhere for replies given in sequence.
  server.set_standing(
      "/v1/models",
      FakeReply::json(
          200, R"({"data":[{"id":"b","architecture":{"output_modalities":["text"]},)"
               R"("context_length":4096,"pricing":{"prompt":"0.0000015","completion":"0.000002"},)"
               R"("reasoning":{"mandatory":true}},{"id":"a"}]})"));
  // Five ways to mean the preset in use: argument absent, null, empty, only blanks, and its own
  // name with padding.
  for (const char* args : {"{}", R"({"preset":null})", R"({"preset":""})", R"({"preset":"  "})",
                           R"({"preset":" ollama "})"}) {
    SCOPED_TRACE(args);
    const auto reply = core_.call("llm_models", args);
    ASSERT_TRUE(reply.ok()) << reply.body;
    // The server lists b before a, and the answer is sorted by id. Prices go from one token to a
    // million: 0.0000015 * 1,000,000 = 1.5. Model a states nothing but its id, so its kind is
    // "unknown" and its numbers are null, not zero.
    EXPECT_EQ(
        reply.body,
        R"([{"id":"a","kind":"unknown","context":null,"inputPrice":null,"outputPrice":null,"reasonsByDefault":false},)"
        R"({"id":"b","kind":"chat","context":4096,"inputPrice":1.5,"outputPrice":2.0,"reasonsByDefault":true}])");
  }
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("authorization"), "Bearer k-in-use");
}

// A provider that echoes the Authorization header, in a refusal and in its model ids: neither
// the answer nor the log carries the key.
TEST_F(LlmCommands, ModelsNeverRepeatTheKey) {
  const std::string echo(FakeReply::kAuthorization);
  FakeModelServer server;
  save("ollama", server.base_url(), R"(,"apiKey":"sk-echoed-key")");
  server.enqueue("/v1/models",
                 FakeReply::json(401, R"({"error":{"message":"Incorrect API key provided: )" +
                                          echo + R"("}})"));
  EXPECT_EQ(core_.call("llm_models").error_text(),
            "model error: provider refused the request: Incorrect API key provided: ***");

  // Installed only now, so the records checked below come from the second call alone.
  log::CapturingSink logs;
  // One listing sends two requests to this path. The first reply holds the models and the second
  // is a refusal, which must not fail the command but does reach the log.
  server.enqueue("/v1/models", FakeReply::json(200, wire::models({"m-" + echo, "sk-echoed-key"})));
  server.enqueue("/v1/models", FakeReply::json(400, R"({"error":{"message":"unknown filter for )" +
                                                        echo + R"("}})"));
  const auto reply = core_.call("llm_models");
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.body.find("sk-echoed-key"), std::string::npos) << reply.body;
  // The id is masked in place; the model is not dropped from the list.
  EXPECT_NE(reply.body.find(R"("id":"m-***")"), std::string::npos) << reply.body;
  const auto records = logs.records();
  // Without this, an empty log would let the loop below pass with nothing checked.
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) EXPECT_EQ(r.message.find("sk-echoed-key"), std::string::npos);
}

TEST_F(LlmCommands, ModelsOfAnotherPresetsProfile) {
  FakeModelServer in_use;
  FakeModelServer studio;
  // The order of the saves matters: the later one makes ollama the preset in use, while lmstudio
  // keeps its address and key as a stored profile.
  save("lmstudio", studio.base_url(), R"(,"apiKey":"k-studio")");
  save("ollama", in_use.base_url(), R"(,"apiKey":"k-ollama")");
  studio.set_standing("/v1/models", FakeReply::json(200, wire::models({"s1"})));

  const auto reply = core_.call("llm_models", R"({"preset":" lmstudio "})");
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)[0]["id"], "s1");
  EXPECT_TRUE(in_use.requests().empty());
  // Both requests of the listing go to the named preset's server, and the one in use hears
  // nothing.
  ASSERT_EQ(studio.requests().size(), 2u);
  EXPECT_EQ(studio.requests()[0].header("authorization"), "Bearer k-studio");

  const auto missing = core_.call("llm_models", R"({"preset":" openrouter "})");
  EXPECT_EQ(missing.error_text(),
            "invalid input: openrouter has not been set up under Assistant yet");
  const auto wrong_type = core_.call("llm_models", R"({"preset":5})");
  EXPECT_EQ(wrong_type.error_text(),
            "invalid args `preset` for command `llm_models`: invalid type: integer `5`, expected a "
            "string");
}

TEST_F(LlmCommands, ModelsOfThePresetInUseIgnoreItsOlderProfile) {
  FakeModelServer server;
  // Written by hand to make the top-level address differ from the one in ollama's own profile. The
  // top-level address must win; the profile's points at a port where no server of this test
  // listens.
  std::ofstream(core_.data_dir() / "llm.json")
      << R"({"preset":"ollama","baseUrl":")" << server.base_url()
      << R"(","profiles":{"ollama":{"baseUrl":"http://127.0.0.1:1/v1"}}})";
  server.set_standing("/v1/models", FakeReply::json(200, wire::models({"m"})));
  const auto reply = core_.call("llm_models", R"({"preset":"ollama"})");
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(LlmCommands, ModelsFailureIsTheModelError) {
  FakeModelServer server;
  save("ollama", server.base_url());
  // A refusal of the first request fails the whole command, unlike one of the second request.
  server.enqueue("/v1/models", FakeReply::json(401, R"({"error":{"message":"Invalid API key"}})"));
  EXPECT_EQ(core_.call("llm_models").error_text(),
            "model error: provider refused the request: Invalid API key");
}

TEST_F(LlmCommands, CancelAnswersNull) {
  // An unknown id is no error, so a cancel that arrives after its request has ended does no harm.
  EXPECT_EQ(core_.call("llm_cancel", R"({"requestId":"never-begun"})").body, "null");
  // begin() registers the id and hands back the flag that cancelling sets.
  auto flag = core_.llm().begin("running");
  EXPECT_EQ(core_.call("llm_cancel", R"({"requestId":"running"})").body, "null");
  EXPECT_TRUE(flag->load());
}

}  // namespace
}  // namespace app_lib::commands
