// Parse trees of each grammar family against hand-checked golden files.
// CORVANE_GOLDEN_UPDATE=1 rewrites the files for review instead of
// comparing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/prs/tests/golden_file.h"
#include "server/jastrel/prs/tests/grammar_cases.h"
#include "server/jastrel/prs/tests/tree_dump.h"

namespace {

// One statement to parse and the reading of hexadecimal literals it needs. The flag defaults to
// false, so a case is normally written as its text in braces, and only a case that wants binary
// constants adds a second value. Adjacent string literals join into one text: the space at the
// seam must be written, and a comma in their place would start another case.
struct Golden {
  const char* text;
  bool hexIsBinary = false;  // hexadecimal literals read as binary constants
};

// Turns each statement into text and compares the text of a whole family at once. Every test below
// hands its list to check, which calls dump for each entry; the fixture's parser state is shared
// between those calls, so dump sets the inputs that an earlier case could have changed.
class GoldenTrees : public Grammar {
 protected:
  // The statement kind (or the refusal), then each chunk in written order:
  // its root tag, its size and its tree. A refused statement shows the chunks
  // it wrote before the refusal.
  std::string dump(const Golden& g) {
    // Written for every case, not just for those with the flag set, so that a case with binary
    // constants cannot change how the next one reads its literals. In the expressions family the
    // DECODE case with x'00ff' sets 1 and the numeric case after it goes back to 0.
    env_.shUseNewEngine = g.hexIsBinary ? 1 : 0;
    // Without this a schema set while one case was parsed would still be current for the next, and
    // the dump of a statement would depend on its place in the list.
    user_.achCurrentSqlid[0] = 0;  // the dispatch restores what CREATE SCHEMA set
    Outcome o = run(g.text);
    // The statement heads its own dump, so a difference in a long golden file can be traced to the
    // case that caused it.
    std::string s = std::string("== ") + g.text + "\n";
    // The condition is read here, straight after the run, while it still belongs to this
    // statement. An ordinary syntax error carries the statement as its text: "select greatest(a)
    // from t" gives a line that begins "refused -20" and ends with that statement.
    if (o.raised)
      s += "refused " + std::to_string(o.raised) + " " + standinLastCond().sqlstate + " " + standinLastCond().text +
           "\n";
    // What the dump needs from a chunk once reading has moved on to the next. The entries borrow
    // the chunk memory and copy none of the tree, so they are good only within this call.
    struct Chunk {
      const int64_t* root;
      int64_t size;
      const void* end;
    };
    // The chunks are gathered before any is printed because their number comes first in the
    // output.
    std::vector<Chunk> chunks;
    // Has to come before the read loop, which takes the chunks one after another from where this
    // call sets the reading position.
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    void* b;
    prsChunkHdr* h;
    // The header lies behind the chunk's data, so the size runs from the start of the data to one
    // past the header. With data at 1000 and, say, a 16-byte header at 1096, the size is 1112 -
    // 1000 = 112 and the end kept for the dumper is 1096, the address of the header itself.
    while (prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h))
      chunks.push_back({reinterpret_cast<const int64_t*>(h->rpRoot), reinterpret_cast<char*>(h + 1) - static_cast<char*>(b),
                        h});
    // A refusal that wrote nothing is complete with its "refused" line. One that did write chunks
    // goes on to the count and the trees, but without a kind, since only an accepted statement
    // reports one.
    if (o.raised && chunks.empty()) return s;
    if (!o.raised) s += "kind " + std::to_string(o.kind) + " ";
    s += "chunks " + std::to_string(chunks.size()) + "\n";
    // The loop counts from 0 and the output from 1, so the first chunk appears as "chunk 1".
    for (size_t i = 0; i < chunks.size(); ++i) {
      const int64_t* root = chunks[i].root;
      // A statement of a kind alone (ALTER SESSION START BGGC) has a word,
      // not a node, as its root.
      auto value = reinterpret_cast<uintptr_t>(root);
      // The test must come before root[0] is read: a small word is no address, and following it
      // would fault. A root word of 7 would print as "value 7", and a null root also ends here, as
      // "value 0". The limit relies on no real node lying below address 65536.
      if (value < 65536) {
        s += "-- chunk " + std::to_string(i + 1) + " value " + std::to_string(value) + "\n";
        continue;
      }
      s += "-- chunk " + std::to_string(i + 1) + " tag " + std::to_string(root[0]) + " size " +
           std::to_string(chunks[i].size) + "\n";
      // A new dumper for each chunk, so that d.out holds the text of this chunk alone when it is
      // appended.
      treedump::Dumper d;
      // The header's address goes along as the end of the chunk's data, which gives the dumper a
      // limit to hold the tree's pointers against.
      d.tree(root, true, chunks[i].end);
      s += d.out;
    }
    return s;
  }

