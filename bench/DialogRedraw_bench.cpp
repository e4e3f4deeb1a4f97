// The redraw of a dialog of 100 items of mixed kinds (buttons, boxes, radio buttons, texts,
// framed texts, numbers with units, edit fields, lists) against the same frames and texts drawn
// straight onto the same port: the limit of this machine for that drawing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "EncodeUt.h"
#include "Graphics.h"
#include "IOBase.h"
#include "LongMath.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OneScene.h"
#include "SameRunRatio.h"
#include "TermIO.h"

namespace qp = qm::platform;
using qm::bench::TimeRuns;

namespace {

constexpr int16_t kItems = 100;
constexpr int16_t kColumns = 10;
// Indexed by (i - 1) % 10, and kColumns is 10 too, so each column of the grid shows one kind:
// items 1, 11, ... 91 are buttons. The literal 10 in Fill and Lists has to follow the length of
// this table. kDragItem stands in it twice, which gives 20 drag items out of 100.
constexpr uint8_t kKinds[] = {kButtonItem,     kCheckBoxItem, kRadioButtonItem, kTextItem,
                              kFramedTextItem, kDragItem,     kEditTextItem,    kListItem,
                              kFramedNumberItem, kDragItem};

struct Scene {
  DialogRecord record{};
  // Items are numbered from 1, hence the extra slot; the matching entry in values is at i - 1.
  DialogItem* items[kItems + 1] = {};
  double values[kItems] = {};

  // Fill and Lists are handed over as plain functions without a context argument, so they find
  // their scene here. It is set only around Initialize_ModDialog; both dereference it unchecked.
  static inline Scene* filling = nullptr;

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
    FontFactor_MacEnv = 1.0;
    ScreenFactor_MacEnv = 1.0;
    InitModule_ModDialog();
    InitializeRecord_ModDialogUt(&record, items, false, false, "Redraw", "Redraw", 22, 10, kItems,
                                 40, 400, 1000, 300, 0);
    filling = this;
    Initialize_ModDialog(&record, 0, Fill, Lists, false, true, true, true, false, "Redraw");
    filling = nullptr;
    // Has to follow Initialize_ModDialog, since the items are set up by its callbacks.
    for (int32_t i = 1; i <= kItems; ++i) {
      DialogItem& item = *items[i];
      if (item.Kind == kDragItem || item.Kind == kFramedNumberItem) {
        values[i - 1] = 0.001 * i - 0.05;
        // The item keeps a pointer into this Scene, so the Scene must stay at its address while
        // the dialog is open. Item 6 shows -0.044, item 50 shows 0.
        item.Variable = &values[i - 1];
      }
      if (item.Kind == kCheckBoxItem || item.Kind == kRadioButtonItem) item.OwnStore.Boolean = i % 3 == 0;
      // Stays within 0 to 3 for the four entries; the list items 8, 18, 28, ... alternate between
      // 0 and 2.
      if (item.Kind == kListItem) item.OwnStore.Byte = uint8_t(i % 4);
    }
    // One redraw ahead of the timing, because PlainRedraw takes the item texts that a redraw
    // leaves behind.
    Update_ModDialog(&record);
  }
  // Each benchmark builds its own Scene in the same process, so the dialog is closed and the
  // modules are reset for the next one.
  ~Scene() {
    Shutdown_ModDialog(&record);
    InitModule_ModDialog();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }

  // Row by row, ten to a row, with gaps of 8 both ways: item 1 is at left 10, top 10; item 12 at
  // left 108, top 38; item 100 ends at right 982, bottom 282.
  static Rect Place(int32_t i) {
    const int16_t left = int16_t(10 + ((i - 1) % kColumns) * 98);
    const int16_t top = int16_t(10 + ((i - 1) / kColumns) * 28);
    return Rect{top, left, int16_t(top + 20), int16_t(left + 90)};
  }

