#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::shell {

// One front-end file compiled into the executable, gzip-compressed.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/app.js"
  std::string_view mime;
  const unsigned char* gz;
  size_t gz_size;
  size_t size;  // unpacked
};

// Generated at build time from ui/dist (or the stand-in page), sorted by path.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

std::span<const EmbeddedFile> embedded_files();

// The file served for a request path: "/" and "" map to "/index.html". nullptr when none.
const EmbeddedFile* find_embedded(std::string_view request_path);

// The file's bytes; nullopt when the stored gzip data is damaged.
std::optional<std::string> unpack(const EmbeddedFile& file);

// Inflates a whole gzip stream; nullopt when it is not one.
std::optional<std::string> gunzip(std::string_view gz, size_t size_hint = 0);

}  // namespace app_lib::shell
