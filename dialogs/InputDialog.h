#pragma once
// Modal questions for one to four numbers at once, each bound to a variable of the caller.
// The fields show integers in decimal and reals in engineering notation; OK checks every field
// (the whole text one number, integers whole, 16-bit integers and 32-bit reals must fit) and
// stores the valid ones at once, a field left as shown keeps its value exactly, Cancel gives
// every variable its earlier contents back.
#include <cstddef>
#include <cstdint>

// The type of the variable behind a field.
enum InputValueType : uint8_t {
  kInputInteger = 0,   // int16_t
  kInputLongInt = 1,   // int32_t
  kInputReal = 2,      // float
  kInputLongReal = 3   // double
};

void InitModule_InputDialog();
// FALSE when the variable is missing or the user cancels.
bool One_InputDialog(const char* title, const char* prompt, void* value, InputValueType type);
bool Two_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                     const char* prompt2, void* value2, InputValueType type2);
bool Three_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                       const char* prompt2, void* value2, InputValueType type2,
                       const char* prompt3, void* value3, InputValueType type3);
bool Four_InputDialog(const char* title, const char* prompt1, void* value1, InputValueType type1,
                      const char* prompt2, void* value2, InputValueType type2,
                      const char* prompt3, void* value3, InputValueType type3,
                      const char* prompt4, void* value4, InputValueType type4);