  // The family names the golden file, so each test needs a name of its own: in update mode a
  // second test with the same name would overwrite the first one's file. The comparison is exact,
  // so adding, removing or reordering cases changes the file as surely as a change in the trees
  // does.
  void check(const char* family, const std::vector<Golden>& cases) {
    std::string all;
    // The dumps are joined in list order and compared once. A mismatch is therefore reported for
    // the family as a whole, and an update rewrites all of its cases together.
    for (const Golden& g : cases) all += dump(g);
    checkGolden(family, all);
  }
};

// Whole query shapes: WITH, set operators, joins, derived tables, sampling and row limits. The
// unparenthesized chain of UNION ALL, UNION and UNION fixes how set operators group, and the
// parenthesized variant next to it shows whether the brackets leave a trace in the tree.
TEST_F(GoldenTrees, Queries) {
  check("queries",
        {{"with w (x, y) as (select a, b from t order by a), v as (select b from u order by b fetch first 2 only) "
          "select x from w, v"},
         {"select a from t union all select b from u union select c from v"},
         {"(select a from t) union select b from u"},
         {"select a from t where x in (select a from u union select b from v) "
          "and y = (select c from w union all select * from z)"},
         {"select a from t1 join t2 on t1.a = t2.b inner join t3 on a between 1 and 2 left join t4 on a is null "
          "right outer join t5 on b like 'x' full join t6 on not (c = 3 or c in (1, 2)) left match join t7 "
          "on d = 4 right match join t8 on e = 5"},
         {"select a from (select b from u order by b) as d, (select c from v order by c fetch first 3 only) e"},
         {"select x from (select domain count from d) as c"},
         {"select a from ( :: select 1 from dual :: with connection c ) r"},
         {"select a from t x, s.u as y, l.s.v"},
         {"select a from t where a = 1 group by a, b + 1 having count(*) > 1 "
          "order by a desc, b desc nulls first, c nulls first, d asc nulls last fetch first 10 in 100 only"},
         {"select a from t with sample of 1 in 10"},
         {"select a from t with sample of 5"},
         {"select /*! join order (... t, s.u, ...) */ a from t, s.u"},
         {"select /*! join order (t) no such directive */ a from t"},
         {"select a into :x, :y from t"},
         {"select /*! ; */ a from t"}});
}

