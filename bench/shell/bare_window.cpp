// The yardstick for the start-up benchmark: a bare WebKitGTK window showing a page of its own
// custom scheme, whose script asks the scheme for a list of books and shows a card for each, with
// the same probe as the application's run. Any step that fails (the page, the script, the list)
// ends it with status 1. Links GTK and WebKit only.
//
//   kestrovan_bare_window [--size WxH] [--settle-ms N] [--snapshot FILE]   (needs a display)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "first_paint.h"

namespace {

constexpr char kScheme[] = "bare";
constexpr int kBooks = 24;

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title>"
    "<script type=\"module\" src=\"/list.js\"></script></head>"
    "<body><main><h1>Library</h1></main></body></html>";

// The page's script: the list through a POST, as the application asks for its commands.
std::string list_script() {
  return std::string(
             "fetch('/list', { method: 'POST', body: '{}' })"
             "  .then((r) => { if (!r.ok) throw new Error('list answered ' + r.status);"
             "    return r.json(); })"
             "  .then((books) => {"
             "    if (!Array.isArray(books) || books.length === 0) throw new Error('empty list');"
             "    const main = document.querySelector('main');"
             "    for (const book of books) {"
             "      const card = document.createElement('article');"
             "      card.className = 'card';"
             "      const title = document.createElement('h3');"
             "      title.textContent = book.title;"
             "      card.append(title);"
             "      main.append(card);"
             "    }"
             "  })"
             "  .catch((e) => window.webkit.messageHandlers.") +
         app_lib::bench::kFirstPaintHandler + ".postMessage('failed: ' + e.message));";
}

std::string list_json() {
  std::string out = "[";
  for (int i = 0; i < kBooks; ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":\"book-" + std::to_string(i) + "\",\"title\":\"A book " + std::to_string(i) +
           "\"}";
  }
  return out + "]";
}

void answer(WebKitURISchemeRequest* request, int status, const char* mime, std::string body) {
  auto owned = std::make_unique<std::string>(std::move(body));
  const std::string* text = owned.get();
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(),
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (path == "/index.html" && method == "GET") {
    return answer(request, 200, "text/html; charset=utf-8", kPage);
  }
  if (path == "/list.js" && method == "GET") {
    return answer(request, 200, "text/javascript; charset=utf-8", list_script());
  }
  if (path == "/list" && method == "POST") return answer(request, 200, "application/json", list_json());
  answer(request, 404, "text/plain; charset=utf-8", "not found");
}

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
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);
  static app_lib::bench::FirstPaintRun run(options);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app_lib::bench::size_window(GTK_WINDOW(window), options);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  run.watch(view, ".card");
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://localhost/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}
