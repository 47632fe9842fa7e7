/*
 * Runs full-text search over cards and document pages, and maintains the page index. User text
 * becomes quoted prefix phrases in fts_phrases; the searches rank the matching rows with a filter
 * for live content, then load the hits by rowid and put them back into rank order. Row sizes, page
 * owners and deleted cards come from db::cached, and filters address rows by their position in
 * those arrays, not by rowid. index_document_pages replaces a document's pages and stamps it as
 * indexed, which is what is_document_indexed reads.
 */
#include "search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include "../db/connection_cache.h"
#include "../db/fts_rank.h"
#include "../text.h"
#include "row_documents.h"

namespace app_lib::repo::search {
namespace {

// The characters the unicode61 tokenizer keeps in tokens: letters, numbers, private use.
bool is_token_char(char32_t c) {
  // The mask has one bit set, that of the character's general category, so a single AND tests all
  // three groups: "7" passes, "-" does not.
  const uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0;
}

bool has_token_char(std::string_view term) {
  size_t i = 0;
  while (i < term.size()) {
    // next_code_point moves i past the character it decodes, which is what ends the loop.
    if (is_token_char(text::next_code_point(term, i))) return true;
  }
  return false;
}

// Splits at Unicode whitespace.
std::vector<std::string> split_terms(std::string_view s) {
  std::vector<std::string> terms;
  std::string current;
  size_t i = 0;
  while (i < s.size()) {
    const size_t begin = i;
    const char32_t c = text::next_code_point(s, i);
    if (text::is_white_space(c)) {
      // Runs of whitespace and leading blanks add no empty term. The clear after the move matters
      // because a moved-from string has no specified content.
      if (!current.empty()) terms.push_back(std::move(current));
      current.clear();
    } else {
      // Copies the original bytes of the character instead of encoding it again.
      current.append(s.substr(begin, i - begin));
    }
  }
  if (!current.empty()) terms.push_back(std::move(current));
  return terms;
}

}  // namespace

void write_json(JsonWriter& w, const SearchHit& hit) {
  w.begin_object();
  w.key("card");
  cards::write_json(w, hit.card);
  w.key("snippet").value(hit.snippet);
  w.end_object();
}

void write_json(JsonWriter& w, const ContentHit& hit) {
  w.begin_object();
  w.key("documentId").value(hit.document_id);
  w.key("title").value(hit.title);
  w.key("page").value(hit.page);
  w.key("snippet").value(hit.snippet);
  w.end_object();
}

// Quoting makes FTS5 read operators and punctuation as plain text, and the star outside the quotes
// asks for a prefix match. The input he"llo AND -- c++ gives "hello"*, "AND"* and "c++"*; the
// dashes are dropped because they hold no token character.
std::vector<std::string> fts_phrases(std::string_view text) {
  std::vector<std::string> out;
  for (std::string term : split_terms(text)) {
    // Quotes go first, since one left inside would end the phrase early; a term made only of
    // quotes is then empty and skipped.
    std::erase(term, '"');
    if (term.empty() || !has_token_char(term)) continue;
    out.push_back('"' + term + "\"*");
  }
  return out;
}

std::optional<std::string> build_fts_query(std::string_view text) {
  return db::join_phrases(fts_phrases(text), " AND ");
}

namespace {

// Both searches rank by bm25 in db/fts_rank over the index's row sizes kept per connection; the
// ranking reads snippets for the rows that enter the best so far, then the hits load by rowid.

constexpr std::string_view kPageIndexTables[] = {"document_pages_fts_docsize"};
// The tables each cached value is read from, handed to db::cached with it. A docsize table is the
// FTS5 shadow table with one row per indexed row.
constexpr std::string_view kCardSizesTables[] = {"cards_fts_docsize"};
constexpr std::string_view kCardsTables[] = {"cards"};

// The page index's rows with the document of each.
struct PageIndexRows {
  // Parallel by position: row i of sizes and row i of documents are the same page.
  db::FtsRowSizes sizes;
  RowDocuments documents;
};

Result<PageIndexRows> read_page_index(const db::Connection& conn) {
  PageIndexRows out;
  APP_ASSIGN(out.sizes, db::read_fts_row_sizes(conn, "document_pages_fts"));
  // The row number is ignored because add appends. The rows therefore have to arrive once each and
  // in the order of sizes, or pages would be assigned to the wrong documents.
  APP_TRY(db::for_each_fts_row(
      conn, "document_pages_fts", "document_id", out.sizes,
      [&](size_t, const db::Row& row) { out.documents.add(row.text_view(1)); }));
  return out;
}

// Rowids of the cards deleted softly, ascending.
Result<std::vector<int64_t>> read_deleted_cards(const db::Connection& conn) {
  // The ORDER BY is required: search_cards looks rowids up in this list by binary search.
  return db::query_all<int64_t>(
      conn, "SELECT rowid FROM cards WHERE deleted_at IS NOT NULL ORDER BY rowid",
      [](const db::Row& r) { return r.int64(0); });
}

// A negative limit reads every match, as SQLite's LIMIT does.
size_t row_limit(int64_t limit) {
  return limit < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(limit);
}

// Reads the rows of `sql` (?1 the ranked rowids as a JSON array; the rowid in its last column)
// and makes them hits in the ranking's order; a row gone meanwhile is left out.
template <typename Hit, typename Map>
Result<std::vector<Hit>> in_rank_order(const db::Connection& conn, const std::string& sql,
                                       const std::vector<db::RankedRow>& ranked, int rowid_column,
                                       Map map) {
  // SQLite returns the rows of an IN list in its own order, so each hit goes into the slot of its
  // rank. With ranked rowids 7, 3, 9 and rows arriving as 3, 7, slot 1 is filled, then slot 0;
  // slot 2 stays empty and the result is 7, 3.
  std::vector<std::optional<Hit>> slots(ranked.size());
  std::unordered_map<int64_t, size_t> place;
  for (size_t i = 0; i < ranked.size(); ++i) place.emplace(ranked[i].rowid, i);
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind(1, db::rowid_array(ranked));
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row row = stmt.row();
    const auto it = place.find(row.int64(rowid_column));
    if (it == place.end()) continue;
    // A row that cannot be read fails the whole search, unlike a missing row, which only leaves
    // its slot empty.
    APP_ASSIGN(Hit hit, map(row, ranked[it->second]));
    slots[it->second] = std::move(hit);
  }
  std::vector<Hit> out;
  out.reserve(slots.size());
  for (std::optional<Hit>& hit : slots) {
    if (hit) out.push_back(std::move(*hit));
  }
  return out;
}

}  // namespace

