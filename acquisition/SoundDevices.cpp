#include "SoundDevices.h"

#include "Alert.h"
#include "ModSound.h"
#include "TermIO.h"

namespace {

int32_t installedKind = 0;

// The silent device: starting succeeds without a sound.
bool NoSoundStart_7(double, double) { return true; }
void NoSoundOff_8() {}
bool NoSoundIsOn_9() { return false; }

void InstallSilent() {
  Redirect_ModSound(NoSoundStart_7, NoSoundOff_8, NoSoundIsOn_9);
  installedKind = 0;
}

}  // namespace

bool Install_SoundDevices(int32_t kind) {
  Off_ModSound();
  switch (kind) {
    case 0:
      InstallSilent();
      return true;
    case 1:
      OK_Alert("No system sound for CARBON !");
      InstallSilent();
      return false;
    case 2:
      WriteAlertLine_TermIO("Selvo tone device not available: sound output is silent.");
      InstallSilent();
      return false;
    case 3:
      WriteAlertLine_TermIO("Tarvix tone output not available: sound output is silent.");
      InstallSilent();
      return false;
    default:
      OK_Alert("Unknown Sound Device specified!");
      InstallSilent();
      return false;
  }
}

namespace qm {
int32_t InstalledSoundDevice() { return installedKind; }
}  // namespace qm
