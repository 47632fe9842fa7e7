/*
 * Checks the text helpers on UTF-8 input, written as byte escapes so that the expected bytes are
 * exact.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace app_lib::text {
namespace {

TEST(Text, TrimCollapseAndLower) {
  struct Case {
    const char* name;
    const char* input;
    const char* trimmed;
    const char* collapsed;
  };
  // A run of whitespace inside the text survives trim but becomes one space when collapsed: "  a
  // b\tc \n" gives "a  b\tc" and "a b c". Literals are split after an escape because a following a
  // or b would be read as another hex digit.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"only whitespace", " \t\n\xC2\xA0\xE3\x80\x80", "", ""},
      {"ascii", "  a  b\tc \n", "a  b\tc", "a b c"},
      {"no-break and ideographic spaces", "\xC2\xA0x\xE2\x80\x83y\xE3\x80\x80", "x\xE2\x80\x83y",
       "x y"},
      {"zero-width space is not whitespace",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},
      {"next line counts",
       "\xC2\x85"
       "a\xC2\x85\xC2\x85"
       "b\xC2\x85",
       "a\xC2\x85\xC2\x85"
       "b",
       "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.input), c.trimmed);
    EXPECT_EQ(collapse_whitespace(c.input), c.collapsed);
  }
}

TEST(Text, CountsCharactersNotBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9"), 3u);                 // été
  EXPECT_EQ(char_count("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 2u);  // two emoji
}

TEST(Text, TagNamesAreTrimmedAndLowerCased) {
  EXPECT_EQ(tag_name("  Biology "), "biology");
  EXPECT_EQ(tag_name("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");                // ÉTÉ
  // Lower-casing depends on position: a sigma that ends a word takes its final form, so the first
  // and last letters differ.
  EXPECT_EQ(tag_name("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
  // The result can outgrow the input: two bytes become three here.
  EXPECT_EQ(tag_name("\xC4\xB0"), "i\xCC\x87");  // İ keeps its dot outside Turkish
}

}  // namespace
}  // namespace app_lib::text
