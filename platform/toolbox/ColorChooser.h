#pragma once
// The colour chooser: starts from a given colour and gives back the chosen RGB colour or a
// cancel. On a display it is the toolkit's colour dialog; in tests and batch runs the answer
// comes from the scripted responder (PromptKind::Color), and the transcript records the
// prompt, the starting colour and where the chooser was placed.
#include <cstdint>
#include <string>

#include "DrawTypes.h"

namespace qm::platform {

// Shows the chooser with its top-left corner at the global point; TRUE and colour replaced
// when the user accepts, FALSE and colour unchanged on cancel.
bool ChooseColor(const std::string& prompt, Point where, Color16& colour);

}  // namespace qm::platform
