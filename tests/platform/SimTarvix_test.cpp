#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DeviceFile.h"
#include "SimDigitalDevice.h"
#include "SimTarvixDevices.h"
#include "SimTarvixUnit.h"
#include "TempDir.h"
#include "Volumes.h"

namespace {

using namespace qm::platform;

TEST(Volumes, MountTableAndConfiguredFolder) {
  EXPECT_EQ(ParseMountTable("sysfs /sys sysfs rw 0 0\n/dev/sdb1 /media/Orlu\\040Tarvix\\0401 "
                            "vfat rw 0 0\nbad\n"),
            (std::vector<std::string>{"/sys", "/media/Orlu Tarvix 1"}));
  qm::test::TempDir dir;
  std::filesystem::create_directories(dir.file("Orlu Tarvix B"));
  std::filesystem::create_directories(dir.file("Orlu Tarvix A"));
  SetVolumeFolder(dir.path());
  SetMountTableListed(false);
  EXPECT_EQ(MountedVolumes(), (std::vector<std::string>{"/", dir.file("Orlu Tarvix A"),
                                                        dir.file("Orlu Tarvix B")}));
  SetMountTableListed(true);
  const std::vector<std::string> all = MountedVolumes();
  EXPECT_EQ(all.front(), "/");
  EXPECT_EQ(all.back(), dir.file("Orlu Tarvix B"));
  ResetVolumeSettings();
  EXPECT_TRUE(IsTarvixVolume("/Volumes/Orlu Tarvix"));
  EXPECT_TRUE(IsTarvixVolume("/media/lab/Orlu Tarvix 2/"));
  EXPECT_FALSE(IsTarvixVolume("/media/Orlu"));
  EXPECT_FALSE(IsTarvixVolume("/Orlu Tarvix/data"));
}

// The units' own temporary folder: a process that leaves through _exit (as a forked child
// does) leaves it behind, the next process that makes one removes it, and a process that ends
// normally removes its own. Folders of live processes are kept.
TEST(Volumes, OwnTemporaryFolderIsRemovedWhenItsProcessIsGone) {
  qm::test::TempDir dir;
  const std::string live = dir.file("quellmar-volumes-" + std::to_string(::getpid()) + "-keep");
  std::filesystem::create_directories(live);
  auto folders = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    return names;
  };
  auto child = [&](bool normalExit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", dir.path().c_str(), 1);
      SetVolumeFolder("");
      const bool ok = StartSimTarvixUnits("tarvix").size() == 1;
      StopSimTarvixUnits();
      if (normalExit) std::exit(ok ? 0 : 1);
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return pid;
  };
  const pid_t first = child(false);
  std::vector<std::string> names = folders();
  ASSERT_EQ(names.size(), 2u);
  const std::string prefix = "quellmar-volumes-" + std::to_string(first) + "-";
  EXPECT_TRUE(names[0].rfind(prefix, 0) == 0 || names[1].rfind(prefix, 0) == 0);
  child(true);
  EXPECT_EQ(folders(), std::vector<std::string>{std::filesystem::path(live).filename().string()});
}

class SimUnit : public ::testing::Test {
 protected:
  SimTarvixConfig Config(const std::string& name) {
    SimTarvixConfig c;
    c.VolumePath = dir.file(name);
    return c;
  }
  // Settings block: one entry ADC0 in, DAC0 out, the given interval counter and control.
  static std::vector<uint8_t> Settings(uint16_t interval, uint8_t control) {
    std::vector<uint8_t> b(4096, 0);
    b[8] = uint8_t(interval);
    for (int i = 2; i <= 8; ++i) b[26 - 2 * i] = b[27 - 2 * i] = 0xFF;
    b[24] = 0x04;  // word 1: ADC0, DAC0, second output none
    b[25] = 0x70;
    b[34] = control;
    return b;
  }
  static std::vector<uint8_t> Control(uint8_t op, uint8_t reg) {
    std::vector<uint8_t> b(4096, 0);
    b[0] = op;
    b[1] = reg;
    return b;
  }
  static uint8_t StatusBits(int fd) {
    std::vector<uint8_t> b(4096);
    DeviceFileRead(fd, 0xA00000, b.data(), 4096);
    return b[8];
  }

  qm::test::TempDir dir;
  ManualSimClock clock;
};

