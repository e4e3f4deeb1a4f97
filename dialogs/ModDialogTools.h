#pragma once
// The dialog framework's global state (the chain head, the access level, the hooks and the
// state of the item being executed), the operations that make a dialog current, the per-kind
// procedures every item gets when its window is created, and the geometry shared by dialogs:
// the top of the usable screen, scaling of layout units by the screen factor, the grow marker
// and the texts of keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSIBase.h"
#include "DrawPort.h"
#include "ModDialog.h"
#include "ModWindow.h"

struct TerminalRecord;

// Called by the global event filter on every pass of the main loop.
using EventFilterProc = void (*)(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                                 uint8_t& character, ModifierSet& modifiers, bool processed);
using DialogItemProc = void (*)(DialogRecord* dialog, int32_t item);
using DialogItemBoolProc = bool (*)(DialogRecord* dialog, int32_t item);
using DialogVisitProc = void (*)(DialogRecord* dialog);

// The head of the chain of open dialogs; its Next is the newest dialog.
extern DialogRecord RootDialog_ModDialogTools;
extern uint8_t MinAccessLevel_ModDialogTools;
extern int32_t ActiveItem_ModDialogTools;
extern uint8_t ActiveKey_ModDialogTools;
extern uint8_t ActiveChar_ModDialogTools;
extern uint8_t ActiveModifiers_ModDialogTools;
extern uint8_t ActiveSelectionMode_ModDialogTools;  // a SelectionMode
extern int32_t MenuHookItem_ModDialogTools;         // the list whose popup is open, 0 none
extern char InputString_ModDialogTools[160];
extern bool ConversionOK_ModDialogTools;
// 0 configuration disabled, 1 on, 2 off but on while caps lock is held (then 3), 3 on.
extern uint8_t ConfigMode_ModDialogTools;
extern bool RelativeChange_ModDialogTools;
extern bool WasRelativeChange_ModDialogTools;
extern EventFilterProc UserEventFilter_ModDialogTools;
extern DialogItemProc RecordProc_ModDialogTools;        // offers an action to macro recording
extern DialogItemBoolProc AuditBeforeProc_ModDialogTools;  // FALSE swallows a command key
extern DialogItemProc AuditAfterProc_ModDialogTools;
extern ItemProc DefaultLoopProc_ModDialogTools;         // every new item's loop procedure

// The current-item state saved while another dialog is made current.
struct DialogState {
  DialogRecord* Dialog;
  int32_t MenuHookItem;
  int32_t ActiveItem;
  uint8_t ActiveChar;
  uint8_t ActiveKey;
  uint8_t ActiveModifiers;
  uint8_t SelectionMode;
  qm::platform::DrawPort* Port;
  DialogRecord* Current;  // the dialog made current
  SavedWorld World;       // its drawing world, given back when the state is reset
};

// Font information of an item's font.
struct FontInfo {
  int16_t ascent;
  int16_t descent;
  int16_t widMax;
  int16_t leading;
};

// Makes the dialog current (its window the port) after saving the state; FALSE, nothing
// changed, for a nil or closed dialog. Pairs with ResetState_ModDialogTools and nests.
bool GetState_ModDialogTools(DialogState& state, DialogRecord* dialog);
void ResetState_ModDialogTools(const DialogState& state);
// Runs the procedure for an item of the current dialog when its execute check allows it.
void SafeExecution_ModDialogTools(int32_t item, DialogProc procedure);
bool SafeHelpProc_ModDialogTools(ItemBoolProc help, int32_t item);
void ForAllDo_ModDialogTools(DialogVisitProc procedure);
void ConditionalUpdate_ModDialogTools(DialogRecord* dialog);
// The dialog whose window this is, or nullptr.
DialogRecord* MacWindowToDialogPtr_ModDialogTools(qm::platform::Window* window);

// Per-kind procedures, value type and bindings of an item of the current dialog.
void InitializeItemProcs_ModDialogTools(int32_t item);
// Text offset and baseline from the item's font when they are not set yet.
void UpdateItemFont_ModDialogTools(int32_t item);
void SetFontAndGetInfo_ModDialogTools(int32_t item, FontInfo& info);

// ---- item values -------------------------------------------------------------------------------
// The display text of numeric and Boolean items, in-place editing and the capture of an item's
// value for undo and macros; all on items of the current dialog unless a dialog is given.

