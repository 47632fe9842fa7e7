/*
 * Card commands: excerpts, groups, placements on the map, links between cards and the image files
 * of excerpts. A typical handler converts its arguments, takes the database lock, makes one
 * repository call and answers the card as JSON, or null when there is nothing to return. Placement
 * lists pass through one field table and PlacementInput before they become repository types.
 * save_excerpt_image is the exception: it works on the data directory alone and takes no lock.
 */
#include "cards.h"

#include "../clock.h"
#include "../data_files.h"
#include "../fs.h"
#include "../ids.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace cards = repo::cards;

// A placement as the front end sends it.
struct PlacementInput {
  std::string id;
  std::optional<std::string> parent_card_id;
  double sort_order = 0;
  std::optional<double> x;
  std::optional<double> y;
  // Read only by new_group_members; placement_of leaves it out, so the other placement commands
  // drop it.
  bool attach_to_group = false;
};

// One table serves the check and the reading, so the two agree on keys and types. A member added
// to PlacementInput stays at its default until it has an entry here.
constexpr RecordField<PlacementInput> kPlacementFields[] = {
    {{"id", ArgType::kString}, &PlacementInput::id},
    {{"parentCardId", ArgType::kString, false, true}, &PlacementInput::parent_card_id},
    {{"sortOrder", ArgType::kNumber}, &PlacementInput::sort_order},
    {{"x", ArgType::kNumber, false, true}, &PlacementInput::x},
    {{"y", ArgType::kNumber, false, true}, &PlacementInput::y},
    {{"attachToGroup", ArgType::kBool, false, false}, &PlacementInput::attach_to_group},
};

// A point only when both coordinates are given.
template <typename T>
std::optional<T> both(const std::optional<double>& a, const std::optional<double>& b) {
  // Presence is tested, not the value: x = 0 with y = 0 gives the point (0, 0), while x = 40
  // without y gives nothing, and the 40 is dropped. Frame sizes go through the same rule as width
  // and height.
  if (!a || !b) return std::nullopt;
  return T{*a, *b};
}

cards::CardPlacement placement_of(const PlacementInput& in) {
  // The values are matched by position, so this order must follow the member order of
  // CardPlacement.
  return {both<cards::Point>(in.x, in.y), in.id, in.parent_card_id, in.sort_order};
}

}  // namespace

std::vector<cards::CardPlacement> card_placements(const Json& members) {
  std::vector<cards::CardPlacement> out;
  out.reserve(members.size());
  for (const Json& member : members) {
    out.push_back(placement_of(read_record(member, kPlacementFields)));
  }
  return out;
}

std::vector<cards::NewGroupMember> new_group_members(const Json& members) {
  std::vector<cards::NewGroupMember> out;
  out.reserve(members.size());
  for (const Json& member : members) {
    // The record is kept in a local because two things are taken from it, the placement and the
    // attach flag.
    const PlacementInput in = read_record(member, kPlacementFields);
    out.push_back({placement_of(in), in.attach_to_group});
  }
  return out;
}

std::optional<std::string> check_card_placement_input(const Json& value) {
  return check_record(value, kPlacementFields);
}

Result<Output> list_cards(Call& call) {
  DbGuard db = call.ctx.app.lock();
  // The repository already delivers JSON text, which goes into the answer as it is, without a Json
  // tree being built and serialised again.
  APP_ASSIGN(std::string text,
             cards::list_json_by_notebook(db.conn(), call.args.str("notebookId")));
  return Output::json_text(std::move(text));
}

Result<Output> list_document_cards(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::string text, cards::list_json_by_document(db.conn(), call.args.str("notebookId"),
                                                            call.args.str("documentId")));
  return Output::json_text(std::move(text));
}

Result<Output> create_excerpt(Call& call) {
  const Args& a = call.args;
  // The card is filled in before the lock is taken, so other commands wait only for the insertion.
  // The answer is the card as the repository returned it, not this input.
  cards::NewCard card;
  card.notebook_id = a.str("notebookId");
  card.color = a.str("color");
  card.document_id = a.opt_str("documentId");
  card.anchor = a.opt_str("anchor");
  card.excerpt_text = a.opt_str("excerptText");
  card.excerpt_image = a.opt_str("excerptImage");
  card.note_md = a.opt_str("noteMd");
  card.display_title = a.opt_str("displayTitle");
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const cards::Card created, cards::create(db.conn(), card, now_ms()));
  return Output(cards::to_json(created));
}

Result<Output> update_card(Call& call) {
  const Args& a = call.args;
  // Carries the five values this command can change; placement, grouping and collapsing have
  // commands of their own.
  cards::CardPatch patch;
  patch.display_title = a.opt_str("displayTitle");
  patch.note_md = a.opt_str("noteMd");
  patch.color = a.opt_str("color");
  patch.excerpt_text = a.opt_str("excerptText");
  patch.in_inbox = a.opt_flag("inInbox");
  DbGuard db = call.ctx.app.lock();
  // The clock is read here, with the lock already held, so time spent waiting for the lock does
  // not make the stamp older.
  APP_ASSIGN(const cards::Card updated, cards::update(db.conn(), a.str("id"), patch, now_ms()));
  return Output(cards::to_json(updated));
}

