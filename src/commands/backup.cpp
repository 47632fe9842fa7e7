/*
 * Backup, import and notebook export commands, thin handlers over the backup modules. An export
 * runs in two steps, a snapshot under the database lock and then the archive from that snapshot;
 * an import only stages its source.
 */
#include "backup.h"

#include <string>
#include <vector>

#include "../backup/archive.h"
#include "../backup/markdown.h"
#include "../backup/restore.h"
#include "../fs.h"
#include "../repo/notebooks.h"

namespace app_lib::commands {

Result<Output> export_backup(Call& call) {
  const std::string& dest = call.args.str("dest");
  // The lock is held only while the snapshot is taken; the archive is written without it.
  Result<backup::Snapshot> snapshot = [&] {
    DbGuard db = call.ctx.app.lock();
    return backup::take_snapshot(db.conn(), call.ctx.app.data_dir(), dest);
  }();
  if (!snapshot) return std::move(snapshot).error();
  APP_TRY(backup::write_archive(*snapshot, dest));
  return Output(nullptr);
}

Result<Output> import_backup(Call& call) {
  APP_TRY(backup::stage_import(call.ctx.app.data_dir(), call.args.str("src")));
  return Output(nullptr);
}

Result<Output> export_notebook_markdown(Call& call) {
  namespace nbs = repo::notebooks;
  const std::string id(call.args.str("notebookId"));
  // Unlike in export_backup, this guard lives to the end of the function, so the lock also covers
  // the writing of the file.
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const std::vector<nbs::Notebook> notebooks,
             nbs::list(db.conn(), call.ctx.app.data_dir(), now_ms()));
  // An id that matches no notebook keeps this fallback title; the loop itself reports no error for
  // it.
  std::string title = "Notebook";
  for (const nbs::Notebook& nb : notebooks) {
    if (nb.id == id) title = nb.title;
  }
  APP_ASSIGN(const std::string text, backup::notebook_markdown(db.conn(), id, title));
  APP_TRY(fs::write_file(call.args.str("dest"), text));
  return Output(nullptr);
}

}  // namespace app_lib::commands
