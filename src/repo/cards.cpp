/*
 * Keeps the cards of a notebook's map: their contents, their tree built from parent_card_id, their
 * canvas positions and the links between them. One template reads rows, either into owning cards
 * or into views written straight to JSON. Deleting keeps the row and sets deleted_at, so restore
 * and set_group_active can bring a card back under the nearest live ancestor. relocate, placements
 * and the re-attaching of children climb the ancestors through TreeWalk before writing a parent.
 * apply_placements leaves the transaction to its caller; set_placements, create_group and
 * set_group_active open one around it.
 */
#include "cards.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "../ids.h"
#include "../text.h"
#include "documents.h"
#include "notebooks.h"
#include "review.h"

namespace app_lib::repo::cards {
namespace {

// The entry at an index names the column that read_row expects there, and is used for its error
// messages. kColumns must select in this same order, or fields would be filled from the wrong
// columns and errors would name the wrong one.
constexpr std::string_view kColumnNames[kColumnCount] = {"id",
                                                         "notebook_id",
                                                         "document_id",
                                                         "anchor",
                                                         "excerpt_text",
                                                         "excerpt_image",
                                                         "note_md",
                                                         "color",
                                                         "parent_card_id",
                                                         "sort_order",
                                                         "collapsed",
                                                         "created_at",
                                                         "modified_at",
                                                         "pos_x",
                                                         "pos_y",
                                                         "is_group",
                                                         "frame_w",
                                                         "frame_h",
                                                         "display_title",
                                                         "in_inbox"};

// A card row read in place: its texts point into the statement's current row, valid until the
// statement steps again. Same fields as Card, so one writer serves both.
struct CardView {
  // The optional members stand for columns that may be NULL; read_row refuses NULL in the others.
  std::string_view id;
  std::string_view notebook_id;
  std::optional<std::string_view> document_id;
  std::optional<std::string_view> anchor;
  std::optional<std::string_view> excerpt_text;
  std::optional<std::string_view> excerpt_image;
  std::optional<std::string_view> note_md;
  std::optional<std::string_view> display_title;
  std::string_view color;
  std::optional<std::string_view> parent_card_id;
  double sort_order = 0;
  bool collapsed = false;
  int64_t created_at = 0;
  int64_t modified_at = 0;
  std::optional<double> pos_x;
  std::optional<double> pos_y;
  bool is_group = false;
  std::optional<double> frame_w;
  std::optional<double> frame_h;
  bool in_inbox = false;
};

// Reads kColumns from columns 0-19 into a Card (texts copied) or a CardView (texts in place).
// Each column costs as few calls as it can: a text is read with its NULL check in one, and a
// number's type is asked once for the check and the optional alike.
template <typename C>
Result<C> read_row(const db::Row& row) {
  // Builds the error for a NULL in a required column. For index 7 the message ends in "at index 7
  // (color)".
  const auto null_in = [](int col) {
    return AppError::database("invalid column type Null at index " + std::to_string(col) + " (" +
                              std::string(kColumnNames[col]) + ")");
  };
  using Text = decltype(C::id);
  // Text is the type of C::id, so this one lambda makes a copy when C owns its texts and merely
  // passes the view on when C is CardView.
  const auto opt_text = [&row](int col) -> std::optional<Text> {
    const std::optional<std::string_view> text = row.opt_text_view(col);
    if (!text) return std::nullopt;
    return Text(*text);
  };
  const auto opt_real = [&row](int col) -> std::optional<double> {
    if (row.is_null(col)) return std::nullopt;
    return row.real(col);
  };
  // The required texts are fetched ahead of the record, because fetching and the NULL check are
  // one call. They are moved into it once the remaining required columns have passed too.
  std::optional<Text> id = opt_text(0);
  if (!id) return null_in(0);
  std::optional<Text> notebook_id = opt_text(1);
  if (!notebook_id) return null_in(1);
  std::optional<Text> color = opt_text(7);
  if (!color) return null_in(7);
  // The required numbers: sort_order, collapsed, created_at, modified_at, is_group and in_inbox.
  // SQLite converts NULL to 0 when asked for a number, so without this test a NULL would pass for
  // a real value.
  for (int col : {9, 10, 11, 12, 15, 19}) {
    if (row.is_null(col)) return null_in(col);
  }
  C c;
  c.id = std::move(*id);
  c.notebook_id = std::move(*notebook_id);
  c.document_id = opt_text(2);
  c.anchor = opt_text(3);
  c.excerpt_text = opt_text(4);
  c.excerpt_image = opt_text(5);
  c.note_md = opt_text(6);
  c.color = std::move(*color);
  c.parent_card_id = opt_text(8);
  c.sort_order = row.real(9);
  c.collapsed = row.flag(10);
  c.created_at = row.int64(11);
  c.modified_at = row.int64(12);
  // Positions and frame sizes keep NULL apart from 0: no value means none is set, while 0 is a
  // valid coordinate.
  c.pos_x = opt_real(13);
  c.pos_y = opt_real(14);
  c.is_group = row.flag(15);
  c.frame_w = opt_real(16);
  c.frame_h = opt_real(17);
  c.display_title = opt_text(18);
  c.in_inbox = row.flag(19);
  return c;
}

// Single cards and lists both come through here, so a key added once appears in both answers. The
// member behind it must exist under the same name in Card and in CardView, or one of the two
// instantiations does not compile.
template <typename C>
void write_card(JsonWriter& w, const C& c) {
  w.begin_object();
  w.key("id").value(c.id);
  w.key("notebookId").value(c.notebook_id);
  w.key("documentId").value(c.document_id);
  w.key("anchor").value(c.anchor);
  w.key("excerptText").value(c.excerpt_text);
  w.key("excerptImage").value(c.excerpt_image);
  w.key("noteMd").value(c.note_md);
  w.key("displayTitle").value(c.display_title);
  w.key("color").value(c.color);
  w.key("parentCardId").value(c.parent_card_id);
  w.key("sortOrder").value(c.sort_order);
  w.key("collapsed").value(c.collapsed);
  w.key("createdAt").value(c.created_at);
  w.key("modifiedAt").value(c.modified_at);
  w.key("posX").value(c.pos_x);
  w.key("posY").value(c.pos_y);
  w.key("isGroup").value(c.is_group);
  w.key("frameW").value(c.frame_w);
  w.key("frameH").value(c.frame_h);
  w.key("inInbox").value(c.in_inbox);
  w.end_object();
}

// The cards a query selects, in creation order, as a JSON array written straight from the
// rows: no Card is built and no text copied but into the answer. Rows come in rowid order
// within a millisecond, as by_creation keeps them; when the query's order is not already by
// creation, the written objects are put in that order afterwards. `reserve_bytes` is room made
// for the text up front.
template <typename... Ts>
Result<std::string> cards_json(const db::Connection& conn, size_t reserve_bytes,
                               std::string_view sql, const Ts&... values) {
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  // The byte range of one card's object in the written text. Sorting moves these small records,
  // and the texts are copied once at the end.
  struct Written {
    int64_t created_at;
    size_t begin;
    size_t end;
  };
  std::vector<Written> written;
  bool in_order = true;
  JsonWriter w;
  w.reserve(reserve_bytes);
  w.begin_array();
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    APP_ASSIGN(const CardView card, read_row<CardView>(stmt.row()));
    const size_t before = w.size();
    write_card(w, card);
    // A single step back in time is enough to require the sort; equal times count as ordered. With
    // creation times 5, 5, 3 the third card clears the flag.
    if (!written.empty() && written.back().created_at > card.created_at) in_order = false;
    // The writer puts a comma before each object but the first, and begin skips it, since the
    // sorted copy adds its own commas. If the first object ends at offset 200, the second one's
    // range starts at 201.
    written.push_back({card.created_at, before + (written.empty() ? 0 : 1), w.size()});
  }
  w.end_array();
  std::string text = w.take();
  if (in_order) return text;
  // Stability keeps cards of one millisecond in the order their rows came. With creation times 5,
  // 3, 5 the ranges come out as second, first, third.
  std::stable_sort(written.begin(), written.end(),
                   [](const Written& a, const Written& b) { return a.created_at < b.created_at; });
  std::string sorted;
  // The same objects with the same number of commas and brackets need exactly the size of the
  // first text, so this buffer does not regrow.
  sorted.reserve(text.size());
  sorted += '[';
  for (size_t i = 0; i < written.size(); ++i) {
    if (i > 0) sorted += ',';
    sorted.append(text, written[i].begin, written[i].end - written[i].begin);
  }
  sorted += ']';
  return sorted;
}

// Runs a query that selects kColumns first and reads every row; the first row that does not
// convert fails the whole call.
template <typename... Ts>
Result<std::vector<Card>> read_cards(const db::Connection& conn, std::string_view sql,
                                     const Ts&... values) {
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  std::vector<Card> out;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) return out;
    // Reading into a Card copies the texts, so the list stays valid after the next step and after
    // the statement is gone.
    APP_ASSIGN(Card card, read_row<Card>(stmt.row()));
    out.push_back(std::move(card));
  }
}

