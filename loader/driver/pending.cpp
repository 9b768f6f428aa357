// Placeholders for the units not built yet. Each names the issue that
// deletes it. Set-up steps answer "nothing to do"; operations refuse.
#include <stdio.h>

#include "loader/driver/units.h"

namespace loader {

namespace {

// An operation that does not exist yet ends the run, reported once here.
int32_t NotBuilt(CDataLoader& l, const char* operation) {
  if (l.m_RunFlags.load() & kRunInterrupt) return 12;
  l.PrintMessage(true, 114);
  l.PrintMessage(true, 112, std::string(operation) + " is not built yet");
  l.m_nReportedStatus = 114;
  return 114;
}

}  // namespace

// L2i deletes: partitioning from the settings or the server.
int32_t ReadPartitionSettings(CDataLoader&, bool* defined) {
  *defined = false;
  return 0;
}
int32_t GetPartInfoDCL(CDataLoader&) { return 0; }
void PrintPartInfo(CDataLoader&) {}

// L2i deletes: the partitioned KVFIMPORT.
int32_t KvfImportPartitioned(CDataLoader& l) { return NotBuilt(l, "The partitioned KVFIMPORT"); }

}  // namespace loader
