// Routines (their ids, parameter lists and images), stored plans read for
// execution, and the SQLSTATE records of return codes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kRoutineByName = 4640;  // RoutineId, Type by Name and schema name
constexpr int64_t kParmCount = 4030;
constexpr int64_t kFunctionType = 3030;   // Datatype, Length, Scale
constexpr int64_t kParmRows = 4040;       // Datatype, Length, Scale, Type, ExprSize, Expr
constexpr int64_t kRoutineExec = 4670;    // exec, execSize
constexpr int64_t kBlobData = 3;
constexpr int64_t kRoutineExists = 4630;
constexpr int64_t kRoutineInsert = 4620;
constexpr int64_t kFunctionInsert = 3020;
constexpr int64_t kParmInsert = 4020;
constexpr int64_t kQepExec = 3430;        // exec, state
constexpr int64_t kDiagRoutine = 8;
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kDiagSchema = 9;
constexpr size_t kName = 129;

// The parameter list: the key, the count, the descriptions, the images.
struct ParmList {
  int64_t RoutineId;
  int64_t Count;
  parm_t aParms[1];
};
constexpr int64_t kParmListHead = offsetof(ParmList, aParms);

// Trims and upper-cases a caller's name in place.
void normalise(char* s) {
  trim(s);
  StringUpper(s);
}

[[noreturn]] void routineMissing(envblock* env, const char* name, int64_t code, const char* text) {
  diagAddCond(env, SQLSTATE_UNKNOWN_ROUTINE, kDiagRoutine, -1, name,
              env->xactive ? env->xactive->achCurrentSqlid : nullptr, -1, nullptr);
  ddRaise(env, code, text);
}

const char* parmCountText(int64_t found, int64_t expected) {
  return found > expected ? "too many parameters found" : "parameters not found";
}

void copyParms(envblock* env, const ParmList* list, int64_t iNumofParm, parm_t* out) {
  if (list->Count != iNumofParm) {
    const char* text = parmCountText(list->Count, iNumofParm);
    caUnpin(env, const_cast<ParmList*>(list), false);
    ddRaise(env, -267, text);
  }
  memcpy(out, list->aParms, static_cast<size_t>(iNumofParm) * sizeof(parm_t));
  // The caller's images outlive the pin: copies on the call heap.
  for (int64_t i = 0; i < iNumofParm; i++) {
    if (!out[i].expr) continue;
    auto* image = static_cast<char*>(hpAlloc(env, x_CallHeap, out[i].shSize));
    memcpy(image, out[i].expr, static_cast<size_t>(out[i].shSize));
    out[i].expr = image;
  }
}

// Leaves nothing findable under the key; the memory goes when room is needed.
void invalidateKey(envblock* env, int64_t keySize, const void* key, CAOBJ kind) {
  if (void* obj = caLookup(env, x_RoutineCache, keySize, key, kind, caNOPIN)) caInvalidate(env, obj);
}

struct ParmRow {
  int64_t dataType, length, scale, exprSize, expr;
  char mode[2];
};

}  // namespace

int64_t ddGetRoutineId(envblock* envptr, char* RoutineName, char* pszAuthId, int64_t* ptype, int64_t* parmNum) {
  envblock* env = envptr;
  normalise(RoutineName);
  normalise(pszAuthId);
  const ddRoutineKey key(RoutineName, pszAuthId, ddCurrentLocation(env));
  const int64_t keySize = key.size;
  if (auto* r = static_cast<ddRoutineIdRecord*>(caLookup(env, x_RoutineCache, keySize, key.data,
                                                       ddROUTINE_PARM_OBJ, 0))) {
    *ptype = r->ResultType;
    *parmNum = r->ParmCount;
    const int64_t id = r->RoutineId;
    caUnpin(env, r, false);
    return id;
  }
  int64_t id = 0, count = 0, resultType = -1;
  char type[2] = {};
  if (catRunQuery(env, kRoutineByName, 2, characterT | static_cast<WdbDataType>(strlen(RoutineName)), RoutineName,
                  characterT | static_cast<WdbDataType>(strlen(pszAuthId)), pszAuthId, 2, integerT, &id, 8,
                  characterT | 1, type) == 0) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s", RoutineName);
    routineMissing(env, RoutineName, -265, "routine does not exist in system.routines");
  }
  if (catRunQuery(env, kParmCount, 1, integerT, &id, 8, 1, integerT, &count, 8) == 0)
    routineMissing(env, RoutineName, -280, "routine does not exist in system.routineparms");
  if (type[0] == 'F') {
    int64_t dataType = 0, length = 0, scale = 0;
    if (catRunQuery(env, kFunctionType, 1, integerT, &id, 8, 3, integerT, &dataType, 8, integerT, &length, 8,
                    integerT, &scale, 8) == 0)
      routineMissing(env, RoutineName, -280, "routine does not exist in system.functions");
    resultType = ddCatalogToEngType(env, dataType, length, scale);
  }
  void* obj = ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    bool isNew = false;
    void* o = ddNewObject(load, x_RoutineCache, static_cast<int64_t>(sizeof(ddRoutineIdRecord)) + keySize,
                          ddROUTINE_PARM_OBJ, keySize, key.data, sizeof(ddRoutineIdRecord), 1, &isNew);
    if (!isNew) return o;
    auto* r = static_cast<ddRoutineIdRecord*>(o);
    *r = ddRoutineIdRecord{id, resultType, count};
    ddValidate(load, o);
    return o;
  });
  auto* r = static_cast<ddRoutineIdRecord*>(obj);
  *ptype = r->ResultType;
  *parmNum = r->ParmCount;
  id = r->RoutineId;
  caUnpin(env, r, false);
  return id;
}

