/*
 * Stores a document's text as ordered chunks, with a full-text row and per-model vectors beside
 * them, and reads them back as passages. replace_chunks writes the chunks, pending_embeddings
 * lists those a model has no vector for, and store_embeddings saves the vectors made from that
 * text. Chunks may share text at their borders, so merge_neighbours joins adjacent ones without
 * repeating it. The search side reads chunk ids, full-text sizes and vectors in bulk. Vectors are
 * tied to a chunk id and a model name, so queries about embeddings have to name the model.
 */
#include "chunks.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::chunks {
namespace {

// The part of a chunk row that chapter_runs needs to group chunks by heading, without the text.
struct ChunkSection {
  std::optional<std::string> heading;
  int64_t ord = 0;
  int64_t page_start = 0;
  int64_t page_end = 0;
};

// Characters of a text with the byte offset each one starts at (and the end as a last entry).
struct Chars {
  std::vector<char32_t> cps;
  std::vector<size_t> offsets;
};

Chars chars_of(std::string_view s) {
  Chars out;
  size_t i = 0;
  while (i < s.size()) {
    out.offsets.push_back(i);
    out.cps.push_back(text::next_code_point(s, i));
  }
  // The extra entry keeps offsets[c] valid when c equals the number of characters, as when the
  // later text lies wholly within the overlap.
  out.offsets.push_back(s.size());
  return out;
}

// The longest c where the earlier text ends with the later one's first c characters, taken
// only at word bounds on both sides, so a chance match inside words never deletes text.
size_t overlap_of(const Chars& earlier, const Chars& later) {
  const size_t n = earlier.cps.size();
  const size_t m = later.cps.size();
  // Lengths are tried from the longest down, so the first match is the answer. For "a b c" and "b
  // c d", 5 does not match, 4 would start at the "a" without a blank before it, and 3 matches "b
  // c".
  for (size_t c = std::min(n, m); c > 0; --c) {
    // The character before the shared part must be whitespace, unless that part is the whole
    // earlier text. "cat" followed by "at it" shares "at", but the "c" before it rules the match
    // out.
    if (c < n && !text::is_white_space(earlier.cps[n - c - 1])) continue;
    // The same test on the other side: the later text must have whitespace after the shared part
    // or end there.
    if (c < m && !text::is_white_space(later.cps[c])) continue;
    if (std::equal(earlier.cps.end() - static_cast<ptrdiff_t>(c), earlier.cps.end(),
                   later.cps.begin())) {
      return c;
    }
  }
  return 0;
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Decoding works forwards only, so this steps back over UTF-8 continuation bytes (10xxxxxx) to
    // the first byte of the last character.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!text::is_white_space(text::next_code_point(s, i))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // The decoder advances its offset, so it works on a copy and i stays at the first character
    // that is not whitespace.
    size_t next = i;
    if (!text::is_white_space(text::next_code_point(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

void merge_into(Passage& entry, Passage&& incoming) {
  // The incoming passage may precede the entry, as when chunk 5 was found before chunk 4. The
  // texts are joined in document order either way.
  const bool entry_first = entry.ord < incoming.ord;
  Passage& earlier = entry_first ? entry : incoming;
  Passage& later = entry_first ? incoming : entry;
  const Chars later_chars = chars_of(later.text);
  const size_t c = overlap_of(chars_of(earlier.text), later_chars);
  const std::string_view head = trim_end(earlier.text);
  // The later text resumes after the overlap: "a b c" and "b c d" share 3 characters, the rest "
  // d" is trimmed to "d", and the result is "a b c d".
  const std::string_view tail =
      trim_start(std::string_view(later.text).substr(later_chars.offsets[c]));
  std::string text;
  text.reserve(head.size() + 1 + tail.size());
  text += head;
  // The blank is added between two non-empty parts only, so a later text that is all overlap
  // leaves no trailing blank.
  if (!head.empty() && !tail.empty()) text += ' ';
  text += tail;

  // The result is built apart because earlier and later are references, one of them to entry
  // itself. Writing into entry field by field would change values still to be read.
  Passage merged;
  merged.chunk_id = earlier.chunk_id;
  merged.document_id = entry.document_id;
  merged.title = entry.title;
  // The earlier heading wins; the later one fills in when the earlier passage has none.
  merged.heading = earlier.heading ? earlier.heading : later.heading;
  merged.page_start = std::min(earlier.page_start, later.page_start);
  merged.page_end = std::max(earlier.page_end, later.page_end);
  merged.text = std::move(text);
  merged.ord = std::min(earlier.ord, later.ord);
  entry = std::move(merged);
}

// Binds the ids as text from parameter `first` on.
void bind_ids(db::Statement& stmt, int first, const std::vector<std::string>& ids) {
  // The parameter numbers match those placeholders writes for the same first and the same number
  // of ids, so both calls must be given the same values.
  for (size_t i = 0; i < ids.size(); ++i) stmt.bind(first + static_cast<int>(i), ids[i]);
}

Passage row_to_passage(const db::Row& r) {
  // Fields are filled by position, so the order of Passage's members, the columns in
  // kPassageColumns and the reads here must change together.
  return Passage{r.text(0),  r.text(1),  r.text(2), r.opt_text(3),
                 r.int64(4), r.int64(5), r.text(6), r.int64(7)};
}

// Queries that use this list must name document_chunks c and documents d.
constexpr std::string_view kPassageColumns =
    "c.id, c.document_id, d.title, c.heading, c.page_start, c.page_end, c.text, c.ord";

// Lower-cased characters without whitespace, each with the byte offset it came from.
void fold(std::string_view s, std::string& out, std::vector<size_t>* offsets) {
  size_t i = 0;
  std::string one;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = text::next_code_point(s, i);
    if (text::is_white_space(c)) continue;
    one.clear();
    text::append_utf8(one, c);
    const std::string lower = text::to_lower(one);
    out += lower;
    // A lower-cased character can take several bytes, and each of them gets the offset of its
    // source character, so offsets stays in step with out. "A b" gives "ab" with offsets 0 and 2.
    if (offsets) offsets->insert(offsets->end(), lower.size(), at);
  }
}

// The byte offset in `text` where the heading begins, ignoring case and whitespace.
std::optional<size_t> find_heading(std::string_view text, std::string_view heading) {
  std::string needle;
  fold(heading, needle, nullptr);
  // An empty needle would be found at offset 0, so a heading of mere whitespace is reported as not
  // found.
  if (needle.empty()) return std::nullopt;
  std::string haystack;
  std::vector<size_t> offsets;
  fold(text, haystack, &offsets);
  const size_t at = haystack.find(needle);
  if (at == std::string::npos) return std::nullopt;
  // Maps the match back to the original text. "Part One" folds to "partone", found at 4 in the
  // folded "end. PART  ONE begins"; offsets[4] is 5, the byte where "PART" starts.
  return offsets[at];
}

}  // namespace

Json to_json(const Coverage& coverage) {
  Json out = Json::object();
  out["chunks"] = coverage.chunks;
  out["embedded"] = coverage.embedded;
  return out;
}

Json to_json(const SourceIndex& source) {
  Json out = Json::object();
  out["documentId"] = source.document_id;
  out["title"] = source.title;
  out["contentIndexedAt"] = json_or_null(source.content_indexed_at);
  out["chunks"] = source.chunks;
  out["embedded"] = source.embedded;
  out["models"] = source.models;
  return out;
}

// Numbered SQL parameters for an IN list: placeholders(3, 2) gives "?3,?4", and a count of 0 gives
// an empty string.
std::string placeholders(int first, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += '?';
    out += std::to_string(first + static_cast<int>(i));
  }
  return out;
}

std::string encode(std::span<const float> vector) {
  std::string out(vector.size() * 4, '\0');
  for (size_t i = 0; i < vector.size(); ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(vector[i]);
    // Writes the lowest byte first whatever the machine's byte order, so stored vectors can be
    // read on another platform. 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

std::vector<float> decode(std::span<const uint8_t> blob) {
  // The inverse of encode. The division rounds down, so leftover bytes are ignored: a blob of 6
  // bytes gives one float.
  std::vector<float> out(blob.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t bits = static_cast<uint32_t>(blob[i * 4]) |
                          (static_cast<uint32_t>(blob[i * 4 + 1]) << 8) |
                          (static_cast<uint32_t>(blob[i * 4 + 2]) << 16) |
                          (static_cast<uint32_t>(blob[i * 4 + 3]) << 24);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

std::string embedded_text(std::string_view title, const std::optional<std::string>& heading,
                          std::string_view text) {
  std::string out(title);
  // A heading that is missing or blank adds no dash, so the title is followed directly by the
  // empty line and the text.
  const std::string h = heading ? text::trim(*heading) : std::string();
  if (!h.empty()) out += " \u2014 " + h;
  out += "\n\n";
  out += text;
  return out;
}

Status replace_chunks(db::Connection& conn, std::string_view document_id,
                      const std::vector<llm::Chunk>& chunks) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // The full-text rows form a table of their own and are deleted by document id. Left behind, they
  // would still match searches while naming chunks that are gone.
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks WHERE document_id = ?1", document_id));
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_chunks (id, document_id, ord, "
                                    "page_start, page_end, text, heading) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  APP_ASSIGN(db::Statement insert_fts,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_chunks_fts (chunk_id, document_id, "
                                    "content) VALUES (?1, ?2, ?3)"));
  for (size_t i = 0; i < chunks.size(); ++i) {
    const llm::Chunk& chunk = chunks[i];
    // One new id links the chunk to its full-text row. As ids change with each replacement,
    // vectors stored for the former chunks do not count for the new ones, which show up in
    // pending_embeddings.
    const std::string id = new_id();
    insert.reset();
    // The position in the input becomes ord, counted from 0 without gaps; merge_neighbours relies
    // on it to recognise adjacent chunks.
    insert.bind_all(id, document_id, static_cast<int64_t>(i), chunk.page_start, chunk.page_end,
                    chunk.text, chunk.heading);
    APP_TRY(insert.run());
    insert_fts.reset();
    insert_fts.bind_all(id, document_id, chunk.text);
    APP_TRY(insert_fts.run());
  }
  return tx.commit();
}

Status clear_index(db::Connection& conn, std::string_view document_id) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_pages_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks WHERE document_id = ?1", document_id));
  // Clearing the time in the same transaction keeps the document from being marked as indexed once
  // its rows are gone.
  APP_TRY(db::execute(conn, "UPDATE documents SET content_indexed_at = NULL WHERE id = ?1",
                      document_id));
  return tx.commit();
}

Result<std::vector<chapters::Chapter>> chapter_runs(const db::Connection& conn,
                                                    std::string_view document_id) {
  APP_ASSIGN(const std::vector<ChunkSection> rows,
             db::query_all<ChunkSection>(
                 conn,
                 "SELECT heading, ord, page_start, page_end FROM document_chunks "
                 "WHERE document_id = ?1 ORDER BY ord",
                 [](const db::Row& r) {
                   return ChunkSection{r.opt_text(0), r.int64(1), r.int64(2), r.int64(3)};
                 },
                 document_id));
  std::vector<chapters::Chapter> out;
  for (const ChunkSection& row : rows) {
    const std::string heading = row.heading ? text::trim(*row.heading) : std::string();
    // A chunk with no heading belongs to the run before it, and chunks ahead of the first heading
    // are left out. Headings none, A, none, A, B, A give the runs A with 3 chunks, B with 1 and A
    // with 1: a heading that returns later opens a new run.
    if (!out.empty() && (heading.empty() || heading == out.back().heading)) {
      // The maximum keeps the run's end from moving back when a later chunk ends on an earlier
      // page.
      out.back().page_end = std::max(out.back().page_end, row.page_end);
      ++out.back().chunks;
    } else if (!heading.empty()) {
      out.push_back({heading, row.page_start, row.page_end, row.ord, 1});
    }
  }
  return out;
}

Result<std::vector<Passage>> passages_in_range(const db::Connection& conn,
                                               std::string_view document_id, int64_t start,
                                               int64_t end,
                                               const std::optional<std::string>& heading) {
  // Selects chunks that overlap the range, not just those inside it: pages 3-5 match a range of
  // 5-8. Ordering by ord lets the merge below meet neighbours in document order.
  APP_ASSIGN(std::vector<Passage> rows,
             db::query_all<Passage>(
                 conn,
                 "SELECT " + std::string(kPassageColumns) +
                     " FROM document_chunks c JOIN documents d ON d.id = c.document_id "
                     "WHERE c.document_id = ?1 AND c.page_end >= ?2 AND c.page_start <= ?3 "
                     "ORDER BY c.ord",
                 row_to_passage, document_id, start, end));
  std::vector<Passage> out = merge_neighbours(std::move(rows));
  // A first passage that begins before the range may carry the end of the preceding chapter. With
  // start 5, a passage on pages 3-6 that contains the heading is cut to begin there and its
  // page_start becomes 5; if the heading is not found, it stays whole.
  if (heading && !out.empty() && out.front().page_start < start) {
    Passage& first = out.front();
    if (const std::optional<size_t> at = find_heading(first.text, *heading)) {
      first.text = std::string(trim_start(std::string_view(first.text).substr(*at)));
      first.page_start = std::min(first.page_end, start);
    }
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> pending_embeddings(
    const db::Connection& conn, const std::vector<std::string>& document_ids,
    std::string_view model, uint64_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  if (document_ids.empty() || limit == 0) return out;
  // The model is tested in the join condition rather than in WHERE, so a chunk whose vectors
  // belong to other models still yields a row with a NULL e.chunk_id and counts as pending.
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(
                 conn,
                 "SELECT c.id, d.title, c.heading, c.text FROM document_chunks c "
                 "JOIN documents d ON d.id = c.document_id "
                 "LEFT JOIN chunk_embeddings e ON e.chunk_id = c.id AND e.model = ?1 "
                 "WHERE c.document_id IN (" +
                     placeholders(3, document_ids.size()) +
                     ") AND e.chunk_id IS NULL ORDER BY c.document_id, c.ord LIMIT ?2"));
  stmt.bind(1, model);
  // SQLite reads a negative LIMIT as no limit, which is what a larger unsigned value could turn
  // into without the clamp.
  stmt.bind(2, static_cast<int64_t>(std::min<uint64_t>(limit, INT64_MAX)));
  bind_ids(stmt, 3, document_ids);
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row r = stmt.row();
    // The second value is the text to embed, with title and heading in front of the chunk, not the
    // bare chunk text.
    out.emplace_back(r.text(0), embedded_text(r.text(1), r.opt_text(2), r.text(3)));
  }
  return out;
}

Status store_embeddings(db::Connection& conn, std::string_view model,
                        const std::vector<std::pair<std::string, std::vector<float>>>& vectors) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // A vector already stored for the same chunk and model is overwritten, so storing again is
  // harmless and the last of two entries with one id wins. The conflict clause needs a unique
  // index on (chunk_id, model).
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) "
                                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(chunk_id, model) "
                                    "DO UPDATE SET dims = ?3, vec = ?4"));
  for (const auto& [id, vector] : vectors) {
    const std::string blob = encode(vector);
    insert.reset();
    // dims counts floats, while the blob holds four bytes for each of them.
    insert.bind(1, id).bind(2, model).bind(3, static_cast<int64_t>(vector.size()));
    insert.bind_blob(4, blob.data(), blob.size());
    APP_TRY(insert.run());
  }
  return tx.commit();
}

