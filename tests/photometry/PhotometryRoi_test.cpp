// ROI values of the imaging application turned into ROI traces of stored and running sweeps,
// histogram series, the reload of marked series and the recompute of marked targets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ControlLink.h"
#include "DataTempFile.h"
#include "IOBytes.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ReplayTreeFixture.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StimRun.h"

namespace {

using qm::test::ReplayTreeFixture;

// Request lines the code under test hands to the ImagingRequests.send hook, in sending order.
// RoiTest::SetUp empties it, so a test sees its own requests and can check their text and number.
std::vector<std::string> Sent;

// Feeds streams of ROI values to the photometry module in place of the imaging application and
// reads the traces back from the replay tree. A test adds series, sends a numbered pattern with
// Send or Stream, then finds the resulting traces by kind. Tests of a running series also set
// State_StimBase.AcquiringSeries and AqDescr_StimRun.Sweep, globals that TearDown has to reset.
class RoiTest : public ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function only. Without this check
    // the lines below would go on with a tree that may not have been built.
    if (HasFatalFailure()) return;
    InitModule_Photometry();
    Settings_Setup.ImagingKind = 1;
    InitParams_Photometry(Params_Photometry(), 0);
    // The two backgrounds differ so that a trace corrected with the wrong one shows up: a raw 100
    // must become 90 as W1 but 80 as W2.
    Params_Photometry().Background1 = 10;
    Params_Photometry().Background2 = 20;
    Params_Photometry().CreateRatio = true;
    Params_Photometry().CreateCa = false;
    Sent.clear();
    // Takes the place of the link to the imaging application. The line is copied by its length,
    // and true reports it as sent; no answer follows unless the test supplies the values itself.
    qm::ImagingRequests.send = [](const char* line, int high, bool) {
      Sent.emplace_back(line, size_t(high));
      return true;
    };
    MakeCamera(channel, 2, 4);
    // Send addresses group 1 unless told otherwise, so the group has to carry that number to be
    // found.
    group->GroupCount = 1;
  }
  void TearDown() override {
    State_StimBase.AcquiringSeries = false;
    // The pointer leads into this test's tree and must not outlive it.
    AqDescr_StimRun.Sweep = nullptr;
    InitModule_Photometry();
    ReplayTreeFixture::TearDown();
  }

  // Makes the channel the camera: exposures of W1 and W2 (segments 3 and 6; none in segment 9),
  // `cycles` cycles a sweep, `rois` ROIs.
  void MakeCamera(StimChannelRecord* camera, int32_t rois, int32_t cycles) {
    camera->StimToDacID |= ImagingBit_Stim;
    camera->RoiCount = rois;
    camera->CyclesPerSweep = cycles;
    camera->SegmentsPerCycle = 9;
    // Adds only the segments that are missing, so those the fixture already made keep their
    // settings.
    while (Entries_Tree(camera) < 9) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(tree.StimTree, camera));
      seg->Storage = SegmentStorage::Stored;
      seg->DeltaTFactor = seg->DeltaVFactor = 1;
      seg->Duration = 0.01;
    }
    // The zero duration leaves two exposures in a cycle. With a third one a cycle would hold three
    // values per ROI, and the index formula in Expected would no longer fit.
    static_cast<StimSegmentRecord*>(Get_Tree(camera, 9))->Duration = 0;
  }

  // Sends one message and returns the module's verdict. The offset is the index of the first value
  // within the whole stream, not within the message. The text is copied out on success too,
  // because a message can be accepted and still carry a remark, as when its target sweep was
  // deleted.
  bool Send(int32_t series, bool offline, int32_t rois, int32_t offset,
            const std::vector<float>& values, std::string* error = nullptr, int32_t group = 1) {
    // One byte more than the length passed on, and zeroed, so the text reads as empty when the
    // call writes nothing.
    char text[129] = {};
    const bool ok = ImagingSetSeriesROI_Photometry(group, series, offline, rois, offset,
                                                   int32_t(values.size()), values.data(), text,
                                                   128);
    if (error != nullptr) *error = text;
    return ok;
  }
  // Sends the values of a whole stream in pieces of the given sizes.
  void Stream(int32_t series, bool offline, int32_t rois, const std::vector<float>& values,
              const std::vector<int32_t>& pieces) {
    // The offset runs on by each piece's size, so the messages join without gap or overlap. The
    // ASSERTs leave only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    int32_t offset = 0;
    for (int32_t n : pieces) {
      std::string error;
      ASSERT_TRUE(Send(series, offline, rois, offset,
                       std::vector<float>(values.begin() + offset, values.begin() + offset + n),
                       &error))
          << error;
      offset += n;
    }
    // The pieces have to add up to the whole stream; a wrong list in a test fails here rather than
    // as a puzzling trace value.
    ASSERT_EQ(offset, int32_t(values.size()));
  }
  // Consecutive numbers give every stream position its own value, so a swapped ROI, frame or cycle
  // cannot go unnoticed. Whole numbers of this size are exact in a float, which lets the tests
  // compare differences with EXPECT_EQ.
  static std::vector<float> Pattern(int32_t count, float first = 100) {
    std::vector<float> v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) v[size_t(i)] = first + float(i);
    return v;
  }
  // The kinds of the sweep's imaging traces, in order.
  static std::vector<int> Kinds(void* sweep) {
    std::vector<int> kinds;
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
      if (IsImagingTrace_Photometry(*Trace(sweep, i))) kinds.push_back(Trace(sweep, i)->SourceNumber);
    return kinds;
  }
  // Returns the first imaging trace of that kind, or nullptr when the sweep has none. Kinds go up
  // by 5 per ROI: W1, W2 and ratio are 31, 32 and 34 for the first ROI and 36, 37 and 39 for the
  // second.
  static TraceRecord* OfKind(void* sweep, int kind) {
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
      if (IsImagingTrace_Photometry(*Trace(sweep, i)) && Trace(sweep, i)->SourceNumber == kind)
        return Trace(sweep, i);
    return nullptr;
  }
};

