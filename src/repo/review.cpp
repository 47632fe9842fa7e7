#include "review.h"

namespace app_lib::repo::review {

Status create_state(const db::Connection& conn, std::string_view card_id, int64_t due,
                    bool suspended) {
  return db::execute(conn,
                     "INSERT INTO review_states (card_id, state, due, stability, difficulty, "
                     "reps, lapses, suspended) VALUES (?1, 0, ?2, 0, 0, 0, 0, ?3)",
                     card_id, due, suspended);
}

Status set_suspended_flag(const db::Connection& conn, std::string_view card_id, bool suspended) {
  return db::execute(conn, "UPDATE review_states SET suspended = ?2 WHERE card_id = ?1", card_id,
                     suspended);
}

}  // namespace app_lib::repo::review
