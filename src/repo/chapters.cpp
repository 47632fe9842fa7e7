/*
 * Stores and reads the chapters a document declares. replace turns titles with start units into
 * ranges and swaps them for the document's rows; declared reads those rows back in ord order, and
 * to_json gives a chapter its JSON form.
 */
#include "chapters.h"

#include <algorithm>

#include "../text.h"

namespace app_lib::repo::chapters {

Json to_json(const Chapter& chapter) {
  Json out = Json::object();
  out["heading"] = chapter.heading;
  out["pageStart"] = chapter.page_start;
  out["pageEnd"] = chapter.page_end;
  out["ord"] = chapter.ord;
  out["chunks"] = chapter.chunks;
  return out;
}

Status replace(db::Connection& conn, std::string_view document_id,
               std::vector<ChapterInput> chapters, int64_t unit_count) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_chapters WHERE document_id = ?1", document_id));
  // Collapsing comes before the erase, so a title of mere whitespace is dropped too, and the ends
  // computed below ignore its start.
  for (ChapterInput& chapter : chapters) chapter.title = text::collapse_whitespace(chapter.title);
  std::erase_if(chapters, [](const ChapterInput& c) { return c.title.empty(); });
  std::stable_sort(
      chapters.begin(), chapters.end(),
      [](const ChapterInput& a, const ChapterInput& b) { return a.unit_start < b.unit_start; });
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_chapters (document_id, ord, title, "
                                    "unit_start, unit_end) VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (size_t i = 0; i < chapters.size(); ++i) {
    const int64_t start = chapters[i].unit_start;
    // Starts 1, 5, 5 with a unit_count of 9 become 1-4, 5-5 and 5-9: the second would end at 4,
    // before its start, and is raised to 5.
    int64_t end = i + 1 < chapters.size() ? chapters[i + 1].unit_start - 1 : unit_count;
    if (end < start) end = start;
    // SQLite takes no new bindings on a statement that has run until it is reset.
    insert.reset();
    insert.bind_all(document_id, static_cast<int64_t>(i), chapters[i].title, start, end);
    APP_TRY(insert.run());
  }
  return tx.commit();
}

Result<std::vector<Chapter>> declared(const db::Connection& conn, std::string_view document_id) {
  return db::query_all<Chapter>(
      conn,
      "SELECT title, unit_start, unit_end, ord FROM document_chapters WHERE document_id = ?1 "
      "ORDER BY ord",
      [](const db::Row& r) {
        return Chapter{r.text(0), r.int64(1), r.int64(2), r.int64(3), 0};
      },
      document_id);
}

}  // namespace app_lib::repo::chapters
