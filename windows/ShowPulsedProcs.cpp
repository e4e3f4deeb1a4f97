/*
 * Turns record values into text and assembles them in the shared line Work_ExpBase, which goes to
 * the data file, the paste buffer or the terminal. A decoder formats a value and passes it to
 * FillupAndConcat_ShowPulsedProcs, which checks the row's write flag, pads or labels the text and
 * sends the line off when it is complete. WorkLength_1 caches the length of that line, so it must
 * be synced after other code may have touched the buffer. The output switches and the flag group
 * are globals too; PushState_ShowPulsedProcs and PopState_ShowPulsedProcs bracket a temporary
 * change of them.
 */
#include "ShowPulsedProcs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "BufferText.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "Decode.h"
#include "SECMBase.h"
#include "Display.h"
#include "ExpBase.h"
#include "ModDialog.h"
#include "OnlineFit.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "ShowPulsed.h"
#include "ShowPulsedBase.h"
#include "SolFile.h"
#include "Solution.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "Tree.h"

namespace {

// The work line's length, kept so that a long table does not measure the line for every field.
size_t WorkLength_1 = 0;

// Length and terminator are reset together, because appending trusts the cached length while the
// writers read the buffer itself.
void Clear() {
  WorkLength_1 = 0;
  Work_ExpBase[0] = '\0';
}
// The work line may have been changed by another writer: measure it again.
void Sync() { WorkLength_1 = strnlen(Work_ExpBase, size_t(WorkHigh_ExpBase)); }

// Text that does not fit is cut without notice. The subtraction is unsigned, so WorkLength_1 must
// not exceed WorkHigh_ExpBase; Sync and this clipping both keep it in range. The terminator can
// land at index WorkHigh_ExpBase, so the buffer needs one byte more than that.
void Add(const char* text, size_t count) {
  count = std::min(count, size_t(WorkHigh_ExpBase) - WorkLength_1);
  std::memcpy(Work_ExpBase + WorkLength_1, text, count);
  WorkLength_1 += count;
  Work_ExpBase[WorkLength_1] = '\0';
}
void Add(const std::string& s) { Add(s.data(), s.size()); }
void AddBlanks(int32_t count) {
  static constexpr char kBlanks[] = "                                ";
  while (count > 0) {
    const int32_t n = std::min<int32_t>(count, int32_t(sizeof kBlanks) - 1);
    Add(kBlanks, size_t(n));
    count -= n;
  }
}

// Record texts may fill their array without a terminator, hence the bounded length.
std::string Field(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// File output wins when both switches are set, the same order the line writers use.
bool ToClip() { return !WriteToFile_ShowPulsedBase && WriteToClip_ShowPulsedBase; }

// The upper bound stops one short of the group's end because the entry after a write flag is its
// line feed flag. A true result therefore also makes reading pos + 1 valid.
bool FlagOn(int32_t pos) {
  return pos >= 0 && pos < kFlagGroupSize_ShowPulsedBase - 1 && FlagsPtr_ShowPulsedBase[pos] != 0;
}

}  // namespace

// ---- output state -------------------------------------------------------------------------------

void PushState_ShowPulsedProcs(SavedOutputState& saved) {
  // The marked switches are only saved here, not changed, so a caller may alter them freely until
  // PopState_ShowPulsedProcs puts them back.
  saved.flags = FlagsPtr_ShowPulsedBase;
  saved.minStringLength = MinStringLength_ShowPulsedBase;
  saved.writeToFile = WriteToFile_ShowPulsedBase;
  saved.writeToClip = WriteToClip_ShowPulsedBase;
  saved.markedOnly = State_StimBase.MarkedOnly;
  saved.markedDescent = State_StimBase.MarkedTargetsOnly;
  // With both switches off, output goes to the terminal until the state is popped.
  WriteToFile_ShowPulsedBase = false;
  WriteToClip_ShowPulsedBase = false;
  MinStringLength_ShowPulsedBase = 3;
  // The info block's own write flag picks the flag group: 0 when it is off, 1 when it is on.
  FlagsPtr_ShowPulsedBase =
      FlagGroup_ShowPulsedBase(WriteFlags_ShowPulsedBase[kInfoBlock_ShowPulsedBase] == 0 ? 0 : 1);
}

void PopState_ShowPulsedProcs(const SavedOutputState& saved) {
  // A null saved pointer keeps the current flag group, since every field test reads through this
  // pointer.
  if (saved.flags != nullptr) FlagsPtr_ShowPulsedBase = saved.flags;
  MinStringLength_ShowPulsedBase = saved.minStringLength;
  WriteToFile_ShowPulsedBase = saved.writeToFile;
  WriteToClip_ShowPulsedBase = saved.writeToClip;
  State_StimBase.MarkedOnly = saved.markedOnly;
  State_StimBase.MarkedTargetsOnly = saved.markedDescent;
}

// ---- lines --------------------------------------------------------------------------------------

void WriteLn_ShowPulsedProcs() {
  // Writes an empty line. In file mode the work line is cleared first, so text still pending there
  // is lost unless it was written out before.
  if (WriteToFile_ShowPulsedBase) {
    Clear();
    if (WritingOK_ExpBase) WriteLine_ExpBase(Work_ExpBase, 0);
  } else if (WriteToClip_ShowPulsedBase) {
    if (PasteBuffer_ShowPulsedBase != nullptr) Append_BufferText(PasteBuffer_ShowPulsedBase, "");
  } else {
    WriteLn_TermIO();
  }
}

bool WriteToOutput_ShowPulsedProcs() {
  Sync();
  // An empty work line produces no output at all; blank lines have to come from
  // WriteLn_ShowPulsedProcs. The line is not cleared after writing, so callers do that themselves,
  // or the same text would go out again.
  if (WorkLength_1 == 0) return true;
  if (WriteToFile_ShowPulsedBase) {
    if (WritingOK_ExpBase) WriteLine_ExpBase(Work_ExpBase, int32_t(WorkLength_1));
    // Read again after the write, so that a failure during this very line is reported too.
    return WritingOK_ExpBase;
  }
  if (WriteToClip_ShowPulsedBase) {
    if (PasteBuffer_ShowPulsedBase != nullptr)
      Append_BufferText(PasteBuffer_ShowPulsedBase, Work_ExpBase, WorkHigh_ExpBase);
    return true;
  }
  WriteLine_TermIO(Work_ExpBase, WorkHigh_ExpBase);
  return true;
}

// Appends one field using the cached length as it stands, so the caller must have synced it. Left
// padding takes precedence when both paddings are requested, which right-aligns the field.
void DoFillupAndConcat_ShowPulsedProcs(const std::string& text, int32_t minWidth, bool quote,
                                       bool padLeft, bool padRight, bool separate) {
  const bool clip = ToClip();
  // The first field of a table line gets no separator in front. For the clipboard the flag is
  // kept, because there it means the colon and tab behind a title.
  if (WorkLength_1 == 0 && !clip) separate = false;
  // The quotes count towards the width: "12.5" with a minimum of 10 gets 6 blanks, or 4 when
  // quoted. Longer text gets none and is never shortened here.
  int32_t pad = minWidth - int32_t(text.size()) - (quote ? 2 : 0);
  if (pad < 0) pad = 0;
  if (padLeft) {
    if (separate)
      Add(Field(Settings_Setup.ASCIISeparator, sizeof Settings_Setup.ASCIISeparator));
    AddBlanks(pad);
  }
  if (quote) Add("\"", 1);
  Add(text);
  if (quote) Add("\"", 1);
  if (separate && clip) Add(":\t", 2);
  if (padRight && !padLeft) AddBlanks(pad);
}

// The title is the text of the dialog item following pos; if there is no such item the result is
// empty.
std::string Title_ShowPulsedProcs(int32_t pos) {
  const DialogItem* item = qm::dialog::ItemOf(&Dialog_ShowPulsed, pos + 1);
  if (item == nullptr) return {};
  return Field(item->Text, sizeof item->Text);
}

// Clipboard output puts each field on its own line as title, colon, tab and value. The other
// outputs collect right-aligned values in one line until a field with its line feed flag set ends
// it.
void FillupAndConcat_ShowPulsedProcs(int32_t pos, const std::string& text, bool quote) {
  if (!FlagOn(pos)) return;
  Sync();
  const bool clip = ToClip();
  if (clip) {
    DoFillupAndConcat_ShowPulsedProcs(Title_ShowPulsedProcs(pos), MinStringLength_ShowPulsedBase,
                                      false, false, false, true);
    DoFillupAndConcat_ShowPulsedProcs(text, MinStringLength_ShowPulsedBase, quote, false, false,
                                      false);
  } else {
    DoFillupAndConcat_ShowPulsedProcs(text, MinStringLength_ShowPulsedBase, quote, true, true,
                                      true);
  }
  // Without a line feed flag the text stays in the work line, so the caller has to write out the
  // remainder after the last field.
  if (clip || FlagsPtr_ShowPulsedBase[pos + 1] != 0) {
    WriteToOutput_ShowPulsedProcs();
    Clear();
  }
}

// The list ends at its first entry of zero or less. The loop includes index
// kItemCount_ShowPulsedBase, so the array must hold one entry more than that count.
bool FieldCreated_ShowPulsedProcs(int32_t pos) {
  for (int32_t k = 0; k <= kItemCount_ShowPulsedBase; ++k) {
    const int32_t v = TitleItemsList_ShowPulsedBase[k];
    if (v <= 0) return false;
    if (v == pos) return true;
  }
  return false;
}

// Titles pass through the same flags, widths and line feeds as the values, so the heading breaks
// into lines where the data does. Clipboard output skips them because each value there carries its
// own title. Text pending in the work line on entry is discarded.
void WriteTitles_ShowPulsedProcs(const int32_t* order, int32_t count, bool on) {
  Clear();
  if (on && !ToClip()) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t pos = order[i];
      if (FieldCreated_ShowPulsedProcs(pos))
        FillupAndConcat_ShowPulsedProcs(pos, Title_ShowPulsedProcs(pos),
                                        QuoteString_ShowPulsedBase);
    }
  }
  WriteToOutput_ShowPulsedProcs();
  Clear();
}

