// The protocol editor's event list following the running protocol: a 10,000-event protocol
// shown in 40 lines, the current event advanced by one per refresh, against the same 40 lines
// made by the event text alone (the limit for the lines' text).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "Graphics.h"
#include "IOBase.h"
#include "LongMath.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OneScene.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "SameRunRatio.h"
#include "ScriptedResponder.h"
#include "TermIO.h"
#include "Tree.h"

namespace qp = qm::platform;
using qm::bench::TimeRuns;

namespace {

constexpr int32_t kEvents = 10000;
constexpr int32_t kLines = 40;
constexpr int16_t kSpacing = 12;
constexpr std::string_view kCommands[] = {"Osc  Go", "Ampl  VHold 0.01"};

// The editor's list and frame items alone, over a pool of one long protocol of commands,
// waits and beeps.
struct Scene {
  // The setup order matters: the dialog record is initialized before its item 1 is resized, and
  // the event pool is allocated before events are appended to it.
  Scene() {
    qp::EnsureRuntime();
    InitModule_EncodeUt();
    InitModule_LongMath();
    qm::bench::EndScene();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_TermIO();
    qp::SetScriptedResponses(true);
    FontFactor_MacEnv = 1.0;
    ScreenFactor_MacEnv = 1.0;
    InitModule_ModDialog();
    static const char kTitle[] = "Protocol Editor";
    static const char kId[] = "Protocol";
    // The text lengths here are last indexes, not counts: "Protocol Editor" has 15 characters,
    // sizeof gives 16 with the closing zero, and 14 is passed.
    InitializeRecord_ModDialogUt(&Dialog_ProtDialog, ItemVector_ProtBase, ItemCount_ProtBase,
                                 false, false, kTitle, int(sizeof kTitle) - 2, kId,
                                 int(sizeof kId) - 2, 22, 10, 2, 10, 700, 400, 690, 0);
    Initialize_ModDialog(&Dialog_ProtDialog, 0, Fill, nullptr, false, true, true, true, false,
                         "");
    Dialog_ProtDialog.Drawable = true;
    DialogItem& list = *ItemVector_ProtBase[1];
    list.LineSpacing = kSpacing;
    // Room for the 40 lines plus 4: 40 * 12 + 4 = 484 below the top, the same height that Fill
    // gives the item.
    list.ItemRect.bottom = list.ItemRect.top + kLines * kSpacing + 4;

    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    AllocateProtocol_ProtProcs();
    // The kinds repeat in threes: events 0, 1 and 2 are "Osc  Go", "Ampl  VHold 0.01" and a beep.
    // The lengths are last indexes again, so "Osc  Go" passes 6 and a beep without text passes -1.
    for (int32_t i = 0; i < kEvents; ++i) {
      if (i % 3 == 2)
        AppendEvent_ProtDialog(qm::ProtKind::Beep, nullptr, -1);
      else
        AppendEvent_ProtDialog(qm::ProtKind::Command, kCommands[i % 3 == 0 ? 0 : 1].data(),
                               int(kCommands[i % 3 == 0 ? 0 : 1].size()) - 1);
    }
    // Event indexes count from 0. This first update happens before any timing, so the first timed
    // refresh is the step from event 0 to 1.
    CurrentEvent_ProtBase = 0;
    FirstEvent_ProtBase = 0;
    UpdateEventList_ProtDialog();
  }
  // The tree, the dialog record and the port are globals, and the library may call a benchmark
  // function several times while it settles the iteration count. Each Scene therefore has to clear
  // them for the next one.
  ~Scene() {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Shutdown_ModDialog(&Dialog_ProtDialog);
    Dialog_ProtDialog = DialogRecord{};
    InitModule_ModDialog();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
  static void Fill() {
    FillTextField_ModDialogUt(&Dialog_ProtDialog, 1, kFramedTextItem, "List", 0, "", 4,
                              int16_t(10 + kLines * kSpacing + 4), 400, int16_t(kLines * kSpacing + 4));
    FillTextField_ModDialogUt(&Dialog_ProtDialog, 2, kTextItem, "Frame", 0, "", 6, 20,
                              396, 12);
  }
};

void BM_ProtEventList_Follow(benchmark::State& state) {
  Scene scene;
  int32_t current = 0;
  TimeRuns(state, "follow", [&] {
    // Wraps after the last event: 9998 goes to 9999, then 9999 goes to 0.
    current = current + 1 < kEvents ? current + 1 : 0;
    CurrentEvent_ProtBase = current;
    UpdateEventList_ProtDialog();
    benchmark::DoNotOptimize(EventListText_ProtDialog()[0]);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

// Runs after BM_ProtEventList_Follow and reports follow / lines alone as x_lines.
void BM_ProtEventLines_Format(benchmark::State& state) {
  Scene scene;
  int32_t first = 0;
  std::string sheet;
  char line[256];
  TimeRuns(state, "lines", [&] {
    // The window of 40 lines must stay inside the pool: first reaches 9960, which shows events
    // 9960 to 9999, and then returns to 0.
    first = first + 1 + kLines <= kEvents ? first + 1 : 0;
    sheet.clear();
    for (int32_t i = 0; i < kLines; ++i) {
      // 255 is the last index of line, and the append below reads up to the closing zero.
      EventToString_ProtProcs(first + i, false, line, 255);
      sheet += line;
      sheet += '\n';
    }
    benchmark::DoNotOptimize(sheet.data());
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
  qm::bench::ReportRatio(state, "follow", "lines", "x_lines");
}

// Benchmarks run in the order of registration, so this one must stay first for its "follow" time
// to exist when the ratio is reported.
BENCHMARK(BM_ProtEventList_Follow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtEventLines_Format)->Unit(benchmark::kMicrosecond);

}  // namespace
