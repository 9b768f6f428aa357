// Creating the system database without going through the parser.
#include <cstring>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/sysdb/ddlsysdbint.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Fills a creation record from a folder and a name and hands it to ddlcreatdb. ddlCrtDbWoPrs has
// ddlInitModDatabaseInfo prepare the record, whose two text buffers come from sessionBuffer.
// Success is a plain return; running out of memory or a negative result from ddlcreatdb leaves
// through the caller's exception frame.
constexpr int64_t kPathSize = 130, kNameSize = 37;
constexpr int64_t kCreateFailed = -169;

bool tracingInfo() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled; }

// A session-heap buffer; running out names what it was for.
char* sessionBuffer(envblock* env, int64_t size, const char* what) {
  char* p = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { p = static_cast<char*>(hpAlloc(env, x_SessHeap, size)); },
      [&](excStatus_t& s) {
        // Only the exception is exchanged here; peType stays set, so the failure still goes on to
        // the caller.
        if (s.peType->eType == excMEMORY) s.peType = excMemory(env, x_SessHeap, static_cast<uint64_t>(size), what);
      },
      excNoFinally);
  return p;
}

}  // namespace

void ddlInitModDatabaseInfo(envblock* env, ModifyDatabaseInfo* info, const char* folder, const char* name) {
  info->pszDatabasePath = sessionBuffer(env, kPathSize, "ddlCrtDbWoPrs: Database path size");
  info->pszDatabaseName = sessionBuffer(env, kNameSize, "ddlCrtDbWoPrs: Database name size");
  // Both sizes count the terminator: at most 129 characters of the folder and 36 of the name are
  // kept, and anything longer is cut without an error.
  sysdb::copyCut(info->pszDatabasePath, folder, kPathSize - 1);
  sysdb::copyCut(info->pszDatabaseName, name, kNameSize - 1);
  info->DbId = -1;
  ddlInitModDbInfo(env, info);
}

void ddlCrtDbWoPrs(envblock* env, const char* folder, const char* name) {
  ModifyDatabaseInfo info{};
  ddlInitModDatabaseInfo(env, &info, folder, name);
  if (tracingInfo()) XTracePrintf(env, "Creating %s database \"%s\" in \"%s\" ...\n", "Corvane", name, folder);
  // Zero and positive results both count as success, and only then is the completion line traced.
  if (ddlcreatdb(env, &info) < 0) excJump(env->exceptions, excError(env, kCreateFailed, "ddlCrtDbWoPrs: ddlcreatdb"));
  if (tracingInfo()) XTracePrintf(env, "Completed creation of %s database \"%s\" in \"%s\"\n", "Corvane", name, folder);
}
