/*
 * Creates, places, shows, zooms and removes the program's windows. Each has a WindowRecord,
 * allocated from the workspace heap, that ties the platform window to its root viewport.
 * Create_ModWindow enters the record in liveRecords and Remove_ModWindow takes it out; handles are
 * checked against that list, so a record that has gone is not used. Placing is plain rectangle
 * arithmetic on WindowParameters, applied to the window afterwards. A new size is carried on to
 * the root viewport, and a terminal that owns the window also gets its scroll bars refitted and
 * its resize procedure run.
 */
#include "ModWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "GraphBase.h"
#include "MacEnv.h"
#include "ScrollBars.h"
#include "Shell.h"
#include "Strings.h"

namespace qp = qm::platform;

namespace {

// The records of the windows alive now; a reference value is trusted only when it names one.
std::vector<WindowRecord*> liveRecords;
// The windows whose content the others are placed off (KeepUncovered_ModWindow).
std::vector<qp::Window*> keptUncovered;

// Window templates by number: content rectangle (global) and definition.
struct WindowTemplate {
  int32_t number;
  Rect bounds;
  int32_t definition;
};
// Bounds run top, left, bottom, right: this one is 640 wide and 420 high.
constexpr WindowTemplate kTemplates[] = {
    {143, {44, 4, 464, 644}, kZoomDocumentDefinition},  // the console
};

bool IsLive(const WindowRecord* r) {
  // Compares addresses without reading the record, so a pointer to a freed record can be tested
  // too.
  return r != nullptr && std::find(liveRecords.begin(), liveRecords.end(), r) != liveRecords.end();
}

qp::Rect ToPlatform(const Rect& r) { return qp::Rect{r.top, r.left, r.bottom, r.right}; }

// Parameters to a platform rectangle; bottom above top and right left of left are exchanged
// in place first.
qp::Rect ToRect_26(WindowParameters& p) {
  // The caller sees the exchange: top 300 and bottom 100 come back as 100 and 300.
  if (p.bottom < p.top) std::swap(p.top, p.bottom);
  if (p.right < p.left) std::swap(p.left, p.right);
  return qp::Rect{p.top, p.left, p.bottom, p.right};
}

// Saturates where a plain cast would wrap: 40000 becomes 32767 and not -25536.
int16_t Clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// The window's content rectangle into the parameters; the root viewport's pixel rectangle
// follows the content's size.
void FromRect_25(WindowRecord* r, WindowParameters& p) {
  const qp::Rect c = r->window->contentRect();
  p.top = Clamp16(c.top);
  p.left = Clamp16(c.left);
  p.bottom = Clamp16(c.bottom);
  p.right = Clamp16(c.right);
  // The parameters keep the global place, while the root viewport starts at 0, 0: content from 4
  // to 644 across makes it 640 wide.
  GraphWindow root = r->rootViewport;
  root->left = 0;
  root->top = 0;
  root->right = c.width();
  root->bottom = c.height();
}

void ClipToScreen_24(const qp::Rect* device, int32_t menuBar, WindowParameters& p) {
  qm::FitToScreen(device, menuBar, p);
}

qp::WindowStyle StyleOf(int32_t definition, bool& grow, bool& zoom) {
  // Only the low four bits choose the style, so 20 counts as 4.
  const int32_t variation = definition & 15;
  grow = variation == kDocumentWindowDefinition || variation == kZoomDocumentDefinition;
  zoom = variation == kZoomDocumentDefinition || variation == kZoomNoGrowDefinition;
  switch (variation) {
    case kDialogBoxDefinition:
    case 3:
      return qp::WindowStyle::Dialog;
    case kPlainBoxDefinition:
      return qp::WindowStyle::Plain;
    case kMovableDialogDefinition:
      return qp::WindowStyle::Dialog;
    default:
      return qp::WindowStyle::Document;
  }
}

void ReleaseRecord(WindowRecord*& r, GraphWindow& root) {
  // The heap handle lives in the record, so it is read before the record is freed. This serves the
  // failures inside Create_ModWindow, where the record is not yet in liveRecords.
  BufferHandle heap = r->graphicsHeap;
  if (root != nullptr) qm::DisposeRootViewport(root);
  r->signature[0] = 0;
  Deallocate_Buffer(heap, int64_t(sizeof(WindowRecord)), r);
  r = nullptr;
}

// The terminal a window's reference value points to, or nullptr.
TerminalRecord* TerminalOf(const WindowRecord* r) {
  if (r == nullptr || r->window == nullptr) return nullptr;
  void* owner = r->window->owner();
  // The owner is either the window's own record or a terminal that has taken the window over; the
  // signature tells them apart before the cast.
  if (!qm::HasSignature(owner, "ANSI")) return nullptr;
  return static_cast<TerminalRecord*>(owner);
}

void ResizeWindow_28(WindowRecord* r, WindowParameters& p) {
  const qp::Rect target = ToRect_26(p);
  // An unchanged place stops here, so the owner's resize procedure does not run for nothing.
  if (target.empty() || target == r->window->contentRect()) return;
  qp::Window* w = r->window;
  const bool visible = w->visible();
  // Hidden during the change, so that neither the resize nor the move is seen alone; it is shown
  // again once the terminal has adapted.
  if (visible) w->hide();
  w->resize(target.width(), target.height(), false);
  w->moveTo(target.left, target.top);
  if (TerminalRecord* t = TerminalOf(r)) {
    // The bars are fitted first, so the owner's procedure already finds them in their new place.
    Resize_ScrollBars(t);
    if (t->resizeProc != nullptr) t->resizeProc(t);
  }
  if (visible) w->show();
}

void DoChangeWindow_29(GraphWindow window, WindowParameters& p, bool reading) {
  // Reading fills p from the window, writing applies p to it; both then bring the root viewport,
  // its scaling and its clip into line with the content. Viewports other than a root are ignored.
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr || r->window == nullptr) return;
  qp::DrawPort* previous = qp::CurrentPort();
  SavedWorld saved{};
  if (!SetPort_Graphics(window, saved)) {
    qp::SetCurrentPort(previous);
    return;
  }
  double x0, y0, x1, y1, ix0, iy0, ix1, iy1;
  // Both scalings are taken before the pixel rectangle changes and set again afterwards, so the
  // same user coordinates span the new size.
  GetScaling_Graphics(window, x0, y0, x1, y1);
  GetScalingInt_Graphics(window, ix0, iy0, ix1, iy1);
  qp::DrawPort& port = r->window->port();
  if (reading) {
    p.font = port.state().textFont;
    // The port holds the size multiplied by the scale factor: 24 at a factor of 2 is reported as
    // 12. A factor of 0 is treated as 1.
    p.size = int16_t(port.state().textSize / std::max<int32_t>(1, r->scaleFactor));
  } else {
    // A place set explicitly counts as the normal one, so the next zoom out saves it and zooming
    // in returns to it.
    r->zoomed = false;
    port.setTextFont(p.font);
    port.setTextSize(p.size);
    ResizeWindow_28(r, p);
  }
  window->font = p.font;
  window->size = p.size;
  // Runs after the resize, so p returns the place the window really got, and before the clip is
  // computed from the root's new edges.
  FromRect_25(r, p);
  SetScaling_Graphics(window, x0, y0, x1, y1);
  SetScalingInt_Graphics(window, ix0, iy0, ix1, iy1);
  const qp::Rect pixels = qp::MakeRect(window->left, window->top, window->right, window->bottom);
  port.clipToRect(pixels);
  if (window->clip != nullptr) window->clip->setRect(pixels);
  EndPort_Graphics(window, saved);
  qp::SetCurrentPort(previous);
}

