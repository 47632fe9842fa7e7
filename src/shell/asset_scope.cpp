#include "asset_scope.h"

#include <system_error>

namespace app_lib::shell {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True iff `path` names something strictly below `root`; both canonical.
bool strictly_inside(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

AssetLookup resolve_asset(const fs::path& data_dir, std::string_view encoded_path) {
  AssetLookup out;
  const std::optional<std::string> decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return out;

  std::error_code ec;
  const fs::path data_root = fs::weakly_canonical(data_dir, ec);
  if (ec) return out;
  // Resolves every symlink of the part that exists; the rest is normalised lexically.
  const fs::path target = fs::weakly_canonical(fs::path(*decoded), ec);
  if (ec) return out;

  bool inside = false;
  for (const std::string_view folder : kFileFolders) {
    const fs::path root = fs::weakly_canonical(data_root / folder, ec);
    if (ec) return out;
    if (strictly_inside(target, root)) {
      inside = true;
      break;
    }
  }
  if (!inside) return out;

  const fs::file_status status = fs::status(target, ec);
  if (status.type() == fs::file_type::not_found) {
    out.verdict = AssetVerdict::kNotFound;
    return out;
  }
  if (ec) return out;
  if (status.type() != fs::file_type::regular) return out;
  out.size = fs::file_size(target, ec);
  if (ec) return out;
  out.verdict = AssetVerdict::kServe;
  out.file = target;
  return out;
}

}  // namespace app_lib::shell
