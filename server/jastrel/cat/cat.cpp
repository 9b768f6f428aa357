// Running catalog queries through cached catalog plans, compiling and
// storing the plans, and the bootstrap plans that store and find the others.
#include "server/jastrel/cat/cat.h"

#include <cstring>
#include <new>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

CACHEID x_QEPCache = nullptr;

namespace {

constexpr int64_t kTracePlans = 0x100;
constexpr int64_t kSystemUser = 1;
constexpr int64_t kQueryStore = 1;  // (QueryId, CatQepId) into system.catalogqeps
constexpr int64_t kBlobStore = 2;   // (BlobId, BlobSize, BlobData) into system.blobs
constexpr int64_t kBlobFind = 3;    // BlobData of a BlobId
constexpr int64_t kQepFind = 4;     // CatQepId of a QueryId
constexpr int64_t kMapIncrement = 1024;

bool tracing(int64_t bit) { return (xTraceLevel & bit) && !xSuppressTrace; }
bool tracingInfo() { return tracing(XTRC_INFO) && !PCI_Enabled; }

// Runs body; finally runs on every way out, raises included.
template <class Body, class Finally>
void withFinally(envblock* env, Body&& body, Finally&& finally) {
  excStatus_t st;
  excTry(env->exceptions, st, body, excNoHandler, [&](excStatus_t&) { finally(); });
}

const CatQuery* findIn(const CatQuery* table, int64_t count, int64_t id) {
  for (int64_t i = 0; i < count; i++)
    if (table[i].QueryId == id) return &table[i];
  return nullptr;
}

QepInfo* newQepInfo(envblock* env, int64_t queryId) {
  auto* info = static_cast<QepInfo*>(hpAlloc(env, x_CallHeap, sizeof(QepInfo)));
  *info = QepInfo{};
  info->QueryId = queryId;
  return info;
}

bool isIntegerType(WdbDataType t) { return t == smallintT || t == integerT || t == unsignedT; }
bool isCharClass(WdbDataType t) {
  WdbDataType c = TypeType(t);
  return c == characterT || c == binaryT || c == varcharT || c == varbinaryT;
}
bool isBlob(WdbDataType t) { return t == binaryT; }

int64_t readSigned(const void* p, int width) {
  switch (width) {
    case 2: {
      int16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    case 8: {
      int64_t v;
      memcpy(&v, p, 8);
      return v;
    }
    default:
      XASSERT(0 && "integer width must be 2, 4 or 8");
      return 0;
  }
}

// The target code of an integer output of the given width.
WdbDataType integerTarget(int width) {
  switch (width) {
    case 2:
      return smallintT;
    case 4:
      return integerT;
    case 8:
      return unsignedT;
    default:
      XASSERT(0 && "integer width must be 2, 4 or 8");
      return nullT;
  }
}

// One input from the argument list into its value slot (catalog inputs are
// never NULL).
void catCopyInputToQep(const qepInt& in, char* thrmem, va_list* ap) {
  auto passed = static_cast<WdbDataType>(va_arg(*ap, unsigned));
  const char* src = va_arg(*ap, const char*);
  char* slot = thrmem + in.lOffset;
  NULLFLG notNull = 0;
  memcpy(slot, &notNull, sizeof notNull);
  char* v = slot + WDB_SLOT_VALUE;
  auto t = static_cast<WdbDataType>(in.lDatatype);
  WdbDataType cls = TypeType(t);
  if (isIntegerType(t)) {
    int64_t x = readSigned(src, va_arg(*ap, int));
    if (t == smallintT) {
      auto s = static_cast<int16_t>(x);
      memcpy(v, &s, sizeof s);
    } else {
      memcpy(v, &x, sizeof x);
    }
  } else if (t == timestampT || t == double_floatT) {
    memcpy(v, src, WdbTypeBytes(t));
  } else if (t == floatT) {
    // The plug-ins' version columns are float; their callers pass doubles.
    XASSERT(passed == double_floatT && "a float input takes a double");
    double d;
    memcpy(&d, src, sizeof d);
    auto f = static_cast<float>(d);
    memcpy(v, &f, sizeof f);
  } else if (isBlob(t)) {
    memcpy(v, src, sizeof(CapBlobData));
  } else if (cls == characterT || cls == binaryT) {
    uint32_t declared = WdbTypeLength(t);
    uint32_t n = WdbTypeLength(passed) < declared ? WdbTypeLength(passed) : declared;
    memcpy(v, src, n);
    memset(v + n, ' ', declared - n);
    if (cls == characterT) v[declared] = '\0';  // a binary slot has no room for it
  } else if (cls == varcharT || cls == varbinaryT) {
    uint32_t declared = WdbTypeLength(t);
    size_t len = strlen(src);
    auto n = static_cast<uint32_t>(len < declared ? len : declared);
    memcpy(v, &n, WDB_VARLEN_BYTES);
    memcpy(v + WDB_VARLEN_BYTES, src, n);
    if (cls == varcharT) v[WDB_VARLEN_BYTES + n] = '\0';
  } else if (t == dateT || t == timeT || t == booleanT) {
    XASSERT(WdbTypeBytes(passed) == WdbTypeBytes(t) && "input of another size");
    memcpy(v, src, WdbTypeBytes(t));
  } else {
    XASSERT(0 && "unsupported catalog input type");  // decimal, interval
  }
}

// The output targets as the argument list gives them.
QepColInfo* buildTargets(envblock* env, int64_t count, va_list* ap) {
  auto* cols = static_cast<QepColInfo*>(hpAlloc(env, x_CallHeap, (count > 0 ? count : 1) * sizeof(QepColInfo)));
  for (int64_t i = 0; i < count; i++) {
    auto type = static_cast<WdbDataType>(va_arg(*ap, unsigned));
    cols[i].pcVal = va_arg(*ap, void*);
    cols[i].lType = type == integerT ? integerTarget(va_arg(*ap, int)) : type;
  }
  return cols;
}

void storeNumber(const QepColInfo& target, int64_t i, double d, bool isDouble) {
  switch (target.lType) {
    case smallintT: {
      auto v = static_cast<int16_t>(isDouble ? static_cast<int64_t>(d) : i);
      memcpy(target.pcVal, &v, sizeof v);
      break;
    }
    case integerT: {
      auto v = static_cast<int32_t>(isDouble ? static_cast<int64_t>(d) : i);
      memcpy(target.pcVal, &v, sizeof v);
      break;
    }
    case unsignedT: {
      int64_t v = isDouble ? static_cast<int64_t>(d) : i;
      memcpy(target.pcVal, &v, sizeof v);
      break;
    }
    case double_floatT: {
      double v = isDouble ? d : static_cast<double>(i);
      memcpy(target.pcVal, &v, sizeof v);
      break;
    }
    default:
      XASSERT(0 && "unsupported catalog output target");
  }
}

// One output slot of the current row into its target.
void catCopyQepOutput(const qepHdr* hdr, const qepInt& out, const char* thrmem, const QepColInfo& target) {
  const char* slot = out.lOffset > 0 ? thrmem + out.lOffset : hdr->pcDataSegment - out.lOffset;
  NULLFLG flag;
  memcpy(&flag, slot, sizeof flag);
  bool isNull = flag != 0;
  const char* v = slot + WDB_SLOT_VALUE;
  auto t = static_cast<WdbDataType>(out.lDatatype);
  WdbDataType cls = TypeType(t);
  auto* dst = static_cast<char*>(target.pcVal);
  if (isIntegerType(t) || t == double_floatT) {
    if (isNull) return storeNumber(target, -1, -1.0, false);
    if (t == double_floatT) {
      double d;
      memcpy(&d, v, sizeof d);
      return storeNumber(target, 0, d, true);
    }
    return storeNumber(target, t == smallintT ? readSigned(v, 2) : readSigned(v, 8), 0, false);
  }
  if (isBlob(t)) {
    XASSERT(target.lType == binaryT && "a blob goes into a CapBlobData");
    CapBlobData b{};
    if (isNull) {
      memcpy(&b, dst, sizeof b);
      b.liBytes = -1;
    } else {
      memcpy(&b, v, sizeof b);
    }
    memcpy(dst, &b, sizeof b);
    return;
  }
  if (cls == varcharT || cls == varbinaryT) {
    XASSERT(isCharClass(target.lType) && "character output into another target");
    uint32_t declared = WdbTypeLength(t);
    if (isNull) {
      memset(dst, ' ', declared);
      dst[declared] = '\0';
      return;
    }
    uint32_t n;
    memcpy(&n, v, WDB_VARLEN_BYTES);
    XASSERT(n <= declared);
    memcpy(dst, v + WDB_VARLEN_BYTES, n);
    dst[n] = '\0';
    return;
  }
  if (cls == characterT || cls == binaryT) {
    XASSERT(isCharClass(target.lType) && "character output into another target");
    uint32_t declared = WdbTypeLength(t);
    if (declared == 1) {
      if (isNull) {
        dst[0] = ' ';
        dst[1] = '\0';
      } else {
        dst[0] = v[0];
      }
      return;
    }
    if (isNull)
      memset(dst, ' ', declared);
    else
      memcpy(dst, v, declared);
    dst[declared] = '\0';
    return;
  }
  if (t == dateT || t == timeT || t == timestampT || t == booleanT) {
    XASSERT(WdbTypeBytes(target.lType) == WdbTypeBytes(t) && "output into a target of another size");
    if (isNull)
      memset(dst, 0, WdbTypeBytes(t));
    else
      memcpy(dst, v, WdbTypeBytes(t));
    return;
  }
  XASSERT(0 && "unsupported catalog output type");
}

void copyRow(envblock* /*env*/, const qepSo* so, const QepColInfo* targets) {
  const qepHdr* hdr = so->pstHdr;
  for (int64_t i = 0; i < hdr->sNouts; i++) catCopyQepOutput(hdr, hdr->plstOuts[i], so->pcThrmem, targets[i]);
}

// Maps a compiled plan into its cache object (pinned, valid). The bootstrap
// plans replace an object already cached and are protected from flushing.
CachedCatQep* catCacheQep(envblock* env, const CatQuery* entry, const QepInfo* info, bool bootstrap) {
  int64_t key = info->QueryId;
  int64_t status = 0;
  void* obj = caNew(env, x_QEPCache, sizeof(CachedCatQep), ddCATQEP_OBJ, sizeof key, &key, 0, &status, 1);
  if (status == caOBJ_FOUND) {
    if (!bootstrap) return static_cast<CachedCatQep*>(obj);
    caInvalidate(env, obj);
    obj = caNew(env, x_QEPCache, sizeof(CachedCatQep), ddCATQEP_OBJ, sizeof key, &key, 0, &status, 1);
  }
  XASSERT(status == caOBJ_UNINITIALIZED && "cannot cache cat qep");
  auto* qep = ::new (obj) CachedCatQep{};
  qep->QueryId = key;
  qep->lQepSlot.store(-1, std::memory_order_relaxed);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        MOB mob = mobCreate(env, obj, sizeof(CachedCatQep), static_cast<char*>(obj) + sizeof(CachedCatQep),
                            kMapIncrement, x_QEPCache);
        caAttachMobToCacheObject(mob, obj);
        char* pos = info->pcBlob;
        qepHdr* hdr = catUp().qepProcHdr(env, &pos, mob);
        qep->pstRoot = qepMapTree(env, pos, info->pcBlob, hdr);
        qep->pstHdr = hdr;
        qep->QepId = info->QepId;
        qep->shIn = entry->shIn;
        qep->shOut = entry->shOut;
        if (bootstrap) caProtectObjFromFlush(env, x_QEPCache, obj);
        caValidate(env, obj, 0);
      },
      [&](excStatus_t&) { caInvalidate(env, obj); }, excNoFinally);
  return qep;
}

