// Joins relocated to where the driving table's rows live: into a
// partitioned view (the block's plain tables, and the views partitioned
// alike and joined to it on partition keys, copied into every member of the
// view's union, so each partition joins its own copy), and into a linked
// table's remote query (the tables the same remote server can read).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::colOf;
using semoptint::eachMember;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::nextCol;
using semoptint::nodeOf;
using semoptint::setLink;

// kFirstTabRef sits on a column symbol that also stands for its table instance: projectRun sets it
// on the first column of an added table, and retargetRun takes it off moved columns as they join
// another instance. The two kMoved flags record which kind of move a column went through.
constexpr XLONG kFirstTabRef = 0x80, kProjected = 0x40, kProj = 0x1, kMovedToView = 0x100, kMovedToLink = 0x200;
// Links are addressed by XLONG word while offsetof counts bytes, hence the division by 8.
constexpr XLONG kNextWord = offsetof(semCSTNode_t, rpNext) / 8;

const char* text(const XLONG* n, XLONG word) {
  return static_cast<const char*>(semLinkTarget(n, word, semRelativePtr, nullptr));
}

XLONG* viewQuery(XLONG* meta) { return linked(meta, semNESTEDTABLE_rpQuery); }

// The union of a nested table that rewriting may copy tables into: UNION
// ALL of query blocks only (a nested union is not taken apart), no member
// grouping or ordering, and nothing picking the union's rows.
XLONG* flatUnionAll(envblock* envptr, XLONG* meta) {
  if (meta[0] != semTAG_NESTEDTABLE || meta[semMETATABLE_rpMetaRef]) return nullptr;
  XLONG* q = viewQuery(meta);
  XLONG* u = q ? linked(q, semQUERY_rpUnionExpr) : nullptr;
  if (!u || !semChkUnionAll(envptr, u, q) || semBlockLimitsRows(q)) return nullptr;
  if (!eachMember(u, q, [](XLONG* m, XLONG) { return !isUnionNode(m) && m[0] == semTAG_QUERY; })) return nullptr;
  return u;
}

// An id of zero or less is answered without a lookup, and the partition that semViewPartition
// reports is not needed here.
bool isPartitionedView(envblock* envptr, int64_t view) {
  int64_t partition = 0;
  return view > 0 && semAn().semViewPartition(envptr, view, &partition);
}

// The run of the instance's column symbols in the master's list.
std::vector<semCSTNode_t*> runOf(XLONG* master, int64_t tin) {
  std::vector<semCSTNode_t*> run;
  for (semCSTNode_t* c = colOf(linked(master, semQUERY_rpCSL)); c; c = nextCol(c))
    if (c->shInstanceNum == tin) run.push_back(c);
  return run;
}

// The table a member reads in place of T: T itself, or T's own partition of
// that member when T is a partitioned view.
XLONG* sourceOf(XLONG* pcTable, int64_t member) {
  return pcTable[0] == semTAG_NESTEDTABLE ? semAn().semGetPartitionTable(pcTable, member) : pcTable;
}

