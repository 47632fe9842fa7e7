/*
 * Lists, adds and removes card tags through repo::tags, with each database call made under the
 * lock. Listing gives the lock back before it builds the JSON; tagging answers with the tag the
 * repository returns, and untagging answers null.
 */
#include "tags.h"

#include <vector>

#include "../repo/tags.h"

namespace app_lib::commands {

namespace tags = repo::tags;

Result<Output> list_notebook_tags(Call& call) {
  std::vector<tags::CardTag> list;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(list, tags::list_notebook_card_tags(db.conn(), call.args.str("notebookId")));
  }
  return Output(json_list(list));
}

Result<Output> tag_card(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const tags::Tag tag,
             tags::tag_card(db.conn(), call.args.str("cardId"), call.args.str("name")));
  return Output(tags::to_json(tag));
}

Result<Output> untag_card(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(tags::untag_card(db.conn(), call.args.str("cardId"), call.args.str("tagId")));
  return Output(nullptr);
}

}  // namespace app_lib::commands
