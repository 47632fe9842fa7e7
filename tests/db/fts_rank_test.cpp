#include "db/fts_rank.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace app_lib::db {
namespace {

Connection memory_db() {
  auto conn = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn);
  return std::move(*conn);
}

// Skewed word counts and lengths, so that the scores tell most rows apart; a few rows repeat
// others, so that ties occur too.
std::string random_text(std::mt19937& rng) {
  const char* words[] = {"sea",  "seal", "tide", "tidal", "rock", "state-of-the-art",
                         "wave", "Salt"};
  std::string out;
  const size_t n = 1 + rng() % 30;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += words[std::min<size_t>(rng() % 8, rng() % 8)];
  }
  return out;
}

struct FtsTable {
  std::string name;
  std::string create;
  std::string insert;  // ?1, ?2, ?3: texts; ?4: a label for the unindexed column
};

const FtsTable kFtsTables[] = {
    {"one", "CREATE VIRTUAL TABLE one USING fts5(label UNINDEXED, content)",
     "INSERT INTO one (label, content) VALUES (?4, ?1)"},
    {"three", "CREATE VIRTUAL TABLE three USING fts5(a, label UNINDEXED, b, c)",
     "INSERT INTO three (a, label, b, c) VALUES (?1, ?4, ?2, ?3)"},
};

void fill(const Connection& conn, const FtsTable& table, int rows) {
  ASSERT_TRUE(execute(conn, table.create));
  std::mt19937 rng(7);
  std::string previous = "sea";
  for (int i = 0; i < rows; ++i) {
    const std::string a = i % 17 == 0 ? previous : random_text(rng);
    const std::string b = i % 4 == 0 ? std::string() : random_text(rng);
    ASSERT_TRUE(execute(conn, table.insert, a, b, random_text(rng), "x" + std::to_string(i)));
    previous = a;
  }
  ASSERT_TRUE(execute(conn, "DELETE FROM " + table.name + " WHERE rowid % 23 = 0"));
}

struct Expected {
  int64_t rowid;
  double score;
  std::string snippet;
};

std::string snippet_of(const FtsTable& table) {
  return "snippet(" + table.name + ", -1, '[', ']', '…', 6)";
}

std::vector<Expected> bm25_order(const Connection& conn, const FtsTable& table,
                                 const std::string& match, const char* where, int64_t limit) {
  auto rows = query_all<Expected>(
      conn,
      "SELECT rowid, bm25(" + table.name + "), " + snippet_of(table) + " FROM " + table.name +
          " WHERE " + table.name + " MATCH ?1" + where + " ORDER BY bm25(" + table.name +
          "), rowid LIMIT ?2",
      [](const Row& r) {
        return Expected{r.int64(0), r.real(1), r.text(2)};
      },
      match, limit);
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<Expected>();
}

// The ranking is bm25()'s: the same rows in the same order with the very same scores.
void expect_bm25s(const Result<std::vector<RankedRow>>& ranked, const std::vector<Expected>& want) {
  ASSERT_TRUE(ranked) << ranked.error().text();
  ASSERT_EQ(ranked->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*ranked)[i].rowid, want[i].rowid) << i;
    EXPECT_EQ((*ranked)[i].score, want[i].score) << i;
  }
}

