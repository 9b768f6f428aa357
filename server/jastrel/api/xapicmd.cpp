// A command text on a named connection, and the routine that runs one text
// on one member's remote session (shared with the partitioned commands).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "server/comm/memres/memres.h"
#include "server/jastrel/api/partition.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kRemoteCommandTag = 2078;
constexpr int64_t kQueryConnectionByName = 500;
constexpr size_t kName = 128;
constexpr int64_t kLastQueryId = 9999;
constexpr int64_t kQueryEnded = 10090;
constexpr int64_t kRemoteShutdown = 10040;
constexpr int64_t kShutdown = 10000;

}  // namespace

void* mthreadPartitionCmd(void* pvInfo) {
  auto* p = static_cast<partition_cmd_info*>(pvInfo);
  p->ThreadRet = EngApiCommand(&p->stCA, p->pcSqlStr);
  if (p->ThreadRet < 0)
    x_dgeterr(&p->stCA, p->ThreadRet, p->acSqlErrMsg);
  else
    p->Rows = static_cast<uint64_t>(p->stCA.lRowCount);
  return nullptr;
}

int64_t rmtExecCommand(envblock* env, CHUNK Chunkmgr) {
  const char* base = nullptr;
  const int64_t* node = prsStatementRoot(env, Chunkmgr, &base);
  XASSERT(node[0] == kRemoteCommandTag);
  const char* text = prsLinkAt(base, node[1]);
  char name[kName + 1];
  const size_t n = strnlen(prsLinkAt(base, node[2]), kName);
  for (size_t i = 0; i < n; i++) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(prsLinkAt(base, node[2])[i])));
  name[n] = '\0';
  trim(name);

  int64_t connId = 0;
  if (catRunQuery(env, kQueryConnectionByName, 1, characterT | static_cast<int64_t>(strlen(name)), name, 1,
                  integerT, &connId, 8) == 0) {
    diagAddCond(env, "62400", diagObjectTypes::Message, -1, nullptr, nullptr, -1, name);
    excRaiseError(env, -280, "Connection does not exist");
  }

  partition_cmd_info p{};
  p.ConnId = connId;
  rmtConnect(env, &p.stCA, connId);
  // The statement's own text, only read: the record owns none here.
  p.pcSqlStr = const_cast<char*>(text);
  mthreadPartitionCmd(&p);
  p.pcSqlStr = nullptr;
  if (p.acSqlErrMsg[0]) {
    diagAddCond(env, "Q0200", diagObjectTypes::Message, -1, nullptr, nullptr, -1, p.acSqlErrMsg);
    excRaiseError(env, -169, p.acSqlErrMsg);
  }
  env->rows = static_cast<uint64_t>(p.stCA.lRowCount);
  if (p.ThreadRet >= 0 && p.ThreadRet <= kLastQueryId) {
    EngApiQend(&p.stCA, static_cast<int32_t>(p.ThreadRet));
    return kQueryEnded;
  }
  if (p.ThreadRet == kRemoteShutdown) return kShutdown;
  return p.ThreadRet;
}
