// The AD/DA layer without hardware, its interval computation, conversions and error reports.
#include "ADTimerTask.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "Strings.h"
#include "DefaultFolder.h"
#include "ProgramScript.h"
#include "TempDir.h"
#include "TermIO.h"
#include "ItcLibrary.h"
#include "RealTime.h"
#include "SimItcDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ITCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_ITC();
  }
  qm::test::DefaultFolder dir_;
};

TEST_F(ITCTest, NoBoardNeverOpensAndEchoesTheStimulus) {
  EXPECT_EQ(SetBoardType_ITC(NoBoard_ITCBase), 0);
  EXPECT_FALSE(InitInterface_ITC(NoBoard_ITCBase));
  EXPECT_EQ(Status_ITC(), 0);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Unknown AD/DA-board. ?");

  int16_t stimulus[100], samples[60];
  for (int i = 0; i < 100; ++i) stimulus[i] = int16_t(i * 300 - 15000);
  std::memset(samples, 0x55, sizeof samples);
  double interval = 1e-4;
  // As many points as the sample buffer holds.
  EXPECT_TRUE(StimAndSample_ITC(0, 0, interval, stimulus, 99, samples, 59, 100));
  for (int i = 0; i < 60; ++i) ASSERT_EQ(samples[i], stimulus[i]) << i;

  EXPECT_TRUE(Sample_ITC(0, interval, samples, 59, 40));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(samples[i], 0);
  EXPECT_EQ(samples[40], stimulus[40]);  // beyond the points asked for: untouched

  EXPECT_EQ(ReadAdc_ITC(0), 0);
  EXPECT_EQ(ReadClippingAndClear_ITC(), 0);
  int32_t available = 0;
  bool running = true, timeout = true;
  EXPECT_FALSE(StartStimAndSample_ITC(1, 1, 10, 10, 1, stimulus, stimulus, interval, nullptr,
                                      nullptr, running, true, 0));
  EXPECT_TRUE(AvailableStimAndSample_ITC(available, running, timeout) || !running);
  EXPECT_FALSE(running);
}

TEST_F(ITCTest, DigitalOutputWordIsKeptWhileClosed) {
  SetBoardType_ITC(NoBoard_ITCBase);
  SetDigValue_ITC(0x1234);
  EXPECT_EQ(GetDigitalOutState_ITC(), 0x1234);
  EXPECT_EQ(ReadDigitalIO_ITC(), 0x1234);
  double volts[22];
  uint16_t words[2];
  EXPECT_TRUE(ReadAll_ITC(volts, 15, words, 1e-5));
  EXPECT_EQ(words[0], 0x1234);
  EXPECT_EQ(volts[0], 0.0);
}

TEST_F(ITCTest, PhysicalChannels) {
  struct Case { int32_t dac, adc, slots; } cases[] = {
      {3, 0, 4}, {0, 6, 8}, {9, 2, 10}, {21, 0, 21}, {0, 0, 1}, {1, 1, 1}, {2, 0, 2},
      {5, 1, 5}, {0, 16, 16}, {17, 3, 20}, {-2, -5, -2}, {11, 0, 16}};
  for (const Case& c : cases) EXPECT_EQ(PhysicalChannels_ITC(c.dac, c.adc), c.slots) << c.dac;
}

TEST_F(ITCTest, VoltsAndUnits) {
  double volts = 10.24;
  EXPECT_EQ(VoltsToDacUnits_ITC(0, volts), 32767);
  EXPECT_DOUBLE_EQ(volts, 10.2396875);
  volts = -10.24;
  EXPECT_EQ(VoltsToDacUnits_ITC(0, volts), -32768);
  volts = 1.00001;
  EXPECT_EQ(VoltsToDacUnits_ITC(1, volts), 3200);
  volts = -0.00015625;  // half a unit: away from zero
  EXPECT_EQ(VoltsToDacUnits_ITC(1, volts), -1);
  EXPECT_DOUBLE_EQ(AdcUnitsToVolts_ITC(2, 32767), 10.2396875);
}

TEST_F(ITCTest, Itc18IntervalSlotsAndCompression) {
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  EXPECT_DOUBLE_EQ(SecPerTick_ITCBase, 1.25e-6);
  const int16_t dacs[3] = {0, 1, 2}, adcs[3] = {0, 1, 2};
  qm::FrameTiming t;
  ASSERT_TRUE(qm::ComputeFrameTiming(0, 3, 3, dacs, adcs, 1.0, t));
  EXPECT_EQ(t.Slots, 4);
  EXPECT_EQ(t.Compression, 5);
  EXPECT_DOUBLE_EQ(t.SlotInterval, 0.05);
  EXPECT_EQ(t.Ticks, 40000);
  EXPECT_DOUBLE_EQ(t.FrameInterval, 0.2);
  EXPECT_DOUBLE_EQ(t.Interval, 1.0);

  double interval = 1.0, slotInterval = 0;
  int32_t compression = 0;
  ASSERT_TRUE(GetIntervalAndCompression_ITC(0, 3, 3, dacs, adcs, interval, slotInterval,
                                            compression));
  EXPECT_EQ(compression, 5);
  EXPECT_DOUBLE_EQ(interval, 1.0);
}

TEST_F(ITCTest, Itc16ShortIntervalGetsTheMinimum) {
  SetBoardType_ITC(ITC16_ITCBase);
  const int16_t ch[1] = {0};
  qm::FrameTiming t;
  ASSERT_TRUE(qm::ComputeFrameTiming(0, 1, 1, ch, ch, 2e-6, t));
  EXPECT_DOUBLE_EQ(t.SlotInterval, 5e-6);
  EXPECT_EQ(t.Ticks, 5);
  EXPECT_EQ(t.Compression, 1);
  EXPECT_DOUBLE_EQ(CheckSampleInterval_ITC(1.0), 0.05);
  EXPECT_DOUBLE_EQ(CheckSampleInterval_ITC(12.4e-6), 12e-6);
}

// The layer over the simulated boards: every board answers at once and loops its outputs
// straight back to its inputs. Boards run on a manual clock that moves a little at every
// reading, so blocking calls and the counter test of the initialisation make progress.
class ITCBoardTest : public ITCTest {
 protected:
  void SetUp() override {
    ITCTest::SetUp();
    qm::platform::ResetSimItcDevices();
    clock_.SetAutoStep(20000);  // 20 us per reading
    qm::platform::SetSimItcClock(&clock_);
    for (auto kind : {qm::platform::SimItcKind::Itc16, qm::platform::SimItcKind::Itc18,
                      qm::platform::SimItcKind::Itc1600}) {
      qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(kind);
      c.ModelCellOn = false;
      qm::platform::SetSimItcConfig(kind, c);
    }
  }
  void TearDown() override {
    clock_.SetAutoStep(20000);  // the shutdown zeroes the outputs with a blocking call
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    ITCTest::TearDown();
  }
  static void SetPresent(qm::platform::SimItcKind kind, bool present) {
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(kind);
    c.Present = present;
    qm::platform::SetSimItcConfig(kind, c);
  }
  static int CountCalls(const char* name) {
    const std::string log = qm::platform::ItcCallLog();
    int n = 0;
    for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) {
      const size_t end = at + std::strlen(name);
      if ((at == 0 || log[at - 1] == ' ') && (end == log.size() || log[end] == ' ')) ++n;
    }
    return n;
  }
  qm::platform::ManualSimClock clock_;
};

