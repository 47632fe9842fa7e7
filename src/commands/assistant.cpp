#include "assistant.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "../llm/answer.h"
#include "../llm/embeddings.h"
#include "../llm/prompt.h"
#include "../llm/settings.h"
#include "../log.h"
#include "../repo/chat.h"
#include "../repo/chunks.h"
#include "../repo/documents.h"
#include "../retrieval/retrieve.h"
#include "../text.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace chat = repo::chat;
namespace chunks = repo::chunks;
namespace prompt = llm::prompt;
using llm::settings::LlmSettings;

constexpr uint64_t kRetrievalLimit = 12;
constexpr uint32_t kRewriteMaxTokens = 96;
constexpr uint32_t kPartMaxTokens = 1400;
// The share of a refusing model's context a retried prompt may fill; the rest is left for the
// answer.
constexpr double kPromptShare = 0.75;
// The share of what a part's answer leaves of the context its passages may fill.
constexpr double kPartPromptMargin = 0.9;
constexpr std::string_view kLogTarget = "app_lib::commands::assistant";

constexpr std::string_view kNotConfigured =
    "the assistant is not configured \u2014 set a provider and model in Settings";
constexpr std::string_view kNoChapterText =
    "there is no extracted text for this chapter \u2014 open the book once, and if it is        "
    "      a scan it needs OCR first";

// --- Record shapes.

using F = ArgType;

using Binding = chat::ChapterBinding;
constexpr RecordField<Binding> kChapterBindingFields[] = {
    {{"title", F::kString}, &Binding::title},
    {{"unitStart", F::kI64}, &Binding::unit_start},
    {{"unitEnd", F::kI64}, &Binding::unit_end}};

struct GroundedQuestion {
  std::string request_id;
  std::string thread_id;
  std::string question;
};
constexpr RecordField<GroundedQuestion> kGroundedQuestionFields[] = {
    {{"requestId", F::kString}, &GroundedQuestion::request_id},
    {{"threadId", F::kString}, &GroundedQuestion::thread_id},
    {{"question", F::kString}, &GroundedQuestion::question}};

struct SummaryRequest {
  std::string request_id;
  std::string thread_id;
  std::string document_id;
  std::string chapter;
  int64_t unit_start = 0;
  int64_t unit_end = 0;
  std::optional<std::string> language;
};
constexpr RecordField<SummaryRequest> kChapterSummaryFields[] = {
    {{"requestId", F::kString}, &SummaryRequest::request_id},
    {{"threadId", F::kString}, &SummaryRequest::thread_id},
    {{"documentId", F::kString}, &SummaryRequest::document_id},
    {{"chapter", F::kString}, &SummaryRequest::chapter},
    {{"unitStart", F::kI64}, &SummaryRequest::unit_start},
    {{"unitEnd", F::kI64}, &SummaryRequest::unit_end},
    {{"language", F::kString, false, true}, &SummaryRequest::language}};

constexpr std::string_view kModes[] = {"explain", "simplify"};
struct SelectionQuestion {
  std::string request_id;
  std::string text;
  std::string mode;  // one of kModes
  std::optional<std::string> source;
};
constexpr RecordField<SelectionQuestion> kSelectionQuestionFields[] = {
    {{"requestId", F::kString}, &SelectionQuestion::request_id},
    {{"text", F::kString}, &SelectionQuestion::text},
    {{"mode", F::kString, true, false, kModes}, &SelectionQuestion::mode},
    {{"source", F::kString, false, true}, &SelectionQuestion::source}};

// --- Shared steps.

Status check_configured(const LlmSettings& s) {
  if (!s.enabled || text::trim(s.base_url).empty() || text::trim(s.chat_model).empty()) {
    return AppError::model(std::string(kNotConfigured));
  }
  return {};
}

using Registration = llm::RegisteredRequest;

// One Citation per cited passage number, in order of first citation, and the answer with its
// marks renumbered to match.
chat::NewMessage cited_answer(const std::string& answer, const std::vector<llm::Passage>& ps) {
  const std::vector<uint64_t> cited = prompt::cited_indices(answer, ps.size());
  chat::NewMessage out{"assistant", prompt::renumber_citations(answer, cited), {}};
  for (size_t i = 0; i < cited.size(); ++i) {
    out.citations.push_back({i + 1, ps[cited[i] - 1]});
  }
  return out;
}

