// Mapping a plan into a query descriptor: the header, the plan cache of the
// user, thread memory and the words every execution starts from.
#include <cstring>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kMapIncrement = 4096;     // growth of a plan's memory object
constexpr int64_t kReadSetSelector = 117;   // al_rel_readset: register a read column
constexpr int64_t kMaskNoReadSet = 0x1;     // envblock::lFlagsMask
constexpr uint64_t kCatTablesRel = 131;     // the catalog's tables and columns relations
constexpr uint64_t kCatColumnsRel = 132;
// qepMap::lFlag of a column a statement reads: WHERE and ON, HAVING, GROUP
// BY, ORDER BY, a select list (a SET value, a sub-query's result).
constexpr int64_t kReadClauseFlags = 0x2 | 0x4 | 0x8 | 0x20 | 0x40;

int64_t word(char** pos) {
  int64_t w;
  UnwindCurptr(&w, pos, 8);
  return w;
}

// A count whose elements of elemSize bytes fit between *pos and end.
int64_t count(envblock* env, char** pos, const char* end, int64_t elemSize) {
  if (end - *pos < 8) qepMapFailure(env);
  int64_t n = word(pos);
  if (n < 0 || n > (end - *pos) / elemSize) qepMapFailure(env);
  return n;
}

template <class T>
T* list(envblock* env, MOB mob, char** pos, int64_t n) {
  if (n == 0) return nullptr;
  auto* p = static_cast<T*>(mobAlloc(env, mob, n * static_cast<int64_t>(sizeof(T))));
  UnwindCurptr(p, pos, n * static_cast<int64_t>(sizeof(T)));
  return p;
}

// A slot of size bytes at off lies inside thread memory, past the handle word.
bool inThreadMemory(int64_t off, int64_t size, int64_t thrSize) {
  return size >= 0 && off >= QEP_THRMEM_FIRST_SLOT && off <= thrSize - size;
}

// The lists name only places inside thread memory or the data segment, so
// that nothing written or read through them leaves the plan's own memory.
void checkLists(envblock* env, const qepHdr* h, int64_t dataSize) {
  const int64_t thr = h->lThrSize;
  for (int64_t i = 0; i < h->sNins; i++) {
    const qepInt& v = h->plstIns[i];
    if (v.lSize < 8 || !inThreadMemory(v.lOffset, v.lSize, thr)) qepMapFailure(env);
  }
  for (int64_t i = 0; i < h->sNouts; i++) {
    const qepInt& v = h->plstOuts[i];
    if (v.lSize < 8) qepMapFailure(env);
    const bool constant = v.lOffset < 1;
    if (constant ? (v.lOffset < -dataSize || -v.lOffset > dataSize - v.lSize)
                 : !inThreadMemory(v.lOffset, v.lSize, thr))
      qepMapFailure(env);
  }
  for (int64_t i = 0; i < h->sNmaps; i++)
    if (h->plstMaps[i].lRelId != 0 && !inThreadMemory(h->plstMaps[i].lAttOff, 8, thr)) qepMapFailure(env);
  for (int64_t i = 0; i < h->sNmasks; i++)
    if (h->plstMasks[i].lRelId != 0 && !inThreadMemory(h->plstMasks[i].lSelOff, 8, thr)) qepMapFailure(env);
}

