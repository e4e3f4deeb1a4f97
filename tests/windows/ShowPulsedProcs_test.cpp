// The parameter lines' output layer: field widths, separators, quotes and LF flags in the
// notebook and on the clipboard, and the decoders of the data tree's codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "DataTreeRecords.h"
#include "ExpBase.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "ShowPulsedBase.h"
#include "ShowPulsedProcs.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TraceExtensions.h"

namespace {

// Checks how a parameter line is put together from fields and how the data tree's codes become
// text. Fields are appended to the shared buffer Work_ExpBase under the flags at
// FlagsPtr_ShowPulsedBase, and finished lines are read back from the recorded console. The
// decoders are called directly with a code and a string to fill. Buffer, flags, separator and
// program kind are global, so SetUp gives each test the same start and TearDown puts the globals
// back.
class ShowPulsedProcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedKind_ = ProgramKind_StimBase;
    InitModule_ShowPulsedBase();
    // The widths expected below hold for this digit setting. The separator is two characters
    // followed by two zero bytes, so four bytes are copied as a block.
    Settings_Setup.NotebookDigits = 9;
    std::memcpy(Settings_Setup.ASCIISeparator, ", \0\0", 4);
    Work_ExpBase[0] = '\0';
    qm::console_record::Clear();
  }
  void TearDown() override {
    Settings_Setup = saved_;
    ProgramKind_StimBase = savedKind_;
    InitModule_ShowPulsedBase();
    Work_ExpBase[0] = '\0';
  }
  SettingsRecord saved_;
  ProgramKind savedKind_ = 0;
};

TEST_F(ShowPulsedProcsTest, FieldsAreRightAlignedSeparatedQuotedAndEndedByTheirLF) {
  uint8_t* f = FlagsPtr_ShowPulsedBase;
  // Fields are padded to sixteen characters with the quotes counted in: "abc" takes five, so
  // eleven blanks precede it, and 12 takes two, so fourteen do. The separator comes on top of that
  // width.
  f[21] = f[24] = f[27] = f[30] = 1;
  FillupAndConcat_ShowPulsedProcs(21, "abc", true);
  EXPECT_EQ(std::string(Work_ExpBase), std::string(11, ' ') + "\"abc\"");
  FillupAndConcat_ShowPulsedProcs(24, "12", false);
  EXPECT_EQ(std::string(Work_ExpBase),
            std::string(11, ' ') + "\"abc\"" + ", " + std::string(14, ' ') + "12");
  // A longer text is written whole; a field whose write flag is off adds nothing.
  FillupAndConcat_ShowPulsedProcs(33, "not written", false);
  // An LF flag sits one position after its field's write flag. It sends the line out as soon as
  // the field is added, so the buffer is empty afterwards and the next field starts a new line.
  f[28] = 1;  // the LF flag of field 27
  FillupAndConcat_ShowPulsedProcs(27, "a text longer than sixteen", true);
  EXPECT_EQ(std::string(Work_ExpBase), "");
  FillupAndConcat_ShowPulsedProcs(30, "x", false);
  EXPECT_EQ(std::string(Work_ExpBase), std::string(15, ' ') + "x");  // no leading separator
  EXPECT_TRUE(WriteToOutput_ShowPulsedProcs());
  const std::string console = qm::console_record::Text();
  EXPECT_NE(console.find("12, \"a text longer than sixteen\""), std::string::npos) << console;
  EXPECT_EQ(console.find("not written"), std::string::npos);
  // Nothing switched on writes no line at all.
  Work_ExpBase[0] = '\0';
  qm::console_record::Clear();
  EXPECT_TRUE(WriteToOutput_ShowPulsedProcs());
  EXPECT_EQ(qm::console_record::Text(), "");
}

TEST_F(ShowPulsedProcsTest, NotebookInformationUsesItsGroupAndWidthThreeAndIsRestored) {
  // Value 1 makes notebook information use flag group 1. Push has to save the flag pointer, the
  // minimum width of 16 and the file switch before changing them, because Pop puts them back from
  // that record.
  WriteFlags_ShowPulsedBase[kInfoBlock_ShowPulsedBase] = 1;
  WriteToFile_ShowPulsedBase = true;
  SavedOutputState saved;
  PushState_ShowPulsedProcs(saved);
  EXPECT_EQ(FlagsPtr_ShowPulsedBase, FlagGroup_ShowPulsedBase(1));
  EXPECT_EQ(MinStringLength_ShowPulsedBase, 3);
  EXPECT_FALSE(WriteToFile_ShowPulsedBase);
  PopState_ShowPulsedProcs(saved);
  EXPECT_EQ(FlagsPtr_ShowPulsedBase, FlagGroup_ShowPulsedBase(0));
  EXPECT_EQ(MinStringLength_ShowPulsedBase, 16);
  EXPECT_TRUE(WriteToFile_ShowPulsedBase);
}