// Zoom with redraw: terminals are re-measured and redrawn, other windows erased.
void Zoom_30(GraphWindow window, bool zoomOut) {
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr) return;
  qp::DrawPort* previous = qp::CurrentPort();
  SavedWorld saved{};
  if (!SetPort_Graphics(window, saved)) {
    qp::SetCurrentPort(previous);
    return;
  }
  Rect content{};
  // When the zoom is refused, content stays empty and nothing is erased below; a terminal is
  // measured and redrawn all the same.
  DoZoom_ModWindow(window, content, zoomOut, true);
  if (TerminalRecord* t = TerminalOf(r)) {
    // Measuring comes before clearing, which relies on the new text rectangle. The owner's
    // procedure comes last because a terminal keeps no text and the owner has to draw it again.
    SetSize_ANSITerm(t);
    EDc_ANSITerm(t);
    Resize_ScrollBars(t);
    if (t->resizeProc != nullptr) t->resizeProc(t);
  } else if (r->window != nullptr) {
    qp::DrawPort& port = r->window->port();
    // The old clip would hold the erase back from the area the window has gained.
    port.clipToRect(port.bounds());
    port.rect(qp::ShapeVerb::Erase, ToPlatform(content));
  }
  EndPort_Graphics(window, saved);
  qp::SetCurrentPort(previous);
}

