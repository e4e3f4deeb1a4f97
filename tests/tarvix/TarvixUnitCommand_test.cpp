/*
 * Drives the unit's command layer against a simulated unit and checks both the results and the
 * bytes sent. Commands become block transfers at fixed addresses of the unit's data file, and the
 * simulator records them so that tests can inspect sizes, order and content. The status object
 * carries the sequence, the device information and the EEPROM lock from one call to the next. A
 * manual clock decides how many frames a continuous run has produced. Some tests also read back
 * the HTML log that the shared context writes.
 */
#include "TarvixUnitCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceInformation.h"
#include "SimTarvixUnit.h"
#include "TarvixDataLogger.h"
#include "TarvixUnitStatus.h"
#include "TempDir.h"

namespace {

using qm::platform::ManualSimClock;
using qm::platform::SimTarvixConfig;
using qm::platform::SimTarvixUnit;

// Connects a started simulator, an open command object and a fresh status for each test. The
// command object keeps a pointer to context and the unit uses clock, so both must outlive their
// users.
class UnitCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    SimTarvixConfig c;
    c.VolumePath = dir.path() + "/Orlu Tarvix 1";
    unit = std::make_unique<SimTarvixUnit>(c, &clock);
    ASSERT_TRUE(unit->Start());
    command = std::make_unique<TarvixUnitCommand>(&context);
    ASSERT_EQ(command->Open(unit->DataFilePath().c_str()), 0);
  }
  // The command object goes first because it uses the context and the unit's file; the log is
  // closed next, and the simulator is removed last.
  void TearDown() override {
    command.reset();
    context.data_logger.Close();
    unit.reset();
  }
  // Writes of the command file at address, in order.
  std::vector<int64_t> WriteSizes(int64_t address) {
    std::vector<int64_t> sizes;
    for (const auto& t : unit->Transfers())
      if (t.Write && t.Address == address) sizes.push_back(t.Size);
    return sizes;
  }
  // Returns the path so that a test can read the log after closing the logger. Logging has to be
  // enabled in addition to opening the file.
  std::string OpenLog() {
    const std::string path = dir.file("log.html");
    EXPECT_EQ(context.data_logger.Open(path.c_str()), 0);
    context.EnableLogging();
    return path;
  }
  // The four lists describe one sequence entry per position and must have the same length, as only
  // in1 supplies the count. Channels are numbered from 1, and 0 means none: {1}, {2}, {1}, {0}
  // selects ADC0, ADC1 and DAC0. The interval counts steps of 5 us.
  void SetupSequence(const std::vector<int32_t>& in1, const std::vector<int32_t>& in2,
                     const std::vector<int32_t>& out1, const std::vector<int32_t>& out2,
                     int32_t interval) {
    ASSERT_EQ(status.SetupAcquisition(int32_t(in1.size()), in1.data(), in2.data(), out1.data(),
                                      out2.data(), interval, 0),
              0);
  }

  qm::test::TempDir dir;
  ManualSimClock clock;
  std::unique_ptr<SimTarvixUnit> unit;
  TarvixGlobalContext context;
  std::unique_ptr<TarvixUnitCommand> command;
  TarvixUnitStatus status;
};

TEST_F(UnitCommand, ControlWriteBlocks) {
  // The channel goes above the 12-bit value and the high byte is sent first: channel 1 with 0xABC
  // gives 0x1ABC, stored as 1A BC. The rest of the 4096-byte block is padding.
  ASSERT_EQ(command->ControlWrite(&status, 1, 0xABC), 0);
  std::vector<uint8_t> b = unit->LastWrite(0xE00000);
  ASSERT_EQ(b.size(), 4096u);
  EXPECT_EQ(b[0], 0x1A);
  EXPECT_EQ(b[1], 0xBC);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x00);
  ASSERT_EQ(command->ControlWrite(&status, 0, 4095), 0);
  b = unit->LastWrite(0xE00000);
  EXPECT_EQ(b[0], 0x0F);
  EXPECT_EQ(b[1], 0xFF);
  // A refused channel must not cause a transfer, so the count is taken before the call and
  // compared after it.
  const size_t before = unit->Transfers().size();
  EXPECT_EQ(command->ControlWrite(&status, 2, 100), 22);
  EXPECT_EQ(unit->Transfers().size(), before);
  auto writes = unit->ControlWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Channel, 1);
  EXPECT_EQ(writes[0].Value, 0xABC);
  // The scale is 819.2 steps per volt, so 4095 is just under 5 V.
  EXPECT_NEAR(writes[1].Volts, 4095 / 819.2, 1e-9);
}