// The documents whose passages the conversation may use.
Result<std::vector<std::string>> thread_scope(const db::Connection& conn,
                                              const std::filesystem::path& data_dir,
                                              const chat::ChatThread& thread) {
  if (thread.document_id) return std::vector<std::string>{*thread.document_id};
  APP_ASSIGN(std::vector<repo::documents::Document> docs,
             repo::documents::list_for_notebook(conn, data_dir, thread.notebook_id));
  std::vector<std::string> ids;
  for (const auto& d : docs) ids.push_back(d.id);
  return ids;
}

// The question to search with: a follow-up rewritten to stand alone, or the question itself.
std::string search_question(const LlmSettings& s, const std::vector<prompt::Turn>& history,
                            const std::string& question) {
  if (history.empty()) return text::trim(question);
  auto outcome = llm::complete_bounded(s, prompt::standalone_question_messages(history, question),
                                       kRewriteMaxTokens);
  // A failed rewrite never fails the question.
  if (!outcome) return text::trim(question);
  return prompt::accept_rewrite(outcome->text, question, outcome->finish_reason == "length");
}

struct Answer {
  std::string text;
  std::vector<llm::Passage> passages;
};

size_t prompt_chars(const prompt::Messages& messages) {
  size_t n = 0;
  for (const auto& m : messages) n += text::char_count(m.content);
  return n;
}

// The model's tokens per character of a refused prompt of `chars` characters, or none when the
// refusal does not say how long the prompt was.
std::optional<double> tokens_per_char(const llm::provider::ContextOverflow& overflow,
                                      size_t chars) {
  if (overflow.requested == 0 || chars == 0) return std::nullopt;
  return static_cast<double>(overflow.requested) / static_cast<double>(chars);
}

// How many of the leading passages to answer from after the prompt with all `passages` was
// refused as longer than the context: as many as the estimate lets fit, else half; at least
// one, and fewer than before.
Result<size_t> passages_that_fit(std::string_view question, const prompt::Passages& passages,
                                 const std::vector<prompt::Turn>& history, bool strict,
                                 const llm::provider::ContextOverflow& overflow,
                                 size_t refused_chars) {
  const size_t n = passages.size();
  const std::optional<double> per_char = tokens_per_char(overflow, refused_chars);
  if (!per_char) return std::max<size_t>(n / 2, 1);
  const double target = kPromptShare * static_cast<double>(overflow.available);
  size_t keep = n - 1;
  for (; keep > 1; --keep) {
    const prompt::Passages fewer(passages.begin(), passages.begin() + static_cast<ptrdiff_t>(keep));
    APP_ASSIGN(const prompt::Messages messages,
               prompt::grounded_messages(question, fewer, history, strict));
    if (static_cast<double>(prompt_chars(messages)) * *per_char <= target) break;
  }
  return keep;
}

