// A command text on a named connection, the routine that runs one text on
// one member's remote session, and the partitioned commands over every
// member of a partitioned table: one text per member, the remote ones on
// threads of their own, the local ones in order on the requesting thread.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/comm/memres/memres.h"
#include "server/jastrel/exec/qep/partition.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/corvane/corvane.h"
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
  p->ThreadRet = ddUp().EngApiCommand(&p->stCA, p->pcSqlStr);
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
  ddlRequireConnectionUse(env, prsLinkAt(base, node[2]));
  char name[kName + 1];
  const size_t n = strnlen(prsLinkAt(base, node[2]), kName);
  for (size_t i = 0; i < n; i++) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(prsLinkAt(base, node[2])[i])));
  name[n] = '\0';
  trim(name);

  int64_t connId = 0;
  if (catRunQuery(env, kQueryConnectionByName, 1, characterT | static_cast<int64_t>(strlen(name)), name, 1,
                  integerT, &connId, 8) == 0) {
    diagAddCond(env, SQLSTATE_NO_REMOTE_CONNECTION, diagObjectTypes::Message, -1, nullptr, nullptr, -1, name);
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
    diagAddCond(env, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, p.acSqlErrMsg);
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

// ---- Partitioned tables: the frame over every member ------------------------------

namespace {

constexpr int64_t qPartitionOfView = 5580, qViewOfPartition = 5587, qMemberCount = 5590, qMembers = 5595, qConnectionName = 506, qColumnOfStore = 1105, qKeyColumn = 5597;
constexpr uint64_t kMemberStack = 131072;
constexpr int64_t kFailed = -169, kNotStarted = -10, kNotSupported = -64;
constexpr int64_t kLocalServer = 1;
constexpr int64_t kHash = 2300, kRange = 2301;
constexpr XLONG kAggMax = 3, kAggMin = 4, kAggOneOf = 20;
constexpr int64_t kCheckMobInitial = 32767, kCheckMobGrowth = 8191;
constexpr int64_t kTraceInfo = 0x8000;
constexpr ARG kSavepointOnly = 194;  // a savepoint without a checkpoint

// A name between double quotes, inner quotes doubled.
std::string q(const std::string& name) { return xQuote(name, '"'); }
std::string q2(const std::string& schema, const std::string& name) { return q(schema) + "." + q(name); }
void appendQ2(std::string& out, const std::string& schema, const std::string& name) {
  xAppendQuoted(out, schema, '"');
  out += '.';
  xAppendQuoted(out, name, '"');
}

[[noreturn]] void refuseMessage(envblock* env, const char* sqlstate, int64_t objectId, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, objectId, nullptr, nullptr, -1, text);
  excRaiseError(env, code, text);
}

char* heapText(envblock* env, const std::string& s) {
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(s.size()) + 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

int64_t locationOf(envblock* env) { return env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0; }

// The member's local schema and name; false when the dictionary has none.
bool localNames(envblock* env, int64_t tableId, std::string* schema, std::string* name) {
  const int64_t key[2] = {tableId, locationOf(env)};
  ddTable* t = ddLookupTableById(env, key);
  if (!t) return false;
  *schema = t->pszSchema ? t->pszSchema : "";
  *name = t->pszName ? t->pszName : "";
  caUnpin(env, t, false);
  return !schema->empty() || !name->empty();
}

// The remote schema and name of a remote member's table; false when none.
bool remoteNames(envblock* env, int64_t tableId, std::string* schema, std::string* name) {
  const int64_t key[2] = {tableId, locationOf(env)};
  ddRemote* r = ddLookupRemoteById(env, key);
  if (!r) return false;
  *schema = r->pszRemoteSchema ? r->pszRemoteSchema : "";
  *name = r->pszRemoteName ? r->pszRemoteName : "";
  caUnpin(env, r, false);
  return !schema->empty() || !name->empty();
}

// A connection's name, read as 128 characters and trimmed.
std::string connectionName(envblock* env, int64_t connId) {
  char name[129] = {};
  int64_t id = connId;
  catRunQuery(env, qConnectionName, 1, integerT, &id, 8, 1, characterT | 128, name);
  name[128] = '\0';
  trim(name);
  return name;
}

// What one command puts into the frame.
struct PartitionFrame {
  const char* notStarted;  // "... Subordinate %d did not start"
  const char* error;       // the failure's message
  bool countsRows;         // create and drop count none
  bool drop;
  // A failure undoes the local members' changes (a savepoint taken before
  // the first local text); the remote members' stay in their sessions.
  bool savepoint;
  XLONG* check;  // non-null: CheckQueryFullyPartn on it once every text is built
  // The member's text on the call heap, given its position, record and
  // server type; null: the member runs nothing in the parallel phase.
  std::function<char*(int64_t, partition_cmd_info&, int64_t)> text;
  std::function<void()> afterTexts;  // when set: run once every text is built, before the check
  // After a run without failure: the members and the row total.
  std::function<void(std::vector<partition_cmd_info>&, uint64_t)> completion;
};

void joinStarted(std::vector<partition_cmd_info>& members) {
  for (partition_cmd_info& m : members)
    if (m.hThread) {
      WdbThreadWait(m.hThread);
      m.hThread = 0;
    }
}

// A local member's text. A session with a default partition makes every
// CREATE TABLE without LOCAL a dimension table copied to each connection;
// a member is a table of this database only, so the default is set aside
// while its text runs.
int64_t runMemberText(envblock* env, const char* text) {
  userctrl* u = env->xactive;
  const int64_t view = u ? u->PartnView : 0;
  if (u) u->PartnView = 0;
  const int64_t rc = CmdExec(env, text);
  if (u) u->PartnView = view;
  return rc;
}

// Steps 2 to 9 of every partitioned command over partition partition.
void runPartitionFrame(envblock* env, int64_t partition, const PartitionFrame& f) {
  int64_t count = 0, part = partition;
  catRunQuery(env, qMemberCount, 1, integerT, &part, 8, 1, integerT, &count, 8);
  std::vector<partition_cmd_info> members;
  if (count > 0) {
    members.reserve(static_cast<size_t>(count));
    int64_t table = 0, conn = 0;
    QUERYH h = catRunQueryMultRows(env, qMembers, 1, integerT, &part, 8, 2, integerT, &table, 8, integerT, &conn, 8);
    while (h && catGetNextRow(env, h)) {
      partition_cmd_info& m = members.emplace_back();
      memset(&m, 0, sizeof m);
      m.TableId = table;
      m.ConnId = conn;
    }
  }
  const int64_t n = static_cast<int64_t>(members.size());
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (int64_t i = 0; i < n; i++) {
          partition_cmd_info& m = members[static_cast<size_t>(i)];
          const int64_t server = m.ConnId == -1 ? kLocalServer : ddUp().rmtConnect(env, &m.stCA, m.ConnId);
          m.pcSqlStr = f.text(i, m, server);
        }
        if (f.afterTexts) f.afterTexts();
        if (f.check) CheckQueryFullyPartn(env, reinterpret_cast<char*>(f.check));

        int64_t result = 0;
        const ddlThreadStartFn start = ddlThreadStart();
        for (int64_t i = 0; i < n && result == 0; i++) {
          partition_cmd_info& m = members[static_cast<size_t>(i)];
          if (!m.pcSqlStr) continue;
          if (XTraced(1))
            XTracePrintf(env, "%2.2ld  Tab: %5ld  Conn: %ld\n    %s\n", static_cast<long>(i), static_cast<long>(m.TableId),
                         static_cast<long>(m.ConnId), m.pcSqlStr);
          if (m.ConnId == -1) continue;
          THREADHANDLE h = 0;
          if (start(&h, mthreadPartitionCmd, kMemberStack, nullptr, &m, "mthreadPartitionCmd") != COSI_OK || h == 0) {
            char text[160];
            snprintf(text, sizeof text, f.notStarted, static_cast<int>(i));
            diagAddCond(env, SQLSTATE_THREAD_NOT_STARTED, diagObjectTypes::Message, 0, nullptr, nullptr, 0, text);
            result = kNotStarted;
            break;
          }
          m.hThread = h;
        }

        uint64_t total = 0;
        bool localFailed = false;
        GID savepoint = 0;
        bool saved = false;
        if (result == 0 && f.savepoint) {
          userctrl* u = env->xactive;
          utlAttachCorvane(env);
          if (u && u->trncor == 0) al_rel_create_tran(env, 0, u->lIsoLevel);
          savepoint = al_rel_create_sp(env, kSavepointOnly);
          saved = true;
        }
        if (result == 0) {
          for (int64_t i = 0; i < n; i++) {
            partition_cmd_info& m = members[static_cast<size_t>(i)];
            std::string text;
            if (f.drop) {
              std::string schema, name;
              if (!localNames(env, m.TableId, &schema, &name)) {
                static const char kText[] = "A partitioned drop table name was not found.";
                diagAddCond(env, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
                localFailed = true;
                break;
              }
              text = "DROP TABLE " + q2(schema, name) + " CASCADE";
              if (XTraced(1)) XTracePrintf(env, "%2.2ld\n    %s\n", static_cast<long>(i), text.c_str());
            } else {
              if (m.ConnId != -1 || !m.pcSqlStr) continue;
              text = m.pcSqlStr;
            }
            const int64_t rc = runMemberText(env, text.c_str());
            if (rc < 0) {
              if (XTraced(1)) XTracePrintf(env, "%2.2ld  Ret: %ld\n", static_cast<long>(i), static_cast<long>(rc));
              localFailed = true;
              break;
            }
            if (f.countsRows) {
              total += env->rows;
              if (XTraced(1)) XTracePrintf(env, "%2.2ld  Rows: %ld\n", static_cast<long>(i), static_cast<long>(env->rows));
            }
          }
        }

        bool remoteFailed = false;
        for (int64_t i = 0; i < n; i++) {
          partition_cmd_info& m = members[static_cast<size_t>(i)];
          if (!m.hThread) continue;
          WdbThreadWait(m.hThread);
          m.hThread = 0;
          if (m.ThreadRet < 0) {
            if (!remoteFailed)
              diagAddCond(env, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                          m.acSqlErrMsg);
            remoteFailed = true;
            if (XTraced(1))
              XTracePrintf(env, "%2.2ld  Ret: %ld\n    %s\n", static_cast<long>(i), static_cast<long>(m.ThreadRet),
                           m.acSqlErrMsg);
            continue;
          }
          if (remoteFailed || !f.countsRows) continue;
          total += m.Rows;
          if (XTraced(1)) XTracePrintf(env, "%2.2ld  Rows: %ld\n", static_cast<long>(i), static_cast<long>(m.Rows));
        }

        if (f.drop && remoteFailed && result == 0) {
          // The local entries are gone; the members' own failure stays as "Q0200".
          if (xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & kTraceInfo)) XTracePrintf(env, "%s", f.error);
          return;
        }
        if (result < 0 || localFailed || remoteFailed) {
          if (saved) al_rel_rollback(env, savepoint);
          excRaiseError(env, kFailed, f.error);
        }
        f.completion(members, total);
      },
      excNoHandler,
      [&](excStatus_t&) {
        joinStarted(members);
        for (partition_cmd_info& m : members)
          if (m.pcSqlStr) {
            hpFree(env, x_CallHeap, m.pcSqlStr);
            m.pcSqlStr = nullptr;
          }
      });
}

