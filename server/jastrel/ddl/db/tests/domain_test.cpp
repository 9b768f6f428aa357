// The domain statements through the tests' statement dispatch: the real
// parser, dictionary and table DDL over the catalog's double and the fake
// engine, which records domain creation with its value type, the text-index
// calls and the removals.
#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/tests/querytexts.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"

namespace {

using namespace table_test;

// kNames is the id of the _NAMES domain, which the text-index call receives as its third argument.
// kNewDomain is the id the fake engine hands out when a test names no other.
constexpr int64_t kNames = 206, kNewDomain = 700;

// Each test sends statement text through sql, which prepares the fake engine, dispatches the text
// and keeps the SQLSTATE. The results are then read from two sides: the rows in the catalog's
// double and the engine calls recorded with their arguments. SetUp supplies the catalog queries,
// by number, that the domain statements run.
class Domain : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    // The rows of the base fixture are dropped first, so that a type name finds just the code
    // given here.
    catFakeTable("datatypes").clear();
    for (auto [n, t] : std::vector<std::pair<int64_t, const char*>>{
             {1, "SMALLINT"}, {2, "INTEGER"}, {3, "FLOAT"}, {4, "DATE"}, {6, "CHAR"}, {7, "TIME"}, {8, "DECIMAL"},
             {9, "VARCHAR"}, {11, "TIMESTAMP"}, {15, "REAL"}, {21, "UNSIGNED"}, {23, "BLOB"}})
      addDatatype(n, t);
    addDomain("_NAMES", kNames, DD_BOOT_SCHEMA_ID, {{"Length", catFakeInt(4056)}});
    // The _BLOB domain must carry code 23, the one listed for BLOB above, to count as a blob
    // domain. The ALTER of a system domain and query 2475 depend on it.
    for (CatFakeRow& r : catFakeTable("domains"))
      if (rtrim(cell("domains", r, "Name").s) == "_BLOB") r[col("Datatype")] = catFakeInt(23);
    const std::vector<WdbDataType> i1{integerT};
    // Counts the columns that use a domain. A count above zero is what holds back a DROP DOMAIN.
    catFakeDefine(1040, {i1, i1, false, count([](const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& r : catFakeTable("columns")) n += same(cell("columns", r, "DomainId"), in[0]);
                           return n;
                         })});
    catFakeDefine(1660, {{kName}, i1, false, select("datatypes", {"Type"}, {"Datatype"})});
    catFakeDefine(2200, {i1, {}, true, deleteRows("domainprivs", {"DomainId"})});
    catFakeDefine(2400, {{kName, integerT}, {}, true, deleteRows("domains", {"Name", "SchemaId"})});
    // Collation, Check, Default and DefaultSize are not part of the insert. They stay null unless
    // one of the updates 2480, 2500 or 2520 follows, and the tests tell by this whether a step
    // ran.
    catFakeDefine(2410, {{kName, integerT, integerT, smallintT, integerT, integerT, integerT}, {}, true,
                         insertRow("domains", {"Name", "Datatype", "Length", "Scale", "DomainId", "SchemaId", "Creator"},
                                   {{"Created", catFakeBytes("now")}})});
    catFakeDefine(2460, {{kName}, i1, false, select("domains", {"Name"}, {"Datatype"})});
    catFakeDefine(2470, {{kName, integerT}, i1, false, select("domains", {"Name", "SchemaId"}, {"DomainId"})});
    // Counts the text domains a dictionary serves. The Collation column has two uses: in a
    // character domain it holds a collation such as 2260, in a blob domain the id of its
    // dictionary. The test for datatype 23 keeps the two apart.
    catFakeDefine(2475, {i1, i1, false, count([](const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& r : catFakeTable("domains"))
                             n += same(cell("domains", r, "Collation"), in[0]) && cell("domains", r, "Datatype").i == 23;
                           return n;
                         })});
    catFakeDefine(2480, {{integerT, integerT}, {}, true, updateRows("domains", {"Collation"}, {"DomainId"})});
    // Taking a dictionary away puts null back into Collation, not zero; field reports that as
    // -999.
    catFakeDefine(2481, {i1, {}, true, updateRows("domains", {}, {"DomainId"}, {{"Collation", catFakeNull()}})});
    catFakeDefine(2500, {{integerT, integerT, integerT}, {}, true,
                         updateRows("domains", {"Default", "DefaultSize"}, {"DomainId"})});
    catFakeDefine(2510, {{kName, integerT}, {}, true, updateRows("domains", {"Name"}, {"DomainId"})});
    catFakeDefine(2520, {{integerT, integerT}, {}, true, updateRows("domains", {"Check"}, {"DomainId"})});
    // Gives the current user the exclusive use that ALTER DOMAIN requires. The holder is stored as
    // the user number plus one, so user 0 is distinct from the 0 of an unlocked database.
    x_dbdesc[0].dblock = env_.curusr + 1;
    reset();
  }
  // The engine's records and queues forgotten; the catalog's id sequence kept going.
  void reset() {
    fakeReset();
    // Eight ids are queued per reset and obid_ keeps rising, so a second statement in the same
    // test gets 60008 onwards and does not meet ids already in the catalog.
    for (int i = 0; i < 8; i++) fakeQueue("rel_allocate", obid_++);
    fakeOnCall([](const std::string& name) { catFakeEngineCall(name); });
  }
  static size_t col(const char* c) { return static_cast<size_t>(catColumnIndex(catTableDef("domains"), c)); }
  // Wraps a counting function as a query handler: the input row goes in, and one row with one
  // integer column comes out.
  static CatFakeRows count(std::function<int64_t(const CatFakeRow&)> f) {
    return [=](envblock*, const CatFakeRow& in) { return CatFakeResult{{{catFakeInt(f(in))}}}; };
  }
  // The statement's completion or raised code; the condition's SQLSTATE in state_.
  int64_t sql(const std::string& text, int64_t newDomain = kNewDomain) {
    reset();
    // Queued after the reset, which would otherwise discard it.
    fakeQueue("rel_create_dom", newDomain);
    // Cleared beforehand, so that a name found here afterwards was put there by this statement and
    // an empty one means that it gave none.
    env_.errvl1[0] = '\0';
    const int64_t rc = ddlTestDispatch(&env_, text.c_str());
    // A negative code is a refusal. Completion codes are positive, such as 10061 for a created
    // domain, and leave state_ empty so that no older condition is read by mistake.
    state_ = rc < 0 ? standinLastCond().sqlstate : "";
    return rc;
  }
  // The system.domains row of a name, or null.
  static const CatFakeRow* domainRow(const char* name) {
    for (const CatFakeRow& r : catFakeTable("domains"))
      if (rtrim(cell("domains", r, "Name").s) == name) return &r;
    return nullptr;
  }
  // Null and a row not found both give -999, but the second also fails the test. Callers can
  // therefore expect -999 to mean that the column is null.
  static int64_t field(const char* name, const char* c) {
    const CatFakeRow* r = domainRow(name);
    EXPECT_NE(r, nullptr) << name;
    return r && !cell("domains", *r, c).null ? cell("domains", *r, c).i : -999;
  }
  std::string state_;
  int64_t obid_ = 60000;
};

