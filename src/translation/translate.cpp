/*
 * Translates a text through the web service or the user's own model. A request passes
 * validate_input and then the engine choice in translate: the web path sends a form and reads a
 * JSON array, the model path renders a prompt and cleans the answer. Both paths look in one
 * process-wide cache first and insert only successful results, so a failed request leaves nothing
 * behind there. A rate-limit error is the one web failure that leads on to the model.
 */
#include "translate.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

#include "../llm/answer.h"
#include "../llm/json_errors.h"
#include "../llm/provider.h"
#include "../llm/reason_phrase.h"
#include "../llm/url.h"
#include "../text.h"
#include "../tts/web_speech.h"

namespace app_lib::translation {
namespace {

using llm::settings::LlmSettings;
using llm::settings::TranslationTarget;

// Bounds for output_budget: the cap applies to the part that grows with the text, the base is
// added on top, so a budget never exceeds 3584 + 512 = 4096.
constexpr uint32_t kBudgetCap = 3584;
constexpr uint32_t kBudgetBase = 512;
constexpr std::string_view kFence = "```";
constexpr std::string_view kEndOfTurn = "<end_of_turn>";

struct Language {
  std::string_view code;
  std::string_view name;
};

// Names that go into the model prompt. A code missing here still works, because language_name
// falls back to the code itself.
constexpr Language kLanguages[] = {
    {"ru", "Russian"},
    {"en", "English"},
    {"de", "German"},
    {"fr", "French"},
    {"es", "Spanish"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"pl", "Polish"},
    {"uk", "Ukrainian"},
    {"tr", "Turkish"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh-CN", "Simplified Chinese"},
};

bool is_code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The search resumes behind each inserted piece, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty pattern matches everywhere, and with an empty
// `to` the loop would never advance.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
  return s;
}

std::string without(std::string s, std::string_view part) {
  // Keeps the empty pattern away from replace_all, which would not end on it.
  if (part.empty()) return s;
  return replace_all(std::move(s), part, "");
}

// Asks the linked libcurl at run time whether it supports TLS, so that a build without it gives
// one clear message instead of a failure in each request.
Result<WebClient> build_client() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    return AppError::translation("the HTTP client was built without TLS support");
  }
  return WebClient{};
}

}  // namespace

Json to_json(const Translation& t) {
  Json out = Json::object();
  out["translatedText"] = t.translated_text;
  out["detectedSourceLanguage"] = json_or_null(t.detected_source_language);
  out["engine"] = t.engine;
  return out;
}

std::optional<Translation> TranslationCache::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy made under the lock, so the caller's value survives a later eviction.
  return it->second;
}