TEST_F(UnitCommand, DataLogShowsAControlWrite) {
  const std::string path = OpenLog();
  std::strcpy(status.device_serial_number, "000101000300010");
  ASSERT_EQ(command->ControlWrite(&status, 1, 2048), 0);
  EXPECT_EQ(command->ControlWrite(&status, 3, 1), 22);  // refused: nothing logged
  // Closing the logger comes before reading, and it completes the document with the end tags
  // checked below.
  context.data_logger.Close();
  const std::string log = qm::test::ReadFileBytes(path);
  EXPECT_EQ(log.rfind("<html><head><title>Tarvix data log</title></head><body>\n", 0), 0u);
  EXPECT_NE(log.find("<p>Device 000101000300010 unit 0 Control write: value 6144</p><ul>\n"
                     "<li>Channel 1</li>\n<li>Data 2048 <em>potential  2.500V</em></li></ul>\n"),
            std::string::npos);
  // The second search starts just behind the first hit, so finding nothing proves there was a
  // single record.
  EXPECT_EQ(log.find("Control write", log.find("Control write") + 1), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 14), "</body></html>");
}

TEST_F(UnitCommand, VavarWriteLengths) {
  SetupSequence({0}, {0}, {1}, {2}, 2);  // two output samples per frame
  // The block holds a 512-byte header followed by the output samples. A write without frames sends
  // the header alone; otherwise header and data are rounded up to a multiple of 4096. With 4 bytes
  // per frame, 100 frames need 912 bytes and take 4096, while 2000 frames need 8512 and take
  // 12288.
  std::vector<uint8_t> block(512 + 12288, 0);
  ASSERT_EQ(command->Vavar(&status, 0, block.data(), 0, nullptr), 0);
  ASSERT_EQ(command->Vavar(&status, 100, block.data(), 0, nullptr), 0);
  ASSERT_EQ(command->Vavar(&status, 2000, block.data(), 0, nullptr), 0);
  EXPECT_EQ(WriteSizes(0x200000), (std::vector<int64_t>{512, 4096, 12288}));
  // Header: write size, frame count, control register.
  const std::vector<uint8_t> h = unit->LastWrite(0x200000);
  EXPECT_EQ(h[4] | (h[5] << 8), 8000);
  EXPECT_EQ(h[26] | (h[27] << 8), 2000);
  EXPECT_EQ(h[34], status.control_register);
  // The eight sequence words are stored in reverse order from byte 10 to byte 25. Word 8 is unused
  // here and holds the terminator 0xFFFF.
  EXPECT_EQ(h[24] | (h[25] << 8), status.sequence_words[0]);  // word 1 last
  EXPECT_EQ(h[10] | (h[11] << 8), 0xFFFF);                     // word 8 first
}

TEST_F(UnitCommand, VavarLoopsOutputBackToInput) {
  // Entry: ADC0 and ADC1 in, DAC0 and DAC1 out; the unit loops DAC k to ADC k.
  SetupSequence({1}, {2}, {1}, {2}, 1);
  const int frames = 10;
  // Output samples start behind the header and are interleaved, DAC0 then DAC1, with 4 bytes per
  // frame. Ten frames need 552 bytes, which round up to the single 4096-byte write expected below.
  std::vector<uint8_t> block(512 + 4096, 0);
  for (int f = 0; f < frames; ++f) {
    const int16_t a = int16_t(100 * f), b = int16_t(-7 * f);
    std::memcpy(&block[512 + 4 * f], &a, 2);
    std::memcpy(&block[512 + 4 * f + 2], &b, 2);
  }
  // Filled with 0xEE so that a buffer the read never touched cannot pass for the looped-back
  // samples.
  std::vector<uint8_t> input(4096, 0xEE);
  ASSERT_EQ(command->Vavar(&status, frames, block.data(), frames, input.data()), 0);
  EXPECT_EQ(WriteSizes(0x200000), (std::vector<int64_t>{4096}));
  for (int f = 0; f < frames; ++f) {
    int16_t a, b;
    std::memcpy(&a, &input[4 * f], 2);
    std::memcpy(&b, &input[4 * f + 2], 2);
    EXPECT_EQ(a, 100 * f);
    EXPECT_EQ(b, -7 * f);
  }
}

