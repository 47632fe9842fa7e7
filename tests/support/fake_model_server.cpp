/*
 * Serves scripted HTTP replies from a background thread, so that a test can play a model server to
 * its client. The handler records a request, then picks its answer under one mutex: a refusal from
 * the limits and access rules first, then a queued reply, a standing one, computed embeddings, or
 * a 404. A streamed chat answer is cut to its token budget before the lock is dropped. Waiting and
 * writing come after that, so a slow or held reply does not block other requests from being
 * recorded. The same condition variable wakes tests that wait for requests and replies that wait
 * for release.
 */
#include "fake_model_server.h"

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace app_lib::testing {
namespace {

// ASCII only and independent of the locale. Received header names pass through here, which is why
// lookups must use lower case.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One server-sent event: the blank line after the data ends it, so a client can act on it at once.
std::string data_line(const Json& chunk) {
  return "data: " + chunk.dump() + "\n\n";
}

// Both values are JSON rather than text, so that a running chunk can carry a null finish reason
// and the last one a string.
Json chunk_with(Json delta, Json finish_reason) {
  Json choice = Json::object();
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  choice["logprobs"] = nullptr;
  choice["finish_reason"] = std::move(finish_reason);
  Json c = Json::object();
  c["id"] = "chatcmpl-fake";
  c["object"] = "chat.completion.chunk";
  c["created"] = 1735689600;
  c["model"] = "fake-model";
  c["system_fingerprint"] = "fp_fake";
  c["choices"] = Json::array({std::move(choice)});
  return c;
}

// llama.cpp's error object: {"error": {"code", "message", "type", ...}}.
FakeReply server_error(int status, std::string_view type, const std::string& message,
                       Json extra = Json::object()) {
  Json error = Json::object();
  error["code"] = status;
  error["message"] = message;
  error["type"] = type;
  // Extra members go beside code, message and type, not into an object of their own; one with the
  // same name would replace the earlier value.
  for (const auto& [key, value] : extra.items()) error[key] = value;
  return FakeReply::json(status, Json{{"error", std::move(error)}}.dump());
}

// The refusal of a request the server does not serve or that is over its limits, if it is one.
std::optional<FakeReply> refusal(const ServerLimits& limits, const ServerAccess& access,
                                 const std::string& path, const std::string& authorization,
                                 const std::string& body) {
  // The key is checked before anything else, so a wrong key gets a 401 even where embeddings are
  // off or the model is unknown. Paths ending in /models are exempt.
  if (!access.api_key.empty() && !path.ends_with("/models") &&
      authorization != "Bearer " + access.api_key) {
    return server_error(401, "authentication_error", "Invalid API Key");
  }
  const bool embeddings = path.ends_with("/embeddings");
  if (embeddings && !access.embeddings) {
    return server_error(501, "not_supported_error",
                        "This server does not support embeddings. Start it with `--embeddings`");
  }
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::exception&) {
    // A body that is not JSON, such as the empty one of a GET, cannot break a model or token
    // limit, so it goes on to the scripted replies.
    return std::nullopt;
  }
  if (!access.models.empty() && request.contains("model")) {
    // A model that is not a string is compared by its JSON text, so a number 7 is looked up as "7"
    // instead of throwing.
    const std::string model = request["model"].is_string() ? request["model"].get<std::string>()
                                                           : request["model"].dump();
    if (std::find(access.models.begin(), access.models.end(), model) == access.models.end()) {
      // This error differs in shape from server_error: its code is null, and the status 404 is
      // found only in the HTTP status line.
      Json error = {{"message", "model \"" + model + "\" not found, try pulling it first"},
                    {"type", "api_error"},
                    {"param", nullptr},
                    {"code", nullptr}};
      return FakeReply::json(404, Json{{"error", std::move(error)}}.dump());
    }
  }
  if (limits.embedding_tokens > 0 && embeddings && request.contains("input")) {
    // Iterating over a JSON string yields the string itself once, so a single text and an array of
    // texts both work. Each input is measured alone, never their sum: with a limit of 512, two
    // inputs of 400 tokens pass and one of 513 is refused.
    for (const Json& input : request["input"]) {
      const size_t tokens = fake_tokens(input.get<std::string>());
      if (tokens > limits.embedding_tokens) {
        return server_error(500, "server_error",
                            "input (" + std::to_string(tokens) +
                                " tokens) is too large to process. increase the physical batch "
                                "size (current batch size: " +
                                std::to_string(limits.embedding_tokens) + ")");
      }
    }
  }
  if (limits.context_tokens > 0 && path.ends_with("/chat/completions")) {
    const size_t tokens = prompt_tokens(request);
    // A prompt that exactly fills the context is still accepted; answer_budget then leaves no
    // tokens for the answer.
    if (tokens > limits.context_tokens) {
      return server_error(400, "exceed_context_size_error",
                          "request (" + std::to_string(tokens) +
                              " tokens) exceeds the available context size (" +
                              std::to_string(limits.context_tokens) + " tokens), try increasing it",
                          {{"n_prompt_tokens", tokens}, {"n_ctx", limits.context_tokens}});
    }
  }
  return std::nullopt;
}

// The tokens a chat request's answer may take: its `max_tokens`, and what its prompt leaves of
// the context; none when neither bounds it.
std::optional<size_t> answer_budget(const ServerLimits& limits, const std::string& body) {
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  std::optional<size_t> budget;
  // A negative, fractional or null max_tokens is ignored, as if the request had set none.
  if (request.contains("max_tokens") && request["max_tokens"].is_number_unsigned()) {
    budget = request["max_tokens"].get<size_t>();
  }
  if (limits.context_tokens > 0) {
    // The min keeps the unsigned subtraction from wrapping round when the prompt is longer than
    // the context. With a context of 50, a prompt of 20 and max_tokens 100, left is 30 and so is
    // the budget; with max_tokens 10 it is 10.
    const size_t left =
        limits.context_tokens - std::min(limits.context_tokens, prompt_tokens(request));
    budget = std::min(budget.value_or(left), left);
  }
  return budget;
}

// A streamed answer cut where it reaches `budget` tokens: the content up to there, then the
// finish reason "length", as a server ends an answer it stops generating.
void cut_answer(FakeReply& reply, size_t budget) {
  size_t used = 0;
  for (size_t i = 0; i < reply.pieces.size(); ++i) {
    std::string& bytes = reply.pieces[i].bytes;
    // Keep-alive comments and the closing [DONE] line do not start like this and pass through
    // uncounted.
    if (!bytes.starts_with("data: {")) continue;
    Json chunk;
    try {
      chunk = Json::parse(bytes.substr(6));
    } catch (const Json::exception&) {
      continue;
    }
    // Usage chunks have an empty choices array and error chunks none at all; neither spends
    // budget.
    if (!chunk.contains("choices") || chunk["choices"].empty()) continue;
    Json& delta = chunk["choices"][0]["delta"];
    // Reasoning chunks carry null content and finish chunks an empty delta, so both are left as
    // they are.
    if (!delta.is_object() || !delta.contains("content") || !delta["content"].is_string()) {
      continue;
    }
    const std::string content = delta["content"].get<std::string>();
    // Tokens of the content alone: the start token is counted once, for the prompt.
    const size_t tokens = fake_tokens(content) - 1;
    // An answer that ends exactly on the budget is not cut and keeps its own finish reason.
    if (used + tokens <= budget) {
      used += tokens;
      continue;
    }
    std::string kept;
    // Finds the longest prefix that fits, byte by byte; the count never falls as the prefix grows,
    // so the first excess ends the search. With 3 tokens left, "hello world" (4 tokens) becomes
    // "hello worl": 2 for "hello" and 1 for the four letters after it.
    for (size_t end = 0; end <= content.size(); ++end) {
      if (fake_tokens(content.substr(0, end)) - 1 > budget - used) break;
      kept = content.substr(0, end);
    }
    bytes = wire::chunk(kept);
    // Drops everything after the cut, including the scripted finish, usage and [DONE] pieces,
    // before the new ending is added with the cut piece's pause.
    reply.pieces.resize(i + 1);
    reply.pieces.push_back({reply.pieces[i].pause, wire::finish_chunk("length")});
    reply.pieces.push_back({reply.pieces[i].pause, std::string(wire::kDone)});
    return;
  }
}

// One vector per input: {its length, 1}.
FakeReply embeddings_for(const std::string& body) {
  std::vector<std::vector<float>> vectors;
  const Json request = Json::parse(body);
  for (const Json& input : request["input"]) {
    // The input "abc" gives {3, 1}, so a test can tell from a vector how long its text was.
    vectors.push_back({static_cast<float>(input.get<std::string>().size()), 1.0f});
  }
  return FakeReply::json(200, wire::embeddings(vectors));
}

}  // namespace