TEST_F(SimUnit, SignatureAndRecord) {
  SimTarvixUnit unit(Config("Orlu Tarvix 1"), &clock);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  ASSERT_GT(fd, 0);
  std::vector<uint8_t> b(4096);
  ASSERT_EQ(DeviceFileRead(fd, 0x800000, b.data(), 4096), 4096);
  EXPECT_EQ(std::memcmp(b.data(), "ORLU", 4), 0);
  EXPECT_EQ(b[4] | (b[5] << 8), 0x3E00);
  EXPECT_EQ(b[6] | (b[7] << 8), 512);
  EXPECT_EQ(b[8] | (b[9] << 8), 5);
  const std::vector<uint8_t> ee = unit.Eeprom();
  uint32_t sum = 0, stored = 0;
  for (int i = 0; i < 512; ++i)
    if (i < 400 || i >= 404) sum += ee[size_t(0x3E00 + i)];
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | ee[size_t(0x3E00 + 400 + i)];
  EXPECT_EQ(sum, stored);
  EXPECT_EQ(std::memcmp(&ee[0x3E00 + 396], "v03", 4), 0);
  DeviceFileClose(fd);
  unit.Stop();
  // Once the unit is gone its file no longer answers.
  const int again = DeviceFileOpen(unit.DataFilePath().c_str());
  ASSERT_GT(again, 0);
  EXPECT_EQ(DeviceFileRead(again, 0x800000, b.data(), 4096), 4096);  // an ordinary file now
  DeviceFileClose(again);
}

TEST_F(SimUnit, FrameIntervalTimingAndOverflow) {
  SimTarvixConfig c = Config("Orlu Tarvix 1");
  c.FifoSamples = 100;
  c.SequenceCounterDelay = 0;
  SimTarvixUnit unit(c, &clock);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  // Interval counter 10 with one entry: 10 steps of 5 us per frame.
  std::vector<uint8_t> s = Settings(10, 0x12);
  ASSERT_EQ(DeviceFileWrite(fd, 0xC00000, s.data(), 4096), 4096);
  std::vector<uint8_t> start = Control(1, 0x12);
  ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, start.data(), 4096), 4096);
  clock.Advance(49 * 1000 + 500);
  EXPECT_EQ(unit.FramesRun(), 0u);
  clock.Advance(500);
  EXPECT_EQ(unit.FramesRun(), 1u);
  clock.Advance(99 * 50 * 1000);
  EXPECT_EQ(unit.FramesRun(), 100u);
  EXPECT_EQ(StatusBits(fd) & 0x02, 0);
  clock.Advance(50 * 1000);
  EXPECT_EQ(StatusBits(fd) & 0x07, 0x07);  // underflow (no output fed), overflow, running
  std::vector<uint8_t> reset = Control(3, 0);
  ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, reset.data(), 4096), 4096);
  EXPECT_EQ(unit.FramesRun(), 0u);
  EXPECT_EQ(unit.InputFifoSamples(), 0);
  DeviceFileClose(fd);
}

TEST_F(SimUnit, ExternalTriggerStallAndFaults) {
  SimTarvixUnit unit(Config("Orlu Tarvix 1"), &clock);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  std::vector<uint8_t> s = Settings(0, 0x04);
  DeviceFileWrite(fd, 0xC00000, s.data(), 4096);
  std::vector<uint8_t> start = Control(1, 0x04);
  DeviceFileWrite(fd, 0xA00000, start.data(), 4096);
  clock.Advance(1000000);
  EXPECT_EQ(unit.FramesRun(), 0u);  // waits for the trigger
  unit.FireExternalTrigger();
  clock.Advance(5000 * 10);
  EXPECT_EQ(unit.FramesRun(), 10u);
  EXPECT_EQ(StatusBits(fd) & 0x08, 0x08);
  unit.SetStalled(true);
  clock.Advance(5000 * 10);
  EXPECT_EQ(unit.FramesRun(), 10u);
  unit.SetStalled(false);
  clock.Advance(5000 * 3);
  EXPECT_EQ(unit.FramesRun(), 13u);
  unit.SetClipping(0x05);
  std::vector<uint8_t> b(4096);
  DeviceFileRead(fd, 0xA00000, b.data(), 4096);
  EXPECT_EQ(b[9], 0x05);
  unit.ForceOverflow();
  EXPECT_EQ(StatusBits(fd) & 0x02, 0x02);
  DeviceFileClose(fd);
  unit.SetRefuseOpen(true);
  EXPECT_EQ(DeviceFileOpen(unit.DataFilePath().c_str()), -1);
}

