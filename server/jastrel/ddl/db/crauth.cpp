// Authorization identifiers: CREATE, ALTER and DROP AUTHORIZATION and the
// session's switch to another user. Passwords and external names never
// reach a trace line, errvl1 or a condition; their buffers are wiped.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr size_t kNameMax = 128;
constexpr int64_t kBehaviourCascade = 2051, kBehaviourPreserve = 2232;
constexpr int64_t qDelete = 200, qInsert = 240, qFind = 250, qDefaults = 260, qExists = 280, qSetSchema = 300,
                  qSetPartn = 305, qSetPassword = 340, qPartnConnections = 590, qPartitionOfView = 5580,
                  qPartnTables = 5590;
constexpr char kExternalMarker[] = "(#)$WEXI";

const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }
const char* text(int64_t w) { return w ? reinterpret_cast<const char*>(w) : nullptr; }

[[noreturn]] void fail(envblock* env, int64_t code, const char* msg) {
  excJump(env->exceptions, excError(env, code, msg));
  excTerminate(nullptr, nullptr);
}
[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t kind, int64_t id, const char* name,
                         const char* schema, int64_t code, const char* msg) {
  diagAddCond(env, sqlstate, kind, id, name, schema, -1, nullptr);
  fail(env, code, msg);
}

// The name upper-cased into a 129-byte buffer; longer names give -273.
void authName(envblock* env, const char* in, char* out) {
  const char* s = in ? in : "";
  if (strlen(s) > kNameMax) fail(env, -273, "Authid too long");
  snprintf(out, kNameMax + 1, "%s", s);
  StringUpper(out);
}

int64_t findAuth(envblock* env, const char* upper, const char* written) {
  int64_t id = 0;
  char key[kNameMax + 1];
  snprintf(key, sizeof key, "%s", upper);
  if (!catRunQuery(env, qFind, 1, varcharT | 128, key, 1, integerT, &id, 8)) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s", upper);
    refuse(env, SQLSTATE_UNKNOWN_OBJECT, diagObjectTypes::Authorization, -1, written, nullptr, -280,
           "Auth name not found");
  }
  return id;
}

void enterMpp(envblock* env, int64_t view) {
  env->xactive->PartnView = view;
  if (xTraceLevel & 1) {
    XTracePrintf(env, "Entering MPP Mode\n");
    XTracePrintf(env, "Default Partition View: %ld\n", static_cast<long>(view));
  }
}

// The external-name record: marker, NUL, the name, NUL.
void setExternalName(envblock* env, const char* ext, int64_t authId) {
  std::string rec(kExternalMarker, 8);
  rec.push_back('\0');
  rec += ext;
  rec.push_back('\0');
  CapBlobData* blob = utlCapBlob(env, rec.data(), static_cast<int64_t>(rec.size()));
  catRunQuery(env, qSetPassword, 2, binaryT, blob, integerT, &authId, 8);
  explicit_bzero(rec.data(), rec.size());
}

// The statement frame: system rights, the system database open, one chunk
// read; body gets the root. curdb and sysman come back on every path.
template <typename Body>
int64_t statementFrame(envblock* env, memChunkSource* Chunkmgr, Body body) {
  const int64_t savedDb = env->curdb;
  const int64_t savedSysman = env->sysman;
  env->sysman = 1;
  bool opened = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (ddUp().xopen0(env, x_startup.sconfig.acDbName) < 0) fail(env, -123, "System DB Open Error");
        opened = true;
        memBeginReadingChunks(env, Chunkmgr);
        void* buffer = nullptr;
        prsChunkHdr* hdr = nullptr;
        if (prsReadChunk(env, Chunkmgr, &buffer, &hdr) != 1) {
          snprintf(env->errvl1, sizeof env->errvl1, "Chunk Manager");
          fail(env, -213, "Failed To Read a Chunk");
        }
        body(reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot), savedDb);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (opened) ddUp().xclose0(env, env->curdb);
        env->curdb = savedDb;
        env->sysman = savedSysman;
      });
  return 1;
}

int64_t countOf(envblock* env, int64_t query, int64_t authId) {
  int64_t n = 0;
  if (!catRunQuery(env, query, 1, integerT, &authId, 8, 1, integerT, &n, 8)) return 0;
  return n;
}

}  // namespace

