// protocols/ProtMacros.h
// The protocol events that compute or move single numbers (Value, SetDAC) and play a macro line
// (Command); reading any dialog or menu item named by a macro item reference; times written
// hh:mm:ss; the "[ICON" expansion of series comments; and the editor's checks of such events.
//
// Value targets: ValueTarget 0..9 are user parameters 1..10 (their current value), 11..42 user
// values 1..32; every other target is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ProtTree.h"

// A value event: applies the operation to the target, shows the target and copies the result
// into the copy target. FALSE for an invalid target, a failed item reading or a failed copy.
bool ExecuteValueEvent_ProtMacros(ValueParams& params);
// A SetDAC event: computes the value from the channel's present output and sets the channel.
// FALSE (and nothing output) when an item reading fails.
bool ExecuteSetDacEvent_ProtMacros(SetDacParams& params);
// Plays the text as one macro line and waits until playback has ended. FALSE when the line is
// refused (" ## Error in Command text: " + text + " ## " as console alert line).
bool ExecuteMacroText_ProtMacros(const char* text, int high);
template <std::size_t N> bool ExecuteMacroText_ProtMacros(const char (&text)[N]) {
  return ExecuteMacroText_ProtMacros(text, int(N) - 1);
}
// Macro playback is active.
bool MacroRunning_ProtMacros();

// Reads the item named by the reference. Presets: value NaN, isNumber TRUE, text empty. A
// menu item reads as 1 when it is enabled and checked, else 0 (as text: its text, not a
// number). A dialog item gives its text always and, unless asText, its value by the type of
// its variable; a string variable is read as a time (when timeAllowed) or as a number with an
// SI prefix letter, else NaN and not a number. FALSE with the reason in message when the item
// is not found or of a kind that cannot be read.
bool GetItemValue_ProtMacros(const char* reference, int referenceHigh, bool asText,
                             bool timeAllowed, double& value, bool& isNumber, char* text,
                             int textHigh, char* message, int messageHigh);
// Reads "hh:mm:ss" (with an optional fraction ".f", ".ff" or ".fff") at position as seconds.
// The digits are not checked; a text that ends before the seconds holds no time.
bool TimeToValue_ProtMacros(const char* text, int high, int32_t position, double& seconds);
// Expands the first "[ICON reference]" of a series comment into the item's text. An empty
// comment leaves out untouched; a reference that cannot be read is reported and the comment is
// taken as it is.
void InterpretAndAssignComment_ProtMacros(const char* comment, int high, char* out, int outHigh);

// The editor's checks. CheckGetValue corrects an operand index out of range for the operation's
// family and tests the operand; CheckCopyValue tests the copy target by building its command
// for the value 0; both show their result in the editor's result line.
bool CheckGetValue_ProtMacros(ValueParams& params, char* message, int high);
bool CheckCopyValue_ProtMacros(ValueParams& params, char* message, int high);
// TRUE when the macro text addresses an existing dialog or menu item (always while a macro
// plays).
bool CheckMacroText_ProtMacros(const char* text, int high);
template <std::size_t N> bool CheckMacroText_ProtMacros(const char (&text)[N]) {
  return CheckMacroText_ProtMacros(text, int(N) - 1);
}
