/*
 * Runs chat requests through provider::chat_stream, either streamed with events and a cancel flag
 * or quietly with a token cap. stream_answer only registers the request id; the exchange itself
 * happens in stream_registered_answer, which callers holding their own flag use directly. A
 * streamed answer that ends blank without a cancel becomes a model error worded by
 * empty_answer_reason.
 */
#include "answer.h"

#include "../text.h"

namespace app_lib::llm {

Json delta_json(std::string_view request_id, std::string_view text) {
  Json o = Json::object();
  o["requestId"] = request_id;
  o["text"] = text;
  return o;
}

Result<StreamedAnswer> stream_answer(EventSink& events, LlmState& llm,
                                     const settings::LlmSettings& s, const std::string& request_id,
                                     const std::vector<provider::ChatMessage>& messages,
                                     const provider::Limits& limits) {
  // Has to be a named object: a temporary would end the registration before the exchange starts.
  const RegisteredRequest request(llm, request_id);
  return stream_registered_answer(events, request.flag(), s, request_id, messages, limits);
}

Result<StreamedAnswer> stream_registered_answer(EventSink& events, const CancelFlag& flag,
                                                const settings::LlmSettings& s,
                                                const std::string& request_id,
                                                const std::vector<provider::ChatMessage>& messages,
                                                const provider::Limits& limits) {
  if (flag->load()) return StreamedAnswer{{}, true};
  auto result = provider::chat_stream(
      s, messages, std::nullopt, std::nullopt,
      [&](std::string_view piece) {
        // A failed emit is ignored: the answer goes on and is still returned whole.
        (void)events.emit(kDeltaEvent, to_json_text(delta_json(request_id, piece)));
      },
      [&flag] { return flag->load(); }, limits);
  if (!result) return std::move(result).error();
  // The flag is read again after the exchange, so a cancel arriving behind the last piece still
  // marks the answer cancelled.
  StreamedAnswer answer{std::move(result).value(), flag->load()};
  // Text of whitespace alone counts as empty here.
  if (!text::trim(answer.outcome.text).empty() || answer.cancelled) return answer;
  return AppError::model(empty_answer_reason(answer.outcome));
}

Result<provider::ChatOutcome> complete_bounded(const settings::LlmSettings& s,
                                               const std::vector<provider::ChatMessage>& messages,
                                               uint32_t max_tokens,
                                               const provider::Limits& limits) {
  // The pieces are dropped because the caller gets the outcome as a whole.
  return provider::chat_stream(
      s, messages, max_tokens, 0.0f, [](std::string_view) {}, [] { return false; }, limits);
}

std::string empty_answer_reason(const provider::ChatOutcome& outcome) {
  const bool length = outcome.finish_reason == "length";
  // Tested first because a "length" stop reads differently here: the budget went on thinking.
  // Every other finish reason gets the general wording of its branch.
  if (outcome.reasoning_only) {
    return length ? "the model spent its whole output budget thinking and never wrote an answer "
                    "— raise its response length limit, or choose a model without a thinking "
                    "mode"
                  : "the model produced only internal reasoning, no answer";
  }
  return length ? "the model hit its response length limit before writing anything"
                : "the model returned an empty answer";
}

}  // namespace app_lib::llm
