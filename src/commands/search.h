#pragma once

#include <optional>
#include <string>

#include "handler.h"

namespace app_lib::commands {

Result<Output> search_cards(Call& call);
Result<Output> search_document_content(Call& call);
Result<Output> is_document_indexed(Call& call);
// The page texts the page index holds for a document, [{page, text}] in page order; none for a
// document not indexed.
Result<Output> document_page_texts(Call& call);
Result<Output> set_document_chapters(Call& call);
Result<Output> list_document_chapters(Call& call);
Result<Output> clear_source_index(Call& call);
Result<Output> index_document_content(Call& call);
Result<Output> embedding_coverage(Call& call);
Result<Output> source_index_states(Call& call);
Result<Output> retrieve_passages(Call& call);

// Reader-style shape check of a `ChapterInput` argument.
std::optional<std::string> check_chapter_input(const Json& value);
// The same for a `PageText` argument.
std::optional<std::string> check_page_text(const Json& value);

}  // namespace app_lib::commands
