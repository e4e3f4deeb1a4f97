#include "AppRuntime.h"

#include "Beep.h"
#include "Cursors.h"
#include "SysPlatform.h"
#include "WindowsQt.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string_view>

namespace qm::platform {

namespace {

int gArgc = 1;
char gArgv0[] = "quellmar";
char* gArgv[] = {gArgv0, nullptr};
QApplication* gApp = nullptr;
bool gOwnApp = false;

std::chrono::steady_clock::time_point StartTime() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

}  // namespace

bool EnsureRuntime() {
  // With the toolbox running, the system services' beep and pointer warp reach the window
  // system (a handler set by a test is kept).
  InstallDefaultHooks([](int) { Beep(); }, [](int h, int v) { WarpPointer(Point{h, v}); });
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  StartTime();
  // Without a display the offscreen platform keeps windows, drawing and the clipboard working.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A window keeps its pixels in an image of its own, and a flush sends the part drawn since
  // the last one (the clock's times every second, a dialog's item). Through the X server's
  // shared memory the toolkit must wait for the server's reply before it paints again into a
  // part it sent: a round trip for every repaint of what was shown before. Sent over the
  // connection, such a part costs less and nothing waits. Read once, when the toolkit connects
  // to the display; the programs the program starts do not inherit it.
  const bool ownShmChoice = std::getenv("QT_XCB_NO_MITSHM") == nullptr;
  if (ownShmChoice) qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
  try {
    gApp = new QApplication(gArgc, gArgv);
  } catch (const std::bad_alloc&) {
    if (ownShmChoice) qunsetenv("QT_XCB_NO_MITSHM");
    return false;
  }
  if (ownShmChoice) qunsetenv("QT_XCB_NO_MITSHM");
  // The toolkit takes the user's locale for everything; numbers the C library reads and writes
  // keep "." as their decimal point, as in the program's files and texts.
  std::setlocale(LC_NUMERIC, "C");
  gOwnApp = true;
  gApp->setQuitOnLastWindowClosed(false);
  return true;
}

bool UseHeadlessScreen(int32_t width, int32_t height, const std::string& folder) {
  if (QCoreApplication::instance() != nullptr || width <= 0 || height <= 0) return false;
  const std::string path = folder + "/screen.json";
  std::ofstream out(path, std::ios::trunc);
  out << "{ \"screens\": [ { \"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": " << width
      << ", \"height\": " << height << ", \"logicalDpi\": 96, \"dpr\": 1 } ] }\n";
  out.close();
  if (!out) return false;
  return setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1) == 0;
}

bool IsHeadless() {
  if (!EnsureRuntime()) return true;
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

bool DisplayPresent() {
  if (QCoreApplication::instance() == nullptr) {
    const std::string_view platform =
        std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "";
    if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return false;
    if (platform.empty() && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
      return false;
  }
  return !IsHeadless();
}

uint32_t Ticks() {
  auto d = std::chrono::steady_clock::now() - StartTime();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return uint32_t(uint64_t(ms) * 60 / 1000);
}

void PumpQtOnce() {
  if (!EnsureRuntime()) return;
  ShowDrawnParts();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpQtUntil(int32_t maxTicks, bool (*done)(void*), void* context) {
  PumpQtFor(maxTicks > 0 ? maxTicks / 60.0 : 0.0, done, context);
}

void PumpQtFor(double seconds, bool (*done)(void*), void* context) {
  if (!EnsureRuntime()) return;
  PumpQtOnce();
  if (!(seconds > 0) || (done != nullptr && done(context))) return;
  QElapsedTimer timer;
  timer.start();
  const qint64 limitNs = qint64(std::min(seconds, 3600.0) * 1e9);
  // Wakes the dispatcher when the time is up; a precise timer, since a sweep's end or a
  // reading that is due waits on it. One timer serves every wait: made once, never deleted,
  // like the application object.
  static QTimer* wake = [] {
    auto* t = new QTimer;
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    return t;
  }();
  wake->start(int((limitNs + 999999) / 1000000));
  struct Stop {
    ~Stop() { wake->stop(); }
  } stop;
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  while (timer.nsecsElapsed() < limitNs) {
    if (d != nullptr)
      d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::sendPostedEvents();
    if (done != nullptr && done(context)) break;
  }
}

}  // namespace qm::platform
