#include "documents.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "../clock.h"
#include "../data_files.h"
#include "../fs.h"
#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::documents {
namespace {

namespace stdfs = std::filesystem;

constexpr size_t kReadChunk = 64 * 1024;

// The last component of a path as given: trailing separators and "." components are
// skipped; none when that component is "..", or the path is empty or only separators.
std::optional<std::string> file_name_of(const std::string& path) {
  size_t end = path.size();
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(begin, end - begin);
    if (name == ".") {
      end = begin;
      continue;
    }
    if (name == "..") return std::nullopt;
    return name;
  }
}

// Splits a file name at its last dot: a name without a dot, or whose only dot leads, has
// no extension and is its own stem.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

NameParts split_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_valid_utf8(std::string_view s) {
  return text::to_valid_utf8(s) == s;
}

// "pdf" or "epub" from the path's extension, ASCII letters lower-cased; none otherwise.
std::optional<std::string> kind_of(const std::string& path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  auto ext = split_name(*name).extension;
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  std::transform(ext->begin(), ext->end(), ext->begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (*ext != "pdf" && *ext != "epub") return std::nullopt;
  return ext;
}

std::string title_of(const std::string& path) {
  const auto name = file_name_of(path);
  if (!name) return "Untitled";
  std::string stem = split_name(*name).stem;
  if (!is_valid_utf8(stem)) return "Untitled";
  return stem;
}

bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

struct DigestCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Streams at most `limit` bytes of `in` to `out` in 64 KiB reads, hashing what it copies;
// answers the SHA-256 digest as lower-case hex. The copy therefore always matches its hash,
// even if the source changes meanwhile.
Result<std::string> copy_hashing(int in, int out, off_t limit) {
  std::unique_ptr<EVP_MD_CTX, DigestCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return AppError::io("cannot start SHA-256");
  }
  std::vector<char> buf(kReadChunk);
  auto left = static_cast<uint64_t>(limit);
  while (left > 0) {
    const ssize_t n = ::read(in, buf.data(), std::min<uint64_t>(buf.size(), left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errno_error();
    }
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
    if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) {
      return AppError::io("SHA-256 failed");
    }
    APP_TRY(fs::write_all(out, std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return AppError::io("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

// Whether the file's first bytes are those of its kind: a PDF header within the first
// 1,024 bytes, or a zip's first local header for an EPUB. An empty file is neither.
Result<bool> looks_like(int fd, off_t size, std::string_view kind) {
  if (size == 0) return false;
  char head[1024];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) return fs::errno_error();
  const std::string_view bytes(head, static_cast<size_t>(n));
  if (kind == "pdf") return bytes.find("%PDF-") != std::string_view::npos;
  return bytes.starts_with(std::string_view("PK\x03\x04", 4));
}

std::string select_sql(std::string_view tail) {
  std::string sql = "SELECT ";
  sql += kColumns;
  sql += tail;
  return sql;
}

// The library's and a notebook's documents with their live cards counted.
const std::string kListSql = select_sql(
    ", (SELECT count(*) FROM cards c WHERE c.document_id = documents.id AND "
    "c.deleted_at IS NULL) AS card_count FROM documents ORDER BY added_at DESC");
const std::string kListCountSql = "SELECT count(*) FROM documents";
const std::string kNotebookListSql = select_sql(
    ", (SELECT count(*) FROM cards c WHERE c.document_id = documents.id AND "
    "c.notebook_id = ?1 AND c.deleted_at IS NULL) AS card_count FROM documents "
    "JOIN notebook_documents nd ON nd.document_id = documents.id WHERE "
    "nd.notebook_id = ?1 ORDER BY documents.added_at");
const std::string kNotebookListCountSql =
    "SELECT count(*) FROM notebook_documents WHERE notebook_id = ?1";

Result<std::optional<Document>> find_by_hash(const db::Connection& conn,
                                             const stdfs::path& data_dir, const std::string& hash) {
  return db::query_optional<Document>(
      conn, select_sql(" FROM documents WHERE file_hash = ?1"),
      [&](const db::Row& row) { return row_to_document(row, data_dir); }, hash);
}

// The stored copy's and the cover's paths of rows read in one go: the folders are spelled
// once, a plain name is appended to them.
class StoredPaths {
 public:
  explicit StoredPaths(const stdfs::path& data_dir)
      : data_dir_(data_dir),
        documents_(text::to_valid_utf8((data_dir / kDocumentsDir).string()) + "/"),
        covers_(text::to_valid_utf8((data_dir / kCoversDir).string()) + "/") {}

  std::string file_path(std::string_view file_name) const {
    if (file_name.find('/') != std::string_view::npos) {
      return text::to_valid_utf8((data_dir_ / kDocumentsDir / file_name).string());
    }
    return documents_ + text::to_valid_utf8(file_name);
  }

  std::optional<std::string> cover_path(std::optional<std::string_view> metadata) const {
    std::optional<std::string> name = plain_cover(metadata);
    if (!name && metadata) name = cover_name(std::string(*metadata));
    if (!name) return std::nullopt;
    return covers_ + text::to_valid_utf8(*name);
  }

  // The bytes both folders add to a row.
  size_t folders_size() const { return documents_.size() + covers_.size(); }

 private:
  // The cover of the metadata the library writes, `{"cover":"<name>"}` with a name that needs
  // no unescaping, read without parsing; anything else is left to cover_name.
  static std::optional<std::string> plain_cover(std::optional<std::string_view> metadata) {
    static constexpr std::string_view kHead = "{\"cover\":\"";
    static constexpr std::string_view kTail = "\"}";
    if (!metadata || !metadata->starts_with(kHead) || !metadata->ends_with(kTail)) {
      return std::nullopt;
    }
    const std::string_view name =
        metadata->substr(kHead.size(), metadata->size() - kHead.size() - kTail.size());
    for (const char c : name) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') return std::nullopt;
    }
    if (!is_plain_file_name(name)) return std::nullopt;
    return std::string(name);
  }

  stdfs::path data_dir_;
  std::string documents_;
  std::string covers_;
};

// A document row read in place: its texts point into the statement's current row, valid until
// the statement steps again. Same fields as Document, so one writer serves both.
struct DocumentView {
  std::string_view id;
  std::string_view kind;
  std::string_view title;
  std::optional<std::string_view> authors;
  std::string_view file_hash;
  std::string_view file_name;
  std::optional<int64_t> page_count;
  int64_t added_at = 0;
  std::optional<int64_t> last_opened_at;
  std::optional<std::string_view> reading_position;
  std::optional<int64_t> content_indexed_at;
  int64_t card_count = 0;
  std::string file_path;
  std::optional<std::string> cover_path;
};

// One row of kColumns (and, when `with_card_count`, a 13th column `card_count`) into a
// Document (texts copied) or a DocumentView (texts in place).
template <typename D>
D read_row(const db::Row& row, const StoredPaths& paths, bool with_card_count) {
  using Text = decltype(D::id);
  const auto opt_text = [&row](int col) -> std::optional<Text> {
    if (row.is_null(col)) return std::nullopt;
    return Text(row.text_view(col));
  };
  D doc;
  doc.id = Text(row.text_view(0));
  doc.kind = Text(row.text_view(1));
  doc.title = Text(row.text_view(2));
  doc.authors = opt_text(3);
  doc.file_hash = Text(row.text_view(4));
  doc.file_name = Text(row.text_view(5));
  doc.page_count = row.opt_int64(6);
  doc.added_at = row.int64(7);
  doc.last_opened_at = row.opt_int64(8);
  const std::optional<std::string_view> metadata =
      row.is_null(9) ? std::nullopt : std::optional<std::string_view>(row.text_view(9));
  doc.reading_position = opt_text(10);
  doc.content_indexed_at = row.opt_int64(11);
  doc.card_count = with_card_count ? row.int64(12) : 0;
  doc.file_path = paths.file_path(doc.file_name);
  doc.cover_path = paths.cover_path(metadata);
  return doc;
}

template <typename D>
void write_document(JsonWriter& w, const D& doc) {
  w.begin_object();
  w.key("id").value(doc.id);
  w.key("kind").value(doc.kind);
  w.key("title").value(doc.title);
  w.key("authors").value(doc.authors);
  w.key("fileHash").value(doc.file_hash);
  w.key("fileName").value(doc.file_name);
  w.key("pageCount").value(doc.page_count);
  w.key("addedAt").value(doc.added_at);
  w.key("lastOpenedAt").value(doc.last_opened_at);
  w.key("readingPosition").value(doc.reading_position);
  w.key("contentIndexedAt").value(doc.content_indexed_at);
  w.key("cardCount").value(doc.card_count);
  w.key("filePath").value(doc.file_path);
  w.key("coverPath").value(doc.cover_path);
  w.end_object();
}

// Room for one row of a document list: the keys, the id, hash and numbers take about 400
// bytes, the folders of the two paths are added, and the rest leaves a long title, author
// and file name their space. A larger row only makes the text grow once more.
constexpr size_t kListRowBytes = 1024;

// The documents a query selects (with their card counts), as a JSON array written straight
// from the rows. The text is sized from the row count first: a list of thousands runs past a
// megabyte, and growing it by doubling costs a fresh mapping, a copy and page faults per step
// in a process whose allocator has not yet raised its mapping threshold.
template <typename... Ts>
Result<std::string> documents_json(const db::Connection& conn, const stdfs::path& data_dir,
                                   std::string_view sql, std::string_view count_sql,
                                   const Ts&... values) {
  APP_ASSIGN(const std::optional<int64_t> rows,
             db::query_optional<int64_t>(
                 conn, count_sql, [](const db::Row& row) { return row.int64(0); }, values...));
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  const StoredPaths paths(data_dir);
  JsonWriter w;
  w.reserve(2 + static_cast<size_t>(rows.value_or(0)) * (kListRowBytes + paths.folders_size()));
  w.begin_array();
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    write_document(w, read_row<DocumentView>(stmt.row(), paths, true));
  }
  w.end_array();
  return w.take();
}

// Deletes a file the library named; a failure is of no consequence.
void remove_quietly(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove(path, ec);
}

}  // namespace

void write_json(JsonWriter& w, const Document& doc) {
  write_document(w, doc);
}

Json to_json(const Document& doc) {
  JsonWriter w;
  write_json(w, doc);
  return Json::parse(w.take());
}

Json to_json(const ImportOutcome& outcome) {
  Json j = Json::object();
  j["document"] = to_json(outcome.document);
  j["duplicate"] = outcome.duplicate;
  return j;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool is_content_name(std::string_view name) {
  const std::string_view ext = name.size() > 65 ? name.substr(65) : std::string_view();
  return name.size() > 65 && is_sha256_hex(name.substr(0, 64)) && name[64] == '.' &&
         (ext == "pdf" || ext == "epub");
}

std::optional<std::string> cover_name(const std::optional<std::string>& metadata) {
  if (!metadata) return std::nullopt;
  const Json parsed = Json::parse(*metadata, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto it = parsed.find("cover");
  if (it == parsed.end() || !it->is_string()) return std::nullopt;
  std::string name = it->get<std::string>();
  if (!is_plain_file_name(name)) return std::nullopt;
  return name;
}

Document row_to_document(const db::Row& row, const stdfs::path& data_dir, bool with_card_count) {
  return read_row<Document>(row, StoredPaths(data_dir), with_card_count);
}

Result<Document> get(const db::Connection& conn, const stdfs::path& data_dir, std::string_view id) {
  APP_ASSIGN(auto found,
             db::query_optional<Document>(
                 conn, select_sql(" FROM documents WHERE id = ?1"),
                 [&](const db::Row& row) { return row_to_document(row, data_dir); }, id));
  if (!found) return AppError::not_found("document", id);
  return std::move(*found);
}

Result<ImportOutcome> import(const db::Connection& conn, const stdfs::path& data_dir,
                             const std::string& path) {
  const std::optional<std::string> kind = kind_of(path);
  if (!kind) return AppError::invalid_input("unsupported file type: " + path);

  APP_ASSIGN(fs::RegularFile source, fs::open_regular(path));
  APP_ASSIGN(const bool recognised, looks_like(source.fd.get(), source.size, *kind));
  if (!recognised) return AppError::invalid_input("unsupported file type: " + path);
  ::posix_fadvise(source.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  const stdfs::path dir = data_dir / kDocumentsDir;
  APP_TRY(fs::create_dirs(dir));
  // A hidden name of our own in the same folder, so the final rename cannot cross devices.
  APP_ASSIGN(fs::PendingFile temp, fs::PendingFile::create(dir));
  APP_ASSIGN(const std::string hash, copy_hashing(source.fd.get(), temp.fd(), source.size));
  APP_TRY(source.fd.close());

  APP_ASSIGN(auto existing, find_by_hash(conn, data_dir, hash));
  if (existing) return ImportOutcome{std::move(*existing), true};

  // The fresh copy replaces any file already under the stored name: such a file is named by
  // no row (its hash is not in the library) and may be a truncated leftover.
  const std::string stored_name = hash + "." + *kind;
  APP_TRY(temp.commit(dir / stored_name));

  const std::string id = new_id();
  APP_TRY(db::execute(conn,
                      "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      id, *kind, title_of(path), hash, stored_name, now_ms()));
  APP_ASSIGN(Document doc, get(conn, data_dir, id));
  return ImportOutcome{std::move(doc), false};
}

Result<std::vector<Document>> list(const db::Connection& conn, const stdfs::path& data_dir) {
  return db::query_all<Document>(
      conn, kListSql, [&](const db::Row& row) { return row_to_document(row, data_dir, true); });
}

Result<std::string> list_json(const db::Connection& conn, const stdfs::path& data_dir) {
  return documents_json(conn, data_dir, kListSql, kListCountSql);
}

Result<std::vector<Document>> list_for_notebook(const db::Connection& conn,
                                                const stdfs::path& data_dir,
                                                std::string_view notebook_id) {
  return db::query_all<Document>(
      conn, kNotebookListSql,
      [&](const db::Row& row) { return row_to_document(row, data_dir, true); }, notebook_id);
}

Result<std::string> list_json_for_notebook(const db::Connection& conn, const stdfs::path& data_dir,
                                           std::string_view notebook_id) {
  return documents_json(conn, data_dir, kNotebookListSql, kNotebookListCountSql, notebook_id);
}

Status update_meta(const db::Connection& conn, std::string_view id, const MetaUpdate& update) {
  return db::execute(conn,
                     "UPDATE documents SET title = coalesce(?2, title), authors = coalesce(?3, "
                     "authors), page_count = coalesce(?4, page_count) WHERE id = ?1",
                     id, update.title, update.authors, update.page_count);
}

Result<int64_t> mark_opened(const db::Connection& conn, std::string_view id,
                            std::string_view notebook_id, int64_t now) {
  APP_ASSIGN(auto latest, db::query_optional<std::optional<int64_t>>(
                              conn, "SELECT MAX(last_opened_at) FROM documents",
                              [](const db::Row& row) { return row.opt_int64(0); }));
  int64_t floor = 1;
  if (latest && *latest) {
    floor = **latest == std::numeric_limits<int64_t>::max() ? **latest : **latest + 1;
  }
  const int64_t stamp = std::max(now, floor);
  APP_TRY(db::execute(conn,
                      "UPDATE documents SET last_opened_at = ?3, last_notebook_id = ?2 WHERE id = "
                      "?1 AND EXISTS ( SELECT 1 FROM notebook_documents nd WHERE nd.document_id = "
                      "?1 AND nd.notebook_id = ?2 )",
                      id, notebook_id, stamp));
  if (conn.changes() == 0) {
    return AppError::invalid_input("document " + std::string(id) + " is not attached to notebook " +
                                   std::string(notebook_id));
  }
  return stamp;
}

Status save_cover(const db::Connection& conn, const stdfs::path& data_dir, std::string_view id,
                  std::string_view png) {
  // The file is named only from the stored id, and only for a document that exists.
  APP_ASSIGN(const Document doc, get(conn, data_dir, id));
  const std::string name = doc.id + ".png";
  if (!is_plain_file_name(name)) {
    return AppError::invalid_input("document id cannot name a cover file: " + doc.id);
  }
  const stdfs::path dir = data_dir / kCoversDir;
  APP_TRY(fs::create_dirs(dir));
  APP_TRY(fs::replace_file(dir / name, png));
  Json metadata = Json::object();
  metadata["cover"] = name;
  return db::execute(conn, "UPDATE documents SET metadata = ?2 WHERE id = ?1", doc.id,
                     to_json_text(metadata));
}

Status remove(db::Connection& conn, const stdfs::path& data_dir, std::string_view id, int64_t now) {
  APP_ASSIGN(const Document doc, get(conn, data_dir, id));
  {
    APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
    APP_TRY(db::execute(conn, "DELETE FROM notebook_documents WHERE document_id = ?1", id));
    APP_TRY(db::execute(conn,
                        "UPDATE cards SET document_id = NULL, in_inbox = 0, modified_at = ?2 "
                        "WHERE document_id = ?1",
                        id, now));
    APP_TRY(db::execute(conn, "DELETE FROM document_pages_fts WHERE document_id = ?1", id));
    APP_TRY(db::execute(conn, "DELETE FROM document_chunks_fts WHERE document_id = ?1", id));
    APP_TRY(db::execute(
        conn, "UPDATE reading_sessions SET document_id = NULL WHERE document_id = ?1", id));
    APP_TRY(db::execute(conn,
                        "UPDATE notebooks SET auto_document_id = NULL, modified_at = ?2 WHERE "
                        "auto_document_id = ?1",
                        id, now));
    APP_TRY(db::execute(conn, "DELETE FROM documents WHERE id = ?1", id));
    if (conn.changes() == 0) return AppError::not_found("document", id);
    APP_TRY(tx.commit());
  }

  // Names read from the row may come from an outside archive: delete only the names the
  // library gives its own files, so a crafted row cannot reach beyond the two folders.
  if (is_sha256_hex(doc.file_hash) && doc.file_name == doc.file_hash + "." + doc.kind &&
      is_plain_file_name(doc.file_name)) {
    remove_quietly(data_dir / kDocumentsDir / doc.file_name);
  }
  const std::string own_cover = doc.id + ".png";
  if (doc.cover_path && is_plain_file_name(own_cover) &&
      stdfs::path(*doc.cover_path).filename() == own_cover) {
    remove_quietly(data_dir / kCoversDir / own_cover);
  }
  return {};
}

}  // namespace app_lib::repo::documents
