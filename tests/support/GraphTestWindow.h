#pragma once
// A window record over an image port with its root viewport, for graphics tests: the buffer
// pool and the graphics module start fresh; everything is freed when the object goes away.
#include <cstring>
#include <memory>

#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "IOBase.h"
#include "ModWindow.h"

namespace qm::test {

class GraphTestWindow {
 public:
  GraphTestWindow(int32_t width, int32_t height) {
    qm::platform::EnsureRuntime();
    InitModule_Buffer();
    Initialize_IOBase();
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
    InitModule_Buffer();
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
};

}  // namespace qm::test
