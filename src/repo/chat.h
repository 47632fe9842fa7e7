#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../llm/passage.h"
#include "../llm/prompt.h"

// The assistant's conversations (rows of `chat_threads`) and their messages (`chat_messages`).
namespace app_lib::repo::chat {

inline constexpr std::string_view kNewThreadTitle = "New conversation";
inline constexpr size_t kTitleChars = 60;

struct ChatThread {
  std::string id;
  std::string notebook_id;
  std::string title;
  std::string scope;  // "document" or "chapter"; older rows may hold "notebook"
  std::optional<std::string> document_id;
  std::optional<std::string> chapter;
  std::optional<int64_t> chapter_start;
  std::optional<int64_t> chapter_end;
  int64_t created_at = 0;
  int64_t modified_at = 0;
};

// One passage an answer cites, copied as it was when the answer was written.
struct Citation {
  uint64_t index = 0;  // the number the answer cites it under, from 1
  llm::Passage passage;
};

struct ChatMessage {
  std::string id;
  std::string thread_id;
  std::string role;  // "user" or "assistant"
  std::string content;
  std::vector<Citation> citations;
  int64_t created_at = 0;
};

// A message to append.
struct NewMessage {
  std::string role;
  std::string content;
  std::vector<Citation> citations;
};

// The chapter a thread is bound to, in reading units.
struct ChapterBinding {
  std::string title;
  int64_t unit_start = 0;
  int64_t unit_end = 0;
};

using Turn = llm::prompt::Turn;

Json to_json(const ChatThread& thread);
Json to_json(const Citation& citation);
Json to_json(const ChatMessage& message);

// The stored text of a citation list: compact JSON, or none for an empty list.
std::optional<std::string> encode_citations(const std::vector<Citation>& citations);
// A stored citation text read back; anything that is not a list of citations gives none.
std::vector<Citation> decode_citations(std::string_view text);

// The title a first question gives its thread: the words joined by single blanks, cut to
// kTitleChars characters with "…".
std::string title_from(std::string_view content);

// Reads the ten thread columns in their select order.
ChatThread row_to_thread(const db::Row& row);

Result<ChatThread> create_thread(const db::Connection& conn, std::string_view notebook_id,
                                 std::string_view document_id,
                                 const std::optional<ChapterBinding>& chapter);
// NotFound "chat thread <id>" when absent.
Result<ChatThread> get_thread(const db::Connection& conn, std::string_view id);
// Most recently modified first.
Result<std::vector<ChatThread>> list_threads(const db::Connection& conn,
                                             std::string_view notebook_id);
// Deletes the thread and, by cascade, its messages; an unknown id changes nothing.
Status delete_thread(const db::Connection& conn, std::string_view id);
// Oldest first.
Result<std::vector<ChatMessage>> list_messages(const db::Connection& conn,
                                               std::string_view thread_id);

// Stores the message, stamps the thread and, for its first user message, titles it. One
// transaction.
Result<ChatMessage> append_message(db::Connection& conn, std::string_view thread_id,
                                   NewMessage message);
// Same for several messages in order, all or none.
Result<std::vector<ChatMessage>> append_messages(db::Connection& conn, std::string_view thread_id,
                                                 std::vector<NewMessage> messages);

// Each question paired with the answer that follows it, oldest first.
Result<std::vector<Turn>> turns(const db::Connection& conn, std::string_view thread_id);

}  // namespace app_lib::repo::chat