// The stream of a series with n ROIs, 2 frames (W1, W2) and 4 cycles a sweep: value index
// ((sweep * 4 + cycle) * 2 + frame) * n + roi.
float Expected(const std::vector<float>& v, int32_t n, int32_t sweep, int32_t cycle,
               int32_t frame, int32_t roi) {
  // The ROI runs fastest, then frame, cycle and sweep. With 2 ROIs, sweep 1, cycle 2, frame 1, ROI
  // 0 is ((1 * 4 + 2) * 2 + 1) * 2 + 0 = 26, which holds 126 in a pattern starting at 100. All
  // indices count from 0, and the background is still in the value.
  return v[size_t(((sweep * 4 + cycle) * 2 + frame) * n + roi)];
}

TEST_F(RoiTest, OfflineValuesInSeveralMessagesBecomeRoiTracesSampleForSample) {
  SeriesRecord* series = AddSeries("Cell", 3);
  // 3 sweeps of 4 cycles with 2 frames and 2 ROIs make 48 values. They go out as 3, 17 and 28, so
  // the second message ends at 20, after five whole cycles: one cycle into the second sweep.
  const std::vector<float> v = Pattern(3 * 4 * 2 * 2);
  // A first message shorter than one cycle (4 values) leaves the tree alone.
  std::string error;
  ASSERT_TRUE(Send(series->SeriesCount, true, 2, 0, std::vector<float>(v.begin(), v.begin() + 3)));
  EXPECT_TRUE(Kinds(Get_Tree(series, 1)).empty());
  EXPECT_EQ(Roi_Photometry.Pending, 3);
  ASSERT_TRUE(Send(series->SeriesCount, true, 2, 3,
                   std::vector<float>(v.begin() + 3, v.begin() + 20), &error))
      << error;
  ASSERT_TRUE(Send(series->SeriesCount, true, 2, 20, std::vector<float>(v.begin() + 20, v.end()),
                   &error))
      << error;
  EXPECT_EQ(Roi_Photometry.Pending, 0);
  EXPECT_EQ(Roi_Photometry.Processed, 48);
  for (int32_t s = 0; s < 3; ++s) {
    void* sweep = Get_Tree(series, s + 1);
    ASSERT_EQ(Kinds(sweep), (std::vector<int>{31, 32, 34, 36, 37, 39})) << "sweep " << s + 1;
    // The AD traces stay in front.
    EXPECT_FALSE(IsImagingTrace_Photometry(*Trace(sweep, 1)));
    for (int32_t r = 0; r < 2; ++r) {
      // ROI r has its kinds 5 * r above those of the first, so r = 1 looks up 36, 37 and 39.
      const TraceRecord* w1 = OfKind(sweep, 31 + 5 * r);
      const TraceRecord* w2 = OfKind(sweep, 32 + 5 * r);
      const TraceRecord* ratio = OfKind(sweep, 34 + 5 * r);
      ASSERT_EQ(w1->DataPoints, 4);
      // The first frame counts through the whole series: 4 cycles of 2 frames are 8 frames a
      // sweep, so the third sweep starts at 16.
      EXPECT_EQ(w1->FirstFrame, 8 * s);
      EXPECT_EQ(w1->DAChannel, 1);
      const std::string suffix = "_" + std::to_string(r + 1);
      EXPECT_TRUE(std::string(w2->Label).ends_with(suffix)) << w2->Label;
      EXPECT_EQ(std::string(ratio->Label), "Ratio" + suffix);
      const std::vector<float> a = Stored(w1), b = Stored(w2), q = Stored(ratio);
      for (int32_t c = 0; c < 4; ++c) {
        const float x = Expected(v, 2, s, c, 0, r) - 10, y = Expected(v, 2, s, c, 1, r) - 20;
        EXPECT_EQ(a[size_t(c)], x) << s << " " << r << " " << c;
        EXPECT_EQ(b[size_t(c)], y) << s << " " << r << " " << c;
        EXPECT_FLOAT_EQ(q[size_t(c)], x / y);
      }
    }
  }
  // The backgrounds the values were taken with are kept with the series.
  EXPECT_EQ(series->SeUserParams[0], 10);
}