// Answers a question: the search question, its vector, the passages, the streamed answer. A
// cancel seen between these ends with an empty answer.
Result<Answer> answer_question(Call& call, const Registration& reg, const LlmSettings& s,
                               const chat::ChatThread& thread,
                               const std::vector<std::string>& scope,
                               const std::vector<prompt::Turn>& history,
                               const std::string& request_id, const std::string& question) {
  Answer out;
  if (reg.cancelled()) return out;
  const std::string standalone = search_question(s, history, question);
  if (reg.cancelled()) return out;

  const std::string model = llm::provider::embedding_model_in_use(s);
  std::optional<std::vector<float>> vector;
  if (!model.empty()) {
    APP_ASSIGN(std::vector<llm::provider::Vector> vectors,
               llm::provider::embed(s, {standalone}, llm::provider::TextRole::kQuestion));
    if (!vectors.empty()) vector = std::move(vectors.front());
  }
  if (reg.cancelled()) return out;

  std::optional<chunks::UnitRange> range;
  if (thread.chapter_start && thread.chapter_end) {
    range = chunks::UnitRange{*thread.chapter_start, *thread.chapter_end};
  }
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(out.passages, retrieval::retrieve(db.conn(), scope, range, standalone, vector, model,
                                                 kRetrievalLimit));
  }
  if (reg.cancelled()) {
    out.passages.clear();
    return out;
  }

  APP_ASSIGN(prompt::Messages messages,
             prompt::grounded_messages(question, out.passages, history, s.strict));
  Result<llm::StreamedAnswer> streamed =
      llm::stream_registered_answer(call.ctx.events, reg.flag(), s, request_id, messages);
  // A prompt longer than the model's context is asked once more with the passages that fit;
  // they keep their numbers, being the leading ones.
  const std::optional<llm::provider::ContextOverflow> overflow =
      streamed ? std::nullopt : llm::provider::context_overflow(streamed.error());
  if (overflow && out.passages.size() > 1) {
    APP_ASSIGN(const size_t keep, passages_that_fit(question, out.passages, history, s.strict,
                                                    *overflow, prompt_chars(messages)));
    log::info(kLogTarget, "the model's context (" + std::to_string(overflow->available) +
                              " tokens) was too small for " + std::to_string(out.passages.size()) +
                              " passages; asking again with " + std::to_string(keep));
    out.passages.erase(out.passages.begin() + static_cast<ptrdiff_t>(keep), out.passages.end());
    APP_ASSIGN(messages, prompt::grounded_messages(question, out.passages, history, s.strict));
    streamed = llm::stream_registered_answer(call.ctx.events, reg.flag(), s, request_id, messages);
  }
  if (!streamed) return std::move(streamed).error();
  out.text = std::move(streamed->outcome.text);
  return out;
}

// A summary request refused as longer than the model's context: its size and how much of it
// was passage text.
struct Refused {
  llm::provider::ContextOverflow overflow;
  size_t prompt_chars = 0;
  size_t passage_chars = 0;
};

// How a chapter is summarised: the passage characters of a batch and the answer tokens of a
// part request.
struct SummaryFit {
  size_t budget = prompt::kSummaryBudget;
  uint32_t part_tokens = kPartMaxTokens;
  // The context learnt from a refusal and the model's tokens per character in it; 0 before.
  double context = 0;
  double tokens_per_char = 0;

  // A part's answer bound: at most what the part's prompt leaves of the context, by the estimate
  // with its margin (a passage longer than the budget makes a batch of its own, and a longer
  // prompt).
  uint32_t answer_tokens(const prompt::Messages& messages) const {
    if (context == 0) return part_tokens;
    const double left = kPartPromptMargin *
                        (context - static_cast<double>(prompt_chars(messages)) * tokens_per_char);
    return static_cast<uint32_t>(std::clamp(left, 1.0, static_cast<double>(part_tokens)));
  }
};

// The batches that let the refused request fit the context, by the refusal's own count (half
// the budget when it gives none); a budget of 0 when not even the instructions fit. A chapter
// that fits one request within the prompt's share is asked once; otherwise each part's prompt
// leaves room for its answer within the context, the answer taking at most half of what the
// instructions leave.
SummaryFit fitting(const Refused& r, const std::vector<llm::Passage>& passages) {
  const std::optional<double> per_char = tokens_per_char(r.overflow, r.prompt_chars);
  if (!per_char) return {prompt::kSummaryBudget / 2, kPartMaxTokens};
  const auto available = static_cast<double>(r.overflow.available);
  const double fixed = static_cast<double>(r.prompt_chars - r.passage_chars) * *per_char;
  const auto chars = [&](double tokens) {
    return tokens > 0 ? static_cast<size_t>(tokens / *per_char) : 0;
  };
  const size_t single = chars(kPromptShare * available - fixed);
  if (single > 0 && prompt::summary_batches(passages, single).size() < 2) {
    return {single, kPartMaxTokens, available, *per_char};
  }
  const double answer = std::min(static_cast<double>(kPartMaxTokens), (available - fixed) / 2);
  if (answer < 1) return {0, 0};
  // The estimate is the refused prompt's average; a batch's text may run denser.
  return {chars(kPartPromptMargin * (available - fixed - answer)), static_cast<uint32_t>(answer),
          available, *per_char};
}