// Parses, analyses and generates the plan of an entry as the system user.
void catPrepareQep(envblock* env, const CatQuery* entry, QepInfo* info) {
  userctrl* user = env->xactive;
  int64_t savedUser = user ? user->userID : 0;
  if (user) user->userID = kSystemUser;
  MOB sem = nullptr;
  withFinally(
      env,
      [&] {
        catUp().apiParseAndSem(env, entry->pcQuery, nullptr, &sem);
        info->QepId = utlCorObid(env, nullptr, nullptr);
        // The dispatch lays the analysed form out root first.
        auto* root = static_cast<char*>(mobPtr(env, sem, 0));
        info->pcBlob = catUp().GenerateQEP(env, root, info->QepId, &info->lSize, 1);
      },
      [&] {
        if (sem) mobFree(env, sem, false);
        if (user) user->userID = savedUser;
      });
}

void catStoreCatQep(envblock* env, QepInfo* info) {
  catRunQuery(env, kQueryStore, 2, integerT, &info->QueryId, 8, integerT, &info->QepId, 8);
  CapBlobData blob{info->lSize, info->pcBlob};
  catRunQuery(env, kBlobStore, 3, integerT, &info->QepId, 8, integerT, &info->lSize, 8, binaryT, &blob);
}

// The stored plan id of a query id, or 0 when none is stored.
int64_t catFindStoredQep(envblock* env, int64_t queryId) {
  int64_t qepId = 0;
  if (catRunQuery(env, kQepFind, 1, integerT, &queryId, 8, 1, integerT, &qepId, 8) == 0) return 0;
  return qepId;
}