TEST_F(Domain, TypesStoreTheirNameLengthScaleAndValueType) {
  // For a refused type the last four values are not read; the zeros just fill the row. For FLOAT
  // the precision is stored as the scale: FLOAT(10) gives length 8 and scale 10.
  const struct {
    const char* type;
    int64_t rc;
    const char* state;
    int64_t datatype, length, scale, vtype;
  } cases[] = {
      {"DECIMAL", 10061, "", 8, 5, 0, 165},
      {"DECIMAL(12,2)", 10061, "", 8, 12, 2, 165},
      {"DECIMAL(51)", -178, "80111", 0, 0, 0, 0},
      {"DECIMAL(0)", -178, "80111", 0, 0, 0, 0},
      {"DECIMAL(5,6)", -179, "80112", 0, 0, 0, 0},
      {"FLOAT(10)", 10061, "", 3, 8, 10, 165},
      {"FLOAT(51)", -178, "80111", 0, 0, 0, 0},
      {"INTEGER", 10061, "", 2, 8, 0, 164},
      {"SMALLINT", 10061, "", 1, 2, 0, 164},
      {"REAL", 10061, "", 15, 4, 0, 165},
      {"DATE", 10061, "", 4, 6, 0, 166},
      {"TIME", 10061, "", 7, 3, 0, 167},
      {"TIMESTAMP", 10061, "", 11, 12, 0, 167},
      {"CHAR", 10061, "", 6, 1, 0, 169},
      {"VARCHAR", 10061, "", 9, 4056, 0, 169},
      {"VARCHAR(4056)", 10061, "", 9, 4056, 0, 169},
      {"CHAR(4057)", -60, "80113", 0, 0, 0, 0},
      {"VARCHAR(0)", -60, "80113", 0, 0, 0, 0},
      {"BLOB", 10061, "", 23, 0, 0, 161},
  };
  for (const auto& c : cases) {
    // The cases all make S.D, so the row of the case before has to go first. Otherwise the second
    // one would be refused as a duplicate name, with -281.
    catFakeTable("domains").erase(std::remove_if(catFakeTable("domains").begin(), catFakeTable("domains").end(),
                                                 [](const CatFakeRow& r) { return rtrim(cell("domains", r, "Name").s) == "D"; }),
                                  catFakeTable("domains").end());
    reset();
    const std::string text = std::string("CREATE DOMAIN s.d ") + c.type;
    ASSERT_EQ(sql(text), c.rc) << c.type;
    EXPECT_EQ(state_, c.state) << c.type;
    // A refusal must come before both effects: no catalog row and no domain in the engine.
    if (c.rc < 0) {
      EXPECT_EQ(domainRow("D"), nullptr) << c.type;
      EXPECT_TRUE(calls("rel_create_dom").empty()) << c.type;
      continue;
    }
    EXPECT_EQ(field("D", "Datatype"), c.datatype) << c.type;
    EXPECT_EQ(field("D", "Length"), c.length) << c.type;
    EXPECT_EQ(field("D", "Scale"), c.scale) << c.type;
    EXPECT_EQ(field("D", "DomainId"), kNewDomain) << c.type;
    EXPECT_EQ(field("D", "SchemaId"), kSchemaS) << c.type;
    EXPECT_EQ(field("D", "Creator"), 42) << c.type;
    // The whole list of calls is compared, so a second creation in the engine would fail the test
    // as well as a wrong value type.
    EXPECT_EQ(calls("rel_create_dom"), (std::vector<std::vector<uint64_t>>{{static_cast<uint64_t>(c.vtype), 51}}))
        << c.type;
  }
  // The names of a CHAR refusal are the domain's; a BLOB's text says what is wrong.
  EXPECT_EQ(sql("CREATE DOMAIN s.d CHAR(4057)"), -60);
  // S.D still exists here from the BLOB case, yet the answer is -60 and not -281: the length is
  // checked before the name is looked up.
  EXPECT_STREQ(env_.errvl1, "D");
  EXPECT_EQ(standinLastCondObjname(), "D");
  EXPECT_EQ(sql("CREATE DOMAIN s.d VARCHAR(4057)"), -60);
  EXPECT_STREQ(env_.errvl1, "");
  expectClean();
}

