#include "search.h"

#include <unicode/uchar.h>

#include "../text.h"

namespace app_lib::repo::search {
namespace {

// The characters the unicode61 tokenizer keeps in tokens: letters, numbers, private use.
bool is_token_char(char32_t c) {
  const uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0;
}

bool has_token_char(std::string_view term) {
  size_t i = 0;
  while (i < term.size()) {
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
      if (!current.empty()) terms.push_back(std::move(current));
      current.clear();
    } else {
      current.append(s.substr(begin, i - begin));
    }
  }
  if (!current.empty()) terms.push_back(std::move(current));
  return terms;
}

}  // namespace

Json to_json(const SearchHit& hit) {
  Json out = Json::object();
  out["card"] = cards::to_json(hit.card);
  out["snippet"] = hit.snippet;
  return out;
}

Json to_json(const ContentHit& hit) {
  Json out = Json::object();
  out["documentId"] = hit.document_id;
  out["title"] = hit.title;
  out["page"] = hit.page;
  out["snippet"] = hit.snippet;
  return out;
}

std::optional<std::string> build_fts_query(std::string_view text) {
  std::string out;
  for (std::string term : split_terms(text)) {
    std::erase(term, '"');
    if (term.empty() || !has_token_char(term)) continue;
    if (!out.empty()) out += " AND ";
    out += '"';
    out += term;
    out += "\"*";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Result<std::vector<SearchHit>> search_cards(const db::Connection& conn, std::string_view query,
                                            int64_t limit) {
  const std::optional<std::string> expr = build_fts_query(query);
  if (!expr) return std::vector<SearchHit>();
  // ORDER BY rank is bm25's order, sorted inside FTS5 before the join: snippets are made only
  // for the rows returned, not for every match.
  const std::string sql = "SELECT " + std::string(cards::kColumns) +
                          ", snippet(cards_fts, -1, '[mark]', '[/mark]', '…', 12) "
                          "FROM cards_fts JOIN cards ON cards.rowid = cards_fts.rowid "
                          "WHERE cards_fts MATCH ?1 AND cards.deleted_at IS NULL "
                          "ORDER BY rank LIMIT ?2";
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind_all(*expr, limit);
  std::vector<SearchHit> hits;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row row = stmt.row();
    APP_ASSIGN(cards::Card card, cards::row_to_card(row));
    hits.push_back({std::move(card), row.text(cards::kColumnCount)});
  }
  return hits;
}

Result<std::vector<ContentHit>> search_content(const db::Connection& conn, std::string_view query,
                                               int64_t limit) {
  const std::optional<std::string> expr = build_fts_query(query);
  if (!expr) return std::vector<ContentHit>();
  return db::query_all<ContentHit>(
      conn,
      "SELECT f.document_id, d.title, f.page, "
      "snippet(document_pages_fts, 2, '[mark]', '[/mark]', '…', 14) "
      "FROM document_pages_fts f JOIN documents d ON d.id = f.document_id "
      "WHERE document_pages_fts MATCH ?1 ORDER BY rank LIMIT ?2",
      [](const db::Row& r) {
        return ContentHit{r.text(0), r.text(1), r.int64(2), r.text(3)};
      },
      *expr, limit);
}

Result<bool> is_document_indexed(const db::Connection& conn, std::string_view document_id) {
  APP_ASSIGN(const std::optional<bool> indexed,
             db::query_optional<bool>(
                 conn, "SELECT content_indexed_at IS NOT NULL FROM documents WHERE id = ?1",
                 [](const db::Row& r) { return r.flag(0); }, document_id));
  if (!indexed) return AppError::database("Query returned no rows");
  return *indexed;
}

Status index_document_pages(db::Connection& conn, std::string_view document_id,
                            const std::vector<std::pair<int64_t, std::string>>& pages,
                            int64_t now) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_pages_fts WHERE document_id = ?1", document_id));
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_pages_fts (document_id, page, content) "
                                    "VALUES (?1, ?2, ?3)"));
  for (const auto& [page, content] : pages) {
    if (text::trim(content).empty()) continue;
    insert.reset();
    insert.bind_all(document_id, page, content);
    APP_TRY(insert.run());
  }
  APP_TRY(db::execute(conn, "UPDATE documents SET content_indexed_at = ?2 WHERE id = ?1",
                      document_id, now));
  // Page rows of no document would otherwise pass silently when there is no text to store.
  if (conn.changes() == 0) return AppError::not_found("document", document_id);
  return tx.commit();
}

}  // namespace app_lib::repo::search
