#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"

// Reading sessions, reading positions and the daily activity built from sessions, cards and
// review logs. Days are local days of the caller: a time t lies on day
// floor((t + day_offset_ms) / kDayMs).
namespace app_lib::repo::reading {

inline constexpr int64_t kDayMs = 86'400'000;

// One flushed slice of reading, as the reader sends it.
struct SessionInput {
  std::string document_id;
  int64_t started_at = 0;  // ms since the epoch, stored as sent
  int64_t ended_at = 0;    // ms; raised to started_at when earlier
  int64_t active_ms = 0;   // negative counts as 0
  int64_t listened_ms = 0;
  double pages_read = 0;  // negative and non-finite count as 0
};

struct ActivityDay {
  int64_t day = 0;
  int64_t active_ms = 0;
  int64_t listened_ms = 0;
  double pages = 0;
  int64_t cards = 0;
  int64_t reviews = 0;
};

struct BookActivity {
  std::optional<std::string> document_id;
  std::string title;
  int64_t active_ms = 0;
  int64_t listened_ms = 0;
  double pages = 0;
  int64_t cards = 0;
};

struct DayExcerpt {
  std::string card_id;
  std::string notebook_id;
  std::string title;  // at most kExcerptTitleChars characters
  std::optional<std::string> source;
  int64_t created_at = 0;
};

struct ActivityReport {
  std::vector<ActivityDay> days;
  std::vector<BookActivity> books;
};

struct DayDetail {
  std::vector<BookActivity> books;
  std::vector<DayExcerpt> excerpts;
  int64_t reviews = 0;
};

// Per-document accumulator; the absent id (sessions of removed documents) is a key of its own.
struct BookTotals {
  std::optional<std::string> title;
  int64_t active_ms = 0;
  int64_t listened_ms = 0;
  double pages = 0;
  int64_t cards = 0;
};
using BookMap = std::map<std::optional<std::string>, BookTotals>;

inline constexpr size_t kExcerptTitleChars = 160;
inline constexpr int64_t kDayExcerptLimit = 24;

// [start, end) of days `from_day` to `to_day` with the offset, each bound clamped to the
// 64-bit range (a window beyond it is empty). from_day > to_day gives start >= end.
struct Window {
  int64_t start = 0;
  int64_t end = 0;
};
Window day_window(int64_t day_offset_ms, int64_t from_day, int64_t to_day);
// floor((t + day_offset_ms) / kDayMs), without overflow.
int64_t day_of(int64_t t, int64_t day_offset_ms);

// Stores the slice; a slice with no active or listened time and no pages stores nothing.
Status record_session(const db::Connection& conn, const SessionInput& input);
// Sets the position of a document that is attached to the notebook; InvalidInput otherwise.
Status update_position(const db::Connection& conn, const std::string& document_id,
                       const std::string& anchor, const std::string& notebook_id);
// Clears the position; NotFound for an unknown document.
Status reset_progress(const db::Connection& conn, const std::string& document_id);

Result<ActivityReport> activity(const db::Connection& conn, int64_t day_offset_ms, int64_t from_day,
                                int64_t to_day);
// Most reading (active + listened) first, then most cards, then title by code point.
std::vector<BookActivity> sorted_books(const BookMap& books);
Result<DayDetail> day_detail(const db::Connection& conn, int64_t day_offset_ms, int64_t day);

Json to_json(const ActivityDay& day);
Json to_json(const BookActivity& book);
Json to_json(const DayExcerpt& excerpt);
Json to_json(const ActivityReport& report);
Json to_json(const DayDetail& detail);

}  // namespace app_lib::repo::reading
