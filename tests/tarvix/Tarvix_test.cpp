/*
 * Exercises the public driver calls from opening the driver to exact loopback of recorded samples,
 * over simulated volumes. The fixtures build on each other: one opens the driver and lists
 * devices, the next opens a device session, and the last streams whole runs and counts wrong
 * samples. An acquisition goes through initialize, arm, writing stimulus ahead, start, repeated
 * polling with reads and writes, and stop. Most tests advance a manual clock, so the number of
 * frames run is known; the real-time ones let the polling thread work alongside the caller.
 */
#include "Tarvix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "SysPlatform.h"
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
  // The device is closed before the driver it was opened from. A test that closes or deletes a
  // handle itself has to set the member to null, or it would be closed a second time here.
  void TearDown() override {
    Tarvix_DeviceClose(device);
    Tarvix_DriverClose(driver);
  }
  // The refresh is what fills the device list, so volumes must be added to the rig before this
  // call to be found.
  void OpenDriver() {
    ASSERT_EQ(Tarvix_DriverOpen(&driver, false), 0);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(Tarvix_DriverRefreshConfiguration(driver), 0);
  }
  // The count starts at -1 so that a call which leaves it unset cannot pass for an empty list.
  int32_t DeviceCount() {
    int32_t count = -1;
    EXPECT_EQ(Tarvix_DriverGetDeviceCount(driver, &count), 0);
    return count;
  }
  // Both halves share one device serial and differ in unit serial and index; the shared serial is
  // what makes them one device.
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

// Numbers without a text of their own, negative ones included, get a fixed answer. The size given
// includes the terminator: size 1 leaves an empty string and size 8 leaves seven characters.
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
  // Without a service the driver's own version is still returned, the service version becomes 0
  // and the text tells why.
  Tarvix_DriverGetVersion(nullptr, &dv, &sv, text, sizeof text);
  EXPECT_EQ(dv, 7);
  EXPECT_EQ(sv, 0);
  EXPECT_STREQ(text, "Service not open");
  OpenDriver();
  Tarvix_DriverGetVersion(driver, &dv, &sv, text, sizeof text);
  EXPECT_EQ(sv, 8);
  EXPECT_STREQ(text, "");
  // The interface accepts only a matching version number: 8 connects, 7 is turned down with 1.
  EXPECT_EQ(TarvixServerInterfaceConnect(8), 0);
  EXPECT_EQ(TarvixServerInterfaceConnect(7), 1);
}

// Index 0 is already out of range in an empty list, so every call that takes a device index gives
// 25. The transfer count proves that the foreign volume was not even read.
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

// The pair is added with unit 1 first, so mount order and unit index disagree. Unit 1 must still
// report the serial that ends in B, which shows that units are placed by the index in their
// record.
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
  // A device allows one session at a time. The refused open leaves the second handle null, and
  // closing the first session makes the device available again.
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 1, 0, &second), 6);
  EXPECT_EQ(second, nullptr);
  Tarvix_DeviceClose(device);
  device = nullptr;
  ASSERT_EQ(Tarvix_DeviceGetConfiguration(driver, 1, &status, serial, 32), 0);
  EXPECT_EQ(status, 0);
}

// Device 1 is a pair with only its unit 0 present and reports 4; device 0 has two volumes claiming
// the same serial and index and reports 5. An incomplete device cannot be opened, which gives 7.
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
  // The absent unit is still within the device's two units, so the status call succeeds and
  // delivers 19 as the unit's state. Asking for its hardware fails with 49, whereas index 2 lies
  // outside the device and gives 32.
  EXPECT_EQ(Tarvix_ServiceGetUnitStatus(driver, 1, 1, &unit_status), 0);
  EXPECT_EQ(unit_status, 19);
  int32_t firmware = 0, logic = 0;
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 1, &firmware, &logic), 49);
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 2, &firmware, &logic), 32);
  EXPECT_EQ(Tarvix_ServiceGetUnitHardware(driver, 1, 0, &firmware, &logic), 0);
  EXPECT_EQ(firmware, 8);
  EXPECT_EQ(logic, 16);
}

