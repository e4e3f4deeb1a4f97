// Program entry: keeps the arguments, builds the command line and runs the program.
#include "Startup.h"

int main(int argc, char** argv, char** env) { return qm::RunProgram(argc, argv, env); }
