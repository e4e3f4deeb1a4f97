// The painting that every item kind shares: erasing an item with the margins its kind draws
// outside its rectangle, the highlight, and the one routine that draws the text of every item.
#include <algorithm>
#include <cmath>
#include <string>

#include "DrawPort.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"

namespace qp = qm::platform;

namespace {

using qm::dialog::PortColor;
using qm::dialog::PortRect;

// The text of a fixed string, at most `limit` characters.
std::string Cut(const char* s, int limit) {
  std::string out;
  if (s == nullptr) return out;
  for (int i = 0; i < limit && s[i] != 0; ++i) out.push_back(s[i]);
  return out;
}

// The port of the current dialog, set for the time one item is drawn and then given back.
class ItemPort {
 public:
  ItemPort() : dialog_(DialogPtr_ModDialog), previous_(qp::CurrentPort()) {
    if (dialog_ == nullptr || !dialog_->Open || dialog_->GraphWin == nullptr) return;
    if (!SetPort_Graphics(dialog_->GraphWin, world_)) {
      qp::SetCurrentPort(previous_);
      return;
    }
    port_ = qp::CurrentPort();
  }
  ~ItemPort() {
    if (port_ == nullptr) return;
    EndPort_Graphics(dialog_->GraphWin, world_);
    qp::SetCurrentPort(previous_);
  }
  ItemPort(const ItemPort&) = delete;
  ItemPort& operator=(const ItemPort&) = delete;
  qp::DrawPort* get() const { return port_; }

 private:
  DialogRecord* dialog_;
  qp::DrawPort* previous_;
  qp::DrawPort* port_ = nullptr;
  SavedWorld world_{};
};

void WithBackground(DialogRecord* dialog, int32_t number, const RGBColor& colour) {
  qp::DrawPort* port = qp::CurrentPort();
  if (port == nullptr || qm::dialog::ItemOf(dialog, number) == nullptr) return;
  const qp::Color16 before = port->state().back;
  port->setBackColor(PortColor(colour));
  DoEraseItem_58(number);
  port->setBackColor(before);
}

// The text an item shows, by kind.
std::string ItemText(const DialogItem& item) {
  const char* bound = static_cast<const char*>(item.Variable);
  const bool isString = item.ValueType == kStringValue && bound != nullptr;
  switch (item.Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kDrag2Item:
    case kPaneItem:
      return Cut(item.KindPart.Caption != nullptr ? item.KindPart.Caption : item.Text,
                 std::min(79, item.Width - 1));
    case kTextItem:
    case kFramedTextItem:
      return isString ? Cut(bound, item.Width - 1) : std::string();
    case kEditTextItem: {
      std::string text = isString ? Cut(bound, item.Width) : std::string();
      if (item.Password) text.assign(std::min<size_t>(text.size(), 79), '*');
      return text;
    }
    default:
      // A bound string holds at most Width characters.
      return isString ? Cut(bound, std::min<int>(79, item.Width)) : Cut(item.Text, 79);
  }
}

// Where the first segment of a line starts, from the item's left edge.
int32_t LineStart(DialogItem& item, int32_t horizontalOffset, int32_t segmentWidth) {
  int32_t x = item.TextOffset;
  if (item.Justification != 0) {
    const int32_t free =
        item.ItemRect.right - item.ItemRect.left - horizontalOffset - segmentWidth;
    switch (item.Justification) {
      case 1:
        x = free / 2;
        item.TextOffset = int16_t(x);
        break;
      case 2:
        x = free - item.TextOffset;
        break;
      default:
        x = (free - item.TextOffset) / 2;
        if (x < 1) x = free - item.TextOffset;
        break;
    }
  }
  if (x < 1 && item.Justification != 3) x = 1;
  return x;
}

// Draws the lines of the text; characters from HighlightStart up to HighlightEnd in the
// alternate colour.
void DrawLines(qp::DrawPort& port, DialogItem& item, const std::string& text,
               int32_t horizontalOffset, const qp::Color16& normal) {
  const Rect& r = item.ItemRect;
  const int32_t n = int32_t(text.size());
  const int32_t hs = item.HighlightStart, he = item.HighlightEnd;
  const int32_t spacing = int32_t(std::lround(item.LineSpacing * FontFactor_MacEnv));
  int32_t y = item.Baseline;
  int32_t pos = 0;
  bool lineStart = true;
  bool alternate = false;
  while (pos < n) {
    int32_t end = pos;
    while (end < n && text[size_t(end)] != 13 && text[size_t(end)] != 10) {
      if (hs >= 0 && end > pos && (end == hs || end == he)) break;
      ++end;
    }
    const bool wantAlternate = hs >= 0 && hs < end && he >= end;
    if (wantAlternate != alternate) {
      port.setForeColor(wantAlternate ? PortColor(item.KindPart.AltColor) : normal);
      alternate = wantAlternate;
    }
    if (end > pos) {
      const std::string segment = text.substr(size_t(pos), size_t(end - pos));
      if (lineStart) {
        const int32_t x = LineStart(item, horizontalOffset, port.textWidth(segment));
        port.moveTo(r.left + x + horizontalOffset, r.top + y);
        lineStart = false;
      }
      port.drawText(segment);
    }
    pos = end;
    if (pos >= n) break;
    // A line ends at a return, a line feed or both (lists made from other texts end their lines
    // with line feeds).
    if (text[size_t(pos)] == 13 || text[size_t(pos)] == 10) {
      if (text[size_t(pos)] == 13 && pos + 1 < n && text[size_t(pos + 1)] == 10) ++pos;
      ++pos;
      if (r.top + y > r.bottom) break;
      y += spacing;
      lineStart = true;
    }
    if (pos > item.Width) break;
  }
}

// How wide one line of text may be: the item's width less the part a check box or radio
// button takes and the margins LineStart keeps for the item's justification.
int32_t LineRoom(const DialogItem& item, int32_t horizontalOffset) {
  const int32_t room = item.ItemRect.right - item.ItemRect.left - horizontalOffset;
  const int32_t offset = std::max<int32_t>(item.TextOffset, 0);
  switch (item.Justification) {
    case 0: return room - std::max<int32_t>(offset, 1);
    case 1: return room - 2;
    case 2: return room - offset - 1;
    default: return room - offset - 2;
  }
}

// The widest of the text's lines in the port's current font.
int32_t WidestLine(qp::DrawPort& port, const std::string& text) {
  int32_t widest = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of("\r\n", start);
    widest = std::max(widest, port.textWidth(text.substr(start, end - start)));
    if (end == std::string::npos) return widest;
    start = end + 1;
  }
}

