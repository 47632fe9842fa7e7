/*
 * Stores reading sessions and positions, and turns stored sessions, cards and reviews into per-day
 * and per-book totals. Both reports take the same path: day_window turns day numbers into a
 * half-open range of times, accumulate reads the rows in that range and sorts them into days and
 * books, and sorted_books ranks the books. day_of must stay the inverse of day_window, with the
 * same offset, or rows would land on days outside the requested range. The to_json overloads then
 * shape the results, lists going through list_json.
 */
#include "reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::reading {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Callers compute in 128 bits and narrow only here, so a result past either end saturates instead
// of wrapping: kMax + 1 gives kMax.
int64_t clamp_to_int64(__int128 v) {
  if (v < kMin) return kMin;
  if (v > kMax) return kMax;
  return static_cast<int64_t>(v);
}

// Totals of stored values may pass the 64-bit range; they stop at its end instead.
int64_t add_clamped(int64_t a, int64_t b) {
  return clamp_to_int64(static_cast<__int128>(a) + b);
}

// The first `limit` characters of `s`.
std::string first_chars(const std::string& s, size_t limit) {
  // `i` is a byte offset moved on by whole code points, so the limit counts characters rather than
  // bytes and the cut falls between them. A string shorter than the limit comes back whole.
  size_t i = 0;
  for (size_t n = 0; n < limit && i < s.size(); ++n) text::next_code_point(s, i);
  return s.substr(0, i);
}

// Adds one row's share to its book, creating the entry on first use. An absent id is a key of its
// own, so sessions without a document gather in one entry.
void add_to_book(BookMap& books, const std::optional<std::string>& id,
                 const std::optional<std::string>& title, int64_t active_ms, int64_t listened_ms,
                 double pages, int64_t cards) {
  BookTotals& book = books[id];
  // The first title found is kept; it stays empty when the join finds no document, and
  // sorted_books fills in a label.
  if (!book.title) book.title = title;
  book.active_ms = add_clamped(book.active_ms, active_ms);
  book.listened_ms = add_clamped(book.listened_ms, listened_ms);
  book.pages += pages;
  book.cards = add_clamped(book.cards, cards);
}

// `days` is an ordered map, which is what puts the report's days in ascending order.
struct Accumulated {
  std::map<int64_t, ActivityDay> days;
  BookMap books;
};

// Runs three queries over the same window: sessions feed days and books, cards feed days and, when
// they have a document, books, and reviews feed days only. A day without any row gets no entry.
Result<Accumulated> accumulate(const db::Connection& conn, int64_t day_offset_ms, Window w) {
  Accumulated acc;
  auto day_entry = [&](int64_t t) -> ActivityDay& {
    const int64_t day = day_of(t, day_offset_ms);
    ActivityDay& entry = acc.days[day];
    entry.day = day;
    return entry;
  };

  {
    APP_ASSIGN(db::Statement stmt,
               db::Statement::prepare(
                   conn,
                   "SELECT s.started_at, s.active_ms, s.listened_ms, s.pages_read, s.document_id, "
                   "d.title FROM reading_sessions s LEFT JOIN documents d ON d.id = s.document_id "
                   "WHERE s.started_at >= ?1 AND s.started_at < ?2"));
    stmt.bind_all(w.start, w.end);
    while (true) {
      APP_ASSIGN(const bool has_row, stmt.step());
      if (!has_row) break;
      const db::Row row = stmt.row();
      const int64_t active_ms = row.int64(1);
      const int64_t listened_ms = row.int64(2);
      const double pages = row.real(3);
      // The whole session counts on the day it started, even when it runs past the end of that
      // day.
      ActivityDay& day = day_entry(row.int64(0));
      day.active_ms = add_clamped(day.active_ms, active_ms);
      day.listened_ms = add_clamped(day.listened_ms, listened_ms);
      day.pages += pages;
      add_to_book(acc.books, row.opt_text(4), row.opt_text(5), active_ms, listened_ms, pages, 0);
    }
  }
  {
    APP_ASSIGN(db::Statement stmt,
               db::Statement::prepare(
                   conn,
                   "SELECT c.created_at, c.document_id, d.title FROM cards c LEFT JOIN documents d "
                   "ON d.id = c.document_id WHERE c.deleted_at IS NULL AND c.created_at >= ?1 AND "
                   "c.created_at < ?2"));
    stmt.bind_all(w.start, w.end);
    while (true) {
      APP_ASSIGN(const bool has_row, stmt.step());
      if (!has_row) break;
      const db::Row row = stmt.row();
      ActivityDay& day = day_entry(row.int64(0));
      day.cards = add_clamped(day.cards, 1);
      // A card without a document counts for its day but for no book, unlike a session without
      // one.
      if (!row.is_null(1)) add_to_book(acc.books, row.text(1), row.opt_text(2), 0, 0, 0, 1);
    }
  }
  {
    APP_ASSIGN(db::Statement stmt,
               db::Statement::prepare(conn,
                                      "SELECT reviewed_at FROM review_logs WHERE reviewed_at >= ?1 "
                                      "AND reviewed_at < ?2"));
    stmt.bind_all(w.start, w.end);
    while (true) {
      APP_ASSIGN(const bool has_row, stmt.step());
      if (!has_row) break;
      ActivityDay& day = day_entry(stmt.row().int64(0));
      day.reviews = add_clamped(day.reviews, 1);
    }
  }
  return acc;
}

}  // namespace

