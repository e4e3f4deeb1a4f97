/*
 * Checks that console reports go to standard error until writers are installed and reach those
 * writers afterwards. The collectors below build up the current line and store it when it ends.
 */
#include "ConsoleLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> seen;
std::string pending;

// The bound is the last index, inclusive, and a NUL ends the text sooner.
void Collect(const char* text, int high) {
  for (int i = 0; i <= high && text[i] != 0; ++i)
    pending += text[i];
}
void EndLine() {
  seen.push_back(pending);
  pending.clear();
}
void CollectAlert(const char* text, int high) {
  Collect(text, high);
  seen.push_back("alert: " + pending);
  pending.clear();
}

TEST(ConsoleLinkTest, ReportsGoToStandardErrorUntilTheConsoleInstallsItsWriters) {
  // Resetting here and at the end keeps installed writers from carrying over between tests.
  qm::ResetConsoleLink();
  testing::internal::CaptureStderr();
  qm::WriteConsoleLine("\"Amp\" not found.");
  qm::WriteConsoleAlertLine(std::string("Log file could not be opened"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\"Amp\" not found.\nLog file could not be opened\n");

  seen.clear();
  qm::InstallConsoleLink({Collect, EndLine, CollectAlert});
  const char field[8] = {'a', 'b', 'c', 0, 'x', 'x', 'x', 'x'}; // a fixed string stops at NUL
  qm::WriteConsoleLine(field);
  qm::WriteConsoleAlertLine("BREAK called");
  EXPECT_EQ(seen, (std::vector<std::string>{"abc", "alert: BREAK called"}));
  qm::ResetConsoleLink();
}

} // namespace
