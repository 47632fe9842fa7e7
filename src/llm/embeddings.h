#pragma once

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

// One request for all `texts`. Fails with "no embedding model is selected" unless the
// assistant is enabled and names an embedding model.
Result<std::vector<Vector>> embed(const settings::LlmSettings& s,
                                  const std::vector<std::string>& texts, TextRole role,
                                  const Limits& limits = {});

}  // namespace app_lib::llm::provider
