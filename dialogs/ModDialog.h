#pragma once
// Dialogs: every window of the program's own user interface apart from the console and the
// notebook. A window module keeps one DialogRecord as a module variable and describes its items
// (DialogItem records in a heap of their own) through ModDialogUt; Initialize_ModDialog turns
// the description into a program window whose items are drawn by the dialog's own code into
// the window's image. Open dialogs form one chain, newest first, behind the sentinel
// RootDialog_ModDialogTools.
//
// Item numbers run 1 .. ItemCount; item 0 is the template (its text is the window title, its
// background the window's, its rectangle the window's content area in local coordinates).
// Every operation that takes an item number does nothing for other numbers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSIBase.h"
#include "Buffer.h"
#include "DrawTypes.h"
#include "Graphics.h"
#include "MacroItem.h"
#include "ModWindow.h"

namespace qm::platform {
class Window;
class Region;
}  // namespace qm::platform
struct TerminalRecord;
struct DialogRecord;
struct DialogItem;

// ---- kinds, value types, selection -------------------------------------------------------------

// What an item is; a kind outside 0 .. 18 is stored as 0.
enum ItemKind : uint8_t {
  kNotKnownItem = 0,
  kButtonItem = 1,
  kSwitchItem = 2,
  kRadioButtonItem = 3,
  kCheckBoxItem = 4,
  kMultiCheckItem = 5,
  kTextItem = 6,
  kFramedTextItem = 7,
  kFramedNumberItem = 8,
  kFramedBoolItem = 9,
  kDragItem = 10,
  kDrag2Item = 11,
  kEditTextItem = 12,
  kListItem = 13,
  kFramedListItem = 14,
  kOffscreenItem = 15,
  kGWindowItem = 16,
  kUserItem = 17,
  kPaneItem = 18
};
inline constexpr uint8_t kLastItemKind = 18;

// The type of the variable bound to an item.
enum ItemValueType : uint8_t {
  kLongRealValue = 0,  // double
  kRealValue = 1,      // float
  kInt32Value = 2,
  kInt16Value = 3,
  kSet16Value = 4,     // uint16_t, bit n = element n
  kBooleanValue = 5,
  kByteValue = 6,      // a character or a list entry index
  kStringValue = 7     // up to the item's width characters
};

// The state of the item execution in progress; execute procedures read it to tell a live
// intermediate change (still selecting) from the final one.
enum SelectionMode : uint8_t {
  kSelectionNone = 0,
  kStillSelecting = 1,
  kSelectionCancelled = 2,
  kSelectionFinished = 3
};

// ---- procedures ----------------------------------------------------------------------------------

