#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/prs/tests/parse_fixture.h"

namespace {

const Case kAccepted[] = {
    {"select a from t", 2014},
    {"SELECT a, b AS x, t.* FROM t, u WHERE a = 1 AND b <> 2 OR NOT c <= 3;", 2014},
    {"select count(*), sum(distinct a) from t group by b having count(*) > 1 "
     "order by 1 desc nulls first fetch first 10 in 100 only",
     2014},
    {"select a from t1 left outer join t2 on t1.a = t2.b join t3 on a between 1 and 2", 2014},
    {"select a from t1 full join t2 on not (a = b or a is null)", 2014},
    {"select a from (select b from u order by b) as d", 2014},
    {"with w (x) as (select a from t), v as (select b from u) select x from w, v", 2014},
    {"select a from t union all select b from u", 333},
    {"(select a from t) union select b from u", 303},
    {"select * from t where x in (select a from u union select b from v)", 2014},
    {"select a from t where exists (select * from u) and b in (1, 2, 'x') and c like 'a%' escape '!'", 2014},
    {"select a from t where b not between symmetric 1 and 2 and c not like ('z') and d >= all (select e from u)",
     2014},
    {"select rank() over (partition by a order by b), lag(a, 2, null) over (order by b) from t", 2014},
    {"select sum(a) over (partition by b) from t", 2014},
    {"select case when a > 1 then 'x' else null end, case a when 1 then 2 end, coalesce(a, b) from t", 2014},
    {"select -a * b || c, (a + b) / 2, f(a, b), s.f(), x'0aff', 1.5 from t", 2014},
    {"select current date, current timezone, user, :h, :h:i, ?, a + 3 days from t", 2014},
    {"select a from t with sample of 1 in 10", 2014},
    {"select cast(a as decimal(5, 2)), cast(b as char varying(3)), cast(c as double precision) from t", 2014},
    {"select mod(a, 2), power(a, 2), round(a, 1), pi(), integer(a), decimal(a, 5, 2), float(a) from t", 2014},
    {"select year(d), extract(month from d), date(a, 'yyyy'), date(1, 2, 3), today(), timestamp(a) from t", 2014},
    {"select upper(a), position(a in b), concat(a, b), char(d, :p), substring(a from 2 for 3) from t", 2014},
    {"select substring(a, 2), left(a, 2), right(a, 2), trim(leading 'x' from a), ltrim(a), lpad(a, 5, '*') "
     "from t",
     2014},
    {"select ln(a), ln(a, 2), trunc(d) from t where year(d) + 1 years > 2000", 2014},
    {"select /*! join order (... t, u, ...) */ a from t, u", 2014},
    {"select /*! no such directive */ a from t", 2014},
    {"select a into :x, :y from t", 2014},
    {"select a from t; garbage (( never read", 2014},
    {"select a from ( :: select 1 from dual :: with connection c ) r", 2014},
    {"insert into t (a, b) values (1, null)", 2015},
    {"insert into t values (1,,2)", 2015},
    {"insert /*! join order (u) */ into s.t select a from u order by a", 2033},
    {"insert into t (a) (select a from u) union select b from v", 2033},
    {"update t set a = 1, b = null where c = 2", 2016},
    {"update t set a = 1 from u where t.b = u.b", 2016},
    {"update t set a from 'x'", 2016},
    {"delete from t where a = 1", 2017},
    {"delete from loc.s.t", 2017},
    {"select * from t into u", 2022},
    {"execute :: select 1 from dual :: with connection c", 2078},
    {"alter session set trace = 5", 2090},
    {"alter session set x = 'abc'", 2090},
    {"alter session set srv u/pw", 2090},
    {"alter session alter division", 2243},
    {"alter session start bggc", 2257},
    {"alter session stop bggc", 2258},
    {"alter session execute gc", 2259},
    {"alter session execute renumber", 2077},
    {"commit", 1072},
    {"commit work release", 1072},
    {"commit work remount database", 1072},
    {"rollback work to savepoint s", 1073},
    {"savepoint s", 2503},
    {"set transaction isolation level read committed read only", 2509},
    {"start transaction isolation serializable diagnostic size 5 timeout 10 isolation exclusive immediate", 2509},
    {"shutdown", 2502},
    {"shutdown deferred keep change 'x' set current", 2502},
    {"create table t (a int not null primary key, b char(3) default 'x', c decimal(5, 2), d varchar, "
     "constraint k foreign key (a) references u (x) on delete cascade on update set null, check (a > 0))",
     2010},
    {"create local table t (a date, b domain d, c double precision unique)", 2010},
    {"create table t dimension of f (a int)", 2031},
    {"create table t as select a from u order by a", 2022},
    {"create table t dimension of f select a from u", 2034},
    {"create table t with connection c for r.t", 2023},
    {"create table t with connection c for select a from u", 2023},
    {"create view v (x, y) as select a, b from t", 1059},
    {"create snapshot table v as select a from t", 1081},
    {"create view v partition by hash (a, b) (partition p1 partition p2)", 2021},
    {"create partition table v partition by range (a) (partition p1 values less than 'm' partition p2)", 2021},
    {"create partition table v (partition p1 partition p2)", 2021},
    {"refresh snapshot table v", 2018},
    {"refresh dimension table d", 2019},
    {"set schema s", 2508},
    {"call m.p(1, a + 2)", 2097},
    {"call p()", 2097},
    {"recompile m.p", 2161},
    {"open c", 2121},
    {"close c", 2122},
    {"create authorization u/pw default schema s external name 'x'", 2213},
    {"alter authorization u set password pw", 2251},
    {"alter authorization u set default partition p", 2251},
    {"create full connection c for srv to database d with authorization u/pw", 2024},
    {"grant select (a, b), update on t to u1, public with grant option", 352},
    {"grant all privileges on schema s to u", 352},
    {"grant owner on table t to u", 352},
    {"grant dba to u", 352},
    {"revoke grant option for select on t from u cascade", 353},
    {"revoke references (a) on t from u", 353},
    {"alter table t add column c int not null", 2026},
    {"alter table t add constraint k unique (a, b)", 2026},
    {"alter table t rename column a to b", 2026},
    {"alter table t drop constraint k cascade", 2026},
    {"alter table t drop a", 2026},
    {"alter table t execute renumber", 2026},
    {"alter table t enable constraints", 2026},
    {"alter table t disable constraint k", 2026},
    {"alter table t dimension of d", 2031},
    {"alter table t add dimension", 2031},
    {"alter table t drop dimension", 2032},
    {"create domain d as char(10) collate latin01", 2214},
    {"create local domain d varchar(5) encrypted not indexed", 2214},
    {"create domain d dimension of f int default 0", 2214},
    {"alter domain d add dictionary x english_stem", 2256},
    {"alter domain d drop dictionary", 2256},
    {"drop table s.t cascade", 2012},
    {"drop view v", 1100},
    {"drop snapshot table v restrict", 1083},
    {"drop schema s", 2229},
    {"drop domain d", 2230},
    {"drop authorization u preserve", 2231},
    {"drop full connection c cascade", 2025},
    {"rename table t to u", 2253},
    {"rename domain d e", 2254},
    {"create materialized join m from a join b on (a.x = b.y) and a.z = b.w", 1137},
    {"drop materialized join s.m", 1138},
    {"refresh materialized join m", 1139},
    {"select domain values from t", 2079},
    {"select domain count from s.d", 2079},
    {"select domain min(5) from d", 2079},
    {"select domain max from d", 2079},
    {"create view v as select domain values from d", 1059},
    {"select x from (select domain count from d) as c", 2014},
    {"grant execute on procedure m.p to u", 352},
    {"grant execute, usage on function f to public", 352},
    {"create procedure p (in a int, out b int) begin set b = a; end", 2091},
    {"create function f (x int) returns int begin declare y int default 1; "
     "if x > y then return x; else return y; end if; end",
     2092},
    {"create procedure p () begin declare c cursor for select a from t; open c; "
     "l: loop fetch c into :v; if v = 0 then leave l; end if; end loop l; close c; end",
     2091},
    {"create procedure p () for r as select a from t do call q(r.a); end for", 2091},
    {"create schema s create table t (a int) grant select on t to u", 2150},
};

const Case kRefused[] = {
    {"select domain min(1.5) from d", -20},
    {"select domain sum from d", -20},
    {"select domain values from d where a = 1", -20},
    {"delete from t where current of c", -64},
    {"update t set a = 1 where current of c", -64},
    {"select a from t where a = 1 is true", -64},
    {"select previous(a) from t", -64},
    {"select level from t", -64},
    {"select value(a, b) from t", -64},
    {"select /*! ; */ a from t", -25},
    {"select a from t where a like 'x' foo '!'", -20},
    {"select row_number() over () from t", -20},
    {"select a from t fetch first 1.5 only", -20},
    {"select current nonsense from t", -20},
    {"select a from", -20},
    {"select a b c from t", -20},
    {"insert into t values 1", -20},
    {"explain plan for select * from t", -64},
    {"explain plan statement name n into p for delete from t", -64},
    {"commit work foo", -20},
    {"set transaction isolation level repeatable", -20},
    {"set transaction isolation level read uncommitted", -20},
    {"drop database d", -64},
    {"alter trigger u.t disabled", -64},
    {"enable trigger t", -64},
    {"disable all constraints", -64},
    {"compile file 'routines.sql'", -65},
    {"compile program 'routines.sql'", -20},
    {"select truncate(a, 1) from t", -64},
    {"select age(a, b) from t", -64},
    {"select extract(timezone_hour from d) from t", -64},
    {"alter table t add like u", -20},
    {"alter table t alter column a drop default", -64},
    {"alter table t enable constraints exceptions into e", -64},
    {"create local domain d dimension of f int", -20},
    {"alter domain d add dictionary x klingon", -20},
    {"create database d in 'x'", -64},
    {"create authorization u default database d default schema s", -64},
    {"revoke grant foo for select on t from u", -20},
    {"grant xyz to u", -20},
    {"create table t (a boolean)", -65},
    {"create local table t dimension of f (a int)", -20},
    {"create table t (a int check (a > :h))", -20},
    {"drop trigger u.t", -64},
    {"drop function m.f", -64},
    {"drop procedure p", -64},
    {"create materialized join m from a join b on a.x = b.y or a.z = b.w", -20},
    {"create trigger tr after insert on t set x = 1", -64},
    {"create procedure p () begin declare x row like t; end", -64},
    {"create procedure p () fetch prior c", -64},
    {"create procedure p () begin declare foo handler for sqlexception set x = 1; end", -20},
    {"fetch next c into :a", -20},
};

TEST_F(Grammar, AcceptanceTable) {
  for (const Case& c : kAccepted) {
    Outcome o = run(c.text);
    EXPECT_EQ(o.raised, 0) << c.text << ": " << o.message;
    EXPECT_EQ(o.kind, c.result) << c.text;
  }
  for (const Case& c : kRefused) {
    Outcome o = run(c.text);
    EXPECT_EQ(o.raised, c.result) << c.text;
    EXPECT_EQ(standinLastCond().sqlstate, c.result == -65 ? "0A000" : "42000") << c.text;
  }
}

TEST_F(Grammar, MoreThan32QueryBlocksAreRefused) {
  auto insert = [](int blocks) {
    std::string s = "insert into t select a from u";
    for (int i = 1; i < blocks; ++i) s += " union select a from u";
    return s;
  };
  EXPECT_EQ(run(insert(32)).raised, 0);
  EXPECT_EQ(run(insert(33)).raised, -81);
  EXPECT_EQ(standinLastCond().sqlstate, "42100");
}

TEST_F(Grammar, KeywordsReadAsNamesWhereNoKeywordFits) {
  const Case cases[] = {
      {"select order from t", 2014},                 // ORDER cannot start an item
      {"select a from table", 2014},                 // nor TABLE a table name
      {"select a only from t", 2014},                // FETCH's ONLY is a name elsewhere
      {"select a from t where first = 1", 2014},     // so is FIRST
      {"select a from t order by a fetch first 2 only", 2014},
      {"select a from t where b in (select c from u order by c) order by a", 2014},
      {"select a from t where where = 1", 2014},
      {"select a from t count", 2014},               // a correlation name
      {"select a from t order", -20},                // ORDER may follow: kept a keyword
      {"select a from t where where 1", -20},        // a failure right after a retry
      {"select a from t order by", -20},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.text);
    EXPECT_EQ(o.raised, c.result < 0 ? c.result : 0) << c.text;
    if (o.raised == 0) {
      EXPECT_EQ(o.kind, c.result) << c.text;
    }
  }
}

