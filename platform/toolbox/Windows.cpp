#include "Windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>
#include <utility>

#include "AppRuntime.h"
#include "Cursors.h"
#include "Events.h"
#include "MacRomanQt.h"
#include "PortQt.h"
#include "RegionsQt.h"
#include "WindowsQt.h"

namespace qm::platform {

namespace {

std::vector<Window*> gWindows;  // front to back
int32_t gMenuBarHeight = 22;

void ResizeBacking(Window::Impl* d, int w, int h, bool invalidateNew) {
  w = std::max(1, w);
  h = std::max(1, h);
  if (d->image.width() == w && d->image.height() == h) return;
  QImage next(w, h, QImage::Format_RGB32);
  next.fill(ToQColor(d->background));
  {
    QPainter p(&next);
    p.drawImage(0, 0, d->image);
  }
  const Region old(MakeRect(0, 0, d->image.width(), d->image.height()));
  d->image.swap(next);
  const Region all(MakeRect(0, 0, w, h));
  d->update = d->update.intersected(all);
  if (invalidateNew) d->update = d->update.united(all.subtracted(old));
}

Qt::WindowFlags FlagsFor(const WindowSpec& s) {
  Qt::WindowFlags f;
  switch (s.style) {
    case WindowStyle::Document: f = Qt::Window; break;
    case WindowStyle::Dialog: f = Qt::Dialog; break;
    case WindowStyle::Floating: f = Qt::Tool | Qt::WindowStaysOnTopHint; break;
    case WindowStyle::Plain: f = Qt::Window | Qt::FramelessWindowHint; break;
  }
  if (s.style != WindowStyle::Plain) {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (s.closeBox) f |= Qt::WindowCloseButtonHint;
    if (s.zoomBox) f |= Qt::WindowMaximizeButtonHint;
  }
  return f;
}

// A window without grow and zoom box has the size the program gives it: the window system gets
// it as a fixed size, so its frame offers no resize that the program would take for a grow of a
// window it never lays out again (and whose size it would keep in the settings).
bool SizeIsFixed(const Window::Impl* d) { return !d->spec.growBox && !d->spec.zoomBox; }

void FixSize(Window::Impl* d, int w, int h) {
  if (SizeIsFixed(d)) d->widget->setFixedSize(std::max(1, w), std::max(1, h));
}

int BarExtent(const Window::Impl* d) {
  return std::max(8, d->widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Which scroll bars a window of its frame's size needs to show its content, and the size of
// the part of the content it shows (the frame less the bars).
struct View {
  bool vertical = false, horizontal = false;
  int width = 0, height = 0;
};

View ViewOf(const Window::Impl* d) {
  const int bar = BarExtent(d);
  const int cw = d->image.width(), ch = d->image.height();
  const int fw = d->frame.width(), fh = d->frame.height();
  View v;
  v.vertical = fh < ch;
  v.horizontal = fw < cw;
  if (v.vertical && !v.horizontal) v.horizontal = fw - bar < cw;
  if (v.horizontal && !v.vertical) v.vertical = fh - bar < ch;
  v.width = std::max(1, fw - (v.vertical ? bar : 0));
  v.height = std::max(1, fh - (v.horizontal ? bar : 0));
  return v;
}

// The scroll bars of a window smaller than its content, over its right and bottom edges; the
// part of the content shown stays within the content.
void LayoutBars(Window::Impl* d) {
  const View v = ViewOf(d);
  const int bar = BarExtent(d);
  d->scroll.setX(std::clamp(d->scroll.x(), 0, std::max(0, d->image.width() - v.width)));
  d->scroll.setY(std::clamp(d->scroll.y(), 0, std::max(0, d->image.height() - v.height)));
  const auto place = [d](QScrollBar*& b, Qt::Orientation o, bool needed, const QRect& where,
                         int content, int shown, int value) {
    if (!needed) {
      if (b != nullptr) b->hide();
      return;
    }
    if (b == nullptr) {
      b = new QScrollBar(o, d->widget);
      b->setFocusPolicy(Qt::NoFocus);  // keys stay with the window
      Window::Impl* impl = d;
      const bool vertical = o == Qt::Vertical;
      QObject::connect(b, &QScrollBar::valueChanged, d->widget, [impl, vertical](int at) {
        QPoint& s = impl->scroll;
        if ((vertical ? s.y() : s.x()) == at) return;
        (vertical ? s.ry() : s.rx()) = at;
        impl->widget->update();
      });
    }
    const QSignalBlocker quiet(b);
    b->setGeometry(where);
    b->setRange(0, std::max(0, content - shown));
    b->setPageStep(std::max(1, shown));
    b->setSingleStep(20);
    b->setValue(value);
    b->show();
  };
  place(d->vbar, Qt::Vertical, v.vertical, QRect(v.width, 0, bar, v.height), d->image.height(),
        v.height, d->scroll.y());
  place(d->hbar, Qt::Horizontal, v.horizontal, QRect(0, v.height, v.width, bar),
        d->image.width(), v.width, d->scroll.x());
}

// Where a window's frame goes when its top left corner is asked at `at`: a frame widened (or
// made taller) for a scroll bar beyond the size it was given is moved in so far that the bar
// is not beyond the edge of the screen it is on.
QPoint OnScreen(const Window::Impl* d, QPoint at) {
  const int extraW = d->frame.width() - d->asked.width();
  const int extraH = d->frame.height() - d->asked.height();
  if (extraW <= 0 && extraH <= 0) return at;
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return at;
  const QRect a = screen->geometry();
  const int right = a.x() + a.width(), bottom = a.y() + a.height();
  if (extraW > 0 && at.x() + d->frame.width() > right)
    at.setX(std::max({a.x(), right - d->frame.width(), at.x() - extraW}));
  if (extraH > 0 && at.y() + d->frame.height() > bottom)
    at.setY(std::max({a.y(), bottom - d->frame.height(), at.y() - extraH}));
  return at;
}

// Gives the window the size the program asks for: its content that size, but never smaller
// than the least content, and its frame that size, widened for a scroll bar where the other
// direction needs none; the frame keeps its top left corner.
void SetSize(Window::Impl* d, int width, int height, bool invalidateNew) {
  d->asked = QSize(std::max(1, width), std::max(1, height));
  const int cw = std::max(d->asked.width(), d->least.width());
  const int ch = std::max(d->asked.height(), d->least.height());
  ResizeBacking(d, cw, ch, invalidateNew);
  int fw = d->asked.width(), fh = d->asked.height();
  const int bar = BarExtent(d);
  const bool widened = fh < ch && fw >= cw, heightened = fw < cw && fh >= ch;
  if (widened) fw = cw + bar;
  if (heightened) fh = ch + bar;
  d->frame = QSize(fw, fh);
  const QPoint at = OnScreen(d, d->widget->geometry().topLeft());
  d->ownResize = true;
  FixSize(d, fw, fh);
  d->widget->setGeometry(at.x(), at.y(), fw, fh);
  d->ownResize = false;
  LayoutBars(d);
  d->widget->update();
}

void PostChrome(Window::Impl* d, WindowPart part) {
  d->pendingPart = part;
  const Rect c = d->self->contentRect();
  Event ev;
  ev.kind = kEventMouseDown;
  ev.when = Ticks();
  ev.where = Point{c.left, c.top - 1};
  ev.modifiers = CurrentModifiers();
  QueueEvent(ev);
}

void MoveToFront(Window* w) {
  auto it = std::find(gWindows.begin(), gWindows.end(), w);
  if (it != gWindows.end()) gWindows.erase(it);
  gWindows.insert(gWindows.begin(), w);
}

// A window system stacks a window it maps (or raises) on top of the others. The windows in
// front of `w` in the program's order are raised again, back to front, so that the screen shows
// the order the program keeps.
void RaiseThoseInFront(Window* w) {
  // Without a screen there is no stacking to mend.
  if (IsHeadless()) return;
  const auto it = std::find(gWindows.begin(), gWindows.end(), w);
  if (it == gWindows.end()) return;
  for (auto k = std::make_reverse_iterator(it); k != gWindows.rend(); ++k)
    if ((*k)->visible()) (*k)->impl().widget->raise();
}

bool InFrontOfAll(const Window* w) {
  for (Window* x : gWindows) {
    if (x == w) return true;
    if (x->visible()) return false;
  }
  return true;
}

}  // namespace

// ---------------- widget ----------------

WindowWidget::WindowWidget(Window::Impl* impl) : QWidget(nullptr, FlagsFor(impl->spec)), d(impl) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

bool WindowWidget::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && d->shownBehind) {
    d->shownBehind = false;
  } else if (e->type() == QEvent::WindowActivate && d->self->visible() &&
             Window::front() != d->self) {
    Window* old = Window::front();
    MoveToFront(d->self);
    NoteWindowSystemActivation(d->self, old);
    if (old != nullptr) QueueActivate(old, false);
    QueueActivate(d->self, true);
  }
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
    // The window system's maximise button acts as the zoom box.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    PostChrome(d, d->zoomed ? WindowPart::ZoomIn : WindowPart::ZoomOut);
  }
  return QWidget::event(e);
}

