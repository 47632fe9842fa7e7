/*
 * Checks the rule that decides whether a request comes from the window's main document, by
 * comparing its referer with the main frame's address.
 */
#include "shell/web_policy.h"

#include <gtest/gtest.h>

namespace app_lib::shell {
namespace {

TEST(TopDocument, OnlyTheMainFramesOwnDocumentMayCall) {
  struct Case {
    const char* name;
    const char* referer;
    const char* main_uri;
    bool want;
  };
  // The main address may carry a fragment that the referer lacks, so `index.html#/notebook/0190`
  // still matches `index.html`. Equality alone is not enough: the last three rows have identical
  // strings but are refused, because the address must begin with the app's origin followed by a
  // slash.
  const Case cases[] = {
      {"our page", "kestrovan://localhost/index.html", "kestrovan://localhost/index.html", true},
      {"our page on a route", "kestrovan://localhost/index.html",
       "kestrovan://localhost/index.html#/notebook/0190", true},
      {"root page", "kestrovan://localhost/", "kestrovan://localhost/", true},
      {"a frame of ours", "kestrovan://localhost/frame.html", "kestrovan://localhost/index.html",
       false},
      {"a worker", "kestrovan://localhost/assets/pdf.worker.mjs",
       "kestrovan://localhost/index.html", false},
      {"a blob frame", "blob:kestrovan://localhost/5a1c", "kestrovan://localhost/index.html",
       false},
      {"no referer", "", "kestrovan://localhost/index.html", false},
      {"a main frame elsewhere", "https://example.org/", "https://example.org/", false},
      {"look-alike host", "kestrovan://localhost.evil/", "kestrovan://localhost.evil/", false},
      {"bare origin", "kestrovan://localhost", "kestrovan://localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_top_document_request(c.referer, c.main_uri), c.want);
  }
}

}  // namespace
}  // namespace app_lib::shell
