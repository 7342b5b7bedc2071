// The POSIX file layer's ways for file systems that lack what the usual way needs.
#include "fs/fs_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/fs.h"
#include "tests/support/temp_dir.h"

namespace qef {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The move that looks first never replaces a taken name, whatever takes it, and moves
// to a free one, inside a folder and from one folder into another.
TEST(FsPosix, MovingWithoutTheNoReplaceFlagNeverReplacesATakenName) {
  TempDir dir;
  ASSERT_EQ(CreateFolder(dir.Sub("x/")), 0);
  ASSERT_EQ(CreateFolder(dir.Sub("y/")), 0);
  ASSERT_EQ(CreateFolder(dir.Sub("x/folder/")), 0);
  ASSERT_TRUE(WriteFileBytes(dir.Sub("x/from"), "moved"));
  ASSERT_TRUE(WriteFileBytes(dir.Sub("x/file"), "kept"));
  ASSERT_EQ(::symlink("file", dir.Sub("x/link").Str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.Sub("x/dangling").Str()), 0);
  int x = ::open(dir.Sub("x/").Str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int y = ::open(dir.Sub("y/").Str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);

  for (const char* taken : {"file", "folder", "link", "dangling"}) {
    EXPECT_FALSE(MoveLookingFirst(x, "from", x, taken)) << taken;
    EXPECT_EQ(ReadFileBytes(dir.Sub("x/from")), "moved") << taken;
  }
  EXPECT_EQ(ReadFileBytes(dir.Sub("x/file")), "kept");
  EXPECT_TRUE(FolderExists(dir.Sub("x/folder/")));
  struct stat st;
  EXPECT_EQ(::lstat(dir.Sub("x/dangling").Str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_TRUE(MoveLookingFirst(x, "from", x, "free"));
  EXPECT_EQ(ReadFileBytes(dir.Sub("x/free")), "moved");
  EXPECT_FALSE(FileExists(dir.Sub("x/from")));
  ASSERT_TRUE(WriteFileBytes(dir.Sub("y/taken"), "theirs"));
  EXPECT_FALSE(MoveLookingFirst(x, "free", y, "taken"));
  EXPECT_EQ(ReadFileBytes(dir.Sub("y/taken")), "theirs");
  EXPECT_TRUE(MoveLookingFirst(x, "free", y, "moved"));
  EXPECT_EQ(ReadFileBytes(dir.Sub("y/moved")), "moved");
  EXPECT_FALSE(MoveLookingFirst(x, "gone", y, "other")) << "nothing to move";
  ::close(x);
  ::close(y);
}

}  // namespace
}  // namespace qef
