// Viewport records, world scaling, the viewport tree and the switching of the current port.
// The drawing operations and output devices are in GraphicsDraw.cpp.
#include "Graphics.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <type_traits>

#include "FastGraph.h"
#include "GraphBase.h"
#include "GraphicsLocal.h"
#include "ModWindow.h"
#include "Strings.h"

namespace qp = qm::platform;

// AllocateRecord_13 makes a record by zeroing a raw heap block, with no constructor run, so a
// member that needs construction would break it.
static_assert(std::is_trivially_copyable_v<GraphWindowRecord>);
static_assert(sizeof(bool) == 1);

// The platform's eight standard colours; white and black are exact, the others full strength.
RGBColor White_Graphics = {65535, 65535, 65535};
RGBColor Black_Graphics = {0, 0, 0};
RGBColor Red_Graphics = {65535, 0, 0};
RGBColor Green_Graphics = {0, 65535, 0};
RGBColor Blue_Graphics = {0, 0, 65535};
RGBColor Cyan_Graphics = {0, 65535, 65535};
RGBColor Magenta_Graphics = {65535, 0, 65535};
RGBColor Yellow_Graphics = {65535, 65535, 0};
RGBColor HiliteColor_Graphics = {0xB4B4, 0xD5D5, 0xFFFF};

// Family numbers before start-up looks them up (the classic numbers).
int32_t Helvetica_Graphics = 21;
int32_t Courier_Graphics = 22;
int32_t Monaco_Graphics = 4;
int32_t Paladino_Graphics = 16;
int32_t Geneva_Graphics = 3;

qp::Picture* PictureHandle_Graphics = nullptr;

// Pen patterns of the line types: 0 solid, 1 dense dots, 2 half grey (grids, dashed frames),
// 3 sparse dots.
qp::Pattern8 LinePattern_2[4] = {qp::kSolidPattern, qp::kGrey75Pattern, qp::kGrey50Pattern,
                                 qp::kGrey25Pattern};
uint32_t InvertThreshold_6 = 78000;

namespace qm::graphics {

qp::Color16 ToColor16(RGBColor c) { return qp::Color16{c.red, c.green, c.blue}; }

// The world point's pixel with the real scaling.
void MapPoint(GraphWindow w, double x, double y, int32_t& h, int32_t& v) {
  // With the factors from ComputeScaling_3, a viewport of pixels 0 to 102 showing world 0 to 1 has
  // xFactor 100 and xOffset 0.01, so x = 0 gives pixel 1 and x = 1 gives pixel 101.
  h = qm::RoundPixel((x + w->xOffset) * w->xFactor);
  v = qm::RoundPixel((y + w->yOffset) * w->yFactor);
}

// The two corners may come in any order. World y grows upward and pixel v downward, so the mapped
// corners are sorted to give l <= r and t <= b.
void MapRect(GraphWindow w, double x1, double y1, double x2, double y2, int32_t& l, int32_t& t,
             int32_t& r, int32_t& b) {
  int32_t h1, v1, h2, v2;
  MapPoint(w, x1, y1, h1, v1);
  MapPoint(w, x2, y2, h2, v2);
  l = h1 < h2 ? h1 : h2;
  r = h1 < h2 ? h2 : h1;
  t = v1 < v2 ? v1 : v2;
  b = v1 < v2 ? v2 : v1;
}

// Edges may coincide: a rectangle equal to the viewport's own counts as inside.
bool RectInside(GraphWindow w, int32_t l, int32_t t, int32_t r, int32_t b) {
  return w->left <= l && r <= w->right && w->top <= t && b <= w->bottom;
}

qp::DrawPort* PortOf(GraphWindow w) { return w->window; }

// Falls back to 1 without an owner or with a factor that is not positive, so the text size in
// ApplyState_7 is not multiplied by zero.
int32_t ScaleFactorOf(GraphWindow w) {
  return w->owner != nullptr && w->owner->scaleFactor > 0 ? w->owner->scaleFactor : 1;
}

}  // namespace qm::graphics

using namespace qm::graphics;