// The parser takes BLOB without a size only: the sizes a stored statement
// could carry are put into its tree.
TEST_F(Domain, BlobSizesAreCheckedAsTheTreeGivesThem) {
  // The largest accepted size is 268435455, which is 2^28 - 1; one more is refused, and so is a
  // negative one. An rc of 1 stands for a statement that raised nothing.
  const struct {
    WdbDataType type;
    int64_t size, rc, length;
  } cases[] = {
      {smallintT, 0, 1, 0},
      {integerT, 268435455, 1, 268435455},
      {integerT, 268435456, -60, 0},
      {integerT, -1, -60, 0},
      {decimalT, 7, 1, 0},  // not an integer: no size
  };
  int64_t id = 800;
  for (const auto& c : cases) {
    // The id is part of the name, B800, B801 and so on, so the cases do not collide and nothing
    // needs removing between them.
    const std::string text = "CREATE DOMAIN s.b" + std::to_string(id) + " BLOB";
    int64_t* root = parse(text);
    // The parsed tree is changed in place: from the root's third word to the statement's node, and
    // from its second word to the size constant, whose word 1 is the type and word 3 the value.
    auto* size = reinterpret_cast<int64_t*>(at(root[2])[1]);
    size[1] = static_cast<int64_t>(c.type);
    size[3] = c.size;
    reset();
    fakeQueue("rel_create_dom", id);
    // Called directly on the parsed chunk. Going through sql would parse the text again and lose
    // the sizes just written.
    const Raised r = run([&] { ddlCreateDomain(&env_, chunks_.back(), text.c_str()); });
    EXPECT_EQ(r.raised ? r.code : 1, c.rc) << c.size;
    if (r.raised) {
      EXPECT_EQ(standinLastCond().sqlstate, "80113");
      EXPECT_EQ(r.text, "illegal blob size");
    } else {
      EXPECT_EQ(field(("B" + std::to_string(id)).c_str(), "Length"), c.length) << c.size;
    }
    id++;
  }
  expectClean();
}

