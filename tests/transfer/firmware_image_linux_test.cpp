/*
 * Checks that a FILE* which opens but fails on reading yields kReadError, not a shorter loaded
 * image.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_dir.h"
#include "transfer/firmware_image.h"

namespace vobisk {
namespace {

TEST(FirmwareImage, AReadErrorIsNoShorterImage) {
  test::TempDir dir;
  std::FILE* directory = std::fopen(dir.path().c_str(), "rb");  // opens on Linux, cannot be read
  ASSERT_NE(directory, nullptr);
  FirmwareImage image;
  EXPECT_EQ(image.Load(directory), FirmwareImage::LoadResult::kReadError);
  std::fclose(directory);
}

}  // namespace
}  // namespace vobisk
