/*
 * Keeps the cursor shape, the hide nesting and the pointer's place in file-level state, and hands
 * the shape to Qt only where a runtime can be had. Shape and visibility calls record the change
 * first, then redraw through Apply(Current()), so the queries answer correctly without a display.
 * Position and button come from the virtual pointer while a script is set or the run is headless,
 * and from Qt otherwise. Loops that track the mouse advance a script through SamplePointer; the
 * other reads leave it where it is.
 */
#include "Cursors.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <deque>

#include "AppRuntime.h"

namespace qm::platform {

namespace {

// A number of 0 or more wins over gShownStandard; -1 hands the choice back to it.
int32_t gShownNumber = -1;
StandardCursor gShownStandard = StandardCursor::Arrow;
int32_t gHideLevel = 0;
bool gOverride = false;
Point gVirtual;
Point gKnown;
uint64_t gQueries = 0;
bool gVirtualDown = false;
// Set when a warp did not land where asked; gRealAtWarp then holds where the real pointer stayed,
// so that a later movement by the user can be told from the refusal.
bool gWarpRefused = false;
QPoint gRealAtWarp;
bool gScripted = false;
std::deque<PointerSample> gScript;
uint16_t gScriptModifiers = 0;

// Draws one of our numbered cursor pictures (16 x 16, black on white with an outline).
QCursor MakeNumbered(int32_t id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPoint hot(8, 8);
  // Draws the shape twice, a wide white stroke under a thin black one, so the cursor stays visible
  // on dark and light backgrounds.
  auto outlined = [&](const std::function<void(const QPen&)>& draw) {
    draw(QPen(Qt::white, 3));
    draw(QPen(Qt::black, 1));
  };
  if (id >= 3000 && id <= 3007) {  // a wheel whose dark spoke turns
    const int frame = id - 3000;
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawEllipse(1, 1, 13, 13);
    // Frame 0 points straight up and each frame turns 45 degrees clockwise, as y grows downwards:
    // frame 2 ends at (13.5, 7.5).
    const double a = frame * M_PI / 4;
    p.drawLine(QPointF(7.5, 7.5), QPointF(7.5 + 6 * std::sin(a), 7.5 - 6 * std::cos(a)));
  } else if (id >= 4000 && id <= 4007) {  // a watch face whose hand turns
    const int frame = id - 4000;
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawRect(5, 0, 5, 2);
    p.drawRect(5, 13, 5, 2);
    p.drawEllipse(2, 2, 11, 11);
    const double a = frame * M_PI / 4;
    p.drawLine(QPointF(7.5, 7.5), QPointF(7.5 + 4 * std::sin(a), 7.5 - 4 * std::cos(a)));
  } else if (id == 5002) {  // text cursor
    outlined([&](const QPen& pen) {
      p.setPen(pen);
      p.drawLine(8, 2, 8, 13);
      p.drawLine(5, 1, 7, 1);
      p.drawLine(9, 1, 11, 1);
      p.drawLine(5, 14, 7, 14);
      p.drawLine(9, 14, 11, 14);
    });
  } else if (id >= 5003 && id <= 5005) {  // crosses: plain, with a gap, with a box
    outlined([&](const QPen& pen) {
      p.setPen(pen);
      const int gap = id == 5004 ? 2 : 0;
      // With no gap both vertical arms meet at 8; with a gap of 2 the upper one stops at 5 and the
      // lower one starts at 10.
      p.drawLine(8, 0, 8, 8 - gap - 1 + (gap == 0 ? 1 : 0));
      p.drawLine(8, 8 + gap, 8, 15);
      p.drawLine(0, 8, 8 - gap, 8);
      p.drawLine(8 + gap, 8, 15, 8);
      if (id == 5005) p.drawRect(5, 5, 6, 6);
    });
  } else if (id == 5010) {  // arrow with a question mark
    hot = QPoint(1, 1);
    QPolygon arrow;
    arrow << QPoint(1, 1) << QPoint(1, 12) << QPoint(4, 9) << QPoint(7, 14) << QPoint(8, 13) << QPoint(6, 8)
          << QPoint(9, 8);
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    p.setPen(Qt::black);
    QFont f;
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(9, 0, 7, 9), Qt::AlignCenter, QStringLiteral("?"));
  }
  // The painter must let go of the pixmap before the cursor is made from it.
  p.end();
  return QCursor(pm, hot.x(), hot.y());
}

void Apply(const QCursor& c) {
  const QCursor shown = gHideLevel > 0 ? QCursor(Qt::BlankCursor) : c;
  // Qt stacks override cursors, so only the first call pushes one and later calls replace it;
  // pushing each time would pile up entries that nothing here pops.
  if (!gOverride) {
    QGuiApplication::setOverrideCursor(shown);
    gOverride = true;
  } else {
    QGuiApplication::changeOverrideCursor(shown);
  }
}

QCursor Current() {
  if (gShownNumber >= 0) return MakeNumbered(gShownNumber);
  switch (gShownStandard) {
    case StandardCursor::IBeam: return QCursor(Qt::IBeamCursor);
    case StandardCursor::Cross: return QCursor(Qt::CrossCursor);
    case StandardCursor::Watch: return QCursor(Qt::WaitCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace

void SetStandardCursor(StandardCursor c) {
  gShownNumber = -1;
  gShownStandard = c;
  if (EnsureRuntime()) Apply(Current());
}

bool CursorNumberExists(int32_t id) {
  // Keep these ranges in step with the branches of MakeNumbered, which gives a fully transparent
  // cursor for a number it does not know.
  return (id >= 3000 && id <= 3007) || (id >= 4000 && id <= 4007) || (id >= 5002 && id <= 5005) || id == 5010;
}

bool SetNumberedCursor(int32_t id) {
  if (!CursorNumberExists(id)) return false;
  gShownNumber = id;
  if (EnsureRuntime()) Apply(Current());
  return true;
}

int32_t ShownCursorNumber() { return gShownNumber; }
StandardCursor ShownStandardCursor() { return gShownStandard; }

void ShowPointer() {
  // A show without a matching hide is ignored, so the level never drops below zero and the next
  // HidePointer still hides.
  if (gHideLevel > 0) --gHideLevel;
  if (EnsureRuntime()) Apply(Current());
}

void HidePointer() {
  ++gHideLevel;
  if (EnsureRuntime()) Apply(Current());
}

int32_t PointerHideLevel() { return gHideLevel; }

bool PointerButtonDown() {
  if (gScripted || IsHeadless()) return gVirtualDown;
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

Point PointerLocation() {
  if (gScripted || IsHeadless()) return gVirtual;
  CountWindowSystemQuery();
  const QPoint real = QCursor::pos();
  // After a refused warp the program's position holds for as long as the real pointer has not
  // moved; the first movement ends that and the real position counts again.
  if (gWarpRefused && real == gRealAtWarp) return gVirtual;
  gWarpRefused = false;
  gKnown = Point{real.x(), real.y()};
  return gKnown;
}

Point KnownPointerLocation() {
  if (gScripted || IsHeadless() || gWarpRefused) return gVirtual;
  return gKnown;
}

uint64_t WindowSystemQueries() { return gQueries; }
void CountWindowSystemQuery() { ++gQueries; }

void WarpPointer(Point g) {
  gVirtual = g;
  gKnown = g;
  if (gScripted || IsHeadless()) return;
  QCursor::setPos(g.h, g.v);
  const QPoint now = QCursor::pos();
  // Reading the position back is how a refusal is noticed.
  gWarpRefused = now != QPoint(g.h, g.v);
  gRealAtWarp = now;
}

void NotePointer(Point g, bool down) {
  gVirtual = g;
  gKnown = g;
  gVirtualDown = down;
  // A reported event is newer than the warp, so its position replaces the one kept for a refusal.
  gWarpRefused = false;
}

void ScriptPointer(const std::vector<PointerSample>& samples) {
  gScript.assign(samples.begin(), samples.end());
  gScripted = true;
  // The hold has begun: the button is down until a sample says otherwise.
  gVirtualDown = true;
}

void ClearPointerScript() {
  gScript.clear();
  gScripted = false;
  gScriptModifiers = 0;
  gVirtualDown = false;
}

bool PointerScripted() { return gScripted; }

Point SamplePointer() {
  if (gScripted && !gScript.empty()) {
    const PointerSample s = gScript.front();
    gScript.pop_front();
    // A relative sample adds to the current place: from (100, 50), a movement of (5, -3) gives
    // (105, 47).
    gVirtual = s.relative ? Point{gVirtual.h + s.where.h, gVirtual.v + s.where.v} : s.where;
    gVirtualDown = s.down;
    gScriptModifiers = s.modifiers;
  } else if (gScripted) {
    // A script that has run out lets go of the button, so that no loop holds on for ever.
    gVirtualDown = false;
  }
  return PointerLocation();
}

bool ScriptedModifiers(uint16_t& modifiers) {
  if (!gScripted) return false;
  modifiers = gScriptModifiers;
  return true;
}

}  // namespace qm::platform
