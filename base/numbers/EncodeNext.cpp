#include "EncodeNext.h"

#include "EncodeUt.h"

bool Engineering_EncodeNext(const char* text, int high, int32_t& position,
                            double& value) {  // stub: until EncodeNext is built
  int length = 0;
  return NextReal_EncodeUt(text, high, position, length, true, value);
}
