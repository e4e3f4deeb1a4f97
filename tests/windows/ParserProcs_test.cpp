// The program's formula names, evaluated through the parser on an in-memory data file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../analysis/OnlineRunRig.h"
#include "Display.h"
#include "MacEnv.h"
#include "Parser.h"
#include "ParserProcs.h"
#include "TraceBuffer.h"

namespace {

// Evaluates formulas through the parser with the program's own names added, and checks either the
// value or the exact error text. A test fills the extension arguments with the context that the
// names draw on, such as modes, sweep and sample index, and passes them to Eval, which returns
// success, value and message together. Names without their context are errors. The rigs supply
// settings, sweeps in memory, a data file on disk and a dialog, so the same path is tried against
// different sources.
struct Outcome {
  bool ok;
  double value;
  std::string error;
};

// args is taken by reference because evaluation also writes to it: LastFunction holds the number
// of the last f[] used.
Outcome Eval(const std::string& formula, ParserExtensionArgs& args) {
  char text[256] = {};
  Assign_Strings(text, formula);
  char error[128] = {};
  double value = 0;
  int32_t position = 0;
  const bool ok = StringToReal_Parser(text, value, error, position, ParserExtension_ParserProcs,
                                      &args);
  return {ok, value, error};
}

class ParserProcsTest : public qm::test::OnlineRunRig {
 protected:
  void SetUp() override {
    OnlineRunRig::SetUp();
    InitExtensionArgs_ParserProcs(args);
    // Four shown traces make tr[1] to tr[4] valid numbers: tr[5] is refused as an index, while
    // tr[2] passes that check and fails only when no such trace is found.
    Settings_Setup.ShownTraces = 4;
  }
  ParserExtensionArgs args{};
};

TEST_F(ParserProcsTest, NamesNeedTheirContext) {
  EXPECT_EQ(Eval("x+1", args).error, "Unknown token");
  EXPECT_EQ(Eval("ampl*2", args).error, "Unknown token");
  EXPECT_EQ(Eval("fx", args).error, "Unknown token");
  args.TraceMode = true;
  args.X = 2;
  args.Y = 5;
  args.Q = 7;
  args.Dt = 11;
  args.Index = 3;
  EXPECT_EQ(Eval("x+1", args).value, 3);
  // Names are matched without regard to case: Y and DT read the same fields as y and dt.
  EXPECT_EQ(Eval("Y*2+q+DT+i", args).value, 10 + 7 + 11 + 3);
  args.AmplMode = true;
  args.Ampl = 0.25;
  EXPECT_EQ(Eval("ampl*2", args).value, 0.5);
  // In range mode x is the abscissa, and a range bound may not use it.
  args.RangeMode = true;
  args.RangeX = -4;
  EXPECT_EQ(Eval("x", args).error, "X not allowed in range expression");
  args.XAllowed = true;
  EXPECT_EQ(Eval("x", args).value, -4);
}

TEST_F(ParserProcsTest, AnalysisResultsParametersAndValues) {
  // Formula indices count from 1 and the array from 0, so v[32] reads Value[31].
  Settings_Setup.Value[31] = 9;
  Settings_Setup.Value[0] = 1.5;
  EXPECT_EQ(Eval("v[32]", args).value, 9);
  EXPECT_EQ(Eval("V(1)*2", args).value, 3);
  // These lie just outside the valid numbers, which run from 1 to 32 for v and f and from 1 to 13
  // for p.
  for (const char* bad : {"v[33]", "v[0]", "f[0]", "f[33]", "p[14]", "p[0]"})
    EXPECT_EQ(Eval(bad, args).error, "Incorrect function index") << bad;
  AnalysisFunctionRecord* a = Value(1);  // result 1: 1.5
  Settings_Setup.Value[1] = 2.5;
  Value(2);                              // 2: 2.5
  AnalysisFunctionRecord* c = Add(28);   // 3: 7
  c->SourceValue = 1;
  c->Constant = 0;
  (void)a;
  Offline(AddSweep({1, 2}));
  // A fractional index is rounded to the nearest number, halves upwards: 1.4 reads result 1 and
  // 2.5 reads result 3.
  EXPECT_EQ(Eval("f[1.4]", args).value, 1.5);
  EXPECT_EQ(args.LastFunction, 1);
  EXPECT_EQ(Eval("f[2.5]", args).value, R(3));
  EXPECT_EQ(args.LastFunction, 3);
  const Outcome time = Eval("p[13]", args);
  ASSERT_TRUE(time.ok) << time.error;
  EXPECT_GE(time.value, 0);
  EXPECT_LT(time.value, 86400.5);
}

TEST_F(ParserProcsTest, TracesByCountAndTraceBuffers) {
  std::vector<float> samples(100);
  // Sample i holds i/2, so a value shows which index was read: 2.5 is sample 5 and 49.5 is sample
  // 99.
  for (int i = 0; i < 100; ++i) samples[size_t(i)] = float(i) * 0.5f;
  SweepRecord* sweep = AddSweep(samples);
  args.TraceMode = true;
  args.Index = 5;
  EXPECT_EQ(Eval("tr[1]", args).value, 0);  // no sweep: 0 without a lookup
  args.Sweep = sweep;
  EXPECT_EQ(Eval("tr[1]*2", args).value, 5);
  // The bracket may hold an expression; 0+1 selects trace 1.
  EXPECT_EQ(Eval("TR(0+1)", args).value, 2.5);
  args.Index = 99;
  EXPECT_EQ(Eval("tr[1]", args).value, 49.5);
  // The index counts from 0, so 99 is the last of 100 samples and 100 is the first one past the
  // end.
  args.Index = 100;
  EXPECT_EQ(Eval("tr[1]", args).error, "Overflow of data index of trace-1");
  EXPECT_EQ(Eval("tr[5]", args).error, "Incorrect function index");
  EXPECT_EQ(Eval("tr[2]", args).error, "Trace-2 not found");
  // tr[i] names a trace ID; tr[(i)] is the point's index as a trace count.
  args.Index = 1;
  EXPECT_EQ(Eval("tr[i]", args).error, "Incorrect function index");
  EXPECT_EQ(Eval("tr[(i)]", args).value, 0.5);

  InitModule_TraceBuffer();
  // A negative index gives 0 instead of an error.
  args.Index = -1;
  EXPECT_EQ(Eval("tb[1]", args).value, 0);
  args.Index = 0;
  EXPECT_EQ(Eval("tb[2]", args).error, "Buffer-2 not found");
  EXPECT_EQ(Eval("tb[5]", args).error, "Incorrect function index");
}

TEST_F(ParserProcsTest, TheOnlineLookupEndsWithTheShortestTrace) {
  SweepRecord* sweep = AddSweep(std::vector<float>(500, 1.0f));
  TraceRecord* second = nullptr;
  ASSERT_TRUE(AddTrace_TreeTools(data.DataTree, sweep, second, 0));
  second->TraceCount = 2;
  second->DataPoints = second->LoadedPoints = 300;
  // The second trace borrows the first one's samples but declares only 300 points, so the point
  // count must come from its record and not from the 500 values behind the pointer.
  second->DataBuffer = TraceOf(sweep)->DataBuffer;
  TraceRecord* trace = nullptr;
  float* samples = nullptr;
  int32_t points = 0;
  char message[80] = {};
  ASSERT_TRUE(OnlinePulsed_TraceCountToDataAdr_ParserProcs(1, sweep, trace, samples, points,
                                                           message, 79));
  EXPECT_EQ(points, 500);
  ASSERT_TRUE(OnlinePulsed_TraceCountToDataAdr_ParserProcs(2, sweep, trace, samples, points,
                                                           message, 79));
  EXPECT_EQ(points, 300);
  // Drops the borrowed pointer, so the two records no longer share one buffer.
  second->DataBuffer = nullptr;
  EXPECT_FALSE(OnlinePulsed_TraceCountToDataAdr_ParserProcs(3, sweep, trace, samples, points,
                                                            message, 79));
  EXPECT_STREQ(message, "Trace-3 not found");
  // A failed lookup clears the sample pointer, which still held the address from the call before.
  EXPECT_EQ(samples, nullptr);
}

TEST_F(ParserProcsTest, TrimAndHelp) {
  // Leading blanks go together with the tab that follows them, but a blank after that tab stays.
  // At the end blanks are cut and tabs kept: "\t y\t" becomes " y\t".
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"  \t x ", " x"}, {" \tx", "x"}, {"\t y\t", " y\t"}, {"", ""}, {"   ", ""}}) {
    char text[32] = {};
    Assign_Strings(text, in);
    Trim_ParserProcs(text);
    EXPECT_EQ(std::string(text), out) << '"' << in << '"';
  }
  qm::console_record::Clear();
  // This global decides how the example item is spelled in the help, "E VHold" or
  // "Amplifier_VHold". It must be set before the help is written and is put back at once for the
  // tests that follow.
  CombinedNames_MacEnv = true;
  WriteHelp_ParserProcs("Calculator", false, false);
  std::vector<std::string> lines = Notebook();
  CombinedNames_MacEnv = false;
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[1], "Calculator - Operations:");
  EXPECT_EQ(lines[12], "   icon[icon descriptor], e.g. 'icon[E VHold]'");
  EXPECT_EQ(lines[13], "Constants:");
  EXPECT_EQ(lines.back(), "   by the formula in the equation file with that label.");
  // Without clearing, the second help would follow the first and the line numbers below would be
  // off.
  qm::console_record::Clear();
  WriteHelp_ParserProcs("Equation", true, true);
  lines = Notebook();
  EXPECT_EQ(lines[12], "   icon[icon descriptor], e.g. 'icon[Amplifier_VHold]'");
  EXPECT_EQ(lines[13], "   ampl = the given amplitude");
  EXPECT_EQ(lines[22], "   tb[i] = the y-value of i'th buffer");
}

}  // namespace

