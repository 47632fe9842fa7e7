#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"

// Tags (rows of `tags`, global and never deleted) and the cards that carry them (rows of
// `card_tags`).
namespace app_lib::repo::tags {

struct Tag {
  std::string id;
  std::string name;  // trimmed and lower-cased
};

struct CardTag {
  std::string card_id;
  std::string tag_id;
  std::string name;
};

// The records as they cross the command boundary.
Json to_json(const Tag& tag);
Json to_json(const CardTag& card_tag);

// Finds the tag of the normalised name (creating it when new) and attaches it to the card
// (once); one transaction. InvalidInput when the name is empty after trimming.
Result<Tag> tag_card(db::Connection& conn, std::string_view card_id, std::string_view name);

// An absent pair is no error; the tag itself stays.
Status untag_card(const db::Connection& conn, std::string_view card_id, std::string_view tag_id);

// One row per tag on a live card of the notebook, by tag name (byte-wise).
Result<std::vector<CardTag>> list_notebook_card_tags(const db::Connection& conn,
                                                     std::string_view notebook_id);

}  // namespace app_lib::repo::tags
