// app/login/Login.h
// The login layer: who is logged in and what they may do.
#pragma once

// TRUE when the logged-in user may only read files and configuration.
bool IsReadOnly_Login();

// The logged-in user's name (empty when nobody is logged in).
void GetUsername_Login(char* name, int high);
// The folder for data files of the logged-in user; FALSE when it has none.
bool GetDataPath_Login(char* path, int high);
bool IsQMAdmin_Login();
bool IsAdmin_Login();
