/*
 * These tests run the document commands against a real data directory and database: import, lists,
 * metadata, opening times, covers and removal. The Library fixture writes source files to a folder
 * of its own, imports them through the command and gives access to the database by SQL. A test
 * typically looks at the same result from several sides: the JSON reply, the rows, and the files
 * under documents and covers. A document has to be imported before it can be attached to a
 * notebook, and attached before it can be marked as opened there. Some rows are inserted by SQL
 * directly, past the checks of the commands.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "support/files.h"
#include "support/replies.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::args;
using testing::ok;

using app_lib::testing::read_file;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::TestCore;

using testing::kLibraryFixtures;
// sha256sum of the two fixtures.
constexpr char kTinyPdfHash[] = "b26b38c9d3550501f792901fa0d64509c00a12950f0aeaaf4d7699fd3ec4f076";
// Stored file names are built from these hashes, so a fixture whose bytes change needs its new
// hash here.
constexpr char kTinyEpubHash[] = "3afff0468764c347ff62b40bb515bf904e30843e00b52475c10f462d5d79acd0";

// Names in a folder, sorted because a directory iterator gives them in no fixed order. A missing
// folder gives the same empty list as an empty one, so tests that must tell them apart call exists
// themselves.
std::vector<std::string> entries(const stdfs::path& dir) {
  std::vector<std::string> names;
  if (!stdfs::exists(dir)) return names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A core plus a folder of source files outside its data directory.
class Library {
 public:
  Library() = default;

  TestCore& core() { return core_; }
  const stdfs::path& data_dir() const { return core_.data_dir(); }

  // Writes a file to import and returns its path. The name matters: its extension decides the kind
  // and its stem becomes the title. A second call with the same name replaces the file.
  std::string source(const std::string& name, const std::string& bytes) {
    const stdfs::path path = sources_.path() / name;
    write_file(path, bytes);
    return path.string();
  }
  // Copies a fixture under another name, so that a test can vary title and extension while the
  // content, and so the hash, stays the same.
  std::string fixture(const std::string& fixture_name, const std::string& as) {
    return source(as, read_file(kLibraryFixtures / fixture_name));
  }

  // Returns the raw reply, so that callers can check failures as well as results.
  Reply import(const std::vector<std::string>& paths) {
    return core_.call("import_documents", args({{"paths", paths}}));
  }
  // Imports one file and answers its document.
  Json import_one(const std::string& path) {
    const Json out = ok(import({path}));
    EXPECT_EQ(out.size(), 1u);
    // The expectation above does not stop the test, and indexing an empty constant array is
    // undefined, so an empty reply becomes null here.
    return out.empty() ? Json(nullptr) : out[0]["document"];
  }
  // Imports a small made-up document. The name is part of the content, so different names give
  // different hashes; the same name twice would be found as a duplicate and give the same id. The
  // name must end in an extension the import accepts, pdf or epub.
  std::string new_document(const std::string& name) {
    // Opens as a zip and holds a PDF header: either kind's content check passes.
    return import_one(source(name, std::string("PK\x03\x04%PDF-", 9) + "content of " + name))["id"];
  }
  std::string new_notebook(const std::string& title) {
    return ok(core_.call("create_notebook", args({{"title", title}})))["id"];
  }
  void attach(const std::string& notebook, const std::string& document) {
    ok(core_.call("attach_document_to_notebook",
                  args({{"notebookId", notebook}, {"documentId", document}})));
  }

  void sql(const std::string& statements) { core_.sql(statements); }
  std::string scalar(const std::string& query) { return core_.scalar(query); }
  // Inserts a card by SQL. An empty document becomes NULL, and a deleted card gets a deleted_at of
  // 5. Both times are 1, so a later test can use modified_at > 1 to see that a command touched the
  // row. The values are pasted into the statement, so ids must not contain a single quote.
  void add_card(const std::string& id, const std::string& notebook, const std::string& document,
                bool deleted = false, int in_inbox = 0) {
    const std::string doc = document.empty() ? "NULL" : "'" + document + "'";
    sql("INSERT INTO cards (id, notebook_id, document_id, created_at, modified_at, deleted_at, "
        "in_inbox) VALUES ('" +
        id + "', '" + notebook + "', " + doc + ", 1, 1, " + (deleted ? "5" : "NULL") + ", " +
        std::to_string(in_inbox) + ")");
  }

 private:
  TestCore core_;
  TempDir sources_;
};

// Each row gets a new Library, since two rows import the same bytes and the second would otherwise
// be a duplicate. In "..pdf" the last dot starts the extension, which leaves "." as the title.
TEST(DocumentCommands, ImportStoresACopyNamedByItsHashAndAnswersTheRecord) {
  struct Case {
    const char* name;
    const char* fixture;
    const char* source_name;
    const char* kind;
    const char* hash;
    const char* title;
  };
  const Case cases[] = {
      {"upper-case pdf extension", "tiny.pdf", "Notes.PDF", "pdf", kTinyPdfHash, "Notes"},
      {"epub", "tiny.epub", "My Book.v2.epub", "epub", kTinyEpubHash, "My Book.v2"},
      {"stem that is only a dot", "tiny.pdf", "..pdf", "pdf", kTinyPdfHash, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib;
    const std::string path = lib.fixture(c.fixture, c.source_name);
    const Json out = ok(lib.import({path}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["duplicate"], false);
    const Json& doc = out[0]["document"];
    const std::string stored = std::string(c.hash) + "." + c.kind;
    // The id and the import time cannot be known beforehand, so they are copied from the reply and
    // checked on their own below.
    const Json want = {{"id", doc["id"]},
                       {"kind", c.kind},
                       {"title", c.title},
                       {"authors", nullptr},
                       {"fileHash", c.hash},
                       {"fileName", stored},
                       {"pageCount", nullptr},
                       {"addedAt", doc["addedAt"]},
                       {"lastOpenedAt", nullptr},
                       {"readingPosition", nullptr},
                       {"contentIndexedAt", nullptr},
                       {"cardCount", 0},
                       {"filePath", (lib.data_dir() / "documents" / stored).string()},
                       {"coverPath", nullptr}};
    // Keys in the record's order, so compare the texts.
    EXPECT_EQ(to_json_text(doc), to_json_text(want));
    EXPECT_EQ(doc["id"].get<std::string>().size(), 36u);
    // The bound tells milliseconds from seconds: a present time in seconds has ten digits and
    // would fail.
    EXPECT_GT(doc["addedAt"].get<int64_t>(), 1'600'000'000'000);
    // The record comes before the duplicate flag in each entry.
    EXPECT_EQ(out[0].begin().key(), "document");
    // The copy is whole, and no temporary file is left beside it.
    EXPECT_EQ(read_file(lib.data_dir() / "documents" / stored), read_file(path));
    EXPECT_EQ(entries(lib.data_dir() / "documents"), std::vector<std::string>{stored});
    // Reading the document back from the library must give the same text as the import did.
    EXPECT_EQ(to_json_text(ok(lib.core().call("get_document", args({{"id", doc["id"]}})))),
              to_json_text(doc));
  }
}

TEST(DocumentCommands, SameContentUnderAnotherNameIsTheExistingDocument) {
  Library lib;
  const Json first = lib.import_one(lib.fixture("tiny.pdf", "First.pdf"));
  const Json out = ok(lib.import({lib.fixture("tiny.pdf", "Second title.PDF")}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["duplicate"], true);
  // The existing record comes back unchanged, so its title is still "First" and the second name is
  // dropped.
  EXPECT_EQ(to_json_text(out[0]["document"]), to_json_text(first));
  EXPECT_EQ(ok(lib.core().call("list_documents")).size(), 1u);
  EXPECT_EQ(entries(lib.data_dir() / "documents"),
            std::vector<std::string>{std::string(kTinyPdfHash) + ".pdf"});
}

TEST(DocumentCommands, UnsupportedPathsAreRefusedWithTheWholePath) {
  Library lib;
  const std::string dir = (lib.data_dir().parent_path() / "elsewhere").string();
  // None of these files is created by the test, yet the error is about the type, so the name is
  // judged before the file is opened. Only the last extension counts, as in "book.pdf.txt", and a
  // name such as ".pdf" is all stem and has no extension.
  for (const std::string& path : {dir + "/archive.zip", dir + "/noext", dir + "/.pdf",
                                  dir + "/book.pdf.txt", dir + "/book.", std::string("..")}) {
    SCOPED_TRACE(path);
    const Reply reply = lib.import({path});
    EXPECT_EQ(reply.error_text(), "invalid input: unsupported file type: " + path);
  }
  // A refused import does not even create the folder for the copies.
  EXPECT_FALSE(stdfs::exists(lib.data_dir() / "documents"));
}

// A batch is not undone as a whole: a.pdf stays, b.txt ends the batch with its error, and c.pdf is
// not tried although it would be accepted.
TEST(DocumentCommands, BatchStopsAtTheFirstFailureAndKeepsEarlierImports) {
  Library lib;
  const std::string a = lib.source("a.pdf", "%PDF-aaa");
  const std::string b = lib.source("b.txt", "bbb");
  const std::string c = lib.source("c.pdf", "%PDF-ccc");
  EXPECT_EQ(lib.import({a, b, c}).error_text(), "invalid input: unsupported file type: " + b);
  const Json docs = ok(lib.core().call("list_documents"));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["title"], "a");
  // An empty batch is valid and answers an empty array.
  EXPECT_EQ(ok(lib.import({})), Json::array());
}

TEST(DocumentCommands, AMissingFileLateInABatchIsNamedAndKeepsEarlierImports) {
  Library lib;
  const std::string good = lib.source("good.pdf", "%PDF-good");
  const std::string missing = (lib.data_dir() / "gone.pdf").string();
  // The missing file has an accepted extension, so it fails when it is opened. The error names the
  // path because the caller could not tell otherwise which file of the batch it was.
  EXPECT_EQ(lib.import({good, missing}).error_text(),
            "io error: " + missing + ": No such file or directory");
  const Json docs = ok(lib.core().call("list_documents"));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["title"], "good");
}

TEST(DocumentCommands, UnreadableFileIsAnIoErrorAndLeavesNothing) {
  Library lib;
  const std::string missing = (lib.data_dir() / "missing.pdf").string();
  EXPECT_EQ(lib.import({missing}).error_text(),
            "io error: " + missing + ": No such file or directory");
  // A folder opens but is not a regular file.
  const stdfs::path folder = lib.data_dir() / "folder.epub";
  // The name ends in .epub, so the folder passes the check of the name and is refused for what it
  // is.
  stdfs::create_directory(folder);
  EXPECT_EQ(lib.import({folder.string()}).error_text(),
            "invalid input: not a regular file: " + folder.string());
  EXPECT_EQ(ok(lib.core().call("list_documents")), Json::array());
  EXPECT_EQ(entries(lib.data_dir() / "documents"), std::vector<std::string>{});
}

// Caps the size of files this process writes for its lifetime, so that an endless copy fails
// with EFBIG instead of filling the disk.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the import can report. It is set before the limit is lowered,
    // so there is no moment with the limit but without the handler.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Undoes the constructor in reverse: first the limit, then the handler, so that the default
  // action is not back while the cap still holds.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // A copy would restore the process-wide settings a second time, perhaps while another cap is in
  // force.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(DocumentCommands, OnlyRegularFilesAreImportedAndNothingBlocks) {
  // 64 << 20 is 67,108,864 bytes, 64 MiB. The cap comes before the library, so it covers all that
  // the library writes and is lifted after the library is gone.
  const FileSizeCap cap(64 << 20);
  Library lib;
  const stdfs::path dir =
      stdfs::path(lib.source("real.pdf", read_file(kLibraryFixtures / "tiny.pdf"))).parent_path();
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The link to /dev/zero below is the other trap: it opens at once, but reading it never
  // ends.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", dir / "zero.pdf");
  for (const char* name : {"pipe.pdf", "zero.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    // Run aside, so that a blocked import fails the test instead of hanging it.
    auto reply = std::async(std::launch::async, [&] { return lib.import({path}); });
    const bool answered = reply.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // This must not be an ASSERT: the future of std::async waits in its destructor, so leaving the
    // test here would hang on the blocked import. The non-blocking open below fails at once if no
    // reader is there.
    EXPECT_TRUE(answered);
    // An open waiting for a writer is released by one, so a failure ends the test.
    if (!answered) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_EQ(reply.get().error_text(), "invalid input: not a regular file: " + path);
  }
  EXPECT_EQ(ok(lib.core().call("list_documents")), Json::array());
  EXPECT_EQ(entries(lib.data_dir() / "documents"), std::vector<std::string>{});

  // A link to a regular file is imported as the file.
  stdfs::create_symlink(dir / "real.pdf", dir / "link.pdf");
  // The hash is that of the target's content, so the link is followed and not stored as a link.
  EXPECT_EQ(lib.import_one((dir / "link.pdf").string())["fileHash"], kTinyPdfHash);
}

TEST(DocumentCommands, FilesThatAreNotWhatTheirNameSaysAreRefused) {
  struct Case {
    std::string name;
    std::string file_name;
    std::string bytes;
    bool accepted;
  };
  // The two padded rows mark the edge of the search for the five-byte header "%PDF-". After 1,019
  // spaces it ends at byte 1,024 and is found; after 1,020 it ends at byte 1,025 and is not.
  const std::vector<Case> cases = {
      {"empty pdf", "empty.pdf", "", false},
      {"empty epub", "empty.epub", "", false},
      {"text named pdf", "notes.pdf", "plain text, not a book\n", false},
      {"pdf header past the first 1,024 bytes", "late.pdf", std::string(1020, ' ') + "%PDF-1.7",
       false},
      {"five-byte epub", "short.epub", "hello", false},
      {"pdf header within the first 1,024 bytes", "early.pdf", std::string(1019, ' ') + "%PDF-1.7",
       true},
      {"pdf header first", "plain.pdf", "%PDF-1.4\n", true},
      {"epub that is a zip", "book.epub", read_file(kLibraryFixtures / "tiny.epub"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib;
    const std::string path = lib.source(c.file_name, c.bytes);
    const Reply reply = lib.import({path});
    if (c.accepted) {
      EXPECT_TRUE(reply.ok()) << reply.body;
      continue;
    }
    // A file with the wrong content gets the same text as one with the wrong extension, and no
    // partial copy stays behind.
    EXPECT_EQ(reply.error_text(), "invalid input: unsupported file type: " + path);
    EXPECT_EQ(entries(lib.data_dir() / "documents"), std::vector<std::string>{});
  }

  // The batch rules hold: earlier files stay, later ones are not tried.
  Library lib;
  const std::string a = lib.fixture("tiny.pdf", "a.pdf");
  // The name of this file is acceptable and its content is not, so the batch stops at the content
  // check this time.
  const std::string b = lib.source("b.pdf", "");
  const std::string c = lib.fixture("tiny.epub", "c.epub");
  EXPECT_EQ(lib.import({a, b, c}).error_text(), "invalid input: unsupported file type: " + b);
  const Json docs = ok(lib.core().call("list_documents"));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["title"], "a");
}

TEST(DocumentCommands, ALeftoverFileUnderTheStoredNameIsReplacedByTheFullCopy) {
  Library lib;
  const std::string path = lib.fixture("tiny.pdf", "Tiny.pdf");
  const stdfs::path stored = lib.data_dir() / "documents" / (std::string(kTinyPdfHash) + ".pdf");
  stdfs::create_directories(stored.parent_path());
  // The file has the right name but the wrong bytes, and no document row points to it. Import must
  // not take the name as proof that the copy is complete.
  write_file(stored, "%PDF-1.4\ntrunc");
  const Json doc = lib.import_one(path);
  EXPECT_EQ(doc["fileHash"], kTinyPdfHash);
  EXPECT_EQ(read_file(stored), read_file(path));
}

// The counts follow from five cards. Over the whole library the older document has c1, c2 and c3,
// as c4 is deleted, which makes 3; the newer one has c5. On the shelf of n1 only that notebook's
// cards count, so the older document has 2 and the newer one 0.
TEST(DocumentCommands, ListsCountLiveCardsPerLibraryOrPerNotebook) {
  Library lib;
  const std::string older = lib.new_document("older.pdf");
  const std::string newer = lib.new_document("newer.epub");
  const std::string n1 = lib.new_notebook("One");
  const std::string n2 = lib.new_notebook("Two");
  lib.attach(n1, older);
  lib.attach(n1, newer);
  lib.attach(n2, older);
  lib.add_card("c1", n1, older);
  lib.add_card("c2", n1, older);
  lib.add_card("c3", n2, older);
  lib.add_card("c4", n1, older, /*deleted=*/true);
  lib.add_card("c5", n2, newer);  // newer is not on n2's shelf; the card still counts
  // Distinct import times, so the order is not decided by the clock's resolution.
  lib.sql("UPDATE documents SET added_at = 100 WHERE id = '" + older + "'");
  // The library list puts the latest import first, so 200 comes before 100 in the checks below.
  lib.sql("UPDATE documents SET added_at = 200 WHERE id = '" + newer + "'");

  const Json all = ok(lib.core().call("list_documents"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], newer);
  EXPECT_EQ(all[0]["cardCount"], 1);
  EXPECT_EQ(all[1]["id"], older);
  EXPECT_EQ(all[1]["cardCount"], 3);

  // Only attached documents are on a shelf: n2 holds a card of the newer document but does not
  // list it. An unknown notebook gives an empty array, not an error.
  const Json shelf = ok(lib.core().call("list_notebook_documents", args({{"notebookId", n1}})));
  ASSERT_EQ(shelf.size(), 2u);
  EXPECT_EQ(shelf[0]["id"], older);
  EXPECT_EQ(shelf[0]["cardCount"], 2);
  EXPECT_EQ(shelf[1]["id"], newer);
  EXPECT_EQ(shelf[1]["cardCount"], 0);
  const Json other = ok(lib.core().call("list_notebook_documents", args({{"notebookId", n2}})));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["cardCount"], 1);
  EXPECT_EQ(ok(lib.core().call("list_notebook_documents", args({{"notebookId", "nope"}}))),
            Json::array());

  // A single document read carries no count.
  EXPECT_EQ(ok(lib.core().call("get_document", args({{"id", older}})))["cardCount"], 0);
  // Unlike the list of an unknown notebook, reading an unknown document is an error.
  EXPECT_EQ(lib.core().call("get_document", args({{"id", "nope"}})).error_text(),
            "not found: document nope");
}

