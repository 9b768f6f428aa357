// Remote query text: a query block, a union or a sub-query as the SQL text
// sent to another server, and the checks that its tables are reached
// through the connection in use.
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {

// Both queries take one integer parameter. The first returns a single partition for a view, while
// the second returns a row per table of that partition, each with its connection.
constexpr int64_t kPartitionsQuery = 5580, kPartitionTablesQuery = 5595;
// Size of the schema and name buffers, terminator included, so up to 128 bytes of a name are kept.
// Callers of semCheckRemoteFromName and semChkRmtName must pass buffers at least this big, because
// copyName cannot see their real size.
constexpr size_t kNameRoom = 129;

// Raises and does not come back, so callers write no return after it. Use it where the statement
// has to be rejected; returning null instead means that the text cannot be expressed.
[[noreturn]] void refuse(envblock* env, const char* text) {
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -64, text);
}

// Records a reason without raising. The check that calls it then returns false, and semBuildSqlStr
// turns that into an error; semBuildSubQStr reads the reason back from the diagnostics area.
void condition(envblock* env, const char* sqlstate, const char* text) {
  diagAddCond(env, sqlstate, 6, 0, nullptr, nullptr, 0, text);
}

// A null source gives an empty string and a longer name is cut, so the target is terminated in
// either case.
void copyName(char* to, const char* from) {
  snprintf(to, kNameRoom, "%s", from ? from : "");
}

// A text memory object freed on every way out unless handed over.
struct TextMob {
  envblock* env;
  MOB mob;
  TextMob(envblock* e, int64_t size) : env(e), mob(mobInstantiate(e, size, 4096, x_CallHeap)) {}
  // The destructor is what lets semBuildSqlStr return null halfway through a statement without
  // freeing the text itself.
  ~TextMob() {
    if (mob) mobFree(env, mob, false);
  }
  // Not copyable: two owners of one memory object would both free it.
  TextMob(const TextMob&) = delete;
  TextMob& operator=(const TextMob&) = delete;
  void put(const char* s) const { AddMobStr(env, mob, s); }
  void put(const std::string& s) const { AddMobStr(env, mob, s.c_str()); }
  // The result is a separate allocation, so it outlives the memory object. The extra byte holds
  // the terminator, which AddMobStr leaves out; empty text skips the copy and gives an empty
  // string, not null.
  char* copy() const {
    const int64_t n = mobVirtualSize(mob);
    auto* out = static_cast<char*>(hpAlloc(env, x_CallHeap, n + 1));
    if (n) mobCopy(env, mob, out);
    out[n] = 0;
    return out;
  }
};


// The partition's tables and their connections (query 5595), in order.
QUERYH partitionTables(envblock* env, int64_t partition, int64_t* table, int64_t* conn) {
  int64_t p = partition;
  // The row values are delivered through table and conn, so both variables must stay alive until
  // the query is finished or released.
  return catRunQueryMultRows(env, kPartitionTablesQuery, 1, static_cast<unsigned>(integerT), &p, 8, 2,
                             static_cast<unsigned>(integerT), table, 8, static_cast<unsigned>(integerT), conn, 8);
}

// Releases a query left unfinished (one read to its end is gone already).
void release(envblock* env, QUERYH h) {
  // Null means nothing is open. Callers set their handle to null once the rows run out, so that a
  // finished query is not freed a second time here.
  if (h) catUp().qepQdFreeQep(env, h->lSlot, 0);
}

// False also covers a bare NULL constant, whose text has been written. The select list makes an
// exception for that case; WHERE and HAVING do not, and give up the block.
bool appendExpr(envblock* env, const TextMob& t, semFedInfo* fed, const char* e) {
  return semAllExpr2String(env, t.mob, fed, e) != 0;
}

// Writes a GROUP BY or ORDER BY list; order adds the direction and null placement. A column is
// written as an expression, and any other item as its position in the select list. With projPos 2
// and ascDesc 116, an ORDER BY item becomes 2 DESC NULLS LAST.
void groupItems(envblock* env, const TextMob& t, semFedInfo* fed, const XLONG* g, bool order) {
  for (bool first = true; g; g = semLinked(g, semGROUPBY_next), first = false) {
    if (!first) t.put(", ");
    if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
      semAllExpr2String(env, t.mob, fed, reinterpret_cast<const char*>(semLinked(g, semGROUPBY_rpCST)));
    } else {
      char n[24];
      snprintf(n, sizeof n, "%ld", static_cast<long>(static_cast<int32_t>(g[semGROUPBY_projPos])));
      t.put(n);
    }
    if (!order) continue;
    switch (g[semGROUPBY_ascDesc]) {
      case 113: t.put(" ASC NULLS FIRST"); break;
      case 114: t.put(" ASC NULLS LAST"); break;
      case 115: t.put(" DESC NULLS FIRST"); break;
      case 116: t.put(" DESC NULLS LAST"); break;
      // An unlisted code adds no direction, which leaves the choice to the receiving server.
      default: break;
    }
  }
}