int32_t qm::RoundPixel(double p) {
  // Half away from zero; out-of-range values saturate rather than overflow.
  double r = std::round(p);
  // The negated comparison also catches NaN, which becomes INT32_MIN; converting NaN to an integer
  // would be undefined.
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

namespace {

// Must run again after a change to the pixel edges or to the world limits, since the factors and
// offsets are derived from both. The limits of an axis must differ. The 2 taken off the width and
// height leaves a one-pixel margin for the frame limits on each side.
void ComputeScaling_3(GraphWindow w) {
  w->xFactor = double(w->right - w->left - 2) / (w->x1 - w->x0);
  w->xOffset = double(w->left + 1) / w->xFactor - w->x0;
  // The factor is negative for ascending limits because pixels count downward: y0 lands on bottom
  // - 1 and y1 on top + 1.
  w->yFactor = -(double(w->bottom - w->top - 2) / (w->y1 - w->y0));
  w->yOffset = double(w->bottom - 1) / w->yFactor - w->y0;
  w->ixFactor = double(w->right - w->left - 2) / (w->ix1 - w->ix0);
  w->ixOffset = double(w->left + 1) / w->ixFactor - w->ix0;
  w->iyFactor = -(double(w->bottom - w->top - 2) / (w->iy1 - w->iy0));
  w->iyOffset = double(w->bottom - 1) / w->iyFactor - w->iy0;
}

qp::Rect PixelRect_4(GraphWindow w) { return qp::MakeRect(w->left, w->top, w->right, w->bottom); }

// Makes the viewport's port current, sets the clip to its rectangle and keeps it.
void SetClipToRect_5(GraphWindow w) {
  qp::DrawPort* port = PortOf(w);
  if (port == nullptr) return;
  qp::SetCurrentPort(port);
  const qp::Rect r = PixelRect_4(w);
  port->clipToRect(r);
  // The stored region is what ApplyState_7 installs again whenever the port is switched back to
  // this viewport, so it has to match the rectangle.
  if (w->clip != nullptr) w->clip->setRect(r);
}

// Gives a viewport its parent's device, text, pen, marker, colour and world settings. A viewport
// without a parent gets device 0 and keeps its own settings. The clip is set first because the
// activation at the end installs the stored region.
void TakeOverState_6(GraphWindow w) {
  GraphWindow p = w->parent;
  w->device = p != nullptr ? p->device : 0;
  SetClipToRect_5(w);
  if (p != nullptr) {
    w->font = p->font;
    w->size = p->size;
    w->face = p->face;
    w->textMode = p->textMode;
    w->penSize = p->penSize;
    w->lineType = p->lineType;
    w->markerShape = p->markerShape;
    w->markerSize = p->markerSize;
    w->foreground = p->foreground;
    w->background = p->background;
    w->x0 = p->x0, w->y0 = p->y0, w->x1 = p->x1, w->y1 = p->y1;
    w->ix0 = p->ix0, w->iy0 = p->iy0, w->ix1 = p->ix1, w->iy1 = p->iy1;
    // The limits are copied but the factors are computed, because they depend on this viewport's
    // own pixel rectangle.
    ComputeScaling_3(w);
  }
  ActivateWindowParameters_Graphics(w);
}

void ApplyState_7(GraphWindow w, qp::DrawPort& port) {
  // An offscreen viewport leaves the port's clip as it is.
  if (!w->offscreen && w->clip != nullptr) port.setClip(*w->clip);
  port.setPenMode(qp::kPenCopy);
  port.setTextFont(int16_t(w->font & 0xFFFF));
  // The stored size is unscaled: size 12 with a scale factor of 2 sets 24 on the port. The pen
  // size below is passed on without scaling.
  port.setTextSize(int16_t(w->size * ScaleFactorOf(w)));
  port.setTextFace(w->face);
  port.setTextMode(int16_t(w->textMode));
  // The mask keeps the index within the four patterns, so line type 5 draws like type 1.
  port.setPenPattern(LinePattern_2[w->lineType & 3]);
  port.setPenSize(w->penSize, w->penSize);
  port.setForeColor(ToColor16(w->foreground));
  port.setBackColor(ToColor16(w->background));
  port.setBackPattern(qp::kSolidPattern);
}

// The viewport's port must already be current, since the state goes to whichever port is. Noting
// the viewport in its owner lets SetPort_Graphics skip this work while it stays active.
void Activate_8(GraphWindow w) {
  if (w->owner != nullptr) w->owner->activeViewport = w;
  if (qp::DrawPort* port = qp::CurrentPort()) ApplyState_7(w, *port);
}

// Releases what the record owns and then the record itself. It neither unlinks the record nor
// touches its children, so callers must remove the subtree first and take care of the parent's
// list.
void FreeOne_9(GraphWindow w) {
  if (w->offscreen) Deallocate_FastGraph(w);
  delete w->clip;
  w->clip = nullptr;
  BufferHandle heap = w->owner != nullptr ? w->owner->graphicsHeap : nullptr;
  for (PolylineSlot& s : w->slots) {
    if (s.store != nullptr) Deallocate_Buffer(heap, s.storeSize, s.store);
    s.store = nullptr;
    s.storeSize = 0;
  }
  // A pointer left here could later match a new record placed at the same address, and
  // SetPort_Graphics would then skip applying that record's state.
  if (w->owner != nullptr && w->owner->activeViewport == w) w->owner->activeViewport = nullptr;
  w->signature[0] = 0;
  Deallocate_Buffer(heap, int64_t(sizeof(GraphWindowRecord)), w);
}

// Frees the descendants depth first, each after its own children. The viewport itself stays, with
// an empty child list.
void RemoveSubtree_10(GraphWindow w) {
  GraphWindow c = w->firstChild;
  while (c != nullptr) {
    // The sibling link is read before the record holding it is freed.
    GraphWindow next = c->nextSibling;
    RemoveSubtree_10(c);
    FreeOne_9(c);
    c = next;
  }
  w->firstChild = nullptr;
}

// The arguments are distances for each edge, not new positions.
void MoveOne_11(GraphWindow w, int32_t dl, int32_t dt, int32_t dr, int32_t db) {
  w->left += dl, w->top += dt, w->right += dr, w->bottom += db;
  if (w->offscreen) {
    OffsetWindowInt_FastGraph(w);
  } else {
    SavedWorld saved{};
    if (SetPort_Graphics(w, saved)) {
      // SetPort_Graphics may just have installed the old stored region, so the port's clip and the
      // region are both replaced after it.
      if (qp::DrawPort* port = qp::CurrentPort()) port->clipToRect(PixelRect_4(w));
      if (w->clip != nullptr) w->clip->setRect(PixelRect_4(w));
      EndPort_Graphics(w, saved);
    }
  }
  // The world limits are unchanged, so the same world range now spans the new rectangle.
  ComputeScaling_3(w);
}

// Descendants get the same edge distances rather than a proportional share. If a parent of 0 to
// 100 grows to 0 to 150, a child at 10 to 50 becomes 10 to 100.
void MoveTree_12(GraphWindow w, int32_t dl, int32_t dt, int32_t dr, int32_t db) {
  for (GraphWindow c = w->firstChild; c != nullptr; c = c->nextSibling)
    MoveTree_12(c, dl, dt, dr, db);
  MoveOne_11(w, dl, dt, dr, db);
}

GraphWindow AllocateRecord_13(WindowRecord* owner) {
  if (owner == nullptr || owner->graphicsHeap == nullptr) return nullptr;
  GraphWindow w = nullptr;
  Allocate_Buffer(owner->graphicsHeap, int64_t(sizeof(GraphWindowRecord)), w);
  if (w == nullptr) return nullptr;
  // SetDefaultState_Graphics frees slot stores that are not null, so a new record must start with
  // null ones. Zeroing also leaves the tree links null, which makes a record a root until a parent
  // is set.
  std::memset(static_cast<void*>(w), 0, sizeof(GraphWindowRecord));
  return w;
}

}  // namespace

// ---- tree --------------------------------------------------------------------------------------

GraphWindow CreateWindow_Graphics(GraphWindow parent, double x1, double y1, double x2, double y2) {
  if (parent == nullptr) return nullptr;
  int32_t l, t, r, b;
  MapRect(parent, x1, y1, x2, y2, l, t, r, b);
  // A rectangle reaching beyond the parent is refused with null. CreateWindowInt_Graphics takes
  // its pixel edges without this test.
  if (!RectInside(parent, l, t, r, b)) return nullptr;
  return CreateWindowInt_Graphics(parent, l, t, r, b);
}

GraphWindow CreateWindowInt_Graphics(GraphWindow parent, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom) {
  if (parent == nullptr) return nullptr;
  // The region is allocated before the record, so a failure of either leaves at most the region to
  // delete and the tree untouched.
  auto* rgn = new (std::nothrow) qp::Region();
  if (rgn == nullptr) return nullptr;
  GraphWindow w = AllocateRecord_13(parent->owner);
  if (w == nullptr) {
    delete rgn;
    return nullptr;
  }
  qm::PutBytes(w->signature, "GRAF\0\0\0\0");
  w->window = parent->window;
  w->owner = parent->owner;
  w->parent = parent;
  // New viewports go to the head of the parent's list, so siblings run from newest to oldest.
  w->nextSibling = parent->firstChild;
  w->firstChild = nullptr;
  w->clip = rgn;
  w->left = left;
  w->right = right;
  w->top = top < bottom ? top : bottom;
  w->bottom = top < bottom ? bottom : top;
  parent->firstChild = w;
  // Owner and edges must be set by now, as the defaults take colours from the owner and compute
  // the scaling. The parent's settings then replace most defaults; the marker spacing keeps its
  // default.
  SetDefaultState_Graphics(w);
  TakeOverState_6(w);
  return w;
}

void RemoveWindow_Graphics(GraphWindow& w) {
  if (w == nullptr) return;
  // The children go even when the viewport is a root, which itself is kept; DisposeRootViewport
  // frees a root.
  RemoveSubtree_10(w);
  GraphWindow p = w->parent;
  if (p == nullptr) return;
  // Walking the address of the link rather than the record lets the first child and a later
  // sibling be unlinked by the same assignment.
  GraphWindow* link = &p->firstChild;
  while (*link != nullptr && *link != w) link = &(*link)->nextSibling;
  if (*link == nullptr) return;
  *link = w->nextSibling;
  FreeOne_9(w);
  w = nullptr;
}

void ResizeWindow_Graphics(GraphWindow w, double x1, double y1, double x2, double y2) {
  // The corners are in the parent's world coordinates, so a root cannot be resized here;
  // ResizeWindowInt_Graphics accepts one.
  if (w == nullptr || w->parent == nullptr) return;
  int32_t l, t, r, b;
  MapRect(w->parent, x1, y1, x2, y2, l, t, r, b);
  if (!RectInside(w->parent, l, t, r, b)) return;
  ResizeWindowInt_Graphics(w, l, t, r, b);
}

void ResizeWindowInt_Graphics(GraphWindow w, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
  if (w == nullptr) return;
  if (top > bottom) std::swap(top, bottom);
  MoveTree_12(w, left - w->left, top - w->top, right - w->right, bottom - w->bottom);
}

void ResetWindow_Graphics(GraphWindow w) {
  if (w == nullptr) return;
  // A root keeps its children and picture and only has its clip and port state set again.
  if (w->parent == nullptr) {
    TakeOverState_6(w);
    return;
  }
  RemoveSubtree_10(w);
  TakeOverState_6(w);
  if (w->device == 0 || w->device == 1) ClearWindow_Graphics(w);
}

void ClearWindow_Graphics(GraphWindow w) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  // The port's state was applied by SetPort_Graphics, so the erased area takes the background set
  // there. If the port cannot be set, the slots keep their counts too.
  if (qp::DrawPort* port = qp::CurrentPort()) port->rect(qp::ShapeVerb::Erase, PixelRect_4(w));
  for (PolylineSlot& s : w->slots) s.count = -1;  // nothing left to redraw
  EndPort_Graphics(w, saved);
}

