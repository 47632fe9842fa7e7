/*
 * Checks the document store with real files in temporary folders and a real database. An import
 * looks at the file name and content, copies the file into the documents folder under the hash of
 * its bytes, and then inserts the row; later calls list, open, cover and remove that document.
 * Since files and rows cannot change in one transaction, several tests break a step with a trigger
 * or a blocked folder and look at what remains on both sides. The last test runs the operations in
 * turn, failing ones included, and looks for statements left open.
 */
#include "repo/documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace app_lib::repo::documents {
namespace {

using app_lib::testing::read_file;

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::TestCore;

// Binary mode keeps the bytes as given, which the hashes depend on. The stream is a temporary that
// closes at the end of its statement, so the file is complete before its path is returned.
std::string write_source(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const stdfs::path path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Every statement a test ran through the store was finalised. FTS5 keeps statements of its
// own (naming the schema as 'main'.); those are not ours.
void expect_no_open_statements(TestCore& core) {
  // Takes the lock itself, so the caller must have let go of its own guard first.
  DbGuard db = core.app().lock();
  std::vector<std::string> open;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(db->handle(), s)) {
    const std::string sql = sqlite3_sql(s);
    // The SQL text is collected, not a count, so a failure names the statement that stayed open.
    if (sql.find("'main'.") == std::string::npos) open.push_back(sql);
  }
  EXPECT_EQ(open, std::vector<std::string>{});
}

TEST(DocumentsRepo, HashesTheWholeContentWhileCopyingIt) {
  struct Case {
    const char* name;
    std::string content;
    const char* sha256;  // from sha256sum
  };
  // The second content is 200,005 bytes long, so that hashing and copying must carry on over more
  // than one read and finish with a partial one.
  const Case cases[] = {
      {"one read", "%PDF-1.7\n",
       "0716f9264c9fe19f5d7455276107f3ddcc1d3497f63d60689a73558ae8a1bf5e"},
      {"several read chunks and a remainder", "%PDF-" + std::string(200'000, 'k'),
       "1179b5e2843aab9d2fb1477c9f202234a7ddb0be6980a469046b0258b795ffef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCore core;
    TempDir sources;
    const std::string path = write_source(sources, "book.pdf", c.content);
    DbGuard db = core.app().lock();
    auto outcome = import(db.conn(), core.data_dir(), path);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->document.file_hash, c.sha256);
    // The stored file is named by the hash and must hold the same bytes as the source.
    EXPECT_EQ(read_file(core.data_dir() / "documents" / (std::string(c.sha256) + ".pdf")),
              c.content);
  }
}

TEST(DocumentsRepo, KindAndTitleComeFromTheFileName) {
  struct Case {
    const char* name;
    std::string file_name;
    const char* kind;  // nullptr: refused as unsupported
    const char* title;
  };
  const Case cases[] = {
      {"mixed-case extension", "Book.Epub", "epub", "Book"},
      {"only the last extension counts", "notes.tar.pdf", "pdf", "notes.tar"},
      {"stem that is not valid text", "\xff\xfe.pdf", "pdf", "Untitled"},
      {"extension that is not valid text", "book.pd\xff", nullptr, nullptr},
      {"a leading dot only", ".epub", nullptr, nullptr},
      {"a trailing dot", "book.pdf.", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCore core;
    TempDir sources;
    // Opens as a zip and holds a PDF header: either kind's content check passes.
    const std::string path = write_source(sources, c.file_name, std::string("PK\x03\x04%PDF-", 9));
    DbGuard db = core.app().lock();
    auto outcome = import(db.conn(), core.data_dir(), path);
    if (c.kind == nullptr) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().text(), "invalid input: unsupported file type: " + path);
      // The type is refused before anything is written, so not even the folder has been made.
      EXPECT_FALSE(stdfs::exists(core.data_dir() / "documents"));
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->document.kind, c.kind);
    EXPECT_EQ(outcome->document.title, c.title);
  }
}

// The copy is made before the row is inserted, so a refused insert leaves a file without a row.
// The name depends on the content alone, which lets the next import of the same file find it
// again.
TEST(DocumentsRepo, ACopyLeftByAFailedInsertIsReusedByTheNextImport) {
  TestCore core;
  TempDir sources;
  const std::string path = write_source(sources, "book.pdf", "%PDF-1.4 body");
  DbGuard db = core.app().lock();
  ASSERT_TRUE(
      db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON documents BEGIN "
               "SELECT RAISE(ABORT, 'no room'); END"));
  auto failed = import(db.conn(), core.data_dir(), path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "database error: no room");
  // The stored copy is complete and alone: no temporary file remains.
  std::vector<stdfs::path> files;
  for (const auto& e : stdfs::directory_iterator(core.data_dir() / "documents")) {
    files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_file(files[0]), "%PDF-1.4 body");

