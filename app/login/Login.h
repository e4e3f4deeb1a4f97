// app/login/Login.h
// The login layer: who is logged in and what they may do.
#pragma once

struct FileHandle;

// TRUE when the logged-in user may only read files and configuration.
bool IsReadOnly_Login();
// TRUE when the program runs in good-laboratory-practice mode.
bool IsGLP_Login();

// The logged-in user's name (empty when nobody is logged in).
void GetUsername_Login(char* name, int high);
// The folder for data files of the logged-in user; FALSE when it has none.
bool GetDataPath_Login(char* path, int high);
bool IsQMAdmin_Login();
bool IsAdmin_Login();

// Protocol files: the checksum line added to a protocol file after its last line (the file is
// open for writing), and the test of a protocol file that was read (TRUE: it is accepted).
void AddCRC_Login(FileHandle& file);
bool CheckProtocolCRC_Login(const char* path, int high);