// Runs a completion statement locally; its failure raises the command's error at once.
void runLocal(envblock* env, const std::string& text, const char* error) {
  if (CmdExec(env, text.c_str()) < 0) excRaiseError(env, kFailed, error);
}

// The partition view statement's member list and end: each local member
// by position, each remote one after its local link is made.
std::string memberList(envblock* env, std::vector<partition_cmd_info>& members, const std::string& schema,
                       const std::string& name, const char* error) {
  std::string list;
  for (size_t i = 0; i < members.size(); i++) {
    if (members[i].ConnId == -1) {
      list += " PARTITION " + q2(schema, name + "_" + std::to_string(i));
      continue;
    }
    const std::string conn = connectionName(env, members[i].ConnId);
    const std::string link =
        "CREATE TABLE " + q2(schema, name + "_" + conn) + " WITH CONNECTION " + q(conn) + " FOR " + q2(schema, name);
    if (XTraced(1)) XTracePrintf(env, "%2.2ld\n    %s\n", static_cast<long>(i), link.c_str());
    runLocal(env, link, error);
    list += " PARTITION " + q2(schema, name + "_" + conn);
  }
  return list + " )";
}

void runViewStatement(envblock* env, const std::string& text, const char* error) {
  if (XTraced(1)) XTracePrintf(env, "Statement:\n    %s\n", text.c_str());
  runLocal(env, text, error);
}

