/*
 * Keeps the model settings in a JSON file and their API keys in a credential store, joined by
 * preset id. Loading parses the file and then lays the store's keys over it; saving loads that
 * state again, merges a patch into it, checks the result, writes the keys and last replaces the
 * file. The preset in use lives in the top-level fields, and a save also copies it into the
 * profile map, so that switching presets can bring its values back. JSON from the screen is meant
 * to pass check_patch before patch_from_json, and view_json produces what the screen gets back
 * without any key.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <variant>

#include "../fs.h"
#include "../log.h"
#include "../text.h"
#include "json_errors.h"

namespace app_lib::llm::settings {
namespace {

constexpr std::string_view kLogTarget = "app_lib::llm::settings";

// The double whose shortest form is the shortest decimal that reads back as `f`, so that 0.2f
// is written 0.2.
double shortest_double(float f) {
  // Infinity and NaN have no decimal digits to search, so they pass through unchanged.
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  // Nine significant digits are enough to tell any two floats apart, so the loop finds a match for
  // a finite value. For 0.2f one digit already gives "0.2", which reads back as the same float; a
  // plain cast would give about 0.200000003.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) return std::strtod(buf, nullptr);
  }
  return static_cast<double>(f);
}

// A double narrowed to float, saturating to infinity beyond its range.
float to_float(double d) {
  // Converting a double outside the float range is undefined behaviour, so the range is tested
  // before the cast. 1e300 becomes infinity, which save then clamps to 2.
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Kinds of values, as a decoding message names them without quoting them.
std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// A decoding failure of the file, naming the key and the kinds only: never the file's content.
struct FileError {
  std::string message;
};

// For a file with "enabled": 1 the text is: invalid type number for `enabled`, expected a boolean.
FileError wrong_type(std::string_view key, const Json& v, std::string_view expected) {
  return {"invalid type " + kind_of(v) + " for `" + std::string(key) + "`, expected " +
          std::string(expected)};
}

// A missing key leaves `out` as it was, so the default in the settings struct stands. A key that
// is present with another type, null included, is an error.
std::optional<FileError> read_text(const Json& obj, std::string_view key, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_string()) return wrong_type(key, *it, "a string");
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<FileError> read_bool(const Json& obj, std::string_view key, bool& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_boolean()) return wrong_type(key, *it, "a boolean");
  out = it->get<bool>();
  return std::nullopt;
}

std::optional<FileError> read_profile(const Json& v, LlmProfile& p) {
  if (!v.is_object()) return wrong_type("profiles", v, "a map of profiles");
  // The first element spells out the pair type, and the bare braces after it take theirs from
  // that. Reading stops at the first wrong type, which may leave `p` partly filled; parse_file
  // then drops it.
  for (auto [key, field] : {std::pair<std::string_view, std::string*>{"baseUrl", &p.base_url},
                            {"chatModel", &p.chat_model},
                            {"embeddingModel", &p.embedding_model},
                            {"translationModel", &p.translation_model},
                            {"translationPrompt", &p.translation_prompt},
                            {"translationRequest", &p.translation_request},
                            {"apiKey", &p.api_key}}) {
    if (auto e = read_text(v, key, *field)) return e;
  }
  return std::nullopt;
}

// The settings as the file holds them (keys as written in the file).
std::variant<LlmSettings, FileError> parse_file(const std::string& content) {
  Json root;
  try {
    root = Json::parse(content);
  } catch (const Json::exception& e) {
    // The parser's own message can quote the input, and the file may hold a key, so the variant
    // without input text is used to keep the rule stated at FileError.
    return FileError{json_error_text_without_input(e)};
  }
  if (!root.is_object()) return FileError{"invalid type " + kind_of(root) + ", expected a map"};
  LlmSettings s;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"preset", &s.preset},
      {"baseUrl", &s.base_url},
      {"chatModel", &s.chat_model},
      {"embeddingModel", &s.embedding_model},
      {"translationModel", &s.translation_model},
      {"translationPrompt", &s.translation_prompt},
      {"translationRequest", &s.translation_request},
      {"apiKey", &s.api_key},
      {"translationProvider", &s.translation_provider},
      {"translationPreset", &s.translation_preset},
      {"answerLanguage", &s.answer_language}};
  // Keys are looked up by name, so unknown ones in the file are ignored. The first wrong type ends
  // the parse, and the fields read until then are discarded with `s`.
  if (auto e = read_bool(root, "enabled", s.enabled)) return *e;
  for (auto [key, field] : texts) {
    if (auto e = read_text(root, key, *field)) return *e;
  }
  if (auto e = read_bool(root, "strict", s.strict)) return *e;
  if (const auto it = root.find("temperature"); it != root.end()) {
    // Whole numbers count too, so 1 is accepted as well as 1.0. The range from 0 to 2 is applied
    // in save, not here.
    if (!it->is_number()) return wrong_type("temperature", *it, "a number");
    s.temperature = to_float(it->get<double>());
  }
  if (const auto it = root.find("profiles"); it != root.end()) {
    if (!it->is_object()) return wrong_type("profiles", *it, "a map of profiles");
    for (const auto& [id, value] : it->items()) {
      LlmProfile p;
      // One malformed profile rejects the whole file, not just that profile.
      if (auto e = read_profile(value, p)) return *e;
      s.profiles[id] = std::move(p);
    }
  }
  return s;
}

// What a load found, with the facts save needs to decide whether the old file must be kept aside
// and which store entries it may remove.
struct Loaded {
  LlmSettings settings;
  bool unparseable = false;  // the file exists but could not be parsed
  // Presets whose entry the load read from the credential store (found or not).
  std::set<std::string> read_from_store;
};

// Reads the file as raw bytes. An empty file gives an empty string, which parse_file then rejects
// as invalid JSON.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = std::move(out).str();
  // If conversion to valid UTF-8 changes anything, the bytes were not valid text, and the content
  // is refused rather than altered.
  if (text::to_valid_utf8(content) != content) return std::nullopt;
  return content;
}

// Without file content the result is the default settings, and the store is not asked at all. A
// file that does not parse also gives defaults, but sets `unparseable`.
Loaded load_state(const std::filesystem::path& data_dir, CredentialStore& store) {
  Loaded out;
  const auto content = read_file(data_dir / kFileName);
  if (!content) return out;
  auto parsed = parse_file(*content);
  if (auto* e = std::get_if<FileError>(&parsed)) {
    log::warn(kLogTarget, "ignoring unreadable " + std::string(kFileName) + ": " + e->message);
    out.unparseable = true;
    return out;
  }
  LlmSettings& s = out.settings = std::get<LlmSettings>(std::move(parsed));
  // The store's entry, else a key found in the file; one lookup per preset id.
  std::map<std::string, std::optional<std::string>> entries;
  // The preset in use usually has a profile entry as well, so its id comes up twice; `entries`
  // makes the second lookup reuse the first answer.
  auto key_of = [&](const std::string& preset, const std::string& file_key) {
    auto it = entries.find(preset);
    if (it == entries.end()) {
      auto entry = store.read(preset);
      // Only a successful read is recorded, even if it found no entry. A failed read is cached as
      // "no entry" but not recorded, so that save does not mistake it for an absent key and remove
      // it.
      if (entry) out.read_from_store.insert(preset);
      it = entries.emplace(preset, entry ? *entry : std::nullopt).first;
    }
    // An empty stored entry counts as none, so a key still present in the file is used instead.
    return it->second && !it->second->empty() ? *it->second : file_key;
  };
  s.api_key = key_of(s.preset, s.api_key);
  for (auto& [id, profile] : s.profiles) profile.api_key = key_of(id, profile.api_key);
  return out;
}

Json profile_json(const LlmProfile& p) {
  Json o = Json::object();
  o["baseUrl"] = p.base_url;
  o["chatModel"] = p.chat_model;
  o["embeddingModel"] = p.embedding_model;
  o["translationModel"] = p.translation_model;
  o["translationPrompt"] = p.translation_prompt;
  o["translationRequest"] = p.translation_request;
  // The key is blanked on purpose: it goes to the credential store, and the file keeps only the
  // field.
  o["apiKey"] = "";
  return o;
}

// Writes the file beside its place, flushes it to disk and moves it in, so that a reader sees
// either the old or the new file. `aside`, when given, receives the old file first.
Status replace_file(const std::filesystem::path& path, std::string_view data,
                    const std::optional<std::filesystem::path>& aside) {
  // Mode 0600 limits the file to its owner. It is created in the target's own directory, which
  // keeps the final move within one file system.
  APP_ASSIGN(fs::PendingFile file, fs::PendingFile::create(path.parent_path(), 0600));
  APP_TRY(fs::write_all(file.fd(), data));
  // The old file is moved aside only after the new data has been written, so a failed write leaves
  // it in place. ENOENT is accepted because then there is nothing to keep.
  if (aside && ::rename(path.c_str(), aside->c_str()) != 0 && errno != ENOENT) {
    return fs::errno_error();
  }
  return file.commit(path);
}

// The JSON types check_patch accepts for a patch member; kTextOrNull lets null stand for "no
// change" of the API key.
enum class Field { kBool, kText, kTextOrNull, kNumber };
struct PatchKey {
  std::string_view key;
  Field field;
  bool required;
};
// The keys of a patch that check_patch knows. A key added to patch_from_json needs a row here too,
// or a wrong type for it goes unreported. Rows that are not required fall back to empty text or,
// for the key, to no change.
constexpr PatchKey kPatchKeys[] = {
    {"enabled", Field::kBool, true},
    {"preset", Field::kText, true},
    {"baseUrl", Field::kText, true},
    {"chatModel", Field::kText, true},
    {"embeddingModel", Field::kText, true},
    {"translationModel", Field::kText, false},
    {"translationPrompt", Field::kText, false},
    {"translationRequest", Field::kText, false},
    {"apiKey", Field::kTextOrNull, false},
    {"translationProvider", Field::kText, false},
    {"translationPreset", Field::kText, false},
    {"strict", Field::kBool, true},
    {"answerLanguage", Field::kText, false},
    {"temperature", Field::kNumber, true},
};

std::string text_or_empty(const Json& obj, std::string_view key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The preset whose profile serves model translation: `translation_preset`, else the one in use.
std::string translation_source(const std::string& preset, const std::string& translation_preset) {
  // With preset "a", a translation preset of "" or "  " gives "a", and " b " gives "b".
  std::string wanted = text::trim(translation_preset);
  return wanted.empty() ? preset : wanted;
}

// Exactly "prompt" or "chat", else "auto".
std::string normal_request(const std::string& request) {
  // The comparison is case-sensitive: " chat " becomes "chat", but "Chat" and an empty text become
  // "auto".
  std::string r = text::trim(request);
  return r == "prompt" || r == "chat" ? r : "auto";
}

// An empty prompt is allowed. Any other must contain the placeholder exactly, so "{ text }" with
// spaces is refused.
Status check_prompt(const std::string& prompt) {
  if (!prompt.empty() && prompt.find("{text}") == std::string::npos) {
    return AppError::invalid_input("the translation prompt must contain {text}");
  }
  return {};
}

// The translation fields of a patch, trimmed and normalised.
struct TranslationFields {
  std::string model;
  std::string prompt;
  std::string request;
};

// An omitted request comes out as "auto", not as empty text, which is why save compares it with
// "auto" when it tests for untouched fields.
TranslationFields translation_fields(const LlmSettingsPatch& patch) {
  return {text::trim(patch.translation_model), text::trim(patch.translation_prompt),
          normal_request(patch.translation_request)};
}

// Changes only the three translation fields; the profile's address, other models and key stay as
// they are.
void put_translation(LlmProfile& p, const TranslationFields& f) {
  p.translation_model = f.model;
  p.translation_prompt = f.prompt;
  p.translation_request = f.request;
}

}  // namespace

// The values are matched by position, so their order must follow the declaration order in
// LlmProfile. All are strings, so two swapped ones would still compile.
LlmProfile LlmProfile::from(const LlmSettings& s) {
  return LlmProfile{
      s.base_url,           s.chat_model,          s.embedding_model, s.translation_model,
      s.translation_prompt, s.translation_request, s.api_key};
}

// Resolves where a model translation goes, or gives none when the settings are disabled, the
// chosen preset has no profile, or no address or model remains after trimming.
std::optional<TranslationTarget> LlmSettings::available_translation_target() const {
  if (!enabled) return std::nullopt;
  const std::string wanted = text::trim(translation_preset);
  LlmProfile source;
  if (wanted.empty() || wanted == preset) {
    // The preset in use is read from the top-level fields, since the profile map need not hold an
    // entry for it.
    source = LlmProfile::from(*this);
  } else {
    const auto it = profiles.find(wanted);
    if (it == profiles.end()) return std::nullopt;
    source = it->second;
  }
  TranslationTarget t;
  t.base_url = text::trim(source.base_url);
  t.api_key = source.api_key;
  t.model = text::trim(source.translation_model);
  // A profile without a translation model translates with its chat model: "" and "m1" give "m1".
  if (t.model.empty()) t.model = text::trim(source.chat_model);
  t.prompt = source.translation_prompt;
  t.request = text::trim(source.translation_request);
  if (t.request.empty()) t.request = "auto";
  if (t.base_url.empty() || t.model.empty()) return std::nullopt;
  return t;
}

// Returns the first problem found, or none. Types are checked before missing fields, so
// {"enabled": "x"} reports the wrong type although other required keys are absent too. Unknown
// keys are skipped.
std::optional<std::string> check_patch(const Json& value) {
  for (const auto& [key, member] : value.items()) {
    const auto known = std::find_if(std::begin(kPatchKeys), std::end(kPatchKeys),
                                    [&key](const PatchKey& k) { return k.key == key; });
    if (known == std::end(kPatchKeys)) continue;
    std::string_view expected;
    switch (known->field) {
      case Field::kBool:
        if (!member.is_boolean()) expected = "a boolean";
        break;
      case Field::kText:
        if (!member.is_string()) expected = "a string";
        break;
      case Field::kTextOrNull:
        if (!member.is_string() && !member.is_null()) expected = "a string";
        break;
      case Field::kNumber:
        if (!member.is_number()) expected = "a number";
        break;
    }
    // `expected` stays empty when the member fits its row, so non-empty text marks the mismatch.
    if (!expected.empty()) {
      return invalid_type_message(member, expected);
    }
  }
  for (const PatchKey& k : kPatchKeys) {
    if (k.required && !value.contains(k.key)) {
      return "missing field `" + std::string(k.key) + "`";
    }
  }
  return std::nullopt;
}

LlmSettingsPatch patch_from_json(const Json& v) {
  LlmSettingsPatch p;
  // value() gives the default only for a missing key and throws for a wrong type, so check_patch
  // has to accept the JSON first; the same holds for "strict".
  p.enabled = v.value("enabled", false);
  p.preset = text_or_empty(v, "preset");
  p.base_url = text_or_empty(v, "baseUrl");
  p.chat_model = text_or_empty(v, "chatModel");
  p.embedding_model = text_or_empty(v, "embeddingModel");
  p.translation_model = text_or_empty(v, "translationModel");
  p.translation_prompt = text_or_empty(v, "translationPrompt");
  p.translation_request = text_or_empty(v, "translationRequest");
  // The key has three states: absent or null leaves `api_key` unset and save keeps the old key, ""
  // clears it, and other text replaces it.
  if (const auto it = v.find("apiKey"); it != v.end() && it->is_string()) {
    p.api_key = it->get<std::string>();
  }
  p.translation_provider = text_or_empty(v, "translationProvider");
  p.translation_preset = text_or_empty(v, "translationPreset");
  p.strict = v.value("strict", true);
  p.answer_language = text_or_empty(v, "answerLanguage");
  if (const auto it = v.find("temperature"); it != v.end() && it->is_number()) {
    p.temperature = it->get<double>();
  }
  return p;
}

Json view_json(const LlmSettings& s) {
  // The translation fields shown are those of the profile that translation reads, so that the
  // screen edits what the core uses; a preset never set up shows them empty.
  const std::string source = translation_source(s.preset, s.translation_preset);
  LlmProfile translation;
  if (source == s.preset) {
    translation = LlmProfile::from(s);
  } else if (const auto it = s.profiles.find(source); it != s.profiles.end()) {
    translation = it->second;
  }
  Json o = Json::object();
  o["enabled"] = s.enabled;
  o["preset"] = s.preset;
  o["baseUrl"] = s.base_url;
  o["chatModel"] = s.chat_model;
  o["embeddingModel"] = s.embedding_model;
  o["translationModel"] = translation.translation_model;
  o["translationPrompt"] = translation.translation_prompt;
  o["translationRequest"] = translation.translation_request;
  // The screen learns only whether a key exists, not the key itself.
  o["hasApiKey"] = !s.api_key.empty();
  o["translationProvider"] = s.translation_provider;
  o["translationPreset"] = s.translation_preset;
  o["strict"] = s.strict;
  o["answerLanguage"] = s.answer_language;
  o["temperature"] = shortest_double(s.temperature);
  // Where a model translation goes (also the fallback when the web service refuses).
  if (const auto target = s.available_translation_target()) {
    o["translationTarget"] = Json{{"baseUrl", target->base_url}, {"model", target->model}};
  } else {
    o["translationTarget"] = nullptr;
  }
  return o;
}

// Unlike view_json, this writes the translation fields of the preset in use, because those of
// other presets are written with their own profiles.
Result<std::string> file_text(const LlmSettings& s) {
  Json o = Json::object();
  o["enabled"] = s.enabled;
  o["preset"] = s.preset;
  o["baseUrl"] = s.base_url;
  o["chatModel"] = s.chat_model;
  o["embeddingModel"] = s.embedding_model;
  o["translationModel"] = s.translation_model;
  o["translationPrompt"] = s.translation_prompt;
  o["translationRequest"] = s.translation_request;
  o["apiKey"] = "";
  o["translationProvider"] = s.translation_provider;
  o["translationPreset"] = s.translation_preset;
  o["strict"] = s.strict;
  o["answerLanguage"] = s.answer_language;
  o["temperature"] = shortest_double(s.temperature);
  Json profiles = Json::object();
  for (const auto& [id, p] : s.profiles) profiles[id] = profile_json(p);
  o["profiles"] = std::move(profiles);
  // dump() throws when a string is not valid UTF-8; the failure becomes an ordinary error so that
  // save can return it.
  try {
    return o.dump(2);
  } catch (const Json::exception& e) {
    return AppError::invalid_input("could not encode settings: " + json_error_text(e));
  }
}

LlmSettings load(const std::filesystem::path& data_dir, CredentialStore& store) {
  return load_state(data_dir, store).settings;
}

LlmSettings load(const std::filesystem::path& data_dir) {
  return load(data_dir, *credential_store());
}

Result<LlmSettings> save(const std::filesystem::path& data_dir, const LlmSettingsPatch& patch,
                         CredentialStore& store) {
  // The state is read afresh, so the patch is merged with what the file and the store hold now.
  // After an unparseable file, `current` is the defaults.
  Loaded loaded = load_state(data_dir, store);
  const LlmSettings& current = loaded.settings;

  auto profiles = current.profiles;
  // Records the preset in use before any switch, so its address, models and key can be restored
  // when the user comes back to it.
  profiles[current.preset] = LlmProfile::from(current);

  LlmSettings next;
  next.preset = text::trim(patch.preset);
  // The patch's translation fields are what the screen showed of the translation preset's
  // profile; they apply to that profile, and only while the patch keeps the same one.
  const std::string source = translation_source(next.preset, patch.translation_preset);
  // If the preset changes from "a" to "b" with an empty translation preset, the source moves from
  // "a" to "b", so this is false and the fields shown for "a" are not written into "b".
  const bool same_source = source == translation_source(current.preset, current.translation_preset);
  const TranslationFields translation = translation_fields(patch);
  if (next.preset == current.preset) {
    next.base_url = text::trim(patch.base_url);
    next.chat_model = text::trim(patch.chat_model);
    next.embedding_model = text::trim(patch.embedding_model);
    next.translation_model = current.translation_model;
    next.translation_prompt = current.translation_prompt;
    next.translation_request = current.translation_request;
    // When translation reads another preset, the patch's fields belong to that one, and the values
    // kept from `current` just above must stand.
    if (same_source && source == next.preset) {
      next.translation_model = translation.model;
      next.translation_prompt = translation.prompt;
      next.translation_request = translation.request;
    }
    next.api_key = text::trim(patch.api_key ? *patch.api_key : current.api_key);
  } else {
    // On a switch to a known preset its stored values win, and the address and models in the
    // patch, which may still be those of the previous preset, are ignored.
    if (const auto it = profiles.find(next.preset); it != profiles.end()) {
      const LlmProfile& p = it->second;
      next.base_url = p.base_url;
      next.chat_model = p.chat_model;
      next.embedding_model = p.embedding_model;
      next.translation_model = p.translation_model;
      next.translation_prompt = p.translation_prompt;
      next.translation_request = p.translation_request;
      next.api_key = p.api_key;
    } else {
      // A preset not seen before takes only its address from the patch. The rest is cleared, so
      // the previous preset's models and key do not carry over.
      next.base_url = text::trim(patch.base_url);
      next.chat_model.clear();
      next.embedding_model.clear();
      next.translation_model.clear();
      next.translation_prompt.clear();
      next.translation_request.clear();
      next.api_key.clear();
    }
    // A key sent along with a switch belongs to the new preset, so it replaces the one restored or
    // cleared above.
    if (patch.api_key) next.api_key = text::trim(*patch.api_key);
  }

  // Tests the merged address, which after a switch may come from the stored profile. Disabled
  // settings may be saved without one.
  if (patch.enabled && next.base_url.empty()) {
    return AppError::invalid_input("a base URL is required");
  }
  next.translation_provider =
      text::trim(patch.translation_provider) == "model" ? "model" : "google";
  // This also covers a prompt restored from a profile, so a stored prompt without {text} stops the
  // save.
  APP_TRY(check_prompt(next.translation_prompt));
  // Another preset's profile takes the translation fields; one never set up has no endpoint
  // to translate with, so only the empty fields are accepted for it.
  const bool to_profile = same_source && source != next.preset;
  if (to_profile) {
    APP_TRY(check_prompt(translation.prompt));
    const bool empty =
        translation.model.empty() && translation.prompt.empty() && translation.request == "auto";
    if (!profiles.contains(source) && !empty) {
      return AppError::invalid_input(source + " has not been set up under Assistant yet");
    }
  }
  next.translation_preset = text::trim(patch.translation_preset);
  next.answer_language = text::trim(patch.answer_language);
  // 3.5 becomes 2 and -1 becomes 0.
  next.temperature = std::clamp(to_float(patch.temperature), 0.0f, 2.0f);
  next.enabled = patch.enabled;
  next.strict = patch.strict;
  // `profiles` is moved from here on, so the lookups in it must stay above this line.
  next.profiles = std::move(profiles);
  // Must follow the last change to the top-level fields, since the entry is a copy of them.
  next.profiles[next.preset] = LlmProfile::from(next);
  if (to_profile) {
    // A preset never set up is not created here; the check above let it through only with empty
    // fields.
    if (const auto it = next.profiles.find(source); it != next.profiles.end()) {
      put_translation(it->second, translation);
    }
  }

  // Encoding comes before any write, so text that cannot be encoded leaves both the store and the
  // file unchanged.
  APP_ASSIGN(const std::string content, file_text(next));

  // Keys first: a failure leaves llm.json as it was.
  for (const auto& [id, profile] : next.profiles) {
    const std::string& key = profile.api_key;
    const bool set_by_patch = patch.api_key.has_value() && id == next.preset;
    // An entry the load did not read (no store, a locked one, a preset never looked up) is
    // never removed unless the user cleared that key now.
    if (key.empty() && !set_by_patch && !loaded.read_from_store.contains(id)) continue;
    // A store that cannot be read counts as holding no entry, and a missing entry as empty:
    // clearing a key nobody can read changes nothing there.
    auto entry = store.read(id);
    // Only a real difference is written. A key that came from the file while the store had none
    // differs from "", so this is where it moves into the store.
    if ((entry ? entry->value_or("") : std::string()) == key) continue;
    Status written = key.empty() ? store.remove(id) : store.write(id, key);
    if (!written) return std::move(written).error();
  }

  const auto path = data_dir / kFileName;
  std::optional<std::filesystem::path> aside;
  // The old content was not merged into `next`, so it is kept beside the new file instead of being
  // overwritten.
  if (loaded.unparseable) aside = data_dir / (std::string(kFileName) + ".unreadable");
  APP_TRY(replace_file(path, content, aside));
  return next;
}

Result<LlmSettings> save(const std::filesystem::path& data_dir, const LlmSettingsPatch& patch) {
  return save(data_dir, patch, *credential_store());
}

}  // namespace app_lib::llm::settings
