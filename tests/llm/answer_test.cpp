/*
 * Runs streamed chat answers against a fake model server and checks the text, the events, the
 * errors, the cancelled state and the request that was sent. Tests of the fixture queue replies on
 * server_ and then start a call; stream_answer emits each piece to the sink and also joins the
 * pieces into the outcome. Cancel tests that need a running call start it on a second thread and
 * wait for a request or an event before cancelling, because a cancel for an id that is not
 * registered is lost.
 */
#include "llm/answer.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_model_server.h"
#include "support/test_context.h"

namespace app_lib::llm {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::RecordingEventSink;
namespace wire = testing::wire;

TEST(EmptyAnswerReason, ByFinishReasonAndReasoning) {
  struct Case {
    std::optional<std::string> finish;
    bool reasoning_only;
    const char* want;
  };
  // The finish reason is compared exactly, so "Length" with a capital gets the general message.
  // Reasoning without any finish reason is worded as for "stop".
  const Case cases[] = {
      {"length", true,
       "the model spent its whole output budget thinking and never wrote an answer — raise its "
       "response length limit, or choose a model without a thinking mode"},
      {"stop", true, "the model produced only internal reasoning, no answer"},
      {std::nullopt, true, "the model produced only internal reasoning, no answer"},
      {"length", false, "the model hit its response length limit before writing anything"},
      {"Length", false, "the model returned an empty answer"},
      {std::nullopt, false, "the model returned an empty answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finish.value_or("none") + (c.reasoning_only ? " reasoning" : ""));
    EXPECT_EQ(empty_answer_reason({"", c.finish, c.reasoning_only}), c.want);
  }
}

class StreamAnswer : public ::testing::Test {
 protected:
  StreamAnswer() {
    // Members are built before this body runs, so the server already has its address. GoogleTest
    // builds a new fixture for each test, so requests()[0] is that test's own first request.
    settings_.base_url = server_.base_url();
    settings_.chat_model = "m";
  }
  Result<StreamedAnswer> run(EventSink& events, const std::string& id = "req-1") {
    return stream_answer(events, llm_, settings_, id, {{provider::kUser, "Q"}});
  }
  // Waits until the sink holds `count` events.
  bool wait_for_events(size_t count) {
    // Gives up after 1000 waits of 5 ms, about five seconds. The count covers all events since the
    // test began, not only those of the latest call.
    for (int i = 0; i < 1000; ++i) {
      if (events_.events().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  FakeModelServer server_;
  LlmState llm_;
  RecordingEventSink events_;
  settings::LlmSettings settings_;
};

TEST_F(StreamAnswer, EmitsEachPieceAsADelta) {
  server_.enqueue("/v1/chat/completions",
                  FakeReply::sse({wire::chunk("Hel"), wire::chunk("lo \"x\""),
                                  wire::finish_chunk("stop"), std::string(wire::kDone)}));
  auto out = run(events_);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome.text, "Hello \"x\"");
  EXPECT_FALSE(out->cancelled);
  using Event = std::pair<std::string, std::string>;
  // Compares names, payloads and order exactly: one event for each text piece and none for the
  // finish chunk.
  EXPECT_EQ(events_.events(),
            (std::vector<Event>{{"llm-delta", R"({"requestId":"req-1","text":"Hel"})"},
                                {"llm-delta", R"({"requestId":"req-1","text":"lo \"x\""})"}}));
  // The settings' temperature is sent, and no bound.
  EXPECT_EQ(server_.requests()[0].body,
            R"({"messages":[{"content":"Q","role":"user"}],"model":"m","stream":true,)"
            R"("temperature":0.20000000298023224})");
}

TEST_F(StreamAnswer, FailedEmitsDoNotStopTheAnswer) {
  // The pieces include neither a finish chunk nor the done mark, and the answer still counts as
  // complete.
  server_.enqueue("/v1/chat/completions", FakeReply::sse({wire::chunk("a"), wire::chunk("b")}));
  NullEventSink nobody;
  auto out = run(nobody);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->outcome.text, "ab");
}

TEST_F(StreamAnswer, EmptyAnswersFail) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    const char* want;
  };
  const Case cases[] = {
      {"blanks and line breaks",
       {wire::chunk("\n  \n"), wire::finish_chunk("stop")},
       "model error: the model returned an empty answer"},
      {"thinking budget",
       {wire::reasoning_chunk("hm"), wire::finish_chunk("length")},
       "model error: the model spent its whole output budget thinking and never wrote an answer "
       "— raise its response length limit, or choose a model without a thinking mode"},
      {"reasoning only",
       {wire::reasoning_chunk("hm"), wire::finish_chunk("stop")},
       "model error: the model produced only internal reasoning, no answer"},
      {"length without text",
       {wire::finish_chunk("length")},
       "model error: the model hit its response length limit before writing anything"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run uses up one queued reply. The request id can be the same every time because the
    // previous run has ended and released it.
    server_.enqueue("/v1/chat/completions", FakeReply::sse(c.pieces));
    auto out = run(events_);
    ASSERT_FALSE(out);
    // The text is that of empty_answer_reason behind the "model error: " prefix. An answer of only
    // blanks and line breaks counts as empty.
    EXPECT_EQ(out.error().text(), c.want);
  }
}

TEST_F(StreamAnswer, FailuresPassUnchanged) {
  server_.enqueue("/v1/chat/completions",
                  FakeReply::sse({wire::chunk("partial"), wire::error_chunk("overloaded")}));
  auto out = run(events_);
  ASSERT_FALSE(out);
  // An error in the middle of the stream makes the whole call fail, although "partial" had
  // arrived; a cancel, by contrast, returns the text so far.
  EXPECT_EQ(out.error().text(), "model error: overloaded");
}

TEST_F(StreamAnswer, CancelBeforeTheServiceAnswersEndsWithoutError) {
  server_.enqueue("/v1/chat/completions", FakeReply::silence());
  auto running = std::async(std::launch::async, [this] { return run(events_); });
  // A request at the server shows that the call has registered its id; an earlier cancel could be
  // lost.
  ASSERT_TRUE(server_.wait_for_requests(1));
  llm_.cancel("req-1");
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = running.get();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->cancelled);
  EXPECT_EQ(out->outcome.text, "");
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(StreamAnswer, CancelWhilePiecesArriveReturnsTheTextSoFar) {
  FakeReply held = FakeReply::sse({wire::chunk("So far")});
  // Keeps the reply open after its piece, so the answer cannot finish by itself before the cancel
  // comes.
  held.hold_after = true;
  server_.enqueue("/v1/chat/completions", held);
  auto running = std::async(std::launch::async, [this] { return run(events_); });
  // The first event proves that the piece has been received, which makes the expected text
  // certain.
  ASSERT_TRUE(wait_for_events(1));
  llm_.cancel("req-1");
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = running.get();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->cancelled);
  EXPECT_EQ(out->outcome.text, "So far");
  EXPECT_EQ(events_.events().size(), 1u);
}

TEST_F(StreamAnswer, CancelOnlyReachesTheRunningRequest) {
  // Sent before the request registered: lost.
  llm_.cancel("req-1");
  server_.enqueue("/v1/chat/completions", FakeReply::sse({wire::chunk("whole")}));
  auto out = run(events_);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->cancelled);
  EXPECT_EQ(out->outcome.text, "whole");

  // Another id's cancel does not stop it; after the end the id is no longer registered.
  FakeReply held = FakeReply::sse({wire::chunk("x")});
  held.hold_after = true;
  server_.enqueue("/v1/chat/completions", held);
  auto running = std::async(std::launch::async, [this] { return run(events_, "req-2"); });
  // Two, because the sink still holds the event of the "whole" answer above.
  ASSERT_TRUE(wait_for_events(2));
  llm_.cancel("req-other");
  // Running into the timeout is the wanted result here: the call must still be going 200 ms after
  // the other id was cancelled.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  llm_.cancel("req-2");
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(running.get()->cancelled);
}

TEST_F(StreamAnswer, RegisteredFlagIsTheCallersOwn) {
  // Set before the call: nothing is sent.
  CancelFlag flag = llm_.begin("req-own");
  // begin has registered the id, so this cancel sets the flag before the call looks at it.
  llm_.cancel("req-own");
  auto early =
      stream_registered_answer(events_, flag, settings_, "req-own", {{provider::kUser, "Q"}});
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->cancelled);
  EXPECT_EQ(early->outcome.text, "");
  EXPECT_TRUE(server_.requests().empty());

  // The call neither registers nor removes the id: the caller's cancel reaches it, and the id
  // stays registered after it ends.
  flag = llm_.begin("req-own");
  FakeReply held = FakeReply::sse({wire::chunk("part")});
  held.hold_after = true;
  server_.enqueue("/v1/chat/completions", held);
  // The lambda uses flag by reference, so flag must not be reassigned until the call has ended.
  auto running = std::async(std::launch::async, [&] {
    return stream_registered_answer(events_, flag, settings_, "req-own", {{provider::kUser, "Q"}});
  });
  ASSERT_TRUE(wait_for_events(1));
  llm_.cancel("req-own");
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = running.get();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome.text, "part");
  // Clearing the flag first makes the next check meaningful: it can only become true again if the
  // id is still registered with this same flag.
  flag->store(false);
  llm_.cancel("req-own");
  EXPECT_TRUE(flag->load());
  // Whoever calls begin must also call finish, since stream_registered_answer leaves the id in
  // place.
  llm_.finish("req-own");
}

TEST_F(StreamAnswer, CompleteBoundedIsQuietAndAcceptsEmptyAnswers) {
  server_.enqueue("/v1/chat/completions", FakeReply::sse({wire::finish_chunk("length")}));
  // A value unlike the 0.0 expected in the body below, which shows that complete_bounded sends its
  // own temperature and not the one from the settings.
  settings_.temperature = 1.5f;
  auto out = complete_bounded(settings_, {{provider::kUser, "rewrite"}}, 96);
  // The same reply makes stream_answer fail. Here it succeeds with an empty text, so a caller has
  // to look at the text and finish_reason itself.
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "");
  EXPECT_EQ(out->finish_reason, "length");
  EXPECT_TRUE(events_.events().empty());
  // The third argument, 96, is sent as max_tokens, a member that stream_answer leaves out.
  EXPECT_EQ(server_.requests()[0].body,
            R"({"max_tokens":96,"messages":[{"content":"rewrite","role":"user"}],"model":"m",)"
            R"("stream":true,"temperature":0.0})");
}

}  // namespace
}  // namespace app_lib::llm
