/*
 * Checks a codec that moves record fields between memory and a byte image. InitProcs_Bytes binds
 * the image, its size and a mode, and the same sequence of field calls then reads natively (0),
 * reads with bytes swapped (1) or writes (2). A field that does not fit in the image is skipped
 * and raises a failure flag, which stays up until InitProcs_Bytes is called again. The helpers
 * below pack a sample, read it back in a chosen mode and compare field by field.
 */
#include <gtest/gtest.h>

#include "Bytes.h"

#include <cstring>
#include <vector>

namespace {

// A record using every field kind, at packed and odd offsets.
struct Sample {
  char C;
  bool B;
  uint8_t Y;
  uint16_t S16;
  int16_t I16;
  uint16_t C16;
  uint16_t W16;
  int32_t I32;
  uint32_t C32;
  float SR;
  double LR;
  char Name[7];
  int16_t P16[3];
  int32_t P32[2];
  double P64[2];
  double Narrow;
  double NarrowArr[3];
};

// Every multi-byte field: offset and element width and count, for building reversed images.
struct FieldSpan { int offset, width, count; };
// Offsets and widths are those of the image, not of the struct: the double Narrow takes 4 bytes at
// 68. Single bytes and the name at 31 to 37 are absent because swapping leaves them alone.
const FieldSpan kMultiByte[] = {{3, 2, 1},  {5, 2, 1},  {7, 2, 1},  {9, 2, 1},  {11, 4, 1},
                                {15, 4, 1}, {19, 4, 1}, {23, 8, 1}, {38, 2, 3}, {44, 4, 2},
                                {52, 8, 2}, {68, 4, 1}, {72, 4, 3}};
// The last field starts at 72 and holds three 4-byte reals, so the image ends at 84.
constexpr int kFileSize = 84;

// One walk serves reading and writing, so both directions use the same offsets. It takes a
// non-const record because reading stores into it. InitProcs_Bytes must come first, as it decides
// the direction.
void Walk(Sample& r) {
  ProcessChar_Bytes(0, r.C);
  ProcessBool_Bytes(1, r.B);
  ProcessByte_Bytes(2, r.Y);
  ProcessSet16_Bytes(3, r.S16);
  ProcessInt16_Bytes(5, r.I16);
  ProcessCard16_Bytes(7, r.C16);
  ProcessWord16_Bytes(9, r.W16);
  ProcessInt32_Bytes(11, r.I32);
  ProcessCard32_Bytes(15, r.C32);
  ProcessSReal_Bytes(19, r.SR);
  ProcessLReal_Bytes(23, r.LR);
  ProcessPoly8_Bytes(31, r.Name, 7);
  ProcessPoly16_Bytes(38, r.P16, 3);
  ProcessPoly32_Bytes(44, r.P32, 2);
  ProcessPoly64_Bytes(52, r.P64, 2);
  // Held as double in memory and as a 4-byte single in the image.
  ProcessSToLReal_Bytes(68, r.Narrow);
  ProcessSToLReals_Bytes(72, r.NarrowArr, 3);
}

// The values have unequal bytes, high bits set or negative signs, so a missed swap or a wrong sign
// extension changes them.
Sample MakeSample() {
  Sample s{};
  s.C = 'q';
  s.B = true;
  s.Y = 0xB5;
  s.S16 = 0x8001;
  s.I16 = -12345;
  s.C16 = 0xFEDC;
  s.W16 = 0x1234;
  s.I32 = -123456789;
  s.C32 = 0xDEADBEEF;
  s.SR = 3.25f;
  s.LR = -1.0e-300;
  // Five letters, the written NUL and the literal's own NUL make up the 7 bytes copied.
  std::memcpy(s.Name, "Sweep\0", 7);
  s.P16[0] = 1; s.P16[1] = -2; s.P16[2] = 0x0102;
  s.P32[0] = 70000; s.P32[1] = -70000;
  s.P64[0] = 1.5; s.P64[1] = 6.02e23;
  // These four values are exact in single precision, so they survive the narrowing and can be
  // compared for equality.
  s.Narrow = 0.5;
  s.NarrowArr[0] = 1.25; s.NarrowArr[1] = -2.0; s.NarrowArr[2] = 1024.0;
  return s;
}

// Compares fields rather than the whole struct, whose padding bytes have no defined value. Exact
// comparison of reals is right here because their bits are copied, not computed.
void ExpectSame(const Sample& a, const Sample& b) {
  EXPECT_EQ(a.C, b.C);
  EXPECT_EQ(a.B, b.B);
  EXPECT_EQ(a.Y, b.Y);
  EXPECT_EQ(a.S16, b.S16);
  EXPECT_EQ(a.I16, b.I16);
  EXPECT_EQ(a.C16, b.C16);
  EXPECT_EQ(a.W16, b.W16);
  EXPECT_EQ(a.I32, b.I32);
  EXPECT_EQ(a.C32, b.C32);
  EXPECT_EQ(a.SR, b.SR);
  EXPECT_EQ(a.LR, b.LR);
  EXPECT_EQ(0, std::memcmp(a.Name, b.Name, 7));
  EXPECT_EQ(0, std::memcmp(a.P16, b.P16, sizeof a.P16));
  EXPECT_EQ(0, std::memcmp(a.P32, b.P32, sizeof a.P32));
  EXPECT_EQ(a.P64[0], b.P64[0]);
  EXPECT_EQ(a.P64[1], b.P64[1]);
  EXPECT_EQ(a.Narrow, b.Narrow);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.NarrowArr[i], b.NarrowArr[i]);
}

