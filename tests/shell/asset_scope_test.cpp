/*
 * Checks which file requests the shell answers, using a real directory tree in a temporary folder.
 * Each request is an absolute, percent-encoded path given to resolve_asset together with the data
 * directory; the result is a verdict and, for a served file, its resolved path and size. Regular
 * files under documents, covers and images are served, and what counts is where a path ends up
 * after decoding, dot-dot steps and symlinks, not how it is spelled. The decoding step is also
 * tested alone.
 */
#include "shell/asset_scope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "support/temp_dir.h"

namespace app_lib::shell {

// Lets gtest print a verdict by name when a check fails. It has to be in the enum's own namespace,
// outside the unnamed one below, for argument-dependent lookup to find it.
std::ostream& operator<<(std::ostream& os, AssetVerdict v) {
  switch (v) {
    case AssetVerdict::kServe:
      return os << "serve";
    case AssetVerdict::kForbidden:
      return os << "forbidden";
    case AssetVerdict::kNotFound:
      return os << "not found";
  }
  return os;
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders first, because std::ofstream does not. The temporary stream is closed
// at the end of the statement, so the content is on file before a lookup, and binary mode keeps
// the byte count exact for the size check.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Percent-encodes every byte but unreserved ones and '/', as the front end does per
// segment.
std::string encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because a negative char would be invalid for std::isalnum and
  // give a negative index into `hex`. For example, "Ü" is the bytes C3 9C in UTF-8 and becomes
  // "%C3%9C".
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A data directory as the program leaves it, with the files that must never be served
// and a few symlinks that try to reach them.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_.path() / "com.kestrovan.app";
    write_file(data_ / "kestrovan.db", "SQLite format 3");
    write_file(data_ / "llm.json", "{\"apiKey\":\"secret\"}");
    write_file(data_ / ".restore-pending" / "documents" / "staged.pdf", "staged");
    write_file(data_ / ".restore-pending" / "kestrovan.db", "staged db");
    write_file(data_ / "documents" / "book.pdf", "%PDF-1.7");
    write_file(data_ / "documents" / "a b#c?.epub", "epub");
    write_file(data_ / "documents" / "Übersicht.pdf", "pdf");
    write_file(data_ / "covers" / "c.png", "png");
    write_file(data_ / "images" / "i.png", "png");
    fs::create_directories(data_ / "documents" / "sub");
    // The links cover three situations: a file link leaving the folders, a folder link leading
    // back up to the whole data directory, and a link from images to documents that stays within
    // scope.
    fs::create_symlink(data_ / "kestrovan.db", data_ / "documents" / "db-link.pdf");
    fs::create_symlink(data_, data_ / "covers" / "up");
    fs::create_symlink(data_ / "documents" / "book.pdf", data_ / "images" / "inside-link.pdf");
    write_file(root_.path() / "outside.txt", "outside");
  }

  // Joins plain strings, so dot-dot steps and escapes in `rest` reach resolve_asset as written.
  // The `/` operator of fs::path would drop the data directory, because `rest` starts with a
  // slash.
  std::string under(const std::string& rest) const { return data_.string() + rest; }

  TempDir root_;
  fs::path data_;
};

