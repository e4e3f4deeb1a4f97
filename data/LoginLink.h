// data/LoginLink.h
// The login (app/login/Login) as the data files, the pools, the protocols and the amplifier
// ask it: who is logged in, where the user's data live, which rights the user has, the
// checksums of protocol files and the audit trail. The login installs its procedures when it
// initialises (InitModules_Login), so that the modules below app/ name none of its headers.
// Until then the program runs the open form: the user name and the data folder come from the
// settings, nobody is an administrator, nothing is read-only or audited, the laboratory mode
// is off and every loaded pool and protocol file is accepted.
#pragma once
#include <cstdint>

struct FileHandle;

namespace qm {

struct LoginHooks {
  void (*username)(char* name, int high);
  // The folder part of the setting DataFile; FALSE (after an alert) when there is none.
  bool (*dataPath)(char* path, int high);
  bool (*isGLP)();
  bool (*isAdmin)();
  bool (*isQMAdmin)();
  bool (*isReadOnly)();
  bool (*checkPgf)();  // TRUE: a loaded vavar-generator tree is accepted
  // The checksum line after a protocol file's last line, and the test of a file read.
  void (*addCRC)(FileHandle& file);
  bool (*checkProtocolCRC)(const char* path, int high);
  // FALSE: nothing was written to an audit trail (the caller writes to the console instead).
  bool (*writeToAudit)(const char* text, int high);
  bool (*writeItemToAudit)(const char* source, int sourceHigh, const char* text, int high);
  // The batch login and logout; the password is not kept anywhere.
  bool (*login)(const char* user, int userHigh, const char* password, int passwordHigh);
  void (*logout)();
};

extern LoginHooks Login;
// Puts every entry back to its default (tests).
void ResetLogin();

// The open form's readers, the defaults of `username` and `dataPath`; the login answers with
// them too while nobody has logged in by name.
void SettingsUsername(char* name, int high);
bool SettingsDataPath(char* path, int high);

}  // namespace qm