TEST_F(Grammar, QueryIntoTableWritesTheQueryThenTheTable) {
  EXPECT_EQ(run("select * from t into u").kind, 2022);
  auto r = roots();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], 2014);
  EXPECT_EQ(r[1][0], 2022);
}

TEST_F(Grammar, DomainQueryNamesItsItem) {
  run("select domain min(5) from d");
  const int64_t* r = roots().back();
  const auto* min = reinterpret_cast<const int64_t*>(r[1]);
  EXPECT_EQ(min[0], 1104);
  EXPECT_NE(min[1], 0);
  run("select domain values from d");
  EXPECT_EQ(reinterpret_cast<const int64_t*>(roots().back()[1])[0], 1121);
  run("select domain max from d");
  EXPECT_EQ(reinterpret_cast<const int64_t*>(roots().back()[1])[1], 0);
}

TEST_F(Grammar, SessionStatementRoots) {
  run("shutdown deferred keep change 'x' set current");
  const int64_t* r = roots().back();
  EXPECT_EQ(r[1], 529);
  EXPECT_EQ(r[2], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(r[3]), "x");
  EXPECT_EQ(r[4], 1);
  run("set transaction isolation level read committed read only");
  const auto* head = reinterpret_cast<const int64_t*>(roots().back()[1]);
  EXPECT_EQ(head[0], 2511);
  EXPECT_EQ(head[2], 549);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(head[1])[2], 818);
}

