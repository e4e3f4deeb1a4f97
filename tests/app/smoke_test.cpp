/*
 * Checks that a temporary directory disappears, together with its file, when its object goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include "TempDir.h"

#include <filesystem>

TEST(TestSupport, TempDirIsRemovedWithItsFiles) {
  std::string path;
  {
    qm::test::TempDir dir;
    path = dir.path();
    // The explicit length keeps the bytes from the embedded zero onward.
    qm::test::WriteFileBytes(dir.file("a.bin"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(qm::test::ReadFileBytes(dir.file("a.bin")).size(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}