// These calls work from the device list and need no open session. A failed write to the unit has
// to come back as the status of the call.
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
  // A path of 256 characters is refused with 30 before any log exists. Enabling then still returns
  // 0 but turns nothing on; logging starts only when a log has been opened first.
  EXPECT_EQ(Tarvix_ServiceLogOpen(driver, std::string(256, 'x').c_str()), 30);
  EXPECT_EQ(Tarvix_ServiceLogEnable(driver, -1), 0);
  EXPECT_FALSE(TarvixService::GetService()->GetDeviceManager()->GetGlobalContext()->IsLogging());
  EXPECT_EQ(Tarvix_ServiceLogOpen(driver, log.c_str()), 0);
  EXPECT_EQ(Tarvix_ServiceLogEnable(driver, -1), 0);
  EXPECT_TRUE(TarvixService::GetService()->GetDeviceManager()->GetGlobalContext()->IsLogging());
  EXPECT_EQ(Tarvix_ServiceLogClose(driver), 0);
}

// A refresh rebuilds the device list, so it ends sessions that are still open. The client handle
// survives but is no longer backed by anything, and calls through it return 29.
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
  // Reset to -1 so that the 0 expected below must come from the failing call and not from the
  // earlier read.
  clipping = -1;
  const TarvixStatus s = Tarvix_UnitGetClipping(device, 0, &clipping);
  EXPECT_TRUE(s == 18 || s == 19) << s;
  EXPECT_EQ(clipping, 0);
}

// At 4 bytes of ring space per requested sample, 600000000 samples need about 2.4 billion bytes,
// more than a signed 32-bit offset can hold (2147483647). The open must fail with 14 and leave
// neither a handle nor a half-built session behind.
TEST_F(Driver, OversizedRingRequestFailsCleanly) {
  ASSERT_NE(rig.Add("1"), nullptr);
  OpenDriver();
  EXPECT_EQ(Tarvix_DeviceOpen(driver, 0, 600000000, &device), 14);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(TarvixService::GetService()->GetDeviceManager()->GetSession(0), nullptr);
}

// The simulated unit feeds output 1 back into input 1, so the response must equal the stimulus
// sample for sample, with the counter delay already removed.
TEST_F(Driver, VavarLoopsBackThroughTheUnit) {
  ASSERT_NE(rig.Add("1"), nullptr);
  OpenDriver();
  ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 0, &device), 0);
  const int32_t in1[] = {1}, in2[] = {0}, out1[] = {1}, out2[] = {0}, none[] = {0};
  std::vector<int16_t> stimulus(500), response(500, -1);
  for (int i = 0; i < 500; ++i) stimulus[size_t(i)] = int16_t(i * 31 - 7000);
  const int16_t* out[] = {stimulus.data()};
  int16_t* in[] = {response.data()};
  // Selecting an input while asking for 0 frames of it is a contradiction and gives 40. The same
  // frame count is accepted below once no input is selected.
  EXPECT_EQ(Tarvix_Vavar(device, 0, 1, in1, in2, out1, out2, 4, 500, out, 0, in), 40);
  ASSERT_EQ(Tarvix_Vavar(device, 0, 1, in1, in2, out1, out2, 4, 500, out, 500, in), 0);
  EXPECT_EQ(response, stimulus);
  // Outputs only: completes without reading input.
  ASSERT_EQ(Tarvix_Vavar(device, 0, 1, none, in2, out1, out2, 4, 500, out, 0, in), 0);
}

// ---- sessions and the polling thread ----------------------------------------------------------

class TarvixDeviceSession : public Driver {
 protected:
  // The unit has to be in the rig before the driver opens, because the refresh in OpenDriver
  // builds the list that device 0 comes from. The ring argument is the requested size in samples.
  void OpenUnit(SimTarvixConfig c = {}, bool realTime = false, int32_t ring = 8192) {
    sim = rig.Add("1", c, realTime);
    ASSERT_NE(sim, nullptr);
    OpenDriver();
    ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, ring, &device), 0);
  }
  SimTarvixUnit* sim = nullptr;
  const int32_t in1[1] = {1}, in2[1] = {0}, out1[1] = {1}, out2[1] = {0};
};

// Status 4 means busy. The same list of calls runs three times: armed, running and stopped. The
// first two times every call must be refused with 4, and after the stop none may be.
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
  // Elements of a braced list are evaluated from left to right, so the calls run in the order
  // written. That matters once the device is idle and they take effect.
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
  // 4000 frames of 50 µs are 0.2 s of stimulus, far more than the 0.01 s the clock advances, so
  // the outputs do not run out during the check.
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

// No call here polls on the caller's behalf, so input can reach the ring only through the
// background thread.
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
  // The thread runs on host time, unlike the simulated clock, so its work has to be waited for.
  // The loop gives up after 100 waits of 0.02 s.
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
    // Only the first run is stopped; the second is left running so that the close below meets a
    // thread that is still polling.
    if (run == 0) {
      ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
    }
  }
  Tarvix_DeviceClose(device);
  device = nullptr;
}