Result<std::vector<SearchHit>> search_cards(const db::Connection& conn, std::string_view query,
                                            int64_t limit) {
  const std::vector<std::string> phrases = fts_phrases(query);
  // Text without a usable term finds nothing and is no error; the database is not queried.
  if (phrases.empty()) return std::vector<SearchHit>();
  APP_ASSIGN(const std::shared_ptr<const db::FtsRowSizes> sizes,
             db::cached<db::FtsRowSizes>(conn, "card_sizes", kCardSizesTables, [&] {
               return db::read_fts_row_sizes(conn, "cards_fts");
             }));
  // Cached apart from the sizes because it depends on another table: a soft delete is a change in
  // cards.
  APP_ASSIGN(const std::shared_ptr<const std::vector<int64_t>> deleted,
             db::cached<std::vector<int64_t>>(conn, "deleted_cards", kCardsTables,
                                              [&] { return read_deleted_cards(conn); }));
  // Filtering during ranking, not afterwards, keeps deleted cards from using up places within the
  // limit. `row` is a position in sizes, so it is turned into a rowid first.
  const db::FtsRowFilter live = [&](size_t row) {
    return !std::binary_search(deleted->begin(), deleted->end(), sizes->rowids[row]);
  };
  // Column -1 lets FTS5 choose the column for the snippet, which spans at most 12 tokens.
  APP_ASSIGN(const std::vector<db::RankedRow> ranked,
             db::rank_all_phrases(conn, "cards_fts", phrases, *sizes, row_limit(limit), live,
                                  "snippet(cards_fts, -1, '[mark]', '[/mark]', '…', 12)"));
  // deleted_at is tested again on the rows as they are now. The rowid comes after the card
  // columns, hence its index kColumnCount.
  return in_rank_order<SearchHit>(
      conn,
      "SELECT " + std::string(cards::kColumns) +
          ", rowid FROM cards WHERE rowid IN (SELECT value FROM json_each(?1)) AND "
          "deleted_at IS NULL",
      ranked, cards::kColumnCount,
      [](const db::Row& row, const db::RankedRow& r) -> Result<SearchHit> {
        APP_ASSIGN(cards::Card card, cards::row_to_card(row));
        // extra carries the snippet that was computed during ranking.
        return SearchHit{std::move(card), r.extra};
      });
}