CachedCatQep* catLoadCatQep(envblock* env, int64_t queryId) {
  const CatQuery* entry = catGetQueryInfo(queryId);
  // The bootstrap plans are made at catalog open and never evicted; a miss
  // here would run the very query being loaded.
  XASSERT(queryId > CAT_BOOTSTRAP_QUERIES && "bootstrap catalog plans missing");
  QepInfo* info = newQepInfo(env, queryId);
  // While the catalog is being created there is nothing stored to find, and
  // the search's temporaries would take engine numbers the fixed catalog
  // relations count on: the plan is compiled and cached, stored later.
  if (env->lFlagsMask & ENV_CATALOG_BUILD) {
    catPrepareQep(env, entry, info);
    return catCacheQep(env, entry, info, false);
  }
  int64_t qepId = catFindStoredQep(env, queryId);
  CapBlobData blob{};
  // A plan row whose blob is not there (another request is still storing
  // it) is compiled again: either stored copy serves later loads.
  if (qepId != 0 && catRunQuery(env, kBlobFind, 1, integerT, &qepId, 8, 1, binaryT, &blob) != 0 &&
      blob.liBytes > 0 && blob.pcData) {
    info->QepId = qepId;
    info->pcBlob = blob.pcData;
    info->lSize = blob.liBytes;
  } else {
    catPrepareQep(env, entry, info);
    catStoreCatQep(env, info);
  }
  return catCacheQep(env, entry, info, false);
}


