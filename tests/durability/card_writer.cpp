// Test-only writer: starts the core on a data directory and creates excerpt cards through
// dispatch, one after another, printing each card's id on its own line once its call has
// answered (the acknowledgement), until it is killed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/dispatch.h"
#include "events.h"
#include "json.h"
#include "setup.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--data-dir") {
    std::fprintf(stderr, "usage: kestrovan-card-writer --data-dir DIR\n");
    return 2;
  }
  using app_lib::Json;
  app_lib::Startup startup = app_lib::run_setup(argv[2]);
  if (!startup.ok()) {
    std::fprintf(stderr, "%s\n", startup.error.c_str());
    return 1;
  }
  app_lib::NullEventSink events;
  app_lib::commands::Runtime runtime(1, 1);
  app_lib::commands::Context ctx{*startup.app, *startup.llm, events, runtime};
  const auto notebook = app_lib::commands::dispatch(ctx, "create_notebook", R"({"title":"W"})");
  if (!notebook.ok()) {
    std::fprintf(stderr, "%s\n", notebook.body.c_str());
    return 1;
  }
  const std::string notebook_id = Json::parse(notebook.body).at("id").get<std::string>();
  for (long i = 0;; ++i) {
    const std::string args = app_lib::to_json_text(
        Json{{"notebookId", notebook_id},
             {"excerptText", "excerpt " + std::to_string(i) + " " + std::string(200, 'x')},
             {"noteMd", std::string(100, 'n')},
             {"color", "yellow"}});
    const auto card = app_lib::commands::dispatch(ctx, "create_excerpt", args);
    if (!card.ok()) {
      std::fprintf(stderr, "%s\n", card.body.c_str());
      return 1;
    }
    std::printf("%s\n", Json::parse(card.body).at("id").get<std::string>().c_str());
    std::fflush(stdout);
  }
}