#include "DataSetRig.h"

namespace {

class ParserProcsStoredTest : public qm::test::DataSetRig {};

// A trace only on disk is read through the shared temporary buffer; its record stays as it was.
TEST_F(ParserProcsStoredTest, ATraceOnDiskIsReadThroughTheTemporaryBuffer) {
  const SettingsRecord savedSettings = Settings_Setup;
  Settings_Setup.ShownTraces = 4;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  SweepRecord* sweep = AcquireSweep(true, 200, 5);
  ASSERT_NE(sweep, nullptr);
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  // Without a buffer in memory the samples have to come from the file, which is the case under
  // test.
  ASSERT_EQ(trace->DataBuffer, nullptr);
  trace->TraceCount = 1;
  // Copied after TraceCount is set, so a difference found below can only come from the evaluation.
  const TraceRecord before = *trace;
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  args.TraceMode = true;
  args.Sweep = sweep;
  args.Index = 10;
  const Outcome o = Eval("tr[1]", args);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value, Sample(5, 0, 10));
  EXPECT_EQ(trace->DataBuffer, before.DataBuffer);
  EXPECT_EQ(trace->LoadedPoints, before.LoadedPoints);
  EXPECT_EQ(trace->BufferBytes, before.BufferBytes);
  EXPECT_EQ(trace->DataHeap, before.DataHeap);
  // The sweep has 200 points, and the limits are those of a trace in memory: 199 is read, 200
  // overflows.
  args.Index = 199;
  EXPECT_EQ(Eval("tr[1]", args).value, Sample(5, 0, 199));
  args.Index = 200;
  EXPECT_EQ(Eval("tr[1]", args).error, "Overflow of data index of trace-1");
  Settings_Setup = savedSettings;
}

}  // namespace

