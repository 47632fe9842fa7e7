#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../events.h"
#include "../json.h"
#include "provider.h"
#include "state.h"

// Model requests with a lifecycle the front end follows: streamed answers with "llm-delta"
// events and cancellation, and quiet bounded completions.
namespace app_lib::llm {

inline constexpr std::string_view kDeltaEvent = "llm-delta";

// The payload of one "llm-delta" event: one piece of the answer of a request.
Json delta_json(std::string_view request_id, std::string_view text);

struct StreamedAnswer {
  provider::ChatOutcome outcome;
  // The request's cancel flag was set when the answer ended. A cancelled answer is returned
  // as far as it came (possibly empty) and is never an error.
  bool cancelled = false;
};

// Streams the answer to `messages` under the caller's request id, emitting each piece as an
// "llm-delta" event.
//
// The request's one cancel flag: stream_answer registers `request_id` in `llm` itself (begin)
// and removes it on every way out (finish), so a caller must not call begin or finish for the
// same request; it learns of a cancel from `cancelled`. A cancel stops the request at once,
// also while it still waits for the service's first byte.
//
// Fails with the exchange's error unchanged (a cancel does not turn a failure into success),
// or, when the text is blank and the request was not cancelled, with empty_answer_reason.
Result<StreamedAnswer> stream_answer(EventSink& events, LlmState& llm,
                                     const settings::LlmSettings& s, const std::string& request_id,
                                     const std::vector<provider::ChatMessage>& messages,
                                     const provider::Limits& limits = {});

// Same, under a flag the caller took from `llm.begin(request_id)` and finishes itself: for
// requests that must be cancellable before their answer starts. A flag already set when the
// call begins ends it at once, with no request sent.
Result<StreamedAnswer> stream_registered_answer(EventSink& events, const CancelFlag& flag,
                                                const settings::LlmSettings& s,
                                                const std::string& request_id,
                                                const std::vector<provider::ChatMessage>& messages,
                                                const provider::Limits& limits = {});

// A quiet chat completion: at most `max_tokens`, temperature 0, no events and no cancel. An
// empty answer is not an error here.
Result<provider::ChatOutcome> complete_bounded(const settings::LlmSettings& s,
                                               const std::vector<provider::ChatMessage>& messages,
                                               uint32_t max_tokens,
                                               const provider::Limits& limits = {});

// Why an answer came back empty: the detail of a model error.
std::string empty_answer_reason(const provider::ChatOutcome& outcome);

}  // namespace app_lib::llm
