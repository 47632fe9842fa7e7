/*
 * Stores the schedule values of cards, logs ratings, and derives due lists, tag decks and
 * statistics from the two tables. A rating goes through apply, which overwrites the state row and
 * adds a log row in one transaction; revert undoes it with the earlier state and the log id that
 * apply returned. Reads build ReviewState in row_to_state, which depends on the column order of
 * kStateColumns. Cards deleted softly may still have a state row: list, deck and single-state
 * reads filter on deleted_at, while apply and revert do not.
 */
#include "review.h"

#include <algorithm>
#include <optional>

#include "../clock.h"
#include "../ids.h"

namespace app_lib::repo::review {
namespace {

// Same order as kStateColumns, for the error text of row_to_state; a column moved there has to
// move here too, or the error names the wrong one.
constexpr std::string_view kStateColumnNames[] = {"card_id",   "state",       "due",
                                                  "stability", "difficulty",  "reps",
                                                  "lapses",    "last_review", "suspended"};

// Shared by apply and revert: the six memory fields and the last review, whole.
constexpr std::string_view kWriteState =
    "UPDATE review_states SET state = ?2, due = ?3, stability = ?4, difficulty = ?5, "
    "reps = ?6, lapses = ?7, last_review = ?8 WHERE card_id = ?1";

AppError state_not_found(std::string_view card_id) {
  return AppError::not_found("review state for card " + std::string(card_id));
}

// Floors to UTC midnight. Integer division truncates toward zero, so times before the epoch need
// the extra step down: now = -1 gives day 0 with remainder -1, hence day -1 and a start of
// -86,400,000.
int64_t start_of_day(int64_t now) {
  int64_t day = now / kDayMs;
  if (now % kDayMs < 0) --day;
  return day * kDayMs;
}

Result<int64_t> count_of(const db::Connection& conn, std::string_view sql, int64_t param) {
  APP_ASSIGN(auto value, db::query_optional<int64_t>(
                             conn, sql, [](const db::Row& row) { return row.int64(0); }, param));
  return value.value_or(0);
}

// Review days are reviewed_at / kDayMs as the database divides: truncated toward zero, so
// day 0 reaches back to -(kDayMs - 1). The first millisecond of day `day` in that counting.
int64_t first_ms_of_day(int64_t day) {
  // Day 1 starts at 86,400,000, but day 0 starts at -86,399,999 and day -1 at -172,799,999,
  // because truncation rounds negative quotients up toward zero.
  if (day > 0) return day * kDayMs;
  return day * kDayMs - (kDayMs - 1);
}

// The day of the row's log time, or none when there is no log.
std::optional<int64_t> day_of_row(const db::Row& row) {
  // max() over no rows still yields one row, holding NULL, so the null check is what detects an
  // empty log.
  if (row.is_null(0)) return std::nullopt;
  return row.int64(0) / kDayMs;
}

// Consecutive review days ending today or yesterday; a review on a later day than today
// makes it 0. Each earlier review day is found by one index lookup of the latest log before it.
Result<int64_t> streak(const db::Connection& conn, int64_t today) {
  APP_ASSIGN(std::optional<std::optional<int64_t>> latest,
             db::query_optional<std::optional<int64_t>>(
                 conn, "SELECT max(reviewed_at) FROM review_logs", day_of_row));
  // The outer optional says whether a row came back, the inner one whether it held a time; both
  // kinds of absence become "no day".
  std::optional<int64_t> day = latest.value_or(std::nullopt);
  // Yesterday is accepted so that a streak still stands before today's first review.
  if (!day || (*day != today && *day != today - 1)) return 0;

  APP_ASSIGN(db::Statement before,
             db::Statement::prepare(
                 conn, "SELECT max(reviewed_at) FROM review_logs WHERE reviewed_at < ?1"));
  int64_t count = 0;
  // With today = 10 and logs on days 10, 9 and 7: day 10 counts 1 and finds 9, day 9 counts 2 and
  // finds 7 where 8 was expected, so the streak is 2. Several logs on one day count once, since
  // the bound is that day's first millisecond.
  while (day) {
    ++count;
    const int64_t expected = *day - 1;
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    before.reset();
    before.bind(1, first_ms_of_day(*day));
    APP_ASSIGN(const bool has_row, before.step());
    day = has_row ? day_of_row(before.row()) : std::nullopt;
    if (day && *day != expected) break;
  }
  return count;
}

}  // namespace

Json to_json(const ReviewState& s) {
  return Json{{"cardId", s.card_id},
              {"state", s.state},
              {"due", s.due},
              {"stability", s.stability},
              {"difficulty", s.difficulty},
              {"reps", s.reps},
              {"lapses", s.lapses},
              {"lastReview", json_or_null(s.last_review)},
              {"suspended", s.suspended}};
}

Json to_json(const DueCard& due) {
  return Json{{"card", cards::to_json(due.card)}, {"review", to_json(due.review)}};
}

Json to_json(const TagDeck& deck) {
  return Json{{"tagId", deck.tag_id}, {"name", deck.name}, {"dueCount", deck.due_count}};
}

Json to_json(const ReviewStats& stats) {
  return Json{{"dueNow", stats.due_now},
              {"reviewedToday", stats.reviewed_today},
              {"streakDays", stats.streak_days},
              {"forecast", stats.forecast}};
}

// `first` shifts all column reads, so the same reader serves a query of states alone (0) and one
// where the card columns come first (cards::kColumnCount).
Result<ReviewState> row_to_state(const db::Row& row, int first) {
  // Index 7, last_review, is left out because a card without a review has none. A NULL in any
  // other column is reported as an error instead of being read as a value.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 8}) {
    if (row.is_null(first + i)) {
      return AppError::database("invalid column type Null at index " + std::to_string(first + i) +
                                " (" + std::string(kStateColumnNames[i]) + ")");
    }
  }
  ReviewState s;
  s.card_id = row.text(first);
  s.state = row.int64(first + 1);
  s.due = row.int64(first + 2);
  s.stability = row.real(first + 3);
  s.difficulty = row.real(first + 4);
  s.reps = row.int64(first + 5);
  s.lapses = row.int64(first + 6);
  s.last_review = row.opt_int64(first + 7);
  s.suspended = row.flag(first + 8);
  return s;
}