TEST_F(SimUnit, JoinedPairStartsWithTheMaster) {
  SimTarvixConfig mc = Config("Orlu Tarvix M");
  mc.UnitCount = 2;
  SimTarvixConfig sc = Config("Orlu Tarvix S");
  sc.UnitSerial = "000102000300012";
  sc.DeviceSerial = mc.UnitSerial;
  sc.UnitCount = 2;
  sc.UnitIndex = 1;
  SimTarvixUnit master(mc, &clock), slave(sc, &clock);
  slave.JoinAsSlaveOf(&master);
  ASSERT_TRUE(master.Start());
  ASSERT_TRUE(slave.Start());
  const int mfd = DeviceFileOpen(master.DataFilePath().c_str());
  const int sfd = DeviceFileOpen(slave.DataFilePath().c_str());
  std::vector<uint8_t> s = Settings(0, 0x02), start = Control(1, 0x02);
  DeviceFileWrite(sfd, 0xC00000, s.data(), 4096);
  DeviceFileWrite(mfd, 0xC00000, s.data(), 4096);
  DeviceFileWrite(sfd, 0xA00000, start.data(), 4096);  // the slave first
  clock.Advance(5000 * 7);
  EXPECT_EQ(slave.FramesRun(), 0u);
  DeviceFileWrite(mfd, 0xA00000, start.data(), 4096);
  clock.Advance(5000 * 20);
  EXPECT_EQ(master.FramesRun(), 20u);
  EXPECT_EQ(slave.FramesRun(), 20u);
  EXPECT_EQ(StatusBits(sfd) & 0x10, 0x10);
  const std::vector<uint8_t> rec = SimTarvixUnit::BuildRecord(sc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec[32])), mc.UnitSerial);
  EXPECT_EQ(rec[104], 1);
  DeviceFileClose(mfd);
  DeviceFileClose(sfd);
}

TEST_F(SimUnit, EepromWriteNeedsTheUnlockFlagAndPortEIsKept) {
  SimTarvixUnit unit(Config("Orlu Tarvix 1"), &clock);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  std::vector<uint8_t> size(4096, 0), window(4096, 0xAB);
  size[4] = 0x40;  // address 0x40, locked
  DeviceFileWrite(fd, 0x1200000, size.data(), 4096);
  DeviceFileWrite(fd, 0x600000, window.data(), 4096);
  EXPECT_NE(unit.Eeprom()[0x40], 0xAB);
  size[6] = 1;
  DeviceFileWrite(fd, 0x1200000, size.data(), 4096);
  DeviceFileWrite(fd, 0x600000, window.data(), 4096);
  EXPECT_EQ(unit.Eeprom()[0x40], 0xAB);
  EXPECT_EQ(unit.Eeprom()[0x7F], 0xAB);
  EXPECT_NE(unit.Eeprom()[0x80], 0xAB);
  const uint8_t e[3] = {7, 8, 9};
  DeviceFileWrite(fd, 0x1400000, e, 3);
  EXPECT_EQ(unit.PortE()[2], 9);
  DeviceFileClose(fd);
}

}  // namespace

namespace {

// A line device on the user port sees the output words and drives the input word: here the
// trigger board, which echoes output bit 15 on input bit 14.
TEST_F(SimUnit, LineDeviceOnTheUserPort) {
  SimTarvixConfig c = Config("Orlu Tarvix 1");
  c.SequenceCounterDelay = 0;
  SimTarvixUnit unit(c, &clock);
  SimDigitalDeviceConfig lines;
  lines.Board = SimLineBoard::Tarvix;
  lines.TriggerBoard = true;
  lines.Eeproms = false;
  auto device = std::make_shared<SimDigitalDevice>(lines);
  unit.SetLineDevice(device);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  std::vector<uint8_t> s = Settings(10, 0x12);
  s[24] = 0x40;  // word 1: user input, user output, second output none
  s[25] = 0x75;
  ASSERT_EQ(DeviceFileWrite(fd, 0xC00000, s.data(), 4096), 4096);
  std::vector<uint8_t> out(4096, 0);
  const uint16_t words[3] = {0x8000, 0x0001, 0xC002};
  for (int i = 0; i < 3; ++i) {
    out[size_t(2 * i)] = uint8_t(words[i]);
    out[size_t(2 * i + 1)] = uint8_t(words[i] >> 8);
  }
  ASSERT_EQ(DeviceFileWrite(fd, 0x400000, out.data(), 4096), 4096);
  std::vector<uint8_t> start = Control(1, 0x12);
  ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, start.data(), 4096), 4096);
  clock.Advance(3 * 50 * 1000);
  std::vector<uint8_t> in(4096, 0);
  ASSERT_EQ(DeviceFileRead(fd, 0x400000, in.data(), 4096), 4096);
  EXPECT_EQ(in[0] | (in[1] << 8), 0xC000);
  EXPECT_EQ(in[2] | (in[3] << 8), 0x0001);
  EXPECT_EQ(in[4] | (in[5] << 8), 0xC002);
  EXPECT_EQ(device->LastWord(), 0xC002);
  DeviceFileClose(fd);
}

}  // namespace

