// Build/Common/Tarvix/Driver/TarvixDataLogger.cpp
#include "TarvixDataLogger.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "FileCalls.h"
#include "TarvixUnitStatus.h"

namespace {

namespace pf = qm::platform;

// One record's text, written to the file in one piece when it is complete.
using LogText = std::string;

// The format attribute lets the compiler check the values against the format string; parameters
// count from 1, so the format is number 2 and the values start at 3.
void Print(LogText* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends formatted text of whatever length to the record by formatting twice: the first pass only
// measures, the second writes into space grown to fit. A format that yields no characters, or
// fails with a negative count, leaves the record as it was.
void Print(LogText* f, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, and a va_list cannot be walked a second time, so the writing
  // pass needs its own copy, taken before the first is read.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = f->size();
    // vsnprintf also writes a terminating zero, so the string grows by n + 1 and is cut back by
    // one afterwards. With 10 characters held and n = 5 it grows to 16 and ends at 15; without the
    // cut a zero byte would land in the log.
    f->resize(at + size_t(n) + 1);
    std::vsnprintf(f->data() + at, size_t(n) + 1, format, again);
    f->resize(at + size_t(n));
  }
  // The copy needs its own va_end, and it stands outside the branch so that it also runs when
  // nothing was written.
  va_end(again);
}

// The text goes in as it stands, so a percent sign in it has no special meaning, unlike in Print.
void Puts(const char* text, LogText* f) {
  f->append(text);
}

void WriteOut(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so each turn sends what is left from done on: if 60
    // of 100 bytes were taken, the next call gets the last 40.
    const ssize_t n = pf::WriteFile(fd, text.data() + done, text.size() - done);
    if (n <= 0) return; // the log is an aid: a failed write loses the record, nothing else
    done += size_t(n);
  }
}

// Puts a little-endian value together byte by byte, so neither the host's byte order nor the
// alignment of p matters: 10 27 00 00 gives 0x2710, or 10000. Each byte is widened to unsigned
// before its shift, as a top byte of 0x80 or more would not fit a signed int.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// Shows the raw register first and then a name for each bit that is set, lowest first: 0x12 lists
// bits 1 and 4.
void ControlRegister(LogText* f, int32_t reg) {
  static const char* const kBits[8] = {
      " bit 0 <em>Master reset</em>",
      " bit 1 <em>Start acquisition internal trigger</em>",
      " bit 2 <em>Start acquisition external trigger</em>",
      " bit 3 <em>External trigger reset</em>",
      " bit 4 <em>Enable sampling interval counter</em>",
      " bit 5 <em>ADC7 from main board multiplexer</em>",
      " bit 6 <em>Stop acquisition</em>",
      " bit 7 <em>FIFO reset</em>"};
  Print(f, "<li>Control register 0x%02x</li>\n", reg);
  for (int b = 0; b < 8; ++b)
    if (reg & (1 << b)) Puts(kBits[b], f);
}

// A three-bit code names a channel only when its top bit is set: 4 to 7 pick names 0 to 3, while 0
// to 3 give empty text, so that chip adds nothing to the line.
const char* ChipPart(int32_t code, const char* const names[4]) {
  return code >= 4 && code <= 7 ? names[code - 4] : "";
}

// Codes 0 to 6 pick a name, 7 prints nothing and 8 to 15 are marked undefined. The code comes from
// a four-bit field and so cannot be negative, which the table index relies on.
const char* OutputPart(int32_t code) {
  static const char* const kNames[7] = {" DAC0", " DAC1", " DAC2", " DAC3", " DAC4",
                                        " User digital output", " Vantor digital output"};
  if (code <= 6) return kNames[code];
  if (code == 7) return "";
  return " <strong>DAC undefined</strong> ";
}