int64_t partitionOfView(envblock* env, int64_t view) {
  int64_t v = view, partition = 0;
  return catRunQuery(env, qPartitionOfView, 1, integerT, &v, 8, 1, integerT, &partition, 8) ? partition : 0;
}

// A table symbol's names as the catalog keeps them (upper case; a one-part
// name in the current schema).
void symbolNames(envblock* env, const int64_t* symbol, std::string* schema, std::string* name) {
  const auto* s = reinterpret_cast<const char*>(symbol[1]);
  *schema = s ? s : (env->xactive ? env->xactive->achCurrentSqlid : "");
  *name = reinterpret_cast<const char*>(symbol[0]);
  for (std::string* t : {schema, name})
    for (char& c : *t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

std::string upperName(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

const int64_t* parseNode(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

}  // namespace

int64_t XApiPartitionCreate(envblock* env, char* pcRoot, const char* pszQuery) {
  const int64_t view = env->xactive ? env->xactive->PartnView : 0;
  if (XTraced(1)) XTracePrintf(env, "Partition Table Create\n    Default Partition View: %ld\n", static_cast<long>(view));
  if (view < 1)
    refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported,
                  "This authorization does not have a default partition.");
  const int64_t partition = partitionOfView(env, view);
  if (!partition) refuseMessage(env, SQLSTATE_UNKNOWN_TABLE, -1, -28, "Partition not found.");

  const auto* root = reinterpret_cast<const int64_t*>(pcRoot);
  std::string schema, name;
  symbolNames(env, parseNode(root[1]), &schema, &name);
  std::vector<std::string> columns;
  for (const int64_t* e = parseNode(root[2]); e; e = parseNode(e[1]))
    columns.push_back(upperName(reinterpret_cast<const tnode*>(e[2])->symbol));
  const int64_t* clause = parseNode(root[3]);
  const int64_t kind = clause ? clause[0] : 0;
  if (kind == kRange)
    refuseMessage(env, SQLSTATE_VIEW_PARTITION, 0, -20,
                  "A range specification is not valid for this create partition command.");
  std::vector<std::string> keys;
  if (kind == kHash)
    for (const int64_t* k = parseNode(clause[1]); k; k = parseNode(k[1]))
      keys.push_back(upperName(reinterpret_cast<const char*>(k[0])));
  const size_t length = pszQuery ? strlen(pszQuery) : 0;
  const size_t at = clause && clause[3] > 0 ? static_cast<size_t>(clause[3] - 1) : length;
  const std::string definitions = at < length ? pszQuery + at : "";

  static const char kError[] = "Partitioned Create error";
  PartitionFrame f{};
  f.notStarted = "Partitioned Create Subordinate %d did not start";
  f.error = kError;
  f.text = [&](int64_t i, partition_cmd_info& m, int64_t) {
    const std::string member = m.ConnId == -1 ? name + "_" + std::to_string(i) : name;
    return heapText(env, "CREATE TABLE " + q2(schema, member) + " " + definitions);
  };
  f.completion = [&](std::vector<partition_cmd_info>& members, uint64_t) {
    std::string text = "CREATE PARTITION TABLE " + q2(schema, name) + " ";
    if (!columns.empty()) {
      text += "(";
      for (size_t i = 0; i < columns.size(); i++) text += (i ? ", " : "") + q(columns[i]);
      text += ") ";
    }
    if (kind == kHash) {
      text += "PARTITION BY HASH (";
      for (size_t i = 0; i < keys.size(); i++) text += (i ? ", " : "") + q(keys[i]);
      text += ") (";
    } else {
      text += "PARTITION BY ROUND ROBIN (";
    }
    runViewStatement(env, text + memberList(env, members, schema, name, kError), kError);
  };
  runPartitionFrame(env, partition, f);
  return 1;
}

void BuildPartitionBy(envblock* env, char* pcQuery, std::string* out) {
  out->clear();
  const auto* query = reinterpret_cast<const XLONG*>(pcQuery);
  for (XLONG* p = semGetNextProjNode(env, query, nullptr); p; p = semGetNextProjNode(env, query, p)) {
    const semCSTNode_t* c = nullptr;
    if (p[semPROJNODE_tag] == semTAG_PROJCOL) {
      c = reinterpret_cast<const semCSTNode_t*>(semLinked(p, semPROJCOL_rpColSym));
    } else if (p[semPROJNODE_tag] == semTAG_PROJAGG) {
      const XLONG* a = semLinked(p, semPROJAGG_rpAggSym);
      const XLONG fn = a ? a[semAGGRLIST_op] : 0;
      if (a && a[semAGGRLIST_parameterType] == semTAG_PCOL && (fn == kAggMax || fn == kAggMin || fn == kAggOneOf))
        c = reinterpret_cast<const semCSTNode_t*>(semLinked(a, semCOLAGGR_rpCSL));
    }
    if (!c) continue;
    int64_t aid = c->lAid, table = 0, colNo = 0, partition = 0;
    if (!catRunQuery(env, qColumnOfStore, 1, integerT, &aid, 8, 2, integerT, &table, 8, integerT, &colNo, 8)) continue;
    if (!catRunQuery(env, qKeyColumn, 2, integerT, &table, 8, integerT, &colNo, 8, 1, integerT, &partition, 8)) continue;
    *out += out->empty() ? "PARTITION BY HASH (" : ", ";
    const auto* heading = static_cast<const char*>(semLinkTarget(p, semPROJNODE_rpszHeading, semRelativePtr, nullptr));
    if (heading && *heading) {
      const char* dot = strchr(heading, '.');
      *out += q(dot ? dot + 1 : heading);
    } else {
      char buf[2 * 129 + 3];
      semColId2String(env, buf, table, colNo, locationOf(env));
      *out += buf;
    }
  }
  *out += out->empty() ? "PARTITION BY ROUND ROBIN" : ")";
}

void CheckQueryFullyPartn(envblock* env, char* pcQuery) {
  auto* query = reinterpret_cast<XLONG*>(pcQuery);
  MOB mob = mobInstantiate(env, kCheckMobInitial, kCheckMobGrowth, x_CallHeap);
  bool ok = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (query[semQUERY_tag] == semTAG_UPDATE) query[semQUERY_rpProj] = 0;
        semOpt(env, query, mob);
        if (query[semQUERY_nTinsBlock] != 1 || query[semQUERY_rpWhere] || query[semQUERY_rpUnionExpr]) return;
        if (const XLONG* meta = semLinked(query, semQUERY_rpFirstMetaTable)) {
          const XLONG* nested = meta[0] == semTAG_NESTEDTABLE ? semLinked(meta, semNESTEDTABLE_rpQuery) : nullptr;
          ok = nested && nested[semQUERY_rpUnionExpr] && nested[semQUERY_subjectTableId] > 0;
          return;
        }
        const XLONG* from = semLinked(query, semQUERY_rpFrom);
        const char type = from ? static_cast<char>(from[semTABLE_type]) : 0;
        ok = type == 'L' || (type == 'B' && query[semQUERY_tag] == semTAG_INSERT_SELECT);
      },
      excNoHandler, [&](excStatus_t&) { mobFree(env, mob, false); });
  if (!ok)
    refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported,
                  "A partitioned table query could not be fully distributed.");
}