namespace {

// An amplifier stand-in that drives 1 V on every analog input it is asked for.
class OneVoltLines : public SimLineDevice {
 public:
  void Output(int32_t, uint16_t, int64_t) override {}
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
  bool AnalogInput(int32_t, int64_t, double& volts) override {
    volts = 1.0;
    return true;
  }
  bool UsesAnalogLines() const override { return true; }
};

// ADC7 has two sources: control bit 5 routes the main board's multiplexer with its 2.5 V
// reference there; with the bit clear the converter reads the internal line, on which an
// amplifier built around the unit delivers its multiplexer, and which is dead without one.
TEST_F(SimUnit, Adc7ReadsTheReferenceOrTheInternalLine) {
  const struct {
    uint8_t control;
    bool amplifier;
    int16_t expected;
  } cases[] = {{0x12, true, 3200}, {0x32, true, 8000}, {0x12, false, 0}, {0x32, false, 8000}};
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(k.control) << " amplifier "
                                    << k.amplifier);
    SimTarvixConfig c = Config("Orlu Tarvix " + std::to_string(++n));
    c.SequenceCounterDelay = 0;
    SimTarvixUnit unit(c, &clock);
    if (k.amplifier) unit.SetLineDevice(std::make_shared<OneVoltLines>());
    ASSERT_TRUE(unit.Start());
    const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
    std::vector<uint8_t> s = Settings(10, k.control);
    s[24] = 0x38;  // word 1: ADC7 on chip 1, no outputs
    s[25] = 0x77;
    ASSERT_EQ(DeviceFileWrite(fd, 0xC00000, s.data(), 4096), 4096);
    std::vector<uint8_t> start = Control(1, k.control);
    ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, start.data(), 4096), 4096);
    clock.Advance(2 * 50 * 1000);
    std::vector<uint8_t> in(4096, 0);
    ASSERT_EQ(DeviceFileRead(fd, 0x400000, in.data(), 4096), 4096);
    EXPECT_EQ(int16_t(in[0] | (in[1] << 8)), k.expected);
    DeviceFileClose(fd);
  }
}

}  // namespace