TEST(DocumentCommands, MetadataThatNamesNoPlainCoverHasNoCoverPath) {
  struct Case {
    const char* name;
    const char* metadata;  // SQL literal
    bool has_cover;
  };
  const Case cases[] = {
      {"null", "NULL", false},
      {"empty object", "'{}'", false},
      {"not JSON", "'not json'", false},
      {"not an object", "'[\"cover\"]'", false},
      {"cover not a string", "'{\"cover\":5}'", false},
      {"cover leaving the folder", "'{\"cover\":\"../../x.png\"}'", false},
      {"absolute cover", "'{\"cover\":\"/etc/x.png\"}'", false},
      {"plain cover", "'{\"cover\":\"c.png\"}'", true},
      {"plain cover among other members", "'{\"x\":1,\"cover\":\"c.png\"}'", true},
      {"escaped separator", "'{\"cover\":\"..\\u002fx.png\"}'", false},
      {"escaped plain name", "'{\"cover\":\"\\u0063.png\"}'", true},
  };
  Library lib;
  const std::string id = lib.new_document("book.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no WHERE because the library holds just this one document.
    lib.sql(std::string("UPDATE documents SET metadata = ") + c.metadata);
    const Json doc = ok(lib.core().call("get_document", args({{"id", id}})));
    const Json listed = ok(lib.core().call("list_documents"));
    ASSERT_EQ(listed.size(), 1u);
    // The list and the single read must agree on the path for the same metadata.
    EXPECT_EQ(listed[0]["coverPath"], doc["coverPath"]);
    if (c.has_cover) {
      // No such file is ever written here, so the path comes from the metadata alone and does not
      // prove that the cover exists.
      EXPECT_EQ(doc["coverPath"], (lib.data_dir() / "covers" / "c.png").string());
    } else {
      EXPECT_EQ(doc["coverPath"], nullptr);
    }
  }
}

