#pragma once
// The draw procedures of the item kinds. Each is called with the item number while its dialog
// is the current dialog and the dialog's window is the current port, in local coordinates.
#include <cstdint>

void FrameButton_ModDialogIcons(int32_t item);
void FrameDefaultButton_ModDialogIcons(int32_t item);
void RadioButton_ModDialogIcons(int32_t item);
void CheckBox_ModDialogIcons(int32_t item);
void MultiCheck_ModDialogIcons(int32_t item);
void TextOnly_ModDialogIcons(int32_t item);
void FrameText_ModDialogIcons(int32_t item);
void FrameNumber_ModDialogIcons(int32_t item);
void DrawDragItem_ModDialogIcons(int32_t item);
void DropShadow_ModDialogIcons(int32_t item);
void DrawListItem_ModDialogIcons(int32_t item);
void DrawFramedListItem_ModDialogIcons(int32_t item);
void DrawWindowItem_ModDialogIcons(int32_t item);
void DrawPaneRider_ModDialogIcons(int32_t item);
// The outline of a selected pane rider's pane.
void DrawPaneRect_ModDialogIcons(int32_t item);
