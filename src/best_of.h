#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace app_lib {

// Keeps `candidate` when it is among the best `limit` offered so far. `heap` holds them with the
// worst on top; `better` must be a strict order. std::sort_heap with `better` then puts them best
// first.
template <typename T, typename Better>
bool keep_best(std::vector<T>& heap, size_t limit, const T& candidate, Better better) {
  if (heap.size() < limit) {
    heap.push_back(candidate);
    std::push_heap(heap.begin(), heap.end(), better);
    return true;
  }
  if (heap.empty() || !better(candidate, heap.front())) return false;
  std::pop_heap(heap.begin(), heap.end(), better);
  heap.back() = candidate;
  std::push_heap(heap.begin(), heap.end(), better);
  return true;
}

}  // namespace app_lib
