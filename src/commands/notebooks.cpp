/*
 * Runs the notebook commands as thin steps over repo::notebooks: take the application lock, pass
 * the connection and decoded arguments on, and answer JSON or null. An error from the repository
 * ends the command at its APP_TRY or APP_ASSIGN and becomes the answer.
 */
#include "notebooks.h"

#include <vector>

#include "../repo/documents.h"
#include "../repo/notebooks.h"

namespace app_lib::commands {
namespace {

namespace nbs = repo::notebooks;

}  // namespace

Result<Output> list_notebooks(Call& call) {
  std::vector<nbs::Notebook> list;
  {
    // The inner block releases the lock before the list is written as JSON text, so other commands
    // do not wait for that.
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(list, nbs::list(db.conn(), call.ctx.app.data_dir(), now_ms()));
  }
  return json_array_output(list);
}

Result<Output> create_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const nbs::Notebook nb, nbs::create(db.conn(), call.args.str("title"), now_ms()));
  return Output(nbs::to_json(nb));
}

Result<Output> rename_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(nbs::rename(db.conn(), call.args.str("id"), call.args.str("title"), now_ms()));
  return Output(nullptr);
}

Result<Output> delete_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(nbs::remove(db.conn(), call.args.str("id")));
  return Output(nullptr);
}

Result<Output> resolve_document_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const repo::documents::Document doc,
             repo::documents::get(db.conn(), call.ctx.app.data_dir(), call.args.str("documentId")));
  // An empty `last` is not an error; it leads on to the document's own notebook, which is given
  // the document's title. Lookup and creation share one hold of the lock, so two of these calls
  // cannot both find nothing and then both create.
  APP_ASSIGN(auto last, nbs::resolve_for_document(db.conn(), doc.id));
  if (last) return Output(nbs::to_json(*last));
  APP_ASSIGN(const nbs::Notebook own,
             nbs::get_or_create_for_document(db.conn(), doc.id, doc.title, now_ms()));
  return Output(nbs::to_json(own));
}

Result<Output> attach_document_to_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(nbs::attach_document(db.conn(), call.args.str("notebookId"), call.args.str("documentId"),
                               now_ms()));
  return Output(nullptr);
}

Result<Output> detach_document_from_notebook(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(nbs::detach_document(db.conn(), call.args.str("notebookId"), call.args.str("documentId"),
                               now_ms()));
  return Output(nullptr);
}

}  // namespace app_lib::commands