  ASSERT_TRUE(db->exec("DROP TRIGGER refuse"));
  auto outcome = import(db.conn(), core.data_dir(), path);
  ASSERT_TRUE(outcome) << outcome.error().text();
  // Duplicates are judged by the rows, not by the files: the copy was there already, but no
  // document was.
  EXPECT_FALSE(outcome->duplicate);
  EXPECT_EQ(outcome->document.file_path, files[0].string());
  EXPECT_EQ(read_file(files[0]), "%PDF-1.4 body");
}

TEST(DocumentsRepo, ADocumentsFolderThatCannotBeMadeIsAnIoError) {
  TestCore core;
  TempDir sources;
  const std::string path = write_source(sources, "book.pdf", "%PDF-x");
  // A plain file with the folder's name keeps the folder from being created.
  std::ofstream(core.data_dir() / "documents") << "a file in the way";
  DbGuard db = core.app().lock();
  auto outcome = import(db.conn(), core.data_dir(), path);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), AppError::Kind::kIo);
  auto listed = list(db.conn(), core.data_dir());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST(DocumentsRepo, OpeningStampsRiseAboveEveryEarlierStamp) {
  TestCore core;
  TempDir sources;
  DbGuard db = core.app().lock();
  auto a = import(db.conn(), core.data_dir(), write_source(sources, "a.pdf", "%PDF-a"));
  auto b = import(db.conn(), core.data_dir(), write_source(sources, "b.pdf", "%PDF-b"));
  ASSERT_TRUE(a && b);
  // Both documents are put on the notebook's shelf first, since an opening is recorded for a
  // document within a notebook.
  ASSERT_TRUE(
      db->exec("INSERT INTO notebooks (id, title, created_at, modified_at) VALUES "
               "('n', 'N', 1, 1); INSERT INTO notebook_documents SELECT 'n', id FROM "
               "documents"));
  const std::string ida = a->document.id;
  const std::string idb = b->document.id;
  struct Case {
    const char* name;
    std::string id;
    int64_t now;
    int64_t want;
  };
  // The new stamp is the larger of the clock and the highest stamp of either document plus one.
  // With 500 stored for b, opening a at 500 gives 501; opening b at 20 then gives 502, because a
  // already holds 501.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Each case runs after the ones before it.
  const Case cases[] = {
      {"no earlier opening, clock at the epoch", ida, 0, 1},
      {"clock ahead of every stamp", idb, 500, 500},
      {"clock standing still", ida, 500, 501},
      {"clock gone back", idb, 20, 502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stamp = mark_opened(db.conn(), c.id, "n", c.now);
    ASSERT_TRUE(stamp) << stamp.error().text();
    EXPECT_EQ(*stamp, c.want);
  }
  ASSERT_TRUE(db->exec("UPDATE documents SET last_opened_at = 9223372036854775807 WHERE id = '" +
                       ida + "'"));
  // The highest stamp plus one would overflow here, so the result stays at the largest value, and
  // two documents may then share a stamp.
  auto saturated = mark_opened(db.conn(), idb, "n", 7);
  ASSERT_TRUE(saturated) << saturated.error().text();
  EXPECT_EQ(*saturated, kMax);
}

// A name is plain when it is a single path component. Dots matter only when they make up the whole
// of "." or "..", so "...png" passes. The last case has its length given, because a zero byte
// after the x would otherwise end the string and hide the path behind it.
TEST(DocumentsRepo, PlainFileNamesStayInsideTheirFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"0190a5b2-0000-7000-8000-000000000001.png", true},
      {"...png", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x.png", false},
      {"/etc/passwd", false},
      {"covers/x.png", false},
      {std::string("x\0/../y", 7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_plain_file_name(c.name), c.plain);
  }
}

TEST(DocumentsRepo, AFailedRemovalKeepsRowsAndFiles) {
  TestCore core;
  TempDir sources;
  DbGuard db = core.app().lock();
  auto doc = import(db.conn(), core.data_dir(), write_source(sources, "a.pdf", "%PDF-a"));
  ASSERT_TRUE(doc);
  const std::string id = doc->document.id;
  // The document gets a cover, a shelf entry and a card, so the refused removal has something to
  // lose in each place.
  ASSERT_TRUE(save_cover(db.conn(), core.data_dir(), id, "png"));
  ASSERT_TRUE(db->exec(
      "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', 1, 1);"
      "INSERT INTO notebook_documents VALUES ('n', '" +
      id +
      "');"
      "INSERT INTO cards (id, notebook_id, document_id, created_at, modified_at) VALUES ('c', "
      "'n', '" +
      id +
      "', 1, 1);"
      "CREATE TEMP TRIGGER refuse BEFORE DELETE ON documents BEGIN SELECT RAISE(ABORT, 'held'); "
      "END"));

  const Status status = remove(db.conn(), core.data_dir(), id, 99);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "database error: held");
  // The failed removal must have rolled back its own transaction; one left open would take in the
  // statements that follow.
  EXPECT_FALSE(db->in_transaction());
  auto shelf = list_for_notebook(db.conn(), core.data_dir(), "n");
  ASSERT_TRUE(shelf);
  ASSERT_EQ(shelf->size(), 1u);
  // A count of 1 shows that the card still points to the document, and the checks below show that
  // both files outlive the refused delete.
  EXPECT_EQ((*shelf)[0].card_count, 1);
  EXPECT_TRUE(stdfs::exists((*shelf)[0].file_path));
  ASSERT_TRUE((*shelf)[0].cover_path);
  EXPECT_TRUE(stdfs::exists(*(*shelf)[0].cover_path));
  ASSERT_TRUE(db->exec("DROP TRIGGER refuse"));
}

