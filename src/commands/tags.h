/*
 * Declares the tag command handlers, which share the Call-to-Output handler signature.
 */
#pragma once

#include "handler.h"

namespace app_lib::commands {

Result<Output> list_notebook_tags(Call& call);
Result<Output> tag_card(Call& call);
Result<Output> untag_card(Call& call);

}  // namespace app_lib::commands