// Same rows, same order and the very same scores as bm25(), with and without a filter, for rows
// holding all phrases (with their snippets) and any phrase.
TEST(FtsRank, AnswersBm25sOrderAndScores) {
  struct Case {
    std::vector<std::string> phrases;
    bool any;
  };
  const Case cases[] = {
      {{R"("sea"*)"}, false},
      {{R"("tid"*)"}, true},
      {{R"("sea"*)", R"("rock"*)"}, false},
      {{R"("state-of-the-art"*)", R"("salt"*)", R"("wave"*)"}, false},
      {{R"("sea"*)", R"("sea"*)"}, false},
      {{R"("sea"*)", R"("tide"*)", R"("sea"*)", R"("nowhere"*)"}, true},
      {{R"("state-of-the"*)", R"("wave"*)"}, true},
      // A rare phrase among common ones, and one whose rows are all in the others' rows.
      {{R"("salt"*)", R"("sea"*)", R"("tidal"*)", R"("s"*)"}, true},
      {{R"("state-of-the-art"*)", R"("rock"*)", R"("state"*)"}, true},
  };
  for (const FtsTable& table : kFtsTables) {
    const Connection conn = memory_db();
    fill(conn, table, 600);
    auto sizes = read_fts_row_sizes(conn, table.name);
    ASSERT_TRUE(sizes);
    // Kept across the cases, so that later ones find some of their phrases already read; the
    // second reads a prefix phrase of one token from its terms' rows.
    const FtsPhraseRows known;
    const FtsPhraseRows by_terms("unicode61");
    const FtsPhraseRows in_memory("unicode61", FtsPhraseRows::Terms::kInMemory);
    for (const Case& c : cases) {
      for (const bool filtered : {false, true}) {
        std::string match;
        for (const std::string& phrase : c.phrases) {
          if (!match.empty()) match += c.any ? " OR " : " AND ";
          match += phrase;
        }
        SCOPED_TRACE(table.name + " " + match + (filtered ? " filtered" : ""));
        const FtsRowSizes& s = *sizes;
        const FtsRowFilter keep = [&s](size_t row) { return s.rowids[row] % 3 != 0; };
        const FtsRowFilter chosen = filtered ? keep : nullptr;
        const auto want = bm25_order(conn, table, match, filtered ? " AND rowid % 3 != 0" : "", 40);
        EXPECT_FALSE(want.empty());
        // Any phrase: read afresh, then with what was kept of the phrases, twice, then the same
        // by terms, then from the term index.
        for (int pass = 0; pass < (c.any ? 6 : 1); ++pass) {
          SCOPED_TRACE(pass);
          const FtsPhraseRows* kept = pass == 0  ? nullptr
                                      : pass < 3 ? &known
                                      : pass < 5 ? &by_terms
                                                 : &in_memory;
          auto ranked = c.any ? rank_any_phrase(conn, table.name, c.phrases, s, 40, chosen, kept)
                              : rank_all_phrases(conn, table.name, c.phrases, s, 40, chosen,
                                                 snippet_of(table));
          ASSERT_TRUE(ranked) << ranked.error().text();
          ASSERT_EQ(ranked->size(), want.size());
          for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ((*ranked)[i].rowid, want[i].rowid) << i;
            EXPECT_EQ((*ranked)[i].score, want[i].score) << i;
            EXPECT_EQ(s.rowids[(*ranked)[i].row], want[i].rowid) << i;
            EXPECT_EQ((*ranked)[i].extra, c.any ? "" : want[i].snippet) << i;
          }
        }
      }
    }
  }
}

// Words of every frequency (in nearly every row down to a few rows), so that most rows hold only
// common words that add almost nothing, and rows repeated so that equal scores meet at the cut.
const FtsTable kByFrequency = {"f", "CREATE VIRTUAL TABLE f USING fts5(label UNINDEXED, content)",
                               "INSERT INTO f (label, content) VALUES (?2, ?1)"};

void fill_by_frequency(const Connection& conn, int rows) {
  ASSERT_TRUE(execute(conn, kByFrequency.create));
  const std::pair<const char*, unsigned> words[] = {{"bay", 95},   {"bayou", 60}, {"cove", 30},
                                                    {"coral", 12}, {"reef", 4},   {"atoll", 1}};
  std::mt19937 rng(11);
  std::string previous = "bay";
  for (int i = 0; i < rows; ++i) {
    std::string text;
    if (i % 13 == 0) {
      text = previous;
    } else {
      for (const auto& [word, percent] : words) {
        const unsigned times = 1 + rng() % 3;
        for (unsigned t = 0; t < times && rng() % 100 < percent; ++t)
          text += std::string(word) + " ";
      }
      for (unsigned pad = rng() % 12; pad > 0; --pad) text += "pad ";
    }
    ASSERT_TRUE(execute(conn, kByFrequency.insert, text, "x" + std::to_string(i)));
    previous = text;
  }
}

