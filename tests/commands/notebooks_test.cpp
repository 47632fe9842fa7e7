/*
 * Checks the notebook commands: creating, listing, renaming, deleting, resolving a document's
 * notebook, and putting documents on and off shelves. Each test builds its own library, which
 * sends commands to a fresh core and uses SQL on the same database to set up or inspect rows
 * directly. Timestamps are often overwritten with small numbers, so that a later stamp from the
 * real clock, or the lack of one, shows up at once. Failure cases check both the error text and
 * that the stored rows stayed as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock.h"
#include "json.h"
#include "repo/notebooks.h"
#include "support/replies.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::args;
using testing::ok;

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::TestCore;

// Wraps one core with helpers that fall into two groups. Those built on call() go through the
// commands and have their side effects, such as stamping a notebook; those built on sql() change
// rows only. SQL text is joined without escaping, so ids passed in must hold no quotes.
class NotebookLibrary {
 public:
  TestCore& core() { return core_; }
  const stdfs::path& data_dir() const { return core_.data_dir(); }

  Reply call(std::string_view command, const Json& arguments = Json::object()) {
    return core_.call(command, args(arguments));
  }

  // Writes a small source file and imports it, answering the new document's id. The name is part
  // of the content, so files with different names also differ in their bytes.
  std::string new_document(const std::string& name) {
    const stdfs::path path = sources_.path() / name;
    // Opens as a zip and holds a PDF header: either kind's content check passes.
    std::ofstream(path, std::ios::binary)
        << std::string("PK\x03\x04%PDF-", 9) << "content of " << name;
    // An import answers one entry for each path. If the list is empty, the expectation fails and
    // an empty id is returned, which avoids indexing into nothing.
    const Json out = ok(call("import_documents", {{"paths", {path.string()}}}));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? std::string() : out[0]["document"]["id"].get<std::string>();
  }
  std::string new_notebook(const std::string& title) {
    return ok(call("create_notebook", {{"title", title}}))["id"];
  }
  void attach(const std::string& notebook, const std::string& document) {
    ok(call("attach_document_to_notebook", {{"notebookId", notebook}, {"documentId", document}}));
  }
  // Answers null when the notebook is not listed, which is also the case for one that exists but
  // is hidden.
  Json listed(const std::string& id) {
    for (const Json& nb : ok(call("list_notebooks"))) {
      if (nb["id"] == id) return nb;
    }
    return nullptr;
  }
  // Keeps the order of the command's answer, so tests can compare it to check sorting.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const Json& nb : ok(call("list_notebooks"))) ids.push_back(nb["id"]);
    return ids;
  }

  void sql(const std::string& statements) { core_.sql(statements); }
  std::string scalar(const std::string& query) { return core_.scalar(query); }
  int64_t modified_at(const std::string& notebook) {
    return std::stoll(scalar("SELECT modified_at FROM notebooks WHERE id = '" + notebook + "'"));
  }
  // Sets a notebook's modified_at, so that orderings do not hang on the clock's resolution.
  void set_modified(const std::string& notebook, int64_t at) {
    sql("UPDATE notebooks SET modified_at = " + std::to_string(at) + " WHERE id = '" + notebook +
        "'");
  }
  // A card with a review state due at `due` (none when `due` is negative).
  void add_card(const std::string& id, const std::string& notebook, int64_t due = -1,
                bool suspended = false, bool deleted = false, const std::string& parent = "") {
    // A direct insert leaves the notebook's modified_at alone. Deletion is a mark in deleted_at,
    // so a deleted card is still a row.
    sql("INSERT INTO cards (id, notebook_id, parent_card_id, created_at, modified_at, "
        "deleted_at) VALUES ('" +
        id + "', '" + notebook + "', " + (parent.empty() ? "NULL" : "'" + parent + "'") +
        ", 1, 1, " + (deleted ? "5" : "NULL") + ")");
    // Zero counts as a due time; only a negative value means no review state, and then `suspended`
    // has no effect.
    if (due >= 0) {
      sql("INSERT INTO review_states (card_id, due, suspended) VALUES ('" + id + "', " +
          std::to_string(due) + ", " + (suspended ? "1" : "0") + ")");
    }
  }

 private:
  TestCore core_;
  TempDir sources_;
};

TEST(NotebookCommands, CreateTrimsTheTitleAndAnswersAnEmptyNotebook) {
  struct Case {
    const char* name;
    const char* title;
    const char* want;
  };
  // Trimming covers tabs and the wide space U+3000 as well as plain blanks, but leaves inner
  // blanks alone. A title of nothing but blanks becomes an empty one and is accepted.
  const Case cases[] = {
      {"padded", "  Physics \t", "Physics"},
      {"only blanks", " \u3000 ", ""},
      {"inner blanks kept", " Two  words ", "Two  words"},
  };
  NotebookLibrary lib;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json nb = ok(lib.call("create_notebook", {{"title", c.title}}));
    // The id and creation time can't be known beforehand, so they are copied from the answer.
    // modifiedAt is compared with createdAt, because a new notebook must carry the same time in
    // both.
    const Json want = {{"id", nb["id"]},
                       {"title", c.want},
                       {"createdAt", nb["createdAt"]},
                       {"modifiedAt", nb["createdAt"]},
                       {"cardCount", 0},
                       {"dueCount", 0},
                       {"documentCount", 0},
                       {"coverPaths", Json::array()},
                       {"autoDocumentId", nullptr}};
    EXPECT_EQ(to_json_text(nb), to_json_text(want));
    // Shows that times are in milliseconds: a present-day time in seconds is about 1.7 billion,
    // far below this bound of 1.6 trillion.
    EXPECT_GT(nb["createdAt"].get<int64_t>(), 1'600'000'000'000);
    EXPECT_EQ(to_json_text(lib.listed(nb["id"])), to_json_text(nb));
  }
}

TEST(NotebookCommands, ListHidesAnAutomaticNotebookUntilItHasALiveCard) {
  NotebookLibrary lib;
  const std::string plain = lib.new_notebook("Plain");
  const std::string doc = lib.new_document("book.pdf");
  const std::string own = ok(lib.call("resolve_document_notebook", {{"documentId", doc}}))["id"];
  // The automatic notebook gets the newer time, so it would come first if it were listed at all.
  lib.set_modified(plain, 100);
  lib.set_modified(own, 200);
  EXPECT_EQ(lib.listed_ids(), std::vector<std::string>{plain});

  lib.add_card("deleted", own, -1, false, /*deleted=*/true);
  EXPECT_EQ(lib.listed_ids(), std::vector<std::string>{plain});

  // add_card() does not stamp the notebook, so touch() below does that step with a known time.
  lib.add_card("live", own);
  {
    // The guard holds the database only within this block. It must be released before the next
    // command, which needs the database as well.
    DbGuard db = lib.core().app().lock();
    ASSERT_TRUE(repo::notebooks::touch(db.conn(), own, 300));
  }
  EXPECT_EQ(lib.listed_ids(), (std::vector<std::string>{own, plain}));
  const Json listed = lib.listed(own);
  EXPECT_EQ(listed["autoDocumentId"], doc);
  EXPECT_EQ(listed["modifiedAt"], 300);
  EXPECT_EQ(listed["cardCount"], 1);
  EXPECT_EQ(listed["documentCount"], 1);
}

