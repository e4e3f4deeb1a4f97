#pragma once
// Viewports with world coordinates, their drawing state and the drawing operations on them.
//
// A viewport (GraphWindow) is a rectangle of a drawing port with its own world coordinates,
// colours, font, pen, marker and clip. Viewports nest: a window has one root viewport and any
// viewport may hold children, which start with their parent's state and world range. World
// points map to pixels so that one pixel stays free on every side of the rectangle.
#include <cstddef>
#include <cstdint>

#include "Buffer.h"
#include "DrawPort.h"
#include "FilePlaceLink.h"
#include "Picture.h"
#include "RGBColor.h"
#include "Regions.h"


// 0 screen, 1 printer (the viewport's port is a printed page), 2 picture file, 3 clipboard.
using GraphOutputDevice = uint8_t;
// 0 Point, 1 Plus, 2 Star, 3 Diamond, 4 Cross, 5 Square.
using MarkerShape = uint8_t;

struct WindowRecord;  // the window a viewport tree belongs to (heap, scale factor, colours)

// One stored polyline of a viewport. Entries are two Int16 each: (h, v) per point, or the
// rows of a column's smallest and largest sample per pixel column. -32768 marks "no point".
struct PolylineSlot {
  int16_t* store;      // from the window's graphics heap; nullptr when none
  int32_t storeSize;   // bytes
  int32_t startColumn;
  int32_t count;       // per point: entries - 1; per column: columns
  double bottomLimit;  // largest pixel row a sample may take
  double topLimit;     // smallest pixel row a sample may take
  bool perPoint;
  bool increasing;
  bool lines;
  bool markers;
};

inline constexpr int kPolylineSlots = 40;

struct GraphWindowRecord {
  char signature[8];                       // "GRAF" and four NULs
  qm::platform::DrawPort* window;          // the port drawn into (window, page or image)
  qm::platform::Region* clip;              // always the pixel rectangle
  WindowRecord* owner;
  GraphWindowRecord* parent;
  GraphWindowRecord* nextSibling;
  GraphWindowRecord* firstChild;
  int32_t left, right, top, bottom;        // window pixels; right and bottom exclusive
  double x0, y0, x1, y1;                   // world at left, bottom, right, top
  double xOffset, xFactor, yOffset, yFactor;
  double ix0, iy0, ix1, iy1;               // the scaling for 16-bit integer samples
  double ixOffset, ixFactor, iyOffset, iyFactor;
  RGBColor foreground;
  RGBColor background;
  int32_t font;
  int32_t size;
  int32_t markerSize;
  int32_t markerSpacing;
  int32_t penSize;
  int32_t textMode;                        // 0 normal, 4 inverted
  uint8_t face;
  uint8_t lineType;                        // 0..3
  MarkerShape markerShape;
  PolylineSlot slots[kPolylineSlots];
  qm::platform::DrawPort* offscreenImage;  // owned; nullptr unless offscreen
  bool offscreen;
  bool pixelsLocked;
  GraphOutputDevice device;
};
using GraphWindow = GraphWindowRecord*;

// The drawing world saved by a begin and restored by the matching end; nothing is saved while
// `world` is nullptr.
struct SavedWorld {
  qm::platform::DrawPort* world;
  void* device;
};

extern RGBColor White_Graphics;
extern RGBColor Black_Graphics;
extern RGBColor Red_Graphics;
extern RGBColor Green_Graphics;
extern RGBColor Blue_Graphics;
extern RGBColor Cyan_Graphics;
extern RGBColor Magenta_Graphics;
extern RGBColor Yellow_Graphics;
extern RGBColor HiliteColor_Graphics;

// Font family numbers of the named fonts (0 when there is no such font).
extern int32_t Helvetica_Graphics;
extern int32_t Courier_Graphics;
extern int32_t Monaco_Graphics;
extern int32_t Paladino_Graphics;
extern int32_t Geneva_Graphics;

// The picture being recorded or last recorded for the clipboard; owned by this module.
extern qm::platform::Picture* PictureHandle_Graphics;

// Viewport tree and scaling.
GraphWindow CreateWindow_Graphics(GraphWindow parent, double x1, double y1, double x2, double y2);
GraphWindow CreateWindowInt_Graphics(GraphWindow parent, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom);
void RemoveWindow_Graphics(GraphWindow& w);
void ResizeWindow_Graphics(GraphWindow w, double x1, double y1, double x2, double y2);
void ResizeWindowInt_Graphics(GraphWindow w, int32_t left, int32_t top, int32_t right,
                              int32_t bottom);
void ResetWindow_Graphics(GraphWindow w);
void ClearWindow_Graphics(GraphWindow w);
void SetDefaultState_Graphics(GraphWindow w);
void SetScaling_Graphics(GraphWindow w, double x0, double y0, double x1, double y1);
void SetScalingInt_Graphics(GraphWindow w, double ix0, double iy0, double ix1, double iy1);
void GetScaling_Graphics(GraphWindow w, double& x0, double& y0, double& x1, double& y1);
void GetScalingInt_Graphics(GraphWindow w, double& ix0, double& iy0, double& ix1, double& iy1);
void GetWindow_Graphics(GraphWindow inner, GraphWindow outer, double& x0, double& y0, double& x1,
                        double& y1);