// A key that is absent or null leaves the stored value alone, while an empty string is a value and
// is stored. Titles are kept as given, with the spaces around them.
TEST(DocumentCommands, UpdateMetaKeepsWhatIsNotGiven) {
  struct Case {
    const char* name;
    Json input;  // besides the id
    const char* title;
    Json authors;
    Json page_count;
  };
  // Each case applies on top of the one before.
  const Case cases[] = {
      {"only the page count", {{"pageCount", 12}}, "book", nullptr, 12},
      {"title and authors",
       {{"title", " Real Title "}, {"authors", "A. Writer"}},
       " Real Title ",
       "A. Writer",
       12},
      {"nulls keep the stored values",
       {{"title", nullptr}, {"authors", nullptr}, {"pageCount", nullptr}},
       " Real Title ",
       "A. Writer",
       12},
      {"empty authors are stored", {{"authors", ""}}, " Real Title ", "", 12},
  };
  Library lib;
  const std::string id = lib.new_document("book.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json input = c.input;
    // The id is known only after the import, so it is added to each row's input here.
    input["id"] = id;
    EXPECT_EQ(ok(lib.core().call("update_document_meta", args(input))), nullptr);
    const Json doc = ok(lib.core().call("get_document", args({{"id", id}})));
    EXPECT_EQ(doc["title"], c.title);
    EXPECT_EQ(doc["authors"], c.authors);
    EXPECT_EQ(doc["pageCount"], c.page_count);
  }
  // An unknown id is no error for this command: it changes nothing and answers null.
  EXPECT_EQ(ok(lib.core().call("update_document_meta", args({{"id", "nope"}, {"title", "x"}}))),
            nullptr);
}