void WindowWidget::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // The content as the window shows it: moved by what is scrolled out of sight.
  const QRect image = d->image.rect().translated(-d->scroll);
  for (const QRect& r : e->region()) {
    const QRect shown = r.intersected(image);
    if (!shown.isEmpty()) p.drawImage(shown, d->image, shown.translated(d->scroll));
  }
  // A frame the window system made larger than the image so far shows the window's background
  // there, never what lay behind the window.
  for (const QRect& r : e->region().subtracted(QRegion(image)))
    p.fillRect(r, ToQColor(d->background));
}

void WindowWidget::wheelEvent(QWheelEvent* e) {
  // The wheel scrolls a window smaller than its content; the program sees no wheel.
  QScrollBar* bar = (e->modifiers() & Qt::ShiftModifier) || d->vbar == nullptr ||
                            !d->vbar->isVisible()
                        ? d->hbar
                        : d->vbar;
  if (bar != nullptr && bar->isVisible()) QCoreApplication::sendEvent(bar, e);
}

void WindowWidget::resizeEvent(QResizeEvent* e) {
  const QSize s = e->size();
  if (d->ownResize || s == d->frame) return;
  if (SizeIsFixed(d)) return;
  // The user's size for the window: its content follows it, nothing is scrolled any more.
  d->least = QSize();
  d->scroll = QPoint();
  d->frame = s;
  d->asked = s;
  // The window system resized the window: the program sees it as a grow of the window. The
  // program takes a press on a window behind the front one for a click that brings it forward
  // only, so a window resized from behind becomes the front one, as a grow box press makes it.
  // The screen shows it in front too, so that the program's front window is the one a user sees.
  if (d->self->visible() && Window::front() != d->self) {
    Window* old = Window::front();
    MoveToFront(d->self);
    raise();
    if (old != nullptr) QueueActivate(old, false);
    QueueActivate(d->self, true);
  }
  // The added part shows the window's background until the owner, asked by the grow, draws it.
  ResizeBacking(d, s.width(), s.height(), true);
  LayoutBars(d);
  d->pendingWidth = s.width();
  d->pendingHeight = s.height();
  PostChrome(d, WindowPart::GrowBox);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
  e->ignore();  // the program decides; it sees a click in the close box
  if (d->spec.closeBox)
    PostChrome(d, WindowPart::CloseBox);
  else if (d->closeRequestsQuit)
    RequestQuit();
}

