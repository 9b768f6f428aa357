// ALTER TABLE: the statement frame and epilogue, ADD COLUMN, adding a table
// constraint, the append mode, enabling and disabling constraints. The
// dropping and renaming actions and RENAME TABLE are altdrop.cpp's (the same
// unit; apart so that a program needing them alone does not link the
// executor's check evaluation).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/capblob.h"

#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;

namespace {

// Tags read from the first word of a parse tree node. ddlAlterTable switches on this group through
// action[0], and addConstraint on the check, unique, primary and foreign tags through cons[0].
constexpr int64_t kAddColumn = 2027, kAddConstraint = 2233, kRenameColumn = 2030, kDropAction = 2042,
                  kRenumber = 2043, kAppendOn = 2044, kAppendOff = 2045, kEnable = 2222, kDisable = 2226;
constexpr int64_t kCheck = 2038, kUnique = 2039, kPrimary = 2040, kForeign = 2041, kDropConstraint = 2061;
constexpr int64_t kRestrict = 2050;
constexpr int64_t kDiagConstraint = 2;
// A character type carries its width in the low bits of the type value, here 129; ddlTableExists
// builds its parameter types the same way from strlen.
constexpr WdbDataType kName129 = characterT | 129;

// Tree words are integers that may hold an address. A zero word becomes a null pointer, so
// optional children have to be tested before they are indexed.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }
constexpr int64_t kMaxColumns = 4096;
// Numbers of stored catalog queries, run through catRunQuery or byId.
constexpr int64_t qDimensionCount = 710, qRoutinesRecompile = 4730, qPrimaryKeyName = 1505, qTableAltered = 5330,
                  qTableOfSchema = 5240, qPartitionOfView = 5580;
constexpr ARG kAppendOnCode = 532, kAppendOffCode = 533, kRowMask = 276, kSelColumn = 353, kDomainColumn = 258,
              kValueList = 273, kAssignAll = 466;

bool isView(char type) {
  return type == ddTABLE_VIEW_READONLY || type == ddTABLE_VIEW_UPDATABLE || type == ddTABLE_DERIVED;
}

void dropCached(envblock* env, const ddTable* t) {
  if (isSystem(env, t))
    ddEradicateTableInfo(env, t->Obid, x_DDCache);
  else
    dropCachedTable(env, t->Obid[0]);
}

// The same after an action that completed with the table's columns in desc
// (ADD COLUMN dropped the cached list, whose reload would cost its queries).
void dropCached(envblock* env, const ddTable* t, const ddlTabDesc& desc) {
  // desc.shNcols already counts the column just added, so its id is purged along with the older
  // ones.
  std::vector<int64_t> cols(static_cast<size_t>(desc.shNcols));
  for (int64_t i = 0; i < desc.shNcols; i++) cols[static_cast<size_t>(i)] = desc.pstColDesc[i].shColid;
  const auto n = static_cast<int64_t>(cols.size());
  if (isSystem(env, t))
    ddEradicateTableInfo(env, t->Obid, x_DDCache, cols.data(), n);
  else
    dropCachedTable(env, t->Obid[0], cols.data(), n);
}

// The working copy: the entry and its three names in one call-heap block.
ddTable* copyTable(envblock* env, const ddTable* t) {
  // A missing name becomes an empty string, so the copy's three name pointers are never null.
  const char* names[3] = {t->pszName ? t->pszName : "", t->pszSchema ? t->pszSchema : "",
                          t->pszDatabase ? t->pszDatabase : ""};
  size_t size = sizeof(ddTable);
  // The extra byte is each name's terminator: names of 1, 1 and 2 characters add 2 + 2 + 3 = 7
  // bytes after the entry.
  for (const char* n : names) size += strlen(n) + 1;
  auto* block = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(size)));
  auto* copy = reinterpret_cast<ddTable*>(block);
  *copy = *t;
  // The names follow the structure in its own block, so one hpFree of the returned pointer
  // releases everything. The pointers taken over by the structure copy still lead into the cached
  // entry until the loop below redirects them.
  char* at = block + sizeof(ddTable);
  char** members[3] = {&copy->pszName, &copy->pszSchema, &copy->pszDatabase};
  for (int i = 0; i < 3; i++) {
    const size_t n = strlen(names[i]) + 1;
    memcpy(at, names[i], n);
    *members[i] = at;
    at += n;
  }
  return copy;
}

