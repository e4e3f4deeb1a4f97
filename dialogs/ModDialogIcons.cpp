#include "ModDialogIcons.h"

#include <string>

#include "DrawPort.h"
#include "MacEnv.h"
#include "ModDialog.h"

namespace qp = qm::platform;

namespace {

// stub: until ModDialogIcons is built
// Every kind is drawn the same plain way for now: the item's area in its background colour,
// its text at the text offset on the baseline, and a one-pixel frame where framed is TRUE.
void PlainItem(int32_t number, bool framed) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  qp::DrawPort* port = qp::CurrentPort();
  if (item == nullptr || port == nullptr || !IsVisible_ModDialog(DialogPtr_ModDialog, number))
    return;
  const Rect& r = item->ItemRect;
  const qp::Rect area = qp::MakeRect(r.left, r.top, r.right, r.bottom);
  const qp::PortState before = port->state();
  const qp::Region clip = port->clip();
  port->setBackColor(qp::Color16{item->Background.red, item->Background.green,
                                 item->Background.blue});
  port->rect(qp::ShapeVerb::Erase, area);
  const char* source = item->Text;
  if (item->ValueType == kStringValue && item->Variable != nullptr)
    source = static_cast<const char*>(item->Variable);
  std::string text;
  for (int i = 0; i < 79 && source[i] != 0; ++i) text.push_back(source[i]);
  if (!text.empty()) {
    port->clipToRect(area.intersect(clip.bounds()));
    port->setForeColor(item->DarkBackground ? qp::kWhite16 : qp::kBlack16);
    port->setTextFont(item->Font);
    port->setTextSize(int16_t(item->Size * FontFactor_MacEnv + 0.5));
    port->setTextFace(item->Style);
    port->setTextMode(qp::kTextOr);
    port->moveTo(r.left + item->TextOffset, r.top + item->Baseline);
    port->drawText(text);
    port->setClip(clip);
  }
  port->setForeColor(qp::kBlack16);
  if (framed) port->rect(qp::ShapeVerb::Frame, area);
  port->setForeColor(before.fore);
  port->setBackColor(before.back);
  port->setTextFont(before.textFont);
  port->setTextSize(before.textSize);
  port->setTextFace(before.textFace);
  port->setTextMode(before.textMode);
}

}  // namespace

// stub: until ModDialogIcons is built
void FrameButton_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void FrameDefaultButton_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void RadioButton_ModDialogIcons(int32_t item) { PlainItem(item, false); }
// stub: until ModDialogIcons is built
void CheckBox_ModDialogIcons(int32_t item) { PlainItem(item, false); }
// stub: until ModDialogIcons is built
void MultiCheck_ModDialogIcons(int32_t item) { PlainItem(item, false); }
// stub: until ModDialogIcons is built
void TextOnly_ModDialogIcons(int32_t item) { PlainItem(item, false); }
// stub: until ModDialogIcons is built
void FrameText_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void FrameNumber_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawDragItem_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DropShadow_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawListItem_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawFramedListItem_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawWindowItem_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawPaneRider_ModDialogIcons(int32_t item) { PlainItem(item, true); }
// stub: until ModDialogIcons is built
void DrawPaneRect_ModDialogIcons(int32_t) {}
