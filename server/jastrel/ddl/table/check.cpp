// Check constraints: descriptors from CHECK nodes, and once the table exists
// their violation plans, constraint rows and condition texts.
#include <algorithm>
#include <cstring>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

// Ids of stored catalog queries for the condition text rows, the constraint's columns, a plan's
// text blob and the removal of a blob.
constexpr int64_t kCheckText = 610, kConstraintColumn = 1250, kPlanText = 3440, kBlobDelete = 400;
constexpr size_t kTextLine = 80;
// Includes the terminator: a query of 32767 characters is the longest accepted.
constexpr size_t kQueryMax = 32768;

struct SubqueryFind {
  int64_t base = 0;  // the walker's based links start from address 0
  bool found = false;
};

// Called by the walker for each node. One hit settles the question, so the walk is stopped there.
semWalkDir_t findSubquery(char*, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* f = static_cast<SubqueryFind*>(pInfo);
  if (eType == nested_query || eType == exists_predicate || eType == basic_subquery_predicate ||
      eType == scalar_subquery)
    f->found = true;
  return f->found ? semStopTraversal : semContinue;
}

bool holdsSubquery(envblock* env, const int64_t* tree) {
  // A constraint without an expression tree holds no subquery.
  if (!tree) return false;
  SubqueryFind f;
  // The walker takes writable pointers, hence the casts; findSubquery itself changes only its own
  // record.
  semWalkTree(env, reinterpret_cast<char*>(const_cast<int64_t*>(tree)), semBOOLEANOP, findSubquery, &f, semPreOrder,
              semBasedPtr, nullptr);
  return f.found;
}

int64_t currentUser(envblock* env) { return env->xactive ? env->xactive->userID : 0; }

// The query counting the rows that violate the condition. The names are
// quoted: a table whose name needs delimiting must count its own rows.
std::string countFrom(const char* schema, const char* table) {
  return "select count(*) from " + xQuote(schema, '"') + "." + xQuote(table, '"');
}

std::string violationQuery(envblock* env, const ddlTabDesc* t, const char* cond) {
  // kViolationWhere ends inside an open parenthesis, which the last character closes, so an OR in
  // the condition cannot escape it.
  std::string q = countFrom(t->pszSchemaName, t->pszTableName) + kViolationWhere + cond + ")";
  if (q.size() >= kQueryMax) {
    setToken(env, "check condition too long");
    tableError(env, t, SQLSTATE_SYNTAX_OR_ACCESS, -279, "check condition too long");
  }
  return q;
}

}  // namespace

// Turns one CHECK node into a descriptor at the head of the table's list, writing nothing to the
// catalog. The node holds the name in slot 2, the expression tree in 3 and the condition's place
// in pszQuery in 4 and 5.
void ddlBldCondition(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc,
                     const char* pszQuery) {
  const auto* given = reinterpret_cast<const char*>(rpConst[2]);
  if (given && strlen(given) > static_cast<size_t>(kNameMax)) {
    setToken(envptr, "constraint name too long");
    tableError(envptr, pstTabDesc, SQLSTATE_SYNTAX_OR_ACCESS, -279, "constraint name too long");
  }
  const auto* tree = reinterpret_cast<const int64_t*>(rpConst[3]);
  if (holdsSubquery(envptr, tree))
    tableError(envptr, pstTabDesc, SQLSTATE_NOT_SUPPORTED, -64, "subqueries are not allowed in check conditions");
  auto* c = heapArray<ddlCheckDesc>(envptr, 1);
  // An unnamed constraint gets a generated name.
  c->pszCheckName = given ? heapCopy(envptr, given, kNameMax) : ddlGetConstraint(envptr, "CK");
  c->pcExpr = reinterpret_cast<char*>(rpConst[3]);
  // A half-open range, clipped to the query: 40 to 52 is 12 characters, but only 10 if the query
  // is 50 long. A negative, empty or outlying range leaves n at 0 and stores an empty condition.
  const int64_t from = rpConst[4], to = rpConst[5];
  const size_t textLength = pszQuery ? strlen(pszQuery) : 0;
  size_t n = 0;
  if (from >= 0 && to > from && static_cast<size_t>(from) < textLength)
    n = std::min(static_cast<size_t>(to - from), textLength - static_cast<size_t>(from));
  const char* start = pszQuery ? pszQuery + (n ? from : 0) : "";
  while (n > 0 && start[n - 1] == ' ') n--;
  c->pszChkCond = heapCopy(envptr, start, n);
  c->shSize = static_cast<int64_t>(n);
  if (pstColDesc) {
    c->bColumn = true;
    c->shNcols = 1;
    c->pstColName = heapArray<ddlColName>(envptr, 1);
    // The name is shared with the column descriptor and not copied, so that descriptor must live
    // as long as this one.
    c->pstColName->pszColName = pstColDesc->pszColName;
    c->pstColName->shColid = pstColDesc->shColid;
  }
  // Refused while nothing is written yet.
  if (pstTabDesc->pszSchemaName && pstTabDesc->pszTableName) violationQuery(envptr, pstTabDesc, c->pszChkCond);
  // Added in front, so ddlCheckCondition later handles the constraints in the reverse of the order
  // they were built in.
  c->next = pstTabDesc->pstChkDesc;
  pstTabDesc->pstChkDesc = c;
}

