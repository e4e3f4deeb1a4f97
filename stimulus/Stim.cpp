#include "Stim.h"

// Memory sizes of root, stimulation, channel and segment.
int32_t RamSizes_Stim[Levels_Stim] = {1136, 178, 428, 72};

void InitModule_Stim() {}

namespace qm {
uint8_t StimChannelKind(void*) {
  // stub: until Stim is built
  return 0;
}
bool StimChannelInUse(void*) {
  // stub: until Stim is built
  return false;
}
uint8_t StimChannelLeakMode(void*) {
  // stub: until Stim is built
  return 0;
}
int32_t StimLeakCount(void*) {
  // stub: until Stim is built
  return 0;
}
int32_t StimChannelPhotoIndex(void*) {
  // stub: until Stim is built
  return 0;
}
int32_t StimChannelBit(void*) {
  // stub: until Stim is built
  return 0;
}
}  // namespace qm
