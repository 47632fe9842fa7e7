#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../json.h"

namespace app_lib::llm {

// One passage of a source as retrieved and cited: a stored chunk, or neighbours joined.
struct Passage {
  std::string chunk_id;
  std::string document_id;
  std::string title;  // the document's
  std::optional<std::string> heading;
  int64_t page_start = 0;
  int64_t page_end = 0;
  std::string text;
  int64_t ord = 0;
};

Json to_json(const Passage& passage);

}  // namespace app_lib::llm
