#pragma once
// Modal dialogs and alerts made from numbered templates. A template lists items numbered from
// 1 (buttons, check boxes, radio buttons, static and edit texts, user items) with their
// rectangles in layout units, a default item (Return) and a cancel item (Escape). Static texts
// may hold "^0".."^3", replaced by the parameter texts when the dialog is made. The program
// drives a dialog item by item: it sets texts and values, shows it, and asks for one item hit
// at a time (ModalStep) until an item that ends the dialog. In tests and batch runs the hits
// come from the scripted responder and every step is written to its transcript.
// Texts are Mac Roman.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DrawTypes.h"
#include "Events.h"

namespace qm::platform {

enum class DialogItemKind : uint8_t { Button, CheckBox, RadioButton, StaticText, EditText, UserItem };

struct DialogItemSpec {
  DialogItemKind kind = DialogItemKind::StaticText;
  Rect bounds;          // local to the dialog, layout units
  std::string text;     // title or text
  bool multiLine = false;
};

struct DialogTemplate {
  int16_t id = 0;
  bool alert = false;
  std::string title;
  int32_t width = 0, height = 0;
  std::vector<DialogItemSpec> items;
  int16_t defaultItem = 0;   // 0: none
  int16_t cancelItem = 0;
  int16_t endItem = 0;       // answers when the program is asked to end (Dialog::setEndItem)
};

// The template of a number, nullptr when there is none. Numbers: alerts 131-136 and 160,
// dialogs 137, 150, 153, 154, 155, 2000, 2003-2006 and 2010-2013.
const DialogTemplate* FindDialogTemplate(int16_t id);
std::vector<int16_t> DialogTemplateIds();

// The parameter texts put into "^0".."^3" of the next dialogs and alerts made.
void SetDialogParams(const std::string& p0, const std::string& p1 = {}, const std::string& p2 = {},
                     const std::string& p3 = {});

class Dialog;
// Sees every key typed into a modal dialog before the dialog does. TRUE: the event is handled
// (itemHit > 0 ends the step with that item; the event's character may be changed to 0).
using DialogFilter = bool (*)(Dialog& dialog, Event& event, int16_t& itemHit, void* context);

class Dialog {
 public:
  struct Impl;
  // A hidden dialog from the template; nullptr when there is no such template.
  static Dialog* create(int16_t templateId);
  static void destroy(Dialog* d);

  int16_t templateId() const;
  int16_t countItems() const;
  DialogItemKind itemKind(int16_t item) const;
  Rect itemRect(int16_t item) const;
  // The lines a static text shows, wrapped to its width (needs the toolkit's fonts).
  std::vector<std::string> itemLines(int16_t item) const;
  void setTitle(std::string_view macRoman);
  std::string title() const;

  // Texts of text items, titles of controls.
  void setItemText(int16_t item, std::string_view macRoman);
  std::string itemText(int16_t item) const;
  // Control values: 0 off, 1 on.
  void setItemValue(int16_t item, int16_t value);
  int16_t itemValue(int16_t item) const;
  void showItem(int16_t item, bool show);
  bool itemVisible(int16_t item) const;
  // An inactive control is dimmed and takes no clicks.
  void setItemActive(int16_t item, bool active);
  bool itemActive(int16_t item) const;

  void setDefaultItem(int16_t item);   // outlined, chosen by Return
  void setCancelItem(int16_t item);    // chosen by Escape
  int16_t defaultItem() const;
  int16_t cancelItem() const;
  // The item that answers the dialog when the system asks the program to end (EndSignalled)
  // while it waits: nobody may be there to answer, and the program is to end within seconds.
  // 0 (the start): the answer of a dialog nobody answers, its cancel item, else its default,
  // else item 1.
  void setEndItem(int16_t item);
  int16_t endItem() const;

  // Keyboard focus and selection in edit texts (character offsets; end -1 = to the end).
  void selectText(int16_t item, int32_t start, int32_t end);
  int16_t focusItem() const;
  void selection(int32_t& start, int32_t& end) const;
  // Editing of the focused edit text through the dialogs' text scrap.
  void cutText();
  void copyText();
  void pasteText();

  void show();
  void hide();
  bool visible() const;

  // Waits for one item hit; keys go through the filter first (nullptr: Return and Enter give
  // the default item, Escape the cancel item). Clicks on check boxes and radio buttons are
  // reported as hits; their values change only when the program sets them. Once the system
  // has asked the program to end, the hit is the end item, at once.
  int16_t modalStep(DialogFilter filter = nullptr, void* context = nullptr);

  Impl& impl() { return *d_; }
  ~Dialog();

 private:
  explicit Dialog(Impl* impl);
  Impl* d_;
};

// The text scrap that dialog edit texts cut to and paste from (Mac Roman).
std::string DialogTextScrap();
void SetDialogTextScrap(std::string_view macRoman);
// The dialogs' scrap holds nothing in place of the clipboard's text (UTF-8), which holds a
// character the program's text has no form for: a paste of it is not made and is told
// (NoteUncarriedPaste). A copy or cut in a dialog fills the scrap again.
void SetDialogTextScrapUncarried(std::string_view utf8);
// What an edit of a field inserted (UTF-8, whole characters) when the field's new text holds a
// character the program's text has no form for; empty when it holds none. The dialogs' fields
// take such an insertion back (exposed for tests).
std::string UncarriedInsertion(std::string_view before, std::string_view after);

// Shows an alert of the template with the parameter texts, runs it to its end and gives the
// item hit (the default item when headless and unanswered).
int16_t RunAlert(int16_t templateId, const std::string& p0, const std::string& p1 = {},
                 const std::string& p2 = {}, const std::string& p3 = {});

// Shows an alert of the template with the parameter texts and returns at once: it stands on the
// screen, the program going on meanwhile, until its button is hit, and then goes. Where prompts
// are scripted (tests, headless) it is written to the transcript as shown and takes no answer:
// nothing waits for one.
void ShowAlertWithoutWaiting(int16_t templateId, const std::string& p0, const std::string& p1 = {},
                             const std::string& p2 = {}, const std::string& p3 = {});

// RunAlert of one message that is UTF-8 text: the alert shows it as it is, letters the
// program's 8-bit text has no form for included (a name as the user typed it).
int16_t RunAlertUtf8(int16_t templateId, const std::string& utf8Message);

// A start that cannot go on, before anything else of the program ran: the text (UTF-8) on the
// standard error stream and, when a display is there, in an alert the user confirms.
void ReportRefusedStart(const std::string& utf8Message);

// Forgets the parameter texts and the scrap (tests).
void ResetDialogs();

}  // namespace qm::platform