TEST(DocumentCommands, MarkOpenedStampsStrictlyIncreasingTimesOnTheShelfOnly) {
  Library lib;
  const std::string a = lib.new_document("a.pdf");
  const std::string b = lib.new_document("b.pdf");
  const std::string shelf = lib.new_notebook("Shelf");
  const std::string other = lib.new_notebook("Other");
  lib.attach(shelf, a);
  lib.attach(shelf, b);

  const auto mark = [&](const std::string& id, const std::string& notebook) {
    return lib.core().call("mark_document_opened", args({{"id", id}, {"notebookId", notebook}}));
  };
  // A document can be marked only in a notebook it is attached to. An unknown document gets the
  // same text, since it is not attached either.
  EXPECT_EQ(mark(a, other).error_text(),
            "invalid input: document " + a + " is not attached to notebook " + other);
  EXPECT_EQ(mark("nope", shelf).error_text(),
            "invalid input: document nope is not attached to notebook " + shelf);
  // The refused calls above must not have left a stamp.
  EXPECT_EQ(lib.scalar("SELECT last_opened_at FROM documents WHERE id = '" + a + "'"), "NULL");

  const int64_t first = ok(mark(a, shelf)).get<int64_t>();
  EXPECT_GT(first, 1'600'000'000'000);
  const int64_t second = ok(mark(b, shelf)).get<int64_t>();
  // The two calls may fall in the same millisecond; the second stamp must be greater all the same.
  EXPECT_GT(second, first);
  EXPECT_EQ(ok(lib.core().call("get_document", args({{"id", b}})))["lastOpenedAt"], second);
  EXPECT_EQ(lib.scalar("SELECT last_notebook_id FROM documents WHERE id = '" + b + "'"), shelf);

  // A stamp ahead of the clock (a clock set back) raises the floor for everyone.
  const int64_t ahead = first + 86'400'000;
  lib.sql("UPDATE documents SET last_opened_at = " + std::to_string(ahead) + " WHERE id = '" + b +
          "'");
  // The new stamp is one above the highest in the library when the clock is behind it. Document b
  // holds the time one day ahead, so a gets ahead + 1, and marking a again gives ahead + 2.
  EXPECT_EQ(ok(mark(a, shelf)).get<int64_t>(), ahead + 1);
  EXPECT_EQ(ok(mark(a, shelf)).get<int64_t>(), ahead + 2);

  // Refused on another shelf: nothing of the last opening changes.
  EXPECT_FALSE(mark(a, other).ok());
  // Time and notebook are read as one text, so that both are shown to be unchanged by the refused
  // call.
  EXPECT_EQ(lib.scalar("SELECT last_opened_at || ' ' || last_notebook_id FROM documents WHERE id "
                       "= '" +
                       a + "'"),
            std::to_string(ahead + 2) + " " + shelf);
}

