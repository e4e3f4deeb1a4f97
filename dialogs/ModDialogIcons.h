#pragma once
// The draw procedures of the item kinds and the marks other modules combine into their own:
// frames, drop shadows, button outlines, boxes, radio buttons, multi-check rows and their
// labels, pane riders and pane outlines, outline arrows, the error mark and command-key labels.
// Each is called with the item number while its dialog is the current dialog and the dialog's
// window is the current port, in local coordinates; none changes the item's value. Colours and
// pen are given back as they were.
#include <cstdint>
#include <string>

// Frames.
void SimpleFrame_ModDialogIcons(int32_t item);      // one pixel, around the rectangle grown by 1
void DrawDropShadow_ModDialogIcons(int32_t item);   // frame with a shadow below and right

// Item kinds.
void DropShadow_ModDialogIcons(int32_t item);
void TextOnly_ModDialogIcons(int32_t item);
void FrameText_ModDialogIcons(int32_t item);
void FrameButton_ModDialogIcons(int32_t item);
void FrameDefaultButton_ModDialogIcons(int32_t item);  // with the thick outline 4 pixels out
// Number items (framed numbers and drag fields) are drawn whole: a number the field cannot
// hold is shown with fewer digits, its exponent or prefix kept, or as "***".
void FrameNumber_ModDialogIcons(int32_t item);
void DrawDragItem_ModDialogIcons(int32_t item);
// The text a number item is drawn with (its own text keeps the whole number).
std::string NumberShown_ModDialogIcons(int32_t item);
void DrawListItem_ModDialogIcons(int32_t item);
void DrawFramedListItem_ModDialogIcons(int32_t item);
void DrawWindowItem_ModDialogIcons(int32_t item);
void CheckBox_ModDialogIcons(int32_t item);
void RadioButton_ModDialogIcons(int32_t item);
void MultiCheck_ModDialogIcons(int32_t item);
// A row of digits over the boxes of a multi-check item of the same geometry.
void MultiCheckLabel_ModDialogIcons(int32_t item);
void DrawPaneRider_ModDialogIcons(int32_t item);
// The outline of a selected pane rider's pane.
void DrawPaneRect_ModDialogIcons(int32_t item);

// Outline figures centred in the item's rectangle: large when the rectangle is at least 18
// pixels wide and high, else small.
void ArrowLeft_ModDialogIcons(int32_t item);
void ArrowRight_ModDialogIcons(int32_t item);
void ArrowUp_ModDialogIcons(int32_t item);
void ArrowDown_ModDialogIcons(int32_t item);
void ArrowLeftRight_ModDialogIcons(int32_t item);
void ArrowUpDown_ModDialogIcons(int32_t item);
void ArrowHCenter_ModDialogIcons(int32_t item);
void ArrowVCenter_ModDialogIcons(int32_t item);
void ShowIcon_ModDialogIcons(int32_t item);  // a triangle pointing down
void HideIcon_ModDialogIcons(int32_t item);  // a triangle pointing right

// The error mark: a letter E on the item's (or, while its Boolean is TRUE, the alternate)
// colour. Sets the dialog's port itself.
void ErrorIcon_ModDialogIcons(int32_t item);

// show TRUE lays the item's command-key label (two for a list with a second key) over the
// item; FALSE redraws an item that has a key. The item record is left exactly as it was.
void ShowCommandKey_ModDialogIcons(int32_t item, bool show);

// No drawing: the display text of a numeric item, or the selected entry of a list, into the
// item's text.
void GetDragText_ModDialogIcons(int32_t item);
void GetPopupText_ModDialogIcons(int32_t item);
