// Drawing on viewports: lines, rectangles, markers, text, the drawing-state setters, font
// services and the output devices (screen, printer, picture file, clipboard picture).
#include <cmath>
#include <cstring>
#include <string_view>

#include "Graphics.h"
#include "GraphicsLocal.h"
#include "IOBytes.h"
#include "ModWindow.h"
#include "ScrapUtil.h"

namespace qp = qm::platform;
using namespace qm::graphics;

namespace {

// The one recording of the program: the picture file, the port recording and its saved world.
// The picture file is written under a temporary name and takes its own name only when whole.
qm::StagedReplace PictFile_5;
// True from the moment a temporary picture file is staged until CloseDevice_6 finishes or drops
// it; InitModule_Graphics uses it to know whether a staged file is left to drop.
bool PictFileOpen = false;
int16_t PictFileResult = 0;  // of the last picture file: 0 when it stands whole under its name
// Non-null between beginPicture and endPicture, so it tells whether a recording has to be ended.
qp::DrawPort* RecordingPort = nullptr;
// Filled by SetOutputDevice_Graphics and handed back by CloseDevice_6: a recording keeps its port
// set across calls, unlike the drawing routines, which save and restore within one call.
SavedWorld RecordingWorld{};

// `high` is the highest index of the text, not its length, so up to high + 1 characters are read,
// fewer if a NUL comes first. With high = 3, "abcdef" gives "abcd" and "ab" gives "ab". The view
// points into the caller's buffer and copies nothing.
std::string_view TextOf_1(const char* text, int high) {
  if (text == nullptr || high < 0) return {};
  size_t n = 0;
  while (n <= size_t(high) && text[n] != 0) ++n;
  return {text, n};
}

// Pins a pixel to the 16-bit range before the cast, since a plain cast would wrap: 40000 becomes
// 32767 here rather than -25536, so a far-off point stays on its own side.
int16_t Pix16_2(int32_t p) {
  return int16_t(p < -32768 ? -32768 : p > 32767 ? 32767 : p);
}

// Clears the pointer after the delete, so a repeated call does nothing and no one is left holding
// a freed picture.
void DisposePicture_3() {
  delete PictureHandle_Graphics;
  PictureHandle_Graphics = nullptr;
}

// Drops the previous picture, then begins a new one on the viewport's port. The port is remembered
// because CloseDevice_6 must end the recording on the same port.
void StartRecording_4(GraphWindow w) {
  DisposePicture_3();
  qp::DrawPort* port = PortOf(w);
  RecordingPort = port;
  // The recorder writes a version-2 picture: frame = the pixel rectangle, 72 dpi, reserved 0.
  port->beginPicture(qp::MakeRect(w->left, w->top, w->right, w->bottom));
  // Comes after beginPicture so that the viewport's drawing state is set within the recording.
  ActivateWindowParameters_Graphics(w);
}

// Reaches the direct children only; it does not descend to their children.
void SetChildrenDevice_5(GraphWindow w, uint8_t device) {
  for (GraphWindow c = w->firstChild; c != nullptr; c = c->nextSibling) c->device = device;
}

// Ends whatever output the viewport has and returns it to the screen. A clipboard recording goes
// to PictureHandle_Graphics and on to the scrap, a picture file is written and put under its name,
// and a printer or screen viewport only has its device number reset.
void CloseDevice_6(GraphWindow w) {
  if (w->device == 3 || w->device == 2) {
    std::unique_ptr<qp::Picture> pic;
    // The recording ends before EndPort_Graphics restores the earlier world, so the restoring does
    // not fall within the picture.
    if (RecordingPort != nullptr) pic = RecordingPort->endPicture();
    RecordingPort = nullptr;
    if (w->device == 3) {
      DisposePicture_3();
      // Ownership passes to the module's global, which must be set before PutPicture_ScrapUtil is
      // called below.
      PictureHandle_Graphics = pic.release();
      EndPort_Graphics(w, RecordingWorld);
      ActivateWindowParameters_Graphics(w);
      PutPicture_ScrapUtil();
    } else {
      if (PictFileOpen) {
        // A picture that could not be written whole leaves an earlier file of its name as it
        // was; the caller learns why from PictureFileResult.
        static const uint8_t kZeros[512] = {};
        // `n` goes in as the byte count wanted and is compared afterwards as the count written, so
        // a short write counts as a failure even when the call returns true. It must be set again
        // before the next write.
        int32_t n = 512;
        bool ok = Write_IOBytes(PictFile_5.Handle, n, kZeros) && n == 512;
        // The 512 zero bytes stand ahead of the picture data. The data is written only if that
        // block went out whole.
        if (ok && pic != nullptr && !pic->bytes().empty()) {
          const int32_t size = int32_t(pic->bytes().size());
          n = size;
          ok = Write_IOBytes(PictFile_5.Handle, n, pic->bytes().data()) && n == size;
        }
        if (ok) {
          // Only here does the new file take over the name; up to this point the earlier file of
          // that name is untouched.
          ok = qm::FinishReplace(PictFile_5);
        } else {
          if (Result_IOBase == 0) Result_IOBase = -34;  // a short write: the disk is full
          qm::DropReplace(PictFile_5);
        }
        PictFileResult = ok ? int16_t(0) : Result_IOBase;
        PictFileOpen = false;
      }
      pic.reset();
      // A picture written to a file is not kept in memory: after device 2 PictureHandle_Graphics
      // is nullptr.
      DisposePicture_3();
      EndPort_Graphics(w, RecordingWorld);
      ActivateWindowParameters_Graphics(w);
    }
  }
  w->device = 0;
  SetChildrenDevice_5(w, 0);
}

}  // namespace