TEST(DocumentCommands, CoverIsWrittenForAStoredDocumentOnly) {
  Library lib;
  const std::string id = lib.new_document("book.epub");
  const auto save = [&](const std::string& doc_id, std::vector<int> png) {
    return lib.core().call("save_document_cover", args({{"id", doc_id}, {"png", png}}));
  };
  EXPECT_EQ(ok(save(id, {137, 80, 78, 71})), nullptr);
  // The file is named after the document's id, and the metadata stores only that name, without the
  // folder.
  const stdfs::path file = lib.data_dir() / "covers" / (id + ".png");
  EXPECT_EQ(read_file(file), "\x89PNG");
  EXPECT_EQ(lib.scalar("SELECT metadata FROM documents"), R"({"cover":")" + id + R"(.png"})");
  EXPECT_EQ(ok(lib.core().call("get_document", args({{"id", id}})))["coverPath"], file.string());

  // A second save replaces the bytes and names the same file.
  EXPECT_EQ(ok(save(id, {255, 216, 255})), nullptr);
  EXPECT_EQ(read_file(file), "\xff\xd8\xff");
  EXPECT_EQ(entries(lib.data_dir() / "covers"), std::vector<std::string>{id + ".png"});

  // Unknown ids, paths among them, write nothing anywhere.
  for (const std::string& bad :
       {std::string("nope"), std::string("../../escaped"), (lib.data_dir() / "abs").string()}) {
    // Each bad id would lead to a particular place if it were used as a file name. From covers,
    // "../../escaped" ends beside the data directory, and an absolute path replaces the folder
    // altogether when paths are joined. The checks after the loop look in those two places.
    SCOPED_TRACE(bad);
    // The document must be found before anything is written, so an id that is not in the library
    // never becomes a path.
    EXPECT_EQ(save(bad, {1}).error_text(), "not found: document " + bad);
  }
  EXPECT_EQ(entries(lib.data_dir() / "covers"), std::vector<std::string>{id + ".png"});
  EXPECT_FALSE(stdfs::exists(lib.data_dir().parent_path() / "escaped.png"));
  EXPECT_FALSE(stdfs::exists(lib.data_dir() / "abs.png"));
}