TEST_F(Domain, CollationNotIndexedAndDefault) {
  // Only character domains appear here with NOT INDEXED accepted; on an integer the clause is
  // refused before the engine is called.
  EXPECT_EQ(sql("CREATE DOMAIN s.n INTEGER NOT INDEXED"), -169);
  EXPECT_EQ(state_, "80110");
  EXPECT_TRUE(calls("rel_create_dom").empty());

  ASSERT_EQ(sql("CREATE DOMAIN s.v VARCHAR(10) NOT INDEXED"), 10061);
  // NOT INDEXED is recorded twice: as 256 in the Check column of the catalog, and as 0x40 added to
  // the value type sent to the engine, 169 + 64 = 233.
  EXPECT_EQ(field("V", "Check"), 256);
  EXPECT_EQ(field("V", "Collation"), 2260);
  EXPECT_EQ(calls("rel_create_dom"), (std::vector<std::vector<uint64_t>>{{169 + 0x40, 51}}));

  // Collation number and value type do not keep a fixed distance: 2263 goes with 172, but the next
  // one, 2268, with 173. ENCRYPTED has a collation of its own, 2270, while the engine still gets
  // 169, the type of a BINARY domain.
  const struct {
    const char* sql;
    uint64_t vtype;
    int64_t collation;
  } collations[] = {
      {"CREATE DOMAIN s.c1 CHAR(4) COLLATE LATIN01_UPCASE", 172, 2263},
      {"CREATE DOMAIN s.c2 VARCHAR(9) COLLATE BINARY_UPCASE", 170, 2261},
      {"CREATE DOMAIN s.c3 CHAR(4) COLLATE LATIN01", 171, 2262},
      {"CREATE DOMAIN s.c4 CHAR(4) COLLATE LATIN02", 173, 2268},
      {"CREATE DOMAIN s.c5 VARCHAR(4) COLLATE LATIN02_UPCASE NOT INDEXED", 174 + 0x40, 2269},
      {"CREATE DOMAIN s.c6 CHAR(4) COLLATE BINARY", 169, 2260},
      {"CREATE DOMAIN s.c7 CHAR(4) ENCRYPTED", 169, 2270},
  };
  int64_t id = 710;
  for (const auto& c : collations) {
    reset();
    ASSERT_EQ(sql(c.sql, id++), 10061) << c.sql;
    EXPECT_EQ(calls("rel_create_dom"), (std::vector<std::vector<uint64_t>>{{c.vtype, 51}})) << c.sql;
    // "CREATE DOMAIN s." is 16 characters long, so this cuts out "c1". The row is stored under the
    // upper-case name, hence the "C" put before the digit.
    const std::string name = std::string(c.sql).substr(16, 2);
    EXPECT_EQ(field(("C" + name.substr(1)).c_str(), "Collation"), c.collation) << c.sql;
  }
  // No collation and no flags on a number domain.
  ASSERT_EQ(sql("CREATE DOMAIN s.i INTEGER", 720), 10061);
  EXPECT_EQ(field("I", "Collation"), -999);
  EXPECT_EQ(field("I", "Check"), -999);
  EXPECT_EQ(field("I", "Default"), -999);

  ASSERT_EQ(sql("CREATE DOMAIN s.five INTEGER DEFAULT 5", 730), 10061);
  // The Default column holds the id of a blob, not the value. The record in that blob has a tag in
  // bytes 0 to 7, a length in bytes 16 to 23 and its text from byte 24.
  const int64_t blob = field("FIVE", "Default");
  const auto blobs = rowsWhere("blobs", "BlobId", blob);
  ASSERT_EQ(blobs.size(), 1u);
  const std::string data = cell("blobs", blobs[0], "BlobData").s;
  // The size is checked before the copies below, which read up to byte 24.
  ASSERT_GE(data.size(), 32u);
  int64_t tag = 0, len = 0;
  memcpy(&tag, data.data(), 8);
  memcpy(&len, data.data() + 16, 8);
  EXPECT_EQ(tag, 1043);
  // The blob row and the domain row carry the same size, 32 bytes plus the length from the record,
  // so a reader can take it from either.
  EXPECT_EQ(intAt("blobs", blobs[0], "BlobSize"), 32 + len);
  EXPECT_EQ(field("FIVE", "DefaultSize"), 32 + len);
  EXPECT_EQ(data.substr(24, 1), "5");
  // A default the type does not take is refused before anything is made.
  EXPECT_EQ(sql("CREATE DOMAIN s.bad INTEGER DEFAULT 'x'"), -36);
  EXPECT_EQ(domainRow("BAD"), nullptr);
  expectClean();
}

