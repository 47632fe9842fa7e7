/*
 * Pins the exact script text that hands a batch of events to the page, and the JSON payload
 * describing a file drop.
 */
#include "shell/page_events.h"

#include <gtest/gtest.h>

namespace app_lib::shell {
namespace {

// Payloads are already JSON and go in unquoted. The leading check makes the script do nothing when
// the page has no listener.
TEST(PageEvents, ABatchIsOneCallToThePagesListenerInOrder) {
  EXPECT_EQ(events_script({{"llm-delta", R"({"requestId":"r1","text":"He"})"},
                           {"llm-delta", R"({"requestId":"r1","text":"llo \"</script>"})"},
                           {"llm-embed-progress", "null"}}),
            "window.__kestrovanEvents&&window.__kestrovanEvents(["
            R"({"event":"llm-delta","payload":{"requestId":"r1","text":"He"}},)"
            R"({"event":"llm-delta","payload":{"requestId":"r1","text":"llo \"</script>"}},)"
            R"({"event":"llm-embed-progress","payload":null}]);)");
}

// Coordinates are written as floating-point numbers, so 12 becomes 12.0; no position becomes null.
TEST(PageEvents, DropPayloadsCarryThePathsAndThePosition) {
  EXPECT_EQ(drop_payload({"/home/u/a b.pdf", "/home/u/ü.epub"}, DropPoint{12, 34.5}),
            R"({"paths":["/home/u/a b.pdf","/home/u/ü.epub"],"position":{"x":12.0,"y":34.5}})");
  EXPECT_EQ(drop_payload({}, std::nullopt), R"({"paths":[],"position":null})");
}

}  // namespace
}  // namespace app_lib::shell
