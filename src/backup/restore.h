#pragma once

#include <filesystem>

#include "../data_files.h"
#include "../error.h"

// Restoring a backup: staging while the program runs, applying at the next start.
namespace app_lib::backup {

// Unpacks the archive into `.restore-pending` after checking it; a refused archive leaves
// no staged restore behind.
Status stage_import(const std::filesystem::path& data_dir, const std::filesystem::path& archive);

// The steps of applying a staged restore, in order; stopping after one stands in for a crash
// there.
enum class ApplyStep {
  kFiles,     // stored files moved into place
  kAside,     // the current database copied aside and its log files moved aside
  kDatabase,  // the staged database renamed into place (the commit point)
  kVerified,  // the restored database opened and checked, or the old one put back
  kAll,
};

// Applies a restore staged in `.restore-pending` before the database is opened; true when one
// was applied, false when nothing is staged.
Result<bool> apply_staged(const std::filesystem::path& data_dir,
                          ApplyStep stop_after = ApplyStep::kAll);

// apply_staged for start-up.
Status apply_pending(const std::filesystem::path& data_dir);

// Succeeds when the file is an SQLite database that passes its quick check.
Status check_database(const std::filesystem::path& path);

}  // namespace app_lib::backup
