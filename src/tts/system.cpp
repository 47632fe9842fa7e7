/*
 * Runs a speech program as a child process, once to list its voices and once for each text to be
 * spoken. list_voices captures the listing and parse_voice_listing turns it into SystemVoice
 * values, whose ids are what synthesize takes back as voice. synthesize checks its input before it
 * touches the disk, lets the program write a WAV file into a fresh private folder, and reads that
 * file before the folder is removed on return. The calls share only next_utterance_id, which goes
 * into the file name.
 */
#include "system.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "../text.h"
#include "child_process.h"

namespace app_lib::tts_system {

// Atomic, so syntheses running at the same time draw different numbers without a lock.
std::atomic<uint64_t> next_utterance_id{0};

namespace {

std::string os_error_text(int err) {
  return std::strerror(err);
}

// The fixed ranges do not depend on the C locale, and bytes of 0x80 and above simply fail them.
bool is_ascii_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// 2 or 3 lower-case ASCII letters, optionally "_" and 2 to 4 ASCII letters or digits.
bool is_locale(std::string_view s) {
  // Without an underscore find gives npos and substr takes the whole string, so "en" is tested as
  // a language alone. Only the first underscore splits: "en_US_x" leaves the region "US_x", which
  // fails on its own underscore.
  const size_t underscore = s.find('_');
  const std::string_view language = s.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3) return false;
  if (!std::all_of(language.begin(), language.end(), is_ascii_lower)) return false;
  if (underscore == std::string_view::npos) return true;
  const std::string_view region = s.substr(underscore + 1);
  return region.size() >= 2 && region.size() <= 4 &&
         std::all_of(region.begin(), region.end(), is_ascii_alnum);
}

// Drops trailing whitespace.
std::string_view trim_end(std::string_view s) {
  // end is set to just behind each character that is not whitespace, so it finishes behind the
  // last one; text that is all whitespace leaves it at 0. The walk goes by code point because a
  // whitespace character can take several bytes.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = text::next_code_point(s, i);
    if (!text::is_white_space(c)) end = i;
  }
  return s.substr(0, end);
}

// Reads one listing line. "Ava (Premium)  en_US  # Hello" loses the part from "#" and gives the
// name "Ava (Premium)", the language "en-US" and premium quality. A line without a name or a valid
// locale gives nothing.
std::optional<SystemVoice> parse_line(std::string_view line) {
  const std::string_view body = trim_end(line.substr(0, line.find('#')));
  // The last whitespace character splits the name from the locale.
  size_t split = std::string_view::npos;
  size_t split_end = 0;
  for (size_t i = 0; i < body.size();) {
    // Keeps the start of the character, since next_code_point moves i past it. split and split_end
    // then enclose the whitespace character whatever its width.
    const size_t at = i;
    if (text::is_white_space(text::next_code_point(body, i))) {
      split = at;
      split_end = i;
    }
  }
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view locale = body.substr(split_end);
  // Only the last blank of the padding was the split point; the others are still on the name and
  // are trimmed here.
  const std::string name = text::trim(body.substr(0, split));
  if (name.empty() || !is_locale(locale)) return std::nullopt;

  VoiceQuality quality = VoiceQuality::kDefault;
  // The two known suffixes are tested before the bare bracket, because they contain "(" too and
  // would be refused by that test.
  if (name.ends_with("(Premium)")) {
    quality = VoiceQuality::kPremium;
  } else if (name.ends_with("(Enhanced)")) {
    quality = VoiceQuality::kEnhanced;
  } else if (name.find('(') != std::string::npos) {
    return std::nullopt;  // other qualifiers in brackets are not offered
  }
  std::string lang(locale);
  std::replace(lang.begin(), lang.end(), '_', '-');
  return SystemVoice{name, name, std::move(lang), quality};
}

// The voice goes to the program as the value of -v: never an option, and only letters,
// digits, blanks and the punctuation of listed names.
bool is_acceptable_voice(std::string_view voice) {
  if (voice.empty() || voice.front() == '-') return false;
  // The character list below allows a single dot, so two in a row need a test of their own.
  if (voice.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < voice.size();) {
    const char32_t c = text::next_code_point(voice, i);
    // Letters and digits of any script count, so "Amélie" passes. A slash or a control character
    // is in neither this class nor the list below and is refused.
    if (u_isalnum(static_cast<UChar32>(c))) continue;
    if (std::u32string_view(U" _-'(),.").find(c) == std::u32string_view::npos) return false;
  }
  return true;
}

// Removes the private folder and everything in it when the synthesis ends.
class TempFolder {
 public:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  // Uses the overload that reports through an error code, because an exception leaving a
  // destructor would end the program. A folder that cannot be removed stays behind without a
  // report.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder when it is destroyed, while the other object may still be
  // using it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Result<std::filesystem::path> temp_root(const Options& options) {
  // A configured folder is returned unchecked; if it does not exist, mkdtemp in synthesize reports
  // that.
  if (!options.temp_root.empty()) return options.temp_root;
  std::error_code ec;
  std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  if (ec) return AppError::io(ec.message());
  return root;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_CLOEXEC
  // keeps the descriptor out of programs that other threads start meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return AppError::io(os_error_text(errno));
  std::string data;
  char buf[65536];
  while (true) {
    // One read may return less than the file holds, so only 0 ends the loop. A read interrupted by
    // a signal (EINTR) matches no branch and is tried again.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // close can change errno, so the value is saved first.
      const int err = errno;
      ::close(fd);
      return AppError::io(os_error_text(err));
    }
  }
  ::close(fd);
  return data;
}

