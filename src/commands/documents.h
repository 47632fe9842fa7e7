#pragma once

#include "handler.h"

// The library's document commands.
namespace app_lib::commands {

// Imports every path in order under one hold of the lock; the first failure ends the batch
// (earlier imports stay).
Result<Output> import_documents(Call& call);
Result<Output> list_documents(Call& call);
Result<Output> get_document(Call& call);
Result<Output> list_notebook_documents(Call& call);
Result<Output> update_document_meta(Call& call);
Result<Output> mark_document_opened(Call& call);
Result<Output> save_document_cover(Call& call);
Result<Output> remove_document(Call& call);

}  // namespace app_lib::commands
