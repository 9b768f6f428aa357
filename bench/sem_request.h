// The analysis benchmarks' request: the short statements they time and the
// two tables T and U of the dictionary fake, in schema SALES of MAINDB.
#pragma once

#include <cstdio>
#include <string>

#include "bench/prs_request.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/dd/testing/ddfakecat.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/testing/standin.h"

// Supplies the statements and a ready request whose dictionary fake already holds the tables they
// name. A benchmark derives from the request and adds its own tables in its constructor, which
// runs after this one, under table numbers other than 10 and 11. Setup goes through global state,
// so requests must not overlap in lifetime.
inline const char* const kSemBenchStatements[] = {
    "select a from t",
    "select a, b, c from t where a = 1",
    "select t.a, u.b from t join u on t.id = u.id where t.c > 10",
    "select a, count(*) from t group by a order by a",
    "select a, sum(b) from t where c between 1 and 10 group by a having sum(b) > 5 order by 2 desc",
    "select t.a from t left outer join u on t.a = u.a where u.b is null",
    "select a from t where b in (1, 2, 3) and d like 'x%'",
    "select a from t where exists (select b from u where u.b = t.a)",
    "select a + b * 2, d || 'x' from t order by a",
    "select distinct a from t where a <> 0 or d = 'abc'",
    "insert into t values (1, 2, 2.5, 'a', 3)",
    "insert into t (a, d) values (2, 'b')",
    "insert into t (a, d, c) values (3, 'c', null)",
    "update t set a = 1 where b = 2",
    "update t set a = a + 1, d = 'x' where c > 3",
    "delete from t where a = 1",
    "delete from t where b < 10 and d = 'z'",
    "select a, b from t where a > 5 order by b",
};
// SQLite's tables of the same names and columns.
inline constexpr const char* kSemBenchSqliteTables =
    "create table t (a int, b int, c decimal(10, 2), d varchar(20), id int);"
    "create table u (id int, a int, b int, name varchar(40));";

// The environment and x_dbdesc point into this object's members, so it has to stay at one address
// while in use.
struct SemBenchRequest : PrsBenchRequest {
  SemBenchRequest() {
    user.pstDiag = &diag;
    ddFakeInit(&env);
    x_dbdesc = dbs;  // the global allocation's table, of one slot
    std::snprintf(x_dbdesc[0].acLocationName, sizeof x_dbdesc[0].acLocationName, "MAINDB");
    env.curdb = 0;
    // The statements name their tables without a schema, so this has to match the schema the
    // tables are added under.
    std::snprintf(user.achCurrentSqlid, sizeof user.achCurrentSqlid, "SALES");
    env.secuoff = 1;  // privileges are not checked yet: the phase would refuse
    ddFakeCatReset();
    ddFakeAddDatabase("MAINDB", 0, true);
    ddFakeAddSchema(&env, "SALES", 1, 1);
    ddFakeAddTable(&env, "SALES", "T", 'B', 10, 0);
    // Column order matters: the INSERT without a column list assigns by position, putting 2.5 in C
    // and 'a' in D.
    col(10, "A", integerT);
    col(10, "B", integerT);
    col(10, "C", semMakeDecimal(10, 2));
    col(10, "D", varcharT | 20);
    col(10, "ID", integerT);
    ddFakeAddTable(&env, "SALES", "U", 'B', 11, 0);
    col(11, "ID", integerT);
    col(11, "A", integerT);
    col(11, "B", integerT);
    col(11, "NAME", varcharT | 40);
  }
  ~SemBenchRequest() {
    ddFakeReset(&env);
    ddFakeCatReset();
    // The table it points to is a member and ends with this object.
    x_dbdesc = nullptr;
  }
  // The shift drops the low 24 bits, where a length such as 20 or 40 sits, so D and NAME pass the
  // same sixth argument.
  void col(int64_t table, const std::string& name, WdbDataType type) {
    ddFakeAddTypedColumn(&env, table, 0, name.c_str(), type, 200 + (type >> 24), ++aid, 0x3);
  }
  diagHeader diag{};
  dbdesc dbs[1]{};
  // Incremented before use and shared by all tables, so no two columns get the same number: T
  // takes 1001 to 1005, U 1006 to 1009, and a derived request goes on from 1010.
  int64_t aid = 1000;
};
