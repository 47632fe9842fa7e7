#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../json_writer.h"

// The library's documents: rows of `documents`, their stored copies in `documents/` and
// their covers in `covers/` of the data directory.
namespace app_lib::repo::documents {

// The columns every document query reads, in this order; list queries add `card_count`.
inline constexpr std::string_view kColumns =
    "id, kind, title, authors, file_hash, file_name, page_count, added_at, last_opened_at, "
    "metadata, reading_position, content_indexed_at";

struct Document {
  std::string id;
  std::string kind;  // "pdf" or "epub"
  std::string title;
  std::optional<std::string> authors;
  std::string file_hash;  // SHA-256 of the content, lower-case hex
  std::string file_name;  // name of the stored copy: <file_hash>.<kind>
  std::optional<int64_t> page_count;
  int64_t added_at = 0;
  std::optional<int64_t> last_opened_at;
  std::optional<std::string> reading_position;
  std::optional<int64_t> content_indexed_at;
  int64_t card_count = 0;                 // live cards, when the query counts them; else 0
  std::string file_path;                  // <data dir>/documents/<file_name>
  std::optional<std::string> cover_path;  // <data dir>/covers/<cover>, null without a cover
};

struct ImportOutcome {
  Document document;
  bool duplicate = false;  // the content was already in the library; `document` is that record
};

// The record as it crosses the command boundary.
void write_json(JsonWriter& w, const Document& doc);
Json to_json(const Document& doc);
Json to_json(const ImportOutcome& outcome);

// True iff `name` names a file directly inside a folder: not empty, no separator, not "." or
// "..". Names read from the database pass this before they are joined to a folder.
bool is_plain_file_name(std::string_view name);

// Whether the name is one the library gives a stored copy: the SHA-256 of its content in
// lower-case hex, a dot and "pdf" or "epub".
bool is_content_name(std::string_view name);

// The cover's file name held by a metadata text: its "cover" member when the text is a JSON
// object with a string "cover" that is a plain file name; otherwise none, never an error.
std::optional<std::string> cover_name(const std::optional<std::string>& metadata);

// One row of kColumns (and, when `with_card_count`, a 13th column `card_count`).
Document row_to_document(const db::Row& row, const std::filesystem::path& data_dir,
                         bool with_card_count = false);

// NotFound "document <id>" when absent. cardCount is 0.
Result<Document> get(const db::Connection& conn, const std::filesystem::path& data_dir,
                     std::string_view id);

// Imports one file by path: hashes it while copying it into a temporary file in `documents/`,
// then either drops the copy (content already imported: the existing record, duplicate true)
// or moves it into place as <hash>.<kind> and inserts the row.
Result<ImportOutcome> import(const db::Connection& conn, const std::filesystem::path& data_dir,
                             const std::string& path);

// The whole library, newest first, with live-card counts over every notebook.
Result<std::vector<Document>> list(const db::Connection& conn,
                                   const std::filesystem::path& data_dir);

// The documents on a notebook's shelf, oldest added first, with that notebook's live-card
// counts. An unknown notebook has none.
Result<std::vector<Document>> list_for_notebook(const db::Connection& conn,
                                                const std::filesystem::path& data_dir,
                                                std::string_view notebook_id);
// The same lists answered as JSON text (what json_array_output gives for them), written
// straight from the rows.
Result<std::string> list_json(const db::Connection& conn, const std::filesystem::path& data_dir);
Result<std::string> list_json_for_notebook(const db::Connection& conn,
                                           const std::filesystem::path& data_dir,
                                           std::string_view notebook_id);

// Absent values keep what is stored. An unknown id changes nothing and succeeds.
struct MetaUpdate {
  std::optional<std::string> title;
  std::optional<std::string> authors;
  std::optional<int64_t> page_count;
};
Status update_meta(const db::Connection& conn, std::string_view id, const MetaUpdate& update);

// Stamps last_opened_at (strictly above every earlier stamp of the library) and
// last_notebook_id; answers the stamp. InvalidInput when the document is not on that
// notebook's shelf (or does not exist).
Result<int64_t> mark_opened(const db::Connection& conn, std::string_view id,
                            std::string_view notebook_id, int64_t now);

// Writes covers/<id>.png and points the metadata at it. NotFound for an unknown id, and then
// no file is written.
Status save_cover(const db::Connection& conn, const std::filesystem::path& data_dir,
                  std::string_view id, std::string_view png);

// Removes the document with everything that hangs on it in one transaction, then deletes its
// stored copy and cover (only under the names the library itself gives them).
Status remove(db::Connection& conn, const std::filesystem::path& data_dir, std::string_view id,
              int64_t now);

}  // namespace app_lib::repo::documents
