/*
 * Checks the command table against itself, its lookup function and an exported JSON file. The
 * counts and name lengths are fixed numbers, so adding, removing or renaming a command may require
 * changing them here and rewriting the JSON file.
 */
#include "commands/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace app_lib::commands {
namespace {

const char* const kTableFixture = KESTROVAN_FIXTURES_DIR "/command_table.json";

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 85u);
  std::set<std::string_view> names;
  int sync = 0;
  for (const CommandSpec& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 7u) << spec.name;
    EXPECT_LE(spec.name.size(), 29u) << spec.name;
    // Compares addresses, so the lookup must return the table's own entry and not an equal copy.
    EXPECT_EQ(find_command(spec.name), &spec);
    EXPECT_NE(spec.handler, nullptr) << spec.name;
    if (spec.mode == Mode::kSync) ++sync;
  }
  EXPECT_EQ(sync, 69);
  for (std::string_view blocking : {"list_system_voices", "synthesize_system_speech"}) {
    EXPECT_EQ(find_command(blocking)->mode, Mode::kBlocking) << blocking;
  }
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  // The last name has 30 characters, one more than the longest allowed in the table, and the empty
  // one and "x" are shorter than the shortest.
  for (std::string_view name :
       {"Health_check", "health_check ", "list_card", "", "x", "detach_document_from_notebookx"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

// The front end checks its wrappers against this file; it must match the table exactly.
// Run with KESTROVAN_UPDATE_FIXTURES=1 to rewrite it after changing the table.
TEST(CommandTable, ExportedFixtureMatchesTheTable) {
  const std::string want = command_table_json().dump(2) + "\n";
  if (std::getenv("KESTROVAN_UPDATE_FIXTURES") != nullptr) {
    // The temporary stream closes at the end of this statement, so the new text is on file before
    // it is read back below.
    std::ofstream(kTableFixture) << want;
  }
  std::ifstream in(kTableFixture);
  ASSERT_TRUE(in) << "missing " << kTableFixture;
  std::stringstream have;
  have << in.rdbuf();
  EXPECT_EQ(have.str(), want);
}

}  // namespace
}  // namespace app_lib::commands