TEST_F(Domain, NamesAndRights) {
  // A schema that belongs to user 99, while the statements run as user 42: creating a domain in it
  // is refused for want of the right.
  addSchema("OTHER", 30, 99);
  ASSERT_EQ(sql("CREATE DOMAIN s.taken INTEGER"), 10061);
  // The code alone does not tell the cases apart: -280 is raised with 70400 for an unknown schema
  // and with 80400 for an unknown domain. "Taken" without quotes becomes TAKEN and so meets the
  // existing name.
  const struct {
    const char* sql;
    int64_t rc;
    const char* state;
  } cases[] = {
      {"CREATE DOMAIN s.\"_x\" INTEGER", -20, "80141"},
      {"CREATE DOMAIN s.Taken INTEGER", -281, "80140"},
      {"CREATE DOMAIN other.d INTEGER", -201, "42535"},
      {"CREATE DOMAIN nosuch.d INTEGER", -280, "70400"},
      {"RENAME DOMAIN other.d TO e", -280, "80400"},
      {"DROP DOMAIN s.missing", -280, "80400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql(c.sql), c.rc) << c.sql;
    EXPECT_EQ(state_, c.state) << c.sql;
  }
  // The current schema names a one-part domain.
  strcpy(user_.achCurrentSqlid, "S");
  ASSERT_EQ(sql("CREATE DOMAIN plain INTEGER", 740), 10061);
  EXPECT_EQ(field("PLAIN", "SchemaId"), kSchemaS);

  // The system's own domains: a user without rights on SYSTEM is refused the
  // right first; with it, the name.
  EXPECT_EQ(sql("DROP DOMAIN system.\"_STRING\""), -91);
  EXPECT_EQ(state_, "42502");
  // With the rights checks off, the same kind of statement gets as far as the check of the
  // system's own names. They are switched on again below, before the ordinary renames.
  env_.secuoff = 1;
  const struct {
    const char* sql;
    const char* state;
  } system[] = {
      {"RENAME DOMAIN system.\"_STRING\" TO s2", "80500"},
      {"ALTER DOMAIN system.\"_BLOB\" DROP DICTIONARY", "80601"},
      {"DROP DOMAIN system.\"_STRING\"", "80311"},
  };
  for (const auto& c : system) {
    // The three statements share the code -397, so the SQLSTATE is what shows which of them
    // refused.
    EXPECT_EQ(sql(c.sql), -397) << c.sql;
    EXPECT_EQ(state_, c.state) << c.sql;
  }
  env_.secuoff = 0;

  // RENAME: the new name is upper case, a name in use is refused naming it.
  ASSERT_EQ(sql("RENAME DOMAIN s.taken TO fresh"), 10075);
  EXPECT_NE(domainRow("FRESH"), nullptr);
  EXPECT_EQ(domainRow("TAKEN"), nullptr);
  EXPECT_EQ(sql("RENAME DOMAIN s.fresh TO plain"), -55);
  EXPECT_EQ(state_, "80501");
  EXPECT_EQ(standinLastCondObjname(), "PLAIN");
  expectClean();
}

TEST_F(Domain, DropRestrictAndTextDomains) {
  // The domains are chosen so that each unfit dictionary has one defect: SHORT is below 4056,
  // PLAIN has the default collation, UNIDX is not indexed and NUM is not a character domain. DICT
  // meets the conditions, and B is the text domain.
  ASSERT_EQ(sql("CREATE DOMAIN s.dict VARCHAR(4056) COLLATE BINARY_UPCASE", 750), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.short VARCHAR(4000) COLLATE BINARY_UPCASE", 751), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.plain VARCHAR(4056)", 752), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.unidx VARCHAR(4056) COLLATE LATIN01_UPCASE NOT INDEXED", 753), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.num INTEGER", 754), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.b BLOB", 755), 10061);

  // ALTER needs exclusive use, checked before the statement is read.
  x_dbdesc[0].dblock = 0;
  // The null tree can be passed because the lock is tested first; a read of the statement before
  // that test would fail here.
  const Raised r = run([&] { ddlAlterDomain(&env_, nullptr); });
  EXPECT_EQ(r.code, -91);
  EXPECT_EQ(standinLastCond().sqlstate, "80607");
  x_dbdesc[0].dblock = env_.curusr + 1;

  const struct {
    const char* sql;
    int64_t rc;
    const char* state;
  } refusals[] = {
      {"ALTER DOMAIN s.dict ADD DICTIONARY s.dict", -397, "80600"},
      {"ALTER DOMAIN s.b DROP DICTIONARY", -397, "80603"},
      {"ALTER DOMAIN s.b ADD DICTIONARY s.nosuch", -280, "80400"},
      {"ALTER DOMAIN s.b ADD DICTIONARY s.num", -58, "80604"},
      {"ALTER DOMAIN s.b ADD DICTIONARY s.short", -60, "80605"},
      {"ALTER DOMAIN s.b ADD DICTIONARY s.plain", -58, "80606"},
      {"ALTER DOMAIN s.b ADD DICTIONARY s.unidx", -58, "0A000"},
  };
  for (const auto& c : refusals) {
    reset();
    EXPECT_EQ(sql(c.sql), c.rc) << c.sql;
    EXPECT_EQ(state_, c.state) << c.sql;
    // A refused ALTER must stop before the engine's index call and before the internal commit,
    // since what is committed could not be taken back with the statement.
    EXPECT_TRUE(calls("rel_index_txt").empty()) << c.sql;
    EXPECT_TRUE(calls("internal_xcommit").empty()) << c.sql;
  }

  reset();
  ASSERT_EQ(sql("ALTER DOMAIN s.b ADD DICTIONARY s.dict"), 10081);
  // The arguments are the text domain 755, its dictionary 750, the _NAMES domain and 209; with
  // english_stem the last one becomes 210, as the end of this test shows.
  EXPECT_EQ(calls("rel_index_txt"), (std::vector<std::vector<uint64_t>>{{755, 750, kNames, 209}}));
  EXPECT_EQ(calls("internal_xcommit").size(), 1u);
  // The dictionary's id now stands in Collation, which is what query 2475 counts when DICT is to
  // be dropped.
  EXPECT_EQ(field("B", "Collation"), 750);
  EXPECT_EQ(sql("ALTER DOMAIN s.b ADD DICTIONARY s.dict english_stem"), -397);
  EXPECT_EQ(state_, "80602");

  // In use: by a column, as a dictionary, as a text domain.
  addColumn(kTableP, 4, "M", 2, 8, 0, 754);
  const struct {
    const char* sql;
  } inUse[] = {{"DROP DOMAIN s.num"}, {"DROP DOMAIN s.dict"}, {"DROP DOMAIN s.b RESTRICT"}};
  for (const auto& c : inUse) {
    reset();
    EXPECT_EQ(sql(c.sql), -397) << c.sql;
    EXPECT_EQ(state_, "80310") << c.sql;
    EXPECT_TRUE(calls("rel_remove").empty()) << c.sql;
  }
  // CASCADE has a refusal of its own, -64, and does not get round the one for a domain in use.
  EXPECT_EQ(sql("DROP DOMAIN s.b CASCADE"), -64);

  reset();
  ASSERT_EQ(sql("ALTER DOMAIN s.b DROP DICTIONARY"), 10081);
  // Removing the dictionary uses the same engine call as adding one, with zeros in place of
  // dictionary, names domain and language.
  EXPECT_EQ(calls("rel_index_txt"), (std::vector<std::vector<uint64_t>>{{755, 0, 0, 0}}));
  EXPECT_EQ(calls("internal_xcommit").size(), 1u);
  EXPECT_EQ(field("B", "Collation"), -999);

  // A granted privilege, so that the drop has a row to remove: the rights on the domain must go
  // along with its own row.
  catFakeTable("domainprivs").push_back(row("domainprivs", {{"DomainId", catFakeInt(755)}, {"Grantee", catFakeInt(5)}}));
  reset();
  ASSERT_EQ(sql("DROP DOMAIN s.b"), 10070);
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{755, 35}}));
  EXPECT_EQ(domainRow("B"), nullptr);
  EXPECT_TRUE(rowsWhere("domainprivs", "DomainId", 755).empty());
  // The dictionary serves no text domain now.
  ASSERT_EQ(sql("DROP DOMAIN s.dict"), 10070);
  // english_stem selects the other language.
  ASSERT_EQ(sql("CREATE DOMAIN s.b2 BLOB", 756), 10061);
  ASSERT_EQ(sql("CREATE DOMAIN s.dict2 VARCHAR(4056) COLLATE LATIN02_UPCASE", 757), 10061);
  reset();
  ASSERT_EQ(sql("ALTER DOMAIN s.b2 ADD DICTIONARY s.dict2 english_stem"), 10081);
  EXPECT_EQ(calls("rel_index_txt"), (std::vector<std::vector<uint64_t>>{{756, 757, kNames, 210}}));
  expectClean();
}