std::filesystem::path default_program() {
  // A variable that is set but empty counts as unset.
  if (const char* over = std::getenv("KESTROVAN_SAY"); over != nullptr && *over != '\0') {
    return over;
  }
  std::error_code ec;
  // On Linux this link names the running executable. If it cannot be read, the result is an empty
  // path and not an error.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / "kestrovan-say";
}

}  // namespace

Options Options::from_environment() {
  Options options;
  options.program = default_program();
  return options;
}

std::vector<SystemVoice> parse_voice_listing(std::string_view output) {
  std::vector<SystemVoice> voices;
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    // A last line without a newline empties output and so ends the loop. Without this case lf + 1
    // would wrap round to 0 and the same line would be read for ever.
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto voice = parse_line(line)) voices.push_back(std::move(*voice));
  }
  return voices;
}

uint32_t words_per_minute(float rate) {
  // clamp lets NaN through, and converting NaN to an integer is undefined, so it is handled first.
  if (std::isnan(rate)) return 0;
  // A rate of 0.5 gives 87.5 and so 88, 1.0 gives 175, and 9.0 is clamped to 4.0 and gives 700.
  const float wpm = std::round(std::clamp(rate, 0.5f, 4.0f) * 175.0f);
  return static_cast<uint32_t>(wpm);
}

Result<std::vector<SystemVoice>> list_voices(const Options& options) {
  tts::ChildRun run;
  run.program = options.program;
  run.args = {"-v", "?"};
  run.capture_output = true;
  run.time_limit = options.list_time_limit;
  const tts::ChildOutcome outcome = tts::run_child(run);
  if (outcome.start_error != 0) {
    return AppError::speech("could not list system voices: " + os_error_text(outcome.start_error));
  }
  // Covers a non-zero exit, a signal and the time limit alike, with one message.
  if (!outcome.success()) return AppError::speech("could not list system voices");
  // The parser walks the text by code points, so the program's raw bytes are made valid UTF-8
  // first.
  return parse_voice_listing(text::to_valid_utf8(outcome.out));
}

Result<std::string> synthesize(const Options& options, std::string_view text,
                               std::string_view voice, float rate) {
  const std::string trimmed = text::trim(text);
  if (trimmed.empty()) return AppError::invalid_input("speech text is empty");
  if (text::char_count(trimmed) > kMaxTextChars) {
    return AppError::invalid_input("speech text exceeds " + std::to_string(kMaxTextChars) +
                                   " characters");
  }
  if (!is_acceptable_voice(voice)) return AppError::invalid_input("invalid voice name");

  // A private folder, so no other user can place or replace the file the program writes.
  APP_ASSIGN(const std::filesystem::path root, temp_root(options));
  std::string folder_template = (root / "kestrovan-speech-XXXXXX").string();
  // mkdtemp writes the chosen letters over the six X in place, which is why the template is a
  // writable string.
  if (::mkdtemp(folder_template.data()) == nullptr) return AppError::io(os_error_text(errno));
  // Created only once the folder exists; from here on each return, failed or not, removes it.
  const TempFolder folder(folder_template);
  const std::filesystem::path file =
      folder.path() / ("kestrovan-speech-" + std::to_string(::getpid()) + "-" +
                       std::to_string(next_utterance_id.fetch_add(1)) + ".wav");

  tts::ChildRun run;
  run.program = options.program;
  // Each argument is passed separately, so blanks or brackets in the voice need no quoting. The
  // closing "--" marks the end of the options.
  run.args = {"-v",
              std::string(voice),
              "-r",
              std::to_string(words_per_minute(rate)),
              "-o",
              file.string(),
              "--file-format=WAVE",
              "--data-format=LEI16@22050",
              "--"};
  // The text goes on standard input, out of the process list.
  run.input = trimmed;
  run.time_limit = options.speak_time_limit;
  const tts::ChildOutcome outcome = tts::run_child(run);
  if (outcome.start_error != 0) {
    return AppError::speech("could not run say: " + os_error_text(outcome.start_error));
  }
  // Tested before success(), which is false for a timeout too and would lead to the general
  // message without the limit.
  if (outcome.end == tts::ChildOutcome::End::kTimedOut) {
    return AppError::speech("say did not finish within " +
                            std::to_string(options.speak_time_limit.count()) + " ms");
  }
  if (!outcome.success()) return AppError::speech("say exited with " + outcome.describe());

  APP_ASSIGN(std::string audio, read_whole_file(file));
  // The program can exit with 0 and still leave an empty file, which must not pass as audio.
  if (audio.empty()) return AppError::speech("empty audio response");
  return audio;
}

std::string_view quality_name(VoiceQuality quality) {
  switch (quality) {
    case VoiceQuality::kDefault:
      return "default";
    case VoiceQuality::kEnhanced:
      return "enhanced";
    case VoiceQuality::kPremium:
      return "premium";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "default";
}

Json to_json(const SystemVoice& voice) {
  Json out = Json::object();
  out["id"] = voice.id;
  out["name"] = voice.name;
  out["lang"] = voice.lang;
  out["quality"] = quality_name(voice.quality);
  return out;
}

}  // namespace app_lib::tts_system
