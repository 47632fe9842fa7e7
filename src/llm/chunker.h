#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cuts the text of a source's reading units into overlapping passages of whole sentences.
namespace app_lib::llm {

// Sizes in characters (code points).
inline constexpr size_t kMaxUnitChars = 1000;
inline constexpr size_t kChunkChars = 1599;  // a chunk takes units until its size exceeds this
inline constexpr size_t kOverlapChars = 300;

struct Page {
  std::string text;
  std::optional<std::string> heading;
  int64_t page = 0;
  bool chapter_start = false;
};

struct Chunk {
  std::string text;
  std::optional<std::string> heading;
  int64_t page_start = 0;
  int64_t page_end = 0;
};

// Passages in reading order; blank input gives none. Never runs across a chapter start.
std::vector<Chunk> chunk_pages(std::vector<Page> pages);

}  // namespace app_lib::llm
