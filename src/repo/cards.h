#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../json_writer.h"

// Cards (rows of `cards`): excerpt and note cards and group frames with their tree, canvas
// positions and frame sizes, and the links between cards (rows of `card_links`).
namespace app_lib::repo::cards {

// The one column list every card query reads, in this order; row_to_card reads it by
// position. Qualified so that it also serves in joins; callers may select more after it.
inline constexpr std::string_view kColumns =
    "cards.id, cards.notebook_id, cards.document_id, cards.anchor, cards.excerpt_text, "
    "cards.excerpt_image, cards.note_md, cards.color, cards.parent_card_id, cards.sort_order, "
    "cards.collapsed, cards.created_at, cards.modified_at, cards.pos_x, cards.pos_y, "
    "cards.is_group, cards.frame_w, cards.frame_h, cards.display_title, cards.in_inbox";
inline constexpr int kColumnCount = 20;

// Characters (code points) after whitespace collapsing.
inline constexpr size_t kMaxDisplayTitleChars = 160;
inline constexpr size_t kMaxLinkLabelChars = 80;
// The most ancestors a walk up the tree follows before it gives up.
inline constexpr int kMaxTreeDepth = 10'000;

struct Card {
  std::string id;
  std::string notebook_id;
  std::optional<std::string> document_id;
  std::optional<std::string> anchor;  // the reader's anchor JSON, stored as sent
  std::optional<std::string> excerpt_text;
  std::optional<std::string> excerpt_image;  // a file name in images/
  std::optional<std::string> note_md;
  std::optional<std::string> display_title;  // normalised, never empty
  std::string color;
  std::optional<std::string> parent_card_id;  // none: a root of the notebook
  double sort_order = 0;                      // ascending among siblings
  bool collapsed = false;
  int64_t created_at = 0;
  int64_t modified_at = 0;
  std::optional<double> pos_x;  // manual position; none: the automatic layout places it
  std::optional<double> pos_y;
  bool is_group = false;
  std::optional<double> frame_w;  // manual frame size of a group; none: fits its members
  std::optional<double> frame_h;
  bool in_inbox = false;
};

struct NewCard {
  std::string notebook_id;
  std::string color;
  std::optional<std::string> document_id;
  std::optional<std::string> anchor;
  std::optional<std::string> excerpt_text;
  std::optional<std::string> excerpt_image;
  std::optional<std::string> note_md;
  std::optional<std::string> display_title;
};

// Absent fields leave their column unchanged.
struct CardPatch {
  std::optional<std::string> display_title;
  std::optional<std::string> note_md;
  std::optional<std::string> color;
  std::optional<std::string> excerpt_text;
  std::optional<bool> in_inbox;
};

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double w = 0;
  double h = 0;
};

// One move as the store applies it. No position clears the manual position.
struct CardPlacement {
  std::optional<Point> position;
  std::string id;
  std::optional<std::string> parent_id;
  double sort_order = 0;
};

// A member of a new group: attach_to_group makes the group its parent, whatever parent_id says.
struct NewGroupMember {
  CardPlacement placement;
  bool attach_to_group = false;
};

struct CardLink {
  std::string from_card_id;
  std::string to_card_id;
  std::optional<std::string> label;
};

// The records as they cross the command boundary; the rvalue form moves the texts.
Json to_json(const Card& card);
// The same record written straight as JSON text, for long card lists.
void write_json(JsonWriter& writer, const Card& card);
Json to_json(const CardLink& link);

// Reads kColumns from columns 0-19 of the row. A NULL in a required column is a database
// error.
Result<Card> row_to_card(const db::Row& row);

// Whitespace runs collapsed to one blank, trimmed; none when nothing is left. InvalidInput
// beyond kMaxDisplayTitleChars.
Result<std::optional<std::string>> normalize_display_title(std::string_view title);

// A live card; NotFound "card <id>" otherwise.
Result<Card> get(const db::Connection& conn, std::string_view id);
// Live cards in creation order. Unknown ids give an empty list.
Result<std::vector<Card>> list_by_notebook(const db::Connection& conn,
                                           std::string_view notebook_id);
Result<std::vector<Card>> list_by_document(const db::Connection& conn, std::string_view notebook_id,
                                           std::string_view document_id);

// The same lists answered as JSON text (what json_array_output gives for them), written
// straight from the rows.
Result<std::string> list_json_by_notebook(const db::Connection& conn, std::string_view notebook_id);
Result<std::string> list_json_by_document(const db::Connection& conn, std::string_view notebook_id,
                                          std::string_view document_id);

