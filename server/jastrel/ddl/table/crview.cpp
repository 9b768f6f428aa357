// CREATE VIEW: the analysed query's columns and kind, the view's catalog
// rows, and its tree stored for expansion; a partition view as the UNION ALL
// of its tables with its partition rows.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/jastrel/api/apistmt.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

constexpr int64_t kAsBuilt = 4;  // semQuery: the tree neither compacted nor matched
// Bit of a column symbol's lFlag. When set, ddlIsExpressionDetected takes the item for an
// expression although its tag says column, and the view becomes read-only.
constexpr XLONG kExpressionColumn = 0x800;
constexpr int64_t kMaxColumns = 4096, kTextLine = 80;
constexpr int64_t qBlobInsert = 2, qViewDepInsert = 5640, qViewSemInsert = 5810, qViewTextInsert = 5840;

// The query block is handled as an array of 64-bit words, and the semQUERY_ names are indexes into
// it.
XLONG* block(char* pcQuery) { return reinterpret_cast<XLONG*>(pcQuery); }

// Never returns. The name is copied because StringUpper works in place and column may point into
// the parse tree; the upper-case copy serves both the token and the condition.
[[noreturn]] void duplicateName(envblock* env, const ddlTabDesc* d, const char* column) {
  char name[kNameMax + 1];
  snprintf(name, sizeof name, "%s", column);
  StringUpper(name);
  setToken(env, name);
  diagAddCond(env, SQLSTATE_DUPLICATE_COLUMNS, kDiagColumn, 0, name, d->pszSchemaName, -1, d->pszTableName);
  raise(env, -55, "duplicate column names");
}

// Changes ASCII letters only, so other bytes compare as written. A null pointer gives an empty
// string.
std::string upper(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void dependency(envblock* env, int64_t view, int64_t object) {
  catRunQuery(env, qViewDepInsert, 2, integerT, &view, 8, integerT, &object, 8);
}

}  // namespace

// The query is analysed, ddlChkView writes the catalog rows and yields the id, then ddlBuildView
// stores the tree under that id. mob is declared outside the guarded block so that the last block
// can free it when any of these steps raises.
int64_t ddlCreateView(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr, char* psnProjNames) {
  MOB mob = nullptr;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        char* root = semQuery(envptr, Chunkmgr, psnProjNames, kAsBuilt, &mob, nullptr);
        // Has to come before ddlBuildView: the dependency rows are found by walking the tree's
        // links, and ddlBuildView then swizzles and compacts that same tree.
        const int64_t viewId = ddlChkView(envptr, cmdstr, Chunkmgr, root);
        semTreeInfo tree{};
        tree.pcRoot = root;
        tree.Mob = mob;
        tree.ePtrType = semRelativePtr;
        ddlBuildView(envptr, &tree, viewId);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (mob) mobFree(envptr, mob, false);
      });
  return 1;
}

// Nothing is written to the catalog until ddlInsertView at the end, so each refusal before it
// leaves no rows behind. The descriptor is filled in steps that depend on each other: columns from
// the query, the view's name and schema, written names, kind.
int64_t ddlChkView(envblock* envptr, const char* cmdstr, memChunkSource* Chunkmgr, char* pcQuery) {
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  const int64_t* root = statementAfterQuery(envptr, Chunkmgr, "ddl/crview");
  XLONG* q = block(pcQuery);
  const int64_t n = q[semQUERY_nProjFields];
  desc.pstColDesc = heapArray<ddlColDesc>(envptr, n);
  desc.shNcols = n;
  ddlBldViewSelCol(envptr, pcQuery, desc.pstColDesc);
  // "select a from t" stays updatable; "select a + 1 from t", "select distinct a from t" or a join
  // of two tables makes the view read-only.
  const bool readOnly = ddlIsExpressionDetected(envptr, pcQuery) || q[semQUERY_bDistinct] || q[semQUERY_rpGroupBy] ||
                        q[semQUERY_rpOrderBy] || q[semQUERY_rpHaving] || q[semQUERY_nTins] > 1 || !q[semQUERY_rpFrom];
  ddlChkTabDef(envptr, root, &desc);
  // pszSchemaName is set by ddlChkTabDef, so the columns can take it only after that call.
  for (int64_t i = 0; i < n; i++) desc.pstColDesc[i].pszSchemaName = desc.pszSchemaName;
  // Without a written list the projected headings stay as the column names.
  if (root[2]) ddlChkColumnsListForView(envptr, root, &desc);
  desc.cType = readOnly ? ddTABLE_VIEW_READONLY : ddTABLE_VIEW_UPDATABLE;
  // Runs on the final names. "create view v (x, y) as select a, a from t" passes because x and y
  // have replaced the two headings; without the list the same query is refused for A.
  ddlChkProjNameRepetition(envptr, &desc);
  ddlInsertView(envptr, cmdstr, pcQuery, &desc);
  // TableId is filled in while ddlInsertView writes the catalog rows; it holds no view id before
  // that.
  return desc.TableId;
}