// The existing primary key's name, or empty.
std::string primaryKeyName(envblock* env, const ddTable* t) {
  int64_t id = t->Obid[0];
  // One byte more than the 129 the query is typed for, and zeroed, so the result is terminated
  // even at full width. Trailing blanks are cut off below because the name goes into the
  // diagnostics.
  char name[130] = {};
  if (catRunQuery(env, qPrimaryKeyName, 1, integerT, &id, 8, 1, kName129, name) == 0) return {};
  std::string out(name);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

[[noreturn]] void secondPrimaryKey(envblock* env, const ddTable* t, const std::string& existing) {
  diagAddCond(env, SQLSTATE_PRIMARY_KEY_EXISTS, kDiagConstraint, 0, existing.c_str(), t->pszSchema, -1, nullptr);
  raise(env, -284, "duplicate primary clause");
}

// A quiet end of the unit on a failing path: the first error stays the one raised.
void rollbackQuietly(envblock* env, int64_t begun) {
  // The handler clears the caught exception in its own status, so a rollback that itself fails
  // cannot replace the error already on its way to the client.
  excStatus_t quiet;
  excTry(
      env->exceptions, quiet, [&] { ddlTabRollback(env, begun, 1); }, [](excStatus_t& q) { q.peType = nullptr; },
      excNoFinally);
}

// The end of an action's unit: kept only when the work was, quietly undone
// on a failing path; the cached objects purged unless kept.
void endUnit(envblock* env, const excStatus_t& s, int64_t begun, bool kept, const ddTable* t) {
  // Three outcomes: a pending exception undoes the work quietly, a finished action passes 0 to
  // keep it, and an action that ended without setting kept passes 1 to undo it, with errors from
  // that rollback reported normally.
  if (s.peType)
    rollbackQuietly(env, begun);
  else
    ddlTabRollback(env, begun, kept ? 0 : 1);
  // After kept work the purge is left to the statement's epilogue, which runs once the action has
  // returned.
  if (!kept) dropCached(env, t);
}

// The entity of a column's non-null default in the column's domain, or 0
// for no default or a null one.
EID defaultEntity(envblock* env, ddlColDesc* col, ddColumn* dc) {
  // Returning 0 means that the existing rows are left without a value. The ADD COLUMN code relies
  // on this to refuse a NOT NULL column on a table with rows.
  if (!(col->shFlag & ddlCOL_DEFAULT) || !col->pstDefaultVal) return 0;
  semResult_t res{};
  semSetDefaultValue(env, nullptr, dc, &res, col->pstDefaultVal);
  if (!res.pcExpr) return 0;
  const auto type = static_cast<WdbDataType>(dc->stype);
  d_type value{};
  // The expression is evaluated straight into the column's engine type, so the entity made from it
  // matches the column's domain.
  expCalcExpr(env, reinterpret_cast<const char*>(res.pcExpr), nullptr, &value, type);
  if (value.lIsNull) return 0;
  const int64_t size = expSlotSize(type);
  // Both buffers are zeroed before use: slot takes the engine form of the value, text the form in
  // which the domain takes it, with 64 bytes to spare over the slot size.
  auto* slot = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
  memset(slot, 0, static_cast<size_t>(size));
  expCreateEngVal(env, &value, slot, type);
  auto* text = static_cast<char*>(hpAlloc(env, x_CallHeap, size + 64));
  memset(text, 0, static_cast<size_t>(size + 64));
  const int64_t length = utlQlVal2N(env, type, text, slot);
  VAL val{static_cast<uint64_t>(length), reinterpret_cast<const uint8_t*>(text)};
  // A zero length for this type means that no text form was produced. The value is then taken from
  // the blob descriptor 8 bytes into the slot, and has to be entered before the slot is freed.
  if (type == binaryT && length == 0) {
    // A blob's engine value is its length and the address of its bytes.
    CapBlobData blob{};
    memcpy(&blob, slot + 8, sizeof blob);
    val = VAL{static_cast<uint64_t>(blob.liBytes), reinterpret_cast<const uint8_t*>(blob.pcData)};
  }
  const EID dcol = qep_rel_info(env, engineDomain(env, col), kDomainColumn);
  const EID entity = al_dom_ent1(env, dcol, DOM_ENT_ENTER, &val);
  hpFree(env, x_CallHeap, text);
  hpFree(env, x_CallHeap, slot);
  return entity;
}

// Every existing row of the table takes the entity for the new attribute.
void assignToAllRows(envblock* env, const ddTable* t, AID att, EID entity, SID* sel) {
  *sel = qep_rel_create_sel(env);
  // The selector is handed to the caller through sel before the calls that follow can fail, so the
  // caller's cleanup can remove it.
  const EID selCol = qep_rel_info(env, *sel, kSelColumn);
  al_col_subset(env, selCol, al_rel_info(env, static_cast<EID>(t->Obid[0]), kRowMask), 0);
  // The buffer is made of 64-bit words to give RPAIRS its alignment, with the byte size rounded
  // up: 44 bytes would take (44 + 7) / 8 = 6 words.
  std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
  auto* pairs = reinterpret_cast<RPAIRS*>(bytes.data());
  pairs->argc = 1;
  pairs->what = kValueList;
  pairs->pairs[0] = RPAIR{att, entity, 0, 0, 0, 0};
  al_rel_assign(env, *sel, 0, pairs, kAssignAll);
}

// For a unique or primary key the descriptor built here serves only the check against the present
// columns and keys; ddlAddUniqKey then builds its own holding just the new key. For a foreign key
// the same descriptor goes on to the catalog check and the creation.
void addConstraint(envblock* env, ddTable* t, const int64_t* cons, const char* query) {
  switch (cons[0]) {
    case kCheck: ddlAltCheck(env, t, cons, query); break;
    case kUnique:
    case kPrimary: {
      ddlTabDesc d;
      ddlSetTabDesc(env, &d, t, t->sColCount);
      ddlSetUniqueDesc(env, &d, t);
      ddlChkConstraint(env, cons, &d, query);
      ddlAddUniqKey(env, t, cons, cons[0]);
      break;
    }
    case kForeign: {
      ddlTabDesc d;
      ddlSetTabDesc(env, &d, t, t->sColCount);
      ddlSetUniqueDesc(env, &d, t);
      ddlChkConstraint(env, cons, &d, query);
      ddlChkCatalogForeign(env, &d);
      ddlCreateSchemaTabRI(env, &d);
      break;
    }
    default: excAssertFail("0", "ddl/altable", __LINE__);
  }
}

// Null stands for a statement that names no constraint.
char* constraintName(const int64_t* nameNode) {
  return nameNode ? reinterpret_cast<char*>(nameNode[0]) : nullptr;
}

// columns: the table's columns when the action changed them, else null.
void epilogue(envblock* env, const ddTable* t, const char* query, const ddlTabDesc* columns) {
  // The catalog is updated and the dependents are marked before the cached objects are dropped, so
  // a later reload reads the new state. The dimension command is sent only when the count query
  // finds copies.
  int64_t id = t->Obid[0];
  byId(env, qTableAltered, id);
  depMark4Recompile(env, t->Obid, 'T', depALL);
  byId(env, qRoutinesRecompile, id);
  if (columns)
    dropCached(env, t, *columns);
  else
    dropCached(env, t);
  int64_t copies = 0;
  catRunQuery(env, qDimensionCount, 1, integerT, &id, 8, 1, integerT, &copies, 8);
  if (copies > 0) ddUp().XApiDimensionCommand(env, id, copies, query);
}

}  // namespace

