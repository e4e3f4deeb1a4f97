// app/login/Login.h
// The login layer: who is logged in, where the user's data live, which rights the user has and
// whether the audited laboratory mode is on. This program runs the open form: nobody has to log
// in, the user has every right, every check passes and nothing is audited. The user name and
// the data folder come from the settings.
#pragma once
#include <cstddef>
#include <cstdint>

struct FileHandle;

void Body_Login();

// Installs the check run before every menu command; FALSE would end the program before the
// configuration is loaded.
bool InitialLogin_Login();

// The logged-in user's name: the setting Username.
void GetUsername_Login(char* name, int high);
// The folder part of the setting DataFile. FALSE (after the alert "No data file path found!")
// when it has no folder longer than one character.
bool GetDataPath_Login(char* path, int high);
template <std::size_t N> bool GetDataPath_Login(char (&path)[N]) {
  return GetDataPath_Login(path, int(N) - 1);
}

// Access: the open form answers FALSE to each.
bool IsGLP_Login();
bool IsAdmin_Login();
bool IsQMAdmin_Login();
bool IsReadOnly_Login();  // TRUE would open files and configuration read-only
bool IsLocked_Login();    // TRUE while the inactivity lock holds the program

// TRUE: a loaded vavar-generator tree is accepted.
bool CheckPgf_Login();
// Protocol files: the checksum line added to a protocol file after its last line (the file is
// open for writing), and the test of a protocol file that was read (TRUE: it is accepted).
void AddCRC_Login(FileHandle& file);
bool CheckProtocolCRC_Login(const char* path, int high);

void AddMenu_Login();
void SetFunctionAccess_Login();

// The batch login: never succeeds in the open form. The password is not kept anywhere.
bool Login_Login(const char* user, int userHigh, const char* password, int passwordHigh);
void Logout_Login();

void StartInactivityTimer_Login();
void UpdateInactivityTimer_Login();
void CheckForInactivity_Login();

// Data files and their audit trail.
bool SetEncryption_Login(const char* fileName, int high, bool encrypt);
bool OpeningDataFile_Login(const char* fileName, int high);  // TRUE: the file may be opened
void DataFileOpened_Login();
// Sets length to 0 and extension to "": no audit record goes into the bundle. TRUE; FALSE
// would abort storing the trees.
bool AppendAuditFile_Login(const char* dataFileName, int high, FileHandle& file, int32_t position,
                           int32_t& length, char* extension, int extensionHigh);
void DeleteAuditFile_Login(const char* dataFileName, int high);
void CloseAuditFile_Login();
// FALSE: nothing was written to an audit trail (the caller writes to the console instead).
bool WriteToAudit_Login(const char* text, int high);
bool WriteItemToAudit_Login(const char* source, int sourceHigh, const char* text, int high);

void InitModules_Login();
void Shutdown_Login();
