// The photometry and imaging parameters window over the vavar-generator editor: its two forms
// and their items, the channel fields the photometry form edits in place, Expand, Trunc and
// Prime, the segment and adapt checks, Cancel, the refusals while the sequence may not change,
// the read-only replay form, the checking switch and what the window shows.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Alert.h"
#include "Graphics.h"
#include "HoldWindow.h"
#include "ModDialogTools.h"
#include "PgfEditorRig.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "RealTime.h"
#include "StimRecords.h"
#include "TermIO.h"

namespace {

using namespace qm::photometrypgf;
namespace qp = qm::platform;

// Drives the photometry and imaging parameters window over a real editor sequence and checks what
// ends up in the channel records. SetUp leaves one sequence, s, whose first channel, w, is a
// wavelength channel with segments of 10 and 20 ms. A test picks the form through the global
// settings, shows the window, and acts on it through Change or Execute_ModDialog. It then reads
// the channel fields, the item state and the recorded alerts and console lines. Settings and state
// flags are globals, so they must be set before the step that reads them.
class PhotometryPgfDialogTest : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    // These three settings decide which form the window takes. Photometry on with both camera
    // switches off gives the photometry form, and tests wanting another form change them before
    // the window is shown.
    Settings_Setup.PhotoKind = 1;
    Settings_Setup.ImagingKind = 0;
    Settings_Setup.Pemvar = false;
    InitParams_Photometry(Params_Photometry(), 1);  // dead time 2 ms
    Start({"Photo"});
    s = Seq(1);
    // At 1 ms per sample the two segments below are whole numbers of samples, 10 and 20.
    s->SampleInterval = 1e-3;
    w = Chan(s, 1);
    w->DacMode = 1;
    w->DacChannel = 1;
    w->StimToDacID = WavelengthBit_Stim;
    // Zero means that no cycle has been laid out yet. Several tests rely on this start, among them
    // the one where picking a photometry mode opens the window.
    w->SegmentsPerCycle = 0;
    Durations(w, {0.01, 0.02});
    // Cleared last, so that a test which expects no alert is not upset by lines from starting the
    // editor.
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    // The window goes before the editor, because its items point straight into fields of a channel
    // in the editor's pool.
    Shutdown_PhotometryPgf();
    InitModule_PhotometryPgf();
    PgfEditorTest::TearDown();
  }

  // Call this before the window is shown. A nonzero kind together with PhotoKind 0 gives the
  // imaging form; the resting value of 360 is what the form tests read back.
  void Camera(uint8_t imagingKind) {
    Settings_Setup.PhotoKind = 0;
    Settings_Setup.ImagingKind = imagingKind;
    Params_Photometry().Resting = 360;
  }
  // The channel holds exactly these segments (s).
  void Durations(StimChannelRecord* c, std::initializer_list<double> durations) {
    // Tree entries count from 1, so the entry count is also the index of the last child. The loop
    // removes that one until none is left, and an empty channel passes straight through.
    while (Entries_Tree(c) > 0) {
      void* last = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(PgfPoolTree_PgfBase, last);
    }
    for (double d : durations) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
      // The defaults are filled from the fixture's s, which therefore has to be set before this
      // helper runs. The duration is written afterwards so that the wanted value is the one that
      // stays.
      FillDefaultStimSegment_PgfPool(s, g);
      g->Duration = d;
    }
  }
  StimChannelRecord* AddChannel() {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
    FillDefaultChannel_PgfPool(c);
    // With no target bits the new channel is neither a wavelength nor a camera channel, so w stays
    // the only one of its kind unless a test says otherwise.
    c->StimToDacID = 0;
    return c;
  }
  // A sequence primed with three frames of 10 ms, 20 ms readout and 100 ms cycles.
  void PrimeCamera() {
    ImagingParams_PhotometryPgf p;
    p.W1 = 340;
    p.W2 = 380;
    p.W3 = 400;
    p.StartWait = 0.005;
    p.Exposure1 = p.Exposure2 = p.Exposure3 = 0.01;
    p.Readout = 0.02;
    p.CycleTime = 0.1;
    p.Cycles = 3;
    p.RoiCount = 2;
    p.Binning = 1;
    p.Rows = 512;
    // A failed ASSERT leaves only this helper, not the calling test, so a test would go on with an
    // unprimed sequence and fail again further down.
    ASSERT_TRUE(SetImagingParameters_PhotometryPgf(s, p, true, true));
  }
  // Finds the camera channel by its imaging target and not by a fixed position, and gives null
  // when the sequence has none.
  static StimChannelRecord* CameraOf(StimulationRecord* seq) {
    void* c = nullptr;
    int32_t index = 0;
    return GetTargetDASource_PhotometryPgf(seq, ImagingMember_PhotometryPgf, c, index)
               ? static_cast<StimChannelRecord*>(c)
               : nullptr;
  }

  static DialogRecord* W() { return &Dialog(); }
  static DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(W(), n); }
  // Both forms share one numbering. A number the present form does not use may still have an item,
  // marked kNotKnownItem, so a null check alone would not do.
  static bool IsDefined(int32_t n) { return Item(n) != nullptr && Item(n)->Kind != kNotKnownItem; }
  template <typename T>
  static T& Value(int32_t n) {
    // The cast is unchecked, so T must be the type of the item's variable: double for times and
    // wavelengths, int32_t for counts, uint8_t for switches and the binning list. A wrong type
    // would read or write neighbouring fields.
    return *static_cast<T*>(Item(n)->Variable);
  }
  // A user's change of an item: the framework remembers the old value, then runs the item in
  // the given selection mode.
  template <typename T>
  static void Change(int32_t n, T value, uint8_t mode = kSelectionFinished) {
    // The old value has to be stored before the new one is written, since this is what a refusing
    // item goes back to.
    StoreItemValue_ModDialog(W(), n, W()->LastAction, false);
    Value<T>(n) = value;
    ActiveSelectionMode_ModDialogTools = mode;
    DialogRecord* const previous = DialogPtr_ModDialog;
    // The item's procedure is called directly, outside the framework's own dispatch, so the
    // current dialog is set by hand and put back afterwards.
    DialogPtr_ModDialog = W();
    Item(n)->ExecuteProc();
    DialogPtr_ModDialog = previous;
  }
  static std::string LastAlert() {
    // Calling back() on an empty list is undefined, so no alert is reported as an empty string.
    return qm::AlertsShown().empty() ? "" : qm::AlertsShown().back();
  }
  static std::string LastLine() {
    return qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back();
  }
  // Pixels of an item's rectangle that differ from the window's background, and a sum that
  // changes with any of them.
  static int32_t DrawnPixels(int32_t n) {
    qp::DrawPort* port = W()->GraphWin->window;
    // The background is sampled near the top right corner of the window item, two pixels in. This
    // holds only while no item is drawn there.
    const qp::Color16 back = port->pixel(W()->Items[0]->ItemRect.right - 2, 2);
    const Rect r = Item(n)->ItemRect;
    int32_t count = 0;
    for (int32_t v = r.top; v < r.bottom; ++v)
      for (int32_t h = r.left; h < r.right; ++h) count += port->pixel(h, v) == back ? 0 : 1;
    return count;
  }
  static int64_t PixelSum(int32_t n) {
    qp::DrawPort* port = W()->GraphWin->window;
    const Rect r = Item(n)->ItemRect;
    int64_t sum = 0;
    for (int32_t v = r.top; v < r.bottom; ++v)
      for (int32_t h = r.left; h < r.right; ++h) {
        const qp::Color16 c = port->pixel(h, v);
        // Unequal weights keep a shift between colours visible: 10 of red adds 10, while 10 of
        // blue adds 70.
        sum += c.red + 3 * c.green + 7 * c.blue;
      }
    return sum;
  }

  StimulationRecord* s = nullptr;
  StimChannelRecord* w = nullptr;
};

