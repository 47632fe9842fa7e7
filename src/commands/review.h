#pragma once

#include <optional>
#include <string>

#include "../json.h"
#include "../repo/review.h"
#include "handler.h"

namespace app_lib::commands {

// The reader's message when a ReviewOutcome or ReviewSnapshot object does not fit: a member
// of the wrong type (integers take JSON integers only), then the first required one missing.
std::optional<std::string> check_review_outcome(const Json& value);
std::optional<std::string> check_review_snapshot(const Json& value);

// The records of objects that passed their check.
repo::review::ReviewOutcome review_outcome(const Json& value);
repo::review::ReviewSnapshot review_snapshot(const Json& value);

Result<Output> apply_review(Call& call);
Result<Output> revert_review(Call& call);
Result<Output> get_review_state(Call& call);
Result<Output> set_review_suspended(Call& call);
Result<Output> list_due_cards(Call& call);
Result<Output> list_tag_decks(Call& call);
Result<Output> review_stats(Call& call);

}  // namespace app_lib::commands
