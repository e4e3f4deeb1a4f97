#pragma once
// What the gap-free stream's temporary file holds, read as the file lays it out: each block
// of the stream holds a run of every channel's samples in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "GapFree.h"

namespace qm::test {

// Channel c's samples of the temporary file from stream position 0 up to `count`, once every
// write in flight has landed.
inline std::vector<int16_t> TempFileStream(int32_t channel, int32_t channels, int64_t count) {
  qm::gapfree::SettleTempFile();
  const int64_t block = qm::gapfree::ChannelBlockSize();
  std::ifstream in(qm::gapfree::TempFileName(), std::ios::binary);
  std::vector<int16_t> out(size_t(count), 0);
  for (int64_t s = 0; s < count; s += block) {
    const int64_t n = std::min(block, count - s);
    in.seekg(((s / block * channels + channel) * block) * 2);
    in.read(reinterpret_cast<char*>(out.data() + s), std::streamsize(n * 2));
  }
  EXPECT_TRUE(in.good());
  return out;
}

}  // namespace qm::test
