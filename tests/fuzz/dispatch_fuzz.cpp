// Random and mutated arguments for every command of the table, through dispatch, on one core.
// Values start from each command's argument shapes (tests/fixtures/command_table.json) and are
// then bent: wrong types, nulls, missing and extra keys, deep nesting, damaged JSON text. Every
// answer must be JSON, raw bytes or a JSON error string, and the process must live on.
//
//   kestrovan_dispatch_fuzz --inputs N | --seconds S  [--seed N] [--last-input FILE]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json.h"
#include "llm/credentials.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace {

using app_lib::Json;
using app_lib::commands::Reply;
namespace fs = std::filesystem;

// With both limits set, the run ends at whichever is reached first.
struct Options {
  long inputs = 0;   // stop after this many calls (0: no limit)
  long seconds = 0;  // stop after this long (0: no limit)
  // The seed fixes the random numbers, but the inputs also contain temporary paths and ids from
  // answers, so the same seed need not give the same text.
  uint64_t seed = 1;
  std::string last_input;  // each input is written here before it runs, when set
};

struct ArgShape {
  std::string key;
  std::string type;
  bool optional = false;
};

struct CommandShape {
  std::string name;
  std::vector<ArgShape> args;
};

// A missing file, broken JSON or an absent member throws here, before any command has been called.
std::vector<CommandShape> load_table() {
  std::ifstream in(std::string(KESTROVAN_FIXTURES_DIR) + "/command_table.json");
  const Json table = Json::parse(in);
  std::vector<CommandShape> out;
  for (const Json& command : table) {
    CommandShape shape{command.at("name").get<std::string>(), {}};
    for (const Json& arg : command.at("args")) {
      shape.args.push_back({arg.at("key").get<std::string>(), arg.at("type").get<std::string>(),
                            arg.at("optional").get<bool>()});
    }
    out.push_back(std::move(shape));
  }
  return out;
}

// Produces the argument text for one command at a time from a single random stream. input_for
// picks a value for each argument by its type name and sometimes bends the result; learn takes ids
// out of answers and string() hands them back, so the inputs depend on earlier answers as well as
// on the seed.
class Generator {
 public:
  // The folder must exist already. Three of the paths below name files written here, while
  // missing.pdf, out.zip and out.md do not exist at the start. Each stream is a temporary that
  // closes with its statement, so the contents are on disk before any call.
  Generator(uint64_t seed, const fs::path& dir) : random_(seed) {
    std::ofstream(dir / "small.pdf") << "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    std::ofstream(dir / "not.epub") << "PK\x03\x04junk";
    std::ofstream(dir / "notes.txt") << "plain";
    // The string with a zero byte needs its length of 10 (3 + 1 + 6); without it the text would
    // stop after "nul".
    strings_ = {"",
                "x",
                "nb",
                "yellow",
                "pdf",
                "ollama",
                "  ",
                "Gr\u00fc\u00dfe \U0001F600",
                std::string(3000, 'a'),
                std::string("nul\0inside", 10),
                "\"quoted\" 'single' \\back",
                "%2e%2e/..",
                "../outside",
                "SELECT * FROM cards; --",
                "{\"kind\":\"pdf\",\"page\":1}",
                "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
                (dir / "small.pdf").string(),
                (dir / "not.epub").string(),
                (dir / "notes.txt").string(),
                (dir / "missing.pdf").string(),
                (dir / "out.zip").string(),
                (dir / "out.md").string(),
                dir.string()};
  }

  std::string input_for(const CommandShape& command) {
    Json args = Json::object();
    for (const ArgShape& arg : command.args) {
      // Of 100 rolls, 0 to 4 leave the argument out, 5 to 9 make it null, 10 to 14 give it a value
      // of any type, and the other 85 give it its own type. A roll of 12 thus calls any_value(3).
      const int roll = pick(100);
      if (roll < 5) continue;  // missing
      if (roll < 10) {
        args[arg.key] = nullptr;
      } else if (roll < 15) {
        args[arg.key] = any_value(3);
      } else {
        args[arg.key] = value_of(arg.type);
      }
    }
    // The extra key comes from the same strings as the values, so it can be empty, 3000 characters
    // long or contain a zero byte.
    if (pick(10) == 0) args[string()] = any_value(2);
    std::string text = app_lib::to_json_text(args);
    // Damage has to work on the finished text, because a Json value cannot hold broken syntax.
    if (pick(4) == 0) text = damage(std::move(text));
    return text;
  }

  // Ids found in answers join the strings, so later calls reach existing records.
  void learn(const Json& value, int depth = 0) {
    // Members deeper than four levels are not searched, which bounds the recursion.
    if (depth > 4) return;
    if (value.is_object()) {
      for (const auto& [key, member] : value.items()) {
        // Once 300 ids are held, later ones are ignored and none is replaced. Repeats are kept, so
        // an id seen often is also picked more often. A key such as "cardIds" does not match,
        // since it ends in "Ids".
        if (member.is_string() && (key == "id" || key.ends_with("Id")) && ids_.size() < 300) {
          ids_.push_back(member.get<std::string>());
        }
        learn(member, depth + 1);
      }
    } else if (value.is_array()) {
      for (const Json& item : value) learn(item, depth + 1);
    }
  }

