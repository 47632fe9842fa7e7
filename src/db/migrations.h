#pragma once

#include <span>
#include <string_view>

namespace app_lib::db {

// The schema scripts in order: entry i is migration i + 1. Never edit or reorder an
// entry that has shipped; add a new one at the end.
std::span<const std::string_view> migrations();

inline constexpr unsigned kSchemaVersion = 22;
// The migration after whose commit the stored excerpt texts are rewritten once.
inline constexpr unsigned kExcerptRepairMigration = 12;

}  // namespace app_lib::db