TEST_F(PhotometryPgfDialogTest, PhotometryFormEditsTheEditorsChannel) {
  Show_PhotometryPgf();
  ASSERT_TRUE(InPgfExtension_PhotometryPgf);
  ASSERT_TRUE(W()->Shown);
  EXPECT_STREQ(W()->IDName, "PhotometryWave");
  EXPECT_STREQ(W()->Items[0]->Text, "Photometry Parameters");
  EXPECT_EQ(W()->WindowPlace.bottom - W()->WindowPlace.top, 148);
  EXPECT_EQ(W()->WindowPlace.right - W()->WindowPlace.left, 200);
  int32_t left = 0, top = 0;  // beside the editor's "Photometry" button
  ExtensionOrigin_PgfDialog(qm::pgf::kPhotometry, left, top);
  EXPECT_EQ(W()->WindowPlace.left, left);
  EXPECT_EQ(W()->WindowPlace.top, top);
  EXPECT_EQ(W()->ItemCount, 39);
  const std::set<int32_t> defined = {kDone,    kCancel,    kCheck,    kExpand,     kTruncate,
                                     kMaxCycles, kSegmentNo, kAdaptMax, kMaxCyclesH, kSegmentNoH};
  // Runs over every item number, so an item too many fails just as a missing one does.
  for (int32_t n = 1; n <= kItemCount; ++n) EXPECT_EQ(IsDefined(n), defined.count(n) == 1) << n;
  EXPECT_STREQ(Item(kSegmentNoH)->Text, "Number of Segments");
  EXPECT_STREQ(Item(kAdaptMax)->Text, "Adapt to Maximal Sweep Length");
  EXPECT_EQ(Item(kSegmentNo)->ItemRect.bottom, 19);
  EXPECT_EQ(Item(kSegmentNoH)->ItemRect.bottom, 21);
  EXPECT_EQ(Item(kMaxCycles)->ItemRect.bottom, 55);
  EXPECT_EQ(Item(kDone)->ItemRect.bottom, 140);
  EXPECT_EQ(Item(kCancel)->ItemRect.bottom, 118);
  EXPECT_EQ(Item(kSegmentNo)->MacroFlag, 1);
  EXPECT_EQ(Item(kSegmentNoH)->MacroFlag, 0);
  EXPECT_EQ(Item(kSegmentNo)->Minimum, 1);
  EXPECT_EQ(Item(kSegmentNo)->Maximum, 1000000);
  // The three layout items are the channel's own fields.
  EXPECT_EQ(Item(kSegmentNo)->Variable, &w->SegmentsPerCycle);
  EXPECT_EQ(Item(kMaxCycles)->Variable, &w->CyclesPerSweep);
  EXPECT_EQ(Item(kAdaptMax)->Variable, &w->AdaptLength);
  EXPECT_EQ(EditedChannel(), w);
  EXPECT_TRUE(Item(kDone)->Visible);
  EXPECT_TRUE(Item(kCancel)->Visible);
  qm::test::HoldWindowForEyes();
}

