// app/login/Login.cpp
#include "Login.h"

// stub: until Login is built
bool IsReadOnly_Login() { return false; }