void ddlStoreCheckText(envblock* envptr, const char* pszCheckCond, int64_t ConstraintId) {
  const size_t length = strlen(pszCheckCond);
  int64_t line = 1;
  for (size_t at = 0; at < length; at += kTextLine, line++) {
    const size_t n = std::min(kTextLine, length - at);
    char piece[kTextLine + 1];
    memcpy(piece, pszCheckCond + at, n);
    piece[n] = '\0';
    // The exact length of the piece goes into the type word, so blanks at a cut are bound with it.
    catRunQuery(envptr, kCheckText, 3, integerT, &ConstraintId, 8, integerT, &line, 8,
                varcharT | static_cast<WdbDataType>(n), piece);
  }
}

// Gathers owned copies, so the callers can change plans and blobs after the cached constraint list
// has been given back.
std::vector<CheckPlanText> ddltab::checkPlanTexts(envblock* env, const int64_t* TableId) {
  std::vector<CheckPlanText> out;
  ddCheckConstraintsOnTable* checks = ddLookupCheckConstraintsOnTable(env, TableId);
  if (!checks) return out;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (int64_t i = 0; i < checks->NumConstraints; i++) {
          int64_t plan = checks->aConstraints[i].QepId, size = 0, blob = 0;
          // A constraint whose plan has no stored text is left out of the result, not reported.
          if (catRunQuery(env, kPlanText, 1, integerT, &plan, 8, 2, integerT, &size, 8, integerT, &blob, 8) == 0 ||
              size <= 0 || blob <= 0)
            continue;
          char* stored = blobFetch(env, blob, size);
          // The stored size may count a terminator, so the text is taken up to the first zero
          // byte.
          std::string text(stored, strnlen(stored, static_cast<size_t>(size)));
          blobRelease(env, stored);
          out.push_back({checks->aConstraints[i].ConstraintId[0], plan, blob, std::move(text)});
        }
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(env, checks, false); });
  return out;
}

// Rewrites the table name at the head of each stored violation query. It relies on countFrom
// giving the same text as when the plan was made.
void ddlRenameCheckTexts(envblock* envptr, const int64_t* TableId, const char* pszSchema, const char* pszOldName,
                         const char* pszNewName) {
  const std::string from = countFrom(pszSchema, pszOldName), to = countFrom(pszSchema, pszNewName);
  for (CheckPlanText& c : checkPlanTexts(envptr, TableId)) {
    // The closing quote is part of the prefix, so renaming A does not touch a query on AB. A text
    // that starts otherwise is left as it is.
    if (c.text.compare(0, from.size(), from) != 0) continue;
    const std::string text = to + c.text.substr(from.size());
    // The length includes the terminator. The new text is written under the same plan id first,
    // and only then is the old blob, known from the collected record, deleted.
    depWriteFile(envptr, text.c_str(), static_cast<int64_t>(text.size()) + 1, c.plan);
    catRunQuery(envptr, kBlobDelete, 1, integerT, &c.blob, 8);
  }
}

// Needs the table in the catalog with its ids set, because the compiled query reads from it. The
// plan is made before the constraint row, which records the plan's id.
qepCheckDesc* ddlProcessCheckCondition(envblock* envptr, ddlCheckDesc* pstCheckDesc, ddlTabDesc* pstTabDesc) {
  const std::string query =
      violationQuery(envptr, pstTabDesc, pstCheckDesc->pszChkCond ? pstCheckDesc->pszChkCond : "");
  int64_t consId = utlCorObid(envptr, "CONSTRAINTID", "SYSTEM");
  const int64_t plan = ddUp().apiCompileQep(envptr, query.c_str());
  ddlInsertConstraints(envptr, pstCheckDesc->pszCheckName, "CK", consId, pstTabDesc->SchemaId,
                       pstTabDesc->pszTableName, pstTabDesc->TableId, currentUser(envptr), plan);
  int64_t tableId = pstTabDesc->TableId;
  // Only columns named in the descriptor get a row; ddlBldCondition names one when the check
  // belongs to a column.
  for (ddlColName* c = pstCheckDesc->pstColName; c; c = c->next) {
    int64_t colNo = c->shColid;
    catRunQuery(envptr, kConstraintColumn, 3, integerT, &consId, 8, integerT, &tableId, 8, integerT, &colNo, 8);
  }
  ddlStoreCheckText(envptr, pstCheckDesc->pszChkCond ? pstCheckDesc->pszChkCond : "", consId);
  auto* out = heapArray<qepCheckDesc>(envptr, 1);
  out->CheckId[0] = consId;
  out->CheckId[1] = currentLocation(envptr);
  out->QepId = plan;
  return out;
}

// Run after the table's catalog rows are written. The result hangs on each descriptor for the
// later steps of the statement.
void ddlCheckCondition(envblock* envptr, ddlTabDesc* pstTabDesc) {
  for (ddlCheckDesc* c = pstTabDesc->pstChkDesc; c; c = c->next)
    c->pstCheck = ddlProcessCheckCondition(envptr, c, pstTabDesc);
}