// Orders a list by creation time. Sorting here is far cheaper than SQLite's sorter, which
// copies every row with its texts; the stable sort keeps one millisecond's cards in rowid
// order.
void by_creation(std::vector<Card>& cards) {
  std::stable_sort(cards.begin(), cards.end(),
                   [](const Card& a, const Card& b) { return a.created_at < b.created_at; });
}

// Walks up the tree from a card, one indexed lookup per ancestor, with one prepared
// statement for all the walks of an operation. Every walk ends: it stops at a repeated id and
// after kMaxTreeDepth steps.
class TreeWalk {
 public:
  // Preparing can fail, so it happens here, where an error can be returned; the constructor merely
  // takes over a finished statement.
  static Result<TreeWalk> prepare(const db::Connection& conn) {
    // deleted_at is not tested, so the climb goes through deleted ancestors as well and also finds
    // a loop that runs through one of them.
    APP_ASSIGN(db::Statement stmt,
               db::Statement::prepare(conn, "SELECT parent_card_id FROM cards WHERE id = ?1"));
    return TreeWalk(std::move(stmt));
  }

  // See validate_parent.
  Status check_move(std::string_view card_id, const std::optional<std::string>& parent_id) {
    // A move to the root cannot close a loop and needs no walk.
    if (!parent_id) return {};
    std::unordered_set<std::string> seen;
    std::string current = *parent_id;
    for (int depth = 0;; ++depth) {
      // The climb meets the card itself only when the new parent is that card or lies below it.
      // With card B under card A, moving A under B visits B, then A, and is refused.
      if (current == card_id) {
        return AppError::invalid_input("cannot move a card into its own subtree");
      }
      // Catches a loop already stored among the ancestors that does not include the moved card.
      // Without the set such a chain would climb to the depth limit and be reported as too deep.
      if (!seen.insert(current).second) {
        return AppError::invalid_input("the card tree holds a cycle through card " + current);
      }
      // Tested before the lookup, so at most kMaxTreeDepth cards are looked up, at depths 0 to
      // kMaxTreeDepth - 1. A chain that still has a parent after that is refused.
      if (depth >= kMaxTreeDepth) {
        return AppError::invalid_input("the card tree is deeper than " +
                                       std::to_string(kMaxTreeDepth) + " levels");
      }
      stmt_.bind(1, current);
      APP_ASSIGN(const bool has_row, stmt_.step());
      // The parent id is copied out here because the row is gone after the reset. The two results
      // stay apart: no row means a missing card and is an error, while a row with a NULL parent is
      // a root, where the walk ends well.
      const auto parent = has_row ? stmt_.row().opt_text(0) : std::nullopt;
      stmt_.reset();  // no read stays open between walks
      if (!has_row) return AppError::not_found("card", current);
      if (!parent) return {};
      current = *parent;
    }
  }

