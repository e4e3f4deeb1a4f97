/*
 * Generates stimuli from small hand-built trees and compares the 16-bit output words, point
 * counts, holding words and alerts with values worked out by hand. The base fixture makes the root
 * and one stimulation; a test adds channels, then segments under them, sets the digitizer and
 * setup globals, and only then generates, because those globals are inputs of the generation.
 * Results come back through shared module buffers, so the next generation overwrites them. The
 * reuse tests then change one input at a time and ask whether the buffers still serve another
 * sweep. A derived fixture adds a temporary folder for template files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "IOBase.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimGenScratch.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "VectorInt.h"

namespace {

constexpr double Units = 32000;  // DAC units per volt: 1 mV is 32 units

// One stimulation in a pool tree, a scratch heap with small stimulus buffers (1000 points,
// four per kind) and an interface of 32000 DAC units per volt.
class StimGenTest : public ::testing::Test {
 protected:
  // The order matters: the scratch heap must exist before the module and tree that work on it, and
  // the after-stimulus count is set after InitModule_StimGen because that call sets it too. Fixing
  // it at 8 is what lets the tests write lengths as "samples + 8".
  void SetUp() override {
    heap = qm::test::StartStimGenScratch(1000, Units);
    ASSERT_NE(heap, nullptr);
    InitModule_StimGen();
    AfterStimPoints_StimGen = 8;
    tree = Define_Tree("StimGenTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = static_cast<StimRootRecord*>(Create_Tree(tree, nullptr));
    // Parameter sources are looked up through this global root, so tests that set root->Params
    // depend on it.
    PgfPoolRoot_PgfBase = root;
    s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    std::strcpy(s->EntryName, "IV");
    s->NumberSweeps = 3;
    s->SampleInterval = 1e-3;
  }
  // Takes things down in reverse: the module first, then the tree, and the heap last. The pool
  // root is cleared before its tree goes, so that the global never points at a deleted record. The
  // state, file name and alert resets keep one test's changes out of the next.
  void TearDown() override {
    Shutdown_StimGen();
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(tree);
    Delete_Buffer(heap);
    State_StimBase = StateRecord{};
    Settings_Setup.PgfFile[0] = 0;
    qm::ResetAlertScript();
  }

  // Mode 1 drives the analog DAC given, 2 the whole digital word, 3 a single digital bit, and 0
  // gives a channel without output. Compression and leak size start at 1, so they change nothing
  // until a test sets them.
  StimChannelRecord* AddChannel(uint8_t dacMode = 1, int16_t dac = 0) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    c->DacMode = dacMode;
    c->DacChannel = dac;
    c->CompressionFactor = 1;
    c->LeakSize = 1;
    return c;
  }
  // A segment of the given number of samples (1 ms each).
  StimSegmentRecord* AddSegment(StimChannelRecord* c, double voltage, int samples,
                                SegmentClass kind = SegmentClass::Constant,
                                SegmentStorage storage = SegmentStorage::Stored) {
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
    g->Class = kind;
    g->Storage = storage;
    g->Voltage = voltage;
    // The count holds only at the 1 ms interval of SetUp. A test that changes SampleInterval must
    // set Duration itself.
    g->Duration = samples * 1e-3;
    g->DeltaVFactor = 1;
    g->DeltaTFactor = 1;
    return g;
  }
  // Leaves the lengths in points and leakPoints, so these always describe the latest call that
  // filled them. The zeros are the mode-switch arguments, which one test below sets to 1 and 2.
  bool Generate(int32_t n = 1) {
    ok = Stimulus_StimGen(s, n, points, leakPoints, 0, 0, false);
    return ok;
  }
  // Copies the words out as int, which lets a test compare whole stretches in one expectation and
  // keeps them when a later generation overwrites the buffer. There is no bounds check: from +
  // count must stay inside it.
  static std::vector<int> Words(const int16_t* b, int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(b[from + i]);
    return v;
  }
  // The parentheses matter: with braces, value and count would become a list of two elements.
  static std::vector<int> Repeat(int value, int count) { return std::vector<int>(count, value); }
  static std::vector<int> Join(std::vector<std::vector<int>> parts) {
    std::vector<int> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  }
  // Gives the word expected for a level, for example W(-0.055) = -1760. It does not saturate, so
  // it fits only levels whose word lies in the 16-bit range, up to about 1.02 V.
  static int W(double volts) { return int(std::lround(volts * Units)); }
  // Looks through every line collected since the list was last cleared. A test that expects the
  // same text twice must clear the list in between, or the first line would satisfy the second
  // check.
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  static bool LineShown(const std::string& text) {
    return qm::console_record::Text().find(text) != std::string::npos;
  }

  BufferHandle heap = nullptr;
  TreePtr tree = nullptr;
  StimRootRecord* root = nullptr;
  StimulationRecord* s = nullptr;
  int32_t points = 0, leakPoints = 0;
  bool ok = false;
};

// ---- waveforms --------------------------------------------------------------------------------

TEST_F(StimGenTest, RampStartsAtTheLevelBeforeAndEndsExactlyOnItsValue) {
  IO_Digitizer.Dac[0].PresentValue = -0.08;  // the holding of sweep 1
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0.02, 4, SegmentClass::Ramp);
  ASSERT_TRUE(Generate());
  EXPECT_EQ(points, 4 + 8);
  // From -0.08 V to 0.02 V in 4 samples is 25 mV per sample. The first sample is already one step
  // above the holding and the fourth is the target itself; the 8 after-stimulus points return to
  // the holding.
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 12),
            Join({{W(-0.055), W(-0.03), W(-0.005), W(0.02)}, Repeat(W(-0.08), 8)}));
  EXPECT_EQ(HoldDacUnits_StimGen[0], W(-0.08));
  EXPECT_DOUBLE_EQ(StimHolding_StimGen[0], -0.08);
  EXPECT_TRUE(c->HoldingDependent);  // a first ramp starts at the holding
}

TEST_F(StimGenTest, SquareCyclesStepByTheIncrementAndTheRestRepeatsTheFirstCycle) {
  StimChannelRecord* c = AddChannel();
  c->SquareCycle = 0.04;
  c->SquareDurFactor = 0.5;
  c->SquarePosAmpl = 0.01;
  c->SquareNegAmpl = -0.01;
  // A cycle of 0.04 s is 40 samples, and the factor 0.5 splits it into 20 positive and 20
  // negative. The 100 samples hold two whole cycles and a rest of 20. With an increment of 0.01 V
  // the second cycle moves by 320 units, to 640 and 0, while the rest goes back to the unshifted
  // 320.
  AddSegment(c, 0, 100, SegmentClass::Square);
  for (double increment : {0.0, 0.01}) {
    c->SquareIncrement = increment;
    ASSERT_TRUE(Generate());
    const int step = W(increment);
    EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 100),
              Join({Repeat(320, 20), Repeat(-320, 20), Repeat(320 + step, 20),
                    Repeat(-320 + step, 20), Repeat(320, 20)}))
        << "increment " << increment;
  }
}

TEST_F(StimGenTest, SineShorterThanOneCycleWritesOnlyItsOwnSamples) {
  StimChannelRecord* c = AddChannel();
  c->SineCycle = 0.04;
  c->SineAmplitude = 0.01;
  // Ten samples are a quarter of the 40-sample cycle. The sine starts at phase 0, so sample 0 is 0
  // and sample 5 is 0.01 * sin(45 degrees), or 226 units. The constant segment behind it shows
  // that nothing spills past sample 9.
  AddSegment(c, 0, 10, SegmentClass::Sine);
  AddSegment(c, 0.05, 5);
  ASSERT_TRUE(Generate());
  for (int j = 0; j < 10; ++j)
    EXPECT_EQ(MainVavar_StimGen[0][j], W(0.01 * std::sin(j * 6.283185307179585 / 40))) << j;
  EXPECT_EQ(Words(MainVavar_StimGen[0], 10, 5), Repeat(W(0.05), 5));
}

// A chirp without amplitude is a flat level like a constant segment: scaled as it is, in the
// main pulse and in the leak pulses, with leak pulses or without.
TEST_F(StimGenTest, ScaledChannelScalesItsSamplesHoldAndAFlatChirp) {
  Settings_Setup.DacTheo[0].Factor = 3;
  IO_Digitizer.Dac[0].PresentValue = 0.005;
  StimChannelRecord* c = AddChannel();
  c->StimToDacID = ScalingBit_Stim;
  AddSegment(c, 0.01, 5, SegmentClass::Chirp);  // chirp amplitude 0
  AddSegment(c, 0.01, 5);
  // The factor 3 turns 0.01 V into 0.03 V (960 units) for both segments and the holding of 0.005 V
  // into 0.015 V (480 units) for the 8 points after them.
  const std::vector<int> main = Join({Repeat(W(0.03), 10), Repeat(W(0.015), 8)});
  ASSERT_TRUE(Generate());
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 18), main);
  EXPECT_EQ(HoldDacUnits_StimGen[0], W(0.015));

  s->NumberLeaks = 1;
  c->LeakOn = true;  // size 1 about a leak holding of 0 V: each level 5 mV above it
  ASSERT_TRUE(Generate());
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 18), main);
  // The 5 mV step above the holding is taken first and scaled by 3 afterwards, which gives 0.015
  // V. That the chirp and the constant segment agree here shows that both take the same path of
  // scaling.
  EXPECT_EQ(Words(LeakVavar_StimGen[0], 0, 10), Repeat(W(0.015), 10));
}

TEST_F(StimGenTest, ContinuousSegmentLeavesTheRestToTheLastLevel) {
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0.02, 3);
  AddSegment(c, 0.04, 5, SegmentClass::Continuous);
  ASSERT_TRUE(Generate());
  EXPECT_EQ(points, 3 + 8);  // a continuous segment adds no samples to the template
  // Nothing is written for it: its level runs on to the end.
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 11), Join({Repeat(W(0.02), 3), Repeat(W(0.04), 8)}));
  EXPECT_EQ(HoldDacUnits_StimGen[0], 0);  // but the remembered amplitude is the holding
}

// ---- digital output ---------------------------------------------------------------------------

TEST_F(StimGenTest, DigitalBitChannelsShareSlotEightAndTouchOnlyTheirOwnBit) {
  DigitalOutState_ITCBase = 0b0101;
  StimChannelRecord* a = AddChannel(3);
  a->DigitalBit = 0;
  AddSegment(a, 1, 5);
  AddSegment(a, -1, 5);
  StimChannelRecord* b = AddChannel(3);
  b->DigitalBit = 2;
  AddSegment(b, -1, 5);
  AddSegment(b, 0, 5);  // leaves the bit as the digital output has it
  ASSERT_TRUE(Generate());
  // Voltage 1 sets a bit, -1 clears it and 0 keeps it. In the first five samples bit 0 is set and
  // bit 2 cleared, giving 0001; in the next five bit 0 is cleared and bit 2 keeps its present 1,
  // giving 0100.
  EXPECT_EQ(Words(MainVavar_StimGen[8], 0, 10), Join({Repeat(0b0001, 5), Repeat(0b0100, 5)}));
  // After the template every bit is back as the digital output had it.
  EXPECT_EQ(Words(MainVavar_StimGen[8], 10, 8), Repeat(0b0101, 8));
  EXPECT_EQ(HoldDacUnits_StimGen[8], 0b0101);
}

TEST_F(StimGenTest, DigitalWordSetsTheMaskedBits) {
  // Only bit 15 is on, which no segment value here touches, so it shows whether the present output
  // is merged in or replaced.
  DigitalOutState_ITCBase = int16_t(0x8000);
  StimChannelRecord* c = AddChannel(2);
  AddSegment(c, 5, 4);
  ASSERT_TRUE(Generate());
  EXPECT_EQ(Words(MainVavar_StimGen[8], 0, 4), Repeat(5, 4));
  State_StimBase.MaxDigitalBit = 7;  // bits above the mask keep the present output
  ASSERT_TRUE(Generate());
  // Bits 0 to 7 come from the segment value 5 and bit 15 from the present output. The cast makes
  // 0x8005 the negative number, -32763, that a signed 16-bit buffer holds.
  EXPECT_EQ(Words(MainVavar_StimGen[8], 0, 4), Repeat(int(int16_t(0x8005)), 4));
}

// ---- leak pulses ------------------------------------------------------------------------------

// Constant steps are filled with their word directly; each must be the word its REAL sample
// gives in the sample-by-sample conversion, at the rounding edges and beyond the range too, and
// the samples of a ramp between steps keep their own words.
TEST_F(StimGenTest, ConstantStepsGiveTheWordsOfTheirRealSamples) {
  IO_Digitizer.Dac[0].PresentValue = 0.5 / Units;  // the holding: half a unit
  StimChannelRecord* c = AddChannel();
  // The levels include halves of a unit on both sides of zero, values of 2 V that lie beyond the
  // word range, and a negative zero.
  const std::vector<double> levels = {-0.5 / Units, 1.5 / Units, 2.0, -2.0, -0.0, 0.0123456};
  for (double v : levels) AddSegment(c, v, 3);
  AddSegment(c, 0.02, 4, SegmentClass::Ramp);  // from 0.0123456
  AddSegment(c, 2.5 / Units, 2);
  ASSERT_TRUE(Generate());
  // Takes the level through float first, as the samples are, because the narrowing can move a
  // value across a rounding edge. Using the vector routine itself as reference keeps the test free
  // of its own idea of how halves round.
  auto word = [](double level) {
    const float sample = float(level);
    int16_t w = 0;
    ScaleAndRound_VectorInt(&sample, &w, 1, Units, 0, true);
    return int(w);
  };
  std::vector<int> expected;
  for (double v : levels) expected.insert(expected.end(), 3, word(v));
  const double step = (0.02 - 0.0123456) / 4;
  for (int k = 1; k <= 3; ++k) expected.push_back(word(0.0123456 + k * step));
  // The last ramp sample is the target, not the start plus four steps, which could differ by a
  // rounding error.
  expected.push_back(word(0.02));
  expected.insert(expected.end(), 2, word(2.5 / Units));
  expected.insert(expected.end(), 8, word(0.5 / Units));
  ASSERT_EQ(points, int(expected.size()));
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, points), expected);
  // Checks the reference as well: index 6 is the first sample of 2 V and index 9 the first of -2
  // V, three samples being used per level. Both must saturate and not wrap round.
  EXPECT_EQ(expected[6], 32767);
  EXPECT_EQ(expected[9], -32768);
}

TEST_F(StimGenTest, LeakPulsesScaleTheStoredPartAboutTheLeakHolding) {
  IO_Digitizer.Dac[0].PresentValue = -0.07;
  s->NumberLeaks = 4;
  StimChannelRecord* c = AddChannel();
  c->LeakOn = true;
  c->LeakSize = 0.25;
  c->LeakHold = -0.12;
  c->LeakAlternate = true;
  AddSegment(c, 0.05, 5, SegmentClass::Constant, SegmentStorage::NotStored);  // conditioning
  AddSegment(c, -0.07, 5);
  AddSegment(c, 0.03, 10);
  ASSERT_TRUE(Generate());
  // The conditioning segment is played in the main pulse but left out of the leak pulse: 5 + 5 +
  // 10 samples against 5 + 10, each with 8 points after.
  EXPECT_EQ(points, 20 + 8);
  EXPECT_EQ(leakPoints, 15 + 8);
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 20),
            Join({Repeat(W(0.05), 5), Repeat(W(-0.07), 5), Repeat(W(0.03), 10)}));
  // A leak level is the leak holding plus the size times the step from the holding. For 0.03 V the
  // step is 0.1 V and a quarter of it 0.025 V, giving -0.095 V; the alternate pulse subtracts it,
  // giving -0.145 V. The segment at -0.07 V has no step and stays at -0.12 V.
  EXPECT_EQ(Words(LeakVavar_StimGen[0], 0, 23),
            Join({Repeat(W(-0.12), 5), Repeat(W(-0.095), 10), Repeat(W(-0.12), 8)}));
  EXPECT_EQ(Words(AltLVavar_StimGen[0], 0, 23),
            Join({Repeat(W(-0.12), 5), Repeat(W(-0.145), 10), Repeat(W(-0.12), 8)}));
  EXPECT_EQ(LeakHoldDacUnits_StimGen[0], W(-0.12));
  EXPECT_EQ(HoldDacUnits_StimGen[0], W(-0.07));

  c->LeakAlternate = false;
  c->LeakHoldMode = 1;  // relative to the holding
  ASSERT_TRUE(Generate());
  // Compares pointers: without alternation both leak pulses share one buffer, so writing to one
  // changes the other.
  EXPECT_EQ(AltLVavar_StimGen[0], LeakVavar_StimGen[0]);
  // In relative mode the leak holding is -0.07 - 0.12 = -0.19 V. Index 5 is the first sample of
  // the test step.
  EXPECT_EQ(LeakVavar_StimGen[0][5], W(-0.19 + 0.025));
}

TEST_F(StimGenTest, ChannelWithoutLeaksHoldsDuringTheLeakPulses) {
  s->NumberLeaks = 2;
  IO_Digitizer.Dac[0].PresentValue = -0.05;
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0.03, 10);
  ASSERT_TRUE(Generate());
  // The main pulse must not be played as a leak pulse on a channel without leak, so it needs a
  // buffer of its own, filled with the holding: 10 + 8 samples.
  EXPECT_NE(LeakVavar_StimGen[0], MainVavar_StimGen[0]);
  EXPECT_EQ(Words(LeakVavar_StimGen[0], 0, 18), Repeat(W(-0.05), 18));
  s->NumberLeaks = 0;
  ASSERT_TRUE(Generate());
  // With no leak pulses in the sequence both leak pointers simply point at the main buffer.
  EXPECT_EQ(LeakVavar_StimGen[0], MainVavar_StimGen[0]);
  EXPECT_EQ(AltLVavar_StimGen[0], MainVavar_StimGen[0]);
}

TEST_F(StimGenTest, LeakPulsesOfTheDigitalWordSkipConditioningPlayedOnlyInTheFirstSweep) {
  s->NumberSweeps = 2;
  s->NumberLeaks = 1;
  StimChannelRecord* c = AddChannel(2);
  c->LeakOn = true;
  AddSegment(c, 3, 5, SegmentClass::Constant, SegmentStorage::FirstSweep);
  AddSegment(c, 1, 5);
  AddSegment(c, 2, 5);
  const std::vector<int> stored = Join({Repeat(1, 5), Repeat(2, 5), Repeat(0, 8)});
  ASSERT_TRUE(Generate(1));
  // The leak pulse holds the two stored segments and the after-stimulus points, 5 + 5 + 8. Cutting
  // a fixed conditioning length from sweep 2 as well would lose its first stored samples.
  EXPECT_EQ(leakPoints, 18);
  EXPECT_EQ(Words(LeakVavar_StimGen[8], 0, 18), stored);
  // In sweep 2 the first-sweep segment is not played and takes no samples of the main vavar;
  // nothing is conditioning there, so the leak pulse covers the whole stored part as in sweep 1.
  ASSERT_TRUE(Generate(2));
  EXPECT_EQ(points, 18);
  EXPECT_EQ(leakPoints, 18);
  EXPECT_EQ(Words(MainVavar_StimGen[8], 0, 18), stored);
  EXPECT_EQ(Words(LeakVavar_StimGen[8], 0, 18), stored);
}

// ---- DA scaling -------------------------------------------------------------------------------

TEST_F(StimGenTest, DaScalingByTableEquationAndFactor) {
  LookupTable& t = IO_Digitizer.DacTables[2];
  const double pairs[5][2] = {{9, 50000}, {7, 10000}, {5, 5000}, {3, 2000}, {-10, 1000}};
  for (int i = 0; i < 5; ++i) t.Entries[i] = {pairs[i][0], pairs[i][1]};
  // The table runs downwards, and an amplitude takes the first row whose left value lies below it:
  // 8 passes 9 and stops at 7, giving 10000, and 4 stops at 3, giving 2000. An amplitude of 2 is
  // under rows 0 to 3 and takes the row after them, 1000.
  t.Last = 3;
  t.Loaded = true;
  Settings_Setup.DacTheo[2].ScaleMode = 1;
  EXPECT_EQ(ScaledDacValue_StimGen(8, 2, true), 10000);
  EXPECT_EQ(ScaledDacValue_StimGen(4, 2, true), 2000);
  EXPECT_EQ(ScaledDacValue_StimGen(2, 2, true), 1000);
  EXPECT_EQ(ScaledDacValue_StimGen(2, 2, false), 2);  // scaling off
  t.Loaded = false;
  // A table that is not loaded gives 0, whereas scaling switched off gives the amplitude back
  // unchanged.
  EXPECT_EQ(ScaledDacValue_StimGen(8, 2, true), 0);

  Settings_Setup.DacTheo[3].ScaleMode = 2;
  std::strcpy(Settings_Setup.DacTheo[3].ScaleText, "ampl*2+1");
  EXPECT_DOUBLE_EQ(ScaledDacValue_StimGen(0.5, 3, true), 2);
  // An equation that cannot be evaluated gives 0, and the alert names the position in the text.
  std::strcpy(Settings_Setup.DacTheo[3].ScaleText, "ampl*+");
  EXPECT_EQ(ScaledDacValue_StimGen(0.5, 3, true), 0);
  EXPECT_TRUE(AlertLineShown(" at position "));

  Settings_Setup.DacTheo[4].Factor = 2.5;
  EXPECT_DOUBLE_EQ(ScaledDacValue_StimGen(0.5, 4, true), 1.25);
  EXPECT_DOUBLE_EQ(ScaledDacValue_StimGen(0.5, 9, true), 0.5);  // above DAC 7: unscaled
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(StimGenTest, IllegalSweepNumbersAreRefused) {
  AddSegment(AddChannel(), 0, 5);
  // The sequence has 3 sweeps counted from 1, so 0 and 4 are the nearest numbers outside on either
  // side.
  for (int32_t n : {0, 4}) {
    // Without this the line written for sweep 0 would also pass the check for sweep 4.
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(Generate(n)) << n;
    EXPECT_TRUE(AlertLineShown("StimGen.Stimulus: illegal parameters.")) << n;
  }
  EXPECT_FALSE(Stimulus_StimGen(nullptr, 1, points, leakPoints, 0, 0, false));
}

TEST_F(StimGenTest, TooLongTemplateShowsRequiredAndAllocatedSizes) {
  State_StimBase.MaxStimPoints = 2000000;
  s->SampleInterval = 1e-6;
  StimChannelRecord* c = AddChannel();
  // At 1 microsecond per sample the durations set here replace those of AddSegment: 0.5 s of
  // conditioning is 500000 samples and 2 s of stored data 2000000. Together they exceed the
  // allowed 2000000.
  AddSegment(c, 0, 500, SegmentClass::Constant, SegmentStorage::NotStored)->Duration = 0.5;
  AddSegment(c, 0, 2000)->Duration = 2.0;
  EXPECT_FALSE(Generate());
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  const std::string text = qm::AlertsShown()[0];
  const std::string lf = LF_Alert;
  EXPECT_EQ(text, "Stim. template too long:" + lf + "   required:  2001 + 500 = 2500ksamples" +
                      lf + "   allocated: 2000ksamples");
}

TEST_F(StimGenTest, IllegalSegmentClassFailsAndThePartialBuffersAreNeverReused) {
  StimChannelRecord* c = AddChannel();
  StimSegmentRecord* g = AddSegment(c, 0.01, 5);
  c->ChannelIsFixed = true;
  ASSERT_TRUE(Generate(1));
  EXPECT_TRUE(ValidSeq_StimGen(s, 2));
  g->Class = SegmentClass(6);
  EXPECT_FALSE(Generate(1));
  EXPECT_TRUE(AlertLineShown("StimGen.Segment: illegal segment class."));
  // The class is made legal again before asking, so the refusal can only come from the failed
  // generation, which may have left the buffers half written.
  g->Class = SegmentClass::Constant;
  EXPECT_FALSE(ValidSeq_StimGen(s, 2));
}

TEST_F(StimGenTest, TooManyOutputsAreRefusedByTheAssignmentCheck) {
  // Each channel is legal alone and has a DAC of its own, 0 to 4; it is their number that is
  // refused.
  for (int16_t d = 0; d < 5; ++d) AddSegment(AddChannel(1, d), 0, 5);
  EXPECT_FALSE(Generate());
}

// ---- buffers and reuse ------------------------------------------------------------------------

TEST_F(StimGenTest, BuffersComeFromPoolsAllocatedOnceAtTheirSize) {
  IO_Digitizer.Dac[0].PresentValue = -0.05;
  AddSegment(AddChannel(), 0.01, 5);
  ASSERT_TRUE(Generate());
  int64_t segmentBytes = 0, freeBytes = 0;
  int32_t segments = 0, freeBlocks = 0;
  GetSize_Buffer(heap, segmentBytes, segments, freeBytes, freeBlocks);
  // Comparing the address as well as the free bytes catches a buffer that was released and taken
  // again at the same size.
  int16_t* first = MainVavar_StimGen[0];
  ASSERT_TRUE(Generate(2));
  int64_t freeAfter = 0;
  GetSize_Buffer(heap, segmentBytes, segments, freeAfter, freeBlocks);
  EXPECT_EQ(freeAfter, freeBytes);  // a second generation at the same size allocates nothing
  EXPECT_EQ(MainVavar_StimGen[0], first);
  // The leak pools are taken when a sequence first has leak pulses, and then kept.
  auto used = [&] {
    int64_t total = 0, free = 0;
    GetSize_Buffer(heap, total, segments, free, freeBlocks);
    return total - free;
  };
  const int64_t withoutLeaks = used();
  s->NumberLeaks = 1;
  ASSERT_TRUE(Generate());
  const int64_t withLeaks = used();
  EXPECT_GT(withLeaks, withoutLeaks);
  EXPECT_NE(LeakVavar_StimGen[0], MainVavar_StimGen[0]);
  EXPECT_EQ(Words(LeakVavar_StimGen[0], 0, 13), Repeat(W(-0.05), 13));
  s->NumberLeaks = 0;
  ASSERT_TRUE(Generate());
  // Dropping the leak pulses does not give their pools back, so switching them on and off does not
  // use up the heap.
  EXPECT_EQ(used(), withLeaks);
  float* hard = GetHardLeakBuffer_StimGen();
  ASSERT_NE(hard, nullptr);
  // Touches the last element of the buffer, index 1015 of 1016.
  hard[1000 + 15] = 1;  // (MaxStimPoints + 16) REAL samples
  EXPECT_EQ(GetHardLeakBuffer_StimGen(), hard);
}

TEST_F(StimGenTest, TemplateOfFullSizeIsGeneratedWithItsAfterStimulusPoints) {
  // 16 is the most that the tell-tale file test below gets accepted. With 1000 samples it makes
  // 1016 points, the case in which template and after-stimulus points together are largest.
  AfterStimPoints_StimGen = 16;
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0.01, 1000);
  ASSERT_TRUE(Generate());
  EXPECT_EQ(points, 1016);
  EXPECT_EQ(MainVavar_StimGen[0][999], W(0.01));
  EXPECT_EQ(MainVavar_StimGen[0][1015], 0);
}

TEST_F(StimGenTest, UnchangedSweepsReuseTheirBuffers) {
  StimChannelRecord* c = AddChannel();
  // With this bit the words depend on the factor of the DAC, so a changed factor must make the
  // buffers stale.
  c->StimToDacID = StimScaleBit_Stim;
  AddSegment(c, 0.01, 5);
  ComputeChannelIsFixed_CheckStim(s, c);
  ASSERT_TRUE(c->ChannelIsFixed);
  ASSERT_TRUE(Generate(1));
  EXPECT_TRUE(ValidSeq_StimGen(s, 2));
  EXPECT_FALSE(ValidSeq_StimGen(s, 4));
  struct Case { double factor; bool reused; };
  // Small drifts of the factor are accepted: 0.00005 off is still reused, 0.0002 is not, in either
  // direction.
  for (const Case& k : {Case{1.00005, true}, Case{1.0002, false}, Case{0.9998, false}}) {
    IO_Digitizer.Dac[0].Factor = k.factor;
    EXPECT_EQ(ValidSeq_StimGen(s, 2), k.reused) << k.factor;
  }
  // Each input is put back before the next one is changed, so that every refusal has a single
  // cause. The final one can only come from InvalidateSeq_StimGen.
  IO_Digitizer.Dac[0].Factor = 1;
  c->SetLastSegAmpl = true;
  EXPECT_FALSE(ValidSeq_StimGen(s, 2));
  c->SetLastSegAmpl = false;
  InvalidateSeq_StimGen();
  EXPECT_FALSE(ValidSeq_StimGen(s, 2));
}

TEST_F(StimGenTest, NegativeOffsetsAndHoldingsAreSimilarWhenEqual) {
  StimChannelRecord* c = AddChannel();
  c->StimToDacID = StimScaleBit_Stim | RelativeBit_Stim;
  c->Holding = -0.06;
  IO_Digitizer.Dac[0].HoldingValue = -0.06;
  AddSegment(c, 0.01, 5);
  ComputeChannelIsFixed_CheckStim(s, c);
  ASSERT_TRUE(Generate(1));
  // The channel and the digitizer get the same negative offset, which must count as unchanged. A
  // tolerance computed from the signed value would be negative and would reject even equal
  // numbers.
  c->DacOffset = -3;
  IO_Digitizer.Dac[0].Offset = -3;
  EXPECT_TRUE(ValidSeq_StimGen(s, 2));
  IO_Digitizer.Dac[0].HoldingValue = -0.07;  // a relative channel follows the holding
  EXPECT_FALSE(ValidSeq_StimGen(s, 2));
}

TEST_F(StimGenTest, ParametersAreFrozenForTheSeriesAndShownAgain) {
  StimChannelRecord* c = AddChannel();
  StimSegmentRecord* g = AddSegment(c, 0, 5);
  g->VoltageSource = 2;  // parameter 1
  root->Params[0] = 0.02;
  ComputeChannelIsFixed_CheckStim(s, c);
  ASSERT_TRUE(c->UsesParameters);
  // Sweep 1 starts the series and fixes its parameter values. Later sweeps write these back to the
  // root, so a change made in between neither reaches the waveform nor stays visible.
  ASSERT_TRUE(Generate(1));
  EXPECT_EQ(MainVavar_StimGen[0][0], W(0.02));
  EXPECT_TRUE(ValidSeq_StimGen(s, 2));
  root->Params[0] = 0.05;  // a protocol changed it during the series
  EXPECT_FALSE(ValidSeq_StimGen(s, 2));
  ASSERT_TRUE(Generate(2));
  EXPECT_EQ(root->Params[0], 0.02);
  EXPECT_EQ(MainVavar_StimGen[0][0], W(0.02));
}

// A duration taken from a parameter keeps the series' value too: the sweep is as long as the
// stimulus it plays.
TEST_F(StimGenTest, AParameterDurationChangedDuringTheSeriesKeepsTheSweepLength) {
  StimChannelRecord* c = AddChannel();
  // The zero length is only a placeholder: the duration comes from the parameter, 0.005 s or 5
  // samples.
  StimSegmentRecord* g = AddSegment(c, 0.02, 0);
  g->DurationSource = 2;  // parameter 1
  AddSegment(c, 0.04, 3);
  root->Params[0] = 0.005;  // 5 samples
  ASSERT_TRUE(Generate(1));
  EXPECT_EQ(points, 5 + 3 + 8);
  const std::vector<int> first = Words(MainVavar_StimGen[0], 0, points);
  root->Params[0] = 0.010;  // a protocol changed it during the series
  ASSERT_TRUE(Generate(2));
  EXPECT_EQ(root->Params[0], 0.005);
  // Had the new 0.010 s been used, the sweep would have 10 + 3 + 8 = 21 points. The decoder's
  // count below is 5 + 3, without the after-stimulus points, and must agree with what was
  // generated.
  EXPECT_EQ(points, 5 + 3 + 8);
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, points), first);
  EXPECT_EQ(SweepTemplatePoints_StimDecode(2, s), 8);
}

// ---- template files ---------------------------------------------------------------------------

class StimGenFileTest : public StimGenTest {
 protected:
  // The base must run first, since the channels added here need its tree and stimulation. Template
  // files are looked for in the folder of the pool file, hence the path in the temporary folder;
  // pool.pgf itself is not created.
  void SetUp() override {
    StimGenTest::SetUp();
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s/pool.pgf",
                  dir.path().c_str());
    // The channel number is part of the template name, so this channel without output makes the
    // files end in _2.
    AddChannel(0);  // the template channel is channel 2
    c = AddChannel();
    c->OwnSegTime = true;
    c->StimToDacID = FileTemplateBit_Stim;
    // Asks for 10 samples whatever the file holds, so a file of 5 is short and one of 12 too long.
    AddSegment(c, 0, 10);
  }
  // A template is the bare float samples in volts, in the byte order of the machine and without a
  // header.
  void WriteTemplate(const std::string& name, std::vector<float> volts) {
    qm::test::WriteFileBytes(dir.file(name),
                             std::string(reinterpret_cast<const char*>(volts.data()),
                                         volts.size() * sizeof(float)));
  }
  qm::test::TempDir dir;
  StimChannelRecord* c = nullptr;
};

TEST_F(StimGenFileTest, ShortFileLoadsWhatItHasAndReportsTheShortage) {
  WriteTemplate("IV_2.tpl", {0.01f, 0.02f, 0.03f, 0.04f, 0.05f});
  IO_Digitizer.Dac[0].PresentValue = -0.06;
  // A short file is reported but does not fail the sweep. The 5 missing samples take the holding,
  // and with the 8 points after them they make the 13 at -0.06 V.
  ASSERT_TRUE(Generate());
  EXPECT_EQ(points, 18);
  EXPECT_TRUE(LineShown("IV_2.tpl - requested: 10 -> missing: 5"));
  EXPECT_EQ(Words(MainVavar_StimGen[0], 0, 18),
            Join({{W(0.01), W(0.02), W(0.03), W(0.04), W(0.05)}, Repeat(W(-0.06), 13)}));
  EXPECT_TRUE(c->TemplateForAllSweeps);

  WriteTemplate("IV_2.tpl", std::vector<float>(12, 0.01f));
  ASSERT_TRUE(Generate());
  EXPECT_TRUE(LineShown("IV_2.tpl - loaded: 10 -> excess: 12"));
}

TEST_F(StimGenFileTest, NamingSchemeFoundFirstHoldsForTheSeries) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("IV")));
  // One file per sweep lies in a folder named after the sequence and carries sweep and channel
  // number, here sweep 3 of channel 2. Only this one exists at first, so sweep 1 fails and sweep 3
  // succeeds.
  WriteTemplate("IV/IV_3_2.tpl", std::vector<float>(10, 0.02f));
  EXPECT_FALSE(Generate(1));  // sweep 1 has no file of its own
  ASSERT_EQ(qm::AlertsShown().size(), 1u);  // the first error of a series is an alert
  EXPECT_NE(qm::AlertsShown()[0].find("IV_1_2.tpl'"), std::string::npos);
  ASSERT_TRUE(Generate(3));
  EXPECT_EQ(MainVavar_StimGen[0][0], W(0.02));
  EXPECT_FALSE(c->TemplateForAllSweeps);
  // A common file made now is not taken: the series stays with one file per sweep.
  WriteTemplate("IV_2.tpl", std::vector<float>(10, 0.03f));
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(Generate(2));
  EXPECT_TRUE(AlertLineShown("IV_2_2.tpl\". "));  // later errors are console lines
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
}

TEST_F(StimGenFileTest, SequenceNamesNeverLeaveTheTemplateFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  // Moving the pool file one folder down puts x_2.tpl just outside the template folder. Since that
  // file does exist, a failure for "../x" cannot be explained by a missing file.
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s/sub/pool.pgf",
                dir.path().c_str());
  WriteTemplate("x_2.tpl", std::vector<float>(10, 0.01f));  // reachable as "../x"
  for (const char* name : {"../x", "..", "."}) {
    std::strcpy(s->EntryName, name);
    EXPECT_FALSE(Generate()) << name;
  }
}

// ---- channel layout ---------------------------------------------------------------------------

TEST_F(StimGenTest, ChannelListsEnterEachOutputOnce) {
  InitModule_ITCBase();
  InitModule_ITC();
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  Settings_Setup.ADBoard = 1;
  // Both channels use DAC 1, which must be entered once, while their inputs AD 0 and AD 3 count
  // separately. The bit channel and the word channel below likewise share one digital output.
  StimChannelRecord* a = AddChannel(1, 1);
  a->AdcMode = 1;
  a->AdcChannel = 0;
  StimChannelRecord* b = AddChannel(1, 1);
  b->AdcMode = 1;
  b->AdcChannel = 3;
  AddChannel(3)->DigitalBit = 1;
  StimChannelRecord* d = AddChannel(2);
  d->AdcMode = 2;
  double shortest = 0;
  EXPECT_EQ(GetChannelInfo_StimGen(*s, false, shortest), 4);  // physical slots of 2 DA, 3 AD
  EXPECT_EQ(s->DacCount, 2);  // DAC 1 and the digital word
  EXPECT_EQ(s->AdcCount, 3);  // AD 0, AD 3 and the digital input
  // The shortest interval follows from the slots returned above: each of the 4 takes one minimum
  // sampling time.
  EXPECT_DOUBLE_EQ(shortest, 4 * MinSamplingTime_ITCBase);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 1e-3);
  EXPECT_DOUBLE_EQ(NearestSampleInterval_StimGen(*s), 1e-3);
  // TearDown does not stop the interface or reset the board setting, so the test does both.
  Shutdown_ITC();
  Settings_Setup.ADBoard = 0;
}

TEST_F(StimGenTest, InputTimeOffsetsFollowCompressionAndLockInLinks) {
  InitModule_ITCBase();
  InitModule_ITC();
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  s->SampleInterval = 1e-4;
  StimChannelRecord* plain = AddChannel(1, 0);
  plain->AdcMode = 1;
  plain->AdcChannel = 1;
  StimChannelRecord* compressed = AddChannel(0);
  compressed->AdcMode = 1;
  compressed->AdcChannel = 1;
  compressed->CompressionFactor = 4;
  compressed->CompressionSkip = 1;
  compressed->CompressionOffset = 1;
  compressed->CompressionMode = 2;  // averaging: the middle of the averaged points
  StimChannelRecord* lockIn = AddChannel(0);
  lockIn->AdcMode = 4;
  lockIn->AdcChannel = 1;  // a lock-in result kind
  lockIn->LinkChannel = 1;
  double shortest = 0;
  GetChannelInfo_StimGen(*s, true, shortest);
  // The compressed channel lags by the skipped point, the offset point and the middle of four
  // averaged points. 3 / 2 is integer division and gives 1, so the sum is 3 intervals or 0.3 ms.
  // Subtracting the plain channel removes the delay common to both.
  EXPECT_DOUBLE_EQ(compressed->AdcTimeOffset - plain->AdcTimeOffset, 1e-4 * (1 + 1 + 3 / 2));
  // Links count channels from 1, so the lock-in channel refers to the plain one and takes its
  // time.
  EXPECT_DOUBLE_EQ(lockIn->AdcTimeOffset, plain->AdcTimeOffset);
  EXPECT_EQ(compressed->DacTimeOffset, 0);
  Shutdown_ITC();
}

TEST_F(StimGenTest, RefusedModeSwitchTemplateFailsTheSweep) {
  StimChannelRecord* c = AddChannel(2);
  AddSegment(c, 1, 5);
  AddSegment(c, 0, 5);
  // The segments are legal; the refusal comes from the 1 and 2 passed where Generate passes zeros.
  EXPECT_FALSE(Stimulus_StimGen(s, 1, points, leakPoints, 1, 2, false));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_NE(qm::AlertsShown()[0].find("not supported"), std::string::npos);
  EXPECT_FALSE(ValidSeq_StimGen(s, 1));
}

TEST_F(StimGenTest, TellTaleFilesSetAfterStimulusPointsAndTheImmediateLimit) {
  qm::test::TempDir dir;
  // The default folder is a global that TearDown leaves alone, so it is kept here and put back at
  // the end.
  const std::string saved = DefaultDir_IOBase;
  std::snprintf(DefaultDir_IOBase, sizeof DefaultDir_IOBase, "%s/", dir.path().c_str());
  qm::test::WriteFileBytes(dir.file("ADWait.On"), "0.05\n");
  struct Case { const char* text; int32_t points; };
  // The count is rounded and held between 0 and 16: 40 becomes 16, 3.6 becomes 4 and -3 becomes 0.
  for (const Case& k : {Case{"40\n", 16}, Case{"3.6\n", 4}, Case{"-3\n", 0}}) {
    qm::test::WriteFileBytes(dir.file("AfterStimPoints.On"), k.text);
    InitModule_StimGen();
    EXPECT_EQ(AfterStimPoints_StimGen, k.points) << k.text;
    EXPECT_DOUBLE_EQ(ImmediateLimit_StimGen, 0.05);
  }
  // The files are still there, so getting 8 and 0 shows that they were not used. TearDown clears
  // the flag with the rest of the state.
  State_StimBase.GLPMode = true;  // GLP mode ignores them
  InitModule_StimGen();
  EXPECT_EQ(AfterStimPoints_StimGen, 8);
  EXPECT_DOUBLE_EQ(ImmediateLimit_StimGen, 0);
  std::snprintf(DefaultDir_IOBase, sizeof DefaultDir_IOBase, "%s", saved.c_str());
}

TEST_F(StimGenTest, ImmediateModeRule) {
  EXPECT_FALSE(ImmediateMode_StimGen(0.3, true));
  EXPECT_TRUE(ImmediateMode_StimGen(0, false));
  EXPECT_FALSE(ImmediateMode_StimGen(0.1, false));
  // A limit of 0.5 admits 0.2 but not 0.21, so a raised limit is itself capped and cannot allow
  // longer times at will.
  ImmediateLimit_StimGen = 0.5;
  EXPECT_TRUE(ImmediateMode_StimGen(0.2, false));
  EXPECT_FALSE(ImmediateMode_StimGen(0.21, false));
}

}  // namespace