Result<std::vector<ContentHit>> search_content(const db::Connection& conn, std::string_view query,
                                               int64_t limit) {
  const std::vector<std::string> phrases = fts_phrases(query);
  if (phrases.empty()) return std::vector<ContentHit>();
  APP_ASSIGN(const std::shared_ptr<const PageIndexRows> index,
             db::cached<PageIndexRows>(conn, "page_index", kPageIndexTables,
                                       [&] { return read_page_index(conn); }));
  // Pages of a document that no longer exists are never hits.
  APP_ASSIGN(const std::vector<std::string> live_ids,
             db::query_all<std::string>(conn, "SELECT id FROM documents",
                                        [](const db::Row& r) { return r.text(0); }));
  // One flag per distinct document, so the filter below needs only two array lookups per page
  // instead of comparing id strings.
  const std::vector<char> live = index->documents.named_by(live_ids);
  const db::FtsRowFilter keep = [&](size_t row) { return live[index->documents.of(row)] != 0; };
  APP_ASSIGN(
      const std::vector<db::RankedRow> ranked,
      db::rank_all_phrases(conn, "document_pages_fts", phrases, index->sizes, row_limit(limit),
                           keep, "snippet(document_pages_fts, 2, '[mark]', '[/mark]', '…', 14)"));
  // The join supplies the title and also drops pages whose document is gone. Column 3 is the rowid
  // that in_rank_order matches on.
  return in_rank_order<ContentHit>(
      conn,
      "SELECT f.document_id, d.title, f.page, f.rowid FROM document_pages_fts f JOIN documents d "
      "ON d.id = f.document_id WHERE f.rowid IN (SELECT value FROM json_each(?1))",
      ranked, 3, [](const db::Row& row, const db::RankedRow& r) -> Result<ContentHit> {
        return ContentHit{row.text(0), row.text(1), row.int64(2), r.extra};
      });
}

Result<bool> is_document_indexed(const db::Connection& conn, std::string_view document_id) {
  APP_ASSIGN(const std::optional<bool> indexed,
             db::query_optional<bool>(
                 conn, "SELECT content_indexed_at IS NOT NULL FROM documents WHERE id = ?1",
                 [](const db::Row& r) { return r.flag(0); }, document_id));
  // An unknown document is an error, not "false", so callers can tell it from one that has not
  // been indexed yet.
  if (!indexed) return AppError::database("Query returned no rows");
  return *indexed;
}

Result<std::vector<std::pair<int64_t, std::string>>> document_page_texts(
    const db::Connection& conn, std::string_view document_id) {
  // Blank pages are not stored, so page numbers can have gaps. An unknown document gives an empty
  // list, not an error.
  return db::query_all<std::pair<int64_t, std::string>>(
      conn, "SELECT page, content FROM document_pages_fts WHERE document_id = ?1 ORDER BY page",
      [](const db::Row& r) {
        return std::pair{r.int64(0), r.text(1)};
      },
      document_id);
}

Status index_document_pages(db::Connection& conn, std::string_view document_id,
                            const std::vector<std::pair<int64_t, std::string>>& pages,
                            int64_t now) {
  // Delete, inserts and stamp share one transaction, so a failed run does not commit a half-filled
  // index or a stamp without its pages.
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_pages_fts WHERE document_id = ?1", document_id));
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_pages_fts (document_id, page, content) "
                                    "VALUES (?1, ?2, ?3)"));
  for (const auto& [page, content] : pages) {
    // Only the test uses the trimmed text; the page is stored with its whitespace.
    if (text::trim(content).empty()) continue;
    insert.reset();
    insert.bind_all(document_id, page, content);
    APP_TRY(insert.run());
  }
  // Stamped even if no page had text, so a document of blank pages still counts as indexed.
  APP_TRY(db::execute(conn, "UPDATE documents SET content_indexed_at = ?2 WHERE id = ?1",
                      document_id, now));
  // Page rows of no document would otherwise pass silently when there is no text to store.
  if (conn.changes() == 0) return AppError::not_found("document", document_id);
  return tx.commit();
}

}  // namespace app_lib::repo::search