TEST_F(Domain, PartitionReferenceReachesTheDimensionStep) {
  EXPECT_EQ(sql("CREATE DOMAIN s.d DIMENSION OF s.nosuch INTEGER"), -28);
  EXPECT_EQ(state_, "90400");
  // Table P exists but has no partition row yet, and the answer is the same as for an unknown
  // table.
  EXPECT_EQ(sql("CREATE DOMAIN s.d DIMENSION OF s.p INTEGER"), -28);
  EXPECT_EQ(state_, "90400");
  EXPECT_EQ(standinLastCond().text, "Partition not found.");
  // A partition of local tables only: the domain is made here alone.
  catFakeTable("partitions").push_back(row("partitions", {{"ViewId", catFakeInt(kTableP)}, {"PartitionId", catFakeInt(3)}}));
  EXPECT_EQ(sql("CREATE DOMAIN s.d DIMENSION OF s.p INTEGER"), 10061);
  EXPECT_NE(domainRow("D"), nullptr);
}

// The partition's servers (connections 7 and 8, one table each) get the
// domain, each on its own thread, after the local domain and its row.
class DimensionDomain : public Domain {
 protected:
  // Makes partition 3 out of tables 930 and 931, reached through connections 7 and 8. The base
  // fixture goes first because these rows are added to its catalog.
  void SetUp() override {
    Domain::SetUp();
    rmtScriptInstall();
    catFakeTable("partitions").push_back(row("partitions", {{"ViewId", catFakeInt(kTableP)}, {"PartitionId", catFakeInt(3)}}));
    for (int64_t t : {0, 1}) {
      catFakeTable("partitiontabs").push_back(row("partitiontabs", {{"PartitionId", catFakeInt(3)},
                                                                    {"TableId", catFakeInt(930 + t)},
                                                                    {"PartSeq", catFakeInt(t + 1)}}));
      addRemote(930 + t, 7 + t, "RS", "RT");
    }
  }
  void TearDown() override {
    // The start function is global, so the default is put back before the next test; a refusing
    // one would stop its threads as well.
    ddlSetThreadStart(nullptr);
    rmtScriptUninstall();
    Domain::TearDown();
  }
  static std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const std::string& r : rmtScript().received)
      if (r.rfind("command ", 0) == 0) out.push_back(r);
    // The servers are served by separate threads and their commands arrive in either order.
    // Sorting makes the result comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DimensionDomain, MppModeSendsTheDomainToEachServerAndLocalSendsNothing) {
  // With a partition view set for the user, a plain CREATE DOMAIN goes to the servers without a
  // DIMENSION OF clause.
  user_.PartnView = kTableP;
  snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "S");
  ASSERT_EQ(sql("CREATE DOMAIN d INTEGER"), 10061) << standinLastCond().text;
  // The text sent is built anew, not copied: names are in upper case and quoted, and the current
  // schema S is filled in, since the remote session need not have the same one.
  EXPECT_EQ(commands(), (std::vector<std::string>{"command 7 CREATE DOMAIN \"S\".\"D\" INTEGER",
                                                  "command 8 CREATE DOMAIN \"S\".\"D\" INTEGER"}));
  // Emptied so that the check after the LOCAL statement sees what that statement sent and nothing
  // older.
  rmtScript().received.clear();
  ASSERT_EQ(sql("CREATE LOCAL DOMAIN s.l INTEGER", 760), 10061);
  EXPECT_TRUE(rmtScript().received.empty());
}