int64_t XApiPartitionCreSel(envblock* env, char* pcQuery, int64_t PartnId, const char* pszSchema, const char* pszName) {
  int64_t partition = PartnId, view = 0;
  catRunQuery(env, qViewOfPartition, 1, integerT, &partition, 8, 1, integerT, &view, 8);
  if (XTraced(1)) XTracePrintf(env, "Partition Create Select\n    Partition View: %ld\n", static_cast<long>(view));
  const std::string schema = pszSchema ? pszSchema : "", name = pszName ? pszName : "";
  auto* query = reinterpret_cast<XLONG*>(pcQuery);

  static const char kError[] = "Partitioned Create Select error";
  std::string partitionBy;
  PartitionFrame f{};
  f.notStarted = "Partitioned Create Select Subordinate %d did not start";
  f.error = kError;
  f.countsRows = true;
  f.check = query;
  f.text = [&](int64_t i, partition_cmd_info& m, int64_t server) {
    static const char kPreset[] = "This partitioned create table query is not yet supported.";
    snprintf(env->errvl1, sizeof env->errvl1, "%s", kPreset);
    semFedInfo fed{server, m.ConnId, view, i};
    char* select = semBuildQueryStr(env, query, &fed);
    if (!select) {
      char text[sizeof env->errvl1];
      snprintf(text, sizeof text, "%s", env->errvl1);
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, text);
    }
    const std::string member = m.ConnId == -1 ? name + "_" + std::to_string(i) : name;
    std::string text = "CREATE TABLE " + q2(schema, member) + " AS " + select;
    hpFree(env, x_CallHeap, select);
    return heapText(env, text);
  };
  // The clause reads the tree as analysed, before the check rewrites it.
  f.afterTexts = [&] { BuildPartitionBy(env, pcQuery, &partitionBy); };
  f.completion = [&](std::vector<partition_cmd_info>& members, uint64_t total) {
    const std::string head = "CREATE PARTITION TABLE " + q2(schema, name) + " " + partitionBy + " (";
    runViewStatement(env, head + memberList(env, members, schema, name, kError), kError);
    env->rows = total;
  };
  runPartitionFrame(env, partition, f);
  return 1;
}

