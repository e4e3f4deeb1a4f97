/*
 * Draws dialog items by kind, plus the figures and key labels laid over them, each addressed by
 * its item number in the current dialog. Most routines look up the record and the current port,
 * have the item's text drawn by DrawNewText_ModDialog, then add lines, boxes or frames with the
 * port's pen. The item record carries data between steps: number, list and key-label routines
 * write its Text before the drawing call reads it, so filling must precede drawing. Number items
 * get their whole text back afterwards, and command-key labels borrow the entire record and copy
 * it back. Pen and foreground changes are undone through a scoped keeper; other port settings need
 * their own restoring.
 */
#include "ModDialogIcons.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DrawPort.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Strings.h"

namespace qp = qm::platform;

namespace {

using qm::dialog::Grown;
using qm::dialog::PortColor;
using qm::dialog::PortRect;

// The platform's own red, for the frame of an item being edited.
constexpr qp::Color16 kRed16{65535, 0, 0};

// Returns null when either the item or the port is missing, so callers test only the item and may
// then use the port. The port is set even when the item is not found.
DialogItem* ItemAndPort(int32_t number, qp::DrawPort*& port) {
  port = qp::CurrentPort();
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  return port != nullptr ? item : nullptr;
}

// Gives the foreground colour and the pen back as they were.
class PenKeeper {
 public:
  explicit PenKeeper(qp::DrawPort* port) : port_(port), saved_(port->state()) {}
  // Restores just these four settings although the whole state was saved. A routine that changes
  // the background colour or the text mode has to put that back itself.
  ~PenKeeper() {
    port_->setForeColor(saved_.fore);
    port_->setPenSize(saved_.penSize.h, saved_.penSize.v);
    port_->setPenMode(saved_.penMode);
    port_->setPenPattern(saved_.penPattern);
  }
  PenKeeper(const PenKeeper&) = delete;
  PenKeeper& operator=(const PenKeeper&) = delete;
  const qp::PortState& saved() const { return saved_; }

