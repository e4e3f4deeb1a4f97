// The Tarvix back end, alone and behind the AD/DA layer, on simulated units: opening and
// versions, channel slots, calibration, clipping, the tone output, vavar and continuous runs
// with every sample compared against its looped-back stimulus, runs in a row, and stimulus
// that runs out while the program is busy.
#include "TarvixInterface.h"

#include "Alert.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "ModSound.h"
#include "RealTime.h"
#include "SoundDevices.h"
#include "Strings.h"
#include "SysTime.h"
#include "SimTarvixDevices.h"
#include "TarvixSimRig.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qm::platform::SimTarvixConfig;
using qm::platform::SimTarvixUnit;

int16_t Pattern(int32_t run, int32_t channel, int32_t i) {
  return int16_t((int64_t(i) * 7 + channel * 13001 + run * 811) % 60001 - 30000);
}

SimTarvixConfig PairUnit(int32_t index) {
  SimTarvixConfig c;
  c.UnitSerial = index == 0 ? "00010101030001A" : "00010102030001B";
  c.DeviceSerial = "PAIR7";
  c.UnitCount = 2;
  c.UnitIndex = index;
  return c;
}

class TarvixBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::ConsoleAlertLines().clear();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    Shutdown_ITC();
  }
  // Module state from the tell-tale files written so far.
  void Init() {
    InitModule_ITCBase();
    InitModule_ITC();
  }
  void TellTale(const std::string& name, const std::string& text = "\n") {
    qm::test::WriteFileBytes(dir_.file(name), text);
  }
  SimTarvixUnit* AddPair(bool realTime = false) {
    SimTarvixUnit* master = rig.Add("A", PairUnit(0), realTime);
    SimTarvixUnit* slave = rig.Add("B", PairUnit(1), realTime);
    if (master == nullptr || slave == nullptr) return nullptr;
    slave->JoinAsSlaveOf(master);
    return slave;
  }
  std::string ErrorText(int32_t status) {
    char text[256] = "";
    GetErrorText_TarvixInterface(status, text);
    return text;
  }
  // The layer's start-up watches the unit count for up to a second: the manual clock moves
  // with every reading meanwhile.
  bool OpenLayer() {
    Init();
    rig.clock.SetAutoStep(100'000);
    const bool ok = InitInterface_ITC(Tarvix_ITCBase);
    rig.clock.SetAutoStep(0);
    return ok;
  }

  // One continuous (or, when `immediate` is asked and granted, vavar) run through the AD/DA
  // layer: every DA channel c plays Pattern(run, c, .), appended in blocks a lead ahead of
  // what was read, the unit's clock advanced `step` seconds per pass (on the rig's manual
  // clock, or slept in real time). `stall`: one pause of that many seconds after 0.3 s.
  struct Run {
    std::vector<int16_t> dacs, adcs;
    int32_t points = 0, block = 0, ahead = 0;
    double interval = 1e-4;
    bool immediate = false;
    int32_t run = 0;
    bool realTime = false;
    double stall = 0;
    std::vector<int32_t> source;  // DA list position each AD loops back from
  };
  struct Outcome {
    bool started = false, ok = false, immediate = false;
    int32_t got = 0, appended = 0, wrong = 0, firstWrong = -1, status = 0;
    int16_t first = 0;
    std::string text;
  };
  Outcome Go(const Run& r) {
    Outcome o;
    const int32_t nDac = int32_t(r.dacs.size()), nAdc = int32_t(r.adcs.size());
    std::vector<std::vector<int16_t>> stim(static_cast<size_t>(nDac)), back(static_cast<size_t>(nAdc));
    for (int32_t c = 0; c < nDac; ++c)
      for (int32_t i = 0; i < r.points; ++i) stim[size_t(c)].push_back(Pattern(r.run, c, i));
    for (auto& b : back) b.assign(size_t(r.points), 0x5555);
    std::vector<int16_t*> dacBufs, adcBufs;
    for (auto& s : stim) dacBufs.push_back(s.data());
    for (auto& b : back) adcBufs.push_back(b.data());
    double interval = r.interval;
    bool immediate = r.immediate;
    const int32_t block = std::min(r.block, r.points);
    o.started = StartStimAndSample_ITC(nDac, nAdc, block, r.points, 1, r.dacs.data(),
                                       r.adcs.data(), interval, dacBufs.data(), adcBufs.data(),
                                       immediate, block == r.points, 0);
    o.immediate = immediate;
    o.text = ErrorText_ITCBase;
    if (!o.started) return o;
    o.ok = true;
    o.appended = block;
    if (immediate) {
      o.got = r.points;
    } else {
      bool running = true, paused = false;
      const double start = GetTime_RealTime();
      for (int pass = 0; o.got < r.points && pass < 200000; ++pass) {
        while (o.appended < r.points && o.appended + r.block - o.got <= r.ahead) {
          const int32_t n = std::min(r.block, r.points - o.appended);
          std::vector<int16_t*> next;
          for (auto& s : stim) next.push_back(s.data() + o.appended);
          if (!AppendToFIFO_ITC(nDac, n, o.appended + n == r.points, next.data())) {
            ADD_FAILURE() << ErrorText_ITCBase;
            break;
          }
          o.appended += n;
        }
        if (r.realTime) {
          SleepSeconds(0.005);
          if (!paused && r.stall > 0 && GetTime_RealTime() - start > 0.3) {
            SleepSeconds(r.stall);  // the main loop is busy elsewhere
            paused = true;
          }
          if (GetTime_RealTime() - start > 20.0) break;
        } else {
          rig.clock.AdvanceSeconds(0.005);
        }
        int32_t available = 0;
        bool timeout = false;
        o.ok = AvailableStimAndSample_ITC(available, running, timeout);
        available = std::min(available, r.points - o.got);
        if (available > 0) {
          std::vector<int16_t*> into;
          for (auto& b : back) into.push_back(b.data() + o.got);
          EXPECT_TRUE(ReadStimAndSample_ITC(nAdc, available, false, into.data()))
              << ErrorText_ITCBase;
          o.got += available;
        }
        if (!o.ok || !running) break;
      }
    }
    o.status = GetLastError_ITC();
    o.text = ErrorText_ITCBase;
    Halt_ITC();
    if (nAdc > 0 && o.got > 0) o.first = back[0][0];
    for (int32_t a = 0; a < nAdc; ++a) {
      const int32_t src = r.source.empty() ? a : r.source[size_t(a)];
      if (src < 0) continue;
      for (int32_t i = 0; i < o.got; ++i)
        if (back[size_t(a)][size_t(i)] != stim[size_t(src)][size_t(i)]) {
          if (o.firstWrong < 0) o.firstWrong = i;
          ++o.wrong;
        }
    }
    return o;
  }

  qm::test::DefaultFolder dir_;
  qm::test::TarvixSimRig rig;
};

