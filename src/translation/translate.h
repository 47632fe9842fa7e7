#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "../error.h"
#include "../json.h"
#include "../llm/http.h"
#include "../llm/settings.h"

// Translation of a selection through the public web translation service or the user's
// model, with a process-wide cache of recent results.
namespace app_lib::translation {

inline constexpr size_t kMaxTextChars = 5000;
inline constexpr size_t kCacheCapacity = 256;
inline constexpr std::string_view kGoogleEngine = "google";
inline constexpr std::string_view kTranslatePath = "/translate_a/single";
// Default address of the web service; KESTROVAN_TRANSLATE_URL overrides it (tests point it at
// 127.0.0.1). Scheme, host and port only.
inline constexpr std::string_view kDefaultServiceUrl = "https://translate.googleapis.com";
inline constexpr std::string_view kRateLimitedText =
    "Google is rate-limiting translations from this network. It clears on its own — wait a few "
    "minutes, or set a translation model up in Settings.";

struct Translation {
  std::string translated_text;
  std::optional<std::string> detected_source_language;  // web service only
  std::string engine;  // "google", or the model id that produced it

  bool operator==(const Translation&) const = default;
};

Json to_json(const Translation& t);

// Recent translations by key, oldest inserted leaving first. Safe for concurrent use.
class TranslationCache {
 public:
  std::optional<Translation> get(const std::string& key) const;
  // A known key keeps its place in the order; only its value changes.
  void insert(const std::string& key, Translation value);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Translation, std::less<>> entries_;
  std::deque<std::string> order_;
};

// The process's cache, created empty on first use.
TranslationCache& cache();

// "engine NUL target NUL text".
std::string cache_key(std::string_view engine, std::string_view target, std::string_view text);
// The key of a model translation: besides the model id it holds everything else that shapes
// the answer (endpoint, request mode, template), so that a changed setup is not answered
// from an older one's result.
std::string model_cache_key(const llm::settings::TranslationTarget& target,
                            std::string_view language, std::string_view text);

// The shared client of the web service, decided once per process.
struct WebClient {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{15000};
  std::string user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/126.0.0.0 Safari/537.36";
};
// The client, or the text of why it could not be built (the same on every call).
const Result<WebClient>& http_client();

// The service's full request address: KESTROVAN_TRANSLATE_URL or the default, plus the path.
Result<std::string> service_endpoint();

// The form body of one request, fields in the service's order.
std::string request_body(std::string_view text, std::string_view target);

// The whole command: settings from `data_dir`, trimmed text, engine choice and fallback.
Result<Translation> translate(const std::filesystem::path& data_dir, std::string_view text,
                              std::string_view target);
// Same, with settings already loaded.
Result<Translation> translate(const llm::settings::LlmSettings& s, std::string_view text,
                              std::string_view target);

// `text` is already trimmed.
Status validate_input(std::string_view text, std::string_view target);

Result<Translation> google_translate(std::string_view text, std::string_view target);
Result<Translation> model_translate(std::string_view text, std::string_view target,
                                    const llm::settings::LlmSettings& s,
                                    const llm::settings::TranslationTarget& t);

Result<Translation> parse_response(const Json& reply);
AppError status_error(long status);
// The client's description with every occurrence of `url` removed.
AppError translation_error(const llm::http::Failure& failure, std::string_view url);

std::string language_name(std::string_view code);
std::string render_prompt(std::string_view templ, std::string_view text, std::string_view target,
                          bool raw);
bool sends_raw_prompt(std::string_view request, std::string_view model);
std::string clean_model_output(std::string_view output);
// min(characters / 2, 3584) + 512.
uint32_t output_budget(std::string_view text);

}  // namespace app_lib::translation
