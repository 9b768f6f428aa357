// CREATE VIEW: the analysed query's columns and kind, the view's catalog
// rows, and its tree stored for expansion.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semswizzle.h"
#include "server/jastrel/sem/semtree.h"
#include "server/jastrel/sem/semtype.h"
#include "server/jastrel/sem/semview.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/mob.h"

#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

constexpr int64_t kAsBuilt = 4;  // semQuery: the tree neither compacted nor matched
constexpr XLONG kProjColumn = 2124, kProjOptColumn = 2168, kTable = 9, kNestedTable = 156;
constexpr XLONG kExpressionColumn = 0x800;
constexpr int64_t kMaxColumns = 4096, kTextLine = 80;
constexpr int64_t qBlobInsert = 2, qViewDepInsert = 5640, qViewSemInsert = 5810, qViewTextInsert = 5840;

XLONG* block(char* pcQuery) { return reinterpret_cast<XLONG*>(pcQuery); }

[[noreturn]] void duplicateName(envblock* env, const ddlTabDesc* d, const char* column) {
  char name[kNameMax + 1];
  snprintf(name, sizeof name, "%s", column);
  StringUpper(name);
  setToken(env, name);
  diagAddCond(env, "K0200", kDiagColumn, 0, name, d->pszSchemaName, -1, d->pszTableName);
  raise(env, -55, "duplicate column names");
}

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

int64_t ddlCreateView(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr, char* psnProjNames) {
  MOB mob = nullptr;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        char* root = semQuery(envptr, Chunkmgr, psnProjNames, kAsBuilt, &mob, nullptr);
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

int64_t ddlChkView(envblock* envptr, const char* cmdstr, memChunkSource* Chunkmgr, char* pcQuery) {
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  const int64_t* root = statementAfterQuery(envptr, Chunkmgr, "ddl/crview");
  XLONG* q = block(pcQuery);
  const int64_t n = q[semQUERY_nProjFields];
  desc.pstColDesc = heapArray<ddlColDesc>(envptr, n);
  desc.shNcols = n;
  ddlBldViewSelCol(envptr, pcQuery, desc.pstColDesc);
  const bool readOnly = ddlIsExpressionDetected(envptr, pcQuery) || q[semQUERY_bDistinct] || q[semQUERY_rpGroupBy] ||
                        q[semQUERY_rpOrderBy] || q[semQUERY_rpHaving] || q[semQUERY_nTins] > 1 || !q[semQUERY_rpFrom];
  ddlChkTabDef(envptr, root, &desc);
  for (int64_t i = 0; i < n; i++) desc.pstColDesc[i].pszSchemaName = desc.pszSchemaName;
  if (root[2]) ddlChkColumnsListForView(envptr, root, &desc);
  desc.cType = readOnly ? ddTABLE_VIEW_READONLY : ddTABLE_VIEW_UPDATABLE;
  ddlChkProjNameRepetition(envptr, &desc);
  ddlInsertView(envptr, cmdstr, pcQuery, &desc);
  return desc.TableId;
}

void ddlBldViewSelCol(envblock* envptr, char* pcQuery, ddlColDesc* pstCurCol) {
  eachProjectedColumn(envptr, block(pcQuery), pstCurCol, [&](const XLONG* p, ddlColDesc& c) {
    const auto type = static_cast<WdbDataType>(p[semPROJNODE_type]);
    c.lDomId = p[semPROJNODE_domain] ? p[semPROJNODE_domain] : static_cast<int64_t>(utlGetDomainId(envptr, type));
  });
}

bool ddlIsExpressionDetected(envblock* envptr, char* pcQuery) {
  const XLONG* q = block(pcQuery);
  for (XLONG* p = semGetNextProjNode(envptr, q, nullptr); p; p = semGetNextProjNode(envptr, q, p)) {
    if (p[semPROJNODE_tag] == kProjOptColumn) continue;
    if (p[semPROJNODE_tag] != kProjColumn) return true;
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(linked(p, semPROJCOL_rpColSym));
    if (!sym || (sym->lFlag & kExpressionColumn)) return true;
  }
  return false;
}

void ddlChkColumnsListForView(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc) {
  std::vector<std::string> written;
  int64_t count = 0;
  for (int64_t e = rpRoot[2]; e; e = reinterpret_cast<const int64_t*>(e)[1]) {
    const char* name = reinterpret_cast<tnode*>(reinterpret_cast<const int64_t*>(e)[2])->symbol;
    if (strnlen(name, kNameMax + 1) > static_cast<size_t>(kNameMax)) {
      setToken(envptr, "128");
      raise(envptr, -60, "column name size too big");
    }
    count++;
    if (count > kMaxColumns) continue;
    if (count <= pstTabDesc->shNcols) {
      for (const std::string& w : written)
        if (w == upper(name)) duplicateName(envptr, pstTabDesc, name);
      written.push_back(upper(name));
      pstTabDesc->pstColDesc[count - 1].pszColName = const_cast<char*>(name);
    }
  }
  if (count > kMaxColumns) {
    diagAddCond(envptr, "90205", kDiagTable, 0, pstTabDesc->pszTableName, pstTabDesc->pszSchemaName, -1, nullptr);
    raise(envptr, -61, "number of columns over max columns");
  }
  if (count != pstTabDesc->shNcols) {
    diagAddCond(envptr, "90205", kDiagTable, 0, pstTabDesc->pszTableName, pstTabDesc->pszSchemaName, -1, nullptr);
    raise(envptr, -57, "number of columns don't match number of projection list");
  }
}

void ddlChkProjNameRepetition(envblock* envptr, const ddlTabDesc* pstTabDesc) {
  // Counting each name once keeps thousands of columns linear; the first
  // column (in order) whose name comes again is the one named.
  std::unordered_map<std::string, int64_t> seen;
  seen.reserve(static_cast<size_t>(pstTabDesc->shNcols));
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++) seen[upper(pstTabDesc->pstColDesc[i].pszColName)]++;
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++)
    if (seen[upper(pstTabDesc->pstColDesc[i].pszColName)] > 1)
      duplicateName(envptr, pstTabDesc, pstTabDesc->pstColDesc[i].pszColName);
}

