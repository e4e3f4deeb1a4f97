#pragma once
// The inside of a drawing port, for the platform sources that make ports (windows, offscreen
// images, printed pages, picture rendering). Includes Qt.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>

#include "DrawPort.h"

namespace qm::platform {

struct DrawPort::Impl {
  QImage* image = nullptr;                // pixels drawn into (window backing, offscreen image)
  std::unique_ptr<QImage> ownImage;       // set when the port owns its image
  QPainter* external = nullptr;           // a painter kept open by a page or vector output
  Rect deviceBounds;                      // port rectangle of a port without an image
  Window* window = nullptr;
  std::function<Point()> globalOrigin;    // global position of local (0, 0)
  std::function<void(const QRect&)> drawn;  // told which pixels changed (window repaint)
  PortState st;
  Region clip;
  Region limit;                           // extra limit during a window update
  bool hasLimit = false;
  Point pen;
  std::unique_ptr<PictureRecorder> recorder;
  bool replaying = false;                 // drawing a picture: never recorded again
};

// A port drawing into an image it does not own.
std::unique_ptr<DrawPort> MakePortOnImage(QImage* image, Window* window);
// A port drawing with a painter that stays open (pages, SVG output); bounds in pixels.
std::unique_ptr<DrawPort> MakePortOnPainter(QPainter* painter, const Rect& bounds);
// The region drawing is clipped to, in local coordinates.
QRegion EffectiveClip(const DrawPort::Impl& d);
QColor ToQColor(const Color16& c);
Color16 FromQColor(const QColor& c);
// Limits drawing to a region until cleared (a window's update).
void SetPortLimit(DrawPort& port, const Region* limit);

}  // namespace qm::platform
