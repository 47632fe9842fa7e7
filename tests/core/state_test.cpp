/*
 * Pins down two rules of shared state: a DbGuard destroyed by an exception makes the next lock()
 * end the program while a plain release does not, and LlmState reaches only the newest flag begun
 * under an id.
 */
#include "state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/dispatch.h"
#include "support/test_context.h"

namespace app_lib {
namespace {

TEST(AppStateDeathTest, LockAfterAHolderUnwoundStopsTheProgram) {
  // The block runs in a child process, so its abort leaves the test runner alive. The guard is
  // destroyed during unwinding, before the handler is entered.
  EXPECT_DEATH(
      {
        testing::TestCore core;
        try {
          DbGuard guard = core.app().lock();
          throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
        DbGuard again = core.app().lock();
      },
      "db mutex poisoned");
}

TEST(AppState, AnOrdinaryReleaseKeepsTheLockUsable) {
  testing::TestCore core;
  { DbGuard guard = core.app().lock(); }
  DbGuard again = core.app().lock();
  EXPECT_FALSE(again->in_transaction());
}

TEST(LlmState, BeginReplacesCancelSetsFinishForgets) {
  llm::LlmState state;
  llm::CancelFlag first = state.begin("r");
  llm::CancelFlag second = state.begin("r");
  state.cancel("r");
  EXPECT_FALSE(first->load());  // replaced: no longer reachable
  EXPECT_TRUE(second->load());
  state.finish("r");
  state.cancel("r");  // unknown now: nothing happens
  llm::CancelFlag third = state.begin("r");
  EXPECT_FALSE(third->load());
}

}  // namespace
}  // namespace app_lib
