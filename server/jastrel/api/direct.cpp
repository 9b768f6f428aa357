// The one-request commands over query descriptors: SELECT ... INTO (33),
// the description of a table's columns (34) and the block fetch (35).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr int64_t kMoreThanOneRow = -811;
constexpr int64_t kBlockEnd = 200;
constexpr int64_t kTableNameMax = 257;
constexpr size_t kNameMax = 128;
constexpr int64_t kBlockMax = int64_t{1} << 48;  // beyond any heap: the sum cannot wrap

int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// ---- Table references ----

// One name of a table reference at *p: plain (a letter, then name
// characters) or double-quoted with doubled quotes. False for anything else.
bool readName(const char*& p, const char* end, std::string* name) {
  name->clear();
  if (p < end && *p == '"') {
    for (++p;; ++p) {
      if (p >= end) return false;
      if (*p == '"') {
        if (p + 1 < end && p[1] == '"') {
          name->push_back('"');
          ++p;
          continue;
        }
        ++p;
        break;
      }
      if (*p == 0) return false;
      name->push_back(*p);
    }
    return !name->empty() && name->size() <= kNameMax;
  }
  if (p >= end || !xisalpha(static_cast<unsigned char>(*p))) return false;
  while (p < end && prsIsNameChar(*p)) name->push_back(*p++);
  return name->size() <= kNameMax;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The statement of a table reference (one name, or schema and name joined
// by a dot), every name quoted; false when the text is anything else.
bool describeStatement(const char* text, size_t len, std::string* sql) {
  const char* p = text;
  const char* end = text + len;
  while (p < end && blank(*p)) ++p;
  while (end > p && (blank(end[-1]) || end[-1] == 0)) --end;
  std::string first, second;
  if (!readName(p, end, &first)) return false;
  bool qualified = false;
  if (p < end && *p == '.') {
    ++p;
    if (!readName(p, end, &second)) return false;
    qualified = true;
  }
  if (p != end) return false;
  auto quote = [](const std::string& n) {
    std::string q = "\"";
    for (char c : n) {
      q.push_back(c);
      if (c == '"') q.push_back('"');
    }
    return q + "\"";
  };
  *sql = "select * from " + (qualified ? quote(first) + "." + quote(second) : quote(first));
  return true;
}

// ---- Block fetch ----

// Bytes of one row's value of an entry in a multi-row area.
int64_t elementSize(const sqlvar* e) {
  switch (e->sqltype) {
    case 9: case 10: return e->sqllen >= 0 ? (e->sqllen + 2 + 1) & ~int64_t{1} : 0;
    case 5: case 8: return ((e->sqllen >> 8) & 0xFF) / 2 + 1;
    case 4: return 6;
    case 7: return 3;
    case 11: return 12;
    case 23: return 16;
    default: return e->sqllen > 0 ? e->sqllen : 0;
  }
}

// Each entry's indicators, then its values, each array on 8 bytes.
void pointEntries(sqlda* d, int n, char* at, int64_t rows) {
  for (int i = 0; i < n; i++) {
    sqlvar* e = sqlda_var(d, i);
    e->sqlind = reinterpret_cast<int16_t*>(at);
    at += round8(2 * rows);
    e->sqldata = at;
    at += round8(elementSize(e) * rows);
  }
}

// The result node's run state, or null when the root has none.
const qepN2QLto* resultState(const qepSo* so) {
  if (!so->pstRoot || so->pstRoot->sOpcode != QEP_OP_N2QL || !so->pstRoot->op.pstN2qlso || !so->pcThrmem)
    return nullptr;
  return reinterpret_cast<const qepN2QLto*>(so->pcThrmem + so->pstRoot->op.pstN2qlso->lThread);
}

}  // namespace

int64_t XApiSelectIntoCmd(envblock* env, const char* text, sqlda* in, sqlda* out, int64_t network) {
  const int64_t qd = new_internal_WdbPrepareVar(env, text, in);
  if (qd < 0) return qd;
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rc = new_internal_xexecvar(env, qd, in, network);
        if (rc < 0) return;
        rc = new_xfetch(env, qd, out, QEP_FETCH_NEXT, nullptr, 0, network);
        if ((rc == 0 || rc == API_END_OF_DATA) && new_internal_xnext(env, qd) == 1) rc = kMoreThanOneRow;
      },
      excNoHandler, [&](excStatus_t&) { qepQdFreeQep(env, qd, 0); });
  return rc;
}

