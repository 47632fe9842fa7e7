#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "../data_files.h"
#include "../error.h"
#include "../json.h"
#include "credentials.h"

// The assistant and translation settings: `llm.json` in the data directory, with the API keys
// in the credential store.
namespace app_lib::llm::settings {

inline constexpr std::string_view kFileName = kLlmSettingsFile;
inline constexpr std::string_view kOllamaBaseUrl = "http://localhost:11434/v1";
inline constexpr std::string_view kLmStudioBaseUrl = "http://localhost:1234/v1";
inline constexpr std::string_view kRouterBaseUrl = "https://openrouter.ai/api/v1";
// The host that gets the title header.
inline constexpr std::string_view kRouterHost = "openrouter.ai";

struct LlmSettings;

// The stored setup of one provider preset.
struct LlmProfile {
  std::string base_url;
  std::string chat_model;
  std::string embedding_model;
  std::string translation_model;
  std::string translation_prompt;
  std::string translation_request;
  std::string api_key;

  static LlmProfile from(const LlmSettings& s);
};

// Where model translation is sent; see LlmSettings::available_translation_target.
struct TranslationTarget {
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string prompt;
  std::string request;  // "auto", "chat" or "prompt"
};

struct LlmSettings {
  bool enabled = false;
  std::string preset = "ollama";
  std::string base_url = std::string(kOllamaBaseUrl);
  std::string chat_model;
  std::string embedding_model;
  std::string translation_model;   // empty: the chat model
  std::string translation_prompt;  // empty: the built-in prompt; else holds "{text}"
  std::string translation_request = "auto";
  std::string api_key;  // the key of `preset`, from the credential store; never in the file
  std::string translation_provider = "google";
  std::string translation_preset;  // empty: the preset in use
  bool strict = true;
  std::string answer_language;  // empty: the language of the passage
  float temperature = 0.2f;
  std::map<std::string, LlmProfile> profiles;  // by preset id

  std::optional<TranslationTarget> available_translation_target() const;
};

// The argument of save_llm_settings.
struct LlmSettingsPatch {
  bool enabled = false;
  std::string preset;
  std::string base_url;
  std::string chat_model;
  std::string embedding_model;
  std::string translation_model;
  std::string translation_prompt;
  std::string translation_request;
  std::optional<std::string> api_key;  // none: keep the stored key
  std::string translation_provider;
  std::string translation_preset;
  bool strict = true;
  std::string answer_language;
  double temperature = 0.2;
};

// The reader's message when `value` is not an LlmSettingsPatch ("missing field `preset`",
// "invalid type: integer `5`, expected a string"); none when it is.
std::optional<std::string> check_patch(const Json& value);
// Reads a patch that passed check_patch.
LlmSettingsPatch patch_from_json(const Json& value);

// What the front end sees: the settings without any key or profile.
Json view_json(const LlmSettings& s);

// The file's content for these settings, every key written as "".
Result<std::string> file_text(const LlmSettings& s);

// The settings on disk. A missing or unreadable file gives the defaults; an unparseable one
// the defaults and a warning. Never fails.
LlmSettings load(const std::filesystem::path& data_dir, CredentialStore& store);
LlmSettings load(const std::filesystem::path& data_dir);  // with the process's store

// Applies the patch to the settings on disk, writes the keys and then the file (atomically),
// and returns the settings as written, keys included.
Result<LlmSettings> save(const std::filesystem::path& data_dir, const LlmSettingsPatch& patch,
                         CredentialStore& store);
Result<LlmSettings> save(const std::filesystem::path& data_dir, const LlmSettingsPatch& patch);

}  // namespace app_lib::llm::settings
