// The SHUTDOWN statement: what it records for the connection manager.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/dcl/dclint.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "common/protocol/engrequest.h"

// Lets only an administrator's SHUTDOWN through and stores its mode, change file and set-current
// flag in the thread's QueryValues and two globals; it stops nothing itself.
char* g_szKeepChange = nullptr;
int64_t g_bShutdownSetCurrent = 0;

namespace {
constexpr int64_t kShutdownTag = 2502;
constexpr size_t kKeepChangeSize = 256;
}  // namespace

void dclShutdown(envblock* envptr, memChunkSource* Chunkmgr) {
  if (!envptr->sysman) {
    diagAddCond(envptr, SQLSTATE_NOT_DBA, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
    excJump(envptr->exceptions, excError(envptr, -91, "user is not dba"));
  }
  const char* base = nullptr;
  const int64_t* node = prsStatementRoot(envptr, Chunkmgr, &base);
  XASSERT(node[0] == kShutdownTag);
  const int64_t mode = node[1], keep = node[2], name = node[3], setCurrent = node[4];
  char* change = nullptr;
  // KEEP CHANGE without a name yields an empty string, while null means it was not given. A name
  // over 255 characters is cut to fit.
  if (keep) {
    change = static_cast<char*>(std::calloc(1, kKeepChangeSize));
    if (!change) excJump(envptr->exceptions, excMemory(envptr, nullptr, kKeepChangeSize, "KEEP CHANGE"));
    if (name) snprintf(change, kKeepChangeSize, "%s", prsLinkAt(base, name));
  }
  QueryValues* q = envptr->pstThisThread ? envptr->pstThisThread->pstQueryValues : nullptr;
  if (q) {
    q->iInteger1 = static_cast<int32_t>(mode);
    q->pcString1 = change;
    q->lLong1 = 0;
  }
  g_bShutdownSetCurrent = setCurrent;
  // The global owns the buffer and pcString1 only borrows it, so the next SHUTDOWN's free ends
  // both.
  std::free(g_szKeepChange);
  g_szKeepChange = change;
}