// The record is passed by value since the walk needs one it may modify. A size below 84 would
// raise the failure flag and fail the check.
std::vector<uint8_t> Pack(Sample s, int size = kFileSize) {
  std::vector<uint8_t> image(size, 0);
  InitProcs_Bytes(image.data(), 2, size);
  Walk(s);
  EXPECT_FALSE(qm::CodecFailed());
  return image;
}

// The record is zeroed first, so a field the codec refuses reads as zero. The caller checks the
// failure flag, because some tests expect it.
Sample Read(std::vector<uint8_t>& image, int mode) {
  Sample r;
  SetArray_Bytes(&r, sizeof r, 0);
  InitProcs_Bytes(image.data(), mode, int64_t(image.size()));
  Walk(r);
  return r;
}

}  // namespace

TEST(Bytes, WrittenRecordReadsBackNativeAndSwapped) {
  const Sample s = MakeSample();
  std::vector<uint8_t> image = Pack(s);
  Sample native = Read(image, 0);
  EXPECT_FALSE(qm::CodecFailed());
  ExpectSame(s, native);

  // The same file written on a machine of the other byte order: every multi-byte element
  // reversed in place, single bytes and strings as they were.
  std::vector<uint8_t> other = image;
  for (const FieldSpan& f : kMultiByte)
    SwapArray_Bytes(f.width, other.data() + f.offset, other.data() + f.offset, f.count);
  EXPECT_EQ(0, std::memcmp(other.data() + 31, "Sweep", 5));
  Sample swapped = Read(other, 1);
  EXPECT_FALSE(qm::CodecFailed());
  ExpectSame(s, swapped);

  // Mode 7 is mode 0.
  Sample seven = Read(image, 7);
  ExpectSame(s, seven);
}

