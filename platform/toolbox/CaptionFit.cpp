#include "CaptionFit.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include "AppRuntime.h"
#include "MacRomanQt.h"

namespace qm::platform {

namespace {
// The frame and the inner margins a push button keeps free on both sides together.
constexpr int32_t kButtonPadding = 6;
constexpr double kSmallestPoints = 7.0;
}  // namespace

double FittedCaptionPointSize(std::string_view caption, int32_t width) {
  if (!EnsureRuntime()) return 0;
  QFont font = QApplication::font("QPushButton");
  double size = font.pointSizeF();
  if (size <= 0) return size;  // a pixel-sized font is left as it is
  const QString text = QStringFromMacRoman(caption);
  const int32_t room = width - kButtonPadding;
  for (; size > kSmallestPoints; size -= 0.5) {
    font.setPointSizeF(size);
    if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
  }
  return std::max(size, kSmallestPoints);
}

int32_t CaptionButtonWidth(std::string_view caption) {
  if (!EnsureRuntime()) return 0;
  const QFontMetrics metrics(QApplication::font("QPushButton"));
  // One more pixel on each side than the frame needs, so the caption does not touch it.
  return metrics.horizontalAdvance(QStringFromMacRoman(caption)) + kButtonPadding + 2;
}

}  // namespace qm::platform
