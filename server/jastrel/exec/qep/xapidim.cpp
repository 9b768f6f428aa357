// The copies of a dimension table: a statement prepared, run and ended on
// every copy, a command sent to every copy, and the row-wise loads. One
// thread per copy per call, each on its own record and its own session; the
// load blocks are the local result node's row buffer, prepared in place.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/comm/memres/memres.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Stack size given to each copy's thread; the thread routines keep their large buffers in the
// record or on the heap, and only the small empty parameter area of the execute lies on this
// stack.
constexpr uint64_t kCopyStack = 131072;
// Callers test only the sign of a result. kFailed is what fail raises; kTypeDiffers and kRefused
// come from the checks that load begin and load data pass to joinCopies.
constexpr int64_t kFailed = -169, kNotStarted = -10, kTypeDiffers = -11, kRefused = -4;
constexpr int16_t kCharType = 6;
constexpr uint64_t kBlockBytes = 8388608;
constexpr int32_t kStatusHead = 80;
// The operand of sizeof is not evaluated, so no record is built here; the limit follows the field
// if its size changes.
constexpr size_t kErrMax = sizeof(qepDimensionArgs{}.acSqlErrMsg);
constexpr int64_t kQueryDimensionConns = 715;
constexpr int32_t kEmptyAreaBytes = 80;

// Last step of the thread routines that made a call, still on the copy's own thread. A success
// leaves acSqlErrMsg as it was, so the text may be read only together with a negative ThreadRet,
// as joinCopies does.
void keepError(qepDimensionArgs* a) {
  if (a->ThreadRet >= 0) return;
  x_dgeterr(&a->stCA, a->ThreadRet, a->acSqlErrMsg);
  a->acSqlErrMsg[kErrMax - 1] = '\0';
}

void traceCopy(envblock* env, int64_t i, int64_t ret, const char* text) {
  if (XTraced(1)) XTracePrintf(env, "%2.2ld  Ret: %ld\n    %s\n", static_cast<long>(i), static_cast<long>(ret), text);
}

// One thread per record in order; kNotStarted after the first that did not
// start (its "Q0300" added), when no more are started.
int64_t startCopies(envblock* env, int64_t n, qepDimensionArgs* a, void* (*routine)(void*), const char* name,
                    const char* notStarted) {
  // Every handle is cleared before the first start, because joinCopies takes zero as "nothing to
  // join". With four copies and a failure at index 2, records 0 and 1 hold handles while 2 and 3
  // stay zero and are skipped.
  for (int64_t i = 0; i < n; i++) a[i].hThread = 0;
  const ddlThreadStartFn start = ddlThreadStart();
  for (int64_t i = 0; i < n; i++) {
    THREADHANDLE h = 0;
    // A zero handle counts as a failed start even when the call reports success, since joinCopies
    // could not wait on it.
    if (start(&h, routine, kCopyStack, nullptr, &a[i], name) != COSI_OK || h == 0) {
      char text[96];
      // notStarted is used as the format, so it must hold exactly one %d, which gets the
      // zero-based copy index.
      snprintf(text, sizeof text, notStarted, static_cast<int>(i));
      diagAddCond(env, SQLSTATE_THREAD_NOT_STARTED, diagObjectTypes::Message, 0, nullptr, nullptr, 0, text);
      return kNotStarted;
    }
    a[i].hThread = h;
  }
  return 0;
}

// Joins every started copy in order. The first failing copy gives "Q0200";
// check (when given) looks at each copy that succeeded while no failure was
// seen and answers its own negative result after adding its condition.
// kNotStarted after a start failure, else the first negative result, else 1.
template <class Check>
int64_t joinCopies(envblock* env, int64_t n, qepDimensionArgs* a, int64_t started, Check check) {
  // A start failure keeps its place as the result: copies that did start are still joined and may
  // add a condition, but they no longer change the value returned.
  int64_t result = started < 0 ? started : 1;
  bool seen = false;
  for (int64_t i = 0; i < n; i++) {
    if (a[i].hThread == 0) continue;
    // Until this wait returns the record belongs to the copy's thread; ThreadRet and the message
    // may be read only afterwards.
    WdbThreadWait(a[i].hThread);
    a[i].hThread = 0;
    if (a[i].ThreadRet < 0) {
      if (!seen)
        diagAddCond(env, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, a[i].acSqlErrMsg);
      // Results 5, -3, -7 give -3 and one condition, from the second copy; the third is only
      // traced.
      if (!seen && result > 0) result = a[i].ThreadRet;
      seen = true;
      traceCopy(env, i, a[i].ThreadRet, a[i].acSqlErrMsg);
      continue;
    }
    // The loop goes on instead of breaking off, because the remaining threads still use records
    // and areas that the caller releases or reuses after this call.
    if (seen) continue;
    const int64_t rc = check(i, a[i]);
    if (rc < 0) {
      seen = true;
      if (result > 0) result = rc;
    }
  }
  return result;
}

