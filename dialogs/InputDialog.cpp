#include "InputDialog.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "DialogUtils.h"
#include "Dialogs.h"
#include "Encode.h"
#include "ModDialogUt.h"
#include "Mouse.h"

namespace qp = qm::platform;

namespace {

constexpr int kMaxFields = 4;
// Item numbers of the input windows: OK, Cancel, the edit field of number n, the fourth prompt.
constexpr int16_t kOK = 1;
constexpr int16_t kCancel = 2;
constexpr int16_t FieldItem(int n) { return int16_t(4 + 2 * n); }   // 6, 8, 10, 12
constexpr int16_t PromptItem(int n) { return int16_t(3 + 2 * n); }  // 5, 7, 9, 11

qp::Dialog* Windows_1[kMaxFields] = {};

struct Field {
  const char* prompt;
  void* value;
  InputValueType type;
};

size_t SizeOf(InputValueType type) {
  switch (type) {
    case kInputInteger: return sizeof(int16_t);
    case kInputLongInt: return sizeof(int32_t);
    case kInputReal: return sizeof(float);
    default: return sizeof(double);
  }
}

std::string Shown(const Field& f) {
  char text[40] = {};
  switch (f.type) {
    case kInputInteger:
      Integer_Decode(*static_cast<int16_t*>(f.value), text, 0);
      break;
    case kInputLongInt:
      Integer_Decode(*static_cast<int32_t*>(f.value), text, 0);
      break;
    case kInputReal:
      Engineering_Decode(*static_cast<float*>(f.value), text, 10);
      break;
    default:
      Engineering_Decode(*static_cast<double*>(f.value), text, 10);
      break;
  }
  std::string s(text, strnlen(text, sizeof text));
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// Converts the field's text and stores it; FALSE when the whole text is no number of its type.
bool Take(const Field& f, const std::string& text) {
  double v = 0;
  if (f.type == kInputInteger || f.type == kInputLongInt) {
    // The whole text must be a whole number: the integer reader alone would stop at the first
    // character it cannot use, and "2.5", "1,5" or "12x" would pass as 2, 1 and 12.
    if (!qm::dialog::ReadWholeNumber(text.c_str(), int(text.size()) - 1, v)) return false;
    if (f.type == kInputInteger) {
      if (v < -32768 || v > 32767) return false;
      *static_cast<int16_t*>(f.value) = int16_t(v);
    } else {
      if (v < -2147483648.0 || v > 2147483647.0) return false;
      *static_cast<int32_t*>(f.value) = int32_t(v);
    }
    return true;
  }
  if (Engineering_Encode(text.c_str(), int(text.size()) - 1, v) != -1) return false;
  // The number reader also knows "INF" and "NAN", but every field of these dialogs is a
  // quantity (a time-out, an amplitude, an axis limit) that is used as it stands.
  if (!std::isfinite(v)) return false;
  if (f.type == kInputReal) {
    if (!(v >= -3.402823466385288e38 && v <= 3.402823466385288e38)) return false;
    *static_cast<float*>(f.value) = float(v);
  } else {
    *static_cast<double*>(f.value) = v;
  }
  return true;
}

bool Run(const char* title, Field* fields, int count) {
  if (count <= 0) return false;
  if (count > kMaxFields) count = kMaxFields;
  for (int i = 0; i < count; ++i)
    if (fields[i].value == nullptr) return false;

  const CursorShape savedCursor = GetCursorShape_Mouse();
  unsigned char saved[kMaxFields][8] = {};
  for (int i = 0; i < count; ++i) std::memcpy(saved[i], fields[i].value, SizeOf(fields[i].type));

  const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  qp::Dialog*& d = Windows_1[count - 1];
  if (d == nullptr) {
    qp::SetDialogParams(text(title), text(fields[0].prompt),
                        count > 1 ? text(fields[1].prompt) : " ",
                        count > 2 ? text(fields[2].prompt) : " ");
    d = qp::Dialog::create(int16_t(2009 + count));
    if (d == nullptr) return false;
  }
  // The window is reused: its title and prompts are set anew for every question.
  d->setTitle(text(title));
  std::string shown[kMaxFields];
  for (int i = 0; i < count; ++i) {
    shown[i] = Shown(fields[i]);
    d->setItemText(PromptItem(i + 1), text(fields[i].prompt));
    d->setItemText(FieldItem(i + 1), shown[i]);
  }
  SetItemProc_DialogUtils(d, kOK, OutlineButtonUPP_DialogUtils);
  d->selectText(FieldItem(1), 0, -1);
  d->show();
  SetArrowCursor_Mouse();

  bool result = false;
  for (;;) {
    const int16_t hit = d->modalStep(FilterUPP_DialogUtils);
    if (hit == kCancel) {
      for (int i = 0; i < count; ++i)
        std::memcpy(fields[i].value, saved[i], SizeOf(fields[i].type));
      break;
    }
    if (hit != kOK) continue;
    int bad = 0;
    for (int i = 0; i < count && bad == 0; ++i) {
      const std::string typed = d->itemText(FieldItem(i + 1));
      // A field left as shown keeps its value exactly: the text shows it rounded.
      if (typed == shown[i]) {
        std::memcpy(fields[i].value, saved[i], SizeOf(fields[i].type));
        continue;
      }
      if (!Take(fields[i], typed)) bad = i + 1;
    }
    if (bad == 0) {
      result = true;
      break;
    }
    d->selectText(FieldItem(bad), 0, -1);
    Beep_Alert();
  }
  d->hide();
  SetCursorShape_Mouse(savedCursor);
  qm::RecordQuestion(text(title), result ? "OK" : "Cancel", !result);
  return result;
}

}  // namespace

void InitModule_InputDialog() {
  for (qp::Dialog*& d : Windows_1) {
    if (d != nullptr) qp::Dialog::destroy(d);
    d = nullptr;
  }
}

bool One_InputDialog(const char* title, const char* prompt, void* value, InputValueType type) {
  Field f[] = {{prompt, value, type}};
  return Run(title, f, 1);
}

bool Two_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                     const char* prompt2, void* value2, InputValueType type2) {
  Field f[] = {{prompt1, value1, type1}, {prompt2, value2, type2}};
  return Run(title, f, 2);
}

bool Three_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                       const char* prompt2, void* value2, InputValueType type2,
                       const char* prompt3, void* value3, InputValueType type3) {
  Field f[] = {{prompt1, value1, type1}, {prompt2, value2, type2}, {prompt3, value3, type3}};
  return Run(title, f, 3);
}

bool Four_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                      const char* prompt2, void* value2, InputValueType type2,
                      const char* prompt3, void* value3, InputValueType type3,
                      const char* prompt4, void* value4, InputValueType type4) {
  Field f[] = {{prompt1, value1, type1},
               {prompt2, value2, type2},
               {prompt3, value3, type3},
               {prompt4, value4, type4}};
  return Run(title, f, 4);
}