TEST_F(RoiTest, RefusedMessagesSayWhyAndChangeNothing) {
  SeriesRecord* series = AddSeries("Cell", 1);
  const int32_t s = series->SeriesCount;
  State_StimBase.AcquiringSeries = true;  // values stay pending
  // These 200 pending values make the stream that the cases below fail to continue. The next valid
  // message would be for 2 ROIs at offset 200.
  ASSERT_TRUE(Send(s, false, 2, 0, Pattern(200)));
  // Each row departs in one respect from a message that would be accepted, so the error text can
  // be put down to that one cause.
  struct Case {
    int32_t group, series, rois, offset, count;
    bool offline;
    const char* error;
  } cases[] = {
      {2, s, 2, 200, 1, false, "group not found"},
      {1, s + 1, 2, 200, 1, false, "series not found"},
      {1, s, 3, 200, 1, false, "ROI count conflict"},
      {1, s, 2, 199, 1, false, "offset conflict"},
      {1, s, 2, 201, 1, false, "offset conflict"},
      {1, s, 2, 200, 1, true, "offline while acquiring"},
      {1, s, 2, 200, 56, false, "buffer overflow"},
  };
  // Neither the pending nor the total count may move on a refusal; otherwise the sender could not
  // repeat the message at the same offset.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Send(c.series, c.offline, c.rois, c.offset, Pattern(c.count), &error, c.group));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Roi_Photometry.Pending, 200);
    EXPECT_EQ(Roi_Photometry.Total, 200);
  }
  // A count that would wrap the sum round is an overflow too.
  char text[129] = {};
  const std::vector<float> few = Pattern(4);
  // 200 + 2147483647 exceeds the int32_t range, so a check that simply added the two could see a
  // negative sum and accept it. Only four values stand behind the pointer, so the refusal has to
  // come before any are read.
  EXPECT_FALSE(ImagingSetSeriesROI_Photometry(1, s, false, 2, 200, 2147483647, few.data(), text,
                                              128));
  EXPECT_STREQ(text, "buffer overflow");
  EXPECT_EQ(Roi_Photometry.Pending, 200);
  // The buffer takes 255 values: 200 + 55 just fits, while the 56 in the table above would have
  // made 256.
  EXPECT_TRUE(Send(s, false, 2, 200, Pattern(55)));
  EXPECT_EQ(Roi_Photometry.Pending, 255);
  // Group 0, series 0 clears what is pending.
  EXPECT_TRUE(Send(0, false, 0, 0, {}, nullptr, 0));
  EXPECT_EQ(Roi_Photometry.Pending, 0);

  // Clearing the bits takes the camera role from the channel, and no other channel of the sequence
  // steps in.
  channel->StimToDacID = 0;
  std::string error;
  EXPECT_FALSE(Send(s, false, 2, 0, Pattern(4), &error));
  EXPECT_EQ(error, "imaging channel not found");
  // The channel still lacks its imaging bit, so getting this text shows that the imaging setting
  // is checked before the channel is looked up.
  Settings_Setup.ImagingKind = 0;
  EXPECT_FALSE(Send(s, false, 2, 0, Pattern(4), &error));
  EXPECT_EQ(error, "not active");
}

