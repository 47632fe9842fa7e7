/*
 * These tests send a command name and a JSON argument text to the dispatcher and check the Reply
 * that comes back. Most go through the core's blocking call; the threading tests use dispatch with
 * a callback and wait on a promise that the callback fulfils. Argument errors are pinned as whole
 * texts, because the caller sees exactly that text. Each test builds its own TestCore, so no data
 * directory or database state passes from one test to the next.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "json.h"
#include "support/test_context.h"

namespace app_lib::commands {
namespace {

using testing::TestCore;

// One row of a table-driven test. The test for optional arguments reuses the type but never reads
// want, so its rows leave that text empty.
struct ErrorCase {
  const char* name;
  const char* command;
  const char* args;
  const char* want;  // the error text
};

// Keys are checked in the command's own order, not in the order given: update_document_meta with
// title 5 has a wrong type, yet the error is about the missing id. When the arguments are no
// object at all, the text names the command but no key.
TEST(Dispatch, AnswersTheBoundaryErrorTexts) {
  const ErrorCase cases[] = {
      {"unknown name", "list_card", "{}", "Command list_card not found"},
      {"unknown short name", "x", "{}", "Command x not found"},
      {"wrong case", "Health_check", "{}", "Command Health_check not found"},
      {"missing required key", "list_cards", "{}",
       "invalid args `notebookId` for command `list_cards`: command list_cards missing required "
       "key notebookId"},
      {"null for a required key", "get_document", R"({"id":null})",
       "invalid args `id` for command `get_document`: invalid type: null, expected a string"},
      {"string where an integer is due", "search_cards", R"({"query":"x","limit":"ten"})",
       "invalid args `limit` for command `search_cards`: invalid type: string \"ten\", expected "
       "an integer"},
      {"float where an integer is due", "reading_day_detail", R"({"dayOffsetMs":1.5,"day":1})",
       "invalid args `dayOffsetMs` for command `reading_day_detail`: invalid type: floating point "
       "`1.5`, expected an integer"},
      {"integer beyond 64 bits", "reading_day_detail",
       R"({"dayOffsetMs":0,"day":18446744073709551615})",
       "invalid args `day` for command `reading_day_detail`: invalid value: integer "
       "`18446744073709551615`, expected a signed 64-bit integer"},
      {"first failing key in table order wins", "update_document_meta", R"({"title":5})",
       "invalid args `id` for command `update_document_meta`: command update_document_meta "
       "missing required key id"},
      {"byte above 255", "save_excerpt_image", R"({"png":[1,256]})",
       "invalid args `png` for command `save_excerpt_image`: invalid value: integer `256`, "
       "expected a byte (0 to 255)"},
      {"negative byte", "save_excerpt_image", R"({"png":[-1]})",
       "invalid args `png` for command `save_excerpt_image`: invalid value: integer `-1`, "
       "expected a byte (0 to 255)"},
      {"fractional byte", "save_excerpt_image", R"({"png":[1.5]})",
       "invalid args `png` for command `save_excerpt_image`: invalid type: floating point `1.5`, "
       "expected a byte (0 to 255)"},
      {"bytes as a string", "save_excerpt_image", R"({"png":"iVBOR"})",
       "invalid args `png` for command `save_excerpt_image`: invalid type: string \"iVBOR\", "
       "expected a sequence of bytes"},
      {"negative unsigned", "retrieve_passages", R"({"question":"q","documentIds":[],"limit":-1})",
       "invalid args `limit` for command `retrieve_passages`: invalid value: integer `-1`, "
       "expected a non-negative integer"},
      {"string list member", "source_index_states", R"({"documentIds":["a",2]})",
       "invalid args `documentIds` for command `source_index_states`: invalid type: integer "
       "`2`, expected a string"},
      {"record as a string", "create_canvas_view", R"({"notebookId":"n","input":"x"})",
       "invalid args `input` for command `create_canvas_view`: invalid type: string \"x\", "
       "expected struct CanvasViewInput"},
      {"record list as a map", "set_card_placements", R"({"notebookId":"n","members":{}})",
       "invalid args `members` for command `set_card_placements`: invalid type: map, expected a "
       "sequence of struct CardPlacementInput"},
      {"boolean as a number", "set_card_collapsed", R"({"id":"c","collapsed":1})",
       "invalid args `collapsed` for command `set_card_collapsed`: invalid type: integer `1`, "
       "expected a boolean"},
      {"arguments not an object", "health_check", "[1]",
       "invalid args for command `health_check`: the arguments are not a JSON object"},
      {"arguments not JSON", "health_check", "{",
       "invalid args for command `health_check`: the arguments are not a JSON object"},
  };
  TestCore core;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = core.call(c.command, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::kError);
    // The whole text is compared, so a change of wording, quoting or key order in the checks shows
    // up here.
    EXPECT_EQ(reply.error_text(), c.want);
    // The error crosses the boundary as one JSON string.
    EXPECT_EQ(reply.body, to_json_text(Json(c.want)));
  }
}

// Absent or null optional arguments are no error: the call reaches the command.
TEST(Dispatch, OptionalArgumentsMayBeAbsentOrNull) {
  const ErrorCase cases[] = {
      {"optional null", "search_cards", R"({"query":"x","limit":null})", ""},
      {"optional absent", "search_cards", R"({"query":"x"})", ""},
      {"only the id of update_card", "update_card", R"({"id":"c"})", ""},
      {"optional record null", "create_chat_thread",
       R"({"notebookId":"n","documentId":"d","chapter":null})", ""},
  };
  TestCore core;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = core.call(c.command, c.args);
    // rfind with position 0 matches only at the start, so npos means the text does not begin with
    // that prefix. The command itself may still fail, for example on an id that does not exist;
    // that is no concern of this test.
    EXPECT_EQ(reply.error_text().rfind("invalid args", 0), std::string::npos) << reply.body;
  }
}

TEST(Dispatch, HealthCheckReportsTheSchemaVersionAndIgnoresExtraKeys) {
  TestCore core;
  // An empty argument text counts as an empty object, and unknown keys are skipped rather than
  // refused.
  for (const char* args : {"{}", "", R"({"unexpected":[1,2,3]})"}) {
    SCOPED_TRACE(args);
    const Reply reply = core.call("health_check", args);
    EXPECT_EQ(reply.kind, Reply::Kind::kJson);
    // The body is a JSON string, quotes included. The raw literal needs the delimiter x because
    // the text itself contains a parenthesis followed by a quote, which would end a plain raw
    // literal early.
    EXPECT_EQ(reply.body, R"x("ok (schema v22)")x");
  }
}

// Balanced arrays inside each other: nested(2) gives "[[]]". An object wrapped around them adds
// one more level.
std::string nested(size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Deep arrays used to crash the process while the parsed tree was copied (a recursion per
// level); past the limit they are refused before parsing, whatever the command.
TEST(Dispatch, RefusesArgumentsNestedDeeperThanTheLimit) {
  // The argument text is a std::string here because the rows are put together at run time.
  struct Case {
    const char* name;
    const char* command;
    std::string args;
  };
  // With the enclosing object, nested(512) makes 1 + 512 = 513 levels, the smallest depth that is
  // refused. The row with 600 unclosed brackets is not valid JSON either, but still gets the depth
  // error, which shows that depth is checked first.
  const Case cases[] = {
      {"deep member before another", "health_check", R"({"a":)" + nested(100'000) + R"(,"b":1})"},
      {"one level past the limit", "health_check", R"({"a":)" + nested(512) + "}"},
      {"deep member inside a record", "set_card_placements",
       R"({"notebookId":"n","members":[{"id":"c","sortOrder":1,"extra":)" + nested(100'000) +
           R"(,"x":1}]})"},
      {"deep member inside a record argument", "create_canvas_view",
       R"({"notebookId":"n","input":{"name":"v","extra":)" + nested(100'000) + R"(,"x":1}})"},
      {"unclosed brackets", "list_cards", R"({"notebookId":"n","a":)" + std::string(600, '[')},
  };
  TestCore core;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = core.call(c.command, c.args);
    // The text names no key, since the refusal comes before single arguments are looked at.
    EXPECT_EQ(reply.error_text(), "invalid args for command `" + std::string(c.command) +
                                      "`: the arguments nest deeper than 512 levels");
  }
  // The process is still answering.
  EXPECT_EQ(core.call("health_check").body, R"x("ok (schema v22)")x");
}

TEST(Dispatch, AcceptsNestingUpToTheLimitAndBracketsInsideStrings) {
  TestCore core;
  // The argument object is the first level.
  const Reply at_limit = core.call("health_check", R"({"a":)" + nested(511) + R"(,"b":1})");
  // 1 level for the object and 511 for the arrays make exactly 512, which must still pass.
  EXPECT_EQ(at_limit.body, R"x("ok (schema v22)")x");
  // The escaped quote in the middle must not be taken for the end of the string. If it were, the
  // 2,000 braces after it would count as nesting and the call would be refused.
  const std::string brackets = std::string(2000, '[') + R"(\"[)" + std::string(2000, '{');
  const Reply in_string = core.call("search_cards", R"({"query":")" + brackets + R"(","limit":3})");
  EXPECT_TRUE(in_string.ok()) << in_string.body;
}

// Replies are compared as texts, so the order of the keys counts as well as their values. The
// wanted text is parsed and printed again to get the same spacing.
TEST(Dispatch, DataPathsKeepTheirOrderAndCreateNothing) {
  TestCore core;
  const Reply reply = core.call("get_data_paths");
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string dir = core.data_dir().string();
  EXPECT_EQ(reply.body, to_json_text(Json::parse(R"({"imagesDir":")" + dir +
                                                 R"(/images","dataDir":")" + dir + R"("})")));
  // Asking for the path must not create the folder. The write failure test below also relies on a
  // new core having no images folder.
  EXPECT_FALSE(std::filesystem::exists(core.data_dir() / "images"));
}

TEST(Dispatch, CancelSetsTheFlagOfARunningRequestOnly) {
  TestCore core;
  // begin registers the request and hands back the flag that a later cancel sets, so it must come
  // before the llm_cancel calls.
  llm::CancelFlag running = core.llm().begin("r1");
  const Reply unknown = core.call("llm_cancel", R"({"requestId":"other"})");
  // An unknown request id is answered with null like a known one, not with an error; only the flag
  // tells the two apart.
  EXPECT_EQ(unknown.body, "null");
  EXPECT_FALSE(running->load());
  const Reply reply = core.call("llm_cancel", R"({"requestId":"r1"})");
  EXPECT_EQ(reply.body, "null");
  EXPECT_TRUE(running->load());
}

TEST(Dispatch, AsyncCommandAnswersFromThePool) {
  TestCore core;
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<std::pair<Reply, std::thread::id>> answered;
  auto future = answered.get_future();
  // The callback takes the reply and the id of the thread it runs on and passes both through one
  // promise. It refers to locals of this test, so the test must wait for it before it returns.
  dispatch(core.ctx(), "save_excerpt_image", R"({"png":[137,80,78,71]})", [&](Reply r) {
    answered.set_value({std::move(r), std::this_thread::get_id()});
  });
  auto [reply, thread] = future.get();
  EXPECT_NE(thread, caller);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string name = Json::parse(reply.body).get<std::string>();
  // 36 characters of generated name and 4 for the extension.
  EXPECT_EQ(name.size(), 36u + 4u);
  EXPECT_EQ(name.substr(36), ".png");
  std::ifstream in(core.data_dir() / "images" / name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given explicitly, so exactly the four bytes sent, 137, 80, 78 and 71, must come
  // back.
  EXPECT_EQ(bytes, std::string("\x89PNG", 4));
}

// Sync commands leave the caller's thread at once and run one at a time, in the order they
// were dispatched, on one thread.
TEST(Dispatch, SyncCommandsRunInDispatchOrderOnOneQueue) {
  TestCore core;
  constexpr int kCalls = 200;
  std::mutex mu;
  std::vector<std::string> titles;
  std::set<std::thread::id> threads;
  std::promise<void> all_answered;
  for (int i = 0; i < kCalls; ++i) {
    dispatch(
        core.ctx(), "create_notebook", R"({"title":"n)" + std::to_string(i) + R"("})",
        [&](Reply r) {
          // The lock is needed although one thread is expected: if callbacks did arrive on several
          // threads, the test has to record that without a data race.
          std::lock_guard lock(mu);
          // A failed reply puts its error body in the list, so the comparison below prints the
          // error instead of throwing on a missing title.
          titles.push_back(r.ok() ? Json::parse(r.body).at("title").get<std::string>() : r.body);
          threads.insert(std::this_thread::get_id());
          // The size equals kCalls once only, which matters because a promise can be set just
          // once. The thread id is inserted before this, so both containers are complete when the
          // waiting thread wakes.
          if (titles.size() == kCalls) all_answered.set_value();
        });
  }
  all_answered.get_future().wait();
  std::vector<std::string> want;
  for (int i = 0; i < kCalls; ++i) want.push_back("n" + std::to_string(i));
  EXPECT_EQ(titles, want);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// While a sync command waits for the database, the caller (the window's main loop) is free.
TEST(Dispatch, ABlockedSyncCommandDoesNotHoldTheCaller) {
  TestCore core;
  std::promise<void> locked;
  std::atomic<bool> released = false;
  std::thread holder([&] {
    auto held = core.app().lock();
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Set while the lock is still held. Had dispatch waited for the lock, it could return only
    // after this point, and the check below would see true.
    released = true;
  });
  // Without this wait the command could run before the holder has the lock, and the test would
  // prove nothing.
  locked.get_future().wait();
  std::promise<Reply> answered;
  dispatch(core.ctx(), "health_check", "{}", [&](Reply r) { answered.set_value(std::move(r)); });
  EXPECT_FALSE(released) << "dispatch waited for the database";
  EXPECT_EQ(answered.get_future().get().body, R"x("ok (schema v22)")x");
  // The holder uses locals of this test, and destroying a thread that was not joined would end the
  // process.
  holder.join();
}

// The names are compared as strings, so sorting the folder by name gives the order of saving. An
// empty byte list is valid and makes a file of size 0.
TEST(Dispatch, ExcerptImagesGetDistinctTimeOrderedNames) {
  TestCore core;
  const Reply first = core.call("save_excerpt_image", R"({"png":[]})");
  const Reply second = core.call("save_excerpt_image", R"({"png":[]})");
  ASSERT_TRUE(first.ok() && second.ok());
  const auto a = Json::parse(first.body).get<std::string>();
  const auto b = Json::parse(second.body).get<std::string>();
  EXPECT_LT(a, b);
  EXPECT_EQ(std::filesystem::file_size(core.data_dir() / "images" / a), 0u);
}

TEST(Dispatch, ExcerptImageWriteFailureIsAnIoError) {
  TestCore core;
  // A file where the folder should be.
  std::ofstream(core.data_dir() / "images") << "x";
  // The temporary stream above is closed at the end of its statement, so the blocking file is on
  // disk before the command runs.
  const Reply reply = core.call("save_excerpt_image", R"({"png":[1]})");
  EXPECT_EQ(reply.kind, Reply::Kind::kError);
  EXPECT_EQ(reply.error_text().rfind("io error: ", 0), 0u) << reply.error_text();
}

}  // namespace
}  // namespace app_lib::commands
