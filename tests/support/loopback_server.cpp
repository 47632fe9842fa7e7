// Test-only: hosts the core's dispatch over HTTP on 127.0.0.1 so tests and browser suites
// call every command exactly as the web view does. Never installed.
//
//   kestrovan-test-server --data-dir DIR [--ui-dir DIR]
//
// Serves the front end compiled into the executable (the window's own table) unless
// --ui-dir names a folder to serve from disk, and /asset/<path> through the window's scope
// check and Range handling.
//
// Prints "LISTENING <port> <token>"; every request must carry the token (header
// X-Kestrovan-Token, cookie kestrovan_token, or ?token=, which also sets the cookie).
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "json.h"
#include "setup.h"
#include "shell/asset_scope.h"
#include "shell/byte_range.h"
#include "shell/embedded_ui.h"
#include "shell/web_policy.h"

namespace {

using app_lib::Json;
using app_lib::commands::Reply;

const std::string kCsp(app_lib::shell::kContentSecurityPolicy);

constexpr char kEventsScript[] = R"js((() => {
  const source = new EventSource('/events');
  source.onmessage = (message) => {
    const deliver = window.__kestrovanEvents;
    if (typeof deliver === 'function') deliver(JSON.parse(message.data));
  };
})();
)js";

// Every event ever emitted, as one-event batches; each stream keeps its own cursor.
class BroadcastSink final : public app_lib::EventSink {
 public:
  bool emit(std::string_view event, std::string payload_json) override {
    std::string batch = "[{\"event\":" + app_lib::to_json_text(Json(std::string(event))) +
                        ",\"payload\":" + payload_json + "}]";
    {
      std::lock_guard lock(mu_);
      batches_.push_back(std::move(batch));
    }
    cv_.notify_all();
    return true;
  }

  size_t size() {
    std::lock_guard lock(mu_);
    return batches_.size();
  }

  // Waits briefly for batches after `cursor`; returns them and advances the cursor.
  std::vector<std::string> take(size_t& cursor) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return batches_.size() > cursor; });
    std::vector<std::string> out(batches_.begin() + static_cast<std::ptrdiff_t>(cursor),
                                 batches_.end());
    cursor = batches_.size();
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> batches_;
};

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

bool same(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  std::istringstream cookies(req.get_header_value("Cookie"));
  std::string part;
  while (std::getline(cookies, part, ';')) {
    const size_t start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  }
  return {};
}

std::string mime_for(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".epub") return "application/epub+zip";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sends `body` as it is, as the window's scheme does. httplib compresses a plain body for any
// client that accepts it (brotli at quality 11: a second for the bundle, more for a large
// command answer), so the suites would time the compressor; a sized provider goes out
// untouched. An empty body is never compressed.
void send_plain(httplib::Response& res, std::string body, const std::string& mime) {
  if (body.empty()) {
    res.set_content(body, mime);
    return;
  }
  auto data = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(data->size(), mime,
                           [data](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(data->data() + offset, length);
                           });
}

void answer(const Reply& reply, httplib::Response& res) {
  switch (reply.kind) {
    case Reply::Kind::kJson:
      res.status = 200;
      send_plain(res, reply.body, "application/json");
      break;
    case Reply::Kind::kBytes:
      res.status = 200;
      send_plain(res, reply.body, reply.mime);
      break;
    case Reply::Kind::kError:
      res.status = 400;
      send_plain(res, reply.body, "application/json");
      break;
  }
}

// Front-end documents get the policy and, before </head>, the script that feeds events.
void send_ui_file(std::string body, const std::string& mime, httplib::Response& res) {
  if (mime.rfind("text/html", 0) == 0) {
    const size_t head = body.find("</head>");
    if (head != std::string::npos) {
      body.insert(head, "<script src=\"/__loopback-events.js\"></script>");
    }
    res.set_header("Content-Security-Policy", kCsp);
    res.set_header("Cache-Control", "no-store");
  }
  send_plain(res, std::move(body), mime);
}

// The raw, still percent-encoded path after "/asset", as the window's scheme handler sees it.
std::string encoded_asset_path(const httplib::Request& req) {
  std::string target = req.target.substr(0, req.target.find('?'));
  constexpr std::string_view kPrefix = "/asset";
  return target.substr(kPrefix.size());
}

// Writes `body` as it is. httplib slices bodies itself when the request has a Range; a
// chunked provider is left alone, so the range answered is the one parse_range chose.
void send_exact(httplib::Response& res, int status, std::string body, const std::string& mime) {
  res.status = status;
  auto data = std::make_shared<std::string>(std::move(body));
  res.set_chunked_content_provider(mime, [data](size_t, httplib::DataSink& sink) {
    if (!data->empty() && !sink.write(data->data(), data->size())) return false;
    sink.done();
    return true;
  });
}

