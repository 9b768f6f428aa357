// Column export (commands 48 to 51): the describe of a query's result by
// columns and value domains, its run for export, token blocks (quasi-binary
// entities, or ranks in value order) and value blocks.
#include "server/jastrel/api/export.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddload.h"
#include "engine/math/cnum.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kConstraintCountQuery = 1485;
constexpr int32_t kNoticeNoSchemaRight = 0x20;
constexpr int32_t kNoticeConstraints = 0x40;
constexpr DID kTempDomLow = 0x7FFFFFFFFFFFFFFF;   // exclusive
constexpr DID kTempDomHigh = 0x8000000000000006;  // inclusive
constexpr int64_t kIntervalType = 21;
// al slot of this size receives an interval's converted value before it is cut to the item, so the
// conversion never writes into the send buffer directly.
constexpr size_t kIntervalSlot = 64;  // wider than any interval type's slot
// Upper bound in bytes for the send and fetch buffers, exceeded only when a single item is larger
// than this.
constexpr uint64_t kBufferCap = 0x3FFF060;
constexpr int16_t kTokenType = 2;
constexpr int64_t kDomainEntryType = 6;
const char kDescribeId[8] = {'S', 'Q', 'L', 'D', 'C', '0', '0', ' '};

[[noreturn]] void fail(envblock* env, int64_t code, const char* text) { excRaiseError(env, code, text); }

// Unpins a dictionary object at the end of its scope, so the early returns and the continue
// statements in the column loop need no unpin of their own. A null object is allowed.
struct Unpin {
  envblock* env;
  void* obj;
  ~Unpin() {
    if (obj) caUnpin(env, obj, false);
  }
};

// Appends '"' and up to 128 characters of part to a name of cap bytes.
void appendPart(char* name, size_t cap, const char* part) {
  // Called once per part, this builds names such as COL"TABLE"SCHEMA. A part that does not fit is
  // cut, and when the name is already full it is left out silently.
  const size_t len = strlen(name);
  if (len + 1 < cap) snprintf(name + len, cap - len, "\"%.128s", part ? part : "");
}

// "T.COL" gives "COL", and "S.T.C" gives "T.C". A label without a dot is returned whole, a null
// one as an empty string.
const char* afterFirstDot(const char* label) {
  if (!label) return "";
  const char* dot = strchr(label, '.');
  return dot ? dot + 1 : label;
}

// Null when the plan's root does not deliver result rows. The functions for blocks use the node
// without testing it, because DCFetch has already done so.
qepN2QLso* resultNode(const qepSo* so) {
  if (!so->pstRoot || so->pstRoot->sOpcode != QEP_OP_N2QL) return nullptr;
  return so->pstRoot->op.pstN2qlso;
}

void describeDomain(envblock* env, dc_cur& c, DID dom) {
  // Fills in collation and the name in the form domain"schema. For a domain the dictionary does
  // not know, both keep the zeros of the allocation.
  ddDomain* d = ddLookupDomainById(env, static_cast<int64_t>(dom));
  Unpin pin{env, d};
  if (!d) return;
  c.sqlcollation = d->lCollation;
  snprintf(c.domain, sizeof c.domain, "%.128s\"%.128s", d->pszName ? d->pszName : "",
           d->pszSchemaName ? d->pszSchemaName : "");
}

bool quasiBinaryDomain(envblock* env, DID dom) {
  const CID domCid = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  const EID vtype = al_dom_info(env, domCid, DOM_INFO_TYPE);
  return vtype == 163 || vtype == 164;
}

// Creates the export state of a query, or returns the one it already has. Since the state is kept
// in so->dce, allowQuasiBinary counts only on the first call: when a describe created the state,
// the later call from StartDCFetch with 0 does not clear the marks.
dc_export* CreateExportInfo(envblock* env, int64_t qd, int64_t allowQuasiBinary) {
  qepSo* so = qepQdGet(qd);
  if (so->dce) return static_cast<dc_export*>(so->dce);
  namelist* names = nullptr;
  const int64_t ncols = new_internal_xfldname(env, qd, &names);
  // No result columns (a data change): no state, and nothing to describe.
  if (ncols <= 0 || !resultNode(so)) return nullptr;
  qepN2QLso* node = resultNode(so);
  // The header and its columns are one block, with the dc_cur array directly behind the dc_export.
  // calloc matters here: zero means "no column yet", "not processed" and "empty name" in the code
  // below.
  const size_t bytes = sizeof(dc_export) + static_cast<size_t>(ncols) * sizeof(dc_cur);
  auto* dce = static_cast<dc_export*>(calloc(1, bytes));
  if (!dce) fail(env, -10, "Reached system limit");
  so->dce = dce;
  dce->ncols = ncols;
  // Starts as the first column's table and is set to 0 as soon as a column from another table
  // appears. A non-zero value after the loop therefore means that all columns share one table.
  dce->TableID[0] = names[0].tid;
  dce->TableID[1] = ddCurrentLocation(env);
  for (int64_t i = 0; i < ncols; i++) {
    const namelist& n = names[i];
    dc_cur& c = dce->curs()[i];
    // A column beyond those of the result node has no domain entry and gets 0.
    DID dom = i < node->sNCols ? node->astCols()[i].lDomId : 0;
    // A computed column has a pseudo-domain (the bound itself: none of a
    // kind), which no catalog row describes.
    const bool pseudo = dom >= kTempDomLow && dom <= kTempDomHigh;
    if (dom > kTempDomLow && dom <= kTempDomHigh) dom = utlTempDomCreate(env, dom);
    c.DomainID = c.sqldomainid = dom;
    c.sqltype = n.type;
    c.sqllen = n.length;
    c.sqlflags = n.flags;
    snprintf(c.shortname, sizeof c.shortname, "%.128s", afterFirstDot(n.name));
    snprintf(c.name, sizeof c.name, "%s", c.shortname);
    if (n.tid != dce->TableID[0]) dce->TableID[0] = 0;
    if (!pseudo) describeDomain(env, c, dom);
    // Without this flag the column is not looked up in the dictionary, so its long name stays
    // equal to the short one and it cannot become quasi-binary.
    if (!(n.flags & 1)) continue;
    const int64_t tableId[2] = {n.tid, dce->TableID[1]};
    ddColumn* col = ddLookupColumnByNumber(env, tableId, n.colno);
    Unpin pinCol{env, col};
    if (!col) continue;
    appendPart(c.name, sizeof c.name, col->acName);
    if (allowQuasiBinary && n.type != kIntervalType && quasiBinaryDomain(env, dom)) c.bQuasiBinary = 1;
    ddTable* t = ddLookupTableById(env, tableId);
    Unpin pinTable{env, t};
    if (!t) continue;
    appendPart(c.name, sizeof c.name, t->pszName);
    appendPart(c.name, sizeof c.name, t->pszSchema);
    // Only the first column's names are kept. They are cleared again after the loop if the result
    // does not come from a single table.
    if (i == 0) {
      snprintf(dce->table, sizeof dce->table, "%.128s", t->pszName ? t->pszName : "");
      snprintf(dce->schema, sizeof dce->schema, "%.128s", t->pszSchema ? t->pszSchema : "");
    }
  }
  if (!dce->TableID[0]) dce->schema[0] = dce->table[0] = 0;
  return dce;
}

