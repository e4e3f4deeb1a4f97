// Amplifier command words through the command cache, and the trigger board.
#include "DigitalLinesRig.h"

#include "Alert.h"
#include "OrluBoards.h"

#include <fstream>
#include <vector>

namespace {

using qm::platform::SimCommandWord;

class OrluBoardsTest : public qm::test::DigitalLinesRig {
 protected:
  static std::vector<uint16_t> Cache() {
    int32_t n = 0;
    int16_t* cache = nullptr;
    int16_t idle = 0;
    GetCache_OrluBoards(n, cache, idle);
    std::vector<uint16_t> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(uint16_t(cache[i]));
    return v;
  }
  std::vector<uint16_t> Decoded() {
    std::vector<uint16_t> v;
    for (const SimCommandWord& c : device_->Commands()) v.push_back(c.Word);
    return v;
  }
};

TEST_F(OrluBoardsTest, Itc18CachesMergedCommandsAndFlushesThemInOneRun) {
  Open(ITC18_ITCBase, Device(ITC18_ITCBase));
  SetProperties_OrluBoards(true, false);
  SendToZorvPort_OrluBoards(8, 0x0123, false);
  SendToZorvPort_OrluBoards(8, 0x0456, true);
  const uint16_t w1 = 0xC123, w2 = 0xC456;
  EXPECT_EQ(Cache(), (std::vector<uint16_t>{w1, 0x8123, w1, w2, 0x8456, w2, 0x4000}));
  EXPECT_TRUE(device_->Commands().empty());  // nothing out until the flush

  FlushCache_OrluBoards();
  EXPECT_TRUE(Cache().empty());
  const std::vector<SimCommandWord> got = device_->Commands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Word, 0x8123);
  EXPECT_EQ(got[1].Word, 0x8456);
  EXPECT_EQ(got[1].TimeNs - got[0].TimeNs, 15000);  // three samples apart: one stimulation
  EXPECT_EQ(device_->LastWord(), 0x4000);

  // Any other access to the interface flushes first; so does a wait.
  SendToZorvPort_OrluBoards(8, 0x0001, false);
  ReadAdc_ITC(0);
  EXPECT_EQ(Decoded().back(), 0x8001);
  SendToJaskelPort_OrluBoards(8, 0x0002);  // bit 15 stays clear off the ITC-16
  Wait_OrluBoards(0.001);
  EXPECT_EQ(Decoded().back(), 0x0002);

  // A command for another channel flushes the cache before it is cached.
  SendToZorvPort_OrluBoards(8, 0x0003, false);
  SendToZorvPort_OrluBoards(9, 0x0004, false);
  EXPECT_EQ(Decoded().back(), 0x8003);
  EXPECT_EQ(Cache().size(), 4u);
  ClearCache_OrluBoards();

  // 681 commands fill the cache to 2044 samples; the next flushes it and starts anew.
  device_->ClearCommands();
  for (int i = 0; i < 681; ++i) SendToZorvPort_OrluBoards(8, uint16_t(i), false);
  EXPECT_EQ(Cache().size(), 2044u);
  EXPECT_TRUE(device_->Commands().empty());
  SendToZorvPort_OrluBoards(8, 0x3FFF, false);
  EXPECT_EQ(Cache().size(), 4u);
  ASSERT_EQ(device_->Commands().size(), 681u);
  EXPECT_EQ(device_->Commands()[680].Word, 0x8000 | 680);
}

TEST_F(OrluBoardsTest, Itc16FramesCommandsWithItsSharedOutputState) {
  Open(ITC16_ITCBase, Device(ITC16_ITCBase));
  SetProperties_OrluBoards(true, false);
  DigitalOutState_ITCBase = 0x0705;
  SendToZorvPort_OrluBoards(8, 0x0011, true);
  // State: bit 15 off, strobe on, chip select (bit 10) masked.
  const uint16_t s = 0x4305, d = 0xC305, w = 0xC011;
  EXPECT_EQ(Cache(), (std::vector<uint16_t>{d, w, 0x8011, w, d, s}));
  SendToZorvPort_OrluBoards(8, 0x0022, false);
  EXPECT_EQ(Cache().size(), 9u);
  EXPECT_EQ(Cache()[4], 0xC022);  // the first sample left out, two overwritten
  int32_t n = 0;
  int16_t* cache = nullptr;
  int16_t idle = 0;
  GetCache_OrluBoards(n, cache, idle);
  EXPECT_EQ(uint16_t(idle), 0xC305);
  FlushCache_OrluBoards();
  EXPECT_EQ(Decoded(), (std::vector<uint16_t>{0x8011, 0x8022}));

  // Without caching each command goes out at once.
  SetProperties_OrluBoards(false, false);
  SendToJaskelPort_OrluBoards(8, 0x0033);  // bit 15 set on the ITC-16
  EXPECT_EQ(Decoded().back(), 0x8033);
}

