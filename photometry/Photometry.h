#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Photometry;

#include <cstdint>

// The photometry settings: the light source that excites the preparation, the two emission
// inputs, the dead time of the source and the constants of the ratio and calcium traces. They
// live in the settings record's photometry block and are stored under the "Photo_" keys.
struct PhotoParams {
  double FOffset;        // calibration offset of the wavelength-to-volts law
  double FSlope;         // calibration slope
  double DegreeOffset;   // grating angle (degrees), grating law only
  double MinVolt, MaxVolt;
  double Resting;        // resting wavelength (devices 1, 4) or filter position (2, 3)
  double WaveLength0;    // present wavelength
  double WaveLength1, WaveLength2;  // calibration wavelengths
  double Volt1, Volt2;   // voltages the calibration scans found
  double WaitPeriod;     // imaging wait period, s
  int16_t Adc1Signal, Adc2Signal;   // emission inputs; 17 none
  int16_t DacFilter;     // DA channel of a monochromator or linear source
  int16_t FilterPos;     // filter-wheel position 0..15
  int16_t Speed;         // filter-wheel speed 0..7 (device 3)
  uint8_t Device;        // 0 none, 1 monochromator, 2 DG-4/DG-5, 3 Lambda-10, 4 DeltaRAM, 5 off
  uint8_t Shutter;       // 0 none, 1 shutter controller, 2 digital-out bit 7
  char Unit[9];          // unit beside wavelengths, up to 8 characters
  int16_t Version;       // 1; 0 or less: settings older than the dead time and constants
  int16_t CameraTrigger; // 0..10 a DA channel, 11.. digital output bit (value - 11)
  double DeadTime;       // settling time of the source, s
  double Rmax, Rmin, Kd;
  double RoiRange;       // display range of imaging wavelength traces; not stored
  double Background1, Background2, Background3;
  bool CreateW1, CreateW2, CreateW3, CreateRatio, CreateCa;
  char CalibrationMode;  // 0 grating law, 1 linear
};

namespace qm {

// Procedures of the program frame the photometry window needs; the frame installs them.
struct PhotometryFrameHooks {
  bool (*allowToSwitch)();                      // window switching allowed now
  bool (*allowHardwareAccess)();                // the interface may be used now
  void (*renameTarget)(int32_t index, const char* name);  // the window switcher's entry
};
extern PhotometryFrameHooks PhotometryFrame;

}  // namespace qm

// The settings in the settings record.
PhotoParams& Params_Photometry();
// The settings Undo restores: those of the last closing of the window or configuration.
extern PhotoParams OldParams_Photometry;
// The window title stem that prefixes messages ("Photometry", "Imaging", "Photometry/Imaging").
extern char Title_Photometry[32];
// Imaging debug level 0..3.
extern uint8_t DebugMode_Photometry;
// The window's entry in the window switcher; -1 until registered.
extern int32_t WindowMenuIndex_Photometry;
// When the emission values are read next (program clock, s).
extern double NextDisplayAD_Photometry;
// The text the last calibration scan wrote into its plot ("max at: ..." or "no max found").
extern char ScanText_Photometry[40];

// Fills a settings record with the defaults of a device.
void InitParams_Photometry(PhotoParams& params, int32_t device);
// The names of the photometry modes ("Photo_W1" .. "Image_Ca", "Unknown_Photomode").
void GetName_Photometry(int32_t mode, char* text, int high);
// The photometry section of the configuration file.
bool ProcessSettings_Photometry(bool toDisk);
void TracesToCreate_Photometry(bool& createRatio, bool& createCa);
double GetDeadTime_Photometry();

struct TraceRecord;
// Whether a stimulus channel records a photometry signal (mode 1..5).
bool IsPhotoChannel_Photometry(void* channel);
// Whether a stimulus channel records an imaging value (mode 11..15).
bool IsImagingChannel_Photometry(void* channel);
// TRUE for a computed imaging trace (computed kinds 31 .. 60).
bool IsImagingTrace_Photometry(const TraceRecord& trace);
// The excitation wavelength of an imaging trace in sweep n of the stimulation; not-a-number
// when there is none.
double ImagingTraceWavelength_Photometry(const TraceRecord& trace, int32_t sweep,
                                         void* stimulation);
// A replayed target was selected: the imaging application is sent the frame of the selected
// sweep at `time` (of the trace's own frame when an imaging trace is given).
void ImagingTargetSelected_Photometry(const TraceRecord* trace, double time);

