/*
 * Sends chat and completion requests to a model server over HTTP and turns answers, refusals and
 * transport failures into results or model errors. Both paths build their URL with endpoint and
 * their request with base_request; send gathers a whole reply, while chat_stream passes pieces on
 * as they arrive. status_error puts a fixed prefix before the server's reason, and refusal_reason
 * finds it again, which lets context_overflow and input_too_large read token counts out of an
 * ordinary AppError. The API key is masked in reply bodies and in chat output, so text that echoes
 * it is changed before it is returned.
 */
#include "provider.h"

#include <nlohmann/json.hpp>

#include "../text.h"
#include "json_errors.h"
#include "reason_phrase.h"

namespace app_lib::llm::provider {
namespace {

// Written by status_error and matched by refusal_reason. Errors without it, such as a failed
// connection, are not taken for refusals.
constexpr std::string_view kRefusedPrefix = "provider refused the request: ";

// Request bodies: nlohmann::json keeps members in ascending byte order of their names.
using Body = nlohmann::json;

// Affects just the wording of transport_error. The match is exact, and an empty host counts as
// local.
bool is_local_host(std::string_view host) {
  return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" ||
         host == "::1";
}

std::string first_chars(std::string_view s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < s.size(); ++n) text::next_code_point(s, i);
  return std::string(s.substr(0, i));
}

// Leaves total_timeout unset: send adds it, while the chat stream uses a read timeout instead,
// since a long answer may properly take longer than a fixed total.
http::Request base_request(const Url& url, const settings::LlmSettings& s, const Limits& limits) {
  http::Request r;
  r.url = url.text();
  r.headers = with_headers(s, url);
  r.user_agent = std::string(kUserAgent);
  r.connect_timeout = limits.connect;
  return r;
}

// Appends to the headers, so it must run after base_request has assigned them. The replace handler
// turns invalid UTF-8 into U+FFFD; by default dump would throw on it.
void set_body(http::Request& r, const Body& body) {
  r.post = true;
  r.body = body.dump(-1, ' ', false, Body::error_handler_t::replace);
  r.headers.emplace_back("Content-Type", "application/json");
}

// Widening exposes the float's rounding: 0.7f is sent as 0.699999988079071.
Body temperature_value(float t) {
  return Body(static_cast<double>(t));  // written as null when not finite
}

// `what` must not be empty, since an empty string is found at every position and the loop would
// not end. Moving past the inserted text keeps the replacement itself from being searched.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}
}  // namespace

std::string mask_key(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  // The longer form goes first. If the bare key were replaced before it, "Bearer " would remain in
  // front of the mask.
  replace_all(out, "Bearer " + std::string(key), kKeyMask);
  replace_all(out, key, kKeyMask);
  return out;
}

// `path` must begin with a slash, because trailing slashes are taken off the base. A base path of
// "/api/v1/" with "/models" gives "/api/v1/models".
Result<Url> endpoint(std::string_view base_url, std::string_view path) {
  auto parsed = parse_url(text::trim(base_url));
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    return AppError::model("invalid provider URL: " + *reason);
  }
  Url url = std::get<Url>(std::move(parsed));
  if (url.scheme != "http" && url.scheme != "https") {
    return AppError::model("provider URL must be http or https");
  }
  std::string base = url.path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A base without a path gets "/v1"; one that has a path is taken as it stands.
  if (base.empty()) base = "/v1";
  url.path = base + std::string(path);
  return url;
}

// An empty key sends no Authorization header at all, rather than a "Bearer " with nothing after
// it.
std::vector<std::pair<std::string, std::string>> with_headers(const settings::LlmSettings& s,
                                                              const Url& url) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!s.api_key.empty()) headers.emplace_back("Authorization", "Bearer " + s.api_key);
  if (url.host == settings::kRouterHost) headers.emplace_back("X-Title", "Kestrovan");
  return headers;
}

AppError transport_error(const Url& url, const http::Failure& failure) {
  // Connection failures get advice that depends on where the server is; other failures keep their
  // own description.
  if (failure.connect) {
    if (is_local_host(url.bare_host())) {
      return AppError::model("could not reach the model server — is Ollama or LM Studio running?");
    }
    return AppError::model("could not reach the provider — check the endpoint and your connection");
  }
  return AppError::model(failure.description);
}