 private:
  qp::DrawPort* port_;
  qp::PortState saved_;
};

void Line(qp::DrawPort* port, int32_t h0, int32_t v0, int32_t h1, int32_t v1) {
  port->moveTo(h0, v0);
  port->lineTo(h1, v1);
}

void Frame(qp::DrawPort* port, const Rect& r) { port->rect(qp::ShapeVerb::Frame, PortRect(r)); }

// The cross of a checked box.
void Cross(qp::DrawPort* port, const Rect& box) {
  // The right and bottom of a rectangle lie one past its last pixel, hence the - 1: a box from 10
  // to 20 is crossed from 10 to 19 and stays inside its frame.
  Line(port, box.left, box.top, box.right - 1, box.bottom - 1);
  Line(port, box.left, box.bottom - 1, box.right - 1, box.top);
}

bool BoxIsOn(const DialogItem& item) {
  // The comparison works as an exclusive or: a TRUE Boolean checks a normal item, and a FALSE one
  // checks an item with Inverse set.
  return qm::dialog::BoundBoolean(&item) != item.KindPart.Inverse;
}

// Bit i of the bound 16-bit word is the state of box i. An unbound item counts as an empty set, so
// its boxes are still drawn, without crosses.
uint16_t BoundSet(const DialogItem& item) {
  return item.Variable != nullptr ? *static_cast<const uint16_t*>(item.Variable) : 0;
}

// A multi-check keeps its number of boxes in Precision. The limit of 16 matches the width of the
// set in BoundSet, so a box index is always a valid bit of it.
int32_t BoxCount(const DialogItem& item) {
  return item.Precision < 0 ? 0 : (item.Precision > 16 ? 16 : item.Precision);
}

// The width reserved left of a multi-check's text: the text starts behind the last box.
int32_t MultiCheckTextStart(const DialogItem& item) {
  // With LabelOffset 16, four boxes, Pitch 14 and TextOffset 4 the text starts at 16 + 3 * 14 + 4
  // = 62.
  const BoxGeometry& b = item.KindPart.Boxes;
  return b.LabelOffset + (BoxCount(item) - 1) * b.Pitch + item.TextOffset;
}

// Both ends of the range are included, and a negative start means that nothing is highlighted.
bool InHighlight(const DialogItem& item, int32_t i) {
  return item.HighlightStart >= 0 && item.HighlightStart <= i && i <= item.HighlightEnd;
}

struct Vertex {
  int8_t h, v;
};

// The ten outline figures, large and small, as vertices relative to the item's centre; the
// last vertex joins the first.
struct Figure {
  std::vector<Vertex> large, small;
};

// The order is a contract with the figure numbers passed by the arrow and icon procedures further
// down. v grows downwards. The two centre figures are single paths that cross themselves: the line
// from {7, -7} to {-7, 7} runs through {0, 0}, which is how both tips meet at the centre without
// lifting the pen.
const Figure kFigures[10] = {
    {{{-5, 0}, {2, 7}, {2, 4}, {5, 4}, {5, -4}, {2, -4}, {2, -7}},
     {{-4, 0}, {1, 5}, {1, 3}, {3, 3}, {3, -3}, {1, -3}, {1, -5}}},
    {{{5, 0}, {-2, -7}, {-2, -4}, {-5, -4}, {-5, 4}, {-2, 4}, {-2, 7}},
     {{4, 0}, {-1, -5}, {-1, -3}, {-3, -3}, {-3, 3}, {-1, 3}, {-1, 5}}},
    {{{0, -5}, {-7, 2}, {-4, 2}, {-4, 5}, {4, 5}, {4, 2}, {7, 2}},
     {{0, -4}, {-5, 1}, {-3, 1}, {-3, 3}, {3, 3}, {3, 1}, {5, 1}}},
    {{{0, 5}, {7, -2}, {4, -2}, {4, -5}, {-4, -5}, {-4, -2}, {-7, -2}},
     {{0, 4}, {5, -1}, {3, -1}, {3, -3}, {-3, -3}, {-3, -1}, {-5, -1}}},
    {{{-10, 0}, {-3, 7}, {-3, 3}, {1, 3}, {1, 7}, {8, 0}, {1, -7}, {1, -3}, {-3, -3}, {-3, -7}},
     {{-8, 0}, {-3, 5}, {-3, 2}, {0, 2}, {0, 5}, {5, 0}, {0, -5}, {0, -2}, {-3, -2}, {-3, -5}}},
    {{{0, -9}, {-7, -2}, {-3, -2}, {-3, 2}, {-7, 2}, {0, 9}, {7, 2}, {3, 2}, {3, -2}, {7, -2}},
     {{0, -7}, {-5, -2}, {-2, -2}, {-2, 1}, {-5, 1}, {0, 6}, {5, 1}, {2, 1}, {2, -2}, {5, -2}}},
    {{{0, 0}, {7, 7}, {7, 4}, {10, 4}, {10, -4}, {7, -4}, {7, -7},
      {-7, 7}, {-7, 4}, {-10, 4}, {-10, -4}, {-7, -4}, {-7, -7}},
     {{0, 0}, {5, 5}, {5, 3}, {7, 3}, {7, -3}, {5, -3}, {5, -5},
      {-5, 5}, {-5, 3}, {-7, 3}, {-7, -3}, {-5, -3}, {-5, -5}}},
    {{{0, 0}, {-7, 7}, {-4, 7}, {-4, 10}, {4, 10}, {4, 7}, {7, 7},
      {-7, -7}, {-4, -7}, {-4, -10}, {4, -10}, {4, -7}, {7, -7}},
     {{0, 0}, {-5, 5}, {-3, 5}, {-3, 7}, {3, 7}, {3, 5}, {5, 5},
      {-5, -5}, {-3, -5}, {-3, -7}, {3, -7}, {3, -5}, {5, -5}}},
    {{{0, 3}, {7, -4}, {-7, -4}}, {{0, 2}, {5, -3}, {-5, -3}}},
    {{{3, 0}, {-4, -7}, {-4, 7}}, {{2, 0}, {-3, -5}, {-3, 5}}},
};

// Draws one outline from kFigures around the centre of the item's rectangle. A figure number
// outside 0 to 9 draws nothing.
void DrawArrow_33(int32_t number, int32_t figure) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr || figure < 0 || figure > 9) return;
  const Rect& r = item->ItemRect;
  const int32_t ch = (r.left + r.right) / 2, cv = (r.top + r.bottom) / 2;
  // Halving rounds down, so a side of 17 gives 8 and selects the small figure, while 18 gives 9.
  // Both sides must pass, because the large figures reach up to 10 pixels from the centre.
  const bool large = (r.right - r.left) / 2 > 8 && (r.bottom - r.top) / 2 > 8;
  const std::vector<Vertex>& vs = large ? kFigures[figure].large : kFigures[figure].small;
  PenKeeper keep(port);
  if (item->Kind == kFramedBoolItem && qm::dialog::BoundBoolean(item))
    port->setForeColor(qp::kWhite16);
  port->moveTo(ch + vs[0].h, cv + vs[0].v);
  for (size_t i = 1; i < vs.size(); ++i) port->lineTo(ch + vs[i].h, cv + vs[i].v);
  // The tables do not repeat the first vertex, so the outline is closed here.
  port->lineTo(ch + vs[0].h, cv + vs[0].v);
}

