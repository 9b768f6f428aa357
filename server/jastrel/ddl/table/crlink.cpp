// Remote connections and remote tables: CREATE and DROP CONNECTION, CREATE
// TABLE ... WITH CONNECTION, the tree of a nested remote statement and the
// remote type mapping; how the copy threads of dimension tables and domains
// start (the dimension tables are crdimension.cpp's).
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

constexpr int64_t kCascade = 2051;
constexpr int64_t qBlobInsert = 2, qConnectionId = 500, qConnectionInsert = 510, qConnectionDelete = 520, qRemoteTablesOf = 550, qRemoteTabInsert = 560, qDimensionsOf = 730, qViewDepInsert = 5640, qViewSemInsert = 5810;
constexpr int64_t kStoredPassword = 128, kServerNameMax = 31, kRemoteErrorMax = 1024;
constexpr XLONG kRemoteStatement = 679, kProjSlots = 9;
constexpr int32_t kNoQuery = -1;
// The analysis of a pass-through query: memory object sizes and flags.
constexpr int64_t kMobInitial = 147072, kMobGrowth = 36768, kAsBuilt = 4;
constexpr char kColumnExport[] = "SQLDC00 ";
constexpr int64_t kServerSession = 0x20000000;  // receipt bit of the server's own sessions

const char* text(int64_t slot) { return reinterpret_cast<const char*>(slot); }

[[noreturn]] void messageFail(envblock* env, const char* state, int64_t code, const char* message,
                              const char* shown) {
  diagAddCond(env, state, diagObjectTypes::Message, -1, nullptr, nullptr, -1, shown);
  raise(env, code, message);
}

// The name as stored: at most 128 characters, upper case.
std::string connectionName(const char* written) {
  std::string name(written ? written : "", written ? strnlen(written, kNameMax) : 0);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

bool connectionId(envblock* env, const std::string& name, int64_t* id) {
  return catRunQuery(env, qConnectionId, 1, varcharT | kNameMax, name.c_str(), 1, integerT, id, 8) != 0;
}

int64_t existingConnection(envblock* env, const std::string& name) {
  int64_t id = 0;
  if (!connectionId(env, name, &id))
    messageFail(env, SQLSTATE_NO_REMOTE_CONNECTION, -280, "Connection does not exist", name.c_str());
  return id;
}

// Connections hold remote credentials: their DDL is the DBA's.
void requireDba(envblock* env) {
  const userctrl* u = env->xactive;
  if (env->sysman || (u && u->supper == 1)) return;
  diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
  raise(env, -91, "privilege not found");
}

bool equalNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    const char x = static_cast<char>(*a >= 'a' && *a <= 'z' ? *a - 'a' + 'A' : *a);
    const char y = static_cast<char>(*b >= 'a' && *b <= 'z' ? *b - 'a' + 'A' : *b);
    if (x != y) return false;
    if (!x) return true;
  }
}

bool numeric(WdbDataType type) {
  switch (TypeType(type)) {
    case unsignedT: case smallintT: case integerT: case floatT: case double_floatT: case decimalT: return true;
    default: return false;
  }
}

// The column's domain under the NUMBER rule.
int64_t remoteDomain(envblock* env, const sqlda* da, int i, WdbDataType type) {
  if (memcmp(da->sqldaid, kColumnExport, 8) == 0 && numeric(type)) {
    const int entry = da->sqln + (sqlda_var(da, i)->sqlflags >> 3);
    const char* name = sqlda_var(da, entry)->sqlname;
    if (name && strncmp(name, "_NUMBER", 7) == 0) return static_cast<int64_t>(utlGetDomainId(env, decimalT));
  }
  return static_cast<int64_t>(utlGetDomainId(env, type));
}

void setLink(XLONG* node, XLONG word, const void* target) {
  node[word] = target ? static_cast<XLONG>(static_cast<const char*>(target) - reinterpret_cast<char*>(node)) : 0;
}

// One remote query on a connection: prepared, described, ended on every
// path; a failed call's text fetched and raised as "Q0200" after the frame.
struct RemoteQuery {
  EngApiCA ca{};
  int32_t qd = kNoQuery;
  int64_t failed = 0;  // the failed call's return code
  char error[kRemoteErrorMax] = {};