int64_t XApiPartitionDrop(envblock* env, int64_t ViewId, int64_t PartitionId) {
  if (XTraced(1)) XTracePrintf(env, "Partition Drop\n    Partition View: %ld\n", static_cast<long>(ViewId));
  PartitionFrame f{};
  f.notStarted = "Partitioned Drop Subordinate %d did not start";
  f.error = "Partitioned Drop error\n";
  f.drop = true;
  f.text = [&](int64_t, partition_cmd_info& m, int64_t) -> char* {
    if (m.ConnId == -1) return nullptr;
    std::string schema, name;
    if (!remoteNames(env, m.TableId, &schema, &name))
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, "A partitioned drop table name was not found.");
    return heapText(env, "DROP TABLE " + q2(schema, name) + " CASCADE");
  };
  f.completion = [](std::vector<partition_cmd_info>&, uint64_t) {};
  runPartitionFrame(env, PartitionId, f);
  return 1;
}

// ---- Partitioned data changes: the clause builders and the three commands ----------

namespace {

constexpr XLONG kMarkedColumn = 0x400;  // the text writer names it "table"."column"
constexpr XLONG kIntoDefault = 0x2;     // an INTO entry the statement did not name
constexpr int64_t kTextMobSize = 4096;

XLONG* linkedOf(XLONG* node, XLONG word) { return semLinked(node, word); }
semCSTNode_t* columnOf(XLONG* n) { return reinterpret_cast<semCSTNode_t*>(n); }

// The statement's target instance: its first table-list entry when that is
// a nested table, else its first FROM table.
XLONG* plainTarget(XLONG* stmt) {
  XLONG* first = linkedOf(stmt, semQUERY_rpTableList);
  if (first && first[0] == semTAG_NESTEDTABLE) return first;
  return linkedOf(stmt, semQUERY_rpFrom);
}

// The target of an UPDATE: with a subject table the nested table over it,
// every meta table being a nested table partitioned over the view's
// connections; null when there is none.
XLONG* updateTarget(envblock* env, XLONG* stmt, const semFedInfo* fed) {
  const XLONG subject = stmt[semQUERY_subjectTableId];
  if (subject == 0) return plainTarget(stmt);
  XLONG* target = nullptr;
  for (XLONG* m = linkedOf(stmt, semQUERY_rpFirstMetaTable); m; m = linkedOf(m, semMETATABLE_next)) {
    if (m[0] != semTAG_NESTEDTABLE) return nullptr;
    const XLONG* nq = linkedOf(m, semNESTEDTABLE_rpQuery);
    if (!nq) return nullptr;
    // The statement's own view (its partition's) lies on its connections:
    // only another view asks the catalog.
    const XLONG nested = nq[semQUERY_subjectTableId];
    if (nested != fed->ViewId && !CheckPartnDimension(env, fed->ViewId, nested)) return nullptr;
    if (!target && nested == subject) target = m;
  }
  return target;
}

XLONG* masterBlock(XLONG* q) {
  XLONG* m = linkedOf(q, semQUERY_rpMaster);
  return m ? m : q;
}

// Every column symbol of instance tin written as table."column" from now on
// (table: a name that outlives the statement's texts).
void markColumns(XLONG* stmt, XLONG tin, char* table) {
  for (XLONG* c = linkedOf(masterBlock(stmt), semQUERY_rpCSL); c; c = linkedOf(c, 1)) {
    semCSTNode_t* col = columnOf(c);
    if (col->shInstanceNum != tin) continue;
    col->pcEquiv = table;
    col->lFlag |= kMarkedColumn;
  }
}

// Takes back the marks naming table: the rewriting of the check, and what
// follows the command, see the tree as analysed.
void unmarkColumns(XLONG* stmt, const char* table) {
  for (XLONG* c = linkedOf(masterBlock(stmt), semQUERY_rpCSL); c; c = linkedOf(c, 1)) {
    semCSTNode_t* col = columnOf(c);
    if (!(col->lFlag & kMarkedColumn) || col->pcEquiv != table) continue;
    col->pcEquiv = nullptr;
    col->lFlag &= ~kMarkedColumn;
  }
}

// The member table name the marks point at: its room never moves.
std::string markName() {
  std::string s;
  s.reserve(2 * kName + 8);
  return s;
}

// A text memory object given back on every way out.
struct ClauseText {
  envblock* env;
  MOB mob;
  explicit ClauseText(envblock* e) : env(e), mob(mobInstantiate(e, kTextMobSize, kTextMobSize, x_CallHeap)) {}
  ~ClauseText() { mobFree(env, mob, false); }
  ClauseText(const ClauseText&) = delete;
  ClauseText& operator=(const ClauseText&) = delete;
  void put(const std::string& s) const { AddMobStr(env, mob, s.c_str()); }
  void put(const char* s) const { AddMobStr(env, mob, s); }
  bool expr(semFedInfo* fed, const XLONG* e) const {
    return semAllExpr2String(env, mob, fed, reinterpret_cast<const char*>(e)) != 0;
  }
  char* copy() const {
    const int64_t n = mobVirtualSize(mob);
    auto* out = static_cast<char*>(hpAlloc(env, x_CallHeap, n + 1));
    if (n) mobCopy(env, mob, out);
    out[n] = '\0';
    return out;
  }
};

bool isNullConstant(const XLONG* e) {
  if (e && e[0] == semTAG_PSM_EXPR) e = semLinked(e, semPSM_EXPR_rpExpr);
  return e && e[0] == semTAG_PCON && e[semPCON_isnull] != 0;
}

std::string columnName(envblock* env, const int64_t* table, XLONG colNo) {
  char buf[2 * 129 + 3];
  semColId2String(env, buf, table[0], colNo, table[1]);
  return buf;
}

// " X%3.3ld" of a table instance appended to out.
void appendAlias(std::string& out, XLONG tin) {
  char digits[24];
  if (tin < 0) {
    snprintf(digits, sizeof digits, " X%3.3ld", static_cast<long>(tin));
    out += digits;
    return;
  }
  const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long>(tin));
  const auto n = static_cast<size_t>(r.ptr - digits);
  out += " X";
  if (n < 3) out.append(3 - n, '0');
  out.append(digits, n);
}

