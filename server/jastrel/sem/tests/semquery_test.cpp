// Query blocks over named tables: the analysed and compacted trees of select
// lists, FROM lists and column references as goldens, and the limits,
// refusals and pins checked one by one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semreferr.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

class Query : public QueryCatalog {};

// Columns named (headed by name), expressions (by position), AS names,
// stars over one and several tables, DISTINCT and the select-list refusals.
TEST_F(Query, SelectListGoldens) {
  checkGoldenFile("select_lists", goldens({
      {"select id, amount + 1, customer as who from orders", true},
      {"select 'x', 1 + 2, id from orders", true},
      {"select * from orders", false},
      {"select o.* from orders o", false},
      {"select * from orders, customers", true},
      {"select * from orders o, customers", false},
      {"select c.*, o.id from orders o, customers c", false},
      {"select distinct customer, tag from orders", false},
      {"select tag, photo from orders", false},
      {"select distinct photo from orders", false},
      {"select distinct * from orders", false},
      {"select ? from orders", false},
      {"select :a + 1 from orders", false},
  }));
}

// Table instances, exposed names, schemas, the first column of each table,
// tables of every type letter and the FROM items not analysed yet.
TEST_F(Query, FromListGoldens) {
  checkGoldenFile("from_lists", goldens({
      {"select 1 from orders, orders", false},
      {"select 1 from orders, orders o", true},
      {"select 1 from orders o, orders", false},
      {"select 1 from orders, customers orders", false},
      {"select 1 from orders o, customers o", false},
      {"select * from sales.orders, hr.orders", false},
      {"select clerk from hr.orders", false},
      {"select id from orders", false},
      {"select * from gappy", true},
      {"select 1 from systab, remote, snap", false},
      {"select 1 from viewro, viewup", false},
      {"select * from nosuch", false},
      {"select * from nodb.sales.orders", false},
      {"select id from maindb.sales.orders", false},
      {"select * from (select id from orders) d", false},
      {"with w as (select id from orders) select * from w", false},
  }));
}

// Names resolved into the column symbol list: ambiguity, qualifiers, one
// symbol for two references, the other database's table.
TEST_F(Query, ColumnReferenceGoldens) {
  checkGoldenFile("column_refs", goldens({
      {"select id from orders, customers", false},
      {"select orders.id, customers.id, name from orders, customers", true},
      {"select o.id, sales.customers.name from orders o, customers", false},
      {"select o.*, o.id, id + 1 from orders o", true},
      {"select nosuch from orders", false},
      {"select x.id from orders", false},
      {"select z.* from orders", false},
      {"select fyear, h.total from archive.sales.history h", true},
  }));
}

// The subject table of a data change, and the clauses not analysed yet.
TEST_F(Query, DataChangeGoldens) {
  checkGoldenFile("data_change", goldens({
      {"delete from orders", true},
      {"delete from remote", false},
      {"delete from viewro", false},
      {"delete from viewup", false},
      {"delete from snap", false},
      {"delete from nosuch", false},
      {"delete from orders where id = 1", false},
      {"insert into orders (id) values (1)", false},
      {"update orders set id = 1", false},
      {"select id from orders order by id", false},
      {"select id from orders group by id", false},
      {"select id from orders union select id from customers", false},
  }));
}

// Projection nodes of a block, in order.
std::vector<const XLONG*> projections(envblock* env, const XLONG* q) {
  std::vector<const XLONG*> out;
  for (const XLONG* p = semGetNextProjNode(env, q, nullptr); p; p = semGetNextProjNode(env, q, p)) out.push_back(p);
  return out;
}

const char* heading(const XLONG* p) {
  return static_cast<const char*>(semLinkTarget(p, semPROJNODE_rpszHeading, semRelativePtr, nullptr));
}

const semCSTNode_t* symbolOf(const XLONG* p) {
  return static_cast<const semCSTNode_t*>(semLinkTarget(p, semPROJCOL_rpColSym, semRelativePtr, nullptr));
}

std::string fromList(int n, const char* table, const char* prefix) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(i > 1 ? ", " : "") + table + " " + prefix + std::to_string(i);
  return s;
}

struct Refusal {
  int64_t code;
  const char* message;
  const char* sqlstate;
  int64_t objtype;
  const char* objname;
};

