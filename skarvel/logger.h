// Log, trace and statistics lines of the manager, and the file set that
// holds them (the log ".otl", trace ".otc", stat ".sta", cstat ".ost" and
// optimizer ".zer" files).
#pragma once

#include <cstddef>

// Writes one coded message ("O0002I text"). The sixth character I is
// information, W a warning, anything else (texts without a code too) an
// error; a seventh character R (the mutex layer's) writes without the log
// lock. Errors go to standard error as "<stamp> <message>"; with the log open
// every message goes there (stamp, then each further line behind
// "\t\t\t   --> ", CR LF each), else to standard error. Every message is
// copied to syslog (ident "skarvel") unless the section says EVENTLOG=FALSE.
// 0.
int LogWrite(const char* message);
int LogWriteF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One trace line "<ms> <thread> <text>" CR LF (at most 17,400 characters,
// one write, no lock) when the table exists, the trace file is open and
// `level` shares a bit with `TraceLevel`. 0.
int LogTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Holds the trace writers (those in flight finish first) while the trace
// descriptor is closed or replaced; the release lets them go on.
void LogTraceHold();
void LogTraceRelease();
// A detailed statistics line (DETAILED bit, stat file open) and an
// optimizer line (`OptimizeLog`, file open): "<stamp>,<text>" CR LF under
// `LogMutex`, cut at 131,000 and 33,000 characters.
void StatWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OptimizerWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line of a statistics file: the text (behind "<stamp>," when
// `stamped`) and CR LF, under `LogMutex` unless `lockHeld`. 0, or -1 when
// the write failed (a closed file, -1, is skipped: 0).
int LogFileLine(int fd, const char* text, int stamped, int lockHeld);
// "S0000I *** Log Startup ***".
void LogStartupLine();
// Reports the texts (up to the first null) to syslog with the type (1
// error, 2 warning, 4 information) and the category's prefix.
void EventReport(const char* source, int type, int category, int eventId, ...);

// The process-wide event category (0, 2 as the service, 2p+5 at position p
// of the process list) and the syslog switch.
extern int EventCategory;
extern int EventLogEnabled;

// The file of `key` in the manager section (else `DatabaseName`) with the
// extension, joined to the section's DATABASEPATH when not absolute; empty
// when it stays relative. `out` holds 256 characters.
void FileName(char* out, const char* key, const char* extension);
// Opens the log (`openLog` 1) or the other files (0): 0, -1 when a file
// cannot be named or opened, -2 when corvane.ini or the section is missing.
int FilesOpen(int openLog);
// Closes every open file; later lines go to standard error.
void FilesClose();

// Entry and exit lines of a routine (trace levels 1 and 2).
#define TRACE_IN(...) LogTrace(1, __VA_ARGS__)
#define TRACE_OUT(...) LogTrace(2, __VA_ARGS__)