TEST_F(ITCBoardTest, UsbDeviceNumberAndItsLabel) {
  EXPECT_EQ(qm::ItcDeviceNumber(4), 65537);
  EXPECT_EQ(qm::ItcDeviceNumber(3), 65536);
  EXPECT_EQ(qm::ItcDeviceNumber(2), 2);
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  SetBoardNumber_ITC(4);
  ASSERT_TRUE(Open_ITC(true));
  EXPECT_EQ(Status_ITC(), 1);
  EXPECT_NE(qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 65537), nullptr);
  EXPECT_EQ(qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 4), nullptr);
  Close_ITC();
  EXPECT_EQ(qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 65537), nullptr);

  // A board that does not answer: the label names the USB device that was opened.
  qm::platform::FailItcCall("ITC18_Open", qm::platform::kItcNoResponse);
  qm::platform::RecordItcCalls(true);
  EXPECT_FALSE(Open_ITC(true));
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_EQ(GetLastError_ITC(), qm::platform::kItcNoResponse);
  const std::string text = ErrorText_ITCBase;
  EXPECT_EQ(text, std::string("ITC-18[USB-1] error: ") +
                      qm::platform::ItcStatusMessage(qm::platform::kItcNoResponse) +
                      " Please, check power and connections.");
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().back(), text);
  // The failed open frees the record without closing a device that never opened.
  EXPECT_EQ(CountCalls("ITC18_Close"), 0);

  SetBoardNumber_ITC(1);
  qm::platform::FailItcCall("ITC18_Open", qm::platform::kItcBusy);
  EXPECT_FALSE(Open_ITC(true));
  EXPECT_EQ(std::string(ErrorText_ITCBase),
            std::string("ITC-18[PCI-1] error: ") +
                qm::platform::ItcStatusMessage(qm::platform::kItcBusy));
}

TEST_F(ITCBoardTest, EveryFailedBoardCallIsReportedAndFails) {
  using qm::platform::SimItcKind;
  // Each way a board can refuse: the initialisation fails, the interface stays closed, the
  // status is kept and the message names the board.
  struct Case {
    BoardType kind;
    const char* fault;  // "absent", "none", or the library call that fails
    int32_t status;
    const char* message;
  } cases[] = {
      {ITC18_ITCBase, "absent", -3,
       "ITC-18[PCI-0] error: ITC Library not found. Please, check driver installation."},
      {ITC16_ITCBase, "absent", -3,
       "ITC-16[PCI-0] error: ITC Library not found. Please, check driver installation."},
      {ITC1600_ITCBase, "absent", -3,
       "Mendrel error: ITC Library not found. Please, check driver installation."},
      {ITC16_ITCBase, "none", qm::platform::kItcNoResponse, nullptr},
      {ITC18_ITCBase, "none", qm::platform::kItcNoResponse, nullptr},
      {ITC1600_ITCBase, "none", qm::platform::kItcNoResponse, nullptr},
      {ITC16_ITCBase, "ITC16_Initialize", qm::platform::kItcBadArgument, nullptr},
      {ITC18_ITCBase, "ITC18_Initialize", -77, nullptr},
      {ITC18_ITCBase, "ITC_GetVersions", qm::platform::kItcNotOpen, nullptr},
      {ITC18_ITCBase, "ITC18_InitializeAcquisition", qm::platform::kItcBusy, nullptr},
      {ITC18_ITCBase, "ITC18_Start", qm::platform::kItcBadArgument, nullptr},
      {ITC16_ITCBase, "ITC16_SetSequence", qm::platform::kItcBadSequence, nullptr},
      {ITC1600_ITCBase, "ITC_GetDeviceInfo", qm::platform::kItcNotOpen, nullptr},
      {ITC1600_ITCBase, "ITC_SetChannels", qm::platform::kItcBadArgument, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock_);
    InitModule_ITC();
    qm::ConsoleAlertLines().clear();
    ErrorText_ITCBase[0] = 0;
    if (std::strcmp(c.fault, "absent") == 0) {
      qm::platform::SetItcLibraryAbsent(true);
    } else if (std::strcmp(c.fault, "none") == 0) {
      SetPresent(SimItcKind(c.kind), false);
    } else {
      qm::platform::FailItcCall(c.fault, c.status);
    }
    EXPECT_FALSE(InitInterface_ITC(c.kind));
    EXPECT_EQ(Status_ITC(), 0);
    const std::string prefix = c.kind == ITC16_ITCBase   ? "ITC-16[PCI-0] error: "
                               : c.kind == ITC18_ITCBase ? "ITC-18[PCI-0] error: "
                                                         : "Mendrel error: ";
    const std::string text = ErrorText_ITCBase;
    if (c.message != nullptr) {
      EXPECT_EQ(text, c.message);
    } else {
      EXPECT_EQ(GetLastError_ITC(), c.status);
      std::string expect = prefix + qm::platform::ItcStatusMessage(c.status);
      if (c.status == qm::platform::kItcNoResponse && c.kind != ITC1600_ITCBase)
        expect += " Please, check power and connections.";
      EXPECT_EQ(text, expect);
    }
    ASSERT_FALSE(qm::ConsoleAlertLines().empty());
    EXPECT_EQ(qm::ConsoleAlertLines().back(), text);
    // Nothing is left open behind the closed interface.
    EXPECT_EQ(qm::platform::FindSimItcBoard(SimItcKind::Itc18, 0), nullptr);
    EXPECT_EQ(qm::platform::FindSimItcRack(0), nullptr);
  }
  // The Tarvix back end is not there yet: it refuses too, with its own label.
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(InitInterface_ITC(Tarvix_ITCBase));
  EXPECT_EQ(std::string(ErrorText_ITCBase).rfind("Tarvix error: ", 0), 0u) << ErrorText_ITCBase;
  EXPECT_EQ(Status_ITC(), 0);

  // Without console lines the text is still left for the caller.
  WriteToTermIO_ITCBase = false;
  qm::ConsoleAlertLines().clear();
  ErrorText_ITCBase[0] = 0;
  qm::platform::FailItcCall("ITC18_Open", qm::platform::kItcNoResponse);
  EXPECT_FALSE(InitInterface_ITC(ITC18_ITCBase));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(ErrorText_ITCBase[0], 0);
  WriteToTermIO_ITCBase = true;
}

