/*
 * Exercises library backup and Markdown export through dispatched text commands, then checks the
 * result on disk and in SQLite. A restore spans three runs on one data directory: the first
 * exports, the second stages the archive, and the start of the third applies it, so each run must
 * close before the next opens. Rows and files captured just before the export are the reference
 * for the final comparison. Another test exports on a second thread while documents come and go,
 * and the Markdown tests build a card tree whose order is set directly in the database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "json.h"
#include "log.h"
#include "setup.h"
#include "support/files.h"
#include "support/replies.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using app_lib::testing::read_file;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::TestCore;

using testing::kLibraryFixtures;

// One run of the program on a data directory: started by the setup hook, closed on scope exit.
class ProgramRun {
 public:
  // Setup runs in the initializer, so a pending restore is applied before the context exists. The
  // context is built in the body because it takes events_ and runtime_, which are constructed
  // after startup_.
  explicit ProgramRun(const stdfs::path& data_dir) : startup_(run_setup(data_dir)) {
    EXPECT_TRUE(startup_.ok()) << startup_.error;
    ctx_ = std::make_unique<Context>(Context{*startup_.app, *startup_.llm, events_, runtime_});
  }
  // Members are destroyed in reverse order of declaration, so runtime_ would go before ctx_, which
  // was built from it. Resetting ctx_ here makes it go first.
  ~ProgramRun() { ctx_.reset(); }

  // Returns the parsed answer, or a null Json after a recorded failure, since EXPECT does not stop
  // the test.
  Json ok(std::string_view command, const Json& args) {
    const Reply reply = dispatch(*ctx_, command, to_json_text(args));
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.body;
    return reply.ok() ? Json::parse(reply.body) : Json();
  }
  AppState& app() { return *startup_.app; }

 private:
  Startup startup_;
  testing::RecordingEventSink events_;
  std::unique_ptr<Context> ctx_;
  Runtime runtime_{2, 1};
};

// Every row of every table, each value quoted by SQLite, rows sorted per table.
std::map<std::string, std::vector<std::string>> all_rows(AppState& app) {
  DbGuard db = app.lock();
  sqlite3* h = db->handle();
  std::vector<std::string> tables;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
  }
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& t : tables) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &s, nullptr),
              SQLITE_OK)
        << t;
    std::vector<std::string>& rows = out[t];
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* v = sqlite3_column_blob(s, c);
        // Each cell adds its SQLite type code, a colon, its bytes and a bar, so the text Plan
        // becomes 3:Plan|. The length comes from SQLite, so embedded zero bytes are kept.
        row += std::to_string(sqlite3_column_type(s, c)) + ":" +
               std::string(static_cast<const char*>(v),
                           static_cast<size_t>(sqlite3_column_bytes(s, c))) +
               "|";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    // SELECT without ORDER BY promises no order, so rows are sorted to make two snapshots
    // comparable with ==.
    std::sort(rows.begin(), rows.end());
  }
  return out;
}

std::map<std::string, std::string> all_files(const stdfs::path& data_dir) {
  std::map<std::string, std::string> out;
  for (const char* folder : {"documents", "covers", "images"}) {
    if (!stdfs::exists(data_dir / folder)) continue;
    for (const auto& e : stdfs::directory_iterator(data_dir / folder)) {
      // Keys look like covers/name. The map is sorted, so covers entries precede documents and
      // images, which the restore test relies on when it takes the first entry.
      out[std::string(folder) + "/" + e.path().filename().string()] = read_file(e.path());
    }
  }
  return out;
}

TEST(BackupCommands, ABackupRestoredAtTheNextStartGivesBackTheLibrary) {
  TempDir data;
  TempDir out;
  const std::string zip = (out.path() / "backup.zip").string();
  std::map<std::string, std::vector<std::string>> rows;
  std::map<std::string, std::string> files;
  {
    ProgramRun run(data.path());
    const Json docs = run.ok(
        "import_documents",
        {{"paths",
          {(kLibraryFixtures / "tiny.pdf").string(), (kLibraryFixtures / "tiny.epub").string()}}});
    const std::string doc = docs[0]["document"]["id"];
    run.ok("save_document_cover", {{"id", doc}, {"png", {137, 80, 78, 71}}});
    const std::string image = run.ok("save_excerpt_image", {{"png", {1, 2, 3}}});
    const Json nb = run.ok("create_notebook", {{"title", "Reading"}});
    run.ok("create_excerpt", {{"notebookId", nb["id"]},
                              {"documentId", doc},
                              {"excerptText", "A passage."},
                              {"excerptImage", image},
                              {"noteMd", "why it matters"},
                              {"color", "yellow"}});
    rows = all_rows(run.app());
    files = all_files(data.path());
    // Two imported documents, one cover and one excerpt image make 4, so each folder takes part in
    // the comparison.
    ASSERT_EQ(files.size(), 4u);
    ASSERT_FALSE(rows["review_states"].empty());
    EXPECT_TRUE(run.ok("export_backup", {{"dest", zip}}).is_null());

    // Changes after the backup: the restore replaces the database, keeps extra files.
    run.ok("create_notebook", {{"title", "Later"}});
    write_file(data.path() / "documents" / "after.pdf", "added later");
    // The first key starts with covers/, which is 7 characters, so substr(7) leaves the file name.
    // The cover now holds x, and the final comparison passes only if the restore puts the archived
    // bytes back.
    write_file(data.path() / "covers" / files.begin()->first.substr(7), "x");
  }
  write_file(data.path() / "llm.json", R"({"apiKey":"kept"})");
  {
    ProgramRun run(data.path());
    // Importing only stages the database in .restore-pending; applying it is left to the next
    // start.
    EXPECT_TRUE(run.ok("import_backup", {{"src", zip}}).is_null());
    EXPECT_TRUE(stdfs::exists(data.path() / ".restore-pending" / "kestrovan.db"));
  }
  // The sink must exist before the restart, because the message is logged while the constructor
  // runs setup.
  log::CapturingSink logs;
  ProgramRun restarted(data.path());
  EXPECT_EQ(logs.messages("app_lib::backup"), std::vector<std::string>{"backup restore applied"});
  EXPECT_EQ(all_rows(restarted.app()), rows);
  std::map<std::string, std::string> now = all_files(data.path());
  EXPECT_EQ(now["documents/after.pdf"], "added later");
  now.erase("documents/after.pdf");
  EXPECT_EQ(now, files);
  EXPECT_EQ(read_file(data.path() / "llm.json"), R"({"apiKey":"kept"})");
  EXPECT_FALSE(stdfs::exists(data.path() / ".restore-pending"));
}

TEST(BackupCommands, StagingErrorsCrossTheBoundaryAsTheirText) {
  TestCore core;
  write_file(core.data_dir() / "x.zip", "not a zip");
  EXPECT_EQ(
      core.call("import_backup", to_json_text(Json{{"src", (core.data_dir() / "x.zip").string()}}))
          .error_text(),
      "invalid input: backup archive error: Not a zip archive");
}

// The archive's entries by name.
std::map<std::string, std::string> unzip(const stdfs::path& zip) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr);
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    // st.size is the uncompressed size, so one read must deliver the whole entry, and a short
    // count is reported.
    std::string bytes(st.size, '\0');
    EXPECT_EQ(zip_fread(zf, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(zf);
    out[st.name] = std::move(bytes);
  }
  zip_discard(za);
  return out;
}

TEST(BackupCommands, AnExportHoldsTheLockOnlyForItsSnapshotAndPacksEveryStoredDocument) {
  TestCore core;
  TempDir sources;
  TempDir out;
  // Enough stored noise that packing it takes a while.
  std::mt19937_64 rng(3);
  int made = 0;
  auto import_new = [&] {
    std::string bytes = "%PDF-1.7\n";
    bytes.resize(2 << 20);
    // 2 << 20 is 2,097,152 bytes. Filling starts at 16, past the 9-byte header, and the last step
    // writes bytes 2,097,144 to 2,097,151. Random content hardly compresses, and the generator
    // runs on between calls, so the books differ.
    for (size_t i = 16; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    const stdfs::path path = sources.path() / ("book" + std::to_string(made++) + ".pdf");
    write_file(path, bytes);
    const Reply reply =
        core.call("import_documents", to_json_text(Json{{"paths", {path.string()}}}));
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? Json::parse(reply.body)[0]["document"]["id"].get<std::string>() : "";
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) ids.push_back(import_new());

  const stdfs::path zip = out.path() / "backup.zip";
  // launch::async forces a real thread; a deferred task would never report ready to the loop
  // below. The future's destructor waits for the thread, so zip and core outlive it.
  auto exported = std::async(std::launch::async, [&] {
    return core.call("export_backup", to_json_text(Json{{"dest", zip.string()}}));
  });
  // Meanwhile documents are removed (with their files) and imported.
  int changed_while_exporting = 0;
  // Each round removes the oldest document and imports a new one, so ids stays at 24. A round
  // counts only if the export is still running at its end; a lock held through the packing would
  // make remove_document wait and keep the count down.
  while (exported.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !ids.empty()) {
    const Reply removed = core.call("remove_document", to_json_text(Json{{"id", ids.front()}}));
    EXPECT_TRUE(removed.ok()) << removed.body;
    ids.erase(ids.begin());
    ids.push_back(import_new());
    if (exported.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++changed_while_exporting;
    }
  }
  const Reply reply = exported.get();
  ASSERT_TRUE(reply.ok()) << reply.body;
  // Commands that need the database went on while the archive was written.
  EXPECT_GE(changed_while_exporting, 2);

  const std::map<std::string, std::string> entries = unzip(zip);
  ASSERT_TRUE(entries.contains("kestrovan.db"));
  write_file(out.path() / "archived.db", entries.at("kestrovan.db"));
  auto archived = db::Connection::open((out.path() / "archived.db").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(archived.ok());
  auto names = db::query_all<std::string>(*archived, "SELECT file_name FROM documents",
                                          [](const db::Row& r) { return r.text(0); });
  ASSERT_TRUE(names.ok());
  EXPECT_FALSE(names->empty());
  // The snapshot may name documents that were removed meanwhile; their files must be in the
  // archive all the same, at the full 2 MiB.
  for (const std::string& name : *names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(entries.contains("documents/" + name));
    EXPECT_EQ(entries.at("documents/" + name).size(), 2u << 20);
  }
}

class MarkdownFixture {
 public:
  std::string notebook(const std::string& title) {
    return ok("create_notebook", {{"title", title}})["id"];
  }
  // Creates the card by command, then sets columns by SQL: set is pasted in as SQL text, while the
  // id is bound as ?1. The lock is taken only after the command has returned.
  std::string card(const std::string& nb, const Json& fields, const std::string& set) {
    Json args = fields;
    args["notebookId"] = nb;
    args["color"] = "yellow";
    const std::string id = ok("create_excerpt", args)["id"];
    DbGuard db = core.app().lock();
    EXPECT_TRUE(db::execute(db.conn(), "UPDATE cards SET " + set + " WHERE id = ?1", id).ok());
    return id;
  }
  Json ok(std::string_view command, const Json& args) {
    const Reply reply = core.call(command, to_json_text(args));
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.body;
    return reply.ok() ? Json::parse(reply.body) : Json();
  }
  std::string exported(const std::string& nb) {
    const stdfs::path dest = core.data_dir() / "out.md";
    EXPECT_TRUE(
        ok("export_notebook_markdown", {{"notebookId", nb}, {"dest", dest.string()}}).is_null());
    return read_file(dest);
  }

  TestCore core;
};

// Roots print by sort order, 1, 1 and then 2, and the tied pair keeps the order in which it was
// made; below Alpha, -5 precedes 0. A titled card shows its text as _Source:_, while an untitled
// one uses its text, the image marker or its note as the line. Each line break, be it \n, \r or
// \r\n, becomes one space, so a blank line leaves two.
TEST(BackupCommands, ANotebookExportsAsNestedMarkdownInSiblingOrder) {
  MarkdownFixture m;
  const std::string nb = m.notebook("Study");
  const std::string alpha = m.card(
      nb, {{"displayTitle", "Alpha"}, {"excerptText", "line one\nline two"}, {"noteMd", "a *b*"}},
      "sort_order = 2");
  m.card(nb, {{"excerptText", "para one\n\npara two"}, {"noteMd", "n"}}, "sort_order = 1");
  m.card(nb, {{"excerptImage", "area.png"}}, "sort_order = 1");
  m.card(nb, {{"displayTitle", "Child"}}, "sort_order = -5, parent_card_id = '" + alpha + "'");
  m.card(nb, {{"noteMd", "only note\r\nsecond\rthird"}, {"excerptText", nullptr}},
         "sort_order = 0, parent_card_id = '" + alpha + "'");
  const std::string gone =
      m.card(nb, {{"displayTitle", "Deleted"}}, "sort_order = 0, deleted_at = 5");
  // A live card under a deleted one belongs to no subtree.
  m.card(nb, {{"displayTitle", "Orphan"}}, "parent_card_id = '" + gone + "'");
  // The file already holds 5,000 bytes, more than the export, so leftovers would show if it were
  // not cut to the new length.
  write_file(m.core.data_dir() / "out.md", std::string(5000, 'z'));
  EXPECT_EQ(m.exported(nb),
            "# Study\n"
            "\n- para one  para two\n  - *n*"
            "\n- (image excerpt)"
            "\n- Alpha\n  - _Source:_ line one line two\n  - *a *b**"
            "\n  - Child"
            "\n  - only note second third");
}

TEST(BackupCommands, EmptyAndUnknownNotebooksGiveTheHeadingAlone) {
  MarkdownFixture m;
  EXPECT_EQ(m.exported(m.notebook("Empty")), "# Empty\n");
  EXPECT_EQ(m.exported("0190-unknown"), "# Notebook\n");
  // The folder named no is not created for the caller, so opening the file fails and the system's
  // own text is returned.
  EXPECT_EQ(m.core
                .call("export_notebook_markdown",
                      to_json_text(Json{{"notebookId", "x"},
                                        {"dest", (m.core.data_dir() / "no" / "a.md").string()}}))
                .error_text(),
            "io error: No such file or directory");
}

}  // namespace
}  // namespace app_lib::commands