// Both days are included, and the end is the first moment of the day after to_day, hence the + 1.
// With an offset of 3,600,000, day 0 runs from -3,600,000 up to, but not including, kDayMs -
// 3,600,000.
Window day_window(int64_t day_offset_ms, int64_t from_day, int64_t to_day) {
  const __int128 start = static_cast<__int128>(from_day) * kDayMs - day_offset_ms;
  const __int128 end = (static_cast<__int128>(to_day) + 1) * kDayMs - day_offset_ms;
  return {clamp_to_int64(start), clamp_to_int64(end)};
}

int64_t day_of(int64_t t, int64_t day_offset_ms) {
  const __int128 shifted = static_cast<__int128>(t) + day_offset_ms;
  __int128 day = shifted / kDayMs;
  // Integer division rounds toward zero, which would put the moments just before day 0 into day 0.
  // For t = -1 and offset 0 the quotient is 0 and the remainder -1, so the day becomes -1.
  if (shifted % kDayMs < 0) --day;  // toward minus infinity
  return static_cast<int64_t>(day);
}

Status record_session(const db::Connection& conn, const SessionInput& input) {
  // NaN and infinities count as no pages, so they can neither keep an empty session alive nor
  // reach the stored sums.
  const double pages = std::isfinite(input.pages_read) ? input.pages_read : 0.0;
  // A session with nothing positive in it succeeds without writing a row. Otherwise negative parts
  // are stored as 0: active -5 with listened 1000 stores 0 and 1000.
  if (input.active_ms <= 0 && input.listened_ms <= 0 && !(pages > 0)) return {};
  return db::execute(conn,
                     "INSERT INTO reading_sessions (id, document_id, started_at, ended_at, "
                     "active_ms, listened_ms, pages_read) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     new_id(), input.document_id, input.started_at,
                     std::max(input.started_at, input.ended_at),
                     std::max<int64_t>(0, input.active_ms), std::max<int64_t>(0, input.listened_ms),
                     std::max(0.0, pages));
}

// The shelf check sits inside the UPDATE, so check and write are one statement. The SQL numbers
// the notebook ?2 and the anchor ?3, the reverse of this function's parameter order; both are
// strings, so a swap would still compile.
Status update_position(const db::Connection& conn, const std::string& document_id,
                       const std::string& anchor, const std::string& notebook_id) {
  APP_TRY(
      db::execute(conn,
                  "UPDATE documents SET reading_position = ?3 WHERE id = ?1 AND EXISTS ( SELECT "
                  "1 FROM notebook_documents nd WHERE nd.document_id = ?1 AND nd.notebook_id = "
                  "?2 )",
                  document_id, notebook_id, anchor));
  // SQLite counts matched rows even when the value stays the same, so saving the same anchor again
  // succeeds. Zero means an unknown document or one not on this notebook's shelf.
  if (conn.changes() == 0) {
    return AppError::invalid_input("document " + document_id + " is not attached to notebook " +
                                   notebook_id);
  }
  return {};
}

Status reset_progress(const db::Connection& conn, const std::string& document_id) {
  APP_TRY(
      db::execute(conn, "UPDATE documents SET reading_position = NULL WHERE id = ?1", document_id));
  // A document whose position is already NULL still counts as changed, so resetting twice
  // succeeds.
  if (conn.changes() == 0) return AppError::not_found("document", document_id);
  return {};
}

Result<ActivityReport> activity(const db::Connection& conn, int64_t day_offset_ms, int64_t from_day,
                                int64_t to_day) {
  ActivityReport report;
  // A reversed range gives an empty report without touching the database.
  if (from_day > to_day) return report;
  APP_ASSIGN(Accumulated acc,
             accumulate(conn, day_offset_ms, day_window(day_offset_ms, from_day, to_day)));
  report.days.reserve(acc.days.size());
  for (auto& [day, totals] : acc.days) report.days.push_back(totals);
  report.books = sorted_books(acc.books);
  return report;
}