AppError status_error(long status, std::string_view body) {
  // Repaired first because the JSON parser rejects invalid UTF-8, and a stray byte would otherwise
  // hide the server's message.
  const std::string text = text::to_valid_utf8(body);
  std::string detail;
  bool from_json = false;
  try {
    const Json value = Json::parse(text);
    if (value.is_object()) {
      if (const auto it = value.find("error"); it != value.end()) {
        detail = provider_message(*it);
        from_json = true;
      }
    }
  } catch (const Json::exception&) {
  }
  // Covers bodies that are not JSON, such as a proxy's HTML page, and JSON without an "error"
  // member. The cut keeps a long page out of the message.
  if (!from_json) detail = first_chars(text, 300);
  // A blank reason falls back to the status, as in "503 Service Unavailable", or to the number
  // alone when no phrase is known.
  if (text::trim(detail).empty()) {
    detail = std::to_string(status);
    if (const auto phrase = http::reason_phrase(status); !phrase.empty()) {
      detail += " " + std::string(phrase);
    }
  }
  return AppError::model(std::string(kRefusedPrefix) + detail);
}

std::optional<std::string> refusal_reason(const AppError& error) {
  if (error.kind() != AppError::Kind::kModel || !error.detail().starts_with(kRefusedPrefix)) {
    return std::nullopt;
  }
  return error.detail().substr(kRefusedPrefix.size());
}

namespace {

// The first decimal number after `mark` in `text` (blanks and an opening parenthesis between
// them skipped), else 0.
uint64_t number_after(std::string_view text, std::string_view mark) {
  // Looks at the first occurrence of the mark only. For "request (8200 tokens)" and the mark
  // "request" it skips the blank and the parenthesis and returns 8200.
  const size_t at = text.find(mark);
  if (at == std::string_view::npos) return 0;
  size_t i = at + mark.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '(')) ++i;
  uint64_t n = 0;
  const size_t start = i;
  // The bound on n stops before the multiplication could overflow, so an overlong run yields its
  // leading digits.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < UINT64_MAX / 10) {
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  // Zero stands for "not found", and the callers treat it as an unknown size.
  return i == start ? 0 : n;
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

}  // namespace

// Recognises two wordings, case-sensitively. "request (5000 tokens) exceeds the available context
// size (4096 tokens)" gives requested 5000 and available 4096.
std::optional<ContextOverflow> context_overflow(const AppError& error) {
  const std::optional<std::string> reason = refusal_reason(error);
  if (!reason) return std::nullopt;
  ContextOverflow out;
  if (contains(*reason, "exceeds the available context size")) {
    out.available = number_after(*reason, "exceeds the available context size");
    out.requested = number_after(*reason, "request");
  } else if (contains(*reason, "maximum context length is")) {
    out.available = number_after(*reason, "maximum context length is");
    out.requested = number_after(*reason, "you requested");
    if (out.requested == 0) out.requested = number_after(*reason, "resulted in");
  }
  // Without the limit there is nothing to report, whether no wording matched or its number was
  // missing.
  if (out.available == 0) return std::nullopt;
  // A request that fits the limit cannot be the size that was refused, so the number is dropped as
  // unknown.
  if (out.requested <= out.available) out.requested = 0;
  return out;
}

// Goes from specific to general: context overflows, two wordings that carry sizes, then loose
// keywords. An empty InputTooLarge means that the input was too large by an unknown amount; no
// value means some other error.
std::optional<InputTooLarge> input_too_large(const AppError& error) {
  const std::optional<std::string> reason = refusal_reason(error);
  if (!reason) return std::nullopt;
  if (const std::optional<ContextOverflow> overflow = context_overflow(error)) {
    if (overflow->requested == 0) return InputTooLarge{};
    return InputTooLarge{overflow->requested, overflow->available};
  }
  // The marks below are lower case, so they must be searched in the lowered text. context_overflow
  // has already examined the original.
  const std::string lowered = text::to_lower(*reason);
  if (contains(lowered, "is too large to process")) {
    // "input (805 tokens) is too large to process. increase the physical batch size (current
    // batch size: 512)"
    InputTooLarge out{number_after(lowered, "input"), number_after(lowered, "batch size:")};
    // 805 against 512 is kept. A count that is missing, and so 0, or that is not above the limit
    // clears both numbers.
    if (out.tokens <= out.limit) out = {};
    return out;
  }
  if (contains(lowered, "must have less than")) {
    // "Input validation error: `inputs` must have less than 512 tokens. Given: 805"
    InputTooLarge out{number_after(lowered, "given:"),
                      number_after(lowered, "must have less than")};
    if (out.tokens <= out.limit) out = {};
    return out;
  }
  // Without sizes: a text that says an input is too large, not a time limit or a quota.
  const bool too_large = contains(lowered, "too large") || contains(lowered, "too long");
  // "too large" or "too long" needs one of these words beside it, so "the request took too long"
  // does not match. "context length" is enough by itself.
  for (const std::string_view what : {"input", "token", "payload", "context length"}) {
    if ((too_large || what == "context length") && contains(lowered, what)) {
      return InputTooLarge{};
    }
  }
  return std::nullopt;
}