TEST_F(RoiTest, AReloadWithFewerRoisRemovesTheStaleRoiTraces) {
  SeriesRecord* series = AddSeries("Cell", 2);
  // 2 sweeps of 4 cycles, 2 frames and 4 ROIs are 64 values, and 4 ROIs with W1, W2 and ratio each
  // give 12 traces a sweep.
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 4, Pattern(2 * 4 * 2 * 4), {64}));
  EXPECT_EQ(Kinds(Get_Tree(series, 2)).size(), 12u);
  const std::vector<float> v = Pattern(2 * 4 * 2 * 2, 500);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 2, v, {32}));
  for (int32_t s = 0; s < 2; ++s) {
    void* sweep = Get_Tree(series, s + 1);
    EXPECT_EQ(Kinds(sweep), (std::vector<int>{31, 32, 34, 36, 37, 39}));
    // The two traces that were there before the ROI traces must survive the removal of the stale
    // ones.
    EXPECT_EQ(Entries_Tree(sweep), 2 + 6);
    EXPECT_EQ(Stored(OfKind(sweep, 37))[3], Expected(v, 2, s, 3, 1, 1) - 20);
  }
  // The sequence's ROI count follows the stream loaded last, not the 4 of the first load.
  EXPECT_EQ(channel->RoiCount, 2);
}

TEST_F(RoiTest, ROITracesOfAnotherLengthGetNewSamplesRatherThanOverwritingTheirNeighbours) {
  SeriesRecord* series = AddSeries("Cell", 1);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 1, Pattern(8), {8}));
  // The stored traces have room for 4 points but now get 6. Written in place, W1 would run into
  // the samples of a neighbour, so both wavelengths are checked to the last point: at c = 5 W1 is
  // 410 - 10 = 400 and W2 is 411 - 20 = 391.
  channel->CyclesPerSweep = 6;
  const std::vector<float> v = Pattern(12, 400);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 1, v, {12}));
  void* sweep = Get_Tree(series, 1);
  const std::vector<float> w1 = Stored(OfKind(sweep, 31)), w2 = Stored(OfKind(sweep, 32));
  ASSERT_EQ(w1.size(), 6u);
  ASSERT_EQ(w2.size(), 6u);
  for (size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(w1[c], v[2 * c] - 10);
    EXPECT_EQ(w2[c], v[2 * c + 1] - 20);
  }
}

TEST_F(RoiTest, ValuesOfTheRunningSeriesWaitForTheAcquisition) {
  SeriesRecord* series = AddSeries("Cell", 2);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 2, Pattern(32), {32}));
  // Sweep 2 is being recorded: its ROI traces are in memory.
  auto* running = static_cast<SweepRecord*>(Get_Tree(series, 2));
  // Stands in for the acquisition's buffers, in the order 31, 32, 34, 36, 37, 39, so memory[3] is
  // W1 of the second ROI. The -1 marks points that were not written.
  std::vector<std::vector<float>> memory(6, std::vector<float>(4, -1));
  int32_t m = 0;
  for (int kind : {31, 32, 34, 36, 37, 39}) {
    TraceRecord* t = OfKind(running, kind);
    t->DataBuffer = memory[size_t(m++)].data();
    // 16 bytes are the 4 floats of each buffer, one for each cycle.
    t->BufferBytes = 16;
    t->LoadedPoints = 4;
  }
  AqDescr_StimRun.Sweep = running;
  State_StimBase.AcquiringSeries = true;
  const std::vector<float> v = Pattern(32, 1000);
  // Sent with a ROI count of 3: the sequence's 2 ROIs hold.
  std::string error;
  ASSERT_TRUE(Send(series->SeriesCount, false, 3, 0, std::vector<float>(v.begin(), v.begin() + 16),
                   &error))
      << error;
  EXPECT_EQ(Roi_Photometry.Pending, 16);
  // The 16 values are exactly one sweep of 4 cycles, 2 frames and 2 ROIs. Sweep 1 is not the
  // running one, so its traces are stored rather than filled in memory.
  EXPECT_TRUE(ImagingProcessData_Photometry(true));  // sweep 1: from the file
  // The copy took the sequence's count for the stream: continuations carry it.
  EXPECT_EQ(Roi_Photometry.RoiCount, 2);
  ASSERT_TRUE(Send(series->SeriesCount, false, 2, 16, std::vector<float>(v.begin() + 16, v.end())));
  EXPECT_TRUE(ImagingProcessData_Photometry(true));  // sweep 2: into memory
  EXPECT_EQ(Roi_Photometry.Pending, 0);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(Stored(OfKind(Get_Tree(series, 1), 36))[size_t(c)], Expected(v, 2, 0, c, 0, 1) - 10);
    // The running sweep starts at value 16 of the stream: for c = 0 the second ROI's W1 is v[17] =
    // 1017, less 10.
    EXPECT_EQ(memory[3][size_t(c)], Expected(v, 2, 1, c, 0, 1) - 10);
    EXPECT_FLOAT_EQ(memory[2][size_t(c)], memory[0][size_t(c)] / memory[1][size_t(c)]);
  }
  // The buffers belong to the local vector, which goes when the test body ends. The tree must not
  // keep pointers into it for TearDown.
  for (TraceRecord* t : {OfKind(running, 31), OfKind(running, 32), OfKind(running, 34),
                         OfKind(running, 36), OfKind(running, 37), OfKind(running, 39)})
    t->DataBuffer = nullptr;
}