bool ddlAuthDbaPrivChk(envblock* env) { return env->xactive && env->xactive->supper == 1; }

void ddlAuthSetSch(envblock* env, const char* pszSchema, const char* pszUser, int64_t lAuthId, int64_t isDba) {
  char schema[kNameMax + 1];
  snprintf(schema, sizeof schema, "%s", pszSchema ? pszSchema : "");
  StringUpper(schema);
  char user[kNameMax + 1];
  snprintf(user, sizeof user, "%s", pszUser ? pszUser : "");
  StringUpper(user);
  ddSchema* s = ddLookupSchemaByName(env, schema);
  if (!s && isDba) {
    // Names go in quoted, so an inner quote cannot change the statement.
    const std::string sql = "CREATE SCHEMA " + xQuote(schema, '"') + " AUTHORIZATION " + xQuote(user, '"');
    SysExec(env, sql.c_str());
    s = ddLookupSchemaByName(env, schema);
    if (!s) {
      snprintf(env->errvl1, sizeof env->errvl1, "%s", schema);
      refuse(env, SQLSTATE_CANNOT_OPEN, diagObjectTypes::Authorization, -1, user, schema, -280,
             "Could Not Find Schema");
    }
  } else if (!s) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s", schema);
    refuse(env, SQLSTATE_CANNOT_OPEN, diagObjectTypes::Authorization, lAuthId, user, schema, -280, "Schema not found");
  }
  int64_t schemaId = s->lSchemaId;
  caUnpin(env, s, false);
  catRunQuery(env, qSetSchema, 2, integerT, &schemaId, 8, integerT, &lAuthId, 8);
}

void ddlAuthSetMppPart(envblock* env, const char* pszSchema, const char* pszTable, int64_t lAuthId) {
  char table[kNameMax + 1], schema[kNameMax + 1];
  snprintf(table, sizeof table, "%s", pszTable ? pszTable : "");
  snprintf(schema, sizeof schema, "%s",
           pszSchema ? pszSchema : (env->xactive ? env->xactive->achCurrentSqlid : ""));
  StringUpper(table);
  StringUpper(schema);
  ddTable* t = ddLookupTableByName(env, nullptr, schema, table);
  if (!t) refuse(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, -1, table, schema, -28, "Table not found");
  int64_t view = t->Obid[0];
  caUnpin(env, t, false);
  static constexpr const char* kNoPartition = "Partition not found.";
  int64_t partition = 0;
  if (!catRunQuery(env, qPartitionOfView, 1, integerT, &view, 8, 1, integerT, &partition, 8)) {
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Message, -1, nullptr, nullptr, -1, kNoPartition);
    fail(env, -28, kNoPartition);
  }
  const int64_t connections = countOf(env, qPartnConnections, partition);
  const int64_t tables = countOf(env, qPartnTables, partition);
  if (tables < 2 || connections != tables) {
    static constexpr const char* kText = "A default partition must be defined with distinct remote tables.";
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
    fail(env, -64, kText);
  }
  catRunQuery(env, qSetPartn, 2, integerT, &view, 8, integerT, &lAuthId, 8);
  if (env->xactive && env->xactive->userID == lAuthId) enterMpp(env, view);
}