 private:
  explicit TreeWalk(db::Statement stmt) : stmt_(std::move(stmt)) {}
  db::Statement stmt_;
};

// The parent a card being brought back should have: its stored parent while that is a live
// card of its notebook, else the nearest such ancestor, else none (a root). A chain that
// leaves the notebook, breaks, loops or runs past kMaxTreeDepth also gives a root.
Result<std::optional<std::string>> live_parent_for(const db::Connection& conn,
                                                   std::string_view card_id,
                                                   std::string_view notebook_id,
                                                   const std::optional<std::string>& parent_id) {
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn,
                                    "SELECT parent_card_id, notebook_id, deleted_at IS NULL FROM "
                                    "cards WHERE id = ?1"));
  // The card itself counts as seen from the start, so a chain leading back to it ends in a root
  // and the card is not placed below itself.
  std::unordered_set<std::string> seen = {std::string(card_id)};
  std::optional<std::string> current = parent_id;
  for (int depth = 0; current && depth < kMaxTreeDepth; ++depth) {
    if (!seen.insert(*current).second) break;
    // The reset waits until the next turn because the current row is still read further down, for
    // the notebook, the live flag and the next parent.
    stmt.reset();
    stmt.bind(1, *current);
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row row = stmt.row();
    // The notebook is tested ahead of the live flag, so a live card of another notebook is not
    // taken as the parent.
    if (row.text(1) != notebook_id) break;
    // Column 2 holds the result of the IS NULL test, so true means live. If the stored parent is
    // deleted but its own parent is live, the first turn moves on and the second returns that
    // grandparent.
    if (row.flag(2)) return current;
    current = row.opt_text(0);
  }
  return std::optional<std::string>();
}

// One placement of apply_placements, with its prepared statements.
Status place_one(const db::Connection& conn, db::Statement& parent_lookup, db::Statement& write,
                 TreeWalk& walk, std::string_view notebook_id, const CardPlacement& p,
                 int64_t now) {
  // A placement at the root skips these checks. Whether the card itself belongs to the notebook is
  // left to the UPDATE, which compares it with ?7.
  if (p.parent_id) {
    parent_lookup.bind(1, *p.parent_id);
    APP_ASSIGN(const bool found, parent_lookup.step());
    // The notebook id is copied before the reset ends the row. Resetting ahead of the error
    // returns leaves no read open on those paths either.
    const std::string parent_notebook = found ? parent_lookup.row().text(0) : std::string();
    parent_lookup.reset();
    if (!found) return AppError::not_found("card", *p.parent_id);
    if (parent_notebook != notebook_id) {
      return AppError::invalid_input("cannot move a card between notebooks");
    }
    APP_TRY(walk.check_move(p.id, p.parent_id));
  }
  // The previous placement ran this statement, and SQLite refuses new bindings until a statement
  // that was stepped has been reset.
  write.reset();
  write.bind(1, p.id);
  write.bind(2, p.parent_id);
  write.bind(3, p.sort_order);
  if (p.position) {
    write.bind(4, p.position->x);
    write.bind(5, p.position->y);
  } else {
    // A reset keeps the old bindings in SQLite, so NULL must be bound explicitly; otherwise a card
    // without a position would receive the one of the placement before it.
    write.bind(4, nullptr);
    write.bind(5, nullptr);
  }
  write.bind(6, now);
  write.bind(7, notebook_id);
  APP_TRY(write.run());
  // No matched row means the card is missing, deleted or in another notebook, and the three are
  // reported alike.
  if (conn.changes() == 0) return AppError::not_found("card", p.id);
  return {};
}

}  // namespace

void write_json(JsonWriter& w, const Card& c) {
  write_card(w, c);
}

