#pragma once

#include <span>
#include <string>
#include <string_view>

#include "../json.h"
#include "args.h"
#include "handler.h"

namespace app_lib::commands {

// Where a command runs. Do not renumber: the exported command table names these.
enum class Mode {
  kSync,      // one at a time, in dispatch order, on the runtime's sync queue
  kAsync,     // as a task on the task pool
  kBlocking,  // as a task whose work runs on the blocking pool
};

std::string_view mode_name(Mode mode);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;  // in the order they are read
  Mode mode;
  Handler handler;  // never null
};

// All commands, in table order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);
// The table as JSON: [{name, args: [{key, type, optional, record?}], mode}], for the front end's
// drift check.
Json command_table_json();

}  // namespace app_lib::commands
