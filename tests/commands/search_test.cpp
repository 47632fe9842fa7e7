/*
 * Checks card and page search, document chapters, indexing, index states and passage retrieval by
 * calling the commands through MapFixture and comparing their JSON and the database rows. Some
 * tests seed the index tables with plain SQL to control each row, while others go through index(),
 * which runs the real indexing command. The tests that save model settings first install an
 * in-memory credential store and set it back to null at the end, because the store is shared
 * beyond a single test. Retrieval also talks to a fake model server, whose replies must be queued
 * before the command that uses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "json.h"
#include "llm/credentials.h"
#include "map_fixture.h"
#include "repo/chunks.h"
#include "state.h"
#include "support/fake_model_server.h"

namespace app_lib::commands {
namespace {

using testing::MapFixture;

// Keeps the order of the hits, so a caller that does not want to depend on ranking has to sort.
std::vector<std::string> ids_of(const Json& hits) {
  std::vector<std::string> out;
  for (const Json& hit : hits) out.push_back(hit["card"]["id"]);
  return out;
}

TEST(SearchCommands, CardSearchMatchesEveryTermAcrossColumnsWithMarkedSnippets) {
  MapFixture m;
  // "sea" is in the title and "moon" in the note, so this card matches "sea moo" only if terms may
  // be found in different columns.
  const std::string tides =
      m.new_card({}, {{"displayTitle", "Sea tides"}, {"noteMd", "the moon pulls water"}});
  const std::string rivers = m.new_card({}, {{"excerptText", "Rivers run to the sea."}});
  const std::string other = m.new_notebook("Other");
  const std::string elsewhere = m.new_card(other, {{"noteMd", "moonlight over the sea"}});

  // One term in the title, the other in the note; prefix search on the last letters.
  const Json hits = m.ok("search_cards", {{"query", "sea moo"}});
  // Both sides are sorted because the test makes no claim about which of the two cards ranks
  // first.
  std::vector<std::string> got = ids_of(hits);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {tides, elsewhere};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  ASSERT_EQ(hits.size(), 2u);
  // A hit has exactly two keys, card and snippet.
  EXPECT_EQ(hits[0].size(), 2u);
  EXPECT_NE(hits[0]["snippet"].get<std::string>().find("[mark]"), std::string::npos);
  // One letter is enough for a prefix, and a card is answered once however many of its words
  // match.
  EXPECT_EQ(m.ok("search_cards", {{"query", "r"}}).size(), 1u);  // "Rivers", "run"
  EXPECT_EQ(ids_of(m.ok("search_cards", {{"query", "rivers"}})), std::vector{rivers});
  const Json snippet = m.ok("search_cards", {{"query", "rivers"}})[0]["snippet"];
  // The text is short enough to come back whole, with marks around the matched word in its
  // original case.
  EXPECT_EQ(snippet, "[mark]Rivers[/mark] run to the sea.");
}

TEST(SearchCommands, QueriesNeverFormOperators) {
  MapFixture m;
  const std::string card = m.new_card(
      {}, {{"noteMd", "State-of-the-art sea (tides) OR currents: NEAR the shore. Ελληνικά 東京"}});
  // A query and the number of hits it must give against the single card above.
  struct Case {
    std::string name;
    std::string query;
    size_t want;
  };
  // Query syntax has to be taken as plain words. "sea OR currents NEAR" matches because all four
  // words are in the note, while "NOT" finds nothing because that word is not. Queries without a
  // single word give an empty list, not a syntax error. In FTS5 a leading caret ties a term to the
  // start of a column, and "sea" is not the note's first word, so the hit for "^sea* tid*" shows
  // the caret had no such effect. "sea volcano" fails because every term must match.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"blanks", " \t\n ", 0},
      {"only quotes", "\"\" \"", 0},
      {"only punctuation", "- — * …", 0},
      {"punctuation between terms", "sea — tides", 1},
      {"quote inside", "se\"a", 1},
      {"parenthesis", "(tides)", 1},
      {"operator words", "sea OR currents NEAR", 1},
      {"operator word alone", "NOT", 0},
      {"column filter syntax", "content:sea", 0},
      {"hyphenated", "state-of-the-a", 1},
      {"caret and star", "^sea* tid*", 1},
      {"greek", "ελλην", 1},
      {"cjk", "東京", 1},
      {"unmatched term", "sea volcano", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.ok("search_cards", {{"query", c.query}}).size(), c.want);
  }
  (void)card;
}

TEST(SearchCommands, CardSearchSkipsDeletedCardsAndHonoursLimits) {
  MapFixture m;
  // 35 matching cards are more than the default limit of 30, so the counts below show the limit
  // and not the number of matches.
  for (int i = 0; i < 35; ++i) m.new_card({}, {{"noteMd", "alpha " + std::to_string(i)}});
  const std::string gone = m.new_card({}, {{"noteMd", "alpha omega"}});
  // Finding the card first proves that its disappearance below is due to the deletion.
  EXPECT_EQ(m.ok("search_cards", {{"query", "omega"}}).size(), 1u);
  m.ok("delete_card", {{"id", gone}});
  EXPECT_EQ(m.ok("search_cards", {{"query", "omega"}}).size(), 0u);
  EXPECT_EQ(m.ok("search_cards", {{"query", "alpha"}}).size(), 30u);
  // A null limit is treated like a missing one and gives the default of 30.
  EXPECT_EQ(m.ok("search_cards", {{"query", "alpha"}, {"limit", nullptr}}).size(), 30u);
  EXPECT_EQ(m.ok("search_cards", {{"query", "alpha"}, {"limit", 3}}).size(), 3u);
  // Zero means no hits, not unlimited hits.
  EXPECT_EQ(m.ok("search_cards", {{"query", "alpha"}, {"limit", 0}}).size(), 0u);
  EXPECT_NE(m.error("search_cards", {{"limit", 3}}).find("query"), std::string::npos);
  // A number sent as a string is refused and not converted, and the error names the argument.
  EXPECT_NE(m.error("search_cards", {{"query", "a"}, {"limit", "3"}}).find("limit"),
            std::string::npos);
}

TEST(SearchCommands, PageSearchAndIndexedFlag) {
  MapFixture m;
  const std::string doc = m.new_document();
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", doc}}), false);
  // An unknown document is an error here, not the answer false.
  EXPECT_EQ(m.error("is_document_indexed", {{"documentId", "nope"}}),
            "database error: Query returned no rows");
  // 60 pages exceed the default limit of 50. The rows go straight into the search table, so no
  // real book has to be indexed.
  for (int page = 1; page <= 60; ++page) {
    m.sql("INSERT INTO document_pages_fts (document_id, page, content) VALUES ('" + doc + "', " +
          std::to_string(page) + ", 'whales sing on page " + std::to_string(page) + "')");
  }
  m.sql(
      "INSERT INTO document_pages_fts (document_id, page, content) VALUES "
      "('ghost', 1, 'whales of a removed book')");
  const Json hits = m.ok("search_document_content", {{"query", "whale"}});
  EXPECT_EQ(hits.size(), 50u);
  // The row for "ghost" has no matching document, so it must not appear among the hits.
  for (const Json& hit : hits) EXPECT_EQ(hit["documentId"], doc);
  // Terms are prefixes, so "7" would also match 70 to 79, but the pages stop at 60 and only page 7
  // is left.
  const Json one = m.ok("search_document_content", {{"query", "whales 7"}, {"limit", 5}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], Json::parse(R"({"documentId":")" + doc +
                                R"(","title":"Book","page":7,)"
                                R"("snippet":"[mark]whales[/mark] sing on page [mark]7[/mark]"})"));
  // A query with nothing but a quote has no terms and gives an empty list.
  EXPECT_EQ(m.ok("search_document_content", {{"query", "\""}}).size(), 0u);
}

TEST(ChapterCommands, DeclaredChaptersAreNormalisedSortedAndRanged) {
  MapFixture m;
  const std::string doc = m.new_document();
  // Sent unsorted, with stray whitespace, a blank title, two chapters that start at 9 and one that
  // starts beyond the 20 units. The answer below is sorted by start, keeps tied chapters in the
  // order sent, joins runs of whitespace into one space and has no entry for the blank title.
  const Json chapters = Json::parse(R"([
    {"title": "Third", "unitStart": 9},
    {"title": "  First\n\tpart ", "unitStart": 1},
    {"title": " \n ", "unitStart": 3},
    {"title": "Second", "unitStart": 5},
    {"title": "Tied", "unitStart": 9},
    {"title": "Beyond", "unitStart": 30}
  ])");
  EXPECT_EQ(m.ok("set_document_chapters",
                 {{"documentId", doc}, {"chapters", chapters}, {"unitCount", 20}}),
            nullptr);
  // A chapter ends one page before the next one starts, but never before its own start. First runs
  // from 1 to 5 - 1 = 4, since the blank chapter at 3 is already gone. Third would end at 9 - 1 =
  // 8 and is raised to 9. Beyond is the last and would end at unit 20, so it is raised to its
  // start, 30.
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}}), Json::parse(R"([
    {"heading": "First part", "pageStart": 1, "pageEnd": 4, "ord": 0, "chunks": 0},
    {"heading": "Second", "pageStart": 5, "pageEnd": 8, "ord": 1, "chunks": 0},
    {"heading": "Third", "pageStart": 9, "pageEnd": 9, "ord": 2, "chunks": 0},
    {"heading": "Tied", "pageStart": 9, "pageEnd": 29, "ord": 3, "chunks": 0},
    {"heading": "Beyond", "pageStart": 30, "pageEnd": 30, "ord": 4, "chunks": 0}
  ])"));
}

TEST(ChapterCommands, WithoutDeclaredChaptersTheHeadingRunsAnswer) {
  MapFixture m;
  const std::string doc = m.new_document();
  // These are SQL literals with their own quotes, which lets the first one be a real NULL and not
  // the text "NULL".
  const char* headings[] = {"NULL", "'A'", "'  '", "' A '", "'B'", "'A'"};
  // Passage i covers pages i + 1 to i + 2, so neighbours overlap by one page and the page range of
  // a run shows which passages it took in.
  for (int i = 0; i < 6; ++i) {
    m.sql(
        "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text, "
        "heading) VALUES ('c" +
        std::to_string(i) + "', '" + doc + "', " + std::to_string(i) + ", " +
        std::to_string(i + 1) + ", " + std::to_string(i + 2) + ", 't', " + headings[i] + ")");
  }
  // Passage 0 has no heading and nothing before it, so it belongs to no chapter. Passage 1 starts
  // A, the blank heading of passage 2 continues it, and ' A ' in passage 3 is trimmed to the same
  // name: three passages, pages 2 to 5. B interrupts the run, so the last A is a chapter of its
  // own, and ord is that of the run's first passage.
  const Json derived = Json::parse(R"([
    {"heading": "A", "pageStart": 2, "pageEnd": 5, "ord": 1, "chunks": 3},
    {"heading": "B", "pageStart": 5, "pageEnd": 6, "ord": 4, "chunks": 1},
    {"heading": "A", "pageStart": 6, "pageEnd": 7, "ord": 5, "chunks": 1}
  ])");
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}}), derived);

  m.ok("set_document_chapters",
       {{"documentId", doc},
        {"chapters", Json::parse(R"([{"title": "Only", "unitStart": 1}])")},
        {"unitCount", 6}});
  // One declared chapter is enough to replace all the derived ones.
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}}).size(), 1u);
  // An empty list removes the declared chapters, and the derived ones answer again. They are not
  // stored by the earlier call.
  m.ok("set_document_chapters",
       {{"documentId", doc}, {"chapters", Json::array()}, {"unitCount", 6}});
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}}), derived);
  // An unknown document gives an empty list here, while is_document_indexed answers it with an
  // error.
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", "unknown"}}), Json::array());
}

TEST(ChapterCommands, MalformedInputsFailBeforeTheCommandAndFailuresKeepChapters) {
  MapFixture m;
  const std::string doc = m.new_document();
  // Stored first, so that the last check can tell whether a refused call removed it. It also shows
  // that a start of 0 is accepted.
  m.ok("set_document_chapters",
       {{"documentId", doc},
        {"chapters", Json::parse(R"([{"title": "Kept", "unitStart": 0}])")},
        {"unitCount", 3}});
  struct Case {
    std::string name;
    std::string chapters;
    std::string want;
  };
  // The range is checked in two steps with different messages: -1 fails as negative, while
  // 18446744073709551615, or 2^64 - 1, is non-negative but does not fit a signed 64-bit integer.
  const std::vector<Case> cases = {
      {"missing title", R"([{"unitStart": 1}])", "missing field `title`"},
      {"missing start", R"([{"title": "x"}])", "missing field `unitStart`"},
      {"negative start", R"([{"title": "x", "unitStart": -1}])",
       "invalid value: integer `-1`, expected a non-negative integer for field `unitStart`"},
      {"fraction", R"([{"title": "x", "unitStart": 1.5}])",
       "invalid type: floating point `1.5`, expected a non-negative integer for field "
       "`unitStart`"},
      {"title number", R"([{"title": 3, "unitStart": 1}])",
       "invalid type: integer `3`, expected a string for field `title`"},
      {"start beyond 64 signed bits", R"([{"title": "x", "unitStart": 18446744073709551615}])",
       "invalid value: integer `18446744073709551615`, expected a signed 64-bit integer for "
       "field `unitStart`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error =
        m.error("set_document_chapters",
                {{"documentId", doc}, {"chapters", Json::parse(c.chapters)}, {"unitCount", 3}});
    // Looks for the message inside the error, since the full text also names the argument and the
    // command.
    EXPECT_NE(error.find(c.want), std::string::npos) << error;
  }
  // The foreign key refuses chapters for an unknown document.
  EXPECT_NE(m.error("set_document_chapters",
                    {{"documentId", "nope"},
                     {"chapters", Json::parse(R"([{"title": "x", "unitStart": 0}])")},
                     {"unitCount", 3}})
                .find("database error"),
            std::string::npos);
  // Setting chapters replaces the whole list, so a refused call must fail before the old list is
  // dropped.
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}})[0]["heading"], "Kept");
}

TEST(IndexCommands, ClearSourceIndexDropsPagesPassagesAndStampButKeepsChapters) {
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string other = m.new_document();
  // Both documents get the same rows in every index table, so each count of 1 after the clearing
  // is the row of the untouched document.
  for (const std::string& d : {doc, other}) {
    m.sql("INSERT INTO document_pages_fts (document_id, page, content) VALUES ('" + d +
          "', 1, 'words')");
    m.sql(
        "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) "
        "VALUES ('c-" +
        d + "', '" + d + "', 0, 1, 1, 'words')");
    m.sql("INSERT INTO document_chunks_fts (chunk_id, document_id, content) VALUES ('c-" + d +
          "', '" + d + "', 'words')");
    m.sql("INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) VALUES ('c-" + d +
          "', 'm', 1, x'0000803f')");
    // Any non-null time marks the document as indexed, and clearing has to set it back to NULL for
    // is_document_indexed to answer false.
    m.sql("UPDATE documents SET content_indexed_at = 5 WHERE id = '" + d + "'");
  }
  m.ok("set_document_chapters",
       {{"documentId", doc},
        {"chapters", Json::parse(R"([{"title": "Kept", "unitStart": 0}])")},
        {"unitCount", 3}});
  EXPECT_EQ(m.ok("clear_source_index", {{"documentId", doc}}), nullptr);
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", doc}}), false);
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", other}}), true);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_pages_fts"), 1);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks_fts"), 1);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks"), 1);
  // The vectors go together with their passages; otherwise two rows would be left here.
  EXPECT_EQ(m.count("SELECT count(*) FROM chunk_embeddings"), 1);
  // Only the cleared document had chapters, so this 1 is its own "Kept", which clearing the index
  // must not remove.
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chapters"), 1);
  EXPECT_EQ(m.ok("search_document_content", {{"query", "words"}}).size(), 1u);
}

}  // namespace
}  // namespace app_lib::commands

namespace app_lib::commands {
namespace {

using testing::MapFixture;

// Builds one page as the indexing command expects it, always with all four keys. Tests that need a
// key to be absent write the object by hand.
Json page_text(int64_t page, const std::string& text, Json heading = nullptr,
               bool chapter_start = false) {
  return {{"page", page}, {"text", text}, {"heading", heading}, {"chapterStart", chapter_start}};
}

// Counterpart of index() for calls that must fail; it returns the error text.
std::string index_error(MapFixture& m, const std::string& doc, const Json& pages) {
  return m.error("index_document_content", {{"documentId", doc}, {"pages", pages}});
}

Json index(MapFixture& m, const std::string& doc, const Json& pages) {
  return m.ok("index_document_content", {{"documentId", doc}, {"pages", pages}});
}

TEST(IndexCommands, IndexingStoresPassagesAndPagesAndStampsTheDocument) {
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string other = m.new_document();
  index(m, other, Json::array({page_text(1, "Other book about tides.")}));
  // Page 2 is blank and must leave neither a page row nor a passage. Page 3 starts a chapter, so
  // its text is not joined to that of page 1.
  const Json pages =
      Json::array({page_text(1, "Tides rise. The moon pulls.", "Intro"), page_text(2, "   "),
                   page_text(3, "Currents flow.", "Ocean", true)});
  EXPECT_EQ(index(m, doc, pages), nullptr);
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", doc}}), true);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_pages_fts WHERE document_id = '" + doc + "'"),
            2);
  // Packs the passages into one string of ord, pages, heading and text. The inner SELECT sorts
  // them first, and ifnull is needed because joining a NULL heading with || would turn the whole
  // entry into NULL, which group_concat leaves out.
  EXPECT_EQ(m.scalar("SELECT group_concat(ord || ':' || page_start || '-' || page_end || ':' || "
                     "ifnull(heading, '-') || ':' || text, '|') FROM (SELECT * FROM "
                     "document_chunks WHERE document_id = '" +
                     doc + "' ORDER BY ord)"),
            "0:1-1:Intro:Tides rise. The moon pulls.|1:3-3:Ocean:Currents flow.");
  // Counts passages whose search row agrees in id, document and text. Two from this book and one
  // from the other make 3.
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks_fts f JOIN document_chunks c ON "
                    "c.id = f.chunk_id AND c.document_id = f.document_id AND c.text = f.content"),
            3);
  const Json hits = m.ok("search_document_content", {{"query", "tides"}});
  // Page 1 of each book mentions tides, so there is one hit per book.
  EXPECT_EQ(hits.size(), 2u);
  EXPECT_EQ(m.ok("list_document_chapters", {{"documentId", doc}}), Json::parse(R"([
    {"heading": "Intro", "pageStart": 1, "pageEnd": 1, "ord": 0, "chunks": 1},
    {"heading": "Ocean", "pageStart": 3, "pageEnd": 3, "ord": 1, "chunks": 1}])"));

  // Again: exactly the second set, with new passage ids; the other book is untouched.
  const std::string old_id =
      m.scalar("SELECT id FROM document_chunks WHERE document_id = '" + doc + "' AND ord = 0");
  index(m, doc, Json::array({{{"page", 9}, {"text", "Only waves."}}}));
  // Only page 9 is left, which shows that indexing again replaces pages 1 and 3 and does not add
  // to them.
  EXPECT_EQ(m.scalar("SELECT group_concat(page) FROM document_pages_fts WHERE document_id = '" +
                     doc + "'"),
            "9");
  EXPECT_NE(m.scalar("SELECT id FROM document_chunks WHERE document_id = '" + doc + "'"), old_id);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks WHERE document_id = '" + other + "'"), 1);

  // No pages: no passages, no page rows, but indexed.
  m.ok("clear_source_index", {{"documentId", doc}});
  index(m, doc, Json::array({page_text(1, " ")}));
  // The stamp is set even when the book has no text, so being indexed does not depend on having
  // passages.
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", doc}}), true);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks WHERE document_id = '" + doc + "'"), 0);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_pages_fts WHERE document_id = '" + doc + "'"),
            0);
}

TEST(IndexCommands, PageTextsComeBackAsIndexedInPageOrder) {
  MapFixture m;
  const std::string doc = m.new_document();
  const std::string other = m.new_document();
  // A book that was never indexed gives an empty list, not an error.
  EXPECT_EQ(m.ok("document_page_texts", {{"documentId", doc}}), Json::array());
  index(m, other, Json::array({page_text(1, "Other book.")}));
  // Sent out of order, with a blank page and the characters a page text carries as they are.
  const std::string odd = "\u00c5ngstr\u00f6m \"quoted\"  two  blanks\tand a tab \u0130";
  index(m, doc,
        Json::array({page_text(12, "Twelve."), page_text(2, "  "), page_text(3, odd),
                     page_text(1, "One, first.")}));
  // Pages are ordered as numbers: 1, 3, 12. Ordered as text, 12 would come before 3. The blank
  // page 2 is missing, and the odd text comes back with its double blanks and tab unchanged.
  EXPECT_EQ(m.ok("document_page_texts", {{"documentId", doc}}),
            Json::array({{{"page", 1}, {"text", "One, first."}},
                         {{"page", 3}, {"text", odd}},
                         {{"page", 12}, {"text", "Twelve."}}}));
  m.ok("clear_source_index", {{"documentId", doc}});
  EXPECT_EQ(m.ok("document_page_texts", {{"documentId", doc}}), Json::array());
  // Clearing one book must leave the page texts of the other.
  EXPECT_EQ(m.ok("document_page_texts", {{"documentId", other}}).size(), 1u);
}

TEST(IndexCommands, UnknownDocumentsAreRefusedAndNothingChanges) {
  MapFixture m;
  // With text the passages' foreign key refuses; without any, the stamp finds no document.
  EXPECT_NE(
      index_error(m, "nope", Json::array({page_text(1, "Some text.")})).find("database error"),
      std::string::npos);
  EXPECT_EQ(m.error("index_document_content", {{"documentId", "nope"}, {"pages", Json::array()}}),
            "not found: document nope");
  // Both counts are zero, so the refused call with text left no part of its write behind.
  EXPECT_EQ(m.count("SELECT count(*) FROM document_pages_fts"), 0);
  EXPECT_EQ(m.count("SELECT count(*) FROM document_chunks"), 0);
}

TEST(IndexCommands, MalformedPagesFailBeforeTheCommand) {
  MapFixture m;
  const std::string doc = m.new_document();
  struct Case {
    std::string name;
    std::string page;
    std::string want;
  };
  // chapterStart may be absent but not null, whereas a null heading is accepted, as page_text()
  // sends one by default. 9223372036854775808 is 2^63, non-negative but one too large for a signed
  // 64-bit integer.
  const std::vector<Case> cases = {
      {"missing text", R"({"page": 1})", "missing field `text`"},
      {"missing page", R"({"text": "a"})", "missing field `page`"},
      {"negative page", R"({"page": -2, "text": "a"})",
       "invalid value: integer `-2`, expected a non-negative integer for field `page`"},
      {"heading number", R"({"page": 1, "text": "a", "heading": 4})",
       "invalid type: integer `4`, expected a string for field `heading`"},
      {"flag string", R"({"page": 1, "text": "a", "chapterStart": "yes"})",
       "invalid type: string \"yes\", expected a boolean for field `chapterStart`"},
      {"flag null", R"({"page": 1, "text": "a", "chapterStart": null})",
       "invalid type: null, expected a boolean for field `chapterStart`"},
      {"page beyond 64 signed bits", R"({"page": 9223372036854775808, "text": "a"})",
       "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer for "
       "field `page`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error =
        m.error("index_document_content",
                {{"documentId", doc}, {"pages", Json::array({Json::parse(c.page)})}});
    EXPECT_NE(error.find(c.want), std::string::npos) << error;
  }
  // None of the refused calls may have set the stamp.
  EXPECT_EQ(m.ok("is_document_indexed", {{"documentId", doc}}), false);
  // Unknown keys are ignored; absent heading and flag read as none and false.
  index(m, doc, Json::array({{{"page", 1}, {"text", "Fine."}, {"extra", 1}}}));
  // Every earlier call was refused, so the table holds just this one passage and the query needs
  // no WHERE.
  EXPECT_EQ(m.scalar("SELECT ifnull(heading, 'none') FROM document_chunks"), "none");
}

}  // namespace
}  // namespace app_lib::commands

namespace app_lib::commands {
namespace {

using testing::MapFixture;

// Gives each test a fresh database and a credential store in memory. Members are built before the
// constructor body runs, so store_ is ready when it is installed. The destructor sets the shared
// store back to null so that later tests do not inherit it.
class IndexStateCommands : public ::testing::Test {
 protected:
  IndexStateCommands() { llm::set_credential_store(store_); }
  ~IndexStateCommands() override { llm::set_credential_store(nullptr); }

  // Saves a complete set of settings. Only the two values that affect the embedding counts vary:
  // whether the model is enabled, and the embedding model's name, which is passed on untrimmed.
  void settings(bool enabled, const std::string& model) {
    m_.ok("save_llm_settings", {{"patch",
                                 {{"enabled", enabled},
                                  {"preset", "ollama"},
                                  {"baseUrl", "http://localhost:11434/v1"},
                                  {"chatModel", "c"},
                                  {"embeddingModel", model},
                                  {"strict", true},
                                  {"temperature", 0.2}}}});
  }
  // A document with `passages` passages, the first `embedded` of them with a vector of each
  // model.
  std::string source(const std::string& title, int passages, int embedded,
                     const std::vector<std::string>& models) {
    // The fixture's documents share a default title, so the title is set by SQL, together with a
    // stamp of 7 that the tests can recognise.
    const std::string doc = m_.new_document();
    m_.sql("UPDATE documents SET title = '" + title + "', content_indexed_at = 7 WHERE id = '" +
           doc + "'");
    for (int i = 0; i < passages; ++i) {
      const std::string id = doc + "-" + std::to_string(i);
      m_.sql(
          "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) "
          "VALUES ('" +
          id + "', '" + doc + "', " + std::to_string(i) + ", 1, 1, 't')");
      for (const std::string& model : models) {
        // With 3 passages, 2 embedded and two models this writes 4 vectors, both models on
        // passages 0 and 1. A count of vectors then differs from a count of embedded passages.
        if (i < embedded) {
          m_.sql("INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) VALUES ('" + id +
                 "', '" + model + "', 1, x'0000803f')");
        }
      }
    }
    return doc;
  }

  std::shared_ptr<llm::MemoryCredentialStore> store_ =
      std::make_shared<llm::MemoryCredentialStore>();
  MapFixture m_;
};

TEST_F(IndexStateCommands, StatesCountTheCurrentModelOnceAndListEveryModel) {
  // The blanks around the name must be trimmed, or no vector stored under "nomic" would count as
  // current.
  settings(true, "  nomic  ");
  // One model name contains a comma, so joining the names with commas and splitting them again
  // would give three models, not two.
  const std::string gamma = source("gamma", 3, 2, {"nomic", "a,b"});
  const std::string alpha = source("alpha", 2, 0, {});
  const std::string beta = source("Beta", 1, 1, {"other"});
  // Removes the passages and the stamp, so this document must still be listed, with null and 0.
  m_.ok("clear_source_index", {{"documentId", beta}});
  // Five ids give three states: the repeated one is answered once and the unknown one is left out.
  // The order is by title without regard to case, alpha, Beta, gamma; in byte order Beta would
  // come first.
  const Json states =
      m_.ok("source_index_states", {{"documentIds", {gamma, "missing", beta, alpha, gamma}}});
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], Json::parse(R"({"documentId":")" + alpha +
                                   R"(","title":"alpha","contentIndexedAt":7,"chunks":2,)"
                                   R"("embedded":0,"models":[]})"));
  EXPECT_EQ(states[1]["title"], "Beta");
  EXPECT_EQ(states[1]["contentIndexedAt"], nullptr);
  EXPECT_EQ(states[1]["chunks"], 0);
  // The passages have 4 vectors between them, so counting joined rows would give too many. Each
  // passage counts once, and embedded covers the current model only.
  EXPECT_EQ(states[2]["chunks"], 3);
  EXPECT_EQ(states[2]["embedded"], 2);
  std::vector<std::string> models = states[2]["models"];
  // Sorted because the test does not fix the order in which models are listed.
  std::sort(models.begin(), models.end());
  EXPECT_EQ(models, (std::vector<std::string>{"a,b", "nomic"}));
  EXPECT_EQ(m_.ok("source_index_states", {{"documentIds", Json::array()}}), Json::array());

  // Coverage sums over the documents: 3 + 2 = 5 passages, of which 2 + 0 = 2 have a vector of the
  // current model.
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {gamma, alpha}}}),
            Json::parse(R"({"chunks":5,"embedded":2})"));
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", Json::array()}}),
            Json::parse(R"({"chunks":0,"embedded":0})"));
  // Disabled: no model counts, though the vectors stay listed.
  settings(false, "nomic");
  EXPECT_EQ(m_.ok("embedding_coverage", {{"documentIds", {gamma}}}),
            Json::parse(R"({"chunks":3,"embedded":0})"));
  EXPECT_EQ(m_.ok("source_index_states", {{"documentIds", {gamma}}})[0]["embedded"], 0);
  EXPECT_EQ(m_.ok("source_index_states", {{"documentIds", {gamma}}})[0]["models"].size(), 2u);
}

}  // namespace
}  // namespace app_lib::commands

namespace app_lib::commands {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;

// Follows one book through keyword search, search with embeddings, and the cases where nothing can
// be retrieved, counting the server's requests at each stage.
TEST(RetrieveCommand, EmbedsTheQuestionUnlessKeywordOnly) {
  llm::set_credential_store(std::make_shared<llm::MemoryCredentialStore>());
  FakeModelServer server;
  MapFixture m;
  const std::string doc = m.new_document();
  // The chapter starts on pages 2 and 3 keep these short texts apart, so they become three
  // passages, one per page.
  index(m, doc,
        Json::array({page_text(1, "Whales sing at night."),
                     page_text(2, "Tides rise.", nullptr, true),
                     page_text(3, "Mountains stand.", nullptr, true)}));
  // No settings: keywords only, no request.
  const Json keyword = m.ok("retrieve_passages", {{"question", "whales?"}, {"documentIds", {doc}}});
  ASSERT_EQ(keyword.size(), 1u);
  EXPECT_EQ(keyword[0]["text"], "Whales sing at night.");
  EXPECT_EQ(keyword[0].size(), 8u);
  EXPECT_EQ(keyword[0]["title"], "Book");

  // The model name is saved with blanks, while the vectors below are stored under "e", so the two
  // only meet if the name is trimmed.
  m.ok("save_llm_settings", {{"patch",
                              {{"enabled", true},
                               {"preset", "ollama"},
                               {"baseUrl", server.base_url()},
                               {"chatModel", "c"},
                               {"embeddingModel", " e "},
                               {"strict", true},
                               {"temperature", 0.2}}}});
  {
    // The lock is held in a scope of its own so that it is released before the next command runs.
    DbGuard db = m.core().app().lock();
    auto ids = db::query_all<std::string>(db.conn(), "SELECT id FROM document_chunks ORDER BY ord",
                                          [](const db::Row& r) { return r.text(0); });
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    // Mountains gets {1, 0} and tides {0, 1}. Whales gets no vector, so it can be found by its
    // keyword only.
    ASSERT_TRUE(
        repo::chunks::store_embeddings(db.conn(), "e", {{(*ids)[2], {1, 0}}, {(*ids)[1], {0, 1}}}));
  }
  // The question's vector is {1, 0.1}, so its dot product is 1 with mountains and 0.1 with tides,
  // which ranks mountains first. The reply has to be queued before the command asks for it.
  server.enqueue("/v1/embeddings", FakeReply::json(200, testing::wire::embeddings({{1, 0.1f}})));
  const Json hybrid = m.ok("retrieve_passages",
                           {{"question", "whales"}, {"documentIds", {doc}}, {"limit", nullptr}});
  // A total of one request also proves that the keyword search before the settings were saved sent
  // none.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].json()["input"][0], "whales");
  // Fused: whales (keyword), mountains (semantic, tied, after it), tides (semantic second),
  // which joins its neighbour whales at the place of whales.
  ASSERT_EQ(hybrid.size(), 2u);
  EXPECT_EQ(hybrid[0]["text"], "Whales sing at night. Tides rise.");
  // The joined passage covers pages 1 and 2.
  EXPECT_EQ(hybrid[0]["pageEnd"], 2);
  EXPECT_EQ(hybrid[1]["text"], "Mountains stand.");

  const Json limited =
      m.ok("retrieve_passages",
           {{"question", "whales"}, {"documentIds", {doc}}, {"limit", 5}, {"keywordOnly", true}});
  // keywordOnly gives the same answer as having no settings, and the request count below stays at
  // 1.
  EXPECT_EQ(limited, keyword);
  EXPECT_EQ(server.requests().size(), 1u);
  // No documents and no embedding: an empty list without an error. The cases below differ only in
  // that the question is embedded.
  EXPECT_EQ(m.ok("retrieve_passages",
                 {{"question", "whales"}, {"documentIds", Json::array()}, {"keywordOnly", true}}),
            Json::array());
  // With nothing to retrieve the question is still embedded, and its failure returned.
  struct Case {
    std::string name;
    Json args;
  };
  const std::vector<Case> nothing_to_retrieve = {
      {"no documents", {{"question", "whales"}, {"documentIds", Json::array()}}},
      {"limit 0", {{"question", "whales"}, {"documentIds", {doc}}, {"limit", 0}}},
  };
  for (const Case& c : nothing_to_retrieve) {
    SCOPED_TRACE(c.name);
    // The server keeps its earlier requests, so each case measures the increase from its own
    // starting point.
    const size_t before = server.requests().size();
    // The queued failure makes the request visible: had the command returned early with an empty
    // list, there would be no error to report.
    server.enqueue("/v1/embeddings", FakeReply::json(500, R"({"error":{"message":"down"}})"));
    const std::string error = m.error("retrieve_passages", c.args);
    EXPECT_TRUE(error.starts_with("model error: ")) << error;
    EXPECT_EQ(server.requests().size(), before + 1);
  }
  // Undoes the installation at the top, since this test has no fixture class to do it.
  llm::set_credential_store(nullptr);
}

}  // namespace
}  // namespace app_lib::commands
