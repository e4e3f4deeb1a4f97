// The AD/DA layer without hardware, its interval computation, conversions and error reports.
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "ItcLibrary.h"
#include "SimItcDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class ITCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DefaultDir_IOBase;
    Assign_Strings(DefaultDir_IOBase, (dir_.path() + "/").c_str(), 255);
    InitModule_ITCBase();
    InitModule_ITC();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_ITC();
    Assign_Strings(DefaultDir_IOBase, saved_.c_str(), 255);
  }
  qm::test::TempDir dir_;
  std::string saved_;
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
  JoinUnits_ITC();
  SplitUnits_ITC();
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
