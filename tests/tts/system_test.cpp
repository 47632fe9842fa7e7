/*
 * Checks the speech functions that drive an external program, using shell scripts written into
 * temporary folders in its place. A script leaves records beside itself, such as its arguments and
 * standard input, and the test reads them back after synthesize or list_voices returns. Parsing of
 * voice listings and the rate conversion are tested directly, without a process. Failure cases
 * compare the whole error text, and the synthesize ones also check that no speech folder is left
 * in the temporary root.
 */
#include "tts/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"
#include "text.h"

namespace app_lib::tts_system {
namespace {

using app_lib::testing::read_file;

using testing::TempDir;
namespace fs = std::filesystem;

// Writes an executable /bin/sh program into `dir`.
fs::path write_program(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file. Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A speech program that records its arguments, its standard input and the mode of the
// folder it is told to write into, then writes `audio` there.
fs::path recording_program(const fs::path& dir, const std::string& audio = "RIFFfake") {
  // The records go to the folder of $0, where the tests look for them. Arguments are saved before
  // the loop, because shift consumes them. `audio` is pasted into a single-quoted printf format,
  // so it must hold no quote, percent sign or backslash.
  return write_program(dir, "say", R"sh(d="$(dirname "$0")"
printf '%s\n' "$@" > "$d/args"
cat > "$d/stdin"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then out="$2"; shift; fi
  shift
done
stat -c %a "$(dirname "$out")" > "$d/mode"
printf ')sh" + audio + R"sh(' > "$out"
)sh");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline adds no empty last element for a trailing newline, so "a\nb\n" gives two lines and the
  // size checks below count arguments exactly.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has_speech_folder(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (entry.path().filename().string().rfind("kestrovan-speech-", 0) == 0) return true;
  }
  return false;
}

TEST(VoiceListing, ParsesNameLocaleAndQuality) {
  struct Case {
    const char* name;
    std::string line;
    std::string want;  // id|lang|quality, or empty when skipped
  };
  // The locale is the last word before any hash, and its underscore becomes a hyphen: "Paulina
  // es_419" gives "es-419". A "(Premium)" or "(Enhanced)" suffix sets the quality but stays in the
  // name, while the nested bracket of "Eddy (English (US))" drops the line.
  const Case cases[] = {
      {"sample after a hash", "Alex                en_US    # Most people know me.",
       "Alex|en-US|default"},
      {"premium", "Zoe (Premium)       en_US    # Hello", "Zoe (Premium)|en-US|premium"},
      {"enhanced", "Ava (Enhanced)      en_US", "Ava (Enhanced)|en-US|enhanced"},
      {"other bracket", "Eddy (English (US)) en_US    # Hi", ""},
      {"name with blanks", "Jean Marc           fr_FR    #", "Jean Marc|fr-FR|default"},
      {"digits in the region", "Paulina es_419", "Paulina|es-419|default"},
      {"language only", "Thomas fr", "Thomas|fr|default"},
      {"three letters", "Li yue_HK", "Li|yue-HK|default"},
      {"four-letter region", "Mei zh_Hant", "Mei|zh-Hant|default"},
      {"carriage return", "Anna de_DE\r", "Anna|de-DE|default"},
      {"no-break space splits", "Kyoko\xC2\xA0ja_JP", "Kyoko|ja-JP|default"},
      {"hyphen in the locale", "Bad en-US", ""},
      {"upper-case language", "Bad EN_us", ""},
      {"one-letter region", "Bad en_U", ""},
      {"five-letter region", "Bad en_ABCDE", ""},
      {"four-letter language", "Bad engl_US", ""},
      {"no locale", "Alex", ""},
      {"no name", "   en_US   # sample", ""},
      {"only a comment", "# Alex en_US", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SystemVoice> voices = parse_voice_listing(c.line);
    if (c.want.empty()) {
      EXPECT_TRUE(voices.empty());
      // A skipped line yields no voice, so the checks below would have no element to index.
      continue;
    }
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].name, voices[0].id);
    EXPECT_EQ(
        voices[0].id + "|" + voices[0].lang + "|" + std::string(quality_name(voices[0].quality)),
        c.want);
  }
}

TEST(VoiceListing, KeepsTheOrderAndDuplicates) {
  // Mixes CRLF and LF endings and leaves the last line unterminated. "broken line" is dropped
  // because "line" has four letters, too many for a language, and the second Zoe is kept rather
  // than merged.
  const auto voices =
      parse_voice_listing("Zoe en_US\r\nbroken line\nAlex en_GB # x\nZoe en_US\nLast fr");
  std::vector<std::string> ids;
  for (const auto& v : voices) ids.push_back(v.id + "/" + v.lang);
  EXPECT_EQ(ids, (std::vector<std::string>{"Zoe/en-US", "Alex/en-GB", "Zoe/en-US", "Last/fr"}));
  EXPECT_EQ(to_json(voices[0]),
            Json::parse(R"({"id":"Zoe","name":"Zoe","lang":"en-US","quality":"default"})"));
}

TEST(SystemSpeech, WordsPerMinute) {
  struct Case {
    float rate;
    uint32_t want;
  };
  // The values follow 175 words per minute times the rate, held between 0.5 and 4 and rounded: 1.5
  // gives 262.5 and so 263, -3 is raised to 0.5 and gives 87.5 and so 88, and infinity gives 700.
  // NaN gives 0.
  const Case cases[] = {
      {0.1f, 88},         {0.5f, 88},  {1.0f, 175},
      {1.25f, 219},       {1.5f, 263}, {4.0f, 700},
      {9.0f, 700},        {-3.0f, 88}, {std::numeric_limits<float>::infinity(), 700},
      {std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(words_per_minute(c.rate), c.want);
  }
}

TEST(SystemSpeech, RunsTheProgramWithItsArgumentsAndTheTextOnStdin) {
  TempDir dir;
  // A separate root keeps the speech folder apart from the program and its records.
  TempDir temp;
  Options options;
  options.program = recording_program(dir.path());
  options.temp_root = temp.path();

  std::vector<std::string> files;
  // The first text looks like an option once trimmed, so passing it as an argument could change
  // what the program does. Two runs are also needed to compare the file counters at the end.
  for (const char* text : {"  -v  ", "Hello there."}) {
    SCOPED_TRACE(text);
    auto wav = synthesize(options, text, "Zoe (Premium)", 1.5f);
    ASSERT_TRUE(wav.ok()) << wav.error().text();
    EXPECT_EQ(*wav, "RIFFfake");
    const std::vector<std::string> args = lines_of(read_file(dir.path() / "args"));
    // Nine arguments: "-v", the voice, "-r", the rate, "-o", the output path and three fixed ones.
    // The path at index 5 differs between runs, so the comparisons cover 0 to 4 and 6 to 8 and
    // leave it to the checks further down.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"-v", "Zoe (Premium)", "-r", "263", "-o"}));
    EXPECT_EQ(std::vector<std::string>(args.begin() + 6, args.end()),
              (std::vector<std::string>{"--file-format=WAVE", "--data-format=LEI16@22050", "--"}));
    // The trimmed text reaches the program on its standard input only.
    EXPECT_EQ(read_file(dir.path() / "stdin"), text::trim(text));
    // A private folder in the temporary root, removed afterwards.
    const fs::path file = args[5];
    EXPECT_EQ(file.parent_path().parent_path(), temp.path());
    EXPECT_EQ(file.parent_path().filename().string().rfind("kestrovan-speech-", 0), 0u);
    // The script noted the mode while it ran, since the folder no longer exists by the time
    // synthesize returns.
    EXPECT_EQ(lines_of(read_file(dir.path() / "mode")), std::vector<std::string>{"700"});
    EXPECT_FALSE(fs::exists(file.parent_path()));
    files.push_back(file.filename().string());
  }
  // kestrovan-speech-<pid>-<counter>.wav, the counter one higher each time.
  const std::string prefix = "kestrovan-speech-" + std::to_string(::getpid()) + "-";
  ASSERT_EQ(files[0].rfind(prefix, 0), 0u);
  ASSERT_EQ(files[1].rfind(prefix, 0), 0u);
  // stoull stops at the dot, so "7.wav" reads as 7.
  const uint64_t first = std::stoull(files[0].substr(prefix.size()));
  EXPECT_EQ(files[1], prefix + std::to_string(first + 1) + ".wav");
}

TEST(SystemSpeech, RefusesBadInputBeforeRunningAnything) {
  TempDir dir;
  Options options;
  options.program = recording_program(dir.path());
  options.temp_root = dir.path();
  std::string accented;
  // Each letter takes two bytes, making 2,000 bytes but 1,000 characters. The case is accepted
  // only if the limit counts characters.
  for (int i = 0; i < 1000; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string text;
    std::string voice;
    const char* want;  // nullptr: accepted
  };
  // The blank text includes an em space (U+2003), so trimming has to know Unicode white space and
  // not just ASCII. A hyphen is refused at the start of a voice name, as in "-f", but accepted
  // inside one, as in the last case.
  const Case cases[] = {
      {"blank", " \n\t\xE2\x80\x83 ", "Alex", "invalid input: speech text is empty"},
      {"1,001 characters", std::string(1001, 'x'), "Alex",
       "invalid input: speech text exceeds 1000 characters"},
      {"1,000 accented letters", accented, "Alex", nullptr},
      {"option as voice", "hi", "-f", "invalid input: invalid voice name"},
      {"empty voice", "hi", "", "invalid input: invalid voice name"},
      {"dots", "hi", "a..b", "invalid input: invalid voice name"},
      {"slash", "hi", "gmw/en", "invalid input: invalid voice name"},
      {"line break", "hi", "Alex\n-v", "invalid input: invalid voice name"},
      {"ill-formed UTF-8", "hi", "Al\xFFx", "invalid input: invalid voice name"},
      {"letters of any script", "hi", "M\xC4\x81ori - K'iche', (Premium)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by an earlier accepted case would make a refused one look as if the program
    // had run. Removing a file that does not exist is no error here.
    fs::remove(dir.path() / "args");
    auto wav = synthesize(options, c.text, c.voice, 1.0f);
    if (c.want == nullptr) {
      EXPECT_TRUE(wav.ok()) << wav.error().text();
      EXPECT_TRUE(fs::exists(dir.path() / "args"));
    } else {
      ASSERT_FALSE(wav.ok());
      EXPECT_EQ(wav.error().text(), c.want);
      EXPECT_FALSE(fs::exists(dir.path() / "args"));
    }
  }
}

TEST(SystemSpeech, FailuresOfTheProgram) {
  TempDir dir;
  TempDir temp;
  struct Case {
    const char* name;
    std::string body;
    const char* want;
  };
  // The last two scripts exit with 0, so the exit status alone does not prove success: the output
  // file must also exist and hold data. `: > "$2"` creates it with zero length.
  const Case cases[] = {
      {"non-zero exit", "cat > /dev/null; exit 3\n",
       "speech service error: say exited with exit status: 3"},
      {"killed", "kill -9 $$\n", "speech service error: say exited with signal: 9 (SIGKILL)"},
      {"no file written", "exit 0\n", "io error: No such file or directory"},
      {"empty file",
       R"sh(while [ $# -gt 0 ]; do [ "$1" = "-o" ] && : > "$2"; shift; done)sh"
       "\n",
       "speech service error: empty audio response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    // Each case overwrites the same file, as opening the stream truncates the previous script.
    options.program = write_program(dir.path(), "say", c.body);
    options.temp_root = temp.path();
    auto wav = synthesize(options, "hello", "Alex", 1.0f);
    ASSERT_FALSE(wav.ok());
    EXPECT_EQ(wav.error().text(), c.want);
    EXPECT_FALSE(has_speech_folder(temp.path()));
  }
}

TEST(SystemSpeech, ProgramPastTheTimeLimitIsKilled) {
  TempDir dir;
  TempDir temp;
  Options options;
  // exec replaces the shell but keeps its process id, so the number written to the pid file is
  // that of the sleeping process which the time limit has to end.
  options.program = write_program(dir.path(), "say",
                                  "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                  "exec sleep 30\n");
  options.temp_root = temp.path();
  options.speak_time_limit = std::chrono::milliseconds(500);
  auto wav = synthesize(options, "hello", "Alex", 1.0f);
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error().text(), "speech service error: say did not finish within 500 ms");
  EXPECT_FALSE(has_speech_folder(temp.path()));
  const pid_t pid = std::stoi(read_file(dir.path() / "pid"));
  // Killed and reaped: the pid names no process any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 delivers nothing and only looks the process up. A killed child that nobody waited for
  // would still be found as a zombie, so ESRCH shows that it was reaped too.
  EXPECT_EQ(errno, ESRCH);
}

TEST(SystemSpeech, ListingRunsTheProgramWithAQuestionMark) {
  TempDir dir;
  Options options;
  // The raw string hands \377 to the shell's printf, which turns it into the byte 0xFF. Three
  // voices are printed, but the one with nested brackets is skipped, and the warning on standard
  // error must not turn up in the list.
  options.program =
      write_program(dir.path(), "say", R"sh(printf '%s\n' "$@" > "$(dirname "$0")/args"
printf 'Ren\377e fr_FR # Bonjour\nAlex en_US\nEddy (English (UK)) en_GB\n'
echo 'some warning' >&2
)sh");
  auto voices = list_voices(options);
  ASSERT_TRUE(voices.ok()) << voices.error().text();
  EXPECT_EQ(lines_of(read_file(dir.path() / "args")), (std::vector<std::string>{"-v", "?"}));
  ASSERT_EQ(voices->size(), 2u);
  // The literal is split because a hex escape takes as many hex digits as follow, so the "e" would
  // otherwise join \xBD.
  EXPECT_EQ((*voices)[0].id,
            "Ren\xEF\xBF\xBD"
            "e");  // the invalid byte is replaced
  EXPECT_EQ((*voices)[1].id, "Alex");
}

TEST(SystemSpeech, ListingFailures) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;  // empty: no program at all
    const char* want;
  };
  // Only a program that could not be started adds the system's reason to the message. The second
  // script prints a valid voice before it fails, and that output is discarded.
  const Case cases[] = {
      {"missing program", "",
       "speech service error: could not list system voices: No such file or directory"},
      {"non-zero exit", "echo 'Alex en_US'; exit 1\n",
       "speech service error: could not list system voices"},
      {"past the time limit", "exec sleep 30\n",
       "speech service error: could not list system voices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.program =
        c.body.empty() ? dir.path() / "missing" : write_program(dir.path(), "say", c.body);
    options.list_time_limit = std::chrono::milliseconds(300);
    auto voices = list_voices(options);
    ASSERT_FALSE(voices.ok());
    EXPECT_EQ(voices.error().text(), c.want);
  }
}

TEST(SystemSpeech, ProgramComesFromTheEnvironmentOrBesideTheExecutable) {
  const char* before = std::getenv("KESTROVAN_SAY");
  // Copied because setenv and unsetenv may invalidate the pointer that getenv returned. The checks
  // below use EXPECT, not ASSERT, so a mismatch still reaches the line that restores the variable.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("KESTROVAN_SAY", "/opt/speech/say-here", 1);
  EXPECT_EQ(Options::from_environment().program, "/opt/speech/say-here");
  ::unsetenv("KESTROVAN_SAY");
  EXPECT_EQ(Options::from_environment().program,
            fs::read_symlink("/proc/self/exe").parent_path() / "kestrovan-say");
  if (saved) ::setenv("KESTROVAN_SAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace app_lib::tts_system
