/*
 * Feeds the snapshot check infinite and not-a-number viewport values and expects the same error
 * text for each.
 */
#include "repo/canvas_views.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/test_context.h"

namespace app_lib::repo::canvas_views {
namespace {

using testing::TestCore;

// JSON cannot carry these, but the store must not take them from any caller.
TEST(CanvasViewsRepo, ViewportValuesMustBeFinite) {
  TestCore core;
  DbGuard db = core.app().lock();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double x, y, zoom;
  };
  // Each case spoils one of the three numbers and keeps the other two finite, so the refusal is
  // tied to that field. Name and density never change, and the trace names the case that failed.
  for (const Case& c : {Case{"x infinite", inf, 0, 1}, Case{"y not a number", 0, nan, 1},
                        Case{"zoom not a number", 0, 0, nan}}) {
    SCOPED_TRACE(c.name);
    CanvasViewInput in;
    in.name = "v";
    in.viewport_x = c.x;
    in.viewport_y = c.y;
    in.viewport_zoom = c.zoom;
    in.density = "study";
    auto checked = validate_snapshot(db.conn(), "n", in);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "invalid input: invalid canvas viewport");
  }
}

}  // namespace
}  // namespace app_lib::repo::canvas_views