// A rig word the chosen simulated board cannot honour is refused when the board is opened, with
// the word in the cause the start shows: the board never runs without what the words asked for.
TEST_F(ITCTest, ASimulatorWordTheBoardCannotHonourIsRefusedAtItsOpening) {
  struct Case {
    BoardType kind;
    const char* words;
    const char* cause;  // empty: the board opens
  };
  const Case cases[] = {
      {ITC16_ITCBase, "cell amp",
       "QUELLMAR_SIM: the simulated ITC-16 does not take the word \"amp\" (the README lists "
       "the words each board takes)"},
      {ITC18_ITCBase, "tarvix cell randels",
       "QUELLMAR_SIM: the simulated ITC-18 does not take the word \"randels\" (the README lists "
       "the words each board takes)"},
      {Tarvix_ITCBase, "tarvix cell light",
       "QUELLMAR_SIM: the simulated Tarvix unit does not take the word \"light\" (the README "
       "lists the words each board takes)"},
      {ITC18_ITCBase, "tarvix cell randles quiet seed=3 light serial oskel", ""},
      {ITC1600_ITCBase, "amp rs=20meg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const qm::test::ScopedEnv sim{"QUELLMAR_SIM", c.words};
    qm::platform::ResetSimItcDevices();
    ErrorText_ITCBase[0] = 0;
    const bool opened = InitInterface_ITC(c.kind);
    EXPECT_EQ(opened, c.cause[0] == 0) << ErrorText_ITCBase;
    if (c.cause[0] != 0) EXPECT_STREQ(ErrorText_ITCBase, c.cause);
    Shutdown_ITC();
  }
  qm::platform::ResetSimItcDevices();
}

TEST_F(ITCTest, DriverVersionOverride) {
  int32_t major = 0, minor = 0;
  qm::RequiredDriverVersion(major, minor);
  EXPECT_EQ(major, 19);
  EXPECT_EQ(minor, 1);

  qm::test::WriteFileBytes(dir_.file("ITCVersion.On"), "19.4\n");
  qm::RequiredDriverVersion(major, minor);
  EXPECT_EQ(major, 19);
  EXPECT_EQ(minor, 40);

  // 18.6 rounds to major 19 and would ask for minor -40: refused, 19.1 stays.
  qm::test::WriteFileBytes(dir_.file("ITCVersion.On"), "18.6\n");
  qm::ConsoleAlertLines().clear();
  qm::RequiredDriverVersion(major, minor);
  EXPECT_EQ(major, 19);
  EXPECT_EQ(minor, 1);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().back().find("not valid"), std::string::npos);
}

TEST_F(ITCTest, KindsKeepOrClearTheRangesAndRefuseWhileOpen) {
  SetBoardType_ITC(ITC18_ITCBase);
  EXPECT_EQ(SetInputRange_ITC(0, 3), 3);
  EXPECT_DOUBLE_EQ(AdcUnitsPerVolt_ITCBase[0], 32000.0);
  EXPECT_EQ(SetInputRange_ITC(1, 7), 0);
  EXPECT_DOUBLE_EQ(AdcUnitsPerVolt_ITCBase[1], 3200.0);
  SetBoardType_ITC(ITC18_ITCBase);  // the ITC-18 keeps its ranges
  EXPECT_DOUBLE_EQ(AdcUnitsPerVolt_ITCBase[0], 32000.0);
  SetBoardType_ITC(ITC16_ITCBase);  // another kind clears them
  EXPECT_DOUBLE_EQ(AdcUnitsPerVolt_ITCBase[0], 3200.0);
  SetBoardType_ITC(ITC18_ITCBase);
  EXPECT_EQ(SetInputRange_ITC(0, 0), 0);
  SetBoardType_ITC(9);  // out of range: treated as ITC-16
  EXPECT_EQ(GetBoardType_ITC(), ITC16_ITCBase);
  EXPECT_EQ(FIFOLength_ITCBase, 16383);
}

TEST_F(ITCTest, InterfaceNamesAndUnsupportedJoin) {
  char name[32] = "x";
  ToInterfaceName_ITCBase(NoBoard_ITCBase, name);
  EXPECT_STREQ(name, "No AD-Board");
  ToInterfaceName_ITCBase(7, name);
  EXPECT_STREQ(name, "No AD-Board???");
  ToInterfaceName_ITCBase(ITC1600_ITCBase, name);
  EXPECT_STREQ(name, "Mendrel");
  SetBoardType_ITC(ITC18_ITCBase);
  qm::console_record::Clear();
  EXPECT_FALSE(JoinUnits_ITC());
  EXPECT_FALSE(SplitUnits_ITC());
  ASSERT_EQ(qm::console_record::Lines().size(), 2u);
  EXPECT_EQ(qm::console_record::Lines()[0], "\"Join Units\" is not supported by this interface");
  EXPECT_EQ(qm::console_record::Lines()[1], "\"Split Units\" is not supported by this interface");
}

TEST_F(ITCTest, CompressionHelpers) {
  const int16_t src[12] = {1, 100, 3, 100, 5, 100, 7, 100, 9, 100, 11, 100};
  int16_t out[3] = {};
  // Two channels interleaved, compression 2, average 2: (1+3)/2, (5+7)/2, (9+11)/2.
  CompressData_ITC(src, out, 3, 2, 2, 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], 10);
  int16_t a[2] = {1, 2}, b[2] = {-1, -2};
  int16_t* bufs[2] = {a, b};
  int16_t cache[8] = {};
  FillDacCache_ITC(2, 2, 2, bufs, 0, cache);
  const int16_t want[8] = {1, -1, 1, -1, 2, -2, 2, -2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cache[i], want[i]) << i;
}

}  // namespace