TEST_F(Grammar, ViewsAndTablesFromQueriesWriteTheQueryFirst) {
  const Case cases[] = {
      {"create view v as select a from t order by a", 1059},
      {"create table t as select a from u", 2022},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text).kind, c.result) << c.text;
    auto r = roots();
    ASSERT_EQ(r.size(), 2u) << c.text;
    EXPECT_EQ(r[0][0], 2014) << c.text;
    EXPECT_EQ(r[0][12], 0) << c.text;  // the view's ORDER BY is dropped
    EXPECT_EQ(r[1][0], c.result) << c.text;
  }
  run("create table t (a boolean)");
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().text, "  Datatype not supported");
}

TEST_F(Grammar, GrantListsKeepTheirOwnTails) {
  run("grant select (a, b), update on t to u1, public with grant option");
  const int64_t* grant = roots().back();
  const auto* privs = reinterpret_cast<const int64_t*>(grant[1]);
  EXPECT_EQ(privs[2], 278);
  const auto* first = reinterpret_cast<const int64_t*>(reinterpret_cast<const int64_t*>(privs[1])[1]);
  EXPECT_EQ(first[0], 2217);
  const auto* second = reinterpret_cast<const int64_t*>(first[1]);
  EXPECT_EQ(second[0], 288);
  EXPECT_EQ(second[1], 0);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(reinterpret_cast<const int64_t*>(grant[2])[1])[0], 1065);
  EXPECT_EQ(grant[3], 1);
}