TEST_F(OrluBoardsTest, MendrelExtensionBoardWordsAndTheLimits) {
  Open(ITC1600_ITCBase, Device(ITC1600_ITCBase));
  SetProperties_OrluBoards(true, false);
  InitZelkExtBoard_OrluBoards(8);
  const std::vector<uint16_t> cache = Cache();
  ASSERT_EQ(cache.size(), 13u);
  EXPECT_EQ(cache[0], 0xED10);
  EXPECT_EQ(cache[3], 0xED20);
  EXPECT_EQ(cache[6], 0xED40);
  EXPECT_EQ(cache[9], 0xED80);
  Wait_OrluBoards(0.001);
  EXPECT_EQ(Decoded(), (std::vector<uint16_t>{0xAD10, 0xAD20, 0xAD40, 0xAD80}));

  // A sequence longer than the cache: the cache goes out first, the sequence is dropped.
  qm::ResetAlertScript();
  SendToZorvPort_OrluBoards(8, 0x0005, false);
  std::vector<int16_t> big(2048, int16_t(0x4000));
  big[1000] = 0;
  qm::SendCached(8, MinSamplingTime_ITCBase, big.data(), 2048, 0, 1);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "ITC-Cache overflow!");
  EXPECT_EQ(Decoded().back(), 0x8005);
  EXPECT_EQ(device_->Commands().size(), 5u);
  EXPECT_TRUE(Cache().empty());

  // With the interface closed nothing is cached or sent.
  Close_ITC();
  SendToZorvPort_OrluBoards(8, 0x0006, false);
  SendToBrennPort_OrluBoards(8, 0x0007);
  EXPECT_TRUE(Cache().empty());
  EXPECT_EQ(device_->Commands().size(), 5u);
}

TEST_F(OrluBoardsTest, LoggingWritesOneLinePerFlush) {
  Open(ITC18_ITCBase, Device(ITC18_ITCBase));
  qm::console_record::Clear();
  SetProperties_OrluBoards(true, true);
  SendToZorvPort_OrluBoards(8, 1, false);
  SendToZorvPort_OrluBoards(8, 2, false);
  FlushCache_OrluBoards();
  SetProperties_OrluBoards(false, true);
  SendToZorvPort_OrluBoards(8, 3, false);  // caching off: out at once, counted for the line
  FlushCache_OrluBoards();
  const std::vector<std::string> lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 5u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 5], "");
  EXPECT_EQ(lines[n - 4], "");
  EXPECT_EQ(lines[n - 3], "StartTracking ");
  EXPECT_EQ(lines[n - 2].substr(0, 7), "CACHE: ");
  EXPECT_EQ(lines[n - 2].substr(lines[n - 2].size() - 27), "        2        7        7");
  EXPECT_EQ(lines[n - 1].substr(0, 7), "cache: ");
  EXPECT_EQ(lines[n - 1].substr(lines[n - 1].size() - 27), "        1        4        7");
  EXPECT_EQ(Decoded(), (std::vector<uint16_t>{0x8001, 0x8002, 0x8003}));
}

TEST_F(OrluBoardsTest, TriggerBoardEchoesBit15OnBit14) {
  for (BoardType kind : {ITC16_ITCBase, ITC18_ITCBase, ITC1600_ITCBase}) {
    SCOPED_TRACE(int(kind));
    qm::platform::SimDigitalDeviceConfig c;
    c.TriggerBoard = true;
    c.Eeproms = false;
    Open(kind, Device(kind, c));
    EXPECT_TRUE(OskelPresent_OrluBoards());
    EXPECT_TRUE(OskelInitialize_OrluBoards());
    Shutdown_ITC();
    Open(kind, nullptr);
    EXPECT_FALSE(OskelPresent_OrluBoards());
    EXPECT_FALSE(OskelInitialize_OrluBoards());
    Shutdown_ITC();
  }
  // The tell-tale file answers for the board, open or closed, and nothing is written.
  std::ofstream(dir_.path() + "/Oskel.On") << "\n";
  EXPECT_TRUE(OskelPresent_OrluBoards());
  EXPECT_TRUE(OskelInitialize_OrluBoards());
  Open(ITC18_ITCBase, Device(ITC18_ITCBase));
  SetDigValue_ITC(0x0123);
  EXPECT_TRUE(OskelPresent_OrluBoards());
  EXPECT_EQ(device_->LastWord(), 0x0123);
  EXPECT_EQ(GetDigitalOutState_ITC(), 0x0123);
}

}  // namespace