// ---- channels, slots, errors -------------------------------------------------------------------

TEST_F(TarvixBackEnd, SlotPositionsDependOnTheInputOrder) {
  Init();
  struct Case {
    std::vector<int16_t> adcs;
    bool fits;
    int32_t sequence;
  } cases[] = {
      {{0, 2, 4}, true, 3},
      {{0, 1, 2, 3}, true, 2},
      {{0, 2, 4, 6, 16, 17, 1, 3, 5, 7, 18}, false, 0},
      {{0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18}, true, 6},
  };
  for (const Case& c : cases) {
    int16_t dacPos[18] = {}, adcPos[18] = {};
    int32_t sequence = -1;
    const int16_t dacs[1] = {0};
    EXPECT_EQ(GetSlots_TarvixInterface(1, int32_t(c.adcs.size()), dacs, c.adcs.data(), dacPos,
                                       adcPos, sequence),
              c.fits)
        << c.adcs.size();
    if (c.fits) {
      EXPECT_EQ(sequence, c.sequence) << c.adcs.size();
    }
  }
  // Outputs fill positions two at a time; each channel's position is counted from 1.
  const int16_t dacs[4] = {0, 1, 2, 8}, adcs[2] = {0, 16};
  int16_t dacPos[4] = {}, adcPos[2] = {};
  int32_t sequence = 0;
  ASSERT_TRUE(GetSlots_TarvixInterface(4, 2, dacs, adcs, dacPos, adcPos, sequence));
  EXPECT_EQ(sequence, 2);
  EXPECT_EQ(std::vector<int16_t>(dacPos, dacPos + 4), (std::vector<int16_t>{1, 1, 2, 2}));
  EXPECT_EQ(std::vector<int16_t>(adcPos, adcPos + 2), (std::vector<int16_t>{1, 1}));
}

TEST_F(TarvixBackEnd, FifoLengthAndOwnErrorTexts) {
  Init();
  for (auto [asked, stored] : {std::pair{1000, 65536}, {65536, 65536}, {65537, 65537}})
    EXPECT_EQ(SetFIFOLength_TarvixInterface(asked), stored);
  EXPECT_EQ(ErrorText(-8), "Device is not available. Please, check power and connections.");
  EXPECT_EQ(ErrorText(-7), "No Device. Please, check power and connections.");
  EXPECT_EQ(ErrorText(-11), "Slot configuration error.");
  EXPECT_EQ(ErrorText(-12), "FIFO overflow.");
  // Nothing open: every acquisition call says so.
  bool vavar = true;
  int16_t a[4] = {}, *p[1] = {a};
  const int16_t ch[1] = {0};
  EXPECT_EQ(StartStimAndSample_TarvixInterface(1, 1, 4, 4, ch, ch, 1e-4, p, p, vavar, false, true),
            -6);
  uint16_t mask = 1;
  EXPECT_EQ(ReadClippingAndClear_TarvixInterface(mask), -6);
  EXPECT_EQ(SoundOn_TarvixInterface(1000, 1), -6);
}

// ---- opening -----------------------------------------------------------------------------------