Json to_json(const Card& card) {
  // The value is parsed back from the written text, so the keys stay listed in write_card alone.
  // Lists avoid this detour through cards_json.
  JsonWriter w;
  write_json(w, card);
  return Json::parse(w.take());
}

Json to_json(const CardLink& link) {
  Json j = Json::object();
  j["fromCardId"] = link.from_card_id;
  j["toCardId"] = link.to_card_id;
  j["label"] = json_or_null(link.label);
  return j;
}

Result<Card> row_to_card(const db::Row& row) {
  return read_row<Card>(row);
}

Result<std::optional<std::string>> normalize_display_title(std::string_view title) {
  std::string out = text::collapse_whitespace(title);
  if (text::char_count(out) > kMaxDisplayTitleChars) {
    return AppError::invalid_input("card display title must be at most " +
                                   std::to_string(kMaxDisplayTitleChars) + " characters");
  }
  // A blank title is not an error here but gives none, and the caller decides what that means:
  // create and update store NULL, while create_group refuses it.
  if (out.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

Result<Card> get(const db::Connection& conn, std::string_view id) {
  APP_ASSIGN(std::vector<Card> cards,
             read_cards(conn,
                        "SELECT " + std::string(kColumns) +
                            " FROM cards WHERE id = ?1 AND deleted_at IS NULL",
                        id));
  // The query leaves out deleted cards, so a deleted card is reported in the same way as an
  // unknown id.
  if (cards.empty()) return AppError::not_found("card", id);
  return std::move(cards.front());
}

Result<std::vector<Card>> list_by_notebook(const db::Connection& conn,
                                           std::string_view notebook_id) {
  APP_ASSIGN(std::vector<Card> cards,
             read_cards(conn,
                        "SELECT " + std::string(kColumns) +
                            " FROM cards WHERE notebook_id = ?1 AND deleted_at IS NULL",
                        notebook_id));
  // The query asks for no order, so the rows must be sorted before they are handed out.
  by_creation(cards);
  return cards;
}

Result<std::vector<Card>> list_by_document(const db::Connection& conn, std::string_view notebook_id,
                                           std::string_view document_id) {
  APP_ASSIGN(std::vector<Card> cards,
             read_cards(conn,
                        "SELECT " + std::string(kColumns) +
                            " FROM cards WHERE notebook_id = ?1 AND document_id = ?2 AND "
                            "deleted_at IS NULL",
                        notebook_id, document_id));
  by_creation(cards);
  return cards;
}

Result<std::string> list_json_by_notebook(const db::Connection& conn,
                                          std::string_view notebook_id) {
  // A large map's answer is written without regrowing: room for a kilobyte a live card (counted
  // from idx_cards_notebook_live_id). Room not written is never touched, so a guess on the high
  // side costs next to nothing; one too low regrows as before.
  constexpr size_t kBytesPerCard = 1024;
  // count(*) gives one row even for an unknown notebook, with 0 in it. For 300 live cards the
  // reserve is 300 * 1024 = 307200 bytes.
  APP_ASSIGN(const std::optional<int64_t> live,
             db::query_optional<int64_t>(
                 conn, "SELECT count(*) FROM cards WHERE notebook_id = ?1 AND deleted_at IS NULL",
                 [](const db::Row& r) { return r.int64(0); }, notebook_id));
  return cards_json(conn, static_cast<size_t>(live.value_or(0)) * kBytesPerCard,
                    "SELECT " + std::string(kColumns) +
                        " FROM cards WHERE notebook_id = ?1 AND deleted_at IS NULL",
                    notebook_id);
}

Result<std::string> list_json_by_document(const db::Connection& conn, std::string_view notebook_id,
                                          std::string_view document_id) {
  // No count is taken for a single document: the reserve of 0 lets the text grow as it is written.
  return cards_json(conn, 0,
                    "SELECT " + std::string(kColumns) +
                        " FROM cards WHERE notebook_id = ?1 AND document_id = ?2 AND "
                        "deleted_at IS NULL",
                    notebook_id, document_id);
}

Result<Card> create(db::Connection& conn, const NewCard& card, int64_t now) {
  const std::string id = new_id();
  std::optional<std::string> title;
  // The title and the image name are checked before the transaction opens, so refused input writes
  // nothing.
  if (card.display_title) {
    APP_ASSIGN(title, normalize_display_title(*card.display_title));
  }
  // The front end joins the name to the images folder: it must not lead anywhere else.
  if (card.excerpt_image && !documents::is_plain_file_name(*card.excerpt_image)) {
    return AppError::invalid_input("invalid excerpt image file name: " + *card.excerpt_image);
  }
  {
    APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
    // A new card has no parent, so it is placed behind the notebook's other roots: with roots at
    // 0, 1 and 4 it gets 5, and without roots coalesce gives 0. ?10 fills both times. ?11 is true
    // for a card that names a document, which therefore starts in the inbox.
    APP_TRY(db::execute(
        conn,
        "INSERT INTO cards (id, notebook_id, document_id, anchor, excerpt_text, excerpt_image, "
        "note_md, display_title, color, sort_order, created_at, modified_at, in_inbox) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, coalesce((SELECT max(sort_order) + 1 FROM cards "
        "WHERE notebook_id = ?2 AND parent_card_id IS NULL), 0), ?10, ?10, ?11)",
        id, card.notebook_id, card.document_id, card.anchor, card.excerpt_text, card.excerpt_image,
        card.note_md, title, card.color, now, card.document_id.has_value()));
    // The card and its review state are committed together, so a failure here leaves no card
    // without one.
    APP_TRY(review::create_state(conn, id, now, false));
    APP_TRY(notebooks::touch(conn, card.notebook_id, now));
    APP_TRY(tx.commit());
  }
  // The row is read back because columns left out of the INSERT, such as collapsed, get their
  // values from the table.
  return get(conn, id);
}

Result<Card> update(const db::Connection& conn, std::string_view id, const CardPatch& patch,
                    int64_t now) {
  std::optional<std::string> title;
  if (patch.display_title) {
    APP_ASSIGN(title, normalize_display_title(*patch.display_title));
  }
  // The title has three cases: an absent patch field keeps it, a blank one clears it to NULL,
  // other text replaces it. The variable title is empty in the first two, so ?2 tells them apart.
  // The other fields use coalesce: absent keeps the stored value, and this call cannot set them to
  // NULL, though an empty string is stored as given.
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET display_title = CASE WHEN ?2 THEN ?3 ELSE display_title "
                      "END, note_md = coalesce(?4, note_md), color = coalesce(?5, color), "
                      "excerpt_text = coalesce(?6, excerpt_text), in_inbox = coalesce(?7, "
                      "in_inbox), modified_at = ?8 WHERE id = ?1 AND deleted_at IS NULL",
                      id, patch.display_title.has_value(), title, patch.note_md, patch.color,
                      patch.excerpt_text, patch.in_inbox, now));
  if (conn.changes() == 0) return AppError::not_found("card", id);
  return get(conn, id);
}