// The best of rows holding any phrase, at short and long limits that cut among common and rare
// phrases' rows, equal to bm25()'s order and scores.
TEST(FtsRank, AnyPhraseCutsAsBm25) {
  const Connection conn = memory_db();
  fill_by_frequency(conn, 900);
  auto sizes = read_fts_row_sizes(conn, "f");
  ASSERT_TRUE(sizes);
  struct Case {
    std::string name;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"rare among common", {R"("bay"*)", R"("atoll"*)", R"("bayou"*)"}},
      {"common only", {R"("bay")", R"("bayou")"}},
      {"every frequency", {R"("cove"*)", R"("reef"*)", R"("bay")", R"("coral"*)", R"("atoll"*)"}},
      {"a prefix over two words", {R"("ba"*)", R"("reef"*)"}},
      {"repeated rare phrase", {R"("reef"*)", R"("cove"*)", R"("reef"*)"}},
      {"rarest alone", {R"("atoll"*)"}},
  };
  const FtsRowSizes& s = *sizes;
  const FtsRowFilter odd = [&s](size_t row) { return s.rowids[row] % 2 == 1; };
  const FtsPhraseRows by_terms("unicode61");
  const FtsPhraseRows in_memory("unicode61", FtsPhraseRows::Terms::kInMemory);
  for (const Case& c : cases) {
    for (const int64_t limit : {1, 7, 40, 400}) {
      for (const bool filtered : {false, true}) {
        SCOPED_TRACE(c.name + " limit " + std::to_string(limit) + (filtered ? " odd rows" : ""));
        const auto want = bm25_order(conn, kByFrequency, *join_phrases(c.phrases, " OR "),
                                     filtered ? " AND rowid % 2 = 1" : "", limit);
        ASSERT_FALSE(want.empty());
        for (const FtsPhraseRows* kept :
             {static_cast<const FtsPhraseRows*>(nullptr), &by_terms, &in_memory}) {
          auto ranked = rank_any_phrase(conn, "f", c.phrases, s, static_cast<size_t>(limit),
                                        filtered ? odd : nullptr, kept);
          ASSERT_TRUE(ranked) << ranked.error().text();
          ASSERT_EQ(ranked->size(), want.size());
          for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ((*ranked)[i].rowid, want[i].rowid) << i;
            EXPECT_EQ((*ranked)[i].score, want[i].score) << i;
          }
        }
      }
    }
  }
}

// Two indexed columns and an unindexed one that holds the words asked for, words of every
// frequency (capitals and accents among them), so that the common ones are left unread and
// counted in the rows' text.
const FtsTable kCounted = {"u", "CREATE VIRTUAL TABLE u USING fts5(a, note UNINDEXED, b)",
                           "INSERT INTO u (a, note, b) VALUES (?1, ?2, ?3)"};

void fill_counted(const Connection& conn, int rows) {
  ASSERT_TRUE(execute(conn, kCounted.create));
  const std::pair<const char*, unsigned> words[] = {{"bay", 90},   {"Bayou", 60}, {"cove", 30},
                                                    {"coral", 12}, {"reef", 4},   {"ÉCUME", 3},
                                                    {"atoll", 1}};
  std::mt19937 rng(5);
  const auto text = [&] {
    std::string out;
    for (const auto& [word, percent] : words) {
      for (unsigned t = 0, times = 1 + rng() % 3; t < times && rng() % 100 < percent; ++t)
        out += std::string(word) + " ";
    }
    for (unsigned pad = rng() % 9; pad > 0; --pad) out += "pad ";
    return out;
  };
  for (int i = 0; i < rows; ++i) {
    const std::string a = text();
    ASSERT_TRUE(execute(conn, kCounted.insert, a, "bay reef atoll écume cove", text()));
  }
  ASSERT_TRUE(execute(conn, "DELETE FROM u WHERE rowid % 29 = 0"));
}