TEST_F(TarvixBackEnd, FirmwareAndLogicVersionsAreChecked) {
  struct Case {
    uint8_t firmware, logic;
    bool passes;
    const char* message;
  } cases[] = {
      {8, 16, true, ""},
      {7, 16, false, "Firmware (7) incompatible with FPGA16)"},
      {3, 255, true, ""},
      {3, 2, false, "Tarvix: incorrect FPGA version (2)"},
  };
  for (const Case& c : cases) {
    SimTarvixConfig config;
    config.Firmware = c.firmware;
    config.Logic = c.logic;
    ASSERT_NE(rig.Add(std::to_string(c.logic) + "-" + std::to_string(c.firmware), config),
              nullptr);
    Init();
    ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
    char message[256] = "";
    EXPECT_EQ(ValidateFpgaVersion_TarvixInterface(message, 255), c.passes) << int(c.logic);
    EXPECT_STREQ(message, c.message);
    Close_TarvixInterface();
    rig.units.clear();
  }
}

TEST_F(TarvixBackEnd, OpensByEqualSerialAndReportsAMissingSlave) {
  SimTarvixConfig one;
  one.UnitSerial = "000101000300042";
  ASSERT_NE(rig.Add("1", one), nullptr);
  Init();
  // Positions 8, 9 and 14 (unit type and index digits) do not count in modes 1 and 3.
  SetDeviceSerialNumber_TarvixInterface("000101001300047");
  EXPECT_EQ(Open_TarvixInterface(0, 2), -9);
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  char serial[81] = "";
  GetUnitSerialNumber_TarvixInterface(1, serial, 80);
  EXPECT_STREQ(serial, "000101000300042");
  GetUnitSerialNumber_TarvixInterface(2, serial, 80);
  EXPECT_STREQ(serial, "");
  Close_TarvixInterface();
  rig.units.clear();

  ASSERT_NE(rig.Add("A", PairUnit(0)), nullptr);  // its slave is unplugged
  Init();
  const int32_t status = Open_TarvixInterface(0, 3);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(ErrorText(status), "Master unit found, Slave unit not available");
  EXPECT_FALSE(DeviceIsOpen_TarvixInterface());
  EXPECT_FALSE(DriverIsOpen_TarvixInterface());
}

TEST_F(TarvixBackEnd, CheckingTheDeviceNumberFillsInTheOnlyDevice) {
  SimTarvixConfig one;
  one.UnitSerial = "000101000300042";
  ASSERT_NE(rig.Add("1", one), nullptr);
  Init();
  char serial[81] = "", message[128] = "";
  ASSERT_EQ(CheckDeviceNumber_TarvixInterface(serial, message), 0) << message;
  EXPECT_STREQ(serial, "000101000300042");
  EXPECT_FALSE(DriverIsOpen_TarvixInterface());
  Assign_Strings(serial, "000101000399999");
  EXPECT_EQ(CheckDeviceNumber_TarvixInterface(serial, message), -9);
  EXPECT_STREQ(message, "Device \"000101000399999\" not found, last was \"000101000300042\".");
}

// ---- tone ---------------------------------------------------------------------------------------

TEST_F(TarvixBackEnd, ToneVoltagesOnTheMastersControlOutputs) {
  SimTarvixUnit* unit = rig.Add("1");
  ASSERT_NE(unit, nullptr);
  Init();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  struct Case {
    double frequency, volume, pitch, attenuation;
  } cases[] = {{2100, 0.5, 2.5, 2.5}, {150, 1.5, 0, 0}, {5000, -1, 5, 5}};
  for (const Case& c : cases) {
    const size_t before = unit->ControlWrites().size();
    ASSERT_EQ(SoundOn_TarvixInterface(c.frequency, c.volume), 0);
    const auto w = unit->ControlWrites();
    ASSERT_EQ(w.size(), before + 2);
    EXPECT_EQ(w[before].Channel, 0);
    EXPECT_NEAR(w[before].Volts, c.pitch, 0.002) << c.frequency;
    EXPECT_EQ(w[before + 1].Channel, 1);
    EXPECT_NEAR(w[before + 1].Volts, c.attenuation, 0.002) << c.volume;
    EXPECT_TRUE(SoundIsOn_TarvixInterface());
  }
  ASSERT_EQ(SoundOff_TarvixInterface(), 0);
  EXPECT_FALSE(SoundIsOn_TarvixInterface());
  const size_t before = unit->ControlWrites().size();
  EXPECT_EQ(SoundOff_TarvixInterface(), 0);  // already off: nothing is sent
  EXPECT_EQ(unit->ControlWrites().size(), before);
}

TEST_F(TarvixBackEnd, TarvixToneDevice) {
  Init();
  InitModule_ModSound();
  InitModule_SoundDevices();
  // No unit: the user may retry, and gives up.
  qm::ScriptChoiceAnswer(3);
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(Install_SoundDevices(3));
  ASSERT_EQ(qm::AlertsShown().size(), 2u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind("Initializing Sound - Tarvix error: No Device.", 0), 0u)
      << qm::AlertsShown()[0];
  EXPECT_EQ(GetType_SoundDevices(), 1);

  SimTarvixUnit* unit = rig.Add("1");
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(Install_SoundDevices(3));
  EXPECT_EQ(GetType_SoundDevices(), 3);
  EXPECT_TRUE(Start_ModSound(2100, 0.5));
  EXPECT_TRUE(IsOn_ModSound());
  EXPECT_NEAR(unit->ControlWrites().back().Volts, 2.5, 0.002);
  Shutdown_SoundDevices();
  EXPECT_FALSE(DeviceIsOpen_TarvixInterface());
  EXPECT_NEAR(unit->ControlWrites().back().Volts, 5.0, 0.002);  // silenced before closing
}

