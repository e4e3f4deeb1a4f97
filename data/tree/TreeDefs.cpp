/*
 * Initialises the pulsed, stimulus, amplifier and marker modules in a fixed order, once per run.
 */
#include "TreeDefs.h"

#include "AmplTree.h"
#include "AmplTreeFile.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Stim.h"

void Body_TreeDefs() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a nested call from one of them returns instead of recursing.
  done = true;
  InitModule_Pulsed();
  InitModule_PulsedFile();
  InitModule_Stim();
  InitModule_AmplTree();
  InitModule_AmplTreeFile();
  InitModule_MarkerBase();
  InitModule_MarkerFile();
}