void setName(sqlvar* v, char* name) {
  // With a buffer of its own the caller gets a copy, cut to its capacity. Otherwise it gets a
  // pointer into the export state, which is valid only as long as that state exists.
  if (v->sqlname && v->sqlnamecap > 0)
    snprintf(v->sqlname, static_cast<size_t>(v->sqlnamecap), "%s", name);
  else
    v->sqlname = name;
}

// The single base table's notices: no right on its schema, and constraints
// that a load into it would refuse (counted with system rights).
int32_t tableNotices(envblock* env, dc_export* dce) {
  int32_t notices = 0;
  // Has to run before sysman is raised, because it asks about the session's own rights.
  if (dce->schema[0] && !ddlCheckPrivOnSchema(env, dce->schema, nullptr)) notices |= kNoticeNoSchemaRight;
  const int64_t savedSysman = env->sysman;
  int64_t tableId = dce->TableID[0], constraints = 0;
  excStatus_t st;
  // The finally part restores sysman even when the count raises; without it the session would go
  // on with system rights.
  excTry(
      env->exceptions, st,
      [&] {
        env->sysman = 1;
        catRunQuery(env, kConstraintCountQuery, 1, static_cast<unsigned>(integerT), &tableId, 8, 1,
                    static_cast<unsigned>(integerT), &constraints, 8);
      },
      excNoHandler, [&](excStatus_t&) { env->sysman = savedSysman; });
  if (constraints != 0) notices |= kNoticeConstraints;
  return notices;
}

// Sets DomainIndex of every column: ncols + the ordinal of its group.
void FillExportInfo(envblock* env, dc_export* dce) {
  // Columns over the same domain share one index. Three columns over the domains A, B, A get 3, 4
  // and 3. Because ncols is at least 1, an index is never 0, and DCFetch uses this to recognise a
  // query that has been run for export.
  int64_t domains = 0;
  for (int64_t i = 0; i < dce->ncols; i++) {
    dc_cur& c = dce->curs()[i];
    const int64_t first = FirstColOfDomain(dce, c.DomainID);
    if (first < 0) fail(env, -267, "Internal error: DomainID not found");
    c.DomainIndex = first == i ? dce->ncols + domains++ : dce->curs()[first].DomainIndex;
  }
}

// Grows the running send and fetch sizes to hold a block of n items.
void CalculateBufferSizes(uint64_t n, uint64_t send, uint64_t fetch, uint64_t* maxSend, uint64_t* maxFetch) {
  // Clamping the count first keeps the products below from overflowing.
  if (n > kBufferCap) n = kBufferCap;
  uint64_t s = n * send, f = n * fetch;
  if (s > kBufferCap) s = kBufferCap;
  // When the fetch side is too large, the count is cut to whole items and both sizes are computed
  // again. For 10,000,000 tokens of 4 and 8 bytes, n becomes 8,388,108, with 33,552,432 bytes to
  // send and 67,104,864 to fetch. The second pass of the test then ends the loop.
  while (f > kBufferCap) {
    n = kBufferCap / fetch;
    // One item alone is larger than the cap, so the buffers are made for exactly one. A count of 0
    // would mean that no block could ever be delivered.
    if (n == 0) {
      s = send;
      f = fetch;
      break;
    }
    s = n * send > kBufferCap ? kBufferCap : n * send;
    f = n * fetch;
  }
  if (s > *maxSend) *maxSend = s;
  if (f > *maxFetch) *maxFetch = f;
}