void SequenceEntry(LogText* f, int32_t i, uint32_t v) {
  static const char* const kChip0[4] = {" ADC0 (chip 0)", " ADC2 (chip 0)", " ADC4 (chip 0)",
                                        " ADC6 (chip 0)"};
  static const char* const kChip1[4] = {" ADC1 (chip 1)", " ADC3 (chip 1)", " ADC5 (chip 1)",
                                        " ADC7 (chip 1)"};
  // The end mark has to be tested before the fields are split: decoded as an ordinary entry,
  // 0xFFFF would print a channel on both chips, both digital inputs and two undefined outputs.
  if (v == 0xFFFF) {
    Print(f, "<li>Sequence entry %d value 0x%04x <em>terminate</em></li>\n", i, v);
    return;
  }
  // From the low end an entry holds three bits for each chip, one bit for each digital input and
  // four bits for each of two outputs. 0x716C splits into 4 (ADC0), 5 (ADC3), user digital input
  // set, the other clear, output 1 (DAC1) and output 7 (nothing).
  Print(f, "<li>Sequence entry %d value %04x<em>%s%s%s%s%s%s</em></li>\n", i, v,
        ChipPart(int32_t(v & 7), kChip0), ChipPart(int32_t((v >> 3) & 7), kChip1),
        (v & 0x40) ? " User digital input" : "", (v & 0x80) ? " Vantor digital input" : "",
        OutputPart(int32_t((v >> 8) & 15)), OutputPart(int32_t((v >> 12) & 15)));
}

// Writes the bytes in hexadecimal, with each row led by the hexadecimal position of its first
// byte. 20 bytes in 16 columns give rows 0 and 10, the second with four values and twelve empty
// cells. A count of 0 leaves just the heading; columns must be above 0, or row would not advance.
void ByteTable(LogText* f, int32_t columns, int32_t count, const uint8_t* data) {
  Puts("<table border=\"no\"><thead><tr><td>Position</td>", f);
  for (int32_t c = 0; c < columns; ++c)
    Print(f, "<td>%1x</td>", c);
  Puts("</tr></thead>\n<tbody>\n", f);
  for (int32_t row = 0; row < count; row += columns) {
    Print(f, "<tr><td>%x</td>", row);
    for (int32_t c = 0; c < columns; ++c) {
      // Keeps the read inside count while the last row still gets its full number of cells.
      if (row + c < count)
        Print(f, "<td>%x</td>", data[row + c]);
      else
        Puts("<td></td>", f);
    }
    Puts("</tr>\n", f);
  }
  Puts("</tbody></table>\n", f);
}

// The names table is indexed by bit number and needs all eight entries, since an unexpected bit is
// printed too. A value of 0x05 names bits 0 and 2.
void StatusBits(LogText* f, const char* title, int32_t value, const char* const names[8]) {
  Print(f, "<li>%s 0x%02x", title, value);
  for (int b = 0; b < 8; ++b)
    if (value & (1 << b)) Print(f, " bit %d <em>%s</em>", b, names[b]);
  Puts("</li>\n", f);
}

void FrameSize(LogText* f, const char* what, int32_t size, int32_t frameSamples) {
  // A sample takes two bytes, so 4096 bytes at 4 samples a frame are 2048 samples and 512 frames;
  // a partial frame is dropped by the integer division. The test on frameSamples also keeps that
  // division from dividing by zero.
  if (size > 0 && frameSamples > 0)
    Print(f, "<li>%s size %d bytes <em>%d samples %d frames (at %d samples/frame)</em></li>\n",
          what, size, size / 2, size / 2 / frameSamples, frameSamples);
  else
    Print(f, "<li>%s size %d bytes</li>\n", what, size);
}

// The rest of a data transfer record, `direction` "input" or "output".
void DataTransfer(LogText* f, const char* direction, int32_t transfer_bytes, int32_t sample_bytes,
                  int32_t frameSamples) {
  // Samples and frames are worked out from sample_bytes, not from the transfer size: a 512 byte
  // transfer with 400 sample bytes at 4 samples a frame reports 200 samples and 50 frames.
  if (sample_bytes > 0 && frameSamples > 0)
    Print(f,
          "Data %s transfer size %d bytes %s %d bytes <em>%d samples %d "
          "frames</em></p>\n",
          direction, transfer_bytes, direction, sample_bytes, sample_bytes / 2,
          sample_bytes / 2 / frameSamples);
  else
    Print(f, "Data %s transfer size %d bytes %s %d bytes</p>\n", direction, transfer_bytes,
          direction, sample_bytes);
}

}  // namespace

