#include "review.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "../clock.h"

namespace app_lib::commands {
namespace {

namespace rv = repo::review;

enum class Field { kInteger, kNumber, kOptInteger, kOptText };

struct FieldRule {
  std::string_view key;
  Field type;
};

constexpr FieldRule kOutcomeFields[] = {
    {"state", Field::kInteger},    {"due", Field::kInteger},
    {"stability", Field::kNumber}, {"difficulty", Field::kNumber},
    {"reps", Field::kInteger},     {"lapses", Field::kInteger},
    {"rating", Field::kInteger},   {"elapsedMs", Field::kOptInteger},
    {"fsrsLog", Field::kOptText}};

constexpr FieldRule kSnapshotFields[] = {
    {"state", Field::kInteger},        {"due", Field::kInteger},  {"stability", Field::kNumber},
    {"difficulty", Field::kNumber},    {"reps", Field::kInteger}, {"lapses", Field::kInteger},
    {"lastReview", Field::kOptInteger}};

bool optional_field(Field type) {
  return type == Field::kOptInteger || type == Field::kOptText;
}

// The message for a value that does not fit, or none.
std::optional<std::string> misfit(Field type, const Json& v) {
  if (optional_field(type) && v.is_null()) return std::nullopt;
  switch (type) {
    case Field::kInteger:
    case Field::kOptInteger:
      if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return invalid_value_message(v, "i64");
        }
        return std::nullopt;
      }
      if (v.is_number_integer()) return std::nullopt;
      return invalid_type_message(v, "i64");
    case Field::kNumber:
      if (v.is_number()) return std::nullopt;
      return invalid_type_message(v, "f64");
    case Field::kOptText:
      if (v.is_string()) return std::nullopt;
      return invalid_type_message(v, "a string");
  }
  return std::nullopt;
}

// Members in the order they come, then the first required one missing in declared order;
// unknown keys are ignored.
std::optional<std::string> check_record(const Json& object, std::span<const FieldRule> fields) {
  for (const auto& [key, value] : object.items()) {
    for (const FieldRule& field : fields) {
      if (field.key != key) continue;
      if (auto message = misfit(field.type, value)) {
        return *message + " for field `" + std::string(field.key) + "`";
      }
      break;
    }
  }
  for (const FieldRule& field : fields) {
    if (!optional_field(field.type) && !object.contains(field.key)) {
      return "missing field `" + std::string(field.key) + "`";
    }
  }
  return std::nullopt;
}

int64_t integer_of(const Json& object, std::string_view key) {
  return object.at(key).get<int64_t>();
}

std::optional<int64_t> opt_integer_of(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<int64_t>();
}

Json json_list(const auto& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(rv::to_json(item));
  return out;
}

}  // namespace

std::optional<std::string> check_review_outcome(const Json& value) {
  return check_record(value, kOutcomeFields);
}

std::optional<std::string> check_review_snapshot(const Json& value) {
  return check_record(value, kSnapshotFields);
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