TEST(Bytes, FieldBytesAndReversal) {
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {4, 3, 2, 1};
  int32_t va = 0, vb = 0;
  // The swapped read of 1 2 3 4 must equal the native read of 4 3 2 1, which holds on a host of
  // either byte order.
  InitProcs_Bytes(a, 1, 4);
  ProcessInt32_Bytes(0, va);
  InitProcs_Bytes(b, 0, 4);
  ProcessInt32_Bytes(0, vb);
  EXPECT_EQ(va, vb);

  // A long real at an odd offset, written and read; reversed over all eight bytes.
  std::vector<uint8_t> buf(120, 0xEE);
  double x = 1234.5678, y = 0;
  InitProcs_Bytes(buf.data(), 2, 120);
  // The real fills bytes 98 to 105, so the filler at 97 and 106 shows whether a neighbour was
  // overwritten.
  ProcessLReal_Bytes(98, x);
  EXPECT_EQ(buf[97], 0xEE);
  EXPECT_EQ(buf[106], 0xEE);
  InitProcs_Bytes(buf.data(), 0, 120);
  ProcessLReal_Bytes(98, y);
  EXPECT_EQ(x, y);
  uint64_t pattern;
  std::memcpy(&pattern, buf.data() + 98, 8);
  // The reversed bits travel as an integer; swapping them again must give back exactly the value
  // written.
  EXPECT_EQ(SwappedLReal_Bytes(__builtin_bswap64(pattern)), x);

  // Poly16 swaps inside each element only.
  uint8_t p16[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  uint16_t e[3];
  InitProcs_Bytes(p16, 1, 6);
  // The bytes 1 2 3 4 5 6 become 2 1 4 3 6 5: pairs are reversed and the elements keep their
  // order.
  ProcessPoly16_Bytes(0, e, 3);
  uint16_t expect[3];
  const uint8_t rev[6] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
  std::memcpy(expect, rev, 6);
  EXPECT_EQ(0, std::memcmp(e, expect, 6));
}

TEST(Bytes, NarrowedRealStoresNearestSingle) {
  uint8_t buf[4];
  double v = 0.1, back = 0;
  InitProcs_Bytes(buf, 2, 4);
  ProcessSToLReal_Bytes(0, v);
  InitProcs_Bytes(buf, 0, 4);
  ProcessSToLReal_Bytes(0, back);
  // Writing rounds 0.1 to the nearest single, and reading widens that without restoring the lost
  // digits.
  EXPECT_EQ(back, double(0.1f));
  EXPECT_NE(back, 0.1);
}

TEST(Bytes, WalkPastTheImageIsRefused) {
  const Sample s = MakeSample();
  // Reading: an image that ends inside the LReal at 23 (and before every later field).
  std::vector<uint8_t> full = Pack(s);
  // C32 ends at byte 18 and fits in the 27 bytes, while the long real at 23 would need bytes up to
  // 30.
  std::vector<uint8_t> shortImage(full.begin(), full.begin() + 27);
  shortImage.reserve(27);
  Sample r = Read(shortImage, 0);
  EXPECT_TRUE(qm::CodecFailed());
  EXPECT_EQ(r.C32, s.C32);      // fields inside the image were read
  EXPECT_EQ(r.LR, 0.0);         // the straddling field was left alone
  EXPECT_EQ(r.P64[1], 0.0);

  // Writing: nothing lands beyond the image's end.
  std::vector<uint8_t> guarded(kFileSize + 16, 0xAB);
  // The image is declared as 30 bytes although the storage has 100, so the long real at 23 misses
  // by one byte and any stray write lands in filler that is checked.
  InitProcs_Bytes(guarded.data(), 2, 30);
  Sample w = s;
  Walk(w);
  EXPECT_TRUE(qm::CodecFailed());
  for (int i = 30; i < kFileSize + 16; ++i) ASSERT_EQ(guarded[i], 0xAB) << i;

  // Negative offsets, negative counts and no image at all fail too; a new mode clears it.
  uint8_t one[8] = {};
  int32_t v = 0;
  InitProcs_Bytes(one, 0, 8);
  ProcessInt32_Bytes(-1, v);
  EXPECT_TRUE(qm::CodecFailed());
  InitProcs_Bytes(one, 0, 8);
  EXPECT_FALSE(qm::CodecFailed());
  ProcessPoly32_Bytes(0, &v, -1);
  EXPECT_TRUE(qm::CodecFailed());
  // Initialising the module leaves no image bound, so the next field call fails even at offset 0.
  InitModule_Bytes();
  ProcessInt32_Bytes(0, v);
  EXPECT_TRUE(qm::CodecFailed());
}

TEST(Bytes, ByteArrays) {
  uint32_t words[3] = {0x01020304, 0x05060708, 0xA0B0C0D0};
  SwapByte4Array_Bytes(words, words, 3);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[2], 0xD0C0B0A0u);

  char s[] = "abcdefgh";
  // A plain forward byte copy would read positions it had already overwritten and give "abababah",
  // so the copy has to allow for the overlap.
  CopyArray_Bytes(s, s + 2, 5);  // overlapping, upwards
  EXPECT_STREQ(s, "ababcdeh");
  CopyArray_Bytes(s + 2, s, 5);  // overlapping, downwards
  EXPECT_STREQ(s, "abcdedeh");

  // A null operand is unequal to a string, while a length of zero makes two different addresses
  // equal.
  EXPECT_FALSE(Equal_Bytes(nullptr, s, 3));
  EXPECT_TRUE(Equal_Bytes(s, s + 1, 0));
  EXPECT_TRUE(Equal_Bytes("abc", "abd", 2));
  EXPECT_FALSE(Equal_Bytes("abc", "abd", 3));

  uint8_t fill[7];
  SetArray_Bytes(fill, 7, 0x5A);
  for (uint8_t b : fill) EXPECT_EQ(b, 0x5A);
  SetArray_Bytes(nullptr, 7, 0);  // nothing happens

  EXPECT_EQ(SwappedCard16_Bytes(0x1234), 0x3412);
  EXPECT_EQ(SwappedInt16_Bytes(int16_t(0x00FF)), int16_t(0xFF00));
  EXPECT_EQ(SwappedInt32_Bytes(0x01020304), 0x04030201);
  float f = 2.5f;
  uint32_t fp;
  std::memcpy(&fp, &f, 4);
  EXPECT_EQ(SwappedSReal_Bytes(__builtin_bswap32(fp)), 2.5f);
  uint16_t two[2] = {0x0102, 0x0304}, out[2] = {};
  SwapArray_Bytes(3, two, out, 2);  // unknown size: nothing
  EXPECT_EQ(out[0], 0);
  SwapArray_Bytes(2, two, out, 2);
  EXPECT_EQ(out[1], 0x0403);
}
