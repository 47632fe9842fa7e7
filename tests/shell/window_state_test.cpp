/*
 * Covers saving a window's size, place and flags to a JSON file keyed by window name, reading them
 * back, and fitting them to the screen. Reading gives either a usable state or none, so a damaged
 * file never yields half a state. Fitting is a separate step on plain values and touches no file.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowState, AllSixFlagsSurviveAWriteAndARead) {
  TempDir dir;
  // Neither parent folder exists, so the write has to create them.
  const fs::path file = dir.path() / "missing" / "folders" / "window-state.json";
  WindowState state;
  state.width = 1000;
  state.height = 700;
  state.x = -20;
  state.y = 40;
  state.maximized = true;
  state.visible = false;
  state.decorated = false;
  state.fullscreen = true;
  // For a write, an empty optional means success; for a read, it means there is no usable state.
  ASSERT_EQ(write_window_state(file, "main", state), std::nullopt);
  EXPECT_EQ(read_window_state(file, "main"), state);
  EXPECT_EQ(read_window_state(file, "other"), std::nullopt);
}

// One file holds all windows, so a write must carry over the entries it does not own. The third
// write also shows that an existing entry is replaced.
TEST(WindowState, WritingOneWindowKeepsTheOthers) {
  TempDir dir;
  const fs::path file = dir.path() / "window-state.json";
  WindowState a;
  a.width = 901;
  WindowState b;
  b.height = 777;
  ASSERT_EQ(write_window_state(file, "a", a), std::nullopt);
  ASSERT_EQ(write_window_state(file, "b", b), std::nullopt);
  a.width = 1111;
  ASSERT_EQ(write_window_state(file, "a", a), std::nullopt);
  EXPECT_EQ(read_window_state(file, "a"), a);
  EXPECT_EQ(read_window_state(file, "b"), b);
  // Nothing is left behind by the atomic replace.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// An absent position is stored as an explicit null and reads back as absent, not as 0,0.
TEST(WindowState, AnUnplacedWindowIsWrittenWithNullPosition) {
  TempDir dir;
  const fs::path file = dir.path() / "window-state.json";
  ASSERT_EQ(write_window_state(file, "main", WindowState{}), std::nullopt);
  const Json saved = Json::parse(read_text(file));
  EXPECT_TRUE(saved["main"]["x"].is_null());
  EXPECT_TRUE(saved["main"]["y"].is_null());
  EXPECT_EQ(read_window_state(file, "main"), WindowState{});
}

TEST(WindowState, UnusableFilesGiveNoState) {
  struct Case {
    const char* name;
    const char* text;
  };
  // A size is required and must be a positive number that fits: 90000000000 is beyond a 32-bit
  // `int`, whose largest value is 2147483647.
  const Case cases[] = {
      {"not JSON", "{oops"},
      {"not an object", "[1,2]"},
      {"entry not an object", R"({"main": 3})"},
      {"no size", R"({"main": {"x": 1, "y": 2}})"},
      {"zero width", R"({"main": {"width": 0, "height": 600}})"},
      {"size as text", R"({"main": {"width": "900", "height": 600}})"},
      {"absurd size", R"({"main": {"width": 90000000000, "height": 600}})"},
  };
  TempDir dir;
  const fs::path file = dir.path() / "window-state.json";
  EXPECT_EQ(read_window_state(file, "main"), std::nullopt) << "missing file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read below.
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(read_window_state(file, "main"), std::nullopt);
  }
}

// Unlike a bad size, a bad flag does not discard the entry: "yes" is not a boolean, so `maximized`
// falls back to its default.
TEST(WindowState, MissingOrWrongFlagsTakeTheirDefaults) {
  TempDir dir;
  const fs::path file = dir.path() / "window-state.json";
  std::ofstream(file) << R"({"main": {"width": 950, "height": 640, "x": 5, "maximized": "yes"}})";
  WindowState want;
  want.width = 950;
  want.height = 640;  // x without y is no position
  EXPECT_EQ(read_window_state(file, "main"), want);
}

// A relative XDG_CONFIG_HOME is passed over in favour of `.config` under HOME. With neither
// variable set there is no path at all.
TEST(WindowState, TheFileLivesInTheConfigFolderOfTheApp) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(window_state_file(), fs::path("/xdg/config/com.kestrovan.app/window-state.json"));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(window_state_file(), fs::path("/home/u/.config/com.kestrovan.app/window-state.json"));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(window_state_file(), std::nullopt);
  }
}

TEST(WindowState, TheWindowIsFittedToTheWorkArea) {
  const Size least{900, 600};
  struct Case {
    const char* name;
    WorkArea area;
    WindowState saved;
    int width, height;
    std::optional<int> x, y;
  };
  auto placed = [](int w, int h, std::optional<int> x, std::optional<int> y) {
    WindowState s;
    s.width = w;
    s.height = h;
    s.x = x;
    s.y = y;
    return s;
  };
  // Size is settled first, then place. In the off-right case the window ends at the area's edges:
  // x = 1366 - 1000 = 366 and y = 27 + 741 - 700 = 68. Off the left and top it moves to the area's
  // origin, 0 and 27. On the second monitor the largest x is 1920 + 1280 - 1280 = 1920, while y =
  // 100 already fits. An unplaced window stays unplaced, even when its height shrinks from 800 to
  // 740.
  const Case cases[] = {
      {"a first start on a large screen keeps its size",
       {0, 0, 1920, 1080},
       WindowState{},
       1280,
       800,
       std::nullopt,
       std::nullopt},
      {"a first start on a laptop is as tall as the area",
       {0, 0, 1366, 740},
       WindowState{},
       1280,
       740,
       std::nullopt,
       std::nullopt},
      {"a saved size too large for a small screen",
       {0, 0, 900, 600},
       placed(1000, 700, 40, 30),
       900,
       600,
       0,
       0},
      {"a saved place off the right and bottom is moved in",
       {0, 27, 1366, 741},
       placed(1000, 700, 900, 500),
       1000,
       700,
       366,
       68},
      {"a saved place off the left and top is moved in",
       {0, 27, 1366, 741},
       placed(1000, 700, -300, -5),
       1000,
       700,
       0,
       27},
      {"a saved size below the least size grows to it",
       {0, 0, 1920, 1080},
       placed(500, 400, 10, 10),
       900,
       600,
       10,
       10},
      {"a screen smaller than the least size gives its own size",
       {0, 0, 800, 500},
       placed(1280, 800, 0, 0),
       800,
       500,
       0,
       0},
      {"a second monitor's area keeps its own origin",
       {1920, 0, 1280, 1024},
       placed(1280, 800, 2500, 100),
       1280,
       800,
       1920,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowState fitted = fit_window_state(c.saved, c.area, least);
    EXPECT_EQ(fitted.width, c.width);
    EXPECT_EQ(fitted.height, c.height);
    EXPECT_EQ(fitted.x, c.x);
    EXPECT_EQ(fitted.y, c.y);
  }
  // A default work area stands for an unknown screen; clamping to it would shrink the window to
  // nothing.
  EXPECT_EQ(fit_window_state(placed(1000, 700, 5, 5), WorkArea{}, least), placed(1000, 700, 5, 5))
      << "no known work area changes nothing";
  // The least size is itself capped by the area, so a window on an 800 by 500 screen is not forced
  // to be larger than the screen.
  EXPECT_EQ(least_window_size({0, 0, 1366, 768}, least), (Size{900, 600}));
  EXPECT_EQ(least_window_size({0, 0, 800, 500}, least), (Size{800, 500}));
}

}  // namespace
}  // namespace app_lib::shell