// Select items, then aggregates and window functions in one clause after another: HAVING, WHERE,
// ON, a subquery's WHERE, a CHECK constraint and inside each other. The golden file records for
// each place whether the parser takes it.
TEST_F(GoldenTrees, SelectLists) {
  // The nested cases are the small form of the deep ones in exprtest_test.cpp, where an aggregate
  // inside SUM raises -72 and a window function inside it -77. There the inner call sits at the
  // bottom left of the sum; in "sum(a + max(b))" it is the right operand, so a walk that followed
  // left operands alone would miss it.
  check("select",
        {{"select a x, b as y, 'z' as \"q\", t.*, null from t"},
         {"select * from t"},
         {"select distinct max(distinct a), min(all b), count(*), count(distinct c), sum(a), avg(a), "
          "variance(a), stddev(a), median(a), oneof(a) from t"},
         {"select rank() over (partition by a, b order by c desc), row_number() over (order by a), "
          "ntile(4) over (order by a), cume_dist() over (order by a) from t"},
         {"select lag(a) over (order by b), lead(a, 2) over (order by b), lag(a, 2, 0) over (order by b), "
          "lag(a, 1, 'x') over (order by b), lead(a, 1, current date) over (order by b) from t"},
         {"select sum(a) over (partition by b order by c) from t"},
         {"select a from t order by rank() over (order by b), a"},
         {"select count(*) + 1 from t having count(*) > 1"},
         {"select count(*) from t where count(*) > 1"},
         {"select a from t1 join t2 on sum(a) = 1"},
         {"select a from t where x in (select a from u where max(a) > 1)"},
         {"alter table t add constraint k check (sum(a) > 0)"},
         {"select sum(sum(a)) from t"},
         {"select sum(a + max(b)) from t"},
         {"select sum(rank() over (order by a)) from t"},
         {"select sum(rank() over (order by a)) over (order by b) from t"},
         {"select rank() over (partition by a) from t"},
         {"select a from t where x in (select rank() over (order by a) from u)"}});
}

// Many predicates appear both plain and negated, because NOT can be kept as a node or folded into
// the opposite operator, and only the tree tells which. The symmetric BETWEEN has its bounds in
// both orders, 1 and 5 and then 5 and 1.
TEST_F(GoldenTrees, Predicates) {
  // The last entry puts the plain name foo where ESCAPE belongs. Its dump shows what the grammar
  // does with a word that merely stands in the right position.
  check("predicates",
        {{"select a from t where a between 1 and 5"},
         {"select a from t where a between symmetric 1 and 5"},
         {"select a from t where a not between 1 and 5"},
         {"select a from t where a not between symmetric 5 and 1"},
         {"select a from t where a in (1, 2, 3) and b not in ('x', :h, current date)"},
         {"select a from t where a not in (select b from u) and a in (select c from v)"},
         {"select a from t where a = any (select b from u) or a > all (select b from u) or a < some (select b from u)"},
         {"select a from t where exists (select * from u)"},
         {"select a from t where a is null and b is not null"},
         {"select a from t where a not = b and a <> b and a != b and a <= b and a >= b and a < b and a > b"},
         {"select a from t where a like 'x%' escape '#' and b not like :p and c like (user) and d like 'y' escape :e"},
         {"select a from t where a sounds like 'x' and a regexp like 'y' and a spelled like 'z' within 2 "
          "and a matches 'w'"},
         {"select a from t where not (a = 1 or b = 2) and c = 3"},
         {"select a from t where (a = b) is true"},
         {"select a from t where a like 'x' foo '#'"}});
}

// Operators, literals, special registers, host variables and the calls that the parser may expand
// into other nodes. Grouping is visible only in the tree: a - b - c must nest as (a - b) - c,
// since 9 - 3 - 2 is 4 that way and 8 the other way.
TEST_F(GoldenTrees, Expressions) {
  // The numbers straddle integer widths: 70000 does not fit 16 bits, and 3000000000 exceeds the
  // largest signed 32-bit value, 2147483647. GREATEST compares each argument with every other, so
  // greatest(a, b, c) takes 3 * 2 = 6 comparisons and least(a, b) takes 2 * 1 = 2. Host variables
  // come as :a:i and as :a :i, because a blank before the indicator is easily lost in the lexer.
  check("expressions",
        {{"select a + b * c, (a + b) * c, a - b - c, -5, - a || b, a / b from t"},
         {"select d + 3 days, d - 1 year, (a) months, b microseconds from t"},
         {"select case when a > 1 then 'x' when a > 2 then null else 'y' end, case a when 1 then 2 when 3 then 4 end "
          "from t"},
         {"select coalesce(a, b, c), nullif(a, b), ifnull(a, b), nvl(a, b) from t"},
         {"select greatest(a, b, c), least(a, b) from t"},
         {"select decode(a, '', 0, 'x ', 1, 2) from t"},
         {"select decode(a, x'00ff', 0, x'4120', 1, 'x  ', 2) from t", true},
         {"select 1, 70000, 3000000000, 1.5, 1.5e3, 12/25/2020, 'abc', x'41' from t"},
         {"select current date, current time, current timestamp, current timezone, current server, current sqlid, "
          "user, sysdate, systime, systimestamp from t"},
         {"select :a, :a:i, :a :i, :s.f, :1, ? from t where b = ?"},
         {"select a:b from t"},
         {"select f(a, b, c), s.g(), l.s.h(1), t.c(+), c(+) from t"},
         {"select genkey(a, b), relevance(c, 'x'), digits(a) from t"},
         {"select (select max(a) from u) from t"},
         {"select greatest(a) from t"},
         {"select current degree from t"},
         {"select previous(a) from t"},
         {"select level from t"},
         {"select value(a, b) from t"}});
}

