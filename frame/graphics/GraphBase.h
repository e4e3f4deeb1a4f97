#pragma once
// The graphics heap that window records, viewports and polyline stores come from, and the
// bounds of a window's port.
#include "Buffer.h"
#include "DrawTypes.h"

namespace qm::platform {
class Window;
}

// The heap buffer "Graphics.Heap", made when missing; nullptr when a buffer of that name has
// another organization or cannot be made.
BufferHandle WorkspaceHandle_GraphBase();
void GetPortRect_GraphBase(qm::platform::Window* window, qm::platform::Rect& rect);
