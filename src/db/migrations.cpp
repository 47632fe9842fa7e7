/*
 * Holds the SQLite schema as an ordered series of SQL scripts, each written against the tables and
 * data the ones before it leave behind. The scripts are plain text in constants; nothing here runs
 * them, and a caller gets the whole series in order as a span. Because later scripts alter, drop
 * and refill what earlier ones made, they work only in sequence and once each: a repeated ADD
 * COLUMN or CREATE TABLE fails. Editing an old script does not change databases that have already
 * passed it, so a schema change belongs in a new script at the end.
 */
#include "migrations.h"

#include <array>

namespace app_lib::db {
namespace {

// cards_fts keeps only an index and reads its text from cards by rowid, so the three triggers must
// keep it in step. The 'delete' command needs the old values exactly as they were indexed, which
// is why an update removes the old row before inserting the new one. Setting deleted_at fires none
// of them, so a card deleted that way still matches in searches until the query filters it out.
// The partial indexes on cards serve only queries that also require deleted_at IS NULL.
constexpr std::string_view k001 = R"sql(
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('pdf', 'epub')),
  title TEXT NOT NULL,
  authors TEXT,
  file_hash TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  page_count INTEGER,
  metadata TEXT,
  added_at INTEGER NOT NULL,
  last_opened_at INTEGER,
  reading_position TEXT
);
CREATE TABLE notebooks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL
);
CREATE TABLE notebook_documents (
  notebook_id TEXT NOT NULL REFERENCES notebooks(id),
  document_id TEXT NOT NULL REFERENCES documents(id),
  PRIMARY KEY (notebook_id, document_id)
);
CREATE TABLE cards (
  id TEXT PRIMARY KEY,
  notebook_id TEXT NOT NULL REFERENCES notebooks(id),
  document_id TEXT REFERENCES documents(id),
  anchor TEXT,
  excerpt_text TEXT,
  excerpt_image TEXT,
  note_md TEXT,
  color TEXT NOT NULL DEFAULT 'yellow',
  parent_card_id TEXT REFERENCES cards(id),
  sort_order REAL NOT NULL DEFAULT 0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX idx_cards_notebook ON cards(notebook_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_cards_document ON cards(document_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_cards_parent ON cards(parent_card_id) WHERE deleted_at IS NULL;
CREATE TABLE card_links (
  from_card_id TEXT NOT NULL REFERENCES cards(id),
  to_card_id TEXT NOT NULL REFERENCES cards(id),
  label TEXT,
  PRIMARY KEY (from_card_id, to_card_id)
);
CREATE TABLE review_states (
  card_id TEXT PRIMARY KEY REFERENCES cards(id),
  state INTEGER NOT NULL DEFAULT 0,
  due INTEGER NOT NULL,
  stability REAL NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 0,
  reps INTEGER NOT NULL DEFAULT 0,
  lapses INTEGER NOT NULL DEFAULT 0,
  last_review INTEGER,
  suspended INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_review_due ON review_states(due) WHERE suspended = 0;
CREATE TABLE review_logs (
  id TEXT PRIMARY KEY,
  card_id TEXT NOT NULL REFERENCES cards(id),
  rating INTEGER NOT NULL,
  reviewed_at INTEGER NOT NULL,
  elapsed_ms INTEGER,
  fsrs_log TEXT
);
CREATE INDEX idx_review_logs_card ON review_logs(card_id);
CREATE TABLE tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE card_tags (
  card_id TEXT NOT NULL REFERENCES cards(id),
  tag_id TEXT NOT NULL REFERENCES tags(id),
  PRIMARY KEY (card_id, tag_id)
);
CREATE VIRTUAL TABLE cards_fts USING fts5(
  excerpt_text, note_md, content='cards', content_rowid='rowid'
);
CREATE TRIGGER cards_fts_insert AFTER INSERT ON cards BEGIN
  INSERT INTO cards_fts(rowid, excerpt_text, note_md)
  VALUES (new.rowid, new.excerpt_text, new.note_md);
END;
CREATE TRIGGER cards_fts_delete AFTER DELETE ON cards BEGIN
  INSERT INTO cards_fts(cards_fts, rowid, excerpt_text, note_md)
  VALUES ('delete', old.rowid, old.excerpt_text, old.note_md);
END;
CREATE TRIGGER cards_fts_update AFTER UPDATE OF excerpt_text, note_md ON cards BEGIN
  INSERT INTO cards_fts(cards_fts, rowid, excerpt_text, note_md)
  VALUES ('delete', old.rowid, old.excerpt_text, old.note_md);
  INSERT INTO cards_fts(rowid, excerpt_text, note_md)
  VALUES (new.rowid, new.excerpt_text, new.note_md);
END;
)sql";

// Both columns are nullable, so cards made earlier have NULL for a position rather than 0, 0.
constexpr std::string_view k002 = R"sql(
ALTER TABLE cards ADD COLUMN pos_x REAL;
ALTER TABLE cards ADD COLUMN pos_y REAL;
)sql";

// SQLite accepts a new NOT NULL column only with a non-null default; existing cards become 0.
constexpr std::string_view k003 = R"sql(
ALTER TABLE cards ADD COLUMN is_group INTEGER NOT NULL DEFAULT 0;
)sql";

// Declared without REFERENCES, so the database does not check that the document exists.
constexpr std::string_view k004 = R"sql(
ALTER TABLE notebooks ADD COLUMN auto_document_id TEXT;
)sql";

