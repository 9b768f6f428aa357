// ALTER TABLE's dropping and renaming actions, renumbering and RENAME TABLE
// (unit altable, with altable.cpp).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/diagmng.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace ddltab {

bool isSystem(envblock* env, const ddTable* t) { return ddUp().IsTableSystem(env, t->Obid[0], t->Obid[1]); }

// Cached objects of system tables live in x_DDCache and those of other tables in the environment's
// user cache, so a delete has to go through this choice or it would miss the entry.
CACHEID cacheOf(envblock* env, const ddTable* t) { return isSystem(env, t) ? x_DDCache : ddUserCache(env); }

// Works in two steps: the id obtained from the relation is the handle from which the second call
// reads the count. ddlAltRenumber relies on it to refuse an empty table.
int64_t rowCount(envblock* env, const ddTable* t) {
  const EID mask = al_rel_info(env, static_cast<EID>(t->Obid[0]), 276);
  return static_cast<int64_t>(al_col_info(env, mask, 39));
}

}  // namespace ddltab

namespace {

constexpr int64_t kCascadeBehaviour = 2051, kDiagConstraint = 2;
// The length is or-ed into the character type code. A 129-character result needs a 130-byte buffer
// if a terminator is to remain after it.
constexpr WdbDataType kName129 = characterT | 129;

// Words of the parse tree hold addresses as integers; this turns such a word back into a node
// whose fields are again 64-bit words.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }
// Catalog query numbers. The order of the bound values belongs to each query and is not uniform:
// qFkOnColumn takes the column number and then the table, while qConstraintsOfColumn takes the
// table and then the column number. Check the existing call before adding another.
constexpr int64_t qColumnDelete = 1010, qColumnsRenumber = 1110, qColumnRename = 1130, qFkOnColumn = 1240,
                  qConstraintsOfColumn = 1290, qConstraintWidth = 1310, qConstraintByName = 1450,
                  qFkOnKeyOfColumn = 2830, qTableRename = 5350, qTupleSize = 5360,
                  qDimensionRename = 740, qViewsOfTable = 5670, qJoinsOfTable = 465, qTableRowDelete = 5210,
                  qConstraintEnforce = 1530, qDefaultBlob = 2046, qDefaultDelete = 2048, qColPrivsDelete = 825,
                  qDefaultsRenumber = 2050, qConsColsRenumber = 1320, qColPrivsRenumber = 920, qBlobDelete = 400,
                  qPlanText = 3440;
constexpr int64_t kRenumberLevel = 17;

// The bound length is that of the string itself, so the type must be built from the very string
// that is bound: "ABC" gives characterT | 3.
WdbDataType nameType(const char* s) { return static_cast<WdbDataType>(characterT | strlen(s)); }

// The integer rows of a query keyed by one or two integers.
std::vector<int64_t> intRows(envblock* env, int64_t query, int64_t a, const int64_t* b = nullptr) {
  std::vector<int64_t> out;
  // The query binds addresses, so the keys are copied into locals that outlive the fetch loop, and
  // value is overwritten by each fetched row.
  int64_t first = a, second = b ? *b : 0, value = 0;
  // A null b selects the one-key form. A null query handle skips the loop and yields an empty
  // list. All rows are read before returning, so callers may delete the constraints they iterate
  // over without disturbing an open query.
  QUERYH q = b ? catRunQueryMultRows(env, query, 2, integerT, &first, 8, integerT, &second, 8, 1, integerT, &value, 8)
               : catRunQueryMultRows(env, query, 1, integerT, &first, 8, 1, integerT, &value, 8);
  while (q && catGetNextRow(env, q)) out.push_back(value);
  return out;
}

// The count stays 0 if the query delivers no row. The two keys are bound in the order given, which
// must be the order the query expects.
int64_t countOf(envblock* env, int64_t query, int64_t a, int64_t b) {
  int64_t count = 0;
  catRunQuery(env, query, 2, integerT, &a, 8, integerT, &b, 8, 1, integerT, &count, 8);
  return count;
}

// Runs a two-key catalog statement for its effect alone; the row count is ignored, so having
// nothing to change is not an error.
void byTwo(envblock* env, int64_t query, int64_t a, int64_t b) {
  catRunQuery(env, query, 2, integerT, &a, 8, integerT, &b, 8);
}

// The two-letter kind of a constraint and the id of the relation enforcing it, 0 when there is
// none.
struct Enforced {
  std::string type;
  int64_t enforce = 0;
};

// Reads the constraint's catalog row, so it must be called before ddlDelConstraint removes that
// row. If no row is found, enforce stays 0, which removeKey ignores.
Enforced enforcedBy(envblock* env, int64_t constraint) {
  char type[3] = {};
  Enforced e;
  catRunQuery(env, qConstraintEnforce, 1, integerT, &constraint, 8, 2, characterT | 2, type, integerT, &e.enforce, 8);
  e.type.assign(type, 2);
  return e;
}

// Ids of 0 or below mean there is no key relation and are ignored, so callers need not test first.
// The removal is run outside the statement unit because the engine permits it only there.
void removeKey(envblock* env, int64_t enforce) {
  if (enforce > 0) alOutsideStatement(env, [&] { al_rel_remove(env, static_cast<EID>(enforce), REL_REMOVE_KEY); });
}

// Folds only the letters a to z, independent of locale; other bytes pass unchanged and a null
// pointer becomes an empty string.
std::string upper(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The pinned column of the working copy's table by name, or null.
ddColumn* columnNamed(envblock* env, const ddTable* t, const char* name) {
  // The lookup is given a writable copy of the name. The column it returns stays pinned until the
  // caller hands it to caUnpin.
  char* copy = heapCopy(env, name, kNameMax);
  return ddLookupColumnByName(env, t->Obid, copy);
}

// Records the condition before raising, so that the diagnostics carry the column and schema. It
// does not return: callers may use a looked-up pointer after it without another null test, and
// must release any pin not covered by an excTry beforehand.
[[noreturn]] void columnRefusal(envblock* env, const ddTable* t, const char* column, int64_t optId,
                                const char* optName, const char* state, int64_t code, const char* text) {
  diagAddCond(env, state, kDiagColumn, t->Obid[0], column, t->pszSchema, optId, optName);
  raise(env, code, text);
}

// The cached privilege objects of a column number (PUBLIC's and the user's).
void dropColumnPrivs(envblock* env, const ddTable* t, int64_t colNo) {
  // 0 stands for PUBLIC. Without an active transaction both entries are 0 and the same key is
  // deleted twice.
  const int64_t auths[2] = {0, env->xactive ? env->xactive->userID : 0};
  for (int64_t auth : auths) {
    // The whole array is the cache key, compared by its size, so the order of user, table, object
    // kind and column number must stay as it is.
    const int64_t key[4] = {auth, t->Obid[0], semColumnObj, colNo};
    caDelete(env, cacheOf(env, t), sizeof key, key, ddPRIV_OBJ);
  }
}

// The table's check constraints whose plans no longer compile after a
// column was renamed or dropped: the check plans are marked (as the
// epilogue marks them) and compiled now.
std::vector<int64_t> uncompilableChecks(envblock* envptr, ddTable* pstTable) {
  std::vector<int64_t> broken;
  int64_t obid[2] = {pstTable->Obid[0], pstTable->Obid[1]};
  // The cached descriptor goes first, so that the compilations below see the column names now in
  // the catalog and not those read before the change.
  dropCachedTable(envptr, obid[0]);
  depMark4Recompile(envptr, obid, depTABLE, depALL);
  ddCheckConstraintsOnTable* checks = ddLookupCheckConstraintsOnTable(envptr, obid);
  if (!checks) return broken;
  excStatus_t st;
  // The outer excTry holds the pin on the constraint list through the whole loop and releases it
  // whether the loop finishes or raises.
  excTry(
      envptr->exceptions, st,
      [&] {
        for (int64_t i = 0; i < checks->NumConstraints; i++) {
          // A plan with no catalog row, or with an empty size or text, is skipped and does not
          // count as broken.
          int64_t plan = checks->aConstraints[i].QepId, size = 0, text = 0;
          if (catRunQuery(envptr, qPlanText, 1, integerT, &plan, 8, 2, integerT, &size, 8, integerT, &text, 8) == 0 ||
              size <= 0 || text <= 0)
            continue;
          excStatus_t inner;
          // A failed compilation is an answer here, not an error: the constraint is noted, its
          // diagnostics are cleared so that they do not mix with the caller's refusal, and
          // clearing peType marks the exception as handled. Running out of memory says nothing
          // about the check, so it is left set and travels on.
          excTry(
              envptr->exceptions, inner, [&] { ddInstQep(envptr, plan); },
              [&](excStatus_t& s) {
                if (s.eType == excMEMORY) return;
                broken.push_back(checks->aConstraints[i].ConstraintId[0]);
                XResInitDiag(envptr);
                s.peType = nullptr;
              },
              excNoHandler);
        }
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, checks, false); });
  return broken;
}

// The text of the quoted run starting at text[i] (its quote doubled
// inside), i left past its closing quote.
std::string quotedRun(const std::string& text, size_t& i) {
  // For the text "A""B" > 0 with i at 0, the doubled quote adds one quote to the run, the result
  // is A"B and i ends at 6, the blank after the closing quote. If the closing quote is missing, i
  // ends one past the text's size, so callers must test i < size and not equality.
  const char q = text[i];
  std::string run;
  for (i++; i < text.size(); i++) {
    if (text[i] != q) {
      run += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == q) {
      run += q;
      i++;
    } else {
      break;
    }
  }
  i++;
  return run;
}

// Whether a check condition's text names the column: an identifier, bare
// (any case) or delimited (exactly), that is not a function's name; string
// and number literals are passed over.
bool conditionNames(const std::string& text, const char* column) {
  const size_t n = text.size();
  size_t i = 0;
  // The casts to unsigned char are needed because the ctype functions are undefined for negative
  // values, which plain char can give for non-ASCII bytes.
  auto identChar = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'; };
  auto digit = [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; };
  // Blanks before the parenthesis are allowed: in LENGTH (NAME) > 3 the word LENGTH is a function
  // and does not count as a column of that name.
  auto called = [&](size_t at) {
    while (at < n && text[at] == ' ') at++;
    return at < n && text[at] == '(';
  };
  while (i < n) {
    const char c = text[i];
    if (c == '\'') {
      // Called only to move i past the literal, so words inside a string are not taken for
      // columns.
      quotedRun(text, i);
    } else if (c == '"') {
      // The order of the operands matters: quotedRun first moves i past the closing quote, and
      // only then can called look at what follows.
      if (quotedRun(text, i) == column && !called(i)) return true;
    } else if (digit(c) || (c == '.' && i + 1 < n && digit(text[i + 1]))) {
      // Takes the whole number, including an exponent, so that the E in 1.5E+3 is not read as a
      // column named E. A sign belongs to the number only directly after e or E; the first
      // character is a digit or a point, so text[i - 1] exists whenever a sign is tested.
      while (i < n && (identChar(text[i]) || text[i] == '.' ||
                       ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
        i++;
    } else if (identChar(c)) {
      const size_t from = i;
      while (i < n && identChar(text[i])) i++;
      // X'..' and similar literals: the quote follows the letter directly.
      if (i < n && text[i] == '\'' && i - from == 1) continue;
      // Bare words are folded before comparing, so price matches the column PRICE, while the
      // delimited "price" above does not. In T.PRICE the qualifier and the column are scanned as
      // separate words, so a qualified column is found too.
      if (upper(text.substr(from, i - from).c_str()) == column && !called(i)) return true;
    } else {
      i++;
    }
  }
  return false;
}

// The table's check constraints other than the column's own (which go with
// it) whose condition names the column.
std::vector<int64_t> checksNaming(envblock* envptr, const ddTable* pstTable, const ddColumn* pstColumn) {
  std::vector<int64_t> found;
  int64_t colNo = pstColumn->TableId[0];
  // The column's own constraints are excluded because ddlAltDropCorvaneCol deletes them with the
  // column; reporting them here would make a restricted drop refuse for no need.
  const std::vector<int64_t> own = intRows(envptr, qConstraintsOfColumn, pstTable->Obid[0], &colNo);
  for (const CheckPlanText& c : checkPlanTexts(envptr, pstTable->Obid)) {
    // Only the text after the marker is the check's condition. Names in the leading part of the
    // statement must not match, and a plan text without the marker is passed over.
    const size_t at = c.text.find(kViolationWhere);
    if (at != std::string::npos && std::find(own.begin(), own.end(), c.consId) == own.end() &&
        conditionNames(c.text.substr(at + strlen(kViolationWhere)), pstColumn->acName))
      found.push_back(c.consId);
  }
  return found;
}

}  // namespace

// Refuses a table's last column, an overlong name and an unknown column before anything is
// changed, then keeps the column pinned while ddlColRestrict and ddlAltDropCorvaneCol use it. The
// final handler releases the pin on success and failure alike.
void ddlAltDropColumn(envblock* envptr, ddTable* pstTable, const char* pszColName, int64_t lDropBehavior) {
  if (pstTable->sColCount <= 1) tableRefusal(envptr, pstTable, SQLSTATE_TOO_FEW_COLUMNS, -169, "too few columns");
  if (strlen(pszColName) > kNameMax) messageRefusal(envptr, SQLSTATE_SYNTAX_OR_ACCESS, -1, -60, "column name too long");
  ddColumn* column = columnNamed(envptr, pstTable, pszColName);
  if (!column)
    columnRefusal(envptr, pstTable, upper(pszColName).c_str(), -1, pstTable->pszName, SQLSTATE_COLUMN_NOT_FOUND, -280,
                  "can't find column to drop");
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        // Every behaviour other than cascade is treated as restrict. The drop itself then skips
        // the removal of dependents, since the test has established that those it looks for are
        // absent.
        if (lDropBehavior != kCascadeBehaviour) ddlColRestrict(envptr, pstTable, column);
        ddlAltDropCorvaneCol(envptr, pstTable, column, lDropBehavior);
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, column, false); });
}

