#include "IODialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Alert.h"
#include "Bytes.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"

char DiaFilesPath_IODialog[256] = {};

namespace {

using qm::dialog::Text;

struct LayoutHeader {
  char IDName[80];
  int32_t Version32;
  int32_t HeaderLength;
  int32_t RecordLength;
  int16_t Version;  // the value compared on reading
  int16_t One;
  uint8_t LittleEndian;
  uint8_t Two;
  bool Iconized;
  bool Zoomable;
  bool StaysInFront;
  int16_t Count;
  Rect Window;
  Rect Icon;
};

// A rectangle as stored: left, top, right, bottom.
void WalkRect(int32_t at, Rect& r) {
  ProcessInt16_Bytes(at, r.left);
  ProcessInt16_Bytes(at + 2, r.top);
  ProcessInt16_Bytes(at + 4, r.right);
  ProcessInt16_Bytes(at + 6, r.bottom);
}

void WalkColor(int32_t at, RGBColor& c) {
  ProcessCard16_Bytes(at, c.red);
  ProcessCard16_Bytes(at + 2, c.green);
  ProcessCard16_Bytes(at + 4, c.blue);
}

// Header: ID name 0 (80), version 80 (Int32), header length 84, record length 88, version 92
// (Int16), 1 at 94, little-endian flag 96, 2 at 97, iconized 98, zoomable 99, stays in front
// 100, count 102 (Int16), window rectangle 104, iconized rectangle 112; zero to 512.
void WalkHeader(LayoutHeader& h) {
  ProcessPoly8_Bytes(0, h.IDName, 80);
  ProcessInt32_Bytes(80, h.Version32);
  ProcessInt32_Bytes(84, h.HeaderLength);
  ProcessInt32_Bytes(88, h.RecordLength);
  ProcessInt16_Bytes(92, h.Version);
  ProcessInt16_Bytes(94, h.One);
  ProcessByte_Bytes(96, h.LittleEndian);
  ProcessByte_Bytes(97, h.Two);
  ProcessBool_Bytes(98, h.Iconized);
  ProcessBool_Bytes(99, h.Zoomable);
  ProcessBool_Bytes(100, h.StaysInFront);
  ProcessInt16_Bytes(102, h.Count);
  WalkRect(104, h.Window);
  WalkRect(112, h.Icon);
}

bool HasWidth(uint8_t kind) {
  return kind == kFramedNumberItem || kind == kDragItem || kind == kDrag2Item ||
         kind == kListItem || kind == kFramedListItem;
}

bool HasAltColor(uint8_t kind) {
  return kind == kSwitchItem || kind == kFramedBoolItem || kind == kOffscreenItem ||
         kind == kGWindowItem || kind == kUserItem || kind == kPaneItem;
}

// The kind part of an item record (offset 224, 80 bytes), as the given kind stores it.
void WalkKindPart(ItemKindPart& p, uint8_t kind, bool writing) {
  if (HasAltColor(kind)) WalkColor(224, p.AltColor);
  switch (kind) {
    case kCheckBoxItem:
    case kMultiCheckItem:
      ProcessInt16_Bytes(224, p.Boxes.Box.top);
      ProcessInt16_Bytes(226, p.Boxes.Box.left);
      ProcessInt16_Bytes(228, p.Boxes.Box.bottom);
      ProcessInt16_Bytes(230, p.Boxes.Box.right);
      ProcessInt16_Bytes(232, p.Boxes.Pitch);
      ProcessInt16_Bytes(234, p.Boxes.LabelOffset);
      ProcessInt16_Bytes(236, p.Boxes.LabelBase);
      break;
    case kFramedNumberItem:
      ProcessPoly8_Bytes(224, p.CaptionCopy, 80);
      break;
    case kDragItem: {
      DragIncrement& d = p.Drag;
      ProcessLReal_Bytes(224, d.Step);
      ProcessLReal_Bytes(232, d.InitialFactor);
      ProcessLReal_Bytes(240, d.CurrentFactor);
      ProcessLReal_Bytes(248, d.Acceleration);
      ProcessInt16_Bytes(256, d.RunCount);
      ProcessInt16_Bytes(258, d.PixelsPerStep);
      ProcessInt16_Bytes(260, d.RunLength);
      ProcessByte_Bytes(262, d.Direction);
      ProcessBool_Bytes(263, d.Reversed);
      break;
    }
    case kDrag2Item:
      // Kept for readers of the files; never read back. No memory address goes into a file:
      // the caption's place (224) stays zero.
      if (writing) {
        ProcessInt16_Bytes(228, p.HItem);
        ProcessInt16_Bytes(230, p.VItem);
      }
      break;
    case kListItem:
    case kFramedListItem:
      ProcessChar_Bytes(224, p.List.SecondChar);
      ProcessByte_Bytes(225, p.List.SecondKey);
      break;
    default:
      break;
  }
}

// Item record: see the offsets below; every byte not walked is zero. partKind chooses how
// the kind part is read: a stored record is read by the kind of the item it is applied to.
void WalkItem(DialogItem& it, uint8_t partKind, bool writing) {
  ProcessPoly8_Bytes(0, it.IDName, 80);
  uint8_t kind = it.Kind;
  ProcessByte_Bytes(80, kind);
  ProcessBool_Bytes(81, it.Executable);
  ProcessBool_Bytes(82, it.Visible);
  ProcessBool_Bytes(83, it.Enabled);
  ProcessBool_Bytes(84, it.NoDrag);
  ProcessChar_Bytes(85, it.CmdChar);
  ProcessByte_Bytes(86, it.CmdKey);
  ProcessByte_Bytes(87, it.CmdModifiers);
  ProcessPoly8_Bytes(88, it.Text, 80);
  ProcessPoly8_Bytes(168, it.Unit, 8);
  ProcessInt16_Bytes(176, it.TextOffset);
  ProcessInt16_Bytes(178, it.Baseline);
  ProcessInt16_Bytes(180, it.Font);
  ProcessInt16_Bytes(182, it.Size);
  ProcessByte_Bytes(185, it.Style);
  ProcessByte_Bytes(186, it.Justification);
  ProcessBool_Bytes(187, it.DarkBackground);
  ProcessByte_Bytes(188, it.NumberFormat);
  ProcessByte_Bytes(189, it.ZeroText);
  ProcessBool_Bytes(190, it.KeyOnlyInFront);
  ProcessBool_Bytes(191, it.AnyModifiers);
  ProcessInt16_Bytes(192, it.Pane);
  ProcessInt16_Bytes(194, it.Width);
  ProcessInt16_Bytes(196, it.Precision);
  ProcessInt16_Bytes(198, it.LineSpacing);
  WalkColor(200, it.Background);
  ProcessLReal_Bytes(208, it.Scale);
  WalkRect(216, it.ItemRect);
  WalkKindPart(it.KindPart, partKind, writing);
  ProcessInt16_Bytes(304, it.Group);
  ProcessInt16_Bytes(306, it.OwnedPane);
  ProcessInt16_Bytes(308, it.OwnedGroup);
}

// Takes the screen factor out of an item (factor 1 / screen factor) for storing.
void UnscaleItem(DialogItem& it, double f) {
  if (f == 1.0 || !(f > 0) || !std::isfinite(f)) return;
  ScaleRect_ModDialogTools(it.ItemRect, f);
  it.TextOffset = int16_t(std::lround(it.TextOffset * f));
  it.Baseline = int16_t(std::lround(it.Baseline * f));
  if (it.Kind == kCheckBoxItem || it.Kind == kMultiCheckItem) {
    BoxGeometry& b = it.KindPart.Boxes;
    ScaleRect_ModDialogTools(b.Box, f);
    b.Pitch = int16_t(std::trunc(b.Pitch * f));
    b.LabelOffset = int16_t(std::lround(b.LabelOffset * f));
  }
}

void Terminate(char* text, int capacity) { text[capacity - 1] = 0; }

// Applies a stored record (read by the target's kind) to the target. Name, kind, pane and
// group stay as the program described them, and a password item never takes a stored text.
void ApplyRecord(DialogItem& target, const DialogItem& stored) {
  target.CmdChar = stored.CmdChar;
  target.CmdKey = stored.CmdKey;
  target.Executable = stored.Executable;
  target.Visible = stored.Visible;
  target.Enabled = stored.Enabled;
  target.NoDrag = stored.NoDrag;
  if (!target.Password) Assign_Strings(target.Text, stored.Text);
  Assign_Strings(target.Unit, stored.Unit);
  target.TextOffset = stored.TextOffset;
  target.Baseline = stored.Baseline;
  target.Font = stored.Font;
  target.Size = stored.Size;
  target.Style = stored.Style;
  target.Justification = stored.Justification;
  target.DarkBackground = stored.DarkBackground;
  target.NumberFormat = stored.NumberFormat;
  target.ZeroText = stored.ZeroText;
  target.AnyModifiers = stored.AnyModifiers;
  target.Precision = stored.Precision;
  target.LineSpacing = stored.LineSpacing;
  target.CmdModifiers = stored.CmdModifiers;
  target.KeyOnlyInFront = stored.KeyOnlyInFront;
  target.Background = stored.Background;
  target.Scale = stored.Scale;
  target.ItemRect = stored.ItemRect;
  const uint8_t kind = target.Kind;
  ItemKindPart& p = target.KindPart;
  const ItemKindPart& s = stored.KindPart;
  if (HasAltColor(kind)) p.AltColor = s.AltColor;
  // A width no text field can hold is taken as the fields' capacity.
  const int16_t width = std::clamp<int16_t>(stored.Width, 0, 79);
  switch (kind) {
    case kCheckBoxItem:
    case kMultiCheckItem:
      p.Boxes.Box = s.Boxes.Box;
      p.Boxes.Pitch = s.Boxes.Pitch;
      p.Boxes.LabelOffset = s.Boxes.LabelOffset;
      p.Boxes.LabelBase = s.Boxes.LabelBase;
      break;
    case kFramedNumberItem:
      target.Width = width;
      Assign_Strings(p.CaptionCopy, s.CaptionCopy);
      break;
    case kDragItem:
      target.Width = width;
      p.Drag = s.Drag;
      break;
    case kListItem:
    case kFramedListItem:
      target.Width = width;
      p.List.SecondChar = s.List.SecondChar;
      p.List.SecondKey = s.List.SecondKey;
      break;
    default:
      break;
  }
}

std::string FileError() {
  char text[80] = {};
  Message_IOFiles(GetError_IOFiles(), text);
  return Text(text);
}

// The conflict question: TRUE when the user loads all the same ("Load" is offered only for
// an older or newer version).
bool ConflictLoads(const std::string& reason, const std::string& path, bool offerLoad) {
  std::string name = path;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string m = reason + " loading \"" + name + "\":";
  if (!offerLoad) m += "\" loading aborted.";
  const std::string none, load = offerLoad ? "Load" : "", abort = "Abort";
  Beep_Alert();
  const int button = Choice_Alert(m.c_str(), int(m.size()), none.c_str(), 0, load.c_str(),
                                  int(load.size()), abort.c_str(), int(abort.size()), 3);
  return button == 2;
}

}  // namespace

