/*
 * Finds or creates the graphics heap, accepting an existing buffer only with organization 2, and
 * reads port bounds, giving a default rectangle for a null window.
 */
#include "GraphBase.h"

#include "Windows.h"

BufferHandle WorkspaceHandle_GraphBase() {
  static const char kName[] = "Graphics.Heap";
  BufferHandle h = Lookup_Buffer(kName);
  if (h == nullptr) return Create_Buffer(kName, BufferOrganization(2));
  return GetOrganization_Buffer(h) == 2 ? h : nullptr;
}

void GetPortRect_GraphBase(qm::platform::Window* window, qm::platform::Rect& rect) {
  rect = window != nullptr ? window->port().bounds() : qm::platform::Rect{};
}
