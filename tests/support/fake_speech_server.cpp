/*
 * Stands in for a speech endpoint with a small HTTP server on its own thread. Each request to its
 * one route is recorded and answered with the current status and body under a mutex, so a test can
 * change the answer or read the requests while the server runs.
 */
#include "fake_speech_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace app_lib::testing {

// The explicit length 14 keeps the zero byte inside the default body; without it the text would
// end after four bytes.
FakeSpeechServer::FakeSpeechServer()
    : server_(std::make_unique<httplib::Server>()), body_("ID3\x04\x00 fake mp3", 14) {
  server_->Get("/translate_tts", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    requests_.push_back({req.target, req.get_header_value("User-Agent")});
    res.status = status_;
    res.set_content(body_, "audio/mpeg");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake speech server: could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeSpeechServer::~FakeSpeechServer() {
  // Makes the listening call return, without which the join would wait forever.
  server_->stop();
  thread_.join();
}

std::string FakeSpeechServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeSpeechServer::answer(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<FakeSpeechServer::Request> FakeSpeechServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string unused_local_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back into addr in
  // network byte order.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace app_lib::testing
