// The application's side of the start-up benchmark: the window the program opens (set-up
// hook, database, command dispatch, the embedded front end on the kestrovan scheme), timed
// from process start to the Library's first card (or its empty state) painted.
//
//   kestrovan_startup_bench --seed DIR --documents N [--import BOOKS_DIR]
//       fills a fresh data directory and exits; with --import, the PDFs in BOOKS_DIR are also
//       imported through the import command, which leaves them as an import cut off before its
//       metadata pass does (file-name titles, no page count, no cover)
//   kestrovan_startup_bench --data DIR [--size WxH] [--settle-ms N] [--snapshot FILE]
//
// Unlike the program it takes no single-instance lock and keeps no window-state file; its
// web storage lives under DIR as the program's does. startup_bench.py drives both runs.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window.h"
#include "commands/dispatch.h"
#include "first_paint.h"
#include "setup.h"
#include "shell/painting.h"

namespace {

namespace fs = std::filesystem;

// What a document card or the empty library shows; whichever comes first is the mark.
constexpr char kFirstCard[] = "[role=list] .library-card, .library-empty";

struct App {
  fs::path data_dir;
  app_lib::bench::FirstPaintOptions options;
  app_lib::bench::AppWindow app;
  std::unique_ptr<app_lib::bench::FirstPaintRun> run;
};

// `count` documents, each on the shelf of its own automatic notebook, newest first.
std::string seed_sql(int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 WHERE " + std::to_string(count) +
         " > 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
         ")"
         " INSERT INTO documents (id, kind, title, authors, file_hash, file_name, page_count,"
         " added_at)"
         " SELECT printf('doc-%05d', i), 'pdf',"
         " printf('%s %d', CASE i % 3 WHEN 0 THEN 'Book' WHEN 1 THEN 'Lectures on memory, part'"
         " ELSE 'Notes' END, i), 'Some Author', printf('%064x', i), printf('book-%05d.pdf', i),"
         " 320, 1700000000000 - i * 1000 FROM n;"
         "INSERT INTO notebooks (id, title, created_at, modified_at, auto_document_id)"
         " SELECT 'nb-' || id, title, added_at, added_at, id FROM documents;"
         "INSERT INTO notebook_documents SELECT 'nb-' || id, id FROM documents;";
}

// The PDFs in `books`, in name order, as the import command's arguments.
std::string import_args(const fs::path& books) {
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : fs::directory_iterator(books)) {
    if (entry.path().extension() == ".pdf") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return nlohmann::json{{"paths", paths}}.dump();
}

int seed(const fs::path& dir, int documents, const fs::path& books) {
  app_lib::bench::AppWindow app;
  if (!app.set_up(dir)) return 1;
  {
    app_lib::DbGuard db = app.startup.app->lock();
    if (const app_lib::Status status = db->exec(seed_sql(documents)); !status) {
      std::fprintf(stderr, "%s\n", status.error().text().c_str());
      return 1;
    }
  }
  if (books.empty()) return 0;
  const app_lib::commands::Reply reply =
      app_lib::commands::dispatch(*app.ctx, "import_documents", import_args(books));
  if (!reply.ok()) {
    std::fprintf(stderr, "import: %s\n", reply.error_text().c_str());
    return 1;
  }
  return 0;
}

void on_activate(GtkApplication* gtk_app, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (!app->app.set_up(app->data_dir)) std::_Exit(1);
  app_lib::shell::MainWindowOptions options;
  options.web_data_dir = app->data_dir / "webview";
  options.web_cache_dir = app->data_dir / "webview-cache";
  options.web_extensions_dir = KESTROVAN_WEB_EXTENSIONS_DIR;
  app->app.open(gtk_app, options);
  app_lib::bench::size_window(app->app.window->window(), app->options);
  app->run = std::make_unique<app_lib::bench::FirstPaintRun>(app->options);
  app->run->watch(app->app.window->view(), kFirstCard);
}

}  // namespace

int main(int argc, char** argv) {
  static App app;
  std::string seed_dir;
  std::string books_dir;
  int documents = 0;
  for (int i = 1; i < argc; ++i) {
    if (app_lib::bench::read_first_paint_option(app.options, argc, argv, i)) continue;
    if (i + 1 < argc && std::strcmp(argv[i], "--data") == 0) {
      app.data_dir = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--seed") == 0) {
      seed_dir = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--import") == 0) {
      books_dir = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--documents") == 0) {
      documents = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (!seed_dir.empty()) std::_Exit(seed(seed_dir, documents, books_dir));
  if (app.data_dir.empty()) {
    std::fprintf(stderr, "--data DIR or --seed DIR is needed\n");
    return 2;
  }
  // As the program does.
  app_lib::shell::prefer_cpu_painting_without_gpu();
  GtkApplication* gtk_app =
      gtk_application_new("com.kestrovan.startup-bench", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), &app);
  g_application_run(G_APPLICATION(gtk_app), 0, nullptr);
  return 1;
}