// A member table's column names, quoted, by column number: its cached
// column list read once for all its columns, one lookup each where the
// list does not hold a column at its place.
class ColumnNames {
 public:
  ColumnNames(envblock* env, const int64_t* table) : env_(env), table_(table), list_(ddLookupColumnsOfTable(env, table)) {}
  ~ColumnNames() {
    if (list_) caUnpin(env_, list_, false);
  }
  ColumnNames(const ColumnNames&) = delete;
  ColumnNames& operator=(const ColumnNames&) = delete;
  // Appends the column's name to out.
  void put(std::string& out, XLONG colNo) const {
    const ddColumn* c = list_ && colNo >= 1 && colNo <= list_->sColCount ? list_->apstColumn[colNo - 1] : nullptr;
    if (c && c->TableId[0] == colNo)
      xAppendQuoted(out, c->acName, '"');
    else
      out += columnName(env_, table_, colNo);
  }

 private:
  envblock* env_;
  const int64_t* table_;
  ddColumnsOfTable* list_;
};

// The member's schema and name for a data change: its own (local) or its
// remote-table description's (remote); false when both are empty.
bool memberNames(envblock* env, const partition_cmd_info& m, std::string* schema, std::string* name) {
  return m.ConnId == -1 ? localNames(env, m.TableId, schema, name) : remoteNames(env, m.TableId, schema, name);
}

// The statement's partitioned view, from the partition, with the command's
// trace header.
int64_t viewOfPartition(envblock* env, int64_t partition, const char* header) {
  int64_t p = partition, view = 0;
  catRunQuery(env, qViewOfPartition, 1, integerT, &p, 8, 1, integerT, &view, 8);
  if (XTraced(1)) XTracePrintf(env, header, static_cast<long>(view));
  return view;
}

}  // namespace

bool CheckBuildRemoteName(envblock* env, XLONG* pcTable, semFedInfo* pstFedInfo, std::string* schema,
                          std::string* name) {
  const char type = static_cast<char>(pcTable[semTABLE_type]);
  const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
  if (pstFedInfo->ConnId == -1 || (type != 'L' && type != 'B')) {
    // Its own names as the dictionary keeps them: the statement's spelling
    // would not name it once quoted.
    if (ddTable* t = ddLookupTableById(env, key)) {
      *schema = t->pszSchema ? t->pszSchema : "";
      *name = t->pszName ? t->pszName : "";
      caUnpin(env, t, false);
    } else {
      const auto* s = static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszAuthId, semRelativePtr, nullptr));
      const auto* n = static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszTableName, semRelativePtr, nullptr));
      *schema = s ? s : "";
      *name = n ? n : "";
    }
    return true;
  }
  ddRemote* r = type == 'L' ? ddLookupRemoteById(env, key) : ddLookupRmtLink(env, pstFedInfo->ConnId, pcTable);
  if (!r) return false;
  *schema = r->pszRemoteSchema ? r->pszRemoteSchema : "";
  *name = r->pszRemoteName ? r->pszRemoteName : "";
  const int64_t conn = r->ConnId;
  caUnpin(env, r, false);
  if (schema->empty() && name->empty()) return false;
  return type != 'L' || conn == pstFedInfo->ConnId;
}

char* BuildIntoList(envblock* env, char* pcStmt, const int64_t* table) {
  auto* stmt = reinterpret_cast<XLONG*>(pcStmt);
  XLONG* first = linkedOf(stmt, semQUERY_rpInto);
  // An INTO list that is every column in the table's order says nothing the
  // member's table does not: the statement named none.
  bool named = false;
  XLONG pos = 1;
  for (XLONG* i = first; i && !named; i = linkedOf(i, semINTO_next), pos++)
    named = (i[semINTO_flags] & kIntoDefault) || i[semINTO_sColNo] != pos;
  if (!named) return nullptr;
  std::string text = "(";
  XLONG* i = first;
  for (int64_t k = 0; i && k < stmt[semQUERY_nProjFields]; k++, i = linkedOf(i, semINTO_next))
    text += (k ? ", " : "") + columnName(env, table, i[semINTO_sColNo]);
  return heapText(env, text + ") ");
}

char* BuildWhereClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable, bool bDelete) {
  auto* stmt = reinterpret_cast<XLONG*>(pcStmt);
  const XLONG* where = linkedOf(stmt, semQUERY_rpWhere);
  if (bDelete) {
    if (!where)
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported,
                    "A partitioned delete table query has no where clause.");
    if (XLONG* target = plainTarget(stmt)) markColumns(stmt, target[semTABLE_tin], pszTable);
  }
  if (!where) return nullptr;
  ClauseText t(env);
  return t.expr(pstFedInfo, where) ? t.copy() : nullptr;
}

XLONG* PartitionUpdateTarget(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable) {
  auto* stmt = reinterpret_cast<XLONG*>(pcStmt);
  XLONG* target = updateTarget(env, stmt, pstFedInfo);
  if (target) markColumns(stmt, target[semTABLE_tin], pszTable);
  return target;
}

namespace {

// The SET list of the member appended to t; false when a value cannot be
// written.
bool putSet(envblock* env, const ClauseText& t, XLONG* stmt, semFedInfo* fed, const int64_t* table) {
  const ColumnNames names(env, table);
  std::string item;
  XLONG* into = linkedOf(stmt, semQUERY_rpInto);
  XLONG* p = linkedOf(stmt, semQUERY_rpProj);
  for (int64_t k = 0; p && into && k < stmt[semQUERY_nProjFields];
       k++, p = linkedOf(p, semPROJNODE_next), into = linkedOf(into, semINTO_next)) {
    item.assign(k ? ", " : "");
    names.put(item, into[semINTO_sColNo]);
    item += " = ";
    t.put(item);
    const XLONG* value = linkedOf(p, semPROJNODE_rpArg);
    // A NULL is written whole though the writer reports it.
    if (!value || (!t.expr(fed, value) && !isNullConstant(value))) return false;
  }
  return true;
}

// The FROM list of the member appended to t; false when a table cannot be
// named there.
bool putFrom(envblock* env, const ClauseText& t, XLONG* stmt, const XLONG* target, semFedInfo* fed) {
  std::string text, schema, name;
  text.reserve(256);
  XLONG* from = linkedOf(stmt, semQUERY_rpFrom);
  for (XLONG* m = linkedOf(stmt, semQUERY_rpFirstMetaTable); m; m = linkedOf(m, semMETATABLE_next)) {
    XLONG* part = semGetPartitionTable(m, fed->UnionIndex);
    if (!part || !CheckBuildRemoteName(env, part, fed, &schema, &name)) return false;
    appendQ2(text, schema, name);
    if (m != target) appendAlias(text, m[semMETATABLE_tin]);
    if (m[semMETATABLE_next] || from) text += ", ";
  }
  for (XLONG* tb = from; tb; tb = linkedOf(tb, semTABLE_next)) {
    const char type = static_cast<char>(tb[semTABLE_type]);
    if (type != 'L' && type != 'B') return false;
    if (fed->SrvType == CORVANE_SERVER_QEL && tb[semTABLE_next]) return false;
    if (!CheckBuildRemoteName(env, tb, fed, &schema, &name)) return false;
    appendQ2(text, schema, name);
    appendAlias(text, tb[semTABLE_tin]);
    if (tb[semTABLE_next]) text += ", ";
  }
  t.put(text);
  return true;
}

}  // namespace

char* BuildSetClause(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo, const int64_t* table) {
  if (!target) return nullptr;
  ClauseText t(env);
  return putSet(env, t, reinterpret_cast<XLONG*>(pcStmt), pstFedInfo, table) ? t.copy() : nullptr;
}

char* BuildFromClause(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo) {
  ClauseText t(env);
  return putFrom(env, t, reinterpret_cast<XLONG*>(pcStmt), target, pstFedInfo) ? t.copy() : nullptr;
}

char* BuildUpdateText(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo, const int64_t* table,
                      const std::string& schema, const std::string& name) {
  auto* stmt = reinterpret_cast<XLONG*>(pcStmt);
  if (!target) return nullptr;
  ClauseText t(env);
  std::string head = "UPDATE ";
  appendQ2(head, schema, name);
  head += " SET ";
  t.put(head);
  if (!putSet(env, t, stmt, pstFedInfo, table)) return nullptr;
  if (stmt[semQUERY_subjectTableId] != 0) {
    t.put(" FROM ");
    if (!putFrom(env, t, stmt, target, pstFedInfo)) return nullptr;
  }
  if (const XLONG* where = linkedOf(stmt, semQUERY_rpWhere)) {
    t.put(" WHERE ");
    if (!t.expr(pstFedInfo, where)) return nullptr;
  }
  return t.copy();
}

char* BuildSetClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable, const int64_t* table) {
  return BuildSetClause(env, pcStmt, PartitionUpdateTarget(env, pcStmt, pstFedInfo, pszTable), pstFedInfo, table);
}

char* BuildFromClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo) {
  return BuildFromClause(env, pcStmt, updateTarget(env, reinterpret_cast<XLONG*>(pcStmt), pstFedInfo), pstFedInfo);
}

