// The temporary object pool of a user: temporary domains, relations with
// their attributes, and selections, handed out again emptied instead of being
// created and removed through the engine for every plan node.
#include <atomic>
#include <cinttypes>
#include <cstring>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {

constexpr ARG kKindRel = 33, kKindAtt = 34, kKindDom = 35, kKindSel = 37;
constexpr int64_t kNoRemovals = 0x100;  // lFlagsMask: removals are left to the pool
constexpr int kLookups = 64;
constexpr int kRelChains = 16;
constexpr int kDomChains = 9;  // 0: no domain, 1 + domain % 8 otherwise

// Pool records, all from the pool's memory object.
struct DomList {
  DID Dom;
  CID Col;
  DomList* pstNext;
  uint64_t lUse;  // stamp of its last taking into use
  uint64_t lRun;  // the run current at that taking, or 0
};
struct DomTypes {
  ARG Vtype;
  DomList* pstList;
  DomList* pstFree;
  DomTypes* pstNext;
};
struct DomAtts {
  AID Att;
  CID Col;
  DomList* pstTempDom;  // the private domain made for it, or null
  DomAtts* pstNext;
  uint64_t lUse, lRun;
};
struct RelDoms {
  DID Dom;  // as asked for
  DomAtts* pstList;
  DomAtts* pstFree;
  RelDoms* pstNext;
};
struct RidList {
  RID Rel;
  RelDoms* pstList[kDomChains];
  RidList* pstNext;
  uint64_t lUse, lRun;
};
struct SidList {
  SID Sel;
  CID Col;
  SidList* pstNext;
  uint64_t lUse, lRun;
};

struct DidPtrs {
  DomTypes* pstList[3];
  DomList* pstAttList;
};
struct RidPtrs {
  RidList* pstList[kRelChains];
  RidList* pstFree;
};
struct SidPtrs {
  SidList* pstList;
  SidList* pstFree;
};

// Lookup entries are read without the parallel mutex while a worker may be
// rewriting them: the id is the entry's sequence word. A writer withdraws
// the id, writes the answers (release: after the withdrawal) and publishes
// the id again (release). A reader takes an answer only when it saw the id
// before it and again after it (acquire): an answer written after the
// withdrawal makes the withdrawal visible to the second look.
struct AttLookup {
  std::atomic<uint64_t> Att, Col, Dom;
};
struct DomLookup {
  std::atomic<uint64_t> Dom, Col;
};
struct SelLookup {
  std::atomic<uint64_t> Sel, Col;
};

}  // namespace

struct TempPool {
  MOB PoolMob;
  int64_t PoolSize;
  DidPtrs stDids, stSaveDids;
  RidPtrs stRids, stSaveRids;
  SidPtrs stSids, stSaveSids;
  AttLookup AttList[kLookups];
  DomLookup DomList[kLookups];
  SelLookup SelList[kLookups];
  // Every object taken into use gets the next stamp, so each in-use chain
  // (pushed at its head, left only whole) runs from newest to oldest. The
  // generation changes whenever chains are dropped or set aside.
  uint64_t lStamp;
  uint64_t lGeneration;
  // The run objects taken into use now are marked with (0: none), and the
  // last run id handed out. Written only outside parallel sections.
  uint64_t lCurRun;
  uint64_t lRuns;
};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

TempPool* poolOf(envblock* env) {
  return env->xactive ? static_cast<TempPool*>(env->xactive->pvTempPool) : nullptr;
}
TempPool* needPool(envblock* env) {
  TempPool* p = poolOf(env);
  XASSERT(p);
  return p;
}

template <class T>
T* poolAlloc(envblock* env, TempPool* p) {
  return static_cast<T*>(mobAlloc(env, p->PoolMob, sizeof(T)));
}

// ---- Lookup tables ---------------------------------------------------------------

constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

