/*
 * Exercises saving and loading of the LLM settings: a JSON patch is checked, merged into llm.json
 * in a temporary folder and read back, while API keys go to a credential store instead of the
 * file. Most tests go through one fixture that shares a folder and an in-memory store between its
 * saves, so a later save in a test builds on what the earlier ones left. Results are judged from
 * several sides: the returned settings, the JSON view, the raw file text and the store's entries.
 * The last two tests need no files: one covers the patch check, the other how the settings resolve
 * to a translation target.
 */
#include "llm/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "log.h"
#include "support/temp_dir.h"

namespace app_lib::llm::settings {
namespace {

// Compared with dumped text, so the order of the members and the form of the numbers count as well
// as the values. The view tells only whether a key exists, through hasApiKey.
constexpr const char* kDefaultView =
    R"({"enabled":false,"preset":"ollama","baseUrl":"http://localhost:11434/v1","chatModel":"",)"
    R"("embeddingModel":"","translationModel":"","translationPrompt":"","translationRequest":"auto",)"
    R"("hasApiKey":false,"translationProvider":"google","translationPreset":"","strict":true,)"
    R"("answerLanguage":"","temperature":0.2,"translationTarget":null})";

// Fails its first `failures` reads, as a keyring that is locked at first would.
class LockedAtFirstStore final : public CredentialStore {
 public:
  // The count covers reads of whatever preset: with 1, the first read fails and the second reaches
  // the inner store. Writes and removals pass through from the start, so a test can have a load
  // that misses a key followed by a write that works.
  explicit LockedAtFirstStore(int failures) : failures_(failures) {}
  Result<std::optional<std::string>> read(std::string_view preset) override {
    if (failures_ > 0) {
      --failures_;
      return AppError::io("the keyring is locked");
    }
    return inner.read(preset);
  }
  Status write(std::string_view p, std::string_view k) override { return inner.write(p, k); }
  Status remove(std::string_view p) override { return inner.remove(p); }

  // Public so that a test can seed and inspect entries directly, without using up one of the
  // failing reads.
  MemoryCredentialStore inner;

 private:
  int failures_;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// store, while the saves and loads within one test share them.
class Settings : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "llm.json"; }
  // Binary mode keeps the bytes as given on every platform. The stream is a temporary that closes
  // at the end of the statement, so the content is on disk before a load follows.
  void write(const std::string& content) const {
    std::ofstream(file(), std::ios::binary) << content;
  }
  // Gives the raw bytes of the file, or an empty string when it cannot be opened.
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  LlmSettings load_now() { return load(dir_.path(), store_); }
  // Takes the route of a real patch: check the JSON, convert it, then save. The check uses EXPECT
  // because ASSERT cannot return from a function with a result, and the outcome of the save is
  // handed back so that callers can test refusals too.
  Result<LlmSettings> save_json(const std::string& patch_json) {
    const Json patch = Json::parse(patch_json);
    EXPECT_EQ(check_patch(patch), std::nullopt);
    return save(dir_.path(), patch_from_json(patch), store_);
  }
  // A complete patch for the preset with these changes.
  static std::string patch(const std::string& extra = "", const std::string& preset = "ollama",
                           const std::string& base = "http://localhost:11434/v1") {
    // The extra text is placed just before the closing brace, so it must start with a comma, as in
    // ,"apiKey":"sk-1". Nothing is escaped: the arguments must already be valid inside JSON. The
    // patch itself has no key and no translation fields, which lets tests see what their absence
    // does.
    return R"({"enabled":true,"preset":")" + preset + R"(","baseUrl":")" + base +
           R"(","chatModel":"qwen3:8b","embeddingModel":"bge-m3","strict":true,"temperature":0.2)" +
           extra + "}";
  }

  testing::TempDir dir_;
  MemoryCredentialStore store_;
};

