#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../json.h"

// Reading streamed chat answers: server-sent-event framing and the chunks of the service.
namespace app_lib::llm::provider {

// What one chat request gave back.
struct ChatOutcome {
  std::string text;                          // every content piece, in arrival order
  std::optional<std::string> finish_reason;  // the last one the service reported
  bool reasoning_only = false;               // empty text, and some chunk carried reasoning
};

// One streamed payload, read.
struct StreamFrame {
  std::optional<std::string> content;  // present only when not empty
  std::optional<std::string> finish_reason;
  bool reasoning = false;
};

// The message of a service's `error` value: its string `message` member when it has one,
// else the value as compact JSON.
std::string provider_message(const Json& error);

// Takes every complete line out of `buffer` and returns the payloads of its "data:" lines,
// in order; an unfinished last line stays in the buffer.
std::vector<std::string> drain_sse_payloads(std::string& buffer);

// Reads one payload (not "[DONE]"). A payload carrying a non-null `error` fails with the
// service's message as the whole detail.
Result<StreamFrame> frame_of(std::string_view payload);

// Decodes a byte stream as UTF-8 across piece boundaries: a character split between two
// pieces comes out once whole; ill-formed sequences become U+FFFD.
class Utf8StreamDecoder {
 public:
  // Appends the decoded text of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);

 private:
  std::string pending_;  // the start of a character whose last bytes have not come yet
};

// The reading side of one streamed chat answer: feed it the body piece by piece.
class ChatStreamReader {
 public:
  // `on_piece` is called with each content piece, after it was added to the text.
  explicit ChatStreamReader(std::function<void(std::string_view)> on_piece = {})
      : on_piece_(std::move(on_piece)) {}

  // Handles one received piece. Answers true once "[DONE]" has ended the stream (nothing more
  // may be fed), or the failure of a payload.
  Result<bool> feed(std::string_view bytes);
  // The answer as far as it came; an unfinished last line is dropped.
  ChatOutcome outcome() const;

 private:
  std::function<void(std::string_view)> on_piece_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::string text_;
  std::optional<std::string> finish_reason_;
  bool reasoning_ = false;
};

}  // namespace app_lib::llm::provider