// The right edge of a command-key label that starts at `left`; moved left with it when it
// would pass the window's right edge.
void GetRightBorder_34(qp::DrawPort* port, const std::string& text, Rect& label) {
  // The text is measured with the font now set in the port, so the caller sets font, size and face
  // first. A text of 15 pixels or less gets the minimum label width of 19; one of 20 gets 25.
  const int32_t w = port->textWidth(text);
  const int32_t width = w > 15 ? w + 5 : 19;
  label.right = int16_t(label.left + width);
  const DialogItem* t = qm::dialog::ItemOf(DialogPtr_ModDialog, 0, true);
  // Without an item 0 to measure, the limit is the largest 16-bit coordinate, so the label stays
  // where it is.
  const int32_t windowWidth = t != nullptr ? t->ItemRect.right - t->ItemRect.left : 32767;
  if (label.right > windowWidth) {
    label.right = int16_t(windowWidth);
    // The width is kept and the whole label moves: a label 25 wide at left 90 would end at 115, so
    // in a window 100 wide it runs from 75 to 100.
    label.left = int16_t(windowWidth - width);
  }
}

// One label: the item's record turned into a centred text at `left`.
void DrawKeyLabel(int32_t number, DialogItem& item, const Rect& place, const std::string& key,
                  uint8_t character) {
  qp::DrawPort* port = qp::CurrentPort();
  // Text, rectangle and text placement of the record are overwritten here and not put back;
  // ShowCommandKey_ModDialogIcons restores them from its copy. The final ItemRect, possibly moved
  // left, is also how the caller learns where a second label can start.
  Assign_Strings(item.Text, 79, key.c_str(), int(key.size()));
  item.ItemRect = place;
  port->setTextFont(item.Font);
  port->setTextSize(int16_t(std::lround(item.Size * FontFactor_MacEnv)));
  port->setTextFace(item.Style);
  GetRightBorder_34(port, key, item.ItemRect);
  item.TextOffset = 0;
  item.Baseline = 0;
  UpdateItemFont_ModDialogTools(number);
  // Characters 255 and 254 stand for a pair of arrow keys and are shown as a double arrow instead
  // of text. The test needs the unsigned type, since a signed char could never equal either value.
  if (character == 255 || character == 254) {
    ClearItem_ModDialog(DialogPtr_ModDialog, number);
    if (character == 255)
      ArrowUpDown_ModDialogIcons(number);
    else
      ArrowLeftRight_ModDialogIcons(number);
  } else {
    DrawNewText_ModDialog(number, 0);
  }
  SimpleFrame_ModDialogIcons(number);
}

std::string KeyText(KeyCode key, char character, ModifierSet modifiers) {
  char text[16] = {};
  KeyToString_ModDialogUt(key, static_cast<uint8_t>(character), modifiers, text);
  return qm::dialog::Text(text);
}

}  // namespace

// ---- frames --------------------------------------------------------------------------------------

void SimpleFrame_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  if (DialogItem* item = ItemAndPort(number, port)) Frame(port, Grown(item->ItemRect, 1));
}

