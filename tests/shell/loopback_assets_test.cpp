// The loopback server serves the window's own front-end table and its asset scope.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/embedded_ui.h"
#include "shell/web_policy.h"
#include "support/loopback_process.h"
#include "support/temp_dir.h"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;

// The server on a fresh data directory, with no --ui-dir.
class Server {
 public:
  explicit Server(const fs::path& data_dir) : process_(KESTROVAN_TEST_SERVER, data_dir) {}

  // `headers` is taken by value because the auth entries are merged into it; a caller's map, such
  // as the one reused in the symlink loop, stays as it was.
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) const {
    httplib::Client c = process_.client();
    headers.merge(process_.auth());
    return c.Get(path, headers);
  }

 private:
  testing::LoopbackProcess process_;
};

class LoopbackAssets : public ::testing::Test {
 protected:
  // The files are written after the server has been started, so a request must find them on disk
  // when it arrives.
  void SetUp() override {
    data_ = dir_.path() / "com.kestrovan.app";
    server_ = std::make_unique<Server>(data_);
    fs::create_directories(data_ / "documents");
    std::ofstream(data_ / "documents" / "book one.pdf", std::ios::binary) << "%PDF-1.7 0123456789";
    std::ofstream(data_ / "llm.json") << "{}";
  }

  // The file's absolute path follows `/asset` directly, its own leading slash acting as the
  // separator, as in `/asset/etc/passwd`.
  std::string url(const std::string& rest) const { return "/asset" + data_.string() + rest; }

  // `server_` is declared after `dir_` and is therefore destroyed first, so the server goes before
  // the directory it works in.
  testing::TempDir dir_;
  fs::path data_;
  std::unique_ptr<Server> server_;
};

TEST_F(LoopbackAssets, ServesTheEmbeddedFrontEndWithItsPolicyAndEventScript) {
  auto page = server_->get("/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  std::string want = *unpack(*find_embedded("/index.html"));
  // The served page differs from the embedded one by this script tag, placed right before the
  // closing head tag. If the page had no such tag, `insert` would throw and fail the test.
  want.insert(want.find("</head>"), "<script src=\"/__loopback-events.js\"></script>");
  EXPECT_EQ(page->body, want);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);

  for (const EmbeddedFile& f : embedded_files()) {
    // HTML is skipped because a served page carries the inserted script and would not equal its
    // unpacked bytes.
    if (f.mime.starts_with("text/html")) continue;
    SCOPED_TRACE(std::string(f.path));
    auto res = server_->get(std::string(f.path));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, *unpack(f));
    EXPECT_EQ(res->get_header_value("Content-Type"), f.mime);
  }
  auto missing = server_->get("/no-such-file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(LoopbackAssets, AnswersAssetsAsTheWindowDoes) {
  struct Case {
    const char* name;
    std::string path;
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  // The document has 19 bytes: nine up to and including the space, then ten digits. Bytes 9-12 are
  // thus "0123", the last three are 16-18, and a range from 19 starts just past the end.
  // `llm.json` exists, so its 403 is a refusal and not a miss; a missing file inside `documents`
  // gives 404 instead.
  const Case cases[] = {
      {"whole file", url("/documents/book%20one.pdf"), "", 200, "%PDF-1.7 0123456789", ""},
      {"range", url("/documents/book%20one.pdf"), "bytes=9-12", 206, "0123", "bytes 9-12/19"},
      {"suffix range", url("/documents/book%20one.pdf"), "bytes=-3", 206, "789", "bytes 16-18/19"},
      {"range past the end", url("/documents/book%20one.pdf"), "bytes=19-", 416,
       "range not satisfiable", "bytes */19"},
      {"several ranges: whole file", url("/documents/book%20one.pdf"), "bytes=0-1,3-4", 200,
       "%PDF-1.7 0123456789", ""},
      {"missing", url("/documents/none.pdf"), "", 404, "not found", ""},
      {"database", url("/kestrovan.db"), "", 403, "forbidden", ""},
      {"settings through dot-dot", url("/documents/../llm.json"), "", 403, "forbidden", ""},
      {"encoded dot-dot", url("/documents/%2e%2e/kestrovan.db"), "", 403, "forbidden", ""},
      {"system file", "/asset/etc/passwd", "", 403, "forbidden", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (!c.range.empty()) headers.emplace("Range", c.range);
    auto res = server_->get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    // `get_header_value` returns an empty string for an absent header, so the cases with an empty
    // `content_range` also check that none was sent.
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range);
  }
}

// A document swapped for a symlink to a file outside, back and forth, while it is requested:
// each answer is the document, a refusal or a miss, never the link's target.
TEST_F(LoopbackAssets, ASwappedInSymlinkIsNeverFollowed) {
  // Lies beside the data directory, not inside it, so the link leads out of what the server may
  // serve.
  const fs::path secret = dir_.path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  const fs::path docs = data_ / "documents";
  const fs::path target = docs / "race.pdf";
  std::ofstream(target) << "%PDF-race";

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    // Errors are collected here and ignored, because an exception leaving the thread's function
    // would end the whole test process.
    std::error_code ec;
    while (!stop) {
      fs::create_symlink(secret, docs / ".link", ec);
      // A rename replaces the target in one step, so a request finds either the link or a regular
      // file under that name. It also uses up `.link`, which lets the next round create it again.
      fs::rename(docs / ".link", target, ec);
      // The temporary stream closes at the end of this statement, so the content is written out
      // before the rename puts the file in place.
      std::ofstream(docs / ".file") << "%PDF-race";
      fs::rename(docs / ".file", target, ec);
    }
  });
  int served = 0;
  int leaked = 0;
  // Bytes 1-3 of "SECRET" are "ECR", which is why the leak check below looks for that text as
  // well; the same bytes of the real document are "PDF".
  httplib::Headers ranged = {{"Range", "bytes=1-3"}};
  for (int i = 0; i < 3000; ++i) {
    auto res = server_->get(url("/documents/race.pdf"), i % 2 == 0 ? httplib::Headers{} : ranged);
    ASSERT_TRUE(res);
    if (res->body.find("SECRET") != std::string::npos || res->body.find("ECR") == 0) ++leaked;
    if (res->status == 200 || res->status == 206) ++served;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(served, 0);  // the race was run against a file that could be served
}

}  // namespace
}  // namespace app_lib::shell