// ---- runs through the layer ----------------------------------------------------------------------

TEST_F(TarvixBackEnd, ShortSweepRunsAsVavarLongerOnesContinuously) {
  ASSERT_NE(rig.Add("1"), nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  Run r;
  r.dacs = {0, 1};
  r.adcs = {0, 1};
  r.points = r.block = 1000;  // 0.1 s
  r.immediate = true;
  Outcome o = Go(r);
  ASSERT_TRUE(o.started) << o.text;
  EXPECT_TRUE(o.immediate);
  EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
  EXPECT_EQ(o.first, Pattern(0, 0, 0));
  int32_t available = -1;
  bool running = true, timeout = false;
  EXPECT_TRUE(AvailableStimAndSample_ITC(available, running, timeout));
  EXPECT_EQ(available, 0);

  r.points = 3000;  // 0.3 s: too long for a vavar
  r.block = 1000;
  r.ahead = 2000;
  r.run = 1;
  o = Go(r);
  ASSERT_TRUE(o.started) << o.text;
  EXPECT_FALSE(o.immediate);
  EXPECT_EQ(o.got, 3000) << o.text;
  EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
}

TEST_F(TarvixBackEnd, LongContinuousRunsLoseNothing) {
  struct Case {
    const char* name;
    bool pair;
    std::vector<int16_t> dacs, adcs;
    int32_t points, block;
    double interval;
  } cases[] = {
      {"10 s", false, {0, 1}, {0, 1}, 50000, 5000, 2e-4},
      {"pair", true, {0, 4}, {0, 8}, 20000, 4000, 1e-4},
      {"four outputs", false, {0, 1, 2, 3}, {0, 1, 2, 3}, 65536, 8192, 5e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.units.clear();
    if (c.pair) ASSERT_NE(AddPair(), nullptr);
    else ASSERT_NE(rig.Add("1"), nullptr);
    ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
    Run r;
    r.dacs = c.dacs;
    r.adcs = c.adcs;
    r.points = c.points;
    r.block = c.block;
    r.ahead = 3 * c.block;
    r.interval = c.interval;
    const Outcome o = Go(r);
    ASSERT_TRUE(o.started) << o.text;
    EXPECT_EQ(o.got, c.points) << o.text;
    EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
    Shutdown_ITC();
  }
}

// A lab day in small, on the manual clock: an hour at rest with the inputs read every 0.3 s
// as the input monitor reads them, then 1,000 sweeps. The unit keeps its latest transfers
// only: what it holds does not grow with the time it serves or the sweeps it records.
TEST_F(TarvixBackEnd, AnHourOfRestAndAThousandSweepsKeepTheUnitsRecordBounded) {
  SimTarvixUnit* unit = rig.Add("1");
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  rig.clock.SetAutoStep(10'000'000);  // a reading's run on the unit is over at once
  double volts[16];
  uint16_t words[2];
  for (int reading = 0; reading < 3600 * 10 / 3; ++reading) {
    ASSERT_TRUE(ReadAll_ITC(volts, 15, words, 1e-5)) << ErrorText_ITCBase;
    (void)ReadDigitalIO_ITC();
  }
  rig.clock.SetAutoStep(0);
  const uint64_t atRest = unit->TransfersServed();
  EXPECT_GT(atRest, 10 * SimTarvixUnit::kRecordKept);
  EXPECT_EQ(unit->Transfers().size(), SimTarvixUnit::kRecordKept);
  Run r;
  r.dacs = {0};
  r.adcs = {0};
  r.points = r.block = 300;
  for (int32_t sweep = 0; sweep < 1000; ++sweep) {
    r.run = sweep;
    const Outcome o = Go(r);
    ASSERT_EQ(o.got, r.points) << "sweep " << sweep << ": " << o.text;
  }
  EXPECT_GT(unit->TransfersServed(), atRest + 10000);
  // The latest are kept, oldest first: one more reading moves the record on by its transfers.
  const std::vector<qm::platform::SimTransfer> before = unit->Transfers();
  const uint64_t served = unit->TransfersServed();
  rig.clock.SetAutoStep(10'000'000);
  (void)ReadDigitalIO_ITC();
  const size_t added = size_t(unit->TransfersServed() - served);
  const std::vector<qm::platform::SimTransfer> after = unit->Transfers();
  ASSERT_EQ(after.size(), SimTarvixUnit::kRecordKept);
  ASSERT_GT(added, 0u);
  for (size_t i = 0; i + added < after.size(); ++i)
    ASSERT_TRUE(after[i].Write == before[i + added].Write &&
                after[i].Address == before[i + added].Address)
        << i;
}

// Every run on a unit begins with its own first sample: one after another, with the device
// closed between them or not, and continuous runs of 1, 2, 4 and 8 channels after a vavar.
TEST_F(TarvixBackEnd, EveryRunStartsWithItsOwnFirstSample) {
  ASSERT_NE(rig.Add("1"), nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  Run r;
  r.dacs = {0, 1};
  r.adcs = {0, 1};
  r.points = 6000;
  r.block = 2000;
  r.ahead = 4000;
  for (int32_t run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    r.run = run;
    const Outcome o = Go(r);
    ASSERT_TRUE(o.started) << o.text;
    EXPECT_EQ(o.got, r.points);
    EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
    rig.clock.AdvanceSeconds(0.05);  // the unit ran on past what was read
    if (run == 1) {
      Close_ITC();
      ASSERT_TRUE(Open_ITC(true)) << ErrorText_ITCBase;
    }
  }

  Run v;
  v.dacs = {0, 1};
  v.adcs = {0, 1};
  v.points = v.block = 500;
  v.immediate = true;
  v.run = 9;
  const Outcome vo = Go(v);
  ASSERT_TRUE(vo.immediate);
  EXPECT_EQ(vo.wrong, 0);
  // 1, 2, 4 and 8 inputs. Analog output k drives analog input k (k = 0..4, the fifth
  // output is DAC 10); inputs 5..7 are driven by nothing and not compared.
  struct Layout {
    std::vector<int16_t> dacs, adcs;
    std::vector<int32_t> source;
  } layouts[] = {
      {{0}, {0}, {0}},
      {{0, 1}, {0, 1}, {0, 1}},
      {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {{0, 1, 2, 3, 10}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, -1, -1, -1}},
  };
  int32_t run = 10;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.adcs.size());
    Run c;
    c.dacs = l.dacs;
    c.adcs = l.adcs;
    c.source = l.source;
    c.points = 4000;
    c.block = 1000;
    c.ahead = 3000;
    c.run = run++;
    const Outcome o = Go(c);
    ASSERT_TRUE(o.started) << o.text;
    EXPECT_EQ(o.got, c.points);
    EXPECT_EQ(o.first, Pattern(c.run, 0, 0));
    EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
  }
}

TEST_F(TarvixBackEnd, ManyShortRunsNeverEndAtOnceWithAFullFifo) {
  SimTarvixConfig c;
  c.FifoSamples = 4096;
  ASSERT_NE(rig.Add("1", c), nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  std::vector<int16_t> stim(2048), back(2048);
  for (int32_t i = 0; i < 2048; ++i) stim[size_t(i)] = Pattern(0, 0, i);
  int16_t* dacBufs[1] = {stim.data()};
  int16_t* adcBufs[1] = {back.data()};
  const int16_t ch[1] = {0};
  int32_t failed = 0;
  for (int32_t cycle = 0; cycle < 2000; ++cycle) {
    double interval = 5e-5;
    bool immediate = false;
    ASSERT_TRUE(StartStimAndSample_ITC(1, 1, 2048, 2048, 1, ch, ch, interval, dacBufs, adcBufs,
                                       immediate, true, 0))
        << ErrorText_ITCBase;
    rig.clock.AdvanceSeconds(0.02);  // 400 frames run
    int32_t available = 0;
    bool running = false, timeout = false;
    const bool ok = AvailableStimAndSample_ITC(available, running, timeout);
    if (!ok || !running || available < 300 || available > 400) ++failed;
    // Most of it is left unread for the next run to find.
    if (available >= 100 && ReadStimAndSample_ITC(1, 100, false, adcBufs) && back[0] != stim[0])
      ++failed;
    Halt_ITC();
  }
  EXPECT_EQ(failed, 0);
}

// ---- back-end details behind the layer --------------------------------------------------------

TEST_F(TarvixBackEnd, CalibrationClampsAndTheScaleSwitchPassesRawValues) {
  SimTarvixConfig c;
  c.OutputScale[0] = 0.0003125 * 1.5;  // output 0 is 1.5 times as strong
  c.InputScale[0] = 0.0003125 * 2;     // input 0 reads half the volts per unit
  c.InputOffset[0] = 0.01;             // ... and 32 units above
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "Tarvix_Scale.Off" : "calibrated");
    rig.units.clear();
    if (raw) TellTale("Tarvix_Scale.Off");
    ASSERT_NE(rig.Add("1", c), nullptr);
    Init();
    ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
    bool internal = false;
    double dac[14], adc[22];
    std::fill(dac, dac + 14, 3200.0);
    std::fill(adc, adc + 22, 3200.0);
    SetScaling_TarvixInterface(internal, dac, adc);
    EXPECT_EQ(internal, raw);
    if (!raw) {
      EXPECT_DOUBLE_EQ(dac[0], 4800.0);
      EXPECT_DOUBLE_EQ(adc[0], 1600.0);
      internal = true;
      SetScaling_TarvixInterface(internal, dac, adc);
    }
    std::vector<int16_t> stim = {32767, -32768, 1000, -1000, 0, 21844, 21846, 1};
    std::vector<int16_t> back(stim.size(), 0);
    int16_t* dacBufs[1] = {stim.data()};
    int16_t* adcBufs[1] = {back.data()};
    const int16_t ch[1] = {0};
    bool vavar = true;
    ASSERT_EQ(StartStimAndSample_TarvixInterface(1, 1, 8, 8, ch, ch, 1e-4, dacBufs, adcBufs,
                                                 vavar, false, true),
              0);
    ASSERT_TRUE(vavar);
    EXPECT_EQ(stim[0], 32767);  // the caller's stimulus stays as it was
    for (size_t i = 0; i < stim.size(); ++i) {
      int32_t expected = stim[i];
      if (!raw) {
        const int32_t out = int32_t(std::clamp(std::trunc(1.5 * stim[i]), -32768.0, 32767.0));
        expected = int32_t(std::clamp(std::trunc(2.0 * out + 32.0), -32768.0, 32767.0));
      }
      EXPECT_EQ(back[i], expected) << i;
    }
    Close_TarvixInterface();
  }
}