namespace {

using qm::platform::SimItcKind;

int16_t Pattern(int32_t channel, int32_t i) {
  return int16_t((int64_t(i) * 7 + channel * 13001) % 60001 - 30000);
}

class ITCRunTest : public ITCBoardTest {
 protected:
  qm::platform::SimItcBoard* Board(SimItcKind kind) {
    return qm::platform::FindSimItcBoard(kind, 0);
  }
};

// Two DA channels looped to two AD channels at 1e-4 s with a patterned stimulus, its first
// 1000 points given at the start and the next 1000 appended later; Poll takes what the layer
// hands on.
struct LoopedPair {
  explicit LoopedPair(int32_t n) : points(n) {
    for (int c = 0; c < 2; ++c) {
      back[c].assign(size_t(points), 0x7777);
      for (int32_t i = 0; i < points; ++i) stim[c].push_back(Pattern(c, i));
    }
  }
  bool Start(bool timer) {
    const int16_t ch[2] = {0, 1};
    int16_t* dacBufs[2] = {stim[0].data(), stim[1].data()};
    int16_t* adcBufs[2] = {back[0].data(), back[1].data()};
    double interval = 1e-4;
    bool immediate = false;
    return StartStimAndSample_ITC(2, 2, 1000, points, 1, ch, ch, interval, dacBufs, adcBufs,
                                  immediate, false, timer ? 1 : 0);
  }
  bool AppendSecondBlock(bool last) {
    int16_t* next[2] = {stim[0].data() + 1000, stim[1].data() + 1000};
    return AppendToFIFO_ITC(2, 1000, last, next);
  }
  // Reads what is available, at most `most` points; FALSE once the run is over or failed.
  bool Poll(int32_t most = INT32_MAX) {
    int32_t available = 0;
    bool running = false, timeout = false;
    const bool ok = AvailableStimAndSample_ITC(available, running, timeout);
    available = std::min({available, points - got, most});
    if (available > 0) {
      int16_t* into[2] = {back[0].data() + got, back[1].data() + got};
      EXPECT_TRUE(ReadStimAndSample_ITC(2, available, false, into)) << ErrorText_ITCBase;
      got += available;
    }
    return ok && running;
  }
  // Every sample handed on matches its stimulus: none was recorded against a held output.
  void ExpectHandedOnAsGiven() const {
    for (int c = 0; c < 2; ++c) {
      const auto bad = std::mismatch(back[c].begin(), back[c].begin() + got, stim[c].begin());
      EXPECT_EQ(bad.first, back[c].begin() + got)
          << "channel " << c << " point " << (bad.first - back[c].begin());
    }
  }
  int32_t points;
  std::vector<int16_t> stim[2], back[2];
  int32_t got = 0;
};

TEST_F(ITCRunTest, EachItcKindOpensAndEchoesThroughItsBoard) {
  struct Case { BoardType kind; int32_t fifo; } cases[] = {
      {ITC16_ITCBase, 16383}, {ITC18_ITCBase, 262144}, {ITC1600_ITCBase, 1048576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(InitInterface_ITC(c.kind)) << ErrorText_ITCBase;
    EXPECT_EQ(Status_ITC(), 1);
    EXPECT_EQ(FIFOLength_ITCBase, c.fifo);
    EXPECT_TRUE(qm::ConsoleAlertLines().empty());
    int16_t stimulus[200], samples[200] = {};
    for (int i = 0; i < 200; ++i) stimulus[i] = Pattern(0, i);
    double interval = 1e-4;
    ASSERT_TRUE(StimAndSample_ITC(0, 0, interval, stimulus, 199, samples, 199, 200));
    EXPECT_EQ(Status_ITC(), 1);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(samples[i], stimulus[i]) << i;
    // Single values: an output holds its value and the input reads it back.
    SetDac_ITC(1, 1234);
    EXPECT_EQ(ReadAdc_ITC(1), 1234);
    SetDacReal_ITC(0, -2.5);
    EXPECT_DOUBLE_EQ(ReadAdcReal_ITC(0), -2.5);
    EXPECT_TRUE(ZeroDacs_ITC());
    EXPECT_EQ(ReadAdc_ITC(1), 0);
    EXPECT_EQ(Status_ITC(), 1);
    Shutdown_ITC();
  }
}

TEST_F(ITCRunTest, FifoLengthIsTheSmallerOfDeviceAndRequest) {
  qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(SimItcKind::Itc18);
  c.FifoSamples = 300000;
  qm::platform::SetSimItcConfig(SimItcKind::Itc18, c);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  EXPECT_EQ(FIFOLength_ITCBase, 262144);  // no request: the kind's own length
  SetFIFOLength_ITC(400000);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  EXPECT_EQ(FIFOLength_ITCBase, 300000);
  SetFIFOLength_ITC(100000);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  EXPECT_EQ(FIFOLength_ITCBase, 100000);
}

TEST_F(ITCRunTest, SequenceWordsAsTheBoardsGetThem) {
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  clock_.SetAutoStep(0);
  int16_t stim[10] = {}, in[10] = {};
  int16_t* dacBuf[1] = {stim};
  int16_t* adcBuf[1] = {in};
  const int16_t dac1[1] = {1}, adc2[1] = {2};
  double interval = 1e-4;
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(1, 1, 10, 10, 1, dac1, adc2, interval, dacBuf, adcBuf,
                                     immediate, true, 0));
  EXPECT_EQ(Board(SimItcKind::Itc18)->SequenceWords(), std::vector<int32_t>{51456});
  // Without stimulation the DAC field says "none" and the last slot has no output mark.
  ASSERT_TRUE(StartStimAndSample_ITC(0, 1, 0, 10, 0, dac1, adc2, interval, dacBuf, adcBuf,
                                     immediate, true, 0));
  EXPECT_EQ(Board(SimItcKind::Itc18)->SequenceWords(),
            std::vector<int32_t>{256 | 0x4000 | 0x3800});

  // The same three-channel layout started twice is loaded once; its four slots repeat the
  // first channel.
  const int16_t dacs[3] = {0, 1, 2}, adcs[3] = {0, 1, 2};
  int16_t* dacBufs[3] = {stim, stim, stim};
  int16_t* adcBufs[3] = {in, in, in};
  qm::platform::RecordItcCalls(true);
  for (int run = 0; run < 2; ++run)
    ASSERT_TRUE(StartStimAndSample_ITC(3, 3, 10, 10, 1, dacs, adcs, interval, dacBufs, adcBufs,
                                       immediate, true, 0));
  EXPECT_EQ(CountCalls("ITC18_SetSequence"), 1);
  EXPECT_EQ(CountCalls("ITC18_InitializeAcquisition"), 2);
  const std::vector<int32_t> words = Board(SimItcKind::Itc18)->SequenceWords();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[3], 0 | 0 | 0x4000 | 0x8000);
  EXPECT_EQ(words[1], (1 << 7) | (1 << 11));
  Halt_ITC();

  clock_.SetAutoStep(20000);
  ASSERT_TRUE(InitInterface_ITC(ITC16_ITCBase)) << ErrorText_ITCBase;
  ASSERT_TRUE(StartStimAndSample_ITC(1, 1, 10, 10, 1, dac1, adc2, interval, dacBuf, adcBuf,
                                     immediate, true, 0));
  EXPECT_EQ(Board(SimItcKind::Itc16)->SequenceWords(), std::vector<int32_t>{21});
}