TEST_F(Grammar, AlterTableRoots) {
  const char* text = "alter table t add column c int";
  run(text);
  const int64_t* r = roots().back();
  EXPECT_EQ(reinterpret_cast<const int64_t*>(r[2])[0], 2027);
  EXPECT_EQ(r[3], static_cast<int64_t>(std::string(text).find("add")));
  run("alter table t dimension of d");
  r = roots().back();
  EXPECT_NE(r[1], 0);  // the table
  EXPECT_NE(r[3], 0);  // the dimension
  run("create domain d as char(10) collate latin01");
  r = roots().back();
  EXPECT_EQ(r[5], 2262);
  EXPECT_EQ(r[6], static_cast<int64_t>(std::string("create domain d as ").size()));
}

TEST_F(Grammar, DropBehaviours) {
  const Case cases[] = {
      {"drop table t", 2050},
      {"drop authorization u", 2050},
      {"drop authorization u preserve", 2232},
      {"drop schema s cascade", 2051},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text).raised, 0) << c.text;
    EXPECT_EQ(roots().back()[2], c.result) << c.text;
  }
  run("drop full connection c");
  EXPECT_NE(roots().back()[3], 0);
}

TEST_F(Grammar, DmlRootsCarryTheirOwnText) {
  run("insert into t select a from u union select b from v  ;");
  auto r = roots();
  const auto* last = reinterpret_cast<const int64_t*>(r.back()[2]);
  EXPECT_STREQ(reinterpret_cast<const char*>(last[7]), "select b from v  ;");
  run("delete from t where a = 1");
  EXPECT_STREQ(reinterpret_cast<const char*>(roots().back()[7]), "delete from t where a = 1");
}

TEST_F(Grammar, OperatorsGroupByPrecedence) {
  // The placeholder tag of each operator's rule, from a statement of its own.
  auto tag = [&](const char* text) { return item(text)[0]; };
  int64_t plus = tag("select a + b from t"), minus = tag("select a - b from t");
  int64_t times = tag("select a * b from t"), concat = tag("select a || b from t");
  int64_t neg = tag("select - a from t");
  auto child = [](const int64_t* n, int w) { return reinterpret_cast<const int64_t*>(n[w]); };

  struct Grouping {
    const char* text;
    int64_t root;   // tag of the top operator
    int operand;    // word of the operand that holds the inner operator
    int64_t inner;  // its tag
  } groupings[] = {
      {"select a + b * c from t", plus, 2, times},    {"select a - b - c from t", minus, 1, minus},
      {"select a || b || c from t", concat, 1, concat}, {"select a * b || c from t", times, 2, concat},
      {"select a + b || c from t", plus, 2, concat},  {"select - a * b from t", times, 1, neg},
      {"select - a || b from t", neg, 1, concat},
  };
  for (const Grouping& g : groupings) {
    const int64_t* e = item(g.text);
    ASSERT_NE(e, nullptr) << g.text;
    EXPECT_EQ(e[0], g.root) << g.text;
    EXPECT_EQ(child(e, g.operand)[0], g.inner) << g.text;
  }
}

