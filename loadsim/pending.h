// What the program calls of the parts not built yet (pending.cpp).
#pragma once

// The program's window: frame, views and dialogs, run until the user quits;
// the exit code.
int RunLoadSimulatorWindow(int argc, char** argv);
