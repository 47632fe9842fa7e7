#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json.h"

namespace httplib {
class Server;
}

namespace app_lib::testing {

using namespace std::chrono_literals;

// One scripted answer of the fake model server.
struct FakeReply {
  struct Piece {
    std::chrono::milliseconds pause{0};  // before the piece is written
    std::string bytes;
  };

  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // The body; each piece is written to the socket on its own, after its pause.
  std::vector<Piece> pieces;
  bool chunked = false;                       // chunked transfer instead of a length
  std::chrono::milliseconds headers_after{};  // wait before anything, the status line included
  bool silent = false;      // accept the request and never answer (until released)
  bool hold_after = false;  // after the pieces, send nothing more (until released)
  bool drop_after = false;  // after the pieces, close the connection in the middle of the body

  // Written in place of kAuthorization in any piece: the request's Authorization header as it
  // came (a provider that echoes it).
  static constexpr std::string_view kAuthorization = "{{authorization}}";

  // A whole body with a length.
  static FakeReply json(int status, std::string body);
  static FakeReply text(int status, std::string content_type, std::string body);
  // A streamed chat answer: each piece written on its own, `pause` apart.
  static FakeReply sse(std::vector<std::string> pieces, std::chrono::milliseconds pause = 2ms);
  static FakeReply silence();
};

// The service's wire texts, byte for byte as streamed by OpenAI-compatible servers.
namespace wire {
// "data: {...}\n\n" carrying a content piece.
std::string chunk(std::string_view content);
// A chunk whose delta carries only reasoning output (`reasoning_content`, or `reasoning`).
std::string reasoning_chunk(std::string_view reasoning, bool named_reasoning = false);
// The last chunk with an empty delta and the finish reason.
std::string finish_chunk(std::string_view reason);
// A final chunk without choices, carrying token counts.
std::string usage_chunk();
// A chunk carrying an error object with this message.
std::string error_chunk(std::string_view message);
inline constexpr std::string_view kDone = "data: [DONE]\n\n";
inline constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
// The reply of POST /completions.
std::string completion(std::string_view text, std::string_view finish_reason);
// The reply of POST /embeddings, `index` counting from 0 in order.
std::string embeddings(const std::vector<std::vector<float>>& vectors);
// A GET /models reply listing these ids, without any other member.
std::string models(const std::vector<std::string>& ids);
}  // namespace wire

// A request as the fake server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string query;                           // without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value, "" when absent.
  std::string header(std::string_view lower_case_name) const;
  bool has_header(std::string_view lower_case_name) const;
  // The body read as JSON, members in the order they were sent.
  Json json() const;
};

// The limits of a local model server, by default those of one started as people start it. A
// request over one is refused with that server's status and error body before any queued reply
// is taken (the request is still recorded).
struct ServerLimits {
  // 0: none; an embeddings input of more tokens is too large (the server's physical batch).
  size_t embedding_tokens = 512;
  // 0: none; a chat prompt of more tokens exceeds the context, and an answer is cut where the
  // context is full.
  size_t context_tokens = 0;
};

// Who and what the server serves, by default anyone and anything. A request the server does
// not serve is answered with the status and error body real servers give.
struct ServerAccess {
  std::string api_key{};              // "": none asked for; else other keys get a 401
  bool embeddings = true;             // false: started without embeddings (a 501)
  std::vector<std::string> models{};  // empty: any; else a request naming another gets a 404
};

// The fake's token count of a text: one for the start, a quarter of each run of letters and
// digits (rounded up), one for each other character but blanks.
size_t fake_tokens(std::string_view text);
// The fake's token count of a chat request's prompt (all its message contents).
size_t prompt_tokens(const Json& chat_request);

// An OpenAI-compatible server on 127.0.0.1 and a random port, inside the test process. Each
// request takes the next reply queued for its path (e.g. "/v1/chat/completions"), else the
// path's standing reply, else a 404 with an error object. A streamed chat answer ends with the
// finish reason "length" where it reaches the request's `max_tokens` or fills the context.
class FakeModelServer {
 public:
  FakeModelServer();
  ~FakeModelServer();  // releases held replies, then stops
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/v1".
  std::string base_url() const;

  void enqueue(std::string path, FakeReply reply);
  void set_standing(std::string path, FakeReply reply);
  void set_limits(ServerLimits limits);
  void set_access(ServerAccess access);
  // Answers every embeddings request that has no queued reply with one vector per input,
  // {its length in bytes, 1}.
  void answer_embeddings();

  std::vector<ReceivedRequest> requests() const;
  // Waits until `count` requests have arrived; false on timeout.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout = 5s) const;
  // Ends every silent or held reply now and later ones at once.
  void release();

 private:
  void handle(const void* request, void* response);
  // Waits up to `d`; returns early (true) once released.
  bool pause(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, std::deque<FakeReply>> queued_;
  std::map<std::string, FakeReply> standing_;
  ServerLimits limits_;
  ServerAccess access_;
  bool answer_embeddings_ = false;
  std::vector<ReceivedRequest> received_;
};

}  // namespace app_lib::testing