int64_t ddlCreateAuth(envblock* envptr, memChunkSource* Chunkmgr) {
  return statementFrame(envptr, Chunkmgr, [&](const int64_t* root, int64_t) {
    const int64_t* pair = node(root[1]);
    char name[kNameMax + 1];
    authName(envptr, text(pair[0]), name);
    if (!ddlAuthDbaPrivChk(envptr))
      refuse(envptr, SQLSTATE_CREATE_AUTH_NEEDS_DBA, diagObjectTypes::Authorization, -1, name, nullptr, -121,
             "User is not DBA");
    int64_t id = utlCorObid(envptr, name, nullptr);
    uint8_t ts[12] = {};
    xgetcurts(ts);
    char found[kNameMax + 1] = "";
    if (catRunQuery(envptr, qExists, 1, varcharT | 128, name, 1, varcharT | 128, found))
      refuse(envptr, SQLSTATE_AUTH_EXISTS, diagObjectTypes::Authorization, -1, name, nullptr, -18,
             "Unique constraint violated");
    int64_t creator = envptr->xactive->userID;
    catRunQuery(envptr, qInsert, 4, varcharT | 128, name, integerT, &id, 8, integerT, &creator, 8, timestampT, ts);
    excStatus_t st;
    excTry(
        envptr->exceptions, st,
        [&] {
          ddlAuthSetPass(envptr, text(pair[1]), ts, id, 0);
          if (root[2]) ddlAuthSetSch(envptr, text(node(root[2])[0]), name, id, 1);
          if (root[3]) setExternalName(envptr, text(node(root[3])[0]), id);
        },
        [&](excStatus_t&) {
          // Keep the failure; the row goes again.
          excStatus_t inner;
          excTry(
              envptr->exceptions, inner, [&] { catRunQuery(envptr, qDelete, 1, integerT, &id, 8); },
              [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
        },
        excNoFinally);
  });
}

int64_t ddlAlterAuth(envblock* envptr, memChunkSource* Chunkmgr) {
  return statementFrame(envptr, Chunkmgr, [&](const int64_t* root, int64_t) {
    const char* written = text(root[1]);
    char name[kNameMax + 1];
    authName(envptr, written, name);
    const int64_t id = findAuth(envptr, name, written);
    const bool dba = ddlAuthDbaPrivChk(envptr);
    if (!dba && envptr->xactive->userID != id)
      refuse(envptr, SQLSTATE_OTHER_AUTH_NEEDS_DBA, diagObjectTypes::Authorization, id, nullptr, nullptr, -121,
             "User is not DBA");
    const int64_t* opt = node(root[2]);
    if (opt[0]) {
      uint8_t ts[12] = {};
      xgetcurts(ts);
      ddlAuthSetPass(envptr, text(opt[0]), ts, id, 1);
    } else if (opt[2]) {
      ddlAuthSetSch(envptr, text(opt[2]), name, id, dba ? 1 : 0);
    } else if (opt[3]) {
      setExternalName(envptr, text(opt[3]), id);
    } else if (opt[4]) {
      const int64_t* tn = node(opt[4]);
      ddlAuthSetMppPart(envptr, text(tn[1]), text(tn[0]), id);
    }
  });
}

void ddlDropAuthRestrictTests(envblock* envptr, int64_t savedb, int64_t lAuthId, const char* pszName) {
  auto refuseDependent = [&] {
    refuse(envptr, SQLSTATE_AUTH_HAS_OBJECTS, diagObjectTypes::Authorization, lAuthId, pszName, nullptr, -397,
           "Dependent objects exist");
  };
  for (int64_t q : {1610, 5040})
    if (countOf(envptr, q, lAuthId) > 0) refuseDependent();
  envptr->curdb = savedb;
  for (int64_t q : {5250, 2440, 4650, 1475, 1030, 4860, 5440, 850, 2250, 4260})
    if (countOf(envptr, q, lAuthId) > 0) refuseDependent();
}

void ddlDropAuthPreserveActions(envblock* envptr, int64_t lAuthId) {
  for (int64_t q : {5340, 1120, 2490, 4700, 1535, 1860, 4910, 5490, 910, 2300, 4310})
    catRunQuery(envptr, q, 1, integerT, &lAuthId, 8);
}

void ddlDropAuthRemovePrivs(envblock* envptr, int64_t lAuthId) {
  auto drop = [&](int64_t obj, int64_t type, int64_t column) {
    if (!envptr->pDDCache) return;
    ddPriv key{};
    key.lAuthId = lAuthId;
    key.lObjId = obj;
    key.sObjectType = type;
    key.sColumnSeq = column;
    caDelete(envptr, envptr->pDDCache, 32, &key, ddPRIV_OBJ);
  };
  // The distinct objects of one query, each dropped from the cache as type.
  auto objects = [&](int64_t query, int64_t type) {
    int64_t obj = 0;
    std::vector<int64_t> ids;
    QUERYH h = catRunQueryMultRows(envptr, query, 1, integerT, &lAuthId, 8, 1, integerT, &obj, 8);
    while (h && catGetNextRow(envptr, h)) ids.push_back(obj);
    for (int64_t o : ids) drop(o, type, 0);
  };
  {
    int64_t table = 0, column = 0;
    std::vector<std::pair<int64_t, int64_t>> cols;
    QUERYH h = catRunQueryMultRows(envptr, 890, 1, integerT, &lAuthId, 8, 2, integerT, &table, 8, integerT, &column, 8);
    while (h && catGetNextRow(envptr, h)) cols.emplace_back(table, column);
    for (auto [t, c] : cols) drop(t, semColumnObj, c);
  }
  catRunQuery(envptr, 800, 1, integerT, &lAuthId, 8);
  drop(0, semDBA, 0);
  catRunQuery(envptr, 1800, 1, integerT, &lAuthId, 8);
  objects(4890, semSchemaObj);
  catRunQuery(envptr, 4800, 1, integerT, &lAuthId, 8);
  objects(5470, semTableObj);
  catRunQuery(envptr, 5370, 1, integerT, &lAuthId, 8);
  objects(2270, semDomainObj);
  catRunQuery(envptr, 2210, 1, integerT, &lAuthId, 8);
  objects(4290, semRoutineObj);
  catRunQuery(envptr, 4210, 1, integerT, &lAuthId, 8);
}

int64_t ddlDropAuth(envblock* envptr, memChunkSource* Chunkmgr) {
  return statementFrame(envptr, Chunkmgr, [&](const int64_t* root, int64_t savedDb) {
    const char* written = text(root[1]);
    char name[kNameMax + 1];
    authName(envptr, written, name);
    int64_t id = findAuth(envptr, name, written);
    if (strcmp(name, "DBA") == 0 || strcmp(name, "PUBLIC") == 0)
      refuse(envptr, SQLSTATE_AUTH_NOT_DROPPABLE, diagObjectTypes::Authorization, id, nullptr, nullptr, -121,
             "cannot drop public or dba");
    if (!ddlAuthDbaPrivChk(envptr) && envptr->xactive->userID != id)
      refuse(envptr, SQLSTATE_DROP_AUTH_NEEDS_DBA, diagObjectTypes::Authorization, id, nullptr, nullptr, -121,
             "User is not DBA");
    if (root[2] == kBehaviourCascade) fail(envptr, -64, "CASCADE not yet supported");
    if (root[2] == kBehaviourPreserve)
      ddlDropAuthPreserveActions(envptr, id);
    else
      ddlDropAuthRestrictTests(envptr, savedDb, id, written);
    ddlDropAuthRemovePrivs(envptr, id);
    catRunQuery(envptr, qDelete, 1, integerT, &id, 8);
  });
}

int64_t ddlSetAuthorization(envblock* envptr, const char* const* rpAuthPass) {
  char name[kNameMax + 1];
  authName(envptr, rpAuthPass[0], name);
  std::string password = rpAuthPass[1] ? rpAuthPass[1] : "";
  mpasswd pw{};
  pw.username = name;
  pw.password = password.data();
  envptr->secuoff = 0;
  userctrl* u = envptr->xactive;
  const int64_t verified = XSecVerifyUser(envptr, &pw, u);
  explicit_bzero(password.data(), password.size());
  if (verified < 0)
    refuse(envptr, SQLSTATE_OTHER_AUTH_NEEDS_DBA, diagObjectTypes::Authorization, -1, name, nullptr, -121,
           "User is not verified");
  u->supper = semIsDBAUser(envptr, u->userID) ? 1 : 0;
  int64_t id = u->userID;
  int64_t db = 0, schemaId = 0, partn = 0;
  if (!catRunQuery(envptr, qDefaults, 1, integerT, &id, 8, 3, integerT, &db, 8, integerT, &schemaId, 8, integerT,
                   &partn, 8)) {
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "AuthId: %ld", static_cast<long>(id));
    fail(envptr, -280, "no such authid");
  }
  ddSchema* s = schemaId > 0 ? ddLookupSchemaById(envptr, schemaId) : ddLookupSchemaByName(envptr, "PUBLIC");
  if (!s)
    refuse(envptr, SQLSTATE_CANNOT_OPEN, diagObjectTypes::Schema, schemaId, nullptr, nullptr, -280, "no such schema");
  snprintf(u->achCurrentSqlid, sizeof u->achCurrentSqlid, "%.128s", s->pszName);
  caUnpin(envptr, s, false);
  if (partn > 0) enterMpp(envptr, partn);
  return 1;
}
