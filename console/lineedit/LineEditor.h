#pragma once
// The one-line editor of dialog text fields and the keypad editor's prompt line.
// stub: until LineEditor is built (only the prompt line the keypad editor uses)
#include <cstdint>

#include "ANSIBase.h"

extern int32_t DisplayLength_LineEditor;
extern KeyCode LastKeyCode_LineEditor;
extern uint8_t LastKeyChar_LineEditor;
extern ModifierSet LastModifiers_LineEditor;

// Edits the text in place on the editor's prompt line; keys come through the editor's event
// source. The whole text is selected at the start; Return, Enter, other keys and mouse or
// window events end the input.
void ReadEditorString_LineEditor(char* text, int high);