void DrawDropShadow_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  PenKeeper keep(port);
  // The red frame marks the active item only while the selection is still in progress; PenKeeper
  // then returns the port to its former colour.
  if (GetActiveItem_ModDialog(DialogPtr_ModDialog) == number &&
      GetSelectionMode_ModDialog() == kStillSelecting)
    port->setForeColor(kRed16);
  const Rect e = Grown(item->ItemRect, 1);
  Frame(port, e);
  // The shadow begins 2 pixels in from the left and ends 3 below the top, leaving those two
  // corners free so that it looks offset. Both strokes run on e.bottom and e.right, just outside
  // the frame's last row and column.
  port->moveTo(e.left + 2, e.bottom);
  port->lineTo(e.right, e.bottom);
  port->lineTo(e.right, e.top + 3);
}

// ---- item kinds ----------------------------------------------------------------------------------

void DropShadow_ModDialogIcons(int32_t number) {
  DrawNewText_ModDialog(number, 0);
  DrawDropShadow_ModDialogIcons(number);
}

void TextOnly_ModDialogIcons(int32_t number) { DrawNewText_ModDialog(number, 0); }

void FrameText_ModDialogIcons(int32_t number) {
  DrawNewText_ModDialog(number, 0);
  SimpleFrame_ModDialogIcons(number);
}

void FrameButton_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  DrawNewText_ModDialog(number, 0);
  port->roundRect(qp::ShapeVerb::Frame, PortRect(item->ItemRect), 10, 10);
}

void FrameDefaultButton_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  // The plain button is drawn before the pen is thickened, or its own outline would become 3
  // pixels wide too.
  FrameButton_ModDialogIcons(number);
  PenKeeper keep(port);
  port->setPenSize(3, 3);
  // The frame is drawn inwards from 4 pixels outside the item with a 3-pixel pen, which leaves a
  // gap of one pixel around the button.
  port->roundRect(qp::ShapeVerb::Frame, PortRect(Grown(item->ItemRect, 4)), 16, 16);
}

namespace {

// The number's text as the item shows it: a framed number carries its caption in front.
std::string NumberText(int32_t number, DialogItem& item, const std::string& caption) {
  // The conversion leaves its result in the item's Text, replacing what was there, so each call
  // with another Precision destroys the previous text.
  ConvertToString_ModDialogTools(number);
  return caption + qm::dialog::Text(item.Text);
}

// The fewest digits a real format can show: one significant digit in the exponent form (width
// 7) and with a prefix letter (width 6), no decimals in the fixed form.
int16_t LeastPrecision(const DialogItem& item) {
  switch (item.NumberFormat) {
    case 1: return 0;
    case 2: return 7;
    case 3: return 6;
    default: return item.Precision;
  }
}

// Sets the text a number item is drawn with, and gives back its whole text: as the item's format
// writes it when the field holds it; otherwise without the blanks that align it and with fewer
// digits, the exponent or prefix kept; "***" when not even one digit fits. A number is never
// drawn cut, so nobody reads 3.14 for 314.
std::string FitNumber(int32_t number, DialogItem& item) {
  // The caption is taken from its copy in KindPart, because Text is overwritten by every
  // conversion.
  const std::string caption =
      item.Kind == kFramedNumberItem ? qm::dialog::Text(item.KindPart.CaptionCopy) : "";
  const std::string whole = NumberText(number, item, caption);
  std::string shown = whole;
  if (!TextFits_ModDialog(number, whole, 0)) {
    const bool real = item.ValueType == kLongRealValue || item.ValueType == kRealValue;
    const int16_t precision = item.Precision;
    // This stays the result if no attempt fits.
    shown = caption + "***";
    // The first pass repeats the full precision, now without the aligning blanks, and is the only
    // one for values that are not real. A real in format 1 with Precision 3 is tried with 3, 2, 1
    // and 0 decimals, and the first text that fits wins.
    for (int16_t p = precision;; --p) {
      item.Precision = p;
      const std::string text = NumberText(number, item, caption);
      // The search starts behind the caption so that blanks belonging to the caption survive: "x=
      // " followed by "   3.14" becomes "x= 3.14".
      const size_t digits = text.find_first_not_of(' ', caption.size());
      const std::string packed =
          caption + (digits == std::string::npos ? "" : text.substr(digits));
      if (TextFits_ModDialog(number, packed, 0)) {
        shown = packed;
        break;
      }
      if (!real || p <= LeastPrecision(item)) break;
    }
    // Precision belongs to the item's definition and was only borrowed for the attempts, so it is
    // put back whether or not one of them fitted.
    item.Precision = precision;
  }
  // Text still holds the last conversion tried, so the chosen text has to be stored for the
  // drawing call. The caller must hand the returned whole text to KeepWhole once it has drawn.
  Assign_Strings(item.Text, 79, shown.c_str(), int(shown.size()));
  return whole;
}

// After drawing, the item's text is the whole number again (an edit of the field starts from it).
void KeepWhole(DialogItem& item, const std::string& whole) {
  Assign_Strings(item.Text, 79, whole.c_str(), int(whole.size()));
}

}  // namespace