TEST_F(TarvixBackEnd, ClippingOfTheSlaveAndItsClockInputs) {
  TellTale("TarvixWriteFifoCounter.On");
  SimTarvixUnit* slave = AddPair();
  ASSERT_NE(slave, nullptr);
  Init();
  qm::console_record::Clear();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  // Outputs of the slave only: the slave's and the master's first inputs clock the run.
  std::vector<int16_t> stim(4000, 100);
  int16_t* dacBufs[1] = {stim.data()};
  const int16_t dac[1] = {4};
  bool vavar = true;
  ASSERT_EQ(StartStimAndSample_TarvixInterface(1, 0, 4000, 0, dac, nullptr, 1e-4, dacBufs,
                                               nullptr, vavar, true, true),
            0);
  EXPECT_FALSE(vavar);  // an external trigger never runs as a vavar
  const auto& lines = qm::console_record::Lines();
  bool da = false, ad = false;
  for (const std::string& l : lines) {
    da = da || l == "DA: s0";
    ad = ad || l == "AD: s0 m0";
  }
  EXPECT_TRUE(da && ad) << qm::console_record::Text();
  EXPECT_EQ(Stop_TarvixInterface(), 0);

  slave->SetClipping(4);
  uint16_t mask = 0;
  ASSERT_EQ(ReadClippingAndClear_TarvixInterface(mask), 0);
  EXPECT_EQ(mask, 1u << 6);
  slave->SetClipping(0);
  ASSERT_EQ(ReadClippingAndClear_TarvixInterface(mask), 0);
  EXPECT_EQ(mask, 0u);
}