  explicit RemoteQuery(envblock* env, int64_t connId, int64_t* serverType) {
    *serverType = ddUp().rmtConnect(env, &ca, connId);
  }
  // The area, or null after a failed prepare.
  sqlda* prepareAndDescribe(envblock* env, const char* sql) {
    const int64_t rc = ddUp().EngApiPrepare(&ca, sql);
    if (rc < 0) {
      failed = rc;
      return nullptr;
    }
    qd = static_cast<int32_t>(rc);
    return ddUp().rmtDCDesc(env, &ca, qd);
  }
  void end() {
    if (qd == kNoQuery) return;
    const int64_t rc = ddUp().EngApiQend(&ca, qd);
    qd = kNoQuery;
    if (rc < 0 && !failed) failed = rc;
  }
  // The frame's finally part.
  void leave() {
    if (failed) x_dgeterr(&ca, failed, error);
    if (qd != kNoQuery) {
      ddUp().EngApiQend(&ca, qd);
      qd = kNoQuery;
    }
  }
  void raiseFailure(envblock* env) {
    if (!failed) return;
    error[kRemoteErrorMax - 1] = '\0';
    messageFail(env, SQLSTATE_REMOTE_FAILED, -355, error, error);
  }
};

}  // namespace

WdbDataType rmtConvertType(envblock* envptr, int64_t type, int64_t len) {
  switch (type) {
    case 1: return smallintT;
    case 2: return integerT;
    case 3: return double_floatT;
    case 4: return dateT;
    case 6: return characterT + static_cast<WdbDataType>(len);
    case 7: return timeT;
    case 8: return decimalT + static_cast<WdbDataType>(len & 0xFFFF);
    case 9: return varcharT + static_cast<WdbDataType>(len);
    case 11: return timestampT;
    case 15: return floatT;
    case 21: return unsignedT;
    default: break;
  }
  char message[64];
  if (type == 23)
    snprintf(message, sizeof message, "  remote datatype BLOB not supported");
  else
    snprintf(message, sizeof message, "  remote datatype %" PRId64 " not supported", type);
  diagAddCond(envptr, SQLSTATE_BAD_PICTURE, diagObjectTypes::Message, 0, nullptr, nullptr, -1, message);
  raise(envptr, -11, message);
}

void ddlBldRmtSelCol(envblock* envptr, const sqlda* pstDa, ddlColDesc* pstCurCol) {
  for (int i = 0; i < pstDa->sqln; i++) {
    const sqlvar* v = sqlda_var(pstDa, i);
    const WdbDataType type = rmtConvertType(envptr, v->sqltype, v->sqllen);
    ddlColDesc& c = pstCurCol[i];
    c = ddlColDesc{};
    c.pszColName = heapCopy(envptr, v->sqlname ? v->sqlname : "", kNameMax);
    c.lDomId = remoteDomain(envptr, pstDa, i, type);
    c.pszColType = heapCopy(envptr, gettypeinstr(envptr, type), kNameMax);
    setColumnType(envptr, type, &c);
    c.shColid = i + 1;
  }
}

void ddlBldRmtProjList(envblock* envptr, MOB Mob, const sqlda* pstDa, XLONG* pcQuery) {
  if (pstDa->sqln <= 0)
    messageFail(envptr, SQLSTATE_REMOTE_FAILED, -355, "A nested remote statement does not produce a result set.\n",
                "A nested remote statement does not produce a result set.\n");
  XLONG* last = nullptr;
  for (int i = 0; i < pstDa->sqln; i++) {
    const sqlvar* v = sqlda_var(pstDa, i);
    const WdbDataType type = rmtConvertType(envptr, v->sqltype, v->sqllen);
    const char* name = v->sqlname ? v->sqlname : "";
    const size_t n = strlen(name);
    const int64_t bytes = kProjSlots * 8 + static_cast<int64_t>(n) + 1;
    auto* p = static_cast<XLONG*>(mobAlloc(envptr, Mob, bytes));
    memset(p, 0, static_cast<size_t>(bytes));
    char* heading = reinterpret_cast<char*>(p + kProjSlots);
    memcpy(heading, name, n + 1);
    p[semPROJNODE_tag] = semTAG_PROJEXPR;
    setLink(p, semPROJNODE_rpszHeading, heading);
    p[semPROJNODE_type] = type;
    p[semPROJNODE_domain] = remoteDomain(envptr, pstDa, i, type);
    p[semPROJNODE_origtype] = type;
    if (last)
      setLink(last, semPROJNODE_next, p);
    else
      setLink(pcQuery, semQUERY_rpProj, p);
    last = p;
  }
  pcQuery[semQUERY_nProjFields] = pstDa->sqln;
}

void ddlRequireConnectionUse(envblock* envptr, const char* pszConnName) {
  // The session's own rights: the analysis runs in system mode and checks
  // privileges after it, but the other server is reached during it.
  const userctrl* u = envptr->xactive;
  if (envptr->secuoff || (u && (u->supper == 1 || (u->receipt & kServerSession)))) return;
  diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
              connectionName(pszConnName).c_str());
  raise(envptr, -91, "privilege not found");
}

