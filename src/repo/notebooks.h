#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../clock.h"
#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../json_writer.h"

// Notebooks (rows of `notebooks`) and their document shelves (rows of `notebook_documents`).
namespace app_lib::repo::notebooks {

// Covers listed per notebook, at most.
inline constexpr size_t kMaxCovers = 4;

struct Notebook {
  std::string id;
  std::string title;
  int64_t created_at = 0;
  int64_t modified_at = 0;
  int64_t card_count = 0;                // live cards
  int64_t due_count = 0;                 // live cards with an unsuspended review state due by now
  int64_t document_count = 0;            // documents on the shelf
  std::vector<std::string> cover_paths;  // full paths, earliest-added documents first
  std::optional<std::string> auto_document_id;  // set on a document's automatic notebook
};

// The record as it crosses the command boundary; write_json writes the same text straight out.
Json to_json(const Notebook& notebook);
void write_json(JsonWriter& writer, const Notebook& notebook);

// Stamps the notebook's modified_at (its recently-changed time). An unknown id changes
// nothing and succeeds; callers that must know check the notebook themselves.
Status touch(const db::Connection& conn, std::string_view id, int64_t now);

// The statements list() runs: the notebooks with their card and document counts; the
// unsuspended review states due by ?1 and the live cards, both by card id, merged into due
// counts; the shelves' covers.
inline constexpr std::string_view kListSql =
    "SELECT n.id, n.title, n.created_at, n.modified_at, (SELECT count(*) FROM cards c "
    "WHERE c.notebook_id = n.id AND c.deleted_at IS NULL), (SELECT count(*) FROM "
    "notebook_documents nd WHERE nd.notebook_id = n.id), n.auto_document_id FROM "
    "notebooks n WHERE n.auto_document_id IS NULL OR EXISTS (SELECT 1 FROM cards c WHERE "
    "c.notebook_id = n.id AND c.deleted_at IS NULL) ORDER BY n.modified_at DESC";
inline constexpr std::string_view kDueSql =
    "SELECT card_id FROM review_states WHERE suspended = 0 AND "
    "due <= ?1 ORDER BY card_id";
inline constexpr std::string_view kLiveCardsSql =
    "SELECT id, notebook_id FROM cards WHERE deleted_at IS NULL "
    "ORDER BY id";
inline constexpr std::string_view kCoversSql =
    "SELECT nd.notebook_id, CASE WHEN json_valid(d.metadata) THEN CASE WHEN "
    "json_type(d.metadata, '$.cover') = 'text' THEN json_extract(d.metadata, '$.cover') "
    "END END AS cover FROM notebook_documents nd JOIN documents d ON d.id = "
    "nd.document_id WHERE cover IS NOT NULL ORDER BY d.added_at";

// The library's notebook list, most recently changed first, with every count and up to four
// cover paths. A document's automatic notebook is left out while it has no live card.
Result<std::vector<Notebook>> list(const db::Connection& conn,
                                   const std::filesystem::path& data_dir, int64_t now);

// A new ordinary notebook with the trimmed title.
Result<Notebook> create(const db::Connection& conn, std::string_view title, int64_t now);

// NotFound "notebook <id>" when absent.
Status rename(const db::Connection& conn, std::string_view id, std::string_view title, int64_t now);

// Deletes the notebook with its cards and their review history, tags and links in one
// transaction. NotFound "notebook <id>" when absent (nothing changes).
Status remove(db::Connection& conn, std::string_view id);

// The document's last notebook, while the document is still on its shelf.
Result<std::optional<Notebook>> resolve_for_document(const db::Connection& conn,
                                                     std::string_view document_id);

// The document's automatic notebook, created (with the document on its shelf) when it has
// none. `title` is the document's title as stored.
Result<Notebook> get_or_create_for_document(db::Connection& conn, std::string_view document_id,
                                            std::string_view title, int64_t now);

// Puts the document on the shelf (a pair already there is kept) and stamps the notebook.
// Unknown ids fail with the foreign-key error.
Status attach_document(const db::Connection& conn, std::string_view notebook_id,
                       std::string_view document_id, int64_t now);

// Takes the document off the shelf and stamps the notebook. Refuses the automatic notebook's
// own document; NotFound when the pair is not there.
Status detach_document(const db::Connection& conn, std::string_view notebook_id,
                       std::string_view document_id, int64_t now);

}  // namespace app_lib::repo::notebooks
