/*
 * Keeps the replaceable check on file places; its default answers with an empty sentence, which
 * permits.
 */
#include "FilePlaceLink.h"

namespace qm {

namespace {
std::string NothingRefused(std::string_view, const FileWriter&) {
  return std::string();
}
constexpr FilePlaceHooks kDefaults{.refusal = NothingRefused};
}  // namespace

FilePlaceHooks FilePlace = kDefaults;

void ResetFilePlace() { FilePlace = kDefaults; }

}  // namespace qm