// target[i] := Kd (R - Rmin) / (Rmax - R) with R = w1[i] / w2[i], IEEE arithmetic throughout.
void ComputeCa_Photometry(const float* w1, const float* w2, float* target, int32_t count);
// The six series parameters: backgrounds and calcium constants.
void StoreParams_Photometry(void* series);
// The fields of an imaging ROI trace.
void FillImagingTraceFields_Photometry(void* sweep, TraceRecord* trace, void* stimulation,
                                       void* daSource, int32_t roi, int32_t mode, double xStart,
                                       double xInterval, int32_t kind);

// Light-source output. For devices 2 and 3 the value is the digital output word.
double WavelengthToVolts_Photometry(double wavelength);
double VoltsToWavelength_Photometry(double volts);
bool HasResting_Photometry();
// The resting wavelength of the photometry settings; 0 without a device.
double GetResting_Photometry();
bool HasShutter_Photometry();
bool HasSpeed_Photometry();
void GetUnit_Photometry(char* unit, int high);
// The filter-wheel word for a position over the present digital output word.
uint16_t SutterPosToBits_Photometry(int32_t position);
// Makes a stimulus channel the light source's DA source, or the camera trigger output.
void GetFilterDac_Photometry(void* channel);
void GetCameraDac_Photometry(void* channel);
// Switching photometry on for the configured device (also the window switcher's procedure).
void Configure_Photometry();
// Registers the window as window-switcher target `count` and counts it.
void AddWindow_Photometry(int32_t& count);
// Switches photometry off (device 5).
void Deactivate_Photometry();

struct PhotometryParams;
// The protocol's photometry event.
void ExecuteEvent_Photometry(const PhotometryParams& event);

// Device procedures behind the window's items.
bool InitFilterDac_Photometry();
void SetResting_Photometry();
void DoSetResting_Photometry();
void SetWavelength_Photometry();
void ShowWavelength_Photometry();
// The wavelength the window shows: that of the voltage the light source's line carries.
void UpdateWavelength_Photometry();
// What the light source's line carries, as the outputs record it: the filter DA channel's
// voltage (the window's own value while that channel keeps no record) and the filter position
// in the digital word.
double LineVolts_Photometry();
int16_t LinePosition_Photometry();
// The update procedures of "FilterDac" and "FilterPos": they take the line's value.
void ShowFilterDac_Photometry();
void ShowFilterPos_Photometry();
// When the line carries another value than the window shows (a series left the source at its
// last wavelength, the I/O controls or a protocol moved it), the window takes it and redraws.
void ShowLine_Photometry();
void ResetDacs_Photometry();
void DoSetFilterDac_Photometry();
void SetFilterDac_Photometry();
void SetSpeedAndFilterPos_Photometry();
void DoSetFilterPos_Photometry();
void OpenShutter_Photometry();
void CloseShutter_Photometry();
void SetShutter_Photometry();
void SetShutterType_Photometry();
void ChangeFilterDac_Photometry();
void ChangeCalibMode_Photometry();
void ActivateAdc2_Photometry();
void ReadAndDisplayAD_Photometry(bool readNow);
void DoScan1_Photometry();
void DoScan2_Photometry();
// which 0 or 1; result the voltage of the maximum (unchanged when none is found).
void GetMaximum_Photometry(int32_t which, double& result);
void ComputeFactors_Photometry();
// The item values the device procedures share with the window.
extern double FilterDacVolts_Photometry;  // "FilterDac"
extern double Adc1Value_Photometry;       // "Adc1Value"
extern double Adc2Value_Photometry;       // "Adc2Value"
extern bool ShutterOpen_Photometry;       // "ShutterOpen"
// The calibration scans' arrays.
extern int16_t Buffer1_Photometry[2006];
extern int16_t Buffer2_Photometry[2006];

// The photometry window: created for the present configuration; FALSE when that failed.
bool Initialize_Photometry(bool resetSize);
void GetTitle_Photometry();
void UpdateChannelLists_Photometry();
void UpdateDialog_Photometry();
// Window sizes of the configured device.
extern int32_t DialogWidth_Photometry, DialogHeight_Photometry, ZoomHeight_Photometry;
// Item procedures of the window.
void HandleUndo_Photometry();
void SetDefaults_Photometry();
void ShowCalibration_Photometry();
void HideCalibration_Photometry();
void ChangeCameraTrigger_Photometry();
bool BroadcastCall_Photometry(int32_t message);
void HandleDone_Photometry();

// The imaging buttons: recompute the marked targets' ratio and calcium traces, reload their
// ROI traces, compute their histograms; freeing the imaging temporary buffer.
void RecomputeMarked_Photometry();
void ReloadROI_Photometry();
void GetHistograms_Photometry();
void DeleteTempBuffer_Photometry();

// Module initialisation, in the fixed start-up order.
void InitModule_Photometry();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Photometry();