RGBColor FromColor16(const qp::Color16& c) { return RGBColor{c.red, c.green, c.blue}; }

}  // namespace

// ---- placing ----------------------------------------------------------------------------------

void qm::FitToScreen(const qp::Rect* device, int32_t menuBar, WindowParameters& p) {
  // The font size is brought into 6 to 48 along with the rectangle.
  if (p.size < 6) p.size = 6;
  if (p.size > 48) p.size = 48;
  // Without a device a screen of 640 by 480 is assumed. One pixel is then left free at the left,
  // right and bottom edges.
  qp::Rect s = device != nullptr ? *device : qp::MakeRect(0, 0, 640, 480);
  s.left += 1;
  s.right -= 1;
  s.bottom -= 1;
  int32_t top = p.top, left = p.left, bottom = p.bottom, right = p.right;
  left = std::max(left, s.left);
  right = std::min(right, s.right);
  bottom = std::min(bottom, s.bottom);
  // With a menu bar of 20, a top of 10 becomes 23, while a top of 20 stays.
  if (top < s.top + menuBar) top = s.top + menuBar + 3;
  // The order matters: the left edge is pulled in first, then the right edge is held 20 beyond it.
  // On a 640 wide screen a left of 700 becomes 619 and the right edge 639. Top and bottom go the
  // same way with 10.
  if (left > s.right - 20) left = s.right - 20;
  if (right < left + 20) right = left + 20;
  if (top > s.bottom - 10) top = s.bottom - 10;
  if (bottom < top + 10) bottom = top + 10;
  p.top = Clamp16(top);
  p.left = Clamp16(left);
  p.bottom = Clamp16(bottom);
  p.right = Clamp16(right);
}

bool qm::KeepReachable(const std::vector<qp::Rect>& screens, int32_t menuBar,
                       WindowParameters& p) {
  constexpr int32_t kTitleBar = 22;  // the title bar above a window's content
  constexpr int32_t kGrip = 40;      // how much of the title bar must be on a screen to drag it
  const int32_t top = p.top, left = p.left, bottom = p.bottom, right = p.right;
  const int32_t width = std::max(0, right - left), height = std::max(0, bottom - top);
  // A window narrower than the grip has to show its whole width; one of zero width still needs one
  // pixel.
  const int32_t grip = std::min(kGrip, std::max(1, width));
  for (size_t k = 0; k < screens.size(); ++k) {
    const qp::Rect& s = screens[k];
    if (s.empty()) continue;
    // The menu bar runs along the first screen only.
    const int32_t below = s.top + (k == 0 ? menuBar : 0);
    // One row of the title bar below the menu bar is enough, and content starting right at the
    // screen's bottom edge still has its title bar above it.
    const bool vertically = top > below && top <= s.bottom;
    const bool horizontally =
        std::min(right, int32_t(s.right)) - std::max(left, int32_t(s.left)) >= grip;
    // One screen with enough of the title bar will do, and p then stays as it was.
    if (vertically && horizontally) return false;
  }
  if (screens.empty() || screens.front().empty()) return false;
  const qp::Rect& s = screens.front();
  const int32_t lowTop = s.top + menuBar + kTitleBar;
  // The upper limit is raised to lowTop on a very low screen, since std::clamp needs its limits in
  // order. With a 480 high screen and a menu bar of 20, the top stays within 42 to 440.
  const int32_t newTop = std::clamp(top, lowTop, std::max(lowTop, int32_t(s.bottom) - kGrip));
  const int32_t lowLeft = s.left + grip - width;
  // The window may hang off either side as long as the grip shows: 300 wide at left 2000 on a 640
  // wide screen, it moves to 600.
  const int32_t newLeft = std::clamp(left, lowLeft, std::max(lowLeft, int32_t(s.right) - grip));
  p.top = Clamp16(newTop);
  p.left = Clamp16(newLeft);
  // Only the place changes; width and height are kept.
  p.bottom = Clamp16(newTop + height);
  p.right = Clamp16(newLeft + width);
  return true;
}