// eachProjectedColumn walks the items and fills the descriptors; the callback adds just the
// domain, which a view takes differently from CREATE TABLE AS SELECT.
void ddlBldViewSelCol(envblock* envptr, char* pcQuery, ddlColDesc* pstCurCol) {
  eachProjectedColumn(envptr, block(pcQuery), pstCurCol, [&](const XLONG* p, ddlColDesc& c) {
    const auto type = static_cast<WdbDataType>(p[semPROJNODE_type]);
    c.lDomId = p[semPROJNODE_domain] ? p[semPROJNODE_domain] : static_cast<int64_t>(utlGetDomainId(envptr, type));
  });
}

// Stops at the first item that is not a plain column, so for "a, b, a + 1" the third item decides.
// A block without items gives false.
bool ddlIsExpressionDetected(envblock* envptr, char* pcQuery) {
  const XLONG* q = block(pcQuery);
  for (XLONG* p = semGetNextProjNode(envptr, q, nullptr); p; p = semGetNextProjNode(envptr, q, p)) {
    // This tag counts as a column without a look at its symbol.
    if (p[semPROJNODE_tag] == semTAG_OPT_PROJCOL) continue;
    if (p[semPROJNODE_tag] != semTAG_PROJCOL) return true;
    // A column item with no symbol cannot be traced to a source column and is treated like an
    // expression.
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(linked(p, semPROJCOL_rpColSym));
    if (!sym || (sym->lFlag & kExpressionColumn)) return true;
  }
  return false;
}

void ddlChkColumnsListForView(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc) {
  std::vector<std::string> written;
  int64_t count = 0;
  // List element: word 1 links to the next one, word 2 to the node holding the name.
  for (int64_t e = rpRoot[2]; e; e = reinterpret_cast<const int64_t*>(e)[1]) {
    const char* name = reinterpret_cast<tnode*>(reinterpret_cast<const int64_t*>(e)[2])->symbol;
    // strnlen stops one byte past the limit, so an overlong name is not read to its end. Exactly
    // kNameMax characters are accepted.
    if (strnlen(name, kNameMax + 1) > static_cast<size_t>(kNameMax)) {
      setToken(envptr, "128");
      raise(envptr, -60, "column name size too big");
    }
    count++;
    // Beyond the limit names are just counted, which spares the comparisons; the refusal follows
    // after the loop.
    if (count > kMaxColumns) continue;
    // pstColDesc has shNcols entries, so surplus names must not be stored. They are not compared
    // either: (a, b, a) over two columns ends in the count mismatch, not in a duplicate name.
    if (count <= pstTabDesc->shNcols) {
      for (const std::string& w : written)
        if (w == upper(name)) duplicateName(envptr, pstTabDesc, name);
      written.push_back(upper(name));
      // The descriptor points at the parse tree's string, so the parse tree has to outlive the
      // writing of the catalog rows.
      pstTabDesc->pstColDesc[count - 1].pszColName = const_cast<char*>(name);
    }
  }
  // Tested before the mismatch: 5000 names over two columns report the column limit.
  if (count > kMaxColumns) {
    diagAddCond(envptr, SQLSTATE_TOO_MANY_COLUMNS, kDiagTable, 0, pstTabDesc->pszTableName, pstTabDesc->pszSchemaName,
                -1, nullptr);
    raise(envptr, -61, "number of columns over max columns");
  }
  if (count != pstTabDesc->shNcols) {
    diagAddCond(envptr, SQLSTATE_TOO_MANY_COLUMNS, kDiagTable, 0, pstTabDesc->pszTableName, pstTabDesc->pszSchemaName,
                -1, nullptr);
    raise(envptr, -57, "number of columns don't match number of projection list");
  }
}

void ddlChkProjNameRepetition(envblock* envptr, const ddlTabDesc* pstTabDesc) {
  // Counting each name once keeps thousands of columns linear; the first
  // column (in order) whose name comes again is the one named.
  std::unordered_map<std::string, int64_t> seen;
  seen.reserve(static_cast<size_t>(pstTabDesc->shNcols));
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++) seen[upper(pstTabDesc->pstColDesc[i].pszColName)]++;
  // The map has no order, so the second pass goes through the columns again. For b, a, A, B both
  // names occur twice and B is reported, since b stands first.
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++)
    if (seen[upper(pstTabDesc->pstColDesc[i].pszColName)] > 1)
      duplicateName(envptr, pstTabDesc, pstTabDesc->pstColDesc[i].pszColName);
}