void publishAtt(TempPool* p, AID att, CID col, DID dom) {
  AttLookup& e = p->AttList[att % kLookups];
  e.Att.store(0, kRelaxed);
  e.Col.store(col, kRelease);
  e.Dom.store(dom, kRelease);
  e.Att.store(att, kRelease);
}
void publishDom(TempPool* p, DID dom, CID col) {
  DomLookup& e = p->DomList[dom % kLookups];
  e.Dom.store(0, kRelaxed);
  e.Col.store(col, kRelease);
  e.Dom.store(dom, kRelease);
}
void publishSel(TempPool* p, SID sel, CID col) {
  SelLookup& e = p->SelList[sel % kLookups];
  e.Sel.store(0, kRelaxed);
  e.Col.store(col, kRelease);
  e.Sel.store(sel, kRelease);
}
// The answer of an entry for obj, or 0.
uint64_t lookup(const std::atomic<uint64_t>& id, const std::atomic<uint64_t>& answer, EID obj) {
  if (id.load(kAcquire) != obj) return 0;
  const uint64_t a = answer.load(kAcquire);
  return id.load(kRelaxed) == obj ? a : 0;
}
void forget(std::atomic<uint64_t>& id, EID obj) {
  uint64_t seen = obj;
  id.compare_exchange_strong(seen, 0, kRelease, kRelaxed);
}

void clearLookups(TempPool* p) {
  for (int i = 0; i < kLookups; i++) {
    p->AttList[i].Att.store(0, kRelaxed);
    p->DomList[i].Dom.store(0, kRelaxed);
    p->SelList[i].Sel.store(0, kRelaxed);
  }
}

// The pool step of a creation: under the request's parallel mutex, which
// every way out releases.
template <class F>
void underParaSem(envblock* env, F&& step) {
  utlParaGetSem(env);
  excStatus_t st;
  excTry(env->exceptions, st, step, excNoHandler, [&](excStatus_t&) { utlParaRelSem(env); });
}

bool tracing() { return alTraceLevel() & AL_TRC_REL; }
long userNo(envblock* env) { return static_cast<long>(env->curusr); }

// A temporary domain and its value column from the engine.
DomList* newDomain(envblock* env, TempPool* p, ARG vtype, ARG ctype) {
  const DID dom = al_rel_create_dom(env, vtype, ctype);
  const CID col = al_rel_info(env, dom, WHAT_DOM_REL_COLS);
  auto* d = poolAlloc<DomList>(env, p);
  *d = DomList{dom, col, nullptr, 0, 0};
  return d;
}

// Splices an in-use chain in front of a free chain.
template <class T>
void toFree(T*& inUse, T*& free) {
  if (!inUse) return;
  T* last = inUse;
  while (last->pstNext) last = last->pstNext;
  last->pstNext = free;
  free = inUse;
  inUse = nullptr;
}

}  // namespace

// ---- Life of the pool ---------------------------------------------------------------

TempPool* TempPoolInitialize(envblock* env) {
  auto* p = static_cast<TempPool*>(hpAlloc(env, x_SessHeap, sizeof(TempPool)));
  memset(static_cast<void*>(p), 0, sizeof(TempPool));
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { p->PoolMob = mobInstantiate(env, 65536, 32768, x_SessHeap); },
      [&](excStatus_t&) { hpFree(env, x_SessHeap, p); }, excNoHandler);
  return p;
}

void TempPoolDestroy(envblock* env) {
  TempPool* p = poolOf(env);
  if (!p) return;
  env->xactive->pvTempPool = nullptr;
  if (p->PoolMob) mobFree(env, p->PoolMob, false);
  hpFree(env, x_SessHeap, p);
}

// ---- Creation ------------------------------------------------------------------------