// ---- value decoders -------------------------------------------------------------------------------

void DecodeReal_ShowPulsedProcs(int32_t pos, double x, std::string& scratch) {
  // Testing the flag first saves the formatting and leaves scratch untouched for a row that is
  // switched off.
  if (!FlagOn(pos)) return;
  DecodeUnformattedReal_ShowPulsedProcs(x, scratch);
  FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
}

void DecodeInt_ShowPulsedProcs(int32_t pos, int32_t n, std::string& scratch) {
  if (!FlagOn(pos)) return;
  scratch = IntText_ShowPulsedProcs(n);
  FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
}

// A null node is written as 0 entries.
void DecodeEntries_ShowPulsedProcs(int32_t pos, void* node, std::string& scratch) {
  DecodeInt_ShowPulsedProcs(pos, node != nullptr ? Entries_Tree(node) : 0, scratch);
}

void DecodeFileOffset_ShowPulsedProcs(int32_t pos, int32_t offset, bool inTempFile,
                                      std::string& scratch) {
  scratch = FileOffsetText_ShowPulsedProcs(offset, inTempFile);
  FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
}

void DecodeTime_ShowPulsedProcs(int32_t pos, double t, std::string& scratch, bool clock) {
  if (!FlagOn(pos)) return;
  if (clock) {
    TimeOfDay_ShowPulsedProcs(t, scratch);
  } else {
    char text[40];
    std::snprintf(text, sizeof text, "%12.3f", SecSinceMidnight_RealTime(t));
    scratch = text;
    // The fixed-width blanks are removed because the field's padding is applied later from the
    // current minimum width.
    scratch.erase(0, scratch.find_first_not_of(' '));
  }
  FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
}