void ddlInsertView(envblock* envptr, const char* cmdstr, char* pcQuery, ddlTabDesc* pstDepDesc) {
  // Must be first: it gives the descriptor the TableId under which the text and dependency rows
  // are stored.
  ddlInsertCatalog(envptr, pstDepDesc);
  ddlInsertViewtext(envptr, cmdstr, pstDepDesc);
  const int64_t view = pstDepDesc->TableId;
  const XLONG* q = block(pcQuery);
  // Meta tables (133) and nested tables hold no table id of their own; a
  // merged view keeps its table node, counted with the views below.
  for (XLONG* t = linked(q, semQUERY_rpTableList); t; t = linked(t, semTABLE_rpNextTable)) {
    const char type = static_cast<char>(t[semTABLE_type]);
    // View kinds are left out here because the loop over rpViews records them; without this test a
    // merged view would get two rows.
    if (t[0] == semTAG_TABLE && t[semTABLE_obid] > 0 && type != ddTABLE_VIEW_READONLY && type != ddTABLE_VIEW_UPDATABLE)
      dependency(envptr, view, t[semTABLE_obid]);
  }
  // The views: merged ones on their chain, nested ones in the table list.
  for (XLONG* v = linked(q, semQUERY_rpViews); v; v = linked(v, semTABLE_next))
    if (v[semTABLE_obid] > 0) dependency(envptr, view, v[semTABLE_obid]);
  for (XLONG* t = linked(q, semQUERY_rpTableList); t; t = linked(t, semTABLE_rpNextTable)) {
    if (t[0] != semTAG_NESTEDTABLE) continue;
    const XLONG* nested = linked(t, semNESTEDTABLE_rpQuery);
    // A nested query yields a row only if it is no union and carries the id of its subject; other
    // nested queries are passed over.
    if (nested && !nested[semQUERY_rpUnionExpr] && nested[semQUERY_subjectTableId] > 0)
      dependency(envptr, view, nested[semQUERY_subjectTableId]);
  }
}

void ddlInsertViewtext(envblock* envptr, const char* cmdstr, const ddlTabDesc* pstTabDesc) {
  int64_t view = pstTabDesc->TableId;
  const int64_t length = static_cast<int64_t>(strlen(cmdstr));
  int64_t line = 1;
  for (int64_t at = 0; at < length; at += kTextLine, line++) {
    const int64_t n = length - at < kTextLine ? length - at : kTextLine;
    char piece[kTextLine + 1];
    memcpy(piece, cmdstr + at, static_cast<size_t>(n));
    piece[n] = '\0';
    // The piece's length travels in the low part of the type code, so the last row is as short as
    // its text.
    catRunQuery(envptr, qViewTextInsert, 3, integerT, &view, 8, integerT, &line, 8,
                varcharT | static_cast<WdbDataType>(n), piece);
  }
}