// Types and functions with their optional arguments both given and left out, as in DECIMAL,
// DECIMAL(5) and DECIMAL(5, 2). If the parser fills in a precision, scale or length, the value is
// part of the tree, and a changed default shows up here.
TEST_F(GoldenTrees, CastsAndFunctions) {
  // The two POSITION forms name their operands in opposite order, 'b' in 'abc' against 'abc', 'b',
  // so a mix-up in either rule gives a visibly different tree. TRIM likewise appears with side and
  // character, with either one alone, and with neither.
  check("functions",
        {{"select cast(a as decimal), cast(a as decimal(5)), cast(a as decimal(5, 2)), cast(a as smallint), "
          "cast(a as integer) from t"},
         {"select cast(a as double precision), cast(a as float), cast(a as real), cast(a as float(10)), "
          "cast(a as timestamp), cast(a as date), cast(a as time) from t"},
         {"select cast(a as char), cast(a as char(3)), cast(a as varchar), cast(a as varchar(10)), "
          "cast(a as char varying), cast(a as char varying(3)) from t"},
         {"select mod(a, 2), power(a, 2), round(a, 1), pi(), integer(a), decimal(a, 5, 2), decimal(a, 5), "
          "decimal(a), float(a), float(a, 10) from t"},
         {"select atan2(a, b), atan2d(a, b), gcd(a, b), lcm(a, b), ln(a, b), nroot(a, b) from t"},
         {"select sqrt(a), abs(a), length(a), trunc(d), ln(a), log10(a) from t"},
         {"select year(d), month(d), day(d), hour(d), minute(d), second(d), microsecond(d), "
          "extract(month from d) from t"},
         {"select date(a), date(a, 'yyyy'), date(1, 2, 3), today(), time(a), timestamp(a) from t"},
         {"select upper(a), lower(a), position('b' in 'abc'), position('abc', 'b'), concat(a, b), char(a), "
          "char(d, 'pic'), data_enc(a), data_dec(a) from t"},
         {"select substring(a from 2 for 3), substring(a from 2), substring(a, 2, 3), substring(a, 2), left(s, 3), "
          "right(s, 3) from t"},
         {"select trim(leading 'x' from s), trim(trailing from s), trim('y' from s), trim(s), ltrim(s), rtrim(s) "
          "from t"},
         {"select lpad(s, 5), rpad(s, 5, '*') from t"},
         {"select truncate(a, 1) from t"},
         {"select extract(timezone_hour from d) from t"}});
}