int64_t ddlAlterTable(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/altable");
  const int64_t* tableNode = node(node(root[1])[2]);
  const int64_t* action = node(root[2]);
  // Renumbering is refused inside a started transaction before the table is even looked up.
  if (action[0] == kRenumber && envptr->xactive && envptr->xactive->trncor != 0)
    messageRefusal(envptr, SQLSTATE_OPERATION_FAILED, 0, -169, "Renumbering not allowed with any started transactions");
  auto* name = reinterpret_cast<char*>(tableNode[0]);
  auto* schema = reinterpret_cast<char*>(tableNode[1]);
  const auto* database = reinterpret_cast<const char*>(tableNode[2]);
  // Without a current database the name is empty. An omitted database in the statement counts as
  // the current one, and the comparison ignores case.
  const char* current = envptr->curdb >= 0 ? x_dbdesc[envptr->curdb].acLocationName : "";
  if (!database) database = current;
  if (xstrcmp(database, current, XSTR_NOCASE, nullptr) != 0) {
    diagAddCond(envptr, SQLSTATE_OPERATION_FAILED, kDiagTable, 0, name, schema, -1, nullptr);
    raise(envptr, -288, "can't reference remote database");
  }
  ddTable* cached = ddLookupTableByName(envptr, database, schema, name);
  if (!cached) {
    diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name, schema, -1, nullptr);
    raise(envptr, -28, "table not found");
  }
  // The action purges this table from the cache, so the statement works on its own copy and gives
  // up the pin at once. The finally block below frees the copy on every path out of the excTry.
  ddTable* t = copyTable(envptr, cached);
  caUnpin(envptr, cached, false);

  // The lock word holds the owner's user number plus one: user 4 is recognised by a 5. Remembering
  // whether the lock was already held keeps this statement from releasing one that was taken
  // before it.
  const bool heldBefore = envptr->curdb >= 0 && dbLockOf(x_dbdesc[envptr->curdb]).load(std::memory_order_relaxed) == envptr->curusr + 1;
  int64_t result = 1;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        if (t->cType == ddTABLE_SNAPSHOT)
          tableRefusal(envptr, t, SQLSTATE_SNAPSHOT_ALTER, -119, "cannot alter a snapshot");
        if (isView(t->cType)) {
          int64_t viewId = t->Obid[0], partition = 0;
          // A view is accepted only when the statement has a fourth root word and the catalog
          // finds a partition for the view. The return leaves just the lambda: the epilogue is
          // skipped, the finally block still runs, and result carries the partition call's value.
          if (root[3] &&
              catRunQuery(envptr, qPartitionOfView, 1, integerT, &viewId, 8, 1, integerT, &partition, 8) != 0) {
            result = ddlAlterPartition(envptr, t, partition, root[3], pszQuery);
            return;
          }
          tableRefusal(envptr, t, SQLSTATE_SNAPSHOT_ALTER, -138, "cannot alter a view");
        }
        if (t->cType == ddTABLE_REMOTE)
          messageRefusal(envptr, SQLSTATE_REMOTE_FAILED, -1, -355, "  cannot alter a remote table");
        const int64_t user = envptr->xactive ? envptr->xactive->userID : 0;
        // Either the privilege on the schema or being the table's creator is enough. Without a
        // transaction the user counts as 0.
        if (!ddlCheckPrivOnSchema(envptr, t->pszSchema, nullptr) && t->CreatorId != user) {
          diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, kDiagTable, t->Obid[0], t->pszName, t->pszSchema, 0, nullptr);
          raise(envptr, -91, "User doesn't have the privileges for ALTER TABLE ");
        }
        // System tables can be altered only while the catalog build flag is set.
        if (isSystem(envptr, t) && !(envptr->lFlagsMask & ddlCATALOG_BUILD))
          tableRefusal(envptr, t, SQLSTATE_SYSTEM_TABLE_ALTER, -169, "Cannot alter a system table");
        ddlTabDesc desc;
        // One slot more than the table has columns: ADD COLUMN writes the new column into it. With
        // 5 columns there are 6 slots, the last at index 5.
        ddlSetTabDesc(envptr, &desc, t, t->sColCount + 1);

        switch (action[0]) {
          case kAddColumn:
            ddlAltAddCorvaneCol(envptr, t, &desc, action, pszQuery);
            break;
          case kAddConstraint:
            // Taken before the existing rows are checked, so the check and the creation of the
            // constraint run under the same exclusive use.
            ddlGetExclusiveUse(envptr);
            addConstraint(envptr, t, node(action[1]), pszQuery);
            if (!heldBefore) ddlRelExclusiveUse(envptr);
            break;
          case kRenameColumn:
            ddlAltRenameColumn(envptr, t, reinterpret_cast<const char*>(action[1]),
                               reinterpret_cast<const char*>(action[2]));
            break;
          case kDropAction: {
            const int64_t* what = node(action[1]);
            // With no behaviour written, the drop is treated as RESTRICT.
            const int64_t behaviour = what[2] ? what[2] : kRestrict;
            if (what[0] == kDropConstraint)
              ddlAltDropConstraint(envptr, t, constraintName(node(what[1])), behaviour);
            else
              ddlAltDropColumn(envptr, t, reinterpret_cast<const char*>(what[1]), behaviour);
            break;
          }
          case kRenumber:
            break;  // after the epilogue
          case kAppendOn:
            al_rel_alter(envptr, static_cast<EID>(t->Obid[0]), kAppendOnCode, 0);
            break;
          case kAppendOff:
            al_rel_alter(envptr, static_cast<EID>(t->Obid[0]), kAppendOffCode, 0);
            break;
          case kEnable:
            ddlEnableConstraints(envptr, t->Obid[0], constraintName(node(action[1])), action[2]);
            break;
          case kDisable:
            ddlDisableConstraints(envptr, t->Obid[0], constraintName(node(action[1])), action[2], false);
            break;
          default:
            excAssertFail("0", "ddl/altable", __LINE__);
        }
        // Only ADD COLUMN keeps desc in step with the table, so the other actions pass null and
        // the purge goes by the table alone.
        epilogue(envptr, t, pszQuery, action[0] == kAddColumn ? &desc : nullptr);
        if (action[0] == kRenumber) ddlAltRenumber(envptr, t);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // An error inside ADD CONSTRAINT jumps over the release written beside it, and this one
        // covers that path.
        if (!heldBefore) ddlRelExclusiveUse(envptr);
        hpFree(envptr, x_CallHeap, t);
      });
  return result;
}