// Every member can read every column of the run from its source table: a
// copy that could not be built is never started.
bool membersCanRead(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, XLONG* pcTable,
                    const std::vector<semCSTNode_t*>& run) {
  // An empty run has to be refused here: MoveTableToNested returns without copying anything in
  // that case, yet semOptJoinToNested unlinks the table after the call, so the table would vanish
  // from the join.
  if (run.empty()) return false;
  if (pcTable[0] == semTAG_NESTEDTABLE) {
    XLONG* q = viewQuery(pcTable);
    XLONG* u = flatUnionAll(envptr, pcTable);
    // Member i of the driving view is paired with partition i of this table by position alone, so
    // the two unions need the same number of members.
    if (!u || u[semUNION_nItems] != pcUnion[semUNION_nItems]) return false;
    // A member is read as its partition table: it must be that table's
    // rows unchanged, each moved column projected as the table's column of
    // the same name at the view's position.
    if (!eachMember(u, q, [&](XLONG* m, XLONG) {
          XLONG* first = linked(m, semQUERY_rpFrom);
          // The copy reads the partition table directly and ignores the view member around it. A
          // second table, a WHERE, a HAVING, a sample or a fetch-first in the member would
          // therefore be lost, so its presence rules the move out.
          if (!first || first[semTABLE_next] || m[semQUERY_rpFirstMetaTable] || first[semTABLE_type] != 'B' ||
              m[semQUERY_rpWhere] || m[semQUERY_rpHaving] || m[semQUERY_rpWithSample] || m[semQUERY_rpFetchFirst])
            return false;
          for (semCSTNode_t* c : run) {
            XLONG* f = linked(m, semQUERY_rpProj);
            // sColId counts from 1, so column 3 takes two steps from the first field. A projection
            // that is too short leaves f null, and the test after the loop refuses the table.
            for (XLONG k = 1; f && k < c->sColId; ++k) f = linked(f, semPROJNODE_next);
            XLONG* arg = f && f[semPROJNODE_tag] == semTAG_PROJCOL ? linked(f, semPROJNODE_rpArg) : nullptr;
            if (!arg || arg[0] != semTAG_CSL) return false;
            const semCSTNode_t* inner = colOf(arg);
            // projectRun finds the column in the partition table by the name in c, so a view
            // column that renames or swaps table columns would make it read the wrong one. Case is
            // ignored in the comparison.
            if (inner->shInstanceNum != first[semTABLE_tin] || strcasecmp(inner->ColName, c->ColName) != 0)
              return false;
          }
          return true;
        }))
      return false;
  }
  // This second pass asks the dictionary about the table each member would really read. Only the
  // existence of the column matters, so every descriptor found is unpinned at once.
  return eachMember(pcUnion, pcQuery, [&](XLONG*, XLONG i) {
    XLONG* s = sourceOf(pcTable, i);
    if (!s || s[0] == semTAG_NESTEDTABLE) return false;
    const int64_t key[2] = {s[semTABLE_obid], s[semTABLE_locid]};
    for (semCSTNode_t* c : run) {
      char name[136];
      std::snprintf(name, sizeof name, "%s", c->ColName);
      ddColumn* d = ddLookupColumnByName(envptr, key, name);
      if (!d) return false;
      caUnpin(envptr, d, false);
    }
    return true;
  });
}

// The run must not be empty. The list is singly linked, so the symbol before the run is found by
// scanning from the head: cutting B1 B2 out of A1 B1 B2 C1 links A1 to C1, and a run at the head
// moves the master's own link. The cut symbols keep their contents, and retargetRun puts them back
// one at a time.
void cutRun(XLONG* master, const std::vector<semCSTNode_t*>& run) {
  semCSTNode_t* after = nextCol(run.back());
  semCSTNode_t* prev = nullptr;
  for (semCSTNode_t* c = colOf(linked(master, semQUERY_rpCSL)); c && c != run.front(); c = nextCol(c)) prev = c;
  if (prev)
    setLink(nodeOf(prev), kNextWord, after);
  else
    setLink(master, semQUERY_rpCSL, after);
}

XLONG* newField(envblock* env, MOB Mob, XLONG tag, XLONG type, XLONG domain, XLONG origtype, const char* heading) {
  XLONG* f = semoptint::newNode(env, Mob, semPROJCOL_Size);
  f[semPROJNODE_tag] = tag;
  f[semPROJNODE_type] = type;
  f[semPROJNODE_origtype] = origtype;
  f[semPROJNODE_domain] = domain;
  if (heading) setLink(f, semPROJNODE_rpszHeading, semAn().semCopyText(env, Mob, heading));
  return f;
}

// Fields are found by position, so a new one goes strictly at the end. The head word is a
// parameter because a query and a union keep their projections under different words.
void appendField(XLONG* holder, XLONG headWord, XLONG* f) {
  XLONG* last = linked(holder, headWord);
  if (!last) {
    setLink(holder, headWord, f);
    return;
  }
  while (XLONG* n = linked(last, semPROJNODE_next)) last = n;
  setLink(last, semPROJNODE_next, f);
}

