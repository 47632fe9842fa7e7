#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../repo/cards.h"
#include "handler.h"

namespace app_lib::commands {

// The `members` of a placement command, already checked by check_card_placement_input. A
// position only when both x and y are given; attachToGroup is ignored.
std::vector<repo::cards::CardPlacement> card_placements(const Json& members);
// The same, keeping attachToGroup, for a new group.
std::vector<repo::cards::NewGroupMember> new_group_members(const Json& members);
// The reader's message when one CardPlacementInput does not fit.
std::optional<std::string> check_card_placement_input(const Json& value);

Result<Output> list_cards(Call& call);
Result<Output> list_document_cards(Call& call);
Result<Output> create_excerpt(Call& call);
Result<Output> update_card(Call& call);
Result<Output> delete_card(Call& call);
Result<Output> restore_card(Call& call);
Result<Output> reparent_card(Call& call);
Result<Output> set_card_collapsed(Call& call);
// Stores the bytes as images/<uuid v7>.png and answers the file name.
Result<Output> save_excerpt_image(Call& call);

Result<Output> create_card_group(Call& call);
Result<Output> set_card_group(Call& call);
Result<Output> set_card_group_active(Call& call);
Result<Output> set_card_placements(Call& call);
Result<Output> set_card_position(Call& call);
Result<Output> set_frame_size(Call& call);
Result<Output> tidy_notebook_map(Call& call);

Result<Output> list_card_links(Call& call);
Result<Output> add_card_link(Call& call);
Result<Output> remove_card_link(Call& call);

}  // namespace app_lib::commands
