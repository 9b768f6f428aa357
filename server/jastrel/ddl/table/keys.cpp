// Keys and foreign keys of a table definition: key columns and lengths,
// generated names, the parent key of a foreign key, its rules and rights.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;

namespace {

// Turns the key clauses of a table definition into key descriptors on the ddlTabDesc: one primary
// key, a list of unique keys and a list of foreign keys. ddlChkConstraint walks the parsed
// constraints and passes key clauses to ddlChkKeys, which resolves the column names and puts a new
// unique or foreign descriptor at the head of its list. The steps that follow, such as naming,
// ddlChkForeign and ddlChkRefRule, take that head as the key in work, so they must run before
// another key is added. Self-references are settled after the whole list is read. A broken rule
// raises an error and does not return.
constexpr int64_t kOptCheck = 2038, kUnique = 2039, kPrimary = 2040, kForeign = 2041, kDeferred = 2250;
constexpr int64_t kMaxKeyColumns = 64;
constexpr int64_t kActRestrict = 2050, kActCascade = 2051, kActSetNull = 2052, kActSetDefault = 2076;
constexpr int64_t kRuleNone = 2050, kRuleDelete = 2264, kRuleUpdate = 2265, kRuleDeleteUpdate = 2266,
                  kRuleUpdateDelete = 2267;
constexpr int64_t kConsColNamesSeq = 1210, kNotNullCol = 1270, kConsByName = 1465;
// The low bits carry the length, 128, which with a terminator fits the 129-byte buffer in
// ddlChkParentTable.
constexpr WdbDataType kNameOut = varcharT | 128;

// Parse nodes are arrays of 64-bit words, and a word may itself hold the address of another node.
// In the constraint and key column lists word 1 is the next element, with 0 as the end.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// Column-name lists of keys come newest first from the parser.
std::vector<const char*> keyNames(int64_t head) {
  std::vector<const char*> out;
  for (int64_t e = head; e; e = node(e)[1]) out.push_back(reinterpret_cast<const tnode*>(node(e)[2])->symbol);
  // Reversing restores the written order: for KEY (A, B) the list holds B, A and the result is A,
  // B. Key sequence numbers depend on this order.
  return {out.rbegin(), out.rend()};
}

bool sameName(const char* a, const char* b) { return xstrcmp(a, b, XSTR_NOCASE, nullptr) == 0; }

std::string trimmed(const char* s) {
  std::string out(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Errors about a constraint as a whole report the table's first column. A table without columns
// gives null, which columnError turns into an empty name.
const char* firstColumn(const ddlTabDesc* t) { return t->shNcols > 0 ? t->pstColDesc[0].pszColName : nullptr; }

// The name is copied, so the caller may reuse its buffer for the next row. The record starts
// zeroed, so next is null until the caller links another element.
ddlColName* nameElement(envblock* env, const char* name, int64_t colid) {
  auto* e = heapArray<ddlColName>(env, 1);
  e->pszColName = heapCopy(env, name, kNameMax);
  e->shColid = colid;
  return e;
}

// The letter of an action; SET NULL needs every key column nullable in the
// definition.
char actionLetter(envblock* env, ddlTabDesc* t, const ddlForeignDesc* fk, int64_t action) {
  // An action of 0, meaning that no clause was given, falls to the default and yields 'R', the
  // same as an explicit RESTRICT.
  switch (action) {
    case kActCascade: return 'C';
    case kActSetDefault: return 'D';
    case kActSetNull:
      for (int64_t i = 0; i < fk->shNkeys; i++) {
        // A column option runs while the column list is still being built.
        const ddlKeyDesc& k = fk->pstFkeys[i];
        // With two columns counted and the third still being read, shNcols is 2 and shColid is 3.
        // The larger value lets the search reach the column itself.
        const ddlColDesc* c = ddlChkExist(t->pstColDesc, k.pszColName, std::max(t->shNcols, k.shColid));
        if ((c && (c->shFlag & ddlCOL_NOTNULL)) || (k.shFlag & ddlCOL_NOTNULL))
          columnError(env, t, firstColumn(t), 1, false, SQLSTATE_NULL_IN_NOT_NULL, -224,
                      "can't set null on not null column");
      }
      return 'N';
    case kActRestrict:
    default: return 'R';
  }
}

}  // namespace

// ---- Names ------------------------------------------------------------------------

char* ddlUniqName(envblock* envptr) {
  // The number is printed with at least ten digits, zero-padded: 4711 becomes 0000004711.
  // ddlGetConstraint relies on the first two positions being there to overwrite.
  const int64_t id = utlCorObid(envptr, "CONSTRAINTID", "SYSTEM");
  auto* name = static_cast<char*>(hpAlloc(envptr, x_CallHeap, kNameMax + 1));
  snprintf(name, kNameMax + 1, "%10.10" PRId64, id);
  return name;
}

// Returns the id of the constraint with this name, or 0 when the query finds no row. Callers read
// 0 as "name is free".
int64_t ddlQueryConstraints(envblock* envptr, const char* pszConstrName) {
  int64_t id = 0;
  if (catRunQuery(envptr, kConsByName, 1, static_cast<unsigned>(characterT | static_cast<WdbDataType>(strlen(pszConstrName))),
                  pszConstrName, 1, static_cast<unsigned>(integerT), &id, 8) == 0)
    return 0;
  return id;
}

// The prefix must have two characters, which replace the first two digits: 0000004711 becomes
// FK00004711. Since those digits are lost, 100004711 gives the same name, so the catalog is asked
// and a fresh number is drawn until the name is free.
char* ddlGetConstraint(envblock* envptr, const char* pszPrefix) {
  for (;;) {
    char* name = ddlUniqName(envptr);
    name[0] = pszPrefix[0];
    name[1] = pszPrefix[1];
    if (ddlQueryConstraints(envptr, name) == 0) return name;
  }
}

// ---- Key columns ------------------------------------------------------------------

void ddlBldKeyInfo(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstCurCol, ddlKeyDesc* pstCurKey,
                   int64_t shSeqNo, int64_t* pshKeyLen) {
  const char* col = pstCurCol->pszColName;
  // The values 0 and -1 stand for no domain to look up, so the index test is skipped for them.
  if (pstCurCol->lDomId != 0 && pstCurCol->lDomId != -1) {
    const EID values = qep_rel_info(envptr, static_cast<EID>(pstCurCol->lDomId), 258);
    if (al_dom_info(envptr, values, 183) != 0) {
      setToken(envptr, "key domain not indexed.");
      columnError(envptr, pstTabDesc, col, pstCurCol->shColid, false, SQLSTATE_SYNTAX_OR_ACCESS, -20,
                  "domain not indexed in primary/unique/foreign key");
    }
  }
  // A missing type name counts as not CHAR. pshKeyLen is a running total: CHAR adds its length,
  // other types add 8 more, and the sum is rounded up to even after each column. A CHAR of length
  // 5 followed by another type of length 4 gives 5, rounded to 6, then 6 + 4 + 8 = 18.
  const char* type = pstCurCol->pszColType ? pstCurCol->pszColType : "";
  *pshKeyLen += pstCurCol->shLen + (strcmp(type, "CHAR") != 0 ? 8 : 0);
  *pshKeyLen += *pshKeyLen & 1;
  // Whole type names are compared, case included, so VARG does not refuse a longer name that
  // merely begins with it.
  for (const char* refused : {"LONGVAR", "GRAPHIC", "VARG", "LONGVARG", "BLOB"})
    if (strcmp(type, refused) == 0) {
      setToken(envptr, "key datatype not allowed.");
      columnError(envptr, pstTabDesc, col, pstCurCol->shColid, false, SQLSTATE_SYNTAX_OR_ACCESS, -20,
                  "datatype not allowed in primary/unique/foreign key");
    }
  // The name and type strings are shared with the column descriptor, not copied, so they must live
  // as long as the key. shFlag is a snapshot: a later change to the column's flags does not reach
  // the key.
  pstCurKey->pszColName = pstCurCol->pszColName;
  pstCurKey->pszColType = pstCurCol->pszColType;
  pstCurKey->shColType = pstCurCol->lColType;
  pstCurKey->shLen = pstCurCol->shLen;
  pstCurKey->shScale = pstCurCol->shScale;
  pstCurKey->shSeqNo = shSeqNo;
  pstCurKey->shColid = pstCurCol->shColid;
  pstCurKey->shFlag = pstCurCol->shFlag;
}

// Refuses a new key over the same set of columns as an old one, whatever their order: (A, B)
// clashes with (B, A), while (A) beside (A, B) passes because the counts differ. Finding every old
// column in the new key is enough, since the counts are equal and ddlChkKeys allows no column
// twice.
void ddlChkKeyNotSubset(envblock* envptr, ddlTabDesc* pstTabDesc, ddlKeyDesc* pstNewKey, int64_t shNewNkeys,
                        ddlKeyDesc* pstOldKey, int64_t shOldNkeys) {
  if (shNewNkeys != shOldNkeys) return;
  for (int64_t i = 0; i < shOldNkeys; i++) {
    bool found = false;
    for (int64_t j = 0; j < shNewNkeys && !found; j++) found = sameName(pstOldKey[i].pszColName, pstNewKey[j].pszColName);
    if (!found) return;
  }
  setToken(envptr, "primary/unique key");
  columnError(envptr, pstTabDesc, pstNewKey[0].pszColName, pstNewKey[0].shColid, false, SQLSTATE_KEY_REPEATED, -55,
              "key column subset error");
}

// Builds the key array for a primary, unique or foreign key; an iOption that is neither kPrimary
// nor kUnique is handled as foreign. The column checks are shared, and the option selects the
// SQLSTATE and where the finished array is attached.
void ddlChkKeys(envblock* envptr, const int64_t* rpList, ddlTabDesc* pstTabDesc, int64_t iOption) {
  const std::vector<const char*> names = keyNames(reinterpret_cast<int64_t>(rpList));
  const auto n = static_cast<int64_t>(names.size());
  if (n == 0) tableError(envptr, pstTabDesc, SQLSTATE_KEY_WITHOUT_COLUMNS, -169, "no column name provided");
  if (n > kMaxKeyColumns) tableError(envptr, pstTabDesc, SQLSTATE_KEY_TOO_WIDE, -20, "number of keys over 64 columns");
  const bool primary = iOption == kPrimary, unique = iOption == kUnique;
  const char* missing = unique    ? SQLSTATE_KEY_COLUMN_NOT_FOUND
                        : primary ? SQLSTATE_PRIMARY_COLUMN_NOT_FOUND
                                  : SQLSTATE_FOREIGN_COLUMN_NOT_FOUND;
  const char* twice = unique    ? SQLSTATE_UNIQUE_COLUMN_TWICE
                      : primary ? SQLSTATE_PRIMARY_COLUMN_TWICE
                                : SQLSTATE_FOREIGN_COLUMN_TWICE;
  auto* keys = heapArray<ddlKeyDesc>(envptr, n);
  int64_t length = 0;
  for (int64_t i = 0; i < n; i++) {
    ddlColDesc* col = ddlChkExist(pstTabDesc->pstColDesc, names[static_cast<size_t>(i)], pstTabDesc->shNcols);
    if (!col)
      columnError(envptr, pstTabDesc, names[static_cast<size_t>(i)], -1, true, missing, -280,
                  "key refers to non-existent column");
    // Primary key columns become NOT NULL implicitly. This has to precede ddlBldKeyInfo, which
    // copies the flags into the key.
    if (primary) col->shFlag |= ddlCOL_NOTNULL;
    // Column numbers are compared rather than names, so two spellings that resolve to one column
    // count as a duplicate.
    for (int64_t j = 0; j < i; j++)
      if (keys[j].shColid == col->shColid)
        columnError(envptr, pstTabDesc, col->pszColName, col->shColid, false, twice, -55, "duplicate columns in key");
    ddlBldKeyInfo(envptr, pstTabDesc, col, &keys[i], i + 1, &length);
  }
  if (unique) {
    auto* u = heapArray<ddlUniqKeyDesc>(envptr, 1);
    u->shNkeys = n;
    u->pstUkeys = keys;
    u->next = pstTabDesc->pstUkeyDesc;
    pstTabDesc->pstUkeyDesc = u;
    // The walk starts behind the new head, since the key would otherwise clash with itself.
    for (ddlUniqKeyDesc* old = u->next; old; old = old->next)
      ddlChkKeyNotSubset(envptr, pstTabDesc, keys, n, old->pstUkeys, old->shNkeys);
    if (pstTabDesc->pstPkeys) ddlChkKeyNotSubset(envptr, pstTabDesc, keys, n, pstTabDesc->pstPkeys, pstTabDesc->shNpkeys);
  } else if (primary) {
    pstTabDesc->shNpkeys = n;
    pstTabDesc->shKeyLen = length;
    pstTabDesc->pstPkeys = keys;
    for (ddlUniqKeyDesc* u = pstTabDesc->pstUkeyDesc; u; u = u->next)
      ddlChkKeyNotSubset(envptr, pstTabDesc, keys, n, u->pstUkeys, u->shNkeys);
  } else {
    // The record is zeroed: until ddlChkForeign fills it in, it has no parent id, name or
    // referenced columns. Foreign keys are not tested against the primary and unique keys, as they
    // may cover the same columns.
    auto* fk = heapArray<ddlForeignDesc>(envptr, 1);
    fk->shNkeys = n;
    fk->pstFkeys = keys;
    fk->next = pstTabDesc->pstFkeyDesc;
    pstTabDesc->pstFkeyDesc = fk;
  }
}

// ---- Table constraints -------------------------------------------------------------

void ddlChkConstraint(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, const char* pszQuery) {
  for (int64_t e = reinterpret_cast<int64_t>(rpConst); e; e = node(e)[1]) {
    const int64_t* element = node(e);
    // A name given in the statement is used where it lies in the parse tree; a generated one is
    // drawn only when word 3 is empty.
    auto given = [&](const char* prefix) {
      return element[3] ? reinterpret_cast<char*>(element[3]) : ddlGetConstraint(envptr, prefix);
    };
    switch (element[0]) {
      case kOptCheck: ddlBldCondition(envptr, element, pstTabDesc, nullptr, pszQuery); break;
      case kUnique:
        ddlChkKeys(envptr, node(element[2]), pstTabDesc, kUnique);
        // ddlChkKeys has just put the new key at the head, so the name lands on the right
        // descriptor.
        pstTabDesc->pstUkeyDesc->pszUKeyName = given("UK");
        break;
      case kPrimary:
        if (pstTabDesc->pstPkeys)
          columnError(envptr, pstTabDesc, firstColumn(pstTabDesc), 1, false, SQLSTATE_DUPLICATE_PRIMARY_KEY, -284,
                      "duplicate primary clause");
        ddlChkKeys(envptr, node(element[2]), pstTabDesc, kPrimary);
        pstTabDesc->pszPKeyName = given("PK");
        break;
      case kForeign:
      case kDeferred:
        ddlChkKeys(envptr, node(element[2]), pstTabDesc, element[0]);
        ddlChkForeign(envptr, element, pstTabDesc, element[0]);
        break;
      default: break;
    }
  }
  // This waits until all constraints are read, because a self-referencing foreign key may refer to
  // a primary or unique key that stands later in the statement.
  for (ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc; fk; fk = fk->next) {
    if (fk->ptabid == 0) fk->ptabid = pstTabDesc->TableId;
    if (fk->ptabid == pstTabDesc->TableId) ddlChkKeyForSelfRefTable(envptr, pstTabDesc, fk);
  }
}

// ---- Foreign keys -----------------------------------------------------------------

void ddlChkForeign(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, int64_t lType) {
  ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc;
  if (const auto* name = reinterpret_cast<const char*>(rpConst[3])) {
    if (strlen(name) > static_cast<size_t>(kNameMax)) {
      setToken(envptr, "constraint name too long");
      columnError(envptr, pstTabDesc, firstColumn(pstTabDesc), 1, false, SQLSTATE_SYNTAX_OR_ACCESS, -60,
                  "constraint name too long");
    }
    fk->pszFkeyName = const_cast<char*>(name);
  } else {
    fk->pszFkeyName = ddlGetConstraint(envptr, "FK");
  }
  const int64_t* parent = node(rpConst[4]);
  fk->pszPtableName = reinterpret_cast<char*>(parent[0]);
  fk->pszPSchemaName = reinterpret_cast<char*>(parent[1]);
  if (!fk->pszPSchemaName)  // a one-part name is in the current schema
    fk->pszPSchemaName = StringUpper(heapCopy(envptr, envptr->xactive ? envptr->xactive->achCurrentSqlid : "", kNameMax));
  if (rpConst[5]) {
    ddlColName* last = nullptr;
    int64_t n = 0;
    // These elements hold the name directly in word 0, unlike the key column lists, and are kept
    // in list order. Column numbers stay 0, as only the names are known.
    for (int64_t e = rpConst[5]; e; e = node(e)[1], n++) {
      ddlColName* c = heapArray<ddlColName>(envptr, 1);
      c->pszColName = reinterpret_cast<char*>(node(e)[0]);
      (last ? last->next : fk->pstUKey) = c;
      last = c;
    }
    if (n != fk->shNkeys)
      tableError(envptr, pstTabDesc, SQLSTATE_KEY_WIDTHS_DIFFER, -187, "number of keys doesn't match");
  }
  // A self-reference is recognised by name, because a table being created has no catalog entry to
  // look up. Its ptabid equals TableId, which is 0 for a new table.
  if (sameName(fk->pszPtableName, pstTabDesc->pszTableName) && sameName(fk->pszPSchemaName, pstTabDesc->pszSchemaName)) {
    fk->ptabid = pstTabDesc->TableId;
  } else if (lType == kDeferred) {
    // A new table has id 0, so a deferred key gets 1 here; with 0 it would look like a
    // self-reference.
    fk->ptabid = pstTabDesc->TableId == 0 ? 1 : 0;
  } else {
    ddlChkParentTable(envptr, pstTabDesc, fk);
    // The cache key needs the parent's id, which ddlChkParentTable has just set. Removing the
    // entry keeps later lookups from finding the parent's constraints as they were before this
    // key.
    const int64_t key[2] = {fk->ptabid, currentLocation(envptr)};
    caDelete(envptr, envptr->pDDCache, sizeof key, key, ddCONSTRAINT_RIPARENT_OBJ);
  }
  // A deferred key carries a placeholder parent id, so comparing it could equate keys with
  // different parents.
  if (lType != kDeferred) ddlChkSameForeign(envptr, pstTabDesc);
  ddlChkRefRule(envptr, node(rpConst[6]), pstTabDesc);
}

// Compares the newest foreign key with the older ones. A duplicate has the same parent and the
// same column numbers in the same order, so (A, B) and (B, A) to one parent both pass.
void ddlChkSameForeign(envblock* envptr, ddlTabDesc* pstTabDesc) {
  const ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc;
  for (const ddlForeignDesc* old = fk->next; old; old = old->next) {
    if (old->ptabid != fk->ptabid || old->shNkeys != fk->shNkeys) continue;
    bool same = true;
    for (int64_t i = 0; i < fk->shNkeys && same; i++) same = old->pstFkeys[i].shColid == fk->pstFkeys[i].shColid;
    if (!same) continue;
    setToken(envptr, "foreign key");
    columnError(envptr, pstTabDesc, firstColumn(pstTabDesc), 1, false, SQLSTATE_FOREIGN_KEY_REPEATED, -284,
                "duplicate foreign key definition");
  }
}

// Looks for the newest foreign key among those already in the catalog. The search goes through the
// parent: its keys, then the child tables listed under each.
void ddlChkCatalogForeign(envblock* envptr, ddlTabDesc* pstTabDesc) {
  const ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc;
  const int64_t parent[2] = {fk->ptabid, currentLocation(envptr)};
  ddParentConstraintsOnTable* keys = ddLookupParentConstraintsOnTable(envptr, parent);
  if (!keys) return;
  bool twin = false;
  for (int64_t k = 0; k < keys->NumConstraints && !twin; k++) {
    const ddParentConstraint* key = keys->apConstraints[k];
    if (key->NumColumns != fk->shNkeys) continue;
    for (int64_t c = 0; c < key->NumChildren && !twin; c++) {
      const ddParentsChildInfo& child = key->aChildren[c];
      if (child.ChildTableId[0] != pstTabDesc->TableId) continue;
      // A match is assumed and then disproved by the first differing column number, after which
      // the search goes on with the next child.
      twin = true;
      for (int64_t i = 0; i < fk->shNkeys && twin; i++) twin = child.pColumnNumbers[i] == fk->pstFkeys[i].shColid;
    }
  }
  // The object must be released before the error is raised, since columnError does not return.
  caUnpin(envptr, keys, false);
  if (!twin) return;
  setToken(envptr, "foreign key");
  columnError(envptr, pstTabDesc, firstColumn(pstTabDesc), 1, false, SQLSTATE_FOREIGN_KEY_REPEATED, -284,
              "duplicate foreign key definition");
}

void ddlChkRefRule(envblock* envptr, const int64_t* rpRule, ddlTabDesc* pstTabDesc) {
  ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc;
  fk->OnDel = fk->OnUpd = 'R';
  int64_t onDelete = 0, onUpdate = 0;
  // The words after the kind follow the order of the clauses. ON UPDATE CASCADE ON DELETE SET NULL
  // arrives as kRuleUpdateDelete with 2051 and 2052, giving OnUpd 'C' and OnDel 'N'. A missing
  // rule leaves both actions 0, hence 'R'.
  switch (rpRule ? rpRule[0] : kRuleNone) {
    case kRuleDelete: onDelete = rpRule[1]; break;
    case kRuleUpdate: onUpdate = rpRule[1]; break;
    case kRuleDeleteUpdate:
      onDelete = rpRule[1];
      onUpdate = rpRule[2];
      break;
    case kRuleUpdateDelete:
      onUpdate = rpRule[1];
      onDelete = rpRule[2];
      break;
    default: break;
  }
  fk->OnUpd = actionLetter(envptr, pstTabDesc, fk, onUpdate);
  fk->OnDel = actionLetter(envptr, pstTabDesc, fk, onDelete);
  if ((fk->OnUpd != 'N' && fk->OnDel != 'N') || pstTabDesc->TableId == 0) return;  // a new table has no rows
  // For an existing table the catalog is asked as well, column by column; a row found means that
  // the column cannot take SET NULL.
  for (int64_t i = 0; i < fk->shNkeys; i++) {
    int64_t colNo = fk->pstFkeys[i].shColid, tableId = pstTabDesc->TableId, found = 0;
    if (catRunQuery(envptr, kNotNullCol, 2, static_cast<unsigned>(integerT), &colNo, 8, static_cast<unsigned>(integerT),
                    &tableId, 8, 1, static_cast<unsigned>(integerT), &found, 8) != 0)
      columnError(envptr, pstTabDesc, fk->pstFkeys[i].pszColName, colNo, false, SQLSTATE_NO_REFERENCED_TABLE, -224,
                  "cannot define a set null clause on a not null column");
  }
}

void ddlChkParentTable(envblock* envptr, ddlTabDesc* pstTabDesc, ddlForeignDesc* pstFkeyDesc) {
  ddlForeignDesc* fk = pstFkeyDesc;
  ddTable* t = ddLookupTableByName(envptr, nullptr, fk->pszPSchemaName, fk->pszPtableName);
  if (!t) {
    setToken(envptr, fk->pszPtableName);
    diagAddCond(envptr, SQLSTATE_NO_PARENT_TABLE, kDiagTable, -1, fk->pszPtableName, fk->pszPSchemaName, -1, nullptr);
    raise(envptr, -28, "Parent table doesn't exist");
  }
  excStatus_t st;
  // The last callback holds the sole caUnpin of the parent table, so an exit added to the body
  // needs no release of its own. A return inside the body leaves just the lambda.
  excTry(
      envptr->exceptions, st,
      [&] {
        if (!IsTableBase(t->cType)) {
          setToken(envptr, fk->pszPtableName);
          diagAddCond(envptr, SQLSTATE_CONSTRAINT_ON_VIEW, kDiagTable, t->Obid[0], fk->pszPtableName,
                      fk->pszPSchemaName, -1, nullptr);
          raise(envptr, -28, "Cannot reference a view");
        }
        fk->ptabid = t->Obid[0];
        ddlCheckParentConstraint(envptr, fk);
        // Columns named in the statement are resolved against the parent's keys. Otherwise the
        // column names of the constraint in PConstrId are read from the catalog and become the
        // referenced list.
        if (fk->pstUKey) {
          ddlGetReferencedKey(envptr, pstTabDesc, fk, t);
          return;
        }
        int64_t cons = fk->PConstrId, seq = 0;
        char name[129] = {};
        ddlColName* last = nullptr;
        QUERYH q = catRunQueryMultRows(envptr, kConsColNamesSeq, 1, integerT, &cons, 8, 2, kNameOut, name, integerT,
                                       &seq, 8);
        if (!q) return;
        while (catGetNextRow(envptr, q)) {
          ddlColName* c = nameElement(envptr, trimmed(name).c_str(), seq);
          (last ? last->next : fk->pstUKey) = c;
          last = c;
          // Each fetch writes into the same buffer; clearing it keeps the tail of a longer name
          // from showing behind a shorter one.
          memset(name, 0, sizeof name);
        }
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, t, false); });
}

void ddlChkKeyForSelfRefTable(envblock* envptr, ddlTabDesc* pstTabDesc, ddlForeignDesc* pstFkeyDesc) {
  ddlForeignDesc* fk = pstFkeyDesc;
  struct Candidate {
    ddlKeyDesc* keys;
    int64_t n;
  };
  std::vector<Candidate> candidates;
  // The primary key goes first, so a reference without columns prefers it over a unique key of the
  // same width.
  if (pstTabDesc->pstPkeys) candidates.push_back({pstTabDesc->pstPkeys, pstTabDesc->shNpkeys});
  for (ddlUniqKeyDesc* u = pstTabDesc->pstUkeyDesc; u; u = u->next) candidates.push_back({u->pstUkeys, u->shNkeys});
  const Candidate* chosen = nullptr;
  for (const Candidate& c : candidates) {
    if (c.n != fk->shNkeys) continue;
    for (int64_t i = 0; i < c.n; i++) {  // a key read back from the catalog knows its column numbers only
      if (c.keys[i].pszColName) continue;
      for (int64_t j = 0; j < pstTabDesc->shNcols; j++)
        if (pstTabDesc->pstColDesc[j].shColid == c.keys[i].shColid) {
          int64_t length = 0;
          // This completes the table's own key array, since the candidate only points to it. The
          // computed length is discarded.
          ddlBldKeyInfo(envptr, pstTabDesc, &pstTabDesc->pstColDesc[j], &c.keys[i], i, &length);
          break;
        }
    }
    // Without a referenced list the loop does not run and the first key of the right width is
    // taken. With one, the names must agree position by position, ignoring case.
    bool fits = true;
    const ddlColName* r = fk->pstUKey;
    for (int64_t i = 0; r && i < c.n && fits; i++, r = r->next)
      fits = c.keys[i].pszColName && sameName(c.keys[i].pszColName, r->pszColName);
    if (fits) {
      chosen = &c;
      break;
    }
  }
  if (!chosen) tableError(envptr, pstTabDesc, SQLSTATE_NO_PARENT_CONSTRAINT, -284, "table has no pk");
  // Columns named in the statement are kept; otherwise the chosen key's columns become the
  // referenced list.
  if (fk->pstUKey) return;
  ddlColName* last = nullptr;
  for (int64_t i = 0; i < chosen->n; i++) {
    ddlColName* c = nameElement(envptr, chosen->keys[i].pszColName, chosen->keys[i].shColid);
    (last ? last->next : fk->pstUKey) = c;
    last = c;
  }
}
