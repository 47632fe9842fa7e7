/*
 * Serves the commands for searching, indexing and retrieving document text, and for a document's
 * chapters. Handlers keep work that needs no database, such as loading settings, chunking,
 * embedding and most JSON building, outside the lock, which is why many hold it in an inner block
 * that only fills a local. Indexing writes chunks and page texts; retrieval ranks by keyword and,
 * when there is a question vector, by meaning, fuses the rankings and loads the passages. The
 * record readers rely on the matching check having passed.
 */
#include "search.h"

#include <span>
#include <string_view>
#include <vector>

#include "../clock.h"
#include "../llm/chunker.h"
#include "../llm/embeddings.h"
#include "../llm/settings.h"
#include "../repo/chapters.h"
#include "../repo/chunks.h"
#include "../repo/search.h"
#include "../retrieval/fusion.h"
#include "../retrieval/retrieve.h"
#include "../retrieval/scoring.h"
#include "record_fields.h"

namespace app_lib::commands {
namespace {

namespace search = repo::search;
namespace chapters = repo::chapters;

constexpr int64_t kDefaultCardLimit = 30;
constexpr int64_t kDefaultContentLimit = 50;
constexpr uint64_t kDefaultPassageLimit = 12;

// Loads the settings on each call; callers do this before they lock the database.
std::string current_embedding_model(Call& call) {
  return llm::provider::embedding_model_in_use(llm::settings::load(call.ctx.app.data_dir()));
}

using F = ArgType;

using ChapterInput = chapters::ChapterInput;
constexpr RecordField<ChapterInput> kChapterInputFields[] = {
    {{"title", F::kString}, &ChapterInput::title},
    {{"unitStart", F::kUnsignedI64}, &ChapterInput::unit_start}};
constexpr RecordField<llm::Page> kPageTextFields[] = {
    {{"page", F::kUnsignedI64}, &llm::Page::page},
    {{"text", F::kString}, &llm::Page::text},
    {{"heading", F::kString, false, true}, &llm::Page::heading},
    {{"chapterStart", F::kBool, false}, &llm::Page::chapter_start}};

}  // namespace

std::optional<std::string> check_chapter_input(const Json& value) {
  return check_record(value, kChapterInputFields);
}

std::optional<std::string> check_page_text(const Json& value) {
  return check_record(value, kPageTextFields);
}

Result<Output> search_cards(Call& call) {
  // The default stands in only for an absent limit; a given one, zero included, is passed on as it
  // is.
  const int64_t limit = call.args.opt_integer("limit").value_or(kDefaultCardLimit);
  std::vector<search::SearchHit> hits;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(hits, search::search_cards(db.conn(), call.args.str("query"), limit));
  }
  return json_array_output(hits);
}

Result<Output> search_document_content(Call& call) {
  const int64_t limit = call.args.opt_integer("limit").value_or(kDefaultContentLimit);
  std::vector<search::ContentHit> hits;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(hits, search::search_content(db.conn(), call.args.str("query"), limit));
  }
  return json_array_output(hits);
}

Result<Output> is_document_indexed(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const bool indexed,
             search::is_document_indexed(db.conn(), call.args.str("documentId")));
  return Output(Json(indexed));
}

Result<Output> document_page_texts(Call& call) {
  std::vector<std::pair<int64_t, std::string>> pages;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(pages, search::document_page_texts(db.conn(), call.args.str("documentId")));
  }
  // An estimate that saves regrowing the buffer: 2 bytes for the outer brackets, then each text
  // plus 32 for its keys, punctuation and page number. Texts of 100 and 50 bytes give 2 + 132 + 82
  // = 216. Escaped characters can take more.
  size_t bytes = 2;
  for (const auto& page : pages) bytes += page.second.size() + 32;
  JsonWriter w;
  w.reserve(bytes);
  w.begin_array();
  for (const auto& [page, text] : pages) {
    w.begin_object();
    w.key("page").value(page);
    w.key("text").value(text);
    w.end_object();
  }
  w.end_array();
  return Output::json_text(w.take());
}

Result<Output> set_document_chapters(Call& call) {
  std::vector<chapters::ChapterInput> list;
  // Items are read without a check here, so each must already have the shape check_chapter_input
  // accepts.
  for (const Json& item : call.args.record("chapters")) {
    list.push_back(read_record(item, kChapterInputFields));
  }
  DbGuard db = call.ctx.app.lock();
  APP_TRY(chapters::replace(db.conn(), call.args.str("documentId"), std::move(list),
                            call.args.integer("unitCount")));
  return Output(nullptr);
}

