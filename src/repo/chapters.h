#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"

// A document's chapters as the book declares them (rows of `document_chapters`).
namespace app_lib::repo::chapters {

struct ChapterInput {
  std::string title;
  int64_t unit_start = 0;
};

struct Chapter {
  std::string heading;
  int64_t page_start = 0;
  int64_t page_end = 0;  // included
  int64_t ord = 0;
  int64_t chunks = 0;  // 0 for declared chapters
};

Json to_json(const Chapter& chapter);

// Replaces the declared chapters: titles normalised (blank ones dropped), stably sorted by
// start, each ending before the next start (the last at `unit_count`), never before its own
// start. One transaction.
Status replace(db::Connection& conn, std::string_view document_id,
               std::vector<ChapterInput> chapters, int64_t unit_count);

// The declared chapters by ord.
Result<std::vector<Chapter>> declared(const db::Connection& conn, std::string_view document_id);

}  // namespace app_lib::repo::chapters
