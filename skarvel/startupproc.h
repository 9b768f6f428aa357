// One manager per section and the machine-wide process list.
#pragma once

#include <cstdint>

// The registered record of a running process.
struct StartupInfo {
  int Pid;
  char Section[128];
  uint16_t Port;
  uint16_t StartPort;
  int Version;
  char DatabaseName[128];
};

// 1 when this process now owns the section's uniqueness mutex, 0 when
// another process does or it cannot be created.
int UniqueIdentCheck(const char* section);
// The entry index (0..15, 0 also when the list cannot be had); -1 when the
// list cannot be locked or read. May end the process.
int StartupRegister(const char* section, uint16_t port, uint16_t startPort, const char* databaseName, int version);
// A heap record (free it with `free`) of the process registered with that
// section, or null.
StartupInfo* StartupGetInfo(const char* section);