TEST(NotebookCommands, ListCountsLiveCardsDueCardsAndShelfDocuments) {
  NotebookLibrary lib;
  const std::string nb = lib.new_notebook("Counted");
  const std::string other = lib.new_notebook("Other");
  // A minute back and an hour ahead leave room for a slow run, so no card changes sides while the
  // test is running.
  const int64_t past = now_ms() - 60'000;
  const int64_t future = now_ms() + 3'600'000;
  lib.add_card("due", nb, past);
  lib.add_card("due-too", nb, 0);
  lib.add_card("later", nb, future);
  lib.add_card("suspended", nb, past, /*suspended=*/true);
  lib.add_card("deleted", nb, past, false, /*deleted=*/true);
  lib.add_card("no-state", nb);
  lib.add_card("elsewhere", other, past);
  lib.attach(nb, lib.new_document("a.pdf"));
  lib.attach(nb, lib.new_document("b.pdf"));

  // Six cards are in this notebook and one is deleted, which leaves 5. Due are only "due" and
  // "due-too": the others are later, suspended, deleted or without a review state.
  const Json listed = lib.listed(nb);
  EXPECT_EQ(listed["cardCount"], 5);
  EXPECT_EQ(listed["dueCount"], 2);
  EXPECT_EQ(listed["documentCount"], 2);
  EXPECT_EQ(lib.listed(other)["dueCount"], 1);
}