// A run that samples longer than it stimulates (a sweep ending in a continuous segment): the
// output holds its last word to the end and every sample comes in, instead of the unit running
// dry and the samples after the stimulus never arriving.
TEST_F(TarvixBackEnd, SamplingBeyondTheStimulusHoldsTheLastWord) {
  ASSERT_NE(rig.Add("1"), nullptr);
  Init();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  const int16_t ch[1] = {0};
  constexpr int32_t kStimulus = 20000, kSamples = 30000;
  std::vector<int16_t> stim(kStimulus), back(kSamples, 0x5555);
  for (int32_t i = 0; i < kStimulus; ++i) stim[size_t(i)] = Pattern(3, 0, i);
  int16_t* dacBufs[1] = {stim.data()};
  int16_t* adcBufs[1] = {back.data()};
  bool vavar = false;
  ASSERT_EQ(StartStimAndSample_TarvixInterface(1, 1, kStimulus, kSamples, ch, ch, 1e-4, dacBufs,
                                               adcBufs, vavar, false, true, true),
            0);
  ASSERT_FALSE(vavar);
  int32_t got = 0;
  for (int pass = 0; pass < 2000 && got < kSamples; ++pass) {
    rig.clock.AdvanceSeconds(0.01);
    int32_t available = 0;
    bool overflow = false;
    ASSERT_EQ(GetReadAvailable_TarvixInterface(available, overflow), 0);
    ASSERT_FALSE(overflow);
    available = std::min(available, kSamples - got);
    if (available <= 0) continue;
    int16_t* into[1] = {back.data() + got};
    ASSERT_EQ(ReadFromFifo_TarvixInterface(available, into), 0);
    got += available;
  }
  EXPECT_EQ(Stop_TarvixInterface(), 0);
  ASSERT_EQ(got, kSamples);
  EXPECT_TRUE(std::equal(stim.begin(), stim.end(), back.begin()));
  EXPECT_EQ(std::count(back.begin() + kStimulus, back.end(), stim.back()), kSamples - kStimulus);
}