Result<Output> list_document_chapters(Call& call) {
  std::vector<chapters::Chapter> list;
  {
    DbGuard db = call.ctx.app.lock();
    const std::string& id = call.args.str("documentId");
    APP_ASSIGN(list, chapters::declared(db.conn(), id));
    // Declared chapters win; the runs found in the chunks are used only when there are none. Both
    // reads share one lock, so no other holder of it can write between them.
    if (list.empty()) {
      APP_ASSIGN(list, repo::chunks::chapter_runs(db.conn(), id));
    }
  }
  return Output(json_list(list));
}

Result<Output> clear_source_index(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(repo::chunks::clear_index(db.conn(), call.args.str("documentId")));
  return Output(nullptr);
}

Result<Output> index_document_content(Call& call) {
  const Json& records = call.args.record("pages");
  std::vector<llm::Page> pages;
  pages.reserve(records.size());
  for (const Json& r : records) pages.push_back(read_record(r, kPageTextFields));
  // Chunking is pure, so it runs before the lock; the two writes stay serialised under it.
  std::vector<llm::Page> copies = pages;
  // The chunker consumes its own copy, because the page texts are still needed for the page index
  // below.
  const std::vector<llm::Chunk> chunks = llm::chunk_pages(std::move(copies));
  std::vector<std::pair<int64_t, std::string>> texts;
  texts.reserve(pages.size());
  // Moves each text out of `pages`, so this must come after the copy above, and the texts in
  // `pages` must not be used afterwards.
  for (llm::Page& page : pages) texts.emplace_back(page.page, std::move(page.text));

  const std::string& id = call.args.str("documentId");
  DbGuard db = call.ctx.app.lock();
  // If this fails, the handler returns before the page index is touched.
  APP_TRY(repo::chunks::replace_chunks(db.conn(), id, chunks));
  APP_TRY(search::index_document_pages(db.conn(), id, texts, now_ms()));
  return Output(nullptr);
}

Result<Output> embedding_coverage(Call& call) {
  const std::string model = current_embedding_model(call);
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const repo::chunks::Coverage coverage,
             repo::chunks::coverage(db.conn(), call.args.strings("documentIds"), model));
  return Output(to_json(coverage));
}

Result<Output> source_index_states(Call& call) {
  const std::string model = current_embedding_model(call);
  std::vector<repo::chunks::SourceIndex> states;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(states,
               repo::chunks::index_states(db.conn(), call.args.strings("documentIds"), model));
  }
  return Output(json_list(states));
}

Result<Output> retrieve_passages(Call& call) {
  namespace chunks = repo::chunks;
  // Loaded once, so the model name and the embedding call below rest on the same settings.
  const llm::settings::LlmSettings settings = llm::settings::load(call.ctx.app.data_dir());
  const std::string model = llm::provider::embedding_model_in_use(settings);
  const std::string& question = call.args.str("question");
  const std::vector<std::string>& ids = call.args.strings("documentIds");
  const uint64_t k = call.args.opt_uint("limit").value_or(kDefaultPassageLimit);

  // The question is embedded, and its failure returned, even when nothing can be retrieved.
  std::optional<std::vector<float>> vector;
  // Without a model in use, or with keywordOnly set, no embedding is made and `vector` stays
  // empty.
  if (!model.empty() && !call.args.opt_flag("keywordOnly").value_or(false)) {
    APP_ASSIGN(std::vector<llm::provider::Vector> vectors,
               llm::provider::embed(settings, {question}, llm::provider::TextRole::kQuestion));
    // One question was sent, so only the first vector matters; an empty reply is no error and
    // leaves the ranking without a vector.
    if (!vectors.empty()) vector = std::move(vectors.front());
  }
  if (ids.empty() || k == 0) return Output(Json::array());
  // The lock covers the reads only; the vectors are scored beside the keyword ranking, and
  // their scan may go on once the lock is given back.
  retrieval::Rankings rankings;
  {
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(rankings,
               retrieval::start_rankings(db.conn(), ids, std::nullopt, question, vector, model));
  }
  // Fused between the two locks, so other commands can use the database meanwhile.
  const std::vector<std::string> fused =
      retrieval::fuse(rankings.keyword, rankings.semantic.get(), k);
  std::vector<llm::Passage> passages;
  {
    // Another command may write before this second lock, so the fused ids reflect the index as it
    // stood under the first.
    DbGuard db = call.ctx.app.lock();
    APP_ASSIGN(passages, chunks::load_passages(db.conn(), fused));
  }
  // The limit was applied in the fusion, so it counts fused ids, not the passages left after this
  // merge.
  return Output(json_list(chunks::merge_neighbours(std::move(passages))));
}

}  // namespace app_lib::commands