DID qep_rel_create_dom(envblock* env, ARG vtype, ARG ctype) {
  XASSERT(ctype == REL_CREATE_TEMPORARY);
  TempPool* p = needPool(env);
  DID out = 0;
  underParaSem(env, [&] {
    DomTypes** head = &p->stDids.pstList[vtype % 3];
    DomTypes* t = *head;
    while (t && t->Vtype != vtype) t = t->pstNext;
    if (!t) {
      t = poolAlloc<DomTypes>(env, p);
      *t = DomTypes{vtype, nullptr, nullptr, *head};
      *head = t;
    }
    DomList* d = t->pstFree;
    if (d) {
      t->pstFree = d->pstNext;
      if (tracing())
        XTracePrintf(env, "<> %2.2ld qep_rel_create_dom(0x%2.2x, 0x%2.2x) %ld\n", userNo(env), vtype, ctype,
                     static_cast<long>(d->Dom));
    } else {
      d = newDomain(env, p, vtype, ctype);
    }
    publishDom(p, d->Dom, d->Col);
    d->lUse = ++p->lStamp;
    d->lRun = p->lCurRun;
    d->pstNext = t->pstList;
    t->pstList = d;
    out = d->Dom;
  });
  return out;
}

RID qep_rel_create_rel(envblock* env, ARG ctype) {
  XASSERT(ctype == REL_CREATE_TEMPORARY);
  TempPool* p = needPool(env);
  RID out = 0;
  underParaSem(env, [&] {
    RidList* pstRel = p->stRids.pstFree;
    if (pstRel) {
      p->stRids.pstFree = pstRel->pstNext;
      if (tracing())
        XTracePrintf(env, "<> %2.2ld qep_rel_create_rel(0x%2.2x) %ld\n", userNo(env), ctype,
                     static_cast<long>(pstRel->Rel));
    } else {
      const RID rel = al_rel_create_rel(env, ctype);
      pstRel = poolAlloc<RidList>(env, p);
      memset(static_cast<void*>(pstRel), 0, sizeof *pstRel);
      pstRel->Rel = rel;
    }
    XASSERT(pstRel->Rel != 0);
    pstRel->lUse = ++p->lStamp;
    pstRel->lRun = p->lCurRun;
    RidList** chain = &p->stRids.pstList[pstRel->Rel % kRelChains];
    pstRel->pstNext = *chain;
    *chain = pstRel;
    out = pstRel->Rel;
  });
  return out;
}

AID qep_rel_create_att(envblock* env, RID rel, DID dom, ARG what) {
  XASSERT(what == REL_ATT_NORMAL);
  TempPool* p = needPool(env);
  AID out = 0;
  underParaSem(env, [&] {
    RidList* pstRid = p->stRids.pstList[rel % kRelChains];
    while (pstRid && pstRid->Rel != rel) pstRid = pstRid->pstNext;
    XASSERT(pstRid);
    RelDoms** head = &pstRid->pstList[dom ? 1 + dom % 8 : 0];
    RelDoms* rd = *head;
    while (rd && rd->Dom != dom) rd = rd->pstNext;
    if (!rd) {
      rd = poolAlloc<RelDoms>(env, p);
      *rd = RelDoms{dom, nullptr, nullptr, *head};
      *head = rd;
    }
    DomAtts* a = rd->pstFree;
    DID use = dom;
    if (a) {
      rd->pstFree = a->pstNext;
      if (a->pstTempDom) use = a->pstTempDom->Dom;
      if (tracing())
        XTracePrintf(env, "<> %2.2ld qep_rel_create_att(%lu, %lu, 0x%2.2x) %ld\n", userNo(env),
                     static_cast<unsigned long>(rel), static_cast<unsigned long>(dom), what,
                     static_cast<long>(a->Att));
    } else {
      DomList* td = nullptr;
      if (const WdbTempDom* builtin = WdbTempDomOf(dom)) {
        td = newDomain(env, p, static_cast<ARG>(builtin->kind), REL_CREATE_TEMPORARY);
        td->pstNext = p->stDids.pstAttList;
        p->stDids.pstAttList = td;
        use = td->Dom;
      }
      OCPAIR pair{};
      al_rel_create_att_and_info(env, &pair, rel, use, what);
      a = poolAlloc<DomAtts>(env, p);
      *a = DomAtts{pair.obj, pair.col, td, nullptr, 0, 0};
    }
    publishAtt(p, a->Att, a->Col, use);
    if (a->pstTempDom) publishDom(p, a->pstTempDom->Dom, a->pstTempDom->Col);
    a->lUse = ++p->lStamp;
    a->lRun = p->lCurRun;
    a->pstNext = rd->pstList;
    rd->pstList = a;
    out = a->Att;
  });
  return out;
}

