/*
 * Drives the translate_text command end to end against two fake HTTP servers, one playing the web
 * translator and one playing an OpenAI-style model server. Each test saves settings, queues the
 * replies it expects to be used, translates, and then checks the answer together with the requests
 * that each server recorded. Those request counts prove which engine was chosen, whether the cache
 * answered, and whether a fallback took place. Replies must be queued before the call that uses
 * them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "json.h"
#include "llm/credentials.h"
#include "map_fixture.h"
#include "support/fake_model_server.h"

namespace app_lib::commands {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::MapFixture;
namespace wire = testing::wire;

constexpr const char* kWebPath = "/translate_a/single";

// Gives the exact default prompt for a target language, named in English: target en puts "English"
// in all four places. The tests compare it in full, so any change to the wording or the three line
// breaks before the text has to be made here too.
std::string built_in_prompt(const std::string& name, const std::string& text) {
  return "You are a professional translator into " + name +
         ". Your goal is to accurately convey the meaning and nuances of the original text "
         "while adhering to " +
         name + " grammar, vocabulary, and cultural sensitivities.\nProduce only the " + name +
         " translation, without any additional explanations or commentary. Please translate the "
         "following text into " +
         name + ":\n\n\n" + text;
}

// Builds a streamed answer: one text chunk, a chunk with the finish reason, then the end marker.
// Passing "length" as the reason imitates a model cut off by its output limit.
FakeReply chat_answer(const std::string& text, const std::string& finish = "stop") {
  return FakeReply::sse({wire::chunk(text), wire::finish_chunk(finish), std::string(wire::kDone)});
}

// The web service and the model server are both fakes on 127.0.0.1. The process-wide cache
// outlives each test, so every test translates texts of its own.
class TranslateCommand : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the web server already has its port when the
  // address is put into the environment.
  TranslateCommand() {
    llm::set_credential_store(store_);
    ::setenv("KESTROVAN_TRANSLATE_URL", ("http://127.0.0.1:" + std::to_string(web_.port())).c_str(),
             1);
  }
  // Undoes the process-wide changes before the members are destroyed, so that later tests see
  // neither this store nor the address of a stopped server.
  ~TranslateCommand() override {
    ::unsetenv("KESTROVAN_TRANSLATE_URL");
    llm::set_credential_store(nullptr);
  }

  // Saves a working, enabled Ollama setup, with the entries of extra replacing or adding to it. A
  // test that needs the assistant off must say so in each call, since enabled goes back to true by
  // default.
  void settings(Json extra) {
    Json patch = {{"enabled", true},       {"preset", "ollama"},   {"baseUrl", model_.base_url()},
                  {"chatModel", "chat-m"}, {"embeddingModel", ""}, {"strict", true},
                  {"temperature", 0.2}};
    for (auto& [key, value] : extra.items()) patch[key] = value;
    m_.ok("save_llm_settings", {{"patch", patch}});
  }
  Json translate(const std::string& text, const std::string& target = "de") {
    return m_.ok("translate_text", {{"text", text}, {"targetLanguage", target}});
  }
  std::string fails(const std::string& text, const std::string& target = "de") {
    return m_.error("translate_text", {{"text", text}, {"targetLanguage", target}});
  }

  // Destruction runs in reverse order, so m_ goes first, while both servers and the store still
  // exist.
  std::shared_ptr<llm::MemoryCredentialStore> store_ =
      std::make_shared<llm::MemoryCredentialStore>();
  FakeModelServer web_;
  FakeModelServer model_;
  MapFixture m_;
};

TEST_F(TranslateCommand, WebByDefaultTrimmedTextSharesOneEntry) {
  EXPECT_EQ(fails(" \n\t "), "invalid input: translation text is empty");
  EXPECT_EQ(fails("Hallo", "es-419"), "invalid input: invalid target language code");
  // Both refusals come before any network traffic.
  EXPECT_TRUE(web_.requests().empty());

  // The translation arrives in pieces: the first item of each inner array is joined, "Good " and
  // "night" giving "Good night", and the third outer element is the detected language.
  web_.enqueue(kWebPath,
               FakeReply::json(200, R"([[["Good ","Gute ",null],["night","Nacht"]],null,"de"])"));
  const Json got = translate(" \u00a0Gute Nacht, Welt\n", "en");
  EXPECT_EQ(to_json_text(got),
            R"({"translatedText":"Good night","detectedSourceLanguage":"de","engine":"google"})");
  ASSERT_EQ(web_.requests().size(), 1u);
  // The surrounding spaces, the no-break space and the newline are gone, and the rest is
  // form-encoded: a space becomes + and the comma %2C.
  EXPECT_EQ(web_.requests()[0].body, "client=gtx&sl=auto&tl=en&dt=t&q=Gute+Nacht%2C+Welt");
  // The text without padding finds the entry stored for the padded one, so the request count stays
  // at one.
  EXPECT_EQ(translate("Gute Nacht, Welt", "en"), got);
  EXPECT_EQ(web_.requests().size(), 1u);
  EXPECT_TRUE(model_.requests().empty());
}

TEST_F(TranslateCommand, ProviderModelNeedsAnEnabledAssistant) {
  settings({{"enabled", false}, {"translationProvider", "model"}});
  web_.enqueue(kWebPath, FakeReply::json(200, R"([[["Off"]]])"));
  // The model is the chosen provider, but a disabled assistant sends the text to the web service
  // without an error.
  EXPECT_EQ(translate("assistant switched off")["engine"], "google");
  EXPECT_EQ(web_.requests().size(), 1u);
  EXPECT_TRUE(model_.requests().empty());
}

TEST_F(TranslateCommand, ModelTranslationInChatForm) {
  settings({{"translationProvider", "model"}, {"translationModel", " tr-m "}});
  const std::string text = "Das Meer ist ruhig.";
  // The answer is wrapped in quotation marks, which are cleaned off before it is returned.
  model_.enqueue("/v1/chat/completions", chat_answer("\"The sea is calm.\""));
  const Json got = translate(text, "en");
  EXPECT_EQ(
      to_json_text(got),
      R"({"translatedText":"The sea is calm.","detectedSourceLanguage":null,"engine":"tr-m"})");
  EXPECT_TRUE(web_.requests().empty());
  ASSERT_EQ(model_.requests().size(), 1u);
  // The spaces around the saved model name are trimmed, and the temperature is 0.0 although the
  // settings hold 0.2. The token limit varies with the text: 521 for these 19 characters and 516
  // for the 9 characters of the next test.
  const Json want = {
      {"max_tokens", 521},
      {"messages", {{{"content", built_in_prompt("English", text)}, {"role", "user"}}}},
      {"model", "tr-m"},
      {"stream", true},
      {"temperature", 0.0}};
  EXPECT_EQ(model_.requests()[0].json(), want);

  // Cached for the same setup; a new template is another setup.
  EXPECT_EQ(translate(text, "en"), got);
  EXPECT_EQ(model_.requests().size(), 1u);
  settings({{"translationProvider", "model"},
            {"translationModel", "tr-m"},
            {"translationPrompt", "  Short: {text}  "}});
  model_.enqueue("/v1/chat/completions", chat_answer("Calm sea."));
  EXPECT_EQ(translate(text, "en")["translatedText"], "Calm sea.");
  ASSERT_EQ(model_.requests().size(), 2u);
  // The template is trimmed at both ends before {text} is filled in, so no padding reaches the
  // model.
  EXPECT_EQ(model_.requests()[1].json()["messages"][0]["content"], "Short: " + text);
}

TEST_F(TranslateCommand, TranslateGemmaUsesTheRawFormUnlessChatIsAsked) {
  // The model name alone selects the raw completion form, and its capital letters do not prevent
  // the match.
  settings({{"translationProvider", "model"}, {"translationModel", "TranslateGemma-4B"}});
  const std::string text = "Ein Boot.";
  // A code fence around the answer, including its language word, is removed as well.
  model_.enqueue("/v1/completions",
                 FakeReply::json(200, wire::completion("```text\nA boat.\n```", "stop")));
  EXPECT_EQ(translate(text, "fr")["translatedText"], "A boat.");
  ASSERT_EQ(model_.requests().size(), 1u);
  EXPECT_EQ(model_.requests()[0].path, "/v1/completions");
  // The raw endpoint takes plain text, so the prompt itself carries the turn markers, and the end
  // marker is also sent as the stop text. This form is not streamed.
  const Json want = {{"max_tokens", 516},
                     {"model", "TranslateGemma-4B"},
                     {"prompt", "<start_of_turn>user\n" + built_in_prompt("French", text) +
                                    "<end_of_turn>\n<start_of_turn>model\n"},
                     {"stop", {"<end_of_turn>"}},
                     {"stream", false},
                     {"temperature", 0.0}};
  EXPECT_EQ(model_.requests()[0].json(), want);

  // A user template goes as written, still with the stop text.
  settings({{"translationProvider", "model"},
            {"translationModel", "TranslateGemma-4B"},
            {"translationPrompt", "{language}: {text}"}});
  model_.enqueue("/v1/completions", FakeReply::json(200, wire::completion("Un bateau.", "stop")));
  EXPECT_EQ(translate(text, "fr")["translatedText"], "Un bateau.");
  // {language} becomes the English name of the target, and no turn markers are put around a user's
  // template.
  EXPECT_EQ(model_.requests()[1].json()["prompt"], "French: " + text);
  EXPECT_EQ(model_.requests()[1].json()["stop"], Json::array({"<end_of_turn>"}));

  // This patch leaves translationPrompt out, and the built-in prompt is expected again, so the
  // earlier template must not linger. Text, target, model and prompt now equal those of the first
  // call, and still a third request is due: a change of request form must not return the earlier
  // answer.
  settings({{"translationProvider", "model"},
            {"translationModel", "TranslateGemma-4B"},
            {"translationRequest", "chat"}});
  model_.enqueue("/v1/chat/completions", chat_answer("Bateau."));
  EXPECT_EQ(translate(text, "fr")["translatedText"], "Bateau.");
  ASSERT_EQ(model_.requests().size(), 3u);
  EXPECT_EQ(model_.requests()[2].path, "/v1/chat/completions");
  EXPECT_EQ(model_.requests()[2].json()["messages"][0]["content"], built_in_prompt("French", text));
}

TEST_F(TranslateCommand, RateLimitFallsBackToTheModelWhateverTheProvider) {
  const std::string limited =
      "translation service error: Google is rate-limiting translations from this network. It "
      "clears on its own — wait a few minutes, or set a translation model up in Settings.";
  // No usable target: the rate-limit text as a plain translation error.
  settings({{"enabled", false}});
  web_.enqueue(kWebPath, FakeReply::json(429, "{}"));
  EXPECT_EQ(fails("limited without model"), limited);
  // A 403 is treated just like a 429.
  web_.enqueue(kWebPath, FakeReply::json(403, "{}"));
  EXPECT_EQ(fails("forbidden without model"), limited);

  // The assistant is enabled again and no translation model is named, so the fallback uses the
  // chat model, and the answer reports chat-m as its engine.
  settings({{"translationProvider", "google"}});
  web_.enqueue(kWebPath, FakeReply::json(429, "{}"));
  model_.enqueue("/v1/chat/completions", chat_answer("Fallback answer"));
  const Json got = translate("limited with model");
  EXPECT_EQ(to_json_text(got),
            R"({"translatedText":"Fallback answer","detectedSourceLanguage":null,)"
            R"("engine":"chat-m"})");
  // The three requests are the 429, the 403 and the 429 that fell back.
  EXPECT_EQ(web_.requests().size(), 3u);  // asked once per call, never again after a limit
  ASSERT_EQ(model_.requests().size(), 1u);

  // Other failures of the web service are not rescued.
  web_.enqueue(kWebPath, FakeReply::json(503, "{}"));
  EXPECT_EQ(fails("unavailable with model"),
            "translation service error: The translation service is unavailable. Try again.");
  web_.enqueue(kWebPath, FakeReply::json(404, "{}"));
  EXPECT_EQ(fails("not found with model"),
            "translation service error: the translation service answered 404 Not Found");
  // Still the one request from the fallback: neither the 503 nor the 404 reached the model.
  EXPECT_EQ(model_.requests().size(), 1u);
}

TEST_F(TranslateCommand, ModelFailuresAreErrorsAndNotCached) {
  settings({{"translationProvider", "model"}, {"translationModel", "tr-fail"}});
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  // Cut-off text is refused even though part of it arrived, and a blank answer gets a different
  // message depending on whether the limit was the cause. A refusal by the provider keeps the
  // "model error" prefix, while the other three read as translation errors.
  const std::vector<Case> cases = {
      {"length", chat_answer("Half a trans", "length"),
       "translation service error: tr-fail hit its response length limit part-way through the "
       "translation — translate a shorter selection, or raise the model's output limit"},
      {"empty after cleaning", chat_answer("```\n```"),
       "translation service error: the model returned an empty answer"},
      {"empty at the length limit", chat_answer("  ", "length"),
       "translation service error: the model hit its response length limit before writing "
       "anything"},
      {"refused", FakeReply::json(500, R"({"error":{"message":"overloaded"}})"),
       "model error: provider refused the request: overloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = model_.requests().size();
    model_.enqueue("/v1/chat/completions", c.reply);
    // The case name is part of the text, so no case can be answered from another's cache entry.
    // Repeating the same text must ask the model again; a cached failure would come back in place
    // of "fine".
    EXPECT_EQ(fails("model failure " + c.name), c.want);
    model_.enqueue("/v1/chat/completions", chat_answer("fine"));
    EXPECT_EQ(translate("model failure " + c.name)["translatedText"], "fine");
    // Exactly two requests also means that a failed call is not retried by itself.
    EXPECT_EQ(model_.requests().size(), before + 2);
  }
  // The fallback works in one direction: a failing model never hands the text to the web service.
  EXPECT_TRUE(web_.requests().empty());
}

}  // namespace
}  // namespace app_lib::commands