namespace {

// A window's title bar above its content, as the window system draws it.
constexpr int32_t kTitleBar = 22;
// The least width or height a window is shrunk to for a kept-clear rectangle.
constexpr int32_t kLeastSide = 40;

// Edges in 32 bits, so that trial places beyond the 16-bit range of WindowParameters do not wrap;
// the result is clamped when it is written back.
struct Box {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  int64_t area() const { return int64_t(width()) * height(); }
};

// The part of a screen a window's content may take: below the menu bar (on the first screen)
// and its own title bar.
Box Usable(const qp::Rect& s, bool first, int32_t menuBar) {
  return Box{s.left, s.top + (first ? menuBar : 0) + kTitleBar, s.right, s.bottom};
}

bool Within(const Box& r, const Box& a) {
  return r.left >= a.left && r.top >= a.top && r.right <= a.right && r.bottom <= a.bottom;
}

// The window (content r) and the kept window (content k) overlap, each with its title bar.
bool Covers(const Box& r, const qp::Rect& k) {
  // Touching edges do not count as covering. Content starting at 100 has its title bar from 78, so
  // it clears a kept window that ends at 78.
  return r.left < k.right && k.left < r.right && r.top - kTitleBar < k.bottom &&
         int32_t(k.top) - kTitleBar < r.bottom;
}

bool CoversAny(const Box& r, const std::vector<qp::Rect>& keep) {
  return std::any_of(keep.begin(), keep.end(), [&](const qp::Rect& k) { return Covers(r, k); });
}

int64_t Shown(const Box& r, const Box& a) {
  const int64_t w = std::min(r.right, a.right) - std::max(r.left, a.left);
  // Both sides are tested for being positive because two negative ones, from rectangles apart in
  // both directions, would multiply to a positive area.
  const int64_t h = std::min(r.bottom, a.bottom) - std::max(r.top, a.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Moved into the area, shrunk only where it is larger.
Box MoveInto(const Box& r, const Box& a) {
  // With the size cut to the area's first, the limits given to std::clamp are in order. In an area
  // 640 wide, a window of 300 at 500 moves to 340.
  const int32_t w = std::min(r.width(), a.width()), h = std::min(r.height(), a.height());
  const int32_t left = std::clamp(r.left, a.left, a.right - w);
  const int32_t top = std::clamp(r.top, a.top, a.bottom - h);
  return Box{left, top, left + w, top + h};
}

Box CutTo(const Box& r, const Box& a) {
  // For rectangles that lie apart the result has negative sides; OffTheKept rejects these by its
  // least size.
  return Box{std::max(r.left, a.left), std::max(r.top, a.top), std::min(r.right, a.right),
             std::min(r.bottom, a.bottom)};
}

// The window (content r, whole in the area a) put off the kept-clear rectangles it covers.
Box OffTheKept(const Box& r, const Box& a, const std::vector<qp::Rect>& keep) {
  const int32_t w = r.width(), h = r.height();
  bool found = false;
  bool bestWhole = false;
  int64_t bestArea = 0, bestMove = 0;
  Box best = r;
  for (const qp::Rect& k : keep) {
    if (!Covers(r, k)) continue;
    // Four places at full size around the kept window. Above and below leave 22 for the title bar
    // of the lower window, the sides leave one pixel. Only one coordinate changes, so the window
    // stays near where it was.
    const Box sides[] = {
        {r.left, k.top - kTitleBar - h, r.left + w, k.top - kTitleBar},      // above
        {r.left, k.bottom + kTitleBar, r.left + w, k.bottom + kTitleBar + h}, // below
        {k.left - 1 - w, r.top, k.left - 1, r.top + h},                      // left of it
        {k.right + 1, r.top, k.right + 1 + w, r.top + h},                    // right of it
    };
    for (const Box& side : sides) {
      // The part outside the screen area is cut off: 200 wide to the left of a window at 100 would
      // span -101 to 99, and becomes 0 to 99.
      const Box c = CutTo(side, a);
      if (c.width() < std::min(w, kLeastSide) || c.height() < std::min(h, kLeastSide)) continue;
      // A place clear of this kept window may still cover another one.
      if (CoversAny(c, keep)) continue;
      const bool whole = c.width() == w && c.height() == h;
      const int64_t move = std::abs(c.left - r.left) + std::abs(c.top - r.top);
      // An uncut place beats a cut one, and of two cut ones the larger wins. Between uncut places,
      // or cut ones of equal area, the shorter move decides.
      const bool better = !found || (whole != bestWhole ? whole
                                     : !whole && c.area() != bestArea ? c.area() > bestArea
                                                                      : move < bestMove);
      if (!better) continue;
      found = true;
      bestWhole = whole;
      bestArea = c.area();
      bestMove = move;
      best = c;
    }
  }
  // When no side has room this is still r, which goes on covering the kept window.
  return best;
}

}  // namespace

bool qm::PlaceWhole(const std::vector<qp::Rect>& screens, int32_t menuBar,
                    const std::vector<qp::Rect>& keepClear, WindowParameters& p) {
  // Reversed edges become a zero width or height, so the sizes computed from the box are not
  // negative.
  const Box r{p.left, p.top, std::max<int32_t>(p.left, p.right),
              std::max<int32_t>(p.top, p.bottom)};
  size_t chosen = screens.size();
  int64_t most = -1;
  for (size_t k = 0; k < screens.size(); ++k) {
    if (screens[k].empty()) continue;
    const Box a = Usable(screens[k], k == 0, menuBar);
    // Whole and uncovered on one of the screens is good enough, and p stays untouched.
    if (Within(r, a) && !CoversAny(r, keepClear)) return false;
    const int64_t shown = Shown(r, a);
    // Starting from -1 lets a screen that shows nothing be chosen, and the strict comparison keeps
    // the earlier of two equal ones.
    if (shown > most) {
      most = shown;
      chosen = k;
    }
  }
  if (chosen == screens.size()) return false;
  // None shows any of it: the first screen, where the menu bar is.
  if (most == 0 && !screens.front().empty()) chosen = 0;
  const Box a = Usable(screens[chosen], chosen == 0, menuBar);
  if (a.width() <= 0 || a.height() <= 0) return false;
  // The window is moved into the area first because OffTheKept starts from a rectangle lying whole
  // inside it.
  const Box placed = OffTheKept(MoveInto(r, a), a, keepClear);
  // The answer is true only for a real change, so callers can skip setting the window again.
  if (placed.left == r.left && placed.top == r.top && placed.right == r.right &&
      placed.bottom == r.bottom)
    return false;
  p.top = Clamp16(placed.top);
  p.left = Clamp16(placed.left);
  p.bottom = Clamp16(placed.bottom);
  p.right = Clamp16(placed.right);
  return true;
}

void ClipToMainScreen_ModWindow(WindowParameters& params) {
  // An empty rectangle means no screen is known, and FitToScreen then falls back to its own
  // default size.
  const qp::Rect screen = qp::MainScreenRect();
  ClipToScreen_24(screen.empty() ? nullptr : &screen, MenuBarHeight_ModWindow(), params);
}

// Drawing always goes to the main screen's device here, so the menu bar is always left free.
void ClipToActiveScreen_ModWindow(WindowParameters& params) {
  ClipToMainScreen_ModWindow(params);
}

int32_t MenuBarHeight_ModWindow() { return qp::MenuBarHeight(); }

// ---- records ------------------------------------------------------------------------------------

bool qm::HasSignature(const void* record, const char (&letters)[5]) {
  if (record == nullptr) return false;
  // All eight bytes must match, the four NULs included, so zeroing the first byte is enough to
  // make a record unrecognisable.
  char expected[8] = {letters[0], letters[1], letters[2], letters[3], 0, 0, 0, 0};
  return std::memcmp(record, expected, 8) == 0;
}

WindowRecord* qm::RecordOfRoot(GraphWindow window) {
  if (window == nullptr) return nullptr;
  WindowRecord* r = window->owner;
  // A viewport inside the window names the same record but is not its root, so it gives nullptr
  // here.
  if (!IsLive(r) || r->rootViewport != window) return nullptr;
  return r;
}

WindowRecord* qm::FindWindowRecord(qp::Window* window) {
  if (window == nullptr) return nullptr;
  void* ref = window->owner();
  if (HasSignature(ref, "WIND")) {
    auto* r = static_cast<WindowRecord*>(ref);
    if (IsLive(r) && r->window == window) return r;
  } else if (HasSignature(ref, "ANSI")) {
    auto* t = static_cast<TerminalRecord*>(ref);
    if (t->graphicsWindow != nullptr && IsLive(t->graphicsWindow->owner) &&
        t->graphicsWindow->owner->window == window)
      return t->graphicsWindow->owner;
  }
  // Reached when the owner pointer has neither signature or did not lead back to this window, for
  // instance after it was cleared.
  for (WindowRecord* r : liveRecords)
    if (r->window == window) return r;
  return nullptr;
}

// ---- making and removing ---------------------------------------------------------------------

namespace {

std::vector<qp::Rect> KeptClear() {
  std::vector<qp::Rect> out;
  // The pointers can be used without a check because Remove_ModWindow drops a window from the list
  // before destroying it.
  for (const qp::Window* w : keptUncovered) out.push_back(w->contentRect());
  return out;
}

}  // namespace

GraphWindow Create_ModWindow(int32_t resource, WindowParameters& params, int32_t definition,
                             const char* title, int high, bool inFront, bool closeBox,
                             bool visible) {
  BufferHandle heap = WorkspaceHandle_GraphBase();
  if (heap == nullptr) return nullptr;
  WindowRecord* r = nullptr;
  Allocate_Buffer(heap, int64_t(sizeof(WindowRecord)), r);
  if (r == nullptr) return nullptr;
  // Fields not set below, such as the custom zoom rectangle, start at zero. The heap handle
  // follows at once since ReleaseRecord needs it on each failure path.
  std::memset(static_cast<void*>(r), 0, sizeof(WindowRecord));
  r->graphicsHeap = heap;
  GraphWindow root = nullptr;

  std::string text;
  if (title != nullptr)
    for (int i = 0; i <= high && title[i] != 0; ++i) text.push_back(title[i]);
  // The title ends at a NUL or after index high, which is included. A window without a title is
  // not made.
  if (text.empty()) {
    ReleaseRecord(r, root);
    return nullptr;
  }

  qp::WindowSpec spec;
  (void)ToRect_26(params);
  // Only windows without a template are fitted to the screens and kept off the windows that must
  // stay uncovered; a template's own bounds replace the parameters below.
  if (resource <= 0)
    qm::PlaceWhole(qp::ScreenRects(), MenuBarHeight_ModWindow(), KeptClear(), params);
  spec.bounds = ToRect_26(params);
  if (resource > 0) {
    const WindowTemplate* found = nullptr;
    for (const WindowTemplate& t : kTemplates)
      if (t.number == resource) found = &t;
    // A positive number missing from the table makes the call fail instead of falling back to the
    // parameters.
    if (found == nullptr) {
      ReleaseRecord(r, root);
      return nullptr;
    }
    spec.bounds = ToPlatform(found->bounds);
    definition = found->definition;
  }
  bool grow = true, zoom = true;
  spec.style = StyleOf(definition, grow, zoom);
  spec.growBox = grow;
  spec.zoomBox = zoom;
  spec.title = text;
  spec.closeBox = closeBox;
  spec.visible = visible;
  spec.inFront = inFront;
  // The owner stays empty until the record is complete, so nothing can reach a half-filled record
  // through the window.
  spec.owner = nullptr;
  spec.kind = qp::kApplicationWindowKind;
  qp::Window* w = qp::Window::create(spec);
  if (w == nullptr) {
    ReleaseRecord(r, root);
    return nullptr;
  }

  qm::PutBytes(r->signature, "WIND\0\0\0\0");
  r->window = w;
  r->windowDefinition = definition;
  r->activeViewport = nullptr;
  r->customZoom = false;
  r->zoomAllowed = true;
  r->zoomed = false;
  r->scaleFactor = 1;
  qp::DrawPort& port = w->port();
  r->defaultForeground = FromColor16(port.state().fore);
  r->defaultBackground = FromColor16(port.state().back);
  r->pixelDepth = port.depth();
  const qp::Rect c = w->contentRect();
  // The viewport draws through the window's port, so the window must exist first; on failure the
  // window is destroyed before the record is freed.
  root = qm::CreateRootViewport(r, &port, c.width(), c.height());
  if (root == nullptr) {
    qp::Window::destroy(w);
    ReleaseRecord(r, root);
    return nullptr;
  }
  r->rootViewport = root;
  // From here on RecordOfRoot accepts the handle; before this it would return nullptr.
  liveRecords.push_back(r);
  w->setOwner(r);
  root->font = params.font;
  root->size = params.size;
  ResetWindow_Graphics(root);
  // Gives the caller the content rectangle the window really has, which can differ from the one
  // asked for.
  FromRect_25(r, params);
  return root;
}

void Remove_ModWindow(GraphWindow& window) {
  // Takes only the root handle of a live window, so a second call with the handle it set to
  // nullptr does nothing.
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr) return;
  qp::Window* w = r->window;
  if (w != nullptr) {
    w->hide();
    // The window must not point to the record any more when that is freed below.
    w->setOwner(nullptr);
  }
  liveRecords.erase(std::remove(liveRecords.begin(), liveRecords.end(), r), liveRecords.end());
  keptUncovered.erase(std::remove(keptUncovered.begin(), keptUncovered.end(), w),
                      keptUncovered.end());
  GraphWindow root = r->rootViewport;
  r->signature[0] = 0;
  // The viewport goes while the window's port and the record still exist, then the window, and the
  // record last.
  qm::DisposeRootViewport(root);
  if (w != nullptr) qp::Window::destroy(w);
  BufferHandle heap = r->graphicsHeap;
  Deallocate_Buffer(heap, int64_t(sizeof(WindowRecord)), r);
  window = nullptr;
}

// ---- parameters --------------------------------------------------------------------------------

void GetWindowParameters_ModWindow(GraphWindow window, WindowParameters& params) {
  DoChangeWindow_29(window, params, true);
}

void SetWindowParameters_ModWindow(GraphWindow window, WindowParameters& params) {
  // The parameters are also an output: on return they hold the place after the change.
  DoChangeWindow_29(window, params, false);
}

void SetLeastContent_ModWindow(GraphWindow window, int32_t width, int32_t height,
                               WindowParameters& params) {
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr || r->window == nullptr) return;
  // The reading pass below does more than report: it fits the root viewport and the clip to the
  // content as it now is.
  r->window->setLeastContent(width, height);
  // The root viewport, its scaling and clip follow the content.
  GetWindowParameters_ModWindow(window, params);
}