Result<Output> delete_card(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::soft_delete(db.conn(), call.args.str("id"), now_ms()));
  return Output(nullptr);
}

Result<Output> restore_card(Call& call) {
  DbGuard db = call.ctx.app.lock();
  // The child ids come from the caller and are handed on with the card's id; this handler does not
  // look them up.
  APP_TRY(cards::restore(db.conn(), call.args.str("id"), call.args.strings("childIds"), now_ms()));
  return Output(nullptr);
}

Result<Output> reparent_card(Call& call) {
  const Args& a = call.args;
  // A lone x or y counts as no position, and the card is still relocated, with its parent and sort
  // order.
  const auto position = both<cards::Point>(a.opt_number("x"), a.opt_number("y"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::relocate(db.conn(), a.str("id"), a.opt_str("parentCardId"), a.number("sortOrder"),
                          position, now_ms()));
  return Output(nullptr);
}

Result<Output> set_card_collapsed(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_collapsed(db.conn(), call.args.str("id"), call.args.flag("collapsed")));
  return Output(nullptr);
}

Result<Output> save_excerpt_image(Call& call) {
  const auto dir = call.ctx.app.data_dir() / kImagesDir;
  // The directory has to exist before the file is written into it. If either step fails, the error
  // is returned and no name is answered.
  APP_TRY(fs::create_dirs(dir));
  // Each call makes a new name, so saving the same picture twice gives two files and leaves the
  // earlier one alone.
  const std::string name = new_id() + ".png";
  const auto& png = call.args.bytes("png");
  // The view points straight at the argument's bytes without copying them; they belong to the
  // call's arguments, which last until the handler returns.
  APP_TRY(fs::replace_file(
      dir / name, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  // Only the bare file name is answered, so whoever uses it must add the images directory again.
  return Output(Json(name));
}

Result<Output> create_card_group(Call& call) {
  const Args& a = call.args;
  const auto members = new_group_members(a.record("members"));
  DbGuard db = call.ctx.app.lock();
  // Here x and y are read as plain numbers, not optional ones, so a new group is given a point in
  // every case.
  APP_ASSIGN(const cards::Card group,
             cards::create_group(db.conn(), a.str("notebookId"), a.str("title"),
                                 cards::Point{a.number("x"), a.number("y")}, members, now_ms()));
  return Output(cards::to_json(group));
}

Result<Output> set_card_group(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_group(db.conn(), call.args.str("id"), call.args.flag("isGroup"), now_ms()));
  return Output(nullptr);
}

Result<Output> set_card_group_active(Call& call) {
  const Args& a = call.args;
  // Converted ahead of the lock, since a long member list needs no database access to be read.
  const auto placements = card_placements(a.record("members"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_group_active(db.conn(), a.str("id"), a.flag("active"), placements, now_ms()));
  return Output(nullptr);
}

Result<Output> set_card_placements(Call& call) {
  const Args& a = call.args;
  const auto placements = card_placements(a.record("members"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_placements(db.conn(), a.str("notebookId"), placements, now_ms()));
  return Output(nullptr);
}

Result<Output> set_card_position(Call& call) {
  const Args& a = call.args;
  const auto position = both<cards::Point>(a.opt_number("x"), a.opt_number("y"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_position(db.conn(), a.str("id"), position, now_ms()));
  return Output(nullptr);
}

Result<Output> set_frame_size(Call& call) {
  const Args& a = call.args;
  const auto size = both<cards::Size>(a.opt_number("w"), a.opt_number("h"));
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::set_frame_size(db.conn(), a.str("id"), size, now_ms()));
  return Output(nullptr);
}

Result<Output> tidy_notebook_map(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::clear_positions(db.conn(), call.args.str("notebookId"),
                                 call.args.opt_str("rootCardId")));
  return Output(nullptr);
}

Result<Output> list_card_links(Call& call) {
  std::vector<cards::CardLink> links;
  {
    // The rows are copied into the local vector under the lock, and the JSON is built after it is
    // released. A failed query returns from inside the scope, which releases the lock too.
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(links, cards::list_links(db.conn(), call.args.str("notebookId")));
  }
  return Output(json_list(links));
}

Result<Output> add_card_link(Call& call) {
  DbGuard db = call.ctx.app.lock();
  // Both ids are plain strings, so swapping them would still compile but reverse the link.
  APP_TRY(cards::add_link(db.conn(), call.args.str("fromCardId"), call.args.str("toCardId"),
                          call.args.opt_str("label")));
  return Output(nullptr);
}

Result<Output> remove_card_link(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(cards::remove_link(db.conn(), call.args.str("fromCardId"), call.args.str("toCardId")));
  return Output(nullptr);
}

}  // namespace app_lib::commands
