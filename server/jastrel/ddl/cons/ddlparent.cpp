// The key a foreign key references: found by its columns or as the parent's
// primary key, then the rights on it, its width and its enabled state.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/cons/ddlconsutil.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kNameMax = 128;
// Object kinds handed to diagAddCond: parentError reports against the parent table, while the
// column kind goes with a column number as well.
constexpr int64_t kDiagColumn = 1, kDiagTable = 10;
constexpr int64_t kConsColNames = 1200, kConsColCount = 1300, kConsByTableName = 1466, kPrimaryOfTable = 1470,
                  kKeysOnColumn = 1515, kConsEnabled = 1522;
// The length sits in the type's low part; 128 leaves the last byte of textRows' 129-byte buffer
// for the terminator.
constexpr WdbDataType kNameOut = varcharT | 128;

// Upper case, trailing blanks removed.
std::string upper(const char* s) {
  // A null name becomes an empty string instead of undefined behaviour in the std::string
  // constructor.
  std::string out(s ? s : "");
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Going through unsigned char keeps bytes above 127 from reaching xtoupper as negative values.
  for (char& c : out) c = static_cast<char>(xtoupper(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(const char* s) {
  std::string out(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Does not return, so callers use what they looked up without a further branch after it.
[[noreturn]] void parentError(envblock* env, const ddlForeignDesc* fk, const char* sqlstate, int64_t code,
                              const char* text) {
  diagAddCond(env, sqlstate, kDiagTable, fk->ptabid, fk->pszPtableName, fk->pszPSchemaName, -1, nullptr);
  excRaiseError(env, code, text);
}

// Every row of a one-column text query over one integer input (or two).
std::vector<std::string> textRows(envblock* env, int64_t queryId, int64_t a, const int64_t* b = nullptr) {
  std::vector<std::string> rows;
  char out[129] = {};
  // The presence of b selects the two-input form of the query; the output side is the same in
  // both.
  QUERYH q = b ? catRunQueryMultRows(env, queryId, 2, integerT, &a, 8, integerT, b, 8, 1, kNameOut, out)
               : catRunQueryMultRows(env, queryId, 1, integerT, &a, 8, 1, kNameOut, out);
  // A null handle is treated as no rows, so callers see an empty list rather than an error.
  if (!q) return rows;
  while (catGetNextRow(env, q)) {
    rows.push_back(trimmed(out));
    // Cleared between rows so that a short name cannot keep the tail of a longer one fetched
    // before it.
    memset(out, 0, sizeof out);
  }
  return rows;
}

}  // namespace

// Leaves the key's id in fk->PConstrId or raises. The cheap lookup comes first, then the rights,
// the width and the enabled state, which all work from that id.
void ddlCheckParentConstraint(envblock* envptr, ddlForeignDesc* pstFkeyDesc) {
  ddlForeignDesc* fk = pstFkeyDesc;
  const int64_t loc = ddlCurrentLocation(envptr);
  const int64_t parent[2] = {fk->ptabid, loc};
  int64_t tableId = fk->ptabid;
  // Zero means no key matched yet; the test after the loop relies on it.
  fk->PConstrId = 0;
  if (fk->pstUKey) {
    char first[kNameMax + 1];
    snprintf(first, sizeof first, "%s", fk->pstUKey->pszColName);
    // A matching key must contain the first named column, so looking up that one column narrows
    // the candidates to the keys on it.
    ddColumn* c = ddLookupColumnByName(envptr, parent, first);
    if (!c) parentError(envptr, fk, SQLSTATE_NO_PARENT_CONSTRAINT, -218, "parent constraint not found");
    // Copied out before the unpin, after which c must not be read.
    int64_t colNo = c->TableId[0];
    caUnpin(envptr, c, false);
    std::vector<std::string> wanted;
    for (const ddlColName* r = fk->pstUKey; r; r = r->next) wanted.push_back(upper(r->pszColName));
    for (const std::string& keyName : textRows(envptr, kKeysOnColumn, tableId, &colNo)) {
      int64_t id = 0;
      // The name's length travels in the type, so "PK_A" goes in as characterT | 4.
      if (catRunQuery(envptr, kConsByTableName, 2, static_cast<unsigned>(integerT), &tableId, 8,
                      static_cast<unsigned>(characterT | static_cast<WdbDataType>(keyName.size())), keyName.c_str(), 1,
                      static_cast<unsigned>(integerT), &id, 8) == 0)
        parentError(envptr, fk, SQLSTATE_NO_PARENT_CONSTRAINT, -218, "parent constraint not found");
      // The order is ddlGetReferencedKey's to check: here the same columns.
      const std::vector<std::string> cols = textRows(envptr, kConsColNames, id);
      // Equal counts and every wanted column found, whatever the order: (b, a) matches a key on A,
      // B here, and ddlGetReferencedKey then refuses it.
      bool match = cols.size() == wanted.size();
      for (size_t i = 0; i < wanted.size() && match; i++) {
        bool in = false;
        for (const std::string& k : cols) in = in || upper(k.c_str()) == wanted[i];
        match = in;
      }
      if (match) {
        fk->PConstrId = id;
        break;
      }
    }
    if (fk->PConstrId == 0) parentError(envptr, fk, SQLSTATE_NO_PARENT_CONSTRAINT, -218, "parent constraint not found");
  } else {
    int64_t id = 0;
    // With no columns named, the reference means the parent's primary key.
    if (catRunQuery(envptr, kPrimaryOfTable, 1, static_cast<unsigned>(integerT), &tableId, 8, 1,
                    static_cast<unsigned>(integerT), &id, 8) == 0)
      parentError(envptr, fk, SQLSTATE_NO_PARENT_CONSTRAINT, -218, "parent table doesn't have primary key");
    fk->PConstrId = id;
  }
  // REFERENCES on the whole table is enough; without it the user needs the right on every column
  // of the key.
  if (!semFindPriv(envptr, ddPRIV_REFERENCES, semTableObj, tableId, 0)) {
    ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(envptr, parent);
    excStatus_t st;
    // The checks that can raise run inside excTry because the key list is pinned; the last lambda
    // gives the pin back.
    excTry(
        envptr->exceptions, st,
        [&] {
          ddUniqConstraint* key = nullptr;
          // A null list skips the loop and ends in the same error as a list without the key.
          for (int64_t i = 0; keys && i < keys->sNumConstraints && !key; i++)
            if (keys->astConstraints[i]->ConstraintId[0] == fk->PConstrId) key = keys->astConstraints[i];
          if (!key) parentError(envptr, fk, SQLSTATE_NO_PARENT_CONSTRAINT, -218, "parent constraint not found");
          for (int64_t i = 0; i < key->sNumKeyCols; i++) {
            const int64_t colNo = key->aKeyColIds()[i];
            if (!semFindPriv(envptr, ddPRIV_COL_REFERENCES, semColumnObj, tableId, colNo)) {
              diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, kDiagColumn, tableId, nullptr, nullptr, colNo, nullptr);
              excRaiseError(envptr, -91, "privilege not found");
            }
          }
        },
        excNoHandler, [&](excStatus_t&) {
          if (keys) ddUnpinUniqConstraints(envptr, keys);
        });
  }
  int64_t cons = fk->PConstrId, count = 0;
  catRunQuery(envptr, kConsColCount, 1, static_cast<unsigned>(integerT), &cons, 8, 1, static_cast<unsigned>(integerT),
              &count, 8);
  // Compares the referencing side: FOREIGN KEY (a, b) against a one-column key gives count 1 and
  // shNkeys 2, so -187.
  if (count != fk->shNkeys) parentError(envptr, fk, SQLSTATE_KEY_WIDTHS_DIFFER, -187, "number of keys doesn't match");
  char enabled[2] = {};
  // A constraint without a row is refused just like a disabled one.
  if (catRunQuery(envptr, kConsEnabled, 1, static_cast<unsigned>(integerT), &cons, 8, 1,
                  static_cast<unsigned>(characterT | 1), enabled) == 0 ||
      enabled[0] != 'Y')
    parentError(envptr, fk, SQLSTATE_REFERENCED_KEY_DISABLED, -218, "parent table doesn't have primary key");
}

// Needs PConstrId set beforehand. It changes nothing and only compares names position by position;
// without a column list there is nothing to compare.
void ddlGetReferencedKey(envblock* envptr, ddlTabDesc* /*pstTabDesc*/, ddlForeignDesc* pstFkeyDesc,
                         ddTable* /*pstTable*/) {
  ddlForeignDesc* fk = pstFkeyDesc;
  const std::vector<std::string> cols = textRows(envptr, kConsColNames, fk->PConstrId);
  size_t i = 0;
  for (const ddlColName* r = fk->pstUKey; r; r = r->next, i++) {
    const std::string name = upper(r->pszColName);
    if (i >= cols.size() || upper(cols[i].c_str()) != name) {
      // The reported position counts from 1: (B, A) against a key on A, B fails at i = 0 and
      // reports 1.
      diagAddCond(envptr, SQLSTATE_NOT_THE_PRIMARY_KEY, kDiagColumn, fk->ptabid, name.c_str(), fk->pszPSchemaName,
                  static_cast<int64_t>(i) + 1, nullptr);
      excRaiseError(envptr, -187, "referenced col doesn't match col in the pk");
    }
  }
}