Status create_state(const db::Connection& conn, std::string_view card_id, int64_t due,
                    bool suspended) {
  // last_review is not listed and takes the column's default. There is no transaction here, so the
  // insert joins one the caller has open.
  return db::execute(conn,
                     "INSERT INTO review_states (card_id, state, due, stability, difficulty, "
                     "reps, lapses, suspended) VALUES (?1, 0, ?2, 0, 0, 0, 0, ?3)",
                     card_id, due, suspended);
}

Status set_suspended_flag(const db::Connection& conn, std::string_view card_id, bool suspended) {
  return db::execute(conn, "UPDATE review_states SET suspended = ?2 WHERE card_id = ?1", card_id,
                     suspended);
}

Result<std::string> apply(db::Connection& conn, std::string_view card_id, const ReviewOutcome& o) {
  // Read once, so that the state's last_review and the log's reviewed_at are the same instant.
  const int64_t reviewed_at = now_ms();
  std::string log_id = new_id();
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, kWriteState, card_id, o.state, o.due, o.stability, o.difficulty, o.reps,
                      o.lapses, reviewed_at));
  // Must be read before the next statement, which would replace the count. SQLite counts matched
  // rows even when the values stay the same, so 0 means that no state row exists.
  if (conn.changes() == 0) return state_not_found(card_id);
  APP_TRY(db::execute(conn,
                      "INSERT INTO review_logs (id, card_id, rating, reviewed_at, elapsed_ms, "
                      "fsrs_log) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      log_id, card_id, o.rating, reviewed_at, o.elapsed_ms, o.fsrs_log));
  APP_TRY(tx.commit());
  return log_id;
}

Status revert(db::Connection& conn, std::string_view card_id, const ReviewSnapshot& p,
              std::string_view log_id) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // The suspended flag is not part of kWriteState, so a card suspended after the rating stays
  // suspended when the rating is undone.
  APP_TRY(db::execute(conn, kWriteState, card_id, p.state, p.due, p.stability, p.difficulty, p.reps,
                      p.lapses, p.last_review));
  if (conn.changes() == 0) return state_not_found(card_id);
  APP_TRY(
      db::execute(conn, "DELETE FROM review_logs WHERE id = ?1 AND card_id = ?2", log_id, card_id));
  return tx.commit();
}

Result<ReviewState> get_state(const db::Connection& conn, std::string_view card_id) {
  const std::string sql = "SELECT " + std::string(kStateColumns) +
                          " FROM review_states rs JOIN cards c ON c.id = rs.card_id "
                          "WHERE rs.card_id = ?1 AND c.deleted_at IS NULL";
  // The nested results keep three cases apart: the query failed, no row matched, or a row was
  // found but row_to_state rejected it.
  APP_ASSIGN(auto state,
             db::query_optional<Result<ReviewState>>(
                 conn, sql, [](const db::Row& row) { return row_to_state(row, 0); }, card_id));
  if (!state) return state_not_found(card_id);
  return std::move(*state);
}

Result<ReviewState> set_suspended(const db::Connection& conn, std::string_view card_id,
                                  bool suspended) {
  // The EXISTS test makes a deleted card change 0 rows, so the one check below covers both a
  // missing state and a deleted card.
  APP_TRY(db::execute(conn,
                      "UPDATE review_states SET suspended = ?2 WHERE card_id = ?1 AND EXISTS "
                      "(SELECT 1 FROM cards WHERE id = ?1 AND deleted_at IS NULL)",
                      card_id, suspended));
  if (conn.changes() == 0) return state_not_found(card_id);
  return get_state(conn, card_id);
}

