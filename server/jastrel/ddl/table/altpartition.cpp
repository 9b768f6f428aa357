// ALTER TABLE on a partition view: the alteration applied to every partition
// table (remote ones on their servers first), the view dropped and made
// again, the users' default partitions moved to it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

// Ids of stored catalog queries; the arguments bound at a call must match the number, order and
// types that its query expects.
constexpr int64_t qUsersOnView = 285, qMoveDefaultPartition = 327, qConnectionName = 506, qPartitionType = 5585,
                  qPartitionTableCount = 5590, qPartitionTables = 5596, qKeyCount = 5598, qKeyColumns = 5599;
// The first two count characters without the terminator, so their buffers are declared one longer;
// kRemoteErrorMax is a whole buffer, terminator included.
constexpr int64_t kValueMax = 4056, kConditionTextMax = 255, kRemoteErrorMax = 1024;
// The length is or-ed into the type word, which makes this a varchar of at most 128 characters.
constexpr WdbDataType kNameOut = varcharT | 128;

// One partition table (partition_alter_info).
struct PartitionTable {
  int64_t TableId = 0;
  std::string acName, acSchema;
  int64_t ConnId = -1;  // -1: a local table
  // Set for a remote table only. The statement sent to the other server names the table by these,
  // the local statements by acSchema and acName.
  std::string ConnName, acRmtName, acRmtSchema;
  // Filled by rmtConnect before the first alteration; a local table leaves it as initialised.
  EngApiCA stCA{};
};

std::string trimmed(const char* s, size_t max) {
  // The scan stops at max, so a buffer filled to its end without a terminator is not read past.
  std::string out(s, strnlen(s, max));
  // "AB  " has its last non-blank at 1 and is cut from 2. For an all-blank text the search gives
  // npos, and npos + 1 wraps to 0, so the whole text goes.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

int64_t countOf(envblock* env, int64_t query, int64_t id) {
  // Stays 0 when the query gives no row, so the callers need no separate test for that.
  int64_t n = 0;
  catRunQuery(env, query, 1, integerT, &id, 8, 1, integerT, &n, 8);
  return n;
}

// Traced, then run as the system outside the statement unit (the engine
// removes there only what the statement made, and the view and tables are
// older); a negative result fails with text.
void runTraced(envblock* env, const std::string& sql, const char* failure) {
  // The statement may carry secrets in its text, so the trace gets the masked form while the real
  // one is executed.
  if (XTraced(1)) XTracePrintf(env, "    %s\n", prsMaskSecrets(sql.c_str()).c_str());
  int64_t rc = 0;
  alOutsideStatement(env, [&] { rc = SysExec(env, sql.c_str()); });
  if (rc < 0) raise(env, -169, failure);
}

[[noreturn]] void noRight(envblock* env, int64_t id, const char* name, const char* schema) {
  // The condition naming the object is recorded before the raise, because raise does not come
  // back.
  diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, kDiagTable, id, name, schema, 0, nullptr);
  raise(env, -91, "User doesn't have the privileges for ALTER TABLE ");
}

// The key list: the view's column names by key number, ", " between.
std::string keyList(envblock* env, const ddTable* view, int64_t partition, int64_t count) {
  std::vector<int64_t> numbers;
  int64_t colNo = 0, id = partition;
  QUERYH q = catRunQueryMultRows(env, qKeyColumns, 1, integerT, &id, 8, 1, integerT, &colNo, 8);
  while (q && catGetNextRow(env, q)) numbers.push_back(colNo);
  // May be null. Then the first key number finds no column and fails below, or, with no numbers at
  // all, the count check at the end decides.
  ddColumnsOfTable* columns = ddLookupColumnsOfTable(env, view->Obid);
  std::string list;
  for (int64_t n : numbers) {
    const ddColumn* column = nullptr;
    // TableId[0] of a column descriptor is compared as its column number. The lookup goes by
    // number, so the key order of the numbers is kept in the list whatever the order of the
    // columns.
    for (int64_t i = 0; columns && i < columns->sColCount; i++)
      if (columns->apstColumn[i]->TableId[0] == n) column = columns->apstColumn[i];
    if (!column) {
      // The failure leaves the function for good, so the pinned descriptor has to be given back
      // first.
      if (columns) caUnpin(env, columns, false);
      excAssertFail("pColumn", "ddl/altable", __LINE__);
    }
    if (!list.empty()) list += ", ";
    list += columnInText(column->acName);
  }
  if (columns) caUnpin(env, columns, false);
  // The count came from a separate query; a difference means the catalog rows disagree, and a view
  // made from a partial key list would partition differently.
  if (static_cast<int64_t>(numbers.size()) != count) excAssertFail("i == KCount", "ddl/altable", __LINE__);
  return list;
}