TEST_F(ShowPulsedProcsTest, IntegerWidthsFollowNotebookDigits) {
  // The numbers sit on both sides of each step: 9999 still has width 5, 10000 moves to 9, and the
  // first ten-digit number moves to 12.
  const std::pair<int32_t, int32_t> cases[] = {{1, 5},        {9999, 5},        {10000, 9},
                                               {99999999, 9}, {100000000, 9},   {999999999, 9},
                                               {1000000000, 12}};
  for (auto [n, width] : cases) EXPECT_EQ(GetDigits_ShowPulsedProcs(n), width) << n;
  EXPECT_EQ(IntText_ShowPulsedProcs(42), "   42");
  EXPECT_EQ(FileOffsetText_ShowPulsedProcs(1024, true), " 1024-temp");
}

TEST_F(ShowPulsedProcsTest, CodeTables) {
  // One string serves the whole test, so a decoder that left it untouched would show the text of
  // an earlier call.
  std::string t;
  DecodeRegulationInput_ShowPulsedProcs(2, t);
  EXPECT_EQ(t, "Vmon-1");
  DecodeRegulationInput_ShowPulsedProcs(3, t);
  EXPECT_EQ(t, "Vmon-1");
  DecodeRegulationInput_ShowPulsedProcs(6, t);
  EXPECT_EQ(t, "unknown");
  // Codes 9 and 12 are gaps below the named code 17, and 18 lies just above it.
  for (uint8_t m : {9, 12, 18}) {
    DecodeScanMode_ShowPulsedProcs(m, t);
    EXPECT_EQ(t, "unknown") << int(m);
  }
  DecodeScanMode_ShowPulsedProcs(17, t);
  EXPECT_EQ(t, "Z-Tracking 3D");
  DecodeDataFormat_ShowPulsedProcs(2, t);
  EXPECT_EQ(t, "4-byte real");
  DecodeDataFormat_ShowPulsedProcs(4, t);
  EXPECT_EQ(t, "-------");
  DecodeScanAxis_ShowPulsedProcs(5, t);
  EXPECT_EQ(t, "SF Frequency");
  DecodeOperationMode_ShowPulsedProcs(5, t);
  EXPECT_EQ(t, "unknown");
  ProgramKind_StimBase = PatchClampKind_StimBase;
  DecodeMode_ShowPulsedProcs(3, t);
  EXPECT_EQ(t, "Whole-Cell");
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  DecodeMode_ShowPulsedProcs(3, t);
  EXPECT_EQ(t, "Potentiostatic");
  // Kinds without a recording mode never keep the text decoded before.
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
  DecodeMode_ShowPulsedProcs(3, t);
  EXPECT_EQ(t, "-------");
  EXPECT_EQ(Bits_ShowPulsedProcs(0x8005), "1000000000000101");
}

TEST_F(ShowPulsedProcsTest, DataKindsOfRecordedAndComputedTraces) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  qm::ResetTraceExtensions();
  TraceRecord t{};
  t.Ordinary = 1;
  std::string text;
  t.SourceKind = 1;
  t.SourceNumber = 2;
  // The kind starts as 8 + 1 = 9. Clearing bit 0 adds "_Swap", and setting bit 1 turns the name
  // into "Leak". With bit 2 set instead, source kind and number decide, as in "LockIn-3".
  t.DataKind = 8;
  t.DataKind |= 1;  // little-endian: the order of the machines this runs on
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "Adc2-Imon");
  t.DataKind ^= 1;
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "Adc2-Imon_Swap");
  t.DataKind ^= 1;
  t.DataKind |= 2;
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "Leak");
  t.DataKind = (t.DataKind & 1) | 4;
  t.SourceKind = 4;
  t.SourceNumber = 3;
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "LockIn-3");
  // Imaging results carry their kind and the number of their region of interest, as the trace
  // lists name them.
  qm::TraceExtensions.photometryName = GetName_Photometry;
  for (const auto& [number, name] : {std::pair{31, "Image_W1_1"}, std::pair{37, "Image_W2_2"},
                                     std::pair{45, "Image_Ca_3"}, std::pair{60, "Image_Ca_6"}}) {
    t.SourceNumber = int16_t(number);
    DecodeDataKind_ShowPulsedProcs(t, text);
    EXPECT_EQ(text, name) << number;
  }
  // Takes the name hook off again, so that it does not reach a later test.
  qm::ResetTraceExtensions();
  t.SourceNumber = 0;
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "Virtual");
  t.DataKind = t.DataKind & 1;
  t.SourceKind = 9;
  DecodeDataKind_ShowPulsedProcs(t, text);
  EXPECT_EQ(text, "???");
}

TEST_F(ShowPulsedProcsTest, AnInvalidTimeIsNotAvailable) {
  std::string t;
  TimeOfDay_ShowPulsedProcs(std::nan(""), t);
  EXPECT_EQ(t, "n.a.");
}

}  // namespace