// The polling thread comes with the first arm and polls every later run: a recording arms
// once a sweep, and 20 runs are polled by the one thread the first run started.
TEST_F(TarvixDeviceSession, EveryRunIsPolledByTheThreadOfTheFirst) {
  OpenUnit();
  // Linux lists each thread of the process as a directory named after its id. Comparing the whole
  // set catches an extra thread as well as one that was replaced.
  auto threads = [] {
    std::set<std::string> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
      ids.insert(e.path().filename().string());
    return ids;
  };
  std::set<std::string> first;
  for (int run = 0; run < 20; ++run) {
    ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
    ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
    ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
    // Taken after the first start, when the polling thread already exists.
    if (run == 0) first = threads();
    else EXPECT_EQ(threads(), first) << "run " << run;
    ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
    EXPECT_FALSE(device->IsActive());
  }
}

// The 4096-sample FIFO and the 8192-sample ring are both much smaller than the 20000 frames, so
// the data has to wrap around the rings several times. Any frame lost, doubled or shifted shows as
// a mismatch.
TEST_F(TarvixDeviceSession, OneSecondContinuousLoopbackIsExact) {
  SimTarvixConfig c;
  c.FifoSamples = 4096;  // 205 ms of frames: the run has to stream through the rings
  OpenUnit(c);
  // One frame every 10 ticks of 5 µs: 20000 frames in one second.
  constexpr int32_t kFrames = 20000;
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, 1, in1, in2, out1, out2, 10, 0, 0), 0);
  // The zeros after the last real frame keep the outputs supplied until its input has come back.
  // The same margin in the response holds a final read of up to a full ring.
  std::vector<int16_t> stimulus(kFrames + 8192, 0);
  for (int32_t k = 0; k < kFrames; ++k)
    stimulus[size_t(k)] = int16_t(std::lround(20000.0 * std::sin(k * 0.0123)) + (k % 7));
  std::vector<int16_t> response(kFrames + 8192, 0);
  int32_t written = 0, received = 0;
  auto write = [&](int32_t room) {
    // Bounded by both the room in the ring and the stimulus left, so the source is never read past
    // its end and a full ring simply writes nothing.
    const int32_t n = std::min<int32_t>(room, int32_t(stimulus.size()) - written);
    if (n <= 0) return;
    const int16_t* data[] = {stimulus.data() + written};
    Tarvix_ContinuousOutputWrite(device, 0, n, data);
    written += n;
  };
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  write(device->GetUnitBuffer(0)->DataOutputGetWriteAvailable());
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  // Each step is 5 ms, or 100 frames, so 20000 frames need a little over 200 steps; the limit of
  // 400 ends a run that makes no progress.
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
  // Counting first gives one failure with a total instead of thousands of separate ones.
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
  // The margin of 40000 exceeds the 32768-sample ring, so a last read that begins just below
  // kFrames still fits.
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
    // Every tenth step goes through the status call, which polls as well, so both threads compete
    // for the unit. The other steps look only at the ring's indices.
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

// Neither unit has outputs selected, so no stimulus is needed and an underflow cannot disturb the
// status checks.
TEST_F(TarvixDeviceSession, TwoUnitsStartSlaveFirstAndPollBoth) {
  ASSERT_NE(rig.Add("A", Joined(0)), nullptr);
  SimTarvixUnit* slave = rig.Add("B", Joined(1));
  ASSERT_NE(slave, nullptr);
  // The simulated units are coupled before the driver opens them, so that they are joined for the
  // whole session.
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
  // The poll returns 0 although unit 0 failed: the failure is kept in that unit's own ring status,
  // and unit 1 stays at 0.
  EXPECT_EQ(TarvixServerInterfaceDeviceContinuousPoll(0), 0);
  EXPECT_GT(slave->Transfers().size(), before1);
  EXPECT_NE(device->GetUnitBuffer(0)->GetStatus(), 0);
  EXPECT_EQ(device->GetUnitBuffer(1)->GetStatus(), 0);
  EXPECT_GT(rig.units[0]->Transfers().size(), before0);
  // Reads work again before the stop, which is expected to succeed on both units.
  rig.units[0]->SetFailReads(false);
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
}

// ---- runs that start clean and stimulus that runs out ------------------------------------------