// Returns the module to its starting state. A staged file is dropped rather than finished, so a
// recording cut short never replaces an earlier file, and the picture recorded so far is
// discarded.
void InitModule_Graphics() {
  if (PictFileOpen) qm::DropReplace(PictFile_5);
  PictFile_5 = qm::StagedReplace{};
  PictFileOpen = false;
  PictFileResult = 0;
  if (RecordingPort != nullptr) RecordingPort->endPicture();
  RecordingPort = nullptr;
  RecordingWorld = SavedWorld{};
  DisposePicture_3();
}

// ---- drawing -----------------------------------------------------------------------------------

void Line_Graphics(GraphWindow w, double x1, double y1, double x2, double y2) {
  // The pattern of the drawing routines here: SetPort_Graphics saves the current world and selects
  // the viewport's port, the drawing goes to the current port, and EndPort_Graphics restores the
  // world. When SetPort_Graphics fails nothing is drawn and there is nothing to restore.
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  int32_t h1, v1, h2, v2;
  MapPoint(w, x1, y1, h1, v1);
  MapPoint(w, x2, y2, h2, v2);
  DrawLine_Graphics(w, h1, v1, h2, v2);
  EndPort_Graphics(w, saved);
}

// Takes window pixels and draws on whatever port is current; the viewport argument is not used.
// The caller must therefore have set the port, as Line_Graphics does.
void DrawLine_Graphics(GraphWindow, int32_t h1, int32_t v1, int32_t h2, int32_t v2) {
  qp::DrawPort* port = qp::CurrentPort();
  if (port == nullptr) return;
  port->moveTo(Pix16_2(h1), Pix16_2(v1));
  port->lineTo(Pix16_2(h2), Pix16_2(v2));
}

// Shared body of the framed and the filled rectangle. MapRect orders the corners, so a caller may
// give two opposite corners in either order.
static void Shape_7(GraphWindow w, double x1, double y1, double x2, double y2, qp::ShapeVerb verb) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  int32_t l, t, r, b;
  MapRect(w, x1, y1, x2, y2, l, t, r, b);
  if (qp::DrawPort* port = qp::CurrentPort())
    port->rect(verb, qp::MakeRect(Pix16_2(l), Pix16_2(t), Pix16_2(r), Pix16_2(b)));
  EndPort_Graphics(w, saved);
}

void Rectangle_Graphics(GraphWindow w, double x1, double y1, double x2, double y2) {
  Shape_7(w, x1, y1, x2, y2, qp::ShapeVerb::Frame);
}

void FilledRectangle_Graphics(GraphWindow w, double x1, double y1, double x2, double y2) {
  Shape_7(w, x1, y1, x2, y2, qp::ShapeVerb::Paint);
}

void Marker_Graphics(GraphWindow w, double x, double y) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  int32_t h, v;
  MapPoint(w, x, y, h, v);
  DrawMarker_Graphics(w, h, v);
  EndPort_Graphics(w, saved);
}

// Both edges count as inside: a viewport with left = 10 and right = 50 accepts h = 10 and h = 50.
// A null viewport contains no point.
bool InsideClippingRect_Graphics(GraphWindow w, int32_t h, int32_t v) {
  return w != nullptr && w->left <= h && h <= w->right && w->top <= v && v <= w->bottom;
}

