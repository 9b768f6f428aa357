/*
 * Puts a recording function in front of the statement grammar during static initialisation. Each
 * run of that function appends its entry to one process-wide record, lets a test's callback act or
 * raise, and then goes on to the real grammar.
 */
#include "server/jastrel/ddl/sysdb/testing/neighbours.h"

#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/prs/grammar.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

SysDbNeighbours& sysDbNeighbours() {
  static SysDbNeighbours n;
  return n;
}

namespace {

void called(envblock* env, std::string what) {
  SysDbNeighbours& n = sysDbNeighbours();
  // The entry is stored before onCall runs, so a callback that counts the entries in calls already
  // finds the current one among them.
  n.calls.push_back(what);
  if (n.onCall) n.onCall(env, what);
}

// Every parse of the real ParseSQL reports here before the statement grammar runs.
int64_t recordingGrammar(envblock* env, parsecb* pcb) {
  called(env, "parse");
  return prsStatementGrammar(env, pcb);
}
[[maybe_unused]] const bool kParseHooked = (prsSetGrammar(recordingGrammar), true);

}  // namespace