void SetDefaultState_Graphics(GraphWindow w) {
  if (w == nullptr) return;
  w->font = 22;
  w->size = 12;
  w->face = 0;
  w->textMode = 0;
  w->penSize = 1;
  w->lineType = 0;
  w->markerShape = 0;
  w->markerSize = 4;
  w->markerSpacing = 16;
  w->offscreen = false;
  w->pixelsLocked = false;
  w->offscreenImage = nullptr;
  w->x0 = 0, w->y0 = 0, w->x1 = 1, w->y1 = 1;
  // The range is symmetric, so integer 0 falls in the middle: pixel 51 in a viewport of pixels 0
  // to 102.
  w->ix0 = -32767, w->iy0 = -32767, w->ix1 = 32767, w->iy1 = 32767;
  ComputeScaling_3(w);
  if (w->owner != nullptr) {
    w->foreground = w->owner->defaultForeground;
    w->background = w->owner->defaultBackground;
  } else {
    w->foreground = Black_Graphics;
    w->background = White_Graphics;
  }
  // The stores go back to the heap rather than being dropped: a reset viewport keeps no memory.
  BufferHandle heap = w->owner != nullptr ? w->owner->graphicsHeap : nullptr;
  for (PolylineSlot& s : w->slots) {
    if (s.store != nullptr && heap != nullptr) Deallocate_Buffer(heap, s.storeSize, s.store);
    s = PolylineSlot{nullptr, 0, 0, 0, 32766.0, -32766.0, false, true, true, false};
  }
}

