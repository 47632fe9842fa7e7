// kestrovan-say: the system speech command of Kestrovan on Linux, speaking with espeak-ng.
//
//   kestrovan-say -v '?'
//       Lists the voices, one a line: the name, blanks, the locale (en_US), " # " and a note.
//   kestrovan-say [-v NAME] [-r WORDS_PER_MINUTE] -o FILE [--file-format=WAVE]
//                 [--data-format=LEI16@22050] [--] [TEXT...]
//       Writes the spoken text to FILE as a WAV file (mono, 16-bit, 22,050 Hz). The text is
//       the operands joined by blanks, or standard input when there are none.
//
// Exit status 0 on success, 1 on a bad argument or an unknown voice, espeak-ng's own status
// otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kEspeak = "/usr/bin/espeak-ng";

struct Voice {
  std::string name;    // what -v takes
  std::string locale;  // en_US, fr, es_419
  std::string file;    // espeak-ng's voice file, its own -v
};

int fail(const std::string& message) {
  std::fprintf(stderr, "kestrovan-say: %s\n", message.c_str());
  return 1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool all_of(std::string_view s, int (*pred)(int)) {
  for (const char c : s) {
    if (!pred(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

// espeak-ng's language tag (en-gb-x-rp, es-419, cmn-latn-pinyin) as a locale: the language
// and, when the tag has one before any private part, the region (en_GB, es_419, cmn).
std::optional<std::string> locale_of(std::string_view tag) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= tag.size();) {
    const size_t dash = tag.find('-', start);
    const size_t end = dash == std::string_view::npos ? tag.size() : dash;
    parts.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  const std::string language = lower(parts[0]);
  if (language.size() < 2 || language.size() > 3 || !all_of(language, std::isalpha)) {
    return std::nullopt;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.size() == 1) break;  // "x-…": private use follows
    if ((part.size() == 2 && all_of(part, std::isalpha)) ||
        (part.size() == 3 && all_of(part, std::isdigit))) {
      return language + "_" + upper(part);
    }
  }
  return language;
}

// espeak-ng's voice name (English_(America), Cherokee_) as a name without brackets, which
// the listing reserves for quality marks: "English - America", "Cherokee".
std::string name_of(std::string_view voice_name) {
  std::string spaced(voice_name);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  std::string out;
  for (size_t i = 0; i < spaced.size(); ++i) {
    if (spaced[i] == '(') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " - ";
    } else if (spaced[i] != ')') {
      out += spaced[i];
    }
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Runs `espeak-ng --voices` and reads its table: Pty, Language, Age/Gender, VoiceName,
// File, Other Languages. Voices whose files lie under mb/ need another synthesiser and
// are left out.
std::optional<std::vector<Voice>> espeak_voices(std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  char arg0[] = "espeak-ng";
  char arg1[] = "--voices";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, kEspeak, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    error = std::string("could not run ") + kEspeak + ": " + std::strerror(rc);
    return std::nullopt;
  }
  std::string output;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "espeak-ng could not list its voices";
    return std::nullopt;
  }

  std::vector<Voice> voices;
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string priority, language, gender, voice_name, file;
    if (!(fields >> priority >> language >> gender >> voice_name >> file)) continue;
    if (file.rfind("mb/", 0) == 0) continue;
    const std::optional<std::string> locale = locale_of(language);
    const std::string name = name_of(voice_name);
    if (!locale || name.empty()) continue;
    voices.push_back({name, *locale, file});
  }
  return voices;
}

int list(const std::vector<Voice>& voices) {
  for (const Voice& v : voices) {
    std::printf("%-32s %-10s # espeak-ng %s\n", v.name.c_str(), v.locale.c_str(), v.file.c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

struct Request {
  std::optional<std::string> voice;
  std::optional<std::string> rate;
  std::optional<std::string> output;
  std::vector<std::string> text;
};

// Reads the arguments into `req`; returns an error message, or nothing when they fit.
std::optional<std::string> parse(int argc, char** argv, Request& req) {
  bool operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (operands) {
      req.text.emplace_back(arg);
      continue;
    }
    auto value = [&](std::optional<std::string>& into) -> std::optional<std::string> {
      if (i + 1 >= argc) return "option " + std::string(arg) + " needs a value";
      into = argv[++i];
      return std::nullopt;
    };
    if (arg == "--") {
      operands = true;
    } else if (arg == "-v") {
      if (auto e = value(req.voice)) return e;
    } else if (arg == "-r") {
      if (auto e = value(req.rate)) return e;
    } else if (arg == "-o") {
      if (auto e = value(req.output)) return e;
    } else if (arg.rfind("--file-format=", 0) == 0) {
      if (arg != "--file-format=WAVE") return "unsupported file format: " + std::string(arg);
    } else if (arg.rfind("--data-format=", 0) == 0) {
      // espeak-ng writes 16-bit little-endian samples at 22,050 Hz and nothing else.
      if (arg != "--data-format=LEI16@22050") return "unsupported data format: " + std::string(arg);
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option: " + std::string(arg);
    } else {
      operands = true;
      req.text.emplace_back(arg);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Request req;
  if (auto error = parse(argc, argv, req)) return fail(*error);

  std::string error;
  const bool listing = req.voice && *req.voice == "?";
  std::optional<std::vector<Voice>> voices;
  if (listing || req.voice) {
    voices = espeak_voices(error);
    if (!voices) return fail(error);
  }
  if (listing) return list(*voices);

  if (!req.output) return fail("an output file (-o FILE) is required");
  std::vector<std::string> args = {"espeak-ng"};
  if (req.voice) {
    const Voice* found = nullptr;
    for (const Voice& v : *voices) {
      if (v.name == *req.voice) {
        found = &v;
        break;
      }
    }
    if (found == nullptr) return fail("voice not found: " + *req.voice);
    args.insert(args.end(), {"-v", found->file});
  }
  if (req.rate) {
    if (!all_of(*req.rate, std::isdigit))
      return fail("rate must be words per minute: " + *req.rate);
    args.insert(args.end(), {"-s", *req.rate});
  }
  args.insert(args.end(), {"-w", *req.output});
  if (!req.text.empty()) {
    std::string text;
    for (const std::string& part : req.text) text += (text.empty() ? "" : " ") + part;
    args.insert(args.end(), {"--", text});
  }
  // Without operands espeak-ng reads the text from the standard input it inherits.

  std::vector<char*> exec_argv;
  for (std::string& a : args) exec_argv.push_back(a.data());
  exec_argv.push_back(nullptr);
  ::execv(kEspeak, exec_argv.data());
  std::fprintf(stderr, "kestrovan-say: could not run %s: %s\n", kEspeak, std::strerror(errno));
  return 127;
}
