#pragma once

#include <asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../events.h"
#include "../llm/state.h"
#include "../state.h"

namespace app_lib::commands {

// The answer of one command as it crosses the boundary.
struct Reply {
  enum class Kind { kJson, kBytes, kError };
  Kind kind = Kind::kJson;
  // kJson: the JSON text of the value ("null" when none). kBytes: the raw bytes.
  // kError: the JSON string of the error text (e.g. "\"not found: card x\"").
  std::string body;
  std::string mime;  // kBytes only, e.g. "audio/wav"

  bool ok() const { return kind != Kind::kError; }
  static Reply json(std::string text) { return {Kind::kJson, std::move(text), {}}; }
  static Reply bytes(std::string data, std::string mime) {
    return {Kind::kBytes, std::move(data), std::move(mime)};
  }
  // Wraps a plain error text as its JSON string.
  static Reply error(std::string_view text);
  // The error text itself (body without its JSON quoting); empty unless kError.
  std::string error_text() const;
};

// The threads commands run on: `sync_queue`, one thread, for the sync commands, which run one
// at a time in the order they were dispatched and never on the caller's (window's) thread;
// `tasks` for the asynchronous commands; `blocking` for operating-system work that blocks
// (system speech).
struct Runtime {
  explicit Runtime(size_t task_threads = 4, size_t blocking_threads = 2)
      : sync_queue(1), tasks(task_threads), blocking(blocking_threads) {}
  ~Runtime() {
    sync_queue.join();
    tasks.join();
    blocking.join();
  }
  asio::thread_pool sync_queue;
  asio::thread_pool tasks;
  asio::thread_pool blocking;
};

// What the shell supplies to every command; must outlive every call dispatched with it.
struct Context {
  AppState& app;
  llm::LlmState& llm;
  EventSink& events;
  Runtime& runtime;
};

using Responder = std::function<void(Reply)>;

// Looks the command up, decodes its arguments and runs it. A sync command is queued on the
// runtime's sync queue, an async one on the task pool; either answers through `respond` from
// that thread when it finishes. Calls refused before they run (unknown name, bad arguments)
// answer before this returns.
void dispatch(Context& ctx, std::string_view command, std::string_view args_json,
              Responder respond);

// Same, waiting for the answer: for callers that have their own threads (tests, the
// loopback server).
Reply dispatch(Context& ctx, std::string_view command, std::string_view args_json);

}  // namespace app_lib::commands