TarvixStatus TarvixDataLogger::Open(const char* path) {
  assert(path != nullptr && path[0] != 0 && "path");
  // Ends a log that is still open, so that it gets its closing tags and its descriptor is not lost
  // when file is overwritten below.
  Close();
  file = pf::OpenFile(path, pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate | pf::kOpenAppend);
  // file stays negative here, so IsOpen is false and the record writers return without doing
  // anything.
  if (file < 0) return qm::tarvix::kLogNotCreated;
  WriteOut(file, "<html><head><title>Tarvix data log</title></head><body>\n");
  return 0;
}

void TarvixDataLogger::Close() {
  // Makes a repeated Close harmless; Open and the destructor both call it without checking first.
  if (file < 0) return;
  WriteOut(file, "</body></html>");
  pf::CloseFile(file);
  file = -1;
}

// Every record starts with the unit and, for a failed command, its status; it is written out
// at its end, in one piece, so that a crash loses nothing already logged.
#define TARVIX_RECORD_BEGIN                                                                        \
  assert(unit != nullptr && "unit_status");                                                        \
  if (file < 0) return;                                                                            \
  LogText text;                                                                                    \
  LogText* f = &text;                                                                              \
  Print(f, "<p>Device %s unit %d ", unit->device_serial_number, unit->unit_index);                 \
  if (status != 0) Print(f, "<strong>error %d </strong> ", status)

void TarvixDataLogger::ControlWrite(TarvixStatus status, const TarvixUnitStatus* unit,
                                    const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  // This word has its high byte first, the opposite of what U16 reads. The top four bits are the
  // channel and the low twelve the data: 28 00 gives channel 2 and data 2048, shown as 2048 / 4096
  // * 5 = 2.500 V.
  const int32_t word = (block[0] << 8) | block[1];
  Print(f, "Control write: value %d</p><ul>\n", word);
  Print(f, "<li>Channel %d</li>\n", word >> 12);
  Print(f, "<li>Data %d <em>potential %6.3fV</em></li></ul>\n", word & 0xFFF,
        (word & 0xFFF) / 4096.0 * 5.0);
  WriteOut(file, *f);
}

void TarvixDataLogger::RecordingControl(TarvixStatus status, const TarvixUnitStatus* unit,
                                        const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  const int32_t op = block[0];
  // Codes 0 and 3 are both shown as reset; the number printed beside the name tells them apart.
  const char* name = op == 0 || op == 3 ? "reset"
                     : op == 1          ? "start"
                     : op == 2          ? "stop"
                                        : "<strong>undefined</strong>";
  Puts("Recording control</p><ul>\n", f);
  Print(f, "<li>Operation code %d <em>%s</em></li>\n", op, name);
  ControlRegister(f, block[1]);
  Puts("</ul>\n", f);
  WriteOut(file, *f);
}

// The block is read at fixed offsets: read size at 0, write size at 4, frame interval at 8, eight
// sequence entries from 10 to 25, sequence count at 26 and control register at 34. A change to the
// command's layout must be matched here.
void TarvixDataLogger::RecordingSettings(TarvixStatus status, const TarvixUnitStatus* unit,
                                         const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  Puts("Recording settings</p><ul>\n", f);
  FrameSize(f, "Read", I32(block), unit->acquisition_input_frame_samples);
  FrameSize(f, "Write", I32(block + 4), unit->acquisition_output_frame_samples);
  const int32_t d = int32_t(U16(block + 8));
  // The interval is printed as one less than its count, in steps of 0.005 ms: 201 gives 1.000 ms.
  // Zero gets its own text, as the formula would turn negative.
  if (d > 0)
    Print(f, "<li>Frame interval %d <em>%9.3fms</em></li>\n", d, (d - 1) * 0.005);
  else
    Print(f, "<li>Frame interval %d <em>no delay</em></li>\n", d);
  Print(f, "<li>Sequence count %d</li>\n", I32(block + 26));
  ControlRegister(f, block[34]);
  // The entries lie in reverse order, with entry 1 at offset 24 and entry 8 at offset 10. All
  // eight are logged whatever the sequence count says.
  for (int32_t i = 1; i <= 8; ++i) SequenceEntry(f, i, U16(block + 26 - 2 * i));
  Print(f, "<li>Acquisition input frame samples %d</li>\n", unit->acquisition_input_frame_samples);
  Print(f, "<li>Acquisition output frame samples %d</li>\n",
        unit->acquisition_output_frame_samples);
  Puts("</ul>\n", f);
  WriteOut(file, *f);
}