// The item widths of the dialog layouts were made for narrower faces than the ones installed
// here, so a text whose lines would be cut at the item's right edge is set a size or two
// smaller when that makes them fit (the lines of a longer text keep the layout's spacing).
// A text that would not fit even so keeps its size: a narrow item that shows only the start of
// its text (a one-letter list) is meant so. Edit texts keep their size: their caret is placed
// by it.
void FitLine(qp::DrawPort& port, const DialogItem& item, const std::string& text,
             int32_t horizontalOffset) {
  constexpr int16_t kSmallestSize = 8;
  if (item.Kind == kEditTextItem) return;
  const int32_t room = LineRoom(item, horizontalOffset);
  const int16_t size = port.state().textSize;
  if (WidestLine(port, text) <= room) return;
  for (int16_t smaller = int16_t(size - 1); smaller >= kSmallestSize; --smaller) {
    port.setTextSize(smaller);
    if (WidestLine(port, text) <= room) return;
  }
  port.setTextSize(size);
}

void InvertShape(qp::DrawPort& port, const DialogItem& item) {
  const qp::Rect r = PortRect(item.ItemRect);
  switch (item.Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kDrag2Item:
      port.roundRect(qp::ShapeVerb::Invert, r, 10, 10);
      break;
    case kNotKnownItem:
    case kListItem:
    case kOffscreenItem:
    case kGWindowItem:
      break;
    default:
      port.rect(qp::ShapeVerb::Invert, r);
      break;
  }
}

void InvertOne(int32_t item, bool) { DoInvertItem_55(item); }

}  // namespace

// ---- shared helpers -------------------------------------------------------------------------------

qp::Rect qm::dialog::PortRect(const Rect& r) { return qp::MakeRect(r.left, r.top, r.right, r.bottom); }

qp::Color16 qm::dialog::PortColor(const RGBColor& c) { return qp::Color16{c.red, c.green, c.blue}; }

Rect qm::dialog::Grown(const Rect& r, int d) {
  return Rect{int16_t(r.top - d), int16_t(r.left - d), int16_t(r.bottom + d), int16_t(r.right + d)};
}

