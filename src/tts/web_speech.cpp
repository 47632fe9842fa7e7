/*
 * Fetches spoken audio for a short text with one HTTP GET through libcurl. google_tts trims and
 * checks the text, builds the address with form_encode, and has write_body collect the reply in a
 * Body whose limit can stop the transfer. Nothing is kept between calls but libcurl's global
 * set-up, which is done once before the first handle is created.
 */
#include "web_speech.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "../text.h"

namespace app_lib::tts {
namespace {

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Handed to write_body as its user data. too_large outlives the aborted transfer, so google_tts
// can tell an oversized reply from a network failure.
struct Body {
  std::string data;
  size_t limit = 0;
  bool too_large = false;
};

// libcurl calls this for each piece of the reply and treats a result other than n as a write
// error. With a limit of 10 and 8 bytes held, a piece of 2 is accepted and a piece of 3 stops the
// transfer.
size_t write_body(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* body = static_cast<Body*>(userdata);
  const size_t n = size * nmemb;
  if (body->data.size() + n > body->limit) {
    body->too_large = true;
    return 0;  // aborts the transfer
  }
  body->data.append(ptr, n);
  return n;
}

void global_init() {
  // Threads that arrive together wait until the first has finished the set-up, so none creates a
  // handle too early.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_language_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

}  // namespace

WebSpeechOptions WebSpeechOptions::from_environment() {
  WebSpeechOptions options;
  if (const char* over = std::getenv("KESTROVAN_SPEECH_URL"); over != nullptr && *over != '\0') {
    options.base_url = over;
  }
  return options;
}

Status validate_input(std::string_view text, std::string_view language) {
  if (text.empty()) return AppError::invalid_input("speech text is empty");
  if (text::char_count(text) > kMaxWebTextChars) {
    return AppError::invalid_input("speech text exceeds " + std::to_string(kMaxWebTextChars) +
                                   " characters");
  }
  // "en" and "zh-TW" pass; "en_US" fails because of the underscore.
  if (language.size() < 2 || language.size() > 10 ||
      !std::all_of(language.begin(), language.end(), is_language_char)) {
    return AppError::invalid_input("invalid language code");
  }
  return {};
}

AppError speech_error(std::string description) {
  return AppError::speech(std::move(description));
}

// Encodes byte by byte, so "é" in UTF-8 becomes "%C3%A9". "&" becomes "%26" and therefore cannot
// begin another query parameter.
std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // In the worst case each byte turns into three characters.
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index in front of
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

Result<std::string> google_tts(const WebSpeechOptions& options, std::string_view text,
                               std::string_view language) {
  const std::string trimmed = text::trim(text);
  APP_TRY(validate_input(trimmed, language));

  global_init();
  CurlHandle curl(curl_easy_init());
  if (!curl) return speech_error("could not create the HTTP client");

  // Trailing slashes are dropped because the path added below begins with one.
  std::string base = options.base_url;
  while (base.ends_with('/')) base.pop_back();
  const std::string url = base +
                          "/translate_tts?ie=UTF-8&client=tw-ob&tl=" + form_encode(language) +
                          "&total=1&idx=0&textlen=" + std::to_string(text::char_count(trimmed)) +
                          "&q=" + form_encode(trimmed);

  // libcurl keeps pointers to body and errbuf, so both must live until the transfer has ended.
  Body body;
  body.limit = options.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT,
                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kestrovan/0.1 read-aloud");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first scheme list does not govern redirects, so they get the same limit here.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Turns a status of 400 or above into a failed transfer; otherwise the error page would be
  // returned as audio.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because the aborted write makes rc an error too and its text would hide the
  // real cause.
  if (body.too_large) {
    return speech_error("audio response exceeds " + std::to_string(options.max_body_bytes) +
                        " bytes");
  }
  if (rc != CURLE_OK) {
    // The client's own words; they name host and port at most, never the text in the query.
    return speech_error(errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc));
  }
  if (body.data.empty()) return AppError::speech("empty audio response");
  // A member of a local object is not moved by a plain return, so without std::move the audio
  // would be copied.
  return std::move(body.data);
}

}  // namespace app_lib::tts