// The item's text from its bound variable (nothing without one): the number in its format with
// its unit (and SI prefix), "Off" or "---" for a zero, or a Boolean's "TRUE"/"FALSE".
void ConvertToString_ModDialogTools(int32_t item);
// value in the item's number format into its text, right-aligned in fieldWidth where the format
// has a width; FALSE when a zero was shown as "Off" or "---".
bool ConvertReal_ModDialogTools(int32_t item, double value, int32_t fieldWidth);
bool DecodeInt32_ModDialogTools(int32_t item, int32_t value, int32_t fieldWidth);
// Lets the user edit the item's text in place in the rectangle. editVariable: the bound string
// itself is edited (edit items); else the display text is edited and parsed back, clamped to
// the item's limits. TRUE when the edit ended with Return, Enter, TAB or a click (the caller
// then executes the item); FALSE when it was cancelled or the window cannot be drawn.
bool DoEditText_ModDialogTools(int32_t item, const Rect& rect, bool editVariable, bool drawShadow);
// The item's current value (or, relative, its change since the dialog's last action) and the
// event being processed into action. A password item's text is never captured.
void StoreItemValue_ModDialogTools(DialogRecord* dialog, int32_t item, MacroItem& action,
                                   bool relative);

namespace qm::dialog {

// Asked before an item action is carried out: FALSE while macro recording holds execution
// back. The macro module installs its answer; by default every action runs.
using MayExecuteProc = bool (*)(const char* dialogName, int high, int32_t item);
extern MayExecuteProc MayExecute;
// MayExecute for the current dialog's window name.
bool MayExecuteItem(DialogRecord* dialog, int32_t item);
// The value x as number item `item` of the current dialog would show it, without the blanks
// that align it in its field (the item keeps what it shows).
std::string ShownValue(int32_t item, double x);
// The number a text gives a number item, read as the item's field reads what the user types:
// blanks around it, one pair of quotes around the whole (a partner quotes a text with blanks, as
// Get answers it: "5.000 V"), the item's unit at the end with an SI prefix before it ("2.5 mV",
// "2.5mV"), a comma as the decimal point, "Off" for 0 (and "---" where the item shows 0 so). The
// value is the number as written, in the units the field shows (the item's scale not applied,
// no limit applied). FALSE for any other text: a word, NaN or infinity, nothing, anything left
// after the number, a fraction where the field shows whole numbers.
bool ReadFieldNumber(const DialogItem& item, const std::string& text, double& value);
// The real value x as a macro line records it for the item: the number the field shows (x
// times the item's scale) in the item's number format and digits, aligned as the line writes
// it, without the unit; empty for a format that writes nothing.
std::string RecordedValue(const DialogItem& item, double x);

// The macro notation the framework reads and writes (help file, key listing). The macro module
// installs its procedures when it initialises; the defaults stand alone: no item reference is
// known, the version and name column follow the combined-names switch, keys are written by
// their code and character.
struct MacroNotation {
  // Resolves a dialog item reference of the macro syntax; FALSE when it names no item of an
  // open dialog (a menu reference names none).
  bool (*findItem)(const char* text, int high, DialogRecord*& dialog, int32_t& item);
  int32_t (*version)();     // written in macro-file headers
  int32_t (*nameColumn)();  // the name column of listings
  // Appends the macro words of a key.
  void (*appendKey)(KeyCode key, uint8_t character, ModifierSet modifiers, bool anyModifiers,
                    bool frontOnly, bool quoted, char* text, int high);
  // Appends two blanks, then blanks up to the column.
  void (*alignText)(char* text, int high, int32_t column);
};
extern MacroNotation Macros;
// Puts the defaults back.
void ResetMacroNotation();

}  // namespace qm::dialog

// ---- geometry ----------------------------------------------------------------------------------

// The top of the usable screen for dialogs: the menu bar height + 22.
int32_t TopOrigin_ModDialogTools();
// Scales a rectangle about the origin; nothing for factors within 0.999 .. 1.001 (or not
// positive and finite). Width and height are scaled on their own.
void ScaleRect_ModDialogTools(Rect& rect, double factor);
// Scales a global window rectangle: vertically about the top of the usable screen,
// horizontally about 0.
void ScaleCoords_ModDialogTools(Rect& rect, double factor);
void LocalToGlobal_ModDialogTools(DialogRecord* dialog, int32_t x, int32_t y, int32_t& globalX,
                                  int32_t& globalY);
// Draws (show) or erases the grow marker in the bottom-right corner of an item, or of the
// window for item 0.
void ResizeIcon_ModDialogTools(DialogRecord* dialog, int32_t item, bool show);

namespace qm::dialog {

// The size of the area all screens cover together (a 4096-pixel square without screens): no
// dialog window or item window needs to be larger.
void DesktopSize(int32_t& width, int32_t& height);

}  // namespace qm::dialog

// ---- key texts ---------------------------------------------------------------------------------

// Appends the long description of an input event (the event log of the main loop).
void DecodeKey_ModDialogTools(KeyCode key, uint8_t character, ModifierSet modifiers, char* text,
                              int high);
// The long description as one console line (nothing when it is empty).
void WriteKey_ModDialogTools(KeyCode key, uint8_t character, ModifierSet modifiers);

// The line editor's filter for the time one item is edited in place: keeps the other windows
// alive through the global event filter. While a password is read the typed characters go
// into the bound string and the line editor sees only '*'; cursor, keypad and function keys
// are consumed.
void FilterGlueProc_24(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