void TarvixDataLogger::RecordingStatus(TarvixStatus status, const TarvixUnitStatus* unit,
                                       const uint8_t* block) {
  static const char* const kStatus[8] = {"Output FIFO underflow", "Input FIFO overflow",
                                         "Acquisition running",   "External trigger",
                                         "External sync trigger", "Undefined",
                                         "Undefined ",            "Undefined"};
  static const char* const kClip[8] = {"Board 1",   "Board 2",   "Board 3",    "Board 4",
                                       "Undefined", "Undefined", "Undefined ", "Undefined"};
  TARVIX_RECORD_BEGIN;
  uint64_t count = 0;
  // Starts at the highest byte so that the little-endian 64-bit count comes out right: each turn
  // shifts what is there and adds the next lower byte.
  for (int i = 7; i >= 0; --i) count = (count << 8) | block[i];
  Puts("Recording status</p><ul>\n", f);
  Print(f, "<li>Sequence %11.0f samples</li>\n", static_cast<double>(count));
  StatusBits(f, "Status", block[8], kStatus);
  StatusBits(f, "Clipping", block[9], kClip);
  Puts("</ul>\n", f);
  WriteOut(file, *f);
}

void TarvixDataLogger::DataTransferSize(TarvixStatus status, const TarvixUnitStatus* unit,
                                        const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  const int32_t size = I32(block);
  const int32_t samples = size / 2;
  Puts("Data transfer size</p><ul>\n", f);
  Print(f, "<li>Data size %d bytes <em>%d samples</em></li>\n", size, samples);
  // A unit without a frame size gets no line, which also avoids a division by zero. 600 samples
  // with 4 per input frame and 2 per output frame give 150 read frames and 300 write frames.
  if (unit->acquisition_input_frame_samples > 0)
    Print(f, "<li><em>%d read frames</em></li>\n", samples / unit->acquisition_input_frame_samples);
  if (unit->acquisition_output_frame_samples > 0)
    Print(f, "<li><em>%d write frames</em></li>\n",
          samples / unit->acquisition_output_frame_samples);
  const uint32_t address = U16(block + 4);
  Print(f, "<li>Data address %d bytes <em>0x%x</em></li>\n", address, address);
  Puts(block[6] != 0 ? "<li><em>unlocked</em></li>\n" : "<li><em>locked</em></li>\n", f);
  if (block[7] != 0) Puts("<li><em>port E enabled</em></li>\n", f);
  Puts("</ul>\n", f);
  WriteOut(file, *f);
}

void TarvixDataLogger::DataOutput(TarvixStatus status, const TarvixUnitStatus* unit,
                                  int32_t sample_bytes, int32_t transfer_bytes,
                                  const uint8_t* block) {
  (void)block;
  TARVIX_RECORD_BEGIN;
  // Records the sizes only, not the samples, and counts frames by the unit's output frame size;
  // DataInput does the same with the input frame size.
  DataTransfer(f, "output", transfer_bytes, sample_bytes, unit->acquisition_output_frame_samples);
  WriteOut(file, *f);
}

void TarvixDataLogger::DataInput(TarvixStatus status, const TarvixUnitStatus* unit,
                                 int32_t sample_bytes, int32_t transfer_bytes,
                                 const uint8_t* block) {
  (void)block;
  TARVIX_RECORD_BEGIN;
  DataTransfer(f, "input", transfer_bytes, sample_bytes, unit->acquisition_input_frame_samples);
  WriteOut(file, *f);
}

void TarvixDataLogger::EEPROMRead(TarvixStatus status, const TarvixUnitStatus* unit,
                                  const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  Puts("EEPROM read</p>\n", f);
  // The table covers a fixed 64 bytes in eight rows of eight, so block must hold at least that
  // many.
  ByteTable(f, 8, 64, block);
  WriteOut(file, *f);
}

void TarvixDataLogger::EEPROMWrite(TarvixStatus status, const TarvixUnitStatus* unit,
                                   const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  Puts("EEPROM write</p>\n", f);
  ByteTable(f, 8, 64, block);
  WriteOut(file, *f);
}

