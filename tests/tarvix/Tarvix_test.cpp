#include "Tarvix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TarvixDeviceManager.h"
#include "TarvixDeviceSessionClient.h"
#include "TarvixSimRig.h"
#include "TarvixUnitBufferClient.h"

namespace {

using qm::platform::SimTarvixConfig;
using qm::platform::SimTarvixUnit;

// The driver opened over a rig of simulated volumes.
class Driver : public ::testing::Test {
 protected:
  void TearDown() override {
    Tarvix_DeviceClose(device);
    Tarvix_DriverClose(driver);
  }
  void OpenDriver() {
    ASSERT_EQ(Tarvix_DriverOpen(&driver, false), 0);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(Tarvix_DriverRefreshConfiguration(driver), 0);
  }
  int32_t DeviceCount() {
    int32_t count = -1;
    EXPECT_EQ(Tarvix_DriverGetDeviceCount(driver, &count), 0);
    return count;
  }
  static SimTarvixConfig Joined(int32_t index) {
    SimTarvixConfig c;
    c.UnitSerial = index == 0 ? "00010100030001A" : "00010100030001B";
    c.DeviceSerial = "PAIR7";
    c.UnitCount = 2;
    c.UnitIndex = index;
    return c;
  }

  qm::test::TarvixSimRig rig;
  TarvixDriver* driver = nullptr;
  TarvixDeviceSessionClient* device = nullptr;
};

TEST_F(Driver, StatusTextsAndVersions) {
  char text[200];
  for (int32_t code : {11, 33, 51, -1}) {
    Tarvix_GetStatusDescription(code, text, sizeof text);
    EXPECT_STREQ(text, "Unknown status") << code;
  }
  Tarvix_GetStatusDescription(17, text, sizeof text);
  EXPECT_STREQ(text, "The input FIFO has overflowed");
  Tarvix_GetStatusDescription(4, text, 1);
  EXPECT_STREQ(text, "");
  Tarvix_GetStatusDescription(7, text, 8);
  EXPECT_STREQ(text, "The dev");

  int32_t dv = 0, sv = -1;
  Tarvix_DriverGetVersion(nullptr, &dv, &sv, text, sizeof text);
  EXPECT_EQ(dv, 7);
  EXPECT_EQ(sv, 0);
  EXPECT_STREQ(text, "Service not open");
  OpenDriver();
  Tarvix_DriverGetVersion(driver, &dv, &sv, text, sizeof text);
  EXPECT_EQ(sv, 8);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(TarvixServerInterfaceConnect(8), 0);
  EXPECT_EQ(TarvixServerInterfaceConnect(7), 1);
}

TEST_F(Driver, NoTarvixVolumeGivesNoDevice) {
  SimTarvixConfig c;
  c.VolumePath = rig.dir.path() + "/Backup Disk";  // the right file, not a Tarvix volume
  SimTarvixUnit other(c, &rig.clock);
  ASSERT_TRUE(other.Start());
  OpenDriver();
  EXPECT_EQ(DeviceCount(), 0);
  int32_t status = 0;
  char serial[32];
  EXPECT_EQ(Tarvix_DeviceGetConfiguration(driver, 0, &status, serial, 32), 25);
  EXPECT_EQ(Tarvix_ServiceGetUnitCount(driver, 0, &status), 25);
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 25);
  EXPECT_EQ(other.Transfers().size(), 0u);
}

