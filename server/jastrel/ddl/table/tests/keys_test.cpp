// Column lists, column options, keys and foreign keys of table definitions
// through the real parser; parents are rows of the catalog's double.
#include <string>
#include <vector>

#include "server/jastrel/ddl/table/tests/coldef_fixture.h"

namespace {

using namespace table_test;

// Builds a CREATE TABLE with n integer columns whose names are numbered and so distinct.
// columns(2) gives "create table s.t (c0001 integer, c0002 integer)". The longest piece, such as
// ", c4097 integer", fits the 40-byte buffer easily.
std::string columns(int n) {
  std::string s = "create table s.t (";
  char name[40];
  for (int i = 1; i <= n; i++) {
    snprintf(name, sizeof name, "%sc%04d integer", i > 1 ? ", " : "", i);
    s += name;
  }
  return s + ")";
}

TEST_F(ColDef, ColumnList) {
  // 4096 columns is the largest count accepted, and the next one is refused. Ids run from 1, so
  // the column at index 4095 has id 4096.
  Defined full = define(columns(4096));
  ASSERT_FALSE(full.r.raised) << full.r.text;
  EXPECT_EQ(full.d.shNcols, 4096);
  EXPECT_EQ(full.col(4095).shColid, 4096);
  EXPECT_EQ(full.d.lTabLen, 0);
  Defined over = define(columns(4097));
  EXPECT_EQ(over.r.code, -61);
  EXPECT_EQ(over.sqlstate, "90205");
  EXPECT_EQ(over.r.text, "number of columns over max columns");

  // Column names are compared without regard to case, so a and A are the same column.
  Defined twice = define("create table s.t (a integer, A char)");
  EXPECT_EQ(twice.r.code, -55);
  EXPECT_EQ(twice.sqlstate, "K0200");
  EXPECT_EQ(twice.token, "A");

  // LIKE counts and copies P's three columns, without NOT NULL or default.
  Defined like = define("create table s.t (x char not null, like s.p, y integer)");
  ASSERT_FALSE(like.r.raised) << like.r.text;
  // x, the three columns of P and y make five. Copied columns are numbered by their place in the
  // new table, so A gets id 2.
  ASSERT_EQ(like.d.shNcols, 5);
  const char* names[] = {"x", "A", "B", "C", "y"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(like.col(i).pszColName, names[i]);
    EXPECT_EQ(like.col(i).shColid, i + 1);
    EXPECT_STREQ(like.col(i).pszSchemaName, "S");
  }
  EXPECT_EQ(like.col(1).shFlag, 0);
  EXPECT_STREQ(like.col(2).pszColType, "DECIMAL");
  EXPECT_EQ(like.col(2).shLen, 9);
  // A written column also clashes with one brought in by LIKE: b meets P's B.
  Defined clash = define("create table s.t (b integer, like s.p)");
  EXPECT_EQ(clash.sqlstate, "K0200");
  Defined missing = define("create table s.t (like s.nosuch)");
  EXPECT_EQ(missing.sqlstate, "90400");

  // No type and no query column.
  int64_t* root = parse("create table s.t (a integer)");
  // Zeroes the type's slot in the parsed column, which leaves ddlChkColDef with a column that has
  // neither a type nor a query to take one from.
  at(root[2])[3] = 0;
  ddlTabDesc d;
  // The check is called on its own here, so the descriptor has to be initialised and given its
  // table and schema names by hand.
  ddlInitData(&env_, &d);
  d.pszTableName = text("T");
  d.pszSchemaName = text("S");
  Raised r = run([&] { ddlChkColDef(&env_, root, &d, nullptr, "", 2010); });
  EXPECT_EQ(r.code, -44);
  EXPECT_EQ(r.text, "no data specified");
  EXPECT_EQ(standinLastCond().sqlstate, "K0100");
  // Kind 2022 takes the query's column.
  ddlColDesc query{};
  // The parsed column still has no type, so the REAL found afterwards can have come from this
  // descriptor alone.
  query.pszColType = text("REAL");
  query.lColType = 15;
  query.shLen = 4;
  ddlInitData(&env_, &d);
  d.pszTableName = text("T");
  d.pszSchemaName = text("S");
  // The column count is set by hand as well, because no earlier step has filled it in for this
  // descriptor.
  d.shNcols = 1;
  ASSERT_FALSE(run([&] { ddlChkColDef(&env_, root, &d, &query, "", 2022); }).raised);
  EXPECT_EQ(d.pstColDesc[0].lColType, 15);
  EXPECT_STREQ(d.pstColDesc[0].pszColType, "REAL");
  expectClean();
}

TEST_F(ColDef, ColumnOptions) {
  // Repeated or conflicting options are refused, and the token names the option at fault. For
  // UNIQUE with PRIMARY KEY it is the one written second, so the two orders give different states.
  // The NOT NULL and DEFAULT NULL conflict gives one answer in either order, and PRIMARY KEY
  // counts as NOT NULL there.
  const struct {
    const char* column;
    const char* sqlstate;
    // Code 0 marks a column that must be accepted.
    int64_t code;
    const char* token;
  } cases[] = {
      {"c integer not null default null", "K0104", -20, "not null,default null"},
      {"c integer default null not null", "K0104", -20, "not null,default null"},
      {"c integer primary key default null", "K0104", -20, "not null,default null"},
      {"c integer unique primary key", "J0300", -284, "primary key"},
      {"c integer primary key unique", "90220", -284, "unique"},
      {"c integer unique unique", "90220", -284, "unique"},
      {"c integer not null not null", "K0106", -284, "not null"},
      {"c integer default 1 default 2", "90221", -284, "with default"},
      {"c integer check (c > 1) check (c < 9)", "90223", -284, "check"},
      {"c integer references s.p references s.p", "90222", -284, "references"},
      {"c integer not null default 3", "", 0, ""},
      {"c integer default null", "", 0, ""},
  };
  // P gets a primary key so that the case with two REFERENCES fails for the repetition and not for
  // a missing parent key.
  addCons(500, kTableP, "PK", {1}, 0, "PK_P");
  for (const auto& c : cases) {
    Defined t = define(std::string("create table s.t (") + c.column + ")");
    EXPECT_EQ(t.r.code, c.code) << c.column << " " << t.r.text;
    EXPECT_EQ(t.sqlstate, c.sqlstate) << c.column;
    EXPECT_EQ(t.token, c.token) << c.column;
  }
  Defined t = define("create table s.t (a integer not null, b integer constraint bnn not null, c integer primary key)");
  ASSERT_FALSE(t.r.raised) << t.r.text;
  EXPECT_EQ(std::string(t.col(0).pszNotNullName).substr(0, 2), "NN");
  // A generated name is the two-letter prefix and eight more characters.
  EXPECT_EQ(strlen(t.col(0).pszNotNullName), 10u);
  EXPECT_STREQ(t.col(1).pszNotNullName, "bnn");
  EXPECT_EQ(t.col(2).shFlag & ddlCOL_NOTNULL, ddlCOL_NOTNULL);
  // A primary key sets the NOT NULL flag of its column but gives it no NOT NULL constraint name.
  EXPECT_EQ(t.col(2).pszNotNullName, nullptr);
  EXPECT_EQ(t.d.shNpkeys, 1);
  EXPECT_EQ(std::string(t.d.pszPKeyName).substr(0, 2), "PK");
  expectClean();
}

TEST_F(ColDef, Keys) {
  // Two keys clash when they cover the same set of columns, whatever the order, so (a, b) and (b,
  // a) are refused. Sharing a part is allowed, as with (a, b) and (a). The codes differ by cause:
  // -55 for duplicates, -280 for an unknown column, -284 for a second primary key and -20 for a
  // type that cannot be a key.
  const struct {
    const char* elements;
    const char* sqlstate;
    int64_t code;
  } cases[] = {
      {"a integer, b integer, primary key (a, b), unique (b, a)", "J0204", -55},
      {"a integer, b integer, unique (b, a), primary key (a, b)", "J0204", -55},
      {"a integer, b integer, unique (a), unique (a)", "J0204", -55},
      {"a integer primary key, unique (a)", "J0204", -55},
      {"a integer, b integer, primary key (a, b), unique (a)", "", 0},
      {"a integer, primary key (a, a)", "J0302", -55},
      {"a integer, unique (a, A)", "J0201", -55},
      {"a integer, unique (x)", "J0200", -280},
      {"a integer, primary key (x)", "J0301", -280},
      {"a integer, foreign key (x) references s.p", "J0103", -280},
      {"a integer, primary key (a), primary key (a)", "J0303", -284},
      {"a integer primary key, primary key (a)", "J0303", -284},
      {"a blob, unique (a)", "42000", -20},
      {"a blob primary key", "42000", -20},
  };
  for (const auto& c : cases) {
    Defined t = define(std::string("create table s.t (") + c.elements + ")");
    EXPECT_EQ(t.r.code, c.code) << c.elements << " " << t.r.text;
    EXPECT_EQ(t.sqlstate, c.sqlstate) << c.elements;
  }
  Defined blob = define("create table s.t (a blob, unique (a))");
  EXPECT_EQ(blob.r.text, "datatype not allowed in primary/unique/foreign key");
  EXPECT_EQ(blob.token, "key datatype not allowed.");

  // 64 key columns are accepted, 65 refused, none refused.
  std::string cols, keys;
  // Each column definition ends in a comma because the primary key clause follows the list. The
  // key list puts its commas in front instead, giving "c1, c2" and so on.
  for (int i = 1; i <= 65; i++) {
    cols += "c" + std::to_string(i) + " integer, ";
    keys += (i > 1 ? ", c" : "c") + std::to_string(i);
  }
  Defined over = define("create table s.t (" + cols + "primary key (" + keys + "))");
  EXPECT_EQ(over.sqlstate, "90206");
  EXPECT_EQ(over.r.code, -20);
  int64_t* root = parse("create table s.t (a integer, unique (a))");
  // Zeroes the key's column list in the parse tree to get a key without columns.
  at(at(root[2])[1])[2] = 0;
  Defined none;
  ddlInitData(&env_, &none.d);
  none.r = run([&] {
    // The order matters: the table and its columns must be in the descriptor before a constraint
    // can be checked against them.
    ddlChkTabDef(&env_, root, &none.d);
    ddlChkColDef(&env_, root, &none.d, nullptr, "", 2010);
    ddlChkConstraint(&env_, at(root[2]), &none.d, "");
  });
  EXPECT_EQ(none.r.code, -169);
  EXPECT_EQ(standinLastCond().sqlstate, "90207");

  // Key lengths, the order of key columns and the NOT NULL a primary key gives.
  Defined len = define("create table s.t (a char(10), b integer, c char(3), primary key (a, b), unique (c))");
  ASSERT_FALSE(len.r.raised) << len.r.text;
  EXPECT_EQ(len.d.shKeyLen, 26);
  EXPECT_EQ(len.d.shNpkeys, 2);
  EXPECT_STREQ(len.d.pstPkeys[0].pszColName, "a");
  // shSeqNo is the place within the key and shColid the place within the table. Both happen to be
  // 2 for b.
  EXPECT_EQ(len.d.pstPkeys[1].shSeqNo, 2);
  EXPECT_EQ(len.d.pstPkeys[1].shColid, 2);
  EXPECT_EQ(len.col(0).shFlag & ddlCOL_NOTNULL, ddlCOL_NOTNULL);
  // A unique key leaves its column nullable, unlike the primary key on a and b.
  EXPECT_EQ(len.col(2).shFlag & ddlCOL_NOTNULL, 0);
  ASSERT_NE(len.d.pstUkeyDesc, nullptr);
  EXPECT_EQ(std::string(len.d.pstUkeyDesc->pszUKeyName).substr(0, 2), "UK");
  Defined one = define("create table s.t (c char(3) primary key)");
  // A char(3) key counts 4, one more than its declared length.
  EXPECT_EQ(one.d.shKeyLen, 4);
  expectClean();
}

class ColDefNotIndexed : public ColDef {
 protected:
  void SetUp() override {
    // Set before ColDef::SetUp so that the base setup already works with the changed value.
    queueIndexed_ = false;
    ColDef::SetUp();
  }
};

TEST_F(ColDefNotIndexed, KeyDomainMustBeIndexed) {
  // The 77 given to the domain here is the value that the key check must later pass on to
  // dom_info.
  fakeSetRelInfo(static_cast<EID>(bootDomain("_INT_")), 258, 77);
  Defined t = define("create table s.t (a integer primary key)");
  EXPECT_EQ(t.r.code, -20);
  EXPECT_EQ(t.r.text, "domain not indexed in primary/unique/foreign key");
  EXPECT_EQ(t.token, "key domain not indexed.");
  bool asked = false;
  // Searches all recorded calls, as other engine calls may come before or after the question. The
  // argument count is tested before the arguments are read.
  for (const FakeCall& c : fakeCalls())
    asked = asked || (c.name == "dom_info" && c.args.size() == 2 && c.args[0] == 77 && c.args[1] == 183);
  EXPECT_TRUE(asked);
  expectClean();
}

// Parents in S: PK2 (X, Y; primary key (X, Y) 510, unique (Y) 511), NOPK,
// DIS (its primary key disabled), the view V; in SALES, where the user has
// no rights: SP, SQ (REFERENCES on the table) and SR (on its column).
class ForeignKeys : public ColDef {
 protected:
  void SetUp() override {
    ColDef::SetUp();
    addTable("PK2", 401, kSchemaS, "B");
    addColumn(401, 1, "X");
    addColumn(401, 2, "Y");
    addCons(510, 401, "PK", {1, 2}, 0, "PK_PK2");
    addCons(511, 401, "UK", {2}, 0, "UK_PK2");
    addTable("NOPK", 402, kSchemaS, "B");
    addColumn(402, 1, "X");
    addTable("DIS", 403, kSchemaS, "B");
    addColumn(403, 1, "X");
    // The final "N" is what makes this key disabled, so DIS has a primary key that cannot be
    // referenced.
    addCons(512, 403, "PK", {1}, 0, "PK_DIS", "N");
    addTable("V", 404, kSchemaS, "Q");
    addColumn(404, 1, "X");
    // The three tables get ids 405 to 407 and their keys 505 to 507, each key being its table's id
    // plus 100.
    int64_t id = 405;
    for (const char* name : {"SP", "SQ", "SR"}) {
      addTable(name, id, 10, "B");
      addColumn(id, 1, "ID");
      addCons(id + 100, id, "PK", {1}, 0, (std::string("PK_") + name).c_str());
      id++;
    }
    // User 42 gets the right on 406, which is SQ, as a whole, and below on column 1 of 407, which
    // is SR. SP, 405, gets nothing and stays refused.
    catFakeTable("tabprivs").push_back(row("tabprivs", {{"TableId", catFakeInt(406)}, {"Grantee", catFakeInt(42)},
                                                        {"Privilege", catFakeBytes("R")}, {"Grantable", catFakeBytes("N")}}));
    catFakeTable("colprivs").push_back(row("colprivs", {{"TableId", catFakeInt(407)}, {"ColNo", catFakeInt(1)},
                                                        {"Grantee", catFakeInt(42)}, {"Privilege", catFakeBytes("R")},
                                                        {"Grantable", catFakeBytes("N")}}));
  }
};

TEST_F(ForeignKeys, Refusals) {
  // A parent without a primary key and one whose key is disabled share a text but differ in state.
  // Listed parent columns must follow the key's order, so (y, x) does not match the key (X, Y). A
  // reference to s.t itself is checked against the table being defined, where a one-column key
  // does not fit two referencing columns.
  const struct {
    const char* elements;
    const char* sqlstate;
    int64_t code;
    const char* text;
  } cases[] = {
      {"a integer, foreign key (a) references s.nopk", "J0108", -218, "parent table doesn't have primary key"},
      {"a integer references s.dis", "J0114", -218, "parent table doesn't have primary key"},
      {"a integer references s.v", "J0104", -28, "Cannot reference a view"},
      {"a integer references s.missing", "J0101", -28, "Parent table doesn't exist"},
      {"a integer references s.pk2 (x)", "J0108", -218, "parent constraint not found"},
      {"a integer references s.nopk (nosuch)", "J0108", -218, "parent constraint not found"},
      {"a integer, foreign key (a) references s.p, foreign key (a) references s.p", "J0100", -284,
       "duplicate foreign key definition"},
      {"a integer, b integer, foreign key (a, b) references s.pk2 (y, x)", "J0112", -187,
       "referenced col doesn't match col in the pk"},
      {"a integer references sales.sp", "54500", -91, "privilege not found"},
      {"a integer not null references s.p on delete set null", "22002", -224, "can't set null on not null column"},
      {"a integer not null references s.p on update set null", "22002", -224, "can't set null on not null column"},
      {"id integer, m integer, foreign key (m) references s.t", "J0108", -284, "table has no pk"},
      {"id integer primary key, m integer, n integer, foreign key (m, n) references s.t", "J0108", -284,
       "table has no pk"},
  };
  // Gives P a usable key, so the cases that reference it reach the refusal they are meant for.
  addCons(500, kTableP, "PK", {1}, 0, "PK_P");
  for (const auto& c : cases) {
    Defined t = define(std::string("create table s.t (") + c.elements + ")");
    EXPECT_EQ(t.r.code, c.code) << c.elements << " " << t.r.text;
    EXPECT_EQ(t.sqlstate, c.sqlstate) << c.elements;
    EXPECT_EQ(t.r.text, c.text) << c.elements;
    expectClean();
  }
  Defined missing = define("create table s.t (a integer references s.missing)");
  // The token holds the parent's name in upper case, although the statement wrote it in lower
  // case.
  EXPECT_EQ(missing.token, "MISSING");
  // The referenced list's length is checked before the parent is looked up.
  const int64_t before = runsOf(1470) + runsOf(1515);
  Defined count = define("create table s.t (a integer, b integer, foreign key (a, b) references s.pk2 (x))");
  EXPECT_EQ(count.sqlstate, "J0109");
  EXPECT_EQ(count.r.code, -187);
  EXPECT_EQ(runsOf(1470) + runsOf(1515), before);
}

TEST_F(ForeignKeys, ParentKeysRulesAndRights) {
  addCons(500, kTableP, "PK", {1}, 0, "PK_P");
  Defined t = define(
      "create table s.t (a integer, b integer, c integer references s.p on delete cascade on update set default,"
      " foreign key (a, b) references s.pk2, constraint f2 foreign key (b, a) references s.pk2,"
      " foreign key (b) references s.pk2 (y), foreign key (a) references s.p (A))");
  ASSERT_FALSE(t.r.raised) << t.r.text << " " << standinLastCond().sqlstate;
  std::vector<ddlForeignDesc*> fks;  // newest first
  // The list runs backwards from the text: fks[0] is the last clause, (a) to s.p (A), fks[2] is
  // f2, and fks[4] is the reference written on column c.
  for (ddlForeignDesc* f = t.d.pstFkeyDesc; f; f = f->next) fks.push_back(f);
  ASSERT_EQ(fks.size(), 5u);
  EXPECT_EQ(fks[0]->PConstrId, 500);  // (A) as written
  EXPECT_EQ(fks[0]->ptabid, kTableP);
  // The listed column decides the parent key, so (y) finds the unique key 511 although the table
  // also has primary key 510.
  EXPECT_EQ(fks[1]->PConstrId, 511);  // the unique key on Y
  EXPECT_STREQ(fks[2]->pszFkeyName, "f2");
  EXPECT_EQ(fks[2]->PConstrId, 510);
  // f2 is declared as (b, a), so its first column is b with id 2. The referencing columns keep
  // their written order.
  EXPECT_EQ(fks[2]->pstFkeys[0].shColid, 2);
  EXPECT_EQ(std::string(fks[3]->pszFkeyName).substr(0, 2), "FK");
  ASSERT_NE(fks[3]->pstUKey, nullptr);  // taken from the parent's key
  EXPECT_STREQ(fks[3]->pstUKey->pszColName, "X");
  // Without a list the parent's key columns are filled in, with the names and ids they have in the
  // parent.
  EXPECT_EQ(fks[3]->pstUKey->shColid, 1);
  ASSERT_NE(fks[3]->pstUKey->next, nullptr);
  EXPECT_STREQ(fks[3]->pstUKey->next->pszColName, "Y");
  EXPECT_EQ(fks[3]->pstUKey->next->next, nullptr);
  EXPECT_EQ(fks[3]->ptabid, 401);
  EXPECT_EQ(fks[4]->ptabid, kTableP);
  EXPECT_EQ(fks[4]->OnDel, 'C');
  EXPECT_EQ(fks[4]->OnUpd, 'D');
  // The four clauses without ON DELETE or ON UPDATE get the rule R for both.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(fks[i]->OnDel, 'R');
    EXPECT_EQ(fks[i]->OnUpd, 'R');
  }
  expectClean();

