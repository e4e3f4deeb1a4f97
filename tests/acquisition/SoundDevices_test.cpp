/*
 * Checks what installing a sound device by number leaves behind when a tone is already playing.
 * The fixture plugs fake hooks into ModSound, and each test then installs a device and calls
 * ModSound again to see which hooks answer.
 */
#include <gtest/gtest.h>

#include "Alert.h"
#include "ModSound.h"
#include "SoundDevices.h"
#include "TermIO.h"

namespace {
int offs = 0;
// Answers false, and FakeIsOn true, the opposite of what the silent device gives, so the
// expectations after an install fail if the fakes are still hooked up.
bool FakeStart(double, double) { return false; }
void FakeOff() { ++offs; }
bool FakeIsOn() { return true; }

class SoundDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ModSound();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    offs = 0;
    Redirect_ModSound(FakeStart, FakeOff, FakeIsOn);
  }
};
}  // namespace

TEST_F(SoundDevices, SilentDeviceStartsWithoutSound) {
  EXPECT_TRUE(Install_SoundDevices(0));
  EXPECT_EQ(offs, 1);  // the running tone was stopped first
  EXPECT_TRUE(Start_ModSound(1000, 1));
  EXPECT_FALSE(IsOn_ModSound());
  EXPECT_EQ(GetType_SoundDevices(), 0);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(SoundDevices, UnavailableDevicesFallBackToSilence) {
  struct Case {
    int kind;
    const char* alert;    // OK alert shown, or nullptr
    const char* console;  // console line, or nullptr
  } cases[] = {
      {1, "No system sound for CARBON !", nullptr},
      {2, "No Selvo sound supported !", nullptr},
      {4, "Unknown Sound Device specified!", nullptr},
      {-1, "Unknown Sound Device specified!", nullptr},
  };
  for (const Case& c : cases) {
    // Puts the fakes back and clears the count and alerts; otherwise the second case would find
    // two alerts.
    SetUp();
    EXPECT_FALSE(Install_SoundDevices(c.kind)) << c.kind;
    EXPECT_EQ(offs, 1);
    EXPECT_TRUE(Start_ModSound(1000, 1)) << c.kind;  // silent device
    EXPECT_FALSE(IsOn_ModSound());
    EXPECT_EQ(GetType_SoundDevices(), 0);
    if (c.alert) {
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      EXPECT_EQ(qm::AlertsShown()[0], c.alert);
    } else {
      EXPECT_TRUE(qm::AlertsShown().empty());
    }
    // No case sets a console line, so each one checks that the console stays empty.
    if (c.console) {
      ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
      EXPECT_EQ(qm::ConsoleAlertLines()[0], c.console);
    } else {
      EXPECT_TRUE(qm::ConsoleAlertLines().empty());
    }
  }
}