void ddGetparmsByRid(envblock* envptr, int64_t Rid, int64_t iNumofParm, parm_t** astParms) {
  envblock* env = envptr;
  XASSERT(iNumofParm >= 0);
  auto* out = static_cast<parm_t*>(
      hpAlloc(env, x_CallHeap, (iNumofParm > 0 ? iNumofParm : 1) * static_cast<int64_t>(sizeof(parm_t))));
  *astParms = out;
  if (auto* list = static_cast<ParmList*>(caLookup(env, x_RoutineCache, sizeof Rid, &Rid, ddROUTINE_RID_OBJ, 0))) {
    copyParms(env, list, iNumofParm, out);
    caUnpin(env, list, false);
    return;
  }
  // The rows are read to the end first: the images are fetched once the
  // query's slot is free.
  std::vector<ParmRow> rows;
  ParmRow row{};
  QUERYH h = catRunQueryMultRows(env, kParmRows, 1, integerT, &Rid, 8, 6, integerT, &row.dataType, 8, integerT,
                                 &row.length, 8, integerT, &row.scale, 8, characterT | 1, row.mode, integerT,
                                 &row.exprSize, 8, integerT, &row.expr, 8);
  if (!h) ddRaise(env, -267, "parameters not found");
  while (catGetNextRow(env, h)) {
    if (static_cast<int64_t>(rows.size()) == iNumofParm) {
      ddEndQuery(env, h);
      ddRaise(env, -267, "too many parameters found");
    }
    const char m = row.mode[0];
    if (m != 'I' && m != 'O' && m != 'B') {
      ddEndQuery(env, h);
      ddRaise(env, -280, "invalid paramter mode selected");
    }
    rows.push_back(row);
  }
  if (static_cast<int64_t>(rows.size()) != iNumofParm) ddRaise(env, -267, "parameters not found");
  std::vector<char*> images(rows.size(), nullptr);
  int64_t imageBytes = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i].exprSize <= 0) continue;
    images[i] = blobFetch(env, rows[i].expr, rows[i].exprSize);
    imageBytes += ddRound8(rows[i].exprSize);
  }
  void* obj = ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    const int64_t size = kParmListHead + iNumofParm * static_cast<int64_t>(sizeof(parm_t)) + imageBytes;
    bool isNew = false;
    void* o = ddNewObject(load, x_RoutineCache, size, ddROUTINE_RID_OBJ, sizeof Rid, &Rid, 0, 1, &isNew);
    if (!isNew) return o;
    auto* list = static_cast<ParmList*>(o);
    list->Count = iNumofParm;
    char* image = reinterpret_cast<char*>(list->aParms + iNumofParm);
    for (size_t i = 0; i < rows.size(); i++) {
      const ParmRow& r = rows[i];
      parm_t& p = list->aParms[i];
      p.stype = ddCatalogToEngType(env, r.dataType, r.length, r.scale);
      p.smode = r.mode[0] == 'I' ? 1 : r.mode[0] == 'O' ? 2 : 3;
      p.shSize = r.exprSize > 0 ? r.exprSize : 0;
      p.expr = nullptr;
      if (images[i]) {
        memcpy(image, images[i], static_cast<size_t>(r.exprSize));
        p.expr = image;
        image += ddRound8(r.exprSize);
      }
    }
    ddValidate(load, o);
    return o;
  });
  auto* list = static_cast<ParmList*>(obj);
  copyParms(env, list, iNumofParm, out);
  caUnpin(env, list, false);
}

