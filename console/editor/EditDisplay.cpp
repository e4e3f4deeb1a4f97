#include "EditDisplay.h"

#include "BufferText.h"
#include "EditState.h"

void NewDisplay_EditDisplay() {
  // stub: until EditDisplay is built
}

void SetPosition_EditDisplay(int32_t firstLine, int32_t) {
  // stub: until EditDisplay is built
  const int32_t last = RecordCount_BufferText(EditBuffer_EditState) + 1 - WindowHeight_EditState;
  if (firstLine > last) firstLine = last;
  if (firstLine < 1) firstLine = 1;
  FirstLine_EditState = firstLine;
  Scrolled_EditState = true;
}

void Scroll_EditDisplay(uint8_t keyCode) {
  // stub: until EditDisplay is built
  const int32_t h = WindowHeight_EditState;
  const int32_t band = WindowBandSize_EditState;
  switch (keyCode) {
    case 3: SetPosition_EditDisplay(FirstLine_EditState - 1, 0); break;
    case 4: SetPosition_EditDisplay(FirstLine_EditState + 1, 0); break;
    case 42: SetPosition_EditDisplay(FirstLine_EditState + band - h, 0); break;
    case 43: SetPosition_EditDisplay(FirstLine_EditState + h - band, 0); break;
    default: break;
  }
}