Result<Coverage> coverage(const db::Connection& conn, const std::vector<std::string>& document_ids,
                          std::string_view model) {
  if (document_ids.empty()) return Coverage{};
  // count(*) counts the chunks and count(e.chunk_id) skips the NULLs of the left join, so 10
  // chunks with 7 vectors give 10 and 7. This holds because a chunk has at most one vector per
  // model.
  APP_ASSIGN(
      db::Statement stmt,
      db::Statement::prepare(conn,
                             "SELECT count(*), count(e.chunk_id) FROM document_chunks c "
                             "LEFT JOIN chunk_embeddings e ON e.chunk_id = c.id AND e.model = ?1 "
                             "WHERE c.document_id IN (" +
                                 placeholders(2, document_ids.size()) + ")"));
  stmt.bind(1, model);
  bind_ids(stmt, 2, document_ids);
  APP_ASSIGN(const bool has_row, stmt.step());
  if (!has_row) return Coverage{};
  return Coverage{stmt.row().int64(0), stmt.row().int64(1)};
}

Result<std::vector<SourceIndex>> index_states(const db::Connection& conn,
                                              const std::vector<std::string>& document_ids,
                                              std::string_view model) {
  std::vector<SourceIndex> out;
  if (document_ids.empty()) return out;
  // Subqueries, so that a passage with vectors of several models is counted once.
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(
                 conn,
                 "SELECT d.id, d.title, d.content_indexed_at, "
                 "(SELECT count(*) FROM document_chunks c WHERE c.document_id = d.id), "
                 "(SELECT count(*) FROM document_chunks c JOIN chunk_embeddings e "
                 "ON e.chunk_id = c.id AND e.model = ?1 WHERE c.document_id = d.id), "
                 "(SELECT json_group_array(DISTINCT e.model) FROM document_chunks c "
                 "JOIN chunk_embeddings e ON e.chunk_id = c.id WHERE c.document_id = d.id) "
                 "FROM documents d WHERE d.id IN (" +
                     placeholders(2, document_ids.size()) + ") ORDER BY d.title COLLATE NOCASE"));
  stmt.bind(1, model);
  bind_ids(stmt, 2, document_ids);
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row r = stmt.row();
    SourceIndex source{r.text(0), r.text(1), r.opt_int64(2), r.int64(3), r.int64(4), {}};
    // The names of the models arrive as one JSON array, which is "[]" when the document has no
    // vectors.
    const Json models = Json::parse(r.text(5), nullptr, false);
    if (models.is_array()) {
      for (const Json& name : models) {
        if (name.is_string()) source.models.push_back(name.get<std::string>());
      }
    }
    out.push_back(std::move(source));
  }
  return out;
}

