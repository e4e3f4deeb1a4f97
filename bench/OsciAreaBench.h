// The oscilloscope's drawing area over an image of the given size, as the display benchmarks
// draw into it: a root viewport with its off-screen window, bound to the oscilloscope window's
// drawing item so the display engine finds it as in the program.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "FastGraph.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModWindow.h"
#include "OneScene.h"
#include "OsciDialog.h"

struct OsciAreaBench {
  std::unique_ptr<qm::platform::DrawPort> port;
  WindowRecord record{};
  GraphWindow root = nullptr;
  GraphWindow offscreen = nullptr;
  std::vector<DialogItem> items;
  std::vector<DialogItem*> pointers;

  OsciAreaBench(int32_t width, int32_t height) {
    qm::bench::EndScene();
    qm::platform::EnsureRuntime();
    InitModule_Buffer();
    Initialize_Graphics();
    port = qm::platform::MakeImagePort(width, height);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.graphicsHeap = WorkspaceHandle_GraphBase();
    record.scaleFactor = 1;
    record.pixelDepth = 32;
    record.defaultBackground = White_Graphics;
    root = qm::CreateRootViewport(&record, port.get(), width, height);
    offscreen = CreateOffscreenWindow_FastGraph(root);
    items.assign(8, DialogItem{});
    for (DialogItem& i : items) pointers.push_back(&i);
    Dialog_OsciDialog = {};
    Dialog_OsciDialog.Open = true;
    Dialog_OsciDialog.ItemCount = 7;
    Dialog_OsciDialog.Items = pointers.data();
    DialogItem& area = items[OsciWindowItem_OsciDialog];
    area.Kind = kOffscreenItem;
    area.Visible = true;
    area.KindPart.OnscreenWindow = root;
    area.KindPart.OffscreenWindow = offscreen;
  }
};
