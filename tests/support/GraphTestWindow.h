#pragma once
// A window record over an image port with its root viewport, for graphics tests: the graphics
// module starts fresh, and so does the buffer pool unless the test keeps it (its trees live
// there); everything is freed when the object goes away.
#include <cstring>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "IOBase.h"
#include "ModDialog.h"
#include "ModWindow.h"
#include "OsciDialog.h"

namespace qm::test {

class GraphTestWindow {
 public:
  GraphTestWindow(int32_t width, int32_t height, bool freshBufferPool = true)
      : freshPool_(freshBufferPool) {
    qm::platform::EnsureRuntime();
    if (freshPool_) {
      InitModule_Buffer();
      Initialize_IOBase();
    }
    Initialize_Graphics();
    port = qm::platform::MakeImagePort(width, height);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    std::memcpy(record.signature, "WIND\0\0\0\0", 8);
    record.graphicsHeap = WorkspaceHandle_GraphBase();
    record.pixelDepth = 32;
    record.scaleFactor = 1;
    record.defaultForeground = Black_Graphics;
    record.defaultBackground = White_Graphics;
    record.zoomAllowed = true;
    root = qm::CreateRootViewport(&record, port.get(), width, height);
    record.rootViewport = root;
  }
  ~GraphTestWindow() {
    InitModule_Graphics();
    qm::DisposeRootViewport(root);
    qm::platform::SetCurrentPort(nullptr);
    if (freshPool_) InitModule_Buffer();
  }
  GraphTestWindow(const GraphTestWindow&) = delete;
  GraphTestWindow& operator=(const GraphTestWindow&) = delete;

  // Number of pixels in the rectangle that are not the given colour.
  int32_t CountNot(qm::platform::Color16 c, int32_t l, int32_t t, int32_t r, int32_t b) const {
    int32_t n = 0;
    for (int32_t v = t; v < b; ++v)
      for (int32_t h = l; h < r; ++h) n += port->pixel(h, v) == c ? 0 : 1;
    return n;
  }

  std::unique_ptr<qm::platform::DrawPort> port;
  WindowRecord record;
  GraphWindow root = nullptr;

 private:
  bool freshPool_;
};

// The oscilloscope window's record reduced to its drawing area: an off-screen picture over a
// screen window, in the item where the display engine looks for it.
struct OsciAreaRecord {
  std::vector<DialogItem> items;
  std::vector<DialogItem*> pointers;

  // `slots` items are made, `count` of them counted in the record.
  void Install(int32_t slots, int32_t count, GraphWindow onscreen, GraphWindow offscreen) {
    items.assign(size_t(slots), DialogItem{});
    pointers.clear();
    for (DialogItem& item : items) pointers.push_back(&item);
    Dialog_OsciDialog = {};
    Dialog_OsciDialog.Open = true;
    Dialog_OsciDialog.ItemCount = count;
    Dialog_OsciDialog.Items = pointers.data();
    DialogItem& area = items[OsciWindowItem_OsciDialog];
    area.Kind = kOffscreenItem;
    area.Visible = true;
    area.KindPart.OnscreenWindow = onscreen;
    area.KindPart.OffscreenWindow = offscreen;
  }
};

}  // namespace qm::test