// INSERT, UPDATE and DELETE, including the positioned forms with CURRENT OF and names of up to
// three parts.
TEST_F(GoldenTrees, DataChange) {
  // Two of the inserts leave something out: one has a value list without the word VALUES, and one
  // has an empty place between two commas. The values are matched to columns by position, so the
  // tree has to account for the gap in (1,,3) for 3 to stay the third.
  check("dml",
        {{"insert into t (a, b) values (1, null)"},
         {"insert into t (a, b) (1, 2)"},
         {"insert into t values (1,,3)"},
         {"insert /*! join order (u) */ into s.t select a from u order by a"},
         {"insert into t (a) select a from u union select b from v"},
         {"insert into t select a from u order by a fetch first 1 only"},
         {"update t set a = 1, b = null where c = :x"},
         {"update t set a = 1 from u where t.b = u.b"},
         {"update t set c from 'name'"},
         {"delete from t where a = :x"},
         {"delete from loc.s.t"},
         {"delete from t where current of c"},
         {"update t set a = 1 where current of c"}});
}

}  // namespace

// From here on the tests stand outside the unnamed namespace. The fixture is still found, because
// its names stay visible to the end of the translation unit, but the classes that TEST_F generates
// are now at global scope, where suite and test name together must be unique in the program.
TEST_F(GoldenTrees, TablesViewsPartitions) {
  // Referential actions appear in both orders, ON UPDATE first and ON DELETE first, and REFERENCES
  // with and without a column list. In the range partitioning only t1 has a bound: with LESS THAN
  // 'm', a key 'k' belongs to t1, while 'm' itself falls to t2, the partition without one.
  check("ddl_tables",
        {{"create table t (a int, b char, c varchar, d char(5), e varchar(10), f char varying, g char varying (7))"},
         {"create table t (a decimal, b decimal(9), c decimal(9, 2), d float(5), e smallint, f longint, "
          "g unsigned, h float, i double precision, j real, k timestamp, l date, m time, n blob, o dom, "
          "p domain s.dom)"},
         {"create table t as select a from u order by a"},
         {"create table t select a from u order by a fetch first 3 only"},
         {"create table t dimension of d as select a from u"},
         {"create table t dimension of d (a int)"},
         {"create local table t dimension of d (a int)"},
         {"create table t with connection c for s.u"},
         {"create table t with connection c for select a from u"},
         {"create local table t with connection c for u"},
         {"create table t (like u, a int null not null primary key unique default 5, "
          "b int constraint k1 unique constraint k2 not null default, c char default null)"},
         {"create table t (a int check (a > 1), constraint k check (a < b), primary key (a, b), "
          "constraint u1 unique (b))"},
         {"create table t (a int, foreign key (a) references u (b) on update cascade on delete set null)"},
         {"create table t (a int references u on delete restrict on update set default, "
          "b int constraint f references s.u (c, d))"},
         {"create table t (a int, foreign key (a) references u on delete cascade)"},
         {"create table t (a int check (a > :v))"},
         {"create table t (a int default max(b))"},
         {"create table t (a int default rank() over (order by b))"},
         {"create table t (a boolean)"},
         {"create table t (a row)"},
         {"create view v (x, y) as select a, b from u order by a"},
         {"create view v as select a from u union select b from w order by 1"},
         {"create snapshot table s (x) as select a from u"},
         {"create view v as select domain count from d"},
         {"create view v partition by hash (a, b) (partition t1 partition t2 partition t3)"},
         {"create partition table p (x) partition by range (a) (partition t1 values less than 'm' partition t2)"},
         {"create view v partition by round robin (partition t1 partition t2)"},
         {"create partition table p (partition t1 values less than 'm' partition t2)"},
         {"refresh snapshot table s"},
         {"refresh dimension table d"}});
}