namespace {

// The frame of a command whose texts mark the target's columns naming
// table: the marks are taken back once every text is built, as the check
// that follows rewrites the tree on a memory object it frees again (the
// tree is not walked after it); a failure while the texts are built takes
// them back on its way out.
void runMarked(envblock* env, int64_t partition, PartitionFrame& f, XLONG* stmt, const char* table) {
  bool unmarked = false;
  f.afterTexts = [&] {
    unmarkColumns(stmt, table);
    unmarked = true;
  };
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { runPartitionFrame(env, partition, f); }, excNoHandler,
      [&](excStatus_t&) {
        if (!unmarked) unmarkColumns(stmt, table);
      });
}

}  // namespace

int64_t XApiPartitionInsSel(envblock* env, char* pcRoot, int64_t partition) {
  const int64_t view = viewOfPartition(env, partition, "Partition Insert Select\n    Partition View: %ld\n");
  auto* stmt = reinterpret_cast<XLONG*>(pcRoot);
  PartitionFrame f{};
  f.notStarted = "Partitioned Insert Select Subordinate %d did not start";
  f.error = "Partitioned Insert Select error";
  f.countsRows = true;
  f.check = stmt;
  f.text = [&](int64_t i, partition_cmd_info& m, int64_t server) {
    std::string schema, name;
    if (!memberNames(env, m, &schema, &name))
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported,
                    "A partitioned insert select table name was not found.");
    std::string text = "INSERT INTO " + q2(schema, name) + " ";
    const int64_t table[2] = {m.TableId, locationOf(env)};
    if (char* into = BuildIntoList(env, pcRoot, table)) {
      text += into;
      hpFree(env, x_CallHeap, into);
    }
    static const char kPreset[] = "This partitioned insert select is not yet supported.";
    snprintf(env->errvl1, sizeof env->errvl1, "%s", kPreset);
    semFedInfo fed{server, m.ConnId, view, i};
    char* select = semBuildQueryStr(env, stmt, &fed);
    if (!select) {
      char reason[sizeof env->errvl1];
      snprintf(reason, sizeof reason, "%s", env->errvl1);
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, reason);
    }
    text += select;
    hpFree(env, x_CallHeap, select);
    return heapText(env, text);
  };
  f.completion = [&](std::vector<partition_cmd_info>&, uint64_t total) { env->rows = total; };
  runPartitionFrame(env, partition, f);
  return 1;
}

namespace {

// The frame of a DELETE or UPDATE over the members: row counts summed, the
// local changes under a statement savepoint, the distribution checked.
PartitionFrame dataChangeFrame(const char* notStarted, const char* error, XLONG* stmt) {
  PartitionFrame f{};
  f.notStarted = notStarted;
  f.error = error;
  f.countsRows = true;
  f.savepoint = true;
  f.check = stmt;
  return f;
}

}  // namespace

int64_t XApiPartitionDelete(envblock* env, char* pcRoot, int64_t partition) {
  const int64_t view = viewOfPartition(env, partition, "Partition Delete\n    Partition View: %ld\n");
  auto* stmt = reinterpret_cast<XLONG*>(pcRoot);
  std::string table = markName();  // the member table the condition's columns name
  PartitionFrame f = dataChangeFrame("Partitioned Delete Subordinate %d did not start", "Partitioned Delete error", stmt);
  f.text = [&](int64_t i, partition_cmd_info& m, int64_t server) {
    std::string schema;
    if (!memberNames(env, m, &schema, &table))
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, "A partitioned delete table name was not found.");
    semFedInfo fed{server, m.ConnId, view, i};
    char* where = BuildWhereClause(env, pcRoot, &fed, table.data(), true);
    if (!where)
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported,
                    "This partitioned delete table query is not yet supported.");
    const std::string text = "DELETE FROM " + q2(schema, table) + " WHERE " + where;
    hpFree(env, x_CallHeap, where);
    return heapText(env, text);
  };
  f.completion = [&](std::vector<partition_cmd_info>&, uint64_t total) { env->rows = total; };
  runMarked(env, partition, f, stmt, table.data());
  return 1;
}

int64_t XApiPartitionUpdate(envblock* env, char* pcRoot, int64_t partition) {
  const int64_t view = viewOfPartition(env, partition, "Partition Update\n    Partition View: %ld\n");
  auto* stmt = reinterpret_cast<XLONG*>(pcRoot);
  std::string table = markName();
  static const char kNotBuilt[] = "This partitioned update table query is not yet supported.";
  XLONG* target = nullptr;  // found with the first member's text: the view's, not the member's
  bool targetFound = false;
  PartitionFrame f = dataChangeFrame("Partitioned Update Subordinate %d did not start", "Partitioned Update error", stmt);
  f.text = [&](int64_t i, partition_cmd_info& m, int64_t server) {
    std::string schema;
    if (!memberNames(env, m, &schema, &table))
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, "A partitioned update table name was not found.");
    semFedInfo fed{server, m.ConnId, view, i};
    if (!targetFound) {
      target = PartitionUpdateTarget(env, pcRoot, &fed, table.data());
      targetFound = true;
    }
    const int64_t id[2] = {m.TableId, locationOf(env)};
    char* text = BuildUpdateText(env, pcRoot, target, &fed, id, schema, table);
    if (!text) refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -1, kNotSupported, kNotBuilt);
    return text;
  };
  f.completion = [&](std::vector<partition_cmd_info>&, uint64_t total) { env->rows = total; };
  runMarked(env, partition, f, stmt, table.data());
  return 1;
}
