/*
 * Runs small /bin/sh scripts through run_child and checks the outcome it reports: how the child
 * ended, what its streams held and why a start failed. The shell helper builds a ChildRun with
 * capture on and a ten-second limit, which tests then adjust.
 */
#include "tts/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace app_lib::tts {
namespace {

ChildRun shell(const std::string& script) {
  ChildRun run;
  run.program = "/bin/sh";
  run.args = {"-c", script};
  run.capture_output = true;
  run.time_limit = std::chrono::milliseconds(10'000);
  return run;
}

TEST(ChildProcess, LargeInputAndOutputFlowTogether) {
  std::string input;
  // About 429 kB, far more than a pipe buffers by default, so writing it all before reading would
  // deadlock with cat.
  for (int i = 0; i < 40'000; ++i) input += "line " + std::to_string(i) + "\n";
  ChildRun run = shell("cat; echo done >&2");
  run.input = input;
  const ChildOutcome outcome = run_child(run);
  EXPECT_TRUE(outcome.success()) << outcome.describe();
  EXPECT_EQ(outcome.out, input);
  EXPECT_EQ(outcome.err, "done\n");
}

TEST(ChildProcess, ChildThatStopsReadingDoesNotStopUs) {
  // Writing into a closed standard input must fail quietly, not raise SIGPIPE here.
  ChildRun run = shell("exec 0<&-; exit 4");
  run.input = std::string(4 << 20, 'x');
  const ChildOutcome outcome = run_child(run);
  EXPECT_EQ(outcome.end, ChildOutcome::End::kExited);
  EXPECT_EQ(outcome.describe(), "exit status: 4");
}

TEST(ChildProcess, TimeLimitHoldsAfterTheStreamsClose) {
  // Both output streams end at once while sleep lives on, so end of output cannot stand for exit.
  ChildRun run = shell("exec >&- 2>&-; exec sleep 30");
  run.time_limit = std::chrono::milliseconds(300);
  const ChildOutcome outcome = run_child(run);
  EXPECT_EQ(outcome.start_error, 0);
  EXPECT_EQ(outcome.end, ChildOutcome::End::kTimedOut);
  EXPECT_FALSE(outcome.success());
}

TEST(ChildProcess, OnlyTheStandardStreamsReachTheChild) {
  // F_DUPFD picks the lowest free descriptor from 100 up, and without close-on-exec it would
  // survive exec into the child.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 100);  // no close-on-exec
  ASSERT_GE(leaked, 100);
  const ChildOutcome outcome = run_child(shell("ls /proc/$$/fd"));
  ::close(leaked);
  ASSERT_TRUE(outcome.success()) << outcome.err;
  std::istringstream fds(outcome.out);
  std::vector<std::string> open;
  for (std::string fd; fds >> fd;) open.push_back(fd);
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ChildProcess, StartFailureCarriesErrno) {
  ChildRun run;
  run.program = "/nonexistent/program";
  const ChildOutcome outcome = run_child(run);
  EXPECT_EQ(outcome.start_error, ENOENT);
  EXPECT_FALSE(outcome.success());
}

}  // namespace
}  // namespace app_lib::tts
