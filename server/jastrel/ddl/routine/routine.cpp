// Stored routines: creation, the refused compiling of routine files, CALL,
// RECOMPILE and the routine drop.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/lib/wdbu/xdecimal.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr size_t kNameSize = 129;
constexpr int64_t kLineSize = 80;  // characters of one system.routinestmts line
constexpr int64_t kPublicId = 0;

[[noreturn]] void refuseMessage(envblock* env, const char* state, int64_t code, const char* text,
                                const char* condText) {
  diagAddCond(env, state, diagObjectTypes::Message, -1, nullptr, nullptr, -1, condText);
  excRaiseError(env, code, text);
}

// The one statement of the chunk source: its root record, links resolved
// against the chunk's base.
struct Statement {
  const char* base;
  const int64_t* root;
  const char* text(int64_t link) const { return link ? prsLinkAt(base, link) : nullptr; }
  const int64_t* at(int64_t link) const { return reinterpret_cast<const int64_t*>(text(link)); }
};
Statement readStatement(envblock* env, memChunkSource* chunks, int64_t tag) {
  Statement s{nullptr, nullptr};
  s.root = prsStatementRoot(env, chunks, &s.base);
  XASSERT(s.root[0] == tag);
  return s;
}

// A routine's name and schema as written (the session's current schema when
// none is), in buffers the dictionary may trim and upper-case.
struct RoutineName {
  char name[kNameSize];
  char schema[kNameSize];
};
// Cut at 128 characters. A byte loop: names are short, and the library's
// strnlen and memcpy cost a CALL two calls each.
void copyName(char* to, const char* from) {
  size_t n = 0;
  if (from)
    for (; n < kNameSize - 1 && from[n]; n++) to[n] = from[n];
  to[n] = '\0';
}
RoutineName routineName(envblock* env, const Statement& s, int64_t link) {
  RoutineName n;
  const int64_t* rec = s.at(link);
  XASSERT(rec != nullptr);
  copyName(n.name, s.text(rec[0]));
  copyName(n.schema, rec[1] ? s.text(rec[1]) : (env->xactive ? env->xactive->achCurrentSqlid : nullptr));
  return n;
}

int64_t sessionUser(const envblock* env) { return env->xactive ? env->xactive->userID : -1; }

bool isDba(envblock* env) {
  if (env->sysman || (env->xactive && env->xactive->supper)) return true;
  const int64_t user = sessionUser(env);
  if (user < 0) return false;
  ddPriv* p = ddLookupPriv(env, semDBA, user, 0, 0);
  const bool dba = (p->lPrivMask & ddPRIV_DBA) != 0;
  caUnpin(env, p, false);
  return dba;
}

bool isCreator(envblock* env, int64_t routineId) {
  int64_t id = routineId, creator = -1;
  return catRunQuery(env, 4740, 1, integerT, &id, 8, 1, integerT, &creator, 8) && creator >= 0 &&
         creator == sessionUser(env);
}

bool holdsExecute(envblock* env, int64_t authId, int64_t routineId) {
  ddPriv* p = ddLookupPriv(env, semRoutineObj, authId, routineId, 0);
  const bool held = (p->lPrivMask & (ddPRIV_EXECUTE | ddPRIV_DBA)) != 0;
  caUnpin(env, p, false);
  return held;
}

// RECOMPILE and the routine drop change a routine: its creator's or a DBA's.
void requireOwnerRights(envblock* env, int64_t routineId) {
  if (isDba(env) || isCreator(env, routineId)) return;
  diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Routine, routineId, nullptr, nullptr, -1, nullptr);
  excRaiseError(env, -91, "User doesn't have the privileges for this routine");
}

// The routine's creating text: its lines of exactly 80 characters joined in
// the order the catalog returns them. Raises before anything changes.
std::string creatingText(envblock* env, int64_t routineId) {
  int64_t id = routineId, count = -1;
  if (!catRunQuery(env, 4430, 1, integerT, &id, 8, 1, integerT, &count, 8) || count < 0)
    excRaiseError(env, -280, "routineId name not found in system.routinestmts");
  std::string text;
  text.reserve(static_cast<size_t>(count * kLineSize));
  char line[kLineSize + 1] = {};
  int64_t read = 0;
  QUERYH h = catRunQueryMultRows(env, 4440, 1, integerT, &id, 8, 1, characterT | kLineSize, line);
  while (h && catGetNextRow(env, h)) {
    read++;
    text.append(line, kLineSize);
  }
  if (read != count) excRaiseError(env, -169, "system.routinestmts has data missing");
  return text;
}