// Runs the same fitting as the drawing procedures but takes the result out of Text instead of
// drawing it, so the answer agrees with the screen. An unknown item gives an empty string.
std::string NumberShown_ModDialogIcons(int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  if (item == nullptr) return {};
  const std::string whole = FitNumber(number, *item);
  const std::string shown = qm::dialog::Text(item->Text);
  KeepWhole(*item, whole);
  return shown;
}

void FrameNumber_ModDialogIcons(int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  if (item == nullptr) return;
  // Fitting, drawing and restoring must stay in this order: the drawing reads the shortened Text,
  // and leaving it there would make a later edit start from a number with lost digits.
  const std::string whole = FitNumber(number, *item);
  DrawNewText_ModDialog(number, 0);
  SimpleFrame_ModDialogIcons(number);
  KeepWhole(*item, whole);
}

void DrawDragItem_ModDialogIcons(int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  if (item == nullptr) return;
  const std::string whole = FitNumber(number, *item);
  DropShadow_ModDialogIcons(number);
  KeepWhole(*item, whole);
}

void DrawListItem_ModDialogIcons(int32_t number) {
  // The selected entry is copied into Text first, because the drawing call shows whatever Text
  // holds.
  GetPopupText_ModDialogIcons(number);
  DropShadow_ModDialogIcons(number);
}

void DrawFramedListItem_ModDialogIcons(int32_t number) {
  GetPopupText_ModDialogIcons(number);
  DrawNewText_ModDialog(number, 0);
  SimpleFrame_ModDialogIcons(number);
}

void DrawWindowItem_ModDialogIcons(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->KindPart.OnscreenWindow == nullptr) return;
  FrameWindow_Graphics(item->KindPart.OnscreenWindow, dialog->GraphWin, 1, 1);
}

void CheckBox_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  DrawNewText_ModDialog(number, item->KindPart.Boxes.LabelOffset + item->TextOffset);
  PenKeeper keep(port);
  if (item->DarkBackground) port->setForeColor(qp::kWhite16);
  const Rect& box = item->KindPart.Boxes.Box;
  Frame(port, box);
  if (BoxIsOn(*item)) Cross(port, box);
}

void RadioButton_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  // The circle spans 2 to 14 pixels from the item's left edge, so a text offset of 16 leaves a gap
  // of 2.
  DrawNewText_ModDialog(number, 16);
  PenKeeper keep(port);
  if (item->DarkBackground) port->setForeColor(qp::kWhite16);
  const Rect& r = item->ItemRect;
  // The 12-pixel circle is centred on the item's height: between top 100 and bottom 116 it runs
  // from 102 to 114. The inset of 3 leaves a dot 6 pixels across when the button is on.
  const int32_t c = (r.top + r.bottom) / 2;
  const qp::Rect circle = qp::MakeRect(r.left + 2, c - 6, r.left + 14, c + 6);
  port->oval(qp::ShapeVerb::Frame, circle);
  if (BoxIsOn(*item)) port->oval(qp::ShapeVerb::Paint, circle.inset(3, 3));
}