void SetCloseRequestsQuit(Window* w, bool on) {
  if (w != nullptr) w->impl().closeRequestsQuit = on;
}

void ResizeFrame(Window* w, int32_t width, int32_t height) {
  if (w != nullptr && w->impl().widget != nullptr) w->impl().widget->resize(width, height);
}

bool FrameResizable(const Window* w) {
  const WindowWidget* widget = w != nullptr ? const_cast<Window*>(w)->impl().widget : nullptr;
  return widget != nullptr && widget->minimumSize() != widget->maximumSize();
}

void WindowWidget::keyPressEvent(QKeyEvent* e) { QueueKeyFromToolkit(d->self, e, true); }
void WindowWidget::keyReleaseEvent(QKeyEvent* e) { QueueKeyFromToolkit(d->self, e, false); }
void WindowWidget::mousePressEvent(QMouseEvent* e) { QueueMouseFromToolkit(d->self, e, true); }
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) { QueueMouseFromToolkit(d->self, e, true); }
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) { QueueMouseFromToolkit(d->self, e, false); }

// ---------------- windows ----------------

Window::Window(Impl* impl) : d_(impl) {}
Window::~Window() { delete d_; }

Window* Window::create(const WindowSpec& spec) {
  if (!EnsureRuntime()) return nullptr;
  Rect b = spec.bounds;
  if (b.right < b.left) std::swap(b.left, b.right);
  if (b.bottom < b.top) std::swap(b.top, b.bottom);
  auto* d = new Impl;
  auto* w = new Window(d);
  d->self = w;
  d->spec = spec;
  d->spec.bounds = b;
  d->title = spec.title;
  d->image = QImage(std::max(1, b.width()), std::max(1, b.height()), QImage::Format_RGB32);
  d->image.fill(Qt::white);
  d->port = MakePortOnImage(&d->image, w);
  d->widget = new WindowWidget(d);
  // What is drawn is shown by the window's next flush, or else when the toolkit next runs its
  // events (ShowDrawnParts): telling the toolkit at every line and letter drawn would cost more
  // than the drawing, and a part that a flush has shown would be painted a second time.
  d->port->impl().drawn = [d](const QRect& r) {
    d->drawn |= r;
    d->unshown |= r;
  };
  d->port->impl().globalOrigin = [w]() {
    const Rect c = w->contentRect();
    return Point{c.left, c.top};
  };
  d->widget->setWindowTitle(QStringFromMacRoman(spec.title));
  d->asked = d->frame = QSize(std::max(1, b.width()), std::max(1, b.height()));
  d->ownResize = true;
  FixSize(d, b.width(), b.height());
  d->widget->setGeometry(b.left, b.top, std::max(1, b.width()), std::max(1, b.height()));
  d->ownResize = false;
  d->user = b;
  const Rect screen = MainScreenRect();
  d->standard = MakeRect(screen.left + 3, screen.top + gMenuBarHeight + 3, screen.right - 3, screen.bottom - 3);
  if (spec.inFront)
    gWindows.insert(gWindows.begin(), w);
  else
    gWindows.push_back(w);
  if (spec.visible) {
    if (spec.inFront) {
      Window* old = nullptr;
      for (Window* x : gWindows)
        if (x != w && x->visible()) {
          old = x;
          break;
        }
      d->widget->show();
      if (old != nullptr) QueueActivate(old, false);
      QueueActivate(w, true);
      d->widget->raise();
      d->widget->activateWindow();
    } else {
      d->widget->show();
      d->widget->lower();
    }
    d->update = Region(MakeRect(0, 0, b.width(), b.height()));
  }
  return w;
}