// ---- erasing, highlighting ------------------------------------------------------------------------

void DoEraseItem_58(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  qp::DrawPort* port = qp::CurrentPort();
  if (item == nullptr || port == nullptr || !IsVisible_ModDialog(dialog, number)) return;
  dialog->NeedsUpdate = true;
  const Rect& r = item->ItemRect;
  auto erase = [port](const Rect& a) { port->rect(qp::ShapeVerb::Erase, PortRect(a)); };
  switch (item->Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kDrag2Item:
      // The default button's outline lies 4 pixels outside its rectangle.
      erase(qm::dialog::Grown(r, item->DrawProc == FrameDefaultButton_ModDialogIcons ? 4 : 1));
      break;
    case kFramedTextItem:
    case kFramedNumberItem:
    case kFramedBoolItem:
      erase(qm::dialog::Grown(r, 1));
      break;
    case kPaneItem:
      if (item->KindPart.PaneRect.top != item->KindPart.PaneRect.bottom)
        erase(item->KindPart.PaneRect);
      erase(r);
      break;
    case kDragItem:
    case kEditTextItem:
    case kListItem:
    case kFramedListItem:
    case kOffscreenItem:
    case kGWindowItem:
      // Frame and drop shadow.
      erase(Rect{int16_t(r.top - 1), int16_t(r.left - 1), int16_t(r.bottom + 2),
                 int16_t(r.right + 2)});
      break;
    default:
      erase(r);
      break;
  }
}

void DoHideItem_60(int32_t number, bool) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (DialogItem* t = qm::dialog::ItemOf(dialog, 0, true))
    WithBackground(dialog, number, t->Background);
}

void DoClearItem_59(int32_t number, bool) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (DialogItem* item = qm::dialog::ItemOf(dialog, number))
    WithBackground(dialog, number, item->Background);
}

void DoInvertItem_55(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  qp::DrawPort* port = qp::CurrentPort();
  if (item == nullptr || port == nullptr || !IsVisible_ModDialog(dialog, number)) return;
  dialog->NeedsUpdate = true;
  InvertShape(*port, *item);
}

void PaintItem_ModDialog(DialogRecord* dialog, int32_t number, RGBColor colour) {
  if (dialog == nullptr || !dialog->Open || !dialog->Drawable) return;
  if (qm::dialog::ItemOf(dialog, number) == nullptr) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  WithBackground(dialog, number, colour);
  ResetState_ModDialogTools(state);
}

void HideItem_ModDialog(DialogRecord* dialog, int32_t number) {
  if (dialog != nullptr && dialog->Drawable) ForOneDo_ModDialog(dialog, number, DoHideItem_60, false);
}

void ClearItem_ModDialog(DialogRecord* dialog, int32_t number) {
  if (dialog != nullptr && dialog->Drawable)
    ForOneDo_ModDialog(dialog, number, DoClearItem_59, false);
}

void InvertItem_ModDialog(DialogRecord* dialog, int32_t number) {
  if (dialog != nullptr && dialog->Drawable) ForOneDo_ModDialog(dialog, number, InvertOne, false);
}

void SetInverted_56(int32_t number, bool on) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Kind < kButtonItem || item->Kind > kMultiCheckItem) return;
  if (!IsVisible_ModDialog(dialog, number)) {
    item->Inverted = false;
    return;
  }
  if (on != item->Inverted) {
    DoInvertItem_55(number);
    item->Inverted = on;
  }
}

// ---- text -----------------------------------------------------------------------------------------

void SetTextColor_61(int32_t number, RGBColor colour, bool whiteText) {
  qp::DrawPort* port = qp::CurrentPort();
  if (port == nullptr) return;
  if (whiteText) {
    port->setForeColor(qp::kWhite16);
    port->setBackColor(PortColor(colour));
    return;
  }
  port->setForeColor(qp::kBlack16);
  // A dark field being edited is shown white, so that the black text can be read.
  const DialogRecord* dialog = DialogPtr_ModDialog;
  const bool edited = dialog != nullptr && number == dialog->DefaultEditItem;
  const int32_t sum = int32_t(colour.red) + colour.green + colour.blue;
  port->setBackColor(edited && sum <= 39000 ? qp::kWhite16 : PortColor(colour));
}