size_t fake_tokens(std::string_view text) {
  const auto word = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
  };
  // Begins at 1 for the start token, so an empty text counts 1. "Hi, there" counts 5: the start, 1
  // for "Hi", 1 for the comma and 2 for the five letters of "there".
  size_t tokens = 1;
  size_t run = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up count as letters, so a run of non-ASCII UTF-8 text is measured by its
    // bytes, four to a token.
    if (word(c)) {
      ++run;
      continue;
    }
    tokens += (run + 3) / 4;
    run = 0;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') ++tokens;
  }
  return tokens + (run + 3) / 4;
}

size_t prompt_tokens(const Json& chat_request) {
  size_t tokens = 0;
  if (chat_request.contains("messages")) {
    for (const Json& m : chat_request["messages"]) {
      // Each message brings its own start token: "hello" and "hi" count 3 + 2 = 5.
      tokens += fake_tokens(m["content"].get<std::string>());
    }
  }
  return tokens;
}

FakeReply FakeReply::json(int status, std::string body) {
  return text(status, "application/json", std::move(body));
}

FakeReply FakeReply::text(int status, std::string content_type, std::string body) {
  FakeReply r;
  r.status = status;
  r.content_type = std::move(content_type);
  // A single piece without a pause lets handle send the body at once, with its length.
  r.pieces.push_back({0ms, std::move(body)});
  return r;
}