// A channel layout: the sequence, and for each input slot the output slot it loops back from
// (-1: an input nothing drives, which reads 0).
struct Layout {
  int32_t count;
  std::vector<int32_t> in1, in2, out1, out2;
  std::vector<int32_t> source;
  int32_t outputs;
};

// 1, 2, 4 and 8 inputs: analog outputs into analog inputs, the user and Vantor words into
// the digital inputs, and one input left undriven.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {1, {1}, {0}, {1}, {0}, {0}, 1},
      {1, {1}, {2}, {1}, {2}, {0, 1}, 2},
      {2, {1, 3}, {2, 4}, {1, 3}, {2, 4}, {0, 1, 2, 3}, 4},
      {4, {1, 3, 5, 7}, {2, 4, 10, 11}, {1, 3, 5, 7}, {2, 4, 6, 0}, {0, 1, 2, 3, 4, 5, -1, 6}, 7},
  };
  return layouts;
}

// The remainder lies between 0 and 60000, so the result stays within -30000 to 30000 and fits 16
// bits. Run, output and frame each shift the value: frame 0 of output 0 is -30000 in run 0 and
// -29189 in run 1, so a sample left from another run is recognised. Within one run values repeat
// only after 60001 frames.
int16_t Stimulus(int32_t run, int32_t output, int32_t frame) {
  return int16_t((int64_t(frame) * 7 + output * 5003 + run * 811) % 60001 - 30000);
}

// Reduces a whole run to one number, so tests can repeat runs with different layouts and expect 0.
class TarvixRun : public TarvixDeviceSession {
 protected:
  // One continuous run on the manual clock: every frame of stimulus written ahead as room
  // allows, `frames` input frames read. Returns the count of input samples that differ from
  // the stimulus they loop back from; `first` gets input 0's first sample.
  int32_t Run(const Layout& l, int32_t run, int32_t frames, int16_t* first = nullptr) {
    EXPECT_EQ(Tarvix_ContinuousInitialize(device, 0, l.count, l.in1.data(), l.in2.data(),
                                          l.out1.data(), l.out2.data(), 10, 0, 0),
              0);
    // The extra 8192 frames keep stimulus flowing until the last compared frame has come back.
    const int32_t total = frames + 8192;
    std::vector<std::vector<int16_t>> out(size_t(l.outputs)), in(l.source.size());
    for (int32_t o = 0; o < l.outputs; ++o)
      for (int32_t k = 0; k < total; ++k) out[size_t(o)].push_back(Stimulus(run, o, k));
    // A non-zero fill makes an undriven input prove itself: it must be overwritten with 0 to count
    // as right.
    for (auto& v : in) v.assign(size_t(total), 0x5555);
    int32_t written = 0, received = 0;
    auto write = [&](int32_t room) {
      const int32_t n = std::min(room, total - written);
      if (n <= 0) return;
      std::vector<const int16_t*> p;
      for (auto& v : out) p.push_back(v.data() + written);
      Tarvix_ContinuousOutputWrite(device, 0, n, p.data());
      written += n;
    };
    EXPECT_EQ(Tarvix_ContinuousArm(device), 0);
    write(device->GetUnitBuffer(0)->DataOutputGetWriteAvailable());
    EXPECT_EQ(Tarvix_ContinuousStart(device), 0);
    for (int step = 0; step < 1000 && received < frames; ++step) {
      rig.clock.AdvanceSeconds(0.005);
      int32_t status = 0, clipping = 0, ready = 0, room = 0;
      EXPECT_EQ(Tarvix_ContinuousGetUnitStatus(device, 0, -1, &status, &clipping, &ready, &room),
                0);
      EXPECT_EQ(status, 0) << "step " << step;
      if (status != 0) break;
      // Input may arrive beyond what the buffers hold, so the read is cut to the space left.
      ready = std::min(ready, total - received);
      if (ready > 0) {
        std::vector<int16_t*> p;
        for (auto& v : in) p.push_back(v.data() + received);
        Tarvix_ContinuousInputRead(device, 0, ready, p.data());
        received += ready;
      }
      // Uses the room reported by the poll above. It can only have grown since then, as nobody
      // else writes to the ring.
      write(room);
    }
    EXPECT_EQ(Tarvix_ContinuousStop(device), 0);
    EXPECT_GE(received, frames);
    if (first != nullptr) *first = in[0][0];
    int32_t wrong = 0;
    for (size_t c = 0; c < in.size(); ++c)
      for (int32_t k = 0; k < frames; ++k) {
        const int32_t src = l.source[c];
        // Compares only the first `frames` frames; what was read beyond them is ignored.
        wrong += in[c][size_t(k)] != (src < 0 ? 0 : out[size_t(src)][size_t(k)]);
      }
    return wrong;
  }
};

