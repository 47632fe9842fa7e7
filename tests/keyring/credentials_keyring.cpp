// Tests of the real credential store. Run through support/with_keyring.sh (a private session
// bus with an unlocked throw-away keyring), except NoSecretService, which runs with no bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "llm/credentials.h"
#include "llm/settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace app_lib::llm {
namespace {

using app_lib::testing::read_file;

// The same settings each time, with only the key varying: no value leaves a stored key as it is,
// an empty string removes it, and other text replaces it.
settings::LlmSettingsPatch patch(std::optional<std::string> key) {
  settings::LlmSettingsPatch p;
  p.enabled = true;
  p.preset = "openrouter";
  p.base_url = "https://openrouter.ai/api/v1";
  p.chat_model = "openai/gpt-oss-120b";
  p.api_key = std::move(key);
  return p;
}

TEST(SecretService, StoresReadsAndRemovesOneKeyPerPreset) {
  SecretServiceStore store;
  // A missing entry is a successful read that holds no value; an error means the store itself
  // could not answer. Hence the two separate checks.
  auto missing = store.read("kestrovan-test-a");
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(store.write("kestrovan-test-a", "sk-a-1"));
  ASSERT_TRUE(store.write("kestrovan-test-b", "sk-b"));
  ASSERT_TRUE(store.write("kestrovan-test-a", "sk-a-2"));  // replaces
  EXPECT_EQ(store.read("kestrovan-test-a")->value_or(""), "sk-a-2");
  EXPECT_EQ(store.read("kestrovan-test-b")->value_or(""), "sk-b");

  ASSERT_TRUE(store.remove("kestrovan-test-a"));
  EXPECT_FALSE(*store.read("kestrovan-test-a"));
  EXPECT_EQ(store.read("kestrovan-test-b")->value_or(""), "sk-b");
  // Removing an entry that was never written succeeds, which lets other tests clear an entry
  // without knowing whether it exists.
  EXPECT_TRUE(store.remove("kestrovan-test-never"));
  ASSERT_TRUE(store.remove("kestrovan-test-b"));
}

TEST(SecretService, SettingsKeepKeysInTheKeyringOnly) {
  testing::TempDir dir;
  SecretServiceStore store;
  // The blanks around the key are deliberate: save trims them, as the stored value below shows.
  auto saved = settings::save(dir.path(), patch("  sk-or-v1-secret "), store);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(read_file(dir.path() / "llm.json").find("sk-or"), std::string::npos);
  EXPECT_EQ(store.read("openrouter")->value_or(""), "sk-or-v1-secret");
  EXPECT_EQ(settings::load(dir.path(), store).api_key, "sk-or-v1-secret");

  // Cleared by the user: the entry goes.
  ASSERT_TRUE(settings::save(dir.path(), patch(""), store));
  EXPECT_FALSE(*store.read("openrouter"));
  EXPECT_EQ(settings::load(dir.path(), store).api_key, "");
}

TEST(SecretService, KeyOfAnOlderFileMovesIn) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "llm.json")
      << R"({"preset":"openrouter","baseUrl":"https://openrouter.ai/api/v1","apiKey":"sk-old"})";
  SecretServiceStore store;
  // The entry must be gone first, so that the key loaded next can only come from the file.
  ASSERT_TRUE(store.remove("openrouter"));
  EXPECT_EQ(settings::load(dir.path(), store).api_key, "sk-old");
  // Saving without a new key moves the old one: it is written to the keyring and the file is
  // rewritten without it.
  ASSERT_TRUE(settings::save(dir.path(), patch(std::nullopt), store));
  EXPECT_EQ(store.read("openrouter")->value_or(""), "sk-old");
  EXPECT_EQ(read_file(dir.path() / "llm.json").find("sk-old"), std::string::npos);
  ASSERT_TRUE(store.remove("openrouter"));
}

TEST(NoSecretService, SavingAKeyFailsAndWritesItNowhere) {
  testing::TempDir dir;
  SecretServiceStore store;
  // Stops the test before it could store a key in a keyring that is reachable after all.
  ASSERT_FALSE(store.read("openrouter")) << "a Secret Service is reachable";

  auto saved = settings::save(dir.path(), patch("sk-nowhere"), store);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with(
      "io error: could not store the API key in the system keyring: "))
      << saved.error().text();
  // The failed key write leaves no settings file behind, so nothing is half saved.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "llm.json"));

  // Without a key the settings still save.
  auto plain = settings::save(dir.path(), patch(std::nullopt), store);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(read_file(dir.path() / "llm.json").find("sk-"), std::string::npos);
}

}  // namespace
}  // namespace app_lib::llm