// Schema A, name T"1 and instance 3 give "A"."T""1" X003. The alias comes from the instance
// number, so two uses of one table remain distinct.
void tableText(const TextMob& t, const char* schema, const char* name, XLONG tin) {
  std::string s;
  semAppendQuoted(s, schema, '"');
  s += '.';
  semAppendQuoted(s, name, '"');
  t.put(s + " " + semTableAlias(tin));
}

}  // namespace

bool semChkRmtName(envblock* envptr, XLONG* pcTable, semFedInfo* pstFedInfo, char* pszSchema, char* pszName) {
  // The table's own names go in first and are the answer when no remote lookup applies: no
  // connection chosen, or a type other than L and B.
  copyName(pszSchema, static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszAuthId, semRelativePtr, nullptr)));
  copyName(pszName, static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszTableName, semRelativePtr, nullptr)));
  const char type = static_cast<char>(pcTable[semTABLE_type]);
  if (pstFedInfo->ConnId == -1 || (type != 'L' && type != 'B')) return true;
  const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
  // Type L is found by its object and location ids alone, so its connection still has to be
  // compared below. Type B is looked up for the connection in use.
  ddRemote* r = type == 'L' ? ddLookupRemoteById(envptr, key) : ddLookupRmtLink(envptr, pstFedInfo->ConnId, pcTable);
  if (!r) {
    condition(envptr, SQLSTATE_UNKNOWN_TABLE, "A local table was found in a context that requires a remote table.");
    return false;
  }
  // The entry is pinned in the cache. Names and connection are copied out before the unpin, after
  // which r must not be touched.
  copyName(pszSchema, r->pszRemoteSchema);
  copyName(pszName, r->pszRemoteName);
  const int64_t conn = r->ConnId;
  caUnpin(envptr, r, false);
  // An entry with neither schema nor name stands for a remote query and not a table, so there is
  // nothing to put in a FROM list.
  if (!*pszSchema && !*pszName) {
    condition(envptr, SQLSTATE_NOT_SUPPORTED, "Remote table queries cannot be nested.");
    return false;
  }
  if (conn != pstFedInfo->ConnId) {
    condition(envptr, SQLSTATE_NOT_SUPPORTED, "A remote table has an incorrect connection.");
    return false;
  }
  return true;
}

// Read partition only after a true result.
bool semViewPartition(envblock* envptr, int64_t view, int64_t* partition) {
  int64_t v = view;
  return catRunQuery(envptr, kPartitionsQuery, 1, static_cast<unsigned>(integerT), &v, 8, 1,
                     static_cast<unsigned>(integerT), partition, 8) != 0;
}

bool semCheckRemoteFromName(envblock* envptr, XLONG* pcTable, semFedInfo* pstFedInfo, char* pszSchema,
                            char* pszName) {
  // One check is enough when no view is expanded or when a union member is already chosen.
  // Otherwise the table must be reachable through the connection of each table in the view's
  // partition, which the loop below tests one by one.
  if (pstFedInfo->ViewId <= 0 || pstFedInfo->UnionIndex != -1)
    return semChkRmtName(envptr, pcTable, pstFedInfo, pszSchema, pszName);
  int64_t partition = 0;
  if (!semViewPartition(envptr, pstFedInfo->ViewId, &partition)) return false;
  int64_t table = 0, conn = 0;
  QUERYH h = partitionTables(envptr, partition, &table, &conn);
  bool ok = true;
  excStatus_t st{};
  // A check that raises (a lookup failing) still gives the query slot back.
  excTry(
      envptr->exceptions, st,
      [&] {
        while (ok && h) {
          if (!catGetNextRow(envptr, h)) {
            h = nullptr;
            break;
          }
          // semChkRmtName compares against ConnId, so it is switched for each row. For a view on
          // connections 3 and 5 the table is checked with 3, then with 5, and the first failure
          // ends the loop.
          pstFedInfo->ConnId = conn;
          ok = semChkRmtName(envptr, pcTable, pstFedInfo, pszSchema, pszName);
        }
      },
      [&](excStatus_t&) {
        pstFedInfo->ConnId = -1;
        release(envptr, h);
      },
      excNoFinally);
  // Still open here only if a check failed before the last row; after a full read h is null.
  release(envptr, h);
  // ConnId was borrowed for the loop and goes back to -1, so later steps do not see the last
  // partition's connection.
  pstFedInfo->ConnId = -1;
  if (!ok) return false;
  // The loop left the remote names of the last connection in the buffers. They are replaced by the
  // table's own names, since no single connection has been picked.
  copyName(pszSchema, static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszAuthId, semRelativePtr, nullptr)));
  copyName(pszName, static_cast<const char*>(semLinkTarget(pcTable, semTABLE_rpszTableName, semRelativePtr, nullptr)));
  return true;
}

