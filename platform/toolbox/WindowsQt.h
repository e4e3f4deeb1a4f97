#pragma once
// The toolkit side of program windows; for platform sources only.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

#include "Windows.h"

class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QWheelEvent;

namespace qm::platform {

class WindowWidget;

struct Window::Impl {
  Window* self = nullptr;
  WindowWidget* widget = nullptr;
  QImage image;
  Color16 background = kWhite16;
  std::unique_ptr<DrawPort> port;
  WindowSpec spec;
  std::string title;
  Region update;
  bool updating = false;
  bool zoomed = false;
  Rect standard, user;
  bool closeRequestsQuit = false;  // a window-system close without close box asks to quit
  bool ownResize = false;      // a resize we asked for, not the window system's
  // Shown behind other windows on a platform that activates every window it shows: that
  // activation is no user's choice and leaves the order as it is.
  bool shownBehind = false;
  WindowPart pendingPart = WindowPart::Content;  // a frame action the window system did
  int32_t pendingWidth = 0, pendingHeight = 0;
  QRect drawn;    // what was drawn into the image since the last flush
  QRect unshown;  // what was drawn since the last flush or the last ShowDrawnParts
  QRect flushed;
  // The content is never made smaller than `least` (its owner's layout) by a size the
  // program gives: a window smaller than its content shows the part at `scroll` in its top
  // left corner, and scroll bars move it. The window system's resize ends this.
  QSize least;
  QPoint scroll;
  QSize asked;  // the size the program last gave the window
  QSize frame;  // the window's size as last set here (the content's while nothing scrolls)
  QScrollBar* vbar = nullptr;
  QScrollBar* hbar = nullptr;
};

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Window::Impl* d);
  Window::Impl* d;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

// Input handlers of the event queue.
void QueueKeyFromToolkit(Window* w, QKeyEvent* e, bool press);
void QueueMouseFromToolkit(Window* w, QMouseEvent* e, bool down);
void QueueActivate(Window* w, bool active);
// The window system activated w on its own, while previous was in front.
void NoteWindowSystemActivation(Window* w, Window* previous);
uint16_t ModifiersFromToolkit(uint32_t qtModifiers);
// Drops queued events that refer to a window being destroyed.
void DiscardWindowEvents(Window* w);
// Has the toolkit paint what was drawn into the windows and not flushed since: called before
// it runs its events, so that what a pass drew is on the screen when the program waits.
void ShowDrawnParts();

}  // namespace qm::platform
