// The editor's cartoon of a stimulation with 4 channels of 20 segments that change from sweep
// to sweep, all 1000 sweeps drawn into an offscreen viewport, against drawing the same line
// segments (worked out beforehand) with plain line calls into the same viewport.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "EncodeUt.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "ModWindow.h"
#include "OneScene.h"
#include "PgfPicture.h"
#include "PgfPool.h"
#include "SameRunRatio.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "Tree.h"

namespace {

// Compares drawing a stimulation's cartoon with drawing the same steps and levels as ready-made
// lines. The scene builds the stimulation tree and an image viewport once, then decodes every
// segment of every sweep into a list of lines, so the plain pass has no decoding to do. Both
// benchmarks draw into the same viewport of the shared scene, and the second reports the ratio
// under the names the two gave to TimeRuns; it therefore has to be registered last.
constexpr int32_t kChannels = 4;
constexpr int32_t kSegments = 20;
constexpr int32_t kSweeps = 1000;

// One straight line: x is time summed from the start of the sweep, y is the decoded segment
// voltage.
struct Line {
  double x1, y1, x2, y2;
};

// Make it through OnlyScene: unlike some other scenes, this constructor does not end the scene
// alive before it resets the modules.
struct Scene {
  std::unique_ptr<qm::platform::DrawPort> port;
  WindowRecord record{};
  GraphWindow root = nullptr;
  TreePtr tree = nullptr;
  StimulationRecord* s = nullptr;
  std::vector<StimChannelRecord*> channels;
  std::vector<Line> lines;  // what the cartoon draws, for the plain pass

  Scene() {
    qm::platform::EnsureRuntime();
    InitModule_Buffer();
    Initialize_Graphics();
    InitSettings_SetupProcs(false);
    InitModule_EncodeUt();
    InitModule_StimFile();
    Settings_Setup.PgfGridMode = 3;
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.MaxOutVolts = 10;
    port = qm::platform::MakeImagePort(335, 107);
    // Cleared first so that the fields not set below start at zero.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.graphicsHeap = WorkspaceHandle_GraphBase();
    record.scaleFactor = 1;
    record.pixelDepth = 32;
    record.defaultBackground = White_Graphics;
    root = qm::CreateRootViewport(&record, port.get(), 335, 107);
    tree = Define_Tree("PgfCartoonBench.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    // This local hides the member root: from here to the end of the constructor, root is the
    // tree's root record and not the viewport.
    void* root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    FillDefaultStimulation_PgfPool(s, "Bench");
    s->NumberSweeps = kSweeps;
    for (int32_t k = 0; k < kChannels; ++k) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
      FillDefaultChannel_PgfPool(c);
      c->DacMode = 1;
      c->DacChannel = int16_t(k);
      c->StimToDacID = 0;
      c->OwnSegTime = true;
      c->ChannelIsFixed = false;
      for (int32_t i = 0; i < kSegments; ++i) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
        FillDefaultStimSegment_PgfPool(s, g);
        g->Class = SegmentClass::Constant;
        g->Storage = SegmentStorage::Stored;
        // The base levels repeat 0, 0.01, 0.02, 0.03, 0.04, so neighbouring segments differ and
        // each boundary has a visible step.
        g->Voltage = 0.01 * (i % 5);
        // The increment differs per channel, from 0.0001 to 0.0004, so the channels drift apart
        // over the sweeps.
        g->DeltaVIncrement = 0.0001 * (k + 1);
        g->DeltaVFactor = 1;
        g->Duration = 0.001;
        g->DeltaTIncrement = 0.000001;
        g->DeltaTFactor = 1;
        g->VoltageSource = 0;
        g->DurationSource = 0;
      }
      channels.push_back(c);
    }
    // The same segments as lines: a vertical step and a level per segment and sweep.
    for (StimChannelRecord* c : channels)
      for (int32_t n = 1; n <= kSweeps; ++n) {
        // Each sweep starts again at time 0 and at the channel's holding level.
        double x = 0, p = c->Holding;
        for (int32_t i = 1; i <= kSegments; ++i) {
          auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, i));
          const double d = SegmentDuration_StimDecode(n, s, c, g);
          const double v = SegmentVoltage_StimDecode(n, s, c, g, c->Holding);
          // A segment gives two lines, a step from p to v at x and a level from x to x + d; a
          // first segment lasting 0.001 ends at x = 0.001, where the next one steps from its v. In
          // all that makes 4 * 1000 * 20 * 2 = 160,000 lines.
          lines.push_back({x, p, x, v});
          lines.push_back({x, v, x + d, v});
          x += d;
          p = v;
        }
      }
  }
  ~Scene() {
    Shutdown_Tree(tree);
    // The viewport goes while its port still exists: the port member is freed after this body has
    // run. Clearing the current port next keeps the drawing layer from holding a pointer to it.
    qm::DisposeRootViewport(root);
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_PgfCartoon_AllSweeps(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "cartoon", [&] {
    // A single call draws the cartoon for all sweeps, starting from the first channel.
    DrawStimulation_PgfPicture(scene.s, scene.channels[0], scene.root, false, false);
  });
}
BENCHMARK(BM_PgfCartoon_AllSweeps)->Unit(benchmark::kMillisecond);

void BM_PgfCartoon_PlainLines_SameSegments(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "plain", [&] {
    // Clearing is part of the timed run, so every pass starts on an empty viewport.
    ClearWindow_Graphics(scene.root);
    for (const Line& l : scene.lines) Line_Graphics(scene.root, l.x1, l.y1, l.x2, l.y2);
  });
  qm::bench::ReportRatio(state, "cartoon", "plain", "cartoon_over_plain");
}
BENCHMARK(BM_PgfCartoon_PlainLines_SameSegments)->Unit(benchmark::kMillisecond);

}  // namespace