// Steps of a run up to the first fetch; the slot, once taken, owns the pin.
// A single-row run copies the first row and releases the slot; a multi-row
// run with rows hands the slot over in *handle.
TID catRunQep(envblock* env, int64_t queryId, int64_t nIn, va_list* ap, QUERYH* handle) {
  userctrl* user = env->xactive;
  int64_t savedDuration = user ? user->lDuration : 0;
  if (user) user->lDuration = 0;
  TID rows = 0;
  // Catalog runs are no statements: a request (catalog creation, DDL) makes
  // thousands, and what their plans took from the temporary pool would stay
  // in use until the statement's end, slowing every later engine call.
  const TempPoolMark mark = TempPoolSetMark(env);
  withFinally(
      env,
      [&] {
        const DefaultDomainStruct* savedDomains = env->defaultDomains;
        CachedCatQep* qep = nullptr;
        withFinally(
            env,
            [&] {
              env->defaultDomains = defaultBootDomains;
              qep = catLookupCatQep(env, queryId);
            },
            [&] { env->defaultDomains = savedDomains; });
        int64_t slot = -1;
        bool slotHeld = false;
        QepColInfo* targets = nullptr;
        withFinally(
            env,
            [&] {
              XASSERT(nIn == qep->shIn && "invalid number of input params");
              bool isQuery = qep->pstRoot->sOpcode <= QEP_LAST_QUERY_OPCODE;
              if (handle) XASSERT(isQuery && "need a select here");
              if (tracing(kTracePlans)) XTracePrintf(env, "Catalog QEP - %ld\n", static_cast<long>(queryId));
              catUp().qepQdGetAvailSlot(env, &slot);
              slotHeld = true;
              qep->lQepSlot.store(slot, std::memory_order_relaxed);
              qepSo* so = catUp().qepQdGet(slot);
              so->pQepCache = qep;
              so->sFlags |= QEP_FLAG_NO_WORKERS;
              so->pstHdr = qep->pstHdr;
              so->pstRoot = qep->pstRoot;
              so->sState = 0;
              so->pcThrmem = catUp().qepThreadMemAlloc(env, qep->pstHdr->lThrSize, so);
              env->rows = 0;
              for (int64_t i = 0; i < nIn; i++) catCopyInputToQep(qep->pstHdr->plstIns[i], so->pcThrmem, ap);
              int64_t nOut = 0;
              if (qep->shOut > 0) {
                nOut = va_arg(*ap, int);
                XASSERT(nOut == qep->shOut && "invalid number of output params");
              }
              catUp().QepAction(env, slot, QEP_OPEN);
              so->sOrientation = QEP_FETCH_FIRST;
              catUp().QepAction(env, slot, QEP_EXECUTE);
              rows = env->rows;
              if (!isQuery || rows == 0) return;
              targets = buildTargets(env, nOut, ap);
              if (!handle) {
                copyRow(env, so, targets);
                return;
              }
              auto* h = static_cast<QueryHandle*>(hpAlloc(env, x_CallHeap, sizeof(QueryHandle)));
              *h = QueryHandle{slot, static_cast<int64_t>(rows), 1, targets};
              *handle = h;
              targets = nullptr;
              slotHeld = false;
            },
            [&] {
              if (targets) hpFree(env, x_CallHeap, targets);
              if (slotHeld)
                catUp().qepQdFreeQep(env, slot, 0);
              else if (slot < 0)
                caUnpin(env, qep, false);
            });
      },
      [&] {
        if (user) user->lDuration = savedDuration;
      });
  // Once the slot is released nothing reads the run's objects; a multi-row
  // run handed out keeps them until the statement ends (its handle may be
  // released after later runs').
  if (!handle || !*handle) TempPoolResetToMark(env, mark);
  return rows;
}