// The pause comes before each piece, the first one included.
FakeReply FakeReply::sse(std::vector<std::string> pieces, std::chrono::milliseconds pause) {
  FakeReply r;
  r.content_type = "text/event-stream";
  r.headers = {{"Cache-Control", "no-cache"}};
  r.chunked = true;
  for (auto& p : pieces) r.pieces.push_back({pause, std::move(p)});
  return r;
}

// Status and body stay at their defaults and are not sent: handle waits for release and then
// answers 503.
FakeReply FakeReply::silence() {
  FakeReply r;
  r.silent = true;
  return r;
}

namespace wire {

std::string chunk(std::string_view content) {
  Json delta = Json::object();
  delta["role"] = "assistant";
  delta["content"] = content;
  return data_line(chunk_with(std::move(delta), nullptr));
}

std::string reasoning_chunk(std::string_view reasoning, bool named_reasoning) {
  Json delta = Json::object();
  delta["role"] = "assistant";
  // The null content keeps cut_answer from counting reasoning towards the token budget.
  delta["content"] = nullptr;
  delta[named_reasoning ? "reasoning" : "reasoning_content"] = reasoning;
  return data_line(chunk_with(std::move(delta), nullptr));
}

std::string finish_chunk(std::string_view reason) {
  return data_line(chunk_with(Json::object(), reason));
}

std::string usage_chunk() {
  Json c = Json::object();
  c["id"] = "chatcmpl-fake";
  c["object"] = "chat.completion.chunk";
  c["created"] = 1735689600;
  c["model"] = "fake-model";
  c["choices"] = Json::array();
  c["usage"] = {{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}};
  return data_line(c);
}

std::string error_chunk(std::string_view message) {
  Json c = Json::object();
  c["error"] = {{"message", message}, {"type", "server_error"}, {"code", 503}};
  return data_line(c);
}

std::string completion(std::string_view text, std::string_view finish_reason) {
  Json choice = Json::object();
  choice["text"] = text;
  choice["index"] = 0;
  choice["logprobs"] = nullptr;
  choice["finish_reason"] = finish_reason;
  Json c = Json::object();
  c["id"] = "cmpl-fake";
  c["object"] = "text_completion";
  c["created"] = 1735689600;
  c["model"] = "fake-model";
  c["choices"] = Json::array({std::move(choice)});
  c["usage"] = {{"prompt_tokens", 5}, {"completion_tokens", 2}, {"total_tokens", 7}};
  return c.dump();
}

std::string embeddings(const std::vector<std::vector<float>>& vectors) {
  Json data = Json::array();
  for (size_t i = 0; i < vectors.size(); ++i) {
    Json e = Json::object();
    e["object"] = "embedding";
    e["embedding"] = vectors[i];
    e["index"] = i;
    data.push_back(std::move(e));
  }
  Json r = Json::object();
  r["object"] = "list";
  r["data"] = std::move(data);
  r["model"] = "fake-embedding";
  r["usage"] = {{"prompt_tokens", 4}, {"total_tokens", 4}};
  return r.dump();
}

std::string models(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  Json r = Json::object();
  r["object"] = "list";
  r["data"] = std::move(data);
  return r.dump();
}

}  // namespace wire

