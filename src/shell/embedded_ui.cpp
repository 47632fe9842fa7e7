/*
 * Finds front-end files in a table compiled into the program and unpacks them with zlib. The
 * lookup is a binary search, so the table must be sorted by path. unpack inflates an entry through
 * gunzip and accepts the result if its length matches the recorded size.
 */
#include "embedded_ui.h"

#include <zlib.h>

#include <algorithm>

namespace app_lib::shell {

std::span<const EmbeddedFile> embedded_files() {
  return {kEmbeddedFiles, kEmbeddedFileCount};
}

const EmbeddedFile* find_embedded(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const auto files = embedded_files();
  const auto it =
      std::lower_bound(files.begin(), files.end(), request_path,
                       [](const EmbeddedFile& f, std::string_view path) { return f.path < path; });
  // The search stops at the first path not below the request, which may belong to another file.
  if (it == files.end() || it->path != request_path) return nullptr;
  return &*it;
}

std::optional<std::string> gunzip(std::string_view gz, size_t size_hint) {
  z_stream s{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip wrapper.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  out.resize(size_hint > 0 ? size_hint : gz.size() * 4 + 64);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  s.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (true) {
    if (s.total_out == out.size()) out.resize(out.size() * 2 + 64);
    // Set anew on each pass, since a resize may have moved the buffer.
    s.next_out = reinterpret_cast<Bytef*>(out.data() + s.total_out);
    s.avail_out = static_cast<uInt>(out.size() - s.total_out);
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR only means "grow the output" when the output was full; otherwise the
    // input ended before the stream did.
    if (rc == Z_BUF_ERROR && s.avail_out == 0) continue;
    break;
  }
  // Bytes left over after the end of the stream also count as damage.
  const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  out.resize(s.total_out);
  inflateEnd(&s);
  if (!whole) return std::nullopt;
  return out;
}

std::optional<std::string> unpack(const EmbeddedFile& file) {
  auto out = gunzip({reinterpret_cast<const char*>(file.gz), file.gz_size}, file.size);
  if (out && out->size() != file.size) return std::nullopt;
  return out;
}

}  // namespace app_lib::shell