#include "DialogTestRig.h"
#include "MacroItem.h"
#include "RemoteLink.h"

namespace {

// FindIconItem has no parameter for the test's dialog and finds it here, so this must be set
// before a formula uses icon[].
qm::test::TestDialog* iconDialog = nullptr;

// "T Gain" is item 4 and "T Name" item 3 of the test dialog; anything else is not found.
bool FindIconItem(const char* line, int high, int32_t, DialogRecord*& window, MacroItem& item) {
  // high is the last index, so at most high + 1 characters are read and the name needs no
  // terminator.
  const std::string ref(line, strnlen(line, size_t(high) + 1));
  item = MacroItem{};
  window = &iconDialog->record;
  if (ref == "T Gain") item.ItemNumber = 4;
  else if (ref == "T Name") item.ItemNumber = 3;
  else return false;
  return true;
}

TEST(ParserProcsIconTest, ReadsDialogItemsButNeverAPassword) {
  qm::test::DialogTestRig rig;
  qm::test::TestDialog dialog;
  ASSERT_TRUE(dialog.Describe("T"));
  ASSERT_TRUE(dialog.Open());
  iconDialog = &dialog;
  // The item is given the address of gain, so the variable has to outlive the formulas that read
  // it.
  double gain = 2.5e-3;
  FillProcField_ModDialogUt(&dialog.record, 4, &gain, nullptr, nullptr);
  char name[80] = "12";
  FillEdittextField_ModDialogUt(&dialog.record, 3, name, 79);
  FillProcField_ModDialogUt(&dialog.record, 3, name, nullptr, nullptr);
  qm::Remote.getDialogItem = FindIconItem;
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  Outcome o = Eval("icon[T Gain]*2", args);
  EXPECT_TRUE(o.ok) << o.error;
  EXPECT_DOUBLE_EQ(o.value, 5e-3);
  EXPECT_DOUBLE_EQ(Eval("ICONS[T Gain]+1", args).value, 1.0025);
  EXPECT_EQ(Eval("icon[T Nothing]", args).error, "Incorrect function index");
  EXPECT_EQ(Eval("icon[]", args).error, "Error empty bracket");
  // The reference that gave 2.5e-3 above now fails, with the same message as an unknown item.
  dialog.Item(4).Password = true;
  EXPECT_EQ(Eval("icon[T Gain]", args).error, "Incorrect function index");
  // The hook goes first, because FindIconItem dereferences iconDialog.
  qm::ResetRemote();
  iconDialog = nullptr;
}

}  // namespace
