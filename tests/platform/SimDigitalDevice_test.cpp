// The devices on the simulated digital lines: command decoder, trigger board, EEPROM chips.
#include <gtest/gtest.h>

#include <vector>

#include "SimDigitalDevice.h"
#include "SimEeprom.h"
#include "SimItcDevices.h"
#include "SimTarvixDevices.h"
#include "TarvixSimRig.h"

using namespace qm::platform;

namespace {

// Drives a serial-peripheral-interface chip one bit per microsecond.
struct SpiHost {
  SimSpiEeprom& chip;
  int64_t t = 0;
  void Lines(bool sel, bool clk, bool din) { chip.Lines(sel, clk, din, t += 1000); }
  void Byte(uint8_t v) {
    for (int b = 7; b >= 0; --b) {
      Lines(true, false, (v >> b) & 1);
      Lines(true, true, (v >> b) & 1);
    }
  }
  uint8_t ReadByte() {
    uint8_t v = 0;
    for (int b = 7; b >= 0; --b) {
      Lines(true, false, false);
      v = uint8_t((v << 1) | (chip.DataOut(t) ? 1 : 0));
      Lines(true, true, false);
    }
    return v;
  }
  void Instruction(std::vector<uint8_t> bytes) {
    Lines(true, false, false);
    for (uint8_t b : bytes) Byte(b);
    Lines(false, false, false);
  }
  std::vector<uint8_t> Read(uint32_t address, int n) {
    Lines(true, false, false);
    Byte(0x03);
    Byte(uint8_t(address >> 16));
    Byte(uint8_t(address >> 8));
    Byte(uint8_t(address));
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(ReadByte());
    Lines(false, false, false);
    return v;
  }
};

TEST(SimEeprom, SpiChipNeedsWriteEnableAndIgnoresInstructionsWhileWriting) {
  SimSpiEeprom chip(65536, 5000000);
  SpiHost host{chip};
  host.Instruction({0x02, 0x00, 0x01, 0x00, 0x11, 0x22});  // no write enable: ignored
  EXPECT_EQ(host.Read(0x100, 2), (std::vector<uint8_t>{0xFF, 0xFF}));

  host.Instruction({0x06});
  EXPECT_TRUE(chip.WriteEnabled());
  // A program past the page's end wraps to its start.
  host.Instruction({0x02, 0x00, 0x01, 0xFE, 0x11, 0x22, 0x33});
  EXPECT_FALSE(chip.WriteEnabled());
  EXPECT_TRUE(chip.Busy(host.t));
  host.Instruction({0x06});  // during the write cycle: not taken
  EXPECT_FALSE(chip.WriteEnabled());
  host.t += 5000000;
  EXPECT_EQ(host.Read(0x1FE, 3), (std::vector<uint8_t>{0x11, 0x22, 0xFF}));
  EXPECT_EQ(host.Read(0x100, 1), (std::vector<uint8_t>{0x33}));

  chip.SetWeakCell(0x100);
  host.Instruction({0x06});
  host.Instruction({0xC7});
  host.t += 5000000;
  EXPECT_EQ(host.Read(0xFF, 2), (std::vector<uint8_t>{0xFF, 0xFE}));
}

// Drives the three-wire chip: chip select, clock, data-in.
struct WireHost {
  SimWireEeprom& chip;
  int64_t t = 0;
  void Lines(bool cs, bool clk, bool din) { chip.Lines(cs, clk, din, t += 1000); }
  void Bits(uint32_t v, int n) {
    for (int b = n - 1; b >= 0; --b) {
      Lines(true, false, (v >> b) & 1);
      Lines(true, true, (v >> b) & 1);
    }
  }
  void Instruction(uint32_t bits, int n) {
    Lines(true, false, false);
    Bits(bits, n);
    Lines(false, false, false);
  }
};

TEST(SimEeprom, WireChipWritesOnlyWhenEnabledAndShowsItsWriteCycle) {
  SimWireEeprom chip(3000000);
  WireHost host{chip};
  host.Instruction((0b101u << 15) | (5u << 8) | 0x42, 18);  // write while disabled
  EXPECT_EQ(chip.Memory()[5], 0xFF);
  EXPECT_TRUE(chip.DataOut(host.t));

  host.Instruction(0b1001100000, 10);  // write enable
  host.Instruction((0b101u << 15) | (5u << 8) | 0x42, 18);
  EXPECT_EQ(chip.Memory()[5], 0x42);
  EXPECT_FALSE(chip.DataOut(host.t));  // busy
  host.t += 3000000;
  EXPECT_TRUE(chip.DataOut(host.t));

  // A read answers a zero bit, then the data, and goes on with the next byte.
  chip.Memory()[6] = 0x81;
  host.Lines(true, false, false);
  host.Bits((0b110u << 7) | 5u, 10);
  EXPECT_FALSE(chip.DataOut(host.t));
  uint32_t got = 0;
  for (int i = 0; i < 16; ++i) {
    host.Lines(true, false, false);
    host.Lines(true, true, false);
    got = (got << 1) | (chip.DataOut(host.t) ? 1 : 0);
  }
  EXPECT_EQ(got, 0x4281u);
}

TEST(SimDigitalDevice, CommandsTriggerBoardAndUndrivenBitsOnItsOwnPort) {
  SimDigitalDeviceConfig c;
  c.Board = SimLineBoard::Rack;
  c.TriggerBoard = true;
  SimDigitalDevice device(c);
  std::vector<uint16_t> handled;
  device.SetCommandHandler([&](SimDigitalDevice&, uint16_t w) { handled.push_back(w); });
  // The layer's digital word is the user port (10) of the rack; port 9 is someone else's.
  for (uint16_t w : {0xC123, 0x8123, 0xC123, 0x4000}) device.Output(10, w, 1);
  for (uint16_t w : {0xC456, 0x8456}) device.Output(9, w, 2);
  ASSERT_EQ(device.Commands().size(), 1u);
  EXPECT_EQ(device.Commands()[0].Word, 0x8123);
  EXPECT_EQ(handled, std::vector<uint16_t>{0x8123});

  // Bit 14 echoes output bit 15; no chip connected: the data-out bit loops back too.
  device.Output(10, 0x8003, 3);
  EXPECT_EQ(device.Input(10, 0x8003, 3), 0xC003);
  device.Output(10, 0x4002, 4);
  EXPECT_EQ(device.Input(10, 0x4002, 4), 0x0002);
  EXPECT_EQ(device.Input(9, 0x8456, 4), 0x8456);
  // A connected chip drives bit 1 (high while idle), a stuck line holds it low.
  device.Select(SimEepromChip::Small);
  EXPECT_EQ(device.Input(10, 0x0000, 5), 0x0002);
  device.SetDataOutStuckLow(true);
  EXPECT_EQ(device.Input(10, 0x0002, 6), 0x0000);
}

// A unit that runs a whole stimulation at once stamps its samples ahead of the clock; the
// next run may begin before the last stamp. A write cycle counts from the stamp that began it.
TEST(SimDigitalDevice, WriteCycleCountsFromTheStampThatBeganIt) {
  SimDigitalDevice device(SimDigitalDeviceConfig{});  // ITC-18, clock bit 9, data-in bit 8
  auto send = [&](std::vector<uint8_t> bytes, int64_t t, bool release = true) {
    device.Output(0, 0x4000, t);
    device.Select(SimEepromChip::Large);
    for (uint8_t v : bytes)
      for (int b = 7; b >= 0; --b) {
        const uint16_t d = (v >> b) & 1 ? 0x0100 : 0;
        device.Output(0, uint16_t(0x4000 | d), t += 5000);
        device.Output(0, uint16_t(0x4200 | d), t += 5000);
      }
    device.Output(0, 0x4000, t + 5000);
    if (release) device.Select(SimEepromChip::None);
  };
  send({0x06}, 0);
  send({0x02, 0, 0, 0, 0x5A}, 1000000, false);  // stamped up to 1.4 ms
  device.Output(0, 0x4000, 500000);       // the next run begins at 0.5 ms
  device.Select(SimEepromChip::None);     // the write cycle runs from here
  send({0x03, 0, 0, 0, 0}, 6000000);
  using I = SimSpiEeprom::Instruction;
  EXPECT_EQ(device.LargeInstructions(),
            (std::vector<I>{{0x06, 0}, {0x02, 0}, {0x03, 0}}));
  EXPECT_EQ(device.LargeContents()[0], 0x5A);
}

TEST(SimDigitalDevice, EnvironmentWordsHangDevicesOnEveryKind) {
  ResetSimItcDevices();
  ApplySimItcEnvironment("oskel, eeproms");
  for (SimItcKind kind : {SimItcKind::Itc16, SimItcKind::Itc18, SimItcKind::Itc1600}) {
    auto* d = dynamic_cast<SimDigitalDevice*>(GetSimItcConfig(kind).Lines.get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Config().TriggerBoard);
    EXPECT_TRUE(d->Config().Eeproms);
  }
  EXPECT_EQ(dynamic_cast<SimDigitalDevice*>(GetSimItcConfig(SimItcKind::Itc18).Lines.get())
                ->DataOutBit(),
            15);
  ResetSimItcDevices();
  EXPECT_EQ(GetSimItcConfig(SimItcKind::Itc18).Lines, nullptr);

  qm::test::TarvixSimRig rig;  // its folder holds the volumes
  const std::vector<SimTarvixUnit*> units = StartSimTarvixUnits("tarvix-pair oskel");
  ASSERT_EQ(units.size(), 2u);
  for (SimTarvixUnit* u : units) {
    auto* d = dynamic_cast<SimDigitalDevice*>(u->LineDevice().get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Config().TriggerBoard);
    EXPECT_FALSE(d->Config().Eeproms);
    EXPECT_EQ(d->DataOutBit(), 12);
  }
  StopSimTarvixUnits();
}

}  // namespace