// The summary text of the chapter with batches of `budget` passage characters: one streamed
// request, or part requests joined by a streamed one. A cancel between parts skips the rest and
// ends with the parts written so far. A single or part request refused for the context's size
// is described in `refused`.
Result<std::string> summary_in_batches(Call& call, const Registration& reg, const LlmSettings& s,
                                       const SummaryRequest& req, const std::string& title,
                                       const std::vector<llm::Passage>& passages,
                                       const std::optional<std::string>& language,
                                       const SummaryFit& fit, std::optional<Refused>& refused) {
  const auto note = [&](const AppError& error, const prompt::Messages& messages, size_t start,
                        size_t end) {
    if (auto overflow = llm::provider::context_overflow(error)) {
      size_t chars = 0;
      for (size_t i = start; i < end; ++i) chars += text::char_count(passages[i].text);
      refused = Refused{*overflow, prompt_chars(messages), chars};
    }
    return error;
  };
  const auto batches = prompt::summary_batches(passages, fit.budget);
  if (batches.size() < 2) {
    APP_ASSIGN(const prompt::Messages messages,
               prompt::chapter_summary_messages(title, req.chapter, passages, 1, language));
    Result<llm::StreamedAnswer> streamed =
        llm::stream_registered_answer(call.ctx.events, reg.flag(), s, req.request_id, messages);
    if (!streamed) return note(streamed.error(), messages, 0, passages.size());
    return std::move(streamed->outcome.text);
  }

  std::vector<std::string> parts;
  for (const auto& [start, end] : batches) {
    if (reg.cancelled()) break;
    const std::vector<llm::Passage> batch(passages.begin() + static_cast<ptrdiff_t>(start),
                                          passages.begin() + static_cast<ptrdiff_t>(end));
    APP_ASSIGN(const prompt::Messages messages,
               prompt::chapter_summary_messages(title, req.chapter, batch, start + 1, language));
    Result<llm::provider::ChatOutcome> outcome =
        llm::complete_bounded(s, messages, fit.answer_tokens(messages));
    if (!outcome) return note(outcome.error(), messages, start, end);
    if (text::trim(outcome->text).empty()) {
      return AppError::model("part " + std::to_string(parts.size() + 1) +
                             " of this chapter came back empty \u2014 " +
                             llm::empty_answer_reason(*outcome));
    }
    parts.push_back(std::move(outcome->text));
  }
  if (reg.cancelled()) {
    std::string joined;
    for (const std::string& part : parts) {
      if (!joined.empty()) joined.append("\n\n");
      joined.append(text::trim(part));
    }
    return joined;
  }
  const prompt::Messages messages =
      prompt::summary_reduce_messages(title, req.chapter, parts, language);
  APP_ASSIGN(
      llm::StreamedAnswer streamed,
      llm::stream_registered_answer(call.ctx.events, reg.flag(), s, req.request_id, messages));
  return std::move(streamed.outcome.text);
}

// The summary text of the chapter. When a request is refused as longer than the model's
// context, the chapter is summarised once more in batches small enough to fit.
Result<std::string> chapter_summary(Call& call, const Registration& reg, const LlmSettings& s,
                                    const SummaryRequest& req, const std::string& title,
                                    const std::vector<llm::Passage>& passages,
                                    const std::optional<std::string>& language) {
  std::optional<Refused> refused;
  Result<std::string> summary =
      summary_in_batches(call, reg, s, req, title, passages, language, SummaryFit{}, refused);
  if (summary || !refused || reg.cancelled()) return summary;
  const SummaryFit fit = fitting(*refused, passages);
  if (fit.budget == 0) return summary;
  log::info(kLogTarget, "the model's context (" + std::to_string(refused->overflow.available) +
                            " tokens) was too small for a summary request; summarising again in " +
                            "batches of " + std::to_string(fit.budget) + " characters");
  std::optional<Refused> again;
  return summary_in_batches(call, reg, s, req, title, passages, language, fit, again);
}

}  // namespace

std::optional<std::string> check_chapter_binding(const Json& value) {
  return check_record(value, kChapterBindingFields);
}

std::optional<std::string> check_grounded_question(const Json& value) {
  return check_record(value, kGroundedQuestionFields);
}

std::optional<std::string> check_chapter_summary_request(const Json& value) {
  return check_record(value, kChapterSummaryFields);
}

std::optional<std::string> check_selection_question(const Json& value) {
  return check_record(value, kSelectionQuestionFields);
}

Result<Output> list_chat_threads(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::vector<chat::ChatThread> threads,
             chat::list_threads(db.conn(), call.args.str("notebookId")));
  return Output(json_list(threads));
}