void MultiCheck_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  DrawNewText_ModDialog(number, MultiCheckTextStart(*item));
  PenKeeper keep(port);
  const int32_t count = BoxCount(*item);
  const uint16_t set = BoundSet(*item);
  const int16_t pitch = item->KindPart.Boxes.Pitch;
  // A copy of the first box is stepped along, so the geometry in the record stays as it is.
  Rect box = item->KindPart.Boxes.Box;
  bool red = false;
  // Boxes that would pass the item's right edge are left out, whatever their bits say. With a
  // first box from 10 to 20, Pitch 14 and a right edge at 50, three are drawn; the fourth would
  // end at 62.
  for (int32_t i = 0; i < count && box.right <= item->ItemRect.right; ++i) {
    const bool want = InHighlight(*item, i);
    // The colour is set only where a highlighted run begins or ends. Outside the run it returns to
    // the colour the port had on entry, not to a fixed black.
    if (want != red) {
      port->setForeColor(want ? PortColor(Red_Graphics) : keep.saved().fore);
      red = want;
    }
    Frame(port, box);
    if (set & (1u << i)) Cross(port, box);
    box.left = int16_t(box.left + pitch);
    box.right = int16_t(box.right + pitch);
  }
}

void MultiCheckLabel_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  DrawNewText_ModDialog(number, MultiCheckTextStart(*item));
  PenKeeper keep(port);
  // PenKeeper does not cover the text mode, so the port's state is read before the mode is changed
  // and the mode is set back from it after the loop.
  const qp::PortState text = port->state();
  port->setTextFont(item->Font);
  port->setTextSize(int16_t(std::lround(item->Size * FontFactor_MacEnv)));
  port->setTextFace(item->Style);
  port->setTextMode(qp::kTextOr);
  const BoxGeometry& b = item->KindPart.Boxes;
  const int32_t boxWidth = b.Box.right - b.Box.left;
  int32_t x = b.Box.left + 1;
  bool red = false;
  for (int32_t i = 0; i < BoxCount(*item) && x + boxWidth - 2 <= item->ItemRect.right; ++i) {
    const bool want = InHighlight(*item, i);
    if (want != red) {
      port->setForeColor(want ? PortColor(Red_Graphics) : keep.saved().fore);
      red = want;
    }
    // Labels show only the last digit and wrap: LabelBase 8 gives 8, 9, 0, 1. The second + 10 and
    // % 10 keep a negative base in range, since % keeps the sign in C++: -3 becomes 7.
    const int32_t digit = ((i + b.LabelBase) % 10 + 10) % 10;
    port->moveTo(x, item->ItemRect.top + item->Baseline);
    port->drawText(std::string(1, char('0' + digit)));
    x += b.Pitch;
  }
  port->setTextMode(text.textMode);
}

void DrawPaneRider_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  DrawNewText_ModDialog(number, 0);
  const Rect& r = item->ItemRect;
  // A selected rider has no bottom line: its tab opens into its pane.
  if (qm::dialog::BoundBoolean(item)) {
    // Both branches leave the pen at the bottom left corner, where the outline starts; from there
    // it runs up, over the top with corners cut by 5 pixels, and down the right side.
    port->moveTo(r.left, r.bottom);
  } else {
    Line(port, r.right, r.bottom, r.left, r.bottom);
  }
  port->lineTo(r.left, r.top + 5);
  port->lineTo(r.left + 5, r.top);
  port->lineTo(r.right - 5, r.top);
  port->lineTo(r.right, r.top + 5);
  port->lineTo(r.right, r.bottom);
}

void DrawPaneRect_ModDialogIcons(int32_t number) {
  qp::DrawPort* port = nullptr;
  DialogItem* item = ItemAndPort(number, port);
  if (item == nullptr) return;
  const Rect& r = item->ItemRect;
  const Rect& pane = item->KindPart.PaneRect;
  // A pane without height has no area to outline. It gets just a line across the window at the
  // rider's bottom edge, interrupted under the rider so that the tab stays open.
  if (pane.top == pane.bottom) {
    const DialogItem* t = qm::dialog::ItemOf(DialogPtr_ModDialog, 0, true);
    const int32_t windowRight = t != nullptr ? t->ItemRect.right : r.right;
    Line(port, 0, r.bottom, r.left, r.bottom);
    Line(port, r.right, r.bottom, windowRight, r.bottom);
    return;
  }
  const qp::Color16 back = port->state().back;
  // Erasing fills with the port's background colour, so the item's own is set for this one call
  // and the former one put back at once.
  port->setBackColor(PortColor(item->Background));
  port->rect(qp::ShapeVerb::Erase, PortRect(pane));
  port->setBackColor(back);
  // The outline starts at the rider's right bottom corner, goes round the pane and ends at its
  // left bottom corner. The stretch under the rider is thus never drawn, and the upper edge lies
  // at the rider's bottom, not at pane.top.
  port->moveTo(r.right, r.bottom);
  port->lineTo(pane.right, r.bottom);
  port->lineTo(pane.right, pane.bottom);
  port->lineTo(pane.left, pane.bottom);
  port->lineTo(pane.left, r.bottom);
  port->lineTo(r.left, r.bottom);
}