// Needs the port set by the caller, as Marker_Graphics does. The test looks at the centre only: a
// marker whose centre is outside is left out whole, while one near an edge may reach past the
// rectangle.
void DrawMarker_Graphics(GraphWindow w, int32_t h, int32_t v) {
  if (!InsideClippingRect_Graphics(w, h, v)) return;
  qp::DrawPort* port = qp::CurrentPort();
  if (port == nullptr) return;
  const int32_t s = w->markerSize * ScaleFactorOf(w);
  // The reduced arm length for the shapes with diagonal or square corners, in whole pixels: s = 8
  // gives d = 6, so a plus spans 16 pixels and a square 12.
  const int32_t d = (3 * s) / 4;
  auto seg = [port](int32_t a, int32_t b, int32_t c, int32_t e) {
    port->moveTo(Pix16_2(a), Pix16_2(b));
    port->lineTo(Pix16_2(c), Pix16_2(e));
  };
  switch (w->markerShape) {
    case 0: seg(h, v, h, v); break;
    case 1:
      seg(h - s, v, h + s, v);
      seg(h, v - s, h, v + s);
      break;
    case 2:
      seg(h - s, v, h + s, v);
      // The slanted strokes run over half the width: with s = 4 and d = 3 they go from h - 2 to h
      // + 2, while the vertical extent stays v - 4 to v + 4.
      seg(h + s - 2 * d, v - s, h + 2 * s - 2 * d, v + s);
      seg(h + s - 2 * d, v + s, h + 2 * s - 2 * d, v - s);
      break;
    case 3:
      // Only the first side moves the pen; the lineTo calls that follow go on from its end, so
      // their order matters. The last one returns to the starting corner.
      seg(h - s, v, h, v - s);
      port->lineTo(Pix16_2(h + s), Pix16_2(v));
      port->lineTo(Pix16_2(h), Pix16_2(v + s));
      port->lineTo(Pix16_2(h - s), Pix16_2(v));
      break;
    case 4:
      seg(h - d, v - d, h + d, v + d);
      seg(h - d, v + d, h + d, v - d);
      break;
    case 5:
      seg(h - d, v - d, h + d, v - d);
      port->lineTo(Pix16_2(h + d), Pix16_2(v + d));
      port->lineTo(Pix16_2(h - d), Pix16_2(v + d));
      port->lineTo(Pix16_2(h - d), Pix16_2(v - d));
      break;
    default: break;
  }
}

// The mapped point is the pen position from which the text is drawn. Empty or null text still
// moves the pen there but draws nothing.
void Text_Graphics(GraphWindow w, double x, double y, const char* text, int high) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  int32_t h, v;
  MapPoint(w, x, y, h, v);
  if (qp::DrawPort* port = qp::CurrentPort()) {
    port->moveTo(Pix16_2(h), Pix16_2(v));
    const std::string_view t = TextOf_1(text, high);
    if (!t.empty()) port->drawText(t);
  }
  EndPort_Graphics(w, saved);
}

// Draws a frame around one viewport through the port of another. The rectangle is in window
// pixels, which mean the same place only within one window, hence the test for a common owner.
// Positive dh and dv widen it on both sides: left 10 and right 50 with dh = 2 give 8 and 52.
void FrameWindow_Graphics(GraphWindow framed, GraphWindow target, int32_t dh, int32_t dv) {
  if (framed == nullptr || target == nullptr || framed->owner != target->owner) return;
  SavedWorld saved{};
  if (!SetPort_Graphics(target, saved)) return;
  if (qp::DrawPort* port = qp::CurrentPort())
    port->rect(qp::ShapeVerb::Frame, qp::MakeRect(framed->left - dh, framed->top - dv,
                                                  framed->right + dh, framed->bottom + dv));
  EndPort_Graphics(target, saved);
}

// Shifts the pixels of a world rectangle so that its lower left corner lands on (tx, ty). Nothing
// happens unless both the source and the destination lie within the viewport; neither is trimmed
// to fit.
void Move_Graphics(GraphWindow w, double x1, double y1, double x2, double y2, double tx,
                   double ty) {
  if (w == nullptr) return;
  int32_t l, t, r, b;
  MapRect(w, x1, y1, x2, y2, l, t, r, b);
  if (!RectInside(w, l, t, r, b)) return;
  int32_t th, tv;
  MapPoint(w, tx, ty, th, tv);
  if (th < w->left || th > w->right || tv < w->top || tv > w->bottom) return;
  const int32_t newRight = th + (r - l);
  // Pixel rows grow downwards and tv is the new bottom, so the height is subtracted. For example l
  // = 10, r = 30, t = 40, b = 60 moved to th = 50, tv = 100 gives newRight = 70 and newTop = 80, a
  // scroll by 40 in both directions.
  const int32_t newTop = tv - (b - t);
  if (newRight > w->right || newTop < w->top) return;
  if (th == l && newTop == t) return;
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  if (qp::DrawPort* port = qp::CurrentPort())
    port->scrollRect(qp::MakeRect(l, t, r, b), th - l, newTop - t);  // uncovered part not redrawn
  EndPort_Graphics(w, saved);
}