Result<Output> create_chat_thread(Call& call) {
  std::optional<chat::ChapterBinding> binding;
  if (std::optional<Json> b = call.args.opt_record("chapter")) {
    binding = read_record(*b, kChapterBindingFields);
  }
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(chat::ChatThread thread, chat::create_thread(db.conn(), call.args.str("notebookId"),
                                                          call.args.str("documentId"), binding));
  return Output(chat::to_json(thread));
}

Result<Output> delete_chat_thread(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(chat::delete_thread(db.conn(), call.args.str("threadId")));
  return Output(nullptr);
}

Result<Output> list_chat_messages(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::vector<chat::ChatMessage> messages,
             chat::list_messages(db.conn(), call.args.str("threadId")));
  return Output(json_list(messages));
}

Result<Output> llm_ask(Call& call) {
  const GroundedQuestion q = read_record(call.args.record("question"), kGroundedQuestionFields);
  const std::string& request_id = q.request_id;
  const std::string& question = q.question;
  // From the start, so that a cancel during any step ends the request.
  const Registration reg(call.ctx.llm, request_id);

  const LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  APP_TRY(check_configured(s));
  // Checked before anything is stored, with the answer prompt's own texts.
  APP_ASSIGN(std::string trimmed, prompt::checked_question(question));

  chat::ChatThread thread;
  std::vector<std::string> scope;
  std::vector<prompt::Turn> history;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(thread, chat::get_thread(db.conn(), q.thread_id));
    APP_ASSIGN(scope, thread_scope(db.conn(), call.ctx.app.data_dir(), thread));
    APP_ASSIGN(history, chat::turns(db.conn(), thread.id));
    APP_TRY(chat::append_message(db.conn(), thread.id, {"user", std::move(trimmed), {}}));
  }

  APP_ASSIGN(Answer answer,
             answer_question(call, reg, s, thread, scope, history, request_id, question));
  chat::NewMessage message = cited_answer(answer.text, answer.passages);
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(chat::ChatMessage stored, chat::append_message(db.conn(), thread.id, message));
  return Output(chat::to_json(stored));
}

Result<Output> summarize_chapter(Call& call) {
  const SummaryRequest req = read_record(call.args.record("request"), kChapterSummaryFields);
  const Registration reg(call.ctx.llm, req.request_id);

  const LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  APP_TRY(check_configured(s));

  std::vector<llm::Passage> passages;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(passages, chunks::passages_in_range(db.conn(), req.document_id, req.unit_start,
                                                   req.unit_end, req.chapter));
  }
  if (passages.empty()) return AppError::invalid_input(std::string(kNoChapterText));
  const std::string title = passages.front().title;

  std::optional<std::string> language =
      req.language ? text::trim(*req.language) : s.answer_language;
  if (language && language->empty()) language.reset();

  APP_ASSIGN(const std::string summary,
             chapter_summary(call, reg, s, req, title, passages, language));
  // Only a stop comes back without a word (an empty answer is an error otherwise).
  if (text::trim(summary).empty()) return Output(nullptr);
  chat::NewMessage answer = cited_answer(summary, passages);
  std::vector<chat::NewMessage> messages;
  messages.push_back({"user", "Summarise \u201c" + req.chapter + "\u201d", {}});
  messages.push_back(std::move(answer));
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::vector<chat::ChatMessage> stored,
             chat::append_messages(db.conn(), req.thread_id, std::move(messages)));
  return Output(chat::to_json(stored.back()));
}

Result<Output> llm_explain(Call& call) {
  const SelectionQuestion q = read_record(call.args.record("question"), kSelectionQuestionFields);
  const LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  APP_TRY(check_configured(s));
  const prompt::SelectionMode mode =
      q.mode == "simplify" ? prompt::SelectionMode::kSimplify : prompt::SelectionMode::kExplain;
  APP_ASSIGN(const prompt::Messages messages,
             prompt::selection_messages(mode, q.text, q.source, s.answer_language));
  APP_ASSIGN(llm::StreamedAnswer streamed,
             llm::stream_answer(call.ctx.events, call.ctx.llm, s, q.request_id, messages));
  return Output(Json(std::move(streamed.outcome.text)));
}

}  // namespace app_lib::commands
