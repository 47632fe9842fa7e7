#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "../data_files.h"

namespace app_lib::shell {

enum class AssetVerdict {
  kServe,      // `file` is a regular file inside one of the asset folders
  kForbidden,  // outside the folders, not a regular file, or not a valid path: 403
  kNotFound,   // would be inside a folder but does not exist: 404
};

struct AssetLookup {
  AssetVerdict verdict = AssetVerdict::kForbidden;
  std::filesystem::path file;  // canonical; set for kServe
  uintmax_t size = 0;          // set for kServe
};

// Decodes %XX escapes. nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Resolves the absolute file path of an asset request, still percent-encoded as it came
// in the URL (the part after "/asset"). The decoded path is canonicalised (symlinks, "."
// and ".." resolved) and must then lie strictly inside one of the asset folders of the
// canonical data directory.
AssetLookup resolve_asset(const std::filesystem::path& data_dir, std::string_view encoded_path);

}  // namespace app_lib::shell