void SetScaling_Graphics(GraphWindow w, double x0, double y0, double x1, double y1) {
  // Equal limits would divide by zero in ComputeScaling_3, so the old scaling stays. Descending
  // limits are accepted and reverse the axis.
  if (w == nullptr || x0 == x1 || y0 == y1) return;
  w->x0 = x0, w->y0 = y0, w->x1 = x1, w->y1 = y1;
  ComputeScaling_3(w);
}

void SetScalingInt_Graphics(GraphWindow w, double ix0, double iy0, double ix1, double iy1) {
  if (w == nullptr || ix0 == ix1 || iy0 == iy1) return;
  w->ix0 = ix0, w->iy0 = iy0, w->ix1 = ix1, w->iy1 = iy1;
  ComputeScaling_3(w);
}

void GetScaling_Graphics(GraphWindow w, double& x0, double& y0, double& x1, double& y1) {
  if (w == nullptr) {
    x0 = y0 = x1 = y1 = 0;
    return;
  }
  x0 = w->x0, y0 = w->y0, x1 = w->x1, y1 = w->y1;
}

void GetScalingInt_Graphics(GraphWindow w, double& ix0, double& iy0, double& ix1, double& iy1) {
  if (w == nullptr) {
    ix0 = iy0 = ix1 = iy1 = 0;
    return;
  }
  ix0 = w->ix0, iy0 = w->iy0, ix1 = w->ix1, iy1 = w->iy1;
}