// The unit keeps what a stopped run left (unread input, the frames behind the counter delay,
// stimulus not yet out, the frame counter); closing the device does not clear it. Every run
// begins with its own first sample all the same.
TEST_F(TarvixRun, SecondRunStartsWithItsOwnFirstSample) {
  SimTarvixConfig c;
  c.FifoSamples = 8192;
  OpenUnit(c);
  // The first pass repeats a run within one session, the second closes and reopens the device
  // after each run. Runs are numbered 0 to 3 across both, so each has its own first sample and a
  // leftover cannot pass for the right one.
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "device closed between the runs" : "one session");
    for (int32_t run = 0; run < 2; ++run) {
      int16_t first = 0;
      EXPECT_EQ(Run(Layouts()[1], run + (reopen ? 2 : 0), 3000, &first), 0);
      EXPECT_EQ(first, Stimulus(run + (reopen ? 2 : 0), 0, 0));
      // The unit ran on past what was read.
      rig.clock.AdvanceSeconds(0.02);
      if (reopen) {
        Tarvix_DeviceClose(device);
        device = nullptr;
        ASSERT_EQ(Tarvix_DeviceOpen(driver, 0, 8192, &device), 0);
      }
    }
  }
}

// A vavar of one layout followed by continuous runs of others.
TEST_F(TarvixRun, VavarThenContinuousRunsOfEveryLayout) {
  OpenUnit();
  std::vector<int16_t> a(500), b(500), x(500), y(500);
  for (int i = 0; i < 500; ++i) a[size_t(i)] = Stimulus(9, 0, i), b[size_t(i)] = Stimulus(9, 1, i);
  const int16_t* out[] = {a.data(), b.data()};
  int16_t* in[] = {x.data(), y.data()};
  const Layout& two = Layouts()[1];
  ASSERT_EQ(Tarvix_Vavar(device, 0, 1, two.in1.data(), two.in2.data(), two.out1.data(),
                         two.out2.data(), 4, 500, out, 500, in),
            0);
  EXPECT_EQ(x, a);
  EXPECT_EQ(y, b);
  int32_t run = 0;
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.source.size());
    int16_t first = 0;
    EXPECT_EQ(Run(l, run, 4000, &first), 0);
    EXPECT_EQ(first, Stimulus(run, 0, 0));
    ++run;
  }
}

// Short runs that leave input unread, one after the other on one unit: none begins with a
// FIFO full of the runs before it.
TEST_F(TarvixRun, ManyShortRunsNeverStartWithAFullFifo) {
  SimTarvixConfig c;
  c.FifoSamples = 4096;
  OpenUnit(c);
  const Layout& l = Layouts()[0];
  // Set up once only, so every later cycle relies on arming alone to begin clean.
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, l.count, l.in1.data(), l.in2.data(),
                                        l.out1.data(), l.out2.data(), 10, 0, 0),
            0);
  std::vector<int16_t> out(2048), in(4096);
  for (int32_t k = 0; k < 2048; ++k) out[size_t(k)] = Stimulus(0, 0, k);
  const int16_t* o[] = {out.data()};
  int16_t* i[] = {in.data()};
  int32_t failed = 0;
  // Each cycle runs 400 frames and reads 100, leaving about 300. If they were carried over, ready
  // would pass 400 in the second cycle and the FIFO would eventually fill.
  for (int32_t cycle = 0; cycle < 2000; ++cycle) {
    ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
    Tarvix_ContinuousOutputWrite(device, 0, 2048, o);
    ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
    rig.clock.AdvanceSeconds(0.02);  // 400 frames run
    int32_t status = -1, clipping = 0, ready = 0, room = 0;
    ASSERT_EQ(Tarvix_ContinuousGetUnitStatus(device, 0, -1, &status, &clipping, &ready, &room),
              0);
    // The lower bound leaves space for frames still behind the counter delay; the upper one is the
    // number of frames run.
    if (status != 0 || ready < 300 || ready > 400) ++failed;
    if (ready > 100) Tarvix_ContinuousInputRead(device, 0, 100, i);  // most is left unread
    if (in[0] != out[0]) ++failed;
    ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
  }
  EXPECT_EQ(failed, 0);
}

