#pragma once

#include "handler.h"

// Backup archive, staged restore and the notebook Markdown export.
namespace app_lib::commands {

// Holds the database lock from the log checkpoint until the archive is complete.
Result<Output> export_backup(Call& call);
// Stages the archive for the next start; takes no database lock.
Result<Output> import_backup(Call& call);
Result<Output> export_notebook_markdown(Call& call);

}  // namespace app_lib::commands
