#pragma once

// What the start-up benchmark's two programs (the application's window and the bare
// WebKitGTK window) share: a page probe that reports when the first element matching a
// selector has been painted, the web process's memory, and the one line each program
// prints for the driver.

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace app_lib::bench {

inline constexpr char kFirstPaintHandler[] = "kestrovanFirstPaint";

// Options both programs take.
struct FirstPaintOptions {
  int width = 1280;
  int height = 800;
  int settle_ms = 500;   // wait after the mark before the memory is read
  std::string snapshot;  // PNG of the view after the settle, when set
};

// Reads --size WxH, --settle-ms N, --snapshot FILE at argv[i]; returns whether it was one.
inline bool read_first_paint_option(FirstPaintOptions& o, int argc, char** argv, int& i) {
  if (i + 1 >= argc) return false;
  if (std::strcmp(argv[i], "--size") == 0) {
    if (std::sscanf(argv[i + 1], "%dx%d", &o.width, &o.height) != 2) return false;
  } else if (std::strcmp(argv[i], "--settle-ms") == 0) {
    o.settle_ms = std::atoi(argv[i + 1]);
  } else if (std::strcmp(argv[i], "--snapshot") == 0) {
    o.snapshot = argv[i + 1];
  } else {
    return false;
  }
  ++i;
  return true;
}

struct ProcessMemory {
  long rss_kib = 0;
  long pss_kib = 0;
};

// Rss and Pss of this process's WebKitWebProcess child, from smaps_rollup.
inline std::optional<ProcessMemory> web_process_memory() {
  const std::string parent = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<ProcessMemory> found;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (line.substr(open + 1, close - open - 1) != std::string("WebKitWebProcess").substr(0, 15))
      continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    ProcessMemory m;
    for (std::string entry; std::getline(rollup, entry);) {
      long kib = 0;
      if (std::sscanf(entry.c_str(), "Rss: %ld kB", &kib) == 1) m.rss_kib = kib;
      if (std::sscanf(entry.c_str(), "Pss: %ld kB", &kib) == 1) m.pss_kib = kib;
    }
    found = m;
    break;
  }
  closedir(proc);
  return found;
}

// One run: waits for the probe's message, then the settle time, reads the web process's
// memory, takes the snapshot if asked, prints
//   first-paint mark_us=<CLOCK_MONOTONIC us> rss_kib=<n> pss_kib=<n> page_ms=<n> gap_ms=<n>
// and ends the process (as the application does: no teardown).
class FirstPaintRun {
 public:
  explicit FirstPaintRun(FirstPaintOptions options) : options_(std::move(options)) {}

  // Adds the probe to `view`'s content manager; the view's page must not have been
  // created yet (a load started in the same main-loop turn is fine).
  // A page that fails to load, or one of its scripts or style sheets, or that posts a message
  // starting with "failed", ends the run with status 1.
  void watch(WebKitWebView* view, const char* selector) {
    view_ = view;
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content,
                     (std::string("script-message-received::") + kFirstPaintHandler).c_str(),
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content, kFirstPaintHandler);
    // A frame callback runs before the frame is painted; the next one runs once it has been.
    // After the mark, each frame callback reports the longest time between two frames so far.
    const std::string handler = std::string("window.webkit.messageHandlers.") + kFirstPaintHandler;
    const std::string source =
        "(() => {"
        "  const selector = " +
        quoted(selector) +
        ";"
        "  const gaps = (last, longest) => requestAnimationFrame((now) => {"
        "    const gap = Math.round(now - last);"
        "    if (gap > longest) " +
        handler +
        ".postMessage('gap ' + gap);"
        "    gaps(now, Math.max(gap, longest));"
        "  });"
        "  const post = (now) => {" +
        handler +
        ".postMessage(Math.round(performance.now())); gaps(now, 0); };"
        "  const seen = () => {"
        "    if (!document.querySelector(selector)) return false;"
        "    requestAnimationFrame(() => requestAnimationFrame(post));"
        "    return true;"
        "  };"
        "  const watcher = new MutationObserver(() => { if (seen()) watcher.disconnect(); });"
        "  addEventListener('error', (e) => {"
        "    if (e.target instanceof HTMLScriptElement || e.target instanceof HTMLLinkElement) " +
        handler +
        ".postMessage('failed: could not load ' + (e.target.src || e.target.href));"
        "  }, true);"
        "  watcher.observe(document, {childList: true, subtree: true});"
        "})();";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

 private:
  static std::string quoted(const char* text) {
    std::string out = "'";
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '\'' || *c == '\\') out += '\\';
      out += *c;
    }
    return out + "'";
  }

  // The first message is the page's own time of the mark since its navigation started; the
  // later ones ("gap <ms>") the longest time between two frames since the mark.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer) {
    fail(std::string("the page did not load: ") + uri + ": " + error->message);
  }

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "first-paint %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* run = static_cast<FirstPaintRun*>(self);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    if (text != nullptr && std::strncmp(text, "failed", 6) == 0) fail(text);
    if (run->mark_us_ != 0) {
      long gap = 0;
      if (text != nullptr && std::sscanf(text, "gap %ld", &gap) == 1)
        run->gap_ms_ = std::max(run->gap_ms_, gap);
      g_free(text);
      return;
    }
    run->mark_us_ = g_get_monotonic_time();
    if (text == nullptr || std::sscanf(text, "%ld", &run->page_ms_) != 1) run->page_ms_ = -1;
    g_free(text);
    g_timeout_add(static_cast<guint>(std::max(0, run->options_.settle_ms)), on_settled, run);
  }

  static gboolean on_settled(gpointer self) {
    auto* run = static_cast<FirstPaintRun*>(self);
    run->memory_ = web_process_memory().value_or(ProcessMemory{});
    if (run->options_.snapshot.empty()) run->finish(0);
    webkit_web_view_get_snapshot(run->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, run);
    return G_SOURCE_REMOVE;
  }

  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self) {
    auto* run = static_cast<FirstPaintRun*>(self);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (surface == nullptr) {
      std::fprintf(stderr, "snapshot failed: %s\n", error != nullptr ? error->message : "?");
      if (error != nullptr) g_error_free(error);
      run->finish(1);
    }
    const cairo_status_t written =
        cairo_surface_write_to_png(surface, run->options_.snapshot.c_str());
    cairo_surface_destroy(surface);
    run->finish(written == CAIRO_STATUS_SUCCESS ? 0 : 1);
  }

  [[noreturn]] void finish(int status) {
    std::printf("first-paint mark_us=%lld rss_kib=%ld pss_kib=%ld page_ms=%ld gap_ms=%ld\n",
                static_cast<long long>(mark_us_), memory_.rss_kib, memory_.pss_kib, page_ms_,
                gap_ms_);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }

  FirstPaintOptions options_;
  WebKitWebView* view_ = nullptr;
  gint64 mark_us_ = 0;
  long page_ms_ = -1;
  long gap_ms_ = 0;  // the longest time between two frames from the mark to the settle
  ProcessMemory memory_;
};

// Resizes the (unmapped or mapped) window to the options' size.
inline void size_window(GtkWindow* window, const FirstPaintOptions& options) {
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_resize(window, options.width, options.height);
}

}  // namespace app_lib::bench
