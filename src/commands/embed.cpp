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

// Times a passage refused as too large is cut shorter and sent again before it is skipped.
constexpr int kMaxCuts = 3;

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

// The vectors of one run's batches. A passage longer than the service embeds at once is
// embedded from its first part: the refusal's sizes give the limit, and once the run knows it,
// later passages are cut before they are sent. Only the text sent is cut; the stored passage
// stays whole.
class Embedder {
 public:
  Embedder(const llm::settings::LlmSettings& s, const provider::Limits& limits, EmbedRun& out)
      : s_(s), limits_(limits), out_(out) {}

  // The (passage id, vector) pairs of `batch`. A passage the service refuses even cut, or
  // refuses as too large without saying how large, is left out, counted and added to `skipped`.
  // Any other failure ends with its error.
  Result<Pairs> embed_batch(const Pending& batch, std::set<std::string>& skipped) {
    Pairs pairs;
    size_t from = 0;
    bool together = true;
    bool sent_rest = false;
    uint64_t learnt_before = learnt_;
    while (from < batch.size()) {
      if (together) {
        std::vector<std::string> texts;
        for (size_t i = from; i < batch.size(); ++i) texts.push_back(fitted(batch[i].second));
        Result<std::vector<provider::Vector>> vectors = send(texts);
        if (vectors) {
          for (size_t i = from; i < batch.size(); ++i) {
            add(pairs, batch[i], texts[i - from], std::move((*vectors)[i - from]));
          }
          return pairs;
        }
        if (!provider::input_too_large(vectors.error())) return std::move(vectors).error();
        if (batch.size() - from == 1) {
          APP_TRY(embed_alone(batch[from], std::move(vectors).error(), pairs, skipped));
          return pairs;
        }
        // Which passage was too large is not said: they go one by one until the run has
        // learnt the limit, then the rest together once more.
        together = false;
        learnt_before = learnt_;
      }
      APP_TRY(embed_alone(batch[from], std::nullopt, pairs, skipped));
      ++from;
      if (!sent_rest && learnt_ > learnt_before) together = sent_rest = true;
    }
    return pairs;
  }

 private:
  Result<std::vector<provider::Vector>> send(const std::vector<std::string>& texts) const {
    // The request sends the same trimmed model name.
    return provider::embed(s_, texts, provider::TextRole::kPassage, limits_);
  }

  std::string fitted(const std::string& text) const {
    const std::optional<size_t> max = limit_.max_bytes();
    return max ? llm::provider::first_part(text, *max) : text;
  }

  void add(Pairs& pairs, const std::pair<std::string, std::string>& passage,
           const std::string& sent, provider::Vector vector) {
    if (sent.size() < passage.second.size()) {
      ++out_.shortened;
      out_.token_limit = limit_.tokens();
    }
    pairs.emplace_back(passage.first, std::move(vector));
  }

  // One passage on its own; `refused` is the refusal of its text as fitted, when it was sent
  // alone already.
  Status embed_alone(const std::pair<std::string, std::string>& passage,
                     std::optional<AppError> refused, Pairs& pairs,
                     std::set<std::string>& skipped) {
    std::string sent = fitted(passage.second);
    for (int cuts = 0;; ++cuts) {
      if (!refused) {
        Result<std::vector<provider::Vector>> one = send({sent});
        if (one) {
          add(pairs, passage, sent, std::move(one->front()));
          return {};
        }
        refused = std::move(one).error();
      }
      const std::optional<provider::InputTooLarge> too_large = provider::input_too_large(*refused);
      if (!too_large) return *std::move(refused);
      if (!too_large->sized() || cuts == kMaxCuts) break;
      sent = llm::provider::first_part(passage.second, limit_.learn(sent.size(), *too_large));
      ++learnt_;
      refused.reset();
    }
    if (out_.skipped == 0) out_.skip_reason = provider::refusal_reason(*refused).value_or("");
    ++out_.skipped;
    skipped.insert(passage.first);
    return {};
  }

  const llm::settings::LlmSettings& s_;
  const provider::Limits& limits_;
  EmbedRun& out_;
  llm::provider::InputLimit limit_;
  uint64_t learnt_ = 0;  // refusals the limit was learnt from
};

}  // namespace

Json to_json(const EmbedProgress& progress) {
  Json out = Json::object();
  out["requestId"] = progress.request_id;
  out["coverage"] = chunks::to_json(progress.coverage);
  return out;
}

Json to_json(const EmbedRun& run) {
  Json out = chunks::to_json(run.coverage);
  if (run.shortened > 0) {
    out["shortened"] = run.shortened;
    out["tokenLimit"] = run.token_limit;
  }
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
  Embedder embedder(s, limits, out);

  while (!run.cancelled()) {
    APP_ASSIGN(Pending batch, next_batch(app, document_ids, model, skipped));
    if (batch.empty()) break;

    APP_ASSIGN(const Pairs pairs, embedder.embed_batch(batch, skipped));

    EmbedProgress progress{request_id, {}};
    {
      DbGuard db = app.lock();
      if (!pairs.empty()) APP_TRY(chunks::store_embeddings(db.conn(), model, pairs));
      APP_ASSIGN(progress.coverage, chunks::coverage(db.conn(), document_ids, model));
    }
    (void)events.emit(kEmbedProgressEvent, to_json_text(to_json(progress)));
  }

  if (out.shortened > 0) {
    log::info("app_lib::commands::embed", std::to_string(out.shortened) +
                                              " passages were embedded from their first part (" +
                                              "the service embeds at most " +
                                              std::to_string(out.token_limit) + " tokens at once)");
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