TEST_F(UnitCommand, FailedVavarWriteReadsNothing) {
  SetupSequence({1}, {0}, {1}, {0}, 1);
  std::vector<uint8_t> block(4096, 0), input(4096);
  unit->SetFailWrites(true);
  // The write comes first, and its error 18 ends the command. Reading anyway would deliver input
  // that belongs to no valid acquisition.
  EXPECT_EQ(command->Vavar(&status, 1, block.data(), 1, input.data()), 18);
  for (const auto& t : unit->Transfers()) EXPECT_TRUE(t.Write);
}

TEST_F(UnitCommand, SecondOpenOfTheUnitFileIsRefused) {
  TarvixFile second;
  // The command object still holds the file, which gives error 6. After its Close the same object
  // can open the file, while a path that does not exist gives 5.
  EXPECT_EQ(second.Open(unit->DataFilePath().c_str()), 6);
  EXPECT_FALSE(second.IsOpen());
  command->Close();
  EXPECT_EQ(second.Open(unit->DataFilePath().c_str()), 0);
  EXPECT_TRUE(second.IsFileName(unit->DataFilePath().c_str()));
  TarvixFile missing;
  EXPECT_EQ(missing.Open(dir.file("none").c_str()), 5);
}

TEST_F(UnitCommand, ShortAndFailedTransfers) {
  uint8_t b[4096] = {};
  // A transfer that moves fewer bytes than requested has its own code for each direction, 19 for
  // reads and 20 for writes. A transfer that fails outright gives 18.
  unit->SetShortTransfers(true);
  EXPECT_EQ(command->file.Read(0x800000, 4096, b), 19);
  EXPECT_EQ(command->file.Write(0x1000000, 4096, b), 20);
  unit->SetShortTransfers(false);
  unit->SetFailReads(true);
  EXPECT_EQ(command->file.Read(0x800000, 4096, b), 18);
}

TEST_F(UnitCommand, RefusedOpenGivesUnitInaccessible) {
  command->Close();
  unit->SetRefuseOpen(true);
  // Both causes are reported as 8 at this level, although TarvixFile itself returns 5 for a
  // missing file.
  EXPECT_EQ(command->Open(unit->DataFilePath().c_str()), 8);
  EXPECT_EQ(command->Open(dir.file("none").c_str()), 8);
}

TEST_F(UnitCommand, SignatureAndDeviceInformation) {
  // This call must come first: it stores the location and length of the device information in
  // status, and SignatureRead uses them to find the record in the EEPROM.
  ASSERT_EQ(command->CommandSignatureRead(&status), 0);
  EXPECT_EQ(status.status_code, 0);
  EXPECT_EQ(status.device_information_location, 0x3E00);
  EXPECT_EQ(status.device_information_length, 512);
  EXPECT_EQ(status.timer_unit, 5);
  ASSERT_EQ(command->SignatureRead(&status), 0);
  EXPECT_EQ(status.status_code, 0);
  EXPECT_STREQ(status.unit_serial_number, "000101000300010");
  EXPECT_STREQ(status.description, "ORLU Tarvix");
  EXPECT_EQ(status.input_fifo_size, 262136);
  EXPECT_DOUBLE_EQ(status.output_calibration_scale[4], 0.0003125);

  // A wrong signature is not a transfer error. The call returns 0 and reports the problem as
  // status_code 2, so a caller has to look at both.
  unit->SetBadSignature(true);
  TarvixUnitStatus other;
  EXPECT_EQ(command->CommandSignatureRead(&other), 0);
  EXPECT_EQ(other.status_code, 2);
  const size_t before = unit->Transfers().size();
  EXPECT_EQ(command->SignatureRead(&other), 0);  // no location: the EEPROM is left alone
  EXPECT_EQ(other.status_code, 2);
  EXPECT_EQ(unit->Transfers().size(), before);

  unit->SetBadSignature(false);
  // When the transfer itself fails, the error is returned and status_code becomes 1.
  unit->SetFailReads(true);
  EXPECT_EQ(command->CommandSignatureRead(&other), 18);
  EXPECT_EQ(other.status_code, 1);
}

