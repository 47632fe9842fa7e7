/*
 * Keeps chat threads and their messages in two tables and turns both into JSON. Appending runs
 * through append_messages, which opens the transaction, and insert_message, which writes the
 * message row and then updates its thread. Citations live in the message row as JSON text:
 * encode_citations writes the shape that citation_from checks when list_messages reads it back.
 * turns builds on list_messages and reduces a thread to question and answer pairs.
 */
#include "chat.h"

#include "../clock.h"
#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::chat {
namespace {

// The order matters: create_thread binds its ten values in it and row_to_thread reads the columns
// by position. A column added or moved here has to change in both.
constexpr std::string_view kThreadColumns =
    "id, notebook_id, title, scope, document_id, chapter, chapter_start, chapter_end, "
    "created_at, modified_at";

// True for signed and unsigned JSON integers, but not for a float such as 3.0.
bool is_int(const Json& v) {
  return v.is_number_integer();
}

// A citation object of the stored shape, or none.
std::optional<Citation> citation_from(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // The contains test has to come first, since operator[] on a const object requires the key to
  // exist.
  const auto str = [&v](const char* key) { return v.contains(key) && v[key].is_string(); };
  const auto num = [&v](const char* key) { return v.contains(key) && is_int(v[key]); };
  // The parser stores non-negative integers as unsigned, so a negative or fractional index is
  // refused here while 0 still passes.
  if (!v.contains("index") || !v["index"].is_number_unsigned()) return std::nullopt;
  if (!str("chunkId") || !str("documentId") || !str("title") || !str("text")) return std::nullopt;
  if (!num("pageStart") || !num("pageEnd") || !num("ord")) return std::nullopt;
  // The heading is the one optional key: missing and null both leave it unset, but a number or an
  // object rejects the whole citation.
  const bool heading_ok =
      !v.contains("heading") || v["heading"].is_null() || v["heading"].is_string();
  if (!heading_ok) return std::nullopt;
  Citation c;
  // The types were checked above because get throws on a mismatch, for instance when a string is
  // read from a number.
  c.index = v["index"].get<uint64_t>();
  c.passage.chunk_id = v["chunkId"].get<std::string>();
  c.passage.document_id = v["documentId"].get<std::string>();
  c.passage.title = v["title"].get<std::string>();
  if (v.contains("heading") && v["heading"].is_string()) {
    c.passage.heading = v["heading"].get<std::string>();
  }
  c.passage.page_start = v["pageStart"].get<int64_t>();
  c.passage.page_end = v["pageEnd"].get<int64_t>();
  c.passage.text = v["text"].get<std::string>();
  c.passage.ord = v["ord"].get<int64_t>();
  return c;
}

// Inserts one message and stamps (and maybe titles) its thread; the caller's transaction
// makes the three statements one change.
Result<ChatMessage> insert_message(const db::Connection& conn, std::string_view thread_id,
                                   NewMessage message) {
  ChatMessage m;
  m.id = new_id();
  m.thread_id = std::string(thread_id);
  m.role = std::move(message.role);
  m.content = std::move(message.content);
  m.citations = std::move(message.citations);
  // One clock reading serves both the message and its thread's modified_at, so the two agree
  // exactly.
  m.created_at = now_ms();
  // An empty citation list is stored as NULL, which list_messages reads back as an empty list.
  APP_TRY(db::execute(conn,
                      "INSERT INTO chat_messages (id, thread_id, role, content, citations, "
                      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      m.id, m.thread_id, m.role, m.content, encode_citations(m.citations),
                      m.created_at));
  APP_TRY(db::execute(conn, "UPDATE chat_threads SET modified_at = ?2 WHERE id = ?1", m.thread_id,
                      m.created_at));
  // The message is already inserted at this point, so the subquery leaves out its own id (?3).
  // Another user message in the thread keeps the title as it is; earlier assistant messages do not
  // count.
  if (m.role == "user") {
    APP_TRY(db::execute(conn,
                        "UPDATE chat_threads SET title = ?2 WHERE id = ?1 AND NOT EXISTS (SELECT 1 "
                        "FROM chat_messages WHERE thread_id = ?1 AND role = 'user' AND id <> ?3)",
                        m.thread_id, title_from(m.content), m.id));
  }
  return m;
}

}  // namespace

