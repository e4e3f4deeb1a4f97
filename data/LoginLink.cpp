#include "LoginLink.h"

#include "Alert.h"
#include "IOBase.h"
#include "SettingsRecord.h"
#include "Strings.h"

namespace qm {

void SettingsUsername(char* name, int high) {
  Assign_Strings(name, high, Settings_Setup.Username, int(sizeof Settings_Setup.Username) - 1);
}

bool SettingsDataPath(char* path, int high) {
  char folder[256];
  ExtractPath_IOBase(Settings_Setup.DataFile, int(sizeof Settings_Setup.DataFile) - 1, folder,
                     int(sizeof folder) - 1);
  Assign_Strings(path, high, folder, int(sizeof folder) - 1);
  if (Length_Strings(folder, int(sizeof folder) - 1) > 1) return true;
  OK_Alert("No data file path found!");
  return false;
}

namespace {

bool No() { return false; }
bool Yes() { return true; }
void NoChecksum(FileHandle&) {}
bool AnyProtocolFile(const char*, int) { return true; }
bool NoAudit(const char*, int) { return false; }
bool NoItemAudit(const char*, int, const char*, int) { return false; }
bool NoLogin(const char*, int, const char*, int) { return false; }
void NoLogout() {}

constexpr LoginHooks kDefaults{
    .username = SettingsUsername,
    .dataPath = SettingsDataPath,
    .isGLP = No,
    .isAdmin = No,
    .isQMAdmin = No,
    .isReadOnly = No,
    .checkPgf = Yes,
    .addCRC = NoChecksum,
    .checkProtocolCRC = AnyProtocolFile,
    .writeToAudit = NoAudit,
    .writeItemToAudit = NoItemAudit,
    .login = NoLogin,
    .logout = NoLogout,
};

}  // namespace

LoginHooks Login = kDefaults;

void ResetLogin() { Login = kDefaults; }

}  // namespace qm
