/*
 * Answers where the app keeps its data, from the configured directory alone, and reports health by
 * reading the schema version, which fails if the database cannot be read.
 */
#include "system.h"

#include "../data_files.h"
#include "../db/open.h"
#include "../text.h"

namespace app_lib::commands {

Result<Output> get_data_paths(Call& call) {
  const auto& data_dir = call.ctx.app.data_dir();
  Json paths = Json::object();
  // JSON text must be UTF-8, which a path need not be.
  paths["imagesDir"] = text::to_valid_utf8((data_dir / kImagesDir).string());
  paths["dataDir"] = text::to_valid_utf8(data_dir.string());
  return Output(std::move(paths));
}

Result<Output> health_check(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const uint32_t version, db::schema_version(db.conn()));
  return Output(Json("ok (schema v" + std::to_string(version) + ")"));
}

}  // namespace app_lib::commands