// Short statements that differ by a word or two: COLUMN given or omitted, CASCADE, RESTRICT or
// neither, CONSTRAINT with a name against CONSTRAINTS for all of them.
TEST_F(GoldenTrees, DropRenameAlter) {
  // The materialized joins vary the condition: equalities joined by AND, the same joined by OR,
  // and a comparison with >=. "other into e" repeats the exceptions clause with a different first
  // word.
  check("ddl_alter",
        {{"drop table t"},
         {"drop view v cascade"},
         {"drop snapshot table s restrict"},
         {"drop schema s cascade"},
         {"drop domain d"},
         {"drop authorization u"},
         {"drop authorization u preserve"},
         {"drop full connection c cascade"},
         {"drop connection c"},
         {"drop database d"},
         {"drop trigger s.t"},
         {"drop function f"},
         {"drop procedure s.p"},
         {"rename table t to u"},
         {"rename domain s.d e"},
         {"alter table t add column c int"},
         {"alter table t add c char(3) not null"},
         {"alter table t add like u"},
         {"alter table t add constraint k unique (a)"},
         {"alter table t add foreign key (a) references u (b)"},
         {"alter table t alter column c drop default"},
         {"alter table t alter c set default 1"},
         {"alter table t rename column a to b"},
         {"alter table t drop constraint k cascade"},
         {"alter table t drop column c"},
         {"alter table t drop c restrict"},
         {"alter table t execute renumber"},
         {"alter table t enable append"},
         {"alter table t disable append"},
         {"alter table t enable constraint k"},
         {"alter table t enable constraints"},
         {"alter table t disable constraint k cascade"},
         {"alter table t disable constraints"},
         {"alter table t enable constraints exceptions into e"},
         {"alter table t enable constraint k other into e"},
         {"alter table s.t dimension of d"},
         {"alter table t add dimension"},
         {"alter table t drop dimension"},
         {"alter trigger tr enabled"},
         {"create materialized join m from a join b on a.x = b.y and a.z = b.w"},
         {"create materialized join s.m from (a left join b on a.x = b.y) join c on (c.z >= b.z)"},
         {"create materialized join m from a join b on a.x = b.y or a.z = b.w"},
         {"drop materialized join m"},
         {"refresh materialized join s.m"}});
}

// One CREATE SCHEMA can contain further statements, so a single entry may write several chunks;
// the dump lists them in written order. The entry with DROP TABLE inside CREATE SCHEMA holds an
// element of another sort than the CREATE and GRANT ones beside it.
TEST_F(GoldenTrees, SchemasAuthorizationGrants) {
  // Some entries change one word of an accepted-looking phrase: dbx for dba, and "grant choice
  // for" for "grant option for". Such words may be checked by the parser's actions and not by the
  // token tables, so it is the outcome in the golden file that pins them.
  check("ddl_schemas",
        {{"create schema s"},
         {"create schema authorization u"},
         {"create schema s authorization u create table t (a int) create view v as select a from t "
          "grant select on t to public"},
         {"create schema s create table t as select a from u"},
         {"create schema s create procedure p () begin end"},
         {"create schema s drop table t"},
         {"set schema s"},
         {"create authorization u/secret default schema s external name 'ext'"},
         {"create authorization u"},
         {"create authorization u default database d default schema s"},
         {"alter authorization u set password secret"},
         {"alter authorization u set default schema s"},
         {"alter authorization u set external name 'x'"},
         {"alter authorization u set default partition s.p"},
         {"create connection c for d to database db with authorization u/secret"},
         {"create full connection c for d to database db with authorization u"},
         {"create database d in 'x'"},
         {"grant select, insert, update (a, b), delete on t to u, public with grant option"},
         {"grant all privileges on table s.t to u"},
         {"grant owner on domain d to u"},
         {"grant execute on procedure p to u"},
         {"grant usage on schema s to u"},
         {"grant dba to u"},
         {"grant dbx to u"},
         {"grant references (a), trigger, select (c) on t to u"},
         {"revoke select on t from u cascade"},
         {"revoke grant option for insert on t from u, v"},
         {"revoke grant choice for insert on t from u"}});
}