// ---- showing -------------------------------------------------------------------------------------

namespace {

// A window shown where the user cannot reach it (its place stored on a larger screen, say) is
// moved onto the screen first.
void BringWithinReach(GraphWindow window) {
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr || r->window == nullptr) return;
  const qp::Rect c = r->window->contentRect();
  // Font and size are left at 0 because KeepReachable looks only at the edges.
  WindowParameters p{Clamp16(c.top), Clamp16(c.left), Clamp16(c.bottom), Clamp16(c.right), 0, 0};
  if (!qm::KeepReachable(qp::ScreenRects(), MenuBarHeight_ModWindow(), p)) return;
  r->window->moveTo(p.left, p.top);
}

}  // namespace

void SetTitle_ModWindow(GraphWindow window, const char* title, int high) {
  WindowRecord* r = qm::RecordOfRoot(window);
  if (r == nullptr || r->window == nullptr || title == nullptr) return;
  std::string text;
  for (int i = 0; i <= high && title[i] != 0; ++i) text.push_back(title[i]);
  // An empty title leaves the present one standing.
  if (text.empty()) return;
  r->window->setTitle(text);
}

void BringToFront_ModWindow(GraphWindow window) {
  qp::Window* w = GetMacWindow_ModWindow(window);
  if (w == nullptr) return;
  // Moved before it is shown, so the window does not appear at the unreachable place first.
  BringWithinReach(window);
  w->show();
  w->select();
}

