#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP exchange on libcurl, followed piece by piece. Redirects are not followed, TLS
// peers are verified, and nothing of the exchange is ever logged.
namespace app_lib::llm::http {

struct Request {
  bool post = false;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent with POST
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{5000};
  // Limit of the whole exchange (connecting, sending, waiting, reading); none when unset.
  std::optional<std::chrono::milliseconds> total_timeout;
};

// How a running exchange is followed; every member may be left empty. All are called on the
// thread that runs `perform`.
struct Watch {
  // Once, when the final status line and headers are in.
  std::function<void(long status)> on_headers;
  // With each received piece of the body; false stops the exchange at once.
  std::function<bool(std::string_view piece)> on_body;
  // Asked before each piece and at least every 20 ms while the exchange waits (also for the
  // connection and the first byte); true stops the exchange at once.
  std::function<bool()> stop;
  // Longest wait for the next piece of the body once the headers are in.
  std::optional<std::chrono::milliseconds> read_timeout;
};

struct Failure {
  bool connect = false;     // the connection was never established
  std::string description;  // the client library's description
};

struct Outcome {
  enum class End {
    kComplete,  // the body ended
    kStopped,   // `on_body` or `stop` ended it
    kStalled,   // no piece within `read_timeout`
    kFailed,    // see `failure`
  };
  End end = End::kFailed;
  long status = 0;  // 0 when no status line came
  Failure failure;
};

Outcome perform(const Request& request, Watch& watch);

}  // namespace app_lib::llm::http