void send_asset(const std::filesystem::path& data_dir, const httplib::Request& req,
                httplib::Response& res) {
  using app_lib::shell::AssetVerdict;
  using app_lib::shell::RangeRequest;
  res.set_header("Cache-Control", "no-store");
  const auto asset = app_lib::shell::resolve_asset(data_dir, encoded_asset_path(req));
  if (asset.verdict != AssetVerdict::kServe) {
    res.status = asset.verdict == AssetVerdict::kNotFound ? 404 : 403;
    send_plain(res, res.status == 404 ? "not found" : "forbidden", "text/plain; charset=utf-8");
    return;
  }
  const std::string mime = mime_for(asset.file);
  res.set_header("Accept-Ranges", "bytes");
  const RangeRequest range =
      req.has_header("Range")
          ? app_lib::shell::parse_range(req.get_header_value("Range"), asset.size)
          : RangeRequest{};
  if (range.kind == RangeRequest::Kind::kUnsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(asset.size));
    return send_exact(res, 416, "range not satisfiable", "text/plain; charset=utf-8");
  }
  // Only the bytes asked for are read, as the window's scheme handler does: a range of a large
  // book must not cost a read of the whole file.
  const bool partial = range.kind == RangeRequest::Kind::kPartial;
  std::optional<std::string> body =
      partial ? app_lib::shell::read_asset(asset, range.range.first, range.range.length())
              : app_lib::shell::read_asset(asset, 0, asset.size);
  if (!body) {
    res.status = 404;
    send_plain(res, "not found", "text/plain; charset=utf-8");
    return;
  }
  if (!req.has_header("Range")) return send_plain(res, std::move(*body), mime);
  if (partial)
    res.set_header("Content-Range", app_lib::shell::content_range(range.range, asset.size));
  return send_exact(res, partial ? 206 : 200, std::move(*body), mime);
}

httplib::Server* g_server = nullptr;

void stop_server(int) {
  if (g_server != nullptr) g_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir;
  std::filesystem::path ui_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") data_dir = argv[i + 1];
    if (flag == "--ui-dir") ui_dir = argv[i + 1];
  }
  if (data_dir.empty()) {
    std::fprintf(stderr, "usage: kestrovan-test-server --data-dir DIR [--ui-dir DIR]\n");
    return 2;
  }

  app_lib::Startup startup = app_lib::run_setup(data_dir);
  if (!startup.ok()) {
    std::fprintf(stderr, "%s\n", startup.error.c_str());
    return 1;
  }
  BroadcastSink events;
  app_lib::commands::Runtime runtime;
  app_lib::commands::Context ctx{*startup.app, *startup.llm, events, runtime};
  const std::string token = random_token();

  httplib::Server srv;
  srv.set_tcp_nodelay(true);
  srv.set_keep_alive_max_count(100000);
  srv.set_payload_max_length(256 * 1024 * 1024);

  srv.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (same(req.get_header_value("X-Kestrovan-Token"), token) ||
        same(cookie_value(req, "kestrovan_token"), token)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (req.has_param("token") && same(req.get_param_value("token"), token)) {
      res.set_header("Set-Cookie",
                     "kestrovan_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    send_plain(res, "\"forbidden\"", "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });

  srv.Post(R"(/ipc/([A-Za-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    answer(app_lib::commands::dispatch(ctx, req.matches[1].str(), req.body), res);
  });

  srv.Post(R"(/shell/.*)", [](const httplib::Request&, httplib::Response& res) {
    answer(Reply::error("native dialogs are not available in the loopback server"), res);
  });

  srv.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    auto cursor = std::make_shared<size_t>(events.size());
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream",
                                     [&events, cursor](size_t, httplib::DataSink& sink) {
                                       for (const std::string& batch : events.take(*cursor)) {
                                         const std::string frame = "data: " + batch + "\n\n";
                                         if (!sink.write(frame.data(), frame.size())) return false;
                                       }
                                       // A comment keeps the stream alive and notices closes.
                                       return sink.write(":\n\n", 3);
                                     });
  });

  srv.Get("/__loopback-events.js", [](const httplib::Request&, httplib::Response& res) {
    send_plain(res, kEventsScript, "text/javascript; charset=utf-8");
  });

  srv.Get(R"(/asset/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    send_asset(startup.app->data_dir(), req, res);
  });

  srv.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    if (ui_dir.empty()) {
      const app_lib::shell::EmbeddedFile* file = app_lib::shell::find_embedded(req.path);
      std::optional<std::string> body;
      if (file != nullptr) body = app_lib::shell::unpack(*file);
      if (!body) {
        res.status = 404;
        return;
      }
      send_ui_file(std::move(*body), std::string(file->mime), res);
      return;
    }
    std::string rel = req.matches[1].str();
    if (rel.empty()) rel = "index.html";
    const auto root = std::filesystem::weakly_canonical(ui_dir);
    const auto path = std::filesystem::weakly_canonical(root / rel);
    const auto [end, _] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    std::optional<std::string> body;
    if (end == root.end() && std::filesystem::is_regular_file(path)) body = read_file(path);
    if (!body) {
      res.status = 404;
      return;
    }
    send_ui_file(std::move(*body), mime_for(path), res);
  });

  const int port = srv.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "could not bind 127.0.0.1\n");
    return 1;
  }
  g_server = &srv;
  std::signal(SIGTERM, stop_server);
  std::signal(SIGINT, stop_server);
  std::printf("LISTENING %d %s\n", port, token.c_str());
  std::fflush(stdout);
  srv.listen_after_bind();
  return 0;
}