// Whether the statement reads column m (registered in the read set).
bool readsColumn(const qepSo* so, const qepMap& m) {
  const qepNode* root = so->pstRoot;
  bool reads = false;
  switch (root ? root->sOpcode : 0) {
    case QEP_OP_N2QL:
      reads = true;
      break;
    case QEP_OP_DEL:
    case QEP_OP_UPD: {
      // A column of the target that is only assigned is not read; every
      // other column is, the values a SET computes from included: left out,
      // a commit could overwrite what another session's commit based on it.
      const uint64_t target = root->sOpcode == QEP_OP_DEL ? (root->op.pstNdelso ? root->op.pstNdelso->lRelId : 0)
                                                          : (root->op.pstNupdso ? root->op.pstNupdso->lTableId : 0);
      reads = (m.lFlag & kReadClauseFlags) != 0 || m.lRelId != target;
      break;
    }
    case QEP_OP_INSERT:
      reads = root->op.pstNinsso && m.lRelId != static_cast<uint64_t>(root->op.pstNinsso->lTabId);
      break;
    default:
      break;
  }
  if (!reads || !(so->sFlags & QEP_FLAG_NO_WORKERS)) return reads;
  return (m.lRelId == kCatTablesRel || m.lRelId == kCatColumnsRel) &&
         (m.lAttId == static_cast<uint64_t>(ddlTABLES_AID_OFFSET) + 1 ||
          m.lAttId == static_cast<uint64_t>(ddlCOLUMNS_AID_OFFSET) + 1);
}

// A new plan-cache entry that did not get mapped: gone, so that neither a
// pin nor a stale object outlives the failure.
void dropNewEntry(envblock* env, CACHEID cache, void* obj, int64_t id) {
  const bool alone = (caHeaderOf(obj)->ObjStatus & caSTATUS_MASK) == CACHE_OBJ_NEWED;
  caInvalidate(env, obj);
  // Only a new object is the one entry of its key; a private duplicate
  // (another builder's key) is left to room-making.
  if (alone) caDelete(env, cache, sizeof id, &id, ddSTORED_QEP_OBJ);
}

}  // namespace

qepHdr* qepProcHdr(envblock* env, char** ppcCurptr, MOB Mob) {
  char* blob = *ppcCurptr;
  char* pos = blob;
  auto* h = static_cast<qepHdr*>(mobAlloc(env, Mob, sizeof(qepHdr)));
  memset(static_cast<void*>(h), 0, sizeof *h);
  h->Mob = Mob;
  h->lQepId = word(&pos);
  h->lVersion = word(&pos);
  h->lThrSize = word(&pos);
  h->lDataSegment = word(&pos);
  const int64_t dataSize = word(&pos);
  // The header ends below the data segment, which ends where the slack
  // starts; thread memory holds at least the handle word.
  if (h->lDataSegment < QEP_HDR_BASE_SIZE || dataSize < 0 || dataSize > INT64_MAX - h->lDataSegment ||
      h->lThrSize < QEP_THRMEM_FIRST_SLOT)
    qepMapFailure(env);
  const char* end = blob + h->lDataSegment;
  h->sNins = count(env, &pos, end, sizeof(qepInt));
  h->plstIns = list<qepInt>(env, Mob, &pos, h->sNins);
  h->sNouts = count(env, &pos, end, sizeof(qepInt));
  h->plstOuts = list<qepInt>(env, Mob, &pos, h->sNouts);
  h->sNmaps = count(env, &pos, end, sizeof(qepMap));
  if (end - pos < 8) qepMapFailure(env);
  h->sNmasks = word(&pos);
  const int64_t left = end - pos;
  if (h->sNmasks < 0 || h->sNmaps > left / 32 || h->sNmasks > (left - 32 * h->sNmaps) / 16) qepMapFailure(env);
  h->plstMaps = list<qepMap>(env, Mob, &pos, h->sNmaps);
  h->plstMasks = list<qepMask>(env, Mob, &pos, h->sNmasks);
  checkLists(env, h, dataSize);
  if (dataSize > 0) {
    h->pcDataSegment = static_cast<char*>(mobAlloc(env, Mob, dataSize));
    memcpy(h->pcDataSegment, blob + h->lDataSegment, static_cast<size_t>(dataSize));
  }
  *ppcCurptr = pos;
  return h;
}

char* qepThreadMemAlloc(envblock* env, int64_t size, qepSo* so) {
  auto* mem = static_cast<char*>(hpAlloc(env, x_SessHeap, size));
  memset(mem, 0, static_cast<size_t>(size));
  memcpy(mem + QEP_THRMEM_HANDLE, &so, sizeof so);
  const qepHdr* h = so->pstHdr;
  if (h && (h->sNmaps > 0 || h->sNmasks > 0)) {
    // Freed here if the set-up raises: the caller has not stored it yet.
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { qepCorMap(env, so, mem); },
        [&](excStatus_t&) { hpFree(env, x_SessHeap, mem); }, excNoFinally);
  }
  return mem;
}

