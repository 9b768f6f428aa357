// Log and trace lines of the manager.
#pragma once

// Writes one coded message ("O0002I text"): errors and texts without a
// code go to standard error as "<stamp> <message>"; a message whose seventh
// character is R (the mutex layer's) is written without the log lock. 0.
int LogWrite(const char* message);
// printf-style form of `LogWrite`.
int LogWriteF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One trace line when `level` shares a bit with `TraceLevel`. 0.
int LogTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the log (`openLog` 1) or the other files (0): 0, -1 when a file
// cannot be named or opened, -2 when corvane.ini or the section is missing.
int FilesOpen(int openLog);
// Closes every open file; later lines go to standard error.
void FilesClose();

// Entry and exit lines of a routine (trace levels 1 and 2).
#define TRACE_IN(...) LogTrace(1, __VA_ARGS__)
#define TRACE_OUT(...) LogTrace(2, __VA_ARGS__)
