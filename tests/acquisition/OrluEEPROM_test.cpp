// The amplifier EEPROMs over the digital lines of each simulated interface kind.
#include "DigitalLinesRig.h"

#include "OrluEEPROM.h"
#include "SimTarvixUnit.h"
#include "TarvixSimRig.h"

#include <cstring>
#include <vector>

namespace {

using qm::platform::SimDigitalDevice;
using qm::platform::SimEepromChip;

// The amplifier commands that connect an EEPROM to the lines. Their bits 8-10 are clear, so
// sending them moves none of the EEPROM lines.
constexpr uint16_t kNone = 0x0010, kLarge = 0x0011, kSmall = 0x0012;

// The EEPROM calls get this function as their selector: a nonzero argument connects the large
// chip, and zero sends kNone, which disconnects whichever chip is on the lines.
void SelectLarge(int32_t on) { SendToZorvPort_OrluBoards(8, on ? kLarge : kNone, true); }
void SelectSmall(int32_t on) { SendToZorvPort_OrluBoards(8, on ? kSmall : kNone, true); }

// Closes the loop between the EEPROM code and the simulated chips: the selectors above send
// amplifier commands, the handler set by Wire turns them into a chip selection on the device, and
// the tests then compare what the calls report with what the device holds.
class OrluEEPROMTest : public qm::test::DigitalLinesRig {
 protected:
  // Static and separate from Attach, so a test that builds its own device can use the same
  // handler. Words other than the three known ones leave the selection as it is.
  static void Wire(SimDigitalDevice& device) {
    device.SetCommandHandler([](SimDigitalDevice& d, uint16_t word) {
      // The mask drops the two top bits, which frame the command: a word arriving as 0x8011
      // becomes 0x0011 and matches kLarge.
      switch (word & 0x3FFF) {
        case kLarge: d.Select(SimEepromChip::Large); break;
        case kSmall: d.Select(SimEepromChip::Small); break;
        case kNone: d.Select(SimEepromChip::None); break;
      }
    });
  }
  // The handler is installed before the interface opens. Command caching is switched on last, so
  // the selector commands in these tests pass through the cache, not straight out.
  void Attach(BoardType kind, qm::platform::SimDigitalDeviceConfig c = {}) {
    auto device = Device(kind, c);
    Wire(*device);
    Open(kind, device);
    SetProperties_OrluBoards(true, false);
  }
  // A linear congruential generator whose state wraps at 32 bits, so a given seed repeats the same
  // bytes on every run. Seed 5, for example, gives the state 1222621274 and a first byte of 223.
  static std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
      v[i] = uint8_t(seed >> 16);
    }
    return v;
  }
};

TEST_F(OrluEEPROMTest, EveryKindPassesTheSelfTestAndKeepsPagesAndTexts) {
  for (BoardType kind : {ITC16_ITCBase, ITC18_ITCBase, ITC1600_ITCBase}) {
    SCOPED_TRACE(int(kind));
    Attach(kind);
    EXPECT_TRUE(TestEEPROM_OrluEEPROM(SelectSmall, true, 1, 16, 8)) << int(Error_OrluEEPROM);
    // The self-test leaves each of the 128 small cells holding its own address, so a stuck or
    // swapped address line would show here too.
    std::vector<uint8_t> small = device_->SmallContents();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(small[size_t(i)], i) << i;

    // The seed differs for each kind, so data left by one interface could not pass for another's.
    // The 4096 bytes fill pages 0 to 15 at 256 bytes a page.
    const std::vector<uint8_t> data = Pattern(4096, 7 + kind);
    // Starts with old text to show that a successful write empties it. The length 79 passed below
    // leaves room for the closing zero.
    char error[80] = "old";
    ASSERT_TRUE(WritePagesToEEPROM_OrluEEPROM(0, data.data(), 4096, SelectLarge, 1, 16, 8,
                                              error, 79))
        << error;
    EXPECT_STREQ(error, "");
    const std::vector<uint8_t> large = device_->LargeContents();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), large.begin()));
    EXPECT_EQ(large[4096], 0xFF);  // beyond the pages written: as it was
    std::vector<uint8_t> back(512, 0x77);
    ASSERT_TRUE(ReadPagesFromEEPROM_OrluEEPROM(3, back.data(), 512, SelectLarge, 1, 16, 8,
                                               error, 79));
    // Page 3 starts at 3 * 256 = 768, so the 512 bytes read are pages 3 and 4 of the pattern.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 768));

    char text[40] = "Zorv 10 #4711";
    ASSERT_TRUE(WriteStringToEEPROM_OrluEEPROM(text, 39, SelectSmall, true, true, 1, 16, 8))
        << int(Error_OrluEEPROM);
    char read[40];
    // Filled with nonzero characters, so the comparison below succeeds only if the read itself
    // ends the text with a zero.
    std::memset(read, 'x', sizeof read);
    ASSERT_TRUE(ReadStringFromEEPROM_OrluEEPROM(read, SelectSmall, true, true, 1, 16, 8));
    EXPECT_STREQ(read, "Zorv 10 #4711");
    Shutdown_ITC();
  }
}

