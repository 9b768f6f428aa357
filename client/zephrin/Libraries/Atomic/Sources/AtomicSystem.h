// The system layer: clock, process end, environment values, the system's
// description, and commands run with their output read back.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic {

class String;

class System {
 public:
  // Seconds since 1970-01-01 00:00 UTC.
  static int64_t CurrentTime();
  // CurrentTime x 1000 plus the milliseconds of a second reading of the clock.
  static int64_t CurrentTimeMillis();
  [[noreturn]] static void Exit(int code);
  // The Unicode system (true).
  static bool IsWindowsNT() { return true; }
  static bool Is64Bit() { return true; }
  // The variable's value, or null when it is missing or empty; never raises
  // (bytes that are not UTF-8 are kept one unit each).
  static String* GetEnv(const String* name);
  // "CP65001": ANSI is UTF-8.
  static String* GetCodePageName();
  // "Linux".
  static String* GetOSName();
  // "<major>.<minor>.<patch> Service Pack 0.0" of the kernel release.
  static String* GetOSVersion();
  // "Linux 6.1.0 Service Pack 0.0 (E64) CP65001".
  static String* GetSystemDescription();
  // "/bin/sh -c " and the command line, in a new Allocate block with room
  // for 24 more units; freed with Atomic::Free.
  static char16_t* WithShell(const String* commandLine);
  // Starts the command (through /bin/sh -c when shell, else split at blanks
  // with double quotes grouping, found on PATH) with the caller's standard
  // input and its output and error into a pipe, whose read end is the
  // stream returned. IOException "CreatePipe" or Exception "CreateProcess"
  // (errno) when it cannot start; nothing stays open then.
  static IO::InputStream* OpenProcessOutput(const String* commandLine, bool shell);
  // As OpenProcessOutput, all the output read and the child waited for:
  // null when it wrote nothing, else its bytes and four zero bytes (freed
  // with Atomic::Free); count receives the bytes written.
  static uint8_t* RunAndCapture(const String* commandLine, uint32_t* count, bool shell);
};

}  // namespace Atomic