// Makes both buffers at least as large as asked; they never shrink, and their old contents are
// lost when they grow. All columns share them, so data handed out by an earlier fetch must not be
// used after the next one.
void sizeBuffers(envblock* env, dc_export* dce, uint64_t send, uint64_t fetch) {
  if (!dce->SendBuf || dce->SendSize < send) {
    // The two pointers may name the same memory. The second one is dropped before the free so that
    // the block is not released twice.
    if (dce->FetchBuf == dce->SendBuf) dce->FetchBuf = nullptr;
    free(dce->SendBuf);
    // A size of 0 still allocates one byte, because a null pointer is taken as failure.
    dce->SendBuf = static_cast<char*>(malloc(send ? send : 1));
    dce->SendSize = dce->SendBuf ? send : 0;
    if (!dce->SendBuf) fail(env, -10, "Reached system limit");
  }
  if (!dce->FetchBuf || dce->FetchBuf == dce->SendBuf || dce->FetchSize < fetch) {
    if (dce->FetchBuf != dce->SendBuf) free(dce->FetchBuf);
    dce->FetchBuf = static_cast<char*>(malloc(fetch ? fetch : 1));
    dce->FetchSize = dce->FetchBuf ? fetch : 0;
    if (!dce->FetchBuf) fail(env, -10, "Reached system limit");
  }
}

// A quasi-binary group: each column sends its own entities as tokens.
void processQuasiBinary(envblock* env, qepSo* so, dc_export* dce, int64_t col) {
  qepN2QLso* node = resultNode(so);
  // The node's run-time part lives in the plan's thread memory at the offset lThread. Its lNumRecs
  // is the number of result rows.
  const auto* t = reinterpret_cast<const qepN2QLto*>(so->pcThrmem + node->lThread);
  uint64_t send = 0, fetch = 0;
  // Nothing has to be ranked, so the whole group is set up at once without a holder relation. The
  // 8-byte tokens are the entities themselves, and MaxValues is 0 because no value list goes with
  // them.
  for (int64_t i = 0; i < dce->ncols; i++) {
    dc_cur& c = dce->curs()[i];
    if (c.DomainID != dce->curs()[col].DomainID) continue;
    c.TokenFetchSize = 8;
    c.TokenSendSize = 8;
    c.CurrentToken = 1;
    c.MaxTokens = static_cast<int64_t>(t->lNumRecs);
    c.MaxValues = 0;
    c.CurrentValue = 1;
    c.bDomainProcessed = c.bColumnProcessed = 1;
    CalculateBufferSizes(static_cast<uint64_t>(c.MaxTokens), 8, 8, &send, &fetch);
  }
  sizeBuffers(env, dce, send, fetch);
}


// Where one result column's data is found in the engine. plAtt and plSel point into run-time
// memory, so this is looked up again for each use.
struct ColumnSource {
  CID cid;     // the column
  CID rows;    // what its rows are counted over
  CID domCid;  // its domain's value column
};
ColumnSource columnSource(envblock* env, qepSo* so, int64_t col) {
  qepN2QLso* node = resultNode(so);
  const qepN2QLColso& sc = node->astCols()[col];
  const qepN2QLColto& tc = reinterpret_cast<qepN2QLto*>(so->pcThrmem + node->lThread)->astCols()[col];
  ColumnSource out{};
  out.cid = qep_rel_info(env, *tc.plAtt, WHAT_ATT_REL_COLS);
  out.domCid = qep_rel_info(env, qep_rel_info(env, *tc.plAtt, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  const SID sel = tc.plSel ? *tc.plSel : 0;
  out.rows = out.cid;
  // An unsorted result with a selector takes its rows from the selector's mask. Without a
  // selector, with an ORDER BY, or with this flag set, the rows are counted over the column
  // itself.
  if (sel && !node->sOrderBy && !(sc.sFlags & 0x1)) out.rows = qep_rel_info(env, sel, WHAT_SEL_MASK);
  return out;
}

// Dumps n entries of col at the row positions from `from` on into buf.
void dumpRows(envblock* env, const ColumnSource& src, CID col, uint64_t from, uint64_t n, EID* buf) {
  // Row positions start at 1. A temporary selector marks n rows beginning with the from-th one of
  // src.rows, and the dump then reads col through that mask. Passing the same src for the rank
  // column and the entity column yields matching rows. The selector is removed even when the
  // engine raises.
  const SID iter = qep_rel_create_sel(env);
  const CID iterMask = qep_rel_info(env, iter, WHAT_SEL_MASK);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        al_col_count(env, iterMask, src.rows, static_cast<TID>(from), static_cast<uint32_t>(n));
        al_col_dump(env, col, iterMask, buf, static_cast<uint32_t>(n));
      },
      excNoHandler, [&](excStatus_t&) { qep_rel_remove(env, iter, REL_REMOVE_SELECTOR); });
}

// How many result columns share the domain of col, itself included; above 1 they must be ranked
// together.
int64_t groupSize(const dc_export* dce, int64_t col) {
  int64_t n = 0;
  for (int64_t i = 0; i < dce->ncols; i++) n += dce->curs()[i].DomainID == dce->curs()[col].DomainID;
  return n;
}

bool numericType(int64_t type) {
  return (type > 0x1000000 && type < 0x4030000) || ((type & 0xF0000000) != 0 && type <= 0x3FFFFFFF);
}

