#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../repo/cards.h"

// A notebook's card tree as one Markdown file.
namespace app_lib::backup {

// Live cards keyed by parent id ("" for the roots), each list in sibling order.
using ChildMap = std::unordered_map<std::string, std::vector<const repo::cards::Card*>>;

ChildMap child_map(const std::vector<repo::cards::Card>& cards);

// Appends the card's item and sub-items at `depth`, then its subtree one level deeper.
void render_card(const ChildMap& children, const repo::cards::Card& card, size_t depth,
                 std::string& out);

// "# " and the title, then every live card of the notebook as a nested list item.
Result<std::string> notebook_markdown(const db::Connection& conn, std::string_view notebook_id,
                                      std::string_view title);

}  // namespace app_lib::backup
