/*
 * Checks normalize_excerpt_text against a JSON table and a few rules of its own. The table's rows
 * drive two tests, one comparing with the core column and one normalizing twice; the front column
 * is not read here.
 */
#include "db/excerpt_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "json.h"

namespace app_lib::db::excerpt_text {
namespace {

// Rows shared with the front end's implementation: {name, input, core, front}.
Json load_cases() {
  std::ifstream in(KESTROVAN_FIXTURES_DIR "/excerpt_text_cases.json");
  // A function that returns a value cannot use ASSERT_TRUE, so a missing file is recorded as a
  // failure and an empty array returned, which keeps Json::parse off a bad stream.
  EXPECT_TRUE(in) << "missing excerpt_text_cases.json";
  return in ? Json::parse(in) : Json::array();
}

TEST(NormalizeExcerptText, MatchesTheSharedTable) {
  const Json cases = load_cases();
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    EXPECT_EQ(normalize_excerpt_text(c.at("input").get<std::string>()),
              c.at("core").get<std::string>());
  }
}

TEST(NormalizeExcerptText, IsIdempotent) {
  for (const Json& c : load_cases()) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const std::string once = normalize_excerpt_text(c.at("input").get<std::string>());
    EXPECT_EQ(normalize_excerpt_text(once), once);
  }
}

TEST(NormalizeExcerptText, CoreOnlyRules) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  // A join drops the hyphen with the break and the blanks around it. U+0085 vanishes without
  // leaving a space, though collapse_whitespace in text.h turns it into one.
  const Case cases[] = {
      // Other_Lowercase letters count as lower case for the hyphen join.
      {"ordinal indicator before the break", "n\xC2\xBA-\nz", "n\xC2\xBAz"},
      {"small roman numeral after the break", "a-\n\xE2\x85\xB0", "a\xE2\x85\xB0"},
      {"C1 control removed",
       "a\xC2\x85"
       "b",
       "ab"},
      {"line feed only inside a run of blanks", "pre-  \n  war", "prewar"},
      {"ill-formed bytes become replacement characters",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_excerpt_text(c.input), c.want);
  }
}

}  // namespace
}  // namespace app_lib::db::excerpt_text