// A single-column group: tokens are the dense ranks of the rows' values in
// value order (kept in a holder column), the value stream its entities in
// that order.
void processRanked(envblock* env, qepSo* so, dc_export* dce, int64_t col) {
  dc_cur& c = dce->curs()[col];
  qepN2QLso* node = resultNode(so);
  const auto* t = reinterpret_cast<const qepN2QLto*>(so->pcThrmem + node->lThread);
  const qepN2QLColso& sc = node->astCols()[col];
  const ColumnSource src = columnSource(env, so, col);
  const uint64_t rows = t->lNumRecs;
  // The holder relation serves one group at a time, and removing it also removes the rank column
  // of the previous group. All columns must therefore lose their column ids and processed marks,
  // or they would read from a relation that is gone. A column taken up again later is ranked anew
  // and starts from its first block.
  if (dce->holder) qep_rel_remove(env, dce->holder, REL_REMOVE_RELATION);
  dce->holder = 0;
  for (int64_t i = 0; i < dce->ncols; i++) {
    dce->curs()[i].ColumnCID = dce->curs()[i].PermutationCID = dce->curs()[i].DomainCID = 0;
    dce->curs()[i].bDomainProcessed = dce->curs()[i].bColumnProcessed = 0;
  }
  dce->holder = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  const CID ranks = qep_rel_info(env, qep_rel_create_att(env, dce->holder, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
  const SID all = qep_rel_create_sel(env);
  const CID allMask = qep_rel_info(env, all, WHAT_SEL_MASK);
  std::vector<EID> ents(rows), rk(rows);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // Selects all rows once, so that ranking and both dumps go over the same rows in the same
        // order, and ents[i] and rk[i] belong together.
        al_col_count(env, allMask, src.rows, 1, static_cast<uint32_t>(rows));
        al_col_order(env, ranks, src.cid, allMask, src.domCid, 114);
        al_col_dump(env, src.cid, allMask, ents.data(), static_cast<uint32_t>(rows));
        al_col_dump(env, ranks, allMask, rk.data(), static_cast<uint32_t>(rows));
      },
      excNoHandler, [&](excStatus_t&) { qep_rel_remove(env, all, REL_REMOVE_SELECTOR); });
  // Null rows rank after every value: the stream holds the valued ranks.
  uint64_t m = 0;
  // Ranks are dense, so the highest rank of a non-null row is also the number of distinct values.
  // The rows b, a, null, b get the ranks 2, 1, 3, 2, which makes m 2.
  for (uint64_t i = 0; i < rows; i++)
    if (ents[i] != 0 && rk[i] > m) m = rk[i];
  // Tokens are sent in 4 bytes, so a rank must fit into 32 bits.
  if (m > 0xFFFFFFFFu) fail(env, -57, "Too many values in domain");
  // With only null rows m is 0; one element is allocated anyway so that null still means failure.
  auto* perm = static_cast<EID*>(calloc(m ? m : 1, sizeof(EID)));
  if (!perm) fail(env, -10, "Reached system limit");
  // Rank r goes to position r - 1, so the r-th value sent is the one that token r refers to. Equal
  // values have equal ranks and write the same entity again. In the example above perm holds a, b.
  for (uint64_t i = 0; i < rows; i++)
    if (ents[i] != 0) perm[rk[i] - 1] = ents[i];
  // A column can be processed more than once, so the list of the earlier pass is released first.
  free(c.ValuePerm);
  c.ValuePerm = perm;
  c.ColumnCID = ranks;
  // Zero tells fetchTokens to read the ranks by row position through dumpRows instead of from a
  // union column.
  c.UnionCID = 0;
  c.TokenBase = 0;
  c.DomainCID = src.domCid;
  c.TokenFetchSize = 8;
  c.TokenSendSize = 4;
  c.CurrentToken = 1;
  c.MaxTokens = static_cast<int64_t>(rows);
  c.MaxValues = static_cast<int64_t>(m);
  c.CurrentValue = 1;
  const int64_t type = sc.lDataType;
  c.bNumeric = numericType(type);
  // The width of a value as text: 10 for a date, otherwise the display size. A numeric value is
  // converted from this text into an item of 28 bytes.
  c.ValueFetchSize = type == dateT ? 10 : sc.lDispSize;
  c.ValueSendSize = c.bNumeric ? 28 : c.ValueFetchSize;
  c.bDomainProcessed = c.bColumnProcessed = 1;
  uint64_t send = 0, fetch = 0;
  // Tokens and values go through the same buffers, so these are sized for whichever needs more.
  CalculateBufferSizes(rows, 4, 8, &send, &fetch);
  CalculateBufferSizes(m, static_cast<uint64_t>(c.ValueSendSize), static_cast<uint64_t>(c.ValueFetchSize), &send, &fetch);
  sizeBuffers(env, dce, send, fetch);
}