TEST_F(PhotometryPgfDialogTest, CameraFormShowsTheImagingParameters) {
  Camera(1);
  PrimeCamera();
  // The sequence was primed with a dead time of 2 ms, so reading 3 ms below can only come from the
  // settings. The replay test checks the opposite case.
  Params_Photometry().DeadTime = 0.003;  // the settings, not the sequence, while editing
  ActiveChnIndex_PgfBase = 1;            // the camera channel is found all the same
  Show_PhotometryPgf();
  ASSERT_TRUE(W()->Shown);
  EXPECT_STREQ(W()->IDName, "ImagingWave");
  EXPECT_STREQ(W()->Items[0]->Text, "Imaging Parameters");
  EXPECT_EQ(W()->WindowPlace.bottom - W()->WindowPlace.top, 352);
  for (int32_t n = 1; n <= kItemCount; ++n)
    EXPECT_EQ(IsDefined(n), n != kExpand && n != kSegmentNo && n != kSegmentNoH) << n;
  EXPECT_EQ(EditedChannel(), CameraOf(s));
  // Cancel stands where Done would; Done waits for a change of the sequence.
  EXPECT_TRUE(Item(kCancel)->Visible);
  EXPECT_FALSE(Item(kDone)->Visible);
  EXPECT_EQ(Item(kCancel)->ItemRect.bottom, Item(kDone)->ItemRect.bottom);
  EXPECT_TRUE(Item(kPrime)->Visible);
  EXPECT_FALSE(Item(kRoiNo)->Enabled);
  EXPECT_FALSE(Item(kRowsToRead)->Enabled);
  // The sum is 296. The last 2 is the offset of a title below its field, as in the photometry
  // form, where the field ends at 19 and its title at 21.
  EXPECT_EQ(Item(kBinIndexH)->ItemRect.bottom, 19 + 72 + 163 + 40 + 2);

  EXPECT_DOUBLE_EQ(Value<double>(kWavelength2), 380);
  EXPECT_DOUBLE_EQ(Value<double>(kExposureTime3), 0.01);
  EXPECT_DOUBLE_EQ(Value<double>(kStartWaitTime), 0.005);
  EXPECT_NEAR(Value<double>(kCycleTime), 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(Value<double>(kDeadtime), 0.003);
  EXPECT_DOUBLE_EQ(Value<double>(kResting), 360);
  EXPECT_EQ(Value<int32_t>(kMaxCycles), 3);
  EXPECT_EQ(Value<int32_t>(kRoiNo), 2);
  EXPECT_EQ(Value<int32_t>(kRowsToRead), 512);
  EXPECT_EQ(Value<uint8_t>(kBinIndex), 1);

  // The binning list follows the modes the imaging application offers.
  const ListPart& list = Item(kBinIndex)->KindPart.List;
  ASSERT_EQ(list.EntryCount, 5);
  EXPECT_STREQ(list.Entries[4].Text, "      5");  // entries from 0
  SetBinningLabel_PhotometryPgf(0, "1x1", 3);
  // The label set above is looked for only after this call, which also cuts the list from five
  // entries to two. The item is then fetched anew to read the changed list.
  UpdateBinningModes_PhotometryPgf(2);
  ASSERT_EQ(Item(kBinIndex)->KindPart.List.EntryCount, 2);
  EXPECT_STREQ(Item(kBinIndex)->KindPart.List.Entries[0].Text, "1x1");
  qm::test::HoldWindowForEyes();
}

TEST_F(PhotometryPgfDialogTest, PemvarCameraFormHasNoImagingItems) {
  Settings_Setup.PhotoKind = 0;
  Settings_Setup.Pemvar = true;
  Show_PhotometryPgf();
  ASSERT_TRUE(W()->Shown);
  EXPECT_STREQ(W()->IDName, "ImagingWave");
  // The form keeps the name ImagingWave but has a single exposure time and no wavelengths, dead
  // time, resting value, regions or binning.
  const std::set<int32_t> defined = {kDone,          kCancel,         kPrime,          kCheck,
                                     kTruncate,      kMaxCycles,      kAdaptMax,       kCycleTime,
                                     kStartWaitTime, kExposureTime1,  kMaxCyclesH,     kCycleTimeH,
                                     kStartWaitTimeH, kExposureTime1H};
  for (int32_t n = 1; n <= kItemCount; ++n) EXPECT_EQ(IsDefined(n), defined.count(n) == 1) << n;
  EXPECT_EQ(Item(kStartWaitTime)->ItemRect.bottom, 19 + 54);
}

TEST_F(PhotometryPgfDialogTest, CancelAfterExpandRestoresOnlyTheLayoutFields) {
  Show_PhotometryPgf();
  Change<int32_t>(kSegmentNo, 2);
  Change<int32_t>(kMaxCycles, 3);
  ASSERT_TRUE(qm::AlertsShown().empty()) << LastAlert();
  Execute_ModDialog(W(), kExpand);
  ASSERT_TRUE(qm::AlertsShown().empty()) << LastAlert();
  // Two segments over three cycles make six, and the sixth repeats the second with its 20 ms.
  EXPECT_EQ(Entries_Tree(w), 6);
  EXPECT_DOUBLE_EQ(static_cast<StimSegmentRecord*>(Get_Tree(w, 6))->Duration, 0.02);
  // The sequence changed: only Done is offered now.
  EXPECT_TRUE(Item(kDone)->Visible);
  EXPECT_FALSE(Item(kCancel)->Visible);

  // Cancel is hidden by now, so it is called directly. It puts back the two counts, both 0 at the
  // start, but leaves the six expanded segments in place.
  DoCancel_PhotometryPgf();
  EXPECT_FALSE(InPgfExtension_PhotometryPgf);
  EXPECT_FALSE(W()->Shown);
  EXPECT_EQ(w->SegmentsPerCycle, 0);
  EXPECT_EQ(w->CyclesPerSweep, 0);
  EXPECT_EQ(Entries_Tree(w), 6);
  // A second Cancel (the editor closing) finds nothing left to give back.
  w->CyclesPerSweep = 4;
  DoCancel_PhotometryPgf();
  EXPECT_EQ(w->CyclesPerSweep, 4);
}

TEST_F(PhotometryPgfDialogTest, SegmentCountIsJudgedWhenTheDragEnds) {
  w->SegmentsPerCycle = 2;
  Show_PhotometryPgf();
  // While the drag goes on, 5 is accepted although the channel has only two segments.
  Change<int32_t>(kSegmentNo, 5, kStillSelecting);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(w->SegmentsPerCycle, 5);
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  // Run directly and not through Change, which would store 5 as the old value. The remembered
  // value is still 2, and the refusal returns to it.
  Item(kSegmentNo)->ExecuteProc();
  EXPECT_EQ(LastAlert(), "You have not defined enough segments yet!");
  EXPECT_EQ(w->SegmentsPerCycle, 2);
}

TEST_F(PhotometryPgfDialogTest, AdaptNeedsAnotherOutputLongerThanACycle) {
  w->SegmentsPerCycle = 2;  // cycles of 30 ms
  w->CyclesPerSweep = 1;
  Show_PhotometryPgf();
  // w is the only output here, so there is no other length to adapt to and the switch falls back
  // to 0.
  Change<uint8_t>(kAdaptMax, 1);
  EXPECT_EQ(LastAlert(), "\"Adapt to Maximal Length\" requires more than one DA-channel.");
  EXPECT_EQ(w->AdaptLength, 0);
  EXPECT_TRUE(Item(kMaxCycles)->Enabled);

  StimChannelRecord* other = AddChannel();
  other->DacMode = 1;
  other->DacChannel = 2;
  other->OwnSegTime = true;
  Durations(other, {0.25});
  qm::AlertsShown().clear();
  Change<uint8_t>(kAdaptMax, 1);
  EXPECT_TRUE(qm::AlertsShown().empty()) << LastAlert();
  EXPECT_EQ(w->AdaptLength, 1);
  // The other output lasts 250 ms and a cycle 30 ms. Only whole cycles count, so 250 / 30 = 8.33
  // gives 8, or 240 ms.
  EXPECT_EQ(w->CyclesPerSweep, 8);
  EXPECT_FALSE(Item(kMaxCycles)->Enabled);
  Change<uint8_t>(kAdaptMax, 0);
  EXPECT_TRUE(Item(kMaxCycles)->Enabled);

  // Opening on a channel that may not adapt clears the switch without a word.
  DoCancel_PhotometryPgf();
  w->AdaptLength = 1;
  // 20 ms is shorter than one 30 ms cycle, so adapting is no longer allowed.
  Durations(other, {0.02});
  qm::AlertsShown().clear();
  Show_PhotometryPgf();
  EXPECT_EQ(w->AdaptLength, 0);
  EXPECT_TRUE(qm::AlertsShown().empty()) << LastAlert();
}

TEST_F(PhotometryPgfDialogTest, NothingButDoneAndCancelWhileTheSequenceMayNotChange) {
  struct Case {
    // A pointer to member lets one loop body set and clear a different state flag for each case.
    bool StateRecord::*flag;
    const char* line;
  };
  for (const Case& c : {Case{&StateRecord::AcquiringSeries,
                             "Cannot modify pgf-templates: still executing or acquiring... "},
                        Case{&StateRecord::ExecutingProtocol,
                             "Cannot modify pgf-templates: still executing or acquiring... "},
                        Case{&StateRecord::PgfReadOnly,
                             "Cannot modify a read-only pgf-template."}}) {
    SCOPED_TRACE(c.line);
    w->SegmentsPerCycle = 2;
    w->CyclesPerSweep = 3;
    Show_PhotometryPgf();
    // Set only once the window is open, so the refusal must come from running the item and not
    // from opening the window.
    State_StimBase.*c.flag = true;
    qm::ConsoleAlertLines().clear();
    for (int32_t n : {kExpand, kTruncate, kMaxCycles, kAdaptMax}) {
      Execute_ModDialog(W(), n);
      EXPECT_EQ(LastLine(), c.line) << n;
    }
    // Expand would have made six segments of these two, so a count of 2 shows that nothing ran.
    EXPECT_EQ(Entries_Tree(w), 2);
    qm::ConsoleAlertLines().clear();
    Execute_ModDialog(W(), kCancel);
    EXPECT_TRUE(qm::ConsoleAlertLines().empty());
    EXPECT_FALSE(InPgfExtension_PhotometryPgf);
    State_StimBase.*c.flag = false;
  }
  // Allowed changes mark the pool modified; Expand and Trunc leave that to what they change.
  Show_PhotometryPgf();
  State_StimBase.PgfModified = false;
  // Trunc has to be tried before kMaxCycles, which sets the flag and would hide the difference.
  Execute_ModDialog(W(), kTruncate);
  EXPECT_FALSE(State_StimBase.PgfModified);
  Execute_ModDialog(W(), kMaxCycles);
  EXPECT_TRUE(State_StimBase.PgfModified);
}

TEST_F(PhotometryPgfDialogTest, ReplayedSequenceIsShownReadOnly) {
  Camera(1);
  PrimeCamera();
  // Changed after priming with 2 ms, so the 2 ms expected below can only be read from the sequence
  // itself.
  Params_Photometry().DeadTime = 0.005;  // the stored sequence keeps its own dead time
  State_StimBase.ShowReplaySeq = true;
  State_StimBase.SelectedStimulation = s;
  Show_PhotometryPgf();
  ASSERT_TRUE(W()->Shown);
  EXPECT_TRUE(Item(kDone)->Visible);
  for (int32_t n : {kCancel, kPrime, kTruncate, kCheck}) EXPECT_FALSE(Item(n)->Visible) << n;
  EXPECT_DOUBLE_EQ(Value<double>(kDeadtime), 0.002);
  EXPECT_DOUBLE_EQ(Value<double>(kResting), 360);
  EXPECT_TRUE(Item(kMaxCycles)->Enabled);
  const int32_t segments = Entries_Tree(CameraOf(s));
  // Written straight into the item, so that Prime would have something to change. Segment 3, the
  // first exposure, must still last 10 ms afterwards.
  Value<double>(kExposureTime1) = 0.02;
  Execute_ModDialog(W(), kPrime);
  EXPECT_EQ(LastLine(), "Cannot modify a stored pgf-template.");
  EXPECT_DOUBLE_EQ(static_cast<StimSegmentRecord*>(Get_Tree(CameraOf(s), 3))->Duration, 0.01);
  EXPECT_EQ(Entries_Tree(CameraOf(s)), segments);
  Execute_ModDialog(W(), kDone);
  EXPECT_FALSE(W()->Shown);
  EXPECT_TRUE(W()->ModalDone);
  EXPECT_FALSE(W()->ModalAborted);
  // Both are globals, so the replay state is ended here and not left to whatever runs next.
  State_StimBase.ShowReplaySeq = false;
  State_StimBase.SelectedStimulation = nullptr;
}

TEST_F(PhotometryPgfDialogTest, PrimeBuildsAndExpandsOrRefillsFromTheSequence) {
  Camera(1);
  PrimeCamera();
  Show_PhotometryPgf();
  StimChannelRecord* camera = CameraOf(s);
  ASSERT_NE(camera, nullptr);

  Change<double>(kExposureTime2, 0.015);
  Execute_ModDialog(W(), kPrime);
  ASSERT_TRUE(qm::AlertsShown().empty()) << LastAlert();
  // Segment 1 is the start wait. Each frame then takes three segments with its exposure in the
  // middle, so the exposures are segments 3, 6 and 9.
  EXPECT_DOUBLE_EQ(static_cast<StimSegmentRecord*>(Get_Tree(camera, 6))->Duration, 0.015);
  // Nine segments a cycle over three cycles, plus the start wait, make 28.
  EXPECT_EQ(Entries_Tree(camera), 1 + 3 * 9);  // expanded over the three cycles
  int32_t rois = 0;
  for (int32_t k = 1; k <= Entries_Tree(s); ++k)
    if (IsImagingChannel_Photometry(Get_Tree(s, k))) ++rois;
  EXPECT_EQ(rois, 2 * 3);  // W1 .. W3 of each region; ratio and calcium are off
  EXPECT_TRUE(Item(kDone)->Visible);
  EXPECT_FALSE(Item(kCancel)->Visible);

  // A refused exposure leaves the sequence; the items show it again and Expand still runs.
  Value<double>(kExposureTime1) = 0;
  Execute_ModDialog(W(), kPrime);
  EXPECT_EQ(LastAlert(), "Imaging: Exposure Time 1 must be > zero!");
  EXPECT_DOUBLE_EQ(Value<double>(kExposureTime1), 0.01);
  // The 15 ms from the first Prime shows that the items are refilled from the sequence and not
  // from defaults.
  EXPECT_DOUBLE_EQ(Value<double>(kExposureTime2), 0.015);
  // Still 28: running Expand again on an expanded sequence does not multiply its segments.
  EXPECT_EQ(Entries_Tree(camera), 1 + 3 * 9);
}

// How much of a photometry cycle Trunc keeps depends on the traces that need it.
TEST_F(PhotometryPgfDialogTest, TruncKeepsWhatThePhotometryTracesNeed) {
  struct Case {
    int32_t mode;  // of an AD channel of the sequence, 0 none
    int32_t kept;
  };
  // Modes 1 to 3 need as many segments as their number. Mode 4 needs two like mode 2, and with no
  // trace at all one segment remains.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{4, 2}, Case{3, 3}}) {
    SCOPED_TRACE(c.mode);
    Durations(w, {0.01, 0.02, 0.03, 0.01, 0.02, 0.03});
    w->SegmentsPerCycle = 0;
    StimChannelRecord* ad = nullptr;
    if (c.mode != 0) {
      ad = AddChannel();
      ad->DacMode = 0;
      ad->AdcMode = 1;
      ad->AdcChannel = 1;
      ad->PhotometryKind = c.mode;
      // Links the trace to channel 1, which is w, so that Trunc counts it among the traces that
      // need w's cycle.
      ad->LinkChannel = 1;
    }
    Show_PhotometryPgf();
    Execute_ModDialog(W(), kTruncate);
    EXPECT_EQ(w->SegmentsPerCycle, 1);
    EXPECT_EQ(Entries_Tree(w), c.kept);
    EXPECT_TRUE(Item(kDone)->Visible);
    EXPECT_FALSE(Item(kCancel)->Visible);
    // The window is closed before the trace is deleted, and the next case starts again with w
    // alone and its six segments rebuilt.
    DoCancel_PhotometryPgf();
    if (void* node = ad; node != nullptr) Delete_Tree(PgfPoolTree_PgfBase, node);
  }
}