// After a sequence load the board first delivers its pipeline; the layer's count leaves out
// those samples and the one held back, and its first read drops them.
TEST_F(ITCRunTest, PipelineAndOverflowCounters) {
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  clock_.SetAutoStep(0);
  const int16_t ch[4] = {0, 1, 2, 3};
  int16_t stim[4][100] = {}, in[4][100] = {};
  int16_t* dacBufs[4] = {stim[0], stim[1], stim[2], stim[3]};
  int16_t* adcBufs[4] = {in[0], in[1], in[2], in[3]};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 100; ++i) stim[c][i] = Pattern(c, i);
  double interval = 1e-4;  // 4 slots of 25 us
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(4, 4, 100, 100, 1, ch, ch, interval, dacBufs, adcBufs,
                                     immediate, true, 0));
  qm::platform::SimItcBoard* board = Board(SimItcKind::Itc18);
  EXPECT_EQ(board->PipelineLength(), 11);
  clock_.AdvanceSeconds(0.0050001);  // 50 frames
  int32_t raw = 0;
  ASSERT_EQ(board->ReadAvailable(raw), 0);
  EXPECT_EQ(GetReadAvailable_ITC(), raw - 12);
  int32_t available = 0;
  bool running = false, timeout = true;
  ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout));
  EXPECT_EQ(available, (raw - 12) / 4);
  EXPECT_TRUE(running);
  EXPECT_FALSE(timeout);
  ASSERT_TRUE(ReadStimAndSample_ITC(4, available, false, adcBufs));
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < available; ++i) ASSERT_EQ(in[c][i], stim[c][i]) << c << " " << i;
  // From now on only the sample held back is left out.
  ASSERT_EQ(board->ReadAvailable(raw), 0);
  EXPECT_EQ(GetReadAvailable_ITC(), raw - 1);

  // The first overflow of a run is only remembered: what the FIFO holds then came before the
  // loss. The second ends the run with its text; the count stays those samples, which may
  // still be read, and nothing recorded after them.
  board->InjectOverflow();
  const int32_t before = raw - 1;
  EXPECT_EQ(GetReadAvailable_ITC(), before);
  EXPECT_EQ(Status_ITC(), 2);
  clock_.AdvanceSeconds(0.001);
  qm::ConsoleAlertLines().clear();
  EXPECT_EQ(GetReadAvailable_ITC(), before);
  EXPECT_EQ(Status_ITC(), 3);
  EXPECT_EQ(GetLastError_ITC(), qm::kItcInputOverflow);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  char seconds[32] = "";
  std::snprintf(seconds, sizeof seconds, "%.3f", (available * 4 + before) * 25e-6);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], std::string("ITC-18[PCI-0] error: input overflow: "
                                                    "samples lost after ") + seconds + " s");
  EXPECT_FALSE(AvailableStimAndSample_ITC(available, running, timeout));
  EXPECT_FALSE(running);
  EXPECT_EQ(available, before / 4);
  ASSERT_TRUE(ReadStimAndSample_ITC(4, available, false, adcBufs));
  EXPECT_EQ(GetLastError_ITC(), qm::kItcInputOverflow);
  EXPECT_FALSE(ReadStimAndSample_ITC(4, 1, false, adcBufs));  // beyond the loss
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
  Halt_ITC();
  EXPECT_EQ(Status_ITC(), 1);
}

// A board that stops delivering: after more than 5 s without samples the poll says so, but
// never while the run waits for its external trigger.
TEST_F(ITCRunTest, NoDataForFiveSecondsIsATimeoutUnlessWaitingForTheTrigger) {
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  clock_.SetAutoStep(0);
  const int16_t ch[1] = {0};
  int16_t in[100] = {};
  int16_t* bufs[1] = {in};
  double interval = 1e-4;
  bool immediate = false;
  for (const StartFlags flags : {StartFlags(0), StartFlags(8)}) {
    SCOPED_TRACE(flags);
    ASSERT_TRUE(StartStimAndSample_ITC(0, 1, 0, 100, flags, ch, ch, interval, bufs, bufs,
                                       immediate, true, 0));
    Board(SimItcKind::Itc18)->SetStalled(true);
    int32_t available = 0;
    bool running = false, timeout = true;
    ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout));
    EXPECT_TRUE(running);
    EXPECT_FALSE(timeout);
    Resync_RealTime(5.5);
    ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout));
    Resync_RealTime(-5.5);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(timeout, flags == 0);
    EXPECT_TRUE(running);
    Halt_ITC();
  }
}

// A failing board call while a blocking call waits: the call fails, the status is kept.
TEST_F(ITCRunTest, BlockingCallFailsWhenTheBoardFailsWhileWaiting) {
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  qm::ConsoleAlertLines().clear();
  qm::platform::FailItcCall("ITC18_GetFIFOOverflow", qm::platform::kItcNotOpen);
  int16_t stimulus[100] = {}, samples[100] = {};
  double interval = 1e-4;
  EXPECT_FALSE(StimAndSample_ITC(0, 0, interval, stimulus, 99, samples, 99, 100));
  EXPECT_EQ(GetLastError_ITC(), qm::platform::kItcNotOpen);
  EXPECT_EQ(Status_ITC(), 1);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            std::string("ITC-18[PCI-0] error: ") +
                qm::platform::ItcStatusMessage(qm::platform::kItcNotOpen));
}

TEST_F(ITCRunTest, WithoutTheTimerTaskALongStimulusIsPrefilledInWholeFrames) {
  qm::test::WriteFileBytes(dir_.file("ITCAllowTimerTask.Off"), "\n");
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  clock_.SetAutoStep(0);
  std::vector<int16_t> a(300000), b(300000);
  int16_t* bufs[2] = {a.data(), b.data()};
  const int16_t ch[2] = {0, 1};
  double interval = 2e-5;
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(1, 1, 300000, 300000, 1, ch, ch, interval, bufs, bufs,
                                     immediate, true, 0));
  EXPECT_FALSE(IsRunning_ADTimerTask());
  EXPECT_EQ(Board(SimItcKind::Itc18)->OutputFifoCount(), 262144);
  Halt_ITC();
  // Two channels: frames of two samples.
  ASSERT_TRUE(StartStimAndSample_ITC(2, 2, 150000, 150000, 1, ch, ch, interval, bufs, bufs,
                                     immediate, true, 0));
  EXPECT_EQ(Board(SimItcKind::Itc18)->OutputFifoCount(), 262144);
  Halt_ITC();
}