// A group of several columns: their rows one after the other in a union
// column of the domain, ranked together; each column's tokens are its span.
void processShared(envblock* env, qepSo* so, dc_export* dce, int64_t col) {
  // Tokens are set up for every column of the group, but the value list, its position and its
  // sizes are kept in col alone. Callers must therefore pass the group's first column, which is
  // also the one a request for values finds.
  dc_cur& c = dce->curs()[col];
  qepN2QLso* node = resultNode(so);
  const auto* t = reinterpret_cast<const qepN2QLto*>(so->pcThrmem + node->lThread);
  const uint64_t rows = t->lNumRecs;
  std::vector<int64_t> group;
  for (int64_t i = 0; i < dce->ncols; i++)
    if (dce->curs()[i].DomainID == c.DomainID) group.push_back(i);
  // The limit applies to all rows of all columns together, because the engine calls below take
  // 32-bit counts. Three columns of 2,000,000,000 rows each are refused.
  const uint64_t total = rows * group.size();
  if (total > 0xFFFFFFFFu) fail(env, -57, "Too many values in domain");
  // As in processRanked, one holder serves one group at a time, so every column's marks are
  // cleared with it.
  if (dce->holder) qep_rel_remove(env, dce->holder, REL_REMOVE_RELATION);
  dce->holder = 0;
  for (int64_t i = 0; i < dce->ncols; i++) {
    dce->curs()[i].ColumnCID = dce->curs()[i].PermutationCID = dce->curs()[i].DomainCID = 0;
    dce->curs()[i].bDomainProcessed = dce->curs()[i].bColumnProcessed = 0;
  }
  const ColumnSource first = columnSource(env, so, col);
  const DID dom = qep_rel_info(env, *reinterpret_cast<qepN2QLto*>(so->pcThrmem + node->lThread)->astCols()[col].plAtt,
                               WHAT_ATT_REL_DOMS);
  dce->holder = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  // The union column is created over the group's own domain, so that it can take the entities of
  // each member column. The rank column needs no domain.
  const CID uni = qep_rel_info(env, qep_rel_create_att(env, dce->holder, dom, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
  const CID ranks = qep_rel_info(env, qep_rel_create_att(env, dce->holder, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
  const SID s1 = qep_rel_create_sel(env), s2 = qep_rel_create_sel(env);
  const CID m1 = qep_rel_info(env, s1, WHAT_SEL_MASK), m2 = qep_rel_info(env, s2, WHAT_SEL_MASK);
  std::vector<EID> ents(total), rk(total);
  int64_t width = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (size_t j = 0; j < group.size(); j++) {
          const ColumnSource src = columnSource(env, so, group[j]);
          al_col_count(env, m1, src.rows, 1, static_cast<uint32_t>(rows));
          // Column j takes the positions j * rows + 1 to (j + 1) * rows: with 100 rows the second
          // column fills 101 to 200. TokenBase below must follow the same rule.
          al_col_mask(env, m2, static_cast<TID>(j * rows + 1), static_cast<TID>((j + 1) * rows));
          al_col_assign(env, uni, m2, src.cid, m1);
          const qepN2QLColso& sc = node->astCols()[group[j]];
          // The value list serves all columns of the group, so its width is that of the widest
          // one.
          const int64_t w = sc.lDataType == dateT ? 10 : sc.lDispSize;
          if (w > width) width = w;
        }
        // m2 held only the last column's span; it has to cover all of them before the ranking.
        // Ranking the union at once gives equal values the same token in every column.
        al_col_mask(env, m2, 1, static_cast<TID>(total));
        al_col_order(env, ranks, uni, m2, first.domCid, 114);
        al_col_dump(env, uni, m2, ents.data(), static_cast<uint32_t>(total));
        al_col_dump(env, ranks, m2, rk.data(), static_cast<uint32_t>(total));
      },
      excNoHandler,
      [&](excStatus_t&) {
        qep_rel_remove(env, s1, REL_REMOVE_SELECTOR);
        qep_rel_remove(env, s2, REL_REMOVE_SELECTOR);
      });
  uint64_t m = 0;
  for (uint64_t i = 0; i < total; i++)
    if (ents[i] != 0 && rk[i] > m) m = rk[i];
  if (m > 0xFFFFFFFFu) fail(env, -57, "Too many values in domain");
  auto* perm = static_cast<EID*>(calloc(m ? m : 1, sizeof(EID)));
  if (!perm) fail(env, -10, "Reached system limit");
  // Builds the same rank-to-entity list as for a single column, here over the rows of all columns,
  // with null rows left out.
  for (uint64_t i = 0; i < total; i++)
    if (ents[i] != 0) perm[rk[i] - 1] = ents[i];
  free(c.ValuePerm);
  c.ValuePerm = perm;
  const int64_t type = node->astCols()[col].lDataType;
  for (size_t j = 0; j < group.size(); j++) {
    dc_cur& g = dce->curs()[group[j]];
    g.ColumnCID = ranks;
    g.UnionCID = uni;
    // Added to a token position to find the column's rows in the union column: 100 for the second
    // column when there are 100 rows.
    g.TokenBase = static_cast<int64_t>(j * rows);
    g.DomainCID = first.domCid;
    g.TokenFetchSize = 8;
    g.TokenSendSize = 4;
    g.CurrentToken = 1;
    g.MaxTokens = static_cast<int64_t>(rows);
    g.bDomainProcessed = g.bColumnProcessed = 1;
  }
  c.MaxValues = static_cast<int64_t>(m);
  c.CurrentValue = 1;
  c.bNumeric = numericType(type);
  c.ValueFetchSize = width;
  c.ValueSendSize = c.bNumeric ? 28 : width;
  uint64_t send = 0, fetch = 0;
  CalculateBufferSizes(rows, 4, 8, &send, &fetch);
  CalculateBufferSizes(m, static_cast<uint64_t>(c.ValueSendSize), static_cast<uint64_t>(c.ValueFetchSize), &send, &fetch);
  sizeBuffers(env, dce, send, fetch);
}

// Dumps n tokens of a shared group's column from position `from` on.
void dumpShared(envblock* env, const dc_cur& c, uint64_t from, uint64_t n, EID* ranks, EID* ents) {
  const SID blk = qep_rel_create_sel(env);
  const CID mask = qep_rel_info(env, blk, WHAT_SEL_MASK);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // Both positions count from 1 upward: a TokenBase of 100 with from 1 and n 50 reads the
        // rows 101 to 150. Ranks and entities are read through one mask, so entry i of both
        // belongs to the same row.
        const auto start = static_cast<TID>(static_cast<uint64_t>(c.TokenBase) + from);
        al_col_mask(env, mask, start, start + n - 1);
        al_col_dump(env, c.ColumnCID, mask, ranks, static_cast<uint32_t>(n));
        al_col_dump(env, c.UnionCID, mask, ents, static_cast<uint32_t>(n));
      },
      excNoHandler, [&](excStatus_t&) { qep_rel_remove(env, blk, REL_REMOVE_SELECTOR); });
}

