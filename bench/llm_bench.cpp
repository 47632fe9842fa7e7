/*
 * Measures reading a streamed chat answer in two ways, each next to a simpler reference. The
 * parsing pair cuts one in-memory stream of about 1 MB into socket-sized reads and reports
 * throughput. The latency pair sends single chunks over loopback TCP from ChunkServer and reports
 * the time from just before the write to receipt. For the full client path, the benchmark thread
 * writes a chunk and blocks in TimedSink until the client thread has emitted an event, so only one
 * chunk is in flight at a time.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "llm/answer.h"
#include "llm/sse.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string data_line(std::string_view content) {
  app_lib::Json delta = app_lib::Json::object();
  delta["content"] = content;
  app_lib::Json choice = app_lib::Json::object();
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  choice["logprobs"] = nullptr;
  choice["finish_reason"] = nullptr;
  app_lib::Json chunk = app_lib::Json::object();
  chunk["id"] = "chatcmpl-5f1c2a9e";
  chunk["object"] = "chat.completion.chunk";
  chunk["created"] = 1735689600;
  chunk["model"] = "qwen3:8b";
  chunk["system_fingerprint"] = "fp_ollama";
  chunk["choices"] = app_lib::Json::array({std::move(choice)});
  // The blank line ends the event; without it a reader would join this chunk to the next one.
  return "data: " + chunk.dump() + "\n\n";
}

// About 1 MB as a chat server streams it: one chunk per token of a few characters, some of
// them non-ASCII, a keep-alive comment now and then, and the end marker.
const std::string& recorded_stream() {
  // Built once, on the first call, and shared by both parsing benchmarks, so they read identical
  // bytes and building them stays out of the loops.
  static const std::string stream = [] {
    const char* tokens[] = {"The",     " entropy", " of",        " a",   " closed",
                            " system", " never",   " decreases", ";",    " Gr\u00fc\u00dfe",
                            " \u2014", " [1]",     ".",          "\n\n", " \u00e9t\u00e9",
                            " ok"};
    std::string s;
    size_t i = 0;
    while (s.size() < 1'000'000) {
      s += data_line(tokens[i % std::size(tokens)]);
      // The counter is raised before the test, so a comment follows the 200th chunk, the 400th and
      // so on, never the first.
      if (++i % 200 == 0) s += ": keep-alive\n\n";
    }
    s += "data: [DONE]\n\n";
    return s;
  }();
  return stream;
}

constexpr size_t kReadSize = 4096;  // what one socket read typically brings

void BM_SseParseRecordedStream(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  size_t pieces = 0;
  for (auto _ : state) {
    // A new reader for each iteration, because it carries state from one feed to the next and a
    // finished stream must not leak into the next run.
    app_lib::llm::provider::ChatStreamReader reader([&pieces](std::string_view) { ++pieces; });
    // Cuts fall anywhere, also inside an event or a multi-byte character. Slightly more than
    // 1,000,000 bytes makes 245 reads, the last one short because substr clamps its length.
    for (size_t at = 0; at < stream.size(); at += kReadSize) {
      auto done = reader.feed(std::string_view(stream).substr(at, kReadSize));
      if (!done) {
        state.SkipWithError(done.error().text().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(reader.outcome().text.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SseParseRecordedStream)->Unit(benchmark::kMillisecond);

// Reference in the same run: the same framing with a whole JSON document built per chunk.
void BM_SseParseRecordedStreamDomReference(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    std::string buffer;
    std::string text;
    for (size_t at = 0; at < stream.size(); at += kReadSize) {
      buffer.append(std::string_view(stream).substr(at, kReadSize));
      // The loop only ever appends to the buffer, so the drain has to remove the complete events
      // and leave an unfinished tail for the next read to complete.
      for (const std::string& payload : app_lib::llm::provider::drain_sse_payloads(buffer)) {
        // Leaves only the inner loop. The outer one ends by itself, as the marker is the last
        // thing in the stream and is complete only with the last read.
        if (payload == "[DONE]") break;
        const auto value = app_lib::Json::parse(payload);
        const auto& delta = value["choices"][0]["delta"];
        if (delta.contains("content") && delta["content"].is_string()) {
          text += delta["content"].get<std::string>();
        }
      }
    }
    benchmark::DoNotOptimize(text.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SseParseRecordedStreamDomReference)->Unit(benchmark::kMillisecond);

// A one-connection server on 127.0.0.1 that answers with a streamed body and writes one
// chunk each time it is asked to.
class ChunkServer {
 public:
  ChunkServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the kernel picks a free one; getsockname below reads it back
    // for port().
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    // From here the kernel can complete a client's connection before accept is called, so a client
    // may start ahead of accept_request.
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~ChunkServer() {
    if (conn_ >= 0) close(conn_);
    close(listener_);
  }
  int port() const { return port_; }

  // Accepts the connection and reads the request; `http` answers with a status line first.
  // False when no client came within 10 s.
  bool accept_request(bool http) {
    pollfd waiting{listener_, POLLIN, 0};
    // Bounds the wait that accept would otherwise make without limit; a timeout (0) and an error
    // (-1) both give false.
    if (poll(&waiting, 1, 10'000) != 1) return false;
    conn_ = accept(listener_, nullptr, nullptr);
    const int one = 1;
    // Without this, Nagle's algorithm could hold back a small chunk until earlier data is
    // acknowledged, and that delay would be measured as latency.
    setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!http) return true;
    std::string request;
    char buf[4096];
    size_t body_at = std::string::npos;
    size_t length = 0;
    while (true) {
      const ssize_t n = recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      request.append(buf, static_cast<size_t>(n));
      if (body_at == std::string::npos) {
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body_at = end + 4;
        const size_t cl = request.find("Content-Length: ");
        // The 16 skips the header name, colon and space; stoul stops at the carriage return.
        // Without the header, length stays 0 and the request ends with its headers.
        if (cl != std::string::npos) length = std::stoul(request.substr(cl + 16));
      }
      // With the blank line found at 176, body_at is 180; a length of 50 then means reading on
      // until 230 bytes are in.
      if (request.size() >= body_at + length) break;
    }
    // No length is announced, so the body lasts until the connection closes; close_connection is
    // what ends it for the client.
    send_text("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    return true;
  }
  void send_text(std::string_view s) {
    size_t done = 0;
    while (done < s.size()) {
      // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(conn_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Signals the end of the stream but keeps the descriptor, which the destructor closes.
  void close_connection() { shutdown(conn_, SHUT_RDWR); }

 private:
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

// Receives the events of the streamed answer and wakes the benchmark at each one.
class TimedSink final : public app_lib::EventSink {
 public:
  bool emit(std::string_view, std::string payload) override {
    // Read before taking the lock, so that waiting for the mutex does not count as latency.
    const auto now = Clock::now();
    benchmark::DoNotOptimize(payload.size());
    std::lock_guard lock(mu_);
    received_at_ = now;
    ++count_;
    cv_.notify_all();
    return true;
  }
  // The time of the `count`th event; none when it did not come within 10 s.
  std::optional<Clock::time_point> wait_for(size_t count) {
    std::unique_lock lock(mu_);
    // The predicate also covers an event that arrived before the wait began, whose notification
    // would otherwise be missed.
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; })) {
      return std::nullopt;
    }
    // This is the latest event's time. It belongs to the requested event only while the caller
    // sends one chunk, waits, and then sends the next.
    return received_at_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t count_ = 0;
  Clock::time_point received_at_;
};

// From the server's write of one chunk to its "llm-delta" event: the whole client path
// (libcurl, UTF-8, framing, chunk reading, event payload).
void BM_DeltaLatencySocketToSink(benchmark::State& state) {
  ChunkServer server;
  TimedSink sink;
  app_lib::llm::LlmState llm;
  app_lib::llm::settings::LlmSettings s;
  s.base_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1";
  s.chat_model = "m";
  // stream_answer runs beside the loop that feeds it. The lambda holds references to this
  // function's locals, so the thread must be joined before they go.
  std::thread client([&] {
    auto r = app_lib::llm::stream_answer(sink, llm, s, "bench", {{"user", "Q"}});
    benchmark::DoNotOptimize(r.ok());
  });
  if (!server.accept_request(true)) {
    state.SkipWithError("the client did not connect");
    client.join();
    return;
  }
  const std::string chunk = data_line(" entropy");
  size_t sent = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    server.send_text(chunk);
    const auto received = sink.wait_for(++sent);
    if (!received) {
      state.SkipWithError("no event came");
      break;
    }
    // Uses the time stamped in emit, so waking this thread afterwards is not included.
    // steady_clock readings from two threads can be compared.
    state.SetIterationTime(std::chrono::duration<double>(*received - start).count());
  }
  // The order matters: end marker, then shutdown, then join, so that the client sees its stream
  // end before this thread waits for it. A loop left early comes through here too.
  server.send_text("data: [DONE]\n\n");
  server.close_connection();
  client.join();
}
BENCHMARK(BM_DeltaLatencySocketToSink)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Reference in the same run: the same write read back by a plain blocking recv.
void BM_DeltaLatencySocketReference(benchmark::State& state) {
  ChunkServer server;
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  std::thread connector([&] { connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr); });
  const bool accepted = server.accept_request(false);
  connector.join();
  if (!accepted) {
    state.SkipWithError("no connection");
    close(client);
    return;
  }
  const std::string chunk = data_line(" entropy");
  std::vector<char> buf(chunk.size());
  for (auto _ : state) {
    const auto start = Clock::now();
    server.send_text(chunk);
    size_t got = 0;
    // recv may return part of a chunk; reading all of it leaves the socket empty, so the next
    // iteration times only its own bytes.
    while (got < chunk.size()) {
      const ssize_t n = recv(client, buf.data() + got, buf.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  close(client);
}
// Manual time makes the report use the values given to SetIterationTime rather than the duration
// of the loop body.
BENCHMARK(BM_DeltaLatencySocketReference)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