// For the calls where ThreadRet alone tells whether the copy succeeded.
int64_t noCheck(int64_t, qepDimensionArgs&) { return 0; }

// Does not return. It is called after joinCopies, so no thread is still working on the caller's
// areas when the error is raised.
[[noreturn]] void fail(envblock* env, const char* text) { excRaiseError(env, kFailed, text); }

// A zero-filled buffer seen as an sqlda, whose real length depends on its number of columns. The
// pointer from get is good only while the Area lives and bytes is not resized.
struct Area {
  std::vector<char> bytes;
  explicit Area(size_t size) : bytes(size, 0) {}
  sqlda* get() { return reinterpret_cast<sqlda*>(bytes.data()); }
};

}  // namespace

// The prepare's non-negative result is also the remote query's descriptor, which the execute and
// the query end pass back. After a failure RemoteQd keeps the -1 set by XApiDimensionPrep.
void* mthreadDimensionPrep(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  a->ThreadRet = EngApiPrepare(&a->stCA, a->pszQuery);
  if (a->ThreadRet >= 0) a->RemoteQd = a->ThreadRet;
  keepError(a);
  return nullptr;
}

// Needs the RemoteQd stored by the prepare. A parameter area, when given, is the same one for all
// the copies.
void* mthreadDimensionExec(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  sqlda* in = a->pstSqlda;
  // No parameters: an empty area of our own, never none.
  alignas(sqlda) char empty[SQLDASIZE(0) > kEmptyAreaBytes ? SQLDASIZE(0) : kEmptyAreaBytes] = {};
  // The buffer is at least as long as the 80 bytes that sqlabc announces, and its zero fill leaves
  // the column counts at zero. Being on this thread's stack, it is not shared with other copies.
  if (!in) {
    in = reinterpret_cast<sqlda*>(empty);
    memcpy(in->sqldaid, "SQLDA   ", 8);
    in->sqlabc = kEmptyAreaBytes;
  }
  a->ThreadRet = EngApiExecvar(&a->stCA, static_cast<int32_t>(a->RemoteQd), in);
  keepError(a);
  return nullptr;
}

void* mthreadDimensionQend(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  // A copy whose connection failed at prepare has no session to call: a
  // zeroed area would name this server.
  if (a->stCA.receipt == 0) {
    // Zero counts as success in joinCopies, so a copy that was never connected does not make the
    // release report a failure.
    a->ThreadRet = 0;
    return nullptr;
  }
  a->ThreadRet = EngApiQend(&a->stCA, static_cast<int32_t>(a->RemoteQd));
  keepError(a);
  return nullptr;
}

// Runs the text in one call, with no descriptor to keep and so no query end to follow.
void* mthreadDimensionCommand(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  a->ThreadRet = EngApiCommand(&a->stCA, a->pszQuery);
  keepError(a);
  return nullptr;
}

namespace {

// The copies' connections of dimension table tableId, into DimCount records
// in catalog order, each then connected.
void connectCopies(envblock* env, int64_t tableId, int64_t n, qepDimensionArgs* a) {
  // conn is the output area of the catalog query and is overwritten by each fetched row, so its
  // value is taken inside the loop.
  int64_t id = tableId, conn = 0, i = 0;
  QUERYH q = catRunQueryMultRows(env, kQueryDimensionConns, 1, integerT, &id, 8, 1, integerT, &conn, 8);
  // Rows beyond n are counted but not stored: with n 3 and four rows, i ends at 4, the records are
  // not overrun and the assertion still sees the difference.
  for (; q && catGetNextRow(env, q); i++)
    if (i < n) a[i].ConnId = conn;
  if (i != n) excAssertFail("the copies' connections are DimCount", "exec/qep/xapidim", __LINE__);
  // Connections are made one after another on the calling thread, and only once the count has been
  // confirmed.
  for (int64_t k = 0; k < n; k++) rmtConnect(env, &a[k].stCA, a[k].ConnId);
}

}  // namespace