// Walks both partitions in step and compares connections by position. Connections 3, 5 against 3,
// 5 match; 3, 5 against 3, 7 fail at the second row; 3, 5 against 3 fail because one list ends
// first. Two empty lists match.
bool CheckPartnDimension(envblock* envptr, int64_t ViewId, int64_t NestedId) {
  int64_t p1 = 0, p2 = 0;
  if (!semViewPartition(envptr, ViewId, &p1) || !semViewPartition(envptr, NestedId, &p2)) return false;
  int64_t t1 = 0, c1 = 0, t2 = 0, c2 = 0;
  QUERYH h1 = partitionTables(envptr, p1, &t1, &c1);
  QUERYH h2 = partitionTables(envptr, p2, &t2, &c2);
  for (;;) {
    const bool more1 = h1 && catGetNextRow(envptr, h1);
    const bool more2 = h2 && catGetNextRow(envptr, h2);
    // A list that has ended must lose its handle before the release below, which is meant for the
    // one still open.
    if (!more1) h1 = nullptr;
    if (!more2) h2 = nullptr;
    if (!more1 || !more2 || c1 != c2) {
      release(envptr, h1);
      release(envptr, h2);
      // True only when both lists ended in the same round; a differing connection leaves both
      // flags set and gives false.
      return !more1 && !more2;
    }
  }
}