int64_t XApiDescribeTable(envblock* env, sqlda* tableSqlda, sqlda* describeSqlda) {
  if (!tableSqlda || tableSqlda->sqln < 1 || !describeSqlda) return -16;
  const sqlvar* e = sqlda_var(tableSqlda, 0);
  if (!e->sqldata) return -16;
  const char* name = e->sqldata;
  int64_t len = e->sqllen;
  if (e->sqltype == 9) {
    int32_t l;
    memcpy(&l, e->sqldata, sizeof l);
    // The client's own length word never reaches past its entry.
    len = l < e->sqllen ? l : e->sqllen;
    name += sizeof l;
  }
  if (len < 0) len = 0;
  if (len > kTableNameMax) len = kTableNameMax;
  std::string sql;
  if (!describeStatement(name, static_cast<size_t>(len), &sql)) {
    excRaiseState(env, SQLSTATE_SYNTAX_OR_ACCESS, -20, "syntax error: not a table name");
  }
  // As the system statement path runs it, but with the session's own
  // rights: the analysis checks SELECT on the table.
  const int64_t duration = env->xactive->lDuration;
  env->xactive->lDuration = 0;
  int64_t qd = -1;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qd = CmdExec(env, sql.c_str()); }, excNoHandler,
      [&](excStatus_t&) { env->xactive->lDuration = duration; });
  if (qd < 0 || qd >= x_startup.maxquery || !qepQdGet(qd)) return qd < 0 ? qd : -16;
  int64_t rc = 0;
  excTry(
      env->exceptions, st, [&] { rc = new_internal_xdescrib(env, qd, describeSqlda); }, excNoHandler,
      [&](excStatus_t&) { qepQdFreeQep(env, qd, 0); });
  return rc;
}

int64_t XApiBlockFetch(envblock* env, int64_t qd, sqlda* d) {
  qepSo* so = qepQdGet(qd);
  int64_t wanted = d->sqlabc;
  if (const qepN2QLto* rs = resultState(so)) {
    if (rs->lNumRecs == 0) {
      d->sqlabc = 0;
      return kBlockEnd;
    }
    if (static_cast<uint64_t>(wanted) > rs->lNumRecs + 1) wanted = static_cast<int64_t>(rs->lNumRecs + 1);
  }
  if (wanted <= 0) {
    d->sqlabc = 0;
    return 0;
  }
  const int n = d->sqln < so->nProjCount ? d->sqln : static_cast<int>(so->nProjCount);
  int64_t bytes = 0;
  for (int i = 0; i < n && bytes <= kBlockMax; i++)
    bytes += round8(2 * wanted) + round8(elementSize(sqlda_var(d, i)) * wanted);
  if (!so->pvBFetchBuff || so->cbBFetchBuff < bytes) {
    if (so->pvBFetchBuff) hpFree(env, x_SessHeap, so->pvBFetchBuff);
    so->pvBFetchBuff = nullptr;
    so->cbBFetchBuff = 0;
    // A failure is the heap's memory error (-10).
    void* buf = hpAlloc(env, x_SessHeap, bytes > 0 ? bytes : 8);
    so->pvBFetchBuff = buf;
    so->cbBFetchBuff = bytes;
  }
  pointEntries(d, n, static_cast<char*>(so->pvBFetchBuff), wanted);
  // The element sizes of the usual widths, taken once for all rows.
  constexpr int kKept = 256;
  int64_t sizes[kKept];
  for (int i = 0; i < n && i < kKept; i++) sizes[i] = elementSize(sqlda_var(d, i));
  int64_t rc = 0;
  int64_t rows = 0;
  for (int64_t r = 0; r < wanted; r++) {
    if (r > 0)
      for (int i = 0; i < n; i++) {
        sqlvar* e = sqlda_var(d, i);
        e->sqlind += 1;
        e->sqldata += i < kKept ? sizes[i] : elementSize(e);
      }
    // A fetch failing with -155 or -156 ends the block as if it answered
    // the code; any other failure passes on.
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { rc = new_xfetch(env, qd, d, QEP_FETCH_NEXT, nullptr, 0, 1); },
        [&](excStatus_t& s) {
          if (s.peType->eType != excERROR) return;
          const int64_t code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          if (code != -155 && code != -156) return;
          rc = code;
          s.peType = nullptr;
        },
        excNoFinally);
    if (rc == -155 || rc == -156) {
      rc = 0;
      break;
    }
    if (rc == API_END_OF_DATA || rc < 0) break;
    rows++;
  }
  pointEntries(d, n, static_cast<char*>(so->pvBFetchBuff), wanted);
  d->sqlabc = static_cast<int32_t>(rows);
  return rc == API_END_OF_DATA ? kBlockEnd : rc;
}

// ---- Command handlers ----------------------------------------------------------------

int64_t apiCmdSelectInto(envblock* env, int64_t, int64_t, QueryValues* q) {
  if (!q->pvData2) return -16;
  return XApiSelectIntoCmd(env, static_cast<const char*>(q->pvData2), q->pstSqlda, q->pstSqlda2, env->bFromClient);
}

int64_t apiCmdDescTable(envblock* env, int64_t, int64_t, QueryValues* q) {
  return XApiDescribeTable(env, q->pstSqlda, q->pstSqlda2);
}

int64_t apiCmdBlockFetch(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd) || !q->pstSqlda2) return -16;
  return XApiBlockFetch(env, qd, q->pstSqlda2);
}