// A reference to table s (its name and schema, correlation "_ttt" of the
// moved instance) added to block m.
XLONG* addTableRef(envblock* envptr, XLONG* m, XLONG* s, int64_t tin, MOB Mob) {
  char corr[24];
  // Instance 7 becomes "_007". The copy in each member carries the same instance number and so the
  // same correlation name.
  std::snprintf(corr, sizeof corr, "_%3.3ld", static_cast<long>(tin));
  // The parse node holds plain addresses rather than relative links, and corr lives on this stack
  // frame, so the node is good only for the call made here.
  XLONG parse[6] = {};
  parse[table_name_rpszTableName] = reinterpret_cast<XLONG>(text(s, semTABLE_rpszTableName));
  parse[table_name_rpszAuthId] = reinterpret_cast<XLONG>(text(s, semTABLE_rpszAuthId));
  parse[table_name_rpszCorrName] = reinterpret_cast<XLONG>(corr);
  parse[table_name_tag] = semTAG_TABLE_NAME;
  semTreeInfo tree{};
  tree.Mob = Mob;
  tree.ePtrType = semRelativePtr;
  tree.pcRoot = reinterpret_cast<char*>(semMasterOf(m));
  return semAn().semAddTable(envptr, &tree, nullptr, parse, m, nullptr);
}

// Zero means no domain. The values from 0x7FFFFFFFFFFFFFFF to 0x8000000000000006 count as built
// in; the cast to unsigned makes them one unbroken range, since as signed numbers they would lie
// at opposite ends.
bool userDomain(XLONG domain) {
  const auto d = static_cast<uint64_t>(domain);
  return d != 0 && (d < 0x7FFFFFFFFFFFFFFFull || d > 0x8000000000000006ull);
}

// Each run symbol C read in block m as a column of the added table and
// projected as "_ddd_cccc" (C's instance and position), at the end of m's
// projection. A remote server knows only the built-in domains.
void projectRun(envblock* envptr, XLONG* m, XLONG* added, const std::vector<semCSTNode_t*>& run, MOB Mob,
                bool remote) {
  const int64_t key[2] = {added[semTABLE_obid], added[semTABLE_locid]};
  bool first = true;
  for (semCSTNode_t* c : run) {
    semResult_t r{};
    semAn().semPutColumnInCSL(envptr, key, added[semTABLE_tin], c->ColName, nullptr, m,
                      first ? kProjected | kFirstTabRef : kProjected, Mob, nullptr, &r);
    auto* inner = colOf(reinterpret_cast<XLONG*>(r.pcExpr));
    // membersCanRead has already looked these columns up for a move into a view. A move into a
    // link makes no such check beforehand, so there a missing column first shows up here.
    if (!inner) excRaiseError(envptr, -213, "MoveTableToUnionAll(): the partition lacks a column");
    inner->lFlag |= kProj;
    // The first column also stands for the table reference, which counts as one use of its own.
    // MoveTableToRemote reads the count the same way when it drops a symbol with no more than one
    // reference.
    if (first) ++inner->iNumRef;
    first = false;
    if (remote && userDomain(inner->DomainId)) {
      // The numbers of a "_NUMBER" domain are decimals there.
      const auto type = static_cast<WdbDataType>(inner->stype);
      WdbDataType kind = type;
      // Only numeric types, decimals included, can turn out to be "_NUMBER" domains. The
      // comparison covers seven characters, so longer names that begin that way match too.
      if ((type > undeterminedT && type < timeT) || TypeType(type) == decimalT)
        if (ddDomain* d = ddLookupDomainById(envptr, inner->DomainId)) {
          if (d->pszName && std::strncmp(d->pszName, "_NUMBER", 7) == 0) kind = decimalT;
          caUnpin(envptr, d, false);
        }
      inner->DomainId = static_cast<XLONG>(utlGetDomainId(envptr, kind));
      // The master's symbol gets the same built-in domain, so the outer block and the field it
      // will read agree.
      c->DomainId = inner->DomainId;
    }
    char heading[24];
    // Column 12 of instance 3 is headed "_003_0012". The number and name are still the old ones
    // here, because retargetRun overwrites them only after the copies are made; retargeting
    // earlier would break the lookup by name in the next member.
    std::snprintf(heading, sizeof heading, "_%3.3ld_%4.4ld", static_cast<long>(c->shInstanceNum),
                  static_cast<long>(c->sColId));
    XLONG* f = newField(envptr, Mob, semTAG_PROJCOL, inner->stype, inner->DomainId, c->stype, heading);
    setLink(f, semPROJNODE_rpArg, inner);
    appendField(m, semQUERY_rpProj, f);
    ++m[semQUERY_nProjFields];
  }
}