// Phrases left unread and counted row by row rank as the phrases read in full and as bm25().
TEST(FtsRank, UnreadPhrasesRankAsRead) {
  const Connection conn = memory_db();
  fill_counted(conn, 1200);
  auto sizes = read_fts_row_sizes(conn, "u");
  ASSERT_TRUE(sizes);
  struct Case {
    std::string name;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"rare beside a prefix over two common words", {R"("atoll"*)", R"("bay"*)"}},
      {"rare first, common last", {R"("reef"*)", R"("cove"*)", R"("bayou"*)", R"("bay")"}},
      {"folded words", {R"("Écume"*)", R"("BAYOU"*)", R"("coral"*)"}},
      {"a short prefix", {R"("co"*)", R"("atoll"*)"}},
      {"repeated", {R"("reef"*)", R"("bay"*)", R"("reef"*)", R"("bay"*)"}},
  };
  const FtsRowSizes& s = *sizes;
  const FtsRowFilter even = [&s](size_t row) { return s.rowids[row] % 2 == 0; };
  const FtsPhraseRows::ReadAhead none{0, 0};
  const FtsPhraseRows kept("unicode61", none);  // across the cases
  const FtsPhraseRows in_memory("unicode61", FtsPhraseRows::Terms::kInMemory);
  size_t unread = 0;
  size_t counted = 0;
  for (const Case& c : cases) {
    for (const int64_t limit : {1, 9, 40}) {
      for (const bool filtered : {false, true}) {
        SCOPED_TRACE(c.name + " limit " + std::to_string(limit) + (filtered ? " even rows" : ""));
        const auto want = bm25_order(conn, kCounted, *join_phrases(c.phrases, " OR "),
                                     filtered ? " AND rowid % 2 = 0" : "", limit);
        ASSERT_FALSE(want.empty());
        const FtsPhraseRows fresh("unicode61", none);
        const FtsPhraseRows ahead("unicode61");
        for (const FtsPhraseRows* rows : {&fresh, &kept, &ahead, &in_memory}) {
          auto ranked = rank_any_phrase(conn, "u", c.phrases, s, static_cast<size_t>(limit),
                                        filtered ? even : nullptr, rows);
          ASSERT_TRUE(ranked) << ranked.error().text();
          ASSERT_EQ(ranked->size(), want.size());
          for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ((*ranked)[i].rowid, want[i].rowid) << i;
            EXPECT_EQ((*ranked)[i].score, want[i].score) << i;
          }
        }
        unread += fresh.counts().phrases_unread;
        counted += fresh.counts().rows_counted;
      }
    }
  }
  // The rankings above left phrases unread and counted them in rows.
  EXPECT_GT(unread, 0u);
  EXPECT_GT(counted, 0u);
  // The term index ranked without the vocabulary; the unindexed column's words are not in it.
  EXPECT_EQ(in_memory.counts().prefixes_listed, 0u);
  ASSERT_TRUE(execute(conn, "CREATE VIRTUAL TABLE u_vocab USING fts5vocab(u, row)"));
  auto terms = query_optional<std::pair<int64_t, int64_t>>(
      conn, "SELECT count(*), sum(doc) FROM u_vocab",
      [](const Row& r) { return std::pair(r.int64(0), r.int64(1)); });
  ASSERT_TRUE(terms && *terms);
  EXPECT_EQ(in_memory.counts().index_terms, static_cast<size_t>((*terms)->first));
  EXPECT_EQ(in_memory.counts().index_postings, static_cast<size_t>((*terms)->second));
}