// In real time the caller stops writing stimulus for longer than it has written ahead: the
// unit's outputs hold, the poll keeps 16 in the ring's status, and no input frame recorded
// against the held outputs reaches the caller. A shorter pause loses nothing.
class TarvixStall : public TarvixDeviceSession, public ::testing::WithParamInterface<double> {};

TEST_P(TarvixStall, StimulusThatRunsOutIsReported) {
  const double stall = GetParam();
  // The stimulus written ahead lasts 0.4 s, so a pause of 0.1 s is survived and one of 1.0 s is
  // not; 0.5 merely separates the two.
  const bool runsOut = stall > 0.5;
  SimTarvixConfig c;
  c.FifoSamples = 4096;
  OpenUnit(c, true, 32768);
  const Layout& l = Layouts()[0];
  ASSERT_EQ(Tarvix_ContinuousInitialize(device, 0, l.count, l.in1.data(), l.in2.data(),
                                        l.out1.data(), l.out2.data(), 10, 0, 0),
            0);
  constexpr int32_t kFrames = 30000;  // 1.5 s of 50 µs frames
  constexpr int32_t kAhead = 8000;    // 0.4 s of stimulus written ahead
  std::vector<int16_t> out(kFrames + 4096), in(kFrames + 4096, 0x5555);
  for (size_t k = 0; k < out.size(); ++k) out[k] = Stimulus(1, 0, int32_t(k));
  TarvixUnitBufferClient* ring = device->GetUnitBuffer(0);
  int32_t written = 0, received = 0, status = 0;
  auto write = [&] {
    // Keeps at most kAhead frames written beyond what was received, although the ring has room for
    // more. This fixes how long a pause the outputs can bridge.
    const int32_t n = std::min({ring->DataOutputGetWriteAvailable(), received + kAhead - written,
                                int32_t(out.size()) - written});
    if (n <= 0) return;
    const int16_t* data[] = {out.data() + written};
    Tarvix_ContinuousOutputWrite(device, 0, n, data);
    written += n;
  };
  ASSERT_EQ(Tarvix_ContinuousArm(device), 0);
  write();
  ASSERT_EQ(Tarvix_ContinuousStart(device), 0);
  const double start = qm::platform::MonotonicSeconds();
  double stopAt = -1;
  bool stalled = false;
  // Ends after 10 s at the latest, so a run that stops delivering cannot hang the test.
  while (received < kFrames && qm::platform::MonotonicSeconds() - start < 10.0) {
    Tarvix_SystemDelay(0.005);
    // The single pause comes after 0.3 s, when the run is under way and its supply of stimulus has
    // been topped up.
    if (!stalled && qm::platform::MonotonicSeconds() - start > 0.3) {
      Tarvix_SystemDelay(stall);  // neither writing nor reading
      stalled = true;
    }
    int32_t clipping = 0, ready = 0, room = 0;
    ASSERT_EQ(Tarvix_ContinuousGetUnitStatus(device, 0, -1, &status, &clipping, &ready, &room),
              0);
    ready = std::min(ready, int32_t(in.size()) - received);
    if (ready > 0) {
      int16_t* data[] = {in.data() + received};
      Tarvix_ContinuousInputRead(device, 0, ready, data);
      received += ready;
    }
    // Once the stimulus ran out only what was recorded before still comes in.
    if (status == 0) write();
    else if (stopAt < 0) stopAt = qm::platform::MonotonicSeconds() + 0.3;
    else if (qm::platform::MonotonicSeconds() > stopAt) break;
  }
  ASSERT_EQ(Tarvix_ContinuousStop(device), 0);
  // After an underflow the received count cannot exceed what was written, because every input
  // frame handed on had a stimulus of its own.
  if (runsOut) {
    EXPECT_EQ(status, 16);
    EXPECT_LT(received, kFrames);
    EXPECT_LE(received, written);
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_GE(received, kFrames);
  }
  int32_t wrong = 0;
  // Checked for both pauses and over everything received: even when the run breaks off, the frames
  // delivered before must be exact.
  for (int32_t k = 0; k < received; ++k) wrong += in[size_t(k)] != out[size_t(k)];
  EXPECT_EQ(wrong, 0);
}

// One pause below the 0.4 s of stimulus written ahead and one well above it.
INSTANTIATE_TEST_SUITE_P(Pauses, TarvixStall, ::testing::Values(0.1, 1.0));

// Both handles share a single service and closing either one ends it, with no count of the handles
// still open. Closing a null handle does nothing.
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
  // Cleared so that TearDown passes null instead of closing this handle again.
  driver = nullptr;
}

}  // namespace
