/*
 * Checks that one process per folder becomes the primary while later launches hand over to it. A
 * claim ends in one of three ways: it holds the primary, it was forwarded to a running one, or it
 * carries an error. The primary answers only while something calls `serve_one`, so tests that
 * expect an answer run a `Server` thread beside the claim.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Serves the primary's socket on a thread until stopped, counting activations.
class Server {
 public:
  // Keeps a reference, so the primary must outlive this object; the tests declare the claim first
  // for that reason. `stop_` is looked at between calls, so `serve_one` has to return now and then
  // for the destructor to finish. The short sleep keeps an idle loop from spinning.
  explicit Server(PrimaryInstance& primary)
      : thread_([this, &primary] {
          while (!stop_) {
            if (!primary.serve_one([this] { ++activations_; })) std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  int activations() const { return activations_; }

 private:
  // The thread reads both atomics as soon as it starts. Members are initialised in declaration
  // order, so `thread_` must stay last.
  std::atomic<bool> stop_{false};
  std::atomic<int> activations_{0};
  std::thread thread_;
};

TEST(SingleInstance, ASecondLaunchAsksTheFirstForItsWindow) {
  TempDir dir;
  InstanceClaim first = claim_instance(dir.path());
  ASSERT_TRUE(first.ok()) << first.error;
  ASSERT_TRUE(first.primary.has_value());
  EXPECT_FALSE(first.forwarded);

  Server server(*first.primary);
  for (int launch = 1; launch <= 3; ++launch) {
    InstanceClaim later = claim_instance(dir.path());
    ASSERT_TRUE(later.ok()) << later.error;
    EXPECT_TRUE(later.forwarded);
    EXPECT_FALSE(later.primary.has_value());
    // Read without waiting, so the primary must run the callback before the later claim gets its
    // answer.
    EXPECT_EQ(server.activations(), launch);
  }
}

TEST(SingleInstance, AnyOtherRequestOnTheSocketActivatesNothing) {
  TempDir dir;
  InstanceClaim first = claim_instance(dir.path());
  ASSERT_TRUE(first.primary.has_value()) << first.error;
  Server server(*first.primary);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "com.kestrovan.app.sock").string();
  // The address was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "quit\n", 5), 5);
  char buf[8];
  // A read of 0 is end of stream. It blocks until the server has closed the connection, so the
  // count below is not checked before the request was taken.
  EXPECT_EQ(::read(fd, buf, sizeof buf), 0) << "closed without an answer";
  ::close(fd);
  EXPECT_EQ(server.activations(), 0);
}

TEST(SingleInstance, AStaleSocketFromAKilledInstanceDoesNotBlockTheNextStart) {
  TempDir dir;
  // What a killed primary leaves: the socket file and the lock file, but no lock.
  std::ofstream(dir.path() / "com.kestrovan.app.lock") << "";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir.path() / "com.kestrovan.app.sock").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // `bind` creates the socket file and closing the descriptor does not remove it. A plain `bind`
    // to the same path would then fail as already in use, so the claim has to deal with the
    // leftover.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  InstanceClaim claim = claim_instance(dir.path());
  ASSERT_TRUE(claim.ok()) << claim.error;
  EXPECT_TRUE(claim.primary.has_value());
}

// The inner scope destroys the first claim, and with it the primary, before the second claim is
// made.
TEST(SingleInstance, TheLockIsFreedWhenThePrimaryEnds) {
  TempDir dir;
  {
    InstanceClaim first = claim_instance(dir.path());
    ASSERT_TRUE(first.primary.has_value()) << first.error;
  }
  InstanceClaim next = claim_instance(dir.path());
  EXPECT_TRUE(next.primary.has_value()) << next.error;
}

TEST(SingleInstance, APrimaryThatNeverAnswersIsReportedNotWaitedForForever) {
  TempDir dir;
  InstanceClaim first = claim_instance(dir.path());
  ASSERT_TRUE(first.primary.has_value()) << first.error;
  // Nobody serves the socket.
  const auto start = std::chrono::steady_clock::now();
  // The 300 ms is the wait allowed for an answer; the 5 s bound below is loose so that a slow
  // machine does not fail the test.
  InstanceClaim later = claim_instance(dir.path(), 300ms);
  EXPECT_FALSE(later.ok());
  EXPECT_FALSE(later.forwarded);
  EXPECT_FALSE(later.primary.has_value());
  EXPECT_EQ(later.error, "the running instance did not answer");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(SingleInstance, TheFolderIsTheRuntimeDirectoryOrElseTheDataDirectory) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because `setenv` and `unsetenv` may invalidate the pointer from `getenv`. If the
  // variable was unset at the start, the `unsetenv` below already leaves it that way.
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_dir("/data/com.kestrovan.app"), fs::path("/run/user/1000"));
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_dir("/data/com.kestrovan.app"), fs::path("/data/com.kestrovan.app"));
  if (old != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace app_lib::shell