Json to_json(const ChatThread& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["notebookId"] = t.notebook_id;
  j["title"] = t.title;
  j["scope"] = t.scope;
  j["chapter"] = json_or_null(t.chapter);
  j["chapterStart"] = json_or_null(t.chapter_start);
  j["chapterEnd"] = json_or_null(t.chapter_end);
  j["documentId"] = json_or_null(t.document_id);
  j["createdAt"] = t.created_at;
  j["modifiedAt"] = t.modified_at;
  return j;
}

Json to_json(const Citation& c) {
  Json j = Json::object();
  j["index"] = c.index;
  // The passage's keys are laid beside "index" in one flat object, the layout citation_from
  // expects. Renaming a key in the passage's JSON would make stored citations unreadable.
  const Json passage = llm::to_json(c.passage);
  for (const auto& [key, value] : passage.items()) j[key] = value;
  return j;
}

Json to_json(const ChatMessage& m) {
  Json j = Json::object();
  j["id"] = m.id;
  j["threadId"] = m.thread_id;
  j["role"] = m.role;
  j["content"] = m.content;
  Json list = Json::array();
  for (const Citation& c : m.citations) list.push_back(to_json(c));
  j["citations"] = std::move(list);
  j["createdAt"] = m.created_at;
  return j;
}

std::optional<std::string> encode_citations(const std::vector<Citation>& citations) {
  if (citations.empty()) return std::nullopt;
  Json list = Json::array();
  for (const Citation& c : citations) list.push_back(to_json(c));
  return to_json_text(list);
}

std::vector<Citation> decode_citations(std::string_view text) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an array
  // and so gives an empty list.
  const Json v = Json::parse(text, nullptr, false);
  if (!v.is_array()) return {};
  std::vector<Citation> out;
  for (const Json& item : v) {
    std::optional<Citation> c = citation_from(item);
    // One bad item discards the whole list, so a message does not come back with part of its
    // citations.
    if (!c) return {};
    out.push_back(std::move(*c));
  }
  return out;
}

std::string title_from(std::string_view content) {
  const std::string words = text::collapse_whitespace(content);
  size_t i = 0;
  size_t count = 0;
  // Here i is a byte offset that moves by whole code points, so the cut cannot split a UTF-8
  // sequence. A text of 60 characters ends the loop with i at its end and is returned whole; one
  // of 61 keeps its first 60 and gains the ellipsis.
  while (i < words.size() && count < kTitleChars) {
    text::next_code_point(words, i);
    ++count;
  }
  if (i >= words.size()) return words;
  // Trimming removes a blank left at the cut, so the ellipsis follows a word directly.
  return text::trim(std::string_view(words).substr(0, i)) + "\u2026";
}

ChatThread row_to_thread(const db::Row& row) {
  ChatThread t;
  t.id = row.text(0);
  t.notebook_id = row.text(1);
  t.title = row.text(2);
  t.scope = row.text(3);
  t.document_id = row.opt_text(4);
  t.chapter = row.opt_text(5);
  t.chapter_start = row.opt_int64(6);
  t.chapter_end = row.opt_int64(7);
  t.created_at = row.int64(8);
  t.modified_at = row.int64(9);
  return t;
}

Result<ChatThread> create_thread(const db::Connection& conn, std::string_view notebook_id,
                                 std::string_view document_id,
                                 const std::optional<ChapterBinding>& chapter) {
  ChatThread t;
  t.created_at = now_ms();
  // A new thread counts as modified when created, which places it in list_threads before its first
  // message.
  t.modified_at = t.created_at;
  t.id = new_id();
  t.notebook_id = std::string(notebook_id);
  t.title = std::string(kNewThreadTitle);
  // The scope follows from the binding: without a chapter the three chapter columns stay NULL.
  t.scope = chapter ? "chapter" : "document";
  t.document_id = std::string(document_id);
  if (chapter) {
    t.chapter = chapter->title;
    t.chapter_start = chapter->unit_start;
    t.chapter_end = chapter->unit_end;
  }
  APP_TRY(db::execute(conn,
                      "INSERT INTO chat_threads (" + std::string(kThreadColumns) +
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                      t.id, t.notebook_id, t.title, t.scope, t.document_id, t.chapter,
                      t.chapter_start, t.chapter_end, t.created_at, t.modified_at));
  return t;
}