void Window::destroy(Window* w) {
  if (w == nullptr) return;
  const bool wasFront = front() == w;
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), w), gWindows.end());
  DiscardWindowEvents(w);
  if (CurrentPort() == &w->port()) SetCurrentPort(nullptr);
  w->d_->widget->hide();
  delete w->d_->widget;
  w->d_->widget = nullptr;
  delete w;
  if (wasFront && front() != nullptr) QueueActivate(front(), true);
}

Window* Window::front() {
  for (Window* w : gWindows)
    if (w->visible()) return w;
  return nullptr;
}

std::vector<Window*> Window::all() { return gWindows; }

void Window::setOwner(void* owner) { d_->spec.owner = owner; }
void* Window::owner() const { return d_->spec.owner; }
int16_t Window::kind() const { return d_->spec.kind; }
void Window::setKind(int16_t kind) { d_->spec.kind = kind; }
WindowStyle Window::style() const { return d_->spec.style; }
bool Window::hasGrowBox() const { return d_->spec.growBox; }

void Window::setTitle(std::string_view t) {
  d_->title = std::string(t);
  d_->widget->setWindowTitle(QStringFromMacRoman(t));
}
std::string Window::title() const { return d_->title; }

void Window::show() {
  if (visible()) return;
  // A window shown behind others is not activated by the window system (the headless platform
  // activates it all the same, which the flag then ignores).
  const bool behind = !InFrontOfAll(this);
  d_->widget->setAttribute(Qt::WA_ShowWithoutActivating, behind);
  d_->shownBehind = behind && IsHeadless();
  d_->widget->show();
  // Shown in its place in the order, not on top.
  RaiseThoseInFront(this);
  invalidate(port().bounds());
  if (front() == this) QueueActivate(this, true);
}
void Window::hide() {
  if (!visible()) return;
  const bool wasFront = front() == this;
  d_->widget->hide();
  if (wasFront) {
    QueueActivate(this, false);
    if (front() != nullptr) QueueActivate(front(), true);
  }
}
bool Window::visible() const { return d_->widget != nullptr && d_->widget->isVisible(); }