TEST_F(Driver, JoinedVolumesAreOneDeviceWithTwoUnits) {
  ASSERT_NE(rig.Add("A", Joined(1)), nullptr);
  ASSERT_NE(rig.Add("B", Joined(0)), nullptr);
  SimTarvixConfig single;
  single.UnitSerial = "000101000300099";
  ASSERT_NE(rig.Add("C", single), nullptr);
  OpenDriver();
  ASSERT_EQ(DeviceCount(), 2);
  // Devices are numbered from the last mount back: C first, then the pair.
  int32_t status = -1;
  char serial[32];
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 1, &status, serial, 32), 0);
  EXPECT_STREQ(serial, "PAIR7");
  EXPECT_EQ(status, 0);
  int32_t count = 0;
  ASSERT_EQ(Tarvix_ServiceGetUnitCount(driver, 1, &count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 1, 0, &device), 0);
  Tarvix_DeviceGetUnitCount(device, &count);
  EXPECT_EQ(count, 2);
  char unit_serial[16];
  int32_t in = 0, out = 0;
  ASSERT_EQ(Tarvix_UnitGetConfiguration(device, 1, unit_serial, 16, &in, &out), 0);
  EXPECT_STREQ(unit_serial, "00010100030001B");
  EXPECT_EQ(in, 262136);
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 1, &status, serial, 32), 0);
  EXPECT_EQ(status, 1);  // a session is open
  TarvixDeviceSessionClient* second = nullptr;
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 1, 0, &second), 6);
  EXPECT_EQ(second, nullptr);
  Tarvix_DeviceClose(device);
  device = nullptr;
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 1, &status, serial, 32), 0);
  EXPECT_EQ(status, 0);
}

TEST_F(Driver, IncompleteAndDuplicateDevices) {
  ASSERT_NE(rig.Add("A", Joined(0)), nullptr);
  SimTarvixConfig twin = Joined(0);
  twin.DeviceSerial = "TWIN";
  ASSERT_NE(rig.Add("B", twin), nullptr);
  ASSERT_NE(rig.Add("C", twin), nullptr);
  OpenDriver();
  ASSERT_EQ(DeviceCount(), 2);
  int32_t status = -1;
  char serial[32];
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 0, &status, serial, 32), 0);
  EXPECT_STREQ(serial, "TWIN");
  EXPECT_EQ(status, 5);
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 1, &status, serial, 32), 0);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 1, 0, &device), 7);
  EXPECT_EQ(device, nullptr);
  int32_t unit_status = 0;
  EXPECT_EQ(Tarvix_ServiceGetUnitStatus(driver, 1, 1, &unit_status), 0);
  EXPECT_EQ(unit_status, 19);
  int32_t firmware = 0, logic = 0;
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 1, &firmware, &logic), 49);
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 2, &firmware, &logic), 32);
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 0, &firmware, &logic), 0);
  EXPECT_EQ(firmware, 3);
  EXPECT_EQ(logic, 2);
}

TEST_F(Driver, ServiceCallsOnTheDeviceList) {
  SimTarvixUnit* sim = rig.Add("1");
  ASSERT_NE(sim, nullptr);
  OpenDriver();
  uint8_t data[64];
  EXPECT_EQ(Tarvix_ServiceReadEEPROM(driver, 0, 0, 32, 64, data), 12);
  EXPECT_EQ(Tarvix_ServiceReadEEPROM(driver, 0, 0, 0, 100, data), 13);
  EXPECT_EQ(Tarvix_ServiceEnablePortE(driver, 0, 0, true), 0);
  sim->SetFailWrites(true);
  EXPECT_NE(Tarvix_ServiceEnablePortE(driver, 0, 0, false), 0);
  sim->SetFailWrites(false);
  const std::string log = rig.dir.file("log.html");
  EXPECT_EQ(Tarvix_ServiceLogOpen(driver, std::string(256, 'x').c_str()), 30);
  EXPECT_EQ(Tarvix_ServiceLogEnable(driver, -1), 0);
  EXPECT_FALSE(TarvixService::GetService()->GetDeviceManager()->GetGlobalContext()->IsLogging());
  EXPECT_EQ(Tarvix_ServiceLogOpen(driver, log.c_str()), 0);
  EXPECT_EQ(Tarvix_ServiceLogEnable(driver, -1), 0);
  EXPECT_TRUE(TarvixService::GetService()->GetDeviceManager()->GetGlobalContext()->IsLogging());
  EXPECT_EQ(Tarvix_ServiceLogClose(driver), 0);
}