// The name is matched exactly against lower-case keys, so "authorization" finds the header and
// "Authorization" does not.
std::string ReceivedRequest::header(std::string_view name) const {
  const auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

bool ReceivedRequest::has_header(std::string_view name) const {
  return headers.contains(std::string(name));
}

Json ReceivedRequest::json() const {
  return Json::parse(body);
}

// Routes are set before the thread starts, and the port is bound first so that a failure throws
// while there is no thread to join. Returning only once the server runs matters for the
// destructor, since stop() acts on a running server.
FakeModelServer::FakeModelServer() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(&req, &res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake model server: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(1ms);
}

FakeModelServer::~FakeModelServer() {
  // Must come before stop: handlers waiting on a silent or held reply would otherwise keep their
  // threads busy, and the join would not return.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeModelServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

// Replies for one path are taken in the order they were queued, each once; the path must equal the
// request's path, without the query.
void FakeModelServer::enqueue(std::string path, FakeReply reply) {
  std::lock_guard lock(mu_);
  queued_[std::move(path)].push_back(std::move(reply));
}

void FakeModelServer::set_standing(std::string path, FakeReply reply) {
  std::lock_guard lock(mu_);
  standing_[std::move(path)] = std::move(reply);
}

void FakeModelServer::set_limits(ServerLimits limits) {
  std::lock_guard lock(mu_);
  limits_ = limits;
}

void FakeModelServer::set_access(ServerAccess access) {
  std::lock_guard lock(mu_);
  access_ = std::move(access);
}

void FakeModelServer::answer_embeddings() {
  std::lock_guard lock(mu_);
  answer_embeddings_ = true;
}

std::vector<ReceivedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(mu_);
  return received_;
}

// The count is of all requests since the server started, refused ones included, not of those that
// arrive after the call.
bool FakeModelServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void FakeModelServer::release() {
  std::lock_guard lock(mu_);
  // Nothing sets this back to false, so after a release the server no longer waits for the rest of
  // its life.
  released_ = true;
  cv_.notify_all();
}

bool FakeModelServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // A wait of zero skips the condition variable; otherwise the mutex is free during the wait, and
  // other requests go on.
  if (d.count() <= 0) return released_;
  return cv_.wait_for(lock, d, [&] { return released_; });
}