using DialogProc = void (*)();                        // activate, prepare update, execute, ...
using ItemProc = void (*)(int32_t item);              // resize, loop, draw
using ItemBoolProc = bool (*)(int32_t item);          // help, close, broadcast, execute check
using KeyProc = void (*)(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
using ItemFlagProc = void (*)(int32_t item, bool flag);  // ForOneDo / ForAllDo

// The eleven procedures of every dialog, in slot order.
struct DialogCallbacks {
  ItemBoolProc Help;          // (item) -> the event was a help request
  ItemProc Resize;            // 0 after the window was resized, else the item moved or sized
  DialogProc Activate;
  DialogProc Deactivate;
  KeyProc BeforeEvent;        // may change or consume the event
  KeyProc NotProcessed;       // the framework did not take the event
  KeyProc AfterEvent;
  DialogProc PrepareUpdate;   // before all items are redrawn
  ItemBoolProc Close;         // (0 for the close box) -> may close
  ItemBoolProc Broadcast;     // (message) -> continue
  ItemBoolProc ExecuteCheck;  // (item) -> may execute
};

// ---- items ----------------------------------------------------------------------------------------

// One entry of a list item; the popup menu mirrors the entries.
struct ListEntry {
  char Text[78];  // at most 77 characters
  bool Enabled;
  uint8_t Spare;
};

// The drag increment of a drag item (kind 10).
struct DragIncrement {
  double Step;            // smallest change and grid of the value
  double InitialFactor;   // 0.1 for relative dragging, else 0
  double CurrentFactor;
  double Acceleration;    // 0.25 by default
  int16_t RunCount;
  int16_t PixelsPerStep;  // 2 by default
  int16_t RunLength;      // 50 by default, at least 20 in use
  uint8_t Direction;      // 0 unset, 1 started, 2 up, 3 down
  bool Reversed;          // dragging up decreases the value
};

// The boxes of a check box (kind 4) or a multi-check (kind 5).
struct BoxGeometry {
  Rect Box;             // the first box, local coordinates
  int16_t Pitch;        // 14, 11 or 9 pixels for item heights of at least 15, 13, or less
  int16_t LabelOffset;  // pitch + 1
  int16_t LastHit;      // the box last hit, -1 none
  int16_t LabelBase;    // a label row labels box i with the last digit of i + LabelBase
};

// The state of a list item (kinds 13 and 14).
struct ListPart {
  int16_t PopupMenu;      // the platform menu id of the list's popup menu, 0 none
  ListEntry* Entries;     // the entry vector, entries 1 .. EntryCount
  int16_t* SecondaryAdr;  // the list's secondary value, by default &Secondary
  int16_t Secondary;
  int16_t FirstToggle;    // 0 = no toggle entries
  int16_t MenuID;
  int16_t EntryCount;
  int16_t Capacity;
  uint8_t FirstMarked;
  char SecondChar;        // the second command key steps backwards through the list
  KeyCode SecondKey;
};

// The fields that depend on the item's kind. Memory layout is ours; the layout file stores
// the parts it needs field by field.
struct ItemKindPart {
  char* Caption;          // 1, 2, 11, 18: the caption (the item's own text)
  int16_t HItem;          // 11: the item whose value the horizontal mouse axis changes
  int16_t VItem;          // 11: the same for the vertical axis
  Rect PaneRect;          // 18: the pane the rider shows
  bool Inverse;           // 3, 4, 5: the value a selected box gives is NOT Inverse
  BoxGeometry Boxes;      // 4, 5
  char CaptionCopy[80];   // 8: shown in front of the number
  DragIncrement Drag;     // 10
  ListPart List;          // 13, 14
  GraphWindow OffscreenWindow;  // 15, 16: the item's off-screen window
  GraphWindow OnscreenWindow;   // 15, 16: its window inside the dialog's window
  RGBColor AltColor;      // 2, 9, 15, 16, 17: a TRUE value is drawn in it; highlight ranges
};

// The variable an item uses when its owner binds none.
union ItemStore {
  double LReal;
  float Real;
  int32_t Int32;
  int16_t Int16;
  uint16_t Set16;
  bool Boolean;
  uint8_t Byte;
  uint8_t Bytes[8];
};

struct DialogItem {
  ItemKind Kind;
  ItemValueType ValueType;
  char CmdChar;              // for a character key with AnyModifiers: its upper-case form
  KeyCode CmdKey;            // 0 or 1 = no command key
  bool Executable;
  bool Visible;              // set when the item is filled in
  bool Enabled;
  bool NoDrag;               // a drag item is edited as text when clicked
  char IDName[80];           // with combined names: dialog ID name + "_" + item name
  char Text[80];             // caption; the display text of numeric and list items
  char Unit[8];
  int16_t TextOffset;        // pixels from the left edge
  int16_t Baseline;          // pixels below the top, of the first text line
  int16_t Font;
  int16_t Size;              // points before the font factor
  uint8_t Style;             // text face bits
  uint8_t Justification;     // 0 left, 1 centred, 2 right, 3 centred right of the offset
  bool DarkBackground;       // text is drawn white
  uint8_t NumberFormat;      // 0 integer, 1 fixed, 2 scientific, 3 engineering
  uint8_t ZeroText;          // a zero is shown as 0 a number, 1 "Off", else "---"
  bool Inverted;             // drawn highlighted now
  bool AnyModifiers;         // the command key matches with any modifiers, letters in any case
  int16_t Width;             // characters shown or accepted (text items: 79)
  int16_t Precision;         // decimals or digits; boxes of a multi-check
  int16_t LineSpacing;       // pixels between text lines
  bool Password;             // an edit item shows asterisks
  ModifierSet CmdModifiers;
  bool KeyOnlyInFront;       // the command key works only while the dialog is in front
  uint8_t MacroFlag;
  RGBColor Background;
  bool ClickExecutes;        // a drag item executes at once when clicked
  bool NoTracking;           // a click acts on mouse-down without tracking
  void* Variable;            // the bound variable; nullptr = the item has no value
  double Scale;              // displayed = variable * Scale
  ItemStore OwnStore;
  double Minimum;
  double Maximum;
  ItemKindPart KindPart;
  DialogProc ExecuteProc;    // after the user (or a macro) changed the item
  ItemProc LoopProc;         // while the mouse is held on the item
  DialogProc UpdateProc;     // before the item is redrawn from its variable
  ItemProc DrawProc;
  Rect ItemRect;             // local window coordinates
  int32_t ToolTip;           // number in the help file, 0 none
  int16_t Pane;              // 0 = shown in every pane
  int16_t Group;
  int16_t HighlightStart;    // first text position drawn in the highlight colour; < 0 none
  int16_t HighlightEnd;
  int16_t OwnedPane;         // a pane rider: the pane it shows
  int16_t OwnedGroup;
  uint8_t AccessLevel;       // required for the item to be enabled
  bool TempHidden;           // hidden without changing Visible
};

// ---- the dialog record ----------------------------------------------------------------------------

struct DialogRecord {
  char Signature[8];         // "DIAL" and four NULs while the window exists
  int16_t Version;           // layout version, checked against the layout file
  int16_t ItemCount;
  int16_t DefaultEditItem;   // Enter executes it, TAB searches from it; 0 none
  int16_t HighestKeyItem;    // the command-key search runs from it down to 1
  bool Open;                 // window, terminal and clip exist; linked into the chain
  bool Drawable;             // shown and not iconized; items are drawn only then
  bool CommandKeysActive;
  bool Configurable;         // the user may move, size and configure items
  bool Storable;             // the layout may be stored in a layout file
  bool Iconized;             // shrunk to its title bar
  bool Shown;
  bool Zoomable;
  bool ModalDone;
  bool ModalAborted;
  bool StaysInFront;
  bool InFront;
  bool Active;               // activate ran and deactivate has not
  bool HiddenWithAll;        // hidden by the hide-all command, to be shown again
  bool NeedsUpdate;          // drawing waits to be flushed to the screen
  uint8_t WindowStyle;       // 1, 2 document without grow box, 3 plain box, else zoomable
  GraphWindow GraphWin;      // the window's root viewport
  qm::platform::Window* MacWindow;
  qm::platform::Region* ClipRgn;  // saved clip while item text is drawn
  TerminalRecord* Terminal;  // the event source of the window
  DialogRecord* Prev;        // chain links
  DialogRecord* Next;
  BufferHandle ItemHeap;     // "<ID name>DialBuffer"
  DialogItem** Items;        // count + 1 item addresses (the owner's vector); [0] the template
  DialogCallbacks Procs;
  MacroItem LastAction;      // the value before the last user change, and the last action
  WindowParameters WindowPlace;  // global content rectangle, font and size of the window
  WindowParameters IconPlace;    // the same for the iconized window
  char IDName[80];           // the name macros, the batch channel, help and layouts use
  char WindowName[80];       // the name given at creation
  int16_t ActivePane;        // 0 = all items regardless of pane
};

// ---- module state -----------------------------------------------------------------------------

// The current dialog: its window is the current port and item procedures address its items;
// the chain head when there is none.
extern DialogRecord* DialogPtr_ModDialog;
extern int32_t LastSelectedItem_ModDialog;   // 0 after the dialog came to the front
extern uint8_t LastSelectionMode_ModDialog;
extern bool RecordingActive_ModDialog;       // a macro is being recorded
extern bool WriteAllDialogs_ModDialog;       // every layout is written ("WriteAllDialogs.On")
extern bool AbortAction_ModDialog;           // ends every mouse-tracking loop while TRUE
extern uint32_t MouseDoubleTime_2;           // ticks until which a mouse-down is a double click

void Body_ModDialog();
void InitModule_ModDialog();

// ---- item predicates --------------------------------------------------------------------------

bool IsVisible_ModDialog(DialogRecord* dialog, int32_t item);
bool IsEnabled_50(DialogRecord* dialog, int32_t item);
bool IsExecutable_51(DialogRecord* dialog, int32_t item);
// The event triple is the item's command key and the item may be executed.
bool CommandKeyMatches_ModDialog(DialogRecord* dialog, int32_t item, KeyCode key,
                                 uint8_t character, ModifierSet modifiers);
// Compares one of the item's two keys with the event.
bool CommandCharMatches_52(DialogRecord* dialog, int32_t item, uint8_t character,
                           ModifierSet modifiers, KeyCode itemKey, char itemChar);

// ---- the item being executed --------------------------------------------------------------------

uint8_t GetSelectionMode_ModDialog();
int32_t GetActiveItem_ModDialog(DialogRecord* dialog);  // 0 unless dialog is the current one
void GetActiveKey_ModDialog(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
bool SelectingFromList_ModDialog();
ModifierSet KeyDown_ModDialog();

// With the dialog current (its port set, the current-item state saved and restored).
void ForOneDo_ModDialog(DialogRecord* dialog, int32_t item, ItemFlagProc procedure, bool flag);
void ForAllDo_ModDialog(DialogRecord* dialog, ItemFlagProc procedure, bool flag);

// ---- lifecycle ------------------------------------------------------------------------------------

// Turns the described dialog into a window (or, for an open one, re-runs fill, layout and
// list). style: 1, 2 document window without grow box, 3 plain box, else zoomable.
bool Initialize_ModDialog(DialogRecord* dialog, uint8_t style, DialogProc fill, DialogProc list,
                          bool loadLayout, bool closeBox, bool inFront, bool visible,
                          bool staysInFront, const char* windowName, int high);
template <std::size_t N>
bool Initialize_ModDialog(DialogRecord* dialog, uint8_t style, DialogProc fill, DialogProc list,
                          bool loadLayout, bool closeBox, bool inFront, bool visible,
                          bool staysInFront, const char (&windowName)[N]) {
  return Initialize_ModDialog(dialog, style, fill, list, loadLayout, closeBox, inFront, visible,
                              staysInFront, windowName, int(N) - 1);
}
void Shutdown_ModDialog(DialogRecord* dialog);
// combine: copies source without blanks, colons, semicolons and underscores; FALSE when empty.
// Otherwise: TRUE when source has no blank and no quote; destination untouched.
bool MakeDialogName_ModDialog(char* destination, int high, const char* source, int sourceHigh,
                              bool combine);
void SetProcs_ModDialog(DialogRecord* dialog, ItemBoolProc help, ItemProc resize,
                        DialogProc activate, DialogProc deactivate, KeyProc beforeEvent,
                        KeyProc notProcessed, KeyProc afterEvent, DialogProc prepareUpdate,
                        ItemBoolProc close, ItemBoolProc broadcast, ItemBoolProc executeCheck);

// Redraw.
void Update_ModDialog(DialogRecord* dialog);
void UpdateItem_ModDialog(DialogRecord* dialog, int32_t item);
// The item's update procedure runs and its text shows its variable as its drawing would show it
// (a number, a list's chosen entry), also while the item is not drawn: its window hidden or its
// pane not shown. For whoever reads an item's value as text.
void UpdateItemText_ModDialog(DialogRecord* dialog, int32_t item);
void UpdateValues_ModDialog(DialogRecord* dialog);
void ForceUpdate_ModDialog(DialogRecord* dialog);

// ---- painting of items ---------------------------------------------------------------------------
// Each operation on one item does nothing for a dialog that cannot be drawn or an item outside
// 1 .. ItemCount; the per-item steps (the numbered ones) work on the current dialog.

// Fills an item's erase area (the rectangle with the margins its kind draws outside it).
void PaintItem_ModDialog(DialogRecord* dialog, int32_t item, RGBColor colour);
// Erases a visible item with the dialog's background; its flags stay as they are.
void HideItem_ModDialog(DialogRecord* dialog, int32_t item);
// Erases a visible item with its own background.
void ClearItem_ModDialog(DialogRecord* dialog, int32_t item);
// Inverts a visible item's highlight once; a second call restores it.
void InvertItem_ModDialog(DialogRecord* dialog, int32_t item);
// The highlight of a button-like item (kinds 1 .. 5) of the current dialog.
void SetInverted_56(int32_t item, bool on);
// Draws an item's background and text: font, colours, justification, several lines, the
// coloured highlight range, the greying of a disabled item and its highlight on top.
// horizontalOffset is the width taken by a mark left of the text.
void DrawNewText_ModDialog(int32_t item, int32_t horizontalOffset);
// Whether text, drawn as DrawNewText_ModDialog draws the item's text, fits the item whole.
bool TextFits_ModDialog(int32_t item, const std::string& text, int32_t horizontalOffset);
// The port's text colours for an item: white text on the colour, or black text on the colour
// (on white when the item is the default edit item and the colour is dark).
void SetTextColor_61(int32_t item, RGBColor colour, bool whiteText);
// With the current dialog's port set: the pane frame of a pane rider.
void DrawFrameRect_53(int32_t item);
void DoEraseItem_58(int32_t item);
void DoHideItem_60(int32_t item, bool flag);
void DoClearItem_59(int32_t item, bool flag);
void DoInvertItem_55(int32_t item);

// Runs the user event filter with the dialog current (when it is open); the event may be
// changed or consumed. fromMainLoop is FALSE for the passes of polls and popups.
void GlobalEventFilter_ModDialog(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                                 uint8_t& character, ModifierSet& modifiers, bool fromMainLoop);

// Front, show, hide, iconize.
bool BringToFront_ModDialog(DialogRecord* dialog);
void Show_ModDialog(DialogRecord* dialog);
void Hide_ModDialog(DialogRecord* dialog);
void Iconize_ModDialog(DialogRecord* dialog);
void Unpack_ModDialog(DialogRecord* dialog);
void SetPackState_ModDialog(DialogRecord* dialog);
void Clear_ModDialog(DialogRecord* dialog);
bool FrontDialog_ModDialog(DialogRecord*& dialog);
bool IsFrontOnly_ModDialog();
void SetTitle_ModDialog(DialogRecord* dialog, const char* title, int high);
template <std::size_t N> void SetTitle_ModDialog(DialogRecord* dialog, const char (&title)[N]) {
  SetTitle_ModDialog(dialog, title, int(N) - 1);
}

// Placement, in screen pixels (SetWindowPos takes layout units; 0 or less keeps a coordinate).
void GetWindowPos_ModDialog(DialogRecord* dialog, int32_t& top, int32_t& left, int32_t& height,
                            int32_t& width);
void SetWindowPos_ModDialog(DialogRecord* dialog, int32_t top, int32_t left, int32_t height,
                            int32_t width);
bool PointVisible_ModDialog(DialogRecord* dialog, qm::platform::Point global,
                            qm::platform::Point& local);
bool ItemFullyVisible_ModDialog(DialogRecord* dialog, int32_t item);

void SetActivePane_ModDialog(DialogRecord* dialog, int32_t item);
bool Close_ModDialog(DialogRecord* dialog);
// Calls every open dialog's broadcast callback, newest first; TRUE when one of them ended the
// walk by returning FALSE.
bool DoBroadcast_ModDialog(int32_t message);
// Writes the layout file "<layout folder><name>.dia" while all layouts are being written.
void StoreAndAlert_ModDialog(DialogRecord* dialog, const char* name, int high);
template <std::size_t N> void StoreAndAlert_ModDialog(DialogRecord* dialog, const char (&name)[N]) {
  StoreAndAlert_ModDialog(dialog, name, int(N) - 1);
}

// ---- events --------------------------------------------------------------------------------------
// Key codes of the events a dialog handles besides characters (2) and Enter (17): ',' help,
// '0' mouse down, '1' double click, '2' triple click, '3' mouse still down, '4' deactivate,
// '5' activate, '6' update, '7' click into a back window, '8' moved, ':' resized, ';' show,
// '<' close box, '=' menu selection, '>' suspend (character 0) or resume (1).

// Handles one event routed to the dialog: window events, clicks on items, TAB and Enter, and
// command keys (looked for in this dialog, then in the other open dialogs, newest first).
// updateOthers redraws a window that is not this dialog's. TRUE when the event was used.
bool Process_ModDialog(DialogRecord* dialog, KeyCode key, uint8_t character, ModifierSet modifiers,
                       DialogProc updateOthers);
// The one path by which a click, a key or a macro changes an item of the current dialog and runs
// its execute procedure; point is the click in local coordinates, or 0. FALSE when nothing ran.
bool ExecuteItem_71(int32_t item, KeyCode key, uint8_t character, ModifierSet modifiers,
                    bool noDrag, bool audit, qm::platform::Point point);
// The toggle of a button-like item (for a multi-check the box under point) and its execution.
void DoExecuteItem_72(bool toggle, qm::platform::Point point, int32_t item);
// Waits out the double-click time for a second click on the current dialog; TRUE when one came
// (any other event is left for the next read). modifiers: those of the events read.
bool DoubleClick_73(ModifierSet& modifiers);
// Follows the mouse on a clicked item until the button is released; TRUE when the click counts.
bool TrackControl_74(int32_t item);
// A click into the current dialog; configure: option and command clicks move, size and
// configure items.
bool MouseSelection_75(ModifierSet modifiers, bool configure, bool doubleClick,
                       DialogProc updateOthers);
bool ScanForCommandChar_76(KeyCode key, uint8_t character, ModifierSet modifiers);
// TAB: edits the next executable drag or edit item after the default edit item.
void ScanForNextEditItem_77();
// Edits a text or numeric item of the current dialog in place and executes it when accepted.
void EditText_ModDialog(int32_t item);
// Runs an item's execute procedure from the program, as a finished selection.
void Execute_ModDialog(DialogRecord* dialog, int32_t item);

// ---- dragging values and items -------------------------------------------------------------------

// Drags values of the current dialog until the button is released: the vertical mouse axis
// changes vItem, the horizontal one hItem (0 none); item is the item clicked.
void DragMenu_62(int32_t item, int32_t hItem, int32_t vItem);
// Applies a mouse movement of delta pixels to an item's value; accumulator counts the pixels of
// this drag (0 at its start).
void IncrementItemValue_57(int32_t item, int32_t& accumulator, int32_t delta);
// Moves or (from the square at its bottom-right corner) resizes an item of the current dialog
// with the mouse; withContents moves the items inside it along.
void DragItem_70(int32_t item, qm::platform::Point point, bool withContents);
// Follows an item's new place: its boxes or pane, the resize callback, its item windows.
void SetNewItemSize_69(int32_t item, int32_t dx, int32_t dy);

// ---- recorded actions and undo -------------------------------------------------------------------

// The item's current value and the event being processed into macroItem (relative: the change
// since the dialog's last action).
void StoreItemValue_ModDialog(DialogRecord* dialog, int32_t item, MacroItem& macroItem,
                              bool relative);
// Replays one recorded action: a menu selection (-2), an unprocessed key (-1), a command key
// assignment or a value for an item; execute FALSE sets the value without running anything.
void PlaybackItem_ModDialog(DialogRecord* dialog, const MacroItem& macroItem, bool execute);
// Replays actions in order, up to the first with item number 0.
void Playback_ModDialog(DialogRecord* dialog, const MacroItem* macroItems, int high);
// Undoes the last user change of an item without running its execute procedure.
void RestoreLastValue_ModDialog(DialogRecord* dialog);

namespace qm::dialog {

// The item record of dialog and item, nullptr for a closed or undescribed dialog or an item
// outside 1 .. ItemCount (0 .. ItemCount with template TRUE).
DialogItem* ItemOf(DialogRecord* dialog, int32_t item, bool templateToo = false);
// The bound Boolean of an item (FALSE without a bound variable).
bool BoundBoolean(const DialogItem* item);
void SetBoundBoolean(DialogItem* item, bool value);
// A fixed string's text (up to its first NUL or its highest index).
std::string Text(const char* s, int high);
template <std::size_t N> std::string Text(const char (&s)[N]) { return Text(s, int(N) - 1); }
// One console line.
void ConsoleLine(const std::string& line);
// Item geometry and colours in the drawing port's terms.
qm::platform::Rect PortRect(const Rect& r);
qm::platform::Color16 PortColor(const RGBColor& c);
// The rectangle grown by d pixels on every side (shrunk for negative d).
Rect Grown(const Rect& r, int d);
// Redraws an open dialog; clearAll erases the window first whatever its background.
void Redraw(DialogRecord* dialog, bool clearAll);

// TRUE while a window's close callback is only asked whether the window may be left (Escape
// in the main loop): its hiding is held back and the window stays where it is.
extern bool AskingToClose;
// Asks the dialog's close callback in that way; TRUE without a callback.
bool MayClose(DialogRecord* dialog);

}  // namespace qm::dialog