TEST_F(Settings, MissingFileGivesTheDefaults) {
  // The sink has to exist before the load so that it catches what the load logs. A missing file is
  // a normal state and must not cause a warning.
  log::CapturingSink logs;
  EXPECT_EQ(view_json(load_now()).dump(), kDefaultView);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(Settings, MissingKeysTakeTheirDefaults) {
  write(R"({"enabled": true, "unknown": [1]})");
  const LlmSettings s = load_now();
  EXPECT_TRUE(s.enabled);
  Json view = view_json(s);
  // The file changed only this member, so putting it back lets the whole remaining view be
  // compared with the defaults. The unknown member must neither fail the load nor show up in the
  // view.
  view["enabled"] = false;
  EXPECT_EQ(view.dump(), kDefaultView);
}

TEST_F(Settings, UnparseableFilesGiveTheDefaultsAndAWarningWithoutTheirContent) {
  struct Case {
    const char* name;
    const char* content;
  };
  // Each content holds the sk-secret text, in the faulty value or elsewhere in the file, so a
  // warning that quoted the input would give it away. The cases cover broken syntax as well as
  // valid JSON whose types do not fit.
  const Case cases[] = {
      {"not json", R"({"apiKey": "sk-secret-123)"},
      {"wrong type", R"({"enabled": "sk-secret-123"})"},
      {"profile of a wrong type",
       R"({"profiles": {"ollama": {"apiKey": 5}}, "x": "sk-secret-123"})"},
      {"trailing characters", R"({"apiKey": "sk-secret-123"} x)"},
      {"not an object", R"(["sk-secret-123"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.content);
    log::CapturingSink logs;
    EXPECT_EQ(view_json(load_now()).dump(), kDefaultView);
    // The second load must again find the file unreadable and warn again: loading neither moves
    // the file away nor remembers that it has already complained.
    EXPECT_EQ(view_json(load_now()).dump(), kDefaultView);
    const auto warnings = logs.messages("app_lib::llm::settings");
    ASSERT_EQ(warnings.size(), 2u);  // one per load
    // Only the start of the message is fixed, since the detail after it differs from case to case.
    EXPECT_TRUE(warnings[0].starts_with("ignoring unreadable llm.json: ")) << warnings[0];
    EXPECT_EQ(warnings[0].find("sk-secret"), std::string::npos) << warnings[0];
  }
}

TEST_F(Settings, FileNotUtf8GivesTheDefaultsQuietly) {
  // The byte 0xFF cannot occur in UTF-8. Unlike the parse failures above, this case falls back to
  // the defaults with no log record at all.
  write("{\"chatModel\": \"\xff\"}");
  log::CapturingSink logs;
  EXPECT_EQ(view_json(load_now()).dump(), kDefaultView);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(Settings, SaveWritesTheFileLayoutWithoutKeys) {
  // The blanks around the key are there to be trimmed: the store must end up with "sk-1".
  ASSERT_TRUE(save_json(patch(R"(,"apiKey":" sk-1 ","translationPrompt":"Say {text}")")));
  // The full text is compared, which fixes the member order, the two-space indent and the lack of
  // a final newline. The fields of the preset in use appear twice, at the top level and in its
  // profile, and apiKey stays as an empty string in both places.
  EXPECT_EQ(read(),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"preset\": \"ollama\",\n"
            "  \"baseUrl\": \"http://localhost:11434/v1\",\n"
            "  \"chatModel\": \"qwen3:8b\",\n"
            "  \"embeddingModel\": \"bge-m3\",\n"
            "  \"translationModel\": \"\",\n"
            "  \"translationPrompt\": \"Say {text}\",\n"
            "  \"translationRequest\": \"auto\",\n"
            "  \"apiKey\": \"\",\n"
            "  \"translationProvider\": \"google\",\n"
            "  \"translationPreset\": \"\",\n"
            "  \"strict\": true,\n"
            "  \"answerLanguage\": \"\",\n"
            "  \"temperature\": 0.2,\n"
            "  \"profiles\": {\n"
            "    \"ollama\": {\n"
            "      \"baseUrl\": \"http://localhost:11434/v1\",\n"
            "      \"chatModel\": \"qwen3:8b\",\n"
            "      \"embeddingModel\": \"bge-m3\",\n"
            "      \"translationModel\": \"\",\n"
            "      \"translationPrompt\": \"Say {text}\",\n"
            "      \"translationRequest\": \"auto\",\n"
            "      \"apiKey\": \"\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(store_.entries(), (std::map<std::string, std::string>{{"ollama", "sk-1"}}));
  // Loading joins the two sources again: the key comes from the store and is filled in both at the
  // top level and in the preset's profile.
  const LlmSettings s = load_now();
  EXPECT_EQ(s.api_key, "sk-1");
  EXPECT_EQ(s.profiles.at("ollama").api_key, "sk-1");
  // Written beside the file and moved in: nothing else is left in the folder.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(Settings, SaveRefusesBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::string patch;
    const char* want;
  };
  // A base of three blanks counts as missing. The last case breaks both rules at once and so fixes
  // their order: the base URL is checked before the prompt.
  const Case cases[] = {
      {"enabled with a blank base", patch("", "ollama", "   "),
       "invalid input: a base URL is required"},
      {"prompt without the placeholder", patch(R"(,"translationPrompt":"Translate this")"),
       "invalid input: the translation prompt must contain {text}"},
      {"both: the base address is reported",
       patch(R"(,"translationPrompt":"Translate this")", "ollama", ""),
       "invalid input: a base URL is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_json(c.patch);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.want);
    // No save has succeeded in this test so far, so a file found here could only come from the
    // refused one.
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
  // The base URL is required only while the settings are enabled; switched off, an empty one is
  // saved as it is.
  auto off = save_json(
      R"({"enabled":false,"preset":"ollama","baseUrl":"","chatModel":"","embeddingModel":"",)"
      R"("strict":false,"temperature":1})");
  ASSERT_TRUE(off) << off.error().text();
  EXPECT_EQ(off->base_url, "");
  // The placeholder alone is enough of a prompt, and an empty prompt is exempt from the rule.
  EXPECT_TRUE(save_json(patch(R"(,"translationPrompt":"{text}")")));
  EXPECT_TRUE(save_json(patch(R"(,"translationPrompt":"")")));
}

TEST_F(Settings, SaveNormalises) {
  struct Case {
    const char* name;
    std::string extra;
    std::string field;
    Json want;
  };
  // Matching ignores outer blanks but not case: "Chat" is unknown and becomes "auto", while "chat"
  // is kept. The order matters for "request absent": the save before it stored "prompt", so
  // getting "auto" shows that a missing request resets the field instead of keeping the old value.
  const Case cases[] = {
      {"request Chat", R"(,"translationRequest":"Chat")", "translationRequest", "auto"},
      {"request chat", R"(,"translationRequest":"chat")", "translationRequest", "chat"},
      {"request prompt trimmed", R"(,"translationRequest":" prompt ")", "translationRequest",
       "prompt"},
      {"request absent", "", "translationRequest", "auto"},
      {"provider Model", R"(,"translationProvider":"Model")", "translationProvider", "google"},
      {"provider model", R"(,"translationProvider":" model ")", "translationProvider", "model"},
      {"language trimmed", R"(,"answerLanguage":" German ")", "answerLanguage", "German"},
      {"translation preset trimmed", R"(,"translationPreset":" lmstudio ")", "translationPreset",
       "lmstudio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_json(patch(c.extra));
    ASSERT_TRUE(saved) << saved.error().text();
    // Checked on the returned settings and on a fresh load, so a value tidied only in memory or
    // only in the file would fail.
    EXPECT_EQ(view_json(*saved)[c.field], c.want);
    EXPECT_EQ(view_json(load_now())[c.field], c.want);
  }
  auto hot =
      save_json(R"({"enabled":true,"preset":" ollama ","baseUrl":" http://x/v1 ",)"
                R"("chatModel":" m ","embeddingModel":" e ","strict":false,"temperature":5})");
  ASSERT_TRUE(hot);
  // The temperature is limited to the range 0 to 2 rather than refused: 5 becomes 2 here, and -1
  // becomes 0 below.
  EXPECT_EQ(hot->temperature, 2.0f);
  EXPECT_EQ(hot->preset, "ollama");
  EXPECT_EQ(hot->base_url, "http://x/v1");
  EXPECT_EQ(hot->chat_model, "m");
  EXPECT_FALSE(hot->strict);
  // Both calls build the same text, so a position found in one is valid in the other. The three
  // characters of 0.2 give way to -1.
  auto cold = save_json(patch().replace(patch().find("0.2"), 3, "-1"));
  ASSERT_TRUE(cold);
  EXPECT_EQ(cold->temperature, 0.0f);
}

TEST_F(Settings, KeysKeptChangedAndCleared) {
  ASSERT_TRUE(save_json(patch(R"(,"apiKey":"sk-1")")));
  // A patch without apiKey and one with null both mean "keep the key". Text replaces it after
  // trimming, and text that is blank clears it. Callers that do not want to touch the key must
  // therefore leave it out, not send an empty string.
  EXPECT_EQ(save_json(patch())->api_key, "sk-1");
  EXPECT_EQ(save_json(patch(R"(,"apiKey":null)"))->api_key, "sk-1");
  EXPECT_EQ(save_json(patch(R"(,"apiKey":"  sk-2 ")"))->api_key, "sk-2");
  EXPECT_EQ(store_.entries().at("ollama"), "sk-2");
  auto cleared = save_json(patch(R"(,"apiKey":"   ")"));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(view_json(*cleared)["hasApiKey"].get<bool>());
  EXPECT_TRUE(store_.entries().empty());
  EXPECT_EQ(read().find("sk-"), std::string::npos);
}

TEST_F(Settings, SavesWithoutKeysNeverChangeTheStore) {
  ASSERT_TRUE(save_json(patch()));
  ASSERT_TRUE(save_json(patch("", "openrouter", "https://openrouter.ai/api/v1")));
  ASSERT_TRUE(save_json(patch()));
  // The count must stay at 0 through a first save, a switch to another preset and a switch back: a
  // save with no key involved may neither rewrite nor remove an entry.
  EXPECT_EQ(store_.changes(), 0);
}

TEST_F(Settings, PresetSwitchesKeepEachPresetsProfile) {
  ASSERT_TRUE(save_json(patch(R"(,"apiKey":"ollama-key","translationModel":"tg")")));
  // A switch to a preset without a profile takes the base URL from the patch but drops its models,
  // which belong to the preset being left. That is why both are named "ignored" here and come back
  // empty.
  auto router = save_json(
      R"({"enabled":true,"preset":"openrouter","baseUrl":"https://openrouter.ai/api/v1",)"
      R"("chatModel":"ignored","embeddingModel":"ignored","strict":true,"temperature":0.2})");
  ASSERT_TRUE(router) << router.error().text();
  EXPECT_EQ(router->base_url, "https://openrouter.ai/api/v1");
  EXPECT_EQ(router->chat_model, "");
  EXPECT_EQ(router->embedding_model, "");
  // The stored field is empty, not "auto"; an empty request is resolved to "auto" only when a
  // translation target is built.
  EXPECT_EQ(router->translation_request, "");
  EXPECT_EQ(router->api_key, "");
  ASSERT_EQ(router->profiles.size(), 2u);
  EXPECT_EQ(router->profiles.at("ollama").chat_model, "qwen3:8b");
  EXPECT_EQ(router->profiles.at("openrouter").base_url, "https://openrouter.ai/api/v1");

  // Staying on the router preset with its models and a key.
  ASSERT_TRUE(
      save_json(R"({"enabled":true,"preset":"openrouter","baseUrl":"https://openrouter.ai/api/v1",)"
                R"("chatModel":"openai/gpt-oss-120b","embeddingModel":"baai/bge-m3","strict":true,)"
                R"("temperature":0.2,"apiKey":"router-key"})"));

  auto back = save_json(
      R"({"enabled":true,"preset":"ollama","baseUrl":"http://elsewhere/v1","chatModel":"x",)"
      R"("embeddingModel":"y","strict":true,"temperature":0.2})");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->base_url, "http://localhost:11434/v1");
  EXPECT_EQ(back->chat_model, "qwen3:8b");
  EXPECT_EQ(back->translation_model, "tg");
  EXPECT_EQ(back->api_key, "ollama-key");
  // Keys of presets not in use are loaded into their profiles as well, each from its own store
  // entry.
  EXPECT_EQ(back->profiles.at("openrouter").api_key, "router-key");
  EXPECT_EQ(store_.entries(), (std::map<std::string, std::string>{{"ollama", "ollama-key"},
                                                                  {"openrouter", "router-key"}}));

  // A switch that carries a key stores it for the preset switched to.
  auto studio =
      save_json(patch(R"(,"apiKey":"studio-key")", "lmstudio", "http://localhost:1234/v1"));
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->api_key, "studio-key");
  EXPECT_EQ(store_.entries().at("lmstudio"), "studio-key");
  EXPECT_EQ(store_.entries().at("ollama"), "ollama-key");
  EXPECT_EQ(load_now().profiles.size(), 3u);
}

TEST_F(Settings, TranslationFieldsEditTheTranslationPresetsProfile) {
  // Ollama in use; LM Studio set up with a chat model of its own.
  ASSERT_TRUE(save_json(patch("", "lmstudio", "http://localhost:1234/v1")));
  // The save is repeated on purpose. The first one switches the preset and takes over only the
  // base URL; the second stays on the preset and stores the models. The two saves for ollama below
  // are doubled for the same reason.
  ASSERT_TRUE(save_json(patch("", "lmstudio", "http://localhost:1234/v1")));
  ASSERT_TRUE(save_json(patch(R"(,"translationModel":"own-tg")")));
  ASSERT_TRUE(save_json(patch(R"(,"translationModel":"own-tg")")));
  const std::string studio = R"(,"translationProvider":"model","translationPreset":"lmstudio")";

  // Choosing the preset shows its (empty) fields and leaves both profiles as they were.
  auto chosen = save_json(patch(studio + R"(,"translationModel":"own-tg")"));
  ASSERT_TRUE(chosen) << chosen.error().text();
  // The view and the settings differ here: the view shows the translation fields of the chosen
  // translation preset, while translation_model remains that of the preset in use. Since this save
  // changes the translation preset, the "own-tg" in the patch still describes the old one and is
  // not copied into lmstudio.
  EXPECT_EQ(view_json(*chosen)["translationModel"], "");
  EXPECT_EQ(chosen->translation_model, "own-tg");
  EXPECT_EQ(chosen->profiles.at("lmstudio").translation_model, "");

  // The translation preset is now the same as in the last save, so the fields count as edits and
  // go, trimmed, to the lmstudio profile.
  auto picked =
      save_json(patch(studio + R"(,"translationModel":" studio-tg ","translationRequest":"prompt",)"
                               R"("translationPrompt":"{text}")"));
  ASSERT_TRUE(picked) << picked.error().text();
  const LlmSettings loaded = load_now();
  EXPECT_EQ(loaded.translation_model, "own-tg");
  EXPECT_EQ(loaded.profiles.at("lmstudio").translation_model, "studio-tg");
  EXPECT_EQ(loaded.profiles.at("lmstudio").translation_request, "prompt");
  const Json view = view_json(loaded);
  EXPECT_EQ(view["translationModel"], "studio-tg");
  EXPECT_EQ(view["translationRequest"], "prompt");
  EXPECT_EQ(view["translationPrompt"], "{text}");
  // The whole object is compared, so the target in the view may hold the address and the model but
  // neither the key nor the prompt.
  EXPECT_EQ(view["translationTarget"],
            Json::parse(R"({"baseUrl":"http://localhost:1234/v1","model":"studio-tg"})"));
  const auto target = loaded.available_translation_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->base_url, "http://localhost:1234/v1");
  EXPECT_EQ(target->model, "studio-tg");

  // The placeholder rule also holds for a prompt meant for the translation preset's profile.
  auto bad = save_json(patch(studio + R"(,"translationPrompt":"Translate")"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid input: the translation prompt must contain {text}");

  // Back to the preset in use, with the view of LM Studio still in the patch: its own model stays.
  auto same = save_json(patch(R"(,"translationProvider":"model","translationModel":"studio-tg")"));
  ASSERT_TRUE(same);
  EXPECT_EQ(view_json(*same)["translationModel"], "own-tg");
  EXPECT_EQ(same->profiles.at("lmstudio").translation_model, "studio-tg");
  EXPECT_EQ(view_json(*same)["translationTarget"]["model"], "own-tg");

  // A preset never set up takes no model: nothing could translate with it.
  const std::string router = R"(,"translationProvider":"model","translationPreset":"openrouter")";
  // Selecting a preset without a profile is accepted as long as no model comes with it, and it
  // simply gives no target. The next save names the same preset again, so its model "x" counts as
  // an edit, and there is no profile to put it in.
  ASSERT_TRUE(save_json(patch(router + R"(,"translationRequest":"auto")")));
  EXPECT_EQ(view_json(load_now())["translationTarget"], nullptr);
  auto unknown = save_json(patch(router + R"(,"translationModel":"x")"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "invalid input: openrouter has not been set up under Assistant yet");
  // The refused save must not have created the profile as a side effect.
  EXPECT_FALSE(load_now().profiles.contains("openrouter"));
}

TEST_F(Settings, KeyInAnOlderFileMovesIntoTheStore) {
  write(R"({"enabled":true,"preset":"openrouter","baseUrl":"https://openrouter.ai/api/v1",)"
        R"("apiKey":"sk-old","profiles":{"lmstudio":{"baseUrl":"http://localhost:1234/v1",)"
        R"("apiKey":"sk-studio"}}})");
  // The store is empty, so the keys come from the file, for the preset in use and for the other
  // profile alike.
  const LlmSettings before = load_now();
  EXPECT_TRUE(view_json(before)["hasApiKey"].get<bool>());
  EXPECT_EQ(before.profiles.at("lmstudio").api_key, "sk-studio");
  EXPECT_EQ(read().find("sk-old") != std::string::npos, true);  // load does not write

  // The patch mentions no key, yet the save moves both out of the file. The top-level key goes to
  // the entry of the file's preset, openrouter, although that preset has no profile in the file.
  ASSERT_TRUE(save_json(patch("", "openrouter", "https://openrouter.ai/api/v1")));
  EXPECT_EQ(store_.entries(), (std::map<std::string, std::string>{{"lmstudio", "sk-studio"},
                                                                  {"openrouter", "sk-old"}}));
  EXPECT_EQ(read().find("sk-"), std::string::npos);
  EXPECT_EQ(load_now().api_key, "sk-old");
}

TEST_F(Settings, WithoutAStoreAKeyIsWrittenNowhere) {
  write(R"({"enabled":true,"chatModel":"kept"})");
  const std::string before = read();
  store_.set_available(false);
  // A key that cannot be stored fails the whole save, and the file keeps its exact bytes: the
  // other fields of the patch are not written either.
  auto saved = save_json(patch(R"(,"apiKey":"sk-new")"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("io error: ")) << saved.error().text();
  EXPECT_EQ(read(), before);
  // A save that involves no key still works.
  auto plain = save_json(patch());
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(read().find("sk-"), std::string::npos);

  // A key found in an older file cannot move: the save fails and the file keeps it.
  write(R"({"apiKey":"sk-old"})");
  // The file must not be rewritten until the old key is in the store, or the only copy of the key
  // would be lost.
  EXPECT_FALSE(save_json(patch()));
  EXPECT_NE(read().find("sk-old"), std::string::npos);

  // Clearing that key needs no store: the save succeeds and the file no longer holds it.
  auto cleared = save_json(patch(R"(,"apiKey":"")"));
  ASSERT_TRUE(cleared) << cleared.error().text();
  EXPECT_EQ(read().find("sk-old"), std::string::npos);
  EXPECT_FALSE(view_json(load_now())["hasApiKey"].get<bool>());
}

TEST_F(Settings, AnEntryTheLoadCouldNotReadIsNotRemoved) {
  LockedAtFirstStore locked(1);
  // Seeding through inner leaves the one failing read for the save itself.
  ASSERT_TRUE(locked.inner.write("ollama", "sk-stored"));
  write(R"({"enabled":true})");
  // The save's own load finds the keyring locked; by the time keys are written it is open.
  auto saved = save(dir_.path(), patch_from_json(Json::parse(patch())), locked);
  // The load inside the save saw no key for ollama. Were that taken as "the key is empty" and
  // written back, the stored entry would be deleted, so a removal has to come from the patch and
  // not from what the load found.
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(locked.inner.entries().at("ollama"), "sk-stored");
  // A clear the user asks for still removes it.
  LockedAtFirstStore again(1);
  ASSERT_TRUE(again.inner.write("ollama", "sk-stored"));
  // The same locked first read, but now the patch clears the key. The entry is removed even though
  // the load never saw it.
  ASSERT_TRUE(save(dir_.path(), patch_from_json(Json::parse(patch(R"(,"apiKey":"")"))), again));
  EXPECT_TRUE(again.inner.entries().empty());
}

TEST_F(Settings, AnUnparseableFileIsKeptAsideAtTheNextSave) {
  // The profile is well formed; the text in "enabled" alone makes the file unreadable. The next
  // save starts from the defaults and would wipe out that profile, hence the copy under another
  // name.
  write(R"({"profiles": {"custom": {"baseUrl": "http://lan/v1"}}, "enabled": "yes"})");
  ASSERT_TRUE(save_json(patch()));
  std::ifstream aside(dir_.path() / "llm.json.unreadable");
  std::ostringstream kept;
  kept << aside.rdbuf();
  EXPECT_EQ(kept.str(),
            R"({"profiles": {"custom": {"baseUrl": "http://lan/v1"}}, "enabled": "yes"})");
  EXPECT_EQ(load_now().chat_model, "qwen3:8b");
}

TEST(CheckPatch, ReaderMessages) {
  struct Case {
    const char* name;
    const char* patch;
    std::optional<std::string> want;
  };
  // No value means that the patch is accepted. Types are checked before presence: a patch with
  // only a wrong translationModel reports the type, not the many missing fields. Null is allowed
  // for apiKey, where it means "unchanged", but not for a text such as preset.
  const Case cases[] = {
      {"complete",
       R"({"enabled":true,"preset":"p","baseUrl":"b","chatModel":"c","embeddingModel":"e","strict":true,"temperature":1})",
       std::nullopt},
      {"unknown keys ignored",
       R"({"enabled":true,"preset":"p","baseUrl":"b","chatModel":"c","embeddingModel":"e","strict":true,"temperature":0.5,"profiles":5,"hasApiKey":"x"})",
       std::nullopt},
      {"missing enabled",
       R"({"preset":"p","baseUrl":"b","chatModel":"c","embeddingModel":"e","strict":true,"temperature":1})",
       "missing field `enabled`"},
      {"missing temperature",
       R"({"enabled":true,"preset":"p","baseUrl":"b","chatModel":"c","embeddingModel":"e","strict":true})",
       "missing field `temperature`"},
      {"wrong type comes before missing", R"({"translationModel":5})",
       "invalid type: integer `5`, expected a string"},
      {"null text", R"({"enabled":true,"preset":null})", "invalid type: null, expected a string"},
      {"temperature as text", R"({"temperature":"hot"})",
       "invalid type: string \"hot\", expected a number"},
      {"enabled as text", R"({"enabled":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"apiKey null allowed",
       R"({"enabled":true,"preset":"p","baseUrl":"b","chatModel":"c","embeddingModel":"e","strict":true,"temperature":1,"apiKey":null})",
       std::nullopt},
      {"apiKey a number", R"({"apiKey":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_patch(Json::parse(c.patch)), c.want);
  }
}

TEST(TranslationTarget, FromTheSettingsOrAProfile) {
  // Blanks surround several values to show which ones are trimmed: the base URL, model, request
  // and preset name are, the prompt is passed on as it stands.
  LlmSettings s;
  s.enabled = true;
  s.base_url = " http://localhost:11434/v1 ";
  s.chat_model = " chat ";
  s.translation_prompt = " {text} ";
  s.api_key = "k";
  s.translation_request = "";
  LlmProfile studio;
  studio.base_url = "http://localhost:1234/v1";
  studio.translation_model = "tg";
  studio.translation_request = " prompt ";
  studio.api_key = "sk-studio";
  s.profiles["lmstudio"] = studio;

  // With no translation preset and no translation model, the target uses the settings' own address
  // and key and falls back to the chat model. The empty request becomes "auto".
  auto own = s.available_translation_target();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->base_url, "http://localhost:11434/v1");
  EXPECT_EQ(own->model, "chat");
  EXPECT_EQ(own->prompt, " {text} ");
  EXPECT_EQ(own->request, "auto");
  EXPECT_EQ(own->api_key, "k");

  s.translation_preset = " lmstudio ";
  // Everything now comes from the profile, its key included, so the key of the preset in use is
  // not sent to another address.
  auto other = s.available_translation_target();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->base_url, "http://localhost:1234/v1");
  EXPECT_EQ(other->model, "tg");
  EXPECT_EQ(other->request, "prompt");
  EXPECT_EQ(other->api_key, "sk-studio");

  // Three ways to have no target: a preset without a profile, no translation model with a blank
  // chat model, and settings that are switched off even though a model is there.
  s.translation_preset = "openrouter";
  EXPECT_FALSE(s.available_translation_target());
  s.translation_preset = "";
  s.chat_model = " ";
  EXPECT_FALSE(s.available_translation_target());
  s.chat_model = "chat";
  s.enabled = false;
  EXPECT_FALSE(s.available_translation_target());
}

}  // namespace
}  // namespace app_lib::llm::settings
