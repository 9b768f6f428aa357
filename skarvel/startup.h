// The manager's entry, start-up sequence, accept loops, stop signal and
// orderly end.
#pragma once

struct StrMsg;

// The body of `main`: examines the command line and runs the chosen mode.
// Returns only the status of the modes that end normally (usage, help,
// install); a section's manager ends the process itself.
int SkarvelEntry(int argc, char** argv);

// The start-up sequence of one section's manager; never returns.
[[noreturn]] void SkarvelMain();

// One accept loop per `BindToAdapters` piece. 0, or -1 when a thread cannot
// be started.
int StartMaster();
// Accept loop over one adapter (argument: a heap copy of its text, freed by
// the loop).
void master_loop(void* adapter);
// Closes every accept loop's listening socket; the loops then end.
void StopMaster();
// Accept loops still running, and the port of the last listener bound and
// still open (0 when none is).
int MasterLoopsRunning();
int MasterListenerPort();
// Connects the agent of every configured node after the local one.
void AgentCheck();

// Blocks the signals the stop thread waits for (before any thread starts).
void StopSignalsBlock();
// The stop thread: SIGTERM or SIGINT sets `Exiting` and, once the table
// exists with a `StartTime`, moves `Status` to 9.
void StopEventThread(void*);

// The Windows-service side: "Install"/"UnInstall" with the arguments after
// the program name; the service (console 0) or the console start-up
// service "-D" (console 1): -1 when the process was not started as a
// service.
int ServiceInstallUninstall(int argc, char** argv);
int StartupServiceDispatch(int console);
// Function 15 of the start-up service: the named section started; the
// answer text replaces the request. 0.
int StartupStartSection(StrMsg* request);

// The usage text (the O0112E message).
extern const char kSkarvelUsage[];