// The unit carries the device on its user port; the waits move the unit's clock.
TEST_F(OrluEEPROMTest, TarvixUnitKeepsPagesAndTexts) {
  qm::test::TarvixSimRig rig;
  qm::platform::SimTarvixUnit* unit = rig.Add("A");
  rig.clock.SetAutoStep(100000);  // the counter test of the opening sees the unit run
  Clock() = &rig.clock;
  ASSERT_NE(unit, nullptr);
  qm::platform::SimDigitalDeviceConfig c;
  c.Board = qm::platform::SimLineBoard::Tarvix;
  device_ = std::make_shared<SimDigitalDevice>(c);
  Wire(*device_);
  // The device hangs on the unit here instead of being handed to Open, so it must be attached
  // before the interface is initialized.
  unit->SetLineDevice(device_);
  if (!InitInterface_ITC(Tarvix_ITCBase))
    GTEST_SKIP() << "no Tarvix back end: " << ErrorText_ITCBase;
  SetProperties_OrluBoards(true, false);
  EXPECT_TRUE(TestEEPROM_OrluEEPROM(SelectSmall, true, 1, 16, 8)) << int(Error_OrluEEPROM);
  const std::vector<uint8_t> data = Pattern(4096, 11);
  char error[80];
  ASSERT_TRUE(WritePagesToEEPROM_OrluEEPROM(0, data.data(), 4096, SelectLarge, 1, 16, 8, error,
                                            79))
      << error;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), device_->LargeContents().begin()));
  // The length 6 leaves out the literal's closing zero, and the buffer below is not cleared, so
  // the text read back must still come out terminated.
  ASSERT_TRUE(WriteStringToEEPROM_OrluEEPROM("Tarvix", 6, SelectSmall, true, true, 1, 16, 8));
  char read[16];
  ASSERT_TRUE(ReadStringFromEEPROM_OrluEEPROM(read, SelectSmall, true, true, 1, 16, 8));
  EXPECT_STREQ(read, "Tarvix");
  Shutdown_ITC();
}

TEST_F(OrluEEPROMTest, AListOfTextsEndsAtTheEmptyOne) {
  for (BoardType kind : {ITC16_ITCBase, ITC18_ITCBase}) {
    SCOPED_TRACE(int(kind));
    Attach(kind);
    // A fill that occurs nowhere in the list, so a cell that was not written can be told from one
    // that was.
    device_->SetSmallContents(0, std::vector<uint8_t>(128, 0x55));
    // Two texts, the empty one that ends the list, then more text that must not be stored. Seven
    // bytes are written, and cell 7 keeps 0x55 although 'e' comes next in the source.
    const char list[12] = {'a', 'b', 0, 'c', 'd', 0, 0, 'e', 'f', 0, 0, 0};
    ASSERT_TRUE(WriteStringToEEPROM_OrluEEPROM(list, 11, SelectSmall, true, false, 1, 16, 8));
    const std::vector<uint8_t> small = device_->SmallContents();
    EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 8),
              (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd', 0, 0, 0x55}));
    char read[20];
    std::memset(read, 'x', sizeof read);
    ASSERT_TRUE(ReadStringFromEEPROM_OrluEEPROM(read, SelectSmall, true, false, 1, 16, 8));
    // Compared as bytes because a string comparison would stop at the zero after "ab" and miss the
    // second text.
    EXPECT_EQ(std::memcmp(read, "ab\0cd\0", 6), 0);

    // The version string: the first nine characters up to the first zero.
    device_->SetSmallContents(0, {'V', '2', '.', '9', '0', 'a', 'b', 'c', 'd', 'e', 0});
    // The length 15 would hold all ten characters before the zero, so the cut after nine comes
    // from the call and not from the buffer.
    char version[16];
    ASSERT_TRUE(ReadVersionString_OrluEEPROM(version, 15, SelectSmall, true, false, 1, 16, 8));
    EXPECT_STREQ(version, "V2.90abcd");
    Shutdown_ITC();
  }
}

