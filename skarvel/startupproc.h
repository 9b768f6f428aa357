// One manager per section and the machine-wide process list.
//
// Named objects live in this user's private IPC folder (cosi's
// `CosiIpcDir`): the uniqueness mutex "SKARVEL_UNIQ_IDENT_<section>" and the
// list mutex "SKARVELMASTERINFOMUTEX_456" are cosi named mutexes; the master
// block is the file "SKARVELMASTERINFOMEM_456_V5" (16 entries of section and
// information-block name); each process's information block is the file
// "SkarvelInformation_PID_<pid>_UNIQ_<seconds>", held with a shared flock for
// the process's life. A block that a prober can lock exclusively (or that is
// gone) belongs to an ended process. Processes of another user or another
// CORVANE_IPCDIR never see each other.
//
// Named objects live in this user's private IPC folder (`CORVANE_IPCDIR`, or
// `/dev/shm/corvane-<uid>`, mode 0700; the folder's mode is the access rule).
// The uniqueness mutex "SKARVEL_UNIQ_IDENT_<section>" and the list mutex
// "SKARVELMASTERINFOMUTEX_456" are cosi named mutexes; the master block is the
// file "SKARVELMASTERINFOMEM_456_V5" (16 entries of 256 bytes: section, block
// name); each registered process writes its 272-byte information block
// "SkarvelInformation_PID_<pid>_UNIQ_<seconds>" (made under a temporary name,
// locked, renamed) and holds a shared flock on it for its life. A block that
// a prober can lock exclusively, or that is gone, belongs to an ended process:
// the next registration clears its entry and removes the file;
// `StartupGetInfo` only skips it. Managers of another user or another
// `CORVANE_IPCDIR` never see each other, so a service and the tools that read
// the list (the status tool `skarps` reads the same files) run under one
// account or share one `CORVANE_IPCDIR`. A second manager of a section exits
// 254 (O0110E) before touching the list; a port conflict (O0106E/O0107E,
// O0108E) or a full list (O0109E) exits 255.
#pragma once

#include <cstddef>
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

// The stored layouts (little-endian).
struct MasterEntry {
  char Section[128];
  char BlockName[128];
};
struct MasterBlock {
  MasterEntry Entries[16];
};
struct InfoBlock {
  int32_t Pid;
  char Section[128];
  int32_t Port;
  int32_t StartPort;
  char DatabaseName[128];
  int32_t Version;
};
static_assert(sizeof(MasterBlock) == 4096);
static_assert(sizeof(InfoBlock) == 272);
static_assert(offsetof(InfoBlock, Port) == 132 && offsetof(InfoBlock, StartPort) == 136);
static_assert(offsetof(InfoBlock, DatabaseName) == 140 && offsetof(InfoBlock, Version) == 268);

// A named block of this user's IPC folder: its descriptor, or -1 (`create`
// 0 and missing). `existed` tells whether it was there. A block that cannot
// be created logs O3005E and the O3017E hint and ends the process (1).
int SharedMemOpen(const char* name, size_t size, int create, int* existed);
// `size` bytes at the start of the block: size, or 0.
int SharedMemWrite(int handle, const void* source, size_t size);
int SharedMemRead(int handle, void* target, size_t size);

// 1 when this process now owns the section's uniqueness mutex, 0 when
// another process does or it cannot be created.
int UniqueIdentCheck(const char* section);
// The entry index (0..15, 0 also when the list cannot be had); -1 when the
// list cannot be locked or read. Ends the process (-1) on a port conflict
// (O0106E/O0107E, O0108E) or a full list (O0109E).
int StartupRegister(const char* section, uint16_t port, uint16_t startPort, const char* databaseName, int version);
// A heap record (free it with `free`) of the live process registered with
// that section, or null.
StartupInfo* StartupGetInfo(const char* section);
// The sections of the list's 16 entries in order, "" for a free entry and
// for one whose process has ended: 1, or 0 when there is no list.
int StartupListSections(char sections[16][128]);

// The port rule of a registration: whether this process (port, start port)
// collides with a registered one.
bool StartupPortsConflict(int port, int startPort, int theirPort, int theirStartPort);
// The name of this process's information block ("" before registering).
const char* StartupOwnBlockName();
// Closes the list, removes the own block and forgets the registration and
// the uniqueness mutex (tests; a process keeps them for its life).
void StartupReset();