void DecodeDate_ShowPulsedProcs(int32_t pos, double t, std::string& scratch) {
  if (!FlagOn(pos)) return;
  TimeToDate_ShowPulsedProcs(t, scratch);
  FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
}

bool SolutionWritten_ShowPulsedProcs(int32_t pos) {
  if (!FlagOn(pos)) return false;
  // The window disables the record fields while it shows no trace.
  const DialogItem* item = qm::dialog::ItemOf(&Dialog_ShowPulsed, pos);
  // A row without a dialog item is not held back; only an existing, disabled item suppresses the
  // field.
  return item == nullptr || IsEnabled_50(&Dialog_ShowPulsed, pos);
}

void DecodeSolution_ShowPulsedProcs(int32_t pos, const TraceRecord& trace, bool internal,
                                    std::string& scratch) {
  if (!SolutionWritten_ShowPulsedProcs(pos)) return;
  SolutionToText_ShowPulsedProcs(trace, internal, scratch);
  if (!scratch.empty()) {
    FillupAndConcat_ShowPulsedProcs(pos, scratch, QuoteString_ShowPulsedBase);
  } else {
    // With no name to show, the solution's number is written instead, unquoted like other numbers.
    scratch = std::to_string(internal ? trace.InternalSolution : trace.ExternalSolution);
    FillupAndConcat_ShowPulsedProcs(pos, scratch, false);
  }
}