void Window::select() {
  Window* old = front();
  MoveToFront(this);
  // Brought forward on purpose: the window system's activation agrees with the order now.
  d_->shownBehind = false;
  if (!visible()) d_->widget->show();
  d_->widget->raise();
  d_->widget->activateWindow();
  if (old != this) {
    if (old != nullptr) QueueActivate(old, false);
    QueueActivate(this, true);
  }
}
void Window::bringToFront() {
  MoveToFront(this);
  d_->shownBehind = false;
  d_->widget->raise();
}
void Window::sendToBack() {
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
  gWindows.push_back(this);
  d_->widget->lower();
}

void Window::placeBehind(Window* other) {
  if (other == nullptr || other == this) {
    bringToFront();
    return;
  }
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
  auto it = std::find(gWindows.begin(), gWindows.end(), other);
  gWindows.insert(it == gWindows.end() ? gWindows.end() : it + 1, this);
  // The toolkit restacks no top-level window under another: raised, then those in front of it.
  if (visible()) {
    d_->widget->raise();
    RaiseThoseInFront(this);
  }
}

void Window::setBackground(Color16 c) { d_->background = c; }
Color16 Window::background() const { return d_->background; }

Rect Window::contentRect() const {
  const QPoint at = d_->widget->geometry().topLeft() - d_->scroll;
  return FromQRect(QRect(at, d_->image.size()));
}

Rect Window::shownRect() const {
  const View v = ViewOf(d_);
  return FromQRect(QRect(d_->widget->geometry().topLeft(), QSize(v.width, v.height)));
}

void Window::moveTo(int32_t left, int32_t top) {
  const QRect g = d_->widget->geometry();
  const QPoint at = OnScreen(d_, QPoint(left + d_->scroll.x(), top + d_->scroll.y()));
  d_->ownResize = true;
  d_->widget->setGeometry(at.x(), at.y(), g.width(), g.height());
  d_->ownResize = false;
}

void Window::resize(int32_t width, int32_t height, bool invalidateNew) {
  SetSize(d_, width, height, invalidateNew);
}

void Window::setLeastContent(int32_t width, int32_t height) {
  d_->least = QSize(std::max(0, width), std::max(0, height));
  SetSize(d_, d_->asked.width(), d_->asked.height(), true);
}

void Window::scrollTo(Point local) {
  d_->scroll = QPoint(local.h, local.v);
  LayoutBars(d_);
  d_->widget->update();
}

void Window::setStandardState(const Rect& r) { d_->standard = r; }
Rect Window::standardState() const { return d_->standard; }
void Window::setUserState(const Rect& r) { d_->user = r; }
Rect Window::userState() const { return d_->user; }
bool Window::zoomedOut() const { return d_->zoomed; }

void Window::zoom(bool out) {
  if (out && !d_->zoomed) d_->user = contentRect();
  const Rect r = out ? d_->standard : d_->user;
  if (!r.empty()) {
    moveTo(r.left, r.top);
    resize(r.width(), r.height(), false);
  }
  d_->zoomed = out;
  invalidate(port().bounds());
}

bool Window::trackDrag(Point start, const Rect& limit) {
  if (d_->pendingPart == WindowPart::TitleBar) d_->pendingPart = WindowPart::Content;
  const Rect c0 = contentRect();
  bool moved = false;
  while (PointerButtonDown()) {
    PumpQtUntil(1, nullptr, nullptr);
    Point p = PointerLocation();
    if (!limit.empty()) {
      p.h = std::clamp(p.h, limit.left, limit.right - 1);
      p.v = std::clamp(p.v, limit.top, limit.bottom - 1);
    }
    const int32_t left = c0.left + p.h - start.h, top = c0.top + p.v - start.v;
    if (left != contentRect().left || top != contentRect().top) {
      moveTo(left, top);
      moved = true;
    }
  }
  return moved;
}

bool Window::trackGrow(Point start, const Rect& limits, int32_t& newWidth, int32_t& newHeight) {
  // limits: left/top the smallest width/height, right/bottom the largest.
  const auto limited = [&limits](int32_t& w, int32_t& h) {
    w = std::clamp(w, limits.left, std::max(limits.left, limits.right));
    h = std::clamp(h, limits.top, std::max(limits.top, limits.bottom));
  };
  if (d_->pendingPart == WindowPart::GrowBox) {
    // The window system's frame knows nothing of the program's limits: a window dragged
    // smaller than they allow is given the smallest size they do.
    d_->pendingPart = WindowPart::Content;
    newWidth = d_->pendingWidth;
    newHeight = d_->pendingHeight;
    limited(newWidth, newHeight);
    return true;
  }
  const Rect c0 = contentRect();
  int32_t w = c0.width(), h = c0.height();
  while (PointerButtonDown()) {
    PumpQtUntil(1, nullptr, nullptr);
    const Point p = PointerLocation();
    w = c0.width() + p.h - start.h;
    h = c0.height() + p.v - start.v;
  }
  limited(w, h);
  if (w == c0.width() && h == c0.height()) return false;
  newWidth = w;
  newHeight = h;
  return true;
}