TEST_F(UnitCommand, DeviceInformationLocationAndLengthAreRounded) {
  // The location 0x47 is lowered to 0x40 and the length 1000 is reduced to 512.
  status.device_information_location = 0x47;
  status.device_information_length = 1000;
  ASSERT_EQ(command->SignatureRead(&status), 0);
  // Only the number of entries matters, one for each window address sent; the stored zeros are not
  // used.
  std::vector<int64_t> addresses;
  for (const auto& b : unit->Transfers())
    if (b.Write && b.Address == 0x1200000) addresses.push_back(0);
  EXPECT_EQ(addresses.size(), 8u);                    // 512 bytes in 64-byte windows
  // Bytes 4 and 5 carry the window's EEPROM address, low byte first. The eighth window starts at
  // 0x40 + 448 = 0x200.
  const std::vector<uint8_t> last = unit->LastWrite(0x1200000);
  EXPECT_EQ(last[4] | (last[5] << 8), 0x40 + 7 * 64);  // starts at 0x40
}

TEST_F(UnitCommand, EepromReadWalksWindows) {
  uint8_t data[128];
  // The EEPROM is read through 64-byte windows: each one is selected by a write to 0x1200000 and
  // then read at 0x600000. The 128 bytes from 64 on take the windows at 64 and 128.
  ASSERT_EQ(command->EEPROMRead(&status, 64, 128, data), 0);
  const std::vector<uint8_t> ee = unit->Eeprom();
  EXPECT_EQ(std::memcmp(data, &ee[64], 128), 0);
  int windows = 0;
  for (const auto& t : unit->Transfers())
    if (!t.Write && t.Address == 0x600000) ++windows;
  EXPECT_EQ(windows, 2);
  const std::vector<uint8_t> last = unit->LastWrite(0x1200000);
  EXPECT_EQ(last[4] | (last[5] << 8), 128);
  EXPECT_EQ(last[0], 0);  // no FIFO data size before an EEPROM window
}

TEST_F(UnitCommand, DeviceInformationWrittenReadBackAndChecked) {
  // Build a record as the service tools would, write it to the unit, read it back.
  DeviceInformation r{};
  qm::TextToSerialDescriptor("000202010400071", r.unit_serial_number);
  std::strcpy(r.device_serial_number, "000202010400071");
  std::strcpy(r.description, "ORLU Tarvix");
  r.model = 1;
  r.unit_count = 2;
  r.input_fifo_size = r.output_fifo_size = 262136;
  r.sequence_counter_delay = 2;
  r.input_calibration_scale[0] = 0.00031;
  std::memcpy(r.EEPROM_version, "v03", 4);
  // The checksum covers the other fields, so it is computed after they have been filled in and
  // before the record is encoded.
  r.EEPROM_CRC = qm::DeviceInformationChecksum(r);
  uint8_t out[512];
  qm::EncodeDeviceInformation(r, out);

  // The return value is 0 even though the locked EEPROM keeps its content. Success here means that
  // the transfers went through, so only reading back shows whether the data was stored.
  ASSERT_EQ(command->EEPROMWrite(&status, 0x3E00, 512, out), 0);  // locked: no effect
  std::vector<uint8_t> ee = unit->Eeprom();
  EXPECT_NE(std::memcmp(&ee[0x3E00], out, 512), 0);
  // The lock is opened for this one write and closed again straight after it.
  status.SetupUnlock(true);
  ASSERT_EQ(command->EEPROMWrite(&status, 0x3E00, 512, out), 0);
  status.SetupUnlock(false);

  uint8_t in[512];
  ASSERT_EQ(command->EEPROMRead(&status, 0x3E00, 512, in), 0);
  DeviceInformation back{};
  ASSERT_TRUE(qm::DecodeDeviceInformation(in, 512, back));
  EXPECT_EQ(qm::CheckDeviceInformation(back), nullptr);
  EXPECT_EQ(back.unit_count, 2);
  EXPECT_DOUBLE_EQ(back.input_calibration_scale[0], 0.00031);

  // Decoding still succeeds, as it does not look at the checksum. The flipped bit changes the byte
  // sum by one, and CheckDeviceInformation reports it.
  in[200] ^= 0x01;  // one flipped bit of a calibration offset
  ASSERT_TRUE(qm::DecodeDeviceInformation(in, 512, back));
  EXPECT_STREQ(qm::CheckDeviceInformation(back), "EEPROM_CRC");

  // The driver reads the same record at open.
  ASSERT_EQ(command->CommandSignatureRead(&status), 0);
  ASSERT_EQ(command->SignatureRead(&status), 0);
  EXPECT_EQ(status.status_code, 0);
  EXPECT_EQ(status.unit_count, 2);
}

