/*
 * Checks the replies of five list commands character by character against JSON text put together
 * separately. The fixture fills a database with awkward rows. For documents and cards, the first
 * test reads the records through the repo functions and turns them into text with the reference
 * overloads, while the notebook test runs SQL of its own. Both then compare that text with the
 * body the command returns. The document reference reads a global data folder, which has to be set
 * before any wanted text is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json.h"
#include "repo/cards.h"
#include "repo/documents.h"
#include "repo/notebooks.h"
#include "support/test_context.h"
#include "text.h"

// The list replies written as JSON text must be byte for byte what the Json writer gives for
// the same records.
namespace app_lib::commands {
namespace {

namespace cards = repo::cards;
namespace docs = repo::documents;
using testing::TestCore;

// The paths as the library spells them: the data folder joined with the folder and the name.
// Covers by document id, as the fixture's metadata names them.
std::filesystem::path g_data_dir;
const std::map<std::string, std::string> kCovers = {
    {"d1", "c1.png"}, {"d4", "c1.png"}, {"d5", "\xC3\xA9.png"}};

Json reference(const docs::Document& doc) {
  // Keys are written in the order they are added and the texts are compared as strings, so these
  // assignments must follow the key order of the reply. Moving one fails the test even with equal
  // values.
  Json j = Json::object();
  j["id"] = doc.id;
  j["kind"] = doc.kind;
  j["title"] = doc.title;
  j["authors"] = json_or_null(doc.authors);
  j["fileHash"] = doc.file_hash;
  j["fileName"] = doc.file_name;
  j["pageCount"] = json_or_null(doc.page_count);
  j["addedAt"] = doc.added_at;
  j["lastOpenedAt"] = json_or_null(doc.last_opened_at);
  j["readingPosition"] = json_or_null(doc.reading_position);
  j["contentIndexedAt"] = json_or_null(doc.content_indexed_at);
  j["cardCount"] = doc.card_count;
  // Joining with an absolute name drops what stands before it, so d4's '/elsewhere/h4.pdf' is
  // expected unchanged, while d1 gives documents/h1.pdf under the data folder.
  j["filePath"] = text::to_valid_utf8((g_data_dir / "documents" / doc.file_name).string());
  const auto cover = kCovers.find(doc.id);
  j["coverPath"] =
      cover == kCovers.end()
          ? Json(nullptr)
          : Json(text::to_valid_utf8((g_data_dir / "covers" / cover->second).string()));
  return j;
}

// An empty optional becomes an explicit null, so no key is ever left out. Numbers go in as the
// record holds them, which leaves their spelling to the Json writer; the fixture tests this with
// values such as 0.1, 1e21, 2.5e-7 and -1e300.
Json reference(const cards::Card& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["notebookId"] = c.notebook_id;
  j["documentId"] = json_or_null(c.document_id);
  j["anchor"] = json_or_null(c.anchor);
  j["excerptText"] = json_or_null(c.excerpt_text);
  j["excerptImage"] = json_or_null(c.excerpt_image);
  j["noteMd"] = json_or_null(c.note_md);
  j["displayTitle"] = json_or_null(c.display_title);
  j["color"] = c.color;
  j["parentCardId"] = json_or_null(c.parent_card_id);
  j["sortOrder"] = c.sort_order;
  j["collapsed"] = c.collapsed;
  j["createdAt"] = c.created_at;
  j["modifiedAt"] = c.modified_at;
  j["posX"] = json_or_null(c.pos_x);
  j["posY"] = json_or_null(c.pos_y);
  j["isGroup"] = c.is_group;
  j["frameW"] = json_or_null(c.frame_w);
  j["frameH"] = json_or_null(c.frame_h);
  j["inInbox"] = c.in_inbox;
  return j;
}

// The element type picks the overload of reference, so one template serves documents and cards. An
// empty list gives an empty array.
template <typename List>
std::string reference_text(const List& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(reference(item));
  return to_json_text(out);
}

// Documents and cards whose texts need escaping, with every optional column both set and empty.
class ListReplies : public ::testing::Test {
 protected:
  ListReplies() {
    // The values are picked to catch shortcuts in a hand-written writer. The page count
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through one would
    // change its last digit. X'61FF62C3' is "a", a byte that is never valid in UTF-8, "b" and a
    // lead byte with nothing after it. Row d3 has empty strings, zeros and negative times where
    // others have NULL, so empty and missing must stay apart. The card 'gone' has deleted_at set
    // and must appear in no list.
    core_.sql(
        "INSERT INTO documents (id, kind, title, authors, file_hash, file_name, page_count, "
        "metadata, added_at, last_opened_at, reading_position, content_indexed_at) VALUES "
        "('d1', 'pdf', 'Quote \" back\\slash \n tab\t ctl' || char(1) || char(31) || ' é ✓ 😀', "
        "'A. Author', 'h1', 'h1.pdf', 9007199254740993, '{\"cover\":\"c1.png\"}', "
        "1700000000000, 1700000000001, '{\"page\":3}', 1700000000002), "
        "('d2', 'epub', CAST(X'61FF62C3' AS TEXT), NULL, 'h2', 'h2.epub', NULL, "
        "'{\"cover\":\"../x.png\"}', 1600000000000, NULL, NULL, NULL), "
        "('d3', 'pdf', '', '', 'h3', 'h3.pdf', 0, 'not json', -5, -1, '', 0), "
        "('d4', 'pdf', 'Abs', NULL, 'h4', '/elsewhere/h4.pdf', 1, "
        "'{\"cover\":\"c\\u0031.png\",\"pages\":1}', 1500000000000, NULL, NULL, NULL), "
        "('d5', 'epub', 'Accent', NULL, 'h5', 'h' || char(233) || '.epub', 1, "
        "'{\"cover\":\"' || char(233) || '.png\"}', 1400000000000, NULL, NULL, NULL);"
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, 1);"
        "INSERT INTO notebook_documents (notebook_id, document_id) VALUES ('nb', 'd1'), "
        "('nb', 'd2');"
        "INSERT INTO cards (id, notebook_id, document_id, anchor, excerpt_text, note_md, "
        "display_title, color, parent_card_id, sort_order, collapsed, created_at, modified_at, "
        "pos_x, pos_y, is_group, frame_w, frame_h, in_inbox) VALUES "
        "('c1', 'nb', 'd1', '{\"kind\":\"pdf\",\"page\":2}', 'line\nnext \"q\" ' || char(127), "
        "'*note*', 'Title é', 'blue', NULL, 0.1, 1, 10, 11, 120.5, -40.25, 0, NULL, NULL, 1), "
        "('c2', 'nb', NULL, NULL, NULL, NULL, NULL, 'yellow', 'c1', 3.0, 0, 12, 13, NULL, NULL, "
        "1, 1e21, 2.5e-7, 0), "
        "('c3', 'nb', 'd2', NULL, CAST(X'FF' AS TEXT), NULL, NULL, 'red', NULL, -1e300, 0, 14, "
        "15, 0.0, 123456789.0, 0, 300, 200, 0), "
        // Stored after the others but made earlier, and two made in the same millisecond:
        // the lists put them in creation order, rowid order within a millisecond.
        "('c4', 'nb', 'd1', NULL, 'early', NULL, NULL, 'green', NULL, 5, 0, 5, 5, NULL, NULL, 0, "
        "NULL, NULL, 1), "
        "('c5', 'nb', 'd1', NULL, 'tie', NULL, NULL, 'green', NULL, 6, 0, 12, 12, NULL, NULL, 0, "
        "NULL, NULL, 1);"
        "INSERT INTO cards (id, notebook_id, color, created_at, modified_at, deleted_at) VALUES "
        "('gone', 'nb', 'yellow', 16, 17, 18);");
  }

  TestCore core_;
};

TEST_F(ListReplies, AreTheTextTheJsonWriterGives) {
  std::vector<docs::Document> library;
  std::vector<docs::Document> shelf;
  std::vector<cards::Card> map;
  std::vector<cards::Card> excerpts;
  {
    // The guard lives only in this block and is gone before the commands run below. The records
    // are copied into the outer vectors so that they outlast it.
    DbGuard db = core_.app().lock();
    auto listed = docs::list(db.conn(), core_.data_dir());
    auto in_notebook = docs::list_for_notebook(db.conn(), core_.data_dir(), "nb");
    auto card_list = cards::list_by_notebook(db.conn(), "nb");
    auto from_book = cards::list_by_document(db.conn(), "nb", "d1");
    // The results are dereferenced just below, so a failed query has to end the test here.
    ASSERT_TRUE(listed && in_notebook && card_list && from_book);
    excerpts = *from_book;
    library = *listed;
    shelf = *in_notebook;
    map = *card_list;
  }
  // Must come before the first reference_text on documents. The global starts as an empty path,
  // and with that the wanted paths would be relative, such as documents/h1.pdf.
  g_data_dir = core_.data_dir();
  // These counts guard against lists that match only because both are short. The notebook holds d1
  // and d2; its live cards are c1 to c5, without 'gone'; and c1, c4 and c5 are the ones taken from
  // d1.
  ASSERT_EQ(library.size(), 5u);
  ASSERT_EQ(shelf.size(), 2u);
  ASSERT_EQ(map.size(), 5u);
  ASSERT_EQ(excerpts.size(), 3u);
  // By creation time the cards run c4 (5), c1 (10), c2 (12), c5 (12), c3 (14). The tie at 12 falls
  // to rowid, and c2 was inserted before c5.
  EXPECT_EQ(map.front().id, "c4");
  EXPECT_EQ(map[2].id, "c2");
  EXPECT_EQ(map[3].id, "c5");
  struct Case {
    std::string command;
    std::string args;
    std::string want;
  };
  const std::string notebook = R"({"notebookId":"nb"})";
  // The wanted lists come from the repo functions, so these cases check how records are written,
  // not which rows are chosen. The counts and ids above pin the choice.
  const Case cases[] = {
      {"list_documents", "{}", reference_text(library)},
      {"list_notebook_documents", notebook, reference_text(shelf)},
      {"list_cards", notebook, reference_text(map)},
      {"list_document_cards", R"({"notebookId":"nb","documentId":"d1"})", reference_text(excerpts)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Reply reply = core_.call(c.command, c.args);
    ASSERT_TRUE(reply.ok()) << reply.body;
    // Compared as text, because parsing both sides first would hide differences in escaping,
    // number spelling and key order.
    EXPECT_EQ(reply.body, c.want);
  }
  // One record answered on its own goes through the same writer.
  EXPECT_EQ(to_json_text(docs::to_json(library[0])), to_json_text(reference(library[0])));
}

// The notebook list, from statements of its own: due cards joined to their cards per notebook,
// covers from the shelf's earliest-added documents whose metadata names a plain file.
std::string notebooks_reference_text(TestCore& core, int64_t now) {
  struct Row {
    Json record;
    std::vector<std::string> covers;
  };
  DbGuard db = core.app().lock();
  // The statement binds now as ?1, and a card is due when its time is at or before it. A notebook
  // with an auto_document_id is listed only while it has a live card; one without is listed even
  // when empty.
  auto rows = db::query_all<Json>(
      db.conn(),
      "SELECT n.id, n.title, n.created_at, n.modified_at, (SELECT count(*) FROM cards c WHERE "
      "c.notebook_id = n.id AND c.deleted_at IS NULL), (SELECT count(*) FROM cards c JOIN "
      "review_states r ON r.card_id = c.id WHERE c.notebook_id = n.id AND c.deleted_at IS NULL "
      "AND r.suspended = 0 AND r.due <= ?1), (SELECT count(*) FROM notebook_documents nd WHERE "
      "nd.notebook_id = n.id), n.auto_document_id FROM notebooks n WHERE n.auto_document_id IS "
      "NULL OR (SELECT count(*) FROM cards c WHERE c.notebook_id = n.id AND c.deleted_at IS "
      "NULL) > 0 ORDER BY n.modified_at DESC",
      [](const db::Row& row) {
        Json j = Json::object();
        j["id"] = row.text(0);
        j["title"] = row.text(1);
        j["createdAt"] = row.int64(2);
        j["modifiedAt"] = row.int64(3);
        j["cardCount"] = row.int64(4);
        j["dueCount"] = row.int64(5);
        j["documentCount"] = row.int64(6);
        // Added empty here to hold its place before autoDocumentId. The paths are filled in later,
        // once the second query has run for the notebook.
        j["coverPaths"] = Json::array();
        j["autoDocumentId"] = json_or_null(row.opt_text(7));
        return j;
      },
      now);
  EXPECT_TRUE(rows);
  Json out = Json::array();
  // The EXPECT above records a failure but lets the function go on, so this return keeps the loop
  // from dereferencing a failed result.
  if (!rows) return to_json_text(out);
  for (Json& nb : *rows) {
    // json_valid drops d3's 'not json', and the type test drops d6, whose cover is the number 5.
    auto names = db::query_all<std::string>(
        db.conn(),
        "SELECT json_extract(d.metadata, '$.cover') FROM notebook_documents nd JOIN documents d "
        "ON d.id = nd.document_id WHERE nd.notebook_id = ?1 AND json_valid(d.metadata) AND "
        "json_type(d.metadata, '$.cover') = 'text' ORDER BY d.added_at",
        [](const db::Row& row) { return row.text(0); }, nb["id"].get<std::string>());
    EXPECT_TRUE(names);
    // A failed query is treated as no covers. The conditional yields a vector by value, which
    // stays alive for the whole loop.
    for (const std::string& name : names ? *names : std::vector<std::string>()) {
      // A slash could lead out of the covers folder, and an absolute name would replace it
      // altogether when joined. This is what rejects d2's "../x.png".
      const bool plain = !name.empty() && name != "." && name != ".." &&
                         name.find('/') == std::string::npos &&
                         name.find('\0') == std::string::npos;
      // Only accepted names count towards the limit, and repeats are kept. For 'many' the plain
      // names by added_at are é.png (d5), c1.png (d4), c1.png (d1), b.png (d7) and a.png (d8); the
      // limit of four leaves out a.png.
      if (!plain || nb["coverPaths"].size() == repo::notebooks::kMaxCovers) continue;
      nb["coverPaths"].push_back(text::to_valid_utf8((core.data_dir() / "covers" / name).string()));
    }
    out.push_back(std::move(nb));
  }
  return to_json_text(out);
}

TEST_F(ListReplies, NotebookListIsTheTextTheJsonWriterGives) {
  // Shelves with more covered documents than are listed, and covers that are not plain names,
  // not strings or not JSON; cards live, deleted, suspended, due and not yet due, and the
  // automatic notebooks of a document with a live card and of one without.
  core_.sql(
      "INSERT INTO documents (id, kind, title, file_hash, file_name, metadata, added_at) VALUES "
      "('d6', 'pdf', 'Number', 'h6', 'h6.pdf', '{\"cover\":5}', 1800000000000), "
      "('d7', 'pdf', 'B', 'h7', 'h7.pdf', '{\"cover\":\"b.png\"}', 1900000000000), "
      "('d8', 'pdf', 'A', 'h8', 'h8.pdf', '{\"cover\":\"a.png\"}', 2000000000000);"
      "INSERT INTO notebooks (id, title, created_at, modified_at, auto_document_id) VALUES "
      "('many', 'Q \"x\" \\ é ✓' || char(7), 2, 40, NULL), ('empty', '', 3, 30, NULL), "
      "('auto3', 'h3', 4, 20, 'd3'), ('auto5', 'Accent', 5, 50, 'd5');"
      "INSERT INTO notebook_documents (notebook_id, document_id) VALUES ('many', 'd1'), "
      "('many', 'd2'), ('many', 'd3'), ('many', 'd4'), ('many', 'd5'), ('many', 'd6'), "
      "('many', 'd7'), ('many', 'd8'), ('auto3', 'd3'), ('auto5', 'd5');"
      "INSERT INTO cards (id, notebook_id, document_id, created_at, modified_at, deleted_at) "
      "VALUES ('m1', 'many', 'd1', 1, 1, NULL), ('m2', 'many', 'd1', 1, 1, NULL), "
      "('m3', 'many', NULL, 1, 1, NULL), ('m4', 'many', NULL, 1, 1, 9), "
      "('m5', 'many', NULL, 1, 1, NULL), ('a1', 'auto3', 'd3', 1, 1, NULL), "
      "('a2', 'auto3', 'd3', 1, 1, NULL), ('g5', 'auto5', 'd5', 1, 1, 9);"
      "INSERT INTO review_states (card_id, due, suspended) VALUES ('m1', 10, 0), "
      "('m2', 10, 1), ('m3', 9000000000000000, 0), ('m4', 10, 0), ('a1', 0, 0), "
      "('a2', 11, 0), ('c1', 10, 0), ('c2', 9000000000000000, 0), ('gone', 10, 0), "
      "('g5', 10, 0);");
  const Reply reply = core_.call("list_notebooks");
  ASSERT_TRUE(reply.ok()) << reply.body;
  // The clock is read after the command has read its own. The counts still agree, because the due
  // times are either at most 11 or 9000000000000000, far from both readings.
  const std::string want = notebooks_reference_text(core_, now_ms());
  EXPECT_EQ(reply.body, want);
  // The fixture shows what it is for: four of the shelf's five plain covers, due counts of
  // live unsuspended cards only, the automatic notebook without live cards left out.
  const Json listed = Json::parse(reply.body);
  // Left are many, empty, auto3 and nb, by modified_at 40, 30, 20 and 1. The notebook auto5 has
  // the latest time, 50, but its one card is deleted.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0]["id"], "many");
  EXPECT_EQ(listed[0]["coverPaths"].size(), 4u);
  // Only m1 counts: m2 is suspended, m3 is due far ahead, m4 is deleted and m5 has no review
  // state. All but m4 are live, hence four cards below.
  EXPECT_EQ(listed[0]["dueCount"], 1);
  EXPECT_EQ(listed[0]["cardCount"], 4);
  EXPECT_EQ(listed[2]["id"], "auto3");
  EXPECT_EQ(listed[2]["dueCount"], 2);
  // The notebook nb holds d1 and d2, and only d1 names a plain file.
  EXPECT_EQ(listed[3]["coverPaths"].size(), 1u);
  // One record answered on its own goes through the same writer.
  repo::notebooks::Notebook one;
  one.id = "x";
  one.title = "T\n";
  one.cover_paths = {"/p/\xC3\xA9.png"};
  // Fields not set above must come out as 0 or null, not be dropped. The newline is escaped, while
  // é stays as plain UTF-8.
  EXPECT_EQ(to_json_text(repo::notebooks::to_json(one)),
            R"({"id":"x","title":"T\n","createdAt":0,"modifiedAt":0,"cardCount":0,"dueCount":0,)"
            R"("documentCount":0,"coverPaths":["/p/é.png"],"autoDocumentId":null})");
}

}  // namespace
}  // namespace app_lib::commands
