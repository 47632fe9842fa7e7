/*
 * Merges two ranked id lists into one by adding up a score for each id's position in either list,
 * then sorting.
 */
#include "fusion.h"

#include <algorithm>
#include <utility>

namespace app_lib::retrieval {

std::vector<std::string> fuse(const std::vector<std::string>& keyword,
                              const std::vector<std::string>& semantic, uint64_t k) {
  std::vector<std::pair<std::string, float>> fused;
  for (const std::vector<std::string>* list : {&keyword, &semantic}) {
    for (size_t r = 0; r < list->size(); ++r) {
      // r counts from 0, so a first place adds 1/61. An id first in one list and third in the
      // other gets 1/61 + 1/63, about 0.032, ahead of one first in a single list.
      const float contribution = 1.0f / ((static_cast<float>(r) + 60.0f) + 1.0f);
      const std::string& id = (*list)[r];
      auto it = std::find_if(fused.begin(), fused.end(),
                             [&](const auto& entry) { return entry.first == id; });
      if (it == fused.end()) {
        fused.emplace_back(id, contribution);
      } else {
        it->second += contribution;
      }
    }
  }
  // Stability keeps tied ids in insertion order, keyword ids before those found only by the
  // semantic list.
  std::stable_sort(fused.begin(), fused.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < fused.size() && i < k; ++i) out.push_back(std::move(fused[i].first));
  return out;
}

}  // namespace app_lib::retrieval