// A photometry AD channel of a sequence (StimulationRecord, StimChannelRecord); TRUE for other
// channels, the reason in `message` when refused. search: when the linked channel does not set
// the wavelength, link the first one that does.
bool ValidPhotoChannel_Photometry(void* stimulation, void* channel, bool search, char* message,
                                  int high);
// A channel that sets the wavelength: put on the light source's output where it is not (the
// repair stays, the answer is FALSE), FALSE when it holds fewer segments than one cycle.
bool ValidStimChannel_Photometry(void* channel, char* message, int high);

// Makes an AD channel of a sequence record photometry or imaging signal kind (1 ..); FALSE
// when it cannot (report: explain why in an alert).
bool SetPhotoChannel_Photometry(void* stimulation, void* channel, int32_t kind, bool report);

// Adapts a sequence (StimulationRecord) to the photometry device before its series; FALSE with
// the reason in `message`.
bool AdjustStimulus_Photometry(void* stimulation, char* message, int high);

// The photometry side of a recorded sweep. Fills the fields of a new photometry trace of AD
// channel `channel`.
void FillTraceFields_Photometry(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                                void* channel);
// Background subtraction (wavelength traces) or ratio and calcium (from W1 and W2 of the same
// sweep) for one trace. points: on entry the newest points to process (0: append behind the
// trace's own points), on exit the points computed. loaded FALSE loads W1 and W2 first.
void ComputePhotoTraces_Photometry(void* stimulation, void* channel, void* series, void* sweep,
                                   TraceRecord* trace, int32_t& points, bool loaded);
// The points [0, count) of a photometry trace of the channel computed piece by piece while a
// sweep runs: the same computation as ComputePhotoTraces_Photometry over a whole sweep.
void ComputePhotoPoints_Photometry(void* series, void* channel, float* target, const float* w1,
                                   const float* w2, int32_t count);
// Imaging frames taken with the sweeps: a vavar starts; all frames of the sweep (of the series)
// are in; acquisition stops; the frames' regions go into the imaging traces (FALSE: failed).
void ImagingSweepStart_Photometry();
bool ImagingSweepAcquired_Photometry(bool wait);
bool ImagingSeriesAcquired_Photometry();
void ImagingStopAcquisition_Photometry();
bool ImagingProcessData_Photometry(bool wholeSweep);
// The batch channel ended its communication: with the imaging link on, the user is asked how
// to go on; nothing otherwise.
void ImagingTerminated_Photometry();

// ---- ROI values of the imaging application -------------------------------------------------
// The imaging application measures up to six regions of interest (ROIs) in every camera frame
// and sends their mean intensities. They collect in a ROI buffer until whole imaging cycles can
// be copied into the ROI traces (computed kinds 31..60) of the target series' sweeps.
struct RoiBuffer {
  float Values[256];     // received values not yet copied; the first Pending are valid
  int32_t GroupNumber;   // target group (its group count)
  int32_t SeriesNumber;  // target series (its series count) in that group
  int32_t RoiCount;      // ROIs per frame of the values
  int32_t Pending;       // values held in Values (at most 255)
  int32_t Processed;     // values of this series already copied into traces
  int32_t Total;         // values of this series received so far: the next message's offset
  bool Offline;          // a reload for stored data rather than values of the running series
};
// The live buffer, and the one of the imaging link's debug simulation.
extern RoiBuffer Roi_Photometry;
extern RoiBuffer DebugRoi_Photometry;

// Values of series `series` in group `group` (group and series counts): `count` values at
// stream offset `offset`, `roiCount` ROIs per frame. Offset 0 starts a new stream; group 0 with
// series 0 clears what is pending. Outside acquisition the values are copied into the traces at
// once, during it they wait for the acquisition. FALSE with the reason in `error`.
bool ImagingSetSeriesROI_Photometry(int32_t group, int32_t series, bool offline, int32_t roiCount,
                                    int32_t offset, int32_t count, const float* values,
                                    char* error, int high);
// Pending values during continuous recording: copied into `buffers` (the acquisition's sample
// buffers indexed by trace count, `bufferCount` entries); the number of cycles written into
// each ROI buffer, 0 when none.
int32_t ImagingProcessChunk_Photometry(float* const* buffers, int32_t bufferCount,
                                       int32_t chunkLength);
// The ROI count of a sequence (StimulationRecord): stored in its imaging DA channel; FALSE when
// imaging is off or there is no such channel.
bool ImagingSetSeqROI_Photometry(void* stimulation, int32_t roiCount);
// The y range of newly filled ROI wavelength traces.
void ImagingSetRoiRange_Photometry(double range);
// Clears the values pending in the live buffer.
void ClearRoiPending_Photometry();
// The imaging temporary buffer: five slots of at least `points` values each; FALSE when it
// cannot be had.
bool CreateTempBuffer_Photometry(int32_t points);