TEST_F(RoiTest, ContinuousRecordingGetsTheCyclesOfEachChunkInItsBuffers) {
  SeriesRecord* series = AddSeries("Cell", 1);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 2, Pattern(16), {16}));
  auto* running = static_cast<SweepRecord*>(Get_Tree(series, 1));
  std::vector<std::vector<float>> buffers(12, std::vector<float>(4, -1));
  std::vector<float*> table(12, nullptr);
  for (int kind : {31, 32, 34, 36, 37, 39}) {
    TraceRecord* t = OfKind(running, kind);
    // The chunk call finds a trace's buffer by its TraceCount: kind 31 goes to entry 3 and kind 39
    // to entry 11. Entries 5, 7 and 10 stay null, as no trace here has those numbers.
    t->TraceCount = 3 + (kind - 31);
    table[size_t(t->TraceCount)] = buffers[size_t(t->TraceCount)].data();
  }
  AqDescr_StimRun.Sweep = running;
  State_StimBase.AcquiringSeries = true;
  const std::vector<float> v = Pattern(16, 2000);
  // Six values are one whole cycle of four and half of the next. The call returns the cycles it
  // wrote, and the two odd values wait for the next message.
  ASSERT_TRUE(Send(series->SeriesCount, false, 2, 0, std::vector<float>(v.begin(), v.begin() + 6)));
  EXPECT_EQ(ImagingProcessChunk_Photometry(table.data(), 12, 100), 1);
  EXPECT_EQ(Roi_Photometry.Pending, 2);
  EXPECT_EQ(buffers[3][0], Expected(v, 2, 0, 0, 0, 0) - 10);
  ASSERT_TRUE(Send(series->SeriesCount, false, 2, 6, std::vector<float>(v.begin() + 6, v.end())));
  // The 2 waiting and 10 new values are 12, which makes three cycles.
  EXPECT_EQ(ImagingProcessChunk_Photometry(table.data(), 12, 100), 3);
  // Each chunk's cycles start at the buffers' start.
  for (int32_t c = 1; c < 4; ++c) {
    EXPECT_EQ(buffers[3 + 5][size_t(c - 1)], Expected(v, 2, 0, c, 0, 1) - 10);
    EXPECT_EQ(buffers[3 + 6][size_t(c - 1)], Expected(v, 2, 0, c, 1, 1) - 20);
  }
  // With nothing pending the call reports no cycles.
  EXPECT_EQ(ImagingProcessChunk_Photometry(table.data(), 12, 100), 0);
}

TEST_F(RoiTest, TooManyCyclesPerSweepGetNoRoiTraces) {
  SeriesRecord* series = AddSeries("Cell", 1);
  // The refusal has to leave the sweep without imaging traces, not with some that were already
  // created.
  channel->CyclesPerSweep = 300;
  std::string error;
  EXPECT_FALSE(Send(series->SeriesCount, true, 1, 0, Pattern(4), &error));
  EXPECT_EQ(error, "Imaging: failed to create new ROI-trace");
  EXPECT_TRUE(Alerted("Imaging: too many cycles per trace."));
  EXPECT_TRUE(Kinds(Get_Tree(series, 1)).empty());
}

TEST_F(RoiTest, DeletedTargetSweepDropsItsValues) {
  SeriesRecord* series = AddSeries("Cell", 2);
  ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 1, Pattern(16), {16}));
  void* first = Get_Tree(series, 1);
  // The second sweep moves up to place 1 in the tree, yet it still has to receive the second half
  // of the stream.
  Delete_Tree(tree.DataTree, first);
  const std::vector<float> v = Pattern(16, 300);
  std::string error;
  // The loss is no refusal: the message is accepted with a remark, and the dropped values count as
  // used up, so the sweep after the deleted one gets its own.
  EXPECT_TRUE(Send(series->SeriesCount, false, 1, 0, v, &error));
  EXPECT_EQ(error, "Target sweep of ROI got deleted.");
  EXPECT_EQ(Roi_Photometry.Pending, 0);
  // Read at tree place 1 but expected from sweep index 1: v[8] = 308, less 10, is 298.
  EXPECT_EQ(Stored(OfKind(Get_Tree(series, 1), 31))[0], Expected(v, 1, 1, 0, 0, 0) - 10);
}


