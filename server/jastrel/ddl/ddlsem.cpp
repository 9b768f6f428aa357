// The GRANT code's table of privilege bits, and the entry of the nested
// remote statement's builder.
#include "server/jastrel/ddl/ddlsem.h"

#include <atomic>

#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

int64_t ddlGetBitPrivFromTag(int64_t lTag) {
  switch (lTag) {
    case 273: case semTAG_QUERY: case semTAG_SELECT_INTO: return 0x10;
    case 283: case semTAG_INSERT: case semTAG_INSERT_SELECT: return 0x2;
    case 285: case semTAG_DELETE: return 0x4;
    case 288: case semTAG_UPDATE: return 0x8;
    case 406: return 0x20;
    case 483: return 0x40;
    case 661: return 0x100;
    case 801: return 0x80;
    case 1060: return 0x10000;
    case 2216: return 0x100000;
    case 2217: return 0x40000;
    case 2218: return 0x80000;
    case 2219: return 0x200000;
    case 2238: return 0x1;
    default: break;
  }
  XASSERT(!"a privilege tag without its bit");
  return -1;
}

namespace {

char* remoteTreeNotBuilt(envblock* envptr, MOB, const char*, const char*) {
  static const char kText[] = "remote statement table: not built yet";
  excRaiseState(envptr, SQLSTATE_NOT_SUPPORTED, -64, kText);
}

std::atomic<semRemoteTreeBuilder> builder{remoteTreeNotBuilt};

}  // namespace

char* semRemoteTree(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt) {
  return builder.load(std::memory_order_acquire)(envptr, Mob, pszConnName, pszStmt);
}

void semSetRemoteTreeBuilder(semRemoteTreeBuilder b) {
  builder.store(b ? b : remoteTreeNotBuilt, std::memory_order_release);
}