void* ddInstRtn(envblock* envptr, int64_t RoutineId) {
  envblock* env = envptr;
  if (void* obj = caLookup(env, x_RoutineCache, sizeof RoutineId, &RoutineId, ddROUTINE_BLOB_OBJ, 0)) return obj;
  int64_t exec = 0, execSize = 0;
  if (catRunQuery(env, kRoutineExec, 1, integerT, &RoutineId, 8, 2, integerT, &exec, 8, integerT, &execSize, 8) ==
      0) {
    diagAddCond(env, SQLSTATE_UNKNOWN_ROUTINE, kDiagRoutine, RoutineId, nullptr, nullptr, -1, nullptr);
    ddRaise(env, -280, "Illegal routineId or database corrupted");
  }
  // The image's header holds its size and the routine id, the key: an
  // image that does not is catalog content the dictionary cannot use.
  CapBlobData blob{};
  if (execSize < 2 * static_cast<int64_t>(sizeof(int64_t)) ||
      catRunQuery(env, kBlobData, 1, integerT, &exec, 8, 1, binaryT, &blob) == 0 || blob.liBytes < execSize ||
      memcmp(blob.pcData + sizeof(int64_t), &RoutineId, sizeof RoutineId) != 0)
    excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(RoutineId), "system.routines",
                                        "routine image unusable"));
  return ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    bool isNew = false;
    void* o = ddNewObject(load, x_RoutineCache, execSize, ddROUTINE_BLOB_OBJ, sizeof RoutineId, &RoutineId,
                          sizeof(int64_t), 1, &isNew);
    if (!isNew) return o;
    ddCopyAroundKey(o, blob.pcData, static_cast<size_t>(execSize), sizeof(int64_t), sizeof RoutineId);
    ddValidate(load, o);
    return o;
  });
}

void ddFlushRoutine(envblock* envptr, int64_t RoutineId, const char* name, const char* owner) {
  envblock* env = envptr;
  if (!x_RoutineCache) return;
  if (name && owner) {
    const ddRoutineKey key(name, owner, ddCurrentLocation(env));
    const int64_t keySize = key.size;
    if (auto* r = static_cast<ddRoutineIdRecord*>(
            caLookup(env, x_RoutineCache, keySize, key.data, ddROUTINE_PARM_OBJ, caNOPIN))) {
      if (RoutineId == 0) RoutineId = r->RoutineId;
      caInvalidate(env, r);
    }
  }
  if (RoutineId == 0) return;
  invalidateKey(env, sizeof RoutineId, &RoutineId, ddROUTINE_BLOB_OBJ);
  invalidateKey(env, sizeof RoutineId, &RoutineId, ddROUTINE_RID_OBJ);
}

// The catalog form of a routine's or parameter's type: code, length, scale.
namespace {
void catalogForm(envblock* env, WdbDataType type, int64_t* code, int64_t* length, int64_t* scale) {
  int64_t len = 0;
  *code = utlEngToUserType(env, type, &len);
  const WdbDataType cls = TypeType(type);
  *scale = 0;
  if (cls == decimalT || cls == intervalT) {
    *length = *code == 3 ? len : WdbTypePrecision(type);
    *scale = WdbTypeScale(type);
  } else {
    *length = type >= decimalT ? WdbTypeLength(type) : WdbFixedSize(type);
  }
}
}  // namespace

int64_t Insert_Routine(envblock* envptr, const char* pszName, const char* pszOwner, WdbDataType type, int64_t lFlag) {
  envblock* env = envptr;
  // Stored as every lookup finds them: trimmed and upper-cased.
  char name[129], pszAuthId[129];
  snprintf(name, sizeof name, "%s", pszName);
  snprintf(pszAuthId, sizeof pszAuthId, "%s", pszOwner);
  normalise(name);
  normalise(pszAuthId);
  int64_t existing = 0;
  if (catRunQuery(env, kRoutineExists, 2, characterT | static_cast<WdbDataType>(strlen(name)), name,
                  characterT | static_cast<WdbDataType>(strlen(pszAuthId)), pszAuthId, 1, integerT, &existing,
                  8) != 0) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s.%s", pszAuthId, name);
    diagAddCond(env, SQLSTATE_ROUTINE_NOT_FOUND, kDiagRoutine, -1, name, pszAuthId, -1, nullptr);
    ddRaise(env, -281, "routine already exists");
  }
  const bool isFunction = (lFlag & 8) != 0;
  int64_t code = 0, length = 0, scale = 0;
  if (isFunction) catalogForm(env, type, &code, &length, &scale);
  ddSchema* schema = ddLookupSchemaByName(env, pszAuthId);
  if (!schema) {
    diagAddCond(env, SQLSTATE_CANNOT_OPEN, kDiagSchema, -1, pszAuthId, pszAuthId, -1, nullptr);
    snprintf(env->errvl1, sizeof env->errvl1, "%s", pszAuthId);
    ddRaise(env, -280, "schema name not found system.schemas");
  }
  int64_t schemaId = schema->lSchemaId;
  caUnpin(env, schema, false);
  int64_t routineId = utlCorObid(env, name, pszAuthId);
  int64_t creator = env->xactive ? env->xactive->userID : 1;
  // A routine of this name removed earlier may still be cached.
  ddFlushRoutine(env, 0, name, pszAuthId);
  catRunQuery(env, kRoutineInsert, 5, characterT | static_cast<WdbDataType>(strlen(name)), name, integerT,
              &schemaId, 8, integerT, &routineId, 8, characterT | 1, isFunction ? "F" : "P", integerT, &creator, 8);
  if (isFunction)
    catRunQuery(env, kFunctionInsert, 4, integerT, &routineId, 8, integerT, &code, 8, integerT, &length, 8,
                integerT, &scale, 8);
  return routineId;
}