void ddlInsertView(envblock* envptr, const char* cmdstr, char* pcQuery, ddlTabDesc* pstDepDesc) {
  ddlInsertCatalog(envptr, pstDepDesc);
  ddlInsertViewtext(envptr, cmdstr, pstDepDesc);
  const int64_t view = pstDepDesc->TableId;
  const XLONG* q = block(pcQuery);
  // Meta tables (133) and nested tables hold no table id of their own; a
  // merged view keeps its table node, counted with the views below.
  for (XLONG* t = linked(q, semQUERY_rpTableList); t; t = linked(t, semTABLE_rpNextTable)) {
    const char type = static_cast<char>(t[semTABLE_type]);
    if (t[0] == kTable && t[semTABLE_obid] > 0 && type != ddTABLE_VIEW_READONLY && type != ddTABLE_VIEW_UPDATABLE)
      dependency(envptr, view, t[semTABLE_obid]);
  }
  // The views: merged ones on their chain, nested ones in the table list.
  for (XLONG* v = linked(q, semQUERY_rpViews); v; v = linked(v, semTABLE_next))
    if (v[semTABLE_obid] > 0) dependency(envptr, view, v[semTABLE_obid]);
  for (XLONG* t = linked(q, semQUERY_rpTableList); t; t = linked(t, semTABLE_rpNextTable)) {
    if (t[0] != kNestedTable) continue;
    const XLONG* nested = linked(t, semNESTEDTABLE_rpQuery);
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
    catRunQuery(envptr, qViewTextInsert, 3, integerT, &view, 8, integerT, &line, 8,
                varcharT | static_cast<WdbDataType>(n), piece);
  }
}

void ddlBuildView(envblock* env, semTreeInfo* pstSemanticTree, int64_t Obid) {
  XLONG* q = block(pstSemanticTree->pcRoot);
  const bool grouped = q[semQUERY_nAggs] != 0 || q[semQUERY_bHasGroups] || q[semQUERY_rpGroupBy];
  if (!grouped && q[semQUERY_nTinsBlock] == 1 && q[semQUERY_nTins] == 1 && q[semQUERY_rpFrom])
    semViewDefaults(env, pstSemanticTree);
  MOB mob = pstSemanticTree->Mob;
  semSwizzleTree(env, pstSemanticTree->pcRoot, mob);
  int64_t size = mobVirtualSize(mob);
  auto* bytes = static_cast<char*>(mobCompact(env, mob, 0));
  int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
  CapBlobData blob{size, bytes};
  catRunQuery(env, qBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
  int64_t view = Obid;
  catRunQuery(env, qViewSemInsert, 3, integerT, &view, 8, integerT, &blobId, 8, integerT, &size, 8);
}