void GetResolution_Graphics(GraphWindow w, double& dx, double& dy);
int32_t GetBitplanes_Graphics(GraphWindow w);
int32_t GetScaleFactor_Graphics(GraphWindow w);
void WindowToLocal_Graphics(GraphWindow w, double x, double y, int32_t& h, int32_t& v);
void LocalToWindow_Graphics(GraphWindow w, int32_t h, int32_t v, double& x, double& y);
void WindowToGlobal_Graphics(GraphWindow w, double x, double y, int32_t& h, int32_t& v);
void GlobalToWindow_Graphics(GraphWindow w, int32_t h, int32_t v, double& x, double& y);
bool SetPort_Graphics(GraphWindow w, SavedWorld& saved);
void EndPort_Graphics(GraphWindow w, SavedWorld& saved);
void ActivateWindowParameters_Graphics(GraphWindow w);
bool Initialize_Graphics();
void InitModule_Graphics();

// Drawing (world coordinates unless pixels are named).
void Line_Graphics(GraphWindow w, double x1, double y1, double x2, double y2);
void DrawLine_Graphics(GraphWindow w, int32_t h1, int32_t v1, int32_t h2, int32_t v2);
void Rectangle_Graphics(GraphWindow w, double x1, double y1, double x2, double y2);
void FilledRectangle_Graphics(GraphWindow w, double x1, double y1, double x2, double y2);
void Marker_Graphics(GraphWindow w, double x, double y);
void DrawMarker_Graphics(GraphWindow w, int32_t h, int32_t v);
bool InsideClippingRect_Graphics(GraphWindow w, int32_t h, int32_t v);
void Text_Graphics(GraphWindow w, double x, double y, const char* text, int high);
void FrameWindow_Graphics(GraphWindow framed, GraphWindow target, int32_t dh, int32_t dv);
void Move_Graphics(GraphWindow w, double x1, double y1, double x2, double y2, double tx,
                   double ty);
void ForceUpdate_Graphics(GraphWindow w);

// Drawing state.
void SetRGBForeColor_Graphics(GraphWindow w, RGBColor c);
void SetRGBBackColor_Graphics(GraphWindow w, RGBColor c);
void SetLineType_Graphics(GraphWindow w, uint8_t lineType);
void SetLineSize_Graphics(GraphWindow w, int32_t size);
void SetFont_Graphics(GraphWindow w, int32_t font, int32_t size, uint8_t face);
void SetInvertedText_Graphics(GraphWindow w, bool inverted);
void SetMarker_Graphics(GraphWindow w, uint8_t shape);
void SetMarkerSize_Graphics(GraphWindow w, int32_t size);

// Queries and services.
double TextHeight_Graphics(GraphWindow w);
double TextWidth_Graphics(GraphWindow w, const char* text, int high);
int32_t GetFont_Graphics(const char* name, int high);
void GetFontName_Graphics(int32_t font, char* name, int high);
void GetHiliteColor_Graphics();
bool ColorLessThanThreshold_Graphics(RGBColor c);
bool Overlapping_Graphics(GraphWindow a, GraphWindow b);
// path: a fixed string of up to 256 characters, or nullptr. A picture file (device 2) is
// refused as qm::FilePlace refuses a file of qm::kPictureWriter (never one of the open data
// set's files or a file the program holds, never through a link): the window then stays on
// the screen, and qm::PictureFileResult is NotOwnFile_IOBase.
void SetOutputDevice_Graphics(GraphWindow w, uint8_t device, const char* path, int high);
GraphOutputDevice GetOutputDevice_Graphics(GraphWindow w);

template <std::size_t N> void Text_Graphics(GraphWindow w, double x, double y, const char (&t)[N]) {
  Text_Graphics(w, x, y, t, int(N) - 1);
}
template <std::size_t N> double TextWidth_Graphics(GraphWindow w, const char (&t)[N]) {
  return TextWidth_Graphics(w, t, int(N) - 1);
}
template <std::size_t N> int32_t GetFont_Graphics(const char (&name)[N]) {
  return GetFont_Graphics(name, int(N) - 1);
}
template <std::size_t N> void GetFontName_Graphics(int32_t font, char (&name)[N]) {
  GetFontName_Graphics(font, name, int(N) - 1);
}
template <std::size_t N>
void SetOutputDevice_Graphics(GraphWindow w, uint8_t device, const char (&path)[N]) {
  SetOutputDevice_Graphics(w, device, path, int(N) - 1);
}

namespace qm {

// A picture file that the user names.
inline constexpr FileWriter kPictureWriter{"picture file", "a picture", {}};

// Makes the root viewport of a window record over a port: rectangle (0, 0, width, height),
// default state, then reset. nullptr when the record or its heap cannot be had.
GraphWindow CreateRootViewport(WindowRecord* owner, platform::DrawPort* port, int32_t width,
                               int32_t height);
// Frees a root viewport with its whole tree and sets the variable to nullptr.
void DisposeRootViewport(GraphWindow& root);

// Rounds half away from zero (pixel 2.5 gives 3, -2.5 gives -3).
int32_t RoundPixel(double p);

// The result code of the last picture file (device 2): 0 when it was written whole and stands
// under its name; otherwise why it could not be made or written, its name then left to an
// earlier file as it was.
int16_t PictureFileResult();

}  // namespace qm
