/*
 * Drives the real loopback server program over HTTP and checks what a browser suite relies on:
 * command replies, the token check, the front end with its policy and event script, and
 * uncompressed bodies. Each test gets its own server process, started on an empty data directory
 * and a two-file front end, so files written by one test are not seen by another.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json.h"
#include "support/loopback_process.h"
#include "support/temp_dir.h"

namespace {

using app_lib::Json;

using LoopbackServer = app_lib::testing::LoopbackProcess;

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(ui_.path() / "assets");
    // The page needs a </head>, because the server inserts its event script just before that tag
    // and leaves a page without one unchanged.
    std::ofstream(ui_.path() / "index.html") << "<html><head></head><body>app</body></html>";
    std::ofstream(ui_.path() / "assets" / "app.js") << "console.log(1)";
    server_ =
        std::make_unique<LoopbackServer>(KESTROVAN_TEST_SERVER, data_.path(),
                                         std::vector<std::string>{"--ui-dir", ui_.path().string()});
  }

  app_lib::testing::TempDir data_;
  app_lib::testing::TempDir ui_;
  // Declared last, so it is destroyed first: the server process has exited before the two
  // directories it works on are removed.
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(LoopbackServerTest, CommandsAnswerAsTheWebViewSeesThem) {
  auto c = server_->client();
  auto health = c.Post("/ipc/health_check", server_->auth(), "{}", "application/json");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"x("ok (schema v22)")x");
  EXPECT_EQ(health->get_header_value("Content-Type"), "application/json");

  auto paths = c.Post("/ipc/get_data_paths", server_->auth(), "{}", "application/json");
  ASSERT_TRUE(paths);
  const Json value = Json::parse(paths->body);
  // "dataDir" would come first if the keys were sorted, so this holds only while the reply keeps
  // the order in which the command wrote them.
  EXPECT_EQ(value.begin().key(), "imagesDir");
  EXPECT_EQ(value["dataDir"], data_.path().string());
  // Asking for the paths only names the images folder; saving an image, further down, is what
  // brings it into being.
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "images"));

  auto unknown = c.Post("/ipc/list_card", server_->auth(), "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  // Errors are JSON too: the body is a quoted string, sent with status 400.
  EXPECT_EQ(unknown->body, R"("Command list_card not found")");

  auto async =
      c.Post("/ipc/save_excerpt_image", server_->auth(), R"({"png":[1,2]})", "application/json");
  ASSERT_TRUE(async);
  EXPECT_EQ(async->status, 200);
  // The reply is a JSON string holding the new file's name relative to the images folder, so it
  // has to be parsed before it is joined to the path.
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "images" /
                                      Json::parse(async->body).get<std::string>()));
}

TEST_F(LoopbackServerTest, EveryRequestNeedsTheToken) {
  auto c = server_->client();
  for (const char* path : {"/ipc/health_check", "/events"}) {
    SCOPED_TRACE(path);
    // With a valid token /events would stream without end. The plain Get returns here because the
    // token check answers 403 before any route runs.
    auto res =
        std::string(path) == "/events" ? c.Get(path) : c.Post(path, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  auto wrong =
      c.Post("/ipc/health_check", {{"X-Kestrovan-Token", "nope"}}, "{}", "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  // Opening the page with the token sets the cookie later requests carry.
  auto page = c.Get("/?token=" + server_->token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string cookie = page->get_header_value("Set-Cookie");
  // rfind from position 0 is a prefix test, and the semicolon in it makes sure the cookie's value
  // ends where the token does.
  EXPECT_EQ(cookie.rfind("kestrovan_token=" + server_->token() + ";", 0), 0u) << cookie;
  auto with_cookie =
      c.Post("/ipc/health_check", {{"Cookie", "kestrovan_token=" + server_->token()}}, "{}",
             "application/json");
  ASSERT_TRUE(with_cookie);
  EXPECT_EQ(with_cookie->status, 200);
}

TEST_F(LoopbackServerTest, ServesTheFrontEndWithItsPolicyAndEventScript) {
  auto c = server_->client();
  auto page = c.Get("/", server_->auth());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body,
            "<html><head><script src=\"/__loopback-events.js\"></script></head><body>app</body>"
            "</html>");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("media-src 'self' blob:"),
            std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  auto script = c.Get("/assets/app.js", server_->auth());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "console.log(1)");
  // The two temp directories are siblings, so this path climbs out of the front-end folder into
  // the data directory. The resolved path no longer starts with the served root, so the server
  // answers 404 even though the token is valid.
  auto outside =
      c.Get("/../" + data_.path().filename().string() + "/kestrovan.db", server_->auth());
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);
}

// The window's scheme hands commands and the front end's files over as they are; a server
// that compressed them would time its own compressor in every suite and benchmark.
TEST_F(LoopbackServerTest, AnswersUncompressedAsTheWindowDoes) {
  // The answer as any client reads it, decoded if it came compressed.
  const auto decoded =
      server_->client().Post("/ipc/get_data_paths", server_->auth(), "{}", "application/json");
  ASSERT_TRUE(decoded);
  auto c = server_->client();
  // The client must not decode on its own, or a compressed body would compare equal to the plain
  // one.
  c.set_decompress(false);
  httplib::Headers headers = server_->auth();
  headers.emplace("Accept-Encoding", "gzip, deflate, br");
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
  };
  // These rows take both JSON outcomes of a command, success and error, and a front-end file both
  // with and without the inserted script.
  const Case cases[] = {
      {"POST", "/ipc/get_data_paths", 200, decoded->body},
      {"POST", "/ipc/list_card", 400, R"("Command list_card not found")"},
      {"GET", "/assets/app.js", 200, "console.log(1)"},
      {"GET", "/", 200,
       "<html><head><script src=\"/__loopback-events.js\"></script></head><body>app</body>"
       "</html>"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.path);
    auto res = std::string(each.method) == "GET"
                   ? c.Get(each.path, headers)
                   : c.Post(each.path, headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, each.status);
    EXPECT_FALSE(res->has_header("Content-Encoding")) << res->get_header_value("Content-Encoding");
    EXPECT_EQ(res->body, each.body);
    // A length equal to the plain body shows that it went out whole with a known size; a chunked
    // answer would carry no Content-Length.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(each.body.size()));
  }
}

}  // namespace
