#pragma once
// The description interface of dialogs: a window module prepares its DialogRecord, gets its
// item records in a heap of their own and fills each item (kind, name, caption, rectangle,
// font, number format, limits) before Initialize_ModDialog creates the window; afterwards it
// binds items to its variables and procedures, gives them command keys and puts them into
// panes and groups. Also the do-nothing procedures that stand for "nothing installed", the
// reading of a dialog's window position, the zoom rectangle and the short texts of keys.
//
// Rectangles are given as left, bottom, width and height in unscaled layout units: the screen
// factor is applied once when the window is created.
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModDialogTools.h"

// ---- procedures that stand for nothing installed ------------------------------------------------

void NoProc_ModDialogUt();
void NoItem_ModDialogUt(int32_t item);
void NoKey_ModDialogUt(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
void NoFilterProc_ModDialogUt(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                              uint8_t& character, ModifierSet& modifiers, bool processed);
void NoRecordProc_ModDialogUt(DialogRecord* dialog, int32_t item);
bool NoAuditBefore_ModDialogUt(DialogRecord* dialog, int32_t item);  // TRUE
void NoAuditAfter_ModDialogUt(DialogRecord* dialog, int32_t item);
bool ReturnTRUE_ModDialogUt(int32_t item);
bool ReturnFALSE_ModDialogUt(int32_t item);

// ---- preparing a dialog ------------------------------------------------------------------------

// Zeroes the record, then command keys active, modal done and the default callbacks.
void ClearRecord_ModDialogUt(DialogRecord* dialog);
// Prepares the record and its items: the heap "<ID name>DialBuffer" (cut to 31 characters,
// '/' and blanks made '_'), count + 1 item records whose addresses go into items[0 .. count]
// (the owner's vector, itemsHigh its highest index), the window rectangle and the template.
// FALSE with an alert when the heap exists already or the dialog is open; FALSE without one
// when memory is short or the vector is too small.
bool InitializeRecord_ModDialogUt(DialogRecord* dialog, DialogItem** items, int itemsHigh,
                                  bool configurable, bool storable, const char* title,
                                  int titleHigh, const char* idName, int idHigh, int16_t font,
                                  int16_t size, int16_t count, int16_t left, int16_t bottom,
                                  int16_t width, int16_t height, int16_t version);
template <std::size_t N, std::size_t T, std::size_t I>
bool InitializeRecord_ModDialogUt(DialogRecord* dialog, DialogItem* (&items)[N], bool configurable,
                                  bool storable, const char (&title)[T], const char (&idName)[I],
                                  int16_t font, int16_t size, int16_t count, int16_t left,
                                  int16_t bottom, int16_t width, int16_t height, int16_t version) {
  return InitializeRecord_ModDialogUt(dialog, items, int(N) - 1, configurable, storable, title,
                                      int(T) - 1, idName, int(I) - 1, font, size, count, left,
                                      bottom, width, height, version);
}
// Gives item 0 .. count the template defaults.
void InitializeItemField_ModDialogUt(DialogRecord* dialog, int32_t item, int16_t font,
                                     int16_t size);
// size * 13 div 10.
int16_t DefaultLineSpacing_ModDialogUt(int16_t size);

// ---- filling items (before Initialize_ModDialog) ------------------------------------------------

void FillTextField_ModDialogUt(DialogRecord* dialog, int32_t item, uint8_t kind, const char* name,
                               int nameHigh, uint8_t macroFlag, const char* text, int textHigh,
                               int16_t left, int16_t bottom, int16_t width, int16_t height);
template <std::size_t N, std::size_t T>
void FillTextField_ModDialogUt(DialogRecord* dialog, int32_t item, uint8_t kind,
                               const char (&name)[N], uint8_t macroFlag, const char (&text)[T],
                               int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(dialog, item, kind, name, int(N) - 1, macroFlag, text, int(T) - 1,
                            left, bottom, width, height);
}
void FillItemField_ModDialogUt(DialogRecord* dialog, int32_t item, uint8_t kind, const char* name,
                               int nameHigh, uint8_t macroFlag, const char* text, int textHigh,
                               int16_t left, int16_t bottom, int16_t width, int16_t height,
                               int16_t textOffset, int16_t baseline, int16_t size, uint8_t style,
                               uint8_t justification, bool darkBackground, uint16_t red,
                               uint16_t green, uint16_t blue);
template <std::size_t N, std::size_t T>
void FillItemField_ModDialogUt(DialogRecord* dialog, int32_t item, uint8_t kind,
                               const char (&name)[N], uint8_t macroFlag, const char (&text)[T],
                               int16_t left, int16_t bottom, int16_t width, int16_t height,
                               int16_t textOffset, int16_t baseline, int16_t size, uint8_t style,
                               uint8_t justification, bool darkBackground, uint16_t red,
                               uint16_t green, uint16_t blue) {
  FillItemField_ModDialogUt(dialog, item, kind, name, int(N) - 1, macroFlag, text, int(T) - 1,
                            left, bottom, width, height, textOffset, baseline, size, style,
                            justification, darkBackground, red, green, blue);
}
// A pane rider's pane: directly below the rider, from left over width, height high.
void FillPaneRect_ModDialogUt(DialogRecord* dialog, int32_t item, int16_t left, int16_t width,
                              int16_t height);
// Unit, number format, value type, width, precision, zero text and (when not 0) scale of any
// item; limits and drag increment of a drag item. May be called again at any time.
void FillDragField_ModDialogUt(DialogRecord* dialog, int32_t item, const char* unit, int unitHigh,
                               uint8_t numberFormat, uint8_t valueType, int16_t width,
                               int16_t precision, double increment, double minimum,
                               double maximum, double scale, bool relativeStep, uint8_t zeroText);
template <std::size_t N>
void FillDragField_ModDialogUt(DialogRecord* dialog, int32_t item, const char (&unit)[N],
                               uint8_t numberFormat, uint8_t valueType, int16_t width,
                               int16_t precision, double increment, double minimum,
                               double maximum, double scale, bool relativeStep, uint8_t zeroText) {
  FillDragField_ModDialogUt(dialog, item, unit, int(N) - 1, numberFormat, valueType, width,
                            precision, increment, minimum, maximum, scale, relativeStep,
                            zeroText);
}

// ---- binding items (after Initialize_ModDialog) -------------------------------------------------

// nullptr binds the item's own text (kinds 6, 7, 12) or its own store.
void FillProcField_ModDialogUt(DialogRecord* dialog, int32_t item, void* variable,
                               DialogProc execute, DialogProc update);
// Kinds 6, 7, 12: binds a string variable of highest index capacityIndex (its maximum text
// length); nullptr binds the item's own text with width 79.
void FillEdittextField_ModDialogUt(DialogRecord* dialog, int32_t item, char* text,
                                   int capacityIndex);
void SetCommandKey_ModDialogUt(DialogRecord* dialog, int32_t item, KeyCode key, char character,
                               ModifierSet modifiers, bool anyModifiers, bool keyOnlyInFront);
void SetListCommandKeys_ModDialogUt(DialogRecord* dialog, int32_t item, KeyCode firstKey,
                                    char firstChar, KeyCode secondKey, char secondChar,
                                    ModifierSet modifiers, bool anyModifiers,
                                    bool keyOnlyInFront);
void SetPaneOwner_ModDialogUt(DialogRecord* dialog, int16_t pane, int32_t item);
void SetGroupOwner_ModDialogUt(DialogRecord* dialog, int16_t group, int32_t item);
void SetPaneRange_ModDialogUt(DialogRecord* dialog, int16_t pane, int32_t first, int32_t last);
void SetGroupRange_ModDialogUt(DialogRecord* dialog, int16_t group, int32_t first, int32_t last);
// Kinds 15 and 16: the item's windows inside the dialog's window (invisible when none).
void CreateItemWindow_ModDialogUt(DialogRecord* dialog, int32_t item);
// The window's font with the size times the font factor.
void SetFont_ModDialogUt(GraphWindow window, int16_t font, int16_t size, uint8_t style);
void RepositionItem_ModDialogUt(DialogRecord* dialog, int32_t item, int16_t dx, int16_t dy);
// The address of the low-order byte of a variable of offset + 1 bytes.
void* LowByteAdr_ModDialogUt(void* address, int32_t offset);

// ---- values ------------------------------------------------------------------------------------

// Parses one typed number (real: with an SI prefix letter; else a whole number, in any form
// ReadWholeNumber takes), divides it by scale and clamps it to minimum .. maximum: out-of-range
// entries are never refused, however far beyond the limits they lie. FALSE, value unchanged,
// when the text is no number, INF and NAN included.
bool CheckNumber_ModDialogUt(const char* text, int high, double minimum, double maximum,
                             double scale, double& value, bool real);
// Brings one item's bound variable into its legal range by kind (Booleans 0 or 1, the sets of
// multi-checks within their boxes, drag values within their limits, list indices within the
// list); the same for every item, last to first.
void CheckOneValue_ModDialogUt(DialogRecord* dialog, int32_t item);
void CheckAllValues_ModDialogUt(DialogRecord* dialog);
// Copies at most min(sourceSize, targetSize) - 1 characters, up to the source's end, and
// terminates the target; the number copied. The indices are not used.
int32_t CopyString_ModDialogUt(const char* source, int32_t sourceIndex, char* target,
                               int32_t targetIndex, int32_t sourceSize, int32_t targetSize);

// ---- lists ---------------------------------------------------------------------------------------
// A list item (kind 13, chosen through a popup menu) or framed list (kind 14) keeps its entries
// twice, in an entry vector in the dialog's item heap and in a popup menu; its bound byte is the
// 0-based index of the selected entry. Entries are numbered from 1. Every operation does
// nothing (or answers FALSE or an empty text) for another kind, a list without its menu or an
// entry outside 1 .. the entry count.

// Makes the list's popup menu; the suffix (7 characters at most) is shown behind each entry.
void CreateMenuList_ModDialogUt(DialogRecord* dialog, int32_t item, const char* suffix,
                                int suffixHigh);
template <std::size_t N>
void CreateMenuList_ModDialogUt(DialogRecord* dialog, int32_t item, const char (&suffix)[N]) {
  CreateMenuList_ModDialogUt(dialog, item, suffix, int(N) - 1);
}
// Appends an entry (77 characters at most); one beginning with '-' is a disabled separator.
// Nothing is appended when the heap has no room for a larger vector.
void AddListItem_ModDialogUt(DialogRecord* dialog, int32_t item, const char* text, int high);
template <std::size_t N>
void AddListItem_ModDialogUt(DialogRecord* dialog, int32_t item, const char (&text)[N]) {
  AddListItem_ModDialogUt(dialog, item, text, int(N) - 1);
}
// The entry's text without leading blanks, cut to the item's width, with the suffix.
void GetListText_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry, char* text,
                             int high);