SID qep_rel_create_sel(envblock* env) {
  TempPool* p = needPool(env);
  SID out = 0;
  underParaSem(env, [&] {
    SidList* s = p->stSids.pstFree;
    if (s) {
      p->stSids.pstFree = s->pstNext;
      if (tracing())
        XTracePrintf(env, "<> %2.2ld qep_rel_create_sel() %ld\n", userNo(env), static_cast<long>(s->Sel));
    } else {
      OCPAIR pair{};
      al_rel_create_sel_and_info(env, &pair);
      s = poolAlloc<SidList>(env, p);
      *s = SidList{pair.obj, pair.col, nullptr, 0, 0};
    }
    publishSel(p, s->Sel, s->Col);
    s->lUse = ++p->lStamp;
    s->lRun = p->lCurRun;
    s->pstNext = p->stSids.pstList;
    p->stSids.pstList = s;
    out = s->Sel;
  });
  return out;
}

// ---- Removal and information ----------------------------------------------------

int qep_rel_remove(envblock* env, EID obj, ARG kind) {
  const int64_t saved = env->lFlagsMask;
  env->lFlagsMask |= kNoRemovals;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { al_rel_remove(env, obj, kind); }, excNoHandler,
      [&](excStatus_t&) { env->lFlagsMask = saved; });
  return 0;
}

namespace {

// Kept out of qep_rel_info, which then needs no stack frame of its own.
[[gnu::noinline, gnu::cold]] EID tracedAnswer(envblock* env, EID obj, ARG what, uint64_t answer) {
  XTracePrintf(env, "<> %2.2ld qep_rel_info(%lu, 0x%2.2x) %lu\n", userNo(env), static_cast<unsigned long>(obj), what,
               static_cast<unsigned long>(answer));
  return answer;
}
[[gnu::noinline]] EID engineAnswer(envblock* env, EID obj, ARG what) {
  XASSERT(obj != 0);
  return al_rel_info(env, obj, what);
}

}  // namespace

EID qep_rel_info(envblock* env, EID obj, ARG what) {
  uint64_t answer = 0;
  TempPool* p = poolOf(env);
  if (__builtin_expect(p != nullptr && obj != 0, 1)) {
    switch (what) {
      case WHAT_DOM_REL_COLS: {
        const DomLookup& e = p->DomList[obj % kLookups];
        answer = lookup(e.Dom, e.Col, obj);
        break;
      }
      case WHAT_ATT_REL_COLS: {
        const AttLookup& e = p->AttList[obj % kLookups];
        answer = lookup(e.Att, e.Col, obj);
        break;
      }
      case WHAT_ATT_REL_DOMS: {
        const AttLookup& e = p->AttList[obj % kLookups];
        answer = lookup(e.Att, e.Dom, obj);
        break;
      }
      case WHAT_SEL_MASK: {
        const SelLookup& e = p->SelList[obj % kLookups];
        answer = lookup(e.Sel, e.Col, obj);
        break;
      }
      default:
        break;
    }
  }
  if (__builtin_expect(answer == 0, 0)) return engineAnswer(env, obj, what);
  if (__builtin_expect(tracing(), 0)) return tracedAnswer(env, obj, what, answer);
  return answer;
}

void TempPoolResetLookup(envblock* env, EID obj, int64_t kind) {
  TempPool* p = poolOf(env);
  if (!p) return;
  switch (kind) {
    case kKindDom:
      forget(p->DomList[obj % kLookups].Dom, obj);
      break;
    case kKindSel:
      forget(p->SelList[obj % kLookups].Sel, obj);
      break;
    case kKindAtt:
      forget(p->AttList[obj % kLookups].Att, obj);
      break;
    default:
      break;
  }
}

// ---- Statement end and transaction boundary ---------------------------------------

