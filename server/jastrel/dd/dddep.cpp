// What stored plans depend on, marking the dependants of a changed object,
// and recompiling a marked plan.
#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kBlobStore = 2;
constexpr int64_t kDepsOfPlan = 3210;
constexpr int64_t kDepsOfType = 3220;
constexpr int64_t kDepStore = 3230;
constexpr int64_t kPlanSem = 3440;  // semSize, sem
constexpr int64_t kSemStore = 3450;
constexpr int64_t kMarkOfClass = 3470;
constexpr int64_t kMarkAll = 3480;

}  // namespace

void depInsertDep(envblock* envptr, MOB mobDeps, const int64_t* Id, char cType) {
  if (!mobDeps) return;
  depElement e{};
  e.Id[0] = Id[0];
  e.Id[1] = Id[1];
  e.cType = cType;
  mobPush(envptr, mobDeps, sizeof e, &e);
}

void depStoreDep(envblock* envptr, MOB mobDeps, int64_t sDepCount, int64_t Id) {
  envblock* env = envptr;
  if (!mobDeps || sDepCount < 1) return;
  const int64_t bytes = mobVirtualSize(mobDeps);
  XASSERT(sDepCount * static_cast<int64_t>(sizeof(depElement)) <= bytes);
  auto* elements = static_cast<depElement*>(hpAlloc(env, x_CallHeap, bytes));
  mobCopy(env, mobDeps, elements);
  for (int64_t i = 0; i < sDepCount; i++) {
    const char type[2] = {elements[i].cType, '\0'};
    int64_t objectId = elements[i].Id[0];
    catRunQuery(env, kDepStore, 3, integerT, &Id, 8, characterT | 1, type, integerT, &objectId, 8);
  }
  hpFree(env, x_CallHeap, elements);
}

void depInsertSingleDep(envblock* envptr, int64_t Id, const int64_t* Dependson, char cType) {
  envblock* env = envptr;
  MOB deps = mobInstantiate(env, sizeof(depElement), sizeof(depElement), x_CallHeap);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        depInsertDep(env, deps, Dependson, cType);
        depStoreDep(env, deps, 1, Id);
      },
      excNoHandler, [&](excStatus_t&) { mobFree(env, deps, false); });
}

void depRemoveDeps(envblock* envptr, const int64_t* FullId, char cType) {
  envblock* env = envptr;
  int64_t qepId = FullId[0];
  if (cType == depALL) {
    catRunQuery(env, kDepsOfPlan, 1, integerT, &qepId, 8);
    return;
  }
  const char type[2] = {cType, '\0'};
  catRunQuery(env, kDepsOfType, 2, integerT, &qepId, 8, characterT | 1, type);
}

void depMark4Recompile(envblock* envptr, const int64_t* dependson, char cType, char cClass) {
  envblock* env = envptr;
  int64_t objectId = dependson[0];
  const char type[2] = {cType, '\0'};
  if (cClass == depALL) {
    catRunQuery(env, kMarkAll, 2, integerT, &objectId, 8, characterT | 1, type);
    return;
  }
  const char cls[2] = {cClass, '\0'};
  catRunQuery(env, kMarkOfClass, 3, characterT | 1, cls, integerT, &objectId, 8, characterT | 1, type);
}

int64_t depRecompileQep(envblock* envptr, int64_t qepId, int64_t* plQepBlobHandle) {
  envblock* env = envptr;
  int64_t semSize = 0, sem = 0;
  if (catRunQuery(env, kPlanSem, 1, integerT, &qepId, 8, 2, integerT, &semSize, 8, integerT, &sem, 8) == 0)
    excJump(env->exceptions, excError(env, -169, "A QEP could not be recompiled"));
  // A plan stored without its analysed statement (NULL, 0) cannot be
  // compiled again: refused as a plan in an unknown state is.
  if (semSize <= 0 || sem <= 0) {
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, "A QEP could not be recompiled");
    excJump(env->exceptions, excError(env, -169, "A QEP could not be recompiled"));
  }
  char* pcSem = nullptr;
  int64_t size = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        pcSem = blobFetch(env, sem, semSize);
        size = ddUp().optRecompileQep(env, qepId, pcSem, plQepBlobHandle);
      },
      excNoHandler, [&](excStatus_t&) { blobRelease(env, pcSem); });
  return size;
}

int64_t depWriteFile(envblock* envptr, const char* pcBuffer, int64_t lLength, int64_t lQepId) {
  envblock* env = envptr;
  int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
  CapBlobData blob{lLength, const_cast<char*>(pcBuffer)};
  catRunQuery(env, kBlobStore, 3, integerT, &blobId, 8, integerT, &lLength, 8, binaryT, &blob);
  catRunQuery(env, kSemStore, 3, integerT, &blobId, 8, integerT, &lLength, 8, integerT, &lQepId, 8);
  return blobId;
}