// Deletes the routine's rows but its text lines, and its compiled blob.
void deleteRoutineRows(envblock* env, int64_t routineId, int64_t blobId, bool function) {
  int64_t id = routineId, blob = blobId;
  catRunQuery(env, 4610, 1, integerT, &id, 8);
  if (function) catRunQuery(env, 3010, 1, integerT, &id, 8);
  catRunQuery(env, 4010, 1, integerT, &id, 8);
  catRunQuery(env, 3810, 1, integerT, &id, 8);
  if (blob > 0) catRunQuery(env, 400, 1, integerT, &blob, 8);
}

// The creating text in lines of exactly 80 characters (the last padded
// with blanks), numbered from 1: what RECOMPILE reads back.
void storeCreatingText(envblock* env, int64_t routineId, const char* text) {
  const size_t length = strlen(text);
  int64_t lineNo = 0;
  for (size_t at = 0; at < length || lineNo == 0; at += kLineSize) {
    std::string line(text + at, std::min(length - at, static_cast<size_t>(kLineSize)));
    line.resize(kLineSize, ' ');
    std::string sql = "INSERT INTO system.routinestmts VALUES (" + std::to_string(routineId) + ", " +
                      std::to_string(++lineNo) + ", '";
    for (char c : line) {
      if (c == '\'') sql += '\'';
      sql += c;
    }
    sql += "')";
    const int64_t rc = SysExec(env, sql.c_str());
    if (rc < 0) excRaiseError(env, rc, "the routine's creating text could not be stored");
    if (length == 0) break;
  }
}

// A CALL's argument: a constant's value as its own type gives it (an
// integer as 64 bits, a string NUL-terminated, a number in its engine form).
struct Argument {
  WdbDataType type;
  std::string value;
};
std::vector<Argument> constantArguments(envblock* env, const Statement& s, int64_t list) {
  std::vector<Argument> args;
  for (const int64_t* item = s.at(list); item; item = s.at(item[1])) {
    const int64_t* c = s.at(item[0]);
    if (!c || c[0] != semTAG_PCON)
      refuseMessage(env, SQLSTATE_NOT_SUPPORTED, -169, "feature not supported",
                    "A routine's arguments in a CALL are constants");
    const auto type = static_cast<WdbDataType>(c[1]);
    Argument a{type, {}};
    if (TypeType(type) == characterT || TypeType(type) == varcharT) {
      a.type = characterT;
      const char* text = s.text(c[3]);
      a.value.assign(text ? text : "", static_cast<size_t>(WdbTypeLength(type)));
      a.value.push_back('\0');
    } else if (TypeType(type) == decimalT) {
      // The lexer's number into the packed form a client sends, through
      // its text.
      char text[128] = {};
      ctml2asc(text, reinterpret_cast<const CNUM*>(c + 3), 0, 0);
      uint8_t packed[WDB_DECIMAL_BYTES] = {};
      if (xstodec(text, type & 0xFFFF, packed) < 0) excRaiseError(env, -11, "Unable to convert routine paramter datatype");
      a.value.assign(reinterpret_cast<const char*>(packed), sizeof packed);
    } else {
      a.value.assign(reinterpret_cast<const char*>(c + 3), static_cast<size_t>(WdbTypeBytes(type)));
    }
    args.insert(args.begin(), std::move(a));  // the parser chains them last first
  }
  return args;
}

}  // namespace

int64_t ddlCreateRoutine(envblock* envptr, memChunkSource* Chunkmgr, const char* pszCmd) {
  // The analysis registers the routine and its parameters and writes the
  // "sem" and "vst" files; the compiler stores the blob. Both run inside the
  // statement's unit, so a routine that fails to compile leaves no rows.
  CHUNK semantic = nullptr;
  semSemanticChk(envptr, Chunkmgr, &semantic);
  const int64_t id = ddUp().psmCodeGenerator(envptr, semantic);
  storeCreatingText(envptr, id, pszCmd ? pszCmd : "");
  return 1;
}

int64_t cmdCompileFile(envblock* envptr, memChunkSource*) {
  static constexpr const char* kText = "Compiling stored procedures is not yet supported.";
  refuseMessage(envptr, SQLSTATE_NOT_SUPPORTED, -64, kText, kText);
}

int64_t GetRoutineObid(envblock* envptr, char* pszName, char* pszAuthId) {
  int64_t type = 0, parms = 0;
  return ddGetRoutineId(envptr, pszName, pszAuthId, &type, &parms);
}

