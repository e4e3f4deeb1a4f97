#include "ModDialogUt.h"
#include "MacEnv.h"
#include "ModDialogTools.h"

// stub: until ModDialogUt is built
void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height) {
  if (dialog == nullptr || !dialog->Open) return;
  Rect r{dialog->WindowPlace.top, dialog->WindowPlace.left, dialog->WindowPlace.bottom,
         dialog->WindowPlace.right};
  ScaleCoords_ModDialogTools(r, 1.0 / ScreenFactor_MacEnv);
  left = r.left;
  top = r.top;
  width = int16_t(r.right - r.left);
  height = int16_t(r.bottom - r.top);
}
