/*
 * Runs the schema migrations on real SQLite files in temporary directories and compares the result
 * with a schema written out by hand. A test opens a new file through open, or builds an older
 * database with raw_connection and migrate_to, adds rows and lets open carry it forward. These
 * helpers share one file name, so the directory ties an old database to its later opening. A log
 * sink has to exist before open is called, because the migration messages are written during that
 * call.
 */
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/open.h"
#include "db/supporting_indexes.h"
#include "log.h"
#include "support/temp_dir.h"

namespace app_lib::db {
namespace {

using testing::TempDir;

// Opens the file without migrating it, so it stays at the version the test has given it. Foreign
// keys are switched on by hand because SQLite leaves them off on a new connection. EXPECT is used
// since gtest's ASSERT macros cannot stand in a function that returns a value.
Connection raw_connection(const TempDir& dir) {
  auto conn = Connection::open((dir.path() / "kestrovan.db").string(),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn.ok());
  EXPECT_TRUE(conn->exec("PRAGMA foreign_keys = ON").ok());
  return std::move(conn).value();
}

int64_t number(const Connection& conn, const std::string& sql);

// Brings a database from its version to `version` the way an older program did: the next
// scripts, each with its version bump.
void migrate_to(Connection& conn, unsigned version) {
  const auto scripts = migrations();
  // scripts[i] leads from version i to i + 1, so user_version is also the index of the next
  // script: from 8 to 10 the loop runs scripts[8] and scripts[9]. If the query fails, -1 becomes
  // the largest unsigned value and the loop does not run.
  for (auto i = static_cast<unsigned>(number(conn, "PRAGMA user_version")); i < version; ++i) {
    // The script and its version bump share a transaction, so the stored version cannot get ahead
    // of the schema.
    const std::string batch = "BEGIN;\n" + std::string(scripts[i]) +
                              "\nPRAGMA user_version = " + std::to_string(i + 1) + ";\nCOMMIT;";
    ASSERT_TRUE(conn.exec(batch).ok()) << "migration " << i + 1;
  }
}

// A failed ASSERT returns from this helper only: the test is marked as failed but goes on with its
// next line.
void exec(Connection& conn, const std::string& sql) {
  Status s = conn.exec(sql);
  ASSERT_TRUE(s.ok()) << sql << ": " << s.error().text();
}

// Collects the first column of the rows in query order. A failed query is recorded and gives an
// empty list, so the caller's comparison still runs.
std::vector<std::string> strings(const Connection& conn, const std::string& sql) {
  auto rows = query_all<std::string>(conn, sql, [](const Row& r) { return r.text(0); });
  EXPECT_TRUE(rows.ok()) << sql;
  return rows.ok() ? rows.value() : std::vector<std::string>{};
}

// The query can fail, or succeed without a row, hence the two dereferences. Both cases record a
// failure and return -1, a value no count can have.
int64_t number(const Connection& conn, const std::string& sql) {
  auto v = query_optional<int64_t>(conn, sql, [](const Row& r) { return r.int64(0); });
  EXPECT_TRUE(v.ok() && v->has_value()) << sql;
  return v.ok() && v->has_value() ? **v : -1;
}

Connection open_at(const TempDir& dir) {
  auto conn = open((dir.path() / "kestrovan.db").string());
  EXPECT_TRUE(conn.ok()) << conn.error().text();
  return std::move(conn).value();
}

// Each column as "name type notnull default pk".
std::vector<std::string> columns(const Connection& conn, const std::string& table) {
  // In SQL, || gives NULL if either side is NULL, so a missing default is shown as '-'. Defaults
  // appear as SQL text, quotes included: "color TEXT 1 'yellow' 0". pk is the column's place in
  // the primary key counted from 1, or 0 outside it.
  return strings(conn,
                 "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                 "coalesce(dflt_value, '-') || ' ' || pk FROM pragma_table_info('" +
                     table + "') ORDER BY cid");
}

struct TableCase {
  const char* table;
  std::vector<std::string> want;
};

// Column order counts, since the lists are compared as vectors. A TEXT primary key declared
// without NOT NULL shows 0 in third place, as in "id TEXT 0 - 1", and a two-column key numbers its
// parts 1 and 2. Columns of the full-text tables have no type, which leaves two spaces after the
// name.
const std::vector<TableCase>& final_tables() {
  static const std::vector<TableCase> tables = {
      {"documents",
       {"id TEXT 0 - 1", "kind TEXT 1 - 0", "title TEXT 1 - 0", "authors TEXT 0 - 0",
        "file_hash TEXT 1 - 0", "file_name TEXT 1 - 0", "page_count INTEGER 0 - 0",
        "metadata TEXT 0 - 0", "added_at INTEGER 1 - 0", "last_opened_at INTEGER 0 - 0",
        "reading_position TEXT 0 - 0", "content_indexed_at INTEGER 0 - 0",
        "last_notebook_id TEXT 0 - 0"}},
      {"notebooks",
       {"id TEXT 0 - 1", "title TEXT 1 - 0", "created_at INTEGER 1 - 0",
        "modified_at INTEGER 1 - 0", "auto_document_id TEXT 0 - 0"}},
      {"notebook_documents", {"notebook_id TEXT 1 - 1", "document_id TEXT 1 - 2"}},
      {"cards",
       {"id TEXT 0 - 1",
        "notebook_id TEXT 1 - 0",
        "document_id TEXT 0 - 0",
        "anchor TEXT 0 - 0",
        "excerpt_text TEXT 0 - 0",
        "excerpt_image TEXT 0 - 0",
        "note_md TEXT 0 - 0",
        "color TEXT 1 'yellow' 0",
        "parent_card_id TEXT 0 - 0",
        "sort_order REAL 1 0 0",
        "collapsed INTEGER 1 0 0",
        "created_at INTEGER 1 - 0",
        "modified_at INTEGER 1 - 0",
        "deleted_at INTEGER 0 - 0",
        "pos_x REAL 0 - 0",
        "pos_y REAL 0 - 0",
        "is_group INTEGER 1 0 0",
        "frame_w REAL 0 - 0",
        "frame_h REAL 0 - 0",
        "display_title TEXT 0 - 0",
        "in_inbox INTEGER 1 0 0"}},
      {"card_links", {"from_card_id TEXT 1 - 1", "to_card_id TEXT 1 - 2", "label TEXT 0 - 0"}},
      {"review_states",
       {"card_id TEXT 0 - 1", "state INTEGER 1 0 0", "due INTEGER 1 - 0", "stability REAL 1 0 0",
        "difficulty REAL 1 0 0", "reps INTEGER 1 0 0", "lapses INTEGER 1 0 0",
        "last_review INTEGER 0 - 0", "suspended INTEGER 1 0 0"}},
      {"review_logs",
       {"id TEXT 0 - 1", "card_id TEXT 1 - 0", "rating INTEGER 1 - 0", "reviewed_at INTEGER 1 - 0",
        "elapsed_ms INTEGER 0 - 0", "fsrs_log TEXT 0 - 0"}},
      {"tags", {"id TEXT 0 - 1", "name TEXT 1 - 0"}},
      {"card_tags", {"card_id TEXT 1 - 1", "tag_id TEXT 1 - 2"}},
      {"canvas_views",
       {"id TEXT 0 - 1", "notebook_id TEXT 1 - 0", "name TEXT 1 - 0", "focused_card_id TEXT 0 - 0",
        "viewport_x REAL 1 - 0", "viewport_y REAL 1 - 0", "viewport_zoom REAL 1 - 0",
        "density TEXT 1 - 0", "outline_open INTEGER 1 0 0", "created_at INTEGER 1 - 0",
        "modified_at INTEGER 1 - 0"}},
      {"reading_sessions",
       {"id TEXT 0 - 1", "document_id TEXT 0 - 0", "started_at INTEGER 1 - 0",
        "ended_at INTEGER 1 - 0", "active_ms INTEGER 1 - 0", "pages_read REAL 1 0 0",
        "listened_ms INTEGER 1 0 0"}},
      {"document_chunks",
       {"id TEXT 0 - 1", "document_id TEXT 1 - 0", "ord INTEGER 1 - 0", "page_start INTEGER 1 - 0",
        "page_end INTEGER 1 - 0", "text TEXT 1 - 0", "heading TEXT 0 - 0"}},
      {"chunk_embeddings",
       {"chunk_id TEXT 1 - 1", "model TEXT 1 - 2", "dims INTEGER 1 - 0", "vec BLOB 1 - 0"}},
      {"chat_threads",
       {"id TEXT 0 - 1", "notebook_id TEXT 1 - 0", "title TEXT 1 - 0", "scope TEXT 1 - 0",
        "document_id TEXT 0 - 0", "created_at INTEGER 1 - 0", "modified_at INTEGER 1 - 0",
        "chapter TEXT 0 - 0", "chapter_start INTEGER 0 - 0", "chapter_end INTEGER 0 - 0"}},
      {"chat_messages",
       {"id TEXT 0 - 1", "thread_id TEXT 1 - 0", "role TEXT 1 - 0", "content TEXT 1 - 0",
        "citations TEXT 0 - 0", "created_at INTEGER 1 - 0"}},
      {"document_chapters",
       {"document_id TEXT 1 - 1", "ord INTEGER 1 - 2", "title TEXT 1 - 0",
        "unit_start INTEGER 1 - 0", "unit_end INTEGER 1 - 0"}},
      {"cards_fts", {"display_title  0 - 0", "excerpt_text  0 - 0", "note_md  0 - 0"}},
      {"document_pages_fts", {"document_id  0 - 0", "page  0 - 0", "content  0 - 0"}},
      {"document_chunks_fts", {"chunk_id  0 - 0", "document_id  0 - 0", "content  0 - 0"}},
  };
  return tables;
}

// Holds new and upgraded databases to the same schema, so a schema change has to be entered here
// or in final_tables.
void expect_final_schema(const Connection& conn) {
  // The number of the newest migration. Adding one changes this value and the message counts in
  // the tests below.
  EXPECT_EQ(number(conn, "PRAGMA user_version"), 22);
  for (const TableCase& t : final_tables()) {
    SCOPED_TRACE(t.table);
    EXPECT_EQ(columns(conn, t.table), t.want);
  }
  // Indexes as "name on table(columns) partial", beyond keys, UNIQUE constraints and the
  // supporting indexes open adds (not part of the stored schema).
  std::string supporting;
  // Builds the list for NOT IN below: two indexes named a and b give 'a', 'b'.
  for (const SupportingIndex& index : kSupportingIndexes) {
    supporting += (supporting.empty() ? "'" : ", '") + std::string(index.name) + "'";
  }
  EXPECT_EQ(strings(conn,
                    "SELECT m.name || ' on ' || m.tbl_name || '(' || "
                    "(SELECT group_concat(name || iif(desc, ' DESC', ''), ', ') FROM "
                    "pragma_index_xinfo(m.name) WHERE key) || ')' || "
                    "iif(instr(m.sql, ' WHERE ') > 0, substr(m.sql, instr(m.sql, ' WHERE ')), '') "
                    "FROM sqlite_master m WHERE m.type = 'index' AND m.sql IS NOT NULL "
                    "AND m.name NOT IN (" +
                        supporting + ") ORDER BY m.name"),
            (std::vector<std::string>{
                "idx_canvas_views_notebook on canvas_views(notebook_id, modified_at DESC)",
                "idx_cards_document on cards(document_id) WHERE deleted_at IS NULL",
                "idx_cards_notebook on cards(notebook_id) WHERE deleted_at IS NULL",
                "idx_cards_notebook_inbox on cards(notebook_id, created_at DESC) WHERE deleted_at "
                "IS NULL AND in_inbox = 1",
                "idx_cards_parent on cards(parent_card_id) WHERE deleted_at IS NULL",
                "idx_chat_messages_thread on chat_messages(thread_id, created_at)",
                "idx_chat_threads_notebook on chat_threads(notebook_id, modified_at DESC)",
                "idx_chunk_embeddings_model on chunk_embeddings(model)",
                "idx_reading_sessions_document on reading_sessions(document_id)",
                "idx_reading_sessions_started on reading_sessions(started_at)",
                "idx_review_due on review_states(due) WHERE suspended = 0",
                "idx_review_logs_card on review_logs(card_id)",
            }));
  // SQLite drops a table's triggers along with the table, so a migration that rebuilds cards has
  // to create these again.
  EXPECT_EQ(strings(conn, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"cards_fts_delete", "cards_fts_insert", "cards_fts_update"}));
  // Foreign keys as "table.from -> target(to) on_delete".
  EXPECT_EQ(strings(conn,
                    "SELECT m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || '(' || "
                    "f.\"to\" || ') ' || f.on_delete FROM sqlite_master m, "
                    "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' "
                    "ORDER BY m.name, f.\"from\""),
            (std::vector<std::string>{
                "canvas_views.focused_card_id -> cards(id) SET NULL",
                "canvas_views.notebook_id -> notebooks(id) CASCADE",
                "card_links.from_card_id -> cards(id) NO ACTION",
                "card_links.to_card_id -> cards(id) NO ACTION",
                "card_tags.card_id -> cards(id) NO ACTION",
                "card_tags.tag_id -> tags(id) NO ACTION",
                "cards.document_id -> documents(id) NO ACTION",
                "cards.notebook_id -> notebooks(id) NO ACTION",
                "cards.parent_card_id -> cards(id) NO ACTION",
                "chat_messages.thread_id -> chat_threads(id) CASCADE",
                "chat_threads.document_id -> documents(id) SET NULL",
                "chat_threads.notebook_id -> notebooks(id) CASCADE",
                "chunk_embeddings.chunk_id -> document_chunks(id) CASCADE",
                "document_chapters.document_id -> documents(id) CASCADE",
                "document_chunks.document_id -> documents(id) CASCADE",
                "documents.last_notebook_id -> notebooks(id) SET NULL",
                "notebook_documents.document_id -> documents(id) NO ACTION",
                "notebook_documents.notebook_id -> notebooks(id) NO ACTION",
                "reading_sessions.document_id -> documents(id) NO ACTION",
                "review_logs.card_id -> cards(id) NO ACTION",
                "review_states.card_id -> cards(id) NO ACTION",
            }));
  // Enforcement belongs to the connection and not to the file, so this checks what open sets up.
  EXPECT_EQ(number(conn, "PRAGMA foreign_keys"), 1);
}

TEST(Migrations, NewFileIsCreatedAndMigratedWithOneRecordPerMigration) {
  TempDir dir;
  log::CapturingSink logs;
  Connection conn = open_at(dir);
  expect_final_schema(conn);
  // WAL mode is stored in the file, while synchronous is a setting of each connection.
  EXPECT_EQ(strings(conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(number(conn, "PRAGMA synchronous"), 1);  // NORMAL
  std::vector<std::string> want;
  for (int i = 1; i <= 22; ++i) want.push_back("applied migration " + std::to_string(i));
  // Comparing the whole list checks the order and also that nothing else was logged under this
  // name.
  EXPECT_EQ(logs.messages("app_lib::db"), want);
}

// The final schema must not depend on the version at which the upgrade began.
TEST(Migrations, IntermediateVersionsReachTheSameSchema) {
  for (unsigned from : {1u, 7u, 11u, 12u, 16u, 21u}) {
    SCOPED_TRACE(from);
    TempDir dir;
    {
      Connection old = raw_connection(dir);
      migrate_to(old, from);
    }
    log::CapturingSink logs;
    Connection conn = open_at(dir);
    expect_final_schema(conn);
    const auto messages = logs.messages("app_lib::db");
    // One message for each remaining step: from 21 only migration 22 runs, while from 11 there are
    // 11 messages, starting with 12. The cards table is empty, so no excerpt message is added. The
    // ASSERT also keeps front() off an empty list.
    ASSERT_EQ(messages.size(), 22u - from);
    EXPECT_EQ(messages.front(), "applied migration " + std::to_string(from + 1));
  }
}

TEST(Migrations, CurrentAndNewerVersionsOpenUnchanged) {
  TempDir dir;
  { Connection first = open_at(dir); }
  {
    log::CapturingSink logs;
    Connection again = open_at(dir);
    EXPECT_TRUE(logs.records().empty());
  }
  {
    Connection conn = raw_connection(dir);
    exec(conn, "PRAGMA user_version = 30");
  }
  log::CapturingSink logs;
  Connection newer = open_at(dir);
  EXPECT_EQ(number(newer, "PRAGMA user_version"), 30);
  // A version above the newest migration gives one warning and no error. The size is tested first,
  // so records()[0] is not read when nothing was logged.
  EXPECT_TRUE(logs.messages("app_lib::db").size() == 1 &&
              logs.records()[0].level == log::Level::kWarn);
}

TEST(Migrations, FailedMigrationLeavesThePreviousVersionAndNoOpenTransaction) {
  TempDir dir;
  Connection conn = raw_connection(dir);
  migrate_to(conn, 7);
  // Migration 8 creates this table; a leftover makes its batch fail part-way.
  exec(conn, "CREATE TABLE canvas_views (id TEXT)");
  // Calling migrate directly keeps the connection in hand after the failure, so its transaction
  // state and version can be checked. A failed open gives only the error.
  Status migrated = migrate(conn);
  ASSERT_FALSE(migrated.ok());
  EXPECT_EQ(migrated.error().text(), "database error: table canvas_views already exists");
  // SQLite does not nest BEGIN, so a transaction left open would make the next one on this
  // connection fail.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(number(conn, "PRAGMA user_version"), 7);
  EXPECT_EQ(number(conn,
                   "SELECT count(*) FROM sqlite_master WHERE name = "
                   "'idx_canvas_views_notebook'"),
            0);
  // The same failure through open.
  auto reopened = open((dir.path() / "kestrovan.db").string());
  // The version is still 7 and the leftover table is still there, so a new attempt stops at the
  // same migration.
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().text(), "database error: table canvas_views already exists");
}

// SQLite reads the header on first use and not when it opens the file, so the error comes from a
// later statement and open has to pass it on.
TEST(Migrations, NotADatabaseFailsWithSqlitesMessage) {
  TempDir dir;
  {
    std::FILE* f = std::fopen((dir.path() / "kestrovan.db").c_str(), "wb");
    std::fputs("this is not a database, just some text that is long enough to matter", f);
    std::fclose(f);
  }
  auto conn = open((dir.path() / "kestrovan.db").string());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().text(), "database error: file is not a database");
}

// Follows rows through migrations that change data, stopping at chosen versions to insert rows or
// to look at them before the next step.
TEST(Migrations, DataChangingMigrationsKeepAndMarkExistingRows) {
  TempDir dir;
  {
    Connection old = raw_connection(dir);
    migrate_to(old, 8);
    // Without a column list, the values must fit the five columns the table has at version 8.
    exec(old, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
    exec(old,
         "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
         "('d1', 'pdf', 'Paged', 'h1', 'f1', 111), ('d2', 'epub', 'Unpaged', 'h2', 'f2', 222)");
    // Only d1 gets page text, which is what tells the two documents apart at migration 10.
    exec(old, "INSERT INTO document_pages_fts (document_id, page, content) VALUES ('d1', 1, 'x')");
    exec(old,
         "INSERT INTO cards (id, notebook_id, created_at, modified_at, is_group) VALUES "
         "('g', 'n1', 1, 1, 1), ('c', 'n1', 1, 1, 0)");
    // The ordinary card's review is there to show that migration 9 suspends only those of groups.
    exec(old, "INSERT INTO review_states (card_id, due) VALUES ('g', 5), ('c', 5)");
    migrate_to(old, 9);
    // At 9 every card is organised and group reviews are suspended.
    EXPECT_EQ(strings(old, "SELECT card_id || suspended FROM review_states ORDER BY card_id"),
              (std::vector<std::string>{"c0", "g1"}));
    EXPECT_EQ(number(old, "SELECT count(*) FROM cards WHERE in_inbox = 1"), 0);
    migrate_to(old, 10);
    // d1 has page text and takes its added_at, 111, as its indexing stamp. d2 has none and stays
    // NULL.
    EXPECT_EQ(strings(old,
                      "SELECT id || ':' || coalesce(content_indexed_at, 'null') FROM "
                      "documents ORDER BY id"),
              (std::vector<std::string>{"d1:111", "d2:null"}));
    // Carry a chunk and its vector to 16, which clears passages, via a version-13 database.
    migrate_to(old, 16);
  }
  {
    // A raw connection leaves the file at 16, so these rows go in after passages were cleared and
    // before 17 changes the vector table.
    Connection conn = raw_connection(dir);
    exec(conn,
         "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) VALUES "
         "('k1', 'd1', 0, 1, 1, 'passage')");
    exec(conn, "INSERT INTO chunk_embeddings VALUES ('k1', 'm1', 2, x'0000803f00000040')");
    // Stamps both documents, so a NULL found later can only come from the upgrade.
    exec(conn, "UPDATE documents SET content_indexed_at = 5");
  }
  Connection conn = open_at(dir);
  // 17 re-keys vectors by (chunk, model) and keeps them; 21 clears every indexing stamp.
  EXPECT_EQ(strings(conn, "SELECT chunk_id || '/' || model || '/' || dims FROM chunk_embeddings"),
            std::vector<std::string>{"k1/m1/2"});
  EXPECT_EQ(number(conn, "SELECT count(*) FROM documents WHERE content_indexed_at IS NOT NULL"), 0);
  // A second vector for the same chunk is accepted because the model is part of the key; with
  // chunk_id alone as key this insert would fail.
  exec(conn, "INSERT INTO chunk_embeddings VALUES ('k1', 'm2', 1, x'00000000')");
  EXPECT_EQ(number(conn, "SELECT count(*) FROM chunk_embeddings"), 2);
}

// Migration 16 removes passages, their vectors and their search rows, but keeps the page text. The
// rows go in at 15, the last version before that.
TEST(Migrations, PassagesGoAtSixteen) {
  TempDir dir;
  {
    Connection old = raw_connection(dir);
    migrate_to(old, 15);
    exec(old,
         "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
         "('d1', 'pdf', 'T', 'h', 'f', 1)");
    exec(old,
         "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) VALUES "
         "('k1', 'd1', 0, 1, 1, 'passage')");
    exec(old, "INSERT INTO chunk_embeddings VALUES ('k1', 'm1', 1, x'00000000')");
    exec(old, "INSERT INTO document_chunks_fts VALUES ('k1', 'd1', 'passage')");
    exec(old, "INSERT INTO document_pages_fts VALUES ('d1', 1, 'page text')");
  }
  Connection conn = open_at(dir);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM document_chunks"), 0);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM chunk_embeddings"), 0);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM document_chunks_fts"), 0);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM document_pages_fts"), 1);
}