// ---- figures ---------------------------------------------------------------------------------------

void ArrowLeft_ModDialogIcons(int32_t item) { DrawArrow_33(item, 0); }
void ArrowRight_ModDialogIcons(int32_t item) { DrawArrow_33(item, 1); }
void ArrowUp_ModDialogIcons(int32_t item) { DrawArrow_33(item, 2); }
void ArrowDown_ModDialogIcons(int32_t item) { DrawArrow_33(item, 3); }
void ArrowLeftRight_ModDialogIcons(int32_t item) { DrawArrow_33(item, 4); }
void ArrowUpDown_ModDialogIcons(int32_t item) { DrawArrow_33(item, 5); }
void ArrowHCenter_ModDialogIcons(int32_t item) { DrawArrow_33(item, 6); }
void ArrowVCenter_ModDialogIcons(int32_t item) { DrawArrow_33(item, 7); }
void ShowIcon_ModDialogIcons(int32_t item) { DrawArrow_33(item, 8); }
void HideIcon_ModDialogIcons(int32_t item) { DrawArrow_33(item, 9); }

void ErrorIcon_ModDialogIcons(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || dialog->GraphWin == nullptr) return;
  // The caller's port is remembered because this procedure switches to the dialog's window itself;
  // it is made current again on success and on failure.
  qp::DrawPort* previous = qp::CurrentPort();
  SavedWorld world{};
  if (!SetPort_Graphics(dialog->GraphWin, world)) {
    qp::SetCurrentPort(previous);
    return;
  }
  qp::DrawPort* port = qp::CurrentPort();
  {
    // The inner block makes PenKeeper restore the pen while the dialog's port is still set up,
    // before EndPort_Graphics is called.
    PenKeeper keep(port);
    const qp::Color16 back = port->state().back;
    // The frame comes before the colour changes and so takes the port's own foreground colour.
    SimpleFrame_ModDialogIcons(number);
    RGBColor colour = item->Background;
    bool light = item->DarkBackground;
    if (qm::dialog::BoundBoolean(item)) {
      colour = item->KindPart.AltColor;
      // The light or dark choice flips together with the background, so the letter is white on one
      // of the two colours and black on the other.
      light = !item->DarkBackground;
    }
    port->setForeColor(light ? qp::kWhite16 : qp::kBlack16);
    port->setBackColor(PortColor(colour));
    const Rect& r = item->ItemRect;
    port->rect(qp::ShapeVerb::Erase, PortRect(r));
    int32_t h, w, m, x, y;
    // Justification 1 fits the letter to the rectangle: an item 20 wide and 15 high gives strokes
    // 14 wide and 10 high, with a middle bar of 10. Otherwise the letter follows the font size and
    // sits on the baseline: Size 13 gives height 12, width 9 and a middle bar of 6.
    if (item->Justification == 1) {
      h = r.bottom - r.top - 5;
      w = r.right - r.left - 6;
      m = w * 3 / 4;
      x = r.left + w + 2;
      y = r.top + 2;
    } else {
      const int32_t s = item->Size - 1;
      h = s;
      w = s * 3 / 4;
      m = s / 2;
      x = r.left + item->TextOffset + s * 3 / 4;
      y = r.top + item->Baseline - s;
    }
    // The pen starts at the top right and draws top, stem and bottom in one stroke, then moves
    // back to the stem at half height for the middle bar.
    port->moveTo(x, y);
    port->line(-w, 0);
    port->line(0, h);
    port->line(w, 0);
    port->move(-w, -(h / 2));
    port->line(m, 0);
    if (!IsEnabled_50(dialog, number)) {
      port->setPenPattern(qp::kGrey50Pattern);
      // In this mode the set pixels of the pattern turn to the background colour, so half of the
      // letter is wiped out for a disabled item. It has to happen before the background colour is
      // put back.
      port->setPenMode(qp::kPenBic);
      port->rect(qp::ShapeVerb::Paint, PortRect(r));
    }
    port->setBackColor(back);
  }
  EndPort_Graphics(dialog->GraphWin, world);
  qp::SetCurrentPort(previous);
}

