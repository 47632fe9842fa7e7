/*
 * Maps a passage field by field to a JSON object with camelCase keys; the heading goes through
 * json_or_null because it may be absent.
 */
#include "passage.h"

namespace app_lib::llm {

Json to_json(const Passage& passage) {
  Json out = Json::object();
  out["chunkId"] = passage.chunk_id;
  out["documentId"] = passage.document_id;
  out["title"] = passage.title;
  out["heading"] = json_or_null(passage.heading);
  out["pageStart"] = passage.page_start;
  out["pageEnd"] = passage.page_end;
  out["text"] = passage.text;
  out["ord"] = passage.ord;
  return out;
}

}  // namespace app_lib::llm
