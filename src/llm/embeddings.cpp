/*
 * Turns texts into vectors with one request and checks that the reply pairs each text with exactly
 * one vector. The path runs through embed: it prefixes the texts for the model, sends them, checks
 * the status, parses the body and hands it to parse_embeddings, which restores the order of the
 * texts. Separately, first_part and InputLimit help to shorten inputs: a refusal gives a byte
 * length, and first_part cuts a text to such a length.
 */
#include "embeddings.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "../text.h"
#include "json_errors.h"

namespace app_lib::llm::provider {
namespace {

// Converting a double beyond float's range is undefined behaviour, so such values become
// infinities first: 1e39 gives +infinity, since the largest float is about 3.4e38.
float to_float(double d) {
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

std::vector<std::string> prepare(std::string_view model, TextRole role,
                                 const std::vector<std::string>& texts) {
  std::string lowered(model);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Matches anywhere in the lowercased name, so "multilingual-E5-large" gets prefixes, while a
  // name with "e5-mistral" in it is sent without them.
  const bool e5 =
      lowered.find("e5") != std::string::npos && lowered.find("e5-mistral") == std::string::npos;
  if (!e5) return texts;
  const std::string_view prefix = role == TextRole::kQuestion ? "query: " : "passage: ";
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(std::string(prefix) + t);
  return out;
}

Result<std::vector<Vector>> parse_embeddings(const Json& reply, size_t expected) {
  const auto data = reply.is_object() ? reply.find("data") : reply.end();
  if (data == reply.end() || !data->is_array()) {
    return AppError::model("the endpoint returned no embeddings");
  }
  std::vector<std::pair<uint64_t, Vector>> entries;
  entries.reserve(data->size());
  uint64_t position = 0;
  for (const Json& entry : *data) {
    const auto embedding = entry.is_object() ? entry.find("embedding") : entry.end();
    if (!entry.is_object() || embedding == entry.end() || !embedding->is_array()) {
      return AppError::model("an embedding entry carried no vector");
    }
    Vector v;
    v.reserve(embedding->size());
    for (const Json& x : *embedding) {
      if (!x.is_number()) return AppError::model("an embedding contained a non-number");
      v.push_back(to_float(x.get<double>()));
    }
    // An entry without a usable index, including a negative one, takes its place in the reply.
    uint64_t index = position;
    if (const auto i = entry.find("index"); i != entry.end() && i->is_number_unsigned()) {
      index = i->get<uint64_t>();
    }
    entries.emplace_back(index, std::move(v));
    ++position;
  }
  // Sorting lets a reply arrive in any order: indices 1, 0 end up as 0, 1. With the count checked
  // next, comparing each index with its place finds repeats and gaps: indices 0, 0 fail at the
  // second entry.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (entries.size() != expected) {
    return AppError::model("asked for " + std::to_string(expected) + " embeddings and received " +
                           std::to_string(entries.size()));
  }
  // Each text must get exactly one vector: a repeated or out-of-range index would pair
  // vectors with the wrong texts.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first != i) {
      return AppError::model("the endpoint returned embeddings with repeated or missing indices");
    }
  }
  std::vector<Vector> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.second));
  return out;
}

std::string first_part(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  // text[cut] is the first byte left out, so a blank there means a whole word ends right before
  // it. For "hello world" and 8 bytes, cut goes from 8 down to the blank at 5 and the result is
  // "hello". The read is in range because the text is longer than max_bytes.
  size_t cut = max_bytes;
  while (cut > max_bytes / 2 && !blank(text[cut])) --cut;
  if (cut <= max_bytes / 2) {
    // No word ends in reach: cut before the character that starts past the length.
    cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  while (cut > 0 && blank(text[cut - 1])) --cut;
  return std::string(text.substr(0, cut));
}

// Scales the refused length by limit / tokens and the margin: 4000 bytes counted as 1000 tokens
// against a limit of 500 give 4000 * 500 / 1000 * 0.9 = 1800. The cap at sent_bytes - 1 makes each
// retry shorter even when the scaled length would not be.
size_t InputLimit::learn(size_t sent_bytes, const InputTooLarge& refusal) {
  const double tokens = static_cast<double>(refusal.tokens);
  const double measured = static_cast<double>(sent_bytes) / tokens;
  // Zero tokens_ marks the first refusal, so this must run before tokens_ is set. Later refusals
  // can only lower the ratio.
  bytes_per_token_ = tokens_ == 0 ? measured : std::min(bytes_per_token_, measured);
  tokens_ = refusal.limit;
  const double next =
      static_cast<double>(sent_bytes) * static_cast<double>(refusal.limit) / tokens * kMargin;
  return std::min(static_cast<size_t>(next), sent_bytes > 0 ? sent_bytes - 1 : 0);
}

std::optional<size_t> InputLimit::max_bytes() const {
  if (tokens_ == 0) return std::nullopt;
  return static_cast<size_t>(static_cast<double>(tokens_) * bytes_per_token_ * kMargin);
}

std::string embedding_model_in_use(const settings::LlmSettings& s) {
  return s.enabled ? text::trim(s.embedding_model) : std::string();
}

Result<std::vector<Vector>> embed(const settings::LlmSettings& s,
                                  const std::vector<std::string>& texts, TextRole role,
                                  const Limits& limits) {
  const std::string model = embedding_model_in_use(s);
  // Tested before the empty list, so a missing model is an error even when there is nothing to
  // embed.
  if (model.empty()) return AppError::model("no embedding model is selected");
  if (texts.empty()) return std::vector<Vector>();
  APP_ASSIGN(const Url url, endpoint(s.base_url, "/embeddings"));

  nlohmann::json body = nlohmann::json::object();
  body["input"] = prepare(model, role, texts);
  body["model"] = model;
  APP_ASSIGN(
      const Reply reply,
      send(url, s, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), limits));
  APP_TRY(check_status(reply.status, reply.body));
  Json value;
  try {
    value = Json::parse(reply.body);
  } catch (const Json::exception& e) {
    return AppError::model("unreadable embedding response: " + json_error_text(e));
  }
  return parse_embeddings(value, texts.size());
}

}  // namespace app_lib::llm::provider