std::vector<BookActivity> sorted_books(const BookMap& books) {
  std::vector<BookActivity> out;
  out.reserve(books.size());
  for (const auto& [id, totals] : books) {
    // The label covers both a document that no longer exists and the entry for sessions that had
    // none.
    out.push_back({id, totals.title.value_or("Removed source"), totals.active_ms,
                   totals.listened_ms, totals.pages, totals.cards});
  }
  // Longest total time first, then most cards, then title. A book with 20,000 active and 50,000
  // listened comes before one with 60,000 active alone.
  std::stable_sort(out.begin(), out.end(), [](const BookActivity& a, const BookActivity& b) {
    // Each total may already sit at the 64-bit limit, so their sum needs the wider type.
    const __int128 time_a = static_cast<__int128>(a.active_ms) + a.listened_ms;
    const __int128 time_b = static_cast<__int128>(b.active_ms) + b.listened_ms;
    if (time_a != time_b) return time_a > time_b;
    if (a.cards != b.cards) return a.cards > b.cards;
    return a.title < b.title;  // byte order of UTF-8 is code-point order
  });
  return out;
}

// Takes only the books from accumulate; excerpts and the review count come from their own queries
// over the same window. The excerpt list stops at kDayExcerptLimit, earliest first, so it can hold
// fewer cards than the day has.
Result<DayDetail> day_detail(const db::Connection& conn, int64_t day_offset_ms, int64_t day) {
  const Window w = day_window(day_offset_ms, day, day);
  DayDetail detail;
  APP_ASSIGN(Accumulated acc, accumulate(conn, day_offset_ms, w));
  detail.books = sorted_books(acc.books);
  // nullif turns a text that trims to nothing into NULL, so coalesce moves on: a display title of
  // two spaces falls through to the excerpt text, then the note, then the fixed label.
  APP_ASSIGN(
      detail.excerpts,
      db::query_all<DayExcerpt>(
          conn,
          "SELECT c.id, c.notebook_id, c.created_at, coalesce(nullif(trim(c.display_title), ''), "
          "nullif(trim(c.excerpt_text), ''), nullif(trim(c.note_md), ''), 'Untitled card'), "
          "d.title FROM cards c LEFT JOIN documents d ON d.id = c.document_id WHERE c.deleted_at "
          "IS NULL AND c.created_at >= ?1 AND c.created_at < ?2 ORDER BY c.created_at LIMIT ?3",
          [](const db::Row& row) {
            // Column 2, the creation time, goes last because the fields are filled by position.
            return DayExcerpt{row.text(0), row.text(1),
                              first_chars(row.text(3), kExcerptTitleChars), row.opt_text(4),
                              row.int64(2)};
          },
          w.start, w.end, kDayExcerptLimit));
  APP_ASSIGN(
      const std::optional<int64_t> reviews,
      db::query_optional<int64_t>(
          conn, "SELECT count(*) FROM review_logs WHERE reviewed_at >= ?1 AND reviewed_at < ?2",
          [](const db::Row& row) { return row.int64(0); }, w.start, w.end));
  // count(*) without grouping yields one row even when nothing matches, so the fallback is only a
  // formality.
  detail.reviews = reviews.value_or(0);
  return detail;
}

Json to_json(const ActivityDay& day) {
  Json out = Json::object();
  out["day"] = day.day;
  out["activeMs"] = day.active_ms;
  out["listenedMs"] = day.listened_ms;
  out["pages"] = day.pages;
  out["cards"] = day.cards;
  out["reviews"] = day.reviews;
  return out;
}

Json to_json(const BookActivity& book) {
  Json out = Json::object();
  out["documentId"] = json_or_null(book.document_id);
  out["title"] = book.title;
  out["activeMs"] = book.active_ms;
  out["listenedMs"] = book.listened_ms;
  out["pages"] = book.pages;
  out["cards"] = book.cards;
  return out;
}

Json to_json(const DayExcerpt& excerpt) {
  Json out = Json::object();
  out["cardId"] = excerpt.card_id;
  out["notebookId"] = excerpt.notebook_id;
  out["title"] = excerpt.title;
  out["source"] = json_or_null(excerpt.source);
  out["createdAt"] = excerpt.created_at;
  return out;
}

namespace {
// Overload resolution on the element type picks the to_json for each item; the list's order is
// kept, and an empty list gives an empty array.
template <typename T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}
}  // namespace

Json to_json(const ActivityReport& report) {
  Json out = Json::object();
  out["days"] = list_json(report.days);
  out["books"] = list_json(report.books);
  return out;
}

Json to_json(const DayDetail& detail) {
  Json out = Json::object();
  out["books"] = list_json(detail.books);
  out["excerpts"] = list_json(detail.excerpts);
  out["reviews"] = detail.reviews;
  return out;
}

}  // namespace app_lib::repo::reading
