#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../json.h"
#include "provider.h"

// Texts to vectors through the service's embeddings endpoint.
namespace app_lib::llm::provider {

enum class TextRole { kQuestion, kPassage };

using Vector = std::vector<float>;

// The strings to send: E5-family models get "query: " or "passage: " before each text.
std::vector<std::string> prepare(std::string_view model, TextRole role,
                                 const std::vector<std::string>& texts);

// The vectors of a reply, one per text asked for, in the order of the texts.
Result<std::vector<Vector>> parse_embeddings(const Json& reply, size_t expected);

// The model whose vectors count: the settings' embedding model, trimmed, while the assistant is
// enabled; empty otherwise.
std::string embedding_model_in_use(const settings::LlmSettings& s);

// The first part of `text` that is at most `max_bytes` long: cut after the last whole word that
// fits (at a character boundary when the second half of that length holds no blank), without
// the white space before the cut. `text` itself when it fits.
std::string first_part(std::string_view text, size_t max_bytes);

// What one embedding run learns of the service's input limit from its refusals, so that later
// inputs are cut before they are sent: the limit in tokens and the fewest bytes per token
// measured in a refused input.
class InputLimit {
 public:
  // Share of the measured length an input is cut to, for texts that tokenise more densely than
  // the one measured.
  static constexpr double kMargin = 0.9;

  // Learns from the refusal of an input `sent_bytes` long; answers the length to cut that input
  // to before it is sent again (about limit / tokens of it, with the margin; always shorter).
  size_t learn(size_t sent_bytes, const InputTooLarge& refusal);
  // The service's limit in tokens; 0 before a refusal named it.
  uint64_t tokens() const { return tokens_; }
  // The length up to which a text is sent whole; none before a refusal named the limit.
  std::optional<size_t> max_bytes() const;

 private:
  uint64_t tokens_ = 0;
  double bytes_per_token_ = 0;
};

// One request for all `texts`. Fails with "no embedding model is selected" unless the
// assistant is enabled and names an embedding model.
Result<std::vector<Vector>> embed(const settings::LlmSettings& s,
                                  const std::vector<std::string>& texts, TextRole role,
                                  const Limits& limits = {});

}  // namespace app_lib::llm::provider
