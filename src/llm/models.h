#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "../json.h"
#include "provider.h"

// The models an endpoint offers.
namespace app_lib::llm::provider {

enum class ModelKind { kChat, kEmbedding, kUnknown };

struct ModelInfo {
  std::string id;
  ModelKind kind = ModelKind::kUnknown;
  std::optional<uint32_t> context;
  std::optional<double> input_price;   // per million prompt tokens
  std::optional<double> output_price;  // per million completion tokens
  bool reasons_by_default = false;
};

Json to_json(const ModelInfo& m);

// Reads the body of GET /models. On failure returns the decoder's description, e.g.
// "missing field `id`".
std::variant<std::vector<ModelInfo>, std::string> parse_models(std::string_view body);

// GET {base}/models, with `output_modalities` when a modality is given.
Result<std::vector<ModelInfo>> fetch_models(const settings::LlmSettings& s,
                                            std::optional<std::string_view> modality,
                                            const Limits& limits = {});

// Appends to `first` each entry of `second` whose id `first` does not hold.
void merge(std::vector<ModelInfo>& first, const std::vector<ModelInfo>& second);

// Every model, also the embedding models of providers that list them apart, ordered by id.
Result<std::vector<ModelInfo>> list_models(const settings::LlmSettings& s,
                                           const Limits& limits = {});

}  // namespace app_lib::llm::provider