// Fills a descriptor from the table entry and the catalog's columns. The schema and table names
// are not copied, so pstTable must outlive the descriptor. shNumCols is a capacity, not a count: a
// value below the actual column count is raised to it.
void ddlSetTabDesc(envblock* envptr, ddlTabDesc* pstTabDesc, ddTable* pstTable, int64_t shNumCols) {
  ddlInitData(envptr, pstTabDesc);
  pstTabDesc->pszSchemaName = pstTable->pszSchema;
  pstTabDesc->pszTableName = pstTable->pszName;
  pstTabDesc->TableId = pstTable->Obid[0];
  ddlQuerySchemaId(envptr, &pstTabDesc->SchemaId, pstTable->pszSchema, nullptr);
  pstTabDesc->lTabLen = pstTable->lRecLength;
  pstTabDesc->shNcols = pstTable->sColCount;
  pstTabDesc->cType = pstTable->cType;
  pstTabDesc->pstColDesc = heapArray<ddlColDesc>(envptr, std::max(shNumCols, pstTable->sColCount));
  ddlQuerySysColumns(envptr, pstTabDesc, pstTabDesc->pstColDesc, 0);
}

void ddlSetddColumn(envblock* envptr, ddTable* pstTable, ddColumn* pstNewCol, const ddlColDesc* pColumn) {
  *pstNewCol = ddColumn{};
  pstNewCol->lDomainId = pColumn->lDomId;
  pstNewCol->lAid = pColumn->lAid;
  pstNewCol->sFlags = pColumn->shFlag;
  pstNewCol->TableId[0] = pColumn->shColid;
  pstNewCol->TableId[1] = pstTable->Obid[0];
  pstNewCol->TableId[2] = pstTable->Obid[1];
  // At most 128 characters are taken, and a missing name becomes an empty one.
  snprintf(pstNewCol->acName, sizeof pstNewCol->acName, "%.128s", pColumn->pszColName ? pColumn->pszColName : "");
  int64_t type = pColumn->lColType, length = pColumn->shLen;
  // Type 3 with a scale is turned into type 8 with no length of its own, so a scale of 2 ends up
  // as length 2 after the next step.
  if (type == 3 && pColumn->shScale != 0) {
    type = 8;
    length = 0;
  }
  // Packs two numbers into one length, the scale in the low byte and the length above it: length
  // 10 with scale 2 gives 2 + 256 * 10 = 2562.
  if (type == 8 || type == 5) length = pColumn->shScale + 256 * (length & 0xFF);
  pstNewCol->stype = utlUserToEngType(envptr, type, length);
}