void answer(sqlda* area, char* data, int16_t type, int64_t len, int64_t n) {
  area->sqld = 1;
  // The number of items travels in sqlabc and is set even when the area has no room for an entry.
  area->sqlabc = static_cast<int32_t>(n);
  memcpy(area->sqldaid, kDescribeId, sizeof kDescribeId);
  if (area->sqln < 1) return;
  sqlvar* v = sqlda_var(area, 0);
  v->sqltype = type;
  v->sqllen = static_cast<int32_t>(len);
  v->sqlflags = 0;
  // Points into the export state's send buffer, not to a copy; the next fetch overwrites it.
  v->sqldata = data;
}

int64_t fetchTokens(envblock* env, qepSo* so, dc_export* dce, sqlda* area, int64_t key) {
  // For tokens the key is the column's ordinal, counted from 0. The function returns 0 with a
  // block and 100 with an empty answer at the end.
  if (key < 0 || key >= dce->ncols) fail(env, -267, "not a column");
  dc_cur& c = dce->curs()[key];
  qepN2QLso* node = resultNode(so);
  const auto* t = reinterpret_cast<const qepN2QLto*>(so->pcThrmem + node->lThread);
  // Must come before the processing below, which is never started for an empty result; the buffers
  // may not exist yet.
  if (t->lNumRecs == 0) {
    answer(area, dce->SendBuf, kTokenType, 4, 0);
    return 100;
  }
  // The first request for a column prepares its whole group. Later calls continue from
  // CurrentToken.
  if (!c.bColumnProcessed) {
    if (c.bQuasiBinary)
      processQuasiBinary(env, so, dce, key);
    else if (groupSize(dce, key) > 1)
      processShared(env, so, dce, FirstColOfDomain(dce, c.DomainID));
    else
      processRanked(env, so, dce, key);
  }
  const int64_t left = c.MaxTokens - c.CurrentToken + 1;
  // A block holds as many tokens as fit both buffers, and no more than are left. A fetch buffer of
  // 8000 bytes and a send buffer of 4000 with 4-byte tokens give 1000.
  int64_t n = static_cast<int64_t>(dce->FetchSize / 8);
  if (static_cast<int64_t>(dce->SendSize / static_cast<uint64_t>(c.TokenSendSize)) < n)
    n = static_cast<int64_t>(dce->SendSize / static_cast<uint64_t>(c.TokenSendSize));
  if (left < n) n = left;
  if (n <= 0) {
    answer(area, dce->SendBuf, kTokenType, c.TokenSendSize, 0);
    return 100;
  }
  const ColumnSource src = columnSource(env, so, key);
  auto* fetched = reinterpret_cast<EID*>(dce->FetchBuf);
  if (c.bQuasiBinary) {
    dumpRows(env, src, src.cid, static_cast<uint64_t>(c.CurrentToken), static_cast<uint64_t>(n), fetched);
  } else {
    // A null row has no value in the stream: token 0.
    std::vector<EID> ents(static_cast<size_t>(n));
    // Ranks alone do not show which rows are null, since null rows have a rank too. The entities
    // are read as well, and an entity of 0 marks a null.
    if (c.UnionCID) {
      dumpShared(env, c, static_cast<uint64_t>(c.CurrentToken), static_cast<uint64_t>(n), fetched, ents.data());
    } else {
      dumpRows(env, src, c.ColumnCID, static_cast<uint64_t>(c.CurrentToken), static_cast<uint64_t>(n), fetched);
      dumpRows(env, src, src.cid, static_cast<uint64_t>(c.CurrentToken), static_cast<uint64_t>(n), ents.data());
    }
    for (int64_t i = 0; i < n; i++)
      if (ents[static_cast<size_t>(i)] == 0) fetched[i] = 0;
  }
  // The engine delivers 8 bytes per token. Ranks were checked to fit into 32 bits, so narrowing
  // them loses nothing; quasi-binary entities keep their full width.
  for (int64_t i = 0; i < n; i++) {
    uint64_t e;
    memcpy(&e, dce->FetchBuf + i * 8, 8);
    if (c.TokenSendSize == 8) {
      memcpy(dce->SendBuf + i * 8, &e, 8);
    } else {
      const auto narrow = static_cast<uint32_t>(e);
      memcpy(dce->SendBuf + i * 4, &narrow, 4);
    }
  }
  c.CurrentToken += n;
  answer(area, dce->SendBuf, kTokenType, c.TokenSendSize, n);
  return 0;
}

