/*
 * Builds a block of header and data in memory, changes single header fields and checks the code
 * that CheckHeader_SingleBlockFile returns. The tests show 0 for a good block, 2 for a wrong size,
 * 3 for another name, 4 for a bad checksum and 5 for an expired calibration. Checksum and expiry
 * depend on global GLP switches, which the tests set themselves. A test that edits the header by
 * hand calls Reseal when the stored sum has to match again.
 */
#include "SingleBlockFile.h"

#include "GLP.h"
#include "RealTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kData = 2048;
constexpr int32_t kTotal = HeaderSize_SingleBlockFile + kData; // 2330

class SingleBlockFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_RealTime();
    InitModule_GLP();
    Body_SingleBlockFile();
    block.assign(kTotal, 0);
    for (int32_t i = 0; i < kData; ++i)
      block[HeaderSize_SingleBlockFile + i] = uint8_t(i * 7);
    // Comes after the data is filled in, because the checksum in the header covers the data as
    // well.
    MakeHeader_SingleBlockFile("ScaleFile", block.data(), kData, kTotal, 5);
  }
  // Check_GLP, Enforce_GLP and CalibExpiry_GLP are globals changed by the tests, so the module is
  // set up again afterwards.
  void TearDown() override { InitModule_GLP(); }

  // Overwrites the output fields below on each call; tests read them right after it.
  int32_t Check(const char* name = "ScaleFile", int32_t size = kTotal) {
    return CheckHeader_SingleBlockFile(block.data(), size, name, int(std::strlen(name)), date, 31,
                                       headerSize, dataSize, kind, swapped);
  }
  static std::string DaysAgo(double days) {
    char text[32] = "";
    ToAltDate_RealTime(GetTime_RealTime() - days * 86400.0, text, false, false);
    return text;
  }
  void SetDate(const std::string& d) {
    // Clears the whole 12-byte field first, so a shorter date leaves no rest of the old one
    // behind.
    std::memset(block.data() + 30, 0, 12);
    std::memcpy(block.data() + 30, d.data(), d.size() < 12 ? d.size() : 12);
  }
  void Reseal() { // a fresh checksum after a change to the header
    // The sum is formed with its own four bytes at zero; otherwise the old sum would be added into
    // the new one.
    std::memset(block.data() + 276, 0, 4);
    uint32_t sum = 0;
    for (uint8_t b : block)
      sum += b;
    std::memcpy(block.data() + 276, &sum, 4);
  }

  std::vector<uint8_t> block;
  char date[32] = "";
  int32_t headerSize = 0, dataSize = 0;
  // Starts with values that a good block does not give, so the expected 5 and false prove that the
  // check wrote them.
  uint16_t kind = 9;
  bool swapped = true;
};

TEST_F(SingleBlockFileTest, HeaderLayout) {
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), 10), std::string("ScaleFile\0", 10));
  uint16_t version;
  std::memcpy(&version, block.data() + 18, 2);
  EXPECT_EQ(version, 203);
  int32_t hs;
  std::memcpy(&hs, block.data() + 22, 4);
  EXPECT_EQ(hs, 282);
  uint32_t stored, sum = 0;
  std::memcpy(&stored, block.data() + 276, 4);
  // Adds up every byte except the four of the stored sum, which equals counting those as zero.
  for (int32_t i = 0; i < kTotal; ++i)
    if (i < 276 || i >= 280) sum += block[i];
  EXPECT_EQ(stored, sum);
  // Bytes 42 to 275, between the date and the checksum, have to stay zero. ASSERT stops at the
  // first wrong byte instead of reporting up to 234.
  for (int32_t i = 42; i < 276; ++i)
    ASSERT_EQ(block[i], 0) << i;
}

TEST_F(SingleBlockFileTest, SizesAndNames) {
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(headerSize, 282);
  EXPECT_EQ(dataSize, kData);
  EXPECT_EQ(kind, 5);
  EXPECT_FALSE(swapped);
  EXPECT_EQ(std::string(date), DaysAgo(0));
  EXPECT_EQ(Check("ScaleFile", kTotal - 1), 2);
  EXPECT_EQ(Check("ScaleFile", 100), 2); // shorter than a header
  EXPECT_EQ(Check("FastCap"), 3);
  EXPECT_EQ(kind, 5); // outputs filled before the failing check
}

TEST_F(SingleBlockFileTest, ChecksumWithChecksOn) {
  Check_GLP = true;
  EXPECT_EQ(Check(), 0);
  // Data byte 100 is 700 mod 256 = 188 and becomes 189, so the sum is off by just one.
  block[HeaderSize_SingleBlockFile + 100] ^= 1;
  const std::vector<uint8_t> before = block;
  EXPECT_EQ(Check(), 4);
  EXPECT_EQ(block, before); // the caller's block is not changed
  Check_GLP = false;
  EXPECT_EQ(Check(), 0); // checks off: the change goes unnoticed
}

// Files written before the header had a checksum stay readable: there is nothing to compare.
TEST_F(SingleBlockFileTest, VersionWithoutChecksumPassesTheCheck) {
  const uint16_t old = 202;
  // No Reseal here: the low byte goes from 203 to 202, so the stored sum is already one too high
  // and must be ignored.
  std::memcpy(block.data() + 18, &old, 2);
  EXPECT_EQ(Check(), 0);
  Check_GLP = true;
  block.back() ^= 0x55;  // no sum to catch it
  EXPECT_EQ(Check(), 0);
}

TEST_F(SingleBlockFileTest, OtherByteOrder) {
  auto swap16 = [&](int at) { std::swap(block[at], block[at + 1]); };
  auto swap32 = [&](int at) {
    std::swap(block[at], block[at + 3]);
    std::swap(block[at + 1], block[at + 2]);
  };
  // The 16-bit fields at 18 and 20 and the 32-bit ones at 22, 26 and 276 are turned round.
  // Swapping bytes does not alter a byte sum, so the stored sum stays valid once it is turned back
  // itself.
  swap16(18);
  swap16(20);
  swap32(22);
  swap32(26);
  swap32(276);
  Check_GLP = true;
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(dataSize, kData);
  EXPECT_EQ(kind, 5);
}

TEST_F(SingleBlockFileTest, CalibrationExpiry) {
  Enforce_GLP = true;
  struct Case {
    double days;
    double lifetime;
    int32_t result;
  };
  // The limit is inclusive: at 366 days with a lifetime of 366 the calibration has expired, at 365
  // it has not. A lifetime of 0 switches expiry off, even after 5000 days.
  for (const Case& c : {Case{366, 366, 5}, Case{365, 366, 0}, Case{5000, 0, 0}}) {
    CalibExpiry_GLP = c.lifetime;
    SetDate(DaysAgo(c.days));
    Reseal();
    EXPECT_EQ(Check(), c.result) << c.days;
  }
  SetDate("2011-03-07"); // not of the expected form: handed out empty, counts as very old
  Reseal();
  CalibExpiry_GLP = 366;
  EXPECT_EQ(Check(), 5);
  EXPECT_STREQ(date, "");

  char text[16] = "2011-03-07";
  double days = 0;
  // The text is input and output: a date that cannot be read is emptied in place, and the age is
  // set above 10000 days.
  EXPECT_FALSE(CheckExpiration_GLP(text, days));
  EXPECT_STREQ(text, "");
  EXPECT_GT(days, 10000);
}

} // namespace