Status soft_delete(db::Connection& conn, std::string_view id, int64_t now) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // The optional is nested. The outer one is empty when the card does not exist, the inner one
  // when it exists but is a root; only the first is an error.
  APP_ASSIGN(const auto parent, db::query_optional<std::optional<std::string>>(
                                    conn, "SELECT parent_card_id FROM cards WHERE id = ?1",
                                    [](const db::Row& row) { return row.opt_text(0); }, id));
  if (!parent) return AppError::not_found("card", id);
  // The children move up to the card's own parent, or become roots, so none is left below a
  // deleted card. With A over B over C, deleting B puts C under A. The deleted card keeps its own
  // parent_card_id, from which restore later looks for its place.
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET parent_card_id = ?2, modified_at = ?3 WHERE "
                      "parent_card_id = ?1",
                      id, *parent, now));
  APP_TRY(db::execute(conn, "UPDATE cards SET deleted_at = ?2, modified_at = ?2 WHERE id = ?1", id,
                      now));
  return tx.commit();
}

Status restore(db::Connection& conn, std::string_view id, const std::vector<std::string>& child_ids,
               int64_t now) {
  struct Found {
    std::string notebook_id;
    std::optional<std::string> parent_id;
    bool deleted = false;
  };
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_ASSIGN(const auto found,
             db::query_optional<Found>(
                 conn,
                 "SELECT notebook_id, parent_card_id, deleted_at IS NOT NULL FROM cards WHERE "
                 "id = ?1",
                 [](const db::Row& row) {
                   return Found{row.text(0), row.opt_text(1), row.flag(2)};
                 },
                 id));
  // A card that is already live is refused too, so a repeated restore does not attach the children
  // a second time.
  if (!found || !found->deleted) return AppError::not_found("deleted card", id);
  APP_ASSIGN(const auto parent, live_parent_for(conn, id, found->notebook_id, found->parent_id));
  // This comes before the loop over the children, because check_move climbs from the restored card
  // through the parent written here.
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET deleted_at = NULL, modified_at = ?2, parent_card_id = ?3 "
                      "WHERE id = ?1 AND deleted_at IS NOT NULL",
                      id, now, parent));

  APP_ASSIGN(TreeWalk walk, TreeWalk::prepare(conn));
  APP_ASSIGN(db::Statement attach,
             db::Statement::prepare(conn,
                                    "UPDATE cards SET parent_card_id = ?2, modified_at = ?3 WHERE "
                                    "id = ?1 AND deleted_at IS NULL AND notebook_id = ?4"));
  for (const std::string& child : child_ids) {
    // A child that would close a cycle (it became an ancestor meanwhile) stays where it is.
    const Status allowed = walk.check_move(child, std::string(id));
    if (!allowed) {
      const AppError::Kind kind = allowed.error().kind();
      // These two kinds mean that the walk refused the move, so this child is skipped and the rest
      // go on. Another kind, such as a database error, ends the restore before the commit.
      if (kind == AppError::Kind::kInvalidInput || kind == AppError::Kind::kNotFound) continue;
      return allowed.error();
    }
    attach.reset();
    attach.bind_all(child, id, now, found->notebook_id);
    // The WHERE clause passes over children that were deleted meanwhile or belong to another
    // notebook. The change count is not tested, so they do not fail the restore.
    APP_TRY(attach.run());
  }
  return tx.commit();
}