void KeepUncovered_ModWindow(GraphWindow window) {
  WindowRecord* kept = qm::RecordOfRoot(window);
  if (kept == nullptr || kept->window == nullptr) return;
  // Calling this again for the same window adds no second entry but moves the covering windows
  // away once more.
  if (std::find(keptUncovered.begin(), keptUncovered.end(), kept->window) == keptUncovered.end())
    keptUncovered.push_back(kept->window);
  // Read once for the whole loop, which skips the kept windows and so does not move them itself.
  const std::vector<qp::Rect> keep = KeptClear();
  const std::vector<qp::Rect> screens = qp::ScreenRects();
  // A copy: setting a window's place runs its owner's resize procedure.
  const std::vector<WindowRecord*> records = liveRecords;
  for (WindowRecord* r : records) {
    // A resize procedure run for an earlier window may have removed this one, so the copied
    // pointer is tested before it is read.
    if (!IsLive(r) || r->window == nullptr || r == kept ||
        std::find(keptUncovered.begin(), keptUncovered.end(), r->window) != keptUncovered.end())
      continue;
    // Only the windows over it move.
    const qp::Rect c = r->window->contentRect();
    if (!CoversAny(Box{c.left, c.top, c.right, c.bottom}, keep)) continue;
    WindowParameters p{};
    // Fetches font and size too; SetWindowParameters writes them back, and zeros would change the
    // window's text.
    GetWindowParameters_ModWindow(r->rootViewport, p);
    if (!qm::PlaceWhole(screens, MenuBarHeight_ModWindow(), keep, p)) continue;
    // Made smaller to stay off it, a window keeps its content and shows the rest with scroll
    // bars: a dialog is not laid out anew for the smaller size. A text window (the notebook)
    // wraps its lines to any size.
    if (TerminalOf(r) == nullptr) r->window->setLeastContent(c.width(), c.height());
    // The least content is set before this call, while the window still has its full size.
    SetWindowParameters_ModWindow(r->rootViewport, p);
  }
}