// A book's passages live in a file: many rows are read on connections beside the caller's, and
// not while the caller has a transaction open, whose rows those connections cannot see.
TEST(FtsRank, ManyRowsInAFileRankAsBm25WithATransactionOpenOrNot) {
  const testing::TempDir dir;
  auto opened = Connection::open((dir.path() / "passages.db").string(),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(opened);
  const Connection& conn = *opened;
  ASSERT_TRUE(execute(conn, "PRAGMA journal_mode = WAL"));
  ASSERT_TRUE(execute(conn, "BEGIN"));
  fill_by_frequency(conn, 20000);
  ASSERT_TRUE(execute(conn, "COMMIT"));
  const std::vector<std::vector<std::string>> questions = {
      {R"("bay"*)", R"("reef"*)"}, {R"("ba"*)", R"("atoll"*)"}, {R"("cove"*)", R"("bayou")"}};
  for (const bool open_transaction : {false, true}) {
    if (open_transaction) {
      // Rows only this connection sees, made to rank first.
      ASSERT_TRUE(execute(conn, "BEGIN"));
      for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(execute(conn, kByFrequency.insert, "reef reef reef atoll atoll bayou", "new"));
    }
    auto sizes = read_fts_row_sizes(conn, "f");
    ASSERT_TRUE(sizes);
    const FtsPhraseRows rows("unicode61");
    // Made outside a transaction only: what is kept with these sizes ends with the transaction.
    const FtsPhraseRows in_memory("unicode61", FtsPhraseRows::Terms::kInMemory);
    for (const auto& phrases : questions) {
      SCOPED_TRACE(*join_phrases(phrases, " OR ") + (open_transaction ? " in a transaction" : ""));
      const auto want = bm25_order(conn, kByFrequency, *join_phrases(phrases, " OR "), "", 40);
      ASSERT_EQ(want.size(), 40u);
      for (const FtsPhraseRows* kept : {&rows, &in_memory}) {
        expect_bm25s(rank_any_phrase(conn, "f", phrases, *sizes, 40, nullptr, kept), want);
      }
    }
    EXPECT_GE(rows.counts().rows_read, 16384u);
    EXPECT_EQ(in_memory.counts().index_terms > 0, !open_transaction);
  }
  ASSERT_TRUE(execute(conn, "ROLLBACK"));
}

TEST(FtsRank, LimitsNoMatchesAndStaleSizes) {
  const Connection conn = memory_db();
  fill(conn, kFtsTables[0], 50);
  auto sizes = read_fts_row_sizes(conn, "one");
  ASSERT_TRUE(sizes);
  const std::vector<std::string> sea = {R"("sea"*)"};
  const std::vector<std::string> nowhere = {R"("sea"*)", R"("nowhere"*)"};
  auto none = rank_all_phrases(conn, "one", nowhere, *sizes, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto zero = rank_all_phrases(conn, "one", sea, *sizes, 0);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  auto three = rank_all_phrases(conn, "one", sea, *sizes, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);

  ASSERT_TRUE(execute(conn, "INSERT INTO one (label, content) VALUES ('new', 'sea')"));
  auto stale = rank_all_phrases(conn, "one", sea, *sizes, 10);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "database error: the full-text row sizes are out of date");
  auto bad = rank_all_phrases(conn, "one", std::vector<std::string>{R"("sea)"}, *sizes, 10);
  EXPECT_FALSE(bad);
  // Any phrase: a phrase in no row, a stale read and a malformed phrase.
  for (const FtsPhraseRows& known : {FtsPhraseRows(), FtsPhraseRows("unicode61")}) {
    const std::vector<std::string> absent = {R"("nowhere"*)"};
    auto nothing = rank_any_phrase(conn, "one", absent, *sizes, 10, {}, &known);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
    auto stale_any = rank_any_phrase(conn, "one", sea, *sizes, 10, {}, &known);
    ASSERT_FALSE(stale_any);
    EXPECT_EQ(stale_any.error().text(), "database error: the full-text row sizes are out of date");
    EXPECT_FALSE(rank_any_phrase(conn, "one", std::vector<std::string>{R"("sea)"}, *sizes, 10));
  }
}

// The term index counts a word's instances in a row however many there are, and a ranking from
// it sees rows added or removed since the sizes were read as stale.
TEST(FtsRank, TermIndexCountsEveryInstanceAndSeesStaleRows) {
  const Connection conn = memory_db();
  ASSERT_TRUE(execute(conn, kByFrequency.create));
  const auto repeated = [](const char* word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += std::string(word) + " ";
    return out;
  };
  // Instances on either side of what one byte holds, beside rows of a few.
  for (const int times : {1, 2, 254, 255, 256, 300, 3, 1000}) {
    ASSERT_TRUE(
        execute(conn, kByFrequency.insert, repeated("reef", times) + "bay", std::to_string(times)));
    ASSERT_TRUE(
        execute(conn, kByFrequency.insert, repeated("bay", times % 7 + 1) + "reefs", "pad"));
  }
  auto sizes = read_fts_row_sizes(conn, "f");
  ASSERT_TRUE(sizes);
  const FtsPhraseRows in_memory("unicode61", FtsPhraseRows::Terms::kInMemory);
  const std::vector<std::vector<std::string>> questions = {
      {R"("reef"*)"}, {R"("reef")", R"("bay"*)"}, {R"("re"*)", R"("ba"*)"}};
  for (const auto& phrases : questions) {
    SCOPED_TRACE(*join_phrases(phrases, " OR "));
    const auto want = bm25_order(conn, kByFrequency, *join_phrases(phrases, " OR "), "", 40);
    expect_bm25s(rank_any_phrase(conn, "f", phrases, *sizes, 40, nullptr, &in_memory), want);
  }
  EXPECT_GT(in_memory.counts().index_terms, 0u);

  struct Case {
    const char* name;
    const char* change;
  };
  const Case stale_cases[] = {
      {"a row added", "INSERT INTO f (label, content) VALUES ('new', 'atoll')"},
      {"a row removed", "DELETE FROM f WHERE rowid = 3"},
      {"the first row removed", "DELETE FROM f WHERE rowid = 1"},
  };
  for (const Case& c : stale_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(execute(conn, c.change));
    const FtsPhraseRows fresh("unicode61", FtsPhraseRows::Terms::kInMemory);
    auto ranked = rank_any_phrase(conn, "f", questions.front(), *sizes, 40, nullptr, &fresh);
    ASSERT_FALSE(ranked);
    EXPECT_EQ(ranked.error().text(), "database error: the full-text row sizes are out of date");
    auto again = read_fts_row_sizes(conn, "f");
    ASSERT_TRUE(again);
    sizes = std::move(again);
  }
  // A row put back in a gap just before the first row of the second of the four rowid ranges
  // that the index is made from.
  const size_t second = (sizes->size() - 1) / 4;
  const int64_t gap = sizes->rowids[second];
  ASSERT_EQ(sizes->rowids[second + 1], gap + 1);
  ASSERT_TRUE(execute(conn, "DELETE FROM f WHERE rowid = ?1", gap));
  sizes = read_fts_row_sizes(conn, "f");
  ASSERT_TRUE(sizes);
  ASSERT_TRUE(
      execute(conn, "INSERT INTO f (rowid, label, content) VALUES (?1, 'back', 'bay')", gap));
  const FtsPhraseRows fresh("unicode61", FtsPhraseRows::Terms::kInMemory);
  auto ranked = rank_any_phrase(conn, "f", questions.front(), *sizes, 40, nullptr, &fresh);
  ASSERT_FALSE(ranked);
  EXPECT_EQ(ranked.error().text(), "database error: the full-text row sizes are out of date");
}

// A row's index is found by its rowid however the rowids run: from one, with gaps, sparse, and
// none for a rowid past either end or in a gap.
TEST(FtsRank, RowSizesFindRowsByRowid) {
  struct Case {
    const char* name;
    std::vector<int64_t> rowids;  // inserted, ascending
    std::vector<int64_t> absent;
  };
  const Case cases[] = {
      {"dense", {1, 2, 3, 4, 5}, {0, 6, -1}},
      {"gaps", {3, 4, 7, 9, 10, 11}, {1, 2, 5, 6, 8, 12}},
      {"negative and sparse", {-5, 2, 1'000'000, 1'000'001}, {-6, -4, 0, 3, 999'999, 1'000'002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Connection conn = memory_db();
    ASSERT_TRUE(execute(conn, "CREATE VIRTUAL TABLE t USING fts5(content)"));
    for (const int64_t rowid : c.rowids) {
      ASSERT_TRUE(execute(conn, "INSERT INTO t (rowid, content) VALUES (?1, 'sea')", rowid));
    }
    auto sizes = read_fts_row_sizes(conn, "t");
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->rowids, c.rowids);
    for (size_t i = 0; i < c.rowids.size(); ++i) EXPECT_EQ(sizes->find(c.rowids[i]), i);
    for (const int64_t rowid : c.absent) EXPECT_FALSE(sizes->find(rowid)) << rowid;
  }
}

// A matching row in a gap of the rowids that the sizes were read without is as stale as one
// past the last.
TEST(FtsRank, RowInAGapIsStale) {
  const Connection conn = memory_db();
  fill(conn, kFtsTables[0], 50);  // rowids 23 and 46 are deleted
  auto sizes = read_fts_row_sizes(conn, "one");
  ASSERT_TRUE(sizes);
  ASSERT_TRUE(execute(conn, "INSERT INTO one (rowid, label, content) VALUES (23, 'new', 'sea')"));
  const std::vector<std::string> sea = {R"("sea"*)"};
  const std::string stale = "database error: the full-text row sizes are out of date";
  auto all = rank_all_phrases(conn, "one", sea, *sizes, 10);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().text(), stale);
  for (const FtsPhraseRows& known : {FtsPhraseRows(), FtsPhraseRows("unicode61"),
                                     FtsPhraseRows("unicode61", FtsPhraseRows::Terms::kInMemory)}) {
    auto any = rank_any_phrase(conn, "one", sea, *sizes, 10, {}, &known);
    ASSERT_FALSE(any);
    EXPECT_EQ(any.error().text(), stale);
  }
}

}  // namespace
}  // namespace app_lib::db
