#include "Graphics.h"

// stub: until Graphics is built
RGBColor White_Graphics = {65535, 65535, 65535};
// stub: until Graphics is built
RGBColor Black_Graphics = {0, 0, 0};
// stub: until Graphics is built
RGBColor Red_Graphics = {65535, 0, 0};
// stub: until Graphics is built
RGBColor Green_Graphics = {0, 65535, 0};
// stub: until Graphics is built
RGBColor Blue_Graphics = {0, 0, 65535};
// stub: until Graphics is built
RGBColor Yellow_Graphics = {65535, 65535, 0};

// stub: until Graphics is built
int32_t Helvetica_Graphics = 21;
// stub: until Graphics is built
int32_t Courier_Graphics = 22;
// stub: until Graphics is built
int32_t Paladino_Graphics = 16;