  // Gives 0 to n - 1. For n = 0 it gives 0 to avoid a division by zero, which is no valid index,
  // so callers that index must rule out an empty container first.
  size_t pick(size_t n) { return n == 0 ? 0 : random_() % n; }

 private:
  // Until an answer has supplied an id only the fixed strings are used; after that about half of
  // the picks are ids.
  std::string string() {
    if (!ids_.empty() && pick(2) == 0) return ids_[pick(ids_.size())];
    return strings_[pick(strings_.size())];
  }

  Json number() {
    switch (pick(8)) {
      case 0:
        return 0;
      case 1:
        return -1;
      case 2:
        // The 64-bit value wraps on conversion, so about half of these numbers are negative.
        return static_cast<int64_t>(random_());
      case 3:
        return random_();  // may pass the signed range
      case 4:
        // Still finite as a double, but beyond the range of a float, and ten times as much is
        // infinity.
        return 1e308;
      case 5:
        return -0.5;
      case 6:
        return static_cast<double>(pick(1000)) / 7.0;
      default:
        return static_cast<int64_t>(pick(100));
    }
  }

  Json record() {
    // One pool of keys serves every record argument, so a command receives a mixture of members
    // that fit and members that belong elsewhere.
    static const char* kKeys[] = {"id",
                                  "name",
                                  "sortOrder",
                                  "x",
                                  "y",
                                  "parentCardId",
                                  "notebookId",
                                  "documentId",
                                  "viewportX",
                                  "viewportY",
                                  "viewportZoom",
                                  "focusedCardId",
                                  "enabled",
                                  "preset",
                                  "baseUrl",
                                  "chatModel",
                                  "embeddingModel",
                                  "strict",
                                  "temperature",
                                  "apiKey",
                                  "title",
                                  "start",
                                  "end",
                                  "attachToGroup",
                                  "cardIds",
                                  "rating",
                                  "chapter",
                                  "page",
                                  "kind",
                                  "collapsed"};
    Json out = Json::object();
    const size_t members = pick(8);
    for (size_t i = 0; i < members; ++i) {
      const char* key = kKeys[pick(std::size(kKeys))];
      // A key drawn twice overwrites its earlier value, so a record may have fewer members than
      // were drawn.
      out[key] = pick(3) == 0 ? any_value(2) : scalar();
    }
    return out;
  }

  Json scalar() {
    switch (pick(4)) {
      case 0:
        return string();
      case 1:
        return number();
      case 2:
        return pick(2) == 0;
      default:
        return nullptr;
    }
  }

  // A type name that is not listed here falls through to any_value, so a new type in the table
  // still gets inputs, only without aim.
  Json value_of(const std::string& type) {
    if (type == "string") return string();
    if (type == "bool") return pick(2) == 0;
    if (type == "integer" || type == "number" || type == "float" || type == "unsigned") {
      return number();
    }
    if (type == "string[]") {
      Json out = Json::array();
      // Counting down draws the length once, 0 to 4. With pick in the loop condition a new limit
      // would be drawn on every round.
      for (size_t i = pick(5); i > 0; --i) out.push_back(string());
      return out;
    }
    if (type == "bytes") {
      Json out = Json::array();
      // Up to 63 entries, mostly 0 to 255; about one in twenty comes from number() and may be
      // negative, fractional or too large for a byte.
      for (size_t i = pick(64); i > 0; --i)
        out.push_back(pick(20) == 0 ? number() : Json(pick(256)));
      return out;
    }
    if (type == "record") return record();
    if (type == "record[]") {
      Json out = Json::array();
      for (size_t i = pick(4); i > 0; --i) out.push_back(record());
      return out;
    }
    return any_value(2);
  }

  // Each level passes on depth - 1 and depth 0 gives a scalar, so any_value(2) nests at most two
  // containers. Half of the picks end in a scalar earlier.
  Json any_value(int depth) {
    if (depth <= 0) return scalar();
    switch (pick(4)) {
      case 0: {
        Json out = Json::array();
        for (size_t i = pick(4); i > 0; --i) out.push_back(any_value(depth - 1));
        return out;
      }
      case 1: {
        Json out = Json::object();
        for (size_t i = pick(4); i > 0; --i) out[string()] = any_value(depth - 1);
        return out;
      }
      default:
        return scalar();
    }
  }