TEST_F(Driver, RefreshClosesAnOpenSession) {
  ASSERT_NE(rig.Add("1"), nullptr);
  OpenDriver();
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 0);
  TarvixDeviceManager* m = TarvixService::GetService()->GetDeviceManager();
  EXPECT_NE(m->GetSession(0), nullptr);
  ASSERT_EQ(Tarvix_DriverRefreshConfiguration(driver), 0);
  EXPECT_EQ(m->GetSession(0), nullptr);
  int32_t clipping = 0;
  EXPECT_EQ(Tarvix_UnitGetClipping(device, 0, &clipping), 29);
  delete device;  // its session is gone; only the handle is left
  device = nullptr;
}

TEST_F(Driver, ClippingReadFailureIsReportedAsItsStatus) {
  SimTarvixUnit* sim = rig.Add("1");
  ASSERT_NE(sim, nullptr);
  OpenDriver();
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 0);
  sim->SetClipping(0x03);
  int32_t clipping = -1;
  EXPECT_EQ(Tarvix_UnitGetClipping(device, 0, &clipping), 0);
  EXPECT_EQ(clipping, 0x03);
  sim->SetFailReads(true);
  clipping = -1;
  const TarvixStatus s = Tarvix_UnitGetClipping(device, 0, &clipping);
  EXPECT_TRUE(s == 18 || s == 19) << s;
  EXPECT_EQ(clipping, 0);
}

TEST_F(Driver, OversizedRingRequestFailsCleanly) {
  ASSERT_NE(rig.Add("1"), nullptr);
  OpenDriver();
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 0, 600000000, &device), 14);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(TarvixService::GetService()->GetDeviceManager()->GetSession(0), nullptr);
}

TEST_F(Driver, VavarLoopsBackThroughTheUnit) {
  ASSERT_NE(rig.Add("1"), nullptr);
  OpenDriver();
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 0);
  const int32_t in1[] = {1}, in2[] = {0}, out1[] = {1}, out2[] = {0}, none[] = {0};
  std::vector<int16_t> stimulus(500), response(500, -1);
  for (int i = 0; i < 500; ++i) stimulus[size_t(i)] = int16_t(i * 31 - 7000);
  const int16_t* out[] = {stimulus.data()};
  int16_t* in[] = {response.data()};
  EXPECT_EQ(Tarvix_Vavar(device, 0, 1, in1, in2, out1, out2, 4, 500, out, 0, in), 40);
  ASSERT_EQ(Tarvix_Vavar(device, 0, 1, in1, in2, out1, out2, 4, 500, out, 500, in), 0);
  EXPECT_EQ(response, stimulus);
  // Outputs only: completes without reading input.
  ASSERT_EQ(Tarvix_Vavar(device, 0, 1, none, in2, out1, out2, 4, 500, out, 0, in), 0);
}

// ---- sessions and the polling thread ----------------------------------------------------------

class TarvixDeviceSession : public Driver {
 protected:
  void OpenUnit(SimTarvixConfig c = {}, bool realTime = false, int32_t ring = 8192) {
    sim = rig.Add("1", c, realTime);
    ASSERT_NE(sim, nullptr);
    OpenDriver();
    ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, ring, &device), 0);
  }
  SimTarvixUnit* sim = nullptr;
  const int32_t in1[1] = {1}, in2[1] = {0}, out1[1] = {1}, out2[1] = {0};
};

TEST_F(TarvixDeviceSession, BusyBetweenArmAndStop) {
  OpenUnit();
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  char serial[16];
  int32_t a = 0, b = 0;
  double x = 0, y = 0;
  int16_t samples[8] = {};
  const int16_t* out[] = {samples};
  int16_t* in[] = {samples};
  auto calls = [&] {
    return std::vector<TarvixStatus>{
        Tarvix_UnitGetConfiguration(device, 0, serial, 16, &a, &b),
        Tarvix_UnitGetClipping(device, 0, &a),
        Tarvix_UnitDelay(device, 0, 0.001),
        Tarvix_ControlOutputWrite(device, 0, 0, 1.0),
        Tarvix_UnitGetInputScaling(device, 0, 1, &x, &y),
        Tarvix_UnitGetOutputScaling(device, 0, 1, &x, &y),
        Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0),
        Tarvix_Vavar(device, 0, 1, in1, in2, out1, out2, 10, 8, out, 8, in),
        Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0),
        Tarvix_ContinuousArm(device),  // last: it arms again when not busy
    };
  };
  for (TarvixStatus s : calls()) EXPECT_EQ(s, 4);
  std::vector<int16_t> ahead(4000, 100);
  const int16_t* data[] = {ahead.data()};
  Tarvix_ContinuousOutputWrite(device, 0, 4000, data);
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  rig.clock.AdvanceSeconds(0.01);
  for (TarvixStatus s : calls()) EXPECT_EQ(s, 4);
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
  EXPECT_FALSE(device->IsActive());
  for (TarvixStatus s : calls()) EXPECT_NE(s, 4);
  // The last call armed again: a stop in the armed state ends the sleeping thread.
  Tarvix_ContinuousStop(device);
  EXPECT_EQ(device->GetPollingState(), 0);
}