void qepCorMap(envblock* env, qepSo* so, char* pcThrmem) {
  const qepHdr* h = so->pstHdr;
  const bool registers = !(env->lFlagsMask & kMaskNoReadSet);
  for (int64_t i = 0; i < h->sNmaps; i++) {
    const qepMap& m = h->plstMaps[i];
    if (m.lRelId == 0) continue;
    memcpy(pcThrmem + m.lAttOff, &m.lAttId, sizeof m.lAttId);
    if (registers && readsColumn(so, m)) al_rel_readset(env, m.lAttId, 0, kReadSetSelector);
  }
  for (int64_t i = 0; i < h->sNmasks; i++) {
    const qepMask& k = h->plstMasks[i];
    if (k.lRelId != 0) memcpy(pcThrmem + k.lSelOff, &k.lRelId, sizeof k.lRelId);
  }
}

int64_t qepMapQep(envblock* env, char* pcBlob, const int64_t* qepid) {
  int64_t qd = -1;
  qepQdGetAvailSlot(env, &qd);
  qepSo* so = qepQdGet(qd);
  so->sState = 0;
  const int64_t id = qepid[0];
  MOB transient = nullptr;  // a transient plan's memory object until the header owns it
  CACHEID cache = nullptr;
  void* created = nullptr;  // a cache entry this call made and has not validated
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        char* blob = pcBlob;
        MOB mob = nullptr;
        qepStoredQep* entry = nullptr;
        if (id == QEP_TRANSIENT_ID) {
          transient = mobInstantiate(env, kMapIncrement, kMapIncrement, x_SessHeap);
          mob = transient;
        } else {
          cache = env->xactive ? env->xactive->pQepCache : nullptr;
          XASSERT(cache && "a stored plan needs the user's plan cache");
          if (void* hit = caLookup(env, cache, sizeof id, &id, ddSTORED_QEP_OBJ, 0)) {
            so->pQepCache = hit;
            auto* e = static_cast<qepStoredQep*>(hit);
            so->pstHdr = e->pstHdr;
            so->pstRoot = e->pstRoot;
          } else {
            blob = ddInstQep(env, id);
            int64_t status = 0;
            void* obj = caNew(env, cache, sizeof(qepStoredQep), ddSTORED_QEP_OBJ, sizeof id, &id, 0, &status, 1);
            created = obj;
            entry = static_cast<qepStoredQep*>(obj);
            *entry = qepStoredQep{{id, qepid[1]}, nullptr, nullptr};
            mob = mobCreate(env, obj, sizeof(qepStoredQep), static_cast<char*>(obj) + sizeof(qepStoredQep),
                            kMapIncrement, cache);
          }
        }
        if (mob) {
          char* pos = blob;
          qepHdr* hdr = qepProcHdr(env, &pos, mob);
          // The descriptor's release frees a transient plan's memory by its id.
          if (id == QEP_TRANSIENT_ID && hdr->lQepId != QEP_TRANSIENT_ID) qepMapFailure(env);
          qepNode* root = qepMapTree(env, pos, blob, hdr);
          so->pstHdr = hdr;
          so->pstRoot = root;
          transient = nullptr;
          if (entry) {
            entry->pstHdr = hdr;
            entry->pstRoot = root;
            caValidate(env, entry, 0);
            so->pQepCache = entry;
            created = nullptr;
          }
        }
        so->pcThrmem = qepThreadMemAlloc(env, so->pstHdr->lThrSize, so);
      },
      [&](excStatus_t&) {
        if (transient) mobFree(env, transient, false);
        if (created) dropNewEntry(env, cache, created, id);
        qepQdFreeQep(env, qd, 0);
      },
      excNoFinally);
  return qd;
}