TEST_F(AssetScopeTest, ServesOnlyRegularFilesInsideTheThreeFolders) {
  struct Case {
    const char* name;
    std::string encoded;
    AssetVerdict want;
  };
  // Paths with ready-made escapes skip encode(), which would turn their "%" into "%25" and so test
  // a different name. A missing file is "not found" only inside the three folders; elsewhere the
  // answer is "forbidden" whether or not the file exists. The path with the encoded NUL is refused
  // although the part before it names a real file.
  const Case cases[] = {
      {"document", encode(under("/documents/book.pdf")), AssetVerdict::kServe},
      {"cover", encode(under("/covers/c.png")), AssetVerdict::kServe},
      {"image", encode(under("/images/i.png")), AssetVerdict::kServe},
      {"encoded blanks and marks", encode(under("/documents/a b#c?.epub")), AssetVerdict::kServe},
      {"non-ASCII name", encode(under("/documents/Übersicht.pdf")), AssetVerdict::kServe},
      {"symlink staying inside", encode(under("/images/inside-link.pdf")), AssetVerdict::kServe},
      {"missing file inside", encode(under("/documents/gone.pdf")), AssetVerdict::kNotFound},
      {"missing folder inside", encode(under("/images/x/y.png")), AssetVerdict::kNotFound},

      {"database", encode(under("/kestrovan.db")), AssetVerdict::kForbidden},
      {"settings", encode(under("/llm.json")), AssetVerdict::kForbidden},
      {"staging folder", encode(under("/.restore-pending/documents/staged.pdf")),
       AssetVerdict::kForbidden},
      {"dot-dot to database", under("/documents/../kestrovan.db"), AssetVerdict::kForbidden},
      {"dot-dot to settings", under("/covers/../llm.json"), AssetVerdict::kForbidden},
      {"encoded dot-dot", under("/documents/%2e%2e/kestrovan.db"), AssetVerdict::kForbidden},
      {"encoded upper-case dot-dot", under("/images/%2E%2E/llm.json"), AssetVerdict::kForbidden},
      {"encoded slashes", under("/documents%2f..%2fkestrovan.db"), AssetVerdict::kForbidden},
      {"dot-dot into staging", under("/documents/../.restore-pending/kestrovan.db"),
       AssetVerdict::kForbidden},
      {"dot-dot through a missing folder", under("/documents/nope/../../llm.json"),
       AssetVerdict::kForbidden},
      {"symlink to the database", encode(under("/documents/db-link.pdf")),
       AssetVerdict::kForbidden},
      {"symlinked folder out of scope", encode(under("/covers/up/kestrovan.db")),
       AssetVerdict::kForbidden},
      {"symlinked folder to staging", encode(under("/covers/up/.restore-pending/kestrovan.db")),
       AssetVerdict::kForbidden},
      {"missing file outside is refused, not 404", encode(under("/nothing.db")),
       AssetVerdict::kForbidden},
      {"outside the data directory", encode((root_.path() / "outside.txt").string()),
       AssetVerdict::kForbidden},
      {"system file", "/etc/passwd", AssetVerdict::kForbidden},
      {"a folder itself", encode(under("/documents")), AssetVerdict::kForbidden},
      {"a folder itself with a slash", encode(under("/documents/")), AssetVerdict::kForbidden},
      {"sub-folder", encode(under("/documents/sub")), AssetVerdict::kForbidden},
      {"data directory", encode(data_.string()), AssetVerdict::kForbidden},
      {"relative path", "documents/book.pdf", AssetVerdict::kForbidden},
      {"empty", "", AssetVerdict::kForbidden},
      {"encoded NUL", under("/documents/book.pdf%00.png"), AssetVerdict::kForbidden},
      {"broken escape", under("/documents/book%2.pdf"), AssetVerdict::kForbidden},
      {"escape at the end", under("/documents/book.pdf%"), AssetVerdict::kForbidden},
      {"prefix-sharing sibling folder", encode(under("/documents-old/book.pdf")),
       AssetVerdict::kForbidden},
  };
  // The sibling folder gets a real file, so the refusal cannot come from the file being missing.
  // Comparing only the start of the text would accept it, since "documents-old" begins with
  // "documents".
  fs::create_directories(data_ / "documents-old");
  std::ofstream(data_ / "documents-old" / "book.pdf") << "old";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AssetLookup got = resolve_asset(data_, c.encoded);
    EXPECT_EQ(got.verdict, c.want) << c.encoded;
  }
}

TEST_F(AssetScopeTest, AServedFileIsTheCanonicalTargetWithItsSize) {
  const AssetLookup got = resolve_asset(data_, encode(under("/images/inside-link.pdf")));
  // Stops here on any other verdict, as the path and size are checked only for a served file.
  ASSERT_EQ(got.verdict, AssetVerdict::kServe);
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a symlink.
  EXPECT_EQ(got.file, fs::canonical(data_ / "documents" / "book.pdf"));
  // The content "%PDF-1.7" is eight bytes long, so this is the size of the target, not of the
  // link.
  EXPECT_EQ(got.size, 8u);
}

TEST_F(AssetScopeTest, ADataDirectoryReachedThroughASymlinkStillServesItsFiles) {
  const fs::path alias = root_.path() / "alias";
  // The alias lies next to the data directory, so a request can name the same file in two ways.
  // Both must be served whichever one is passed as the data directory, which a comparison of the
  // unresolved texts would not achieve.
  fs::create_directory_symlink(data_, alias);
  // Stored paths use the data directory as resolved, here the alias.
  EXPECT_EQ(resolve_asset(alias, encode((alias / "covers" / "c.png").string())).verdict,
            AssetVerdict::kServe);
  EXPECT_EQ(resolve_asset(alias, encode((data_ / "covers" / "c.png").string())).verdict,
            AssetVerdict::kServe);
  // Going through the alias must not widen the scope: the settings file is still refused.
  EXPECT_EQ(resolve_asset(alias, encode((alias / "llm.json").string())).verdict,
            AssetVerdict::kForbidden);
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  // Hex digits count in either case, and a plus sign stays a plus sign, unlike in form data.
  // "%2e%2E" decodes to ".." without complaint, since judging the path is left to resolve_asset.
  // An escape that is cut short, has non-hex digits or stands for NUL yields no value at all.
  const Case cases[] = {
      {"/a%20b", "/a b"},           {"%2e%2E", ".."},        {"%C3%9C", "\xC3\x9C"},
      {"plain+text", "plain+text"}, {"%", std::nullopt},     {"%4", std::nullopt},
      {"%zz", std::nullopt},        {"a%00b", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Compares optionals, so a refusal and an empty string are different results.
    EXPECT_EQ(percent_decode(c.in), c.want);
  }
}

}  // namespace
}  // namespace app_lib::shell