TEST_F(TarvixDeviceSession, PollingThreadMovesDataOnItsOwn) {
  OpenUnit();
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  std::vector<int16_t> ahead(4000, 100);
  const int16_t* data[] = {ahead.data()};
  Tarvix_ContinuousOutputWrite(device, 0, 4000, data);
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  rig.clock.AdvanceSeconds(0.05);  // 1000 frames run
  TarvixUnitBufferClient* ring = device->GetUnitBuffer(0);
  for (int i = 0; i < 100 && ring->DataInputGetReadAvailable() == 0; ++i)
    Tarvix_SystemDelay(0.02);
  EXPECT_GT(ring->DataInputGetReadAvailable(), 0);
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
}

// A second continuous run after a stop gets a new thread; a device closed while polling
// stops its thread first.
TEST_F(TarvixDeviceSession, RearmAfterStopAndCloseWhilePolling) {
  OpenUnit();
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
    ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
    ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
    Tarvix_SystemDelay(0.1);
    if (run == 0) {
      ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
    }
  }
  Tarvix_DeviceClose(device);
  device = nullptr;
}

TEST_F(TarvixDeviceSession, OneSecondContinuousLoopbackIsExact) {
  SimTarvixConfig c;
  c.FifoSamples = 4096;  // 205 ms of frames: the run has to stream through the rings
  OpenUnit(c);
  // One frame every 10 ticks of 5 µs: 20000 frames in one second.
  constexpr int32_t kFrames = 20000;
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
  std::vector<int16_t> stimulus(kFrames + 8192, 0);
  for (int32_t k = 0; k < kFrames; ++k)
    stimulus[size_t(k)] = int16_t(std::lround(20000.0 * std::sin(k * 0.0123)) + (k % 7));
  std::vector<int16_t> response(kFrames + 8192, 0);
  int32_t written = 0, received = 0;
  auto write = [&](int32_t room) {
    const int32_t n = std::min<int32_t>(room, int32_t(stimulus.size()) - written);
    if (n <= 0) return;
    const int16_t* data[] = {stimulus.data() + written};
    Tarvix_ContinuousOutputWrite(device, 0, n, data);
    written += n;
  };
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  write(device->GetUnitBuffer(0)->DataOutputGetWriteAvailable());
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  for (int step = 0; step < 400 && received < kFrames; ++step) {
    rig.clock.AdvanceSeconds(0.005);
    int32_t status = 0, clipping = 0, ready = 0, room = 0;
    ASSERT_EQ(
        Tarvix_ContinuousGetUnitStatus(device, 0, -1, &status, &clipping, &ready, &room), 0);
    ASSERT_EQ(status, 0);
    if (ready > 0) {
      int16_t* data[] = {response.data() + received};
      Tarvix_ContinuousInputRead(device, 0, ready, data);
      received += ready;
    }
    write(room);
  }
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
  ASSERT_GE(received, kFrames);
  EXPECT_FALSE(device->GetUnitBuffer(0)->IsOutputUnderflowDetected());
  EXPECT_FALSE(device->GetUnitBuffer(0)->IsInputOverflowDetected());
  int32_t mismatches = 0;
  for (int32_t k = 0; k < kFrames; ++k) mismatches += response[size_t(k)] != stimulus[size_t(k)];
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(response[12345], stimulus[12345]);
}

