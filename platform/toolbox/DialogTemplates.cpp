// The dialog and alert templates of the program: item numbers and roles are fixed by the
// code that uses them; sizes and placement are ours.
#include <map>

#include "Dialogs.h"

namespace qm::platform {

namespace {

using K = DialogItemKind;

// Items carry no number of their own: an item's number is its place in the template's list,
// counted from 1. Inserting or reordering calls therefore renumbers what follows. The marks "^0"
// to "^3" in a text are replaced by the dialog parameters when the dialog is created.
DialogItemSpec It(K kind, int32_t left, int32_t top, int32_t right, int32_t bottom, std::string text = {},
                  bool multiLine = false) {
  DialogItemSpec s;
  s.kind = kind;
  s.bounds = MakeRect(left, top, right, bottom);
  s.text = std::move(text);
  s.multiLine = multiLine;
  return s;
}

DialogTemplate Alert(int16_t id, std::vector<std::string> buttons, int32_t height = 130) {
  DialogTemplate t;
  t.id = id;
  t.alert = true;
  t.width = 420;
  t.height = height;
  int32_t right = t.width - 12;
  // Buttons right to left from the first, which the Return key chooses.
  std::vector<DialogItemSpec> bs;
  for (const std::string& b : buttons) {
    // Each button is 80 wide with a gap of 12, hence the step of 92. At width 420 the first spans
    // 328 to 408, the second 236 to 316 and the third 144 to 224.
    bs.push_back(It(K::Button, right - 80, height - 34, right, height - 12, b));
    right -= 92;
  }
  t.items = bs;
  t.defaultItem = 1;
  return t;
}

DialogTemplate Message(int16_t id, std::vector<std::string> buttons, int16_t cancelItem,
                       int16_t endItem = 0) {
  DialogTemplate t = Alert(id, std::move(buttons));
  // The message follows the buttons, so its number depends on them: item 2 with one button, item 4
  // with three.
  t.items.push_back(It(K::StaticText, 64, 12, t.width - 12, t.height - 44, "^0"));
  // A cancel item of 0 means that Escape and the close box answer nothing. An end item of 0 makes
  // a request to end the program take the cancel item, else the default one.
  t.cancelItem = cancelItem;
  t.endItem = endItem;
  return t;
}

// The defaults of 1 and 2 fit a list that begins with OkCancel; a list without it must pass its
// own, or 0 for none.
DialogTemplate Dialog(int16_t id, int32_t width, int32_t height, std::vector<DialogItemSpec> items,
                      int16_t defaultItem = 1, int16_t cancelItem = 2) {
  DialogTemplate t;
  t.id = id;
  t.width = width;
  t.height = height;
  t.items = std::move(items);
  t.defaultItem = defaultItem;
  t.cancelItem = cancelItem;
  return t;
}

// OK and Cancel at the bottom right, as items 1 and 2.
std::vector<DialogItemSpec> OkCancel(int32_t width, int32_t height, const char* ok = "OK") {
  return {It(K::Button, width - 92, height - 34, width - 12, height - 12, ok),
          It(K::Button, width - 184, height - 34, width - 104, height - 12, "Cancel")};
}

// The printing settings dialog and its variants (rows and columns, analysis height).
DialogTemplate Settings(int16_t id, bool rowsColumns, bool analysisHeight) {
  const int32_t w = 380, h = 300;
  // These must come first to be items 1 and 2; the numbers noted at the pushes below count on it.
  std::vector<DialogItemSpec> v = OkCancel(w, h);
  v.push_back(It(K::StaticText, 12, 10, 200, 26, "Page settings"));   // 3
  v.push_back(It(K::CheckBox, 12, 32, 180, 50));                        // 4
  v.push_back(It(K::CheckBox, 190, 32, 368, 50));                       // 5
  v.push_back(It(K::StaticText, 12, 60, 90, 76, "Text size:"));         // 6
  v.push_back(It(K::EditText, 96, 58, 150, 78));                        // 7
  v.push_back(It(K::StaticText, 170, 60, 210, 76, "Font:"));            // 8
  // A user item gets no widget; the text of item 10 lies inside its rectangle.
  v.push_back(It(K::UserItem, 214, 56, 368, 80));                       // 9
  v.push_back(It(K::StaticText, 218, 60, 364, 76));                     // 10
  const char* margins[] = {"Left:", "Right:", "Top:", "Bottom:"};
  for (int i = 0; i < 4; ++i) {                                         // 11..18
    // Rows are 26 apart: "Left:" is items 11 and 12 at y 92, "Bottom:" items 17 and 18 at y 170,
    // which ends at 190, above the optional rows.
    const int32_t y = 92 + i * 26;
    v.push_back(It(K::StaticText, 12, y + 2, 90, y + 18, margins[i]));
    v.push_back(It(K::EditText, 96, y, 170, y + 20));
  }
  int32_t y = 200;
  if (rowsColumns) {                                                    // 19..22
    v.push_back(It(K::StaticText, 12, y + 2, 90, y + 18, "Rows:"));
    v.push_back(It(K::EditText, 96, y, 150, y + 20));
    v.push_back(It(K::StaticText, 170, y + 2, 240, y + 18, "Columns:"));
    v.push_back(It(K::EditText, 246, y, 300, y + 20));
    // Moves the analysis row below this one, to 226; without rows and columns it takes their place
    // at 200.
    y += 26;
  }
  if (analysisHeight) {                                                 // 19, 20 or 23, 24
    v.push_back(It(K::StaticText, 12, y + 2, 140, y + 18, "Analysis height:"));
    v.push_back(It(K::EditText, 146, y, 220, y + 20));
  }
  return Dialog(id, w, h, std::move(v));
}

// Input dialogs of one to four fields: items 6, 8, 10, 12 the fields; 5, 7, 9, 11 the prompts.
DialogTemplate Input(int16_t id, int fields) {
  // The height grows by 28 a field: 118 for one, 202 for four.
  const int32_t w = 380, h = 70 + fields * 28 + 20;
  std::vector<DialogItemSpec> v = OkCancel(w, h);
  // These two one-pixel items only hold numbers 3 and 4, so that the first prompt is item 5 and
  // its field item 6.
  v.push_back(It(K::StaticText, 12, 8, 13, 9));    // 3 (unused)
  v.push_back(It(K::StaticText, 12, 8, 13, 9));    // 4 (unused)
  for (int i = 0; i < fields; ++i) {
    const int32_t y = 14 + i * 28;
    // Only "^0" to "^3" are replaced and "^0" is the title, so prompts one to three take "^1" to
    // "^3". The fourth prompt starts empty and has to be set by the caller.
    v.push_back(It(K::StaticText, 12, y + 2, 180, y + 18, i < 3 ? "^" + std::to_string(i + 1) : std::string()));
    v.push_back(It(K::EditText, 190, y, 368, y + 20));
  }
  DialogTemplate t = Dialog(id, w, h, std::move(v));
  t.title = "^0";
  return t;
}

std::map<int16_t, DialogTemplate> Build() {
  std::map<int16_t, DialogTemplate> m;
  // The template's own id is the key, so a second template with the same id would replace the
  // first.
  auto add = [&](DialogTemplate t) { m[t.id] = std::move(t); };
  add(Message(131, {"OK"}, 0));
  // A yes/no question has no cancel item; the system's request to end answers it No.
  add(Message(132, {"No", "Yes"}, 0, 1));
  add(Message(133, {"Yes", "No"}, 0, 2));
  // Without an end item, a request to end the program answers Cancel here, as it does for the next
  // two.
  add(Message(134, {"Yes", "No", "Cancel"}, 3));
  // Cancel is both the default and the cancel item, so Return and Escape both choose it.
  add(Message(135, {"Cancel", "No", "Yes"}, 1));
  add(Message(136, {"No", "Cancel", "Yes"}, 2));
  {
    // A large alert of four message lines, items 2 to 5, one for each parameter. They sit 40
    // apart, the last ending at 168, above the button at 186. Lines left empty are closed up when
    // the alert is shown.
    DialogTemplate t = Alert(160, {"OK"}, 220);
    for (int i = 0; i < 4; ++i)
      t.items.push_back(It(K::StaticText, 64, 12 + i * 40, t.width - 12, 48 + i * 40, "^" + std::to_string(i)));
    add(std::move(t));
  }
  // Choice among three buttons: item 1 stands for the Return key (no widget of its own).
  add(Dialog(137, 420, 140,
             {It(K::UserItem, 0, 0, 1, 1), It(K::Button, 328, 106, 408, 128), It(K::Button, 236, 106, 316, 128),
              It(K::Button, 144, 106, 224, 128), It(K::StaticText, 64, 12, 408, 96)},
             0, 0));
  add(Dialog(150, 420, 130,
             [] {
               // Building the list in a lambda lets the further items follow OK and Cancel; here
               // the text is item 3 and the field item 4.
               auto v = OkCancel(420, 130);
               v.push_back(It(K::StaticText, 12, 12, 408, 46));
               v.push_back(It(K::EditText, 12, 54, 408, 76));
               return v;
             }()));
  add(Dialog(153, 420, 190,
             [] {
               auto v = OkCancel(420, 190);
               v.push_back(It(K::StaticText, 12, 12, 408, 40));
               v.push_back(It(K::EditText, 12, 44, 408, 66));
               // A placeholder for item 5, which keeps the second text at 6 and its field at 7.
               v.push_back(It(K::StaticText, 12, 72, 13, 73));
               v.push_back(It(K::StaticText, 12, 78, 408, 106));
               v.push_back(It(K::EditText, 12, 110, 408, 132));
               return v;
             }()));
  // The numbers do not follow the layout: the search field is item 7 and the replacement item 9,
  // though the radio button drawn below them is item 4. Item 1 is "Replace", so Return replaces,
  // while "Find" is item 11.
  add(Dialog(154, 440, 170,
             [] {
               auto v = OkCancel(440, 170, "Replace");
               v.push_back(It(K::StaticText, 12, 8, 13, 9));
               v.push_back(It(K::RadioButton, 12, 96, 200, 114, "Search backward"));
               v.push_back(It(K::StaticText, 12, 8, 13, 9));
               v.push_back(It(K::StaticText, 12, 14, 110, 30, "Find:"));
               v.push_back(It(K::EditText, 116, 12, 428, 32));
               v.push_back(It(K::StaticText, 12, 46, 110, 62, "Replace with:"));
               v.push_back(It(K::EditText, 116, 44, 428, 64));
               v.push_back(It(K::Button, 164, 136, 256, 158, "Replace All"));
               v.push_back(It(K::Button, 12, 136, 92, 158, "Find"));
               return v;
             }()));
  add(Dialog(155, 440, 130,
             [] {
               auto v = OkCancel(440, 130, "Find");
               // Holds number 3, so that the radio button and the search field are items 4 and 7,
               // as in template 154.
               v.push_back(It(K::StaticText, 12, 8, 13, 9));
               v.push_back(It(K::RadioButton, 12, 46, 200, 64, "Search backward"));
               v.push_back(It(K::CheckBox, 210, 46, 428, 64, "Line number"));
               v.push_back(It(K::StaticText, 12, 14, 110, 30, "Find:"));
               v.push_back(It(K::EditText, 116, 12, 428, 32));
               return v;
             }()));
  add(Dialog(2000, 520, 360,
             [] {
               auto v = OkCancel(520, 360);
               v.push_back(It(K::Button, 12, 326, 92, 348, "Revert"));
               v.push_back(It(K::StaticText, 12, 8, 13, 9));
               v.push_back(It(K::StaticText, 12, 10, 508, 30));
               // The last argument asks for a field of several lines. With item 1 as the default,
               // Return still chooses OK unless the caller's filter handles the key.
               v.push_back(It(K::EditText, 12, 36, 508, 314, {}, true));
               return v;
             }()));
  add(Settings(2003, false, false));
  add(Settings(2004, false, true));
  add(Settings(2005, true, false));
  add(Settings(2006, true, true));
  // Gives ids 2010 to 2013 for one to four fields; FitMessages in Dialogs.cpp tests for the same
  // range, so change both together.
  for (int n = 1; n <= 4; ++n) add(Input(int16_t(2009 + n), n));
  return m;
}

const std::map<int16_t, DialogTemplate>& Templates() {
  static const std::map<int16_t, DialogTemplate> templates = Build();  // built on first use
  return templates;
}

}  // namespace

// Gives null for an unknown id. The map is not changed once built, so the pointer stays good and
// callers must not delete it.
const DialogTemplate* FindDialogTemplate(int16_t id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

std::vector<int16_t> DialogTemplateIds() {
  std::vector<int16_t> ids;
  // The map is ordered, so the ids come out ascending.
  for (const auto& [id, t] : Templates()) ids.push_back(id);
  return ids;
}

}  // namespace qm::platform