// Ten seconds of continuous stimulation and recording on two channels, the stimulus handed
// over in blocks while the run goes on, with and without the timer task. Without it the
// stimulus given ahead must fit the board's output FIFO.
TEST_F(ITCRunTest, ContinuousTenSecondsReturnEverySampleOnce) {
  struct Case {
    BoardType kind;
    SimItcKind sim;
    bool timer;
    int32_t points, block, ahead;
    double step;  // s
  } cases[] = {
      {ITC18_ITCBase, SimItcKind::Itc18, false, 500000, 50000, 100000, 0.05},
      {ITC18_ITCBase, SimItcKind::Itc18, true, 500000, 50000, 100000, 0.05},
      {ITC16_ITCBase, SimItcKind::Itc16, false, 500000, 4000, 8000, 0.05},
      {ITC16_ITCBase, SimItcKind::Itc16, true, 500000, 4000, 100000, 0.05},
      // Stimulus handed over just in time, so that the task's ring now and then runs short
      // between blocks (a shorter run: every shortage costs output FIFO headroom).
      {ITC16_ITCBase, SimItcKind::Itc16, true, 40000, 8000, 15500, 0.01}};
  for (const Case& k : cases) {
    const bool timer = k.timer;
    SCOPED_TRACE(testing::Message() << int(k.kind) << (timer ? " with" : " without") << " task");
    if (!timer) qm::test::WriteFileBytes(dir_.file("ITCAllowTimerTask.Off"), "\n");
    else std::remove(dir_.file("ITCAllowTimerTask.Off").c_str());
    clock_.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(k.kind)) << ErrorText_ITCBase;
    clock_.SetAutoStep(0);
    qm::ConsoleAlertLines().clear();  // the tell-tale's own note
    const int32_t kPoints = k.points;  // 500000: 10 s at 20 us
    const int32_t kBlock = k.block;
    std::vector<int16_t> stim[2], back[2];
    for (int c = 0; c < 2; ++c) {
      stim[c].resize(kPoints);
      back[c].assign(kPoints, 0x7777);
      for (int32_t i = 0; i < kPoints; ++i) stim[c][size_t(i)] = Pattern(c, i);
    }
    const int16_t ch[2] = {0, 1};
    int16_t* dacBufs[2] = {stim[0].data(), stim[1].data()};
    int16_t* adcBufs[2] = {back[0].data(), back[1].data()};
    double interval = 2e-5;
    bool immediate = false;
    ASSERT_TRUE(StartStimAndSample_ITC(2, 2, kBlock, kPoints, 1, ch, ch, interval, dacBufs,
                                       adcBufs, immediate, false, timer ? 1 : 0));
    EXPECT_DOUBLE_EQ(interval, 2e-5);
    EXPECT_EQ(IsRunning_ADTimerTask(), timer);
    int32_t appended = kBlock, got = 0;
    for (int step = 0; got < kPoints && step < 1000; ++step) {
      while (appended < kPoints && appended + kBlock - got <= k.ahead) {
        int16_t* next[2] = {stim[0].data() + appended, stim[1].data() + appended};
        ASSERT_TRUE(AppendToFIFO_ITC(2, kBlock, appended + kBlock == kPoints, next))
            << ErrorText_ITCBase;
        appended += kBlock;
      }
      clock_.AdvanceSeconds(k.step);
      if (timer && step % 20 == 0) SleepSeconds(0.06);  // let the task's thread have a turn
      int32_t available = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
      ASSERT_TRUE(running);
      available = std::min(available, kPoints - got);
      if (available <= 0) continue;
      int16_t* into[2] = {back[0].data() + got, back[1].data() + got};
      ASSERT_TRUE(ReadStimAndSample_ITC(2, available, false, into));
      got += available;
    }
    EXPECT_FALSE(Board(k.sim)->OutputUnderflow() && appended < kPoints);
    Halt_ITC();
    ASSERT_EQ(got, kPoints);
    for (int c = 0; c < 2; ++c) {
      int32_t wrong = 0;
      for (int32_t i = 0; i < kPoints; ++i)
        if (back[c][size_t(i)] != stim[c][size_t(i)] && ++wrong < 4)
          ADD_FAILURE() << "channel " << c << " point " << i << ": " << back[c][size_t(i)]
                        << " for " << stim[c][size_t(i)];
      EXPECT_EQ(wrong, 0) << "channel " << c;
    }
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
  }
}

// 300000 samples, more than the FIFO holds, in one blocking-style run: the timer task keeps
// the FIFOs served and the layer reads through it.
TEST_F(ITCRunTest, LongRunKeptFedByTheTimerTask) {
  struct Case { BoardType kind; SimItcKind sim; double period; } cases[] = {
      {ITC18_ITCBase, SimItcKind::Itc18, 0.05}, {ITC16_ITCBase, SimItcKind::Itc16, 0.02048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    clock_.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(c.kind)) << ErrorText_ITCBase;
    clock_.SetAutoStep(0);
    constexpr int32_t kTotal = 300000;
    std::vector<int16_t> stim(kTotal), back(kTotal, 0x7777);
    for (int32_t i = 0; i < kTotal; ++i) stim[size_t(i)] = Pattern(0, i);
    const int16_t ch[1] = {0};
    int16_t* dacBufs[1] = {stim.data()};
    int16_t* adcBufs[1] = {back.data()};
    double interval = 1e-5;
    bool immediate = false;
    ASSERT_TRUE(StartStimAndSample_ITC(1, 1, kTotal, kTotal, 1, ch, ch, interval, dacBufs,
                                       adcBufs, immediate, true, 0));
    ASSERT_TRUE(IsRunning_ADTimerTask());
    EXPECT_NEAR(ADTask.Period, c.period, 1e-9);
    int32_t got = 0;
    for (int step = 0; got < kTotal && step < 1000; ++step) {
      clock_.AdvanceSeconds(0.01);
      if (step % 10 == 0) SleepSeconds(0.03);
      int32_t available = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
      ASSERT_TRUE(running);
      available = std::min(available, kTotal - got);
      if (available <= 0) continue;
      int16_t* into[1] = {back.data() + got};
      ASSERT_TRUE(ReadStimAndSample_ITC(1, available, false, into));
      got += available;
    }
    EXPECT_GT(ADTask.PollCount.load(), 0);
    EXPECT_EQ(ADTask.DacWritten, kTotal);
    Halt_ITC();
    EXPECT_FALSE(IsRunning_ADTimerTask());
    ASSERT_EQ(got, kTotal);
    int32_t wrong = 0;
    for (int32_t i = 0; i < kTotal; ++i)
      if (back[size_t(i)] != stim[size_t(i)] && ++wrong < 4)
        ADD_FAILURE() << "sample " << i << ": " << back[size_t(i)] << " for " << stim[size_t(i)];
    EXPECT_EQ(wrong, 0);
    clock_.SetAutoStep(20000);
    Shutdown_ITC();
  }
}

// A board call that fails on the task's thread ends the run; the main thread reports it at
// its next poll.
TEST_F(ITCRunTest, FailureOnTheTimerTaskIsReportedByTheMainThread) {
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  clock_.SetAutoStep(0);
  qm::ConsoleAlertLines().clear();
  std::vector<int16_t> in(300000);
  int16_t* bufs[1] = {in.data()};
  const int16_t ch[1] = {0};
  double interval = 1e-5;
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(0, 1, 0, 300000, 0, ch, ch, interval, bufs, bufs,
                                     immediate, true, 0));
  ASSERT_TRUE(IsRunning_ADTimerTask());
  qm::platform::FailItcCall("ITC18_ReadFIFO", qm::platform::kItcInputShort);
  clock_.AdvanceSeconds(0.01);
  for (int i = 0; i < 100 && qm::platform::ItcCallLog()[0] == 0; ++i) {
    SleepSeconds(0.01);
    if (ADTask.PollCount.load() > 2) break;
  }
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());  // nothing written from the task's thread
  int32_t available = 0;
  bool running = true, timeout = false;
  EXPECT_FALSE(AvailableStimAndSample_ITC(available, running, timeout));
  EXPECT_FALSE(running);
  EXPECT_EQ(GetLastError_ITC(), qm::platform::kItcInputShort);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0],
            std::string("ITC-18[PCI-0] error: ") +
                qm::platform::ItcStatusMessage(qm::platform::kItcInputShort));
  EXPECT_EQ(std::string(ErrorText_ITCBase), qm::ConsoleAlertLines()[0]);
  Halt_ITC();
  EXPECT_EQ(Status_ITC(), 1);
}

