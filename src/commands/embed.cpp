#include "embed.h"

#include <utility>


namespace app_lib::commands {
namespace {

namespace chunks = repo::chunks;

}  // namespace

Json to_json(const EmbedProgress& progress) {
  Json out = Json::object();
  out["requestId"] = progress.request_id;
  out["coverage"] = chunks::to_json(progress.coverage);
  return out;
}

Result<chunks::Coverage> embed_loop(AppState& app, llm::LlmState& llm, EventSink& events,
                                    const llm::settings::LlmSettings& s,
                                    const std::string& request_id,
                                    const std::vector<std::string>& document_ids,
                                    const llm::provider::Limits& limits) {
  const std::string model = llm::provider::embedding_model_in_use(s);
  if (model.empty()) {
    return AppError::model("no embedding model is selected — choose one in Settings");
  }
  const llm::RegisteredRequest run(llm, request_id);

  while (!run.cancelled()) {
    std::vector<std::pair<std::string, std::string>> batch;
    {
      DbGuard db = app.lock();
      APP_ASSIGN(batch, chunks::pending_embeddings(db.conn(), document_ids, model, kEmbedBatch));
    }
    if (batch.empty()) break;

    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const auto& [id, passage] : batch) texts.push_back(passage);
    // The request sends the same trimmed model name.
    APP_ASSIGN(std::vector<llm::provider::Vector> vectors,
               llm::provider::embed(s, texts, llm::provider::TextRole::kPassage, limits));

    std::vector<std::pair<std::string, std::vector<float>>> pairs;
    pairs.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
      pairs.emplace_back(std::move(batch[i].first), std::move(vectors[i]));
    }
    EmbedProgress progress{request_id, {}};
    {
      DbGuard db = app.lock();
      APP_TRY(chunks::store_embeddings(db.conn(), model, pairs));
      APP_ASSIGN(progress.coverage, chunks::coverage(db.conn(), document_ids, model));
    }
    (void)events.emit(kEmbedProgressEvent, to_json_text(to_json(progress)));
  }

  DbGuard db = app.lock();
  return chunks::coverage(db.conn(), document_ids, model);
}

Result<Output> embed_documents(Call& call) {
  const llm::settings::LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  APP_ASSIGN(const chunks::Coverage coverage,
             embed_loop(call.ctx.app, call.ctx.llm, call.ctx.events, s, call.args.str("requestId"),
                        call.args.strings("documentIds")));
  return Output(chunks::to_json(coverage));
}

}  // namespace app_lib::commands