TEST_F(TarvixBackEnd, BlocksThatDoNotFitAreRefusedWhole) {
  ASSERT_NE(rig.Add("1"), nullptr);
  Init();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  const int16_t ch[1] = {0};
  std::vector<int16_t> stim(600000), back(70000, 0x5555);
  for (int32_t i = 0; i < 600000; ++i) stim[size_t(i)] = Pattern(3, 0, i);
  int16_t* dacBufs[1] = {stim.data()};
  int16_t* adcBufs[1] = {back.data()};
  bool vavar = false;
  // Longer than the FIFO length asked for: nothing starts.
  EXPECT_EQ(StartStimAndSample_TarvixInterface(1, 1, 65537, 65537, ch, ch, 1e-4, dacBufs,
                                               adcBufs, vavar, false, true),
            -12);
  // A run with 60000 samples queued: an append of 530000 more does not fit its ring
  // (524352 samples for one output slot).
  ASSERT_EQ(StartStimAndSample_TarvixInterface(1, 1, 60000, 65536, ch, ch, 1e-4, dacBufs,
                                               adcBufs, vavar, false, true),
            0);
  ASSERT_FALSE(vavar);
  int16_t* more[1] = {stim.data() + 60000};
  EXPECT_EQ(AppendToFifo_TarvixInterface(530000, more), -12);
  int32_t got = 0;
  for (int pass = 0; pass < 2000 && got < 60000; ++pass) {
    rig.clock.AdvanceSeconds(0.01);
    int32_t available = 0;
    bool overflow = false;
    ASSERT_EQ(GetReadAvailable_TarvixInterface(available, overflow), 0);
    ASSERT_FALSE(overflow);
    available = std::min(available, 60000 - got);
    if (available <= 0) continue;
    int16_t* into[1] = {back.data() + got};
    ASSERT_EQ(ReadFromFifo_TarvixInterface(available, into), 0);
    got += available;
  }
  EXPECT_EQ(Stop_TarvixInterface(), 0);
  ASSERT_EQ(got, 60000);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + got, stim.begin()));
}

// ---- the program stalls in real time ------------------------------------------------------------

class TarvixStallTest : public TarvixBackEnd, public ::testing::WithParamInterface<double> {};

TEST_P(TarvixStallTest, StimulusRunsOutOnlyWhenThePauseOutlastsTheLead) {
  const double stall = GetParam();
  const bool runsOut = stall > 0.4;
  ASSERT_NE(rig.Add("1", {}, true), nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  qm::ConsoleAlertLines().clear();
  Run r;
  r.dacs = {0, 1};
  r.adcs = {0, 1};
  r.interval = 4e-5;
  r.points = 30000;  // 1.2 s
  r.block = 2500;
  r.ahead = 10000;  // 0.4 s
  r.realTime = true;
  r.stall = stall;
  const Outcome o = Go(r);
  ASSERT_TRUE(o.started) << o.text;
  if (runsOut) {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.status, qm::kItcStimulusRanOut);
    const std::string what = "stimulus ran out: the program was busy for ";
    const size_t at = o.text.find(what);
    ASSERT_NE(at, std::string::npos) << o.text;
    const double busy = std::atof(o.text.c_str() + at + what.size());
    EXPECT_GT(busy, 0.5 * stall) << o.text;
    EXPECT_LT(busy, 3.0 * stall) << o.text;
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], o.text);
    EXPECT_LT(o.got, r.points);
    EXPECT_LE(o.got, o.appended);
  } else {
    EXPECT_TRUE(o.ok) << o.text;
    EXPECT_EQ(o.got, r.points);
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
  }
  // No sample recorded against a held output is handed on.
  EXPECT_EQ(o.wrong, 0) << "first at " << o.firstWrong;
}

INSTANTIATE_TEST_SUITE_P(Pauses, TarvixStallTest, ::testing::Values(0.1, 1.0));

}  // namespace

