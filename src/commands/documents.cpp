/*
 * Document commands: importing files, listing and reading documents, changing their details,
 * storing covers and removing them. The work is done in the repository, which mostly receives the
 * data directory beside the connection; the handlers add the lock and the shape of the answer.
 */
#include "documents.h"

#include <string_view>
#include <vector>

#include "../repo/documents.h"
#include "../repo/notebooks.h"

namespace app_lib::commands {
namespace docs = repo::documents;

Result<Output> import_documents(Call& call) {
  const auto& paths = call.args.strings("paths");
  std::vector<docs::ImportOutcome> outcomes;
  outcomes.reserve(paths.size());
  {
    // One hold for the whole batch, so no other command sees a half-imported file.
    DbGuard db = call.ctx.app.lock();
    for (const std::string& path : paths) {
      Result<docs::ImportOutcome> outcome = docs::import(db.conn(), call.ctx.app.data_dir(), path);
      // The first failure ends the batch: the reply is that error alone, and the outcomes
      // collected so far are not reported.
      if (!outcome) {
        // An I/O error names the file, so the user can tell which one of a batch failed.
        if (outcome.error().kind() != AppError::Kind::kIo) return std::move(outcome).error();
        // For path "a.pdf" and detail "disk full" the new detail is "a.pdf: disk full". Errors of
        // other kinds pass through above unchanged.
        return AppError::io(path + ": " + outcome.error().detail());
      }
      outcomes.push_back(std::move(outcome).value());
    }
  }
  return Output(json_list(outcomes));
}

Result<Output> list_documents(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::string text, docs::list_json(db.conn(), call.ctx.app.data_dir()));
  return Output::json_text(std::move(text));
}

Result<Output> get_document(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const docs::Document doc,
             docs::get(db.conn(), call.ctx.app.data_dir(), call.args.str("id")));
  return Output(docs::to_json(doc));
}

Result<Output> list_notebook_documents(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(std::string text, docs::list_json_for_notebook(db.conn(), call.ctx.app.data_dir(),
                                                            call.args.str("notebookId")));
  return Output::json_text(std::move(text));
}

Result<Output> update_document_meta(Call& call) {
  // Filled by position: title, authors, page count. The first two are read the same way, so a swap
  // would go unnoticed by the compiler.
  const docs::MetaUpdate update{call.args.opt_str("title"), call.args.opt_str("authors"),
                                call.args.opt_integer("pageCount")};
  DbGuard db = call.ctx.app.lock();
  APP_TRY(docs::update_meta(db.conn(), call.args.str("id"), update));
  return Output(nullptr);
}

Result<Output> mark_document_opened(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const int64_t stamp, docs::mark_opened(db.conn(), call.args.str("id"),
                                                    call.args.str("notebookId"), now_ms()));
  // Answers the stamp that the repository returned, so the caller need not read the document again
  // to learn it.
  return Output(Json(stamp));
}

Result<Output> save_document_cover(Call& call) {
  const auto& png = call.args.bytes("png");
  DbGuard db = call.ctx.app.lock();
  // The lock is held for the whole save, because the repository call uses the connection as well
  // as the data directory. The image is passed as a view of the argument's bytes, not a copy.
  APP_TRY(
      docs::save_cover(db.conn(), call.ctx.app.data_dir(), call.args.str("id"),
                       std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  return Output(nullptr);
}

Result<Output> remove_document(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(docs::remove(db.conn(), call.ctx.app.data_dir(), call.args.str("id"), now_ms()));
  return Output(nullptr);
}

}  // namespace app_lib::commands
