#pragma once

#include <array>
#include <string>
#include <string_view>

#include "sqlite.h"

namespace app_lib::db {

// Read-only speed-ups that are not part of the stored schema (user_version stays as the
// migrations leave it). Each statement is idempotent. SQLite counts an index as covering only
// when it holds every column a query reads, so the columns of a partial index's WHERE are keys
// too.
struct SupportingIndex {
  std::string_view name;
  std::string_view sql;
};

inline constexpr std::array<SupportingIndex, 6> kSupportingIndexes = {{
    // review_stats: today's count (a range) and the streak (one max() per day).
    {"idx_review_logs_reviewed_at",
     "CREATE INDEX IF NOT EXISTS idx_review_logs_reviewed_at ON review_logs(reviewed_at)"},
    // review_stats (dueNow, the forecast) and list_tag_decks: the unsuspended due range with
    // card ids.
    {"idx_review_due_card",
     "CREATE INDEX IF NOT EXISTS idx_review_due_card ON review_states(due, card_id, suspended) "
     "WHERE suspended = 0"},
    // review_stats, list_tag_decks and list_notebooks: whether each of those cards is live, and
    // its notebook, by id (unique, so the planner takes it over the key's own index).
    {"idx_cards_id_live_notebook",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_cards_id_live_notebook ON cards(id, deleted_at, "
     "notebook_id)"},
    // list_notebooks: the live cards of a notebook, counted.
    {"idx_cards_notebook_live_id",
     "CREATE INDEX IF NOT EXISTS idx_cards_notebook_live_id ON cards(notebook_id, id, "
     "deleted_at) WHERE deleted_at IS NULL"},
    // list_notebooks: the unsuspended due states in card order, merged with the cards of
    // idx_cards_id_live_notebook.
    {"idx_review_states_card_due",
     "CREATE INDEX IF NOT EXISTS idx_review_states_card_due ON review_states(card_id, "
     "suspended, due)"},
    // create_excerpt and create_card_group: the next sort order among a notebook's root cards
    // (one max() read from the end of the range instead of a pass over every root card).
    {"idx_cards_root_sort_order",
     "CREATE INDEX IF NOT EXISTS idx_cards_root_sort_order ON cards(notebook_id, sort_order) "
     "WHERE parent_card_id IS NULL"},
}};

// Creates the missing supporting indexes; run after the migrations. A database of a newer
// schema than this program's is left as it is: its tables may differ.
Status ensure_supporting_indexes(Connection& conn);

}  // namespace app_lib::db