void DecodeSolValue_ShowPulsedProcs(int32_t pos, const TraceRecord& trace, bool internal,
                                    std::string& scratch) {
  // Only the write flag decides here; unlike the solution's name, the value is written even when
  // its item is disabled.
  DecodeReal_ShowPulsedProcs(pos, SolutionToValue_OnlineFit(&trace, internal), scratch);
}

// ---- text decoders ------------------------------------------------------------------------------

void DecodeUnformattedReal_ShowPulsedProcs(double x, std::string& text) {
  char buffer[64];
  buffer[0] = '\0';
  int32_t width = Settings_Setup.NotebookDigits;
  // Clamping to 1 .. 40 keeps the requested width usable and well inside the 64-byte buffer.
  if (width < 1) width = 1;
  if (width > 40) width = 40;
  if (Settings_Setup.ScientUnits)
    Scientific_Decode(x, buffer, int(sizeof buffer) - 1, width);
  else
    Engineering_Decode(x, buffer, int(sizeof buffer) - 1, width);
  text = Field(buffer, sizeof buffer);
}

// Chooses a column width in steps, so that numbers of similar size line up. With NotebookDigits
// 10, 12345 has 5 digits and gets width 6, while 1234567 has 7 and gets 10. Negative numbers count
// as one digit, and values from 1000000000 on count as 12.
int32_t GetDigits_ShowPulsedProcs(int32_t n) {
  int32_t d = 1;
  int64_t limit = 10;
  while (d < 9 && int64_t(n) >= limit) {
    ++d;
    limit *= 10;
  }
  if (int64_t(n) >= 1000000000) d = 12;
  const int32_t w = Settings_Setup.NotebookDigits;
  if (d < w - 4) return w - 4;
  if (d < w) return w;
  return d;
}

