// windows/ShowPulsedProcs.h
// The output layer of the parameters window: one line of fields at a time is built in the
// export work line and sent to the notebook, the clipboard's paste buffer or the open ASCII
// export file; the decoders turn the codes of the data tree into the texts the window and its
// lines show. Which fields are written, and where lines end, is read from the flag group in use.
#pragma once
#include <cstdint>
#include <string>

struct TraceRecord;
struct SeriesRecord;

// The output state saved around notebook information lines and the clipboard copy.
struct SavedOutputState {
  uint8_t* flags = nullptr;
  int32_t minStringLength = 16;
  bool writeToFile = false;
  bool writeToClip = false;
  bool markedOnly = false;
  bool markedDescent = false;
};

// Saves the state, then: notebook, width 3, the flag group chosen for notebook information.
void PushState_ShowPulsedProcs(SavedOutputState& saved);
void PopState_ShowPulsedProcs(const SavedOutputState& saved);

// One empty line to the destination.
void WriteLn_ShowPulsedProcs();
// The work line as one line to the destination; TRUE for an empty work line (nothing written);
// for the file the write status so far.
bool WriteToOutput_ShowPulsedProcs();
// Appends field pos (its value item) to the work line when its write flag is on, and outputs
// the line after it when its LF flag is on or the destination is the clipboard.
void FillupAndConcat_ShowPulsedProcs(int32_t pos, const std::string& text, bool quote);
// The fill-up primitive (exposed for the title lines and the tests).
void DoFillupAndConcat_ShowPulsedProcs(const std::string& text, int32_t minWidth, bool quote,
                                       bool padLeft, bool padRight, bool separate);
// The title line of one record level: the fields in the order the level's line writes them,
// each title appended like its value; fields whose rows the layout did not make are left out.
void WriteTitles_ShowPulsedProcs(const int32_t* order, int32_t count, bool on);
// Whether the layout made the row of field pos (its value item): only such fields are written,
// titles and values alike.
bool FieldCreated_ShowPulsedProcs(int32_t pos);
// Whether a solution name field is written: its flag on and its value item enabled.
bool SolutionWritten_ShowPulsedProcs(int32_t pos);
// The title of field pos (the text of its check box, item pos + 1).
std::string Title_ShowPulsedProcs(int32_t pos);

// Value decoders that append a field (nothing when the field's write flag is off).
void DecodeReal_ShowPulsedProcs(int32_t pos, double x, std::string& scratch);
void DecodeInt_ShowPulsedProcs(int32_t pos, int32_t n, std::string& scratch);
void DecodeEntries_ShowPulsedProcs(int32_t pos, void* node, std::string& scratch);
void DecodeFileOffset_ShowPulsedProcs(int32_t pos, int32_t offset, bool inTempFile,
                                      std::string& scratch);
void DecodeTime_ShowPulsedProcs(int32_t pos, double t, std::string& scratch, bool clock);
void DecodeDate_ShowPulsedProcs(int32_t pos, double t, std::string& scratch);
void DecodeSolution_ShowPulsedProcs(int32_t pos, const TraceRecord& trace, bool internal,
                                    std::string& scratch);
void DecodeSolValue_ShowPulsedProcs(int32_t pos, const TraceRecord& trace, bool internal,
                                    std::string& scratch);

// Text decoders (no flag test, no output).
void DecodeUnformattedReal_ShowPulsedProcs(double x, std::string& text);
int32_t GetDigits_ShowPulsedProcs(int32_t n);
std::string IntText_ShowPulsedProcs(int32_t n);  // right-aligned in GetDigits' width
std::string FileOffsetText_ShowPulsedProcs(int32_t offset, bool inTempFile);
void TimeOfDay_ShowPulsedProcs(double t, std::string& text);
void TimeToDate_ShowPulsedProcs(double t, std::string& text);
// The solution's name from the open file's solution tree, else the name stored in the trace.
void SolutionToText_ShowPulsedProcs(const TraceRecord& trace, bool internal, std::string& text);
void DecodeDataKind_ShowPulsedProcs(const TraceRecord& trace, std::string& text);
void DecodeYesNo_ShowPulsedProcs(bool yes, std::string& text);
void DecodeMode_ShowPulsedProcs(uint8_t mode, std::string& text);
void DecodeDataFormat_ShowPulsedProcs(uint8_t format, std::string& text);
void DecodeScanMode_ShowPulsedProcs(uint8_t mode, std::string& text);
void DecodeScanAxis_ShowPulsedProcs(uint8_t axis, std::string& text);
void DecodeOperationMode_ShowPulsedProcs(uint8_t mode, std::string& text);
void DecodeRegulationInput_ShowPulsedProcs(uint8_t input, std::string& text);
// The stored series conductance as the "R-series" resistance (patch-clamp kinds).
double GSeriesToValue_ShowPulsedProcs(double g);
// The 16 bits of a digital word as "0" and "1", bit 0 rightmost.
std::string Bits_ShowPulsedProcs(uint16_t word);
