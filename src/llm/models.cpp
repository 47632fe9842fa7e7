/*
 * Fetches the service's model list, reads it strictly and merges a second listing of embedding
 * models into it. While the body is parsed, DuplicateFinder watches the parser's events for
 * repeated members; parse_models then checks the outer shape and has read_entry turn each element
 * into a ModelInfo. The readers return a variant whose string alternative is an error message,
 * which fetch_models wraps into a model error. The first error rejects the whole list.
 */
#include "models.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <variant>

#include "../log.h"
#include "json_errors.h"

namespace app_lib::llm::provider {
namespace {

constexpr std::string_view kLogTarget = "app_lib::llm::provider";

std::string_view kind_name(ModelKind k) {
  switch (k) {
    case ModelKind::kChat:
      return "chat";
    case ModelKind::kEmbedding:
      return "embedding";
    case ModelKind::kUnknown:
      return "unknown";
  }
  return "unknown";
}

// A decimal number: optional sign, digits with an optional fraction, optional exponent.
std::optional<double> parse_decimal(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." does not.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  // The whole string must have been used. This refuses forms that strtod alone would take, such as
  // "inf", "0x10" or a leading space.
  if (i != s.size()) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// Finds a member that the list reads given twice in one object, by the path of its object:
// "" the reply, "data[]" an entry, "data[].architecture" and so on.
class DuplicateFinder {
 public:
  // Called by the parser for each event; returning true keeps every parsed value, so the finder
  // only observes. One Level is pushed per open object or array and popped at its end, so levels_
  // mirrors the nesting.
  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // The path is worked out while the parent is still on top of the stack, since it depends
        // on the parent's current key.
        levels_.push_back({true, child_path(), {}, {}});
        break;
      case Json::parse_event_t::array_start:
        levels_.push_back({false, child_path(), {}, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels_.pop_back();
        break;
      case Json::parse_event_t::key: {
        Level& top = levels_.back();
        top.key = parsed.get<std::string>();
        // The insertion fails when the object already had this key. Only the first such member is
        // kept for the message, and repeats of members that are not read are ignored.
        if (!top.keys.insert(top.key).second && read_member(top.path, top.key) &&
            duplicate_.empty()) {
          duplicate_ = top.key;
        }
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }
  const std::string& duplicate() const { return duplicate_; }

 private:
  struct Level {
    bool object;
    std::string path;
    // The key read last, which names the value that follows it.
    std::string key;
    std::set<std::string> keys;
  };

  // Path of a container about to open. For {"data":[{"pricing":{}}]} the calls give "", "data",
  // "data[]" and "data[].pricing" in turn.
  std::string child_path() const {
    if (levels_.empty()) return "";
    const Level& top = levels_.back();
    if (!top.object) return top.path + "[]";
    return top.path.empty() ? top.key : top.path + "." + top.key;
  }

  // Must list the same members that parse_models and read_entry look up; one added there but not
  // here could be repeated without an error.
  static bool read_member(const std::string& path, const std::string& key) {
    if (path.empty()) return key == "data";
    if (path == "data[]") {
      return key == "id" || key == "architecture" || key == "pricing" || key == "context_length" ||
             key == "reasoning";
    }
    if (path == "data[].architecture") return key == "output_modalities";
    if (path == "data[].pricing") return key == "prompt" || key == "completion";
    if (path == "data[].reasoning") return key == "mandatory" || key == "default_enabled";
    return false;
  }

  std::vector<Level> levels_;
  std::string duplicate_;
};

std::string invalid_type(const Json& v, std::string_view expected) {
  return invalid_type_message(v, expected);
}

// Reads an optional price member: absent or null gives none; a string that is not a decimal
// gives none too.
std::variant<std::optional<double>, std::string> read_price(const Json& pricing,
                                                            std::string_view key) {
  const auto it = pricing.find(key);
  if (it == pricing.end() || it->is_null()) return std::optional<double>();
  if (!it->is_string()) return invalid_type(*it, "a string");
  const auto per_token = parse_decimal(it->get<std::string>());
  if (!per_token) return std::optional<double>();
  // Prices arrive per token and are kept per million tokens: "0.0000025" becomes 2.5.
  return std::optional<double>(*per_token * 1'000'000.0);
}

// Only id is required. The other members may be absent or null and then leave the ModelInfo
// defaults, but one of the wrong type is an error.
std::variant<ModelInfo, std::string> read_entry(const Json& e) {
  if (!e.is_object()) return invalid_type(e, "struct ModelEntry");
  ModelInfo m;
  const auto id = e.find("id");
  if (id == e.end()) return std::string("missing field `id`");
  if (!id->is_string()) return invalid_type(*id, "a string");
  m.id = id->get<std::string>();

  if (const auto a = e.find("architecture"); a != e.end() && !a->is_null()) {
    if (!a->is_object()) return invalid_type(*a, "struct Architecture");
    std::vector<std::string> modalities;
    if (const auto om = a->find("output_modalities"); om != a->end()) {
      if (!om->is_array()) return invalid_type(*om, "a sequence");
      for (const Json& item : *om) {
        if (!item.is_string()) return invalid_type(item, "a string");
        modalities.push_back(item.get<std::string>());
      }
    }
    if (!modalities.empty()) {
      // One embedding modality is enough, so ["text", "embeddings"] gives an embedding model. An
      // absent or empty list leaves the kind at its default.
      const bool embedding = std::any_of(modalities.begin(), modalities.end(), [](const auto& x) {
        return x == "embedding" || x == "embeddings";
      });
      m.kind = embedding ? ModelKind::kEmbedding : ModelKind::kChat;
    }
  }
  if (const auto p = e.find("pricing"); p != e.end() && !p->is_null()) {
    if (!p->is_object()) return invalid_type(*p, "struct Pricing");
    auto input = read_price(*p, "prompt");
    // The error must be returned before std::get below, which throws when the variant holds the
    // message.
    if (auto* err = std::get_if<std::string>(&input)) return *err;
    auto output = read_price(*p, "completion");
    if (auto* err = std::get_if<std::string>(&output)) return *err;
    m.input_price = std::get<std::optional<double>>(input);
    m.output_price = std::get<std::optional<double>>(output);
  }
  if (const auto c = e.find("context_length"); c != e.end() && !c->is_null()) {
    // 128000 is accepted. Integers that do not fit, such as -1 or 4294967296, are reported as a
    // wrong value, and fractions or strings as a wrong type.
    if (c->is_number_unsigned() && c->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
      m.context = static_cast<uint32_t>(c->get<uint64_t>());
    } else if (c->is_number_integer() || c->is_number_unsigned()) {
      return invalid_value_message(*c, "u32");
    } else {
      return invalid_type(*c, "u32");
    }
  }
  if (const auto r = e.find("reasoning"); r != e.end() && !r->is_null()) {
    if (!r->is_object()) return invalid_type(*r, "struct Reasoning");
    bool any = false;
    // Either flag being true is enough, and absent flags count as false. Unlike a null
    // "reasoning", a null flag is a type error.
    for (const char* key : {"mandatory", "default_enabled"}) {
      const auto flag = r->find(key);
      if (flag == r->end()) continue;
      if (!flag->is_boolean()) return invalid_type(*flag, "a boolean");
      any = any || flag->get<bool>();
    }
    m.reasons_by_default = any;
  }
  return m;
}

}  // namespace

Json to_json(const ModelInfo& m) {
  Json o = Json::object();
  o["id"] = m.id;
  o["kind"] = kind_name(m.kind);
  // Optional numbers without a value are written as null, so the member is present in every
  // object.
  o["context"] = json_or_null(m.context);
  o["inputPrice"] = json_or_null(m.input_price);
  o["outputPrice"] = json_or_null(m.output_price);
  o["reasonsByDefault"] = m.reasons_by_default;
  return o;
}

std::variant<std::vector<ModelInfo>, std::string> parse_models(std::string_view body) {
  DuplicateFinder duplicates;
  Json root;
  try {
    // Passed by reference because the parser stores its callback by value; a copy would collect
    // the duplicates and leave this finder empty.
    root = Json::parse(body, std::ref(duplicates));
  } catch (const Json::exception& e) {
    return json_error_text(e);
  }
  // Has to come from the finder, since the parsed object keeps just one value per name. A syntax
  // error is reported ahead of a duplicate.
  if (!duplicates.duplicate().empty()) {
    return "duplicate field `" + duplicates.duplicate() + "`";
  }
  if (!root.is_object()) return invalid_type(root, "struct ModelsPayload");
  const auto data = root.find("data");
  if (data == root.end()) return std::string("missing field `data`");
  if (!data->is_array()) return invalid_type(*data, "a sequence");
  std::vector<ModelInfo> out;
  out.reserve(data->size());
  for (const Json& entry : *data) {
    auto m = read_entry(entry);
    if (auto* err = std::get_if<std::string>(&m)) return *err;
    out.push_back(std::get<ModelInfo>(std::move(m)));
  }
  return out;
}

Result<std::vector<ModelInfo>> fetch_models(const settings::LlmSettings& s,
                                            std::optional<std::string_view> modality,
                                            const Limits& limits) {
  APP_ASSIGN(Url url, endpoint(s.base_url, "/models"));
  if (modality) url.append_query_pair("output_modalities", *modality);
  APP_ASSIGN(const Reply reply, send(url, s, std::nullopt, limits));
  APP_TRY(check_status(reply.status, reply.body));
  auto parsed = parse_models(reply.body);
  if (auto* err = std::get_if<std::string>(&parsed)) {
    return AppError::model(
        "the endpoint did not return a model list: error decoding response "
        "body: " +
        *err);
  }
  return std::get<std::vector<ModelInfo>>(std::move(parsed));
}

// Appends the models whose id first does not have yet. For an id in both lists the entry of first
// stays as it is, with its own kind and prices.
void merge(std::vector<ModelInfo>& first, const std::vector<ModelInfo>& second) {
  std::set<std::string, std::less<>> ids;
  for (const ModelInfo& m : first) ids.insert(m.id);
  for (const ModelInfo& m : second) {
    if (!ids.contains(m.id)) first.push_back(m);
  }
}

Result<std::vector<ModelInfo>> list_models(const settings::LlmSettings& s, const Limits& limits) {
  APP_ASSIGN(std::vector<ModelInfo> models, fetch_models(s, std::nullopt, limits));
  // This listing is optional: if it fails, the warning is logged and the models of the first
  // request are still returned, whereas a failure of the first request ends the call.
  auto embedding = fetch_models(s, "embeddings", limits);
  if (embedding) {
    merge(models, *embedding);
  } else {
    log::warn(kLogTarget,
              "the endpoint would not list embedding models: " + embedding.error().text());
  }
  // Compares ids byte by byte, so uppercase letters come before lowercase ones; entries with equal
  // ids keep their order.
  std::stable_sort(models.begin(), models.end(),
                   [](const ModelInfo& a, const ModelInfo& b) { return a.id < b.id; });
  return models;
}

}  // namespace app_lib::llm::provider