// entries_ and order_ hold the same keys, each once. Queuing a known key a second time would break
// that, and eviction by the older copy would remove an entry still listed. At 256 entries a new
// key makes 257, and the front one leaves both containers.
void TranslationCache::insert(const std::string& key, Translation value) {
  std::lock_guard lock(mu_);
  const auto [it, fresh] = entries_.insert_or_assign(key, std::move(value));
  if (fresh) order_.push_back(key);
  while (order_.size() > kCacheCapacity) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

TranslationCache& cache() {
  static TranslationCache instance;
  return instance;
}

// The NUL separators keep different splits apart: "ab" with "c" and "a" with "bc" would otherwise
// give the same key. The text comes last, so its content cannot shift the other fields.
std::string cache_key(std::string_view engine, std::string_view target, std::string_view text) {
  std::string key;
  key.reserve(engine.size() + target.size() + text.size() + 2);
  key.append(engine).push_back('\0');
  key.append(target).push_back('\0');
  key.append(text);
  return key;
}

std::string model_cache_key(const TranslationTarget& target, std::string_view language,
                            std::string_view text) {
  // The key begins with model, address, request mode and template, each divided by NUL, and
  // cache_key then adds language and text. The API key is left out, so changing it alone keeps
  // earlier results valid.
  std::string engine = target.model;
  for (const std::string_view part :
       {std::string_view(target.base_url), std::string_view(target.request),
        std::string_view(target.prompt)}) {
    engine.push_back('\0');
    engine.append(part);
  }
  return cache_key(engine, language, text);
}

const Result<WebClient>& http_client() {
  // Initialised once, even with concurrent first callers, so a failure here lasts for the life of
  // the process.
  static const Result<WebClient> client = build_client();
  return client;
}

Result<std::string> service_endpoint() {
  std::string base(kDefaultServiceUrl);
  // Read on each call, unlike the client. A variable set to the empty string counts as unset.
  if (const char* over = std::getenv("KESTROVAN_TRANSLATE_URL"); over != nullptr && *over) {
    base = over;
  }
  while (base.ends_with('/')) base.pop_back();
  // Trailing slashes are gone by now, so the base and the path, which begins with one, meet in a
  // single slash.
  std::string url = base + std::string(kTranslatePath);
  const auto parsed = llm::parse_url(url);
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    return AppError::translation("invalid translation service URL: " + *reason);
  }
  const std::string& scheme = std::get<llm::Url>(parsed).scheme;
  if (scheme != "http" && scheme != "https") {
    return AppError::translation("translation service URL must be http or https");
  }
  return url;
}

std::string request_body(std::string_view text, std::string_view target) {
  // Both values are form-encoded, since a raw "&" or "=" in the text would be read as the start of
  // another field.
  return "client=gtx&sl=auto&tl=" + tts::form_encode(target) + "&dt=t&q=" + tts::form_encode(text);
}

Status validate_input(std::string_view text, std::string_view target) {
  if (text.empty()) return AppError::invalid_input("translation text is empty");
  // The limit counts code points, so 5000 Cyrillic letters pass although they take 10000 bytes.
  if (text::char_count(text) > kMaxTextChars) {
    return AppError::invalid_input("translation text exceeds " + std::to_string(kMaxTextChars) +
                                   " characters");
  }
  // Letters and hyphens only, 2 to 10 bytes: "en" and "zh-CN" pass, "e" and "zh_CN" do not. The
  // code reaches the prompt and the cache key, where this rules out braces and NUL.
  if (target.size() < 2 || target.size() > 10 ||
      !std::all_of(target.begin(), target.end(), is_code_char)) {
    return AppError::invalid_input("invalid target language code");
  }
  return {};
}

Result<Translation> translate(const std::filesystem::path& data_dir, std::string_view text,
                              std::string_view target) {
  return translate(llm::settings::load(data_dir), text, target);
}

Result<Translation> translate(const LlmSettings& s, std::string_view text,
                              std::string_view target) {
  // Trimmed before validation, so a text of blanks alone is rejected as empty, and texts that
  // differ only in outer whitespace share a cache entry.
  const std::string trimmed = text::trim(text);
  APP_TRY(validate_input(trimmed, target));
  // A chosen model without an available target falls through to the web service instead of
  // failing.
  if (s.translation_provider == "model") {
    if (const auto t = s.available_translation_target()) {
      return model_translate(trimmed, target, s, *t);
    }
  }
  Result<Translation> web = google_translate(trimmed, target);
  // Other web errors are returned as they are. Without a model to fall back on, the rate-limit
  // error is turned into an ordinary translation error with the same detail, so callers of
  // translate don't see the special kind from this path.
  if (!web && web.error().kind() == AppError::Kind::kTranslationRateLimited) {
    if (const auto t = s.available_translation_target()) {
      return model_translate(trimmed, target, s, *t);
    }
    return AppError::translation(web.error().detail());
  }
  return web;
}