// Unlike cards_fts, this table stores its own text and has no triggers, so whoever changes a
// document's pages must write here too. The UNINDEXED columns are stored but never matched, and
// filtering on them alone scans the table.
constexpr std::string_view k005 = R"sql(
CREATE VIRTUAL TABLE document_pages_fts USING fts5(
  document_id UNINDEXED, page UNINDEXED, content, tokenize = 'unicode61'
);
)sql";

constexpr std::string_view k006 = R"sql(
ALTER TABLE cards ADD COLUMN frame_w REAL;
ALTER TABLE cards ADD COLUMN frame_h REAL;
)sql";

// An FTS5 table cannot gain a column, so it is dropped and made again. The triggers belong to
// cards and would outlive cards_fts, hence their own drops. The final 'rebuild' indexes the cards
// already present; without it they would not be found, and their later 'delete' commands would
// name entries the index never had. display_title is now column 0, which moves excerpt_text to 1
// and note_md to 2 for calls that take a column number, such as snippet().
constexpr std::string_view k007 = R"sql(
ALTER TABLE cards ADD COLUMN display_title TEXT;
DROP TRIGGER cards_fts_insert;
DROP TRIGGER cards_fts_delete;
DROP TRIGGER cards_fts_update;
DROP TABLE cards_fts;
CREATE VIRTUAL TABLE cards_fts USING fts5(
  display_title, excerpt_text, note_md, content='cards', content_rowid='rowid'
);
CREATE TRIGGER cards_fts_insert AFTER INSERT ON cards BEGIN
  INSERT INTO cards_fts(rowid, display_title, excerpt_text, note_md)
  VALUES (new.rowid, new.display_title, new.excerpt_text, new.note_md);
END;
CREATE TRIGGER cards_fts_delete AFTER DELETE ON cards BEGIN
  INSERT INTO cards_fts(cards_fts, rowid, display_title, excerpt_text, note_md)
  VALUES ('delete', old.rowid, old.display_title, old.excerpt_text, old.note_md);
END;
CREATE TRIGGER cards_fts_update AFTER UPDATE OF display_title, excerpt_text, note_md ON cards BEGIN
  INSERT INTO cards_fts(cards_fts, rowid, display_title, excerpt_text, note_md)
  VALUES ('delete', old.rowid, old.display_title, old.excerpt_text, old.note_md);
  INSERT INTO cards_fts(rowid, display_title, excerpt_text, note_md)
  VALUES (new.rowid, new.display_title, new.excerpt_text, new.note_md);