std::string qm::dialog::LayoutFileName(const DialogRecord* dialog) {
  std::string name;
  for (char c : Text(dialog->IDName)) {
    if (c == '\\' || c == '/' || c == ':') continue;
    name.push_back(c == ' ' ? '_' : c);
  }
  return qm::JoinPath(Text(DiaFilesPath_IODialog), name + ".dia");
}

static_assert(kLayoutHeaderBytes == 512 && kLayoutItemBytes == 312, "layout file sizes");

bool Store_IODialog(DialogRecord* dialog, const char* fileName, int high) {
  if (dialog == nullptr) return false;
  std::string path = Text(fileName, high);
  if (path.empty()) path = qm::dialog::LayoutFileName(dialog);
  if (dialog->ItemHeap == nullptr || dialog->Items == nullptr) {
    OK_Alert("Error: no buffer allocated!");
    return false;
  }
  if (!dialog->Storable) {
    OK_Alert("Error: this dialog cannot be stored!");
    return false;
  }
  UpdateWindowPosition_ModDialogUt(dialog);
  const double unscale = 1.0 / ScreenFactor_MacEnv;
  const int32_t count = dialog->ItemCount;
  std::vector<uint8_t> image(size_t(kLayoutHeaderBytes) + size_t(count + 1) * kLayoutItemBytes, 0);

  LayoutHeader h{};
  Assign_Strings(h.IDName, dialog->IDName);
  h.Version32 = dialog->Version;
  h.HeaderLength = kLayoutHeaderBytes;
  h.RecordLength = kLayoutItemBytes;
  h.Version = dialog->Version;
  h.One = 1;
  h.LittleEndian = IsLittleEndian() ? 1 : 0;
  h.Two = 2;
  h.Iconized = dialog->Iconized;
  h.Zoomable = dialog->Zoomable;
  h.StaysInFront = dialog->StaysInFront;
  h.Count = int16_t(count);
  const WindowParameters& w = dialog->WindowPlace;
  const WindowParameters& ic = dialog->IconPlace;
  h.Window = Rect{w.top, w.left, w.bottom, w.right};
  h.Icon = Rect{ic.top, ic.left, ic.bottom, ic.right};
  ScaleCoords_ModDialogTools(h.Window, unscale);
  ScaleCoords_ModDialogTools(h.Icon, unscale);
  InitProcs_Bytes(image.data(), 2, kLayoutHeaderBytes);
  WalkHeader(h);

  for (int32_t i = 0; i <= count; ++i) {
    DialogItem copy = *dialog->Items[i];
    UnscaleItem(copy, unscale);
    // A password never reaches a file.
    if (copy.Password) Clear_Strings(copy.Text);
    if (!HasWidth(copy.Kind)) copy.Width = 0;
    InitProcs_Bytes(image.data() + kLayoutHeaderBytes + size_t(i) * kLayoutItemBytes, 2,
                    kLayoutItemBytes);
    WalkItem(copy, copy.Kind, true);
  }
  int32_t bytes = int32_t(image.size());
  if (!SaveFile_IOBytes(path.c_str(), int(path.size()), nullptr, bytes, image.data())) {
    const std::string m = "Error storing '" + path + "':   " + FileError();
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }
  return true;
}

