#include "llm/chunker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_lib::llm {
namespace {

Page page(std::string text, int64_t number = 1, std::optional<std::string> heading = {},
          bool chapter_start = false) {
  return {std::move(text), std::move(heading), number, chapter_start};
}

// A sentence of exactly `chars` characters: a letter run ending in a full stop.
std::string sentence(size_t chars, char letter = 'a') {
  return std::string(chars - 1, letter) + ".";
}

std::vector<std::string> texts(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const Chunk& c : chunks) out.push_back(c.text);
  return out;
}

TEST(Chunker, SentenceSplitting) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> want;  // one chunk: units joined by one blank
  };
  // Each case yields one chunk; the text shows where units were cut by how blanks survive.
  const std::vector<Case> cases = {
      {"two sentences", "One. Two.", {"One. Two."}},
      {"line feed ends a sentence and is trimmed", "  One.\nTwo!  ", {"One. Two!"}},
      {"inner line break stays", "One\nline. Two.", {"One\nline. Two."}},
      {"decimal and abbreviation-free dot",
       "Pi is 3.14 and e.g stays.",
       {"Pi is 3.14 and e.g stays."}},
      {"cjk terminators", "東京。 大阪！\u3000京都？ 終", {"東京。 大阪！ 京都？ 終"}},
      {"ellipsis and runs", "Wait… What?! Yes...\tNo", {"Wait… What?! Yes... No"}},
      {"closing quote does not end", "He said \"no.\" Then left.", {"He said \"no.\" Then left."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(chunk_pages({page(c.text)})), c.want);
  }
}

TEST(Chunker, BlankInputGivesNoChunks) {
  EXPECT_TRUE(chunk_pages({}).empty());
  EXPECT_TRUE(chunk_pages({page(" \n\t"), page("\u3000\u00a0", 2)}).empty());
}

TEST(Chunker, SentencesOf399CharactersOverlapByOne) {
  std::string text;
  for (char letter : std::string("abcdefg")) text += sentence(399, letter) + " ";
  const std::vector<Chunk> chunks = chunk_pages({page(text, 3, "H")});
  ASSERT_EQ(chunks.size(), 2u);
  const std::string s[] = {sentence(399, 'a'), sentence(399, 'b'), sentence(399, 'c'),
                           sentence(399, 'd'), sentence(399, 'e'), sentence(399, 'f'),
                           sentence(399, 'g')};
  EXPECT_EQ(chunks[0].text, s[0] + " " + s[1] + " " + s[2] + " " + s[3]);
  EXPECT_EQ(chunks[1].text, s[3] + " " + s[4] + " " + s[5] + " " + s[6]);
  EXPECT_EQ(chunks[1].heading, "H");
  EXPECT_EQ(chunks[1].page_start, 3);
  EXPECT_EQ(chunks[1].page_end, 3);
}

TEST(Chunker, OverlapWalksBackUntilThreeHundredCharacters) {
  // Weights 800, 600, 200, 100, 100, then more: the first chunk is the first three units
  // (size 1,600); walking back, 200 alone is short, 200 + 600 reaches 300.
  std::string text = sentence(799, 'a') + " " + sentence(599, 'b') + " " + sentence(199, 'c') +
                     " " + sentence(99, 'd') + " " + sentence(99, 'e');
  const std::vector<Chunk> chunks = chunk_pages({page(text)});
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].text.substr(0, 2), "bb");
  // A chunk of two units whose second is short: the next starts with that unit.
  const std::vector<Chunk> two =
      chunk_pages({page(sentence(1590, 'a') + " " + sentence(20, 'b') + " " + sentence(5, 'c'))});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].text, sentence(20, 'b') + " " + sentence(5, 'c'));
}

TEST(Chunker, LongSentencesAndRunsWithoutWhitespace) {
  std::string words;
  for (int i = 0; i < 500; ++i) words += (i % 7 == 0 ? "word  \n " : "word ");
  words += "end";  // about 2,500 characters, one sentence
  const std::vector<Chunk> chunks = chunk_pages({page(words)});
  // Pieces of 200 words (999 characters), 200 words and the rest, blanks normalised; the
  // second chunk starts with the second piece.
  std::string normal;
  for (int i = 0; i < 500; ++i) normal += "word ";
  normal += "end";
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, normal.substr(0, 1999));
  EXPECT_EQ(chunks[1].text, normal.substr(1000));

  const std::string run(5000, 'x');
  const std::vector<Chunk> single = chunk_pages({page(run)});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].text, run);

  // A giant first unit is a chunk alone, and the next chunk starts right after it.
  const std::string big(1700, 'y');
  const std::vector<Chunk> split =
      chunk_pages({page(big + ". " + sentence(50, 'a') + " " + sentence(50, 'b'))});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].text, big + ".");
  EXPECT_EQ(split[1].text, sentence(50, 'a') + " " + sentence(50, 'b'));
  // Characters, not bytes: 800 two-byte characters weigh 801, so the next sentence still fits.
  std::string wide;
  for (int i = 0; i < 799; ++i) wide += "é";
  EXPECT_EQ(texts(chunk_pages({page(wide + ". Next.")})), std::vector{wide + ". Next."});
}

TEST(Chunker, ChapterStartsForceBoundariesWithoutOverlap) {
  const std::vector<Chunk> chunks = chunk_pages({
      page("First page. Still first.", 1, "One"),
      page("Blank chapter start.", 2, "One"),
      page("  ", 3, "Two", true),
      page("Second chapter. More.", 4, "Two", true),
      page("Onward.", 5, "Three"),
  });
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "First page. Still first. Blank chapter start.");
  EXPECT_EQ(chunks[0].page_end, 2);
  EXPECT_EQ(chunks[1].text, "Second chapter. More. Onward.");
  EXPECT_EQ(chunks[1].heading, "Two");  // the first unit's heading, not page 5's
  EXPECT_EQ(chunks[1].page_start, 4);
  EXPECT_EQ(chunks[1].page_end, 5);
  // A flag on a blank page forces nothing.
  const std::vector<Chunk> merged =
      chunk_pages({page("A.", 1), page(" ", 2, {}, true), page("B.", 3)});
  EXPECT_EQ(texts(merged), std::vector<std::string>{"A. B."});
}

}  // namespace
}  // namespace app_lib::llm
