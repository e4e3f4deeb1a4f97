#pragma once
// The program definition: names, creator code, start procedure and the buffer pool's default
// sizes, and the body that pulls in the application's module bodies.

void Body_Program();
// Called once by Initialize_MacEnv, after the base modules and before any buffer is made.
void Define_Program();
