#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "cards.h"

// Review states of cards (rows of `review_states`) and the review log (rows of `review_logs`).
// The schedule is computed by the front end; these values are stored as sent.
namespace app_lib::repo::review {

// The one column list every state query reads, the state table aliased `rs`.
inline constexpr std::string_view kStateColumns =
    "rs.card_id, rs.state, rs.due, rs.stability, rs.difficulty, rs.reps, rs.lapses, "
    "rs.last_review, rs.suspended";
inline constexpr int kStateColumnCount = 9;

// At most this many cards in one due list.
inline constexpr int kDueListLimit = 200;
inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int kForecastDays = 7;

struct ReviewState {
  std::string card_id;
  int64_t state = 0;
  int64_t due = 0;
  double stability = 0;
  double difficulty = 0;
  int64_t reps = 0;
  int64_t lapses = 0;
  std::optional<int64_t> last_review;
  bool suspended = false;
};

// A rating and the next memory state the scheduler computed for it.
struct ReviewOutcome {
  int64_t state = 0;
  int64_t due = 0;
  double stability = 0;
  double difficulty = 0;
  int64_t reps = 0;
  int64_t lapses = 0;
  int64_t rating = 0;
  std::optional<int64_t> elapsed_ms;
  std::optional<std::string> fsrs_log;  // stored unread
};

// A state as it was before a rating, for undo.
struct ReviewSnapshot {
  int64_t state = 0;
  int64_t due = 0;
  double stability = 0;
  double difficulty = 0;
  int64_t reps = 0;
  int64_t lapses = 0;
  std::optional<int64_t> last_review;
};

struct DueCard {
  cards::Card card;
  ReviewState review;
};

struct TagDeck {
  std::string tag_id;
  std::string name;
  int64_t due_count = 0;
};

struct ReviewStats {
  int64_t due_now = 0;
  int64_t reviewed_today = 0;
  int64_t streak_days = 0;
  std::array<int64_t, kForecastDays> forecast{};  // today first
};

Json to_json(const ReviewState& state);
Json to_json(const DueCard& due);
Json to_json(const TagDeck& deck);
Json to_json(const ReviewStats& stats);

// Reads kStateColumns from the row, starting at column `first`.
Result<ReviewState> row_to_state(const db::Row& row, int first);

// A card's first state: new, due at `due`, no memory yet. A suspended state keeps the card out
// of every due list (group frames).
Status create_state(const db::Connection& conn, std::string_view card_id, int64_t due,
                    bool suspended);

// Sets the suspended flag of the card's state, live card or not; no state is no error.
Status set_suspended_flag(const db::Connection& conn, std::string_view card_id, bool suspended);

// Stores the outcome as the card's state with the last review stamped now, and logs the
// rating; one transaction. Answers the new log id. NotFound "review state for card <id>" when
// the card has no state (deleted cards with a state are updated too).
Result<std::string> apply(db::Connection& conn, std::string_view card_id,
                          const ReviewOutcome& outcome);

// Writes the snapshot back whole and deletes the card's log row `log_id` (an unknown or
// foreign id deletes nothing); one transaction. NotFound as apply.
Status revert(db::Connection& conn, std::string_view card_id, const ReviewSnapshot& previous,
              std::string_view log_id);

// The state of a live card. NotFound "review state for card <id>" otherwise.
Result<ReviewState> get_state(const db::Connection& conn, std::string_view card_id);

// Sets the suspended flag of a live card's state and answers the state after it; the schedule
// is kept. NotFound as get_state.
Result<ReviewState> set_suspended(const db::Connection& conn, std::string_view card_id,
                                  bool suspended);

// Live, unsuspended cards due at or before `now`, earliest first, at most kDueListLimit;
// optionally only of one notebook and/or carrying one tag.
Result<std::vector<DueCard>> list_due(const db::Connection& conn,
                                      const std::optional<std::string>& notebook_id,
                                      const std::optional<std::string>& tag_id, int64_t now);

// Tags with due cards: most due first, then by name.
Result<std::vector<TagDeck>> tag_decks(const db::Connection& conn, int64_t now);

// Due count, reviews since the start of the UTC day, streak of UTC days and the seven-day
// forecast, all relative to `now`.
Result<ReviewStats> stats(const db::Connection& conn, int64_t now);

}  // namespace app_lib::repo::review
