/*
 * Answers the page's requests on the application's own URI scheme: commands and native dialogs by
 * POST, files from the data directory and the embedded front end by GET. handle() checks the
 * origin, the method and, for POST routes, the sender, then picks one serve function. Replies end
 * in send(), which adds the common headers and finishes the request. Commands and dialogs can
 * answer after handle() has returned, so PendingRequest keeps their request alive, and a command
 * reply made on another thread crosses to the main loop in a MainLoopJob.
 */
#include "scheme_handler.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asset_scope.h"
#include "byte_range.h"
#include "dialogs.h"
#include "embedded_ui.h"
#include "gobject_ptr.h"
#include "web_policy.h"

namespace app_lib::shell {

namespace {

using Headers = std::vector<std::pair<const char*, std::string>>;

constexpr char kJson[] = "application/json";
constexpr char kText[] = "text/plain; charset=utf-8";

// Every answer carries its Content-Type as a header too (fetch sees no other) and the
// content security policy.
void send(WebKitURISchemeRequest* request, int status, const std::string& mime, GInputStream* body,
          gint64 length, const Headers& extra) {
  // The response holds its own reference to the stream, so callers still release theirs.
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Moves the body into a heap string that the GBytes then owns. WebKit may read the stream after
// this function has returned, so the bytes must not live on the stack; this way they are not
// copied either.
void send_bytes(WebKitURISchemeRequest* request, int status, const std::string& mime,
                std::string body, const Headers& extra = {}) {
  // Taken before the move below, which empties body.
  const gint64 length = static_cast<gint64>(body.size());
  auto owned = std::make_unique<std::string>(std::move(body));
  // Read through this pointer because arguments are evaluated in no fixed order: owned.release()
  // may run first and leave owned null.
  const std::string* data = owned.get();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      data->data(), data->size(),
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  send(request, status, mime, stream.get(), length, extra);
}

const Headers kNoStore = {{"Cache-Control", "no-store"}};

void send_error(WebKitURISchemeRequest* request, int status, std::string_view text) {
  send_bytes(request, status, kJson, commands::Reply::error(text).body, kNoStore);
}

// A failed command becomes status 400 whatever its cause; the details are in the JSON body.
void send_reply(WebKitURISchemeRequest* request, commands::Reply reply) {
  switch (reply.kind) {
    case commands::Reply::Kind::kJson:
      return send_bytes(request, 200, kJson, std::move(reply.body), kNoStore);
    case commands::Reply::Kind::kBytes:
      return send_bytes(request, 200, reply.mime, std::move(reply.body), kNoStore);
    case commands::Reply::Kind::kError:
      return send_bytes(request, 400, kJson, std::move(reply.body), kNoStore);
  }
}

std::string read_body(WebKitURISchemeRequest* request) {
  // The caller owns the returned stream, hence the smart pointer; a request without a body gives
  // null and reads as empty text.
  GObjectPtr<GInputStream> in(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!in) return body;
  char buf[16384];
  while (true) {
    const gssize n = g_input_stream_read(in.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  return body;
}

// An absent header and an empty one both come back as "", so callers cannot tell them apart.
std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  return value != nullptr ? value : "";
}

// Holds one reference to a request until it is answered. Answers may be produced on a pool
// thread; the request is only touched, and released, on the main loop.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  // Reached with a request still held when the callback was dropped without answering. The last
  // share may go on a pool thread, so the release is passed to the main loop.
  ~PendingRequest() {
    if (request_ != nullptr) g_main_context_invoke(nullptr, &PendingRequest::unref_cb, request_);
  }

  // Main thread. Answers at most once.
  template <typename Send>
  void finish(Send&& send_fn) {
    if (request_ == nullptr) return;
    // Cleared before sending, so neither a second finish() nor the destructor can release the same
    // reference again.
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    send_fn(request);
    g_object_unref(request);
  }

 private:
  static gboolean unref_cb(gpointer p) {
    g_object_unref(p);
    return G_SOURCE_REMOVE;
  }
  WebKitURISchemeRequest* request_;
};

// Carries a finished reply to the main loop, together with a share of the request it answers.
struct MainLoopJob {
  std::shared_ptr<PendingRequest> pending;
  commands::Reply reply;
};

gboolean finish_job_cb(gpointer p) {
  // Takes back the pointer serve_ipc released, so the job is freed once the reply is sent.
  std::unique_ptr<MainLoopJob> job(static_cast<MainLoopJob*>(p));
  job->pending->finish(
      [&](WebKitURISchemeRequest* request) { send_reply(request, std::move(job->reply)); });
  return G_SOURCE_REMOVE;
}

}  // namespace

// Must be constructed on the main loop's thread: serve_ipc compares against the id stored here to
// decide whether it may answer directly.
SchemeHandler::SchemeHandler(commands::Context& ctx)
    : ctx_(ctx), main_thread_(std::this_thread::get_id()) {}

// WebKit keeps the bare pointer to this handler, so the handler must outlive the context's use of
// the scheme.
void SchemeHandler::register_scheme(WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(
      web_context, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<SchemeHandler*>(self)->handle(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
}

// Both pointers are borrowed. The view identifies whose commands are accepted, and the window is
// handed to the dialogs; while view_ is null, every POST route answers 403.
void SchemeHandler::attach(WebKitWebView* view, GtkWindow* window) {
  view_ = view;
  window_ = window;
}

// Two conditions must hold: the request comes from the attached view, and its Referer passes the
// check against the address that view shows now. A view without an address is refused.
bool SchemeHandler::from_top_document(WebKitURISchemeRequest* request) const {
  if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_) return false;
  const char* main_uri = webkit_web_view_get_uri(view_);
  return main_uri != nullptr && is_top_document_request(header(request, "Referer"), main_uri);
}

void SchemeHandler::handle(WebKitURISchemeRequest* request) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // Runs before the checks, so the observer also sees paths that are refused below.
  if (observer_) observer_(path);

  // Only kestrovan://localhost/... exists.
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The closing slash is part of the comparison; without it, a host that merely begins with
  // "localhost" would match too.
  const std::string origin = std::string(kOrigin) + "/";
  if (uri.compare(0, origin.size(), origin) != 0) return send_error(request, 404, "not found");

  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  // The parts cut from p point into path, so they are valid only until handle() returns.
  const std::string_view p = path;
  if (p.starts_with("/ipc/") || p.starts_with("/shell/")) {
    if (method != "POST") return send_error(request, 405, "method not allowed");
    if (!from_top_document(request)) {
      return send_error(request, 403, "commands are answered only for the application's page");
    }
    // "/shell/dialog/open" loses seven characters and becomes "dialog/open".
    if (p.starts_with("/ipc/")) return serve_ipc(request, p.substr(5));
    return serve_dialog(request, p.substr(7));
  }
  if (method != "GET") return send_error(request, 405, "method not allowed");
  // Cuts six characters, not seven, so the slash stays: "/asset/a.png" is passed on as "/a.png".
  if (p.starts_with("/asset/")) return serve_asset(request, p.substr(6));
  serve_embedded(request, p);
}

void SchemeHandler::serve_ipc(WebKitURISchemeRequest* request, std::string_view command) {
  const std::string args = read_body(request);
  auto pending = std::make_shared<PendingRequest>(request);
  // The callback may run on any thread, even before dispatch returns. It captures this, so the
  // handler must outlive running commands.
  commands::dispatch(ctx_, command, args, [this, pending](commands::Reply reply) {
    if (std::this_thread::get_id() == main_thread_) {
      pending->finish(
          [&](WebKitURISchemeRequest* request) { send_reply(request, std::move(reply)); });
      return;
    }
    // The job needs its own share of pending, since the callback may be destroyed before the main
    // loop gets to it.
    auto job = std::make_unique<MainLoopJob>(MainLoopJob{pending, std::move(reply)});
    g_main_context_invoke(nullptr, finish_job_cb, job.release());
  });
}

// Options that do not parse are answered with 400 before a dialog opens. The dialog callbacks call
// finish() directly, with no hop as in serve_ipc, so they have to arrive on the main thread.
void SchemeHandler::serve_dialog(WebKitURISchemeRequest* request, std::string_view which) {
  const std::string body = read_body(request);
  if (which == "dialog/open") {
    auto options = parse_open_dialog(body);
    if (auto* error = std::get_if<std::string>(&options)) return send_error(request, 400, *error);
    auto pending = std::make_shared<PendingRequest>(request);
    show_open_dialog(window_, std::get<OpenDialogOptions>(options),
                     [pending](std::optional<std::vector<std::string>> paths) {
                       pending->finish([&](WebKitURISchemeRequest* r) {
                         // An empty result is still a 200; the answer function turns it into JSON.
                         send_bytes(r, 200, kJson, open_dialog_answer(paths), kNoStore);
                       });
                     });
    return;
  }
  if (which == "dialog/save") {
    auto options = parse_save_dialog(body);
    if (auto* error = std::get_if<std::string>(&options)) return send_error(request, 400, *error);
    auto pending = std::make_shared<PendingRequest>(request);
    show_save_dialog(window_, std::get<SaveDialogOptions>(options),
                     [pending](std::optional<std::string> path) {
                       pending->finish([&](WebKitURISchemeRequest* r) {
                         send_bytes(r, 200, kJson, save_dialog_answer(path), kNoStore);
                       });
                     });
    return;
  }
  send_error(request, 404, "not found: shell service " + std::string(which));
}

// The lookup supplies an open handle along with the size, and the content is read through that
// handle. The file's path serves only to guess the type.
void SchemeHandler::serve_asset(WebKitURISchemeRequest* request, std::string_view encoded_path) {
  AssetLookup asset = resolve_asset(ctx_.app.data_dir(), encoded_path);
  if (asset.verdict == AssetVerdict::kForbidden) {
    return send_bytes(request, 403, kText, "forbidden", kNoStore);
  }
  if (asset.verdict == AssetVerdict::kNotFound) {
    return send_bytes(request, 404, kText, "not found", kNoStore);
  }

  // No content is passed, so the name alone decides; without a MIME type the generic binary one is
  // used.
  GCharPtr guessed(g_content_type_guess(asset.file.c_str(), nullptr, 0, nullptr));
  GCharPtr mime_text(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  const std::string mime = mime_text ? mime_text.get() : "application/octet-stream";

  const RangeRequest range = parse_range(header(request, "Range"), asset.size);
  Headers headers = kNoStore;
  headers.emplace_back("Accept-Ranges", "bytes");
  // Streams the opened file from `offset` to its end; the stream takes the descriptor.
  const auto send_rest = [&](int status, uint64_t offset) {
    if (::lseek(asset.handle.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return send_bytes(request, 500, kText, "cannot read the file", kNoStore);
    }
    GObjectPtr<GInputStream> in(g_unix_input_stream_new(asset.handle.release(), TRUE));
    send(request, status, mime, in.get(), static_cast<gint64>(asset.size - offset), headers);
  };
  switch (range.kind) {
    case RangeRequest::Kind::kWhole:
      return send_rest(200, 0);
    case RangeRequest::Kind::kUnsatisfiable:
      headers.emplace_back("Content-Range", "bytes */" + std::to_string(asset.size));
      return send_bytes(request, 416, kText, "range not satisfiable", headers);
    case RangeRequest::Kind::kPartial:
      break;
  }
  headers.emplace_back("Content-Range", content_range(range.range, asset.size));
  // The stream has no end limit, so it suits only ranges reaching the last byte. For a 1000-byte
  // file, 200-999 is streamed with length 1000 - 200 = 800, while 200-299 is read into memory as
  // 100 bytes.
  if (range.range.last + 1 == asset.size) return send_rest(206, range.range.first);
  std::optional<std::string> part = read_asset(asset, range.range.first, range.range.length());
  if (!part) return send_bytes(request, 500, kText, "cannot read the file", kNoStore);
  send_bytes(request, 206, mime, std::move(*part), headers);
}

// These replies go out without the no-store header the other routes use. An unknown path gives
// 404, and a file that cannot be unpacked gives 500.
void SchemeHandler::serve_embedded(WebKitURISchemeRequest* request, std::string_view path) {
  const EmbeddedFile* file = find_embedded(path);
  if (file == nullptr) return send_bytes(request, 404, kText, "not found");
  std::optional<std::string> bytes = unpack(*file);
  if (!bytes) return send_bytes(request, 500, kText, "damaged front-end file");
  send_bytes(request, 200, std::string(file->mime), std::move(*bytes));
}

}  // namespace app_lib::shell
