#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "../error.h"

// Speech from the public web speech service: one GET per text, MP3 bytes back.
namespace app_lib::tts {

inline constexpr size_t kMaxWebTextChars = 200;

struct WebSpeechOptions {
  // Scheme, host and port of the service, without a trailing path. Default: the public
  // service; KESTROVAN_SPEECH_URL overrides it (tests point it at 127.0.0.1).
  std::string base_url = "https://translate.google.com";
  // Connection set-up limit and limit for the whole request, in milliseconds.
  long connect_timeout_ms = 5'000;
  long total_timeout_ms = 15'000;
  // Largest audio body accepted, in bytes.
  size_t max_body_bytes = 10 * 1024 * 1024;

  // The defaults, with the environment's override of the address.
  static WebSpeechOptions from_environment();
};

// `text` is already trimmed. InvalidInput when it is empty or too long, or the language is
// not 2 to 10 ASCII letters or hyphens.
Status validate_input(std::string_view text, std::string_view language);
// AppError::Speech carrying the HTTP client's description of a failure.
AppError speech_error(std::string description);
// application/x-www-form-urlencoded form of one value.
std::string form_encode(std::string_view value);
// The service's audio for the trimmed text, unchanged.
Result<std::string> google_tts(const WebSpeechOptions& options, std::string_view text,
                               std::string_view language);

}  // namespace app_lib::tts
