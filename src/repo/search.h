#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../json_writer.h"
#include "cards.h"

// Keyword search over cards and indexed book pages, and the page index of a document.
namespace app_lib::repo::search {

struct SearchHit {
  cards::Card card;
  std::string snippet;
};

struct ContentHit {
  std::string document_id;
  std::string title;
  int64_t page = 0;
  std::string snippet;
};

void write_json(JsonWriter& w, const SearchHit& hit);
void write_json(JsonWriter& w, const ContentHit& hit);

// Each term quoted as a prefix phrase, none when it cannot match a token (only quotes, only
// punctuation).
std::vector<std::string> fts_phrases(std::string_view text);

// The phrases joined with AND; none without a phrase (blank text, only quotes, only punctuation).
std::optional<std::string> build_fts_query(std::string_view text);

Result<std::vector<SearchHit>> search_cards(const db::Connection& conn, std::string_view query,
                                            int64_t limit);
Result<std::vector<ContentHit>> search_content(const db::Connection& conn, std::string_view query,
                                               int64_t limit);

// Database error "Query returned no rows" for an unknown document.
Result<bool> is_document_indexed(const db::Connection& conn, std::string_view document_id);

// The stored text of each page of the document that has one (blank pages have none), by page.
Result<std::vector<std::pair<int64_t, std::string>>> document_page_texts(
    const db::Connection& conn, std::string_view document_id);

// Replaces the document's page rows (blank pages get none) and stamps it indexed at `now`; one
// transaction. NotFound "document <id>" when no document has the id.
Status index_document_pages(db::Connection& conn, std::string_view document_id,
                            const std::vector<std::pair<int64_t, std::string>>& pages, int64_t now);

}  // namespace app_lib::repo::search
