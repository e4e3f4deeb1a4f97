#include "WindowSwitch.h"

#include <cstring>

#include "Strings.h"

namespace {

constexpr int32_t kTargets = 32;
char names[kTargets][32];

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

}  // namespace

// stub: until WindowSwitch is built
void InitModule_WindowSwitch() {
  std::memset(names, 0, sizeof names);
}

// stub: until WindowSwitch is built
void ChangeItemText_WindowSwitch(int32_t i, const char* text) {
  if (i < 0 || i >= kTargets || text == nullptr) return;
  Assign_Strings(names[i], text, int(std::strlen(text)));
}

// stub: until WindowSwitch is built
void AppendTarget_WindowSwitch(int32_t i, char* text, int high) {
  if (i < 0 || i >= kTargets || text == nullptr || high < 0) return;
  Concat_Strings(text, high, names[i], int(strnlen(names[i], sizeof names[i])) - 1);
}

// stub: until WindowSwitch is built
uint8_t StringToTarget_WindowSwitch(const char* name) {
  if (name == nullptr) return 0;
  for (int32_t i = 0; i < kTargets; ++i) {
    const char* a = names[i];
    size_t k = 0;
    while (k < sizeof names[i] && a[k] != '\0' && name[k] != '\0' && Upper(a[k]) == Upper(name[k]))
      ++k;
    const bool endA = k == sizeof names[i] || a[k] == '\0';
    if (endA && name[k] == '\0' && k > 0) return uint8_t(i);
  }
  return 0;
}

// stub: until WindowSwitch is built
void CreateMenuList_WindowSwitch(DialogRecord*, int32_t) {}
// stub: until WindowSwitch is built
void ListSwitch_WindowSwitch(int32_t) {}