// In real time the polling thread moves the data while this thread fills and drains the
// rings without a lock; every few steps this thread polls too, under the polling mutex.
TEST_F(TarvixDeviceSession, RealTimeLoopbackWhileTheThreadPolls) {
  SimTarvixConfig c;
  c.FifoSamples = 16384;
  OpenUnit(c, true, 32768);
  constexpr int32_t kFrames = 20000;
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
  std::vector<int16_t> stimulus(kFrames + 40000, 0), response(kFrames + 40000, 0);
  for (int32_t k = 0; k < kFrames; ++k) stimulus[size_t(k)] = int16_t(k * 3 - 30000);
  TarvixUnitBufferClient* ring = device->GetUnitBuffer(0);
  int32_t written = 0, received = 0;
  auto write = [&] {
    const int32_t n =
        std::min<int32_t>(ring->DataOutputGetWriteAvailable(), int32_t(stimulus.size()) - written);
    if (n <= 0) return;
    const int16_t* data[] = {stimulus.data() + written};
    Tarvix_ContinuousOutputWrite(device, 0, n, data);
    written += n;
  };
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  write();
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  for (int step = 0; step < 1000 && received < kFrames; ++step) {
    Tarvix_SystemDelay(0.005);
    if (step % 10 == 9) {
      int32_t status = 0, clipping = 0, ready = 0, room = 0;
      ASSERT_EQ(
          Tarvix_ContinuousGetUnitStatus(device, 0, -1, &status, &clipping, &ready, &room), 0);
    }
    const int32_t ready = ring->DataInputGetReadAvailable();
    if (ready > 0) {
      int16_t* data[] = {response.data() + received};
      Tarvix_ContinuousInputRead(device, 0, ready, data);
      received += ready;
    }
    write();
  }
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
  ASSERT_GE(received, kFrames);
  EXPECT_FALSE(ring->IsOutputUnderflowDetected());
  EXPECT_FALSE(ring->IsInputOverflowDetected());
  EXPECT_TRUE(std::equal(response.begin(), response.begin() + kFrames, stimulus.begin()));
}

TEST_F(TarvixDeviceSession, TwoUnitsStartSlaveFirstAndPollBoth) {
  ASSERT_NE(rig.Add("A", Joined(0)), nullptr);
  SimTarvixUnit* slave = rig.Add("B", Joined(1));
  ASSERT_NE(slave, nullptr);
  rig.units[1]->JoinAsSlaveOf(rig.units[0].get());
  OpenDriver();
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 0);
  const int32_t none[1] = {0};
  for (int32_t u = 0; u < 2; ++u)
    ASSERT_EQ(Tarvix_ContinuousInitialize(device, u, 1, in1, in2, none, out2, 10, 0, 0), 0);
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  const size_t before0 = rig.units[0]->Transfers().size();
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  rig.clock.AdvanceSeconds(0.01);
  // A whole-session poll in which unit 0 fails still polls unit 1.
  rig.units[0]->SetFailReads(true);
  const size_t before1 = slave->Transfers().size();
  EXPECT_EQ(TarvixServerInterfaceDeviceContinuousPoll(0), 0);
  EXPECT_GT(slave->Transfers().size(), before1);
  EXPECT_NE(device->GetUnitBuffer(0)->GetStatus(), 0);
  EXPECT_EQ(device->GetUnitBuffer(1)->GetStatus(), 0);
  EXPECT_GT(rig.units[0]->Transfers().size(), before0);
  rig.units[0]->SetFailReads(false);
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
}

TEST_F(Driver, DriverOpenKeepsOneServiceAndCloseEndsIt) {
  OpenDriver();
  TarvixDriver* second = nullptr;
  ASSERT_EQ(Tarvix_DriverOpen(&second, false), 0);
  EXPECT_NE(TarvixService::GetService(), nullptr);
  Tarvix_DriverClose(second);
  EXPECT_EQ(TarvixService::GetService(), nullptr);
  Tarvix_DriverClose(nullptr);
  // The first handle still needs closing; the service it would end is already gone.
  Tarvix_DriverClose(driver);
  driver = nullptr;
}

}  // namespace