namespace {

// Notes when the unit drives each analog output and reads each analog input.
class TimedLines : public SimLineDevice {
 public:
  void Output(int32_t, uint16_t, int64_t) override {}
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
  void AnalogOutput(int32_t dac, double, int64_t tNs) override { outputs.push_back({dac, tNs}); }
  bool AnalogInput(int32_t adc, int64_t tNs, double& volts) override {
    inputs.push_back({adc, tNs});
    volts = 0;
    return true;
  }
  bool UsesAnalogLines() const override { return true; }
  std::vector<std::pair<int32_t, int64_t>> outputs, inputs;
};

// The sequence entries of a frame follow each other one timer unit apart: the program's
// stored time offsets of the channels (Tarvix slot positions) count on it. Entry 1 drives
// DAC0 and reads ADC0, entry 2 drives DAC1 and reads ADC1.
TEST_F(SimUnit, TheEntriesOfAFrameAreOneTimerUnitApart) {
  SimTarvixConfig c = Config("Orlu Tarvix 1");
  c.SequenceCounterDelay = 0;
  SimTarvixUnit unit(c, &clock);
  auto lines = std::make_shared<TimedLines>();
  unit.SetLineDevice(lines);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  std::vector<uint8_t> s = Settings(10, 0x12);
  s[22] = 0x20;  // word 2: ADC1 on chip 1, DAC1, second output none
  s[23] = 0x71;
  ASSERT_EQ(DeviceFileWrite(fd, 0xC00000, s.data(), 4096), 4096);
  std::vector<uint8_t> out(4096, 0);
  ASSERT_EQ(DeviceFileWrite(fd, 0x400000, out.data(), 4096), 4096);
  std::vector<uint8_t> start = Control(1, 0x12);
  ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, start.data(), 4096), 4096);
  lines->outputs.clear();
  lines->inputs.clear();
  clock.Advance(3 * 55 * 1000);
  EXPECT_EQ(unit.FramesRun(), 3u);
  ASSERT_GE(lines->outputs.size(), 4u);
  ASSERT_GE(lines->inputs.size(), 4u);
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(lines->outputs[2 * f].first, 0);
    EXPECT_EQ(lines->outputs[2 * f + 1].first, 1);
    EXPECT_EQ(lines->outputs[2 * f + 1].second - lines->outputs[2 * f].second, 5000) << f;
    EXPECT_EQ(lines->inputs[2 * f].first, 0);
    EXPECT_EQ(lines->inputs[2 * f].second, lines->outputs[2 * f].second);
    EXPECT_EQ(lines->inputs[2 * f + 1].first, 1);
    EXPECT_EQ(lines->inputs[2 * f + 1].second - lines->inputs[2 * f].second, 5000) << f;
  }
  // The next frame starts a whole frame (eleven units here) after the one before.
  EXPECT_EQ(lines->outputs[2].second - lines->outputs[0].second, 55000);
  DeviceFileClose(fd);
}

// The model cell behind DAC0 and ADC0: each current sample is the cell's current over its frame,
// the time the DA value it reads is held, which is the mean of the RC closed form over the
// frame, not the current at the instant the value is set (the closed form at the frame's start,
// 1.7 % more on average at 10 us).
TEST_F(SimUnit, AModelCellCurrentSampleIsTheMeanOverItsHeldOutput) {
  SimTarvixConfig c = Config("Orlu Tarvix 1");
  c.SequenceCounterDelay = 0;
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 0;
  SimTarvixUnit unit(c, &clock);
  ASSERT_TRUE(unit.Start());
  const int fd = DeviceFileOpen(unit.DataFilePath().c_str());
  std::vector<uint8_t> s = Settings(2, 0x12);  // one entry, a frame of two units: 10 us
  ASSERT_EQ(DeviceFileWrite(fd, 0xC00000, s.data(), 4096), 4096);
  // 0.5 V at the DA output, 50 mV at the cell, from frame 10 on.
  const int frames = 300, before = 10;
  const int16_t step = 1600;
  std::vector<uint8_t> out(2 * frames, 0);
  for (int f = before; f < frames; ++f) {
    out[size_t(2 * f)] = uint8_t(step);
    out[size_t(2 * f + 1)] = uint8_t(step >> 8);
  }
  ASSERT_EQ(DeviceFileWrite(fd, 0x400000, out.data(), int64_t(out.size())), int64_t(out.size()));
  std::vector<uint8_t> start = Control(1, 0x12);
  ASSERT_EQ(DeviceFileWrite(fd, 0xA00000, start.data(), 4096), 4096);
  clock.Advance(int64_t(frames) * 10'000);
  ASSERT_EQ(unit.FramesRun(), uint64_t(frames));
  std::vector<uint8_t> in(2 * frames, 0);
  ASSERT_EQ(DeviceFileRead(fd, 0x400000, in.data(), int64_t(in.size())), int64_t(in.size()));

  const double h = 10e-6, rs = 10e6, rm = 500e6, tau = 30e-12 * rs * rm / (rs + rm);
  const double volts = step * 0.0003125 * 0.1;
  const double steady = volts / (rs + rm), jump = volts / rs - steady;
  for (int f = 0; f < frames; ++f) {
    const int16_t got = int16_t(in[size_t(2 * f)] | (in[size_t(2 * f + 1)] << 8));
    const double t = (f - before) * h;
    const double amps =
        f < before ? 0.0 : steady + jump * std::exp(-t / tau) * tau / h * -std::expm1(-h / tau);
    ASSERT_NEAR(got, amps * 1e9 / 0.0003125, 0.51) << "frame " << f;
  }
  DeviceFileClose(fd);
}

}  // namespace