void TempPoolReset(envblock* env) {
  TempPool* p = poolOf(env);
  if (!p) return;
  if (mobFragments(p->PoolMob) > 1 && !env->bInStmtBlock) {
    if (alInfoOn())
      XTracePrintf(env, "<> %2.2ld TempPoolReset: Remove %d\n", userNo(env),
                   static_cast<int>(mobFragments(p->PoolMob)));
    TempPoolRemove(env);
  }
  long doms = 0, rels = 0, sels = 0;
  for (DomTypes* t : p->stDids.pstList) {
    for (; t; t = t->pstNext) {
      for (DomList* d = t->pstList; d; d = d->pstNext, doms++) al_dom_subset(env, d->Col, d->Col, 0);
      toFree(t->pstList, t->pstFree);
    }
  }
  for (RidList*& chain : p->stRids.pstList) {
    for (RidList* r = chain; r; r = r->pstNext, rels++) {
      for (RelDoms* rd : r->pstList) {
        for (; rd; rd = rd->pstNext) {
          for (DomAtts* a = rd->pstList; a; a = a->pstNext) {
            al_col_subset(env, a->Col, a->Col, 0);
            if (a->pstTempDom) al_dom_subset(env, a->pstTempDom->Col, a->pstTempDom->Col, 0);
          }
          toFree(rd->pstList, rd->pstFree);
        }
      }
    }
    toFree(chain, p->stRids.pstFree);
  }
  for (SidList* s = p->stSids.pstList; s; s = s->pstNext, sels++) al_col_subset(env, s->Col, s->Col, 0);
  toFree(p->stSids.pstList, p->stSids.pstFree);
  if (alInfoOn())
    XTracePrintf(env, "<> %2.2ld TempPoolReset: Doms %ld, Rels %ld, Sels %ld\n", userNo(env), doms, rels, sels);
}

void TempPoolRemove(envblock* env) {
  TempPool* p = poolOf(env);
  if (!p) return;
  const int64_t saved = env->lFlagsMask;
  env->lFlagsMask &= ~kNoRemovals;
  excStatus_t st;
  // Whatever the engine answers, the pool hands out none of these again.
  excTry(
      env->exceptions, st, [&] { al_rel_remove(env, 0, 0); }, excNoHandler,
      [&](excStatus_t&) {
        env->lFlagsMask = saved;
        mobReset(env, p->PoolMob, 0);
        p->PoolSize = 0;
        p->stDids = p->stSaveDids = DidPtrs{};
        p->stRids = p->stSaveRids = RidPtrs{};
        p->stSids = p->stSaveSids = SidPtrs{};
        clearLookups(p);
        p->lGeneration++;
      });
}

// ---- Save point inside a unit of work -----------------------------------------------

void TempPoolSetSave(envblock* env) {
  TempPool* p = poolOf(env);
  if (!p) return;
  p->stSaveDids = p->stDids;
  p->stSaveRids = p->stRids;
  p->stSaveSids = p->stSids;
  p->stDids = DidPtrs{};
  p->stRids = RidPtrs{};
  p->stSids = SidPtrs{};
  p->PoolSize = mobVirtualSize(p->PoolMob);
  p->lGeneration++;
}

void utlRelRemove(envblock* env, EID obj, int64_t kind) {
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        al_rel_remove(env, obj, static_cast<ARG>(kind));
        if (kind != kKindRel) TempPoolResetLookup(env, obj, kind);
      },
      [&](excStatus_t& s) {
        if (alInfoOn()) {
          if (s.peType && s.peType->eType == excERROR)
            XTracePrintf(env, "remove temporary error: %s\n", s.peType->acMessage);
          else
            XTracePrintf(env, "remove temporary failure\n");
        }
        s.peType = nullptr;
      },
      excNoHandler);
}

