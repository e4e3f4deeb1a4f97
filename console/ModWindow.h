#pragma once
// Program windows: every window is made and destroyed here. A window record ties the platform
// window, the graphics heap and the window's root viewport together; callers keep the root
// viewport (a GraphWindow) as the handle of the window. Windows are placed from
// WindowParameters (content rectangle in global coordinates, text font and size), fitted to a
// screen, zoomed, titled, shown, hidden and brought to the front here.
//
// The platform window's reference value points to the record that owns the window. Every such
// record begins with an 8-character signature: "WIND" (a window record), "ANSI" (a terminal),
// "DIAL" (a dialog) or "EDIT" (an editor window); code that looks for a window's record tests
// the signature first, and a freed record has the signature's first character cleared.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "Graphics.h"
#include "Windows.h"

// A rectangle in global screen coordinates (or window coordinates where named so).
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// A window's content rectangle in global screen coordinates with its text font and size.
struct WindowParameters {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
  int16_t font;  // font family number
  int16_t size;  // text size in points
};

// The record of one program window, allocated from the graphics heap.
struct WindowRecord {
  char signature[8];                     // "WIND" and four NULs
  qm::platform::Window* window;          // nullptr for a printed page
  BufferHandle graphicsHeap;             // viewports and polyline stores come from here
  GraphWindow rootViewport;              // the handle callers keep
  int32_t windowDefinition;              // the definition number the window was made with
  int32_t pixelDepth;
  int32_t scaleFactor;                   // 1 on screen; the page's factor when printing
  RGBColor defaultForeground;            // the port's colours when the window was made
  RGBColor defaultBackground;            // terminals erase with it
  GraphWindow activeViewport;            // whose drawing state the port carries
  int16_t savedRect[4];                  // top, left, bottom, right; kept while zoomed out
  int16_t customZoomRect[4];             // top, left, bottom, right
  bool customZoom;                       // zoom between the saved and the custom rectangle
  bool zoomAllowed;
  bool zoomed;
};

// Window definition numbers understood by Create_ModWindow.
inline constexpr int32_t kDocumentWindowDefinition = 0;    // title, grow box
inline constexpr int32_t kDialogBoxDefinition = 1;         // modal frame, no title
inline constexpr int32_t kPlainBoxDefinition = 2;          // plain frame
inline constexpr int32_t kNoGrowDocumentDefinition = 4;    // title, no grow box
inline constexpr int32_t kMovableDialogDefinition = 5;     // title, no grow box
inline constexpr int32_t kZoomDocumentDefinition = 8;      // title, grow and zoom boxes
inline constexpr int32_t kZoomNoGrowDefinition = 12;       // title, zoom box, no grow box

// Makes a window. resource > 0 takes the window template of that number (rectangle and
// definition), otherwise the normalised parameters' rectangle and the given definition, placed
// whole on the screen at hand and off the windows kept uncovered (qm::PlaceWhole): a stored
// place comes back as it was wherever the screen lets it. The parameters receive the window's
// actual rectangle. nullptr when the graphics heap, the record
// or the root viewport cannot be had, the title is empty, or no window can be made.
GraphWindow Create_ModWindow(int32_t resource, WindowParameters& params, int32_t definition,
                             const char* title, int high, bool inFront, bool closeBox,
                             bool visible);
template <std::size_t N>
GraphWindow Create_ModWindow(int32_t resource, WindowParameters& params, int32_t definition,
                             const char (&title)[N], bool inFront, bool closeBox, bool visible) {
  return Create_ModWindow(resource, params, definition, title, int(N) - 1, inFront, closeBox,
                          visible);
}
// Destroys the window with everything it owns; the variable becomes nullptr. Nothing happens
// for a handle that is not a window's root viewport.
void Remove_ModWindow(GraphWindow& window);
void GetWindowParameters_ModWindow(GraphWindow window, WindowParameters& params);
// Keeps the window's content at least width by height pixels (0 by 0: no least) whatever place
// it is given from now on: the part the window cannot show is reached with scroll bars. The
// user's resize of the window's frame ends it. params receive the window's content rectangle.
void SetLeastContent_ModWindow(GraphWindow window, int32_t width, int32_t height,
                               WindowParameters& params);