// Refused as expected, with nothing left pinned.
void expectRefusal(const Analysis& a, const Refusal& r) {
  EXPECT_EQ(a.query, nullptr);
  EXPECT_EQ(a.raised, r.code);
  EXPECT_EQ(a.message, r.message);
  EXPECT_EQ(a.sqlstate, r.sqlstate);
  EXPECT_EQ(a.objtype, r.objtype);
  EXPECT_EQ(a.objname, r.objname);
  EXPECT_EQ(a.pinsLeft, 0);
}

// A binary column named in the select list is read as characters of its
// length; projected by a star it keeps its type; a BLOB keeps it either way.
TEST_F(Query, BinaryColumnsByNameAndByStar) {
  Analysis named = analyse("select tag, photo, id from orders");
  ASSERT_NE(named.query, nullptr) << named.message;
  auto p = projections(&env_, named.query);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0][semPROJNODE_type], characterT | 10);
  EXPECT_EQ(p[0][semPROJNODE_origtype], binaryT | 10);
  EXPECT_EQ(p[1][semPROJNODE_type], binaryT);
  EXPECT_EQ(p[2][semPROJNODE_type], integerT);
  // The domain of a plain column is its symbol's.
  EXPECT_EQ(p[2][semPROJNODE_domain], symbolOf(p[2])->DomainId);
  EXPECT_EQ(p[2][semPROJNODE_domain], 200 + (integerT >> 24));
  EXPECT_EQ(named.query[semQUERY_nProjFields], 3);

  Analysis star = analyse("select * from orders");
  ASSERT_NE(star.query, nullptr);
  p = projections(&env_, star.query);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[5][semPROJNODE_type], binaryT | 10);
  EXPECT_EQ(p[4][semPROJNODE_type], binaryT);
  EXPECT_STREQ(heading(p[5]), "TAG");
  EXPECT_EQ(star.query[semQUERY_nProjFields], 6);
}

// The column symbol flags of each way a column is named, and the symbol
// shared by references of one column of one instance.
TEST_F(Query, SymbolFlagsAndSharedSymbols) {
  Analysis a = analyse("select o.id, o.id + 1, o.* from orders o, customers c");
  ASSERT_NE(a.query, nullptr) << a.message;
  auto p = projections(&env_, a.query);
  ASSERT_EQ(p.size(), 8u);
  const semCSTNode_t* id = symbolOf(p[0]);
  EXPECT_EQ(symbolOf(p[2]), id);  // o.* reaches the same symbol
  EXPECT_EQ(id->iNumRef, 4);
  EXPECT_EQ(id->lFlag, 0x80 | 0x40 | 0x1);
  EXPECT_EQ(id->shInstanceNum, 0);
  EXPECT_STREQ(heading(p[1]), "2");
  EXPECT_STREQ(heading(p[2]), "o.ID");  // two table instances: qualified headings
  // Customers' first column: registered by the FROM list only.
  int64_t n = 0;
  for (auto* c = static_cast<semCSTNode_t*>(semLinkTarget(a.query, semQUERY_rpCSL, semRelativePtr, nullptr)); c;
       c = semNextCol(c)) {
    ++n;
    if (c->TableId == cat::CUSTOMERS) {
      EXPECT_EQ(c->lFlag, 0x80);
      EXPECT_EQ(c->iNumRef, 1);
      EXPECT_STREQ(c->ColName, "ID");
      EXPECT_EQ(c->shInstanceNum, 1);
    }
  }
  EXPECT_EQ(n, a.query[semQUERY_nCols]);
  EXPECT_EQ(n, 7);
  // The block's representative column is one the statement really reads.
  const auto* rep =
      static_cast<const semCSTNode_t*>(semLinkTarget(a.query, semQUERY_rpCSLBlock, semRelativePtr, nullptr));
  ASSERT_NE(rep, nullptr);
  EXPECT_FALSE((rep->lFlag & 0x80) && rep->iNumRef <= 1);
  EXPECT_EQ(a.query[semQUERY_nTins], 2);
  EXPECT_EQ(a.query[semQUERY_nTinsBlock], 2);
  EXPECT_EQ(a.query[semQUERY_qsn], -1);
}

