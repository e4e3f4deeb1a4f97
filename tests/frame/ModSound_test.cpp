/*
 * Checks that sound requests reach the device currently installed, and that four-character type
 * codes have the same integer value on either byte order. The fake device counts its calls in
 * globals, which a test must clear before redirecting to it.
 */
#include <gtest/gtest.h>

#include "ModSound.h"
#include "OrluTypes.h"
#include "SystemServices.h"

#include <cstring>

namespace {
int starts = 0;
int offs = 0;
bool on = false;
bool TestStart(double, double) {
  ++starts;
  on = true;
  return true;
}
void TestOff() {
  ++offs;
  on = false;
}
bool TestIsOn() { return on; }
}  // namespace

TEST(ModSound, SystemDeviceMakesNoSound) {
  InitModule_ModSound();
  EXPECT_FALSE(Start_ModSound(1000, 1));
  EXPECT_FALSE(IsOn_ModSound());
  // A frequency of 0 asks for no tone, so it succeeds even on the device that cannot play 1000.
  EXPECT_TRUE(Start_ModSound(0, 1));
}

TEST(ModSound, RedirectedDeviceAndReset) {
  InitModule_ModSound();
  starts = offs = 0;
  on = false;
  Redirect_ModSound(TestStart, TestOff, TestIsOn);
  EXPECT_TRUE(Start_ModSound(-5, 0.5));  // no frequency: no call of the device
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(qm::SoundFrequency(), -5);
  EXPECT_TRUE(Start_ModSound(440, 0.25));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(IsOn_ModSound());
  EXPECT_EQ(qm::SoundVolume(), 0.25);
  // Reset switches the redirected device off before letting go of it, hence one off call.
  Reset_ModSound();
  EXPECT_EQ(offs, 1);
  EXPECT_FALSE(IsOn_ModSound());
  EXPECT_FALSE(Start_ModSound(440, 1));  // the system device again
  EXPECT_EQ(starts, 1);

  InitModule_ModSound();
  EXPECT_EQ(qm::SoundFrequency(), 1000);
  EXPECT_EQ(qm::SoundVolume(), 1);
}

TEST(OrluTypes, CodesReadWithTheFirstCharacterMostSignificant) {
  InitModule_OrluTypes();
  EXPECT_EQ(type_quit_OrluTypes, 0x71756974u);  // 'q' 'u' 'i' 't'
  unsigned char bytes[4];
  std::memcpy(bytes, &type_quit_OrluTypes, 4);
  // The integer is fixed, so its bytes in memory are not: a little-endian machine stores 'q', the
  // top byte, last.
  if (IsLittleEndian()) {
    EXPECT_EQ(std::memcmp(bytes, "tiuq", 4), 0);
  } else {
    EXPECT_EQ(std::memcmp(bytes, "quit", 4), 0);
  }
  EXPECT_EQ(type_fss_OrluTypes, 0x66737320u);
  EXPECT_EQ(type_none_OrluTypes, 0x2D2D2D2Du);
  EXPECT_EQ(type_Zorv_OrluTypes, 0x5A6F7276u);
  EXPECT_EQ(type_empty_OrluTypes, 0u);
}