// Raises at the first dependent found and changes nothing, so it has to run before the drop
// begins.
void ddlColRestrict(envblock* envptr, ddTable* pstTable, ddColumn* pstColumn) {
  const int64_t table = pstTable->Obid[0], colNo = pstColumn->TableId[0];
  for (int64_t cons : intRows(envptr, qConstraintsOfColumn, table, &colNo))
    if (countOf(envptr, qConstraintWidth, table, cons) >= 2)
      columnRefusal(envptr, pstTable, pstColumn->acName, -1, nullptr, SQLSTATE_COLUMN_IN_KEY, -28,
                    "this column is part of a key");
  if (countOf(envptr, qFkOnColumn, colNo, table) > 0)
    columnRefusal(envptr, pstTable, pstColumn->acName, -1, nullptr, SQLSTATE_COLUMN_REFERENCED, -397,
                  "Column to be dropped is referenced by a fk constraint");
  // Views and joins are looked up by table alone, so one that never uses this column still blocks
  // the drop.
  if (!intRows(envptr, qViewsOfTable, table).empty())
    tableRefusal(envptr, pstTable, SQLSTATE_TABLE_HAS_VIEW_OR_JOIN, -397, "View is defined on the table");
  if (!intRows(envptr, qJoinsOfTable, table).empty())
    messageRefusal(envptr, SQLSTATE_TABLE_HAS_VIEW_OR_JOIN, -1, -397, "A materialized join is defined on the table");
  if (ddlQueryRoutdeps(envptr, table, 'T') > 0) {
    diagAddCond(envptr, SQLSTATE_TABLE_HAS_ROUTINE, kDiagColumn, table, pstColumn->acName, pstTable->pszSchema, colNo,
                nullptr);
    raise(envptr, -28, "Routine depends on the table");
  }
  // The table's own check plans go with their constraints unless one
  // checks this column.
  if (ddlOtherPlanDepends(envptr, table, colNo)) {
    diagAddCond(envptr, SQLSTATE_TABLE_HAS_PLAN, kDiagColumn, table, pstColumn->acName, pstTable->pszSchema, colNo,
                nullptr);
    raise(envptr, -28, "Stored plan depends on the table");
  }
  // A table check records no columns: one that names the column would never
  // compile again, and every later INSERT would fail on it.
  if (!checksNaming(envptr, pstTable, pstColumn).empty())
    columnRefusal(envptr, pstTable, pstColumn->acName, -1, nullptr, SQLSTATE_COLUMN_IN_CHECK, -397,
                  "Column is used by a check constraint");
}

