/*
 * Chooses CPU painting through an environment variable when no render node can be opened.
 */
#include "shell/painting.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace app_lib::shell {

namespace fs = std::filesystem;

bool has_gpu_render_node(const fs::path& dri_dir) {
  std::error_code ec;
  // A missing folder sets ec, so the loop never runs and the answer is no GPU.
  for (fs::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD") &&
        access(it->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

void prefer_cpu_painting_without_gpu(const fs::path& dri_dir) {
  // Any existing value, even an empty one, is kept.
  if (std::getenv(kCpuPaintingVariable) != nullptr || has_gpu_render_node(dri_dir)) return;
  setenv(kCpuPaintingVariable, "1", 0);
}

}  // namespace app_lib::shell
