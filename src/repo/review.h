#pragma once

#include <cstdint>
#include <string_view>

#include "../db/sqlite.h"
#include "../error.h"

// Review states of cards (rows of `review_states`).
namespace app_lib::repo::review {

// A card's first state: new, due at `due`, no memory yet. A suspended state keeps the card out
// of every due list (group frames).
Status create_state(const db::Connection& conn, std::string_view card_id, int64_t due,
                    bool suspended);

// Sets the suspended flag of the card's state, live card or not; no state is no error.
Status set_suspended_flag(const db::Connection& conn, std::string_view card_id, bool suspended);

}  // namespace app_lib::repo::review
