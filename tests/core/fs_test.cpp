/*
 * Checks the file helpers on a real temporary directory: replacing a file as a whole, writing
 * through a pending file, recognising temporary names and opening only regular files. Pending
 * content stays under a temporary name until commit puts it in place of the target, and dropping
 * it uncommitted removes it. Directory listings after each step show that nothing is left over.
 */
#include "fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ids.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace app_lib::fs {
namespace {

using app_lib::testing::read_file;
using app_lib::testing::TempDir;
using app_lib::testing::write_file;

namespace stdfs = std::filesystem;

// Sorted, because directory iteration has no fixed order. Dot files are listed too, so a forgotten
// temporary file would show up.
std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Fs, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporaryName) {
  TempDir dir;
  const stdfs::path target = dir.path() / "state.json";
  ASSERT_TRUE(replace_file(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  const std::string big(3 << 20, 'x');  // more than one write of a pipe or socket buffer
  ASSERT_TRUE(replace_file(target, big).ok());
  EXPECT_EQ(read_file(target), big);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

  // A missing parent folder is an error and is not created.
  const Status missing = replace_file(dir.path() / "absent" / "x.json", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "io error: No such file or directory");
}

TEST(Fs, APendingFileIsInvisibleUntilCommittedAndRemovedWhenDropped) {
  TempDir dir;
  const stdfs::path target = dir.path() / "book.pdf";
  write_file(target, "old");
  {
    // The inner scope matters: pending is destroyed at its end without a commit, which must delete
    // the half-written file and leave the old target alone.
    Result<PendingFile> pending = PendingFile::create(dir.path());
    ASSERT_TRUE(pending.ok());
    EXPECT_TRUE(is_temp_name(pending->path().filename().string()));
    ASSERT_TRUE(write_all(pending->fd(), "half").ok());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.pdf"});
  EXPECT_EQ(read_file(target), "old");

  // The mode given here belongs to the temporary file and must still be there once it has become
  // the target.
  Result<PendingFile> pending = PendingFile::create(dir.path(), 0600);
  ASSERT_TRUE(pending.ok());
  ASSERT_TRUE(write_all(pending->fd(), "new").ok());
  ASSERT_TRUE(pending->commit(target).ok());
  EXPECT_EQ(read_file(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask keeps only the permission bits, as st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.pdf"});
}

TEST(Fs, TemporaryNamesAreOnlyOurOwnForm) {
  struct Case {
    std::string name;
    bool want;
  };
  // A name qualifies only with the leading dot, a well-formed id and exactly .part at the end.
  // Near misses must be refused, so that other files, such as a user's book.pdf.part, are not
  // taken for temporary ones.
  const std::vector<Case> cases = {
      {"." + new_id() + ".part", true},
      {"." + new_id() + ".parts", false},
      {new_id() + ".part", false},
      {".0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g.part", false},  // not hex
      {".0190a1b2c-3d4-7e5f-8a9b-0c1d2e3f4a5b.part", false},  // dash misplaced
      {".x.part", false},
      {"book.pdf.part", false},
      {".restore-pending", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_temp_name(c.name), c.want);
  }
}

TEST(Fs, OpenRegularAcceptsFilesAndLinksToThemOnly) {
  TempDir dir;
  write_file(dir.path() / "a.pdf", "%PDF-1.7");
  stdfs::create_symlink(dir.path() / "a.pdf", dir.path() / "link.pdf");
  Result<RegularFile> file = open_regular((dir.path() / "a.pdf").string());
  ASSERT_TRUE(file.ok());
  // The eight bytes of "%PDF-1.7"; through the link the size is that of the file it points to.
  EXPECT_EQ(file->size, 8);
  Result<RegularFile> linked = open_regular((dir.path() / "link.pdf").string());
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked->size, 8);

  ASSERT_EQ(::mkfifo((dir.path() / "fifo.pdf").c_str(), 0600), 0);
  // A link is judged by its target, so one to a device is refused although a link to a file is
  // accepted.
  stdfs::create_symlink("/dev/zero", dir.path() / "zero.pdf");
  stdfs::create_directories(dir.path() / "folder.pdf");
  for (const char* name : {"fifo.pdf", "zero.pdf", "folder.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    const auto start = std::chrono::steady_clock::now();
    Result<RegularFile> refused = open_regular(path);
    // A FIFO without a writer must not block the open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(refused.ok());
    // The message holds the path as the caller gave it, not the target of the link.
    EXPECT_EQ(refused.error().text(), "invalid input: not a regular file: " + path);
  }
  // A missing file keeps the system's own error and is not reported as an irregular one.
  Result<RegularFile> missing = open_regular((dir.path() / "absent.pdf").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "io error: No such file or directory");
}

}  // namespace
}  // namespace app_lib::fs