TEST(NotebookCommands, CoversAreThoseOfTheFourEarliestAddedCoveredDocuments) {
  NotebookLibrary lib;
  const std::string nb = lib.new_notebook("Covers");
  std::vector<std::string> covered;
  for (int i = 0; i < 8; ++i) {
    const std::string doc =
        lib.new_document(std::string("d").append(std::to_string(i)).append(".pdf"));
    lib.attach(nb, doc);
    // Added in reverse order of creation, so the order comes from added_at, not the id.
    lib.sql("UPDATE documents SET added_at = " + std::to_string(1000 - i) + " WHERE id = '" + doc +
            "'");
    // Leaves two documents without a cover, one of them (d6) among the four earliest added, so the
    // limit of four must count covers and not documents.
    if (i == 3 || i == 6) continue;  // no cover
    ok(lib.call("save_document_cover", {{"id", doc}, {"png", {1}}}));
    // Inserting at the front keeps the list in added_at order, earliest first: d7, d5, d4, d2, d1,
    // d0. The first four are the expected covers.
    covered.insert(covered.begin(), doc);
  }
  ASSERT_EQ(covered.size(), 6u);
  // Metadata the list cannot use contributes nothing and does not fail it.
  for (const char* bad : {"'not json'", "'{\"cover\":5}'", "'{\"cover\":\"../x.png\"}'", "'[1]'"}) {
    SCOPED_TRACE(bad);
    const std::string doc = lib.new_document(std::string("bad") + bad[3] + ".pdf");
    lib.attach(nb, doc);
    // With added_at = 1 this document comes before all the covered ones, so it would take one of
    // the four places if its metadata counted.
    lib.sql("UPDATE documents SET added_at = 1, metadata = " + std::string(bad) + " WHERE id = '" +
            doc + "'");
    const Json listed = lib.listed(nb);
    std::vector<std::string> want;
    for (size_t i = 0; i < 4; ++i) {
      want.push_back((lib.data_dir() / "covers" / (covered[i] + ".png")).string());
    }
    EXPECT_EQ(listed["coverPaths"], Json(want));
  }
  EXPECT_EQ(lib.listed(lib.new_notebook("Bare"))["coverPaths"], Json::array());
}

