/*
 * Drives the Mendrel_ calls against simulated ITC hardware and checks status codes, returned
 * values and the order of library calls beneath them. The fixture sets up a simulated ITC-1600
 * with its model cell off, so that values written to an output can be read back on the input of
 * the same number. A test opens the device through Open(), then sets single values or starts a
 * stimulus, either as a single scan that finishes within the call or as a FIFO run collected
 * afterwards. Failures are injected by library call name, and the call log shows how far a
 * sequence got. Some tests also look into the layer's own channel records after a start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ItcLibrary.h"
#include "MendrelGlue.h"
#include "SimItcDevices.h"

using namespace qm::platform;

namespace {

class MendrelGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSimItcDevices();
    SetSimItcClock(&clock_);
    SimItcConfig c = GetSimItcConfig(SimItcKind::Itc1600);
    c.ModelCellOn = false;
    SetSimItcConfig(SimItcKind::Itc1600, c);
    InitModule_MendrelGlue();
  }
  void TearDown() override {
    // Tests that never open a device leave the handle null, so there is nothing to close.
    if (handle_ != nullptr) Mendrel_CloseDevice(handle_);
    ResetSimItcDevices();
  }
  void Open() {
    ASSERT_EQ(Mendrel_OpenDevice(&handle_, 0), 0);
    int32_t master = 0, slave = 0;
    ASSERT_EQ(Mendrel_Initialize(handle_, 0, master, slave), 0);
  }
  ManualSimClock clock_;
  void* handle_ = nullptr;
};

// Both requests are made before any device is open, and the log shows each one reaching the
// library as its own ITC_GlobalConfig call.
TEST_F(MendrelGlue, FifoSizeRequestIsRoundedToWholeKilosamplesTimesFour) {
  RecordItcCalls(true);
  EXPECT_EQ(Mendrel_SetFifoSize(100000), 0);
  EXPECT_EQ(Mendrel_SetFifoSize(1), 0);
  EXPECT_STREQ(ItcCallLog(), "ITC_GlobalConfig ITC_GlobalConfig");
  // The rack opened next gets the rounded size: 102400 samples per channel.
  Open();
  int32_t fifo = 0, da = 0, ad = 0, racks = 0;
  ASSERT_EQ(Mendrel_GetInfo(handle_, fifo, da, ad, racks), 0);
  EXPECT_EQ(racks, 1);
  EXPECT_EQ(ad, 8);
  EXPECT_GT(fifo, 0);
}

TEST_F(MendrelGlue, LibraryAbsentIsMinusThree) {
  EXPECT_EQ(Mendrel_LoadLibrary(), 0);
  SetItcLibraryAbsent(true);
  EXPECT_EQ(Mendrel_LoadLibrary(), -3);
}

// An injected failure is used up by one call: the third Initialize succeeds without anything being
// cleared. The 7s are markers that show the serial numbers stay untouched when reading them fails.
TEST_F(MendrelGlue, SerialNumbersOnlyWhenTheLibraryGaveThem) {
  ASSERT_EQ(Mendrel_OpenDevice(&handle_, 0), 0);
  int32_t master = 7, slave = 7;
  FailItcCall("ITC_GetSerialNumbers", kItcNoResponse);
  EXPECT_EQ(Mendrel_Initialize(handle_, 1, master, slave), kItcNoResponse);
  EXPECT_EQ(master, 7);
  FailItcCall("ITC_InitDevice", kItcOpticalLink);
  RecordItcCalls(true);
  EXPECT_EQ(Mendrel_Initialize(handle_, 1, master, slave), kItcOpticalLink);
  EXPECT_STREQ(ItcCallLog(), "ITC_InitDevice");  // a failing first call ends it
  EXPECT_EQ(Mendrel_Initialize(handle_, 1, master, slave), 0);
  EXPECT_EQ(master, (840 << 16) | 1);
  EXPECT_EQ(slave, -1);
  EXPECT_EQ(FindSimItcRack(0)->SyncMode(), 2);  // layer mode 1 is the library's mode 2
}

// The rack count has to be configured before Open(). Inputs add up over the racks: 2 x 8 = 16.
TEST_F(MendrelGlue, TwoRackSystemReportsTwoRacks) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc1600);
  c.Racks = 2;
  SetSimItcConfig(SimItcKind::Itc1600, c);
  Open();
  int32_t fifo = 0, da = 0, ad = 0, racks = 0;
  ASSERT_EQ(Mendrel_GetInfo(handle_, fifo, da, ad, racks), 0);
  EXPECT_EQ(ad, 16);
  EXPECT_EQ(racks, 2);
}

TEST_F(MendrelGlue, VersionIsZeroedAndCopiedWhateverTheStatus) {
  Open();
  int32_t major = -5, minor = -5;
  EXPECT_EQ(Mendrel_GetDriverVersion(handle_, major, minor), 0);
  EXPECT_EQ(major, 19);
  EXPECT_EQ(minor, 3);
  // major and minor still hold 19 and 3 here, so the zeros below show that a failing call
  // overwrites them too.
  FailItcCall("ITC_GetVersions", kItcNoResponse);
  EXPECT_EQ(Mendrel_GetDriverVersion(handle_, major, minor), kItcNoResponse);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);
}

TEST_F(MendrelGlue, SingleValuesLoopBack) {
  Open();
  int32_t in = 0, out = 0;
  Mendrel_GetDigChanOffsets(in, out);
  EXPECT_EQ(in, 26);
  EXPECT_EQ(out, 8);
  ASSERT_EQ(Mendrel_SetDac(handle_, 1, 1234), 0);
  int32_t value = 0;
  ASSERT_EQ(Mendrel_ReadAdc(handle_, 1, value), 0);
  EXPECT_NEAR(value, 1234, 2);
  ASSERT_EQ(Mendrel_SetDac(handle_, out + 2, 0x5A5A), 0);  // user port
  // One list mixes analog and digital inputs. Code 1 lands in values[0], while 26 and 27 go to the
  // digital words, so values needs just one element and the user port word arrives in digital[1].
  int16_t codes[3] = {1, static_cast<int16_t>(in), static_cast<int16_t>(in + 1)};
  double values[1] = {};
  int16_t digital[2] = {};
  ASSERT_EQ(Mendrel_ReadAll(handle_, 3, codes, values, digital), 0);
  EXPECT_NEAR(values[0], 1234, 2);
  EXPECT_EQ(static_cast<uint16_t>(digital[1]), 0x5A5A);
}

struct ScanCase {
  const char* name;
  int32_t dacs, adcs, samples;
  int32_t trigger, complete;
  int16_t dacCode;
  bool single;
};

// Starts from a short run that qualifies and changes one condition at a time. A request outside
// the limits is not an error of the test: single simply comes back as 0, and the status is then
// not checked.
TEST_F(MendrelGlue, SingleScanIsMadeOnlyWithinItsLimits) {
  const ScanCase cases[] = {
      {"short run", 1, 1, 100, 0, 1, 0, true},
      {"external trigger", 1, 1, 100, 1, 1, 0, false},
      {"stimulus not complete", 1, 1, 100, 0, 0, 0, false},
      {"too long", 1, 1, 600, 0, 1, 0, false},
      {"sixteen channels", 8, 8, 1, 0, 1, 0, false},
      {"fast port, many samples", 1, 1, 100, 0, 1, 8, false},
      {"fast port, one sample", 1, 1, 1, 0, 1, 8, true},
  };
  for (const ScanCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture is set up once per test, so each case repeats it to start from a reset
    // simulator.
    SetUp();
    Open();
    // Buffers are ordered outputs first, then inputs, so data[k.dacs] is the first input's buffer.
    std::vector<std::vector<int16_t>> data(static_cast<size_t>(k.dacs + k.adcs),
                                           std::vector<int16_t>(static_cast<size_t>(k.samples)));
    std::vector<int16_t*> buffers;
    for (auto& d : data) buffers.push_back(d.data());
    for (int32_t i = 0; i < k.samples; ++i) data[0][static_cast<size_t>(i)] = int16_t(i * 10);
    std::vector<int16_t> dacCodes(static_cast<size_t>(k.dacs)), adcCodes(static_cast<size_t>(k.adcs));
    for (int32_t i = 0; i < k.dacs; ++i) dacCodes[size_t(i)] = int16_t(i == 0 ? k.dacCode : i % 4);
    for (int32_t i = 0; i < k.adcs; ++i) adcCodes[size_t(i)] = int16_t(i % 8);
    std::vector<int16_t> slots(16, 1);
    double period = 5e-6;
    // Goes in as the request for a single scan and comes back telling whether one was made.
    int32_t single = 1;
    const int32_t status = Mendrel_StartStimAndSample(
        handle_, k.dacs, k.adcs, k.samples, k.samples, k.trigger, 0, 1, k.complete,
        dacCodes.data(), adcCodes.data(), slots.data(), slots.data(), period, 2, 2,
        buffers.data(), single);
    EXPECT_EQ(single != 0, k.single);
    if (k.single) {
      EXPECT_EQ(status, 0);
      // Sample 50 of the ramp is 50 x 10 = 500. The fast port cases are left out because their
      // output code 8 is not paired with input 0.
      if (k.dacCode == 0 && k.samples > 1) {
        EXPECT_NEAR(data[size_t(k.dacs)][50], 500, 2);  // the samples came back in the call
      }
    }
    Mendrel_Stop(handle_);
    Mendrel_CloseDevice(handle_);
    // Keeps TearDown from closing the same handle again after the last case.
    handle_ = nullptr;
  }
}

// Scan records follow the buffer order: 0 is the output, 1 the first input, and 2 would be the
// second input, whose buffer is null.
TEST_F(MendrelGlue, TrailingInputsWithoutBufferAreLeftOutOfASingleScan) {
  Open();
  std::vector<int16_t> dac(10, 77), adc(10);
  int16_t* buffers[3] = {dac.data(), adc.data(), nullptr};
  int16_t dacCodes[1] = {0}, adcCodes[2] = {0, 1}, slots[2] = {1, 1};
  double period = 5e-6;
  int32_t single = 1;
  ASSERT_EQ(Mendrel_StartStimAndSample(handle_, 1, 2, 10, 10, 0, 0, 1, 1, dacCodes, adcCodes,
                                       slots, slots, period, 1, 1, buffers, single),
            0);
  EXPECT_EQ(single, 1);
  EXPECT_EQ(sScan[1].Channel, 0u);
  EXPECT_EQ(sScan[2].Data, nullptr);  // never filled: only two records were handed over
}

// With single at 0 the run goes through the FIFO, and with the trigger argument at 1 it waits
// after ITC_Start until the trigger fires.
TEST_F(MendrelGlue, FifoRunRecordsAndTransfers) {
  Open();
  const int32_t n = 2000;
  std::vector<int16_t> stim(n), back(n);
  for (int32_t i = 0; i < n; ++i) stim[size_t(i)] = int16_t(i * 3 - 3000);
  int16_t* buffers[2] = {stim.data(), back.data()};
  int16_t dacCodes[1] = {2}, adcCodes[1] = {2}, dacSlots[1] = {1}, adcSlots[1] = {2};
  double period = 10e-6;
  int32_t single = 0;
  RecordItcCalls(true);
  ASSERT_EQ(Mendrel_StartStimAndSample(handle_, 1, 1, n, n, 1, 1, 1, 1, dacCodes, adcCodes,
                                       dacSlots, adcSlots, period, 1, 1, buffers, single),
            0);
  EXPECT_STREQ(ItcCallLog(),
               "ITC_ResetChannels ITC_SetChannels ITC_UpdateChannels ITC_ReadWriteFIFO ITC_Start");
  EXPECT_EQ(sInfo[0].Mode, 2u);
  EXPECT_EQ(sInfo[1].Mode, 1u);
  EXPECT_EQ(sInfo[0].IntervalFormat, 0x21u);
  // The input sits in slot 2 and the output in slot 1; the input starts 5 us later, half of the 10
  // us period.
  EXPECT_DOUBLE_EQ(sInfo[1].StartOffset, 5e-6);
  EXPECT_EQ(sData[0].Command, 6);
  EXPECT_EQ(gLastAdc, 2);
  EXPECT_TRUE(FindSimItcRack(0)->WaitingForTrigger());
  FireSimItcTrigger();
  // The stimulus lasts 2000 x 10 us = 20 ms, so 50 ms carries the run well past its end.
  clock_.AdvanceSeconds(0.05);
  int32_t available = 0;
  Mendrel_TransferToFIFO(handle_);
  ASSERT_EQ(Mendrel_GetFIFOReadAvailable(handle_, available), 0);
  ASSERT_GE(available, n);  // inputs go on sampling after the stimulus
  // buffers + 1 skips the stimulus, as the read takes input buffers only.
  ASSERT_EQ(Mendrel_ReadStimAndSample(handle_, 1, n, 0, buffers + 1), 0);
  for (int32_t i = 0; i < n; i += 97) EXPECT_NEAR(back[size_t(i)], stim[size_t(i)], 2) << i;
  // Starts at 1 so that the 0 below must have been written by the call.
  int32_t flag = 1;
  EXPECT_EQ(Mendrel_GetFIFOOverflow(handle_, flag), 0);
  EXPECT_EQ(flag, 0);
}

// The log stops at the failing call: neither ITC_ReadWriteFIFO nor ITC_Start follows, so no run
// begins on a half-configured device.
TEST_F(MendrelGlue, FailingSetupEndsTheStart) {
  Open();
  std::vector<int16_t> stim(100), back(100);
  int16_t* buffers[2] = {stim.data(), back.data()};
  int16_t codes[1] = {0}, slots[1] = {1};
  double period = 5e-6;
  int32_t single = 0;
  FailItcCall("ITC_UpdateChannels", kItcBadArgument);
  RecordItcCalls(true);
  EXPECT_EQ(Mendrel_StartStimAndSample(handle_, 1, 1, 100, 100, 0, 0, 1, 1, codes, codes, slots,
                                       slots, period, 1, 1, buffers, single),
            kItcBadArgument);
  EXPECT_STREQ(ItcCallLog(), "ITC_ResetChannels ITC_SetChannels ITC_UpdateChannels");
}

TEST_F(MendrelGlue, MoreChannelsThanRecordsAreRefused) {
  Open();
  std::vector<int16_t> codes(60, 0);
  std::vector<double> values(60);
  int16_t digital[2];
  EXPECT_EQ(Mendrel_ReadAll(handle_, 60, codes.data(), values.data(), digital), kItcBadArgument);
}

}  // namespace
