#pragma once
// Program windows. Each window draws into an image of its own (its port); the toolkit window
// only shows that image. Rectangles are global screen coordinates of the content unless named
// local. The reference value (owner) points back to the record that owns the window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DrawPort.h"
#include "DrawTypes.h"
#include "Regions.h"

namespace qm::platform {

enum class WindowStyle : uint8_t { Document, Dialog, Floating, Plain };

inline constexpr int16_t kDialogWindowKind = 2;
inline constexpr int16_t kApplicationWindowKind = 8;

struct WindowSpec {
  Rect bounds;                  // content rectangle, global
  std::string title;            // Mac Roman
  WindowStyle style = WindowStyle::Document;
  bool closeBox = true;
  bool growBox = true;
  bool zoomBox = true;
  bool visible = true;
  bool inFront = true;          // else placed behind every window
  void* owner = nullptr;
  int16_t kind = kApplicationWindowKind;
};

enum class WindowPart : uint8_t { Desk, MenuBar, SystemWindow, Content, TitleBar, GrowBox, CloseBox, ZoomIn, ZoomOut };

class Window {
 public:
  struct Impl;
  static Window* create(const WindowSpec& spec);   // nullptr when the toolkit makes no window
  static void destroy(Window* w);
  static Window* front();                           // the front visible window, or nullptr
  static std::vector<Window*> all();                // front to back

  void setOwner(void* owner);
  void* owner() const;
  int16_t kind() const;
  void setKind(int16_t kind);
  WindowStyle style() const;
  bool hasGrowBox() const;

  void setTitle(std::string_view macRoman);
  std::string title() const;

  void show();
  void hide();
  bool visible() const;
  void select();                 // bring to front and activate
  void bringToFront();           // bring to front without activating
  void sendToBack();
  // Puts the window directly behind another one (in front of all others when other is
  // nullptr or the window itself); it is not activated.
  void placeBehind(Window* other);

  // The colour of the window's own background: what a part of the window shows before its owner
  // draws there (the part a resize adds). White until the owner sets it.
  void setBackground(Color16 c);
  Color16 background() const;

  // The content in global coordinates. A window smaller than its content (see
  // setLeastContent) shows a part of it: the content's rectangle then reaches beyond the
  // window, and moves as the user scrolls.
  Rect contentRect() const;
  // The part of the content the window shows, global.
  Rect shownRect() const;
  void moveTo(int32_t left, int32_t top);  // the content's top left corner
  void resize(int32_t width, int32_t height, bool invalidateNew = true);
  // Keeps the content at least this large (0 by 0: no least) whatever size is given to the
  // window from now on: a window made smaller than its content shows what fits, with scroll
  // bars (and the wheel) for the rest. The window system's resize of the frame, which the
  // program sees as a grow, gives the content the frame's size and ends the least.
  void setLeastContent(int32_t width, int32_t height);
  // Scrolls the content so that its point (local) is in the window's top left corner, as far
  // as the content allows: what the user's scroll bars do, for scripts and tests.
  void scrollTo(Point local);

  // Zoom between the user state (where the user put it) and the standard state.
  void setStandardState(const Rect& r);
  Rect standardState() const;
  void setUserState(const Rect& r);
  Rect userState() const;
  bool zoomedOut() const;
  void zoom(bool out);

  // Tracking of the window's frame parts after a mouse down there. They follow the pointer
  // while the button is held (or take the pending request of the window system).
  bool trackDrag(Point startGlobal, const Rect& limit);
  bool trackGrow(Point startGlobal, const Rect& sizeLimits, int32_t& newWidth, int32_t& newHeight);
  bool trackCloseBox(Point startGlobal);
  bool trackZoomBox(Point startGlobal, WindowPart part);

  // Updates: invalid parts wait for an update event; begin/end limit drawing to them.
  void invalidate(const Rect& local);
  void invalidate(const Region& local);
  void validate(const Rect& local);
  Region updateRegion() const;
  Region visibleRegion() const;   // local; empty while hidden
  Region beginUpdate();           // the region being updated (visible part), drawing limited to it
  void endUpdate();

  DrawPort& port();
  void flush();                   // shows the drawn pixels now
  Rect lastFlushed() const;       // the part of the content the last flush repainted

  Impl& impl() { return *d_; }
  ~Window();

 private:
  explicit Window(Impl* impl);
  Impl* d_;
};

// The window part under a global point and the window it belongs to (nullptr for desk and
// menu bar).
WindowPart FindWindowPart(Point global, Window*& which);

// When the window system asks to close a window that has no close box, a quit request is
// queued instead (RequestQuit) if this is on for the window; otherwise the request is ignored.
void SetCloseRequestsQuit(Window* w, bool on);

// The window system resizes a window's frame to a width and height, as a user dragging the
// frame does (for scripts and tests that act as the window system); the program sees a grow.
void ResizeFrame(Window* w, int32_t width, int32_t height);
// Whether the window system lets a user resize the window's frame.
bool FrameResizable(const Window* w);

std::vector<Rect> ScreenRects();    // main screen first
Rect MainScreenRect();
int32_t MenuBarHeight();
void SetMenuBarHeight(int32_t height);

}  // namespace qm::platform