TEST(NotebookCommands, RenameTrimsAndMovesTheNotebookToTheTop) {
  NotebookLibrary lib;
  const std::string a = lib.new_notebook("A");
  const std::string b = lib.new_notebook("B");
  // Known times put b first. The rename then stamps a with the current time, far above 200, which
  // moves it to the top.
  lib.set_modified(a, 100);
  lib.set_modified(b, 200);
  EXPECT_EQ(lib.listed_ids(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(ok(lib.call("rename_notebook", {{"id", a}, {"title", "  Renamed  "}})), nullptr);
  EXPECT_EQ(lib.listed_ids(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(lib.listed(a)["title"], "Renamed");
  EXPECT_EQ(lib.call("rename_notebook", {{"id", "nope"}, {"title", "x"}}).error_text(),
            "not found: notebook nope");
}

TEST(NotebookCommands, DeleteRemovesTheNotebookWithItsCardsAndTheirHistory) {
  NotebookLibrary lib;
  const std::string doomed = lib.new_notebook("Doomed");
  const std::string other = lib.new_notebook("Other");
  const std::string doc = lib.new_document("shared.pdf");
  lib.attach(doomed, doc);
  lib.attach(other, doc);
  // Records the doomed notebook as the one the document was last opened in, a reference that the
  // deletion has to clear.
  ok(lib.call("mark_document_opened", {{"id", doc}, {"notebookId", doomed}}));
  lib.add_card("d1", doomed, 10);
  lib.add_card("d2", doomed, 10, false, /*deleted=*/true);
  lib.add_card("d3", doomed, -1, false, false, /*parent=*/"d1");
  lib.add_card("o1", other, 10);
  // A card of the other notebook hung under one of the doomed cards.
  lib.add_card("o2", other, 10, false, false, /*parent=*/"d1");
  // Fills the tables that hang on a notebook or its cards. Logs and tags get one row on each side,
  // so a deletion that goes too far shows as well as one that stops short. The links cover both
  // directions across the two notebooks, plus one wholly inside the other.
  lib.sql(
      "UPDATE cards SET document_id = '" + doc +
      "' WHERE id IN ('d1', 'o1');"
      "INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES ('l1', 'd1', 3, 1), "
      "('l2', 'o1', 3, 1);"
      "INSERT INTO tags (id, name) VALUES ('t', 'tag');"
      "INSERT INTO card_tags (card_id, tag_id) VALUES ('d1', 't'), ('o1', 't');"
      "INSERT INTO card_links (from_card_id, to_card_id) VALUES ('o1', 'd1'), ('d2', 'o1'), "
      "('o1', 'o2');"
      "INSERT INTO canvas_views (id, notebook_id, name, viewport_x, viewport_y, viewport_zoom, "
      "density, created_at, modified_at) VALUES ('v', '" +
      doomed +
      "', 'View', 0, 0, 1, 'standard', 1, 1);"
      "INSERT INTO chat_threads (id, notebook_id, title, scope, created_at, modified_at) VALUES "
      "('th', '" +
      doomed +
      "', 'T', 'notebook', 1, 1);"
      "INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES ('m', 'th', "
      "'user', 'q', 1);");

  EXPECT_EQ(ok(lib.call("delete_notebook", {{"id", doomed}})), nullptr);

  const auto q = [&](const std::string& query) { return lib.scalar(query); };
  // The inner query sorts the rows first, so that the joined text has a fixed order.
  EXPECT_EQ(q("SELECT group_concat(id) FROM (SELECT id FROM cards ORDER BY id)"), "o1,o2");
  // A card of another notebook outlives its deleted parent and becomes a root card.
  EXPECT_EQ(q("SELECT ifnull(parent_card_id, 'root') FROM cards WHERE id = 'o2'"), "root");
  EXPECT_EQ(q("SELECT group_concat(card_id) FROM (SELECT card_id FROM review_states ORDER BY 1)"),
            "o1,o2");
  EXPECT_EQ(q("SELECT group_concat(id) FROM review_logs"), "l2");
  EXPECT_EQ(q("SELECT group_concat(card_id) FROM card_tags"), "o1");
  // Only the card's use of the tag goes; the tag itself is not owned by a notebook.
  EXPECT_EQ(q("SELECT count(*) FROM tags"), "1");
  // A link goes when either of its ends is deleted, so o1>d1 and d2>o1 are both gone.
  EXPECT_EQ(q("SELECT group_concat(from_card_id || '>' || to_card_id) FROM card_links"), "o1>o2");
  EXPECT_EQ(q("SELECT count(*) FROM canvas_views"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM chat_threads"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM chat_messages"), "0");
  EXPECT_EQ(q("SELECT group_concat(notebook_id) FROM notebook_documents"), other);
  EXPECT_EQ(q("SELECT ifnull(last_notebook_id, 'none') FROM documents"), "none");
  // The document stays in the library with the other notebook's cards.
  const Json docs = ok(lib.call("list_documents"));
  ASSERT_EQ(docs.size(), 1u);
  // Only o1 counts: d1 went with its notebook, and o2 was never given a document.
  EXPECT_EQ(docs[0]["cardCount"], 1);
  EXPECT_TRUE(stdfs::exists(docs[0]["filePath"].get<std::string>()));

  EXPECT_EQ(lib.call("delete_notebook", {{"id", doomed}}).error_text(),
            "not found: notebook " + doomed);
}

TEST(NotebookCommands, ResolveFollowsTheLastShelfThenTheAutomaticNotebook) {
  NotebookLibrary lib;
  const std::string doc = lib.new_document("Opened Book.epub");
  const auto resolve = [&] {
    return ok(lib.call("resolve_document_notebook", {{"documentId", doc}}));
  };

  // The first call creates the automatic notebook, titled after the file name without its
  // extension. Its documentCount is 0 in this answer even though the shelf read below already
  // holds the document.
  const Json own = resolve();
  const Json want = {{"id", own["id"]},
                     {"title", "Opened Book"},
                     {"createdAt", own["createdAt"]},
                     {"modifiedAt", own["createdAt"]},
                     {"cardCount", 0},
                     {"dueCount", 0},
                     {"documentCount", 0},
                     {"coverPaths", Json::array()},
                     {"autoDocumentId", doc}};
  EXPECT_EQ(to_json_text(own), to_json_text(want));
  const Json shelf = ok(lib.call("list_notebook_documents", {{"notebookId", own["id"]}}));
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_EQ(shelf[0]["id"], doc);
  // A second call must find the same notebook again and not create another.
  EXPECT_EQ(resolve()["id"], own["id"]);

  // Opened in another notebook that holds it: that one wins while it still does.
  const std::string other = lib.new_notebook("Other");
  lib.attach(other, doc);
  lib.add_card("c1", other);
  lib.add_card("c2", other, 1);
  // Being on the other shelf is not enough; opening the document there is what records it as the
  // last notebook.
  ok(lib.call("mark_document_opened", {{"id", doc}, {"notebookId", other}}));
  const Json last = resolve();
  EXPECT_EQ(last["id"], other);
  // Cards are counted in this answer, while dueCount and documentCount stay 0, although c2 is long
  // due and the document is on this shelf.
  EXPECT_EQ(last["cardCount"], 2);
  EXPECT_EQ(last["dueCount"], 0);
  EXPECT_EQ(last["documentCount"], 0);
  EXPECT_EQ(last["autoDocumentId"], nullptr);

  ok(lib.call("detach_document_from_notebook", {{"notebookId", other}, {"documentId", doc}}));
  // The record of the last notebook no longer counts once that shelf has let go of the document,
  // so the automatic notebook is next in line.
  EXPECT_EQ(resolve()["id"], own["id"]);

  ok(lib.call("delete_notebook", {{"id", own["id"]}}));
  // With neither left to choose, a new automatic notebook is created under a new id.
  const Json fresh = resolve();
  EXPECT_NE(fresh["id"], own["id"]);
  EXPECT_EQ(fresh["autoDocumentId"], doc);

  EXPECT_EQ(lib.call("resolve_document_notebook", {{"documentId", "nope"}}).error_text(),
            "not found: document nope");
}

TEST(NotebookCommands, ResolvePutsAnAutomaticNotebookMissingItsDocumentBackOnTheShelf) {
  NotebookLibrary lib;
  const std::string doc = lib.new_document("book.pdf");
  // Inserts an automatic notebook without its row in notebook_documents, a state set up here by
  // SQL. Resolving must reuse it and add the row.
  lib.sql(
      "INSERT INTO notebooks (id, title, created_at, modified_at, auto_document_id) VALUES "
      "('orphan', 'book', 1, 1, '" +
      doc + "')");
  EXPECT_EQ(ok(lib.call("resolve_document_notebook", {{"documentId", doc}}))["id"], "orphan");
  // Opening the document in that notebook is the check that it is back on the shelf.
  EXPECT_TRUE(ok(lib.call("mark_document_opened", {{"id", doc}, {"notebookId", "orphan"}})) > 0);
}

TEST(NotebookCommands, ANewAutomaticNotebookIsCreatedWithItsShelfOrNotAtAll) {
  NotebookLibrary lib;
  const std::string doc = lib.new_document("book.pdf");
  // Creation takes two inserts, the notebook and then its shelf row. The trigger makes the second
  // fail, which shows whether the first is undone. A TEMP trigger belongs to one SQLite
  // connection, so this works because sql() and the commands share theirs.
  lib.sql(
      "CREATE TEMP TRIGGER refuse_shelf BEFORE INSERT ON notebook_documents BEGIN "
      "SELECT RAISE(ABORT, 'shelf refused'); END");
  EXPECT_EQ(lib.call("resolve_document_notebook", {{"documentId", doc}}).error_text(),
            "database error: shelf refused");
  EXPECT_EQ(lib.scalar("SELECT count(*) FROM notebooks"), "0");

  lib.sql("DROP TRIGGER refuse_shelf");
  // With the trigger gone the same call succeeds, so the failed attempt left nothing that blocks a
  // new one.
  const std::string own = ok(lib.call("resolve_document_notebook", {{"documentId", doc}}))["id"];
  EXPECT_TRUE(ok(lib.call("mark_document_opened", {{"id", doc}, {"notebookId", own}})) > 0);
}

TEST(NotebookCommands, AttachIsIdempotentAndStampsEveryTime) {
  NotebookLibrary lib;
  const std::string nb = lib.new_notebook("Shelf");
  const std::string doc = lib.new_document("book.pdf");
  // The first pass adds the document and the second finds it there already. Resetting the time
  // before each one shows that both stamp the notebook.
  for (int64_t before : {100, 200}) {
    SCOPED_TRACE(before);
    lib.set_modified(nb, before);
    EXPECT_EQ(
        ok(lib.call("attach_document_to_notebook", {{"notebookId", nb}, {"documentId", doc}})),
        nullptr);
    EXPECT_GT(lib.modified_at(nb), 1'600'000'000'000);
  }
  EXPECT_EQ(lib.scalar("SELECT count(*) FROM notebook_documents"), "1");

  struct Case {
    const char* name;
    std::string notebook;
    std::string document;
  };
  // Neither id is looked up beforehand; the foreign keys refuse the row. In the second case the
  // notebook does exist, so its unchanged time shows that a failed attach leaves no stamp.
  const Case cases[] = {{"unknown notebook", "nope", doc}, {"unknown document", nb, "nope"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib.set_modified(nb, 100);
    EXPECT_EQ(lib.call("attach_document_to_notebook",
                       {{"notebookId", c.notebook}, {"documentId", c.document}})
                  .error_text(),
              "database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(lib.modified_at(nb), 100);
  }
  EXPECT_EQ(lib.scalar("SELECT count(*) FROM notebook_documents"), "1");
}

TEST(NotebookCommands, DetachTakesADocumentOffAShelfButNotItsOwnNotebook) {
  NotebookLibrary lib;
  const std::string doc = lib.new_document("book.pdf");
  const std::string stray = lib.new_document("stray.pdf");
  const std::string own = ok(lib.call("resolve_document_notebook", {{"documentId", doc}}))["id"];
  const std::string nb = lib.new_notebook("Shelf");
  lib.attach(nb, doc);
  // The shelves now hold three rows: the document in its own notebook and in "Shelf", and the
  // stray one in the document's own notebook.
  lib.attach(own, stray);
  lib.add_card("kept", nb);
  lib.sql("UPDATE cards SET document_id = '" + doc + "'");

  struct Case {
    const char* name;
    std::string notebook;
    std::string document;
    std::string want;  // error text
  };
  // The first case is refused although the document is on that shelf, because an automatic
  // notebook must keep the document it was made for. An unknown notebook gets the same kind of
  // error as a document that is not on the shelf.
  const Case cases[] = {
      {"the notebook's own document", own, doc,
       "invalid input: this notebook belongs to the document and cannot release it"},
      {"not on the shelf", nb, stray, "not found: document " + stray + " in notebook " + nb},
      {"unknown notebook", "nope", doc, "not found: document " + doc + " in notebook nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib.set_modified(c.notebook, 100);
    EXPECT_EQ(lib.call("detach_document_from_notebook",
                       {{"notebookId", c.notebook}, {"documentId", c.document}})
                  .error_text(),
              c.want);
  }
  // The refused calls must not stamp either notebook, and the count below shows that no shelf row
  // was lost.
  EXPECT_EQ(lib.modified_at(own), 100);
  EXPECT_EQ(lib.modified_at(nb), 100);
  EXPECT_EQ(lib.scalar("SELECT count(*) FROM notebook_documents"), "3");

  // Another document can leave the automatic notebook; the ordinary shelf lets go of it.
  EXPECT_EQ(
      ok(lib.call("detach_document_from_notebook", {{"notebookId", own}, {"documentId", stray}})),
      nullptr);
  // Set back to a known time so that the stamp from a successful detach can be seen.
  lib.set_modified(nb, 100);
  EXPECT_EQ(
      ok(lib.call("detach_document_from_notebook", {{"notebookId", nb}, {"documentId", doc}})),
      nullptr);
  EXPECT_GT(lib.modified_at(nb), 100);
  // Reads a single value, and the one row left is the document in its own notebook.
  EXPECT_EQ(lib.scalar("SELECT notebook_id || document_id FROM notebook_documents"), own + doc);
  // Its cards stay, with their source.
  EXPECT_EQ(lib.scalar("SELECT notebook_id || document_id FROM cards"), nb + doc);
}

}  // namespace
}  // namespace app_lib::commands
