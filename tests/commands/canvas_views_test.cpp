/*
 * Checks saved canvas views from creation to deletion through a map fixture that sends commands
 * and returns either the parsed answer or the error text. A helper supplies a complete valid
 * input, and each test overrides only the fields it is about. Refusals come from three levels: the
 * shape of the input record, the rules on its values, and the database constraints. Timestamps are
 * rewritten by SQL where order matters, because views made in quick succession could carry equal
 * ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "map_fixture.h"
#include "support/replies.h"

namespace app_lib::commands {
namespace {

using testing::keys_of;

using testing::MapFixture;

// Starts from an input that the commands accept and replaces or adds keys one by one. A key can be
// overridden but not removed here, so tests for missing fields erase it from the result.
Json input(Json changes = Json::object()) {
  Json in = {{"name", "Overview"},  {"focusedCardId", nullptr}, {"viewportX", 10.5},
             {"viewportY", -20},    {"viewportZoom", 1},        {"density", "standard"},
             {"outlineOpen", false}};
  for (const auto& [key, value] : changes.items()) in[key] = value;
  return in;
}

TEST(CanvasViewCommands, CreateListUpdateDelete) {
  MapFixture m;
  const std::string card = m.new_card();
  const Json created = m.ok("create_canvas_view", {{"notebookId", m.nb()},
                                                   {"input", input({{"name", "  Reading \t plan "},
                                                                    {"focusedCardId", card},
                                                                    {"density", "study"},
                                                                    {"outlineOpen", true}})}});
  EXPECT_EQ(keys_of(created),
            (std::vector<std::string>{"id", "notebookId", "name", "focusedCardId", "viewportX",
                                      "viewportY", "viewportZoom", "density", "outlineOpen",
                                      "createdAt", "modifiedAt"}));
  EXPECT_EQ(created["notebookId"], m.nb());
  // Outer blanks are trimmed and inner runs of blanks and tabs shrink to one space.
  EXPECT_EQ(created["name"], "Reading plan");
  EXPECT_EQ(created["focusedCardId"], card);
  EXPECT_EQ(created["viewportX"], 10.5);
  EXPECT_EQ(created["viewportY"], -20.0);
  EXPECT_EQ(created["viewportZoom"], 1.0);
  EXPECT_EQ(created["density"], "study");
  EXPECT_EQ(created["outlineOpen"], true);
  EXPECT_EQ(created["createdAt"], created["modifiedAt"]);
  const std::string id = created["id"];
  // The list must return the very object that creation answered, so the answer matches what was
  // stored.
  EXPECT_EQ(m.ok("list_canvas_views", {{"notebookId", m.nb()}}), Json::array({created}));

  const Json second = m.ok("create_canvas_view", {{"notebookId", m.nb()}, {"input", input()}});
  // The first view gets stamps of 1 and the second a modified_at of 2, so the second would be
  // listed first. The update then gives the first a current stamp, which must move it to the front
  // while its createdAt stays 1.
  m.sql("UPDATE canvas_views SET created_at = 1, modified_at = 1 WHERE id = '" + id +
        "'; UPDATE canvas_views SET modified_at = 2 WHERE id <> '" + id + "'");
  const Json updated =
      m.ok("update_canvas_view",
           {{"id", id}, {"notebookId", m.nb()}, {"input", input({{"name", "Plan"}})}});
  EXPECT_EQ(updated["name"], "Plan");
  EXPECT_EQ(updated["focusedCardId"], nullptr);  // a full re-save, not a patch
  EXPECT_EQ(updated["outlineOpen"], false);
  EXPECT_EQ(updated["createdAt"], 1);
  EXPECT_GT(updated["modifiedAt"].get<int64_t>(), 1);
  const Json listed = m.ok("list_canvas_views", {{"notebookId", m.nb()}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], updated);
  EXPECT_EQ(listed[1]["id"], second["id"]);

  // Deleting answers null. The second attempt is an error and not a silent success, and an update
  // of the deleted view fails with the same text.
  EXPECT_EQ(m.ok("delete_canvas_view", {{"id", id}, {"notebookId", m.nb()}}), nullptr);
  EXPECT_EQ(m.error("delete_canvas_view", {{"id", id}, {"notebookId", m.nb()}}),
            "not found: canvas view " + id);
  EXPECT_EQ(m.error("update_canvas_view", {{"id", id}, {"notebookId", m.nb()}, {"input", input()}}),
            "not found: canvas view " + id);
  EXPECT_EQ(m.ok("list_canvas_views", {{"notebookId", m.nb()}}).size(), 1u);
  // An unknown notebook simply has no views, so listing it is not an error.
  EXPECT_EQ(m.ok("list_canvas_views", {{"notebookId", "nope"}}), Json::array());
}

TEST(CanvasViewCommands, InputsAreValidatedInOrder) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string deleted = m.new_card();
  const std::string foreign = m.new_card(other);
  m.sql("UPDATE cards SET deleted_at = 1 WHERE id = '" + deleted + "'");
  struct Case {
    const char* name;
    Json changes;
    std::string want;  // empty: accepted
  };
  // The checks run in the order viewport, density, focused card, name, and the last three cases
  // break two rules at once to pin that down. Both ends of the zoom range, 0.2 and 2.0, are
  // accepted, and density is compared with case. A name may have 80 characters but not 81.
  const std::vector<Case> cases = {
      {"zoom at the lower end", {{"viewportZoom", 0.2}}, ""},
      {"zoom at the upper end", {{"viewportZoom", 2.0}}, ""},
      {"zoom below", {{"viewportZoom", 0.19}}, "invalid input: invalid canvas viewport"},
      {"zoom above", {{"viewportZoom", 2.01}}, "invalid input: invalid canvas viewport"},
      {"density in capitals", {{"density", "Compact"}}, "invalid input: invalid canvas density"},
      {"density unknown", {{"density", "dense"}}, "invalid input: invalid canvas density"},
      {"focused card deleted",
       {{"focusedCardId", deleted}},
       "invalid input: focused card does not belong to this notebook"},
      {"focused card of another notebook",
       {{"focusedCardId", foreign}},
       "invalid input: focused card does not belong to this notebook"},
      {"focused card missing",
       {{"focusedCardId", "nope"}},
       "invalid input: focused card does not belong to this notebook"},
      {"name of blanks", {{"name", " \t "}}, "invalid input: canvas view name cannot be empty"},
      {"name of 80 characters", {{"name", std::string(80, 'v')}}, ""},
      {"name of 81 characters",
       {{"name", std::string(81, 'v')}},
       "invalid input: canvas view name must be at most 80 characters"},
      {"viewport before name",
       {{"name", ""}, {"viewportZoom", 3}},
       "invalid input: invalid canvas viewport"},
      {"density before focused card",
       {{"density", "x"}, {"focusedCardId", "nope"}},
       "invalid input: invalid canvas density"},
      {"focused card before name",
       {{"name", ""}, {"focusedCardId", "nope"}},
       "invalid input: focused card does not belong to this notebook"},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json changes = c.changes;
    // value() keeps a name given by the case and otherwise supplies view 1, view 2 and so on,
    // because names must be unique within a notebook. Its arguments are evaluated either way, so
    // accepted goes up for the 80-character name too and ends at 3, the number of rows expected
    // below.
    if (c.want.empty())
      changes["name"] = changes.value("name", "view " + std::to_string(++accepted));
    const Json args = {{"notebookId", m.nb()}, {"input", input(changes)}};
    if (c.want.empty()) {
      EXPECT_TRUE(m.call("create_canvas_view", args).ok());
    } else {
      EXPECT_EQ(m.error("create_canvas_view", args), c.want);
    }
  }
  EXPECT_EQ(m.count("SELECT count(*) FROM canvas_views"), accepted);

  // The same checks guard an update, which then leaves the view as it was.
  const Json view = m.ok("list_canvas_views", {{"notebookId", m.nb()}})[0];
  EXPECT_EQ(m.error("update_canvas_view", {{"id", view["id"]},
                                           {"notebookId", m.nb()},
                                           {"input", input({{"density", "STUDY"}})}}),
            "invalid input: invalid canvas density");
  // The stored view still equals the copy read before the refused update, modifiedAt included, so
  // not even the stamp was written.
  EXPECT_EQ(m.ok("list_canvas_views", {{"notebookId", m.nb()}})[0], view);
}

TEST(CanvasViewCommands, NamesAreUniquePerNotebookRegardlessOfAsciiCase) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  ASSERT_TRUE(
      m.call("create_canvas_view", {{"notebookId", m.nb()}, {"input", input({{"name", "Plan"}})}})
          .ok());
  // This is SQLite's own message behind a prefix: uniqueness is left to a constraint on the pair
  // of notebook and name, not to a check with its own wording.
  const std::string unique_failure =
      "database error: UNIQUE constraint failed: canvas_views.notebook_id, canvas_views.name";
  EXPECT_EQ(
      m.error("create_canvas_view", {{"notebookId", m.nb()}, {"input", input({{"name", "PLAN"}})}}),
      unique_failure);
  // The same name in another notebook is accepted, because the constraint covers the pair and not
  // the name alone.
  const Json elsewhere =
      m.ok("create_canvas_view", {{"notebookId", other}, {"input", input({{"name", "plan"}})}});
  const Json second =
      m.ok("create_canvas_view", {{"notebookId", m.nb()}, {"input", input({{"name", "Second"}})}});
  // Renaming runs into the same constraint: Second cannot become plan while Plan exists in this
  // notebook.
  EXPECT_EQ(
      m.error("update_canvas_view",
              {{"id", second["id"]}, {"notebookId", m.nb()}, {"input", input({{"name", "plan"}})}}),
      unique_failure);
  // The default input has no focused card, so that check does not refuse the command first, and
  // the unknown notebook is caught by the foreign key.
  EXPECT_EQ(m.error("create_canvas_view", {{"notebookId", "nope"}, {"input", input()}}),
            "database error: FOREIGN KEY constraint failed");

  // A view of another notebook behaves as absent.
  const std::string foreign_id = elsewhere["id"];
  // The id exists, but it is looked up together with the notebook, so the answer is the same as
  // for an id that was never used. The last check shows that the view was left unchanged in its
  // own notebook.
  EXPECT_EQ(
      m.error("update_canvas_view",
              {{"id", foreign_id}, {"notebookId", m.nb()}, {"input", input({{"name", "x"}})}}),
      "not found: canvas view " + foreign_id);
  EXPECT_EQ(m.error("delete_canvas_view", {{"id", foreign_id}, {"notebookId", m.nb()}}),
            "not found: canvas view " + foreign_id);
  EXPECT_EQ(m.ok("list_canvas_views", {{"notebookId", other}}), Json::array({elsewhere}));
}

TEST(CanvasViewCommands, ListIsNewestFirstThenByNameAndKeepsDeletedFocusCards) {
  MapFixture m;
  const std::string card = m.new_card();
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    ASSERT_TRUE(
        m.call("create_canvas_view", {{"notebookId", m.nb()},
                                      {"input", input({{"name", name}, {"focusedCardId", card}})}})
            .ok());
  }
  // gamma gets the newest stamp, 9, while the other two tie at 5. beta was created before Alpha,
  // so Alpha coming first among the tied views can only be due to the name.
  m.sql(
      "UPDATE canvas_views SET modified_at = 5; UPDATE canvas_views SET modified_at = 9 WHERE "
      "name = 'gamma'");
  // A deleted card may not be chosen as focus, but a view saved earlier keeps its id after the
  // card is deleted.
  ASSERT_TRUE(m.ok("delete_card", {{"id", card}}).is_null());
  std::vector<std::string> names;
  for (const Json& view : m.ok("list_canvas_views", {{"notebookId", m.nb()}})) {
    names.push_back(view["name"]);
    EXPECT_EQ(view["focusedCardId"], card);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"gamma", "Alpha", "beta"}));
}

TEST(CanvasViewCommands, InputRecordsAreCheckedBeforeTheCommandRuns) {
  MapFixture m;
  // The text names both the argument and the command, so each case below needs to give only the
  // part after the colon.
  const std::string prefix = "invalid args `input` for command `create_canvas_view`: ";
  // Of the two erased keys only density is required. Leaving out focusedCardId is the same as
  // null, as the last check shows.
  Json without_density = input();
  without_density.erase("density");
  Json without_focus = input({{"name", "no focus key"}});
  without_focus.erase("focusedCardId");
  struct Case {
    const char* name;
    Json value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing field", without_density, "missing field `density`"},
      {"zoom as a string", input({{"viewportZoom", "1"}}),
       "invalid type: string \"1\", expected a number for field `viewportZoom`"},
      {"name null", input({{"name", nullptr}}),
       "invalid type: null, expected a string for field `name`"},
      {"outline as a number", input({{"outlineOpen", 1}}),
       "invalid type: integer `1`, expected a boolean for field `outlineOpen`"},
      {"focused card as a number", input({{"focusedCardId", 7}}),
       "invalid type: integer `7`, expected a string for field `focusedCardId`"},
      {"not an object", "view", "invalid type: string \"view\", expected struct CanvasViewInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.error("create_canvas_view", {{"notebookId", m.nb()}, {"input", c.value}}),
              prefix + c.want);
  }
  EXPECT_EQ(m.count("SELECT count(*) FROM canvas_views"), 0);
  // A key that the record does not know is ignored, so this input is accepted even with the focus
  // key absent.
  Json extra = without_focus;
  extra["unknown"] = {1, 2};
  EXPECT_EQ(m.ok("create_canvas_view", {{"notebookId", m.nb()}, {"input", extra}})["focusedCardId"],
            nullptr);
}

}  // namespace
}  // namespace app_lib::commands
