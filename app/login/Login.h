// app/login/Login.h
// The login layer: who is logged in and what they may do.
#pragma once

// TRUE when the logged-in user may only read files and configuration.
bool IsReadOnly_Login();
