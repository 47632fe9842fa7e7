#include "llm.h"

namespace app_lib::commands {

Result<Output> llm_cancel(Call& call) {
  call.ctx.llm.cancel(call.args.str("requestId"));
  return Output(nullptr);
}

}  // namespace app_lib::commands