// Leaves the query's qepSo holding one connected and prepared record per copy for
// XApiDimensionExec and XApiDimensionQend. On a failure the whole query qd is released before the
// error is raised.
void XApiDimensionPrep(envblock* env, const char* text, char* pcRoot, int64_t qd) {
  const auto* q = reinterpret_cast<const XLONG*>(pcRoot);
  const int64_t n = q[semQUERY_nDimensions], table = q[semQUERY_dimensionTab];
  if (XTraced(1)) {
    XTracePrintf(env, "Dimension Prepare\n    Dimension Table: %ld\n", static_cast<long>(table));
    XTracePrintf(env, "    %s\n", text);
  }
  qepSo* so = qepQdGet(qd);
  auto* a = static_cast<qepDimensionArgs*>(hpAlloc(env, x_SessHeap, n * static_cast<int64_t>(sizeof(qepDimensionArgs))));
  // The zeros matter: a receipt of zero is how mthreadDimensionQend recognises a copy that was not
  // connected.
  memset(static_cast<void*>(a), 0, static_cast<size_t>(n) * sizeof *a);
  for (int64_t i = 0; i < n; i++) a[i].RemoteQd = -1;
  // The records are attached before anything is connected, so the release below can find them even
  // when connectCopies raises.
  so->DimCount = n;
  so->pDimArgs = a;
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        connectCopies(env, table, n, a);
        for (int64_t i = 0; i < n; i++) a[i].pszQuery = text;
        const int64_t started = startCopies(env, n, a, mthreadDimensionPrep, "mthreadDimensionPrep",
                                            "Dimension Prepare Subordinate %d did not start");
        rc = joinCopies(env, n, a, started, noCheck);
        // The records outlive this call but the text is the caller's, so the pointer is not kept.
        for (int64_t i = 0; i < n; i++) a[i].pszQuery = nullptr;
      },
      excNoHandler,
      [&](excStatus_t& s) {
        // The release ends the copies' queries (those prepared) and frees
        // the records.
        if (s.peType || rc < 0) qepQdFreeQep(env, qd, 1);
      });
  // Raised outside the excTry, after its last step has already released the query.
  if (rc < 0) fail(env, "Dimension Prepare error");
}

// Runs the statement on the copies and the local query at the same time: the copies on their
// threads, the local one on the calling thread.
void XApiDimensionExec(envblock* env, int64_t qd, sqlda* pstSqlda) {
  if (XTraced(1)) XTracePrintf(env, "Dimension Execute\n");
  qepSo* so = qepQdGet(qd);
  const int64_t n = so->DimCount;
  auto* a = static_cast<qepDimensionArgs*>(so->pDimArgs);
  for (int64_t i = 0; i < n; i++) a[i].pstSqlda = pstSqlda;
  const int64_t started = startCopies(env, n, a, mthreadDimensionExec, "mthreadDimensionExec",
                                      "Dimension Execute Subordinate %d did not start");
  bool localFailed = false;
  // When a copy did not start, the local query is not run at all; the copies that did start are
  // still joined below.
  if (started >= 0) {
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { qepQdExecQep(env, qd); },
        [&](excStatus_t& s) {
          // Its conditions stay; the copies are joined first.
          s.peType = nullptr;
          localFailed = true;
        },
        excNoFinally);
  }
  // Reached after a local failure too, since the threads are still using the records and the
  // caller's parameter area.
  const int64_t rc = joinCopies(env, n, a, started, noCheck);
  for (int64_t i = 0; i < n; i++) a[i].pstSqlda = nullptr;
  if (rc < 0 || localFailed) fail(env, "Dimension Execute error");
}

