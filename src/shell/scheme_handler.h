#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>
#include <thread>

#include "commands/dispatch.h"

namespace app_lib::shell {

inline constexpr char kScheme[] = "kestrovan";

// Serves kestrovan://localhost/: /ipc/<command> through dispatch, /asset/<path> from the
// asset folders, /shell/dialog/{open,save}, and the embedded front end.
class SchemeHandler {
 public:
  // `ctx` must outlive every request, including async commands still running.
  explicit SchemeHandler(commands::Context& ctx);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Registers the scheme on `web_context` (as secure) with this handler. Main thread.
  void register_scheme(WebKitWebContext* web_context);

  // The one view whose top-level document may call commands, and the dialogs' parent.
  void attach(WebKitWebView* view, GtkWindow* window);

  // Answers one request; main thread.
  void handle(WebKitURISchemeRequest* request);

  // Called with the path of every request before it is answered; for measurements.
  void set_observer(std::function<void(std::string_view path)> observer) {
    observer_ = std::move(observer);
  }

 private:
  void serve_ipc(WebKitURISchemeRequest* request, std::string_view command);
  void serve_dialog(WebKitURISchemeRequest* request, std::string_view which);
  void serve_asset(WebKitURISchemeRequest* request, std::string_view encoded_path);
  void serve_embedded(WebKitURISchemeRequest* request, std::string_view path);
  bool from_top_document(WebKitURISchemeRequest* request) const;

  commands::Context& ctx_;
  std::thread::id main_thread_;
  WebKitWebView* view_ = nullptr;  // weak
  GtkWindow* window_ = nullptr;    // weak
  std::function<void(std::string_view)> observer_;
};

}  // namespace app_lib::shell