std::vector<Passage> merge_neighbours(std::vector<Passage> passages) {
  std::vector<Passage> out;
  out.reserve(passages.size());
  for (Passage& incoming : passages) {
    // Adjacent means the same document and an ord that differs by exactly 1. A merged passage
    // keeps the place of the one met first: document d chunk 5, document e chunk 2, d chunk 4
    // gives d 4-5 and then e 2, so a ranked input keeps its ranking.
    auto it = std::find_if(out.begin(), out.end(), [&](const Passage& p) {
      return p.document_id == incoming.document_id &&
             (p.ord - incoming.ord == 1 || incoming.ord - p.ord == 1);
    });
    if (it == out.end()) {
      out.push_back(std::move(incoming));
    } else {
      merge_into(*it, std::move(incoming));
    }
  }
  return out;
}

Result<std::vector<Passage>> load_passages(const db::Connection& conn,
                                           const std::vector<std::string>& ids) {
  std::vector<Passage> out;
  if (ids.empty()) return out;
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn, "SELECT " + std::string(kPassageColumns) +
                                              " FROM document_chunks c JOIN documents d ON "
                                              "d.id = c.document_id WHERE c.id IN (" +
                                              placeholders(1, ids.size()) + ")"));
  bind_ids(stmt, 1, ids);
  std::vector<Passage> rows;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    rows.push_back(row_to_passage(stmt.row()));
  }
  // IN returns rows in no promised order, so they are put back in the order of ids here. Ids
  // without a row are skipped, and the result may be shorter than the request.
  for (const std::string& id : ids) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const Passage& p) { return p.chunk_id == id; });
    if (it != rows.end()) out.push_back(std::move(*it));
  }
  return out;
}