TEST_F(DimensionDomain, AFailingServerFailsTheStatementAfterTheLocalDomain) {
  rmtScript().commandFails[8] = "domain exists";
  EXPECT_EQ(sql("CREATE DOMAIN s.d DIMENSION OF s.p VARCHAR(12)"), -169);
  EXPECT_EQ(state_, "Q0200");
  EXPECT_NE(standinLastCond().text.find("domain exists"), std::string::npos) << standinLastCond().text;
  // Server 7 gets its command although 8 fails. The local row is still there as well, because the
  // remote step comes after it and the dispatch itself undoes nothing.
  EXPECT_EQ(commands().size(), 2u);
  EXPECT_NE(domainRow("D"), nullptr);
}

// A counter outside the fixture, because the start hook is a plain function pointer and cannot
// carry the test object.
int refusedStarts = 0;
int64_t refuseFirst(uint64_t*, void* (*)(void*), uint64_t, void*, void*, const char*) {
  refusedStarts++;
  return -1;
}

// Two servers are due, but after the first refused start the second is not tried: one attempt, no
// command, and the message names subordinate 0.
TEST_F(DimensionDomain, ARefusedStartStartsNoOther) {
  refusedStarts = 0;
  ddlSetThreadStart(refuseFirst);
  EXPECT_EQ(sql("CREATE DOMAIN s.d DIMENSION OF s.p INTEGER"), -169);
  EXPECT_EQ(state_, "Q0300");
  EXPECT_EQ(standinLastCond().text, "Create Domain Subordinate 0 did not start");
  EXPECT_EQ(refusedStarts, 1);
  EXPECT_TRUE(commands().empty());
}

}  // namespace