// Removes dependents first, then the column's constraints, the stored attribute and lastly the
// catalog rows. The lookups go by column number, so they must all be done before the numbers are
// closed up at the end.
void ddlAltDropCorvaneCol(envblock* envptr, ddTable* pstTable, ddColumn* pstColumn, int64_t lDropBehavior) {
  const int64_t table = pstTable->Obid[0], colNo = pstColumn->TableId[0];
  if (lDropBehavior == kCascadeBehaviour) {
    // Each dependent by its own DROP, as DROP TABLE does (their relations
    // go too, which the engine allows only outside the statement unit): a
    // snapshot's viewsem row holds a schema id, which a view's removal would
    // take for a blob id, and it has columns of its own.
    alOutsideStatement(envptr, [&] { ddlDelDepViews(envptr, table); });
    ddlDelDepJoins(envptr, table);
    for (int64_t check : checksNaming(envptr, pstTable, pstColumn)) ddlDelConstraint(envptr, "CK", check);
    // Foreign keys in other constraints that refer to a key containing this column. The enforcing
    // relation is read and removed while the constraint's row still exists.
    for (int64_t fk : intRows(envptr, qFkOnKeyOfColumn, table, &colNo)) {
      removeKey(envptr, enforcedBy(envptr, fk).enforce);
      ddlDelConstraint(envptr, "FK", fk);
    }
  }
  // Runs for both behaviours: even a restricted drop takes the column's single-column keys and own
  // checks with it.
  for (int64_t cons : intRows(envptr, qConstraintsOfColumn, table, &colNo)) {
    // Read before the delete, which removes the row that names the enforcing relation.
    const Enforced e = enforcedBy(envptr, cons);
    ddlDelConstraint(envptr, e.type.c_str(), cons);
    if (e.type != "CK") removeKey(envptr, e.enforce);
  }
  // The engine knows the attribute by lAid, not by the catalog's column number, which changes when
  // earlier columns are dropped.
  alOutsideStatement(envptr, [&] { al_rel_remove(envptr, static_cast<EID>(pstColumn->lAid), REL_REMOVE_ATTRIBUTE); });
  // The record shrinks by the slot of the column's type, and the new total is stored in the
  // catalog: a length of 40 less a slot of 8 is written as 32. The working copy is updated as
  // well, so later actions on it start from the new length.
  pstTable->lRecLength -= expSlotSize(pstColumn->stype);
  int64_t size = pstTable->lRecLength, id = table;
  catRunQuery(envptr, qTupleSize, 2, integerT, &size, 8, integerT, &id, 8);
  // The post-decrement keeps the old last column number in count: with five columns, count is 5
  // and sColCount becomes 4.
  const int64_t count = pstTable->sColCount--;
  // The dropped column's own default and privileges go before the numbers
  // close up, or its neighbour would inherit them.
  int64_t blob = 0, a = table, b = colNo;
  // The blob's id is found through the default's row, so the blob must be deleted before that row
  // is.
  if (catRunQuery(envptr, qDefaultBlob, 2, integerT, &a, 8, integerT, &b, 8, 1, integerT, &blob, 8) != 0 && blob > 0)
    byId(envptr, qBlobDelete, blob);
  byTwo(envptr, qDefaultDelete, table, colNo);
  byTwo(envptr, qColPrivsDelete, table, colNo);
  // The epilogue purges the numbers the table keeps; the dropped one and
  // the old last one are gone from its column list by then.
  dropColumnPrivs(envptr, pstTable, colNo);
  dropColumnPrivs(envptr, pstTable, count);
  byTwo(envptr, qColumnDelete, table, colNo);
  // The deleted number is free by now, so the higher ones can move down: after dropping column 2
  // of 4, column 3 becomes 2 and 4 becomes 3. Columns, defaults, constraint columns and privileges
  // must all be shifted, or their rows would point at the wrong column.
  for (int64_t q : {qColumnsRenumber, qDefaultsRenumber, qConsColsRenumber, qColPrivsRenumber})
    byTwo(envptr, q, table, colNo);
}