char* semBuildRemoteTree(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt) {
  ddlRequireConnectionUse(envptr, pszConnName);
  auto* q = static_cast<XLONG*>(mobAlloc(envptr, Mob, semQUERY_Size * 8));
  memset(q, 0, semQUERY_Size * 8);
  q[semQUERY_tag] = kRemoteStatement;
  const size_t n = strlen(pszStmt);
  auto* copy = static_cast<char*>(mobAlloc(envptr, Mob, static_cast<int64_t>(n) + 1));
  memcpy(copy, pszStmt, n + 1);
  setLink(q, semQUERY_pszText, copy);
  const int64_t id = existingConnection(envptr, connectionName(pszConnName));
  q[semQUERY_subjectLocId] = id;
  int64_t serverType = 0;
  RemoteQuery rq(envptr, id, &serverType);
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        sqlda* da = rq.prepareAndDescribe(envptr, copy);
        if (!da) return;
        ddlBldRmtProjList(envptr, Mob, da, q);
        rq.end();
      },
      excNoHandler, [&](excStatus_t&) { rq.leave(); });
  rq.raiseFailure(envptr);
  return reinterpret_cast<char*>(q);
}

int64_t ddlCreateConnect(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crlink");
  requireDba(envptr);
  const std::string name = connectionName(text(root[1]));
  const char* server = text(root[2]);
  const char* database = text(root[3]);
  const auto* auth = reinterpret_cast<const int64_t*>(root[4]);

  char own[kServerNameMax + 1];
  snprintf(own, sizeof own, "%s", x_startup.sconfig.servename);
  if (server && equalNoCase(server, own))
    messageFail(envptr, SQLSTATE_REMOTE_CONNECTION_TO_ITSELF, -355, "connection is local", name.c_str());
  int64_t existing = 0;
  if (connectionId(envptr, name, &existing))
    messageFail(envptr, SQLSTATE_CONNECTION_EXISTS, -18, "Unique constraint violated", name.c_str());

  const char* user = auth ? text(auth[0]) : "";
  const char* password = auth && auth[1] ? text(auth[1]) : "";
  uint8_t stamp[12] = {};
  xgetcurts(stamp);
  char stored[kStoredPassword + 1];
  // No copy of the enciphered bytes outlives the statement.
  struct Wipe {
    char* p;
    ~Wipe() { explicit_bzero(p, kStoredPassword + 1); }
  } wipe{stored};
  ddUp().XSecEncryptPassword(envptr, password, stored, stamp);
  int64_t id = utlCorObid(envptr, "CONNECTIONS", "SYSTEM");
  CapBlobData* blob = utlCapBlob(envptr, stored, kStoredPassword);
  const auto len = [](const char* s) { return static_cast<WdbDataType>(s ? strnlen(s, kNameMax) : 0); };
  return catRunQuery(envptr, qConnectionInsert, 7, varcharT | kNameMax, name.c_str(), integerT, &id, 8,
                     varcharT | len(server), server ? server : "", varcharT | len(database), database ? database : "",
                     varcharT | len(user), user ? user : "", binaryT, blob, timestampT, stamp);
}

int64_t ddlDropConnect(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crlink");
  requireDba(envptr);
  const std::string name = connectionName(text(root[1]));
  int64_t id = existingConnection(envptr, name);
  if (root[2] == kCascade) messageFail(envptr, SQLSTATE_NOT_SUPPORTED, -64, "CASCADE not yet supported", name.c_str());
  int64_t user = 0;
  if (catRunQuery(envptr, qRemoteTablesOf, 1, integerT, &id, 8, 1, integerT, &user, 8) != 0 ||
      catRunQuery(envptr, qDimensionsOf, 1, integerT, &id, 8, 1, integerT, &user, 8) != 0)
    messageFail(envptr, SQLSTATE_REMOTE_CONNECTION_IN_USE, -397, "Dependent objects exist", name.c_str());
  byId(envptr, qConnectionDelete, id);
  return 1;
}