void GetWindow_Graphics(GraphWindow inner, GraphWindow outer, double& x0, double& y0, double& x1,
                        double& y1) {
  if (inner == nullptr || outer == nullptr) return;
  // Viewports of different owners share no pixel coordinates, so they give zeros, as does an inner
  // one reaching outside the outer. A null argument leaves the results untouched.
  if (inner->owner != outer->owner ||
      !RectInside(outer, inner->left, inner->top, inner->right, inner->bottom)) {
    x0 = y0 = x1 = y1 = 0;
    return;
  }
  // Inverts MapPoint: with factor 100 and offset 0.01, a left edge at pixel 26 gives 26 / 100 -
  // 0.01 = 0.25. The bottom edge supplies y0 because world y grows upward.
  x0 = inner->left / outer->xFactor - outer->xOffset;
  y0 = inner->bottom / outer->yFactor - outer->yOffset;
  x1 = inner->right / outer->xFactor - outer->xOffset;
  y1 = inner->top / outer->yFactor - outer->yOffset;
}

void GetResolution_Graphics(GraphWindow w, double& dx, double& dy) {
  if (w == nullptr) return;
  // The world size of one pixel, made positive because yFactor is normally negative; 100 pixels
  // per unit give 0.01.
  dx = 1.0 / std::fabs(w->xFactor);
  dy = 1.0 / std::fabs(w->yFactor);
}

int32_t GetBitplanes_Graphics(GraphWindow w) {
  return w != nullptr && w->owner != nullptr ? w->owner->pixelDepth : 0;
}

int32_t GetScaleFactor_Graphics(GraphWindow w) {
  return w != nullptr && w->owner != nullptr ? w->owner->scaleFactor : 1;
}

void WindowToLocal_Graphics(GraphWindow w, double x, double y, int32_t& h, int32_t& v) {
  if (w == nullptr) return;
  MapPoint(w, x, y, h, v);
}

void LocalToWindow_Graphics(GraphWindow w, int32_t h, int32_t v, double& x, double& y) {
  if (w == nullptr) return;
  // Undoes MapPoint except for its rounding, so a point sent there and back can shift by up to
  // half a pixel.
  x = h / w->xFactor - w->xOffset;
  y = v / w->yFactor - w->yOffset;
}

void WindowToGlobal_Graphics(GraphWindow w, double x, double y, int32_t& h, int32_t& v) {
  if (w == nullptr) return;
  MapPoint(w, x, y, h, v);
  // Without a port the results stay in local coordinates.
  if (qp::DrawPort* port = PortOf(w)) {
    const qp::Point g = port->localToGlobal({h, v});
    h = g.h, v = g.v;
  }
}