bool Load_IODialog(DialogRecord* dialog, const char* fileName, int high, bool reportErrors) {
  if (dialog == nullptr || WriteAllDialogs_ModDialog) return false;
  if (dialog->ItemHeap == nullptr || dialog->Items == nullptr) {
    if (reportErrors) OK_Alert("Error: no buffer allocated!");
    return false;
  }
  std::string path = Text(fileName, high);
  if (path.empty()) path = qm::dialog::LayoutFileName(dialog);
  if (!dialog->Storable) {
    if (reportErrors) OK_Alert("Error: dialog not setup to be read!");
    return false;
  }
  FileHandle file;
  if (!Open_IOBytes(path.c_str(), int(path.size()), nullptr, 1, file)) {
    if (!reportErrors) return true;  // no layout stored: the description stands
    const std::string m = "Error loading '" + path + "':   " + FileError();
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }

  std::string failure;  // why the load failed; empty after a refusal already shown
  bool loaded = false;
  uint8_t buffer[kLayoutHeaderBytes];
  int32_t got = kLayoutHeaderBytes;
  LayoutHeader h{};
  int32_t recordLength = 0;
  if (!Read_IOBytes(file, got, buffer) || got != kLayoutHeaderBytes) {
    failure = FileError();
  } else {
    InitProcs_Bytes(buffer, 0, kLayoutHeaderBytes);
    WalkHeader(h);
    const uint8_t ours = IsLittleEndian() ? 1 : 0;
    if (h.HeaderLength != kLayoutHeaderBytes) {
      ConflictLoads("Header Length conflict", path, false);
    } else if (h.LittleEndian != ours) {
      ConflictLoads("Version conflict (wrong CPU)", path, false);
    } else if (dialog->Version != 0 && h.Version != dialog->Version &&
               !ConflictLoads("Version conflict", path, true)) {
      // aborted
    } else if (h.RecordLength <= 0) {
      // A record loop over records of no length would never advance.
      failure = "damaged file (item record length " + std::to_string(h.RecordLength) + ")";
    } else {
      recordLength = h.RecordLength;
    }
  }

  // One record: min(length, 512) bytes, a shorter record's missing bytes zero, the rest of a
  // longer one skipped. FALSE at the end of the file or a short record.
  const int32_t readBytes = std::min(recordLength, kLayoutHeaderBytes);
  auto readRecord = [&] {
    std::memset(buffer, 0, sizeof buffer);
    int32_t n = readBytes;
    if (!Read_IOBytes(file, n, buffer) || n != readBytes) return false;
    return recordLength <= kLayoutHeaderBytes ||
           SetPosition_IOBytes(file, 2, recordLength - kLayoutHeaderBytes);
  };
  // The record in the buffer, read as the given kind stores its kind part.
  auto decode = [&buffer](DialogItem& stored, uint8_t partKind) {
    stored = DialogItem{};
    InitProcs_Bytes(buffer, 0, kLayoutHeaderBytes);
    WalkItem(stored, partKind, false);
    Terminate(stored.IDName, 80);
    Terminate(stored.Text, 80);
    Terminate(stored.Unit, 8);
    Terminate(stored.KindPart.CaptionCopy, 80);
  };

  DialogItem stored{};
  if (recordLength > 0) {
    // The template's record decides: without it nothing of the description changes.
    if (!readRecord()) {
      failure = FileError();
    } else {
      decode(stored, dialog->Items[0]->Kind);
      loaded = true;
      dialog->Version = h.Version;
      dialog->Iconized = h.Iconized;
      // A stored window is never made larger than all screens together.
      int32_t maxWidth = 0, maxHeight = 0;
      qm::dialog::DesktopSize(maxWidth, maxHeight);
      auto place = [maxWidth, maxHeight](WindowParameters& p, const Rect& r) {
        p.top = r.top;
        p.left = r.left;
        p.bottom = int16_t(std::clamp<int32_t>(r.bottom, r.top, r.top + maxHeight));
        p.right = int16_t(std::clamp<int32_t>(r.right, r.left, r.left + maxWidth));
      };
      place(dialog->WindowPlace, h.Window);
      place(dialog->IconPlace, h.Icon);
      ApplyRecord(*dialog->Items[0], stored);
      // Further records are matched by name, searching on from the last match and wrapping
      // round to item 1.
      const int32_t count = dialog->ItemCount;
      int32_t last = 0;
      while (readRecord()) {
        char name[80];
        std::memcpy(name, buffer, 80);
        Terminate(name, 80);
        int32_t match = 0;
        for (int32_t k = 0; k < count && match == 0; ++k) {
          const int32_t i = (last + k) % count + 1;
          if (i != last && Equal_Strings(dialog->Items[i]->IDName, name)) match = i;
        }
        if (match == 0) continue;
        decode(stored, dialog->Items[match]->Kind);
        ApplyRecord(*dialog->Items[match], stored);
        last = match;
      }
    }
  }
  Close_IOBytes(file);
  if (loaded) {
    SetPackState_ModDialog(dialog);
    const std::string line = "Dialog file loaded: \"" + path + "\".";
    WriteAlertLine_TermIO(line.c_str(), int(line.size()));
    return true;
  }
  if (reportErrors && !failure.empty()) {
    const std::string m = "Error loading '" + path + "':   " + failure;
    OK_Alert(m.c_str(), int(m.size()));
  }
  return false;
}