  // REFERENCES on the table, or on every column of the parent key.
  for (const char* parent : {"sales.sq", "sales.sr"}) {
    Defined ok = define(std::string("create table s.t (a integer references ") + parent + ")");
    EXPECT_FALSE(ok.r.raised) << parent << " " << ok.r.text;
  }
  Defined refused = define("create table s.t (a integer references sales.sp)");
  EXPECT_EQ(refused.sqlstate, "54500");
  // The condition names the parent that the user lacks the right on: 405 is SP.
  EXPECT_EQ(standinLastCond().objid, 405);
  EXPECT_EQ(standinLastCond().optid, 1);

  // A self reference takes the primary key, else the newest fitting unique key.
  Defined self = define("create table s.t (id integer primary key, m integer references s.t)");
  ASSERT_FALSE(self.r.raised) << self.r.text;
  ASSERT_NE(self.d.pstFkeyDesc->pstUKey, nullptr);
  EXPECT_STREQ(self.d.pstFkeyDesc->pstUKey->pszColName, "id");
  EXPECT_EQ(self.d.pstFkeyDesc->pstUKey->shColid, 1);
  // The table is still being defined and has no id yet, so the parent id stays 0.
  EXPECT_EQ(self.d.pstFkeyDesc->ptabid, 0);
  Defined uniq = define("create table s.t (u integer unique, v integer unique, m integer, foreign key (m) references s.t (u))");
  ASSERT_FALSE(uniq.r.raised) << uniq.r.text;
  // The written list wins over the newer key: v is declared after u, but (u) is what the clause
  // asks for.
  EXPECT_STREQ(uniq.d.pstFkeyDesc->pstUKey->pszColName, "u");
  expectClean();
}