// A new root card after every root of the notebook (deleted ones included), with its review
// state due at `now`, and the notebook stamped; one transaction. In the inbox iff it has a
// document. The excerpt image must be a plain file name.
Result<Card> create(db::Connection& conn, const NewCard& card, int64_t now);

// NotFound "card <id>" for a missing or deleted card. Stamps the card only.
Result<Card> update(const db::Connection& conn, std::string_view id, const CardPatch& patch,
                    int64_t now);

// Soft-deletes the card (deleted ones again) and moves every row that names it as parent to
// its own parent. NotFound "card <id>" when no row has the id.
Status soft_delete(db::Connection& conn, std::string_view id, int64_t now);

// Undeletes the card and re-attaches the listed children that are live cards of its notebook
// and would not close a cycle; others are skipped. A card whose parent is no longer live
// goes to its nearest live ancestor (a root when none). NotFound "deleted card <id>" when the
// card is missing or live.
Status restore(db::Connection& conn, std::string_view id, const std::vector<std::string>& child_ids,
               int64_t now);

// Fails when `card_id` may not move under `parent_id`: the parent is the card or one of its
// descendants, an ancestor is missing, or the walk meets a cycle or kMaxTreeDepth. No parent
// always passes. Deleted rows count as ancestors.
Status validate_parent(const db::Connection& conn, std::string_view card_id,
                       const std::optional<std::string>& parent_id);

// Moves a live card under a live parent of its own notebook (or to root) with a new sort order
// and position; a card that gets a parent leaves the inbox.
Status relocate(const db::Connection& conn, std::string_view id,
                const std::optional<std::string>& parent_id, double sort_order,
                const std::optional<Point>& position, int64_t now);

// Stamps nothing; succeeds whether or not a row has the id.
Status set_collapsed(const db::Connection& conn, std::string_view id, bool collapsed);

// A live root group frame after the notebook's live roots, with a suspended review state,
// and the members placed; one transaction.
Result<Card> create_group(db::Connection& conn, std::string_view notebook_id,
                          std::string_view title, Point position,
                          const std::vector<NewGroupMember>& members, int64_t now);

// Switches a group on (undelete, then place) or off (place, move the remaining live children
// to the group's parent, soft-delete); one transaction that also stamps the notebook.
Status set_group_active(db::Connection& conn, std::string_view group_id, bool active,
                        const std::vector<CardPlacement>& placements, int64_t now);

// Marks a live card as a group frame or not, and suspends its review state iff it is one.
Status set_group(db::Connection& conn, std::string_view id, bool is_group, int64_t now);

// Applies the placements in order and stamps the notebook; one transaction.
Status set_placements(db::Connection& conn, std::string_view notebook_id,
                      const std::vector<CardPlacement>& placements, int64_t now);

// Inside the caller's transaction: each placement's card must be a live card of the notebook,
// its parent a live card of the notebook outside the card's subtree. Stops at the first
// failure.
Status apply_placements(const db::Connection& conn, std::string_view notebook_id,
                        const std::vector<CardPlacement>& placements, int64_t now);

// NotFound "card <id>" for a missing or deleted card.
Status set_position(const db::Connection& conn, std::string_view id,
                    const std::optional<Point>& position, int64_t now);

// Succeeds whether or not a live card has the id.
Status set_frame_size(const db::Connection& conn, std::string_view id,
                      const std::optional<Size>& size, int64_t now);

// Clears the manual positions of the notebook's live cards, or of one live branch (NotFound
// "canvas branch" when the root is not a live card of the notebook). Stamps nothing.
Status clear_positions(const db::Connection& conn, std::string_view notebook_id,
                       const std::optional<std::string>& root_card_id);

// Adds or replaces the link from one card to another. Both must be live cards of one
// notebook; the label is collapsed, none when empty, at most kMaxLinkLabelChars.
Status add_link(const db::Connection& conn, std::string_view from_card_id,
                std::string_view to_card_id, const std::optional<std::string>& label);
// Links whose two cards are live and whose from-card lies in the notebook; no defined order.
Result<std::vector<CardLink>> list_links(const db::Connection& conn, std::string_view notebook_id);
// Only that direction; an absent link is no error.
Status remove_link(const db::Connection& conn, std::string_view from_card_id,
                   std::string_view to_card_id);

}  // namespace app_lib::repo::cards