TEST_F(OrluEEPROMTest, Itc16VersionNeedsTwoReadsThatAgree) {
  Attach(ITC16_ITCBase);
  // Every read of the three-byte text sees its second character changed.
  static int selects;
  // A static counter outlives the test, so it is reset in case the test is repeated in one
  // process.
  selects = 0;
  device_->SetCommandHandler([](SimDigitalDevice& d, uint16_t word) {
    if ((word & 0x3FFF) == kSmall) {
      // Each read of the text selects the chip three times: selections 0 to 2 belong to read 0, 3
      // to 5 to read 1. The contents therefore stay the same within a read and change between
      // reads.
      const int read = selects++ / 3;
      d.SetSmallContents(0, {'V', uint8_t('0' + read), 0});
      d.Select(SimEepromChip::Small);
    } else if ((word & 0x3FFF) == kNone) {
      d.Select(SimEepromChip::None);
    }
  });
  char version[10] = "";
  EXPECT_FALSE(ReadVersionString_OrluEEPROM(version, 9, SelectSmall, true, false, 1, 16, 8));
  // Thirty selections at three a read are ten reads, numbered 0 to 9, after which the call gives
  // up. The buffer is left with read 8, the last but one.
  EXPECT_EQ(selects, 30);
  EXPECT_STREQ(version, "V8");
}

