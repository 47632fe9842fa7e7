/*
 * Runs the tag commands against a fresh map fixture in each test and checks both their JSON
 * answers and the rows left in the database. A tag is one global record found by its cleaned name,
 * while the link between a card and a tag is a separate row that can come and go. Listing goes
 * through the notebook, so a card's notebook and its deleted state decide what is seen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json.h"
#include "map_fixture.h"

namespace app_lib::commands {
namespace {

using testing::MapFixture;

TEST(TagCommands, NamesAreTrimmedAndLowerCasedIntoOneGlobalTag) {
  MapFixture m;
  const std::string other = m.new_notebook("Other");
  const std::string a = m.new_card();
  const std::string b = m.new_card();
  const std::string elsewhere = m.new_card(other);

  const Json first = m.ok("tag_card", {{"cardId", a}, {"name", "  Rust\t"}});
  EXPECT_EQ(first["name"], "rust");
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  // Comparing whole answers also compares ids, so a differently cased name must find the existing
  // tag and not make a second one.
  EXPECT_EQ(m.ok("tag_card", {{"cardId", b}, {"name", "RUST"}}), first);
  EXPECT_EQ(m.ok("tag_card", {{"cardId", b}, {"name", "rust"}}), first);  // twice is harmless
  EXPECT_EQ(m.ok("tag_card", {{"cardId", elsewhere}, {"name", "Rust"}}), first);
  // Lower-casing follows Unicode, not only ASCII.
  EXPECT_EQ(m.ok("tag_card", {{"cardId", a}, {"name", "ÉTÉ ΣΟΦΊΑ"}})["name"], "été σοφία");

  const Json listed = m.ok("list_notebook_tags", {{"notebookId", m.nb()}});
  std::vector<std::string> rust_cards;
  for (const Json& row : listed) {
    EXPECT_EQ(row.size(), 3u);
    if (row["tagId"] == first["id"]) rust_cards.push_back(row["cardId"]);
  }
  std::sort(rust_cards.begin(), rust_cards.end());
  std::vector<std::string> want = {a, b};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(rust_cards, want);
  // Three rows remain: card a with both tags and card b with rust. Tagging b twice adds no second
  // link, and the card in the other notebook is left out.
  EXPECT_EQ(listed.size(), 3u);
  // Five calls passed some form of rust and one the accented name, which leaves two tags.
  EXPECT_EQ(m.count("SELECT count(*) FROM tags"), 2);
}

TEST(TagCommands, UntaggedTagsStayAndAreFoundAgain) {
  MapFixture m;
  const std::string a = m.new_card();
  const Json tag = m.ok("tag_card", {{"cardId", a}, {"name", "later"}});
  EXPECT_EQ(m.ok("untag_card", {{"cardId", a}, {"tagId", tag["id"]}}), nullptr);
  EXPECT_EQ(m.ok("list_notebook_tags", {{"notebookId", m.nb()}}), Json::array());
  // Removing a link that is already gone, or one between unknown ids, succeeds with null like the
  // first removal.
  EXPECT_EQ(m.ok("untag_card", {{"cardId", a}, {"tagId", tag["id"]}}), nullptr);
  EXPECT_EQ(m.ok("untag_card", {{"cardId", "nope"}, {"tagId", "nope"}}), nullptr);
  // No card carries the tag by now, yet the same id comes back, so untagging removes the link and
  // keeps the tag.
  EXPECT_EQ(m.ok("tag_card", {{"cardId", a}, {"name", "Later"}}), tag);
}

TEST(TagCommands, ListIsByteWiseByNameAndHidesDeletedCards) {
  MapFixture m;
  const std::string a = m.new_card();
  const std::string b = m.new_card();
  for (const char* name : {"zeta", "Ärger", "alpha", "9lives"}) {
    ASSERT_TRUE(m.call("tag_card", {{"cardId", a}, {"name", name}}).ok());
  }
  ASSERT_TRUE(m.call("tag_card", {{"cardId", b}, {"name", "beta"}}).ok());
  const auto names = [&] {
    std::vector<std::string> out;
    for (const Json& row : m.ok("list_notebook_tags", {{"notebookId", m.nb()}})) {
      out.push_back(row["name"]);
    }
    return out;
  };
  // Names compare by their UTF-8 bytes: the digit 9 is 0x39, the plain letters run up to z at
  // 0x7A, and ä starts with 0xC3, so ärger comes last.
  EXPECT_EQ(names(), (std::vector<std::string>{"9lives", "alpha", "beta", "zeta", "ärger"}));

  ASSERT_TRUE(m.ok("delete_card", {{"id", a}}).is_null());
  EXPECT_EQ(names(), (std::vector<std::string>{"beta"}));
  ASSERT_TRUE(m.ok("restore_card", {{"id", a}, {"childIds", Json::array()}}).is_null());
  // The links of a outlive its deletion: its four tags return beside beta.
  EXPECT_EQ(names().size(), 5u);
  EXPECT_EQ(m.ok("list_notebook_tags", {{"notebookId", "nope"}}), Json::array());
}

TEST(TagCommands, RefusedTagsLeaveNothingBehind) {
  MapFixture m;
  const std::string a = m.new_card();
  EXPECT_EQ(m.error("tag_card", {{"cardId", a}, {"name", " \t "}}),
            "invalid input: tag name cannot be empty");
  EXPECT_EQ(m.error("tag_card", {{"cardId", "nope"}, {"name", "fresh"}}),
            "database error: FOREIGN KEY constraint failed");
  // The second call has a valid name and fails only on the unknown card, so the tag fresh must not
  // stay behind either.
  EXPECT_EQ(m.count("SELECT count(*) FROM tags"), 0);
  EXPECT_EQ(m.count("SELECT count(*) FROM card_tags"), 0);
}

}  // namespace
}  // namespace app_lib::commands