TEST_F(RoiTest, AReadOnlyDataFileKeepsRoiTracesInTheTemporaryFile) {
  SeriesRecord* series = AddSeries("Cell", 1);
  // The file's length is compared at the end to show that nothing was appended to it.
  int32_t length = 0;
  ASSERT_TRUE(GetLength_IOBytes(tree.DataFile, length));
  tree.Writable = false;
  // The first pass creates the traces, the second finds them already in the temporary file and
  // must replace their values there.
  for (float first : {100.0f, 700.0f}) {
    const std::vector<float> v = Pattern(16, first);
    ASSERT_NO_FATAL_FAILURE(Stream(series->SeriesCount, true, 2, v, {16}));
    const TraceRecord* w2 = OfKind(Get_Tree(series, 1), 37);
    ASSERT_NE(w2, nullptr);
    EXPECT_TRUE(w2->InTempFile);
    EXPECT_EQ(w2->Label[0], '#') << w2->Label;
    std::vector<float> stored(4);
    std::ifstream f(tree.TempFilePath, std::ios::binary);
    // The trace's data offset counts within the temporary file here, so the samples are read from
    // that file directly.
    f.seekg(w2->Data);
    f.read(reinterpret_cast<char*>(stored.data()), 16);
    for (int32_t c = 0; c < 4; ++c)
      EXPECT_EQ(stored[size_t(c)], Expected(v, 2, 0, c, 1, 1) - 20) << first;
  }
  int32_t after = 0;
  ASSERT_TRUE(GetLength_IOBytes(tree.DataFile, after));
  EXPECT_EQ(after, length);
  // The file was made by this test and would otherwise be left open and on disk.
  CloseAndDelete_DataTempFile();
}

// ---- histograms, reload and recompute ----

class ReloadTest : public RoiTest {
 protected:
  // Three series of two sweeps each, all from the sequence renamed here, because the requests
  // quote its name.
  void SetUp() override {
    RoiTest::SetUp();
    if (HasFatalFailure()) return;
    auto* stim = static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, 1));
    Assign_Strings(stim->EntryName, "Fura");
    for (int32_t i = 0; i < 3; ++i) series[i] = AddSeries("Cell", 2);
    ShowAll();
  }
  void Mark(std::initializer_list<int> which) {
    for (int i : which) SetMark_Tree(series[i], true);
  }
  std::string Request(const char* word, int i) {
    return std::string(word) + " \"Fura\", 16, 1, " + std::to_string(series[i]->SeriesCount) +
           ", \"cell\"";
  }
  // One step of the reload machine after the given values of series i came back.
  void Answer(int i) {
    // 2 sweeps of 4 cycles, 2 frames and 2 ROIs: all 32 values arrive in one message, so the
    // series is complete when the reload machine next looks.
    const std::vector<float> v = Pattern(2 * 4 * 2 * 2);
    ASSERT_NO_FATAL_FAILURE(Stream(series[i]->SeriesCount, true, 2, v, {32}));
  }
  SeriesRecord* series[3] = {};
};