template <std::size_t N>
void GetListText_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry, char (&text)[N]) {
  GetListText_ModDialogUt(dialog, item, entry, text, int(N) - 1);
}
void ChangeListText_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry,
                                const char* text, int high);
template <std::size_t N>
void ChangeListText_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry,
                                const char (&text)[N]) {
  ChangeListText_ModDialogUt(dialog, item, entry, text, int(N) - 1);
}
void EnableItemInList_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry, bool enable);
bool ItemEnabled_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry);
// Removes the entry from menu and vector; the later entries move down by one.
void RemoveItemFromList_ModDialogUt(DialogRecord* dialog, int32_t item, int32_t entry);

// ---- window position -------------------------------------------------------------------------

// Reads the window's position back into the record (the iconized placement while iconized).
void UpdateWindowPosition_ModDialogUt(DialogRecord* dialog);
// The window's position in layout units; the variables stay unchanged for a closed dialog.
void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height);
// The zoomed rectangle of the dialog's window: the inset main screen with the given edges
// (0 keeps the screen's edge); scaled by the screen factor when scaled is TRUE.
void SetMaxZoom_ModDialogUt(DialogRecord* dialog, int16_t left, int16_t top, int16_t width,
                            int16_t height, bool scaled, bool zoomed);

// ---- key texts ---------------------------------------------------------------------------------

// The short text of a command key ("com-return", "sh-a", "op-F1"); FALSE and an empty text for
// a key code without a name.
bool KeyToString_ModDialogUt(KeyCode key, uint8_t character, ModifierSet modifiers, char* text,
                             int high);
template <std::size_t N>
bool KeyToString_ModDialogUt(KeyCode key, uint8_t character, ModifierSet modifiers,
                             char (&text)[N]) {
  return KeyToString_ModDialogUt(key, character, modifiers, text, int(N) - 1);
}

namespace qm::dialog {
// Reads the whole text as one whole number, in every form the number reader knows ("12",
// "12k", "1e12", "1.5k"), also one beyond the range of any integer type. FALSE for a fraction
// ("2.5"), INF, NAN and a text that is no number.
bool ReadWholeNumber(const char* text, int high, double& value);
}  // namespace qm::dialog