void ddlAltDropConstraint(envblock* envptr, ddTable* pstTable, const char* pszConstrName, int64_t lDropBehavior) {
  const std::string name = upper(pszConstrName);
  int64_t table = pstTable->Obid[0], id = 0;
  // Each buffer is one byte longer than the length bound for it and starts zeroed, so the results
  // stay terminated.
  char type[4] = {}, schema[130] = {}, found[130] = {};
  if (catRunQuery(envptr, qConstraintByName, 2, integerT, &table, 8, nameType(name.c_str()), name.c_str(), 4,
                  characterT | 3, type, kName129, schema, kName129, found, integerT, &id, 8) == 0) {
    diagAddCond(envptr, SQLSTATE_NO_SUCH_CONSTRAINT, kDiagConstraint, 0, name.c_str(), pstTable->pszSchema, -1,
                nullptr);
    raise(envptr, -146, "alter table failed - constraint doesn't exist");
  }
  const std::string kind(type, 2);
  // Only primary and unique keys can be the target of foreign keys, so only they need the test for
  // dependents. Restrict refuses if there are any; cascade deletes them before the key they refer
  // to.
  if (kind == "PK" || kind == "UK") {
    if (lDropBehavior != kCascadeBehaviour) {
      if (ddlQueryDependentFKeys(envptr, table, id) == 1) {
        diagAddCond(envptr, SQLSTATE_TABLE_HAS_DEPENDENTS, kDiagConstraint, id, name.c_str(), pstTable->pszSchema, -1,
                    nullptr);
        raise(envptr, -397, "ALTER TABLE DROP CONSTRAINT RESTRICT:dependent objects exist");
      }
    } else {
      ddlDelDepConstraints(envptr, table, id);
    }
  }
  // The enforcing relation must be looked up before ddlDelConstraint deletes the row. Checks are
  // left out, as no key relation enforces them.
  if (kind != "CK") removeKey(envptr, enforcedBy(envptr, id).enforce);
  ddlDelConstraint(envptr, kind.c_str(), id);
}