Result<PassageIndexRows> read_passage_index(const db::Connection& conn) {
  PassageIndexRows out;
  // The sizes have to be read first, because the walk over the rows below takes them as input.
  APP_ASSIGN(out.sizes, db::read_fts_row_sizes(conn, "document_chunks_fts"));
  APP_TRY(db::for_each_fts_row(conn, "document_chunks_fts", "chunk_id, document_id", out.sizes,
                               [&](size_t, const db::Row& row) {
                                 // The requested columns start at position 1. Both lists grow by
                                 // one entry per row, so the same position in each describes the
                                 // same passage.
                                 out.ids.add(row.text_view(1));
                                 out.documents.add(row.text_view(2));
                               }));
  return out;
}

Result<std::vector<std::string>> passage_ids_in_range(const db::Connection& conn,
                                                      const UnitRange& range) {
  // Takes passages that overlap the range, both ends included, as passages_in_range does.
  APP_ASSIGN(std::vector<std::string> out,
             db::query_all<std::string>(
                 conn, "SELECT id FROM document_chunks WHERE page_end >= ?1 AND page_start <= ?2",
                 [](const db::Row& r) { return r.text(0); }, range.start, range.end));
  // Sorts by the bytes of the ids, so the order does not depend on how the database returned them.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<db::RankedRow>> rank_passage_index(const db::Connection& conn,
                                                      std::span<const std::string> phrases,
                                                      const PassageIndexRows& index, size_t limit,
                                                      const db::FtsRowFilter& keep) {
  // The index must come from read_passage_index on the same table, as its sizes are handed to the
  // ranking in place of a fresh read.
  return db::rank_any_phrase(conn, "document_chunks_fts", phrases, index.sizes, limit, keep,
                             &index.phrases);
}