// The moved columns now read the new table's appended fields (numbered on
// from nFields, named by their old instance and column) and return to the
// master's column list.
void retargetRun(XLONG* pcMaster, const std::vector<semCSTNode_t*>& run, XLONG nFields, int64_t tin, XLONG moved) {
  // With nFields 5, columns 2 and 4 of instance 3 become fields 6 and 7 of instance tin, named
  // "_003_0002" and "_003_0004". The name has to be formed before sColId and shInstanceNum are
  // overwritten. The run must be in the order in which projectRun appended the fields, as the
  // numbering simply counts on.
  for (semCSTNode_t* c : run) {
    ++nFields;
    char name[24];
    std::snprintf(name, sizeof name, "_%3.3ld_%4.4ld", static_cast<long>(c->shInstanceNum),
                  static_cast<long>(c->sColId));
    std::snprintf(c->ColName, sizeof c->ColName, "%s", name);
    c->sColId = nFields;
    // The column is now a field of a derived result, so its ties to a dictionary table are
    // cleared.
    c->TableId = 0;
    c->LocId = 0;
    c->lAid = 0;
    c->shInstanceNum = tin;
    c->lFlag = (c->lFlag & ~kFirstTabRef) | moved;
    // The instance number has changed, so the symbol is inserted afresh instead of being put back
    // where it was. The head is stored again because an insertion may change it.
    setLink(pcMaster, semQUERY_rpCSL, semInsertCol(c, colOf(linked(pcMaster, semQUERY_rpCSL))));
  }
}

void traceMove(envblock* envptr, bool view, int64_t id) {
  if (!XTraced(0x1) || PCI_Enabled) return;
  if (view)
    XTracePrintf(envptr, "MPP Sem Moving Partition View Into Nested Union: %ld\n", static_cast<long>(id));
  else
    XTracePrintf(envptr, "MPP Sem Moving Joined Table Into Nested Union: %ld\n", static_cast<long>(id));
}

void MoveTableToUnionAll(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, XLONG* pcTable,
                         const std::vector<semCSTNode_t*>& run, MOB Mob) {
  // The union's own projection grows by one field per moved column, in run order, and each member
  // then gets the same columns in the same order. The two must match by position.
  for (semCSTNode_t* c : run)
    appendField(pcUnion, semUNION_rpProj,
                newField(envptr, Mob, semTAG_PROJEXPR, c->stype, c->DomainId, c->stype, nullptr));
  eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG i) {
    // flatUnionAll has already refused unions with such members, so this branch only reports a
    // broken assumption.
    if (isUnionNode(m)) {
      assert_warn("GET_TAG(pcSubOrd) != UNION");
      return true;
    }
    XLONG* added = addTableRef(envptr, m, sourceOf(pcTable, i), pcTable[semTABLE_tin], Mob);
    projectRun(envptr, m, added, run, Mob, false);
    return true;
  });
}

}  // namespace

// Copies the table into the view and redirects its columns, but leaves the block's table list and
// nTinsBlock to the caller. The run is cut from the master's list first, the fields are added
// next, and the symbols are renumbered last, while their old names are still needed in between.
void MoveTableToNested(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcMetaTab, XLONG* pcTable,
                       MOB Mob) {
  (void)pcQuery;
  const int64_t ptin = pcMetaTab[semMETATABLE_tin];
  std::vector<semCSTNode_t*> own = runOf(pcMaster, ptin);
  bool marked = false;
  for (semCSTNode_t* c : own) marked = marked || (c->lFlag & kFirstTabRef);
  // The moved columns lose kFirstTabRef, so the view's own symbols must carry it. If none does,
  // the first one is given it before the lists change.
  if (!marked && !own.empty()) own.front()->lFlag |= kFirstTabRef;
  // pcTable may be a plain table or a nested one, and both are read through semTABLE_tin here, so
  // that word must coincide with semMETATABLE_tin.
  const std::vector<semCSTNode_t*> run = runOf(pcMaster, pcTable[semTABLE_tin]);
  if (run.empty()) {
    assert_warn("pCSL");
    return;
  }
  cutRun(pcMaster, run);
  XLONG* nq = viewQuery(pcMetaTab);
  // Taken before any field is appended, so that retargetRun starts counting at the first new
  // position.
  XLONG nFields = nq[semQUERY_nProjFields];
  MoveTableToUnionAll(envptr, linked(nq, semQUERY_rpUnionExpr), nq, pcTable, run, Mob);
  retargetRun(pcMaster, run, nFields, ptin, kMovedToView);
}