Status validate_parent(const db::Connection& conn, std::string_view card_id,
                       const std::optional<std::string>& parent_id) {
  if (!parent_id) return {};
  // Prepares a walk for a single check. Code that moves several cards keeps one TreeWalk and calls
  // check_move directly, which saves preparing the statement each time.
  APP_ASSIGN(TreeWalk walk, TreeWalk::prepare(conn));
  return walk.check_move(card_id, parent_id);
}

Status relocate(const db::Connection& conn, std::string_view id,
                const std::optional<std::string>& parent_id, double sort_order,
                const std::optional<Point>& position, int64_t now) {
  // A move to the root needs none of these checks; a missing card then shows in the change count
  // of the UPDATE.
  if (parent_id) {
    const auto notebook_of = [&conn](std::string_view card) {
      return db::query_optional<std::string>(
          conn, "SELECT notebook_id FROM cards WHERE id = ?1 AND deleted_at IS NULL",
          [](const db::Row& row) { return row.text(0); }, card);
    };
    // No notebook id is passed in, so both cards are looked up and compared. The lookup sees live
    // cards alone, which makes a deleted parent count as missing.
    APP_ASSIGN(const auto parent_notebook, notebook_of(*parent_id));
    if (!parent_notebook) return AppError::not_found("card", *parent_id);
    APP_ASSIGN(const auto own_notebook, notebook_of(id));
    if (!own_notebook) return AppError::not_found("card", id);
    if (*own_notebook != *parent_notebook) {
      return AppError::invalid_input("cannot move a card between notebooks");
    }
    APP_TRY(validate_parent(conn, id, parent_id));
  }
  // A card put under a parent leaves the inbox, while a move to the root keeps the flag as it was.
  // Without a position both coordinates become NULL, so any earlier position is dropped.
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET parent_card_id = ?2, sort_order = ?3, pos_x = ?4, pos_y = "
                      "?5, in_inbox = CASE WHEN ?2 IS NOT NULL THEN 0 ELSE in_inbox END, "
                      "modified_at = ?6 WHERE id = ?1 AND deleted_at IS NULL",
                      id, parent_id, sort_order,
                      position ? std::optional<double>(position->x) : std::nullopt,
                      position ? std::optional<double>(position->y) : std::nullopt, now));
  if (conn.changes() == 0) return AppError::not_found("card", id);
  return {};
}

Status set_collapsed(const db::Connection& conn, std::string_view id, bool collapsed) {
  // Folding a card leaves modified_at alone. An unknown id matches no row and still succeeds.
  return db::execute(conn, "UPDATE cards SET collapsed = ?2 WHERE id = ?1", id, collapsed);
}

// Placements are applied in the given order, and each check sees the parents written by those
// before it. With B under A, the pair is turned round by listing B as a root first and then A
// under B; the other order is refused as a cycle. The first failure stops the loop with the
// earlier placements already written, so the caller's transaction has to cover the call.
Status apply_placements(const db::Connection& conn, std::string_view notebook_id,
                        const std::vector<CardPlacement>& placements, int64_t now) {
  if (placements.empty()) return {};
  APP_ASSIGN(db::Statement parent_lookup,
             db::Statement::prepare(
                 conn, "SELECT notebook_id FROM cards WHERE id = ?1 AND deleted_at IS NULL"));
  APP_ASSIGN(db::Statement write,
             db::Statement::prepare(
                 conn,
                 "UPDATE cards SET parent_card_id = ?2, sort_order = ?3, pos_x = ?4, pos_y = ?5, "
                 "in_inbox = CASE WHEN ?2 IS NOT NULL THEN 0 ELSE in_inbox END, modified_at = ?6 "
                 "WHERE id = ?1 AND notebook_id = ?7 AND deleted_at IS NULL"));
  APP_ASSIGN(TreeWalk walk, TreeWalk::prepare(conn));
  for (const CardPlacement& p : placements) {
    APP_TRY(place_one(conn, parent_lookup, write, walk, notebook_id, p, now));
  }
  return {};
}

Status set_placements(db::Connection& conn, std::string_view notebook_id,
                      const std::vector<CardPlacement>& placements, int64_t now) {
  // The arrangement and the notebook's touch share one transaction, and a placement that fails
  // returns before the commit, so no half-moved map is committed.
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(apply_placements(conn, notebook_id, placements, now));
  APP_TRY(notebooks::touch(conn, notebook_id, now));
  return tx.commit();
}