TEST(DocumentsRepo, StoreOperationsLeaveNoStatementOpen) {
  TestCore core;
  TempDir sources;
  {
    // The block releases the guard before the statements are counted.
    DbGuard db = core.app().lock();
    auto doc = import(db.conn(), core.data_dir(), write_source(sources, "a.pdf", "%PDF-a"));
    ASSERT_TRUE(doc);
    // The same bytes under another name, so this import takes the duplicate path and still
    // succeeds.
    ASSERT_TRUE(import(db.conn(), core.data_dir(), write_source(sources, "b.pdf", "%PDF-a")));
    ASSERT_FALSE(import(db.conn(), core.data_dir(), write_source(sources, "c.txt", "a")));
    ASSERT_TRUE(list(db.conn(), core.data_dir()));
    ASSERT_FALSE(get(db.conn(), core.data_dir(), "nope"));
    ASSERT_FALSE(mark_opened(db.conn(), doc->document.id, "nope", 1));
    ASSERT_TRUE(save_cover(db.conn(), core.data_dir(), doc->document.id, "x"));
    ASSERT_TRUE(remove(db.conn(), core.data_dir(), doc->document.id, 1));
    // The document is gone after the first removal, so the second one reports an error.
    ASSERT_FALSE(remove(db.conn(), core.data_dir(), doc->document.id, 1));
  }
  expect_no_open_statements(core);
}

}  // namespace
}  // namespace app_lib::repo::documents
