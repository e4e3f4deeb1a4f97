#include <gtest/gtest.h>

#include <string>

#include "DialogUt.h"
#include "IOControls.h"
#include "Photometry.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"

namespace {

std::string Name(int32_t kind, int32_t n) {
  char text[128] = {};
  TcKind_to_String_DialogUt(kind, n, text, 127);
  return text;
}

TEST(DialogUtTest, KindNames) {
  Assign_Strings(IO_Digitizer.Adc[3].Name, "Ch3");
  EXPECT_EQ(Name(2, 3), "Ch3");
  EXPECT_EQ(Name(2, 18), "MuxAdc");
  EXPECT_EQ(Name(2, 21), "MuxAdc2");
  EXPECT_EQ(Name(2, 17), "Adc-17");
  EXPECT_EQ(Name(4, 0), "Dig-in (word)");
  EXPECT_EQ(Name(4, 5), "Dig-in 4");
  EXPECT_EQ(Name(0, 0), "Trace 1");
  EXPECT_EQ(Name(5, 2), "Virtual-3");
  EXPECT_EQ(Name(10, 1), "SF-phase");
  EXPECT_EQ(Name(10, 9), "-");
  EXPECT_EQ(Name(42, 0), "-");
  char photo[64] = {};
  GetName_Photometry(13, photo, 63);
  EXPECT_EQ(Name(9, 7), std::string(photo) + "_2");
}

TEST(DialogUtTest, AmplifierAndLeakNames) {
  const int32_t kind = ProgramKind_StimBase;
  Settings_Setup.AmplBoards = 1;
  Settings_Setup.Probes = 1;
  ProgramKind_StimBase = 3;
  EXPECT_EQ(Name(1, 0), "I-mon");
  EXPECT_EQ(Name(1, 3), "V-cel");
  EXPECT_EQ(Name(3, 1), "Leak_V-mon");
  EXPECT_EQ(Name(3, 2), "Leak_Single-1");  // leak base 2
  ProgramKind_StimBase = 2;
  EXPECT_EQ(Name(1, 1), "E-mon");
  Settings_Setup.AmplBoards = 2;
  EXPECT_EQ(Name(1, 2), "Imon-2");
  EXPECT_EQ(Name(1, 4), "-");
  ProgramKind_StimBase = kind;
}

TEST(DialogUtTest, MenuPositions) {
  Settings_Setup.ShownTraces = 2;
  Settings_Setup.TcKind[1] = 4;
  Settings_Setup.TcEnumerator[1] = 0;
  Settings_Setup.TcKind[2] = 0;
  Settings_Setup.TcEnumerator[2] = 1;
  char text[128] = {};
  TraceMenuIndex_to_Name_DialogUt(-1, "> ", text, 127);
  EXPECT_STREQ(text, "> undefined");
  TraceMenuIndex_to_Name_DialogUt(0, "> ", text, 127);
  EXPECT_STREQ(text, "> Dig-in (word)");
  TraceMenuIndex_to_Name_DialogUt(1, "", text, 127);
  EXPECT_STREQ(text, "Trace 2");
  TraceMenuIndex_to_Name_DialogUt(2, "> ", text, 127);
  EXPECT_STREQ(text, "-");
  TraceMenuIndex_to_Name_DialogUt(4, "> ", text, 127);
  EXPECT_STREQ(text, "> Buffer 2");
}

}  // namespace