void rmtBuildView(envblock* envptr, semTreeInfo* pstSemanticTree, int64_t Obid) {
  int64_t view = Obid;
  const auto* q = reinterpret_cast<const XLONG*>(pstSemanticTree->pcRoot);
  for (const XLONG* t = linked(q, semQUERY_rpFrom); t; t = linked(t, semTABLE_next)) {
    int64_t object = t[semTABLE_obid];
    catRunQuery(envptr, qViewDepInsert, 2, integerT, &view, 8, integerT, &object, 8);
  }
  MOB mob = pstSemanticTree->Mob;
  semSwizzleTree(envptr, pstSemanticTree->pcRoot, mob);
  int64_t size = mobVirtualSize(mob);
  auto* bytes = static_cast<char*>(mobCompact(envptr, mob, 0));
  int64_t blobId = utlCorObid(envptr, "BLOBS", "SYSTEM");
  CapBlobData blob{size, bytes};
  catRunQuery(envptr, qBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
  catRunQuery(envptr, qViewSemInsert, 3, integerT, &view, 8, integerT, &blobId, 8, integerT, &size, 8);
}

int64_t ddlCreateRemote(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crlink");
  ddlRequireConnectionUse(envptr, text(root[2]));
  const std::string name = connectionName(text(root[2]));
  const int64_t id = existingConnection(envptr, name);
  int64_t serverType = 0;
  RemoteQuery rq(envptr, id, &serverType);

  const auto* remote = reinterpret_cast<const int64_t*>(root[3]);
  // Upper case as a local table's names are stored, so that the other
  // server's own table is the one named.
  const char* remoteSchema = remote && remote[1] ? StringUpper(heapCopy(envptr, text(remote[1]), kNameMax)) : "";
  const char* remoteName = remote ? StringUpper(heapCopy(envptr, text(remote[0]), kNameMax)) : "";
  std::string sql;
  semTreeInfo tree{};
  MOB mob = nullptr;
  if (remote) {
    sql = "SELECT * FROM " + (remote[1] ? xQuote(remoteSchema, '"') + "." : std::string()) + xQuote(remoteName, '"');
  } else {
    mob = mobInstantiate(envptr, kMobInitial, kMobGrowth, x_CallHeap);
    semTreeInfo parse{};
    parse.pcRoot = reinterpret_cast<char*>(root[4]);
    tree.Mob = mob;
    tree.ePtrType = semRelativePtr;
    char* rendered = nullptr;
    excStatus_t st;
    excTry(
        envptr->exceptions, st,
        [&] {
          tree.pcRoot = reinterpret_cast<char*>(
              semBuildIntermediateTree(envptr, &parse, kAsBuilt, nullptr, &tree, nullptr));
          semFedInfo fed{serverType, id, -1, -1};
          rendered = semBuildSqlStr(envptr, reinterpret_cast<XLONG*>(tree.pcRoot), &fed, false);
        },
        excNoHandler,
        [&](excStatus_t& s) {
          if (s.peType) mobFree(envptr, mob, false);
        });
    if (!rendered) {
      mobFree(envptr, mob, false);
      static const char kText[] = "The syntax of this pass-through query is not yet supported.";
      messageFail(envptr, SQLSTATE_NOT_SUPPORTED, -64, kText, kText);
    }
    sql = rendered;
  }

  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        sqlda* da = rq.prepareAndDescribe(envptr, sql.c_str());
        if (!da) return;
        desc.shNcols = da->sqln;
        desc.pstColDesc = heapArray<ddlColDesc>(envptr, da->sqln);
        ddlBldRmtSelCol(envptr, da, desc.pstColDesc);
        rq.end();
        if (rq.failed) return;
        desc.cType = ddTABLE_REMOTE;
        ddlChkTabDef(envptr, root, &desc);
        for (int64_t i = 0; i < desc.shNcols; i++) desc.pstColDesc[i].pszSchemaName = desc.pszSchemaName;
        ddlChkProjNameRepetition(envptr, &desc);
        ddlInsertCatalog(envptr, &desc);
        int64_t table = desc.TableId, conn = id;
        const auto len = [](const char* s) { return static_cast<WdbDataType>(strnlen(s, kNameMax)); };
        catRunQuery(envptr, qRemoteTabInsert, 4, integerT, &table, 8, integerT, &conn, 8,
                    varcharT | len(remoteSchema), remote ? remoteSchema : "", varcharT | len(remoteName),
                    remote ? remoteName : "");
        if (mob) rmtBuildView(envptr, &tree, table);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (mob) mobFree(envptr, mob, false);
        rq.leave();
      });
  rq.raiseFailure(envptr);
  return 1;
}

// ---- Copy threads ----------------------------------------------------------------------------

namespace {

std::atomic<ddlThreadStartFn> threadStart{nullptr};

}  // namespace

void ddlSetThreadStart(ddlThreadStartFn fn) { threadStart.store(fn); }

ddlThreadStartFn ddlThreadStart() {
  const ddlThreadStartFn fn = threadStart.load();
  return fn ? fn : WdbNamedThreadBegin;
}