TEST(Migrations, CardIndexFollowsTitleTextAndNoteOnly) {
  TempDir dir;
  Connection conn = open_at(dir);
  exec(conn, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
  exec(conn,
       "INSERT INTO cards (id, notebook_id, excerpt_text, note_md, display_title, created_at, "
       "modified_at) VALUES ('c1', 'n1', 'quokka', 'wombat', 'platypus', 1, 1)");
  // The term is pasted into the SQL unescaped, which is enough for the plain words used here.
  auto hits = [&](const char* term) {
    return number(
        conn, std::string("SELECT count(*) FROM cards_fts WHERE cards_fts MATCH '") + term + "'");
  };
  // With a single card a word gives at most one hit, so 3 means that all three columns are
  // indexed.
  EXPECT_EQ(hits("quokka") + hits("wombat") + hits("platypus"), 3);
  // None of these columns is indexed, so the entry has to stay as it is.
  exec(conn, "UPDATE cards SET deleted_at = 9, pos_x = 1, sort_order = 2 WHERE id = 'c1'");
  EXPECT_EQ(hits("platypus"), 1);  // soft deletion keeps the card in the index
  exec(conn, "UPDATE cards SET display_title = 'echidna' WHERE id = 'c1'");
  // An update that only added the new word would leave the old one findable.
  EXPECT_EQ(hits("platypus"), 0);
  EXPECT_EQ(hits("echidna"), 1);
  exec(conn, "DELETE FROM cards WHERE id = 'c1'");
  EXPECT_EQ(hits("echidna") + hits("quokka"), 0);
  // Writing 'integrity-check' to the column named like the table is a full-text command: it stores
  // no row and fails if the index is damaged. RETURNING 1 gives number a row to read on success.
  EXPECT_EQ(number(conn, "INSERT INTO cards_fts(cards_fts) VALUES ('integrity-check') RETURNING 1"),
            1);
}

// The card is stored at version 6, so finding it after the upgrade shows that migration 7 indexes
// rows that already exist.
TEST(Migrations, RebuildAtSevenIndexesExistingCards) {
  TempDir dir;
  {
    Connection old = raw_connection(dir);
    migrate_to(old, 6);
    exec(old, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
    exec(old,
         "INSERT INTO cards (id, notebook_id, excerpt_text, created_at, modified_at) VALUES "
         "('c1', 'n1', 'quokka', 1, 1)");
  }
  Connection conn = open_at(dir);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM cards_fts WHERE cards_fts MATCH 'quokka'"), 1);
  exec(conn, "UPDATE cards SET display_title = 'wombat' WHERE id = 'c1'");
  EXPECT_EQ(number(conn, "SELECT count(*) FROM cards_fts WHERE cards_fts MATCH 'wombat'"), 1);
}

// Hangs rows from one notebook and one document, then deletes both to see which references block,
// cascade or become NULL. The refused delete has to come while the link row still exists.
TEST(Migrations, ReferencesAndCascadesOfTheFinalSchema) {
  TempDir dir;
  Connection conn = open_at(dir);
  exec(conn, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
  exec(conn,
       "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at, last_notebook_id) "
       "VALUES ('d1', 'pdf', 'T', 'h', 'f', 1, 'n1')");
  // Both references of this row have no delete action, so it blocks the removal of n1 and of d1.
  exec(conn, "INSERT INTO notebook_documents VALUES ('n1', 'd1')");
  exec(conn,
       "INSERT INTO canvas_views (id, notebook_id, name, viewport_x, viewport_y, viewport_zoom, "
       "density, created_at, modified_at) VALUES ('v1', 'n1', 'Overview', 0, 0, 1, 'standard', 1, "
       "1)");
  // Names differ only in case: one notebook cannot hold both.
  EXPECT_FALSE(conn.exec("INSERT INTO canvas_views (id, notebook_id, name, viewport_x, "
                         "viewport_y, viewport_zoom, density, created_at, modified_at) VALUES "
                         "('v2', 'n1', 'OVERVIEW', 0, 0, 1, 'standard', 1, 1)")
                   .ok());
  exec(conn,
       "INSERT INTO chat_threads (id, notebook_id, title, scope, document_id, created_at, "
       "modified_at) VALUES ('t1', 'n1', 'T', 'document', 'd1', 1, 1)");
  exec(conn, "INSERT INTO chat_messages VALUES ('m1', 't1', 'user', 'q', NULL, 1)");
  exec(conn,
       "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) VALUES "
       "('k1', 'd1', 0, 1, 1, 'p')");
  exec(conn, "INSERT INTO chunk_embeddings VALUES ('k1', 'm', 1, x'00000000')");
  exec(conn, "INSERT INTO document_chapters VALUES ('d1', 0, 'One', 1, 3)");

  // Still referenced by notebook_documents: refused.
  Status refused = conn.exec("DELETE FROM notebooks WHERE id = 'n1'");
  // SQLite undoes the whole statement, including cascades into views and threads. The thread
  // counted further down depends on that.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "database error: FOREIGN KEY constraint failed");

  exec(conn, "DELETE FROM notebook_documents");
  exec(conn, "DELETE FROM documents WHERE id = 'd1'");
  // A count is at least 0, so a sum of 0 means each table is empty. The vector goes in a second
  // step, when its chunk is deleted.
  EXPECT_EQ(number(conn, "SELECT count(*) FROM document_chunks") +
                number(conn, "SELECT count(*) FROM chunk_embeddings") +
                number(conn, "SELECT count(*) FROM document_chapters"),
            0);
  // The thread outlives its document and loses only the reference.
  EXPECT_EQ(number(conn, "SELECT count(*) FROM chat_threads WHERE document_id IS NULL"), 1);

  // d1 is gone, so testing last_notebook_id needs another document. This one has no link row and
  // does not block the notebook's removal.
  exec(conn,
       "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at, last_notebook_id) "
       "VALUES ('d2', 'pdf', 'T', 'h2', 'f', 1, 'n1')");
  exec(conn, "DELETE FROM notebooks WHERE id = 'n1'");
  EXPECT_EQ(number(conn, "SELECT count(*) FROM canvas_views") +
                number(conn, "SELECT count(*) FROM chat_threads") +
                number(conn, "SELECT count(*) FROM chat_messages"),
            0);
  EXPECT_EQ(number(conn, "SELECT count(*) FROM documents WHERE last_notebook_id IS NULL"), 1);
}

TEST(ExcerptRepair, RewritesRawExcerptsOnceAfterTwelve) {
  TempDir dir;
  {
    Connection old = raw_connection(dir);
    migrate_to(old, 11);
    exec(old, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
    exec(old,
         "INSERT INTO cards (id, notebook_id, excerpt_text, created_at, modified_at, deleted_at) "
         "VALUES ('raw', 'n1', 'exam-\r\nple  text', 1, 7, NULL), "
         "('gone', 'n1', 'soft\u00addeleted', 1, 7, 99), "
         "('clean', 'n1', 'already normal', 1, 7, NULL), "
         "('none', 'n1', NULL, 1, 7, NULL)");
  }
  log::CapturingSink logs;
  Connection conn = open_at(dir);
  // modified_at stays 7 in all four rows, so the rewrite does not count as an edit. Soft-deleted
  // cards are rewritten too.
  EXPECT_EQ(strings(conn,
                    "SELECT id || '=' || coalesce(excerpt_text, 'null') || '@' || "
                    "modified_at FROM cards ORDER BY id"),
            (std::vector<std::string>{"clean=already normal@7", "gone=softdeleted@7", "none=null@7",
                                      "raw=example text@7"}));
  // Rewritten rows are re-indexed.
  EXPECT_EQ(number(conn, "SELECT count(*) FROM cards_fts WHERE cards_fts MATCH 'example'"), 1);
  // "exam" was a separate word only while the hyphen and line break split it, so a hit would mean
  // the old text is still indexed.
  EXPECT_EQ(number(conn, "SELECT count(*) FROM cards_fts WHERE cards_fts MATCH 'exam'"), 0);
  const auto messages = logs.messages("app_lib::db");
  // One rewrite message plus those of migrations 12 to 22, which are 11, make 12.
  ASSERT_EQ(messages.size(), 12u);
  // Only raw and gone changed, so clean and none are not counted.
  EXPECT_EQ(messages[0], "normalized 2 stored excerpts");
  EXPECT_EQ(messages[1], "applied migration 12");
}

// Covers a database already at 12, and a new one that passes 12 without any cards.
TEST(ExcerptRepair, DoesNotRunFromTwelveOnOrOverAnEmptyTable) {
  {
    TempDir dir;
    {
      Connection old = raw_connection(dir);
      migrate_to(old, 12);
      exec(old, "INSERT INTO notebooks VALUES ('n1', 'N', 1, 1, NULL)");
      exec(old,
           "INSERT INTO cards (id, notebook_id, excerpt_text, created_at, modified_at) VALUES "
           "('raw', 'n1', 'exam-' || char(10) || 'ple', 1, 7)");
    }
    Connection conn = open_at(dir);
    // The broken word is still there: from version 12 on, text in need of repair is left as
    // stored.
    EXPECT_EQ(strings(conn, "SELECT excerpt_text FROM cards"),
              std::vector<std::string>{"exam-\nple"});
  }
  TempDir fresh;
  log::CapturingSink logs;
  Connection conn = open_at(fresh);
  for (const std::string& m : logs.messages("app_lib::db")) {
    // With a start of 0, rfind looks only at the beginning of the string, so npos means the
    // message does not begin with "normalized".
    EXPECT_EQ(m.rfind("normalized", 0), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace app_lib::db
