#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../json.h"
#include "http.h"
#include "settings.h"
#include "sse.h"
#include "url.h"

// The client side of the OpenAI-compatible service: addresses, headers, failures and the
// chat and completion requests. Every request builds its own client and keeps no state.
namespace app_lib::llm::provider {

inline constexpr std::string_view kUserAgent = "Kestrovan/0.1 study-assistant";

inline constexpr std::string_view kSystem = "system";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kAssistant = "assistant";

struct ChatMessage {
  std::string_view role;  // kSystem, kUser or kAssistant
  std::string content;
};

// The time limits of requests; the defaults are the service's, tests shorten them.
struct Limits {
  // To establish the connection.
  std::chrono::milliseconds connect{5000};
  // Of a whole non-streamed request (completion, model list, embeddings).
  std::chrono::milliseconds request{120000};
  // Of each wait for the next piece of a streamed answer; the wait for its status line has
  // none.
  std::chrono::milliseconds read{120000};
};

// The request URL for an operation path ("/chat/completions") under the base address.
Result<Url> endpoint(std::string_view base_url, std::string_view path);

// What stands in for the API key wherever a provider's text would repeat it.
inline constexpr std::string_view kKeyMask = "***";

// `text` with every "Bearer " + key, then every remaining key, replaced by kKeyMask; `text` as
// it is when the key is empty. Applied to every text a provider sends before it goes further.
std::string mask_key(std::string_view text, std::string_view key);

// The authentication and title headers for a request to `url`.
std::vector<std::pair<std::string, std::string>> with_headers(const settings::LlmSettings& s,
                                                              const Url& url);

// The model error of a failure before or outside an HTTP status.
AppError transport_error(const Url& url, const http::Failure& failure);

// The model error of an unsuccessful status with its (possibly ill-formed) body.
AppError status_error(long status, std::string_view body);
// Fails with status_error unless the status is 200 to 299.
Status check_status(long status, std::string_view body);

// The service's own reason when `error` is a status_error (the service answered and refused the
// request), none for every other failure (unreachable, time limit, unreadable reply).
std::optional<std::string> refusal_reason(const AppError& error);

// A refusal because the prompt is longer than the model's context, as local servers word it
// ("request (5897 tokens) exceeds the available context size (2048 tokens)", "maximum context
// length is 2048 tokens. However, you requested 5897 tokens"). `requested` is 0 when the reply
// does not say how long the prompt was.
struct ContextOverflow {
  uint64_t requested = 0;
  uint64_t available = 0;
};
std::optional<ContextOverflow> context_overflow(const AppError& error);

// A refusal because an input is longer than the service embeds at once, as servers word it
// ("input (805 tokens) is too large to process. increase the physical batch size (current batch
// size: 512)", "maximum context length is 512 tokens, however you requested 805 tokens",
// "must have less than 512 tokens. Given: 805", "413 Payload Too Large"). `tokens` and `limit`
// are 0 when the reply does not give both sizes.
struct InputTooLarge {
  uint64_t tokens = 0;
  uint64_t limit = 0;
  bool sized() const { return tokens > 0 && limit > 0; }
};
std::optional<InputTooLarge> input_too_large(const AppError& error);

// Sends one request whose whole reply is read into memory.
struct Reply {
  long status = 0;
  std::string body;
};
Result<Reply> send(const Url& url, const settings::LlmSettings& s, std::optional<std::string> body,
                   const Limits& limits);

// The streamed chat completion. `on_piece` gets each content piece as it arrives; `cancelled`
// is asked before each read and while the request waits (also for the status line): once it
// answers true the request ends at once with the answer so far and no error.
Result<ChatOutcome> chat_stream(const settings::LlmSettings& s,
                                const std::vector<ChatMessage>& messages,
                                std::optional<uint32_t> max_tokens,
                                std::optional<float> temperature,
                                const std::function<void(std::string_view)>& on_piece,
                                const std::function<bool()>& cancelled, const Limits& limits = {});

// The plain completion of a raw prompt.
Result<ChatOutcome> complete_prompt(const settings::LlmSettings& s, std::string_view model,
                                    std::string_view prompt, std::optional<uint32_t> max_tokens,
                                    std::optional<float> temperature,
                                    const std::vector<std::string>& stop,
                                    const Limits& limits = {});

}  // namespace app_lib::llm::provider