TEST_F(PhotometryPgfDialogTest, CheckingSwitchBlinksWhileOff) {
  s->Valid = true;
  CheckingEnabled_PgfBase = true;
  Show_PhotometryPgf();
  EXPECT_STREQ(Item(kCheck)->Text, "Checking");
  EXPECT_EQ(Item(kCheck)->Variable, &CheckingEnabled_PgfBase);

  // A sequence that failed its checks turns checking off.
  s->Valid = false;
  // The update itself clears the global switch, so an invalid sequence turns checking off without
  // the user touching the item.
  Update_ModDialog(W());
  EXPECT_FALSE(CheckingEnabled_PgfBase);
  EXPECT_STREQ(Item(kCheck)->Text, "NOT Checking");
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  const int64_t before = PixelSum(kCheck);
  W()->Procs.AfterEvent(key, character, modifiers);
  const int64_t inverted = PixelSum(kCheck);
  EXPECT_NE(inverted, before);
  // The label is inverted at most once per half second, so a call right after the last one must
  // leave the pixels as they are.
  W()->Procs.AfterEvent(key, character, modifiers);  // within the half second
  EXPECT_EQ(PixelSum(kCheck), inverted);

  // A read-only pool is never checked here.
  State_StimBase.PgfReadOnly = true;
  Update_ModDialog(W());
  EXPECT_STREQ(Item(kCheck)->Text, "Read only");
  EXPECT_TRUE(CheckingEnabled_PgfBase);
  State_StimBase.PgfReadOnly = false;
}