  // Bends the JSON text: flipped or dropped bytes, cuts, deep nesting spliced in.
  std::string damage(std::string text) {
    switch (pick(6)) {
      case 0:
        if (!text.empty()) text[pick(text.size())] = static_cast<char>(pick(256));
        // The new byte may be anything, so the text can stop being valid UTF-8, or can remain
        // valid JSON.
        return text;
      case 1:
        // The cut may fall anywhere from 0 to the full length, so both an empty text and an
        // unchanged one occur.
        return text.substr(0, pick(text.size() + 1));
      case 2: {
        const size_t levels = 400 + pick(300);  // around the nesting limit
        const std::string deep = std::string(levels, '[') + std::string(levels, ']');
        // The nest goes in before the closing brace, so an undamaged object stays valid JSON and
        // only its depth is unusual. "{}" has length 2 and gets no comma; {"a":1} becomes
        // {"a":1,"deep":[[...]]}.
        if (text.size() > 1 && text.back() == '}') {
          text.insert(text.size() - 1,
                      std::string(text.size() > 2 ? "," : "") + "\"deep\":" + deep);
        }
        return text;
      }
      case 3:
        // Two documents in a row, such as "{}{}": each is valid alone, the whole is not.
        return text + text;
      case 4: {
        static const char* kPieces[] = {"[", "]", "{", "}", "\"", "\\", ",", ":", "\\u00", "1e999"};
        // The pieces include an unfinished escape and 1e999, a number too large for a double. The
        // position may also be the very end.
        text.insert(pick(text.size() + 1), kPieces[pick(std::size(kPieces))]);
        return text;
      }
      default:
        if (!text.empty()) text.erase(pick(text.size()), 1);
        return text;
    }
  }

  std::mt19937_64 random_;
  std::vector<std::string> strings_;
  std::vector<std::string> ids_;
};

// Why an answer does not have one of the boundary's forms; empty when it does.
std::string misfit(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::kJson:
      return Json::accept(reply.body) ? "" : "the answer is not JSON";
    case Reply::Kind::kBytes:
      return reply.mime.empty() ? "raw bytes without a MIME type" : "";
    case Reply::Kind::kError: {
      // With false as the last argument, broken text gives a discarded value instead of an
      // exception. That value is not a string, so it is reported like any other misfit.
      const Json parsed = Json::parse(reply.body, nullptr, false);
      return parsed.is_string() ? "" : "the error is not a JSON string";
    }
  }
  return "unknown answer kind";
}

Options read_options(int argc, char** argv) {
  // Arguments are read as pairs of flag and value. An unknown flag is passed over with its value,
  // a last flag without a value is not read, and a value that is no number makes the conversion
  // throw.
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--inputs") o.inputs = std::stol(value);
    if (flag == "--seconds") o.seconds = std::stol(value);
    if (flag == "--seed") o.seed = std::stoull(value);
    if (flag == "--last-input") o.last_input = value;
  }
  if (o.inputs == 0 && o.seconds == 0) o.inputs = 1000;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  // Outside services point at a closed port; keys stay in memory.
  setenv("KESTROVAN_TRANSLATE_URL", "http://127.0.0.1:9", 1);
  // The final 1 replaces a value already set in the caller's environment.
  setenv("KESTROVAN_SPEECH_URL", "http://127.0.0.1:9", 1);
  setenv("KESTROVAN_SAY", "/bin/false", 1);
  // Installed before the core is built and before any call, because record() makes apiKey members
  // and a random one must not reach a real key store.
  app_lib::llm::set_credential_store(std::make_shared<app_lib::llm::MemoryCredentialStore>());

  // Declared before the core, so it is destroyed after it.
  app_lib::testing::TempDir work;
  // Relative paths among the inputs land in the work folder.
  fs::current_path(work.path());
  // Read after the change of folder, so KESTROVAN_FIXTURES_DIR has to be an absolute path.
  const std::vector<CommandShape> table = load_table();
  Generator generator(options.seed, work.path());
  // One core serves the whole run, so records made by earlier calls are still there when their ids
  // come back as arguments.
  app_lib::testing::TestCore core;

  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  // The limits are checked between calls, so a slow call can carry the run past its time.
  while ((options.inputs == 0 || done < options.inputs) &&
         (options.seconds == 0 ||
          std::chrono::steady_clock::now() - start < std::chrono::seconds(options.seconds))) {
    const CommandShape& command = table[generator.pick(table.size())];
    const std::string input = generator.input_for(command);
    if (!options.last_input.empty()) {
      // The stream closes at the end of this statement, before the call, so the file still names
      // the command and its input if the call ends the process. Each input replaces the one
      // before.
      std::ofstream(options.last_input, std::ios::trunc) << command.name << "\n" << input;
    }
    const Reply reply = core.call(command.name, input);
    if (const std::string why = misfit(reply); !why.empty()) {
      std::fprintf(stderr, "%s: %s\ninput: %s\nanswer: %s\n", command.name.c_str(), why.c_str(),
                   input.c_str(), reply.body.c_str());
      return 1;
    }
    // misfit has just accepted this body as JSON, so it can be parsed again here.
    if (reply.kind == Reply::Kind::kJson) generator.learn(Json::parse(reply.body));
    ++done;
  }
  std::printf("%ld inputs, seed %llu, no failure\n", done,
              static_cast<unsigned long long>(options.seed));
  return 0;
}