// Each call of ProcessReloadOperation_Photometry is one step: it sends a request, waits, or goes
// on once the values are in. Starting the reload sends nothing by itself.
TEST_F(ReloadTest, AReloadAsksForEachMarkedSeriesInTurnFromTheSelectionOn) {
  Mark({1, 2});
  Select(group);
  ASSERT_EQ(tree.CurrLevel, GroupLevel_Pulsed);
  tree.CurrSeries = series[0];  // the selection path's series: not marked, so the next one
  ReloadROI_Photometry();
  ASSERT_TRUE(ReloadRunning_Photometry());
  EXPECT_TRUE(State_StimBase.RunningTask);
  ProcessReloadOperation_Photometry();
  ASSERT_EQ(Sent, (std::vector<std::string>{Request("ImagingRecompute", 1)}));
  ProcessReloadOperation_Photometry();  // nothing came back yet: it waits
  EXPECT_EQ(Sent.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(Answer(1));
  // The same step notices that series 1 is complete and asks for series 2.
  ProcessReloadOperation_Photometry();
  EXPECT_EQ(Sent.back(), Request("ImagingRecompute", 2));
  EXPECT_EQ(Kinds(Get_Tree(series[1], 2)).size(), 6u);
  EXPECT_TRUE(Kinds(Get_Tree(series[0], 1)).empty());
  // Another reload or a recompute is refused while this one runs.
  RecomputeMarked_Photometry();
  EXPECT_TRUE(Alerted("Cannot compute while reloading ROIs "));
  ASSERT_NO_FATAL_FAILURE(Answer(2));
  // After the last marked series one more step is needed to end the reload and release the running
  // task flag.
  ProcessReloadOperation_Photometry();
  EXPECT_FALSE(ReloadRunning_Photometry());
  EXPECT_FALSE(State_StimBase.RunningTask);
  EXPECT_EQ(Sent.size(), 2u);
}

TEST_F(ReloadTest, ABreakEndsAReloadThatWaitsForItsValues) {
  Mark({0, 1});
  Select(series[0]);
  ReloadROI_Photometry();
  ProcessReloadOperation_Photometry();
  // The first step sends the request and the second finds no values, so the break below meets a
  // reload that is really waiting.
  ProcessReloadOperation_Photometry();
  ASSERT_TRUE(ReloadRunning_Photometry());
  State_StimBase.RunState = 4;
  ProcessReloadOperation_Photometry();
  // Set back at once, since the state is global and would otherwise carry the break into later
  // tests.
  State_StimBase.RunState = 0;
  EXPECT_TRUE(Alerted("Imaging: Recompute aborted"));
  EXPECT_FALSE(ReloadRunning_Photometry());
  EXPECT_FALSE(State_StimBase.RunningTask);
  // At series level the marked series after it is not asked for.
  EXPECT_EQ(Sent, (std::vector<std::string>{Request("ImagingRecompute", 0)}));
}

TEST_F(ReloadTest, RefusalsToStart) {
  Select(series[0]);
  ReloadROI_Photometry();  // nothing marked
  EXPECT_FALSE(ReloadRunning_Photometry());
  // With series and sweep both marked, the level of the selection is the only reason left to
  // refuse.
  Mark({0});
  SetMark_Tree(Get_Tree(series[0], 1), true);
  Select(Get_Tree(series[0], 1));
  ReloadROI_Photometry();
  EXPECT_TRUE(Alerted("Selection must be Root, Group, or Series."));
  EXPECT_FALSE(ReloadRunning_Photometry());
  Select(series[0]);
  // Selection and marks are now valid, so the refusal comes from the acquisition alone.
  State_StimBase.AcquiringSeries = true;
  GetHistograms_Photometry();
  EXPECT_TRUE(Alerted("Cannot compute while performing another task such as acquiring! "));
  EXPECT_FALSE(ReloadRunning_Photometry());
  EXPECT_TRUE(Sent.empty());
}

TEST_F(ReloadTest, HistogramsMakeASeriesOfTheirOwn) {
  // Six histograms of four bins. The multiples of 7 tell every bin from the others.
  std::vector<int32_t> counts(24);
  for (int32_t i = 0; i < 24; ++i) counts[size_t(i)] = 7 * i;
  char error[129] = {};
  // Nowhere to go before a transfer made the series.
  EXPECT_FALSE(ImagingSetHisto_Photometry(3, 5, 6, 3, 2, 3, 2, 4, 100, counts.data(), error, 128));
  EXPECT_STREQ(error, "no histogram series to continue");
  // A transfer from offset 0 starts a new series, but no histogram request has named a source
  // series yet.
  EXPECT_FALSE(ImagingSetHisto_Photometry(3, 5, 6, 0, 2, 3, 2, 4, 100, counts.data(), error, 128));
  EXPECT_STREQ(error, "Source series is NIL !");
  EXPECT_EQ(Entries_Tree(group), 3);
  EXPECT_FALSE(ImagingSetHisto_Photometry(3, 5, 6, 0, 7, 3, 2, 4, 100, counts.data(), error, 128));
  EXPECT_STREQ(error, "too many histograms per sweep");

  Mark({2});
  Select(series[2]);
  // The request makes series 2 the source, which the same transfer lacked above.
  GetHistograms_Photometry();
  ProcessReloadOperation_Photometry();
  EXPECT_EQ(Sent, (std::vector<std::string>{Request("ImagingComputeHisto", 2)}));
  ASSERT_TRUE(ImagingSetHisto_Photometry(3, 5, 6, 0, 2, 3, 2, 4, 100, counts.data(), error, 128))
      << error;
  // Pending counts histograms here, not numbers: 3 of 6 have come with the first 12 counts, and
  // the second message starts at counts + 12.
  EXPECT_EQ(Roi_Photometry.Pending, 3);
  ASSERT_TRUE(ImagingSetHisto_Photometry(3, 5, 6, 3, 2, 3, 2, 4, 100, counts.data() + 12,
                                         error, 128))
      << error;
  EXPECT_EQ(Roi_Photometry.Pending, 0);
  ASSERT_EQ(Entries_Tree(group), 4);
  auto* histo = static_cast<SeriesRecord*>(Get_Tree(group, 4));
  EXPECT_STREQ(histo->Label, "Histo3_5");
  EXPECT_EQ(histo->PageWidth, 8);
  // Six histograms at two a sweep make three sweeps.
  ASSERT_EQ(Entries_Tree(histo), 3);
  for (int32_t s = 1; s <= 3; ++s) {
    void* sweep = Get_Tree(histo, s);
    ASSERT_EQ(Entries_Tree(sweep), 2);
    for (int32_t t = 1; t <= 2; ++t) {
      EXPECT_EQ(std::string(Trace(sweep, t)->Label), "ROI_" + std::to_string(t));
      // Histograms fill a sweep's traces before the next sweep starts: sweep 2, trace 1 is h = 2,
      // and its bin 1 is counts[9] = 63.
      const int32_t h = (s - 1) * 2 + (t - 1);
      const std::vector<float> stored = Stored(Trace(sweep, t));
      ASSERT_EQ(stored.size(), 4u);
      for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(stored[size_t(b)], float(7 * (4 * h + b)));
    }
  }
  // The new series gets a sequence of its own, appended as the last entry of the stimulus tree,
  // and its sweeps refer to it by that place.
  auto* stim = static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, Entries_Tree(tree.StimRoot)));
  EXPECT_STREQ(stim->EntryName, "Histo3_5");
  EXPECT_EQ(Entries_Tree(stim), 2);
  EXPECT_EQ(static_cast<SweepRecord*>(Get_Tree(histo, 3))->StimCount, Entries_Tree(tree.StimRoot));
}