void TempPoolClear(envblock* env) {
  TempPool* p = poolOf(env);
  if (!p) return;
  for (RidList* chain : p->stRids.pstList)
    for (RidList* r = chain; r; r = r->pstNext) utlRelRemove(env, r->Rel, kKindRel);
  for (RidList* r = p->stRids.pstFree; r; r = r->pstNext) utlRelRemove(env, r->Rel, kKindRel);
  p->stRids = p->stSaveRids;
  p->stSaveRids = RidPtrs{};
  // Free domains too: their records go with the truncation below.
  for (DomTypes* t : p->stDids.pstList) {
    for (; t; t = t->pstNext) {
      for (DomList* d = t->pstList; d; d = d->pstNext) utlRelRemove(env, d->Dom, kKindDom);
      for (DomList* d = t->pstFree; d; d = d->pstNext) utlRelRemove(env, d->Dom, kKindDom);
    }
  }
  for (DomList* d = p->stDids.pstAttList; d; d = d->pstNext) utlRelRemove(env, d->Dom, kKindDom);
  p->stDids = p->stSaveDids;
  p->stSaveDids = DidPtrs{};
  for (SidList* s = p->stSids.pstList; s; s = s->pstNext) utlRelRemove(env, s->Sel, kKindSel);
  for (SidList* s = p->stSids.pstFree; s; s = s->pstNext) utlRelRemove(env, s->Sel, kKindSel);
  p->stSids = p->stSaveSids;
  p->stSaveSids = SidPtrs{};
  mobReset(env, p->PoolMob, p->PoolSize);
  p->lGeneration++;
}

TempPoolCounts TempPoolCount(envblock* env) {
  TempPoolCounts c{};
  const TempPool* p = poolOf(env);
  if (!p) return c;
  auto length = [](const auto* x) {
    int64_t n = 0;
    for (; x; x = x->pstNext) n++;
    return n;
  };
  auto atts = [&](const RidList* r) {
    for (const RelDoms* rd : r->pstList) {
      for (; rd; rd = rd->pstNext) {
        c.attsInUse += length(rd->pstList);
        c.attsFree += length(rd->pstFree);
      }
    }
  };
  for (const DomTypes* t : p->stDids.pstList) {
    for (; t; t = t->pstNext) {
      c.domsInUse += length(t->pstList);
      c.domsFree += length(t->pstFree);
    }
  }
  for (const RidList* chain : p->stRids.pstList) {
    c.relsInUse += length(chain);
    for (const RidList* r = chain; r; r = r->pstNext) atts(r);
  }
  c.relsFree = length(p->stRids.pstFree);
  for (const RidList* r = p->stRids.pstFree; r; r = r->pstNext) atts(r);
  c.selsInUse = length(p->stSids.pstList);
  c.selsFree = length(p->stSids.pstFree);
  return c;
}

TempPoolMark TempPoolSetMark(envblock* env) {
  const TempPool* p = poolOf(env);
  return p ? TempPoolMark{p->lGeneration, p->lStamp} : TempPoolMark{};
}

namespace {

// Moves the objects taken into use after stamp from the head of an in-use
// chain to the head of its free chain, emptying each with clear.
template <class T, class Clear>
int64_t freeNewer(T*& inUse, T*& free, uint64_t stamp, Clear&& clear) {
  int64_t n = 0;
  while (inUse && inUse->lUse > stamp) {
    T* x = inUse;
    clear(x);
    inUse = x->pstNext;
    x->pstNext = free;
    free = x;
    n++;
  }
  return n;
}

}  // namespace