// Ends the remote queries and gives up the records. It reports trouble through a negative result
// instead of raising.
int64_t XApiDimensionQend(envblock* env, int64_t qd) {
  if (XTraced(1)) XTracePrintf(env, "Dimension Query End\n");
  qepSo* so = qepQdGet(qd);
  auto* a = static_cast<qepDimensionArgs*>(so->pDimArgs);
  // No records means no copies or an earlier release, so a second call does nothing and answers 1.
  if (!a) return 1;
  const int64_t n = so->DimCount;
  int64_t rc = 1;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const int64_t started = startCopies(env, n, a, mthreadDimensionQend, "mthreadDimensionQend",
                                            "Dimension Query End Subordinate %d did not start");
        rc = joinCopies(env, n, a, started, noCheck);
      },
      [&](excStatus_t& s) {
        // A release raises nothing.
        s.peType = nullptr;
        // An exception that arrives while rc is still 1 must not look like success; a negative
        // result already joined is kept.
        if (rc > 0) rc = kNotStarted;
      },
      [&](excStatus_t&) {
        // Pointer and count are cleared along with the free, which is what makes the early return
        // above work on a repeated call.
        hpFree(env, x_SessHeap, a);
        so->pDimArgs = nullptr;
        so->DimCount = 0;
      });
  return rc;
}

// Sends one command to every copy over connections made for this call, using records of its own
// and not those of a prepared query. Answers 1 or raises.
int64_t XApiDimensionCommand(envblock* env, int64_t TableId, int64_t DimCount, const char* pszCmd) {
  if (XTraced(1)) {
    XTracePrintf(env, "Dimension Command\n    Dimension Table: %ld\n", static_cast<long>(TableId));
    XTracePrintf(env, "    %s\n", pszCmd);
  }
  // A zero or negative count gives no records, and the call then answers 1 without connecting.
  std::vector<qepDimensionArgs> recs(static_cast<size_t>(DimCount > 0 ? DimCount : 0));
  for (qepDimensionArgs& r : recs) memset(static_cast<void*>(&r), 0, sizeof r);
  if (recs.empty()) return 1;
  qepDimensionArgs* a = recs.data();
  connectCopies(env, TableId, DimCount, a);
  for (int64_t i = 0; i < DimCount; i++) a[i].pszQuery = pszCmd;
  const int64_t started = startCopies(env, DimCount, a, mthreadDimensionCommand, "mthreadDimensionCommand",
                                      "Dimension Command Subordinate %d did not start");
  const int64_t rc = joinCopies(env, DimCount, a, started, noCheck);
  recs.clear();
  if (rc < 0) fail(env, "Dimension Command error");
  return 1;
}

// Three steps, each taken only if the one before succeeded: the optional delete, a commit, the
// load begin. Here pszQuery holds the table's name and not a statement.
void* mthreadDimLoadbegin(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  a->ThreadRet = 0;
  if (a->bDeleteFlag) {
    const std::string text = std::string("DELETE FROM ") + a->pszQuery;
    a->ThreadRet = EngApiCommand(&a->stCA, text.c_str());
  }
  // Runs without a delete as well, because ThreadRet starts at 0. After a delete it makes the
  // emptying permanent before the load starts, so ending the load later does not bring the old
  // rows back.
  if (a->ThreadRet >= 0) a->ThreadRet = EngApiCommit(&a->stCA);
  if (a->ThreadRet >= 0) a->ThreadRet = EngApiLoadbegin(&a->stCA, a->pszQuery, a->pstSqlda, a->pstOutda);
  keepError(a);
  return nullptr;
}

void* mthreadDimLoaddata(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  // sqlabc carries the number of rows in the block here, not a length in bytes.
  a->ThreadRet = EngApiLoaddata(&a->stCA, a->pstSqlda->sqlabc, a->pstSqlda, a->pstOutda);
  keepError(a);
  return nullptr;
}

void* mthreadDimLoadindex(void* pv) {
  auto* a = static_cast<qepDimensionArgs*>(pv);
  a->ThreadRet = EngApiLoadindex(&a->stCA);
  // The row-wise load refuses to index no rows and ends (rolls back) the
  // empty load: the copy emptied at its begin is what the load asked for.
  if (a->lRowsSent == 0) a->ThreadRet = 0;
  // With no rows sent the commit runs whatever the index call answered; with rows sent, a failed
  // index call skips the commit and its result is reported.
  if (a->ThreadRet >= 0) a->ThreadRet = EngApiCommit(&a->stCA);
  keepError(a);
  return nullptr;
}

