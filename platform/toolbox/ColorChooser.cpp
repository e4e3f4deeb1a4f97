/*
 * Asks for a colour either from scripted answers or with Qt's own dialog. With scripting active no
 * dialog opens: an answer is taken, a missing one counts as cancel, and the prompt is recorded
 * either way. In both paths colour goes in as the starting value and changes only on acceptance.
 */
#include "ColorChooser.h"

#include <QColor>
#include <QColorDialog>

#include "AppRuntime.h"
#include "MacRomanQt.h"
#include "ModalWork.h"
#include "ScriptedResponder.h"

namespace qm::platform {

namespace {

std::string ColorText(const Color16& c) {
  return std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue);
}

}  // namespace

bool ChooseColor(const std::string& prompt, Point where, Color16& colour) {
  const PromptAtScreen waited(prompt);
  if (ScriptedResponsesActive()) {
    TranscriptEntry e;
    e.kind = PromptKind::Color;
    e.title = prompt;
    // Written before the answer is applied, so the entry keeps the starting colour; e.answer gets
    // the chosen one.
    e.texts = {"at " + std::to_string(where.h) + ", " + std::to_string(where.v), ColorText(colour)};
    ScriptedAnswer a;
    bool chosen = false;
    if (!TakeAnswer(PromptKind::Color, a)) {
      e.answer = "cancel";
    } else {
      e.scripted = true;
      chosen = a.accept;
      if (chosen) colour = {a.red, a.green, a.blue};
      e.answer = chosen ? ColorText(colour) : "cancel";
    }
    RecordPrompt(e);
    return chosen;
  }
  if (!EnsureRuntime()) return false;
  QColorDialog dlg;
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  dlg.setWindowTitle(QStringFromMacRoman(prompt));
  QColor start;
  // 65535 is full opacity on the 16-bit scale.
  start.setRgba64(QRgba64::fromRgba64(colour.red, colour.green, colour.blue, 65535));
  dlg.setCurrentColor(start);
  dlg.move(where.h, where.v);
  const ServingWhileModal serving;
  if (dlg.exec() != QDialog::Accepted) return false;
  const QRgba64 c = dlg.selectedColor().rgba64();
  colour = {c.red(), c.green(), c.blue()};
  return true;
}

}  // namespace qm::platform