// ---- command-key labels ----------------------------------------------------------------------------

void ShowCommandKey_ModDialogIcons(int32_t number, bool show) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !item->Visible || item->Variable == nullptr || item->Kind == kNotKnownItem)
    return;
  const std::string key = KeyText(item->CmdKey, item->CmdChar, item->CmdModifiers);
  if (!show) {
    // Hiding redraws the item itself, since the label covered part of it. An item without a key
    // never had a label and is skipped.
    if (!key.empty()) UpdateItem_ModDialog(dialog, number);
    return;
  }
  qp::DrawPort* port = qp::CurrentPort();
  if (port == nullptr || item->CmdKey <= 1 || key.empty()) return;
  // For radio buttons, check boxes and multi-checks the label starts behind the box area, so the
  // state stays visible.
  const int32_t shift = item->Kind >= kRadioButtonItem && item->Kind <= kMultiCheckItem
                            ? item->KindPart.Boxes.LabelOffset
                            : 0;
  DialogItem saved;
  // The whole record is copied because the same item is turned into a plain text item for the
  // label. From here to the copy back there must be no early return, or the item would stay a text
  // item bound to its own Text.
  std::memcpy(static_cast<void*>(&saved), item, sizeof saved);
  const qp::PortState text = port->state();

  item->Kind = kTextItem;
  item->ValueType = kStringValue;
  item->Variable = item->Text;
  item->Width = 79;
  item->Background = White_Graphics;
  item->Enabled = true;
  item->AccessLevel = 0;
  item->Inverted = false;
  item->HighlightStart = -1;
  item->HighlightEnd = -1;
  item->Font = 16;
  item->Size = 9;
  item->Style = 0;
  item->DarkBackground = false;
  item->Justification = 1;
  // The right edge is left to GetRightBorder_34. An item at left 40 and top 100 with a shift of 16
  // gets a label starting at 59, from top 101 to bottom 112.
  Rect place = saved.ItemRect;
  place.left = int16_t(place.left + shift + 3);
  place.top = int16_t(place.top + 1);
  place.bottom = int16_t(place.top + 11);
  DrawKeyLabel(number, *item, place, key, static_cast<uint8_t>(saved.CmdChar));

  // The kind and the list keys are read from the copy, as the record itself now says kTextItem.
  if (saved.Kind == kListItem) {
    const ListPart& list = saved.KindPart.List;
    const std::string second = KeyText(list.SecondKey, list.SecondChar, saved.CmdModifiers);
    if (!second.empty()) {
      Rect next = place;
      // The second label starts where the first one ended, after any move to keep it inside the
      // window.
      next.left = item->ItemRect.right;
      DrawKeyLabel(number, *item, next, second, static_cast<uint8_t>(list.SecondChar));
    }
  }
  std::memcpy(static_cast<void*>(item), &saved, sizeof saved);
  port->setTextFont(text.textFont);
  port->setTextSize(text.textSize);
  port->setTextFace(text.textFace);
}

// ---- texts without drawing -------------------------------------------------------------------------

void GetDragText_ModDialogIcons(int32_t number) { ConvertToString_ModDialogTools(number); }

void GetPopupText_ModDialogIcons(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Variable == nullptr) return;
  // The variable is a byte counting from 0 while list entries count from 1: value 0 asks for entry
  // 1. The sum is made in 32 bits, so 255 becomes 256 instead of wrapping to 0.
  const int32_t entry = *static_cast<const uint8_t*>(item->Variable) + 1;
  char text[80] = {};
  GetListText_ModDialogUt(dialog, number, entry, text);
  Assign_Strings(item->Text, text);
}