// Query 3 for blobFetch.
void catBlobQuery(envblock* env, int64_t blobid, CapBlobData* out) {
  *out = CapBlobData{};
  if (catRunQuery(env, kBlobFind, 1, integerT, &blobid, 8, 1, binaryT, out) == 0 || out->liBytes < 0)
    *out = CapBlobData{};
}

}  // namespace

CachedCatQep* catLookupCatQep(envblock* env, int64_t queryId) {
  if (void* obj = caLookup(env, x_QEPCache, sizeof queryId, &queryId, ddCATQEP_OBJ, 0))
    return static_cast<CachedCatQep*>(obj);
  return catLoadCatQep(env, queryId);
}

const CatQuery* catGetQueryInfo(int64_t queryId) {
  const CatQuery* entry = queryId > 10000 ? findIn(ConversionQueries, ConversionQueriesCount, queryId)
                                          : findIn(CatQueries, CatQueriesCount, queryId);
  XASSERT(entry && "couldn't find the cat query");
  return entry;
}

void catGlobalAlloc(envblock* env) {
  x_QEPCache = caCreate(env, CAT_QEPCACHE_MAX, CAT_QEPCACHE_INIT, CAT_QEPCACHE_STEP, 0, true);
  if (!x_QEPCache) excJump(env->exceptions, excMemory(env, nullptr, CAT_QEPCACHE_MAX, "cannot create x_QEPCache"));
  XSetBlobQuery(catBlobQuery);
}

void catGlobalFree(envblock* env) {
  XSetBlobQuery(nullptr);
  if (x_QEPCache) caDestroy(env, x_QEPCache);
  x_QEPCache = nullptr;
}

TID catRunQuery(envblock* env, int64_t queryId, int64_t nIn, ...) {
  va_list ap;
  va_start(ap, nIn);
  TID rows = 0;
  // va_end on every way out.
  struct End {
    va_list* ap;
    ~End() { va_end(*ap); }
  } end{&ap};
  rows = catRunQep(env, queryId, nIn, &ap, nullptr);
  return rows;
}

QUERYH catRunQueryMultRows(envblock* env, int64_t queryId, int64_t nIn, ...) {
  va_list ap;
  va_start(ap, nIn);
  struct End {
    va_list* ap;
    ~End() { va_end(*ap); }
  } end{&ap};
  QUERYH handle = nullptr;
  catRunQep(env, queryId, nIn, &ap, &handle);
  return handle;
}