// First call of a load, followed by XApiDimLoaddata and XApiDimLoadindex on the same records.
// Sends the column names to each copy and compares the types that come back with the local ones.
void XApiDimLoadbegin(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                      sqlda* pstSqlda, bool bDeleteFlag) {
  if (XTraced(1)) XTracePrintf(env, "Dimension Load Begin\n    %s\n", pszName);
  const int sqln = pstSqlda->sqln;
  Area names(SQLDASIZE(sqln));
  sqlda* nd = names.get();
  memcpy(nd->sqldaid, "SQLDA   ", 8);
  nd->sqlabc = 48 * sqln + 32;
  nd->sqln = static_cast<int16_t>(sqln);
  nd->sqld = static_cast<int16_t>(sqln);
  for (int i = 0; i < sqln; i++) {
    sqlvar* v = sqlda_var(nd, i);
    char* name = sqlda_var(pstSqlda, i)->sqlname;
    v->sqltype = kCharType;
    // The length includes the terminating NUL: a name "ID" gives 3, and a missing name gives 1
    // with a null data pointer.
    v->sqllen = static_cast<int32_t>((name ? strlen(name) : 0) + 1);
    v->sqldata = name;
  }
  // The records point into these areas and the threads write to them, so they must live until
  // joinCopies has returned.
  std::vector<Area> outs;
  outs.reserve(static_cast<size_t>(DimCount));
  for (int64_t i = 0; i < DimCount; i++) {
    outs.emplace_back(names.bytes.size());
    // Only the head is copied; the column entries stay zero until the copy's call fills them, and
    // the check after the join reads their types.
    memcpy(outs.back().bytes.data(), nd, offsetof(sqlda, sqlvar));
    qepDimensionArgs& a = pstArgs[i];
    a.bDeleteFlag = bDeleteFlag;
    a.pszQuery = pszName;
    a.pstSqlda = nd;
    a.pstOutda = outs.back().get();
    // mthreadDimLoadindex decides by this count whether the load was empty, so it starts again at
    // zero for each load.
    a.lRowsSent = 0;
  }
  const int64_t started =
      startCopies(env, DimCount, pstArgs, mthreadDimLoadbegin, "mthreadDimLoadbegin", "Dimension Load Begin Subordinate %d did not start");
  const int64_t rc = joinCopies(env, DimCount, pstArgs, started, [&](int64_t i, qepDimensionArgs& a) -> int64_t {
    for (int c = 0; c < sqln; c++) {
      // Types alone are compared, column by column, and the first difference refuses the copy.
      if (sqlda_var(a.pstOutda, c)->sqltype == sqlda_var(pstSqlda, c)->sqltype) continue;
      static const char kText[] = "a remote datatype does not match a local datatype";
      diagAddCond(env, SQLSTATE_BAD_PICTURE, diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
      traceCopy(env, i, kTypeDiffers, kText);
      return kTypeDiffers;
    }
    return 0;
  });
  // The areas are local to this call, so the records must not keep pointing at them.
  for (int64_t i = 0; i < DimCount; i++) pstArgs[i].pstOutda = nullptr;
  for (int64_t i = 0; i < DimCount; i++) pstArgs[i].pstSqlda = nullptr;
  if (rc < 0) fail(env, "Dimension Load Begin error");
}

// Sends one block to all copies and raises if a copy fails or reports a row with a non-zero
// status.
void DimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda) {
  // Read before the threads start, and from the caller's area, as the copies' own heads may be
  // changed by the call.
  const int64_t rows = pstSqlda->sqlabc;
  std::vector<Area> outs, ins;
  outs.reserve(static_cast<size_t>(DimCount));
  ins.reserve(static_cast<size_t>(DimCount));
  for (int64_t i = 0; i < DimCount; i++) {
    // The call writes the row count into its input area's head: each copy
    // gets a head of its own over the same fields.
    ins.emplace_back(SQLDASIZE(pstSqlda->sqln));
    // A shallow copy: the column entries still point at the same row texts, which all the copies
    // share.
    memcpy(ins.back().bytes.data(), pstSqlda, ins.back().bytes.size());
    // Room for one two-byte status per row beyond the heads: 1000 rows take 2080 bytes plus
    // SQLDASIZE(1).
    outs.emplace_back(static_cast<size_t>(2 * rows + kStatusHead) + SQLDASIZE(1));
    sqlda* o = outs.back().get();
    memcpy(o->sqldaid, "SQLDA   ", 8);
    o->sqlabc = kStatusHead;
    o->sqln = 1;
    o->sqld = 1;
    sqlvar* v = sqlda_var(o, 0);
    v->sqltype = kCharType;
    v->sqllen = 2;
    // The statuses follow the head of our own record size.
    v->sqldata = outs.back().bytes.data() + SQLDASIZE(1);
    pstArgs[i].pstSqlda = ins.back().get();
    pstArgs[i].pstOutda = o;
  }
  const int64_t started =
      startCopies(env, DimCount, pstArgs, mthreadDimLoaddata, "mthreadDimLoaddata", "Dimension Load Data Subordinate %d did not start");
  const int64_t rc = joinCopies(env, DimCount, pstArgs, started, [&](int64_t i, qepDimensionArgs& a) -> int64_t {
    const char* status = sqlda_var(a.pstOutda, 0)->sqldata;
    for (int64_t r = 0; r < rows; r++) {
      int16_t s;
      // The status of row r lies at byte 2 * r of a plain byte buffer, hence the memcpy instead of
      // a cast pointer.
      memcpy(&s, status + 2 * r, sizeof s);
      if (s == 0) continue;
          static const char kText[] = "numeric truncation";
      diagAddCond(env, SQLSTATE_OUT_OF_RANGE, diagObjectTypes::Message, 0, nullptr, nullptr, 0, kText);
      if (XTraced(1))
        XTracePrintf(env, "%2.2ld  Ret: %ld\n    %s (%ld)\n", static_cast<long>(i), static_cast<long>(kRefused), kText,
                     static_cast<long>(r + 1));
      // The first non-zero status ends the check, so one condition is added however many rows were
      // refused. The trace gives the row's number within the block, counted from 1.
      return kRefused;
    }
    // Counted only after every status of the copy was zero.
    a.lRowsSent += static_cast<uint64_t>(rows);
    return 0;
  });
  for (int64_t i = 0; i < DimCount; i++) pstArgs[i].pstOutda = nullptr;
  for (int64_t i = 0; i < DimCount; i++) pstArgs[i].pstSqlda = nullptr;
  if (rc < 0) fail(env, "Dimension Load Data error");
}