TEST_F(ReloadTest, RecomputeTakesTheRecordedBackgroundOutAndTheNewOneIn) {
  // Set before the values arrive, so 50 is the background stored with the series. The first raw
  // value 100 becomes 50 and after the recompute with 40 it is 60, hence before + 10.
  Params_Photometry().Background1 = 50;
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  void* sweep = Get_Tree(series[0], 1);
  const std::vector<float> before = Stored(OfKind(sweep, 31));
  const std::vector<float> w2 = Stored(OfKind(sweep, 32));
  Params_Photometry().Background1 = 40;
  SetMark_Tree(series[0], true);
  // The sweeps are marked as well as their series, since the recompute works on marked targets.
  for (int32_t i = 1; i <= 2; ++i) SetMark_Tree(Get_Tree(series[0], i), true);
  Select(series[0]);
  RecomputeMarked_Photometry();
  const std::vector<float> after = Stored(OfKind(sweep, 31));
  const std::vector<float> ratio = Stored(OfKind(sweep, 34));
  ASSERT_EQ(after.size(), 4u);
  for (size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(after[c], before[c] + 10);
    // Background2 did not change, so taking the old one out and putting the new one in must give
    // the same samples.
    EXPECT_EQ(Stored(OfKind(sweep, 32))[c], w2[c]);
    EXPECT_FLOAT_EQ(ratio[c], after[c] / w2[c]);
  }
  EXPECT_FALSE(State_StimBase.RunningTask);
}

// A sweep whose ratio trace was stored without points (as long sweeps once stored it) cannot
// be computed whole: the recompute says which and changes no sweep, not even the ones before it.
TEST_F(ReloadTest, ARecomputeThatCannotComputeEveryMarkedSweepChangesNone) {
  Params_Photometry().Background1 = 50;
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  void* first = Get_Tree(series[0], 1);
  void* second = Get_Tree(series[0], 2);
  const std::vector<float> before = Stored(OfKind(first, 31));
  // Only the second sweep is spoiled. The first could be computed, so it would change if sweeps
  // were written before all of them had been checked.
  OfKind(second, 34)->DataPoints = 0;
  Params_Photometry().Background1 = 40;
  SetMark_Tree(series[0], true);
  for (int32_t i = 1; i <= 2; ++i) SetMark_Tree(Get_Tree(series[0], i), true);
  Select(series[0]);
  RecomputeMarked_Photometry();
  bool told = false;
  // The alert has to name both the sweep and the reason in one line, so that the user can find the
  // trace.
  for (const std::string& l : qm::ConsoleAlertLines())
    told = told || (l.find("of sweep 2 of series") != std::string::npos &&
                    l.find("holds no points") != std::string::npos);
  EXPECT_TRUE(told);
  // With the background now 40, a recomputed trace would lie 10 higher; equal samples show that
  // the first sweep was not written.
  EXPECT_EQ(Stored(OfKind(first, 31)), before);
  EXPECT_FALSE(State_StimBase.RunningTask);
}

}  // namespace