// The partition tables in sequence with the partition list text; every
// local one checked for the right its own ALTER TABLE asks.
std::vector<PartitionTable> partitionTables(envblock* env, int64_t partition, int64_t count, std::string* list) {
  struct Row {
    int64_t id;
    std::string value;
  };
  // The rows are read to the end before the loop below starts its own lookups, so no catalog work
  // runs inside the open query.
  std::vector<Row> rows;
  {
    int64_t tableId = 0, id = partition;
    char value[kValueMax + 1] = {};
    QUERYH q = catRunQueryMultRows(env, qPartitionTables, 1, integerT, &id, 8, 2, integerT, &tableId, 8,
                                   varcharT | kValueMax, value);
    while (q && catGetNextRow(env, q)) {
      rows.push_back({tableId, trimmed(value, kValueMax)});
      // Cleared between rows so that a shorter value cannot keep the tail of a longer one before
      // it.
      memset(value, 0, sizeof value);
    }
  }
  const int64_t user = env->xactive ? env->xactive->userID : 0;
  std::vector<PartitionTable> tables;
  for (const Row& r : rows) {
    // Descriptors are looked up by the pair of object id and location.
    const int64_t key[2] = {r.id, currentLocation(env)};
    ddTable* t = ddLookupTableById(env, key);
    if (!t) excAssertFail("pTable", "ddl/altable", __LINE__);
    PartitionTable p;
    p.TableId = r.id;
    // Names are copied into the record because the descriptor may not be used after caUnpin.
    p.acName = t->pszName;
    p.acSchema = t->pszSchema;
    const bool remote = t->cType == ddTABLE_REMOTE;
    // Evaluated while the descriptor is still pinned; the refusal itself waits until after the
    // unpin, so that it leaves no pin behind.
    const bool mayAlter = remote || t->CreatorId == user || ddlCheckPrivOnSchema(env, t->pszSchema, nullptr);
    caUnpin(env, t, false);
    if (!mayAlter) noRight(env, p.TableId, p.acName.c_str(), p.acSchema.c_str());
    if (remote) {
      ddRemote* rd = ddLookupRemoteById(env, key);
      if (!rd) excAssertFail("pRemote", "ddl/altable", __LINE__);
      p.ConnId = rd->ConnId;
      p.acRmtSchema = rd->pszRemoteSchema ? rd->pszRemoteSchema : "";
      p.acRmtName = rd->pszRemoteName ? rd->pszRemoteName : "";
      caUnpin(env, rd, false);
      char name[kNameMax + 1] = {};
      int64_t conn = p.ConnId;
      catRunQuery(env, qConnectionName, 1, integerT, &conn, 8, 1, kNameOut, name);
      p.ConnName = trimmed(name, kNameMax);
    }
    *list += " PARTITION " + quotedName(p.acSchema.c_str(), p.acName.c_str());
    // A table without a stored bound is listed by its name alone.
    if (!r.value.empty()) *list += " VALUES LESS THAN " + quotedLiteral(r.value.c_str());
    tables.push_back(std::move(p));
  }
  // As with the key list, a short or long result stops the statement here, before anything is
  // altered.
  if (static_cast<int64_t>(tables.size()) != count) excAssertFail("i == PCount", "ddl/altable", __LINE__);
  return tables;
}

// A failed alteration: the first condition's text as the one 40001
// condition, the transaction rolled back.
void leaveFailed(envblock* env) {
  // The condition belongs to the diagnostics area that is reset below, so its text is copied out
  // first, cut to 255 characters.
  const diagCond* first = diagFirstCondition(env);
  char text[kConditionTextMax + 1];
  snprintf(text, sizeof text, "%s",
           first && first->pszMessageText ? first->pszMessageText : "Missing diagnostic condition information.");
  XResInitDiag(env);
  diagAddCond(env, SQLSTATE_ROLLED_BACK, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
  alUp().internal_xrollbak(env, -1);
}

}  // namespace

