#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "bench_core.h"
#include "db/open.h"

namespace {

namespace stdfs = std::filesystem;

using app_lib::bench::fresh_dir;
using app_lib::bench::seconds_since;

// The yardstick written with libzip directly: every file added by path, Deflate at level 6.
bool libzip_level6(const stdfs::path& data, const stdfs::path& out) {
  int err = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) return false;
  std::vector<std::pair<stdfs::path, std::string>> files = {
      {data / "kestrovan.db", "kestrovan.db"}};
  for (const auto& e : stdfs::directory_iterator(data / "documents")) {
    files.emplace_back(e.path(), "documents/" + e.path().filename().string());
  }
  for (const auto& [path, name] : files) {
    zip_source_t* src = zip_source_file(za, path.c_str(), 0, -1);
    const zip_int64_t idx = src == nullptr ? -1 : zip_file_add(za, name.c_str(), src, 0);
    if (idx < 0 ||
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6) != 0) {
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

// 1 GiB of documents (64 files of 16 MiB, each half noise and half repetitive text, as book
// files mix compressed streams with plain text). The export is timed against `zip -r` of the
// same folder (the same Deflate level) in the same iteration; `ratio` is export / zip
// (target: at most 1.3) and against libzip itself at level 6 (`libzip6_ratio`, target: at most
// 1.1). KESTROVAN_BACKUP_BENCH_MIB sets a smaller total for a quick run.
void BM_ExportBackupVsZipR(benchmark::State& state) {
  size_t total_mib = 1024;
  if (const char* env = std::getenv("KESTROVAN_BACKUP_BENCH_MIB")) total_mib = std::stoul(env);
  constexpr size_t kFileMib = 16;
  const stdfs::path dir = fresh_dir("backup");
  const stdfs::path data = dir / "data";
  stdfs::create_directories(data / "documents");
  {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> noise(1 << 16);  // 512 KiB
    std::string text;
    while (text.size() < noise.size() * sizeof(uint64_t)) {
      text += "The reader marks a passage and writes a note beside it. " +
              std::to_string(text.size()) + "\n";
    }
    text.resize(noise.size() * sizeof(uint64_t));
    for (size_t f = 0; f * kFileMib < total_mib; ++f) {
      std::ofstream out(data / "documents" / ("book-" + std::to_string(f) + ".pdf"),
                        std::ios::binary);
      for (size_t half_mib = 0; half_mib < kFileMib * 2; ++half_mib) {
        if (half_mib % 2 == 0) {
          for (auto& v : noise) v = rng();
          out.write(reinterpret_cast<const char*>(noise.data()),
                    static_cast<std::streamsize>(noise.size() * sizeof(uint64_t)));
        } else {
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
      }
    }
  }
  auto conn = app_lib::db::open((data / "kestrovan.db").string());
  if (!conn) {
    state.SkipWithError(conn.error().text().c_str());
    return;
  }
  double export_total = 0;
  double zip_total = 0;
  double libzip_total = 0;
  for (auto _ : state) {
    // Start both runs with the generated files written out and no dirty pages pending.
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const app_lib::Status done = app_lib::backup::export_archive(*conn, data, dir / "backup.zip");
    const double export_s = seconds_since(start);
    if (!done) {
      state.SkipWithError(done.error().text().c_str());
      break;
    }
    ::sync();
    const auto zip_start = std::chrono::steady_clock::now();
    const std::string cmd = "cd '" + data.string() + "' && zip -q -r '" +
                            (dir / "zip-r.zip").string() + "' kestrovan.db documents";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("zip -r failed (is the zip package installed?)");
      break;
    }
    const double zip_s = seconds_since(zip_start);
    stdfs::remove(dir / "zip-r.zip");
    ::sync();
    const auto libzip_start = std::chrono::steady_clock::now();
    if (!libzip_level6(data, dir / "libzip6.zip")) {
      state.SkipWithError("libzip level 6 yardstick failed");
      break;
    }
    libzip_total += seconds_since(libzip_start);
    stdfs::remove(dir / "libzip6.zip");
    state.SetIterationTime(export_s);
    export_total += export_s;
    zip_total += zip_s;
  }
  state.counters["zip_r_s"] = zip_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = zip_total > 0 ? export_total / zip_total : 0;
  state.counters["libzip6_s"] = libzip_total / static_cast<double>(state.iterations());
  state.counters["libzip6_ratio"] = libzip_total > 0 ? export_total / libzip_total : 0;
  state.counters["MiB"] = static_cast<double>(total_mib);
  conn = app_lib::AppError::io("closed");
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}
BENCHMARK(BM_ExportBackupVsZipR)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