  static void Fill() {
    DialogRecord* d = &filling->record;
    for (int32_t i = 1; i <= kItems; ++i) {
      const uint8_t kind = kKinds[(i - 1) % 10];
      const std::string name = "Item" + std::to_string(i);
      const std::string text = "Text " + std::to_string(i);
      const Rect r = Place(i);
      // The int after each string is the index of its last character, not its length: "Text 1"
      // passes 5. The position is given by the left and bottom edges.
      FillTextField_ModDialogUt(d, i, kind, name.c_str(), int(name.size()) - 1, 0, text.c_str(),
                                int(text.size()) - 1, r.left, r.bottom, 90, 20);
      if (kind == kDragItem || kind == kFramedNumberItem)
        FillDragField_ModDialogUt(d, i, " mV", i % 20 == 0 ? 3 : 1, kLongRealValue, 10, 3, 0.1,
                                  -100, 100, 1000, false, 0);
    }
  }
  static void Lists() {
    DialogRecord* d = &filling->record;
    for (int32_t i = 1; i <= kItems; ++i)
      if (kKinds[(i - 1) % 10] == kListItem) {
        CreateMenuList_ModDialogUt(d, i, "");
        // Again the last index: "Low" passes 2.
        for (const char* e : {"Off", "Low", "Medium", "High"}) AddListItem_ModDialogUt(d, i, e, -1 + int(std::string(e).size()));
      }
  }
};

// The same picture without the framework: each item's area, its text (as the redraw left it in
// the item) and its frame or mark, straight onto the window's port.
void PlainRedraw(Scene& scene) {
  qp::DrawPort& port = *scene.record.GraphWin->window;
  port.setBackColor(qp::kWhite16);
  port.setForeColor(qp::kBlack16);
  port.setTextFont(22);
  port.setTextSize(10);
  port.setTextFace(0);
  port.setTextMode(qp::kTextOr);
  for (int32_t i = kItems; i >= 1; --i) {
    const DialogItem& item = *scene.items[i];
    const Rect& r = item.ItemRect;
    const qp::Rect area = qp::MakeRect(r.left, r.top, r.right, r.bottom);
    // A string item with a variable has its text there; the others, numbers included, use the
    // item's own Text.
    const char* text = item.ValueType == kStringValue && item.Variable != nullptr
                           ? static_cast<const char*>(item.Variable)
                           : item.Text;
    // Erasing comes first because the text is drawn in Or mode, which would leave the previous
    // run's pixels standing.
    port.rect(qp::ShapeVerb::Erase, area);
    port.moveTo(r.left + item.TextOffset, r.top + item.Baseline);
    port.drawText(text);
    switch (item.Kind) {
      case kButtonItem:
        port.roundRect(qp::ShapeVerb::Frame, area, 10, 10);
        break;
      case kCheckBoxItem:
        port.rect(qp::ShapeVerb::Frame, qp::MakeRect(r.left + 3, r.top + 4, r.left + 15, r.top + 16));
        break;
      case kRadioButtonItem:
        port.oval(qp::ShapeVerb::Frame, qp::MakeRect(r.left + 2, r.top + 4, r.left + 14, r.top + 16));
        break;
      case kTextItem:
        break;
      default:
        // Framed texts, numbers, edit fields and lists get a frame one pixel outside their area,
        // which the gaps of 8 leave room for.
        port.rect(qp::ShapeVerb::Frame, area.inset(-1, -1));
        break;
    }
  }
}

void BM_DialogRedraw(benchmark::State& state) {
  Scene scene;
  TimeRuns(state, "redraw", [&] { Update_ModDialog(&scene.record); });
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// Runs after BM_DialogRedraw and reports the ratio redraw / plain drawing as x_plain.
void BM_DialogRedraw_PlainPort(benchmark::State& state) {
  // Built the same way as in BM_DialogRedraw, whose Scene is gone by now, so both sides draw equal
  // items.
  Scene scene;
  TimeRuns(state, "plain", [&] { PlainRedraw(scene); });
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
  qm::bench::ReportRatio(state, "redraw", "plain", "x_plain");
}

// Benchmarks run in the order they are registered, and the ratio needs the "redraw" time recorded
// first.
BENCHMARK(BM_DialogRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DialogRedraw_PlainPort)->Unit(benchmark::kMicrosecond);

}  // namespace
