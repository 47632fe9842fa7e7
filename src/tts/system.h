#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../json.h"

// Speech with the system's voices, through the speech program (our kestrovan-say, which
// takes the arguments and prints the voice listing read here).
namespace app_lib::tts_system {

// Written as "default", "enhanced", "premium".
enum class VoiceQuality { kDefault, kEnhanced, kPremium };

struct SystemVoice {
  std::string id;    // the listed name, quality suffix included; what synthesize takes back
  std::string name;  // the same
  std::string lang;  // locale with "-" for "_" (en-US)
  VoiceQuality quality = VoiceQuality::kDefault;
};

// Incremented once per synthesis; keeps temporary file names unique within the process.
extern std::atomic<uint64_t> next_utterance_id;

inline constexpr size_t kMaxTextChars = 1000;

struct Options {
  // The speech program, run by this path without a shell. Default: KESTROVAN_SAY when set,
  // else "kestrovan-say" in the folder of the running executable.
  std::filesystem::path program;
  // Folder in which each synthesis makes its private (0700) temporary folder; empty: the
  // system's temporary folder.
  std::filesystem::path temp_root;
  // Wall time the program may take to list the voices, and to speak one text.
  std::chrono::milliseconds list_time_limit{10'000};
  std::chrono::milliseconds speak_time_limit{30'000};

  // The defaults, with the environment's override of the program.
  static Options from_environment();
};

// The voices of a listing, in its order; lines that do not parse are skipped.
std::vector<SystemVoice> parse_voice_listing(std::string_view output);
// rate clamped to 0.5..4.0, times 175, rounded half away from zero; NaN gives 0.
uint32_t words_per_minute(float rate);

Result<std::vector<SystemVoice>> list_voices(const Options& options);
// WAV bytes (16-bit little-endian samples at 22,050 Hz) of the trimmed text.
Result<std::string> synthesize(const Options& options, std::string_view text,
                               std::string_view voice, float rate);

std::string_view quality_name(VoiceQuality quality);
Json to_json(const SystemVoice& voice);

}  // namespace app_lib::tts_system
