// Round trip of sequential health_check calls through the real web view (fetch to
// kestrovan://localhost/ipc/ and back), beside the same calls through dispatch directly.
//
//   kestrovan_shell_bench [--calls N] [--warmup N]      (needs an X display: xvfb-run -a)
//
// Prints the median per call of both and their ratio. The page's own clock is coarsened to
// 1 ms, so the web-view figure is the time between consecutive arrivals of the calls at the
// scheme handler: one whole round trip each, measured in microseconds on our side.

#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_window.h"
#include "commands/dispatch.h"
#include "shell/main_window.h"
#include "shell/painting.h"

namespace {

namespace fs = std::filesystem;
using app_lib::commands::Reply;

struct Options {
  int calls = 1000;
  int warmup = 20;
};

struct Bench {
  Options options;
  fs::path dir;
  app_lib::bench::AppWindow app;
  std::vector<gint64> arrivals_us;
  bool started = false;
  int status = 1;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> dispatch_times_us(app_lib::commands::Context& ctx, int calls) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // Waits for the answer: the sync queue answers from its own thread.
    const Reply got = app_lib::commands::dispatch(ctx, "health_check", "{}");
    const auto end = std::chrono::steady_clock::now();
    if (!got.ok()) std::fprintf(stderr, "health_check failed: %s\n", got.body.c_str());
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return times;
}

void report(Bench& b) {
  // Arrivals after the warm-up; each gap is one full round trip of the previous call.
  const auto& a = b.arrivals_us;
  const size_t first = static_cast<size_t>(b.options.warmup);
  std::vector<double> gaps;
  for (size_t i = first + 1; i < a.size(); ++i)
    gaps.push_back(static_cast<double>(a[i] - a[i - 1]));
  if (gaps.empty()) {
    std::fprintf(stderr, "no calls arrived\n");
    return;
  }
  const double web = median(gaps);
  const double direct = median(dispatch_times_us(*b.app.ctx, b.options.calls));
  std::printf("health_check, %zu sequential calls\n", gaps.size() + 1);
  std::printf("  web view round trip  median %9.1f us per call\n", web);
  std::printf("  dispatch directly    median %9.1f us per call\n", direct);
  std::printf("  ratio                %9.1f x\n", web / direct);
  std::printf("  the bridge adds      %9.3f ms per call (target: under 1 ms)\n",
              (web - direct) / 1000.0);
  const double added_ms = (web - direct) / 1000.0;
  std::printf("verdict: web view round trip, added per call: %.3f ms (goal < 1 ms) %s\n", added_ms,
              added_ms < 1.0 ? "met" : "MISSED");
  b.status = 0;
}

void on_calls_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "page script failed: %s\n", error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
  } else {
    g_object_unref(value);
    report(*b);
  }
  gtk_window_close(b->app.window->window());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  if (event != WEBKIT_LOAD_FINISHED || b->started) return;
  b->started = true;
  const int total = b->options.calls + b->options.warmup;
  const std::string body =
      "for (let i = 0; i < " + std::to_string(total) +
      "; i++) {"
      "  const r = await fetch('/ipc/health_check', {method: 'POST', body: '{}'});"
      "  if (!r.ok) throw new Error(await r.text());"
      "  await r.json();"
      "}"
      "return true;";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_calls_done, b);
}

void on_activate(GtkApplication* app, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  if (!b->app.set_up(b->dir / "data")) return;
  b->app.scheme->set_observer([b](std::string_view path) {
    if (path == "/ipc/health_check") b->arrivals_us.push_back(g_get_monotonic_time());
  });
  app_lib::shell::MainWindowOptions options;  // ephemeral web storage, no window state
  b->app.open(app, options);
  g_signal_connect(b->app.window->view(), "load-changed", G_CALLBACK(on_load_changed), b);
}

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) b.options.calls = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--warmup") == 0)
      b.options.warmup = std::max(0, std::atoi(argv[i + 1]));
  }
  std::string dir_template = (fs::temp_directory_path() / "kestrovan-bench-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) return 1;
  b.dir = dir_template;

  app_lib::shell::prefer_cpu_painting_without_gpu();
  GtkApplication* app = gtk_application_new("com.kestrovan.bench", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &b);
  g_application_run(G_APPLICATION(app), 0, nullptr);

  std::error_code ec;
  fs::remove_all(b.dir, ec);
  std::fflush(stdout);
  // Same as the program: no teardown of the web view or the pools.
  std::_Exit(b.status);
}
