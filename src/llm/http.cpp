/*
 * Runs one HTTP exchange on a libcurl multi handle, so that the calling thread can look at stop
 * requests and stalls between steps. The callbacks on_header and on_write run inside
 * curl_multi_perform and share an Exchange with the loop: they record progress, pass data to the
 * Watch and note when it wants to stop. After the loop, the flags and libcurl's result together
 * decide how the exchange ended.
 */
#include "http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace app_lib::llm::http {
namespace {

using Clock = std::chrono::steady_clock;

// Upper limit of one wait in the loop, and so of the time between two looks at stop and the read
// timeout.
constexpr int kPollMs = 20;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared with the callbacks of one exchange.
struct Exchange {
  CURL* easy = nullptr;
  Watch* watch = nullptr;
  bool headers_done = false;
  bool stopped = false;
  // Start of the read timeout's clock: set when the headers end and again with each piece of the
  // body. It means nothing before headers_done.
  Clock::time_point last_piece;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // libcurl passes one header line per call, and the blank line ends a block. Trailers after the
  // body come through here too, so headers_done keeps on_headers from being called twice.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx answers are followed by the real one.
    if (status >= 200 && !ex->headers_done) {
      ex->headers_done = true;
      ex->last_piece = Clock::now();
      if (ex->watch->on_headers) ex->watch->on_headers(status);
    }
  }
  return n;
}

// Returning less than n makes libcurl abort the transfer with a write error; stopped records that
// this was wanted, so that perform does not report it as a failure.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (ex->watch->stop && ex->watch->stop()) {
    ex->stopped = true;
    return 0;
  }
  ex->last_piece = Clock::now();
  if (ex->watch->on_body && !ex->watch->on_body(std::string_view(data, n))) {
    ex->stopped = true;
    return 0;
  }
  return n;
}

Outcome failed(std::string description) {
  Outcome out;
  out.failure.description = std::move(description);
  return out;
}

bool has_line_break(std::string_view s) {
  // The length is given because the set holds a NUL, which would otherwise end it. A NUL inside a
  // header would cut the line short at c_str().
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

Outcome perform(const Request& request, Watch& watch) {
  global_init();
  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) return failed(curl_easy_strerror(CURLE_FAILED_INIT));

  HeaderList headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is untouched and still owned by headers. On success the returned
    // head includes the old nodes, so the old pointer is released, not freed, before the new one
    // is taken.
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : request.headers) {
    if (has_line_break(name) || has_line_break(value)) {
      return failed("builder error: invalid HTTP header value");
    }
    if (!add_header(name + ": " + value)) return failed(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (!add_header("Expect:")) return failed(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  Exchange ex;
  ex.easy = easy.get();
  ex.watch = &watch;
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for timeouts, which would disturb other threads of the
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the request must stay alive and unchanged until the
    // exchange ends. The size is passed separately, so the body may hold NUL bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    return failed(curl_easy_strerror(CURLE_FAILED_INIT));
  }

  Outcome out;
  bool stalled = false;
  int running = 1;
  while (true) {
    const CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), h);
      return failed(curl_multi_strerror(mc));
    }
    if (ex.stopped || running == 0) break;
    if (watch.stop && watch.stop()) {
      ex.stopped = true;
      break;
    }
    // Applies only after the headers; until then the connect timeout, the total timeout and stop
    // are what limit the wait.
    if (watch.read_timeout && ex.headers_done &&
        Clock::now() - ex.last_piece >= *watch.read_timeout) {
      stalled = true;
      break;
    }
    // Returns early when the socket has something to do, so the limit does not slow down a running
    // transfer.
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }

  // Stays CURLE_OK when the loop was left early, which is why the flags are tested before it
  // below.
  CURLcode result = CURLE_OK;
  int queued = 0;
  // The messages must be read before the handle is removed, since removal invalidates them.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  curl_multi_remove_handle(multi.get(), h);

  // Comes first because a stop from on_write also leaves a write error in result.
  if (ex.stopped) {
    out.end = Outcome::End::kStopped;
  } else if (stalled) {
    out.end = Outcome::End::kStalled;
  } else if (result == CURLE_OK) {
    out.end = Outcome::End::kComplete;
  } else {
    out.end = Outcome::End::kFailed;
    curl_off_t connect_time = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
    // A timeout counts as a connection failure only if no connection was made, which a connect
    // time of 0 shows; a timeout while waiting for the answer does not.
    out.failure.connect = result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
                          result == CURLE_COULDNT_RESOLVE_PROXY ||
                          (result == CURLE_OPERATION_TIMEDOUT && connect_time == 0);
    out.failure.description = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
  }
  return out;
}

}  // namespace app_lib::llm::http
