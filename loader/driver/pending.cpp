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

// L2h deletes: KVFIMPORT and KVFEXPORT.
int32_t KvfImport(CDataLoader& l) { return NotBuilt(l, "KVFIMPORT"); }
int32_t KvfExport(CDataLoader& l) { return NotBuilt(l, "KVFEXPORT"); }

// L2h deletes: the three-phase load of an IMPORT (-k).
int32_t ThreePhaseLoad(CDataLoader& l, ImportTable*, int64_t) { return NotBuilt(l, "The three-phase load (-k)"); }

}  // namespace loader
