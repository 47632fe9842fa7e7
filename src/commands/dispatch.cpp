/*
 * Turns a command name and JSON argument text into a handler call on one of the runtime's thread
 * pools, and the result into a Reply. Calls that fail lookup, parsing or decoding are answered on
 * the caller's thread; the rest are posted with their decoded arguments.
 */
#include "dispatch.h"

#include <asio/post.hpp>
#include <exception>
#include <future>

#include "../json.h"
#include "registry.h"

namespace app_lib::commands {

Reply Reply::error(std::string_view text) {
  return {Kind::kError, to_json_text(Json(std::string(text))), {}};
}

std::string Reply::error_text() const {
  if (kind != Kind::kError) return {};
  const Json parsed = Json::parse(body, nullptr, false);
  // A body that does not parse as a JSON string is returned unchanged, so the error text is not
  // lost.
  return parsed.is_string() ? parsed.get<std::string>() : body;
}

namespace {

// Runs the handler; nothing it throws crosses this function.
Reply run(const CommandSpec& spec, Context& ctx, const Args& args) {
  // This runs on a pool thread, where an escaping exception would end the process; caught here, it
  // becomes an error reply.
  try {
    Call call{ctx, args};
    Result<Output> out = spec.handler(call);
    if (!out) return Reply::error(out.error().text());
    if (out->is_raw) return Reply::bytes(std::move(out->bytes), std::move(out->mime));
    if (out->is_text) return Reply::json(std::move(out->bytes));
    return Reply::json(to_json_text(out->value));
  } catch (const std::exception& e) {
    return Reply::error(std::string("internal error in command ") + std::string(spec.name) + ": " +
                        e.what());
  } catch (...) {
    return Reply::error("internal error in command " + std::string(spec.name));
  }
}

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void dispatch(Context& ctx, std::string_view command, std::string_view args_json,
              Responder respond) {
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) {
    respond(Reply::error("Command " + std::string(command) + " not found"));
    return;
  }

  // Refused before parsing: copying a deeper tree could overflow the stack.
  if (nests_deeper_than(args_json, kMaxJsonDepth)) {
    respond(Reply::error("invalid args for command `" + std::string(spec->name) +
                         "`: the arguments nest deeper than " + std::to_string(kMaxJsonDepth) +
                         " levels"));
    return;
  }
  // Blank text counts as an empty object, so a command without arguments can be sent with none.
  // The last parameter turns exceptions off: malformed text yields a discarded value, tested next.
  const Json args = is_blank(args_json) ? Json::object() : Json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    respond(Reply::error("invalid args for command `" + std::string(spec->name) +
                         "`: the arguments are not a JSON object"));
    return;
  }
  auto decoded = decode_args(spec->name, spec->args, args);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    respond(Reply::error(*error));
    return;
  }

  Args values = std::move(std::get<Args>(decoded));
  asio::thread_pool& pool = spec->mode == Mode::kSync    ? ctx.runtime.sync_queue
                            : spec->mode == Mode::kAsync ? ctx.runtime.tasks
                                                         : ctx.runtime.blocking;
  // The task can run after this function has returned, so it owns the decoded values and the
  // responder. The spec and the context are only referred to and must still exist then.
  asio::post(pool, [spec, &ctx, values = std::move(values), respond = std::move(respond)] {
    respond(run(*spec, ctx, values));
  });
}

Reply dispatch(Context& ctx, std::string_view command, std::string_view args_json) {
  std::promise<Reply> answer;
  std::future<Reply> future = answer.get_future();
  dispatch(ctx, command, args_json, [&answer](Reply reply) { answer.set_value(std::move(reply)); });
  // Must not be called for a sync command from the sync queue's own thread: that single thread
  // would wait here for a task only it can run.
  return future.get();
}

}  // namespace app_lib::commands