END;
INSERT INTO cards_fts(cards_fts) VALUES ('rebuild');
)sql";

// NOCASE also applies to the UNIQUE constraint, so "Plan" and "plan" clash within one notebook.
// Zooms of exactly 0.2 and 2.0 are accepted. The ON DELETE actions need foreign key enforcement
// switched on, and marking a card with deleted_at does not clear focused_card_id.
constexpr std::string_view k008 = R"sql(
CREATE TABLE canvas_views (
  id TEXT PRIMARY KEY,
  notebook_id TEXT NOT NULL REFERENCES notebooks(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  focused_card_id TEXT REFERENCES cards(id) ON DELETE SET NULL,
  viewport_x REAL NOT NULL,
  viewport_y REAL NOT NULL,
  viewport_zoom REAL NOT NULL CHECK (viewport_zoom BETWEEN 0.2 AND 2.0),
  density TEXT NOT NULL CHECK (density IN ('compact', 'standard', 'study')),
  outline_open INTEGER NOT NULL DEFAULT 0 CHECK (outline_open IN (0, 1)),
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  UNIQUE (notebook_id, name)
);
CREATE INDEX idx_canvas_views_notebook ON canvas_views(notebook_id, modified_at DESC);
)sql";

// Suspending the review states of group cards also takes them out of idx_review_due, which covers
// only suspended = 0.
constexpr std::string_view k009 = R"sql(
ALTER TABLE cards ADD COLUMN in_inbox INTEGER NOT NULL DEFAULT 0 CHECK (in_inbox IN (0, 1));
CREATE INDEX idx_cards_notebook_inbox ON cards(notebook_id, created_at DESC) WHERE deleted_at IS NULL AND in_inbox = 1;
UPDATE review_states SET suspended = 1 WHERE card_id IN (SELECT id FROM cards WHERE is_group = 1);
)sql";

// Documents that already have page rows take added_at as their mark: one added at 500 gets 500,
// while one without page rows stays NULL.
constexpr std::string_view k010 = R"sql(
ALTER TABLE documents ADD COLUMN content_indexed_at INTEGER;
UPDATE documents SET content_indexed_at = added_at
  WHERE EXISTS (SELECT 1 FROM document_pages_fts WHERE document_pages_fts.document_id = documents.id);
)sql";

// With foreign keys enforced, SQLite allows an added REFERENCES column only if it defaults to
// NULL, as this one does.
constexpr std::string_view k011 = R"sql(
ALTER TABLE documents ADD COLUMN last_notebook_id TEXT REFERENCES notebooks(id) ON DELETE SET NULL;
)sql";

// Claims the version only; the stored excerpts are rewritten right after it commits.
constexpr std::string_view k012 = R"sql(
-- excerpt texts are normalised after this version commits
)sql";

// document_id has no ON DELETE action, so under foreign key enforcement a document with sessions
// cannot be deleted until they are removed or their document_id is set to NULL.
constexpr std::string_view k013 = R"sql(
CREATE TABLE reading_sessions (
  id TEXT PRIMARY KEY,
  document_id TEXT REFERENCES documents(id),
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  active_ms INTEGER NOT NULL,
  pages_read REAL NOT NULL DEFAULT 0
);
CREATE INDEX idx_reading_sessions_started ON reading_sessions(started_at);
CREATE INDEX idx_reading_sessions_document ON reading_sessions(document_id);
)sql";