// Statements made mostly of keywords and options. Some have no tree at all, and for those dump
// prints the root word as a value; that branch must stay for this family to run.
TEST_F(GoldenTrees, SessionsTransactions) {
  // The SHUTDOWN entries go through the options one by one, the file name and SET CURRENT each
  // alone, both together and neither, so an option stored in the wrong place changes some of the
  // dumps and leaves others alone.
  check("ddl_sessions",
        {{"alter session alter division"},
         {"alter session set user u/secret"},
         {"alter session set trace = 5"},
         {"alter session set x = 'abc'"},
         {"alter session start bggc"},
         {"alter session stop bggc"},
         {"alter session execute gc"},
         {"alter session execute renumber"},
         {"commit"},
         {"commit work"},
         {"commit work remount database"},
         {"rollback"},
         {"rollback work"},
         {"rollback to savepoint p"},
         {"rollback work to savepoint p"},
         {"savepoint p"},
         {"start transaction"},
         {"set transaction isolation level serializable read only diagnostic size 5 timeout 10"},
         {"start transaction isolation read committed read write isolation exclusive immediate"},
         {"set transaction isolation level repeatable"},
         {"shutdown"},
         {"shutdown deferred"},
         {"shutdown immediate keep change"},
         {"shutdown keep change 'x'"},
         {"shutdown keep change set current"},
         {"shutdown keep change 'x' set current"},
         {"explain plan for select a from t"},
         {"explain plan into p for delete from t"},
         {"explain plan statement name n for update t set a = 1"}});
}

// A routine is one statement: the whole text with its inner semicolons goes to a single run and
// gives one dump.
TEST_F(GoldenTrees, RoutinesAndControl) {
  // One body ends its INSERT with ~ where the others use a semicolon. Labels occur with the
  // matching name after END, and an IF with ELSEIF and ELSE shows how the branches are chained.
  check("ddl_routines",
        {{"create procedure s.p (in a int, out b char(2), inout c dom) begin atomic set x = a + 1; call q(a, 2); end"},
         {"create function f (a int) returns decimal(5, 2) l1: begin return a; end l1"},
         {"create procedure p () begin if a > 1 then set x = 1; elseif a > 0 then set x = 2; else set x = 3; end if; "
          "end"},
         {"create procedure p () begin case a when 1 then set x = 1; when 2 then set x = 2; else leave l; end case; "
          "end"},
         {"create procedure p () begin l1: loop leave l1; end loop l1; while a < 3 do set a = a + 1; end while; "
          "repeat set a = a - 1; until a = 0 end repeat; end"},
         {"create procedure p () begin l2: for r as c1 cursor for select a from t do set x = r.a; end for l2; end"},
         {"create procedure p () begin select a, b into x, y from t; insert into t values (1)~ commit work; "
          "rollback; end"},
         {"create procedure p () begin begin end; end"},
         {"recompile s.p"},
         {"call p(1, 'a')"},
         {"open c"},
         {"close c"}});
}

// Declarations, condition handlers, cursors and diagnostics inside procedure bodies. A handler or
// a cursor operation may refer to names declared earlier in the same body, so the order of
// statements within an entry matters.
TEST_F(GoldenTrees, DeclarationsCursorsHandlers) {
  // Each item of GET DIAGNOSTICS EXCEPTION has an entry of its own. A refusal ends the statement,
  // so in a shared one the items after the first refused item would never be reached.
  check("ddl_declarations",
        {{"create procedure p () begin declare a, b int default 0; declare d diagnostics; "
          "declare c cursor with hold for select a from t for read only; "
          "declare c2 cursor for select b from u for update of b; open c; end"},
         {"create procedure p () begin declare c cursor for select a from t; "
          "declare continue handler for not found set x = 1; open c; end"},
         {"create procedure p () begin declare exit handler for sqlstate '22012', '23000' set x = 1; "
          "declare undo handler for sqlexception q(1, 2); declare continue handler for sqlwarning r(); "
          "declare e condition for sqlstate value '45000'; declare continue handler for e set y = 2; end"},
         {"create procedure p () begin declare x row like t; end"},
         {"create procedure p () begin declare x row (a int); end"},
         {"create procedure p () begin declare bogus handler for not found set x = 1; end"},
         {"create procedure p () begin declare h int; set h = 1; end"},
         {"create procedure p () begin fetch next c into :a, :b; fetch first c; fetch c into a; end"},
         {"create procedure p () begin fetch prior c; end"},
         {"create procedure p () begin fetch absolute 3 c; end"},
         {"create procedure p () begin signal e; signal sqlstate '45000' ('text', 2); end"},
         {"create procedure p () begin get diagnostics :n.row_count, m.number, k.more, f.command_function, "
          "g.command_function_code, t.transaction_active; end"},
         {"create procedure p () begin get diagnostics exception 1 v.condition_number; end"},
         {"create procedure p () begin get diagnostics exception 1 v.returned_sqlstate; end"},
         {"create procedure p () begin get diagnostics exception 1 v.schema_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.table_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.column_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.cursor_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.message_text; end"},
         {"create procedure p () begin get diagnostics exception 1 v.message_length; end"},
         {"create procedure p () begin get diagnostics exception 1 v.constraint_schema; end"},
         {"create procedure p () begin get diagnostics exception 1 v.constraint_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.trigger_schema; end"},
         {"create procedure p () begin get diagnostics exception 1 v.trigger_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.routine_schema; end"},
         {"create procedure p () begin get diagnostics exception 1 v.routine_name; end"},
         {"create procedure p () begin get diagnostics exception 1 v.parameter_name; end"}});
}

