#pragma once

#include "handler.h"

// The notebook and document-shelf commands.
namespace app_lib::commands {

Result<Output> list_notebooks(Call& call);
Result<Output> create_notebook(Call& call);
Result<Output> rename_notebook(Call& call);
Result<Output> delete_notebook(Call& call);
// The notebook a document opens in: its last notebook while it is still on that shelf,
// else its automatic notebook, created on first need.
Result<Output> resolve_document_notebook(Call& call);
Result<Output> attach_document_to_notebook(Call& call);
Result<Output> detach_document_from_notebook(Call& call);

}  // namespace app_lib::commands