// Deleting a document cascades to its chunks and their embeddings, but not to document_chunks_fts,
// a virtual table without foreign keys, whose rows need their own delete. The new tables start
// empty, so the marks that k010 based on page rows are cleared.
constexpr std::string_view k014 = R"sql(
CREATE TABLE document_chunks (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  page_start INTEGER NOT NULL,
  page_end INTEGER NOT NULL,
  text TEXT NOT NULL,
  UNIQUE (document_id, ord)
);
CREATE VIRTUAL TABLE document_chunks_fts USING fts5(
  chunk_id UNINDEXED, document_id UNINDEXED, content, tokenize = 'unicode61'
);
CREATE TABLE chunk_embeddings (
  chunk_id TEXT PRIMARY KEY REFERENCES document_chunks(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  dims INTEGER NOT NULL,
  vec BLOB NOT NULL
);
CREATE INDEX idx_chunk_embeddings_model ON chunk_embeddings(model);
CREATE TABLE chat_threads (
  id TEXT PRIMARY KEY,
  notebook_id TEXT NOT NULL REFERENCES notebooks(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  scope TEXT NOT NULL,
  document_id TEXT REFERENCES documents(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_threads_notebook ON chat_threads(notebook_id, modified_at DESC);
CREATE TABLE chat_messages (
  id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL REFERENCES chat_threads(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  citations TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_messages_thread ON chat_messages(thread_id, created_at);
UPDATE documents SET content_indexed_at = NULL;
)sql";

constexpr std::string_view k015 = R"sql(
ALTER TABLE document_chunks ADD COLUMN heading TEXT;
UPDATE documents SET content_indexed_at = NULL;
)sql";

// The full-text rows are deleted separately because no cascade reaches them; embeddings follow
// their chunks when foreign keys are enforced.
constexpr std::string_view k016 = R"sql(
DELETE FROM document_chunks_fts;
DELETE FROM document_chunks;
UPDATE documents SET content_indexed_at = NULL;
)sql";

// SQLite cannot change a primary key in place, so the table is copied, dropped and replaced to
// allow one vector per chunk and model. The copy cannot collide, since chunk_id alone was unique
// before. The index went with the old table and is created again under the same name.
constexpr std::string_view k017 = R"sql(
CREATE TABLE chunk_embeddings_per_model (
  chunk_id TEXT NOT NULL REFERENCES document_chunks(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  dims INTEGER NOT NULL,
  vec BLOB NOT NULL,
  PRIMARY KEY (chunk_id, model)
);
INSERT INTO chunk_embeddings_per_model (chunk_id, model, dims, vec)
  SELECT chunk_id, model, dims, vec FROM chunk_embeddings;
DROP TABLE chunk_embeddings;
ALTER TABLE chunk_embeddings_per_model RENAME TO chunk_embeddings;
CREATE INDEX idx_chunk_embeddings_model ON chunk_embeddings(model);
)sql";

constexpr std::string_view k018 = R"sql(
ALTER TABLE chat_threads ADD COLUMN chapter TEXT;
)sql";

constexpr std::string_view k019 = R"sql(
CREATE TABLE document_chapters (
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  title TEXT NOT NULL,
  unit_start INTEGER NOT NULL,
  unit_end INTEGER NOT NULL,
  PRIMARY KEY (document_id, ord)
);
)sql";

// Threads that already have a chapter keep NULL bounds, so a chapter without a range is a valid
// state.
constexpr std::string_view k020 = R"sql(
ALTER TABLE chat_threads ADD COLUMN chapter_start INTEGER;
ALTER TABLE chat_threads ADD COLUMN chapter_end INTEGER;
)sql";

// Only the marks are cleared; existing chunks stay, and UNIQUE (document_id, ord) refuses a second
// set inserted beside them.
constexpr std::string_view k021 = R"sql(
UPDATE documents SET content_indexed_at = NULL;
)sql";

constexpr std::string_view k022 = R"sql(
ALTER TABLE reading_sessions ADD COLUMN listened_ms INTEGER NOT NULL DEFAULT 0;
)sql";

// Position gives the version: index 0 holds k001, so a database at version 20 still needs indexes
// 20 and 21, k021 and k022. Raise kSchemaVersion together with each addition: too many entries
// fail to compile, but too few leave empty scripts at the end without an error.
constexpr std::array<std::string_view, kSchemaVersion> kMigrations = {
    k001, k002, k003, k004, k005, k006, k007, k008, k009, k010, k011,
    k012, k013, k014, k015, k016, k017, k018, k019, k020, k021, k022,
};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const std::string_view> migrations() {
  return kMigrations;
}

}  // namespace app_lib::db