void TarvixDataLogger::PortEWrite(TarvixStatus status, const TarvixUnitStatus* unit,
                                  int32_t count, const uint8_t* data) {
  TARVIX_RECORD_BEGIN;
  Print(f, "Port E write transfer size %d bytes</p>\n", count);
  // The number of bytes comes from the caller, so data must hold count bytes; the table is sixteen
  // wide here.
  ByteTable(f, 16, count, data);
  WriteOut(file, *f);
}

void TarvixDataLogger::PortERead(TarvixStatus status, const TarvixUnitStatus* unit,
                                 int32_t count, const uint8_t* data) {
  TARVIX_RECORD_BEGIN;
  Print(f, "Port E read transfer size %d bytes</p>\n", count);
  ByteTable(f, 16, count, data);
  WriteOut(file, *f);
}

void TarvixDataLogger::CommandSignatureRead(TarvixStatus status, const TarvixUnitStatus* unit,
                                            const uint8_t* block) {
  TARVIX_RECORD_BEGIN;
  // The four signature bytes carry no terminator, so a fifth zero byte is added for printing them
  // as a string.
  char signature[5] = {char(block[0]), char(block[1]), char(block[2]), char(block[3]), 0};
  const uint32_t location = U16(block + 4), length = U16(block + 6);
  Puts("Command signature read</p><ul>\n", f);
  Print(f, "<li>Signature %s</li>\n", signature);
  Print(f, "<li>Device information location %d bytes <em>hexadecimal 0x%x</em></li>\n", location,
        location);
  Print(f, "<li>Device information length %d bytes <em>hexadecimal 0x%x</em></li>\n", length,
        length);
  Print(f, "<li>Timer unit %d microseconds</li>\n", U16(block + 8));
  Puts("</ul>\n", f);
  WriteOut(file, *f);
}

// The raw block is not used: the values come from the unit's status, so they must have been
// decoded into it before this call.
void TarvixDataLogger::SignatureRead(TarvixStatus status, const TarvixUnitStatus* unit,
                                     const uint8_t* block) {
  (void)block;
  // There is one more input row than ADC channels because ADC 7 has separate calibration for its
  // external and internal source. The order of the names must match the calibration arrays.
  static const char* const kInputs[9] = {"ADC 0", "ADC 1", "ADC 2",          "ADC 3",
                                         "ADC 4", "ADC 5", "ADC 6",          "ADC 7 external",
                                         "ADC 7 internal"};
  static const char* const kOutputs[5] = {"DAC 0", "DAC 1", "DAC 2", "DAC 3", "DAC 4"};
  TARVIX_RECORD_BEGIN;
  Puts("Signature read <em>decoded values from device EEPROM</em></p><ul>\n", f);
  Print(f, "<li>Unit serial number %s</li>\n", unit->unit_serial_number);
  Print(f, "<li>Device serial number %s</li>\n", unit->device_serial_number);
  Print(f, "<li>Device description %s</li>\n", unit->description);
  Print(f, "<li>Device model %d</li>\n", unit->model);
  Print(f, "<li>Device unit count %d</li>\n", unit->unit_count);
  Print(f, "<li>Device unit index %d</li>\n", unit->unit_index);
  Print(f, "<li>FIFO input samples %d <em>(%d K samples)</em></li>\n", unit->input_fifo_size,
        unit->input_fifo_size / 1024);
  Print(f, "<li>FIFO output samples %d <em>(%d K samples)</em></li>\n", unit->output_fifo_size,
        unit->output_fifo_size / 1024);
  Print(f, "<li>Sequence counter delay %d</li>\n", unit->sequence_counter_delay);
  Puts("</ul>\n", f);
  Puts("<table><thead><tr><td>Channel</td><td>Scale</td><td>Offset</td></tr></thead>", f);
  for (int i = 0; i < 9; ++i)
    Print(f, "<tr><td>%s</td><td>%g</td><td>%g</td></tr>\n", kInputs[i],
          unit->input_calibration_scale[i], unit->input_calibration_offset[i]);
  for (int i = 0; i < 5; ++i)
    Print(f, "<tr><td>%s</td><td>%g</td><td>%g</td></tr>\n", kOutputs[i],
          unit->output_calibration_scale[i], unit->output_calibration_offset[i]);
  Puts("</tbody></table>\n", f);
  WriteOut(file, *f);
}