Result<Card> create_group(db::Connection& conn, std::string_view notebook_id,
                          std::string_view title, Point position,
                          const std::vector<NewGroupMember>& members, int64_t now) {
  // The members, then the title, are checked before the transaction opens, so a refused group
  // writes nothing.
  if (members.empty()) return AppError::invalid_input("a group must contain at least one card");
  APP_ASSIGN(const auto normalized, normalize_display_title(title));
  if (!normalized) return AppError::invalid_input("group title cannot be empty");
  const std::string id = new_id();
  {
    APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
    // The group goes in before its members are placed, because place_one looks up the parent and
    // refuses one it cannot find. It is a root behind the live roots: with those at 0 and 3 it
    // gets 4.
    APP_TRY(db::execute(
        conn,
        "INSERT INTO cards (id, notebook_id, display_title, color, sort_order, created_at, "
        "modified_at, pos_x, pos_y, is_group) VALUES (?1, ?2, ?3, 'purple', coalesce((SELECT "
        "max(sort_order) + 1 FROM cards WHERE notebook_id = ?2 AND parent_card_id IS NULL AND "
        "deleted_at IS NULL), 0), ?4, ?4, ?5, ?6, 1)",
        id, notebook_id, *normalized, now, position.x, position.y));
    APP_TRY(review::create_state(conn, id, now, true));
    std::vector<CardPlacement> placements;
    placements.reserve(members.size());
    for (const NewGroupMember& m : members) {
      CardPlacement p = m.placement;
      // The group's id is made in this call, so the caller marks a member with attach_to_group
      // instead of naming the parent. An unmarked member keeps the parent its own placement gives.
      if (m.attach_to_group) p.parent_id = id;
      placements.push_back(std::move(p));
    }
    APP_TRY(apply_placements(conn, notebook_id, placements, now));
    APP_TRY(notebooks::touch(conn, notebook_id, now));
    APP_TRY(tx.commit());
  }
  return get(conn, id);
}

Status set_group_active(db::Connection& conn, std::string_view group_id, bool active,
                        const std::vector<CardPlacement>& placements, int64_t now) {
  struct Group {
    std::string notebook_id;
    bool is_group = false;
    std::optional<std::string> parent_id;
  };
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // The lookup takes deleted cards as well, since a group to be activated is a deleted one.
  // Whether its state fits the request is decided by the UPDATE statements below.
  APP_ASSIGN(const auto group,
             db::query_optional<Group>(
                 conn, "SELECT notebook_id, is_group, parent_card_id FROM cards WHERE id = ?1",
                 [](const db::Row& row) {
                   return Group{row.text(0), row.flag(1), row.opt_text(2)};
                 },
                 group_id));
  if (!group) return AppError::not_found("card", group_id);
  const std::string id(group_id);
  if (!group->is_group) return AppError::invalid_input("card " + id + " is not a group");
  if (active) {
    APP_ASSIGN(const auto parent,
               live_parent_for(conn, group_id, group->notebook_id, group->parent_id));
    // The group must be live again before the placements run, because place_one accepts only live
    // parents and the placements may name this group.
    APP_TRY(db::execute(conn,
                        "UPDATE cards SET deleted_at = NULL, modified_at = ?2, parent_card_id = "
                        "?3 WHERE id = ?1 AND deleted_at IS NOT NULL",
                        group_id, now, parent));
    // Read before apply_placements, whose own updates would overwrite the count. A group that was
    // live already matched no row.
    if (conn.changes() == 0) return AppError::invalid_input("group " + id + " is already active");
    APP_TRY(apply_placements(conn, group->notebook_id, placements, now));
  } else {
    // Here the order is reversed: the placements run while the group is still live, then the
    // children it still has move up, and the group is marked deleted last.
    APP_TRY(apply_placements(conn, group->notebook_id, placements, now));
    // Members that a placement has moved elsewhere no longer match. Live children still below the
    // group go to the group's parent, or become roots when it has none.
    APP_TRY(db::execute(conn,
                        "UPDATE cards SET parent_card_id = ?2, modified_at = ?3 WHERE "
                        "parent_card_id = ?1 AND deleted_at IS NULL",
                        group_id, group->parent_id, now));
    APP_TRY(db::execute(conn,
                        "UPDATE cards SET deleted_at = ?2, modified_at = ?2 WHERE id = ?1 AND "
                        "deleted_at IS NULL",
                        group_id, now));
    // A group that was deleted before is noticed only at this point. The return skips the commit,
    // so the placements written above are not committed.
    if (conn.changes() == 0) return AppError::invalid_input("group " + id + " is already deleted");
  }
  APP_TRY(notebooks::touch(conn, group->notebook_id, now));
  return tx.commit();
}

Status set_group(db::Connection& conn, std::string_view id, bool is_group, int64_t now) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET is_group = ?2, modified_at = ?3 WHERE id = ?1 AND "
                      "deleted_at IS NULL",
                      id, is_group, now));
  // Tested ahead of the review flag, so the call fails for a missing or deleted card before its
  // review state is reached.
  if (conn.changes() == 0) return AppError::not_found("card", id);
  // A group frame never comes up for review; a card that stops being one does again.
  APP_TRY(review::set_suspended_flag(conn, id, is_group));
  return tx.commit();
}

Status set_position(const db::Connection& conn, std::string_view id,
                    const std::optional<Point>& position, int64_t now) {
  // Both coordinates are written together, so a card gets a full position or none; an absent one
  // clears what was stored.
  APP_TRY(db::execute(conn,
                      "UPDATE cards SET pos_x = ?2, pos_y = ?3, modified_at = ?4 WHERE id = ?1 "
                      "AND deleted_at IS NULL",
                      id, position ? std::optional<double>(position->x) : std::nullopt,
                      position ? std::optional<double>(position->y) : std::nullopt, now));
  if (conn.changes() == 0) return AppError::not_found("card", id);
  return {};
}