TEST_F(PhotometryPgfDialogTest, WindowDrawsItsItemsAndLeavesHiddenOnesBlank) {
  // Replay is used because it hides Cancel and the checking switch, which gives the test both
  // drawn and hidden items in one window.
  State_StimBase.ShowReplaySeq = true;
  State_StimBase.SelectedStimulation = s;
  Show_PhotometryPgf();
  ASSERT_TRUE(W()->Drawable);
  for (int32_t n : {kSegmentNoH, kMaxCyclesH, kAdaptMax, kDone, kTruncate, kMaxCycles})
    EXPECT_GT(DrawnPixels(n), 10) << n;
  for (int32_t n : {kCancel, kCheck}) EXPECT_EQ(DrawnPixels(n), 0) << n;
  State_StimBase.ShowReplaySeq = false;
  State_StimBase.SelectedStimulation = nullptr;
}

// Giving an AD channel a photometry mode whose wavelength channel has no cycle yet opens the
// window in the form of the present mode.
TEST_F(PhotometryPgfDialogTest, PickingAPhotometryModeOpensTheWindow) {
  struct Case {
    uint8_t imagingKind;
    const char* title;
    int32_t height;
  };
  for (const Case& c :
       {Case{0, "Photometry Parameters", 148}, Case{1, "Imaging Parameters", 352}}) {
    SCOPED_TRACE(c.title);
    Settings_Setup.ImagingKind = c.imagingKind;
    // The target bit has to match the present mode, or the trace's linked channel would not be the
    // one that mode looks for.
    w->StimToDacID = c.imagingKind != 0 ? ImagingBit_Stim : WavelengthBit_Stim;
    w->SegmentsPerCycle = 0;
    StimChannelRecord* ad = AddChannel();
    ad->DacMode = 0;
    ad->AdcMode = 1;
    ad->AdcChannel = 2;
    ad->LinkChannel = 1;
    // The window is not shown by the test: setting the mode opens it, because the linked channel
    // has no cycle yet.
    ASSERT_TRUE(SetPhotoChannel_Photometry(s, ad, 1, true)) << LastAlert();
    EXPECT_TRUE(InPgfExtension_PhotometryPgf);
    EXPECT_TRUE(W()->Shown);
    EXPECT_STREQ(W()->Items[0]->Text, c.title);
    EXPECT_EQ(W()->WindowPlace.bottom - W()->WindowPlace.top, c.height);
    // The imaging form does not offer this item, yet its limits are still set, with a lower bound
    // of 2 instead of 1.
    EXPECT_EQ(Item(kSegmentNo)->Minimum, c.imagingKind != 0 ? 2 : 1);
    DoCancel_PhotometryPgf();
    // The next mode builds its own form.
    Shutdown_PhotometryPgf();
    if (void* node = ad; node != nullptr) Delete_Tree(PgfPoolTree_PgfBase, node);
  }
}