void FakeModelServer::handle(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);

  ReceivedRequest got;
  got.method = req.method;
  got.path = req.path;
  // Taken from the raw target, as the path has no query: "/v1/models?limit=2" gives "limit=2".
  if (const size_t q = req.target.find('?'); q != std::string::npos) {
    got.query = req.target.substr(q + 1);
  }
  for (const auto& [name, value] : req.headers) got.headers[lower(name)] = value;
  got.body = req.body;

  const std::string authorization = req.get_header_value("Authorization");
  FakeReply reply;
  {
    // Recording and choosing share one lock, so two requests at once cannot take the same queued
    // reply. It also means that when wait_for_requests sees a request, the reply for it has
    // already been picked.
    std::lock_guard lock(mu_);
    received_.push_back(got);
    cv_.notify_all();
    auto& queue = queued_[req.path];
    // Checked before the queue is touched, so a refused request leaves the queued reply for the
    // next one.
    if (auto refused = refusal(limits_, access_, req.path, authorization, req.body)) {
      reply = std::move(*refused);
    } else if (!queue.empty()) {
      reply = std::move(queue.front());
      queue.pop_front();
    } else if (const auto it = standing_.find(req.path); it != standing_.end()) {
      // Copied, not moved, because later requests need it again and the steps below change the
      // reply.
      reply = it->second;
    } else if (answer_embeddings_ && req.path.ends_with("/embeddings")) {
      reply = embeddings_for(req.body);
    } else {
      reply = FakeReply::json(404, R"({"error":{"message":"no reply queued for )" + req.method +
                                       " " + req.path + "\"}}");
    }
    // Refusals and other JSON replies are not event streams, so only streamed chat answers are
    // cut.
    if (req.path.ends_with("/chat/completions") && reply.content_type == "text/event-stream") {
      if (const std::optional<size_t> budget = answer_budget(limits_, req.body)) {
        cut_answer(reply, *budget);
      }
    }
  }

  for (auto& piece : reply.pieces) {
    const std::string_view mark = FakeReply::kAuthorization;
    // The search resumes behind the inserted text, so a header value that itself contains the mark
    // cannot cause an endless loop. Without the header, the mark is replaced by nothing.
    for (size_t at = piece.bytes.find(mark); at != std::string::npos;
         at = piece.bytes.find(mark, at + authorization.size())) {
      piece.bytes.replace(at, mark.size(), authorization);
    }
  }

  if (reply.silent) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return released_; });
    res.status = 503;
    return;
  }
  // httplib sends the status line after this handler returns, so waiting here delays the whole
  // response.
  pause(reply.headers_after);

  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  // Only a reply without pauses, hold or drop can be handed over whole; the others need a provider
  // that controls when bytes are written.
  bool plain = !reply.chunked && !reply.hold_after && !reply.drop_after;
  for (const auto& piece : reply.pieces) plain = plain && piece.pause.count() == 0;
  if (plain) {
    std::string body;
    for (const auto& piece : reply.pieces) body += piece.bytes;
    res.set_content(body, reply.content_type);
    return;
  }
  // The providers run after handle has returned, so the reply must live on in shared ownership
  // rather than on this stack.
  auto shared = std::make_shared<FakeReply>(std::move(reply));
  auto write_pieces = [this, shared](httplib::DataSink& sink) {
    for (const auto& piece : shared->pieces) {
      pause(piece.pause);
      // A failed write means the client has gone; the remaining pieces and any hold are skipped.
      if (!sink.write(piece.bytes.data(), piece.bytes.size())) return false;
    }
    if (shared->hold_after) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return released_; });
    }
    return !shared->drop_after;
  };
  if (shared->chunked) {
    res.set_chunked_content_provider(shared->content_type,
                                     [write_pieces](size_t, httplib::DataSink& sink) {
                                       // When the reply is to be dropped, done() is not called, so
                                       // the closing chunk is missing and the client sees a body
                                       // that breaks off.
                                       if (!write_pieces(sink)) return false;
                                       sink.done();
                                       return true;
                                     });
    return;
  }
  size_t length = 0;
  for (const auto& piece : shared->pieces) length += piece.bytes.size();
  // Pieces of 10 bytes in all are announced as 11, so the client is still waiting for a byte when
  // the connection closes.
  if (shared->drop_after) length += 1;  // promise one byte more than is sent
  res.set_content_provider(length, shared->content_type,
                           [write_pieces](size_t offset, size_t, httplib::DataSink& sink) {
                             // The first call writes all pieces. A further call would come only if
                             // bytes were still owed, and writing the pieces again would corrupt
                             // the body, so it ends the response.
                             if (offset > 0) return false;
                             return write_pieces(sink);
                           });
}

}  // namespace app_lib::testing
