#pragma once
// The impedance spectroscopy method (protocol event kind 46). Inside its REPEAT "EIS" every pass
// measures the next frequency of a logarithmic grid as one series: a short rest and a sine
// segment at a frequency fitted to the sample clock, turned into admittance, phase and
// impedance traces by the lock-in and reduced per sweep by the analysis method "EIS" (Nyquist
// and Bode graphs). In calibration mode the same event measures, per current range, the phase
// and attenuation of the amplifier's current path; the table is kept in a text file named
// after the amplifier and corrects later runs frequency by frequency.
#include <cstdint>
#include <string>
#include <vector>

struct EisParams;
struct ProtocolEventRecord;
struct StimulationRecord;

// The frequencies per decade that the pane offers, by popup choice (0 .. 6).
int32_t FreqPerDecade_to_Integer_EIS_Method(int32_t choice);
int32_t FreqPerDecade_to_Enumeration_EIS_Method(int32_t count);

// The frequency grid of the parameters: grid point i is 10^(first + i * step), 0 <= i < count.
struct EisGrid {
  double First;
  double Step;
  int32_t Count;
};
EisGrid GetFrequencyGrid_EIS_Method(const EisParams& p);
// One grid point fitted to the sample clock: a whole number of samples per cycle, a multiple
// of 4; the segment's duration holds the measured and the skipped cycles (at least 0.5 s of
// whole cycles).
struct EisCycle {
  double Frequency;
  double Interval;
  double Cycle;
  double Duration;
  int32_t Points;
};
EisCycle GetCycleProperties_EIS_Method(const EisParams& p, int32_t index);
// The frequencies a run measures (grid points of a new fitted frequency; none above 1000 grid
// points) and their estimated length; with list, the plan on the console.
void PlanFrequencies_EIS_Method(const EisParams& p, bool list, int32_t& count, double& total);
// Corrects the parameters in place (frequency limits, counts, amplitude, choice); count is the
// number of grid points.
void CheckParameters_EIS_Method(EisParams& p, int32_t& count);
// The length text of the pane and the progress text while the event runs (80 characters);
// "--:--:--" when nothing is planned.
void GetTotLength_EIS_Method(const ProtocolEventRecord* event, char* text, int high);

// The protocol runner's start of an EIS event: the sequence "EIS" and the method tag; nil,
// after the alert, when the event cannot run.
StimulationRecord* StartSequence_EIS_Method(ProtocolEventRecord* event, int32_t& method);
// Builds the sequence "EIS" of one grid point; nil after the alert.
StimulationRecord* CreateSequence_EIS_Method(EisParams& p, int32_t index);
// Builds (or rebuilds) the analysis method "EIS"; FALSE after the alert.
bool CreateAnalysis_EIS_Method(ProtocolEventRecord* event);
// The hooks of the method frame (methods/MethodFrame): each acts only for a running EIS event.
void AfterSweepAcquisition_EIS_Method();
void AfterSeriesAcquisition_EIS_Method();
void AfterBreak_EIS_Method();
// The runner's call when a REPEAT has run its last pass: ends a calibration loop.
void EndRepeat_EIS_Method(ProtocolEventRecord* repeat);

// Item procedures of the protocol editor's EIS pane.
void CheckInput_EIS_Method();
void SetFreqPerDecade_EIS_Method();
void UpdateFreqPerDecade_EIS_Method();
void UpdateTotLength_EIS_Method();

// ---- the calibration table ----
// The calibration file of the amplifier in use: the name made of the amplifier's name and
// serial number (every character but letters, digits, "-", "_" and "." becomes "_") with
// ".EIS", in the "CommonPath" folder.
void CalibrationName_EIS_Method(std::string& name, std::string& path);
// One file line: counter, frequency and a phase and attenuation pair per range, each field
// right-aligned and followed by one blank.
std::string CalibrationLine_EIS_Method(int32_t counter, double frequency,
                                       const std::vector<double>& phases,
                                       const std::vector<double>& attenuations);
// Fills the table from the lines for that many ranges; FALSE after the alert for a malformed
// line or no line (the table is then not used).
bool ConvertCalibration_EIS_Method(const std::vector<std::string>& lines, int32_t ranges);
// Writes the lines to the file (replaced as a whole); FALSE after the alerts.
bool StoreCalibrationFile_EIS_Method(const std::string& path,
                                     const std::vector<std::string>& lines);
// Reads the file into the table for that many ranges and puts it into use; FALSE after the
// alerts.
bool LoadCalibrationFile_EIS_Method(const std::string& path, int32_t ranges);
// The table of the amplifier in use is loaded when the trace (nil: the amplifier in use) has a
// current range.
void LoadCalibration_EIS_Method(const void* trace);
// The table's row for the frequency: the highest calibrated frequency at or below it (within
// 0.1 %), the last row when there is none.
int32_t CalibrationRow_EIS_Method(double frequency);
// Table cell: column 0 the frequency, 1 .. 10 the phase, 11 .. 20 the attenuation per range.
double CalibrationValue_EIS_Method(int32_t row, int32_t column);
// Sets the lock-in's manual phase and attenuation from the table for the frequency and the
// current range (from 0); nothing without the table or a range.
void GetCalibrationCorrection_EIS_Method(const EisParams& p, double frequency, int32_t index);
// Builds and starts the calibration protocol "EIS_Calibrate".
void Calibrate_EIS_Method();

// Module initialisation, in the fixed start-up order.
void InitModule_EIS_Method();
// Refreshes the remaining-time display while an impedance event runs.
void UpdateTimeTic_EIS_Method();