// A run halted with samples unread and stimulus not yet out: the next run on the board
// begins with its own first sample.
TEST_F(ITCRunTest, NextRunStartsWithItsOwnFirstSample) {
  for (const BoardType kind : {ITC16_ITCBase, ITC18_ITCBase, ITC1600_ITCBase}) {
    SCOPED_TRACE(int(kind));
    clock_.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(kind)) << ErrorText_ITCBase;
    clock_.SetAutoStep(0);
    const int16_t ch[2] = {0, 1};
    for (int32_t run = 0; run < 2; ++run) {
      std::vector<int16_t> stim[2], back[2];
      for (int c = 0; c < 2; ++c) {
        back[c].assign(2000, 0x7777);
        for (int32_t i = 0; i < 2000; ++i) stim[c].push_back(Pattern(c + 2 * run, i));
      }
      int16_t* dacBufs[2] = {stim[0].data(), stim[1].data()};
      int16_t* adcBufs[2] = {back[0].data(), back[1].data()};
      double interval = 1e-4;
      bool immediate = false;
      ASSERT_TRUE(StartStimAndSample_ITC(2, 2, 2000, 2000, 1, ch, ch, interval, dacBufs,
                                         adcBufs, immediate, false, 0));
      clock_.AdvanceSeconds(0.1);  // 1000 points
      int32_t available = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
      ASSERT_GE(available, 500);
      ASSERT_TRUE(ReadStimAndSample_ITC(2, 500, false, adcBufs));
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 500; ++i)
          ASSERT_EQ(back[c][size_t(i)], stim[c][size_t(i)]) << "run " << run << " point " << i;
      clock_.AdvanceSeconds(0.05);
      Halt_ITC();  // half of what was recorded and stimulus for 0.05 s are left behind
    }
    clock_.SetAutoStep(20000);
    Shutdown_ITC();
  }
}

// An open-ended run whose reader falls behind: the timer task's sample ring, sized for the
// run, fills and the task stops reading. The run ends saying so; what the ring holds came
// before the loss and is read in full, also past the FIFO length of one read.
TEST_F(ITCRunTest, FullSampleRingEndsTheRunWithItsText) {
  SetFIFOLength_ITC(16384);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  SetDac_ITC(0, 1234);
  clock_.SetAutoStep(0);
  qm::ConsoleAlertLines().clear();
  std::vector<int16_t> in(20000, 0x7777);
  int16_t* bufs[1] = {in.data()};
  const int16_t ch[1] = {0};
  double interval = 1e-5;
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(0, 1, 0, 20000, 0, ch, ch, interval, bufs, bufs,
                                     immediate, false, 1));
  ASSERT_TRUE(IsRunning_ADTimerTask());
  EXPECT_EQ(ADTask.AdcRingLength, 20000);
  clock_.AdvanceSeconds(0.3);  // 30000 samples for a ring of 20000
  int32_t available = 0;
  bool running = true, timeout = false;
  EXPECT_FALSE(AvailableStimAndSample_ITC(available, running, timeout));
  EXPECT_FALSE(running);
  EXPECT_EQ(available, 20000);
  EXPECT_EQ(GetLastError_ITC(), qm::kItcInputOverflow);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0],
            "ITC-18[PCI-0] error: input overflow: samples lost after 0.20 s");
  ASSERT_TRUE(ReadStimAndSample_ITC(1, 20000, true, bufs));
  EXPECT_EQ(std::count(in.begin(), in.end(), int16_t(1234)), 20000);
}

// The board runs dry between two polls and the next block of stimulus is appended only after
// that: the block came too late for its place. The run ends as run out, and nothing recorded
// from the point where the board ran dry is handed on, late block or not, and also when the
// late block is the last one (after which the board running dry is the normal end).
TEST_F(ITCRunTest, StimulusAppendedAfterTheBoardRanDryIsNotTrusted) {
  struct Run {
    BoardType Kind;
    bool Timer;  // the timer task writes the appended block
  };
  // The timer task's run comes last: it needs a FIFO shorter than the run.
  for (const Run r : {Run{ITC16_ITCBase, false}, Run{ITC18_ITCBase, false},
                      Run{ITC1600_ITCBase, false}, Run{ITC18_ITCBase, true}})
  for (const bool lastBlock : {false, true}) {
    const BoardType kind = r.Kind;
    SCOPED_TRACE(int(kind));
    SCOPED_TRACE(r.Timer ? "timer task" : "no timer task");
    SCOPED_TRACE(lastBlock ? "last block late" : "middle block late");
    clock_.SetAutoStep(20000);
    if (r.Timer) SetFIFOLength_ITC(2048);
    ASSERT_TRUE(InitInterface_ITC(kind)) << ErrorText_ITCBase;
    clock_.SetAutoStep(0);
    LoopedPair run(lastBlock ? 2000 : 4000);
    ASSERT_TRUE(run.Start(r.Timer));
    ASSERT_EQ(IsRunning_ADTimerTask(), r.Timer);
    clock_.AdvanceSeconds(0.05);  // 500 of the 1000 points given
    ASSERT_TRUE(run.Poll()) << ErrorText_ITCBase;
    clock_.AdvanceSeconds(0.1);  // the board ran dry at point 1000 and holds its outputs
    ASSERT_TRUE(run.AppendSecondBlock(lastBlock)) << ErrorText_ITCBase;
    clock_.AdvanceSeconds(0.02);
    EXPECT_FALSE(run.Poll());
    EXPECT_EQ(GetLastError_ITC(), qm::kItcStimulusRanOut);
    for (int k = 0; k < 3; ++k) run.Poll();  // what came before may still be read
    EXPECT_LE(run.got, 1000);
    run.ExpectHandedOnAsGiven();
    Halt_ITC();
    clock_.SetAutoStep(20000);
    Shutdown_ITC();
  }
}

// The ITC-1600 keeps its racks' overflow and underflow flags in one state word: a poll of a
// running acquisition fetches it once and takes both flags from it. An overflow is still
// remembered at the first poll and ends the run at the next, with its text.
TEST_F(ITCRunTest, TheItc1600IsAskedForItsFifoStateOncePerPoll) {
  ASSERT_TRUE(InitInterface_ITC(ITC1600_ITCBase)) << ErrorText_ITCBase;
  clock_.SetAutoStep(0);
  LoopedPair run(4000);
  ASSERT_TRUE(run.Start(false));
  clock_.AdvanceSeconds(0.05);
  qm::platform::RecordItcCalls(true);
  ASSERT_TRUE(run.Poll()) << ErrorText_ITCBase;
  EXPECT_EQ(CountCalls("ITC_GetState"), 1);
  EXPECT_EQ(CountCalls("ITC_GetDataAvailable"), 1);
  qm::platform::RecordItcCalls(false);
  EXPECT_EQ(run.got, 499);  // the frame under way at 0.05 s is not complete

  qm::ConsoleAlertLines().clear();
  qm::platform::FindSimItcRack(0)->InjectOverflow(0);
  clock_.AdvanceSeconds(0.01);
  EXPECT_TRUE(run.Poll()) << ErrorText_ITCBase;
  EXPECT_EQ(Status_ITC(), 2);
  clock_.AdvanceSeconds(0.01);
  EXPECT_FALSE(run.Poll());
  EXPECT_EQ(GetLastError_ITC(), qm::kItcInputOverflow);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_NE(qm::ConsoleAlertLines()[0].find("input overflow: samples lost after 0.060 s"),
            std::string::npos)
      << qm::ConsoleAlertLines()[0];
  EXPECT_EQ(run.got, 599);
  run.ExpectHandedOnAsGiven();
  Halt_ITC();
}