bool catGetNextRow(envblock* env, QUERYH handle) {
  if (!handle) return false;
  qepSo* so = catUp().qepQdGet(handle->lSlot);
  if (!handle->bFirstRow) {
    so->sOrientation = QEP_FETCH_NEXT;
    catUp().QepAction(env, handle->lSlot, QEP_EXECUTE);
  }
  if (handle->bFirstRow || so->sState == QEP_STATE_ROW) {
    handle->bFirstRow = 0;
    copyRow(env, so, handle->pastColInfo);
    return true;
  }
  catUp().qepQdFreeQep(env, handle->lSlot, 0);
  hpFree(env, x_CallHeap, handle->pastColInfo);
  hpFree(env, x_CallHeap, handle);
  return false;
}

TID catRunUserQuery(envblock* env, const char* sql) {
  env->rows = 0;
  int64_t slot = catUp().new_internal_WdbPrepareVar(env, sql, nullptr);
  withFinally(
      env, [&] { catUp().new_internal_xexecvar(env, slot, nullptr, 0); }, [&] { catUp().qepQdFreeQep(env, slot, 0); });
  return env->rows;
}

void catCompileAllQeps(envblock* env) {
  if (tracingInfo()) XTracePrintf(env, "\n-->entering catCompileAllQeps\n");
  for (int64_t i = CAT_BOOTSTRAP_QUERIES; i < CatQueriesCount && CatQueries[i].QueryId <= CAT_LAST_QUERY; i++) {
    const CatQuery* entry = &CatQueries[i];
    if (catFindStoredQep(env, entry->QueryId) != 0) continue;
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          QepInfo* info = newQepInfo(env, entry->QueryId);
          catPrepareQep(env, entry, info);
          catStoreCatQep(env, info);
        },
        [&](excStatus_t& s) {
          if (s.peType->eType != excERROR) return;
          if (!xSuppressTrace) XTracePrintf(env, "Catalog Query Error: %s\n", s.peType->acMessage);
          s.peType = nullptr;
        },
        excNoFinally);
  }
  if (tracingInfo()) XTracePrintf(env, "\n<--exiting catCompileAllQeps\n");
}

void catCacheBootstrapQeps(envblock* env, const CatQuery* entry, QepInfo* info) {
  CachedCatQep* qep = catCacheQep(env, entry, info, true);
  caUnpin(env, qep, false);  // flush protection keeps it
}

void catMakeBootstrapQeps(envblock* env) {
  QepInfo* infos[CAT_BOOTSTRAP_QUERIES];
  for (int64_t i = 0; i < CAT_BOOTSTRAP_QUERIES; i++) {
    const CatQuery* entry = &CatQueries[i];
    XASSERT(entry->QueryId == i + 1);
    infos[i] = newQepInfo(env, entry->QueryId);
    catPrepareQep(env, entry, infos[i]);
    catCacheBootstrapQeps(env, entry, infos[i]);
  }
  if (catFindStoredQep(env, kQepFind) == 0)
    for (QepInfo* info : infos) catStoreCatQep(env, info);
  for (QepInfo* info : infos) hpFree(env, x_CallHeap, info->pcBlob);
}

void catPrintHdr(envblock* env, const qepHdr* hdr) {
  XTracePrintf(env, "pstHdr->lQepId  %ld\n", static_cast<long>(hdr->lQepId));
  XTracePrintf(env, "pstHdr->lVersion  %ld\n", static_cast<long>(hdr->lVersion));
  XTracePrintf(env, "pstHdr->lThrSize  %ld\n", static_cast<long>(hdr->lThrSize));
  XTracePrintf(env, "pstHdr->lDataSegment %ld\n", static_cast<long>(hdr->lDataSegment));
}

void catPrintCachedQep(envblock* env, const CachedCatQep* qep) {
  XTracePrintf(env, "\nqueryid = %ld\n", static_cast<long>(qep->QueryId));
  XTracePrintf(env, "qepid = %ld\n", static_cast<long>(qep->QepId));
  XTracePrintf(env, "pstRoot = %p\n", static_cast<const void*>(qep->pstRoot));
  XTracePrintf(env, "pstHdr = %p\n", static_cast<const void*>(qep->pstHdr));
  catPrintHdr(env, qep->pstHdr);
  XTracePrintf(env, "qepslot = %ld\n", static_cast<long>(qep->lQepSlot.load(std::memory_order_relaxed)));
}