Status check_status(long status, std::string_view body) {
  if (status >= 200 && status <= 299) return {};
  return status_error(status, body);
}

// Returns a Reply whatever the status, so callers must run check_status before they trust the
// body. A body makes the request a JSON POST.
Result<Reply> send(const Url& url, const settings::LlmSettings& s, std::optional<std::string> body,
                   const Limits& limits) {
  http::Request request = base_request(url, s, limits);
  if (body) {
    request.post = true;
    request.body = std::move(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.total_timeout = limits.request;
  Reply reply;
  http::Watch watch;
  watch.on_body = [&reply](std::string_view piece) {
    reply.body.append(piece);
    return true;
  };
  const http::Outcome out = http::perform(request, watch);
  // A transfer that broke off is an error even if part of the body arrived.
  if (out.end != http::Outcome::End::kComplete) return transport_error(url, out.failure);
  reply.status = out.status;
  // The body is complete here, so a key that was split between pieces is found as well.
  reply.body = mask_key(reply.body, s.api_key);
  return reply;
}

namespace {

// Its text, pieces and errors may still contain the key; chat_stream wraps it and masks all three.
Result<ChatOutcome> chat_stream_unmasked(const settings::LlmSettings& s,
                                         const std::vector<ChatMessage>& messages,
                                         std::optional<uint32_t> max_tokens,
                                         std::optional<float> temperature,
                                         const std::function<void(std::string_view)>& on_piece,
                                         const std::function<bool()>& cancelled,
                                         const Limits& limits) {
  if (text::trim(s.chat_model).empty()) return AppError::model("no chat model is selected");
  APP_ASSIGN(const Url url, endpoint(s.base_url, "/chat/completions"));

  Body body = Body::object();
  Body list = Body::array();
  for (const ChatMessage& m : messages) {
    list.push_back(Body{{"content", m.content}, {"role", std::string(m.role)}});
  }
  body["messages"] = std::move(list);
  body["model"] = s.chat_model;
  body["temperature"] = temperature_value(temperature.value_or(s.temperature));
  body["stream"] = true;
  if (max_tokens) body["max_tokens"] = *max_tokens;

  http::Request request = base_request(url, s, limits);
  set_body(request, body);

  ChatStreamReader reader(on_piece);
  long status = 0;
  std::string error_body;
  // The body callback can return just a bool, so a decoding error is kept here until the transfer
  // has ended.
  std::optional<AppError> failure;
  http::Watch watch;
  watch.on_headers = [&status](long st) { status = st; };
  watch.on_body = [&](std::string_view piece) {
    // An error body is not an event stream, so it is collected for status_error instead of being
    // fed to the reader.
    if (status < 200 || status > 299) {
      error_body.append(piece);
      return true;
    }
    auto done = reader.feed(piece);
    if (!done) {
      failure = std::move(done).error();
      return false;
    }
    // The reader reports true when the answer is finished, and returning false then ends the
    // transfer without waiting for the server to close it.
    return !*done;
  };
  // An error status's body is read whole, whatever the cancel flag says.
  watch.stop = [&] {
    // A status of 0 means that no headers have come yet, so a cancel also works while waiting for
    // the first byte. `cancelled` may be an empty function and is tested before the call.
    return (status == 0 || (status >= 200 && status <= 299)) && cancelled && cancelled();
  };
  watch.read_timeout = limits.read;

  const http::Outcome out = http::perform(request, watch);
  // Checked before the way the transfer ended, because the kStopped case would return the partial
  // text as a success.
  if (failure) return *std::move(failure);
  if (status == 0) status = out.status;
  const bool ok_status = status >= 200 && status <= 299;
  switch (out.end) {
    case http::Outcome::End::kStopped:
      if (status != 0 && !ok_status) return status_error(status, error_body);
      // Reached after a cancel or a finished answer; either way the text read so far is a normal
      // result.
      return reader.outcome();
    case http::Outcome::End::kStalled:
      if (!ok_status) return status_error(status, "");
      return AppError::model("the model stopped sending output");
    case http::Outcome::End::kFailed:
      // An error body that cannot be read counts as empty.
      if (status != 0 && !ok_status) return status_error(status, "");
      return transport_error(url, out.failure);
    case http::Outcome::End::kComplete:
      if (!ok_status) return status_error(status, error_body);
      return reader.outcome();
  }
  return reader.outcome();
}

}  // namespace

Result<ChatOutcome> chat_stream(const settings::LlmSettings& s,
                                const std::vector<ChatMessage>& messages,
                                std::optional<uint32_t> max_tokens,
                                std::optional<float> temperature,
                                const std::function<void(std::string_view)>& on_piece,
                                const std::function<bool()>& cancelled, const Limits& limits) {
  // The end of a piece that could begin the key waits for the next piece, so a key split across
  // pieces is masked too; what is held back goes out when the stream ends.
  const std::string bearer = "Bearer " + s.api_key;
  std::string held;
  const auto emit = [&](std::string text) {
    if (on_piece && !text.empty()) on_piece(text);
  };
  const auto masked_piece = [&](std::string_view piece) {
    held += piece;
    std::string text = mask_key(held, s.api_key);
    size_t keep = 0;
    // With an empty key, needle.size() - 1 would wrap around, and the tail "Bearer " would be held
    // back for nothing.
    if (!s.api_key.empty()) {
      for (const std::string_view needle :
           {std::string_view(bearer), std::string_view(s.api_key)}) {
        // Finds the longest tail that is a proper prefix of either needle; whole keys are already
        // masked, hence size - 1. For the key "k12" and a tail of "Bearer k1" the first needle
        // holds back 9 characters, where the bare key alone would hold 2.
        for (size_t n = std::min(needle.size() - 1, text.size()); n > keep; --n) {
          if (std::string_view(text).substr(text.size() - n) == needle.substr(0, n)) keep = n;
        }
      }
    }
    // The tail is copied before the resize cuts it off.
    held = text.substr(text.size() - keep);
    text.resize(text.size() - keep);
    emit(std::move(text));
  };
  Result<ChatOutcome> out =
      chat_stream_unmasked(s, messages, max_tokens, temperature, masked_piece, cancelled, limits);
  // Runs before the error check, so text held back at the end is delivered even when the stream
  // failed.
  emit(std::move(held));
  if (!out) {
    const AppError& e = out.error();
    if (e.kind() != AppError::Kind::kModel) return out;
    return AppError::model(mask_key(e.detail(), s.api_key));
  }
  // The outcome's text was gathered from the unmasked stream, so masking the pieces did not change
  // it.
  out->text = mask_key(out->text, s.api_key);
  return out;
}

// Takes the model as an argument instead of s.chat_model and asks for one unstreamed reply.
// Masking happens in send, before the JSON is parsed.
Result<ChatOutcome> complete_prompt(const settings::LlmSettings& s, std::string_view model,
                                    std::string_view prompt, std::optional<uint32_t> max_tokens,
                                    std::optional<float> temperature,
                                    const std::vector<std::string>& stop, const Limits& limits) {
  APP_ASSIGN(const Url url, endpoint(s.base_url, "/completions"));
  Body body = Body::object();
  body["model"] = std::string(model);
  body["prompt"] = std::string(prompt);
  body["temperature"] = temperature_value(temperature.value_or(s.temperature));
  body["stream"] = false;
  if (max_tokens) body["max_tokens"] = *max_tokens;
  if (!stop.empty()) body["stop"] = stop;

  APP_ASSIGN(const Reply reply,
             send(url, s, body.dump(-1, ' ', false, Body::error_handler_t::replace), limits));
  // Must precede the parsing, so that a refusal is reported with the server's reason and not as a
  // decoding error.
  APP_TRY(check_status(reply.status, reply.body));
  Json value;
  try {
    value = Json::parse(reply.body);
  } catch (const Json::exception& e) {
    // `false` marks this as no connection failure, so transport_error passes the description
    // through unchanged.
    return transport_error(url, {false, "error decoding response body: " + json_error_text(e)});
  }
  // A value that is not an object yields end() too, so one comparison covers both cases.
  const auto choices = value.is_object() ? value.find("choices") : value.end();
  if (choices == value.end() || !choices->is_array() || choices->empty()) {
    return AppError::model("the endpoint returned no completion");
  }
  const Json& first = choices->front();
  ChatOutcome outcome;
  // A missing or non-string "text" leaves the outcome's text empty, and the call still succeeds.
  if (first.is_object()) {
    if (const auto t = first.find("text"); t != first.end() && t->is_string()) {
      outcome.text = t->get<std::string>();
    }
    if (const auto f = first.find("finish_reason"); f != first.end() && f->is_string()) {
      outcome.finish_reason = f->get<std::string>();
    }
  }
  return outcome;
}

}  // namespace app_lib::llm::provider