// Applies to screen output only; a viewport that is printing or recording is left alone. A port
// without a window has nothing to flush.
void ForceUpdate_Graphics(GraphWindow w) {
  if (w == nullptr || w->window == nullptr || w->device != 0) return;
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  if (qp::Window* win = w->window->window()) win->flush();
  EndPort_Graphics(w, saved);
}

// ---- drawing state -------------------------------------------------------------------------

template <class F> static void WithPort_8(GraphWindow w, F apply) {
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  if (qp::DrawPort* port = qp::CurrentPort()) apply(*port);
  EndPort_Graphics(w, saved);
}

void SetRGBForeColor_Graphics(GraphWindow w, RGBColor c) {
  if (w == nullptr) return;
  // The setters store the value in the record before they touch the port, so the record holds the
  // new state even when the port cannot be set.
  w->foreground = c;
  WithPort_8(w, [&](qp::DrawPort& p) { p.setForeColor(ToColor16(c)); });
}

void SetRGBBackColor_Graphics(GraphWindow w, RGBColor c) {
  if (w == nullptr) return;
  w->background = c;
  WithPort_8(w, [&](qp::DrawPort& p) { p.setBackColor(ToColor16(c)); });
}

void SetLineType_Graphics(GraphWindow w, uint8_t lineType) {
  // LinePattern_2 has four entries, so a larger number is refused before it can index past the
  // end.
  if (w == nullptr || lineType > 3) return;
  w->lineType = lineType;
  WithPort_8(w, [&](qp::DrawPort& p) { p.setPenPattern(LinePattern_2[lineType]); });
}

void SetLineSize_Graphics(GraphWindow w, int32_t size) {
  if (w == nullptr) return;
  w->penSize = size;
  WithPort_8(w, [&](qp::DrawPort& p) { p.setPenSize(size, size); });
}

void SetFont_Graphics(GraphWindow w, int32_t font, int32_t size, uint8_t face) {
  if (w == nullptr || size < 1 || size > 32767) return;
  w->font = font;
  w->size = size;
  w->face = face;
  WithPort_8(w, [&](qp::DrawPort& p) {
    p.setTextFont(int16_t(font & 0xFFFF));
    // The record keeps the unscaled size and only the port gets the scaled one: size 12 with a
    // scale factor of 2 sets 24. Storing the scaled size would apply the factor again at the next
    // use.
    p.setTextSize(int16_t(size * ScaleFactorOf(w)));
    p.setTextFace(face);
  });
}

void SetInvertedText_Graphics(GraphWindow w, bool inverted) {
  if (w == nullptr) return;
  w->textMode = inverted ? 4 : 0;
  WithPort_8(w, [&](qp::DrawPort& p) { p.setTextMode(int16_t(w->textMode)); });
}

void SetMarker_Graphics(GraphWindow w, uint8_t shape) {
  if (w == nullptr || shape > 5) return;
  // No port call is needed here or for the marker size: DrawMarker_Graphics reads both from the
  // record each time it draws.
  w->markerShape = shape;
}

void SetMarkerSize_Graphics(GraphWindow w, int32_t size) {
  if (w == nullptr || size < 0) return;
  w->markerSize = size;
}

// ---- queries -----------------------------------------------------------------------------------

double TextHeight_Graphics(GraphWindow w) {
  double result = 0;
  WithPort_8(w, [&](qp::DrawPort& p) { result = p.fontMetrics().ascent / std::fabs(w->yFactor); });
  return result;
}

// The width in world units, measured with the viewport's port current. It counts the same
// characters that Text_Graphics would draw.
double TextWidth_Graphics(GraphWindow w, const char* text, int high) {
  const std::string_view t = TextOf_1(text, high);
  if (t.empty()) return 0;
  double result = 0;
  WithPort_8(w, [&](qp::DrawPort& p) { result = p.textWidth(t) / std::fabs(w->xFactor); });
  return result;
}

int32_t GetFont_Graphics(const char* name, int high) {
  const std::string_view n = TextOf_1(name, high);
  if (n.empty()) return 0;
  return qp::FontNumberOf(n);
}