bool Window::trackCloseBox(Point) {
  if (d_->pendingPart != WindowPart::CloseBox) return false;
  d_->pendingPart = WindowPart::Content;
  return true;
}

bool Window::trackZoomBox(Point, WindowPart part) {
  if (d_->pendingPart != part) return false;
  d_->pendingPart = WindowPart::Content;
  return true;
}

void Window::invalidate(const Rect& local) { invalidate(Region(local)); }
void Window::invalidate(const Region& local) {
  d_->update = d_->update.united(local.intersected(Region(port().bounds())));
}
void Window::validate(const Rect& local) { d_->update = d_->update.subtracted(Region(local)); }
Region Window::updateRegion() const { return d_->update; }
Region Window::visibleRegion() const {
  if (!visible()) return Region();
  return Region(d_->port->bounds());
}

Region Window::beginUpdate() {
  const Region r = d_->update.intersected(visibleRegion());
  d_->update.setEmpty();
  d_->updating = true;
  SetPortLimit(*d_->port, &r);
  return r;
}

void Window::endUpdate() {
  d_->updating = false;
  SetPortLimit(*d_->port, nullptr);
}

DrawPort& Window::port() { return *d_->port; }
void Window::flush() {
  if (d_->widget == nullptr) return;
  // Only what was drawn since the last flush reaches the screen again: a dialog flushes after
  // each item it draws, the control window's clock every second, and a whole repaint would
  // copy the whole window each time.
  const QRect drawn = std::exchange(d_->drawn, QRect());
  d_->unshown = QRect();
  d_->flushed = drawn.isEmpty() ? d_->image.rect() : drawn;
  d_->widget->repaint(d_->flushed.translated(-d_->scroll));
}

void ShowDrawnParts() {
  for (Window* w : gWindows) {
    Window::Impl& d = w->impl();
    if (d.unshown.isEmpty() || d.widget == nullptr) continue;
    d.widget->update(std::exchange(d.unshown, QRect()).translated(-d.scroll));
  }
}

Rect Window::lastFlushed() const { return FromQRect(d_->flushed); }

WindowPart FindWindowPart(Point p, Window*& which) {
  which = nullptr;
  for (Window* w : gWindows) {
    if (!w->visible()) continue;
    Window::Impl& d = w->impl();
    const Rect c = w->contentRect();
    if (d.pendingPart != WindowPart::Content && p == Point{c.left, c.top - 1}) {
      which = w;
      return d.pendingPart;
    }
    // Only the part of the content the window shows is under the pointer.
    if (w->shownRect().contains(p)) {
      which = w;
      if (d.spec.growBox && p.h >= c.right - 15 && p.v >= c.bottom - 15) return WindowPart::GrowBox;
      return WindowPart::Content;
    }
    if (FromQRect(d.widget->frameGeometry()).contains(p)) {
      which = w;
      return WindowPart::TitleBar;
    }
  }
  const Rect screen = MainScreenRect();
  if (p.v >= screen.top && p.v < screen.top + gMenuBarHeight && p.h >= screen.left && p.h < screen.right)
    return WindowPart::MenuBar;
  return WindowPart::Desk;
}

std::vector<Rect> ScreenRects() {
  std::vector<Rect> out;
  if (!EnsureRuntime()) return out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) out.push_back(FromQRect(primary->geometry()));
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) out.push_back(FromQRect(s->geometry()));
  return out;
}

Rect MainScreenRect() {
  const auto screens = ScreenRects();
  return screens.empty() ? MakeRect(0, 0, 640, 480) : screens.front();
}

int32_t MenuBarHeight() { return gMenuBarHeight; }
void SetMenuBarHeight(int32_t height) { gMenuBarHeight = std::max(0, height); }

}  // namespace qm::platform
