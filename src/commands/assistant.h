#pragma once

#include <optional>
#include <string>

#include "handler.h"

// The study assistant: conversations, grounded answers, chapter summaries and explanations.
namespace app_lib::commands {

Result<Output> list_chat_threads(Call& call);
Result<Output> create_chat_thread(Call& call);
Result<Output> delete_chat_thread(Call& call);
Result<Output> list_chat_messages(Call& call);
// Answers a question of a conversation from its sources' passages, streaming "llm-delta"
// events, and stores question and answer.
Result<Output> llm_ask(Call& call);
// Summarises a chapter's passages into a conversation, in parts when it is long. Answers the
// stored answer, or null when the summary was stopped before its first word (nothing stored).
Result<Output> summarize_chapter(Call& call);
// Explains or simplifies a selected text; stores nothing.
Result<Output> llm_explain(Call& call);

// Reader-style shape checks of the record arguments.
std::optional<std::string> check_chapter_binding(const Json& value);
std::optional<std::string> check_grounded_question(const Json& value);
std::optional<std::string> check_chapter_summary_request(const Json& value);
std::optional<std::string> check_selection_question(const Json& value);

}  // namespace app_lib::commands