TEST(DocumentCommands, CoverWriteFailureIsAnIoErrorAndKeepsTheMetadata) {
  Library lib;
  const std::string id = lib.new_document("book.pdf");
  write_file(lib.data_dir() / "covers", "a file where the folder belongs");
  const std::string error =
      lib.core().call("save_document_cover", args({{"id", id}, {"png", {1}}})).error_text();
  EXPECT_EQ(error.rfind("io error: ", 0), 0u) << error;
  // The metadata must not name a cover that could not be written.
  EXPECT_EQ(lib.scalar("SELECT metadata FROM documents"), "NULL");
}

// Removal deletes what belongs to the document alone, such as its text, chunks and chapters, and
// keeps what the user made or did with it, such as cards, chats and reading times, with the
// reference to the document cleared. A second document with data of its own shows that nothing
// else is touched.
TEST(DocumentCommands, RemoveDetachesEverythingThatHangsOnTheDocument) {
  Library lib;
  const std::string doc = lib.new_document("gone.pdf");
  const std::string kept = lib.new_document("kept.pdf");
  ok(lib.core().call("save_document_cover", args({{"id", doc}, {"png", {1, 2}}})));
  // Gives the document its automatic notebook. The other document gets one too, but without cards,
  // which matters for the list of notebooks at the end.
  const Json own = ok(lib.core().call("resolve_document_notebook", args({{"documentId", doc}})));
  const std::string auto_nb = own["id"];
  const std::string empty_auto =
      ok(lib.core().call("resolve_document_notebook", args({{"documentId", kept}})))["id"];
  const std::string other = lib.new_notebook("Other");
  lib.attach(other, doc);
  lib.attach(other, kept);
  lib.add_card("in-auto", auto_nb, doc, false, 1);
  lib.add_card("in-other", other, doc, false, 1);
  lib.add_card("deleted", other, doc, true);
  lib.add_card("of-kept", other, kept, false, 1);
  // One row for each table that refers to the document. The embedding refers to it only through
  // its chunk ch1, so it has to be removed by way of the chunk.
  lib.sql(
      "INSERT INTO document_pages_fts (document_id, page, content) VALUES ('" + doc +
      "', 1, 'page text'), ('" + kept +
      "', 1, 'kept text');"
      "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) VALUES "
      "('ch1', '" +
      doc +
      "', 0, 1, 1, 'passage');"
      "INSERT INTO document_chunks_fts (chunk_id, document_id, content) VALUES ('ch1', '" +
      doc +
      "', 'passage');"
      "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) VALUES ('ch1', 'm', 1, "
      "x'00000000');"
      "INSERT INTO document_chapters (document_id, ord, title, unit_start, unit_end) VALUES ('" +
      doc +
      "', 0, 'One', 1, 1);"
      "INSERT INTO reading_sessions (id, document_id, started_at, ended_at, active_ms) VALUES "
      "('rs', '" +
      doc +
      "', 1, 2, 1);"
      "INSERT INTO chat_threads (id, notebook_id, title, scope, document_id, created_at, "
      "modified_at) VALUES ('t', '" +
      other + "', 'T', 'document', '" + doc + "', 1, 1);");
  // The paths are read now because the record is gone after the removal.
  const Json before = ok(lib.core().call("get_document", args({{"id", doc}})));
  const stdfs::path file = before["filePath"].get<std::string>();
  const stdfs::path cover = before["coverPath"].get<std::string>();
  // Both files must exist first, or finding them gone later would prove nothing.
  ASSERT_TRUE(stdfs::exists(file));
  ASSERT_TRUE(stdfs::exists(cover));

  EXPECT_EQ(ok(lib.core().call("remove_document", args({{"id", doc}}))), nullptr);

  const auto count = [&](const std::string& query) { return lib.scalar(query); };
  EXPECT_EQ(count("SELECT count(*) FROM documents WHERE id = '" + doc + "'"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM notebook_documents WHERE document_id = '" + doc + "'"),
            "0");
  // The two are its own automatic notebook and "Other".
  EXPECT_EQ(count("SELECT count(*) FROM notebook_documents WHERE document_id = '" + kept + "'"),
            "2");
  // Every card made from it stays where it was, without a source and out of the inbox.
  EXPECT_EQ(count("SELECT group_concat(id || ':' || notebook_id || ':' || in_inbox || ':' || "
                  "(modified_at > 1), ' ') FROM (SELECT * FROM cards WHERE document_id IS NULL "
                  "ORDER BY id)"),
            "deleted:" + other + ":0:1 in-auto:" + auto_nb + ":0:1 in-other:" + other + ":0:1");
  // The card of the other document keeps both its place in the inbox and its source.
  EXPECT_EQ(count("SELECT in_inbox || document_id FROM cards WHERE id = 'of-kept'"), "1" + kept);
  // The joined ids equal a single id, so exactly one row is left and it belongs to the kept
  // document.
  EXPECT_EQ(count("SELECT group_concat(document_id) FROM document_pages_fts"), kept);
  EXPECT_EQ(count("SELECT count(*) FROM document_chunks_fts"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM document_chunks"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM chunk_embeddings"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM document_chapters"), "0");
  // The session stays with its active time of 1, so the reading time is not lost with the
  // document.
  EXPECT_EQ(count("SELECT ifnull(document_id, 'detached') || active_ms FROM reading_sessions"),
            "detached1");
  EXPECT_EQ(count("SELECT ifnull(document_id, 'detached') FROM chat_threads"), "detached");
  // Its automatic notebook is now an ordinary one and is listed; the other document's
  // automatic notebook, without cards, stays hidden.
  const Json notebooks = ok(lib.core().call("list_notebooks"));
  std::vector<std::string> listed;
  for (const Json& nb : notebooks) listed.push_back(nb["id"]);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), auto_nb), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), empty_auto), 0);
  // "none1" joins two facts: the link to the document is cleared, and the notebook's time of
  // change has moved past its creation.
  EXPECT_EQ(count("SELECT ifnull(auto_document_id, 'none') || (modified_at > created_at) FROM "
                  "notebooks WHERE id = '" +
                  auto_nb + "'"),
            "none1");
  EXPECT_FALSE(stdfs::exists(file));
  EXPECT_FALSE(stdfs::exists(cover));
  EXPECT_TRUE(stdfs::exists(
      ok(lib.core().call("get_document", args({{"id", kept}})))["filePath"].get<std::string>()));

  // The document is really gone, so removing it again is an error.
  EXPECT_EQ(lib.core().call("remove_document", args({{"id", doc}})).error_text(),
            "not found: document " + doc);
}