// Needs the columns already filled in by ddlSetTabDesc, since the key columns borrow their names
// from there. Each key is put at the head of the list, so the list runs opposite to the cached
// order. A table without an entry is left unchanged.
void ddlSetUniqueDesc(envblock* envptr, ddlTabDesc* pstTabDesc, ddTable* pstTable) {
  ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(envptr, pstTable->Obid);
  if (!keys) return;
  for (int64_t i = 0; i < keys->sNumConstraints; i++) {
    ddUniqConstraint* k = keys->astConstraints[i];
    auto* u = heapArray<ddlUniqKeyDesc>(envptr, 1);
    u->shNkeys = k->sNumKeyCols;
    u->pstUkeys = heapArray<ddlKeyDesc>(envptr, k->sNumKeyCols);
    for (int64_t j = 0; j < k->sNumKeyCols; j++) {
      ddlKeyDesc& key = u->pstUkeys[j];
      key.shColid = k->aKeyColIds()[j];
      key.shSeqNo = j + 1;
      // The key checks compare columns by name.
      for (int64_t c = 0; c < pstTabDesc->shNcols; c++)
        if (pstTabDesc->pstColDesc[c].shColid == key.shColid) key.pszColName = pstTabDesc->pstColDesc[c].pszColName;
      // A column id with no match in the descriptor gets an empty name, so the comparisons never
      // meet a null pointer.
      if (!key.pszColName) key.pszColName = heapCopy(envptr, "", 1);
    }
    u->next = pstTabDesc->pstUkeyDesc;
    pstTabDesc->pstUkeyDesc = u;
    pstTabDesc->shNuniq++;
  }
  // The ids were copied into the descriptor above, so nothing there points into the cached
  // constraints once the pin is gone.
  ddUnpinUniqConstraints(envptr, keys);
}

