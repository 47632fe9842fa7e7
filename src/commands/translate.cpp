/*
 * Passes the text and target language to the translation module with the data directory; it takes
 * no database lock itself.
 */
#include "translate.h"

#include "../translation/translate.h"

namespace app_lib::commands {

Result<Output> translate_text(Call& call) {
  APP_ASSIGN(const translation::Translation result,
             translation::translate(call.ctx.app.data_dir(), call.args.str("text"),
                                    call.args.str("targetLanguage")));
  return Output(translation::to_json(result));
}

}  // namespace app_lib::commands
