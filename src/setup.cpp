#include "setup.h"

#include <cstdlib>
#include <system_error>

#include "backup/restore.h"
#include "data_files.h"
#include "db/open.h"
#include "fs.h"
#include "log.h"

namespace app_lib {

DataDirResolution resolve_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (xdg != nullptr && xdg[0] == '/') return {std::filesystem::path(xdg) / kAppIdentifier, {}};
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return {{}, "could not resolve the application data directory: HOME is not set"};
  }
  return {std::filesystem::path(home) / ".local" / "share" / kAppIdentifier, {}};
}

Startup run_setup(const std::filesystem::path& data_dir) {
  Startup out;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }

  // What killed work left under our temporary names: half-copied imports, half-staged
  // restores, export snapshots, files being replaced.
  fs::remove_temp_files(data_dir);
  for (const char* folder : kFileFolders) fs::remove_temp_files(data_dir / folder);

  if (Status restored = backup::apply_pending(data_dir); !restored) {
    log::error("app_lib", "failed to apply staged backup restore: " + restored.error().text());
  }

  Result<db::Connection> conn = db::open((data_dir / kDatabaseFile).string());
  if (!conn) {
    out.error = "failed to open database: " + conn.error().text();
    return out;
  }
  out.app = std::make_unique<AppState>(std::move(conn).value(), data_dir);
  out.llm = std::make_unique<llm::LlmState>();
  return out;
}

}  // namespace app_lib
