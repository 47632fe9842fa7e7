/*
 * Checks the table of front-end files built into the program: lookup by path, unpacking to the
 * recorded size, and the gzip decoder underneath. The decoder tests make their own streams with
 * zlib, so they do not depend on what the table holds.
 */
#include "shell/embedded_ui.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace app_lib::shell {
namespace {

// Compresses in a single call. Adding 16 to the window bits makes zlib write a gzip header and
// trailer instead of its own. The output is sized from `deflateBound`, so one `Z_FINISH` call can
// reach the end of the stream, and `total_out` then trims the unused tail.
std::string gzip(const std::string& in) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, in.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(EmbeddedUi, TheEntryPageIsThereAndUnpacksToAnHtmlDocument) {
  for (const char* path : {"/", "", "/index.html"}) {
    SCOPED_TRACE(path);
    const EmbeddedFile* file = find_embedded(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, "/index.html");
    EXPECT_EQ(file->mime, "text/html; charset=utf-8");
    const auto bytes = unpack(*file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), file->size);
    EXPECT_NE(bytes->find("</html>"), std::string::npos);
  }
}

TEST(EmbeddedUi, EveryFileUnpacksToItsSizeAndTheTableIsSorted) {
  const auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(
      std::is_sorted(files.begin(), files.end(),
                     [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }));
  for (const EmbeddedFile& f : files) {
    SCOPED_TRACE(std::string(f.path));
    EXPECT_TRUE(f.path.starts_with("/"));
    EXPECT_FALSE(f.mime.empty());
    const auto bytes = unpack(f);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), f.size);
    // Compares addresses: the lookup must return the table's own entry, not a copy. Two entries
    // with the same path would fail here, though the sort check lets them pass.
    EXPECT_EQ(find_embedded(f.path), &f);
  }
}

// Lookup is by exact path: no missing leading slash is added, no trailing one is dropped and `..`
// is not resolved.
TEST(EmbeddedUi, UnknownPathsFindNothing) {
  for (const char* path :
       {"/nope.js", "/index.htm", "index.html", "/index.html/", "/../index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_embedded(path), nullptr);
  }
}

TEST(Gunzip, RoundTripsAndRefusesDamagedStreams) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += std::to_string(i * 7919 % 104729) + ",";
  const std::string gz = gzip(big);
  EXPECT_EQ(gunzip(gz), big) << "grows its buffer without a size hint";
  EXPECT_EQ(gunzip(gz, big.size()), big);
  EXPECT_EQ(gunzip(gzip("")), "");

  EXPECT_EQ(gunzip("not gzip at all"), std::nullopt);
  EXPECT_EQ(gunzip(gz.substr(0, gz.size() / 2)), std::nullopt) << "truncated";
  EXPECT_EQ(gunzip(gz + "trailing"), std::nullopt);
  std::string flipped = gz;
  // A gzip stream ends with four bytes of CRC and four of length. The compressed data before them
  // is intact, so this damage shows only when the checksum is compared.
  flipped[flipped.size() - 6] ^= 0x55;  // inside the CRC-32 trailer
  EXPECT_EQ(gunzip(flipped), std::nullopt);
}

}  // namespace
}  // namespace app_lib::shell