void ddlAltAddCorvaneCol(envblock* envptr, ddTable* pstTable, ddlTabDesc* pstTabDesc, const int64_t* rpOption,
                         const char* pszQuery) {
  // The limit is tested before the new column is counted: a table with 4095 columns still takes
  // one more, and one with 4096 is refused.
  if (pstTabDesc->shNcols >= kMaxColumns)
    tableRefusal(envptr, pstTable, SQLSTATE_ALTER_TOO_MANY_COLUMNS, -61, "number of columns over max columns");
  const int64_t colNo = pstTabDesc->shNcols + 1;
  ddlColDesc* col = &pstTabDesc->pstColDesc[pstTabDesc->shNcols];
  ddlColumn(envptr, node(rpOption[1]), pstTabDesc, col, nullptr, colNo, pszQuery, semTAG_CREATE_TABLE_AS);
  pstTabDesc->shNcols++;
  ddColumn dc;
  ddlSetddColumn(envptr, pstTable, &dc, col);

  const EID entity = defaultEntity(envptr, col, &dc);
  const int64_t rows = rowCount(envptr, pstTable);
  // An empty table may take a NOT NULL column without a default, as there is no row that would be
  // left null.
  if (!entity && (col->shFlag & ddlCOL_NOTNULL) && rows > 0) {
    diagAddCond(envptr, SQLSTATE_NULL_IN_NOT_NULL, kDiagTable, pstTable->Obid[0], pstTable->pszName,
                pstTable->pszSchema, -1, nullptr);
    raise(envptr, -86, "Attempt to insert NULL into not NULL field");
  }
  // The key refusals need nothing written: they come before the attribute.
  const bool key = pstTabDesc->pstPkeys || pstTabDesc->pstUkeyDesc;
  if (pstTabDesc->pstPkeys) {
    const std::string existing = primaryKeyName(envptr, pstTable);
    if (!existing.empty()) secondPrimaryKey(envptr, pstTable, existing);
  }
  // Every existing row would receive the same default, so two rows are enough to break the key,
  // while a single row is still unique.
  if (key && entity && rows > 1) {
    diagAddCond(envptr, SQLSTATE_DUPLICATE_KEY_VALUES, kDiagTable, pstTable->Obid[0], pstTable->pszName, nullptr, -1,
                nullptr);
    raise(envptr, -169, "Duplicate values in proposed key");
  }

  const int64_t begun = ddlTabSavepoint(envptr, pstTabDesc);
  SID sel = 0;
  bool kept = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        const AID att = al_rel_create_att(envptr, static_cast<RID>(pstTable->Obid[0]), engineDomain(envptr, col),
                                          REL_ATT_NORMAL);
        // The descriptor carries the engine's attribute id, so it has to be set before
        // ddlInsertColumn is given the column.
        col->lAid = static_cast<int64_t>(att);
        // Runs before the keys are built and the checks evaluated, so both see the default in the
        // existing rows.
        if (entity && rows > 0) assignToAllRows(envptr, pstTable, att, entity, &sel);
        const int64_t cacheKey[2] = {pstTable->Obid[0], pstTable->Obid[1]};
        // The cached column list still lacks the new column and must be gone before the steps
        // below look the table's columns up again.
        caDelete(envptr, cacheOf(envptr, pstTable), sizeof cacheKey, cacheKey, ddCOLUMNSOFTABLE_OBJ);
        ddlInsertColumn(envptr, pstTabDesc, col);
        if (key) ddlBldUnqConstraints(envptr, pstTabDesc);
        if (pstTabDesc->pstFkeyDesc || pstTabDesc->pstChkDesc) ddlCreateSchemaTabRI(envptr, pstTabDesc);
        // A default of 5 under a check that wants more than 10 fails here on a table with rows,
        // and the unit's end then undoes the attribute and the catalog rows together.
        for (ddlCheckDesc* c = pstTabDesc->pstChkDesc; c; c = c->next)
          if (c->pstCheck && qepEvalCheck(envptr, 1, nullptr, c->pstCheck) > 0)
            messageRefusal(envptr, SQLSTATE_CHECK_VIOLATED, 0, -144,
                           "existing rows would violate the proposed constraint");
        // Set last, so that an error in a step above leaves it false and endUnit rolls back and
        // purges the cache.
        kept = true;
      },
      excNoHandler,
      [&](excStatus_t& s) {
        if (sel) qep_rel_remove(envptr, sel, REL_REMOVE_SELECTOR);
        endUnit(envptr, s, begun, kept, pstTable);
      });
}