void TempPoolResetToMark(envblock* env, TempPoolMark mark) {
  TempPool* p = poolOf(env);
  // Workers of a parallel section take objects in turn from one pool: the
  // newest ones need not be this caller's, so they wait for the statement.
  if (!p || env->pParaCtrl || mark.generation != p->lGeneration || mark.stamp == p->lStamp) return;
  const uint64_t stamp = mark.stamp;
  int64_t doms = 0, rels = 0, sels = 0;
  for (DomTypes* t : p->stDids.pstList)
    for (; t; t = t->pstNext)
      doms += freeNewer(t->pstList, t->pstFree, stamp, [&](DomList* d) { al_dom_subset(env, d->Col, d->Col, 0); });
  for (RidList*& chain : p->stRids.pstList) {
    // Older relations may hold newer attributes.
    for (RidList* r = chain; r; r = r->pstNext) {
      for (RelDoms* rd : r->pstList) {
        for (; rd; rd = rd->pstNext) {
          freeNewer(rd->pstList, rd->pstFree, stamp, [&](DomAtts* a) {
            al_col_subset(env, a->Col, a->Col, 0);
            if (a->pstTempDom) al_dom_subset(env, a->pstTempDom->Col, a->pstTempDom->Col, 0);
          });
        }
      }
    }
    rels += freeNewer(chain, p->stRids.pstFree, stamp, [](RidList*) {});
  }
  sels += freeNewer(p->stSids.pstList, p->stSids.pstFree, stamp,
                    [&](SidList* x) { al_col_subset(env, x->Col, x->Col, 0); });
  if (alInfoOn())
    XTracePrintf(env, "<> %2.2ld TempPoolResetToMark: Doms %ld, Rels %ld, Sels %ld\n", userNo(env), doms, rels, sels);
}

// ---- Runs of a plan ----------------------------------------------------------------

uint64_t TempPoolNewRun(envblock* env) {
  TempPool* p = poolOf(env);
  return p ? ++p->lRuns : 0;
}

uint64_t TempPoolSetRun(envblock* env, uint64_t run) {
  TempPool* p = poolOf(env);
  if (!p) return 0;
  const uint64_t outer = p->lCurRun;
  p->lCurRun = run;
  return outer;
}

namespace {

// Moves every object of run from an in-use chain to the head of its free
// chain, emptying each with clear; the rest keep their order. keep(x)
// leaves one of them in use.
template <class T, class Clear, class Keep>
int64_t freeRun(T*& inUse, T*& free, uint64_t run, Clear&& clear, Keep&& keep) {
  int64_t n = 0;
  for (T** link = &inUse; *link;) {
    T* x = *link;
    if (x->lRun != run || keep(x)) {
      link = &x->pstNext;
      continue;
    }
    clear(x);
    *link = x->pstNext;
    x->pstNext = free;
    free = x;
    n++;
  }
  return n;
}

}  // namespace

void TempPoolEndRun(envblock* env, uint64_t run) {
  TempPool* p = poolOf(env);
  if (!p || run == 0 || env->pParaCtrl) return;
  const auto never = [](const auto*) { return false; };
  int64_t doms = 0, rels = 0, sels = 0;
  for (DomTypes* t : p->stDids.pstList)
    for (; t; t = t->pstNext)
      doms += freeRun(
          t->pstList, t->pstFree, run, [&](DomList* d) { al_dom_subset(env, d->Col, d->Col, 0); }, never);
  for (RidList*& chain : p->stRids.pstList) {
    for (RidList* r = chain; r; r = r->pstNext) {
      for (RelDoms* rd : r->pstList) {
        for (; rd; rd = rd->pstNext) {
          freeRun(
              rd->pstList, rd->pstFree, run,
              [&](DomAtts* a) {
                al_col_subset(env, a->Col, a->Col, 0);
                if (a->pstTempDom) al_dom_subset(env, a->pstTempDom->Col, a->pstTempDom->Col, 0);
              },
              never);
        }
      }
    }
    // A relation still holding another run's attribute stays with it.
    const auto holdsOthers = [](const RidList* r) {
      for (const RelDoms* rd : r->pstList)
        for (; rd; rd = rd->pstNext)
          if (rd->pstList) return true;
      return false;
    };
    rels += freeRun(chain, p->stRids.pstFree, run, [](RidList*) {}, holdsOthers);
  }
  sels += freeRun(
      p->stSids.pstList, p->stSids.pstFree, run, [&](SidList* x) { al_col_subset(env, x->Col, x->Col, 0); }, never);
  if (alInfoOn())
    XTracePrintf(env, "<> %2.2ld TempPoolEndRun: Doms %ld, Rels %ld, Sels %ld\n", userNo(env), doms, rels, sels);
}