TEST_F(UnitCommand, ContinuousRunDeliversLoopedBackFrames) {
  SetupSequence({1}, {0}, {1}, {0}, 4);  // one frame each 4 steps of 5 us
  status.input_fifo_size = status.output_fifo_size = 262136;
  // Reset and initialisation come before the output is filled, and the start comes last, so the
  // first frames already find data waiting.
  ASSERT_EQ(command->AcquisitionReset(&status), 0);
  ASSERT_EQ(command->ContinuousInitialize(&status), 0);
  // Pre-fill 100 output frames: 0, 1, 2, ...
  std::vector<uint8_t> out(4096, 0);
  for (int f = 0; f < 100; ++f) {
    const int16_t v = int16_t(f);
    std::memcpy(&out[2 * f], &v, 2);
  }
  // The size of each FIFO transfer is announced in a separate command beforehand. It is the 200
  // bytes that count, 100 frames of one sample; the transfer itself is a whole block of 4096.
  ASSERT_EQ(command->SetDataTransferSize(&status, 200, 0), 0);
  ASSERT_EQ(command->FIFOWrite(&status, 200, 4096, out.data()), 0);
  ASSERT_EQ(command->ContinuousStart(&status), 0);
  // The clock counts nanoseconds. Time passes only through such calls, which makes the frame count
  // exact.
  clock.Advance(50 * 20000);  // 50 frames of 20 us

  uint64_t count = 0;
  int32_t bits = 0, clip = 0;
  ASSERT_EQ(command->ContinuousStatus(&status, &count, &bits, &clip), 0);
  EXPECT_EQ(count, 50u);
  // Bit 0x04 is set while the acquisition runs and is clear after the stop. Bit 0x01 appears below
  // once the output has run empty.
  EXPECT_EQ(bits & 0x04, 0x04);
  EXPECT_EQ(bits & 0x03, 0);
  EXPECT_EQ(unit->InputFifoSamples(), 48);  // the counter runs 2 frames ahead of the input

  std::vector<uint8_t> in(4096, 0);
  // The 48 input frames of one sample make 96 bytes.
  ASSERT_EQ(command->SetDataTransferSize(&status, 96, 0), 0);
  ASSERT_EQ(command->FIFORead(&status, 96, 4096, in.data()), 0);
  for (int f = 0; f < 48; ++f) {
    int16_t v;
    std::memcpy(&v, &in[2 * f], 2);
    EXPECT_EQ(v, f);
  }
  // The count reaches 50 + 60 = 110 although only 100 frames were supplied, so frames are still
  // counted after the output has run empty.
  clock.Advance(60 * 20000);  // past the 100 frames fed: the output runs empty
  ASSERT_EQ(command->ContinuousStatus(&status, &count, &bits, &clip), 0);
  EXPECT_EQ(count, 110u);
  EXPECT_EQ(bits & 0x01, 0x01);
  ASSERT_EQ(command->ContinuousStop(&status), 0);
  ASSERT_EQ(command->ContinuousStatus(&status, &count, &bits, &clip), 0);
  EXPECT_EQ(bits & 0x04, 0);
}

