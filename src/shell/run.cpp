#include "run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "commands/dispatch.h"
#include "setup.h"
#include "shell/main_window.h"
#include "shell/painting.h"
#include "shell/scheme_handler.h"
#include "shell/single_instance.h"
#include "shell/web_event_sink.h"
#include "shell/window_state.h"

namespace app_lib {

namespace fs = std::filesystem;

namespace {

constexpr char kProductName[] = "Kestrovan";

struct Shell {
  fs::path data_dir;
  std::optional<shell::PrimaryInstance> instance;
  std::optional<fs::path> state_file;
  bool automation = false;
  int status = 0;

  Startup startup;
  shell::WebEventSink events;
  std::unique_ptr<commands::Runtime> runtime;
  std::unique_ptr<commands::Context> ctx;
  std::unique_ptr<shell::SchemeHandler> scheme;
  std::unique_ptr<shell::MainWindow> window;
};

[[noreturn]] void stop(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // No shutdown work of our own: running tasks are not waited for, the connection is not
  // closed beyond what ending the process does.
  std::_Exit(status);
}

// A later launch asks for the window: un-minimise, show, focus.
gboolean on_instance_socket(gint, GIOCondition, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  while (s->instance->serve_one([s] {
    if (s->window) s->window->present();
  })) {
  }
  return G_SOURCE_CONTINUE;
}

void on_activate(GtkApplication* app, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  if (s->window) return s->window->present();
  // Later launches are answered from now on; before the window exists there is nothing
  // to bring forward.
  g_unix_fd_add(s->instance->listen_fd(), G_IO_IN, on_instance_socket, s);

  // The setup hook: data directory, staged restore, database.
  s->startup = run_setup(s->data_dir);
  if (!s->startup.ok()) {
    std::cerr << s->startup.error << "\n";
    s->status = 1;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  s->runtime = std::make_unique<commands::Runtime>();
  s->ctx = std::make_unique<commands::Context>(
      commands::Context{*s->startup.app, *s->startup.llm, s->events, *s->runtime});
  s->scheme = std::make_unique<shell::SchemeHandler>(*s->ctx);

  shell::MainWindowOptions options;
  options.web_data_dir = s->data_dir / "webview";
  options.web_cache_dir = fs::path(g_get_user_cache_dir()) / kAppIdentifier / "webview";
  options.state_file = s->state_file;
  options.automation = s->automation;
  std::error_code ec;
  const fs::path extensions =
      fs::read_symlink("/proc/self/exe", ec).parent_path() / shell::kWebExtensionsFolder;
  if (!ec && fs::is_directory(extensions, ec)) options.web_extensions_dir = extensions;
  s->window = std::make_unique<shell::MainWindow>(app, *s->scheme, s->events, options);
}

}  // namespace

void run() {
  // One value for the process lifetime; never destroyed (see stop()).
  static Shell s;

  const DataDirResolution resolved = resolve_data_dir();
  if (!resolved.error.empty()) {
    std::cerr << resolved.error << "\n";
    stop(1);
  }
  s.data_dir = resolved.path;

  shell::InstanceClaim claim = shell::claim_instance(shell::instance_dir(s.data_dir));
  if (claim.forwarded) stop(0);
  if (!claim.ok()) {
    std::cerr << claim.error << "\n";
    stop(1);
  }
  s.instance.emplace(std::move(*claim.primary));

  s.state_file = shell::window_state_file();
  const char* automation = std::getenv("KESTROVAN_AUTOMATION");
  s.automation = automation != nullptr && std::strcmp(automation, "1") == 0;

  shell::prefer_cpu_painting_without_gpu();
  g_set_prgname(kAppIdentifier);
  g_set_application_name(kProductName);
  GtkApplication* app = gtk_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &s);
  // Command-line arguments are not read.
  const int loop_status = g_application_run(G_APPLICATION(app), 0, nullptr);
  stop(s.status != 0 ? s.status : loop_status);
}

}  // namespace app_lib
