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

using F = FieldType;

constexpr FieldSpec kOutcomeFields[] = {{"state", F::kI64},
                                        {"due", F::kI64},
                                        {"stability", F::kF64},
                                        {"difficulty", F::kF64},
                                        {"reps", F::kI64},
                                        {"lapses", F::kI64},
                                        {"rating", F::kI64},
                                        {"elapsedMs", F::kI64, false, true},
                                        {"fsrsLog", F::kString, false, true}};

constexpr FieldSpec kSnapshotFields[] = {{"state", F::kI64},
                                         {"due", F::kI64},
                                         {"stability", F::kF64},
                                         {"difficulty", F::kF64},
                                         {"reps", F::kI64},
                                         {"lapses", F::kI64},
                                         {"lastReview", F::kI64, false, true}};

int64_t integer_of(const Json& object, std::string_view key) {
  return object.at(key).get<int64_t>();
}

std::optional<int64_t> opt_integer_of(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<int64_t>();
}

}  // namespace

std::optional<std::string> check_review_outcome(const Json& value) {
  return check_fields(value, kOutcomeFields);
}

std::optional<std::string> check_review_snapshot(const Json& value) {
  return check_fields(value, kSnapshotFields);
}

rv::ReviewOutcome review_outcome(const Json& v) {
  rv::ReviewOutcome o;
  o.state = integer_of(v, "state");
  o.due = integer_of(v, "due");
  o.stability = v.at("stability").get<double>();
  o.difficulty = v.at("difficulty").get<double>();
  o.reps = integer_of(v, "reps");
  o.lapses = integer_of(v, "lapses");
  o.rating = integer_of(v, "rating");
  o.elapsed_ms = opt_integer_of(v, "elapsedMs");
  const auto log = v.find("fsrsLog");
  if (log != v.end() && log->is_string()) o.fsrs_log = log->get<std::string>();
  return o;
}

rv::ReviewSnapshot review_snapshot(const Json& v) {
  rv::ReviewSnapshot s;
  s.state = integer_of(v, "state");
  s.due = integer_of(v, "due");
  s.stability = v.at("stability").get<double>();
  s.difficulty = v.at("difficulty").get<double>();
  s.reps = integer_of(v, "reps");
  s.lapses = integer_of(v, "lapses");
  s.last_review = opt_integer_of(v, "lastReview");
  return s;
}

Result<Output> apply_review(Call& call) {
  const rv::ReviewOutcome outcome = review_outcome(call.args.record("outcome"));
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::string log_id, rv::apply(db.conn(), call.args.str("cardId"), outcome));
  return Output(Json(std::move(log_id)));
}

Result<Output> revert_review(Call& call) {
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