// Rows per block under the byte limit and the buffered count. With 50000 rows buffered, a width of
// 1000 gives 8388, while a width of 100 allows 83886 and is cut to 50000. A zero width takes all
// the buffered rows.
uint64_t dimLoadBlockRows(uint64_t rowWidth, uint64_t buffered) {
  uint64_t n = rowWidth ? kBlockBytes / rowWidth : buffered;
  if (n > buffered) n = buffered;
  // At least 1, even for a row wider than the limit; a block of no rows would keep the loop in
  // XApiDimLoaddata from advancing.
  return n < 1 ? 1 : n;
}

// Rewrites one field in its buffer slot into the form the load sends. width must include a
// terminating NUL, because the last byte is overwritten for every value that is not null.
void dimLoadPrepareField(char* field, uint64_t width, int64_t type, bool isNull) {
  if (width == 0) return;
  if (isNull) {
    // A null is marked by its first byte alone; the rest of the slot keeps its old contents.
    field[0] = 0x7F;
    return;
  }
  // A type with any of its top four bits set is judged by those bits only: 0x30000012 becomes
  // 0x30000000. Otherwise the whole value is compared.
  const uint32_t high = static_cast<uint32_t>(type) & 0xF0000000u;
  const WdbDataType t = high ? high : static_cast<WdbDataType>(type);
  if (t == floatT || t == double_floatT) {
    // Ends the text inside the slot before xatof reads it.
    field[width - 1] = 0;
    double v = 0;
    xatof(field, &v);
    // Brings the number to a fixed exponent form: a floatT of 1.5 becomes "1.50000e+00" with two
    // leading blanks. snprintf cuts the result to the slot.
    snprintf(field, width, t == floatT ? "%13.5e" : "%22.14e", v);
  }
  field[width - 1] = 0;
  const size_t used = strlen(field);
  // Clears what follows the text: "ab", a NUL and "xyz" in a width of 6 become "ab" and four NULs.
  memset(field + used, 0, width - used);
}