Result<ChatThread> get_thread(const db::Connection& conn, std::string_view id) {
  APP_ASSIGN(std::optional<ChatThread> t,
             db::query_optional<ChatThread>(
                 conn, "SELECT " + std::string(kThreadColumns) + " FROM chat_threads WHERE id = ?1",
                 row_to_thread, id));
  if (!t) return AppError::not_found("chat thread " + std::string(id));
  return std::move(*t);
}

Result<std::vector<ChatThread>> list_threads(const db::Connection& conn,
                                             std::string_view notebook_id) {
  return db::query_all<ChatThread>(conn,
                                   "SELECT " + std::string(kThreadColumns) +
                                       " FROM chat_threads WHERE notebook_id = ?1 ORDER BY "
                                       "modified_at DESC",
                                   row_to_thread, notebook_id);
}

Status delete_thread(const db::Connection& conn, std::string_view id) {
  return db::execute(conn, "DELETE FROM chat_threads WHERE id = ?1", id);
}

Result<std::vector<ChatMessage>> list_messages(const db::Connection& conn,
                                               std::string_view thread_id) {
  // The id breaks ties between messages of the same millisecond, so repeated reads give the same
  // order.
  return db::query_all<ChatMessage>(
      conn,
      "SELECT id, thread_id, role, content, citations, created_at FROM chat_messages WHERE "
      "thread_id = ?1 ORDER BY created_at, id",
      [](const db::Row& row) {
        ChatMessage m;
        m.id = row.text(0);
        m.thread_id = row.text(1);
        m.role = row.text(2);
        m.content = row.text(3);
        if (std::optional<std::string> stored = row.opt_text(4)) {
          m.citations = decode_citations(*stored);
        }
        m.created_at = row.int64(5);
        return m;
      },
      thread_id);
}

Result<ChatMessage> append_message(db::Connection& conn, std::string_view thread_id,
                                   NewMessage message) {
  std::vector<NewMessage> one;
  one.push_back(std::move(message));
  APP_ASSIGN(std::vector<ChatMessage> stored, append_messages(conn, thread_id, std::move(one)));
  // A batch of one message returns one stored message, so front() has an element.
  return std::move(stored.front());
}

Result<std::vector<ChatMessage>> append_messages(db::Connection& conn, std::string_view thread_id,
                                                 std::vector<NewMessage> messages) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  std::vector<ChatMessage> out;
  for (NewMessage& m : messages) {
    // A failing insert returns before the commit below, so the messages ahead of it are not
    // committed either.
    APP_ASSIGN(ChatMessage stored, insert_message(conn, thread_id, std::move(m)));
    out.push_back(std::move(stored));
  }
  APP_TRY(tx.commit());
  return out;
}

Result<std::vector<Turn>> turns(const db::Connection& conn, std::string_view thread_id) {
  APP_ASSIGN(std::vector<ChatMessage> messages, list_messages(conn, thread_id));
  std::vector<Turn> out;
  std::optional<std::string> pending;
  // A newer question replaces one still unanswered, and a second answer in a row finds nothing
  // pending. User A, user B, assistant X, assistant Y gives the single turn (B, X); a last
  // question without an answer is left out.
  for (ChatMessage& m : messages) {
    if (m.role == "user") {
      pending = std::move(m.content);
    } else if (m.role == "assistant" && pending) {
      out.push_back({std::move(*pending), std::move(m.content)});
      // Moving from the string does not empty the optional, so without the reset the next
      // assistant message would pair with a moved-from question.
      pending.reset();
    }
  }
  return out;
}

}  // namespace app_lib::repo::chat