void ddlAltRenameColumn(envblock* envptr, ddTable* pstTable, const char* pszOldColName, const char* pszNewColName) {
  // Both names are folded, so renaming PRICE to price finds the column itself under the new name
  // and is refused as a duplicate.
  const std::string oldName = upper(pszOldColName), newName = upper(pszNewColName);
  ddColumn* old = columnNamed(envptr, pstTable, oldName.c_str());
  if (!old)
    columnRefusal(envptr, pstTable, oldName.c_str(), -1, nullptr, SQLSTATE_COLUMN_NOT_FOUND, -280,
                  "can't find column for renaming");
  // Only the column's existence matters here, and no handler would release the pin if a later step
  // raised.
  caUnpin(envptr, old, false);
  if (ddColumn* taken = columnNamed(envptr, pstTable, newName.c_str())) {
    // The refusal below does not return, so the pin has to go first.
    caUnpin(envptr, taken, false);
    columnRefusal(envptr, pstTable, newName.c_str(), -1, nullptr, SQLSTATE_DUPLICATE_COLUMNS, -55,
                  "New column name is already in use");
  }
  int64_t table = pstTable->Obid[0];
  catRunQuery(envptr, qColumnRename, 3, nameType(newName.c_str()), newName.c_str(), integerT, &table, 8,
              nameType(oldName.c_str()), oldName.c_str());
  // A check naming the old column could never be compiled again, and every
  // later INSERT would fail on it: one that fails refuses the rename (the
  // request undoes the statement).
  if (!uncompilableChecks(envptr, pstTable).empty()) {
    // What the compile cached under the new name goes with the undone rename.
    dropCachedTable(envptr, table);
    columnRefusal(envptr, pstTable, oldName.c_str(), -1, nullptr, SQLSTATE_COLUMN_IN_CHECK, -397,
                  "Column is used by a check constraint");
  }
}