int64_t cmdCallRoutine(envblock* envptr, memChunkSource* Chunkmgr) {
  const Statement s = readStatement(envptr, Chunkmgr, semTAG_PCALL);
  RoutineName n = routineName(envptr, s, s.root[1]);
  int64_t resultType = -1, nParams = 0;
  const int64_t id = ddGetRoutineId(envptr, n.name, n.schema, &resultType, &nParams);
  // The privilege model has EXECUTE on routines: a routine runs for a DBA,
  // a holder of EXECUTE (the caller's own or PUBLIC's; the dictionary gives
  // a DBA's privilege object the DBA bit) or its creator. The cached
  // lookups come first, the creator's catalog row last.
  const int64_t user = sessionUser(envptr);
  const bool superuser = envptr->sysman || (envptr->xactive && envptr->xactive->supper);
  if (!superuser && !(user >= 0 && holdsExecute(envptr, user, id)) && !holdsExecute(envptr, kPublicId, id) &&
      !isCreator(envptr, id)) {
    diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Routine, id, n.name, n.schema, -1, nullptr);
    excRaiseError(envptr, -91, "no EXECUTE privilege on the routine");
  }
  if (!s.root[2] && nParams == 0) return ddUp().rtnCallRoutine(envptr, id, nullptr, nullptr);
  if (resultType != -1)
    refuseMessage(envptr, SQLSTATE_NOT_SUPPORTED, -169, "feature not supported",
                  "A function is called in an expression");
  std::vector<Argument> args = constantArguments(envptr, s, s.root[2]);
  if (static_cast<int64_t>(args.size()) > nParams) excRaiseError(envptr, -415, "called with more args than defined");
  if (static_cast<int64_t>(args.size()) < nParams)
    refuseMessage(envptr, SQLSTATE_NOT_SUPPORTED, -169, "feature not supported",
                  "Every parameter needs an argument in a CALL");
  std::vector<utlParmInfo> parms;
  parms.reserve(args.size());
  for (Argument& a : args)
    parms.push_back(utlParmInfo{a.type, 0, a.value.data(), static_cast<int64_t>(a.value.size())});
  utlExecRoutine(envptr, id, nParams, parms.data(), false);
  return 1;
}

int64_t cmdRecompileRoutine(envblock* envptr, memChunkSource* Chunkmgr) {
  const Statement s = readStatement(envptr, Chunkmgr, semTAG_RECOMPILE_ROUTINE);
  RoutineName n = routineName(envptr, s, s.root[1]);
  int64_t id = GetRoutineObid(envptr, n.name, n.schema);
  requireOwnerRights(envptr, id);
  int64_t blob = 0;
  char type[2] = {};
  if (!catRunQuery(envptr, 4690, 1, integerT, &id, 8, 2, integerT, &blob, 8, characterT | 1, type)) {
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "%s", n.name);
    excRaiseError(envptr, -280, "routine does not exist in system.system");
  }
  // Everything is read before anything is deleted, and the deletions and the
  // re-creation are one statement unit: a refused re-creation leaves the
  // routine as it was.
  const std::string text = creatingText(envptr, id);
  const bool began = !envptr->bInStmtBlock;
  if (began) {
    al_rel_begin_statement(envptr);
    envptr->bInStmtBlock = 1;
  }
  int64_t result = 0;
  bool kept = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        deleteRoutineRows(envptr, id, blob, type[0] == 'F');
        ddFlushRoutine(envptr, id, n.name, n.schema);
        result = SysExec(envptr, text.c_str());
        kept = result >= 0;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (!began) return;
        envptr->bInStmtBlock = 0;
        al_rel_end_statement(envptr, kept ? REL_END_STATEMENT_KEEP : REL_END_STATEMENT_UNDO, semTAG_RECOMPILE_ROUTINE);
        if (!kept) ddFlushRoutine(envptr, id, n.name, n.schema);
      });
  if (result < 0) excRaiseError(envptr, result, "the routine's creating statement failed; the routine is unchanged");
  catRunQuery(envptr, 4410, 1, integerT, &id, 8);
  return result;
}

int64_t ddlDropRoutine(envblock* envptr, memChunkSource* Chunkmgr) {
  const Statement s = readStatement(envptr, Chunkmgr, semTAG_DROP_ROUTINE);
  RoutineName n = routineName(envptr, s, s.root[1]);
  const int64_t id = GetRoutineObid(envptr, n.name, n.schema);
  requireOwnerRights(envptr, id);
  int64_t blob = 0;
  char type[2] = {};
  int64_t rid = id;
  catRunQuery(envptr, 4690, 1, integerT, &rid, 8, 2, integerT, &blob, 8, characterT | 1, type);
  // Every row of the routine goes with it: parameters or a blob left behind
  // would be found by a later routine given the same id.
  deleteRoutineRows(envptr, id, blob, type[0] == 'F');
  catRunQuery(envptr, 4410, 1, integerT, &rid, 8);
  ddFlushRoutine(envptr, id, n.name, n.schema);
  return 1;
}