namespace {
// The digital output word loops back to the digital input word, sample for sample, in a
// blocking run short enough for a vavar and in one that runs continuously.
TEST_F(TarvixBackEnd, DigitalWordLoopsBackInBlockingRuns) {
  ASSERT_NE(rig.Add("1"), nullptr);
  ASSERT_TRUE(OpenLayer()) << ErrorText_ITCBase;
  rig.clock.SetAutoStep(20'000);
  for (const int32_t points : {200, 30000}) {
    SCOPED_TRACE(points);
    std::vector<int16_t> out(static_cast<size_t>(points)), in(static_cast<size_t>(points), 0x5555);
    for (int32_t i = 0; i < points; ++i) out[size_t(i)] = int16_t((i * 37) & 0x7FFF);
    const int16_t dacs[1] = {8}, adcs[1] = {16};
    int16_t* o[1] = {out.data()};
    int16_t* a[1] = {in.data()};
    double interval = 2e-5;
    ASSERT_TRUE(PolyStimAndSample_ITC(1, 1, points, points, 1, dacs, adcs, interval, o, a))
        << ErrorText_ITCBase;
    int32_t wrong = 0, first = -1;
    for (int32_t i = 0; i < points; ++i)
      if (in[size_t(i)] != out[size_t(i)] && ++wrong == 1) first = i;
    EXPECT_EQ(wrong, 0) << "first at " << first << ": " << in[size_t(std::max(first, 0))]
                        << " for " << out[size_t(std::max(first, 0))];
  }
  // Single writes and reads of the words.
  for (const uint16_t w : {uint16_t(0x1234), uint16_t(0x0001), uint16_t(0x7000)}) {
    SetDigital_ITC(8, w);
    EXPECT_EQ(uint16_t(ReadDigital_ITC(16)), w);
  }
  rig.clock.SetAutoStep(0);
}
}  // namespace

namespace {
// The words of QUELLMAR_SIM start units the driver's ordinary scan finds.
TEST(TarvixSimWords, PairStartedFromTheWordsIsOneDeviceOfTwoUnits) {
  qm::test::TempDir dir;
  qm::platform::SetVolumeFolder(dir.path());
  qm::platform::SetMountTableListed(false);
  const auto units = qm::platform::StartSimTarvixUnits("straight, tarvix-pair");
  ASSERT_EQ(units.size(), 2u);
  InitModule_TarvixInterface();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  int32_t fifo = 0, dacs = 0, adcs = 0, count = 0;
  GetInfo_TarvixInterface(fifo, dacs, adcs, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(adcs, 16);
  char message[128] = "";
  EXPECT_TRUE(ValidateFpgaVersion_TarvixInterface(message, 127)) << message;
  Shutdown_TarvixInterface();
  qm::platform::StopSimTarvixUnits();
  qm::platform::ResetVolumeSettings();
}
}  // namespace

namespace {
// "TarvixAdcDelaySlave.On" with 3 and an external trigger: the slave's inputs lag by 4
// samples. The first read drops the slave's first 4, so both units' samples line up; every
// poll counts the 4 off the master's ready samples. With "TarvixPulsedSlave.Off" a slave that
// only samples does not count towards the ready samples ("skip").
class TarvixSlaveOptions : public TarvixBackEnd {};

TEST_F(TarvixSlaveOptions, SlaveDelayIsTakenOffTheFirstRead) {
  TellTale("TarvixAdcDelaySlave.On", "3\n");
  SimTarvixUnit* slave = AddPair();
  ASSERT_NE(slave, nullptr);
  Init();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  constexpr int32_t kPoints = 4000;
  std::vector<int16_t> s0(kPoints + 8), s4(kPoints + 8), b0(kPoints + 8, 0x5555),
      b8(kPoints + 8, 0x5555);
  for (int32_t i = 0; i < kPoints + 8; ++i) s0[size_t(i)] = Pattern(0, 0, i), s4[size_t(i)] = Pattern(0, 1, i);
  int16_t* dacBufs[2] = {s0.data(), s4.data()};
  int16_t* adcBufs[2] = {b0.data(), b8.data()};
  const int16_t dacs[2] = {0, 4}, adcs[2] = {0, 8};
  bool vavar = true;
  ASSERT_EQ(StartStimAndSample_TarvixInterface(2, 2, kPoints + 8, kPoints, dacs, adcs, 1e-4,
                                               dacBufs, adcBufs, vavar, true, true),
            0);
  EXPECT_FALSE(vavar);
  rig.units[0]->FireExternalTrigger();
  slave->FireExternalTrigger();
  int32_t got = 0, firstAvailable = -1;
  for (int pass = 0; pass < 400 && got < kPoints; ++pass) {
    rig.clock.AdvanceSeconds(0.005);
    int32_t available = 0;
    bool overflow = false;
    ASSERT_EQ(GetReadAvailable_TarvixInterface(available, overflow), 0);
    if (firstAvailable < 0 && available > 0) firstAvailable = available;
    available = std::min(available, kPoints - got);
    if (available <= 0) continue;
    int16_t* into[2] = {b0.data() + got, b8.data() + got};
    ASSERT_EQ(ReadFromFifo_TarvixInterface(available, into), 0);
    got += available;
  }
  EXPECT_EQ(Stop_TarvixInterface(), 0);
  ASSERT_EQ(got, kPoints);
  EXPECT_GT(firstAvailable, 0);
  int32_t wrong = 0;
  for (int32_t i = 0; i < kPoints; ++i)
    wrong += b0[size_t(i)] != s0[size_t(i)] || b8[size_t(i)] != s4[size_t(i + 4)];
  EXPECT_EQ(wrong, 0);
}

TEST_F(TarvixSlaveOptions, PulsedSlaveOffLeavesASamplingSlaveOutOfTheCount) {
  TellTale("TarvixPulsedSlave.Off");
  TellTale("TarvixWriteFifoCounter.On");
  ASSERT_NE(AddPair(), nullptr);
  Init();
  qm::console_record::Clear();
  ASSERT_EQ(Open_TarvixInterface(0, 3), 0);
  std::vector<int16_t> stim(200, 7), back0(200), back8(200);
  int16_t* dacBufs[1] = {stim.data()};
  int16_t* adcBufs[2] = {back0.data(), back8.data()};
  const int16_t dacs[1] = {0}, adcs[2] = {0, 8};
  bool vavar = true;  // short enough, but the slave takes part
  ASSERT_EQ(StartStimAndSample_TarvixInterface(1, 2, 200, 200, dacs, adcs, 1e-4, dacBufs,
                                               adcBufs, vavar, false, true),
            0);
  EXPECT_FALSE(vavar);
  bool skip = false;
  for (const std::string& l : qm::console_record::Lines())
    skip = skip || l.rfind("FIFO:  read                skip", 0) == 0;
  EXPECT_TRUE(skip) << qm::console_record::Text();
  EXPECT_EQ(Stop_TarvixInterface(), 0);
}
}  // namespace
