// frame/ProgramEntry.h
// The entry points that the program built on the frame defines, as it defines main: the frame's
// start-up runs the program's module body and its definition (names, creator code, start
// procedure, the buffer pool's default sizes) before any buffer is made. app/Program defines
// both; the frame names no header of the program.
#pragma once

// The body that pulls in the program's module bodies.
void Body_Program();
// Called once by Initialize_MacEnv, after the base modules and before any buffer is made.
void Define_Program();
