#pragma once

#include <filesystem>

namespace app_lib::shell {

// The variable that makes the web process paint pages on the CPU instead of through GL.
inline constexpr char kCpuPaintingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True iff `dri_dir` holds a GPU render node (renderD*) this process may open for reading
// and writing.
bool has_gpu_render_node(const std::filesystem::path& dri_dir);

// Without a usable GPU, GL is emulated on the CPU: every shader is compiled there on first use
// and the GPU caches live in main memory, so pages paint faster and smaller on the CPU. Sets
// the variable for the web processes to inherit unless it is set already. Call it before the
// first web view is created.
void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace app_lib::shell