Result<std::vector<DueCard>> list_due(const db::Connection& conn,
                                      const std::optional<std::string>& notebook_id,
                                      const std::optional<std::string>& tag_id, int64_t now) {
  // An absent filter is bound as NULL, which makes its condition true for all cards. The tag test
  // is an EXISTS rather than a join, so it cannot multiply a card's row. Cards with equal due
  // times come in no fixed order.
  const std::string sql = "SELECT " + std::string(cards::kColumns) + ", " +
                          std::string(kStateColumns) +
                          " FROM cards"
                          " JOIN review_states rs ON rs.card_id = cards.id"
                          " WHERE cards.deleted_at IS NULL AND rs.suspended = 0 AND rs.due <= ?1"
                          " AND (?2 IS NULL OR cards.notebook_id = ?2)"
                          " AND (?3 IS NULL OR EXISTS (SELECT 1 FROM card_tags ct"
                          " WHERE ct.card_id = cards.id AND ct.tag_id = ?3))"
                          " ORDER BY rs.due LIMIT " +
                          std::to_string(kDueListLimit);
  APP_ASSIGN(auto rows, db::query_all<Result<DueCard>>(
                            conn, sql,
                            [](const db::Row& row) -> Result<DueCard> {
                              APP_ASSIGN(cards::Card card, cards::row_to_card(row));
                              // The state columns follow the card columns in the SELECT, so they
                              // start at kColumnCount.
                              APP_ASSIGN(ReviewState state, row_to_state(row, cards::kColumnCount));
                              return DueCard{std::move(card), std::move(state)};
                            },
                            now, notebook_id, tag_id));
  std::vector<DueCard> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    // One unreadable row fails the whole list; no partial list is returned.
    if (!row) return std::move(row).error();
    out.push_back(std::move(row).value());
  }
  return out;
}

Result<std::vector<TagDeck>> tag_decks(const db::Connection& conn, int64_t now) {
  // A card with two tags counts in both decks, so the counts can add up to more than the number of
  // due cards. The inner joins leave out untagged cards and tags with nothing due.
  return db::query_all<TagDeck>(
      conn,
      // Pinned order: the due range first (idx_review_due_card), then each card's liveness
      // and tags from covering indexes.
      "SELECT t.id, t.name, count(*) FROM review_states rs"
      " CROSS JOIN cards c ON c.id = rs.card_id AND c.deleted_at IS NULL"
      " CROSS JOIN card_tags ct ON ct.card_id = c.id"
      " JOIN tags t ON t.id = ct.tag_id"
      " WHERE rs.suspended = 0 AND rs.due <= ?1"
      " GROUP BY t.id, t.name ORDER BY count(*) DESC, t.name",
      [](const db::Row& row) {
        return TagDeck{row.text(0), row.text(1), row.int64(2)};
      },
      now);
}

Result<ReviewStats> stats(const db::Connection& conn, int64_t now) {
  ReviewStats out;
  const int64_t today_start = start_of_day(now);

  // Due now and the forecast in one pass: now lies within today, so every card due now is
  // also before the end of the forecast.
  APP_ASSIGN(auto dues, db::query_all<int64_t>(
                            conn,
                            "SELECT rs.due FROM review_states rs"
                            " JOIN cards c ON c.id = rs.card_id AND c.deleted_at IS NULL"
                            " WHERE rs.suspended = 0 AND rs.due < ?1",
                            [](const db::Row& row) { return row.int64(0); },
                            today_start + kForecastDays * kDayMs));
  // With now at noon, a card due at 23:00 today adds to forecast[0] but not to due_now, one due
  // yesterday adds to both, and one due at 00:00 tomorrow adds to forecast[1] only.
  for (int64_t due : dues) {
    if (due <= now) ++out.due_now;
    // Earlier than today (overdue) goes to today's counter.
    const int64_t index =
        due < today_start ? 0 : std::min<int64_t>((due - today_start) / kDayMs, kForecastDays - 1);
    // The query's exclusive upper bound and the clamp to 0 keep the index within 0 to 6.
    ++out.forecast[static_cast<size_t>(index)];
  }

  // Counts log rows, not cards: a card rated twice today counts twice, and a reverted rating no
  // longer counts because its log row is gone.
  APP_ASSIGN(
      out.reviewed_today,
      count_of(conn, "SELECT count(*) FROM review_logs WHERE reviewed_at >= ?1", today_start));
  // today_start is an exact multiple of kDayMs, so this division loses nothing, even before the
  // epoch.
  APP_ASSIGN(out.streak_days, streak(conn, today_start / kDayMs));
  return out;
}

}  // namespace app_lib::repo::review