void semOptJoinToNested(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob) {
  if (pcQuery[0] == semTAG_UPDATE && pcQuery[semQUERY_rpProj]) return;
  XLONG* driver = nullptr;
  XLONG* du = nullptr;
  int64_t view = 0;
  // The first view that qualifies drives the block. Later partitioned views are candidates for
  // moving into it, while nested tables standing before it are left alone.
  for (XLONG* m = linked(pcQuery, semQUERY_rpFirstMetaTable); m && !driver; m = linked(m, semMETATABLE_next)) {
    XLONG* u = flatUnionAll(envptr, m);
    if (!u) continue;
    const int64_t v = viewQuery(m)[semQUERY_subjectTableId];
    if (!isPartitionedView(envptr, v)) continue;
    driver = m;
    du = u;
    view = v;
  }
  if (!driver) return;
  if (XTraced(0x1) && !PCI_Enabled)
    XTracePrintf(envptr, "MPP Sem QSN %ld Using Partition View For Joins: %ld\n",
                 static_cast<long>(pcQuery[semQUERY_qsn]), static_cast<long>(view));
  XLONG* dq = viewQuery(driver);
  XLONG* prev = driver;
  for (XLONG* n = linked(driver, semMETATABLE_next); n;) {
    XLONG* next = linked(n, semMETATABLE_next);
    const int64_t nv = n[0] == semTAG_NESTEDTABLE && viewQuery(n) ? viewQuery(n)[semQUERY_subjectTableId] : 0;
    // The cheap structural test comes first, then the partitioning of the two views, then the join
    // condition in pcQuery, and last the column check with its dictionary lookups. All must hold,
    // or partition i would be joined to the wrong rows or to a table it cannot read.
    if (flatUnionAll(envptr, n) && semAn().CheckPartnDimension(envptr, view, nv) &&
        CheckPartnJoin(envptr, view, driver[semMETATABLE_tin], n, pcQuery) &&
        membersCanRead(envptr, du, dq, n, runOf(pcMaster, n[semMETATABLE_tin]))) {
      traceMove(envptr, true, nv);
      MoveTableToNested(envptr, pcQuery, pcMaster, driver, n, Mob);
      // prev starts at the driver, so there is always a node to relink and the head of the list
      // never changes.
      setLink(prev, semMETATABLE_next, next);
      if (!next) setLink(pcQuery, semQUERY_rpLastMetaTable, prev);
      // The count has to follow each removal: BuildColListForLink in semlinked.cpp compares it
      // with 1 to decide whether a whole block can be folded.
      --pcQuery[semQUERY_nTinsBlock];
    } else {
      prev = n;
    }
    n = next;
  }
  XLONG* before = nullptr;
  XLONG* t = linked(pcQuery, semQUERY_rpFrom);
  // In a block that has a parent query the first FROM table is passed over, so the list of such a
  // block is not emptied here.
  if (t && pcQuery[semQUERY_rpParentQuery]) {
    before = t;
    t = linked(t, semTABLE_next);
  }
  while (t) {
    XLONG* next = linked(t, semTABLE_next);
    const char type = static_cast<char>(t[semTABLE_type]);
    if (!t[semTABLE_rpMetaRef] && (type == 'B' || type == 'L') &&
        membersCanRead(envptr, du, dq, t, runOf(pcMaster, t[semTABLE_tin]))) {
      traceMove(envptr, false, t[semTABLE_obid]);
      MoveTableToNested(envptr, pcQuery, pcMaster, driver, t, Mob);
      if (before)
        setLink(before, semTABLE_next, next);
      else
        setLink(pcQuery, semQUERY_rpFrom, next);
      // When the last table goes, before becomes the new end of the list; it is null if no table
      // was kept.
      if (!next) setLink(pcQuery, semQUERY_rpLastTableOfBlock, before);
      --pcQuery[semQUERY_nTinsBlock];
    } else {
      before = t;
    }
    t = next;
  }
}

// ---- Joins moved into a remote query ------------------------------------------------