// Histograms of the ROIs of series `series` in group `group`: `total` histograms in all, this
// message holding `count` of them from index `start`, `perSweep` to a sweep, each `binCount`
// counts of bins `binWidth` wide; `yRange` the traces' y range. They go into a series of their
// own ("Histo<group>_<series>") in the last group, stored with the set's trees before it
// answers. FALSE with the reason in `error`; TRUE with "not stored: " and the cause there when
// the histograms were added but their trees could not be stored.
bool ImagingSetHisto_Photometry(int32_t group, int32_t series, int32_t total, int32_t start,
                                int32_t perSweep, int32_t count, int32_t binWidth,
                                int32_t binCount, double yRange, const int32_t* counts,
                                char* error, int high);
namespace qm {
// The imaging link's sending side as the reload and histogram requests reach it; the link
// installs it when imaging starts. Until then nothing is sent (send gives FALSE).
struct ImagingRequestHooks {
  // Sends one line to the imaging application; replace: drops an older queued line that
  // begins with the same command word.
  bool (*send)(const char* line, int high, bool replace);
  // Debug levels 2 and 3: simulates the ROI values of every sweep of a series at once
  // (GroupRecord, SeriesRecord, StimulationRecord), as offline values.
  void (*simulateSeries)(void* group, void* series, void* stimulation);
  // Clears the simulated ROI count and frame counter.
  void (*resetSimulation)();
};
extern ImagingRequestHooks ImagingRequests;
}  // namespace qm

// A reload of ROI values or a histogram transfer of the marked series is running; one step of
// it (the imaging link's periodic task calls it each pass while one runs).
bool ReloadRunning_Photometry();
void ProcessReloadOperation_Photometry();

// ---- the imaging application link and the documentation camera -----------------------------
// The imaging application ("Ozvane.app", or the name in "ImagingName.On") and the documentation
// camera application ("Pemvar.app") run beside the program and are driven over the batch
// channel, this program being the polling sender. Every outgoing line goes to the batch
// channel's current connection.

// The link's state: 0 off, 1 start, 2 connected, 3 broken; when the periodic task next looks at
// the link (program clock, s).
extern uint8_t ImagingCommMode_Photometry;
extern double ImagingReadTime_Photometry;

// Starts the imaging application when imaging is switched on; FALSE when the program is to quit
// (startup: the failure alert offers "Quit") or the link could not be set up.
bool ImagingStart_Photometry(bool startup);
// Starts the documentation camera application when it is switched on; FALSE when the user
// chose "Quit" (offerQuit: the failure alert offers it).
bool PemvarStart_Photometry(bool offerQuit);
// Every pass of the main event filter: ROI values and reloads, and every 10 s a look at the link
// (version query, breakdown and recovery).
void PeriodicTask_Photometry();
// This program's imaging protocol version (1, 9), and the check of the application's version:
// a major version below 1 switches imaging off.
void ImagingGetVersion_Photometry(int32_t& major, int32_t& minor);
void OzvaneCheckVersion_Photometry(int32_t major, int32_t minor);
// Tells the imaging application that the sequence (StimulationRecord) starts; FALSE when it has
// no imaging channel, imaging is off (said on the console) or there is no group to record into.
bool ImagingSendStartCommand_Photometry(void* stimulation);
// The sequence has an imaging channel with at least one ROI.
bool UseForImaging_Photometry(void* stimulation);
// The ROI count of an imaging channel (StimChannelRecord); 0 for nullptr.
int32_t GetRoiCount_Photometry(void* channel);
// The imaging debug simulation: ROI values of the sweep for the cycles done so far (all of them
// at a reload); `sent` counts the values already made for the sweep.
void AddDebugData_Photometry(void* group, void* series, void* sweep, void* stimulation,
                             bool reload, int32_t& sent);

struct PemvarParams;
// The protocol's documentation camera event.
void ExecuteDocuEvent_Photometry(const PemvarParams& event);
// The camera commands; nothing is sent while neither imaging nor the camera is switched on, or
// while a series is being acquired.
void ImagingSetExposure_Photometry(double exposure);
void ImagingSetBinning_Photometry(int32_t binning);
void ImagingSetFileFormat_Photometry(int32_t format);
void ImagingTakeSnapshot_Photometry();
void ImagingStartLive_Photometry();
void ImagingStopLive_Photometry();
void ImagingStartTriggered_Photometry();
void ImagingStopTriggered_Photometry();
void ImagingSetFramerate_Photometry(double rate);
void ImagingStartVideo_Photometry();
void ImagingStopVideo_Photometry();