void Hide_ModWindow(GraphWindow window) {
  if (qp::Window* w = GetMacWindow_ModWindow(window)) w->hide();
}

void Show_ModWindow(GraphWindow window) {
  if (qp::Window* w = GetMacWindow_ModWindow(window)) {
    BringWithinReach(window);
    w->show();
  }
}

bool IsInFront_ModWindow(GraphWindow window) {
  qp::Window* w = GetMacWindow_ModWindow(window);
  // The frontmost window of this program does not count while another program is active.
  return w != nullptr && !gInBackground_MacEnv && qp::Window::front() == w;
}

qp::Window* GetMacWindow_ModWindow(GraphWindow window) {
  // Unlike RecordOfRoot this accepts a viewport that is not the root, provided its owner is a live
  // record.
  if (window == nullptr || !IsLive(window->owner)) return nullptr;
  return window->owner->window;
}

int32_t GetColors_ModWindow(GraphWindow window) {
  qp::Window* w = GetMacWindow_ModWindow(window);
  return w != nullptr ? w->port().depth() : 0;
}

void Clear_ModWindow(GraphWindow window) { ClearWindow_Graphics(window); }

void Validate_ModWindow(GraphWindow window) {
  if (qp::Window* w = GetMacWindow_ModWindow(window)) w->validate(w->port().bounds());
}