// Sends the rows now in the local result's buffer, block by block, to all copies. It does not
// refill the buffer, so one call covers at most lBuffRecs rows.
void XApiDimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda, int64_t qd) {
  qepSo* so = qepQdGet(qd);
  qepN2QLso* s = so->pstRoot->op.pstN2qlso;
  auto* t = reinterpret_cast<qepN2QLto*>(so->pcThrmem + s->lThread);
  uint64_t rowWidth = 0;
  for (int64_t c = 0; c < s->sNCols; c++) rowWidth += static_cast<uint64_t>(s->astCols()[c].lDispSize);
  const uint64_t perBlock = dimLoadBlockRows(rowWidth, t->lBuffRecs);
  // Both positions are taken to stand one past the first row to send and are stepped back onto it:
  // 1 and 2 become slot 0 and record 1. lBuffInd counts from 0 and lRecNum from 1, and both must
  // be at least 1 on entry.
  t->lBuffInd--;
  t->lRecNum--;
  uint64_t sent = 0;
  while (t->lRecNum <= t->lNumRecs && t->lBuffInd < t->lBuffRecs) {
    uint64_t rows = perBlock;
    // Limited by the rows left in the result, then by those left in the buffer. With 100 records,
    // 60 buffered and 40 per block, the blocks are 40 and 20, and the loop ends with lRecNum at
    // 61.
    if (rows > t->lNumRecs - t->lRecNum + 1) rows = t->lNumRecs - t->lRecNum + 1;
    if (rows > t->lBuffRecs - t->lBuffInd) rows = t->lBuffRecs - t->lBuffInd;
    for (int64_t c = 0; c < s->sNCols; c++) {
      const qepN2QLColso& col = s->astCols()[c];
      const qepN2QLColto& tc = t->astCols()[c];
      // The texts lie at the display width's stride (the column's row size
      // is rounded up, its slot is not).
      const auto width = static_cast<uint64_t>(col.lDispSize);
      // A column's buffer holds lBuffRecs eight-byte ids and then the texts. For 100 buffered
      // rows, slot 40 and width 12 the first text is at 800 + 480 = 1280.
      char* first = tc.pcBuf + t->lBuffRecs * sizeof(uint64_t) + t->lBuffInd * width;
      sqlvar* v = sqlda_var(pstSqlda, static_cast<int>(c));
      v->sqlflags = 0;
      v->sqltype = kCharType;
      v->sqllen = static_cast<int32_t>(width);
      v->sqldata = first;
      v->sqlind = nullptr;
      v->sqlname = nullptr;
      for (uint64_t r = 0; r < rows; r++) {
        uint64_t id;
        memcpy(&id, tc.pcBuf + (t->lBuffInd + r) * sizeof id, sizeof id);
        // An id of zero marks a null. The slot is changed in place, before DimLoaddata starts the
        // threads that read it.
        dimLoadPrepareField(first + r * width, width, col.lDataType, id == 0);
      }
    }
    // DimLoaddata and the thread routine take the row count from this field, so it is set again
    // for each block.
    pstSqlda->sqlabc = static_cast<int32_t>(rows);
    DimLoaddata(env, DimCount, pstArgs, pstSqlda);
    // Moved on only after the block was accepted, as DimLoaddata raises otherwise.
    t->lBuffInd += rows;
    t->lRecNum += rows;
    sent += rows;
  }
  if (XTraced(1)) XTracePrintf(env, "    Record Count: %ld\n", static_cast<long>(sent));
}

// Last call of a load: indexes and commits on each copy. Unlike the other load calls it returns
// the joined result, negative on failure, and leaves raising to the caller; with no copies it
// answers 0.
int64_t XApiDimLoadindex(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs) {
  if (XTraced(1)) XTracePrintf(env, "Dimension Load Index\n");
  if (DimCount < 1) return 0;
  const int64_t started =
      startCopies(env, DimCount, pstArgs, mthreadDimLoadindex, "mthreadDimLoadindex", "Dimension Load Index Subordinate %d did not start");
  return joinCopies(env, DimCount, pstArgs, started, noCheck);
}