// Reads of fewer points than channels, as the last read of a run often is, hand on every
// channel's samples (the timer task's ring took the point count for the channel count).
TEST_F(ITCRunTest, TheTimerTaskHandsOnEveryChannelOfAShortRead) {
  clock_.SetAutoStep(20000);
  SetFIFOLength_ITC(2048);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  clock_.SetAutoStep(0);
  LoopedPair run(2000);
  ASSERT_TRUE(run.Start(true));
  ASSERT_TRUE(IsRunning_ADTimerTask());
  clock_.AdvanceSeconds(0.05);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(run.Poll(1)) << ErrorText_ITCBase;
  ASSERT_TRUE(run.Poll()) << ErrorText_ITCBase;
  EXPECT_GT(run.got, 3);
  run.ExpectHandedOnAsGiven();
  Halt_ITC();
}

// A board clock that moves on once, by `jump`, when the board catches up inside the library
// call named: the board runs on between the layer's last look at it and that call.
class JumpAtCallClock final : public qm::platform::SimClock {
 public:
  explicit JumpAtCallClock(int64_t now) : now_(now) {}
  int64_t NowNs() override {
    now_ += step_;
    if (!call_.empty()) {
      const std::string log = qm::platform::ItcCallLog();
      if (log.size() >= call_.size() && log.compare(log.size() - call_.size(), call_.size(), call_) == 0) {
        now_ += jump_;
        call_.clear();
      }
    }
    return now_;
  }
  void Advance(int64_t ns) { now_ += ns; }
  void SetAutoStep(int64_t ns) { step_ = ns; }  // moves on at every reading, as while opening
  void JumpAt(const char* call, int64_t ns) {
    qm::platform::RecordItcCalls(true);  // from here on
    call_ = call;
    jump_ = ns;
  }
  bool Jumped() const { return call_.empty(); }

 private:
  int64_t now_;
  int64_t step_ = 0;
  int64_t jump_ = 0;
  std::string call_;
};

// The last block of stimulus is appended while the board still has words, but the board runs
// dry after the layer looked and before the block is in (the program was held up in between):
// the block goes out late all the same. The run ends as run out and nothing recorded from
// where the board ran dry is handed on.
TEST_F(ITCRunTest, StimulusThatRunsDryDuringTheLastAppendIsNotTrusted) {
  struct Run {
    BoardType Kind;
    const char* Write;  // the library call that puts the block into the board
  };
  for (const Run r : {Run{ITC16_ITCBase, "ITC16_WriteFIFO"}, Run{ITC18_ITCBase, "ITC18_WriteFIFO"},
                      Run{ITC1600_ITCBase, "ITC_ReadWriteFIFO"}}) {
    SCOPED_TRACE(int(r.Kind));
    JumpAtCallClock clock(clock_.NowNs());
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(r.Kind)) << ErrorText_ITCBase;
    clock.SetAutoStep(0);
    LoopedPair run(2000);
    ASSERT_TRUE(run.Start(false));
    clock.Advance(50'000'000);  // 500 of the 1000 points given
    ASSERT_TRUE(run.Poll()) << ErrorText_ITCBase;
    clock.Advance(40'000'000);  // some 100 points before the board runs dry
    ASSERT_TRUE(run.Poll()) << ErrorText_ITCBase;
    clock.JumpAt(r.Write, 30'000'000);
    ASSERT_TRUE(run.AppendSecondBlock(true)) << ErrorText_ITCBase;
    EXPECT_TRUE(clock.Jumped());
    qm::platform::RecordItcCalls(false);
    for (int k = 0; k < 6; ++k) {
      clock.Advance(50'000'000);
      run.Poll();
    }
    EXPECT_EQ(GetLastError_ITC(), qm::kItcStimulusRanOut);
    EXPECT_LE(run.got, 1000);
    run.ExpectHandedOnAsGiven();
    Halt_ITC();
    clock.SetAutoStep(20000);
    Shutdown_ITC();
    qm::platform::SetSimItcClock(&clock_);
  }
}

TEST_F(ITCRunTest, RackSlotsAndTheOpticalLinkRetry) {
  ASSERT_EQ(SetBoardType_ITC(ITC1600_ITCBase), 0);
  const int16_t dacs[4] = {0, 1, 2, 3}, adcs[1] = {0};
  double interval = 1e-4, dacOffsets[4] = {}, adcOffsets[1] = {};
  ASSERT_TRUE(GetOffsets_ITC(0, 4, 1, dacs, adcs, interval, dacOffsets, adcOffsets));
  // Slots 1, 1, 2, 2: two outputs of a rack share a slot of 5 us.
  EXPECT_DOUBLE_EQ(dacOffsets[0], 0.0);
  EXPECT_DOUBLE_EQ(dacOffsets[1], 0.0);
  EXPECT_DOUBLE_EQ(dacOffsets[2], 5e-6);
  EXPECT_DOUBLE_EQ(dacOffsets[3], 5e-6);

  // An optical link that answers at the eleventh try still opens.
  qm::platform::FailItcCall("ITC_InitDevice", qm::platform::kItcOpticalLink, 10);
  qm::platform::RecordItcCalls(true);
  ASSERT_TRUE(InitInterface_ITC(ITC1600_ITCBase)) << ErrorText_ITCBase;
  EXPECT_EQ(CountCalls("ITC_InitDevice"), 11);
  int16_t stimulus[4][50], samples[50] = {};
  int16_t* dacBufs[4] = {stimulus[0], stimulus[1], stimulus[2], stimulus[3]};
  int16_t* adcBufs[1] = {samples};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 50; ++i) stimulus[c][i] = Pattern(c, i);
  const int16_t adc2[1] = {2};
  interval = 1e-4;
  ASSERT_TRUE(PolyStimAndSample_ITC(4, 1, 50, 50, 1, dacs, adc2, interval, dacBufs, adcBufs));
  // ADC 2 converts in slot 1, before DAC 2 updates in slot 2: it sees the previous frame's
  // value.
  EXPECT_EQ(samples[0], 0);
  for (int i = 1; i < 50; ++i) ASSERT_EQ(samples[i], stimulus[2][i - 1]) << i;
  Shutdown_ITC();

  // One that never answers: eleven tries, then the message.
  qm::ConsoleAlertLines().clear();
  qm::platform::FailItcCall("ITC_InitDevice", qm::platform::kItcOpticalLink, 11);
  qm::platform::RecordItcCalls(true);
  EXPECT_FALSE(InitInterface_ITC(ITC1600_ITCBase));
  EXPECT_EQ(CountCalls("ITC_InitDevice"), 11);
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_EQ(GetLastError_ITC(), qm::platform::kItcOpticalLink);
  EXPECT_EQ(std::string(ErrorText_ITCBase),
            "Mendrel error: Optical link not working. Please, check power and connections.");
}

}  // namespace
