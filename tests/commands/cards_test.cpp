/*
 * Drives the card, group and link commands through a map fixture that supplies a default notebook
 * and reads results back as listed cards or by plain SQL. The usual pattern is to set rows
 * directly, run a command, and compare its answer with what the tables now hold. Stamps are often
 * set to 1 first, which lets a test tell whether a command touched a row. Refusal tests also look
 * at the tables afterwards, since a command that fails partway must leave them as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json.h"
#include "map_fixture.h"
#include "support/replies.h"

namespace app_lib::commands {
namespace {

using testing::keys_of;

namespace stdfs = std::filesystem;
using testing::MapFixture;

// Sets columns of one card directly, e.g. set(id, "sort_order = 5, deleted_at = 1").
void set(MapFixture& m, const std::string& id, const std::string& assignments) {
  // The assignments are pasted in as SQL text, so text values carry their own single quotes. No
  // command runs, so nothing is stamped and no command rule is applied, which lets a test build
  // states such as a live card under a deleted parent.
  m.sql("UPDATE cards SET " + assignments + " WHERE id = '" + id + "'");
}

// A card with a document starts in the inbox and one without does not, as the plain note at the
// end shows. The title is collapsed to Key idea, whereas the colour is stored as given, with no
// check against a list.
TEST(CardsCommands, CreateExcerptAnswersTheStoredCardWithAFreshReviewState) {
  MapFixture m;
  const std::string doc = m.new_document();
  // With the notebook's stamp at 1, the later check proves that creation moves it to the card's
  // own createdAt.
  m.sql("UPDATE notebooks SET modified_at = 1");
  const Json card = m.ok("create_excerpt", {{"notebookId", m.nb()},
                                            {"documentId", doc},
                                            {"anchor", R"({"kind":"pdf","page":3})"},
                                            {"excerptText", "A passage."},
                                            {"excerptImage", "0190-area.png"},
                                            {"noteMd", "my *note*"},
                                            {"displayTitle", "  Key   idea\n"},
                                            {"color", "not-a-palette-colour"}});
  EXPECT_EQ(keys_of(card),
            (std::vector<std::string>{"id",          "notebookId",   "documentId", "anchor",
                                      "excerptText", "excerptImage", "noteMd",     "displayTitle",
                                      "color",       "parentCardId", "sortOrder",  "collapsed",
                                      "createdAt",   "modifiedAt",   "posX",       "posY",
                                      "isGroup",     "frameW",       "frameH",     "inInbox"}));
  EXPECT_EQ(card["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(card["notebookId"], m.nb());
  EXPECT_EQ(card["documentId"], doc);
  EXPECT_EQ(card["anchor"], R"({"kind":"pdf","page":3})");
  EXPECT_EQ(card["excerptText"], "A passage.");
  EXPECT_EQ(card["excerptImage"], "0190-area.png");
  EXPECT_EQ(card["noteMd"], "my *note*");
  EXPECT_EQ(card["displayTitle"], "Key idea");
  EXPECT_EQ(card["color"], "not-a-palette-colour");
  EXPECT_EQ(card["parentCardId"], nullptr);
  EXPECT_EQ(card["sortOrder"], 0.0);
  EXPECT_EQ(card["collapsed"], false);
  EXPECT_EQ(card["createdAt"], card["modifiedAt"]);
  for (const char* key : {"posX", "posY", "frameW", "frameH"}) EXPECT_EQ(card[key], nullptr);
  EXPECT_EQ(card["isGroup"], false);
  EXPECT_EQ(card["inInbox"], true);
  // The answer must equal the card as the list reads it back, so it reflects the stored row and
  // not just the arguments.
  EXPECT_EQ(m.listed(card["id"]), card);

  const std::string id = card["id"];
  const int64_t created = card["createdAt"];
  // In SQLite, || with a NULL operand gives NULL, so last_review goes through coalesce; otherwise
  // the whole line would be lost. A new card is due at its creation time, with zero stability,
  // difficulty, reps and lapses.
  EXPECT_EQ(m.scalar("SELECT state || ',' || due || ',' || stability || ',' || difficulty || "
                     "',' || reps || ',' || lapses || ',' || coalesce(last_review, 'null') || "
                     "',' || suspended FROM review_states WHERE card_id = '" +
                     id + "'"),
            "0," + std::to_string(created) + ",0.0,0.0,0,0,null,0");
  EXPECT_EQ(m.notebook_modified_at(), created);

  const Json note = m.ok("create_excerpt", {{"notebookId", m.nb()}, {"color", "blue"}});
  EXPECT_EQ(note["inInbox"], false);
  EXPECT_EQ(note["documentId"], nullptr);
  EXPECT_EQ(note["displayTitle"], nullptr);
}

// A new root gets the largest root sort order plus 1, or 0 when there are no roots. Live 0 and 1
// with a deleted 5 give 5 + 1 = 6; -3 and -1.5 give -1.5 + 1 = -0.5, so the maximum is not clamped
// at 0.
TEST(CardsCommands, NewRootsGoAfterTheLargestRootSortOrderDeletedRootsIncluded) {
  struct Case {
    const char* name;
    std::vector<double> live_roots;
    std::vector<double> deleted_roots;
    double want;
  };
  const Case cases[] = {
      {"empty notebook", {}, {}, 0},
      {"deleted root counts", {0, 1}, {5}, 6},
      {"all negative", {-3, -1.5}, {}, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapFixture m;
    for (double s : c.live_roots) set(m, m.new_card(), "sort_order = " + std::to_string(s));
    for (double s : c.deleted_roots) {
      set(m, m.new_card(), "sort_order = " + std::to_string(s) + ", deleted_at = 1");
    }
    // The extra parent is itself a root, so it is put at -100 to stay below the others; its child
    // at 1000 would lead to 1001 if it counted. The empty case skips this, as a root at -100 would
    // turn the expected 0 into -99.
    if (!c.live_roots.empty()) {
      // A child's sort order does not count.
      const std::string parent = m.new_card();
      set(m, parent, "sort_order = -100");
      set(m, m.new_card(), "sort_order = 1000, parent_card_id = '" + parent + "'");
    }
    EXPECT_EQ(m.ok("create_excerpt", {{"notebookId", m.nb()}, {"color", "yellow"}})["sortOrder"],
              c.want);
  }
}

// The limit of 160 applies after trimming and collapsing, so 164 raw characters with two blanks at
// each end pass. Creation and update must give the same result for each case.
TEST(CardsCommands, DisplayTitlesAreCollapsedAndLimitedByCharacters) {
  std::string four_byte_160;
  // Each of these takes 4 bytes in UTF-8, so the string has 640 bytes but 160 characters; a limit
  // counted in bytes would refuse it.
  for (int i = 0; i < 160; ++i) four_byte_160 += "\xF0\x9F\x98\x80";  // U+1F600
  struct Case {
    const char* name;
    std::string title;
    Json want;  // stored title, or the error text
    bool fails = false;
  };
  const Case cases[] = {
      {"only whitespace", " \t\n\r  ", nullptr},
      {"runs collapse", "   two   words\n", "two words"},
      {"inner line breaks", "a\n\tb", "a b"},
      {"160 characters", std::string(160, 'x'), std::string(160, 'x')},
      {"160 four-byte characters", four_byte_160, four_byte_160},
      {"160 after collapsing", "  " + std::string(160, 'x') + "  ", std::string(160, 'x')},
      {"161 characters", std::string(161, 'x'),
       "invalid input: card display title must be at most 160 characters", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapFixture m;
    const Json args = {{"notebookId", m.nb()}, {"color", "yellow"}, {"displayTitle", c.title}};
    if (c.fails) {
      EXPECT_EQ(m.error("create_excerpt", args), c.want);
      EXPECT_EQ(m.count("SELECT count(*) FROM cards"), 0);
      EXPECT_EQ(m.count("SELECT count(*) FROM review_states"), 0);
      const std::string id = m.new_card();
      set(m, id, "display_title = 'kept'");
      // A refused title on an update must leave the stored one alone, just as a refused creation
      // writes no card and no review row.
      EXPECT_EQ(m.error("update_card", {{"id", id}, {"displayTitle", c.title}}), c.want);
      EXPECT_EQ(m.listed(id)["displayTitle"], "kept");
    } else {
      EXPECT_EQ(m.ok("create_excerpt", args)["displayTitle"], c.want);
      const std::string id = m.new_card();
      EXPECT_EQ(m.ok("update_card", {{"id", id}, {"displayTitle", c.title}})["displayTitle"],
                c.want);
    }
  }
}

TEST(CardsCommands, CreateExcerptRefusesUnknownRowsAndImagePathsOutsideTheFolder) {
  MapFixture m;
  // The foreign keys refuse unknown ids, so SQLite's own message comes through instead of a not
  // found text.
  EXPECT_EQ(m.error("create_excerpt", {{"notebookId", "no-such-notebook"}, {"color", "yellow"}}),
            "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(m.error("create_excerpt",
                    {{"notebookId", m.nb()}, {"documentId", "no-such-doc"}, {"color", "yellow"}}),
            "database error: FOREIGN KEY constraint failed");
  // The image must be given as a plain file name: paths with separators, a parent reference and
  // the empty string are refused. The message repeats the name, so for the empty one it ends right
  // after the colon and the blank.
  for (const char* name : {"../llm.json", "sub/x.png", "/etc/passwd", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m.error("create_excerpt",
                      {{"notebookId", m.nb()}, {"color", "yellow"}, {"excerptImage", name}}),
              std::string("invalid input: invalid excerpt image file name: ") + name);
  }
  EXPECT_EQ(m.count("SELECT count(*) FROM cards"), 0);
  EXPECT_EQ(m.count("SELECT count(*) FROM review_states"), 0);
}

// For displayTitle, null means not given and keeps the old title, while an empty text clears it to
// null. noteMd differs: an empty text is stored as such.
TEST(CardsCommands, UpdateChangesOnlyTheGivenFieldsAndAlwaysStampsTheCard) {
  MapFixture m;
  const std::string doc = m.new_document();
  // An empty notebook argument stands for the fixture's own notebook, where m.listed(id) then
  // finds the card.
  const std::string id = m.new_card({}, {{"documentId", doc},
                                         {"excerptText", "text"},
                                         {"noteMd", "note"},
                                         {"displayTitle", "title"}});
  set(m, id, "modified_at = 1");
  m.sql("UPDATE notebooks SET modified_at = 1");
  Json before = m.listed(id);

  // An update with no fields still sets modifiedAt. Copying the new stamp into before lets one
  // comparison show that nothing else changed, and the notebook keeps its 1.
  Json after = m.ok("update_card", {{"id", id}});
  EXPECT_GT(after["modifiedAt"].get<int64_t>(), 1);
  before["modifiedAt"] = after["modifiedAt"];
  EXPECT_EQ(after, before);
  EXPECT_EQ(m.notebook_modified_at(), 1);

  after = m.ok("update_card", {{"id", id}, {"displayTitle", nullptr}, {"noteMd", ""}});
  EXPECT_EQ(after["displayTitle"], "title");
  EXPECT_EQ(after["noteMd"], "");

  after = m.ok("update_card", {{"id", id},
                               {"displayTitle", ""},
                               {"color", "coral"},
                               {"excerptText", "new text"},
                               {"inInbox", false}});
  EXPECT_EQ(after["displayTitle"], nullptr);
  EXPECT_EQ(after["color"], "coral");
  EXPECT_EQ(after["excerptText"], "new text");
  EXPECT_EQ(after["inInbox"], false);
  EXPECT_EQ(m.ok("update_card", {{"id", id}, {"inInbox", true}})["inInbox"], true);

  EXPECT_EQ(m.error("update_card", {{"id", "nope"}}), "not found: card nope");
  set(m, id, "deleted_at = 1");
  EXPECT_EQ(m.error("update_card", {{"id", id}}), "not found: card " + id);
}

// The tree is p with x below it, and a and b below x. Deleting x lifts a and b to p with their
// sort orders, while x keeps its row, its parent and its review state, which is what a restore
// builds on.
TEST(CardsCommands, DeleteMovesChildrenUpAndRestoreBringsTheListedOnesBack) {
  MapFixture m;
  const std::string p = m.new_card();
  const std::string x = m.new_card();
  const std::string a = m.new_card();
  const std::string b = m.new_card();
  set(m, x, "parent_card_id = '" + p + "'");
  set(m, a, "parent_card_id = '" + x + "', sort_order = 1");
  set(m, b, "parent_card_id = '" + x + "', sort_order = 2");

  EXPECT_EQ(m.ok("delete_card", {{"id", x}}), nullptr);
  EXPECT_EQ(m.listed(x), nullptr);
  EXPECT_EQ(m.parent_of(a), p);
  EXPECT_EQ(m.parent_of(b), p);
  EXPECT_EQ(m.listed(a)["sortOrder"], 1.0);
  EXPECT_EQ(m.listed(b)["sortOrder"], 2.0);
  EXPECT_EQ(m.count("SELECT count(*) FROM review_states WHERE card_id = '" + x + "'"), 1);
  EXPECT_EQ(m.scalar("SELECT parent_card_id FROM cards WHERE id = '" + x + "'"), p);

  // childIds is needed because the rows of a and b no longer say that x was their parent; the
  // caller has to name the cards to hang back.
  EXPECT_EQ(m.ok("restore_card", {{"id", x}, {"childIds", {a, b}}}), nullptr);
  EXPECT_EQ(m.parent_of(x), p);
  EXPECT_EQ(m.parent_of(a), x);
  EXPECT_EQ(m.parent_of(b), x);
  // Restoring works only on a deleted card; a live one and an unknown id are refused with the same
  // wording.
  EXPECT_EQ(m.error("restore_card", {{"id", x}, {"childIds", Json::array()}}),
            "not found: deleted card " + x);
  EXPECT_EQ(m.error("restore_card", {{"id", "nope"}, {"childIds", Json::array()}}),
            "not found: deleted card nope");

  // With an empty list x comes back alone, and a stays under p.
  ASSERT_TRUE(m.ok("delete_card", {{"id", x}}).is_null());
  ASSERT_TRUE(m.ok("restore_card", {{"id", x}, {"childIds", Json::array()}}).is_null());
  EXPECT_EQ(m.parent_of(x), p);
  EXPECT_EQ(m.parent_of(a), p);

  // A root's children become roots.
  ASSERT_TRUE(m.ok("delete_card", {{"id", p}}).is_null());
  EXPECT_EQ(m.parent_of(x), nullptr);
  EXPECT_EQ(m.parent_of(a), nullptr);

  EXPECT_EQ(m.error("delete_card", {{"id", "nope"}}), "not found: card nope");
  // Deleting a deleted card again succeeds.
  EXPECT_EQ(m.ok("delete_card", {{"id", p}}), nullptr);
}

TEST(CardsCommands, RestoreSkipsChildrenThatAreDeletedForeignOrWouldCloseACycle) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string p = m.new_card();
  const std::string x = m.new_card();
  const std::string a = m.new_card();
  const std::string gone = m.new_card();
  const std::string foreign = m.new_card(other);
  set(m, x, "parent_card_id = '" + p + "'");
  set(m, a, "parent_card_id = '" + x + "'");
  ASSERT_TRUE(m.ok("delete_card", {{"id", x}}).is_null());  // a goes under p
  ASSERT_TRUE(m.ok("delete_card", {{"id", gone}}).is_null());
  // Moves while x is deleted: a becomes a root and p goes under a, so x (under p) now lies
  // below a. Re-attaching a under x would close the loop a -> p -> x -> a.
  ASSERT_TRUE(m.ok("reparent_card", {{"id", a}, {"sortOrder", 0}}).is_null());
  ASSERT_TRUE(m.ok("reparent_card", {{"id", p}, {"parentCardId", a}, {"sortOrder", 0}}).is_null());

  // Children that cannot be taken back are passed over and do not fail the restore: x itself
  // returns, while a, gone, foreign, x's own id and the unknown id have no effect.
  ASSERT_TRUE(
      m.ok("restore_card", {{"id", x}, {"childIds", {a, gone, foreign, x, "nope"}}}).is_null());
  EXPECT_EQ(m.parent_of(x), p);
  EXPECT_EQ(m.parent_of(p), a);
  EXPECT_EQ(m.parent_of(a), nullptr);
  // A deleted card is not in the list, so its parent is read by SQL, where the fixture spells a
  // null column as NULL.
  EXPECT_EQ(m.scalar("SELECT parent_card_id FROM cards WHERE id = '" + gone + "'"), "NULL");
  EXPECT_EQ(m.listed(foreign, other)["parentCardId"], nullptr);
  // The tree still walks: moving under x checks every ancestor up to the root.
  const std::string leaf = m.new_card();
  // The chain upwards is now leaf, x, p and a, with a as the root. Moving leaf under x has to
  // reach that root, and the refusal of a under leaf finds a at the end of the same walk; with a
  // loop, the walk would have no end.
  EXPECT_EQ(m.ok("reparent_card", {{"id", leaf}, {"parentCardId", x}, {"sortOrder", 0}}), nullptr);
  EXPECT_EQ(m.error("reparent_card", {{"id", a}, {"parentCardId", leaf}, {"sortOrder", 0}}),
            "invalid input: cannot move a card into its own subtree");
}

TEST(CardsCommands, RestoreUnderADeletedParentGoesToTheNearestLiveAncestor) {
  MapFixture m;
  const std::string top = m.new_card();
  const std::string group = m.new_card();
  const std::string d = m.new_card();
  const std::string kept = m.new_card();
  set(m, group, "is_group = 1, parent_card_id = '" + top + "'");
  set(m, d, "parent_card_id = '" + group + "', sort_order = 4");
  set(m, kept, "parent_card_id = '" + group + "'");
  // d is deleted first; switching the group off moves only its live children, so d still names
  // the group as parent.
  ASSERT_TRUE(m.ok("delete_card", {{"id", d}}).is_null());
  ASSERT_TRUE(
      m.ok("set_card_group_active", {{"id", group}, {"active", false}, {"members", Json::array()}})
          .is_null());
  EXPECT_EQ(m.parent_of(kept), top);
  EXPECT_EQ(m.scalar("SELECT parent_card_id FROM cards WHERE id = '" + d + "'"), group);

  // The search starts at the stored parent: group is deleted, so the next one up, top, becomes the
  // parent, and the sort order of 4 is kept.
  ASSERT_TRUE(m.ok("restore_card", {{"id", d}, {"childIds", Json::array()}}).is_null());
  EXPECT_EQ(m.parent_of(d), top);
  EXPECT_EQ(m.listed(d)["sortOrder"], 4.0);

  // With no live ancestor left the card comes back as a root.
  ASSERT_TRUE(m.ok("delete_card", {{"id", d}}).is_null());
  set(m, d, "parent_card_id = '" + group + "'");
  set(m, top, "deleted_at = 1");
  ASSERT_TRUE(m.ok("restore_card", {{"id", d}, {"childIds", Json::array()}}).is_null());
  // This time the search passes group and then top, both deleted, and ends without a parent.
  EXPECT_EQ(m.parent_of(d), nullptr);
}

// The moved card and its new parent must both be live and in one notebook, and the parent may not
// be the card itself or lie below it.
TEST(CardsCommands, ReparentChecksTheNewParent) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string child = m.new_card();
  const std::string grandchild = m.new_card();
  const std::string loose = m.new_card();
  const std::string deleted = m.new_card();
  const std::string foreign = m.new_card(other);
  set(m, child, "parent_card_id = '" + a + "'");
  set(m, grandchild, "parent_card_id = '" + child + "'");
  set(m, deleted, "deleted_at = 1");
  set(m, a, "modified_at = 1");
  struct Case {
    const char* name;
    std::string id;
    Json parent;
    std::string want;
  };
  // The id in a not found text tells which side failed: the missing or deleted parent in some
  // cases, the card itself in others. A null parent asks for the root level, and a deleted card is
  // refused there as well.
  const std::vector<Case> cases = {
      {"under its own grandchild", a, grandchild,
       "invalid input: cannot move a card into its own subtree"},
      {"under itself", a, a, "invalid input: cannot move a card into its own subtree"},
      {"missing parent", a, "nope", "not found: card nope"},
      {"deleted parent", a, deleted, "not found: card " + deleted},
      {"parent of another notebook", a, foreign,
       "invalid input: cannot move a card between notebooks"},
      {"card of another notebook", foreign, loose,
       "invalid input: cannot move a card between notebooks"},
      {"deleted card to root", deleted, nullptr, "not found: card " + deleted},
      {"deleted card under a live one", deleted, loose, "not found: card " + deleted},
      {"missing card", "nope", nullptr, "not found: card nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        m.error("reparent_card", {{"id", c.id}, {"parentCardId", c.parent}, {"sortOrder", 3}}),
        c.want);
  }
  // a was the card to move in several refused calls, and its stamp of 1 shows that none of them
  // wrote to it.
  EXPECT_EQ(m.listed(a)["modifiedAt"], 1);
  EXPECT_EQ(m.listed(foreign, other)["parentCardId"], nullptr);
}

// A position is written as a pair and replaces the old one: the stored 5 and 6 are cleared by a
// move that gives x alone. Sort orders are taken as given, fractions and negatives included.
TEST(CardsCommands, ReparentWritesParentOrderPositionAndInbox) {
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string parent = m.new_card();
  const std::string card = m.new_card({}, {{"documentId", doc}});
  ASSERT_EQ(m.listed(card)["inInbox"], true);

  // To root (parentCardId absent): the flag stays; x without y stores no position.
  set(m, card, "pos_x = 5, pos_y = 6, modified_at = 1");
  ASSERT_TRUE(m.ok("reparent_card", {{"id", card}, {"sortOrder", 2.5}, {"x", 10}}).is_null());
  Json got = m.listed(card);
  EXPECT_EQ(got["parentCardId"], nullptr);
  EXPECT_EQ(got["sortOrder"], 2.5);
  EXPECT_EQ(got["posX"], nullptr);
  EXPECT_EQ(got["posY"], nullptr);
  EXPECT_EQ(got["inInbox"], true);
  EXPECT_GT(got["modifiedAt"].get<int64_t>(), 1);

  ASSERT_TRUE(
      m.ok("reparent_card",
           {{"id", card}, {"parentCardId", parent}, {"sortOrder", -1}, {"x", 10}, {"y", -20.5}})
          .is_null());
  got = m.listed(card);
  EXPECT_EQ(got["parentCardId"], parent);
  EXPECT_EQ(got["sortOrder"], -1.0);
  EXPECT_EQ(got["posX"], 10.0);
  EXPECT_EQ(got["posY"], -20.5);
  EXPECT_EQ(got["inInbox"], false);

  // The move under a parent cleared the inbox flag, and going back to the root does not set it
  // again.
  ASSERT_TRUE(
      m.ok("reparent_card", {{"id", card}, {"parentCardId", nullptr}, {"sortOrder", 0}}).is_null());
  EXPECT_EQ(m.parent_of(card), nullptr);
  EXPECT_EQ(m.listed(card)["inInbox"], false);
}

// Collapsing does not count as an edit: modifiedAt stays at 1, and an id without a row succeeds,
// unlike update_card, which answers not found.
TEST(CardsCommands, CollapseStampsNothingAndIgnoresUnknownIds) {
  MapFixture m;
  const std::string id = m.new_card();
  set(m, id, "modified_at = 1");
  EXPECT_EQ(m.ok("set_card_collapsed", {{"id", id}, {"collapsed", true}}), nullptr);
  EXPECT_EQ(m.listed(id)["collapsed"], true);
  EXPECT_EQ(m.listed(id)["modifiedAt"], 1);
  EXPECT_EQ(m.ok("set_card_collapsed", {{"id", id}, {"collapsed", false}}), nullptr);
  EXPECT_EQ(m.listed(id)["collapsed"], false);
  EXPECT_EQ(m.ok("set_card_collapsed", {{"id", "nope"}, {"collapsed", true}}), nullptr);
}

TEST(CardsCommands, ListsHoldLiveCardsInCreationOrder) {
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string other_doc = m.new_document();
  // The stamps set below reverse the order of insertion, with third at 10, second at 20 and first
  // at 30, so a list in insertion order would fail.
  const std::string first = m.new_card({}, {{"documentId", doc}});
  const std::string second = m.new_card({}, {{"documentId", other_doc}});
  const std::string third = m.new_card({}, {{"documentId", doc}});
  const std::string gone = m.new_card({}, {{"documentId", doc}});
  set(m, first, "created_at = 30");
  set(m, third, "created_at = 10");
  set(m, second, "created_at = 20");
  set(m, gone, "deleted_at = 1");
  const auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& card : list) out.push_back(card["id"]);
    return out;
  };
  EXPECT_EQ(ids(m.ok("list_cards", {{"notebookId", m.nb()}})),
            (std::vector<std::string>{third, second, first}));
  // The document list drops second, which belongs to another document, and keeps the same order by
  // creation time.
  EXPECT_EQ(ids(m.ok("list_document_cards", {{"notebookId", m.nb()}, {"documentId", doc}})),
            (std::vector<std::string>{third, first}));
  EXPECT_EQ(m.ok("list_cards", {{"notebookId", "nope"}}), Json::array());
  EXPECT_EQ(m.ok("list_document_cards", {{"notebookId", m.nb()}, {"documentId", "nope"}}),
            Json::array());
}

// Names sort in the order they were issued, so first is less than second. The bytes are not
// examined: an empty array gives a file of 0 bytes.
TEST(CardsCommands, ExcerptImagesAreStoredUnderFreshNames) {
  MapFixture m;
  const std::string first = m.ok("save_excerpt_image", {{"png", Json::array()}});
  const std::string second = m.ok("save_excerpt_image", {{"png", {1, 2, 3}}});
  EXPECT_LT(first, second);
  const stdfs::path images = m.core().data_dir() / "images";
  EXPECT_EQ(stdfs::file_size(images / first), 0u);
  EXPECT_EQ(stdfs::file_size(images / second), 3u);
  // The answer is what create_excerpt accepts.
  EXPECT_EQ(m.ok("create_excerpt",
                 {{"notebookId", m.nb()}, {"color", "y"}, {"excerptImage", first}})["excerptImage"],
            first);
}

// --- groups, placements, positions

TEST(CardGroupCommands, CreateGroupPlacesItsMembersInOneStep) {
  // r0 and r1 are roots, a to d start below r0, and gone is a deleted root. a and b carry a
  // document, so they start in the inbox; b and d have a position to lose.
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string r0 = m.new_card();
  const std::string r1 = m.new_card();
  const std::string a = m.new_card({}, {{"documentId", doc}});
  const std::string b = m.new_card({}, {{"documentId", doc}});
  const std::string c = m.new_card();
  const std::string d = m.new_card();
  const std::string gone = m.new_card();
  set(m, r0, "sort_order = 0");
  set(m, r1, "sort_order = 1");
  set(m, a, "parent_card_id = '" + r0 + "'");
  set(m, b, "parent_card_id = '" + r0 + "', pos_x = 1, pos_y = 2");
  set(m, c, "parent_card_id = '" + r0 + "'");
  set(m, d, "parent_card_id = '" + r0 + "', pos_x = 1, pos_y = 2");
  set(m, gone, "sort_order = 5, deleted_at = 1");

  // The members cover the ways a parent is chosen. a and b set attachToGroup and land in the new
  // group; c has it false with a null parent and becomes a root; d leaves it out and goes to r1.
  const Json group = m.ok(
      "create_card_group",
      {{"notebookId", m.nb()},
       {"title", "  My \t group "},
       {"x", 40},
       {"y", -8.5},
       {"members",
        {{{"id", a}, {"sortOrder", 7}, {"attachToGroup", true}, {"x", 3}, {"y", 4}},
         {{"id", b}, {"parentCardId", r1}, {"sortOrder", 8}, {"attachToGroup", true}, {"x", 3}},
         {{"id", c}, {"parentCardId", nullptr}, {"sortOrder", 9}, {"attachToGroup", false}},
         {{"id", d}, {"parentCardId", r1}, {"sortOrder", 1}}}}});
  EXPECT_EQ(group["isGroup"], true);
  EXPECT_EQ(group["color"], "purple");
  EXPECT_EQ(group["displayTitle"], "My group");
  EXPECT_EQ(group["inInbox"], false);
  EXPECT_EQ(group["posX"], 40.0);
  EXPECT_EQ(group["posY"], -8.5);
  EXPECT_EQ(group["frameW"], nullptr);
  EXPECT_EQ(group["frameH"], nullptr);
  // The largest live root is r1 at 1, so the group gets 1 + 1 = 2. The deleted root at 5 does not
  // count here, unlike in create_excerpt, and neither does c, which reaches the root level at 9
  // through the same command.
  EXPECT_EQ(group["sortOrder"], 2.0);
  EXPECT_EQ(group["parentCardId"], nullptr);
  EXPECT_EQ(group["documentId"], nullptr);
  EXPECT_EQ(group["excerptText"], nullptr);
  const std::string g = group["id"];
  EXPECT_EQ(m.notebook_modified_at(), group["createdAt"]);
  // The group has a review state like other cards, but it starts suspended, so 1 leads the line;
  // state 0 and a due time equal to createdAt follow.
  EXPECT_EQ(m.scalar("SELECT suspended || ',' || state || ',' || due FROM review_states WHERE "
                     "card_id = '" +
                     g + "'"),
            "1,0," + std::to_string(group["createdAt"].get<int64_t>()));

  const Json got_a = m.listed(a);
  EXPECT_EQ(got_a["parentCardId"], g);
  EXPECT_EQ(got_a["sortOrder"], 7.0);
  EXPECT_EQ(got_a["posX"], 3.0);
  EXPECT_EQ(got_a["posY"], 4.0);
  EXPECT_EQ(got_a["inInbox"], false);
  // Group and members share one timestamp for the whole command.
  EXPECT_EQ(got_a["modifiedAt"], group["createdAt"]);
  const Json got_b = m.listed(b);
  EXPECT_EQ(got_b["parentCardId"], g);  // the flag wins over parentCardId
  EXPECT_EQ(got_b["posX"], nullptr);    // x without y: no position
  EXPECT_EQ(got_b["posY"], nullptr);
  EXPECT_EQ(got_b["inInbox"], false);
  EXPECT_EQ(m.parent_of(c), nullptr);
  EXPECT_EQ(m.parent_of(d), r1);
  EXPECT_EQ(m.listed(d)["posX"], nullptr);
}

TEST(CardGroupCommands, CreateGroupFailuresWriteNothing) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string foreign = m.new_card(other);
  // The outer braces make an array, the inner ones a single placement object that is valid by
  // itself.
  const Json one = {{{"id", a}, {"sortOrder", 0}, {"attachToGroup", true}}};
  struct Case {
    const char* name;
    std::string title;
    Json members;
    std::string want;
  };
  // The empty member list comes with a blank title to show which check is first. In the case of a
  // member from another notebook, a valid member precedes the foreign one, and it must still end
  // up without its new parent.
  const std::vector<Case> cases = {
      {"no members, tested before the title", "   ", Json::array(),
       "invalid input: a group must contain at least one card"},
      {"empty title", " \n ", one, "invalid input: group title cannot be empty"},
      {"long title", std::string(161, 'g'), one,
       "invalid input: card display title must be at most 160 characters"},
      {"member of another notebook",
       "G",
       {{{"id", a}, {"sortOrder", 0}, {"attachToGroup", true}},
        {{"id", foreign}, {"sortOrder", 1}, {"attachToGroup", true}}},
       "not found: card " + foreign},
      {"parent of another notebook",
       "G",
       {{{"id", a}, {"parentCardId", foreign}, {"sortOrder", 0}}},
       "invalid input: cannot move a card between notebooks"},
  };
  m.sql("UPDATE notebooks SET modified_at = 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.error("create_card_group", {{"notebookId", m.nb()},
                                            {"title", c.title},
                                            {"x", 0},
                                            {"y", 0},
                                            {"members", c.members}}),
              c.want);
    EXPECT_EQ(m.count("SELECT count(*) FROM cards WHERE is_group = 1"), 0);
    // a and foreign each have a review row, hence 2; a third would belong to a group that should
    // not exist.
    EXPECT_EQ(m.count("SELECT count(*) FROM review_states"), 2);
    EXPECT_EQ(m.parent_of(a), nullptr);
    EXPECT_EQ(m.notebook_modified_at(), 1);
  }
}

TEST(CardGroupCommands, PlacementsApplyInOrderAndRollBackAsOne) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string b = m.new_card();
  const std::string c = m.new_card();
  const std::string deleted = m.new_card();
  const std::string foreign = m.new_card(other);
  set(m, deleted, "deleted_at = 1");

  // A under B, then B to root: each placement sees the ones before it.
  ASSERT_TRUE(m.ok("set_card_placements",
                   {{"notebookId", m.nb()},
                    {"members",
                     {{{"id", a}, {"parentCardId", b}, {"sortOrder", 1}, {"x", 1}, {"y", 2}},
                      {{"id", b}, {"parentCardId", nullptr}, {"sortOrder", 0}}}}})
                  .is_null());
  EXPECT_EQ(m.parent_of(a), b);
  EXPECT_EQ(m.listed(a)["posY"], 2.0);
  EXPECT_EQ(m.parent_of(b), nullptr);

  struct Case {
    const char* name;
    Json second;  // a failing placement after one that moves c under a
    std::string want;
  };
  // Each batch starts with a below b. In the second case a goes under c, which the first placement
  // has just put below a, so only a check that sees earlier placements can refuse it. A foreign
  // card is not found, because the batch is bound to its notebook, while a foreign parent is
  // reported as a move between notebooks.
  const std::vector<Case> cases = {
      {"under its own child",
       {{"id", b}, {"parentCardId", a}, {"sortOrder", 0}},
       "invalid input: cannot move a card into its own subtree"},
      {"under a card moved below it earlier in the batch",
       {{"id", a}, {"parentCardId", c}, {"sortOrder", 0}},
       "invalid input: cannot move a card into its own subtree"},
      {"parent missing",
       {{"id", b}, {"parentCardId", "nope"}, {"sortOrder", 0}},
       "not found: card nope"},
      {"parent deleted",
       {{"id", b}, {"parentCardId", deleted}, {"sortOrder", 0}},
       "not found: card " + deleted},
      {"parent of another notebook",
       {{"id", b}, {"parentCardId", foreign}, {"sortOrder", 0}},
       "invalid input: cannot move a card between notebooks"},
      {"card of another notebook",
       {{"id", foreign}, {"sortOrder", 0}},
       "not found: card " + foreign},
      {"card deleted", {{"id", deleted}, {"sortOrder", 0}}, "not found: card " + deleted},
  };
  m.sql("UPDATE notebooks SET modified_at = 1");
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const Json first = {{"id", c}, {"parentCardId", a}, {"sortOrder", 0}};
    EXPECT_EQ(m.error("set_card_placements",
                      {{"notebookId", m.nb()}, {"members", Json::array({first, cs.second})}}),
              cs.want);
    // The first placement, valid by itself, moves c under a, so a null parent here shows that the
    // batch took effect as a whole or not at all.
    EXPECT_EQ(m.parent_of(c), nullptr);
    EXPECT_EQ(m.parent_of(a), b);
    EXPECT_EQ(m.notebook_modified_at(), 1);
  }

  set(m, a, "modified_at = 1");
  // An empty batch is accepted and stamps the notebook, though no card is written.
  EXPECT_EQ(m.ok("set_card_placements", {{"notebookId", m.nb()}, {"members", Json::array()}}),
            nullptr);
  EXPECT_GT(m.notebook_modified_at(), 1);
  EXPECT_EQ(m.listed(a)["modifiedAt"], 1);
}

// Switching off deletes the group and hands its remaining children to its parent. Switching on
// undeletes it but brings back no member by itself, which is why the members to attach are passed
// as placements.
TEST(CardGroupCommands, GroupSwitchedOffAndOn) {
  MapFixture m;
  const std::string top = m.new_card();
  const std::string c1 = m.new_card();
  const std::string c2 = m.new_card();
  const std::string plain = m.new_card();
  const Json group =
      m.ok("create_card_group", {{"notebookId", m.nb()},
                                 {"title", "G"},
                                 {"x", 0},
                                 {"y", 0},
                                 {"members",
                                  {{{"id", c1}, {"sortOrder", 1}, {"attachToGroup", true}},
                                   {{"id", c2}, {"sortOrder", 2}, {"attachToGroup", true}}}}});
  const std::string g = group["id"];
  // The group gets a parent of its own, so that members lifted on switching off land under top and
  // not at the root level.
  ASSERT_TRUE(
      m.ok("reparent_card", {{"id", g}, {"parentCardId", top}, {"sortOrder", 0}}).is_null());

  // Both helpers return the raw reply, since some calls below are meant to fail and their error
  // text is compared.
  const auto off = [&](const Json& members) {
    return m.call("set_card_group_active", {{"id", g}, {"active", false}, {"members", members}});
  };
  const auto on = [&](const Json& members) {
    return m.call("set_card_group_active", {{"id", g}, {"active", true}, {"members", members}});
  };

  m.sql("UPDATE notebooks SET modified_at = 1");
  ASSERT_TRUE(off(Json::array()).ok());
  EXPECT_EQ(m.listed(g), nullptr);
  EXPECT_EQ(m.parent_of(c1), top);
  EXPECT_EQ(m.parent_of(c2), top);
  EXPECT_EQ(m.listed(c1)["sortOrder"], 1.0);
  EXPECT_EQ(m.listed(c2)["sortOrder"], 2.0);
  EXPECT_GT(m.notebook_modified_at(), 1);
  EXPECT_EQ(off(Json::array()).error_text(), "invalid input: group " + g + " is already deleted");

  // Switched on with placements that put the members back, pinned where they were.
  ASSERT_TRUE(on({{{"id", c1}, {"parentCardId", g}, {"sortOrder", 1}, {"x", 5}, {"y", 6}},
                  {{"id", c2}, {"parentCardId", g}, {"sortOrder", 2}}})
                  .ok());
  // The placements name g as parent, and a deleted parent is refused, so the undelete has to come
  // before them. g itself returns to top, which its row still named.
  EXPECT_EQ(m.parent_of(g), top);
  EXPECT_EQ(m.parent_of(c1), g);
  EXPECT_EQ(m.listed(c1)["posX"], 5.0);
  EXPECT_EQ(m.parent_of(c2), g);
  EXPECT_EQ(on(Json::array()).error_text(), "invalid input: group " + g + " is already active");

  // Off with placements that move a member elsewhere first; the rest follow the group's parent.
  ASSERT_TRUE(
      off({{{"id", c1}, {"parentCardId", nullptr}, {"sortOrder", 9}, {"x", 1}, {"y", 1}}}).ok());
  // c1 was placed at the root before the group was removed, so it is not among the children lifted
  // to top; c2 is.
  EXPECT_EQ(m.parent_of(c1), nullptr);
  EXPECT_EQ(m.listed(c1)["posX"], 1.0);
  EXPECT_EQ(m.parent_of(c2), top);
  // Switching off an off group whose placements name it as parent fails on the placement.
  EXPECT_EQ(off({{{"id", c2}, {"parentCardId", g}, {"sortOrder", 0}}}).error_text(),
            "not found: card " + g);
  // A failing placement while switching on undoes the undelete too.
  EXPECT_EQ(on({{{"id", c2}, {"parentCardId", "nope"}, {"sortOrder", 0}}}).error_text(),
            "not found: card nope");
  // The placement failed after the undelete, so only a rollback leaves g out of the list.
  EXPECT_EQ(m.listed(g), nullptr);

  // A card that exists but is no group gets its own text, while an unknown id is reported as not
  // found.
  EXPECT_EQ(m.error("set_card_group_active",
                    {{"id", plain}, {"active", false}, {"members", Json::array()}}),
            "invalid input: card " + plain + " is not a group");
  EXPECT_EQ(m.error("set_card_group_active",
                    {{"id", "nope"}, {"active", true}, {"members", Json::array()}}),
            "not found: card nope");
  // The group's review state stays suspended throughout.
  EXPECT_EQ(m.scalar("SELECT suspended FROM review_states WHERE card_id = '" + g + "'"), "1");

  // A group switched on under a parent that is gone meanwhile comes back as a root.
  set(m, top, "deleted_at = 1");
  ASSERT_TRUE(on(Json::array()).ok());
  EXPECT_EQ(m.parent_of(g), nullptr);
}

// isGroup and the suspended flag of the review state change together: true sets the flag to 1,
// false puts it back to 0. On a deleted card the command is refused and the flag stays.
TEST(CardGroupCommands, GroupFlagKeepsTheReviewStateOutOfReview) {
  MapFixture m;
  const std::string id = m.new_card();
  set(m, id, "modified_at = 1");
  const auto suspended = [&] {
    return m.scalar("SELECT suspended FROM review_states WHERE card_id = '" + id + "'");
  };
  ASSERT_TRUE(m.ok("set_card_group", {{"id", id}, {"isGroup", true}}).is_null());
  EXPECT_EQ(m.listed(id)["isGroup"], true);
  EXPECT_GT(m.listed(id)["modifiedAt"].get<int64_t>(), 1);
  EXPECT_EQ(suspended(), "1");
  ASSERT_TRUE(m.ok("set_card_group", {{"id", id}, {"isGroup", false}}).is_null());
  EXPECT_EQ(m.listed(id)["isGroup"], false);
  EXPECT_EQ(suspended(), "0");
  set(m, id, "deleted_at = 1");
  EXPECT_EQ(m.error("set_card_group", {{"id", id}, {"isGroup", true}}), "not found: card " + id);
  EXPECT_EQ(suspended(), "0");
}

// x with y, and w with h, are stored as pairs: if one half is missing, both columns become null,
// even when they held values before.
TEST(CardGroupCommands, PositionsAndFrameSizesAreWrittenAsPairs) {
  MapFixture m;
  const std::string id = m.new_card();
  set(m, id, "modified_at = 1, pos_x = 1, pos_y = 1");
  ASSERT_TRUE(m.ok("set_card_position", {{"id", id}, {"x", 10}}).is_null());
  EXPECT_EQ(m.listed(id)["posX"], nullptr);
  EXPECT_EQ(m.listed(id)["posY"], nullptr);
  EXPECT_GT(m.listed(id)["modifiedAt"].get<int64_t>(), 1);
  ASSERT_TRUE(m.ok("set_card_position", {{"id", id}, {"x", -1e6}, {"y", 0.5}}).is_null());
  EXPECT_EQ(m.listed(id)["posX"], -1e6);
  EXPECT_EQ(m.listed(id)["posY"], 0.5);

  set(m, id, "modified_at = 1");
  ASSERT_TRUE(m.ok("set_frame_size", {{"id", id}, {"w", 300}, {"h", 200.5}}).is_null());
  EXPECT_EQ(m.listed(id)["frameW"], 300.0);
  EXPECT_EQ(m.listed(id)["frameH"], 200.5);
  EXPECT_GT(m.listed(id)["modifiedAt"].get<int64_t>(), 1);
  ASSERT_TRUE(m.ok("set_frame_size", {{"id", id}, {"h", 5}}).is_null());
  EXPECT_EQ(m.listed(id)["frameW"], nullptr);
  EXPECT_EQ(m.listed(id)["frameH"], nullptr);

  // set_frame_size accepts an unknown or deleted card and writes nothing, whereas
  // set_card_position answers not found. frame_w was cleared by the call with h alone, so NULL at
  // the end shows that the deleted row was not written.
  EXPECT_EQ(m.ok("set_frame_size", {{"id", "nope"}, {"w", 1}, {"h", 1}}), nullptr);
  set(m, id, "deleted_at = 1");
  EXPECT_EQ(m.error("set_card_position", {{"id", id}, {"x", 1}, {"y", 1}}),
            "not found: card " + id);
  EXPECT_EQ(m.ok("set_frame_size", {{"id", id}, {"w", 1}, {"h", 1}}), nullptr);
  EXPECT_EQ(m.scalar("SELECT frame_w FROM cards WHERE id = '" + id + "'"), "NULL");
}

// root holds child, which holds grandchild; deleted also hangs under root and has below_deleted
// under it. elsewhere and group are separate roots, and foreign is in another notebook.
TEST(CardGroupCommands, TidyClearsPositionsOfTheMapOrOfOneBranch) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string root = m.new_card();
  const std::string child = m.new_card();
  const std::string grandchild = m.new_card();
  const std::string below_deleted = m.new_card();
  const std::string deleted = m.new_card();
  const std::string elsewhere = m.new_card();
  const std::string group = m.new_card();
  const std::string foreign = m.new_card(other);
  set(m, child, "parent_card_id = '" + root + "'");
  set(m, grandchild, "parent_card_id = '" + child + "'");
  set(m, deleted, "parent_card_id = '" + root + "', deleted_at = 1");
  set(m, below_deleted, "parent_card_id = '" + deleted + "'");
  set(m, group, "is_group = 1, frame_w = 100, frame_h = 50");
  // Every card in both notebooks starts with a position and a stamp of 1, so both clearing and
  // stamping can be seen.
  m.sql("UPDATE cards SET pos_x = 1, pos_y = 2, modified_at = 1");
  m.sql("UPDATE notebooks SET modified_at = 1");
  // SQL is used because the list leaves out deleted cards, whose positions matter here as well.
  const auto placed = [&](const std::string& id) {
    return m.scalar("SELECT pos_x IS NOT NULL FROM cards WHERE id = '" + id + "'") == "1";
  };

  // The branch walk follows live cards only, so it stops at deleted and leaves below_deleted in
  // place, although that card is live.
  ASSERT_TRUE(m.ok("tidy_notebook_map", {{"notebookId", m.nb()}, {"rootCardId", root}}).is_null());
  for (const std::string& id : {root, child, grandchild}) EXPECT_FALSE(placed(id)) << id;
  for (const std::string& id : {below_deleted, deleted, elsewhere, group, foreign}) {
    EXPECT_TRUE(placed(id)) << id;
  }

  // A deleted, a foreign and an unknown root are refused with the same text. The braced list needs
  // a single element type, hence the std::string around nope.
  for (const std::string& id : {deleted, foreign, std::string("nope")}) {
    EXPECT_EQ(m.error("tidy_notebook_map", {{"notebookId", m.nb()}, {"rootCardId", id}}),
              "not found: canvas branch");
  }
  // A branch already without positions is still found.
  EXPECT_EQ(m.ok("tidy_notebook_map", {{"notebookId", m.nb()}, {"rootCardId", root}}), nullptr);

  // Without a root the command covers the notebook's live cards wherever they hang, so
  // below_deleted is cleared this time while deleted keeps its position.
  ASSERT_TRUE(m.ok("tidy_notebook_map", {{"notebookId", m.nb()}}).is_null());
  for (const std::string& id : {below_deleted, elsewhere, group}) EXPECT_FALSE(placed(id)) << id;
  EXPECT_TRUE(placed(deleted));
  EXPECT_TRUE(placed(foreign));
  // Tidying stamps neither the cards nor the notebook, and the group's frame keeps its width of
  // 100.
  EXPECT_EQ(m.count("SELECT count(*) FROM cards WHERE modified_at <> 1"), 0);
  EXPECT_EQ(m.notebook_modified_at(), 1);
  EXPECT_EQ(m.listed(group)["frameW"], 100.0);
  EXPECT_EQ(m.ok("tidy_notebook_map", {{"notebookId", "nope"}}), nullptr);
}

TEST(CardGroupCommands, PlacementRecordsAreCheckedBeforeTheCommandRuns) {
  MapFixture m;
  const std::string prefix = "invalid args `members` for command `set_card_placements`: ";
  struct Case {
    const char* name;
    Json member;
    std::string want;
  };
  // The record with only a wrong x lacks id and sortOrder as well, yet the type is what gets
  // reported. attachToGroup may be left out but may not be null, whereas parentCardId, x and y
  // accept null.
  const std::vector<Case> cases = {
      {"missing id", {{"sortOrder", 1}}, "missing field `id`"},
      {"missing sortOrder", {{"id", "a"}}, "missing field `sortOrder`"},
      {"id as a number",
       {{"id", 5}, {"sortOrder", 1}},
       "invalid type: integer `5`, expected a string for field `id`"},
      {"sortOrder as a string",
       {{"id", "a"}, {"sortOrder", "a"}},
       "invalid type: string \"a\", expected a number for field `sortOrder`"},
      {"sortOrder null",
       {{"id", "a"}, {"sortOrder", nullptr}},
       "invalid type: null, expected a number for field `sortOrder`"},
      {"x as a boolean",
       {{"id", "a"}, {"sortOrder", 1}, {"x", true}},
       "invalid type: boolean `true`, expected a number for field `x`"},
      {"parent as a number",
       {{"id", "a"}, {"parentCardId", 3}, {"sortOrder", 1}},
       "invalid type: integer `3`, expected a string for field `parentCardId`"},
      {"attachToGroup null",
       {{"id", "a"}, {"sortOrder", 1}, {"attachToGroup", nullptr}},
       "invalid type: null, expected a boolean for field `attachToGroup`"},
      {"type errors come before missing fields",
       {{"x", "1"}},
       "invalid type: string \"1\", expected a number for field `x`"},
      {"member not an object", "a",
       "invalid type: string \"a\", expected struct CardPlacementInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A well-formed member comes first, and its id ok belongs to no card. The error is still about
    // the shape of the second member, so the whole list is checked before a card is looked up.
    EXPECT_EQ(
        m.error("set_card_placements", {{"notebookId", m.nb()},
                                        {"members", {{{"id", "ok"}, {"sortOrder", 0}}, c.member}}}),
        prefix + c.want);
  }
  // Unknown keys are ignored; null parent, x and y stand for none.
  const std::string card = m.new_card();
  EXPECT_EQ(m.ok("set_card_placements", {{"notebookId", m.nb()},
                                         {"members",
                                          {{{"id", card},
                                            {"sortOrder", 4},
                                            {"parentCardId", nullptr},
                                            {"x", nullptr},
                                            {"y", 2},
                                            {"extra", {1, 2}}}}}}),
            nullptr);
  EXPECT_EQ(m.listed(card)["sortOrder"], 4.0);
  // create_card_group reads its members by the same rules and puts its own name in the text. The
  // member lacks sortOrder, so no group is created.
  EXPECT_EQ(m.error("create_card_group", {{"notebookId", m.nb()},
                                          {"title", "G"},
                                          {"x", 0},
                                          {"y", 0},
                                          {"members", {{{"id", card}}}}}),
            "invalid args `members` for command `create_card_group`: missing field `sortOrder`");
  EXPECT_EQ(m.count("SELECT count(*) FROM cards WHERE is_group = 1"), 0);
}

// --- links

TEST(CardLinkCommands, LabelsAreCollapsedAndLimited) {
  std::string cyrillic_80;
  // Each letter takes 2 bytes in UTF-8, so the string is 160 bytes long but has 80 characters,
  // right at the limit.
  for (int i = 0; i < 80; ++i) cyrillic_80 += "\xD0\x96";  // U+0416
  struct Case {
    const char* name;
    Json label;
    Json want;  // stored label, or the error text
    bool fails = false;
  };
  // A label of blanks alone counts as none and is stored as null, the same as a label that is not
  // given.
  const Case cases[] = {
      {"absent", nullptr, nullptr},
      {"blanks and tabs", " \t  \t", nullptr},
      {"runs collapse", "  leads \t\t to   ", "leads to"},
      {"80 characters", std::string(80, 'l'), std::string(80, 'l')},
      {"80 non-Latin characters", cyrillic_80, cyrillic_80},
      {"81 characters", std::string(81, 'l'),
       "invalid input: link label must be at most 80 characters", true},
  };
  // A fresh fixture for each case means that the list holds just the one link under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapFixture m;
    const std::string a = m.new_card();
    const std::string b = m.new_card();
    const Json args = {{"fromCardId", a}, {"toCardId", b}, {"label", c.label}};
    if (c.fails) {
      EXPECT_EQ(m.error("add_card_link", args), c.want);
      EXPECT_EQ(m.count("SELECT count(*) FROM card_links"), 0);
    } else {
      ASSERT_TRUE(m.ok("add_card_link", args).is_null());
      EXPECT_EQ(m.ok("list_card_links", {{"notebookId", m.nb()}}),
                Json::array({{{"fromCardId", a}, {"toCardId", b}, {"label", c.want}}}));
    }
  }
}

// A link is identified by its direction: a to b and b to a are two links, and removing one leaves
// the other.
TEST(CardLinkCommands, LinksAreDirectedReplacedAndHiddenWithTheirCards) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string b = m.new_card();
  const std::string gone = m.new_card();
  const std::string foreign = m.new_card(other);
  set(m, gone, "deleted_at = 1");
  const auto links = [&] { return m.ok("list_card_links", {{"notebookId", m.nb()}}); };

  // The 90-character label would be refused too, so this text shows that the self-link check comes
  // first.
  EXPECT_EQ(m.error("add_card_link",
                    {{"fromCardId", a}, {"toCardId", a}, {"label", std::string(90, 'x')}}),
            "invalid input: cannot link a card to itself");
  EXPECT_EQ(m.error("add_card_link", {{"fromCardId", a}, {"toCardId", "nope"}}),
            "not found: card nope");
  EXPECT_EQ(m.error("add_card_link", {{"fromCardId", gone}, {"toCardId", a}}),
            "not found: card " + gone);
  EXPECT_EQ(m.error("add_card_link", {{"fromCardId", a}, {"toCardId", foreign}}),
            "invalid input: cannot link cards of different notebooks");
  EXPECT_EQ(m.count("SELECT count(*) FROM card_links"), 0);

  ASSERT_TRUE(
      m.ok("add_card_link", {{"fromCardId", a}, {"toCardId", b}, {"label", "why"}}).is_null());
  // Adding the same pair again replaces the link, and since no label is given, the old why is
  // gone.
  ASSERT_TRUE(m.ok("add_card_link", {{"fromCardId", a}, {"toCardId", b}}).is_null());
  EXPECT_EQ(links(), Json::array({{{"fromCardId", a}, {"toCardId", b}, {"label", nullptr}}}));

  ASSERT_TRUE(
      m.ok("add_card_link", {{"fromCardId", b}, {"toCardId", a}, {"label", "back"}}).is_null());
  EXPECT_EQ(links().size(), 2u);
  ASSERT_TRUE(m.ok("remove_card_link", {{"fromCardId", a}, {"toCardId", b}}).is_null());
  EXPECT_EQ(links(), Json::array({{{"fromCardId", b}, {"toCardId", a}, {"label", "back"}}}));
  EXPECT_EQ(m.ok("remove_card_link", {{"fromCardId", a}, {"toCardId", b}}), nullptr);

  // The list hides the link while a is deleted, although b is still live, and restoring a brings
  // it back without another add_card_link.
  ASSERT_TRUE(m.ok("delete_card", {{"id", a}}).is_null());
  EXPECT_EQ(links(), Json::array());
  ASSERT_TRUE(m.ok("restore_card", {{"id", a}, {"childIds", Json::array()}}).is_null());
  EXPECT_EQ(links().size(), 1u);
  EXPECT_EQ(m.ok("list_card_links", {{"notebookId", other}}), Json::array());
}

}  // namespace
}  // namespace app_lib::commands
