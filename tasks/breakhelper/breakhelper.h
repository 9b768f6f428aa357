// The loader break helper: runs one command line as its child and stops it
// with the console's Ctrl-Break (SIGQUIT, the loader's orderly stop) when
// its parent sets an inheritable event.
//
// The parent's side: BreakEventCreate makes the event (an eventfd, not
// signalled, manual reset: it stays set until reset). The parent starts
// "corvloadbreakhelper <handle> <pieces...>" handing the event on (as
// descriptor 3 with CChildProcess::Start's inherit list, so <handle> is 3)
// with its pipe as standard output and error, sets the event to stop the
// load, learns the end from the helper's end and the loader's exit code
// from the helper's.
//
// The helper makes itself a process group (its own "console"), so the
// Ctrl-Break reaches the helper, the child and the child's children only.
#pragma once

#include <string>

// The parent's event. -1 (errno kept) when it cannot be made.
int BreakEventCreate();
bool BreakEventSet(int handle);
bool BreakEventReset(int handle);
bool BreakEventIsSet(int handle);

// The exit code of a failed start, besides the child's own codes; a POSIX
// parent sees its low 8 bits (231).
constexpr int kBreakHelperStartFailed = 999;
constexpr unsigned kBreakHelperStartFailedExit = kBreakHelperStartFailed & 0xFF;
// The rebuilt command line's buffer: 10,239 characters and the terminator.
constexpr int kBreakHelperLineSize = 10240;

// The command line rebuilt from the pieces: each piece as it stands, in
// double quotes when it holds a blank, each followed by one blank. False
// when it would not fit the buffer.
bool BreakHelperRebuild(int count, const char* const* pieces, std::string* line);
// A decimal number as the C library reads one: leading blanks, a sign,
// digits up to the first non-digit; 0 when there are none.
int BreakHelperReadHandle(const char* text);
// The whole program: argv as main receives it; answers the exit code.
int BreakHelperMain(int argc, char** argv);