std::string IntText_ShowPulsedProcs(int32_t n) {
  std::string s = std::to_string(n);
  const int32_t width = GetDigits_ShowPulsedProcs(n);
  // The minus sign is part of the measured length. Text already wider than the column stays whole.
  if (int32_t(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

std::string FileOffsetText_ShowPulsedProcs(int32_t offset, bool inTempFile) {
  std::string s = IntText_ShowPulsedProcs(offset);
  // The suffix follows the padded number, so such an entry is five characters wider than the
  // column.
  if (inTempFile) s += "-temp";
  return s;
}

void TimeOfDay_ShowPulsedProcs(double t, std::string& text) {
  char buffer[32];
  buffer[0] = '\0';
  ToTime_RealTime(t, buffer, int(sizeof buffer) - 1, true);
  text = Field(buffer, sizeof buffer);
}

void TimeToDate_ShowPulsedProcs(double t, std::string& text) {
  char buffer[48];
  buffer[0] = '\0';
  ToAltDate_RealTime(t, buffer, int(sizeof buffer) - 1, false, false);
  // Only the first 11 characters of the date text are kept.
  text = Field(buffer, 11);
}

void SolutionToText_ShowPulsedProcs(const TraceRecord& trace, bool internal, std::string& text) {
  const int32_t index = internal ? trace.InternalSolution : trace.ExternalSolution;
  SolutionRecord* solution = nullptr;
  // The name in the solution file has priority; the text stored in the trace serves when the entry
  // cannot be found. Either may be empty, which DecodeSolution_ShowPulsedProcs handles by writing
  // the number.
  if (GetDataEntry_SolFile(index, solution) && solution != nullptr) {
    text = Field(solution->Name, sizeof solution->Name);
    return;
  }
  text = internal ? Field(trace.Text440, sizeof trace.Text440)
                  : Field(trace.Text472, sizeof trace.Text472);
}

void DecodeDataKind_ShowPulsedProcs(const TraceRecord& trace, std::string& text) {
  const qm::TraceExtensionHooks& x = qm::TraceExtensions;
  auto* t = const_cast<TraceRecord*>(&trace);
  // X is tested first and excludes Y, so a trace never receives both parametric labels.
  const bool paramX = IsParametricXTrace_Display(t);
  const bool paramY = !paramX && IsParametricYTrace_Display(t);
  char name[96];
  name[0] = '\0';
  // With this bit set the first matching test names the trace, and the plain "Virtual" is left for
  // those that none of them claims.
  if ((trace.DataKind & 4) != 0) {
    if (x.isLockInTrace(trace)) {
      x.lockInName(trace.SourceNumber, name, int(sizeof name) - 1);
      text = Field(name, sizeof name);
    } else if (x.isChirpTrace(trace)) {
      x.chirpName(trace.SourceNumber, name, int(sizeof name) - 1);
      text = Field(name, sizeof name);
    } else if (x.isImagingTrace(trace)) {
      // Imaging results are numbered from 31 on, five to a region of interest.
      text = qm::ImagingResultName(trace.SourceNumber - 31);
    } else if (IsSecmTrace_SECMBase(trace)) {
      text = "SECM";
    } else if (paramX) {
      text = "Parametric-X";
    } else if (paramY) {
      text = "Parametric-Y";
    } else {
      text = "Virtual";
    }
  } else {
    // Other traces are named by source plus suffixes: source kind 1, number 2 and bit 8 give
    // "Adc2-Imon", and a parametric X trace extends that to "Adc2-Imon_Param-X". The leak bit
    // replaces the source name and skips the monitor suffixes, but not the parametric one.
    if ((trace.DataKind & 2) != 0) {
      text = "Leak";
    } else {
      switch (trace.SourceKind) {
        case 1: text = "Adc" + std::to_string(trace.SourceNumber); break;
        case 2: text = "DigWord"; break;
        case 3: text = "Dig" + std::to_string(trace.SourceNumber); break;
        case 4:
          text = "Virtual";
          if (trace.SourceNumber != 0) text += std::to_string(trace.SourceNumber);
          break;
        default: text = "???"; break;
      }
      if ((trace.DataKind & 8) != 0) text += "-Imon";
      if ((trace.DataKind & 16) != 0)
        text += ProgramKind_StimBase == PotentiostatKind_StimBase ? "-Emon" : "-Vmon";
    }
    if (paramX)
      text += "_Param-X";
    else if (paramY)
      text += "_Param-Y";
  }
  // Added last and for both branches, so it can follow any of the names above.
  if (SwapTrace_DataFile(trace)) text += "_Swap";
}

void DecodeYesNo_ShowPulsedProcs(bool yes, std::string& text) { text = yes ? "Yes" : "No"; }

void DecodeMode_ShowPulsedProcs(uint8_t mode, std::string& text) {
  // Program kinds without a recording-mode field decode to the "no mode" text rather than
  // keeping the text of whatever was decoded before.
  static const char* const kPatch[] = {"In-Out", "On-Cell", "Out-Out", "Whole-Cell", "C-Clamp"};
  // The same mode number reads differently by program kind: 3 is "Potentiostatic" here but
  // "Whole-Cell" in the patch table.
  if (ProgramKind_StimBase == PotentiostatKind_StimBase)
    text = mode == 3 ? "Potentiostatic" : mode == 4 ? "Galvanostatic" : "-------";
  else if (ProgramKind_StimBase <= 1 && mode <= 4)
    text = kPatch[mode];
  else
    text = "-------";
}

void DecodeDataFormat_ShowPulsedProcs(uint8_t format, std::string& text) {
  static const char* const k[] = {"2-byte integer", "4-byte integer", "4-byte real",
                                  "8-byte real"};
  // The byte is unsigned, so the upper bound alone protects the table access.
  text = format <= 3 ? k[format] : "-------";
}

void DecodeScanMode_ShowPulsedProcs(uint8_t mode, std::string& text) {
  static const char* const k[] = {"no scan",     "TipDown",        "2D-Scan",
                                  "Depth-Scan",  "3D-Scan",        "Matrix",
                                  "Template",    "Const-Dist. 3D", "C.D. Matrix",
                                  "unknown",     "SF-Spectra",     "PullUp",
                                  "unknown",     "Fast 3D-Scan",   "Fast Matrix",
                                  "Fast C.D. 3D-Scan", "Fast C.D. Matrix", "Z-Tracking 3D"};
  // The bound is the table's last index, and the "unknown" entries at 9 and 12 hold the places of
  // the modes after them. A change to the table has to keep both in step.
  text = mode <= 17 ? k[mode] : "unknown";
}

void DecodeScanAxis_ShowPulsedProcs(uint8_t axis, std::string& text) {
  static const char* const k[] = {"Time", "X", "Y", "Z", "Piezo", "SF Frequency"};
  text = axis <= 5 ? k[axis] : "unknown";
}

void DecodeOperationMode_ShowPulsedProcs(uint8_t mode, std::string& text) {
  static const char* const k[] = {"Shear Force", "Surface Track.", "DC Hopping",
                                  "Z-mod. Hopping", "SVET"};
  text = mode <= 4 ? k[mode] : "unknown";
}

void DecodeRegulationInput_ShowPulsedProcs(uint8_t input, std::string& text) {
  static const char* const k[] = {"Imon-1", "Imon-2", "Vmon-1", "Vmon-1", "SF Amplitude",
                                  "SF Phase"};
  text = input <= 5 ? k[input] : "unknown";
}

double GSeriesToValue_ShowPulsedProcs(double g) {
  // For program kinds up to 1 the reciprocal is shown, so 0.5 becomes 2. Zero and negative values
  // give 0, which avoids a division by zero.
  if (ProgramKind_StimBase <= 1) return g > 0 ? 1.0 / g : 0.0;
  return g;
}

std::string Bits_ShowPulsedProcs(uint16_t word) {
  std::string s(16, '0');
  // Bit 15 ends up leftmost, as in a written binary number: 5 gives "0000000000000101".
  for (int32_t b = 0; b < 16; ++b)
    if ((word >> b) & 1) s[size_t(15 - b)] = '1';
  return s;
}