void ddlBuildView(envblock* env, semTreeInfo* pstSemanticTree, int64_t Obid) {
  XLONG* q = block(pstSemanticTree->pcRoot);
  const bool grouped = q[semQUERY_nAggs] != 0 || q[semQUERY_bHasGroups] || q[semQUERY_rpGroupBy];
  // Defaults are added only for an ungrouped query over a single table. This must precede the
  // swizzling and sizing below, so that whatever it adds to the tree is stored too.
  if (!grouped && q[semQUERY_nTinsBlock] == 1 && q[semQUERY_nTins] == 1 && q[semQUERY_rpFrom])
    semViewDefaults(env, pstSemanticTree);
  MOB mob = pstSemanticTree->Mob;
  // The stored tree is loaded at another address later, so its links must be made independent of
  // the present one before the bytes are taken.
  semSwizzleTree(env, pstSemanticTree->pcRoot, mob);
  int64_t size = mobVirtualSize(mob);
  auto* bytes = static_cast<char*>(mobCompact(env, mob, 0));
  // The new id joins the two rows: the blob is stored under it, and the view's row names it
  // together with the size.
  int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
  CapBlobData blob{size, bytes};
  catRunQuery(env, qBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
  int64_t view = Obid;
  catRunQuery(env, qViewSemInsert, 3, integerT, &view, 8, integerT, &blobId, 8, integerT, &size, 8);
}

// ---- Partition views -------------------------------------------------------------------

namespace {

constexpr int64_t kHash = 2300, kRange = 2301, kPartitionMember = 2303;
constexpr int64_t qPartitionInsert = 5510, qPartitionColInsert = 5520, qPartitionTabInsert = 5530, qPartitionValue = 5540;
constexpr size_t kPartitionValueMax = 4056;

// A zero link becomes a null pointer, which is what ends the list loops below.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// A table symbol's names as the catalog keeps them: upper case, the current
// schema for a one-part name.
ddlPartitionName symbolNames(envblock* env, const int64_t* symbol) {
  const auto* schema = reinterpret_cast<const char*>(symbol[1]);
  // Without a transaction there is no current schema to take, and the schema becomes empty.
  if (!schema) schema = env->xactive ? env->xactive->achCurrentSqlid : "";
  return {upper(schema), upper(reinterpret_cast<const char*>(symbol[0]))};
}

// Never returns, and callers count on that: the key column loop uses the column found right after
// its null check.
[[noreturn]] void partitionError(envblock* env, const char* text) {
  messageRefusal(env, SQLSTATE_VIEW_PARTITION, 0, -20, text);
}

// The table the name finds (the names are copied: the lookup trims them in
// place); its id pair. A table the statement just named or made is there.
void tableKey(envblock* env, const ddlPartitionName& n, int64_t key[2]) {
  std::string schema = n.schema, name = n.name;
  ddTable* t = ddLookupTableByName(env, nullptr, schema.data(), name.data());
  if (!t) excAssertFail("pTabInfo", "ddl/crview", __LINE__);
  // Both halves are copied out before the unpin, after which the cached entry must not be used.
  key[0] = t->Obid[0];
  key[1] = t->Obid[1];
  caUnpin(env, t, false);
}

}  // namespace

std::string ddlPartitionViewText(const char* pszSchema, const char* pszName, const std::vector<std::string>& columns,
                                 const std::vector<ddlPartitionName>& tables) {
  const std::string head = "create view " + quotedName(pszSchema, pszName) + " ";
  static constexpr char kFirst[] = "AS select * from ", kNext[] = " union all select * from ";
  // An estimate to avoid regrowth, not a limit. For "S"."A" it allows 26 + 1 + 1 + 8 = 36 bytes
  // where at most 32 are used; names with inner quotes may need more, and the string then grows.
  size_t size = head.size() + 3;
  for (const std::string& c : columns) size += c.size() + 4;
  for (const ddlPartitionName& t : tables) size += sizeof kNext + t.schema.size() + t.name.size() + 8;
  std::string text;
  text.reserve(size);
  text += head;
  if (!columns.empty()) {
    text += '(';
    for (size_t i = 0; i < columns.size(); i++) {
      if (i) text += ", ";
      text += columnInText(columns[i].c_str());
    }
    text += ") ";
  }
  for (size_t i = 0; i < tables.size(); i++) {
    text += i ? kNext : kFirst;
    text += quotedName(tables[i].schema.c_str(), tables[i].name.c_str());
  }
  return text;
}

// Bounds and repeated tables are checked before anything is written. The view is then created by
// running its text, because the partition rows need its id and column list; from there on a
// failure drops the view again.
int64_t ddlCreatePartition(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crview");
  std::vector<std::string> columns;
  for (const int64_t* e = node(root[2]); e; e = node(e[1]))
    columns.emplace_back(reinterpret_cast<const tnode*>(e[2])->symbol);
  // Partition node: word 0 is the type, word 1 the key columns, word 2 the members.
  const int64_t* partition = node(root[3]);
  const int64_t* first = partition ? node(partition[2]) : nullptr;
  if (!first || first[0] != kPartitionMember) {
    ddUp().XApiPartitionCreate(envptr, reinterpret_cast<char*>(const_cast<int64_t*>(root)), pszQuery);
    return 1;
  }
  const int64_t type = partition[0];
  std::vector<const int64_t*> members;
  for (const int64_t* m = first; m; m = node(m[1])) members.push_back(m);
  for (size_t i = 0; i < members.size(); i++) {
    // Word 3 of a member is its bound. For RANGE over A, B and C, A and B need one and C must have
    // none; a single member is also the last and takes none.
    const bool ranged = members[i][3] != 0, last = i + 1 == members.size();
    if (type == kRange && !last && !ranged) partitionError(envptr, "a range specification is missing");
    if (type == kRange && last && ranged) partitionError(envptr, "the last partition has a range");
    if (type != kRange && ranged) partitionError(envptr, "a range specification is not valid for this partition type");
  }
  if (XTraced(1)) XTracePrintf(envptr, "Partition Table Create\n");

  const ddlPartitionName view = symbolNames(envptr, node(root[1]));
  std::vector<ddlPartitionName> tables;
  for (const int64_t* m : members) tables.push_back(symbolNames(envptr, node(m[2])));
  // Names are compared after the schema is filled in, so with current schema S the tables t and
  // S.t count as the same.
  for (size_t i = 0; i < tables.size(); i++)
    for (size_t j = i + 1; j < tables.size(); j++)
      if (xstrcmp(quotedName(tables[i].schema.c_str(), tables[i].name.c_str()).c_str(),
                  quotedName(tables[j].schema.c_str(), tables[j].name.c_str()).c_str(), XSTR_NOCASE, nullptr) == 0)
        partitionError(envptr, "a duplicate partition table exists");
  {
    const std::string text = ddlPartitionViewText(view.schema.c_str(), view.name.c_str(), columns, tables);
    if (XTraced(1)) XTracePrintf(envptr, "    %s\n", prsMaskSecrets(text.c_str()).c_str());
    // The creator's own rights: SELECT on every table.
    if (CmdExec(envptr, text.c_str()) < 0) raise(envptr, -20, "create partition create view failed");
  }

  // Stays true until the last partition row is written, so the closing block drops the view only
  // after a failure.
  bool undo = true;
  ddColumnsOfTable* viewColumns = nullptr;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        int64_t viewKey[2];
        tableKey(envptr, view, viewKey);
        int64_t viewId = viewKey[0];
        int64_t partitionId = utlCorObid(envptr, "PARTITIONS", "SYSTEM");
        // Any type other than hash or range is stored as "RR".
        const char* code = type == kHash ? "HA" : type == kRange ? "RA" : "RR";
        int64_t creator = envptr->xactive ? envptr->xactive->userID : 0;
        catRunQuery(envptr, qPartitionInsert, 4, integerT, &viewId, 8, characterT | 2, code, integerT, &partitionId,
                    8, integerT, &creator, 8);
        viewColumns = ddLookupColumnsOfTable(envptr, viewKey);
        if (!viewColumns) excAssertFail("pTableStar", "ddl/crview", __LINE__);
        int64_t seq = 1;
        for (const int64_t* k = node(partition[1]); k; k = node(k[1]), seq++) {
          const auto* name = reinterpret_cast<const char*>(k[0]);
          // Looks only at later keys, so each pair is compared once. With keys b, a, a the row for
          // b is already written when the repeat is found.
          for (const int64_t* later = node(k[1]); later; later = node(later[1]))
            if (xstrcmp(name, reinterpret_cast<const char*>(later[0]), XSTR_NOCASE, nullptr) == 0)
              partitionError(envptr, "a duplicate key column exists");
          int64_t at = -1;
          const ddColumn* c = ddFindColumnInTableStar(envptr, viewColumns, name, &at);
          if (!c) partitionError(envptr, "a key column was not found");
          // The number is the column's position in the view, not in a member table.
          int64_t colNo = c->TableId[0];
          catRunQuery(envptr, qPartitionColInsert, 4, integerT, &partitionId, 8, integerT, &viewId, 8, integerT,
                      &colNo, 8, integerT, &seq, 8);
        }
        seq = 1;
        // tables was filled in member order, so index i names the same partition in both. seq
        // rises in the loop header, so a member without a bound still uses up its number.
        for (size_t i = 0; i < members.size(); i++, seq++) {
          int64_t key[2];
          tableKey(envptr, tables[i], key);
          int64_t tableId = key[0];
          catRunQuery(envptr, qPartitionTabInsert, 3, integerT, &partitionId, 8, integerT, &tableId, 8, integerT,
                      &seq, 8);
          if (!members[i][3]) continue;
          // Word 1 of the bound node is its text, which is stored as written and cut at
          // kPartitionValueMax.
          const auto* value = reinterpret_cast<const char*>(node(members[i][3])[1]);
          const size_t n = strnlen(value, kPartitionValueMax);
          catRunQuery(envptr, qPartitionValue, 3, varcharT | static_cast<WdbDataType>(n), value, integerT,
                      &partitionId, 8, integerT, &seq, 8);
        }
        undo = false;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The column list is pinned by the lookup and is released on success and failure alike,
        // before the view it belongs to is dropped.
        if (viewColumns) caUnpin(envptr, viewColumns, false);
        if (undo) SysExec(envptr, ("drop view " + quotedName(view.schema.c_str(), view.name.c_str())).c_str());
      });
  return 1;
}