int64_t insert_parm(envblock* envptr, int64_t Rid, int64_t pos, WdbDataType type, int64_t mode) {
  envblock* env = envptr;
  int64_t code = 0, length = 0, scale = 0;
  catalogForm(env, type, &code, &length, &scale);
  const char* letter = mode == 1 ? "I" : mode == 2 ? "O" : mode == 3 ? "B" : nullptr;
  if (!letter) ddRaise(env, -280, "invalid paramter mode selected");
  return static_cast<int64_t>(catRunQuery(env, kParmInsert, 6, integerT, &Rid, 8, integerT, &pos, 8, integerT,
                                          &code, 8, characterT | 1, letter, integerT, &length, 8, integerT, &scale,
                                          8));
}

char* ddInstQep(envblock* envptr, int64_t QepId) {
  envblock* env = envptr;
  int64_t exec = 0;
  char state[2] = {};
  const bool found =
      catRunQuery(env, kQepExec, 1, integerT, &QepId, 8, 2, integerT, &exec, 8, characterT | 1, state) != 0;
  if (found && state[0] == 'R') {
    depRecompileQep(env, QepId, &exec);
  } else if (!found || state[0] != 'A') {
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, kDiagMessage, -1, nullptr, nullptr, -1, "A QEP could not be recompiled");
    ddRaise(env, -169, "A QEP could not be recompiled");
  }
  CapBlobData blob{};
  if (catRunQuery(env, kBlobData, 1, integerT, &exec, 8, 1, binaryT, &blob) == 0 || !blob.pcData)
    excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(QepId), "system.qeps", "plan blob missing"));
  return blob.pcData;
}

// ---- SQLSTATE records --------------------------------------------------------------

errSqlstate* ddGetSqlstateFromSqlcode(envblock* envptr, int64_t Sqlcode) {
  envblock* env = envptr;
  if (void* obj = ddLookup(env, sizeof Sqlcode, &Sqlcode, ddSQL_STATE_OBJ, 0)) return static_cast<errSqlstate*>(obj);
  return static_cast<errSqlstate*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    bool isNew = false;
    void* o = ddNewObject(load, x_DDCache, sizeof(errSqlstate), ddSQL_STATE_OBJ, sizeof Sqlcode, &Sqlcode, 0, 1,
                          &isNew);
    if (!isNew) return o;
    auto* r = static_cast<errSqlstate*>(o);
    const long code = static_cast<long>(Sqlcode);
    if (Sqlcode < 0) {
      memcpy(r->sqlstate, SQLSTATE_OPERATION_FAILED, 6);
      snprintf(r->text, sizeof r->text, "SQL error code: %ld", code);
    } else if (Sqlcode == 100) {
      memcpy(r->sqlstate, SQLSTATE_NO_DATA, 6);
      snprintf(r->text, sizeof r->text, "No data");
    } else if (Sqlcode > 0) {
      memcpy(r->sqlstate, SQLSTATE_WARNING, 6);
      snprintf(r->text, sizeof r->text, "SQL warning code: %ld", code);
    } else {
      memcpy(r->sqlstate, SQLSTATE_SUCCESS, 6);
      snprintf(r->text, sizeof r->text, "Successful completion");
    }
    ddValidate(load, o);
    return o;
  }));
}

// excRunErr's reader: a copy of the record.
void ddSqlstateOfCode(envblock* env, int64_t code, errSqlstate* out) {
  errSqlstate* r = ddGetSqlstateFromSqlcode(env, code);
  *out = *r;
  caUnpin(env, r, false);
}
