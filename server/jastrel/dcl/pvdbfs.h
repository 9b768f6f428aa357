// The engine's snapshot calls in plain types: the engine's settings record
// shares its name with the SQL layer's, so one unit speaks to each.
#pragma once

#include <cstdint>

struct DclFsSettings {
  uint32_t mode, master, mtfs, mtfr, pathf, dio, deltmpf;
  const char* tfpath;
  const char* nfsLockPath;
};

int dclFsInit(const DclFsSettings& s);
// The refusal's result; the reason names file and field when the engine gave one.
int dclFsUseSnapshot(const char* dbname, uint32_t major, uint32_t minor);
const char* dclFsRefusal();
// Packed as major << 16 | minor.
uint32_t dclFsGetVersion();
// The new update file's major and minor numbers; false when none was made.
bool dclFsCreateUpdf(uint32_t* major, uint32_t* minor);
int dclFsCommitUpdate(const char* dbname, const char* changefile, uint32_t* version, uint32_t setCurrent);
int dclFsApplyUpdate(const char* dbname, const char* changefile);
