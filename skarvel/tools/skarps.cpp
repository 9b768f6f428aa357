// skarps: the service-manager processes of this user's process list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "skarvel/startupproc.h"
#include "skarvel/tools/toolframe.h"

int skarps_main(int, char**) {
  ToolUnbuffered();
  std::printf("%8s %5s %-15s %-14s %s\n", "PID", "PORT", "DBNAME", "DB_VERSION", "INI_SECTION");
  char sections[16][128];
  if (!StartupListSections(sections)) return 0;
  for (const char* section : sections) {
    if (!section[0]) continue;
    StartupInfo* info = StartupGetInfo(section);
    if (!info) continue;
    const uint32_t mode = static_cast<uint32_t>(info->Version);
    std::printf("%8i %5i %-15s %7i.%-6i %s\n", info->Pid, info->Port, info->DatabaseName,
                static_cast<int16_t>(mode >> 16), static_cast<int>(mode & 0xFFFF), info->Section);
    std::free(info);
  }
  return 0;
}