namespace {

// The catalog creation compiles every catalog query: the domain statements'
// texts must parse.
// A CREATE SCHEMA makes its domains before its tables, whatever their order
// in the text; a one-part domain name of a column resolves into the schema.
TEST_F(Domain, ASchemaMakesItsDomainsFirst) {
  strcpy(user_.achUserName, "ME");
  strcpy(user_.achCurrentSqlid, "S");
  strcpy(x_startup.sconfig.acDbName, "maindb");
  catFakeTable("authorizations")
      .push_back(row("authorizations", {{"Name", catFakeBytes("ME")}, {"AuthId", catFakeInt(42)}}));
  reset();
  // The ids are queued after the reset, and the dispatch is called directly: sql would reset once
  // more and throw them away.
  queueIds();
  fakeQueue("rel_create_dom", kNewDomain);
  // The column of type money2 stands before the domain in the text. Working in text order, the
  // table would find no such domain.
  ASSERT_EQ(ddlTestDispatch(&env_, "CREATE SCHEMA dm CREATE TABLE t (a money2) CREATE DOMAIN money2 INTEGER"), 10066);
  const CatFakeRow* d = domainRow("MONEY2");
  ASSERT_NE(d, nullptr);
  // Stays -1 if no schema DM was stored, so the comparison with the domain's SchemaId fails
  // instead of passing by chance.
  int64_t schemaId = -1;
  for (const CatFakeRow& r : catFakeTable("schemas"))
    if (rtrim(cell("schemas", r, "Name").s) == "DM") schemaId = cell("schemas", r, "SchemaId").i;
  EXPECT_EQ(cell("domains", *d, "SchemaId").i, schemaId);
  const auto cols = rowsWhere("columns", "TableId", kNewTable);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cell("columns", cols[0], "DomainId").i, kNewDomain);
  // The statements inside the schema resolve their names in DM; afterwards the user's own current
  // schema must be back.
  EXPECT_STREQ(user_.achCurrentSqlid, "S");
}

TEST_F(Domain, CatalogQueryTextsParse) {
  // These are the numbers SetUp defines handlers for. The handlers do not read the query text, so
  // a text that does not parse would show up here and not in the other tests.
  expectQueryTextsParse(&env_, [&](auto&& f) { return run(f); }, {1040, 1660, 2200, 2400, 2410, 2460, 2470, 2475, 2480, 2481, 2500, 2510, 2520});
}

}  // namespace

namespace {

// A table column over a named domain takes its type and default; the
// domain then cannot be dropped.
TEST_F(Domain, ColumnsUseTheDomainAndHoldItsDrop) {
  ASSERT_EQ(sql("CREATE DOMAIN s.amount DECIMAL(12,2) DEFAULT 0", 770), 10061);
  reset();
  // Queued after the reset, and followed by a direct dispatch, because sql would empty the queues
  // again.
  queueIds();
  ASSERT_EQ(ddlTestDispatch(&env_, "CREATE TABLE s.t (id INTEGER, m s.amount)"), 10006)
      << standinLastCond().sqlstate << " " << standinLastCond().text;
  const auto cols = rowsWhere("columns", "TableId", kNewTable);
  ASSERT_EQ(cols.size(), 2u);
  // The order of the stored rows is not relied on; column 2, the one over the domain, is picked by
  // its number.
  const CatFakeRow& m = intAt("columns", cols[0], "ColNo") == 2 ? cols[0] : cols[1];
  EXPECT_EQ(intAt("columns", m, "DomainId"), 770);
  EXPECT_EQ(intAt("columns", m, "Datatype"), 8);
  EXPECT_EQ(intAt("columns", m, "Length"), 12);
  EXPECT_EQ(intAt("columns", m, "Scale"), 2);
  // The column's default is the domain's record.
  const auto defaults = rowsWhere("defaults", "TableId", kNewTable);
  // Column ID has no default, so the single row must belong to column 2.
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(intAt("defaults", defaults[0], "ColNo"), 2);
  EXPECT_EQ(intAt("defaults", defaults[0], "ExprSize"), field("AMOUNT", "DefaultSize"));

  // The column stored by CREATE TABLE now counts as a user of the domain, so the drop is refused
  // just as for the hand-made column in the drop test.
  EXPECT_EQ(sql("DROP DOMAIN s.amount"), -397);
  EXPECT_EQ(state_, "80310");
  expectClean();
}

}  // namespace