// ---- zooming -------------------------------------------------------------------------------------

void DoZoom_ModWindow(GraphWindow window, Rect& rect, bool zoomOut, bool toFront) {
  WindowRecord* r = qm::RecordOfRoot(window);
  // Asking for the state the window is already in changes nothing, and rect is then left as the
  // caller passed it.
  if (r == nullptr || r->window == nullptr || !r->zoomAllowed || zoomOut == r->zoomed) return;
  qp::Window* w = r->window;
  if (zoomOut) {
    // The normal place is saved on the way out only; saving it when zooming in would replace it
    // with the zoomed one.
    const qp::Rect c = w->contentRect();
    r->savedRect[0] = Clamp16(c.top);
    r->savedRect[1] = Clamp16(c.left);
    r->savedRect[2] = Clamp16(c.bottom);
    r->savedRect[3] = Clamp16(c.right);
  }
  const int16_t* target = zoomOut ? r->customZoomRect : r->savedRect;
  if (r->customZoom) {
    // Both rectangles run top, left, bottom, right: {44, 4, 464, 644} moves to 4, 44 and gives a
    // size of 640 by 420.
    w->moveTo(target[1], target[0]);
    w->resize(target[3] - target[1], target[2] - target[0], false);
  } else {
    w->zoom(zoomOut);
  }
  // Zooming back in leaves the order of the windows as it is, even with toFront set.
  if (toFront && zoomOut) w->select();
  const qp::Rect c = w->contentRect();
  // The size alone, from 0, 0 in window coordinates, ready for Zoom_30 to erase.
  rect = Rect{0, 0, Clamp16(c.height()), Clamp16(c.width())};
  // The root viewport follows the new content before the whole of it is marked for redrawing.
  ResizeWindowInt_Graphics(r->rootViewport, 0, 0, c.width(), c.height());
  w->invalidate(w->port().bounds());
  r->zoomed = zoomOut;
}

void ZoomOut_ModWindow(GraphWindow window) { Zoom_30(window, true); }

void ZoomIn_ModWindow(GraphWindow window) { Zoom_30(window, false); }

// ---- program -------------------------------------------------------------------------------------

// The program cannot make itself the front process here; its front window is raised instead.
void AllToFront_ModWindow() {
  if (qp::Window* w = qp::Window::front()) w->bringToFront();
}

GraphWindow MainRootWindow_ModWindow() { return RootWindow_Shell; }

void SetFrameWindowRect_ModWindow(const Rect&) {}

// The caller's rectangle comes back unchanged, so it needs a value beforehand.
void GetFrameWindowRect_ModWindow(Rect&) {}
