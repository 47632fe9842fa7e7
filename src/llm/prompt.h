#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../error.h"
#include "passage.h"
#include "provider.h"

// The assistant's prompts and the handling of citation marks ("[2]") in its answers. Pure
// functions: no state, database or network.
namespace app_lib::llm::prompt {

inline constexpr size_t kMaxQuestionChars = 2000;
inline constexpr size_t kHistoryTurns = 3;    // earlier exchanges that enter a prompt
inline constexpr size_t kShortenChars = 600;  // an earlier answer's length in a prompt
inline constexpr size_t kMaxSelectionChars = 6000;
inline constexpr size_t kSummaryBudget = 24000;  // passage characters per summary request

// One earlier exchange of a conversation, as stored.
struct Turn {
  std::string question;
  std::string answer;
};

using Messages = std::vector<provider::ChatMessage>;
using Passages = std::vector<Passage>;

// The question trimmed, or InvalidInput when it is empty or longer than kMaxQuestionChars.
Result<std::string> checked_question(std::string_view question);

// The answer prompt: system text, the last three turns, the passages and the question.
Result<Messages> grounded_messages(std::string_view question, const Passages& passages,
                                   const std::vector<Turn>& history, bool strict);

// Two messages per turn: the question trimmed, the answer without marks and shortened.
Messages history_messages(const std::vector<Turn>& turns);

// The prompt that rewrites a follow-up into a self-contained search question.
Messages standalone_question_messages(const std::vector<Turn>& history, std::string_view follow_up);

// The rewrite when it is one usable line, else the fallback trimmed.
std::string accept_rewrite(std::string_view output, std::string_view fallback, bool truncated);

// The valid passage numbers (1 to `passage_count`) the text cites, each once, in order of first
// appearance.
std::vector<uint64_t> cited_indices(std::string_view text, size_t passage_count);
// The text with every mark of a number in `order` rewritten to its 1-based position there.
std::string renumber_citations(std::string_view text, const std::vector<uint64_t>& order);
// The text without "[digits]" marks; the white space around them stays.
std::string strip_citations(std::string_view text);
// Trimmed and cut to kShortenChars characters, "…" marking a cut.
std::string shorten(std::string_view text);

// Index ranges [start, end) of consecutive passages whose texts hold at most `budget`
// characters together; a longer passage forms a range of its own.
std::vector<std::pair<size_t, size_t>> summary_batches(const Passages& passages, size_t budget);

// The prompt that summarises passages of one chapter, numbered from `first_number`.
Result<Messages> chapter_summary_messages(std::string_view source_title, std::string_view chapter,
                                          const Passages& passages, size_t first_number,
                                          const std::optional<std::string>& language);

// The prompt that joins part summaries of one chapter into one.
Messages summary_reduce_messages(std::string_view source_title, std::string_view chapter,
                                 const std::vector<std::string>& part_summaries,
                                 const std::optional<std::string>& language);

enum class SelectionMode { kExplain, kSimplify };

// The prompt that explains or simplifies a selected text.
Result<Messages> selection_messages(SelectionMode mode, std::string_view text,
                                    const std::optional<std::string>& source,
                                    const std::optional<std::string>& language);

}  // namespace app_lib::llm::prompt