Result<Translation> google_translate(std::string_view text, std::string_view target) {
  const std::string key = cache_key(kGoogleEngine, target, text);
  // Checked before the client and the endpoint, so a cached text is answered even when neither is
  // usable.
  if (auto hit = cache().get(key)) return std::move(*hit);

  const Result<WebClient>& client = http_client();
  if (!client) return AppError::translation(client.error().detail());
  APP_ASSIGN(const std::string url, service_endpoint());

  llm::http::Request request;
  request.post = true;
  request.url = url;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = request_body(text, target);
  request.user_agent = client->user_agent;
  request.connect_timeout = client->connect_timeout;
  request.total_timeout = client->total_timeout;

  std::string body;
  llm::http::Watch watch;
  watch.on_body = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  const llm::http::Outcome out = llm::http::perform(request, watch);
  if (out.end != llm::http::Outcome::End::kComplete) return translation_error(out.failure, url);
  // The status is judged before parsing, because an error reply need not hold JSON.
  if (out.status < 200 || out.status > 299) return status_error(out.status);

  Json reply;
  try {
    reply = Json::parse(body);
  } catch (const Json::exception& e) {
    return translation_error({false, "error decoding response body: " + llm::json_error_text(e)},
                             url);
  }
  APP_ASSIGN(Translation result, parse_response(reply));
  // Reached only after parse_response found text, so an empty or misshapen reply is not cached.
  cache().insert(key, result);
  return result;
}

Result<Translation> model_translate(std::string_view text, std::string_view target,
                                    const LlmSettings& s, const TranslationTarget& t) {
  const std::string key = model_cache_key(t, target, text);
  if (auto hit = cache().get(key)) return std::move(*hit);

  const uint32_t budget = output_budget(text);
  const bool raw = sends_raw_prompt(t.request, t.model);
  const std::string prompt = render_prompt(t.prompt, text, target, raw);

  LlmSettings copy = s;
  // Works on a copy so that the translation target's address, model and key replace the chat ones
  // for this call only; the caller's settings stay unchanged.
  copy.base_url = t.base_url;
  copy.chat_model = t.model;
  copy.api_key = t.api_key;

  Result<llm::provider::ChatOutcome> answer =
      raw ? llm::provider::complete_prompt(copy, t.model, prompt, budget, 0.0f,
                                           {std::string(kEndOfTurn)})
          : llm::complete_bounded(copy, {{llm::provider::kUser, prompt}}, budget);
  if (!answer) return std::move(answer).error();

  std::string cleaned = clean_model_output(answer->text);
  // An empty answer is reported first, even if it also hit the length limit. A non-empty answer
  // that was cut off is refused below, before the insert, so half a translation is neither shown
  // nor cached.
  if (cleaned.empty()) return AppError::translation(llm::empty_answer_reason(*answer));
  if (answer->finish_reason == "length") {
    return AppError::translation(t.model +
                                 " hit its response length limit part-way through the "
                                 "translation — translate a shorter selection, or raise the "
                                 "model's output limit");
  }
  Translation result{std::move(cleaned), std::nullopt, t.model};
  cache().insert(key, result);
  return result;
}

// Joins the first string of each segment in reply[0]; segments of another shape are skipped. For
// [[["Hallo ","Hello "],["Welt","world"]],null,"en"] the text is "Hallo Welt" and the detected
// language "en". A missing or non-string third element just leaves the language unset.
Result<Translation> parse_response(const Json& reply) {
  if (!reply.is_array() || reply.empty() || !reply[0].is_array()) {
    return AppError::translation("unexpected response shape");
  }
  std::string translated;
  for (const Json& item : reply[0]) {
    if (item.is_array() && !item.empty() && item[0].is_string()) {
      translated += item[0].get<std::string>();
    }
  }
  if (translated.empty()) return AppError::translation("translation response did not contain text");
  Translation out;
  out.translated_text = std::move(translated);
  if (reply.size() > 2 && reply[2].is_string())
    out.detected_source_language = reply[2].get<std::string>();
  out.engine = std::string(kGoogleEngine);
  return out;
}