// The first column of a table is the lowest existing column number.
TEST_F(Query, FirstColumnAfterDroppedColumns) {
  ddFakeDropColumn(&env_, cat::GAPPY, 0, 2);
  Analysis a = analyse("select 1 from gappy");
  ASSERT_NE(a.query, nullptr) << a.message;
  const auto* first = static_cast<const semCSTNode_t*>(semLinkTarget(a.query, semQUERY_rpCSL, semRelativePtr, nullptr));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->ColName, "C");
  EXPECT_EQ(first->sColId, 3);
  EXPECT_EQ(first->lFlag, 0x80 | 16);  // first column; nullable
  EXPECT_EQ(a.pinsLeft, 0);
}

// 512 table instances in one statement are accepted, the 513th refused with
// the table named; pins are all released either way.
TEST_F(Query, TableInstanceLimit) {
  Analysis ok = analyse("select t1.z from " + fromList(512, "onecol", "t"));
  ASSERT_NE(ok.query, nullptr) << ok.message;
  EXPECT_EQ(ok.query[semQUERY_nTins], 512);
  EXPECT_EQ(ok.pinsLeft, 0);
  expectRefusal(analyse("select t1.z from " + fromList(512, "onecol", "t") + ", customers"),
                {-20, "query has too many table references", "O0200", 10, "customers"});
}

// 8192 column symbols in one statement are accepted, the 8193rd refused
// with the column named.
TEST_F(Query, ColumnSymbolLimit) {
  const int wide = 8192 / cat::WIDE_COLUMNS;
  Analysis ok = analyse("select * from " + fromList(wide, "wide", "w"));
  ASSERT_NE(ok.query, nullptr) << ok.message;
  EXPECT_EQ(ok.query[semQUERY_nCols], 8192);
  EXPECT_EQ(ok.query[semQUERY_nProjFields], 8192);
  semCompactTree(&env_, reinterpret_cast<char*>(ok.query), sem_.Mob);
  // The FROM list registered every first column: the last star column overflows.
  expectRefusal(analyse("select * from " + fromList(wide, "wide", "w") + ", onecol"),
                {-20, "query has too many column references", "O0201", 1, "C32"});
}

// A snapshot table may be changed by a superuser only.
TEST_F(Query, SnapshotDeleteBySuperuser) {
  EXPECT_EQ(analyse("delete from snap").sqlstate, "50111");
  user_.supper = 1;
  Analysis a = analyse("delete from snap");
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(a.query[semQUERY_tag], 2017);
  EXPECT_EQ(a.pinsLeft, 0);
  // A remote table's refusal carries the text with its two leading blanks.
  Analysis r = analyse("delete from remote");
  EXPECT_EQ(r.raised, -355);
  EXPECT_EQ(r.text, "  Inserts/updates/deletes on remote tables are not allowed");
}

// Four markers and a descriptor of three entries, the third zeroed as a
// client that only counts the markers sends it: the third and fourth
// markers stay open; the described types reach the expressions.
TEST_F(Query, HostVariableTables) {
  std::vector<char> area(SQLDASIZE(3));
  auto* d = reinterpret_cast<sqlda*>(area.data());
  d->sqln = 3;
  sqlda_var(d, 0)->sqltype = 2;  // integer
  sqlda_var(d, 0)->sqllen = 4;
  sqlda_var(d, 1)->sqltype = 1;  // smallint
  sqlda_var(d, 1)->sqllen = 2;
  MOB mob = mobInstantiate(&env_, 400, 200, x_CallHeap);
  const XLONG* tab = semBuildHostVarTable(&env_, d, 4, mob);
  const XLONG want[12] = {integerT, -1, -1, smallintT, -1, -1, undeterminedT, -1, -1, undeterminedT, -1, -1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(tab[i], want[i]) << i;
  tab = semBuildVarTable(&env_, 2, mob);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tab[i], (i % 3) ? XLONG{-1} : XLONG{undeterminedT}) << i;

  Analysis a = analyse("select :a + amount, :b + 1, :c || 'x' from orders", d);
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(a.query[semQUERY_nVars], 3);
  const auto* vst = static_cast<const XLONG*>(semLinkTarget(a.query, semQUERY_rpVST, semRelativePtr, nullptr));
  ASSERT_NE(vst, nullptr);
  EXPECT_EQ(vst[0], integerT);
  EXPECT_EQ(vst[3], smallintT);
  auto p = projections(&env_, a.query);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1][semPROJNODE_type], integerT);  // SMALLINT + SMALLINT
  // The open marker took its type from the concatenation.
  EXPECT_NE(vst[6], undeterminedT);
}