void ddlAltRenumber(envblock* envptr, ddTable* pstTable) {
  // Tested before the rollback, so a refusal leaves the transaction as it was.
  if (rowCount(envptr, pstTable) == 0)
    messageRefusal(envptr, SQLSTATE_OPERATION_FAILED, -1, -169, "Renumbering not allowed on empty table");
  // The rollback also discards the epilogue's catalog changes.
  alUp().internal_xrollbak(envptr, -1);
  // The list of relations ends with 0.
  const int64_t relations[2] = {pstTable->Obid[0], 0};
  ddUp().xSyncGC(envptr, kRenumberLevel, relations);
}

// Reads the parsed statement from the chunk, resolves the table in the current database, and
// renames it in the catalog, in its check texts and in its dimension copies. Returns 1; failures
// are raised.
int64_t ddlRenameTable(envblock* envptr, memChunkSource* Chunkmgr) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, Chunkmgr, &buffer, &hdr) != 1) {
    setToken(envptr, "Chunk Manager");
    raise(envptr, -213, "Failed To Read a Chunk");
  }
  // The chunk's pointers are relative to rpBase, so the root lies at rpRoot - rpBase within the
  // buffer: with a base of 1000 and a root of 1040 it is 40 bytes in.
  const auto* root = reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
  XASSERT(root[1] != 0);
  // Word 1 of the root is the table node, holding name, schema and database in words 0 to 2; word
  // 2 of the root is the new name.
  const int64_t* tableNode = node(root[1]);
  const auto* written = reinterpret_cast<const char*>(root[2]);
  const char* current = envptr->curdb >= 0 ? x_dbdesc[envptr->curdb].acLocationName : "";
  const auto* db = reinterpret_cast<const char*>(tableNode[2]);
  // A statement that names no database means the current one, so the comparison below passes.
  std::string database = upper(db ? db : current), schema = upper(reinterpret_cast<const char*>(tableNode[1])),
              name = upper(reinterpret_cast<const char*>(tableNode[0]));
  const auto* schemaWritten = reinterpret_cast<const char*>(tableNode[1]);
  if (xstrcmp(database.c_str(), current, XSTR_NOCASE, nullptr) != 0) {
    diagAddCond(envptr, SQLSTATE_OPERATION_FAILED, kDiagTable, 0, name.c_str(), schemaWritten, -1, nullptr);
    raise(envptr, -288, "can't reference remote database");
  }
  ddTable* t = ddLookupTableByName(envptr, database.c_str(), schema.data(), name.data());
  if (!t) {
    diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name.c_str(), schemaWritten, -1, nullptr);
    raise(envptr, -28, "table not found");
  }
  // Declared outside the body so that the final handler can release it when the duplicate test
  // raises.
  ddTable* other = nullptr;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        const int64_t user = envptr->xactive ? envptr->xactive->userID : 0;
        // Either the privilege on the schema or having created the table is enough.
        if (!ddlCheckPrivOnSchema(envptr, t->pszSchema, nullptr) && t->CreatorId != user) {
          diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, kDiagTable, t->Obid[0], t->pszName, t->pszSchema, 0, nullptr);
          raise(envptr, -91, "User doesn't have the privileges for RENAME TABLE ");
        }
        if (isSystem(envptr, t))
          tableRefusal(envptr, t, SQLSTATE_SYSTEM_TABLE_RENAME, -124, "Cannot rename system table");
        if (!intRows(envptr, qViewsOfTable, t->Obid[0]).empty()) {
          diagAddCond(envptr, SQLSTATE_TABLE_HAS_VIEW, kDiagTable, t->Obid[0], name.c_str(), schemaWritten, -1,
                      nullptr);
          raise(envptr, -397, "View is defined on the table");
        }
        std::string newName = upper(written);
        // The new name is looked for in the table's own schema, as a rename does not move the
        // table. Giving a table its present name finds the table itself and is refused.
        other = ddLookupTableByName(envptr, database.c_str(), schema.data(), newName.data());
        if (other) tableRefusal(envptr, other, SQLSTATE_DUPLICATE_TABLE, -56, "duplicate table name");
        if (t->DimCount > 0) {
          // Quoted, inner quotes doubled: the copies run one statement.
          const std::string text = "RENAME TABLE " + xQuote(t->pszSchema, '"') + "." + xQuote(t->pszName, '"') + " " +
                                   xQuote(written, '"');
          ddUp().XApiDimensionCommand(envptr, t->Obid[0], t->DimCount, text.c_str());
        }
        int64_t id = t->Obid[0];
        catRunQuery(envptr, qTableRename, 2, nameType(newName.c_str()), newName.c_str(), integerT, &id, 8);
        // The pinned descriptor still carries the old name after the catalog update, which is what
        // lets the check texts be changed from old to new.
        ddlRenameCheckTexts(envptr, t->Obid, t->pszSchema, t->pszName, newName.c_str());
        if (t->DimCount > 0) catRunQuery(envptr, qDimensionRename, 2, nameType(written), written, integerT, &id, 8);
      },
      excNoHandler,
      [&](excStatus_t& s) {
        if (other) caUnpin(envptr, other, false);
        // The ids are copied and the system test is made while t is pinned, because t must not be
        // read after caUnpin.
        const int64_t key[2] = {t->Obid[0], t->Obid[1]};
        const bool system = isSystem(envptr, t);
        caUnpin(envptr, t, false);
        // A null peType means the body ended without raising. Only then is the cached descriptor,
        // which still has the old name, thrown out; after a failure the name is unchanged.
        if (!s.peType) {
          if (system)
            ddEradicateTableInfo(envptr, key, x_DDCache);
          else
            ddEradicateTableInfo(envptr, key);
        }
      });
  return 1;
}
