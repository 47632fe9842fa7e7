#include "embed.h"

#include <set>
#include <utility>

#include "../log.h"

namespace app_lib::commands {
namespace {

namespace chunks = repo::chunks;
namespace provider = llm::provider;

using Pending = std::vector<std::pair<std::string, std::string>>;
using Pairs = std::vector<std::pair<std::string, std::vector<float>>>;

// The next batch of missing passages, leaving out those skipped earlier in the run.
Result<Pending> next_batch(AppState& app, const std::vector<std::string>& document_ids,
                           const std::string& model, const std::set<std::string>& skipped) {
  DbGuard db = app.lock();
  APP_ASSIGN(Pending pending, chunks::pending_embeddings(db.conn(), document_ids, model,
                                                         kEmbedBatch + skipped.size()));
  Pending batch;
  for (auto& p : pending) {
    if (batch.size() == kEmbedBatch) break;
    if (!skipped.contains(p.first)) batch.push_back(std::move(p));
  }
  return batch;
}

}  // namespace

Json to_json(const EmbedProgress& progress) {
  Json out = Json::object();
  out["requestId"] = progress.request_id;
  out["coverage"] = chunks::to_json(progress.coverage);
  return out;
}

Json to_json(const EmbedRun& run) {
  Json out = chunks::to_json(run.coverage);
  if (run.skipped > 0) {
    out["skipped"] = run.skipped;
    out["skipReason"] = run.skip_reason;
  }
  return out;
}

Result<EmbedRun> embed_loop(AppState& app, llm::LlmState& llm, EventSink& events,
                            const llm::settings::LlmSettings& s, const std::string& request_id,
                            const std::vector<std::string>& document_ids,
                            const provider::Limits& limits) {
  const std::string model = provider::embedding_model_in_use(s);
  if (model.empty()) {
    return AppError::model("no embedding model is selected — choose one in Settings");
  }
  const llm::RegisteredRequest run(llm, request_id);
  EmbedRun out;
  std::set<std::string> skipped;

  while (!run.cancelled()) {
    APP_ASSIGN(Pending batch, next_batch(app, document_ids, model, skipped));
    if (batch.empty()) break;

    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const auto& [id, passage] : batch) texts.push_back(passage);
    // The request sends the same trimmed model name.
    Result<std::vector<provider::Vector>> vectors =
        provider::embed(s, texts, provider::TextRole::kPassage, limits);

    Pairs pairs;
    pairs.reserve(batch.size());
    if (vectors) {
      for (size_t i = 0; i < batch.size(); ++i) {
        pairs.emplace_back(std::move(batch[i].first), std::move((*vectors)[i]));
      }
    } else {
      // A refused batch usually holds one passage longer than the service embeds at once: the
      // others are sent on their own, and only what is refused alone is left out.
      if (!provider::refusal_reason(vectors.error())) return std::move(vectors).error();
      for (size_t i = 0; i < batch.size(); ++i) {
        Result<std::vector<provider::Vector>> one =
            batch.size() == 1
                ? std::move(vectors)
                : provider::embed(s, {texts[i]}, provider::TextRole::kPassage, limits);
        if (one) {
          pairs.emplace_back(std::move(batch[i].first), std::move(one->front()));
          continue;
        }
        const std::optional<std::string> reason = provider::refusal_reason(one.error());
        if (!reason) return std::move(one).error();
        if (out.skipped == 0) out.skip_reason = *reason;
        ++out.skipped;
        skipped.insert(batch[i].first);
      }
    }

    EmbedProgress progress{request_id, {}};
    {
      DbGuard db = app.lock();
      if (!pairs.empty()) APP_TRY(chunks::store_embeddings(db.conn(), model, pairs));
      APP_ASSIGN(progress.coverage, chunks::coverage(db.conn(), document_ids, model));
    }
    (void)events.emit(kEmbedProgressEvent, to_json_text(to_json(progress)));
  }

  if (out.skipped > 0) {
    log::warn("app_lib::commands::embed",
              std::to_string(out.skipped) + " passages could not be embedded: " + out.skip_reason);
  }
  DbGuard db = app.lock();
  APP_ASSIGN(out.coverage, chunks::coverage(db.conn(), document_ids, model));
  return out;
}

Result<Output> embed_documents(Call& call) {
  const llm::settings::LlmSettings s = llm::settings::load(call.ctx.app.data_dir());
  APP_ASSIGN(const EmbedRun run,
             embed_loop(call.ctx.app, call.ctx.llm, call.ctx.events, s, call.args.str("requestId"),
                        call.args.strings("documentIds")));
  return Output(to_json(run));
}

}  // namespace app_lib::commands