// Fills at most high + 1 characters and adds a NUL only when there is room. With high = 3 the name
// "Geneva" gives "Gene" without a terminator, so a reader must stop at `high` too, as TextOf_1
// does.
void GetFontName_Graphics(int32_t font, char* name, int high) {
  if (name == nullptr || high < 0) return;
  const std::string s = qp::FontNameOf(int16_t(font & 0xFFFF));
  const size_t n = s.size() < size_t(high) + 1 ? s.size() : size_t(high) + 1;
  std::memcpy(name, s.data(), n);
  if (n <= size_t(high)) name[n] = 0;
}

void GetHiliteColor_Graphics() {
  // The drawing layer has no system-wide selection colour: a light blue stands for it.
  HiliteColor_Graphics = {0xB4B4, 0xD5D5, 0xFFFF};
}

bool ColorLessThanThreshold_Graphics(RGBColor c) {
  // The sum is taken in 32 bits because three full components add up to 196605, which does not fit
  // in 16.
  const uint32_t sum = uint32_t(c.red) + uint32_t(c.green) + uint32_t(c.blue);
  return sum < InvertThreshold_6;
}

// Compares the pixel rectangles. Viewports of one window share its coordinates and are compared
// directly; otherwise both are first moved to global coordinates. A viewport without a clip has an
// empty rectangle, and offscreen ones never overlap.
bool Overlapping_Graphics(GraphWindow a, GraphWindow b) {
  if (a == nullptr || b == nullptr || a->offscreen || b->offscreen) return false;
  qp::Rect ra = a->clip != nullptr ? a->clip->bounds() : qp::Rect{};
  qp::Rect rb = b->clip != nullptr ? b->clip->bounds() : qp::Rect{};
  if (a->owner != b->owner) {
    if (a->window != nullptr) {
      const qp::Point tl = a->window->localToGlobal({ra.left, ra.top});
      // Moves the rectangle by the distance between the local and the global position of its
      // corner, keeping its size: a corner at (10, 20) that lies at (110, 220) globally shifts it
      // by 100 and 200.
      ra = ra.offset(tl.h - ra.left, tl.v - ra.top);
    }
    if (b->window != nullptr) {
      const qp::Point tl = b->window->localToGlobal({rb.left, rb.top});
      rb = rb.offset(tl.h - rb.left, tl.v - rb.top);
    }
  }
  return !ra.intersect(rb).empty();
}

// ---- output devices ------------------------------------------------------------------------

void SetOutputDevice_Graphics(GraphWindow w, uint8_t device, const char* path, int high) {
  if (w == nullptr) return;
  CloseDevice_6(w);
  if (device == 3 || device == 2) {
    if (w->offscreen) return;
    if (!SetPort_Graphics(w, RecordingWorld)) return;
    w->device = device;
    if (device == 2) {
      const std::string_view p = TextOf_1(path, high);
      bool opened = false;
      // Stands unless a usable path is found; the branches below overwrite it.
      PictFileResult = -37;  // no name
      if (path != nullptr && !p.empty()) {
        // One byte more than the 256 characters copied at most, so the zero fill always leaves a
        // terminator.
        char name[257] = {};
        std::memcpy(name, p.data(), p.size() < 256 ? p.size() : 256);
        const auto nothing = [](FileHandle&) { return true; };
        // Only a picture file of the name's own is replaced: nothing under the name is
        // followed to another place, and none of the open data set's or the program's own
        // files is replaced under any of its names.
        if (!qm::FilePlace.refusal(p, qm::kPictureWriter).empty()) {
          PictFileResult = NotOwnFile_IOBase;
        } else {
          // Only opens the temporary file; the contents follow when CloseDevice_6 runs. The
          // callback therefore just reports success.
          opened = qm::StageReplace(name, 256, nullptr, OwnFileMode_IOBase, nothing, PictFile_5);
          PictFileResult = Result_IOBase;
        }
      }
      // Undoes the steps above: the viewport returns to the screen and the saved world is
      // restored, since no later close would do it.
      if (!opened) {
        w->device = 0;
        EndPort_Graphics(w, RecordingWorld);
        return;
      }
      PictFileOpen = true;
    }
    StartRecording_4(w);
  } else if (device == 1) {
    w->device = 1;
    ActivateWindowParameters_Graphics(w);
  } else {
    w->device = 0;
  }
  // Passes the device on to the children. The early returns above need no such step, because
  // CloseDevice_6 has already set the children to 0.
  SetChildrenDevice_5(w, w->device);
}

GraphOutputDevice GetOutputDevice_Graphics(GraphWindow w) { return w != nullptr ? w->device : 0; }

int16_t qm::PictureFileResult() { return PictFileResult; }