// 403 is treated like 429. Both carry the rate-limited kind that translate tests for, so moving a
// status between these cases also changes when the model takes over.
AppError status_error(long status) {
  switch (status) {
    case 403:
    case 429:
      return AppError::translation_rate_limited(std::string(kRateLimitedText));
    case 502:
    case 503:
    case 504:
      return AppError::translation("The translation service is unavailable. Try again.");
    default: {
      std::string detail = "the translation service answered " + std::to_string(status);
      if (const auto phrase = llm::http::reason_phrase(status); !phrase.empty()) {
        detail += " " + std::string(phrase);
      }
      return AppError::translation(std::move(detail));
    }
  }
}

AppError translation_error(const llm::http::Failure& failure, std::string_view url) {
  // The whole address goes first; removing the path first would break it up and leave the host
  // behind.
  std::string detail = without(failure.description, url);
  // curl may quote the address without the path, or the path alone.
  if (const auto parsed = llm::parse_url(url); const auto* u = std::get_if<llm::Url>(&parsed)) {
    detail = without(std::move(detail), u->path);
  }
  return AppError::translation(std::move(detail));
}

std::string language_name(std::string_view code) {
  for (const Language& l : kLanguages) {
    if (l.code == code) return std::string(l.name);
  }
  return std::string(code);
}

std::string render_prompt(std::string_view templ, std::string_view text, std::string_view target,
                          bool raw) {
  const std::string name = language_name(target);
  const std::string user = text::trim(templ);
  // {language} is filled in before {text}, so a literal "{language}" inside the user's text is
  // left as written. A template without {text} is sent without the text.
  if (!user.empty()) return replace_all(replace_all(user, "{language}", name), "{text}", text);
  std::string prompt =
      "You are a professional translator into " + name +
      ". Your goal is to accurately convey the meaning and nuances of the "
      "original text while adhering to " +
      name + " grammar, vocabulary, and cultural sensitivities.\nProduce only the " + name +
      " translation, without any additional explanations or commentary. Please "
      "translate the following text into " +
      name + ":\n\n\n" + std::string(text);
  if (!raw) return prompt;
  // The raw form adds the turn markers itself and ends with the model's turn opened, so that the
  // answer follows directly.
  return "<start_of_turn>user\n" + prompt + std::string(kEndOfTurn) + "\n<start_of_turn>model\n";
}

// An explicit mode wins; any other value decides by the model name, ignoring case.
bool sends_raw_prompt(std::string_view request, std::string_view model) {
  if (request == "chat") return false;
  if (request == "prompt") return true;
  return text::to_lower(model).find("translategemma") != std::string::npos;
}

// Peels off wrapping that models add around an answer. With a newline after the opening fence, the
// rest of that line is dropped as a language tag, so "```text\nHallo\n```" gives "Hallo"; without
// one, "```Hallo```" keeps its content.
std::string clean_model_output(std::string_view output) {
  std::string s = text::trim(output);
  if (s.starts_with(kFence)) {
    s.erase(0, kFence.size());
    if (const size_t nl = s.find('\n'); nl != std::string::npos) s.erase(0, nl + 1);
    s = text::trim(s);
    while (s.ends_with(kFence)) s.erase(s.size() - kFence.size());
    s = text::trim(s);
  }
  // Quotes go only when the outer pair is the only one: "Hallo" in quotes loses them, while a text
  // of two quoted words has four and stays intact.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"' &&
      std::count(s.begin(), s.end(), '"') == 2) {
    s = s.substr(1, s.size() - 2);
  }
  return text::trim(s);
}

// 100 characters give 50 + 512 = 562; the longest validated text, 5000 characters, gives 2500 +
// 512 = 3012.
uint32_t output_budget(std::string_view text) {
  const size_t half = text::char_count(text) / 2;
  return static_cast<uint32_t>(std::min<size_t>(half, kBudgetCap)) + kBudgetBase;
}

}  // namespace app_lib::translation
