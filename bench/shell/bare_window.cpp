// The yardstick for the start-up benchmark: a bare WebKitGTK window that loads one static
// page, with the same probe as the application's run. Links GTK and WebKit only.
//
//   kestrovan_bare_window [--size WxH] [--settle-ms N] [--snapshot FILE]   (needs a display)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "first_paint.h"

namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body><main><h1>Library</h1><article class=\"card\"><h3>A book</h3></article></main>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  app_lib::bench::FirstPaintOptions options;
  for (int i = 1; i < argc; ++i) {
    if (!app_lib::bench::read_first_paint_option(options, argc, argv, i)) {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  gtk_init(nullptr, nullptr);
  static app_lib::bench::FirstPaintRun run(options);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app_lib::bench::size_window(GTK_WINDOW(window), options);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  run.watch(view, ".card");
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}