void GlobalToWindow_Graphics(GraphWindow w, int32_t h, int32_t v, double& x, double& y) {
  if (w == nullptr) return;
  if (qp::DrawPort* port = PortOf(w)) {
    const qp::Point l = port->globalToLocal({h, v});
    h = l.h, v = l.v;
  }
  LocalToWindow_Graphics(w, h, v, x, y);
}

// ---- ports -------------------------------------------------------------------------------------

bool SetPort_Graphics(GraphWindow w, SavedWorld& saved) {
  // After a true result the caller must call EndPort_Graphics with the same saved world; after
  // false there is nothing to end.
  saved = SavedWorld{};
  if (w == nullptr) return false;
  bool ok = true;
  if (w->offscreen) {
    ok = SetPort_FastGraph(w, saved);
    if (!ok) return false;
  }
  qp::DrawPort* port = PortOf(w);
  if (port == nullptr) {
    // The offscreen switch above has already succeeded, so it is ended here before reporting
    // failure.
    if (w->offscreen) EndPort_FastGraph(w, saved);
    return false;
  }
  qp::SetCurrentPort(port);
  // State is applied only when another viewport was active or there is no owner. Fields changed on
  // the active viewport therefore reach the port through ActivateWindowParameters_Graphics.
  if (w->owner == nullptr || w->owner->activeViewport != w) Activate_8(w);
  return ok;
}

void EndPort_Graphics(GraphWindow w, SavedWorld& saved) {
  // Only an offscreen switch is undone; after drawing on screen the viewport's port stays current.
  if (w == nullptr || !w->offscreen) return;
  EndPort_FastGraph(w, saved);
}

void ActivateWindowParameters_Graphics(GraphWindow w) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  // SetPort_Graphics skips the state of a viewport that is already active, so it is applied here
  // regardless.
  Activate_8(w);
  EndPort_Graphics(w, saved);
}

// ---- start-up ----------------------------------------------------------------------------------

bool Initialize_Graphics() {
  InitModule_Graphics();
  InvertThreshold_6 = 78000;
  GetHiliteColor_Graphics();
  White_Graphics = {65535, 65535, 65535};
  Black_Graphics = {0, 0, 0};
  Red_Graphics = {65535, 0, 0};
  Green_Graphics = {0, 65535, 0};
  Blue_Graphics = {0, 0, 65535};
  Cyan_Graphics = {0, 65535, 65535};
  Magenta_Graphics = {65535, 0, 65535};
  Yellow_Graphics = {65535, 65535, 0};
  LinePattern_2[0] = qp::kSolidPattern;
  LinePattern_2[1] = qp::kGrey75Pattern;
  LinePattern_2[2] = qp::kGrey50Pattern;
  LinePattern_2[3] = qp::kGrey25Pattern;
  Helvetica_Graphics = GetFont_Graphics("Helvetica");
  Courier_Graphics = GetFont_Graphics("Courier");
  Monaco_Graphics = GetFont_Graphics("Monaco");
  Paladino_Graphics = GetFont_Graphics("Paladino");
  Geneva_Graphics = GetFont_Graphics("Geneva");
  // Colours, patterns and font numbers are set either way; the result tells only whether the
  // workspace exists.
  return WorkspaceHandle_GraphBase() != nullptr;
}

// ---- our own helpers -----------------------------------------------------------------------

GraphWindow qm::CreateRootViewport(WindowRecord* owner, qp::DrawPort* port, int32_t width,
                                   int32_t height) {
  auto* rgn = new (std::nothrow) qp::Region();
  if (rgn == nullptr) return nullptr;
  GraphWindow w = AllocateRecord_13(owner);
  if (w == nullptr) {
    delete rgn;
    return nullptr;
  }
  qm::PutBytes(w->signature, "GRAF\0\0\0\0");
  w->window = port;
  w->owner = owner;
  w->clip = rgn;
  w->left = 0, w->top = 0, w->right = width, w->bottom = height;
  SetDefaultState_Graphics(w);
  // With no parent set, this only sets the clip and activates the viewport; it erases nothing.
  ResetWindow_Graphics(w);
  return w;
}

void qm::DisposeRootViewport(GraphWindow& root) {
  if (root == nullptr) return;
  RemoveSubtree_10(root);
  if (root->parent == nullptr) FreeOne_9(root);
  root = nullptr;
}