TEST_F(UnitCommand, ContinuousStatusOf513Frames) {
  SetupSequence({1}, {0}, {0}, {0}, 1);
  ASSERT_EQ(command->ContinuousInitialize(&status), 0);
  ASSERT_EQ(command->ContinuousStart(&status), 0);
  // 513 is 0x0201, whose two low bytes differ, so a swapped byte order would be noticed. With
  // interval 1 each frame takes 5000 ns.
  clock.Advance(513 * 5000);
  // Reading the raw block first does not disturb the second query, since the clock stands still
  // between the two.
  uint8_t raw[4096];
  ASSERT_EQ(command->file.Read(0xA00000, 4096, raw), 0);
  EXPECT_EQ(raw[0], 0x01);
  EXPECT_EQ(raw[1], 0x02);
  uint64_t count = 0;
  int32_t bits = 0, clip = 0;
  ASSERT_EQ(command->ContinuousStatus(&status, &count, &bits, &clip), 0);
  EXPECT_EQ(count, 513u);
}

TEST_F(UnitCommand, PortEAndDelay) {
  const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  ASSERT_EQ(command->PortEWrite(&status, 20, bytes), 0);
  uint8_t back[20] = {};
  ASSERT_EQ(command->PortERead(&status, 20, back), 0);
  EXPECT_EQ(std::memcmp(bytes, back, 20), 0);
  clock.SetAutoStep(1000);
  ASSERT_EQ(command->Delay(&status, 0), 0);
  // A delay of 0 is still sent to the unit, with the value in the first byte of the block.
  EXPECT_EQ(unit->LastWrite(0x1000000)[0], 0);
  ASSERT_EQ(command->Delay(&status, 40), 0);
  EXPECT_EQ(unit->LastWrite(0x1000000)[0], 40);
}

TEST_F(UnitCommand, LogRecordsOfTheOtherCommands) {
  const std::string path = OpenLog();
  SetupSequence({1}, {2}, {1}, {0}, 1);
  // The two initialisations differ in the frame interval and control register, so the log must
  // contain a record for each. Interval 0 is written as "no delay" instead of a time.
  status.frame_interval = 1;
  ASSERT_EQ(command->ContinuousInitialize(&status), 0);
  status.frame_interval = 0;
  // 0x22 has bits 1 and 5 set, and the log names both.
  status.control_register = 0x22;
  ASSERT_EQ(command->ContinuousInitialize(&status), 0);
  // Twenty bytes spill into a second table row. It is labelled with the offset 10 in hexadecimal,
  // shows 10, 11, 12 and ff, and is filled up with empty cells.
  const uint8_t bytes[20] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xFF};
  ASSERT_EQ(command->PortEWrite(&status, 20, bytes), 0);
  // Failing reads make the status query return 18, which the log must show as an error record.
  unit->SetFailReads(true);
  uint64_t count;
  int32_t bits, clip;
  EXPECT_EQ(command->ContinuousStatus(&status, &count, &bits, &clip), 18);
  context.data_logger.Close();
  const std::string log = qm::test::ReadFileBytes(path);
  EXPECT_NE(log.find("<li>Frame interval 1 <em>    0.000ms</em></li>\n"), std::string::npos);
  EXPECT_NE(log.find("<li>Frame interval 0 <em>no delay</em></li>\n"), std::string::npos);
  EXPECT_NE(log.find("<li>Sequence entry 1 value 7024<em> ADC0 (chip 0) ADC1 (chip 1) DAC0</em></li>\n"),
            std::string::npos);
  EXPECT_NE(log.find("<li>Sequence entry 2 value 0xffff <em>terminate</em></li>\n"),
            std::string::npos);
  EXPECT_NE(log.find("<li>Control register 0x22</li>\n bit 1 <em>Start acquisition internal "
                     "trigger</em> bit 5 <em>ADC7 from main board multiplexer</em>"),
            std::string::npos);
  EXPECT_NE(log.find("Port E write transfer size 20 bytes</p>\n"), std::string::npos);
  EXPECT_NE(log.find("<tr><td>10</td><td>10</td><td>11</td><td>12</td><td>ff</td>"
                     "<td></td><td></td><td></td><td></td><td></td><td></td><td></td><td></td>"
                     "<td></td><td></td><td></td><td></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(log.find("<strong>error 18 </strong> Recording status</p>"), std::string::npos);
}

}  // namespace