TEST_F(ColDef, GeneratedNamesAreDrawnAgainWhileTaken) {
  // The next id the sequence gives, then that id's name planted.
  char* probe = nullptr;
  // Drawing one name shows where the sequence stands. It uses that id up, so the next draw is one
  // higher.
  ASSERT_FALSE(run([&] { probe = ddlUniqName(&env_); }).raised);
  const int64_t next = strtoll(probe, nullptr, 10) + 1;
  char planted[40];
  snprintf(planted, sizeof planted, "UK%08lld", static_cast<long long>(next));
  // Occupies the name that the next draw would give. If the probe returned 7, this plants
  // UK00000008.
  addCons(600, kTableP, "UK", {1}, 0, planted);
  // The query gives the constraint's id when the name is taken and 0 when it is free, which tells
  // the generator whether to draw again.
  EXPECT_EQ(ddlQueryConstraints(&env_, planted), 600);
  EXPECT_EQ(ddlQueryConstraints(&env_, "UK99999999"), 0);
  char* name = nullptr;
  ASSERT_FALSE(run([&] { name = ddlGetConstraint(&env_, "UK"); }).raised);
  char want[40];
  // The first draw hits the planted name and is thrown away, so the result is one further on:
  // UK00000009 for a probe of 7.
  snprintf(want, sizeof want, "UK%08lld", static_cast<long long>(next + 1));
  EXPECT_STREQ(name, want);
}

}  // namespace
