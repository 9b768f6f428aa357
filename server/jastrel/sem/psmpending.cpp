// Placeholders of routine body analysis, each named after the issue that
// builds the real check and deletes it here.
#include "server/jastrel/sem/semexprint.h"
#include "server/jastrel/sem/semroutine.h"

// Q9c: blocks, loops, conditionals, assignments, declarations, cursors and
// calls; conditions, handlers and diagnostics.
void semChkRoutineStmt(envblock* envptr, SemanHdr*, semTreeInfo*, semEXTNode_t**, semDiagVar**, XLONG*, bool) {
  semBareError(envptr, -213, "no case for this in semBldSemanChunk");
}