// Builds one block in clause order. Null means some part has no text form, while a refusal raises.
// With bSubQ the first FROM table is left out of the list.
char* semBuildSqlStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo, bool bSubQ) {
  const XLONG* fetch = semLinked(pcQuery, semQUERY_rpFetchFirst);
  // ORDER BY is sent only together with a plain row count: FETCH FIRST 10 ONLY passes, FETCH FIRST
  // 1 IN 4 ONLY or no FETCH gives null.
  if (pcQuery[semQUERY_rpOrderBy] && (!fetch || fetch[semSAMPLE_den] != 0)) return nullptr;
  // Runs before any text is built. The second loop over this list relies on it: what remains are
  // nested queries over views partitioned like the one being expanded.
  for (const XLONG* m = semLinked(pcQuery, semQUERY_rpFirstMetaTable); m; m = semLinked(m, semMETATABLE_next)) {
    if (m[0] == semTAG_METATABLE) refuse(envptr, "A remote table has an incorrect join type.");
    if (pstFedInfo->ViewId < 1) refuse(envptr, "A remote table is nested in a query expression or view.");
    const XLONG* nq = semLinked(m, semNESTEDTABLE_rpQuery);
    if (!CheckPartnDimension(envptr, pstFedInfo->ViewId, nq[semQUERY_subjectTableId]))
      refuse(envptr, "Incompatible partitioned table reference.");
  }
  TextMob t(envptr, 0x10000);
  t.put("SELECT ");
  if (pcQuery[semQUERY_bDistinct]) t.put("DISTINCT ");
  for (const XLONG* p = semLinked(pcQuery, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) {
    const char* item = reinterpret_cast<const char*>(semLinked(p, semPROJNODE_rpArg));
    const XLONG* bare = reinterpret_cast<const XLONG*>(item);
    // Looks through one wrapper so that a wrapped NULL constant is recognised too.
    if (bare && bare[0] == semTAG_PSM_EXPR) bare = semLinked(bare, semPSM_EXPR_rpExpr);
    const bool isNull = bare && bare[0] == semTAG_PCON && bare[semPCON_isnull] != 0;
    // A NULL constant writes its text but returns 0, so that 0 must not be taken for a failure
    // here.
    if (!appendExpr(envptr, t, pstFedInfo, item) && !isNull) return nullptr;
    if (const char* h = static_cast<const char*>(semLinkTarget(p, semPROJNODE_rpszHeading, semRelativePtr, nullptr));
        h && *h) {
      // Drops a qualifier up to the first dot: a heading T.C is sent as AS "C".
      const char* dot = strchr(h, '.');
      std::string s = " AS ";
      semAppendQuoted(s, dot ? dot + 1 : h, '"');
      t.put(s);
    }
    if (p[semPROJNODE_next]) t.put(", ");
  }
  t.put(" FROM ");
  XLONG* first = semLinked(pcQuery, semQUERY_rpFrom);
  if (bSubQ && first) first = semLinked(first, semTABLE_next);
  const bool metas = pcQuery[semQUERY_rpFirstMetaTable] != 0;
  char schema[kNameRoom], name[kNameRoom];
  for (XLONG* tb = first; tb; tb = semLinked(tb, semTABLE_next)) {
    const char type = static_cast<char>(tb[semTABLE_type]);
    if (type != 'L' && type != 'Y' && type != 'B') refuse(envptr, "Incorrect remote table reference.");
    if (pstFedInfo->SrvType == CORVANE_SERVER_QEL && tb[semTABLE_next])
      refuse(envptr, "A remote connection does not support joins.");
    if (!semCheckRemoteFromName(envptr, tb, pstFedInfo, schema, name))
      excJump(envptr->exceptions, excError(envptr, -64, "Remote table error"));
    tableText(t, schema, name, tb[semTABLE_tin]);
    // The nested tables continue the same list, so the last ordinary table needs a comma when any
    // of them follow.
    if (tb[semTABLE_next] || metas) t.put(", ");
  }
  for (XLONG* m = semLinked(pcQuery, semQUERY_rpFirstMetaTable); m; m = semLinked(m, semMETATABLE_next)) {
    const XLONG* nq = semLinked(m, semNESTEDTABLE_rpQuery);
    // With no union member chosen, the nested view is named by its own dictionary entry. Otherwise
    // the name is that of its partition table for the chosen member, checked against the
    // connection.
    if (pstFedInfo->UnionIndex < 0) {
      const int64_t key[2] = {nq[semQUERY_subjectTableId], x_dbdesc[envptr->curdb].LocId};
      ddTable* d = ddLookupTableById(envptr, key);
      XASSERT(d != nullptr);
      // Copied while the entry is pinned; its strings must not be read after the unpin.
      copyName(schema, d ? d->pszSchema : "");
      copyName(name, d ? d->pszName : "");
      if (d) caUnpin(envptr, d, false);
    } else {
      XLONG* part = semGetPartitionTable(m, pstFedInfo->UnionIndex);
      if (!part || !semCheckRemoteFromName(envptr, part, pstFedInfo, schema, name))
        excJump(envptr->exceptions, excError(envptr, -64, "Remote table error"));
    }
    tableText(t, schema, name, m[semMETATABLE_tin]);
    if (m[semMETATABLE_next]) t.put(", ");
  }
  if (const XLONG* w = semLinked(pcQuery, semQUERY_rpWhere)) {
    t.put(" WHERE ");
    if (!appendExpr(envptr, t, pstFedInfo, reinterpret_cast<const char*>(w))) return nullptr;
  }
  if (const XLONG* g = semLinked(pcQuery, semQUERY_rpGroupBy)) {
    t.put(" GROUP BY ");
    groupItems(envptr, t, pstFedInfo, g, false);
  }
  if (const XLONG* h = semLinked(pcQuery, semQUERY_rpHaving)) {
    t.put(" HAVING ");
    if (!appendExpr(envptr, t, pstFedInfo, reinterpret_cast<const char*>(h))) return nullptr;
  }
  if (const XLONG* o = semLinked(pcQuery, semQUERY_rpOrderBy)) {
    t.put(" ORDER BY ");
    groupItems(envptr, t, pstFedInfo, o, true);
  }
  char s[80];
  if (const XLONG* sm = semLinked(pcQuery, semQUERY_rpWithSample)) {
    if (pstFedInfo->SrvType == CORVANE_SERVER_QEL && sm[semSAMPLE_den] == 0)
      refuse(envptr, "A remote connection does not support single argument WITH SAMPLE.");
    // A zero den means a plain count: num 10, den 0 gives WITH SAMPLE OF 10, and num 1, den 4
    // gives WITH SAMPLE OF 1 IN 4. FETCH FIRST below follows the same rule.
    if (sm[semSAMPLE_den])
      snprintf(s, sizeof s, " WITH SAMPLE OF %lu IN %lu", static_cast<unsigned long>(static_cast<uint32_t>(sm[semSAMPLE_num])),
               static_cast<unsigned long>(static_cast<uint32_t>(sm[semSAMPLE_den])));
    else
      snprintf(s, sizeof s, " WITH SAMPLE OF %lu", static_cast<unsigned long>(static_cast<uint32_t>(sm[semSAMPLE_num])));
    t.put(s);
  } else if (fetch) {
    if (fetch[semSAMPLE_den])
      snprintf(s, sizeof s, " FETCH FIRST %ld IN %ld ONLY", static_cast<long>(static_cast<int32_t>(fetch[semSAMPLE_num])),
               static_cast<long>(static_cast<int32_t>(fetch[semSAMPLE_den])));
    else
      snprintf(s, sizeof s, " FETCH FIRST %ld ONLY", static_cast<long>(static_cast<int32_t>(fetch[semSAMPLE_num])));
    t.put(s);
  }
  return t.copy();
}

// False can leave partial text in Mob, so the caller must discard it, as semBuildUnionString does.
bool semBuildUnionStr(envblock* envptr, MOB Mob, XLONG* pcUnion, XLONG* pcQuery, semFedInfo* pstFedInfo) {
  XLONG* table = semLinked(pcUnion, semUNION_rpQueryTable);
  for (XLONG i = 0; table && i < pcUnion[semUNION_nItems]; ++i) {
    if (i > 0) AddMobStr(envptr, Mob, pcUnion[semUNION_op] == semTAG_UNION_ALL ? " UNION ALL " : " UNION ");
    XLONG* m = semLinked(&table[i], 0);
    // An empty link stands for the block that owns the union. pcQuery is therefore passed
    // unchanged into nested unions.
    if (!m) m = pcQuery;
    if (m[0] == semTAG_UNION || m[0] == semTAG_UNION_ALL) {
      // Parentheses keep the grouping when operators are mixed, as in A UNION ( B UNION ALL C).
      AddMobStr(envptr, Mob, "( ");
      if (!semBuildUnionStr(envptr, Mob, m, pcQuery, pstFedInfo)) return false;
      AddMobStr(envptr, Mob, ") ");
      continue;
    }
    // Calls the single-block builder, not semBuildQueryStr: the owning block carries the union
    // link itself and would lead straight back here.
    char* s = semBuildSqlStr(envptr, m, pstFedInfo, false);
    if (!s) return false;
    AddMobStr(envptr, Mob, s);
    hpFree(envptr, x_CallHeap, s);
  }
  return true;
}

char* semBuildUnionString(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, semFedInfo* pstFedInfo) {
  TextMob t(envptr, 0x20000);
  if (!semBuildUnionStr(envptr, t.mob, pcUnion, pcQuery, pstFedInfo)) return nullptr;
  return t.copy();
}

char* semBuildQueryStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo) {
  if (XLONG* u = semLinked(pcQuery, semQUERY_rpUnionExpr)) return semBuildUnionString(envptr, u, pcQuery, pstFedInfo);
  return semBuildSqlStr(envptr, pcQuery, pstFedInfo, false);
}

// Runs the single-block builder with the first FROM table skipped and turns a raised error into a
// null result.
char* semBuildSubQStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo) {
  char* out = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st, [&] { out = semBuildSqlStr(envptr, pcQuery, pstFedInfo, true); },
      [&](excStatus_t& s) {
        s.peType = nullptr;
        out = nullptr;
        const char* reason = "The syntax of this remote sub-query is not yet supported.";
        const diagCond* first = diagFirstCondition(envptr);
        if (first && first->pszMessageText && first->pszMessageText[0]) reason = first->pszMessageText;
        // The reason may point into the diagnostics area, so it is copied before that area is
        // reset. At most 143 characters are kept, fewer if errvl1 is smaller.
        snprintf(envptr->errvl1, sizeof envptr->errvl1 < 144 ? sizeof envptr->errvl1 : 144, "%s", reason);
        XResInitDiag(envptr);
      },
      excNoFinally);
  return out;
}
