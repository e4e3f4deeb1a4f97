#pragma once
// Macro texts inside protocols: checks of the texts the editor and the macro import store.
#include <cstddef>

// TRUE when the macro text addresses an existing dialog item (always while a macro plays).
bool CheckMacroText_ProtMacros(const char* text, int high);
template <std::size_t N> bool CheckMacroText_ProtMacros(const char (&text)[N]) {
  return CheckMacroText_ProtMacros(text, int(N) - 1);
}
