// app/login/Login.cpp
#include "Login.h"

#include "Alert.h"
#include "LoginLink.h"
#include "ModMenus.h"
#include "Strings.h"

namespace {

bool bodyDone = false;

// Every menu command may run.
bool BeforeMenu_29(MenuHandle, int16_t) { return true; }

}  // namespace

void Body_Login() {
  if (bodyDone) return;
  // Set before Body_Alert runs, so a call that led back here from there would return at once.
  bodyDone = true;
  Body_Alert();
}

bool InitialLogin_Login() {
  BeforeProc_ModMenus = BeforeMenu_29;
  return true;
}

void GetUsername_Login(char* name, int high) { qm::SettingsUsername(name, high); }

bool GetDataPath_Login(char* path, int high) { return qm::SettingsDataPath(path, high); }

// These five answers are constants: neither Login_Login nor Logout_Login changes them.
bool IsGLP_Login() { return false; }
bool IsAdmin_Login() { return false; }
bool IsQMAdmin_Login() { return false; }
bool IsReadOnly_Login() { return false; }
bool IsLocked_Login() { return false; }

bool CheckPgf_Login() { return true; }
// Writes no checksum line, and CheckProtocolCRC_Login accordingly accepts a file without one. The
// two belong together: a check that demanded the line would reject the files written here.
void AddCRC_Login(FileHandle&) {}
bool CheckProtocolCRC_Login(const char*, int) { return true; }

void AddMenu_Login() {}
void SetFunctionAccess_Login() {}

bool Login_Login(const char*, int, const char*, int) { return false; }
void Logout_Login() {}

void StartInactivityTimer_Login() {}
void UpdateInactivityTimer_Login() {}
void CheckForInactivity_Login() {}

bool SetEncryption_Login(const char*, int, bool) { return true; }
bool OpeningDataFile_Login(const char*, int) { return true; }
void DataFileOpened_Login() {}

bool AppendAuditFile_Login(const char*, int, FileHandle&, int32_t, int32_t& length, char* extension,
                           int extensionHigh) {
  // Both outputs are set although nothing is appended; otherwise the caller would go on with
  // whatever its variables held before.
  length = 0;
  Clear_Strings(extension, extensionHigh);
  return true;
}

void DeleteAuditFile_Login(const char*, int) {}
void CloseAuditFile_Login() {}
bool WriteToAudit_Login(const char*, int) { return false; }
bool WriteItemToAudit_Login(const char*, int, const char*, int) { return false; }

void InitModules_Login() {
  // The data files, the pools, the protocols and the amplifier ask the login through these.
  qm::Login = {.username = GetUsername_Login,
               .dataPath = GetDataPath_Login,
               .isGLP = IsGLP_Login,
               .isAdmin = IsAdmin_Login,
               .isQMAdmin = IsQMAdmin_Login,
               .isReadOnly = IsReadOnly_Login,
               .checkPgf = CheckPgf_Login,
               .addCRC = AddCRC_Login,
               .checkProtocolCRC = CheckProtocolCRC_Login,
               .writeToAudit = WriteToAudit_Login,
               .writeItemToAudit = WriteItemToAudit_Login,
               .login = Login_Login,
               .logout = Logout_Login};
}
void Shutdown_Login() {}