// All checks, catalog reads and connections come before the protected block, so a failure there
// has nothing to undo. pstTable is read again after the view was dropped, so the caller must keep
// it valid for the whole call.
int64_t ddlAlterPartition(envblock* envptr, ddTable* pstTable, int64_t PartnId, int64_t Offset, const char* pszQuery) {
  userctrl* user = envptr->xactive;
  const int64_t userId = user ? user->userID : 0;
  // Either right is enough: the privilege on the schema or having created the view.
  if (!ddlCheckPrivOnSchema(envptr, pstTable->pszSchema, nullptr) && pstTable->CreatorId != userId)
    noRight(envptr, pstTable->Obid[0], pstTable->pszName, pstTable->pszSchema);
  const int64_t viewId = pstTable->Obid[0];
  const bool moveUsers = countOf(envptr, qUsersOnView, viewId) > 0;
  const int64_t count = countOf(envptr, qPartitionTableCount, PartnId);
  if (count < 1) return 1;
  if (XTraced(1)) XTracePrintf(envptr, "Alter Partition Table\n");

  // Two characters are fetched into three, so the text stays terminated.
  char type[3] = {};
  {
    int64_t id = PartnId;
    catRunQuery(envptr, qPartitionType, 1, integerT, &id, 8, 1, characterT | 2, type);
  }
  const int64_t keys = countOf(envptr, qKeyCount, PartnId);
  const std::string keyNames = keys > 0 ? keyList(envptr, pstTable, PartnId, keys) : std::string();
  std::string list;
  std::vector<PartitionTable> tables = partitionTables(envptr, PartnId, count, &list);
  for (PartitionTable& p : tables)
    if (p.ConnId != -1) ddUp().rmtConnect(envptr, &p.stCA, p.ConnId);

  const size_t length = strlen(pszQuery);
  // Offset is held within the text: a negative one counts as 0, and 20 in a query of 12 characters
  // gives an empty alteration. The same text is appended to each table's ALTER TABLE.
  const std::string alteration = pszQuery + std::min(length, static_cast<size_t>(Offset > 0 ? Offset : 0));
  const std::string view = quotedName(pstTable->pszSchema, pstTable->pszName);
  const int64_t savedView = user ? user->PartnView : 0;
  // Stays true until the last step has succeeded, so that the final block can tell a failure at
  // any step from success.
  bool undo = true;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        for (PartitionTable& p : tables) {
          if (p.ConnId == -1) continue;
          const std::string sql =
              "ALTER TABLE " + quotedName(p.acRmtSchema.c_str(), p.acRmtName.c_str()) + " " + alteration;
          if (XTraced(1)) XTracePrintf(envptr, "    %s\n", prsMaskSecrets(sql.c_str()).c_str());
          const int64_t rc = ddUp().EngApiCommand(&p.stCA, sql.c_str());
          if (rc < 0) {
            char error[kRemoteErrorMax] = {};
            x_dgeterr(&p.stCA, rc, error);
            // The text is closed by hand, as the message may fill the buffer.
            error[kRemoteErrorMax - 1] = '\0';
            diagAddCond(envptr, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, error);
            raise(envptr, -355, error);
          }
        }
        // The users' default is set to 0 before the drop, since the id of the old view will no
        // longer name anything.
        if (moveUsers) {
          int64_t to = 0, from = viewId;
          catRunQuery(envptr, qMoveDefaultPartition, 2, integerT, &to, 8, integerT, &from, 8);
        }
        // The view goes before its local tables are touched and comes back once they have their
        // new shape.
        runTraced(envptr, "DROP VIEW " + view, "Drop failure");
        for (const PartitionTable& p : tables) {
          const std::string table = quotedName(p.acSchema.c_str(), p.acName.c_str());
          if (p.ConnId == -1) {
            runTraced(envptr, "ALTER TABLE " + table + " " + alteration, "Alter local failure");
            continue;
          }
          // The local entry of a remote table is made anew without a column list, so it takes its
          // shape from the remote table, which the first loop has already altered.
          runTraced(envptr, "DROP TABLE " + table, "Drop remote failure");
          runTraced(envptr,
                    "CREATE TABLE " + table + " WITH CONNECTION " + xQuote(p.ConnName, '"') + " FOR " +
                        quotedName(p.acRmtSchema.c_str(), p.acRmtName.c_str()),
                    "Create remote failure");
        }
        // RA is range and RR is round robin; any other type is made again as hash.
        const char* clause = type[0] == 'R' && type[1] == 'A'   ? "RANGE ("
                             : type[0] == 'R' && type[1] == 'R' ? "ROUND ROBIN ("
                                                                : "HASH (";
        std::string create = "CREATE VIEW " + view + " PARTITION BY " + clause;
        // With keys the text reads RANGE (keys) ( PARTITION ...). Without them the parenthesis
        // opened by the clause holds the partition list itself, as in ROUND ROBIN ( PARTITION
        // ...). The closing one below serves both.
        if (keys > 0) create += keyNames + ") (";
        create += list + ")";
        runTraced(envptr, create, "Create view partition failure");
        if (moveUsers || savedView == viewId) {
          // Copied because the lookup takes writable character pointers.
          std::string schema = pstTable->pszSchema, name = pstTable->pszName;
          ddTable* made = ddLookupTableByName(envptr, nullptr, schema.data(), name.data());
          if (!made) excAssertFail("pTable", "ddl/altable", __LINE__);
          // The view made again is looked up by name, as its id cannot be assumed to be the old
          // one.
          int64_t newId = made->Obid[0], none = 0;
          caUnpin(envptr, made, false);
          if (moveUsers) catRunQuery(envptr, qMoveDefaultPartition, 2, integerT, &newId, 8, integerT, &none, 8);
          // A session working in the old view is carried over; one with another default or none
          // keeps what it had.
          if (savedView == viewId && user) {
            if (XTraced(1)) XTracePrintf(envptr, "Re-entering MPP Mode\n");
            user->PartnView = newId;
            if (XTraced(1)) XTracePrintf(envptr, "Default Partition View: %ld\n", static_cast<long>(newId));
          }
        }
        undo = false;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (!undo) return;
        // Runs before the session's view is put back, and replaces the conditions of the failed
        // step with the single rollback condition.
        leaveFailed(envptr);
        if (user) user->PartnView = savedView;
      });
  return 1;
}