TEST(DocumentCommands, RemoveDeletesOnlyFilesUnderTheNamesTheLibraryGives) {
  struct Case {
    const char* name;
    std::string file_name;
    std::string cover;
  };
  Library lib;
  const stdfs::path outside = lib.data_dir() / "outside";
  stdfs::create_directories(outside);
  const Case cases[] = {
      {"climbing out", "../outside/victim.pdf", "../outside/victim.png"},
      {"absolute", (outside / "victim.pdf").string(), (outside / "victim.png").string()},
      {"plain but not its own", "victim.pdf", "victim.png"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "crafted-" + std::to_string(n);
    // 63 letters and one digit make 64 characters, the length of a real hash. The digit is 0, 1 or
    // 2, so each row has a hash of its own; n is raised here, after the id has used it.
    const std::string hash = std::string(63, 'a') + static_cast<char>('0' + n++);
    for (const stdfs::path& dir :
         {outside, lib.data_dir() / "documents", lib.data_dir() / "covers"}) {
      // The files are written again for each case, so that a loss in one case does not carry over
      // to the next.
      stdfs::create_directories(dir);
      write_file(dir / "victim.pdf", "keep me");
      write_file(dir / "victim.png", "keep me");
    }
    const Json metadata = {{"cover", c.cover}};
    lib.sql(
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at, metadata) "
        "VALUES ('" +
        id + "', 'pdf', 't', '" + hash + "', '" + c.file_name + "', 1, '" + to_json_text(metadata) +
        "')");
    // The names do not make the removal fail: the row goes, and the files are left where they are.
    EXPECT_EQ(ok(lib.core().call("remove_document", args({{"id", id}}))), nullptr);
    // The table is empty again, so the next case starts with its own row alone.
    EXPECT_EQ(lib.scalar("SELECT count(*) FROM documents"), "0");
    for (const stdfs::path& dir :
         {outside, lib.data_dir() / "documents", lib.data_dir() / "covers"}) {
      EXPECT_TRUE(stdfs::exists(dir / "victim.pdf")) << dir;
      EXPECT_TRUE(stdfs::exists(dir / "victim.png")) << dir;
    }
  }
}

TEST(DocumentCommands, RemoveOfAnUnknownIdChangesNothing) {
  Library lib;
  const std::string id = lib.new_document("book.pdf");
  EXPECT_EQ(lib.core().call("remove_document", args({{"id", "nope"}})).error_text(),
            "not found: document nope");
  EXPECT_EQ(ok(lib.core().call("list_documents")).size(), 1u);
  // The count alone would not show which document is left, so the id is compared too.
  EXPECT_EQ(ok(lib.core().call("list_documents"))[0]["id"], id);
}

}  // namespace
}  // namespace app_lib::commands