// Triggers with single-statement and compound bodies, at row and statement level, followed by the
// domain queries.
TEST_F(GoldenTrees, TriggersEnableDisableDomainQueries) {
  // Where a single statement is the body, the semicolon after it closes the body, and the word
  // "disabled" may follow it as part of the trigger. The DOMAIN queries appear at the top level,
  // under CREATE TABLE AS and as a derived table, since each place reaches them through a
  // different rule.
  check("ddl_triggers",
        {{"create trigger s.tr after update of a, b on t order 2 referencing old row as o new table n "
          "for each row when (o.a > n.a) begin set x = 1; end"},
         {"create trigger tr before insert on t insert into u values (1); disabled"},
         {"create trigger tr after delete on t for each statement delete from u;"},
         {"create trigger tr after delete on t for each row delete from u;"},
         {"create trigger tr after delete on t for each statement begin delete from u; end"},
         {"alter trigger u.t disabled"},
         {"enable trigger t"},
         {"disable trigger t"},
         {"select domain values from t"},
         {"select domain count from s.d"},
         {"select domain min(5) from d"},
         {"select domain max from d"},
         {"select domain min(1.5) from d"},
         {"select domain sum from d"},
         {"create table t as select domain values from d"},
         {"select x from (select domain count from d) as c"}});
}

// The user's partition setting turns CREATE TABLE without LOCAL into the
// dimension forms, with no dimension named.
TEST_F(GoldenTrees, PartitionSettingMakesDimensionTables) {
  // Has to be set before the statements run, as the setting acts while they are parsed.
  user_.PartnView = 1;
  // The first pair and the second differ only by the word LOCAL: the setting gives 2031 and 2034
  // without it, while the LOCAL forms stay at 2010 and 2022.
  struct Case {
    const char* text;
    int64_t kind;
  } cases[] = {{"create table t (a int)", 2031},
               {"create table t as select a from u", 2034},
               {"create local table t (a int)", 2010},
               {"create local table t as select a from u", 2022}};
  for (const Case& c : cases) {
    Outcome o = run(c.text);
    // Stops the test on a wrong kind, before the root is touched: a refused statement might have
    // left no root, and back() on an empty vector is undefined.
    ASSERT_EQ(o.kind, c.kind) << c.text;
    const int64_t* root = roots().back();
    // The kind is checked twice, in the outcome above and here as the tag of the tree's root,
    // since a later stage may go by either one.
    EXPECT_EQ(root[0], c.kind) << c.text;
    // Zero says that no table was named, which sets these trees apart from those of an explicit
    // DIMENSION OF d.
    EXPECT_EQ(root[3], 0) << c.text;  // word 3: the DIMENSION OF table of 2031 and 2034
  }
  user_.PartnView = 0;
}