TEST_F(OrluEEPROMTest, OtherWiringsOfTheLines) {
  struct Case { int32_t selector; bool works; } cases[] = {{2, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    qm::platform::SimDigitalDeviceConfig config;
    // The device's wiring and the selector passed to the calls must agree; the last write below
    // passes 1 on purpose.
    config.LineSelector = c.selector;
    Attach(ITC18_ITCBase, config);
    const std::vector<uint8_t> data = Pattern(256, uint32_t(c.selector));
    char error[80];
    EXPECT_TRUE(WritePagesToEEPROM_OrluEEPROM(2, data.data(), 256, SelectLarge, c.selector, 16,
                                              8, error, 79))
        << error;
    EXPECT_TRUE(TestEEPROM_OrluEEPROM(SelectSmall, true, c.selector, 16, 8));
    // The wrong wiring: the chip never sees the instruction, the read-back differs.
    EXPECT_FALSE(WritePagesToEEPROM_OrluEEPROM(4, data.data(), 256, SelectLarge, 1, 16, 8,
                                               error, 79));
    // The same code as for a faulty cell: the wrong wiring is noticed only when the contents are
    // compared.
    EXPECT_EQ(Error_OrluEEPROM, 5);
    Shutdown_ITC();
  }
}

// A single page is checked only after another page has been read.
TEST_F(OrluEEPROMTest, OnePageIsReadBackAfterAnotherOne) {
  using I = qm::platform::SimSpiEeprom::Instruction;
  Attach(ITC1600_ITCBase);
  const std::vector<uint8_t> data = Pattern(256, 5);
  char error[80];
  ASSERT_TRUE(WritePagesToEEPROM_OrluEEPROM(0, data.data(), 256, SelectLarge, 1, 16, 8, error,
                                            79));
  ASSERT_TRUE(WritePagesToEEPROM_OrluEEPROM(7, data.data(), 256, SelectLarge, 1, 16, 8, error,
                                            79));
  // The page read in between differs from the one written: 0x100 after writing page 0, and 0 after
  // writing page 7, which starts at 7 * 256 = 0x700.
  EXPECT_EQ(device_->LargeInstructions(),
            (std::vector<I>{{0x06, 0}, {0x02, 0}, {0x04, 0}, {0x03, 0x100}, {0x03, 0},
                            {0x06, 0}, {0x02, 0x700}, {0x04, 0}, {0x03, 0}, {0x03, 0x700}}));
}

TEST_F(OrluEEPROMTest, BadPageArgumentsFailBeforeAnyLineMoves) {
  Attach(ITC18_ITCBase);
  const std::vector<uint8_t> data(300, 0xAB);
  uint8_t buffer[300];
  // The single-page calls take a byte address, which must be the start of a page; 0x101 is one
  // byte past one.
  EXPECT_FALSE(WritePageToEEPROM_OrluEEPROM(0x101, data.data(), 256, SelectLarge, 1, 16, 8));
  EXPECT_EQ(Error_OrluEEPROM, 7);
  EXPECT_FALSE(ReadPageFromEEPROM_OrluEEPROM(0x101, buffer, 256, SelectLarge, 1, 16, 8));
  EXPECT_EQ(Error_OrluEEPROM, 7);
  // The address is a page start this time, so only the length, above the 256 bytes of a page, is
  // at fault.
  EXPECT_FALSE(WritePageToEEPROM_OrluEEPROM(0x100, data.data(), 300, SelectLarge, 1, 16, 8));
  EXPECT_EQ(Error_OrluEEPROM, 8);
  char error[80];
  EXPECT_FALSE(WritePagesToEEPROM_OrluEEPROM(-1, data.data(), 256, SelectLarge, 1, 16, 8, error,
                                             79));
  EXPECT_STREQ(error, "Writing to EEPROM.failed, error: 7");
  // No command and no change of the output word: the arguments are checked before the chip is even
  // selected.
  EXPECT_TRUE(device_->Commands().empty());
  EXPECT_EQ(device_->LastWord(), 0);
  const std::vector<uint8_t> large = device_->LargeContents();
  EXPECT_EQ(std::count(large.begin(), large.end(), 0xFF), ptrdiff_t(large.size()));
}

TEST_F(OrluEEPROMTest, FaultsAreReportedAndOtherContentsKept) {
  qm::platform::SimDigitalDeviceConfig config;
  // Pages 2 and 3 cover 0x200 to 0x3FF, so this cell receives data[0x305 - 0x200], that is
  // data[0x105], and keeps it with its lowest bit flipped.
  config.LargeWeakCell = 0x305;
  Attach(ITC18_ITCBase, config);
  const std::vector<uint8_t> data = Pattern(512, 3);
  char error[80];
  EXPECT_FALSE(WritePagesToEEPROM_OrluEEPROM(2, data.data(), 512, SelectLarge, 1, 16, 8, error,
                                             79));
  EXPECT_EQ(Error_OrluEEPROM, 5);
  EXPECT_STREQ(error, "Content read back is NOT equal to the written one.");
  std::vector<uint8_t> large = device_->LargeContents();
  EXPECT_EQ(large[0x305], data[0x105] ^ 1);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x105, large.begin() + 0x200));
  // The cells just before and just after the two pages must still be blank.
  EXPECT_EQ(large[0x1FF], 0xFF);
  EXPECT_EQ(large[0x400], 0xFF);

  // Data-out stuck low: the small EEPROM never reports ready.
  device_->SetSmallContents(0, {'o', 'k', 0});
  device_->SetDataOutStuckLow(true);
  const double start = clock_.NowNs() * 1e-9;
  EXPECT_FALSE(WriteStringToEEPROM_OrluEEPROM("new", 3, SelectSmall, true, true, 1, 16, 8));
  EXPECT_EQ(Error_OrluEEPROM, 1);
  const double waited = clock_.NowNs() * 1e-9 - start;
  EXPECT_GE(waited, 0.1);
  // The upper bound shows that the time-out is waited for once: a second wait of 0.1 s or more
  // would reach 0.2 s.
  EXPECT_LT(waited, 0.2);
  device_->SetDataOutStuckLow(false);
  // Only the first byte was written before the write stopped; the rest is as it was.
  EXPECT_EQ(device_->SmallContents()[1], 'k');

  // The interface closed: nothing moves, the error text gives the code.
  Close_ITC();
  EXPECT_FALSE(WritePagesToEEPROM_OrluEEPROM(0, data.data(), 256, SelectLarge, 1, 16, 8, error,
                                             79));
  EXPECT_STREQ(error, "Writing to EEPROM.failed, error: 3");
  uint8_t back[256];
  EXPECT_FALSE(ReadPagesFromEEPROM_OrluEEPROM(0, back, 256, SelectLarge, 1, 16, 8, error, 79));
  EXPECT_STREQ(error, "Reading from EEPROM failed, error: 3");
  // Compared with the copy taken after the weak-cell write, so neither the small chip's failure
  // nor the closed interface changed the large one.
  EXPECT_EQ(device_->LargeContents(), large);
}

TEST_F(OrluEEPROMTest, ChipEraseClearsEverything) {
  Attach(ITC1600_ITCBase);
  // Blank cells read 0xFF, so without these bytes the count below would hold even if nothing had
  // been erased.
  device_->SetLargeContents(0x1234, {1, 2, 3});
  ASSERT_TRUE(ChipErase_OrluEEPROM(SelectLarge, 1, 16, 8));
  const std::vector<uint8_t> large = device_->LargeContents();
  EXPECT_EQ(std::count(large.begin(), large.end(), 0xFF), ptrdiff_t(large.size()));
}

}  // namespace