// The editor ends the extension: closing it cancels, coming back to it after Done keeps what
// the window changed.
TEST_F(PhotometryPgfDialogTest, TheEditorEndsTheExtension) {
  w->SegmentsPerCycle = 2;
  w->CyclesPerSweep = 3;
  Show_PhotometryPgf();
  Change<int32_t>(kMaxCycles, 7);
  ASSERT_NE(Dialog_PgfDialog.Procs.Close, nullptr);
  // Closing the editor acts as Cancel, so the 7 just entered goes back to 3.
  EXPECT_TRUE(Dialog_PgfDialog.Procs.Close(0));
  EXPECT_FALSE(InPgfExtension_PhotometryPgf);
  EXPECT_FALSE(W()->Shown);
  EXPECT_EQ(w->CyclesPerSweep, 3);

  Show_PhotometryPgf();
  Change<int32_t>(kMaxCycles, 7);
  W()->Procs.Close(0);  // the close box is Done
  EXPECT_FALSE(W()->Shown);
  // Done only hides the window. The extension counts as active until the editor is activated
  // again, which accepts the changes; the Cancel after that has nothing to restore and 7 stays.
  EXPECT_TRUE(InPgfExtension_PhotometryPgf);
  Activate_PgfDialog();
  EXPECT_FALSE(InPgfExtension_PhotometryPgf);
  DoCancel_PhotometryPgf();
  EXPECT_EQ(w->CyclesPerSweep, 7);
}

TEST_F(PhotometryPgfDialogTest, OpeningWithoutAChannelAlerts) {
  // Channels count from 1, so 0 means that none is selected. The window must then stay closed and
  // the extension flag unset, or the editor would wait on a window that is not there.
  ActiveChnIndex_PgfBase = 0;
  Show_PhotometryPgf();
  EXPECT_EQ(LastAlert(), "No valid channel is selected.");
  EXPECT_FALSE(InPgfExtension_PhotometryPgf);
  EXPECT_FALSE(W()->Open);
}

}  // namespace