int64_t fetchValues(envblock* env, qepSo* so, dc_export* dce, sqlda* area, int64_t key, int64_t layout) {
  // In the short layout the key is the domain's index as set by FillExportInfo, in the longer one
  // its domain id. Either way the first matching column is taken, which is the one holding the
  // group's value list.
  int64_t col = -1;
  for (int64_t i = 0; i < dce->ncols && col < 0; i++) {
    const dc_cur& c = dce->curs()[i];
    // The key came back from the describe's 32-bit sqllen: a temporary
    // domain's id is matched on those bits.
    if (layout > DC_LAYOUT_SHORT ? static_cast<uint32_t>(c.sqldomainid) == static_cast<uint32_t>(key)
                                 : c.DomainIndex == key)
      col = i;
  }
  if (col < 0) fail(env, -267, "not a domain");
  // Two domains of the result that share those bits cannot be told apart:
  // refused rather than one answered for the other.
  if (layout > DC_LAYOUT_SHORT)
    for (int64_t i = col + 1; i < dce->ncols; i++) {
      const DID other = dce->curs()[i].sqldomainid;
      if (static_cast<uint32_t>(other) == static_cast<uint32_t>(key) && other != dce->curs()[col].sqldomainid)
        fail(env, -267, "not a domain");
    }
  dc_cur& c = dce->curs()[col];
  qepN2QLso* node = resultNode(so);
  const auto* t = reinterpret_cast<const qepN2QLto*>(so->pcThrmem + node->lThread);
  // A quasi-binary domain sends no value list.
  if (t->lNumRecs == 0 || c.bQuasiBinary) {
    answer(area, dce->SendBuf, static_cast<int16_t>(kDomainEntryType), c.ValueSendSize, 0);
    return 100;
  }
  // Values may be asked for before any token of the group. Processing prepares both streams, so a
  // later request for tokens finds its column ready.
  if (!c.bDomainProcessed) {
    if (groupSize(dce, col) > 1)
      processShared(env, so, dce, col);
    else
      processRanked(env, so, dce, col);
  }
  // An interval's value travels as its result slot (its engine text read
  // into the column's type), cut or padded to the item.
  const bool interval = c.bNumeric && al_dom_info(env, c.DomainCID, DOM_INFO_TYPE) == 168;
  const WdbDataType resultType =
      interval ? static_cast<WdbDataType>(node->astCols()[col].lDataType) : WdbDataType{};
  const auto vfs = static_cast<uint64_t>(c.ValueFetchSize), vss = static_cast<uint64_t>(c.ValueSendSize);
  // Whole items only, as many as both buffers hold; the fetch side counts the text width and the
  // send side the item width.
  int64_t n = static_cast<int64_t>(std::min(dce->FetchSize / vfs, dce->SendSize / vss));
  const int64_t left = c.MaxValues - c.CurrentValue + 1;
  if (left < n) n = left;
  if (n <= 0) {
    answer(area, dce->SendBuf, static_cast<int16_t>(kDomainEntryType), c.ValueSendSize, 0);
    return 100;
  }
  // The extra byte stays 0, so the text is terminated even when a value uses its full width.
  std::vector<char> text(vfs + 1);
  for (int64_t i = 0; i < n; i++) {
    // CurrentValue counts from 1, the list from 0. Sending the list in this order makes the
    // position of a value in the stream equal to its token.
    const EID e = c.ValuePerm[c.CurrentValue - 1 + i];
    // Cleared for every value, or a short text would be followed by the tail of the one before.
    std::fill(text.begin(), text.end(), 0);
    al_dom_val1(env, c.DomainCID, e, text.data(), vfs);
    char* item = dce->SendBuf + static_cast<uint64_t>(i) * vss;
    // Leaves zeros behind an item that is shorter than its slot. For a text item, send width and
    // fetch width are equal, so the copy below fills it exactly.
    memset(item, 0, vss);
    if (interval) {
      char slot[kIntervalSlot] = {};
      utlNVal2Ql(env, resultType, slot, text.data(), 0);
      memcpy(item, slot, std::min<uint64_t>(vss, sizeof slot));
    } else if (c.bNumeric) {
      asc2ctml(reinterpret_cast<CNUM*>(item), text.data());
    } else
      memcpy(item, text.data(), vfs);
  }
  c.CurrentValue += n;
  answer(area, dce->SendBuf, static_cast<int16_t>(kDomainEntryType), c.ValueSendSize, n);
  return 0;
}

}  // namespace

// The result is -1 for a null state or an unknown domain. The columns are read directly behind the
// header, as CreateExportInfo laid them out.
int64_t FirstColOfDomain(const dc_export* dce, DID dom) {
  if (!dce) return -1;
  const auto* curs = reinterpret_cast<const dc_cur*>(dce + 1);
  for (int64_t i = 0; i < dce->ncols; i++)
    if (curs[i].DomainID == dom) return i;
  return -1;
}

