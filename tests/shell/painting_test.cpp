/*
 * Checks the choice between GPU and CPU painting. A device folder is searched for a render node,
 * and when there is none an environment variable is set, unless it already has a value. Temporary
 * folders stand in for the device folder.
 */
#include "shell/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

void touch(const fs::path& p) {
  std::ofstream(p).put('\0');
}

// Gives an unset variable its own text, so it cannot be mistaken for an empty one.
std::string painting_variable() {
  const char* value = std::getenv(kCpuPaintingVariable);
  return value != nullptr ? value : "(unset)";
}

TEST(Painting, ARenderNodeTheProcessMayOpenIsAGpu) {
  TempDir dir;
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
  EXPECT_FALSE(has_gpu_render_node(dir.path() / "missing"));
  // A display node alone does not render.
  touch(dir.path() / "card0");
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
  touch(dir.path() / "renderD128");
  EXPECT_TRUE(has_gpu_render_node(dir.path()));
}

TEST(Painting, WithoutAGpuPagesPaintOnTheCpuUnlessTheUserChoseOtherwise) {
  TempDir no_gpu;
  TempDir gpu;
  touch(gpu.path() / "renderD128");
  struct Case {
    const char* before;
    const fs::path* dri;
    std::string after;
  };
  // A null `before` means the variable starts unset. The last two rows show that an existing value
  // wins, whichever folder is given.
  const Case cases[] = {
      {nullptr, &no_gpu.path(), "1"},
      {nullptr, &gpu.path(), "(unset)"},
      {"0", &no_gpu.path(), "0"},
      {"1", &gpu.path(), "1"},
  };
  for (const Case& c : cases) {
    ScopedEnv env(kCpuPaintingVariable, c.before);
    prefer_cpu_painting_without_gpu(*c.dri);
    EXPECT_EQ(painting_variable(), c.after) << (c.before ? c.before : "unset") << " " << *c.dri;
  }
}

}  // namespace
}  // namespace app_lib::shell