Result<size_t> count_vectors(const db::Connection& conn, std::string_view model) {
  APP_ASSIGN(const std::optional<int64_t> count,
             db::query_optional<int64_t>(
                 conn, "SELECT count(*) FROM chunk_embeddings WHERE model = ?1",
                 [](const db::Row& r) { return r.int64(0); }, model));
  // count(*) yields a row even when nothing matches, so the fallback to 0 is a formality.
  return static_cast<size_t>(count.value_or(0));
}

Result<std::vector<int64_t>> vector_rowids(const db::Connection& conn, std::string_view model,
                                           const std::vector<std::string>& chunk_ids) {
  if (chunk_ids.empty()) return std::vector<int64_t>();
  // The ids travel as one JSON array in a single parameter, so their number is not bound by
  // SQLite's limit on parameters. Ids without a vector for the model add nothing, and the order of
  // the rowids is not fixed.
  return db::query_all<int64_t>(
      conn,
      "SELECT rowid FROM chunk_embeddings WHERE model = ?1 AND chunk_id IN "
      "(SELECT value FROM json_each(?2))",
      [](const db::Row& r) { return r.int64(0); }, model, Json(chunk_ids).dump());
}

Status for_each_vector(const db::Connection& conn, std::string_view model,
                       const VectorFilter& filter,
                       const std::function<void(const VectorRow&)>& visit) {
  std::string sql =
      "SELECT e.rowid, c.id, c.document_id, c.page_start, c.page_end, e.vec FROM "
      "chunk_embeddings e JOIN document_chunks c ON c.id = e.chunk_id WHERE e.model = ?1";
  // Parameter numbers are handed out as the conditions are added. With rowids, two document ids
  // and a range, they are ?2 for the rowids, ?3 and ?4 for the documents, and ?5 and ?6 for the
  // range.
  int next = 2;
  if (filter.rowids)
    sql += " AND e.rowid IN (SELECT value FROM json_each(?" + std::to_string(next++) + "))";
  if (filter.document_ids) {
    // An empty id list produces IN (), which SQLite accepts and which matches no row.
    sql += " AND c.document_id IN (" + placeholders(next, filter.document_ids->size()) + ")";
    next += static_cast<int>(filter.document_ids->size());
  }
  const int range_first = next;
  // The range applies only if it is given and also holds a value; otherwise both the condition and
  // its bindings are left out.
  const bool ranged = filter.range && filter.range->has_value();
  if (ranged) {
    sql += " AND c.page_end >= ?" + std::to_string(range_first) + " AND c.page_start <= ?" +
           std::to_string(range_first + 1);
  }
  sql += " ORDER BY e.rowid";
  APP_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind(1, model);
  // The bindings follow the same order as the conditions above; a filter added in one place needs
  // its match in the other. The range uses range_first, so param need not move past the document
  // ids.
  int param = 2;
  if (filter.rowids) stmt.bind(param++, Json(*filter.rowids).dump());
  if (filter.document_ids) bind_ids(stmt, param, *filter.document_ids);
  if (ranged) {
    stmt.bind(range_first, (*filter.range)->start).bind(range_first + 1, (*filter.range)->end);
  }
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row r = stmt.row();
    // The id, document id and vector are views into SQLite's current row and become invalid at the
    // next step, so visit must copy whatever it wants to keep.
    visit(VectorRow{r.int64(0), r.text_view(1), r.text_view(2), r.int64(3), r.int64(4),
                    r.blob_view(5)});
  }
  return {};
}

}  // namespace app_lib::repo::chunks
