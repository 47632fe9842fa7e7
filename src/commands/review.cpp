/*
 * Serves the review commands: each handler takes its arguments from the Call, calls one
 * repo::review function under the database lock and answers with the result as JSON, or null when
 * there is none. Two field tables tie JSON keys to record members, and the check and the reader of
 * a record share one table, so they agree on keys and types. The readers expect objects that have
 * already passed the check.
 */
#include "review.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "../clock.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace rv = repo::review;

using F = ArgType;

using Outcome = rv::ReviewOutcome;
using Snapshot = rv::ReviewSnapshot;

// A key added or retyped here changes check_review_outcome and review_outcome together; its type
// must suit the member it fills.
constexpr RecordField<Outcome> kOutcomeFields[] = {
    {{"state", F::kI64}, &Outcome::state},
    {{"due", F::kI64}, &Outcome::due},
    {{"stability", F::kF64}, &Outcome::stability},
    {{"difficulty", F::kF64}, &Outcome::difficulty},
    {{"reps", F::kI64}, &Outcome::reps},
    {{"lapses", F::kI64}, &Outcome::lapses},
    {{"rating", F::kI64}, &Outcome::rating},
    {{"elapsedMs", F::kI64, false, true}, &Outcome::elapsed_ms},
    {{"fsrsLog", F::kString, false, true}, &Outcome::fsrs_log}};

constexpr RecordField<Snapshot> kSnapshotFields[] = {
    {{"state", F::kI64}, &Snapshot::state},
    {{"due", F::kI64}, &Snapshot::due},
    {{"stability", F::kF64}, &Snapshot::stability},
    {{"difficulty", F::kF64}, &Snapshot::difficulty},
    {{"reps", F::kI64}, &Snapshot::reps},
    {{"lapses", F::kI64}, &Snapshot::lapses},
    {{"lastReview", F::kI64, false, true}, &Snapshot::last_review}};

}  // namespace

std::optional<std::string> check_review_outcome(const Json& value) {
  return check_record(value, kOutcomeFields);
}

std::optional<std::string> check_review_snapshot(const Json& value) {
  return check_record(value, kSnapshotFields);
}

rv::ReviewOutcome review_outcome(const Json& v) {
  return read_record(v, kOutcomeFields);
}

rv::ReviewSnapshot review_snapshot(const Json& v) {
  return read_record(v, kSnapshotFields);
}

Result<Output> apply_review(Call& call) {
  // The record is built before the lock is taken, so the database is not held while JSON is read.
  const rv::ReviewOutcome outcome = review_outcome(call.args.record("outcome"));
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::string log_id, rv::apply(db.conn(), call.args.str("cardId"), outcome));
  return Output(Json(std::move(log_id)));
}

Result<Output> revert_review(Call& call) {
  // The state to go back to comes from the caller, not from the database, and goes to rv::revert
  // with the log id.
  const rv::ReviewSnapshot previous = review_snapshot(call.args.record("previous"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(rv::revert(db.conn(), call.args.str("cardId"), previous, call.args.str("logId")));
  return Output(nullptr);
}

Result<Output> get_review_state(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const rv::ReviewState state, rv::get_state(db.conn(), call.args.str("cardId")));
  return Output(rv::to_json(state));
}

Result<Output> set_review_suspended(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const rv::ReviewState state,
             rv::set_suspended(db.conn(), call.args.str("cardId"), call.args.flag("suspended")));
  return Output(rv::to_json(state));
}

Result<Output> list_due_cards(Call& call) {
  DbGuard db = call.ctx.app.lock();
  // now_ms() is read once the lock is held, so time spent waiting for it still counts towards what
  // is due. Either filter may be absent.
  APP_ASSIGN(const auto due, rv::list_due(db.conn(), call.args.opt_str("notebookId"),
                                          call.args.opt_str("tagId"), now_ms()));
  return Output(json_list(due));
}

Result<Output> list_tag_decks(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const auto decks, rv::tag_decks(db.conn(), now_ms()));
  return Output(json_list(decks));
}

Result<Output> review_stats(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const rv::ReviewStats stats, rv::stats(db.conn(), now_ms()));
  return Output(rv::to_json(stats));
}

}  // namespace app_lib::commands
