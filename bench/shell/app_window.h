#pragma once

// The application's window as the shell benchmarks open it: the set-up hook on a data
// directory, command dispatch, the scheme handler and the main window, without the
// single-instance lock. Returns false (and prints why) when the set-up fails.

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands/dispatch.h"
#include "setup.h"
#include "shell/main_window.h"
#include "shell/scheme_handler.h"
#include "shell/web_event_sink.h"

namespace app_lib::bench {

struct AppWindow {
  Startup startup;
  shell::WebEventSink events;
  std::unique_ptr<commands::Runtime> runtime;
  std::unique_ptr<commands::Context> ctx;
  std::unique_ptr<shell::SchemeHandler> scheme;
  std::unique_ptr<shell::MainWindow> window;

  // Everything but the window; `open` finishes it.
  bool set_up(const std::filesystem::path& data_dir) {
    startup = run_setup(data_dir);
    if (!startup.ok()) {
      std::fprintf(stderr, "%s\n", startup.error.c_str());
      return false;
    }
    runtime = std::make_unique<commands::Runtime>();
    ctx = std::make_unique<commands::Context>(
        commands::Context{*startup.app, *startup.llm, events, *runtime});
    scheme = std::make_unique<shell::SchemeHandler>(*ctx);
    return true;
  }

  void open(GtkApplication* app, const shell::MainWindowOptions& options) {
    window = std::make_unique<shell::MainWindow>(app, *scheme, events, options);
  }
};

}  // namespace app_lib::bench