Status set_frame_size(const db::Connection& conn, std::string_view id,
                      const std::optional<Size>& size, int64_t now) {
  // An absent size clears both measures. A missing or deleted card matches no row, and the call
  // still succeeds.
  return db::execute(conn,
                     "UPDATE cards SET frame_w = ?2, frame_h = ?3, modified_at = ?4 WHERE id = "
                     "?1 AND deleted_at IS NULL",
                     id, size ? std::optional<double>(size->w) : std::nullopt,
                     size ? std::optional<double>(size->h) : std::nullopt, now);
}

Status clear_positions(const db::Connection& conn, std::string_view notebook_id,
                       const std::optional<std::string>& root_card_id) {
  if (!root_card_id) {
    // Cards without any position are left out, so only rows that change are written. A notebook
    // with nothing to clear is a success, and modified_at stays as it is.
    return db::execute(conn,
                       "UPDATE cards SET pos_x = NULL, pos_y = NULL WHERE notebook_id = ?1 AND "
                       "deleted_at IS NULL AND (pos_x IS NOT NULL OR pos_y IS NOT NULL)",
                       notebook_id);
  }
  // UNION (not UNION ALL) adds each id once, so a stored cycle cannot keep the query going.
  APP_TRY(db::execute(conn,
                      "WITH RECURSIVE branch(id) AS (SELECT id FROM cards WHERE id = ?2 AND "
                      "notebook_id = ?1 AND deleted_at IS NULL UNION SELECT c.id FROM cards c "
                      "JOIN branch b ON c.parent_card_id = b.id WHERE c.notebook_id = ?1 AND "
                      "c.deleted_at IS NULL) UPDATE cards SET pos_x = NULL, pos_y = NULL WHERE "
                      "id IN (SELECT id FROM branch)",
                      notebook_id, *root_card_id));
  // The branch UPDATE also takes cards that have no position, so the count is at least 1 whenever
  // the root card qualifies. Zero means that it is missing, deleted or in another notebook.
  if (conn.changes() == 0) return AppError::not_found("canvas branch");
  return {};
}

Status add_link(const db::Connection& conn, std::string_view from_card_id,
                std::string_view to_card_id, const std::optional<std::string>& label) {
  if (from_card_id == to_card_id) {
    return AppError::invalid_input("cannot link a card to itself");
  }
  // Stays empty for an absent label and for one made of blanks, so both are stored as NULL. The
  // limit is measured after collapsing, on the text that would be stored.
  std::optional<std::string> stored;
  if (label) {
    std::string collapsed = text::collapse_whitespace(*label);
    if (text::char_count(collapsed) > kMaxLinkLabelChars) {
      return AppError::invalid_input("link label must be at most " +
                                     std::to_string(kMaxLinkLabelChars) + " characters");
    }
    if (!collapsed.empty()) stored = std::move(collapsed);
  }
  // Both ends must be on the from-card's map, or the link points at a card it never shows.
  const auto notebook_of = [&conn](std::string_view card) {
    return db::query_optional<std::string>(
        conn, "SELECT notebook_id FROM cards WHERE id = ?1 AND deleted_at IS NULL",
        [](const db::Row& row) { return row.text(0); }, card);
  };
  // The lookup sees live cards only, so a deleted end is reported as missing. The from-card is
  // checked first and named when both are absent.
  APP_ASSIGN(const auto from_notebook, notebook_of(from_card_id));
  if (!from_notebook) return AppError::not_found("card", from_card_id);
  APP_ASSIGN(const auto to_notebook, notebook_of(to_card_id));
  if (!to_notebook) return AppError::not_found("card", to_card_id);
  if (*from_notebook != *to_notebook) {
    return AppError::invalid_input("cannot link cards of different notebooks");
  }
  // When the new row conflicts with a unique key, OR REPLACE removes the old row, so the new label
  // wins and no error is raised.
  return db::execute(conn,
                     "INSERT OR REPLACE INTO card_links (from_card_id, to_card_id, label) VALUES "
                     "(?1, ?2, ?3)",
                     from_card_id, to_card_id, stored);
}

Result<std::vector<CardLink>> list_links(const db::Connection& conn, std::string_view notebook_id) {
  // Both joins demand a live card, so a link to a deleted card is hidden but stays in the table
  // and shows again after a restore. Testing the notebook on the from-card is enough, because
  // add_link refuses ends in different notebooks.
  return db::query_all<CardLink>(
      conn,
      "SELECT l.from_card_id, l.to_card_id, l.label FROM card_links l JOIN cards a ON a.id = "
      "l.from_card_id AND a.deleted_at IS NULL JOIN cards b ON b.id = l.to_card_id AND "
      "b.deleted_at IS NULL WHERE a.notebook_id = ?1",
      [](const db::Row& row) {
        return CardLink{row.text(0), row.text(1), row.opt_text(2)};
      },
      notebook_id);
}

Status remove_link(const db::Connection& conn, std::string_view from_card_id,
                   std::string_view to_card_id) {
  // Matches this direction only; a link stored the other way round stays. Removing a link that
  // does not exist succeeds.
  return db::execute(conn, "DELETE FROM card_links WHERE from_card_id = ?1 AND to_card_id = ?2",
                     from_card_id, to_card_id);
}

}  // namespace app_lib::repo::cards