// A further block without a parent takes the statement's counter.
TEST_F(Query, FurtherBlocksAreNumberedFromTheCounter) {
  Analysis a = analyse("select id from orders");
  ASSERT_NE(a.query, nullptr);
  EXPECT_EQ(sem_.pcRoot, reinterpret_cast<char*>(a.query));
  XLONG* second = semPsmQuery(&env_, &parse_, nullptr, nullptr, nullptr, nullptr, &sem_);
  EXPECT_EQ(second[semQUERY_qsn], -1);
  EXPECT_EQ(a.query[semQUERY_qsn], -2);
  EXPECT_EQ(semLinkTarget(second, semQUERY_rpMaster, semRelativePtr, nullptr), a.query);
  EXPECT_EQ(a.query[semQUERY_nTins], 2);
  EXPECT_EQ(second[semQUERY_nTinsBlock], 1);
  EXPECT_EQ(ddFakePins(), 0);
}

// The caller's projection names head the plain columns of the outermost
// block, one name per item (a qualified star takes one too).
TEST_F(Query, ProjectionNamesHeadColumns) {
  static const char names[] = "N1\0N2\0N3\0N4\0";
  Analysis a = analyse("select orders.id, amount + 1, c.*, customer from orders, customers c", nullptr, names);
  ASSERT_NE(a.query, nullptr) << a.message;
  auto p = projections(&env_, a.query);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_STREQ(heading(p[0]), "N1");
  EXPECT_STREQ(heading(p[1]), "2");
  EXPECT_STREQ(heading(p[2]), "c.ID");
  EXPECT_STREQ(heading(p[5]), "N4");
  const auto* copy = static_cast<const char*>(semLinkTarget(a.query, semQUERY_rpProjNames, semRelativePtr, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, names);
  EXPECT_EQ(std::memcmp(copy, names, sizeof names), 0);
}

// A table the catalog lists without columns is a catalog inconsistency,
// not a statement error; nothing stays pinned.
TEST_F(Query, TableWithoutColumns) {
  Analysis a = analyse("select 1 from empty");
  EXPECT_EQ(a.query, nullptr);
  EXPECT_EQ(a.raised, -1);  // not an SQL error record
  EXPECT_EQ(a.message, "table without columns");
  EXPECT_EQ(a.pinsLeft, 0);
}

// A projection profile: a column whose type follows the values takes the
// common type and its default domain, by name and by star; a fixed one
// refuses what it cannot hold.
TEST_F(Query, ProfileColumnsTakeTheCommonType) {
  const struct {
    const char* text;
    WdbDataType orig, common;
  } cases[] = {{"select amount from orders", semMakeDecimal(10, 2), semMakeDecimal(12, 2)},
               {"select * from archive.sales.history", smallintT, integerT}};
  for (const auto& c : cases) {
    ddColumn follows{};
    std::snprintf(follows.acName, sizeof follows.acName, "A");
    follows.stype = integerT;
    follows.sFlags = 0x11;
    ddColumn* profile[2] = {&follows, nullptr};
    Analysis a = analyse(c.text, nullptr, nullptr, profile);
    ASSERT_NE(a.query, nullptr) << c.text << ": " << a.message;
    EXPECT_EQ(follows.stype, c.common) << c.text;
    const XLONG* p = semGetNextProjNode(&env_, a.query, nullptr);
    EXPECT_EQ(p[semPROJNODE_type], c.common) << c.text;
    EXPECT_EQ(p[semPROJNODE_origtype], c.orig) << c.text;
    if (c.common != integerT) {
      EXPECT_EQ(follows.lDomainId, static_cast<int64_t>(utlGetDomainId(&env_, c.common)));
    }
  }
  ddColumn fixed{};
  std::snprintf(fixed.acName, sizeof fixed.acName, "A");
  fixed.stype = characterT | 10;
  ddColumn* profile[2] = {&fixed, nullptr};
  for (const char* text : {"select id from orders", "select * from onecol"}) {
    Analysis a = analyse(text, nullptr, nullptr, profile);
    expectRefusal(a, {-11, "field cannot be assigned to type", "22500", 6, ""});
    EXPECT_EQ(a.text, "  Object: A") << text;
  }
  // A union profile's name follows the headings: a differing one becomes the position.
  ddColumn target{};
  std::snprintf(target.acName, sizeof target.acName, "A");
  target.sFlags = 0x20;
  semResult_t r{integerT, semRESULT_SCALAR | semRESULT_LEAF, nullptr};
  XLONG constant[4] = {semTAG_PCON, integerT, 0, 7};
  r.pcExpr = constant;
  target.lDomainId = 5;
  target.stype = integerT;
  MOB mob = mobInstantiate(&env_, 400, 200, x_CallHeap);
  const XLONG* p = semBuildProjNode(&env_, &r, "A", mob, &target, integerT);
  EXPECT_EQ(p[semPROJNODE_tag], 2195);
  EXPECT_EQ(p[semPROJNODE_domain], 5);  // a constant takes the profile column's domain
  EXPECT_EQ(target.lDomainId, 5);
  // A column of another domain: the union column falls back to its type's default domain.
  semCSTNode_t sym{};
  sym.DomainId = 9;
  semResult_t c{integerT, semRESULT_COLUMN | semRESULT_LEAF, reinterpret_cast<XLONG*>(&sym)};
  p = semBuildProjNode(&env_, &c, "A", mob, &target, integerT);
  EXPECT_EQ(p[semPROJNODE_domain], 9);
  EXPECT_EQ(target.lDomainId, static_cast<int64_t>(utlGetDomainId(&env_, integerT)));
  EXPECT_NE(target.lDomainId, 5);
  EXPECT_EQ(sym.lFlag, 0x1);
}

// The table-reference error names schema and table in the request's
// error-value text, cut to 143 characters.
TEST_F(Query, TableReferenceErrorText) {
  auto raise = [&](const char* schema, const char* table) {
    excStatus_t st{};
    int64_t code = 0;
    excTry(
        &stack_, st, [&] { semFoundTableRefError(&env_, schema, table); },
        [&](excStatus_t& s) {
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    return code;
  };
  EXPECT_EQ(raise("S", "T"), -34);
  EXPECT_STREQ(env_.errvl1, "S.T");
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  EXPECT_EQ(standinLastCond().objtype, 10);
  EXPECT_EQ(standinLastCondObjname(), "T");
  EXPECT_EQ(raise(nullptr, "T"), -34);
  EXPECT_STREQ(env_.errvl1, "T");
  const std::string longName(300, 'n');
  raise("S", longName.c_str());
  EXPECT_EQ(std::string(env_.errvl1), "S." + longName.substr(0, 141));
}

// A sub-query block set up by hand (its outer-reference table first, then
// its own table) under an analysed outer block: names resolve in the block
// first, then outward through the outer-reference table.
TEST_F(Query, OuterReferencesThroughTheAnchorTable) {
  Analysis outer = analyse("select id, amount from orders");
  ASSERT_NE(outer.query, nullptr) << outer.message;
  MOB mob = sem_.Mob;
  auto* child = static_cast<XLONG*>(mobAlloc(&env_, mob, semQUERY_Size * 8));
  std::memset(child, 0, semQUERY_Size * 8);
  child[semQUERY_tag] = semTAG_QUERY;
  semSetLink(child, semQUERY_rpParentQuery, outer.query);
  semSetLink(child, semQUERY_rpMaster, outer.query);
  XLONG* anchor = semAddTable(&env_, &sem_, nullptr, nullptr, child, nullptr);
  EXPECT_EQ(anchor[semTABLE_type], 'B');
  EXPECT_STREQ(static_cast<const char*>(semLinkTarget(anchor, semTABLE_rpszTableName, semRelativePtr, nullptr)), "_@");
  XLONG table[6] = {};
  table[table_name_rpszTableName] = reinterpret_cast<XLONG>("customers");
  table[table_name_rpszAuthId] = reinterpret_cast<XLONG>("sales");
  table[table_name_tag] = semTAG_TABLE_NAME;
  XLONG* own = semAddTable(&env_, &sem_, &parse_, table, child, nullptr);
  EXPECT_EQ(outer.query[semQUERY_nTins], 3);
  EXPECT_EQ(child[semQUERY_nTinsBlock], 2);

  auto resolve = [&](const char* name, char typesymb, int64_t flag) {
    tnode t{};
    std::snprintf(t.symbol, sizeof t.symbol, "%s", name);
    t.typesymb = typesymb;
    semResult_t r{};
    excStatus_t st{};
    excTry(&stack_, st, [&] { semResolveFieldRef(&env_, &t, child, flag, mob, &r); }, excNoHandler, excNoFinally);
    return std::make_pair(reinterpret_cast<semCSTNode_t*>(r.pcExpr), t.typesymb);
  };
  // Only the outer block has AMOUNT: a symbol of the inner block on the
  // anchor's instance stands for the outer one.
  auto [amount, bits] = resolve("amount", 0, 0x40);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->shInstanceNum, anchor[semTABLE_tin]);
  EXPECT_EQ(amount->TableId, cat::ORDERS);
  const auto* outerAmount = static_cast<const semCSTNode_t*>(
      semLinkTarget(reinterpret_cast<XLONG*>(amount), 2, semRelativePtr, nullptr));
  ASSERT_NE(outerAmount, nullptr);
  EXPECT_EQ(outerAmount->shInstanceNum, 0);
  EXPECT_STREQ(outerAmount->ColName, "AMOUNT");
  EXPECT_EQ(outerAmount->iNumRef, 2);
  EXPECT_EQ(child[semQUERY_nOuterRefDepth], 1);
  EXPECT_EQ(semLinkTarget(child, semQUERY_rpCSLBlock, semRelativePtr, nullptr), nullptr);
  // Both blocks have ID: the inner table's, never the outer one.
  auto [id, b2] = resolve("id", 0, 0x40);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->TableId, cat::CUSTOMERS);
  EXPECT_EQ(id->shInstanceNum, own[semTABLE_tin]);
  EXPECT_EQ(semLinkTarget(child, semQUERY_rpCSLBlock, semRelativePtr, nullptr), id);
  // The outer-symbol bit starts the search in the parent; the alternating bit
  // flips it in the node for the next resolution.
  auto [outerId, b3] = resolve("id", 0x60, 0x40);
  ASSERT_NE(outerId, nullptr);
  EXPECT_EQ(outerId->TableId, cat::ORDERS);
  EXPECT_EQ(outerId->shInstanceNum, anchor[semTABLE_tin]);
  EXPECT_EQ(b3, 0x40);
  // GROUP BY and ORDER BY names stay in their block.
  EXPECT_EQ(resolve("amount", 0, 0x08).first, nullptr);
  EXPECT_EQ(resolve("amount", 0, 0x20).first, nullptr);
  // The same outer column again: the same inner symbol, one more reference.
  auto [again, b4] = resolve("amount", 0, 0x02);
  EXPECT_EQ(again, amount);
  EXPECT_EQ(amount->iNumRef, 2);
  EXPECT_EQ(amount->lFlag & 0x42, 0x42);
  (void)bits;
  (void)b2;
  (void)b4;
  EXPECT_EQ(ddFakePins(), 0);
}

TEST_F(Query, ConstantProjections) {
  Analysis a = analyse("select 'x', id, amount + 1, 2 * 3 from orders");
  ASSERT_NE(a.query, nullptr) << a.message;
  auto p = projections(&env_, a.query);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_TRUE(optProjIsCon(p[0]));
  EXPECT_FALSE(optProjIsCon(p[1]));
  EXPECT_FALSE(optProjIsCon(p[2]));
  EXPECT_TRUE(optProjIsCon(p[3]));
  EXPECT_FALSE(optProjIsCon(nullptr));
  // An expression projection over a wrapped constant-like node.
  XLONG scalar[4] = {1207, 0, integerT, 0};
  XLONG wrapper[6] = {2105, integerT, 0, 0, 0, 0};
  XLONG proj[9] = {2125, 0, 0, 0, 0, integerT, 0, integerT, 0};
  wrapper[semPSM_EXPR_rpExpr] = semLinkWord(wrapper, scalar, semRelativePtr, nullptr);
  proj[semPROJEXPR_rpExpr] = semLinkWord(proj, wrapper, semRelativePtr, nullptr);
  EXPECT_TRUE(optProjIsCon(proj));
  scalar[0] = semTAG_PCOL;
  EXPECT_FALSE(optProjIsCon(proj));
  XLONG var[9] = {2196, 0, 3, 0, 0, integerT, 0, integerT, 0};
  EXPECT_TRUE(optProjIsCon(var));
}

}  // namespace