TEST_F(Grammar, ConditionsGroupOrBelowAndBelowNot) {
  auto where = [&](const std::string& cond) {
    EXPECT_EQ(run("select a from t where " + cond).raised, 0) << cond;
    return reinterpret_cast<const int64_t*>(roots().back()[4]);
  };
  int64_t orTag = where("a = 1 or b = 2")[0], andTag = where("a = 1 and b = 2")[0];
  int64_t notTag = where("not a = 1")[0];
  EXPECT_NE(orTag, andTag);
  const int64_t* w = where("a = 1 or b = 2 and c = 3");
  EXPECT_EQ(w[0], orTag);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(w[2])[0], andTag);
  w = where("not a = 1 and b = 2");
  EXPECT_EQ(w[0], andTag);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(w[1])[0], notTag);
  w = where("x between 1 and 2 and c = 3");
  EXPECT_EQ(w[0], andTag);
}

TEST_F(Grammar, NestingStopsAtTheStackLimit) {
  auto nested = [](int depth) {
    return "select " + std::string(static_cast<size_t>(depth), '(') + "a" +
           std::string(static_cast<size_t>(depth), ')') + " from t";
  };
  int lo = 1, hi = 1000;  // lo parses, hi does not
  ASSERT_EQ(run(nested(lo)).raised, 0);
  ASSERT_EQ(run(nested(hi)).raised, -20);
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    (run(nested(mid)).raised == 0 ? lo : hi) = mid;
  }
  // Each parenthesis holds one state, beside the few of the query around it.
  EXPECT_GT(lo, 480);
  EXPECT_LT(lo, 500);
  EXPECT_EQ(run(nested(hi)).raised, -20);
  EXPECT_EQ(std::string(env_.errvl1).empty(), false);
}

// Mutations of the acceptance table: none may crash, hang or trip a
// sanitizer, and a known statement parses the same afterwards.
TEST_F(Grammar, FuzzedStatementsFailCleanly) {
  const char* seedText = std::getenv("CORVANE_SEED");
  uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10)
                           : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* keywords[] = {"select", "from", "where", "(", ")", "union", "order", "by", "fetch", "first",
                            "into", "values", "over", "case", "end", "/*!", "*/", "::", ";", ",", "'", "\""};
  std::vector<std::vector<std::string>> statements;
  for (const Case& c : kAccepted) {
    std::vector<std::string> words;
    std::string w;
    for (const char* p = c.text;; ++p) {
      if (*p == ' ' || !*p) {
        if (!w.empty()) words.push_back(w);
        w.clear();
        if (!*p) break;
      } else {
        w += *p;
      }
    }
    statements.push_back(words);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> w = statements[pick(statements.size())];
    std::string text;
    switch (pick(8)) {
      case 0: w.erase(w.begin() + static_cast<long>(pick(w.size()))); break;
      case 1: w.insert(w.begin() + static_cast<long>(pick(w.size())), w[pick(w.size())]); break;
      case 2: std::swap(w[pick(w.size())], w[pick(w.size())]); break;
      case 3: w.insert(w.begin() + static_cast<long>(pick(w.size())), keywords[pick(std::size(keywords))]); break;
      case 4: w.resize(pick(w.size())); break;
      case 5: {
        size_t d = 300 + pick(400);
        w.insert(w.begin() + static_cast<long>(pick(w.size())), std::string(d, '('));
        break;
      }
      case 6: w.insert(w.begin() + static_cast<long>(pick(w.size())), std::string(200 + pick(400), 'n')); break;
      default: break;
    }
    for (const std::string& s : w) text += s + " ";
    if (pick(3) == 0 && !text.empty()) {
      size_t at = pick(text.size());
      text[at] = static_cast<char>(pick(4) == 0 ? 0 : 0x80 + pick(0x80));
    }
    run(text);  // the exactly sized copy is made by parse()
    ++runs;
  }
  EXPECT_GT(runs, 0);
  for (const Case& c : kAccepted) EXPECT_EQ(run(c.text).kind, c.result) << c.text;
}

}  // namespace