void ddlAltCheck(envblock* envptr, ddTable* pstTable, const int64_t* rpCheck, const char* pszQuery) {
  ddlTabDesc d;
  ddlSetTabDesc(envptr, &d, pstTable, pstTable->sColCount);
  int64_t begun = 0;
  bool kept = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        ddlBldCondition(envptr, rpCheck, &d, nullptr, pszQuery);
        begun = ddlTabSavepoint(envptr, nullptr);
        // The condition built above is taken from d.pstChkDesc. Processing it comes after the
        // savepoint, so a violation found by the evaluation below undoes it.
        qepCheckDesc* check = ddlProcessCheckCondition(envptr, d.pstChkDesc, &d);
        if (qepEvalCheck(envptr, 1, nullptr, check) > 0)
          messageRefusal(envptr, SQLSTATE_CHECK_VIOLATED, 0, -144,
                         "existing rows would violate the proposed constraint");
        kept = true;
      },
      excNoHandler,
      [&](excStatus_t& s) { endUnit(envptr, s, begun, kept, pstTable); });
}

// The descriptor gets the new key and no column list; ddlBldUnqConstraints at the end does the
// building. A second primary key is refused before anything else is done.
void ddlAddUniqKey(envblock* envptr, ddTable* pstTable, const int64_t* rpKey, int64_t uKeyType) {
  const bool primary = uKeyType == kPrimary;
  if (primary) {
    const std::string existing = primaryKeyName(envptr, pstTable);
    if (!existing.empty()) secondPrimaryKey(envptr, pstTable, existing);
  }
  ddlTabDesc d;
  ddlInitData(envptr, &d);
  d.TableId = pstTable->Obid[0];
  ddlQuerySchemaId(envptr, &d.SchemaId, pstTable->pszSchema, nullptr);
  d.pszSchemaName = pstTable->pszSchema;
  d.pszTableName = pstTable->pszName;
  d.cType = pstTable->cType;
  // A key written without a name gets a generated one, from a prefix that tells primary from
  // unique.
  char* name = rpKey[3] ? reinterpret_cast<char*>(rpKey[3]) : ddlGetConstraint(envptr, primary ? "PK" : "UK");
  std::vector<const int64_t*> elements;
  for (int64_t e = rpKey[2]; e; e = node(e)[1]) elements.push_back(node(e));
  const auto n = static_cast<int64_t>(elements.size());
  auto* keys = heapArray<ddlKeyDesc>(envptr, n);
  // The parser leaves the list newest first: walked from its end, in written order.
  for (int64_t i = 0; i < n; i++) {
    // For a key written (a, b) the list gives b, a. With n = 2, i = 0 reads index 1, which is a,
    // and gives it sequence number 1.
    const int64_t* e = elements[static_cast<size_t>(n - 1 - i)];
    auto* column = reinterpret_cast<char*>(reinterpret_cast<tnode*>(e[2])->symbol);
    ddColumn* c = ddLookupColumnByName(envptr, pstTable->Obid, column);
    if (!c) {
      diagAddCond(envptr, SQLSTATE_KEY_COLUMN_NOT_FOUND, kDiagColumn, pstTable->Obid[0], column, pstTable->pszSchema,
                  -1, pstTable->pszName);
      raise(envptr, -280, "can't find key column");
    }
    // The name is copied because the column entry is unpinned two steps later, while the
    // descriptor is used until the end.
    keys[i].pszColName = heapCopy(envptr, c->acName, kNameMax);
    keys[i].shSeqNo = i + 1;
    keys[i].shColid = c->TableId[0];
    caUnpin(envptr, c, false);
  }
  if (primary) {
    d.pszPKeyName = name;
    d.shNpkeys = n;
    d.pstPkeys = keys;
  } else {
    auto* u = heapArray<ddlUniqKeyDesc>(envptr, 1);
    u->pszUKeyName = name;
    u->shNkeys = n;
    u->pstUkeys = keys;
    d.pstUkeyDesc = u;
    d.shNuniq = 1;
  }
  ddlBldUnqConstraints(envptr, &d);
}

// Returns the table's id, or 0 when the schema has no such table. Both names must be non-null, as
// strlen reads them to build the parameter types: a six-letter name is passed as characterT | 6.
int64_t ddlTableExists(envblock* envptr, const char* pszSchemaName, const char* pszTableName) {
  int64_t id = 0;
  const auto nameType = static_cast<WdbDataType>(characterT | strlen(pszTableName));
  const auto schemaType = static_cast<WdbDataType>(characterT | strlen(pszSchemaName));
  if (catRunQuery(envptr, qTableOfSchema, 2, nameType, pszTableName, schemaType, pszSchemaName, 1, integerT, &id,
                  8) == 0)
    return 0;
  return id;
}
