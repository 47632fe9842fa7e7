#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace app_lib::testing {

// The web speech endpoint on 127.0.0.1 (random port): GET /translate_tts answers the set
// status and body as audio/mpeg; other paths answer 404. Stopped and joined when destroyed.
class FakeSpeechServer {
 public:
  struct Request {
    std::string target;  // path and query exactly as sent
    std::string user_agent;
  };

  FakeSpeechServer();
  ~FakeSpeechServer();
  FakeSpeechServer(const FakeSpeechServer&) = delete;
  FakeSpeechServer& operator=(const FakeSpeechServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // What every following request is answered with (default: 200 and a few MP3 bytes).
  void answer(int status, std::string body);
  std::vector<Request> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  int status_ = 200;               // guarded by mu_
  std::string body_;               // guarded by mu_
  std::vector<Request> requests_;  // guarded by mu_
};

// An address on 127.0.0.1 where nothing listens: a port that was bound and released.
std::string unused_local_url();

}  // namespace app_lib::testing