bool TextFits_ModDialog(int32_t number, const std::string& text, int32_t horizontalOffset) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return true;
  ItemPort guard;
  qp::DrawPort* port = guard.get();
  if (port == nullptr) return true;
  const qp::PortState saved = port->state();
  port->setTextFont(item->Font);
  port->setTextSize(int16_t(std::lround(item->Size * FontFactor_MacEnv)));
  port->setTextFace(item->Style);
  // As drawn: set a size or two smaller when that is what makes it fit.
  FitLine(*port, *item, text, horizontalOffset);
  const bool fits = WidestLine(*port, text) <= LineRoom(*item, horizontalOffset);
  port->setTextFont(saved.textFont);
  port->setTextSize(saved.textSize);
  port->setTextFace(saved.textFace);
  return fits;
}

void DrawNewText_ModDialog(int32_t number, int32_t horizontalOffset) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  ItemPort guard;
  qp::DrawPort* port = guard.get();
  if (port == nullptr) return;
  const qp::PortState saved = port->state();
  port->setBackPattern(qp::kSolidPattern);

  bool whiteText = item->DarkBackground;
  bool highlighted = item->Inverted;
  RGBColor colour = item->Background;
  if (item->Kind == kSwitchItem || item->Kind == kFramedBoolItem) {
    highlighted = false;
    if (qm::dialog::BoundBoolean(item)) {
      colour = item->KindPart.AltColor;
      whiteText = !whiteText;
    }
  }
  SetTextColor_61(number, colour, whiteText);
  const qp::Color16 normal = port->state().fore;

  const Rect& r = item->ItemRect;
  const std::string text = ItemText(*item);
  switch (item->Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kDrag2Item:
      port->roundRect(qp::ShapeVerb::Erase, PortRect(r), 10, 10);
      break;
    case kPaneItem:
      // Keeps the tab's side lines; the bottom line goes, so that a selected tab opens.
      port->rect(qp::ShapeVerb::Erase, qp::MakeRect(r.left + 1, r.top + 1, r.right - 1,
                                                    r.bottom + 1));
      break;
    default:
      port->rect(qp::ShapeVerb::Erase, PortRect(r));
      break;
  }

  if (!text.empty()) {
    const qp::Region clip = port->clip();
    if (dialog->ClipRgn != nullptr) *dialog->ClipRgn = clip;
    port->setClip(clip.intersected(qp::Region(PortRect(r))));
    port->setTextFont(item->Font);
    port->setTextSize(int16_t(std::lround(item->Size * FontFactor_MacEnv)));
    port->setTextFace(item->Style);
    port->setTextMode(qp::kTextOr);
    FitLine(*port, *item, text, horizontalOffset);
    DrawLines(*port, *item, text, horizontalOffset, normal);
    port->setTextSize(int16_t(std::lround(item->Size * FontFactor_MacEnv)));
    port->setClip(clip);
    port->setTextMode(qp::kTextCopy);
  }

  if (!IsEnabled_50(dialog, number)) {
    port->setPenPattern(qp::kGrey50Pattern);
    port->setPenMode(qp::kPenBic);
    port->rect(qp::ShapeVerb::Paint, PortRect(r));
  }
  if (number == MenuHookItem_ModDialogTools && dialog->InFront)
    port->rect(qp::ShapeVerb::Invert, PortRect(r));

  port->setForeColor(saved.fore);
  port->setBackColor(saved.back);
  port->setPenSize(saved.penSize.h, saved.penSize.v);
  port->setPenMode(saved.penMode);
  port->setPenPattern(saved.penPattern);
  port->setBackPattern(saved.backPattern);
  if (highlighted) DoInvertItem_55(number);
}

void DrawFrameRect_53(int32_t number) {
  DialogState state{};
  if (!GetState_ModDialogTools(state, DialogPtr_ModDialog)) return;
  DrawPaneRect_ModDialogIcons(number);
  ResetState_ModDialogTools(state);
}

// ---- the user event filter ------------------------------------------------------------------------

void GlobalEventFilter_ModDialog(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                                 uint8_t& character, ModifierSet& modifiers, bool fromMainLoop) {
  const qm::dialog::ServingScope serving;
  DialogState state{};
  const bool saved = dialog != nullptr && dialog->Open && GetState_ModDialogTools(state, dialog);
  if (UserEventFilter_ModDialogTools != nullptr)
    UserEventFilter_ModDialogTools(terminal, dialog, key, character, modifiers, fromMainLoop);
  if (saved) ResetState_ModDialogTools(state);
}