// Moves and sizes the window and sets font and size; params receive the result.
void SetWindowParameters_ModWindow(GraphWindow window, WindowParameters& params);
// Fit the parameters to the main screen (below the menu bar): at least 20 by 10 pixels, on
// the screen, text size 6 to 48.
void ClipToMainScreen_ModWindow(WindowParameters& params);
void ClipToActiveScreen_ModWindow(WindowParameters& params);
void SetTitle_ModWindow(GraphWindow window, const char* title, int high);
template <std::size_t N> void SetTitle_ModWindow(GraphWindow window, const char (&title)[N]) {
  SetTitle_ModWindow(window, title, int(N) - 1);
}
void BringToFront_ModWindow(GraphWindow window);
void Hide_ModWindow(GraphWindow window);
void Show_ModWindow(GraphWindow window);
bool IsInFront_ModWindow(GraphWindow window);
// Keeps the window's content uncovered by the windows placed from now on, and moves the windows
// made before it that lie over it off it (as qm::PlaceWhole does). The control window's rows are
// kept so: every start makes some windows before it. Removing the window ends it.
void KeepUncovered_ModWindow(GraphWindow window);
qm::platform::Window* GetMacWindow_ModWindow(GraphWindow window);
int32_t GetColors_ModWindow(GraphWindow window);
void Clear_ModWindow(GraphWindow window);
void Validate_ModWindow(GraphWindow window);
// rect receives the new content rectangle in window coordinates.
void DoZoom_ModWindow(GraphWindow window, Rect& rect, bool zoomOut, bool toFront);
void ZoomOut_ModWindow(GraphWindow window);
void ZoomIn_ModWindow(GraphWindow window);
int32_t MenuBarHeight_ModWindow();
void AllToFront_ModWindow();
GraphWindow MainRootWindow_ModWindow();
// This platform has no frame window: both do nothing.
void SetFrameWindowRect_ModWindow(const Rect& rect);
void GetFrameWindowRect_ModWindow(Rect& rect);

namespace qm {

// Fits parameters to a screen rectangle (nullptr: a 640 by 480 screen) with a menu bar of the
// given height along its top.
void FitToScreen(const platform::Rect* screen, int32_t menuBarHeight, WindowParameters& params);

// Places a window made from a stored place (its content rectangle in params) whole on a screen
// below the menu bar, its title bar included. A place whole on one screen that covers none of
// the kept-clear rectangles stays exactly as it is. Otherwise the window goes onto the screen
// that shows most of it (the first when none shows any): moved first, shrunk only in a direction
// where it is larger than the screen. A window that then covers a kept-clear rectangle (title
// bars counted on both) is put above, below, left or right of it: where it fits whole with the
// least move, else where most of it fits (shrunk then). TRUE when params changed.
bool PlaceWhole(const std::vector<platform::Rect>& screens, int32_t menuBarHeight,
                const std::vector<platform::Rect>& keepClear, WindowParameters& params);

// Moves a window (its content rectangle in params) that no screen lets the user reach back
// onto the first screen, keeping its size: afterwards its title bar lies below the menu bar
// and at least a grip's width of it on the screen. A window reachable on any screen stays.
// TRUE when params changed.
bool KeepReachable(const std::vector<platform::Rect>& screens, int32_t menuBarHeight,
                   WindowParameters& params);

// Record signatures as they are stored: four letters and four NULs.
bool HasSignature(const void* record, const char (&letters)[5]);
// The window record of a platform window, found through its reference value: directly for a
// "WIND" record, through the terminal's root viewport for an "ANSI" record, otherwise among the
// live window records. nullptr when the window has none.
WindowRecord* FindWindowRecord(platform::Window* window);
// The window record whose root viewport is the handle; nullptr for any other handle.
WindowRecord* RecordOfRoot(GraphWindow window);

}  // namespace qm