int64_t DCDescribe(envblock* env, int64_t qd, sqlda* area, int64_t layout, int64_t allowQuasiBinary,
                   int32_t* notices) {
  // Works on a query that has not been run. The state it creates stays with the query and is used
  // again by the export run.
  dc_export* dce = CreateExportInfo(env, qd, allowQuasiBinary);
  memcpy(area->sqldaid, kDescribeId, sizeof kDescribeId);
  // A statement without result columns is answered with zero entries and no error.
  if (!dce) {
    area->sqld = 0;
    return 0;
  }
  const int64_t ncols = dce->ncols;
  const int64_t sqln = area->sqln;
  int64_t domains = 0, described = 0;
  // Columns beyond the area's capacity are skipped. sqld still reports all columns plus the
  // domains met so far, which tells the caller that the area was too small.
  for (int64_t c = 0; c < ncols && c < sqln; c++, described++) {
    dc_cur& cur = dce->curs()[c];
    int64_t flags = 0;
    if (cur.sqlflags & 2) flags |= 1;
    if (cur.sqlflags & 4) flags |= 2;
    if (cur.sqlflags & 0x10) flags |= 4;
    const int64_t first = FirstColOfDomain(dce, cur.DomainID);
    sqlvar* v = sqlda_var(area, static_cast<int>(c));
    int64_t entry;
    if (first == c) {
      // The first column of a domain gives it the next ordinal, and its entry comes after all the
      // columns. The ordinal is used up even when that entry does not fit, so the numbering does
      // not depend on the area's size.
      const int64_t k = domains++;
      entry = ncols + k;
      if (entry < sqln) {
        sqlvar* d = sqlda_var(area, static_cast<int>(entry));
        // A domain without collation keeps -1: no collation sent either.
        const int64_t coll = cur.sqlcollation * 2;
        // Bit 0 marks a quasi-binary domain and the collation sits above it: collation 5 with the
        // mark gives 11. A collation that does not fit into 16 bits is sent as 0.
        d->sqlflags = static_cast<int16_t>((coll > 0x7FFF || coll < 0 ? 0 : coll) + (cur.bQuasiBinary ? 1 : 0));
        if (layout > DC_LAYOUT_SHORT) {
          d->sqltype = static_cast<int16_t>(kDomainEntryType);
          // Only the low 32 bits of the domain id fit here. The client sends them back as the key
          // for values, and fetchValues compares just these bits.
          d->sqllen = static_cast<int32_t>(cur.DomainID);
        } else {
          d->sqltype = static_cast<int16_t>(cur.sqltype);
          d->sqllen = static_cast<int32_t>(cur.sqllen);
        }
        d->sqldata = nullptr;
        setName(d, cur.domain);
      }
      // The domain's ordinal goes above the three flag bits: ordinal 2 with flags 3 gives 19.
      v->sqlflags = static_cast<int16_t>(k * 8 + flags);
    } else {
      // A later column of the same domain takes the ordinal from the first column's flags, where
      // 19 >> 3 is 2, and puts in its own three bits. This works because the first column has a
      // lower number and has already been written.
      const int16_t firstFlags = sqlda_var(area, static_cast<int>(first))->sqlflags;
      v->sqlflags = static_cast<int16_t>((firstFlags & ~7) | flags);
      entry = ncols + (firstFlags >> 3);
    }
    // In the short layout the column's type field carries the number of its domain entry, and the
    // type itself is found in that entry.
    v->sqltype = static_cast<int16_t>(layout > DC_LAYOUT_SHORT ? cur.sqltype : entry);
    v->sqllen = static_cast<int32_t>(cur.sqllen);
    v->sqldata = nullptr;
    setName(v, layout > DC_LAYOUT_SHORT ? cur.name : cur.shortname);
  }
  // The notices concern loading into one table, so they are determined only when the whole result
  // comes from a single one.
  if (dce->TableID[0] && notices) *notices |= tableNotices(env, dce);
  area->sqld = static_cast<int16_t>(ncols + domains);
  memcpy(area->sqldaid, kDescribeId, sizeof kDescribeId);
  // The return value depends on the layout: the number of columns described for the longer one,
  // the number of domains for the short one.
  return layout > DC_LAYOUT_SHORT ? described : domains;
}

int64_t StartDCFetch(envblock* env, int64_t qd, int64_t /*layout*/) {
  qepSo* so = qepQdGet(qd);
  // An export run passes no parameter values, so a statement that expects some is refused before
  // it starts.
  if (so->pstHdr->sNins > 0) {
    diagAddCond(env, SQLSTATE_OPERATION_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                "Execution failed - Not enough input parameters");
    fail(env, -267, "not enough input parameters");
  }
  bool done = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (env->pstThisThread) env->pstThisThread->bCancellable.store(1);
        // DCFetch delivers blocks only when this flag is set on the plan.
        so->sFlags |= QEP_FLAG_COLUMN_EXPORT;
        qepQdExecQep(env, qd);
        // A statement without result columns has no state to fill and still counts as success.
        if (dc_export* dce = CreateExportInfo(env, qd, 0)) FillExportInfo(env, dce);
        done = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // done is set as the very last step, so any raise during the run or the setup releases the
        // state here. The exception itself passes on to the caller.
        if (!done) FreeDCFetch(env, so);
      });
  return 0;
}

int64_t DCFetch(envblock* env, int64_t qd, sqlda* area, int64_t key, int64_t kind, int64_t layout) {
  qepSo* so = qepQdGet(qd);
  // A describe also creates this state, so its presence alone is not enough. The flag and the
  // non-zero DomainIndex show that StartDCFetch has got through, and the test of the result node
  // covers the functions called below.
  auto* dce = static_cast<dc_export*>(so->dce);
  // Blocks come only from a plan run for export (49).
  if (!dce || !resultNode(so) || !(so->sFlags & QEP_FLAG_COLUMN_EXPORT) || !dce->curs()[0].DomainIndex)
    fail(env, -267, "Invalid operation");
  if (kind == DC_FETCH_TOKENS) return fetchTokens(env, so, dce, area, key);
  if (kind == DC_FETCH_VALUES) return fetchValues(env, so, dce, area, key, layout);
  fail(env, -267, "Invalid operation");
}

// ---- Command handlers ----------------------------------------------------------------

int64_t apiCmdDCDescribe(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  // A missing area or an unknown query is answered with a code, without raising.
  if (!q->pstSqlda || !qepQdGet(qd)) return -16;
  int32_t notices = 0;
  const int64_t rc = DCDescribe(env, qd, q->pstSqlda, q->iInteger1, q->lLong1 != 0, &notices);
  // Added to the notices already collected for the request, not put in their place.
  q->engine_notices |= notices;
  return rc;
}

int64_t apiCmdDCExec(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd)) return -16;
  return StartDCFetch(env, qd, q->iInteger1);
}

int64_t apiCmdDCFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q) {
  if (!q->pstSqlda || !qepQdGet(qd)) return -16;
  // One handler serves both block commands. lLong1 is the key, a column or a domain depending on
  // the command, and iInteger1 is the layout, which must match the describe that supplied the key.
  return DCFetch(env, qd, q->pstSqlda, q->lLong1, cmd == EngApiDCValuesCmd ? DC_FETCH_VALUES : DC_FETCH_TOKENS,
                 q->iInteger1);
}