void MoveTableToLink(envblock* envptr, XLONG* pcQuery, XLONG* pcTable, const std::vector<semCSTNode_t*>& run,
                     const char* pszSchema, const char* pszName, MOB Mob) {
  // The reference is added under the local name, and only then gets the remote schema and name.
  // Columns are still looked up by the table's local ids in projectRun, so the renaming does not
  // disturb them.
  XLONG* added = addTableRef(envptr, pcQuery, pcTable, pcTable[semTABLE_tin], Mob);
  added[semTABLE_type] = 'Y';
  setLink(added, semTABLE_rpszAuthId, semAn().semCopyText(envptr, Mob, pszSchema));
  setLink(added, semTABLE_rpszTableName, semAn().semCopyText(envptr, Mob, pszName));
  projectRun(envptr, pcQuery, added, run, Mob, true);
}

void MoveTableToRemote(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcRemoteTab, XLONG* pcTable,
                       const char* pszSchema, const char* pszName, MOB Mob) {
  (void)pcQuery;
  std::vector<semCSTNode_t*> run = runOf(pcMaster, pcTable[semTABLE_tin]);
  if (run.empty()) {
    assert_warn("pCSL");
    return;
  }
  cutRun(pcMaster, run);
  // The bare table-reference symbol goes only when it is not all there is.
  if (run.size() > 1 && (run.front()->lFlag & kFirstTabRef) && run.front()->iNumRef <= 1) run.erase(run.begin());
  // The remote query must already hang on pcRemoteTab; semOptLinkedTables attaches it before it
  // asks for joins.
  XLONG* R = linked(pcRemoteTab, semTABLE_rpViewTree);
  XLONG nFields = R[semQUERY_nProjFields];
  MoveTableToLink(envptr, R, pcTable, run, pszSchema, pszName, Mob);
  retargetRun(pcMaster, run, nFields, pcRemoteTab[semTABLE_tin], kMovedToLink);
}

void semOptJoinToLinked(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcRemoteTab, MOB Mob,
                        int64_t ConnId) {
  XLONG* before = nullptr;
  XLONG* t = linked(pcQuery, semQUERY_rpFrom);
  if (t && pcQuery[semQUERY_rpParentQuery]) {
    before = t;
    t = linked(t, semTABLE_next);
  }
  while (t) {
    XLONG* next = linked(t, semTABLE_next);
    const char type = static_cast<char>(t[semTABLE_type]);
    bool move = false;
    std::string schema, name;
    if (t != pcRemoteTab && !t[semTABLE_rpMetaRef] && (type == 'B' || type == 'L')) {
      const int64_t key[2] = {t[semTABLE_obid], t[semTABLE_locid]};
      // A local table is looked up as one that the connection can also reach, and finding nothing
      // simply leaves it where it is. A linked table must have its own entry, so there a null
      // result is an error.
      ddRemote* r = type == 'B' ? ddLookupRmtLink(envptr, ConnId, t) : ddLookupRemoteById(envptr, key);
      if (!r && type == 'L') {
        diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, t[semTABLE_obid], nullptr, nullptr, -1,
                    "Remote table does not exist");
        excRaiseError(envptr, -280, "Remote table does not exist");
      }
      if (r) {
        schema = r->pszRemoteSchema ? r->pszRemoteSchema : "";
        name = r->pszRemoteName ? r->pszRemoteName : "";
        // The table has to be on the same connection and have at least one remote name to be
        // called by. A link described only by a stored definition has neither name and stays in
        // the block.
        move = r->ConnId == ConnId && (!schema.empty() || !name.empty());
        // The names were copied into strings above because the descriptor's text must not be used
        // once it is unpinned.
        caUnpin(envptr, r, false);
      }
    }
    if (move) {
      if (XTraced(0x1) && !PCI_Enabled)
        XTracePrintf(envptr, "MPP Sem QSN %ld Moving Joined Table Into Link: %ld\n",
                     static_cast<long>(pcQuery[semQUERY_qsn]), static_cast<long>(t[semTABLE_obid]));
      MoveTableToRemote(envptr, pcQuery, pcMaster, pcRemoteTab, t, schema.c_str(), name.c_str(), Mob);
      t[semTABLE_type] = 'B';
      if (before)
        setLink(before, semTABLE_next, next);
      else
        setLink(pcQuery, semQUERY_rpFrom, next);
      if (!next) setLink(pcQuery, semQUERY_rpLastTableOfBlock, before);
      --pcQuery[semQUERY_nTinsBlock];
    } else {
      before = t;
    }
    t = next;
  }
}
