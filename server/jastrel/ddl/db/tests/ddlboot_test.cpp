// The boot entries of the dictionary: what one population puts into the
// server-wide cache, the keys each entry is found by, byte for byte, and
// the system schema test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddlboot.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace {

// Bytes from hexadecimal digits; blanks are ignored.
std::string hex(const char* digits) {
  // Pairs are taken after the blanks are dropped, so grouping is free: "5f53 00" gives the three
  // bytes 5F 53 00. A last digit without a partner is ignored.
  std::string out;
  std::string d;
  for (const char* p = digits; *p; p++)
    if (*p != ' ') d += *p;
  for (size_t i = 0; i + 1 < d.size(); i += 2) out += static_cast<char>(std::stoi(d.substr(i, 2), nullptr, 16));
  return out;
}

// Gives each test a dictionary cache of its own and reads it directly: entries counts the chain,
// find looks up raw key bytes, table builds the key of a table by name.
class Boot : public bridge_test::Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    // The descriptors are global. They are cleared before the cache is allocated and again after
    // it is freed, so that the LocId one test sets in slot 1 does not reach the next.
    for (int i = 0; i < 4; ++i) x_dbdesc[i] = dbdesc{};
    ddGlobalAlloc(&env_);
  }
  void TearDown() override {
    ddGlobalFree(&env_);
    for (int i = 0; i < 4; ++i) x_dbdesc[i] = dbdesc{};
    Bridge::TearDown();
  }
  // Walks the age chain from the oldest entry to the youngest, so the count covers the kinds of
  // object together.
  static int64_t entries() {
    int64_t n = 0;
    for (caObjHdr* h = x_DDCache->pstOldestObj; h; h = h->pstYoungerObj) n++;
    return n;
  }
  // The length goes along with the bytes because keys contain zero bytes, at which a C string
  // would end. The lookup takes no pin, so the tests have nothing to release.
  void* find(CAOBJ kind, const std::string& key) {
    return caLookup(&env_, x_DDCache, static_cast<int64_t>(key.size()), key.data(), kind, caNOPIN);
  }
  // Name and schema each end in a zero byte and the eight bytes of the location id follow: TABLES
  // in location 0 makes 7 + 7 + 8 = 22 bytes.
  ddTable* table(const char* name, const std::string& db) {
    return static_cast<ddTable*>(find(ddTABLE_OBJ, std::string(name) + '\0' + "SYSTEM" + '\0' + db));
  }
};

const std::string kDb0 = hex("0000000000000000");  // the tables of location 0 carry its own id

TEST_F(Boot, PopulatesTheCoreCatalogOnceAndProtectsEveryEntry) {
  ddlPopulateCache(&env_, 0);
  // seed, six domains, the schema, six tables, 39 columns and six column lists
  EXPECT_EQ(entries(), 1 + 6 + 1 + 6 + 39 + 6);
  for (caObjHdr* h = x_DDCache->pstOldestObj; h; h = h->pstYoungerObj) {
    // Compared for equality, not by mask: a further status bit on an entry fails the test too.
    EXPECT_EQ(h->ObjStatus, CACHE_OBJ_VALID | CACHE_FLUSH_PROTECT) << h->ObjectType;
    EXPECT_EQ(h->shNumPinners, 0) << h->ObjectType;
  }
  // Flushing and making room must leave the protected entries usable. The repeated population then
  // has to end at 59 again, with neither gaps nor doubles.
  caFlush(&env_, x_DDCache);
  caMakeRoom(&env_, x_DDCache);
  ddlPopulateCache(&env_, 0);  // the same database again: nothing more
  EXPECT_EQ(entries(), 59);

  ddTable* tables = table("TABLES", kDb0);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->Obid[0], 131);
  EXPECT_EQ(tables->Obid[1], 0);
  EXPECT_STREQ(tables->pszName, "TABLES");
  EXPECT_STREQ(tables->pszSchema, "SYSTEM");
  // pszDatabase holds the eight binary bytes of the location id, not text, so it is copied into an
  // integer instead of being compared as a string.
  int64_t db = 0;
  memcpy(&db, tables->pszDatabase, sizeof db);
  EXPECT_EQ(db, 0);
  EXPECT_EQ(tables->sColCount, 9);
  EXPECT_EQ(tables->cType, 'S');
  EXPECT_EQ(tables->lPages, 1);
  EXPECT_EQ(tables->lCard, 100u);
  EXPECT_EQ(tables->lRecLength, 0);

  // The list of columns is keyed by table id and location id, two 64-bit integers without padding
  // between them.
  const int64_t tablesId[2] = {131, 0};
  auto* list = static_cast<ddColumnsOfTable*>(
      caLookup(&env_, x_DDCache, sizeof tablesId, tablesId, ddCOLUMNSOFTABLE_OBJ, caNOPIN));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->sColCount, 9);
  // The array counts from 0 and the column number in a key from 1, so element 5 is the column
  // keyed {6, 131, 0} below.
  const ddColumn* remarks = list->apstColumn[5];
  EXPECT_STREQ(remarks->acName, "REMARKS");
  EXPECT_EQ(remarks->sFlags, 1);
  EXPECT_EQ(remarks->stype, varcharT + 80);
  EXPECT_EQ(remarks->lAid, 1031);
  EXPECT_EQ(remarks->lDomainId, 1);
  EXPECT_EQ(list->apstColumn[0]->sFlags, 0);
  // The list refers to the cached column records themselves.
  const int64_t sixth[3] = {6, 131, 0};
  EXPECT_EQ(caLookup(&env_, x_DDCache, sizeof sixth, sixth, ddCOLUMN_OBJ, caNOPIN), remarks);

  const int64_t ccId[2] = {134, 0};
  auto* cc =
      static_cast<ddColumnsOfTable*>(caLookup(&env_, x_DDCache, sizeof ccId, ccId, ddCOLUMNSOFTABLE_OBJ, caNOPIN));
  ASSERT_NE(cc, nullptr);
  ASSERT_EQ(cc->sColCount, 4);
  // The attribute ids run on without a gap, here 1061 to 1064 for the four columns.
  for (int64_t i = 0; i < 4; i++) EXPECT_EQ(cc->apstColumn[i]->lAid, 1061 + i);
  EXPECT_STREQ(cc->apstColumn[3]->acName, "KEYSEQ");
  EXPECT_EQ(cc->apstColumn[3]->sFlags, 1);

  // A column key by number is column number, table id, location id: column 12 of table 132 in
  // location 0.
  const int64_t altered[3] = {12, 132, 0};
  auto* alt = static_cast<ddColumn*>(caLookup(&env_, x_DDCache, sizeof altered, altered, ddCOLUMN_OBJ, caNOPIN));
  ASSERT_NE(alt, nullptr);
  EXPECT_STREQ(alt->acName, "ALTERED");
  EXPECT_EQ(alt->lAid, 1046);
  EXPECT_EQ(alt->stype, timestampT);
  EXPECT_EQ(alt->lDomainId, 4);

  // Attribute bases and cardinalities of the other tables.
  struct Expect {
    const char* name;
    int64_t id, cols, firstAid;
    uint64_t card;
  };
  // The first ids follow from the column counts: COLUMNS starts at 1035 and has 12 columns, so it
  // ends at 1046, the id of ALTERED above, and CATALOGQEPS starts at 1047. Its two columns put
  // BLOBS at 1049, and the three of BLOBS put CONSTRAINTS at 1052.
  for (const Expect& e : {Expect{"CATALOGQEPS", 135, 2, 1047, 200}, Expect{"BLOBS", 136, 3, 1049, 500},
                          Expect{"COLUMNS", 132, 12, 1035, 1000}, Expect{"CONSTRAINTS", 133, 9, 1052, 100}}) {
    ddTable* t = table(e.name, kDb0);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(t->Obid[0], e.id) << e.name;
    EXPECT_EQ(t->sColCount, e.cols) << e.name;
    EXPECT_EQ(t->lCard, e.card) << e.name;
    const int64_t first[3] = {1, e.id, 0};
    auto* c = static_cast<ddColumn*>(caLookup(&env_, x_DDCache, sizeof first, first, ddCOLUMN_OBJ, caNOPIN));
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->lAid, e.firstAid) << e.name;
  }
  const int64_t blobData[3] = {3, 136, 0};
  auto* bd = static_cast<ddColumn*>(caLookup(&env_, x_DDCache, sizeof blobData, blobData, ddCOLUMN_OBJ, caNOPIN));
  ASSERT_NE(bd, nullptr);
  EXPECT_EQ(bd->stype, binaryT);
  EXPECT_EQ(bd->lDomainId, 6);

  auto* str = static_cast<ddDomain*>(find(ddDOMAIN_OBJ, hex("0100000000000000")));
  ASSERT_NE(str, nullptr);
  EXPECT_STREQ(str->pszName, "_STR_");
  EXPECT_STREQ(str->pszSchemaName, "SYSTEM");
  EXPECT_STREQ(str->acDataType, "varchar");
  EXPECT_EQ(str->sLength, 1);
  EXPECT_EQ(str->lCollation, 2260);
  EXPECT_EQ(str->lSchemaId, 2);
  EXPECT_EQ(str->pstDefaultVal, nullptr);
  // Domain 4 is the one the timestamp column ALTERED refers to. It has no character data, hence
  // the collation -1 where _STR_ has 2260.
  auto* tim = static_cast<ddDomain*>(find(ddDOMAIN_OBJ, hex("0400000000000000")));
  ASSERT_NE(tim, nullptr);
  EXPECT_EQ(tim->sLength, 12);
  EXPECT_EQ(tim->lCollation, -1);
  auto* sys = static_cast<ddSchema*>(find(ddSCHEMA_OBJ, hex("0200000000000000")));
  ASSERT_NE(sys, nullptr);
  EXPECT_STREQ(sys->pszName, "SYSTEM");
  EXPECT_EQ(sys->lAuthId, 1);
}

// Each entry is found under exactly these bytes.
TEST_F(Boot, KeysAreTheFixedLayouts) {
  ddlPopulateCache(&env_, 0);
  // Numbers are eight bytes with the lowest first, so 83 is table 131 and 88 is table 136. Names
  // end in a zero byte. Domains, schemas, tables and columns have one key by id and one by name,
  // and both must lead to an entry.
  struct Key {
    CAOBJ kind;
    const char* bytes;
  };
  const Key keys[] = {
      {ddDB_SEED_OBJ, "ffffffff00000000"},
      {ddDOMAIN_OBJ, "0600000000000000"},
      {ddDOMAIN_OBJ, "5f5354525f00 53595354454d00"},  // "_STR_", "SYSTEM"
      {ddDOMAIN_OBJ, "5f424c4f5f00 53595354454d00"},  // "_BLO_"
      {ddSCHEMA_OBJ, "0200000000000000"},
      {ddSCHEMA_OBJ, "53595354454d00"},
      {ddTABLE_OBJ, "8300000000000000 0000000000000000"},
      {ddTABLE_OBJ, "5441424c455300 53595354454d00 0000000000000000"},  // TABLES
      {ddTABLE_OBJ, "434f4e53545241494e54434f4c5300 53595354454d00 0000000000000000"},  // CONSTRAINTCOLS
      {ddCOLUMN_OBJ, "0600000000000000 8300000000000000 0000000000000000"},
      {ddCOLUMN_OBJ, "8300000000000000 0000000000000000 52454d41524b5300"},  // REMARKS of TABLES
      {ddCOLUMN_OBJ, "8800000000000000 0000000000000000 424c4f424441544100"},  // BLOBDATA of BLOBS
      {ddCOLUMNSOFTABLE_OBJ, "8700000000000000 0000000000000000"},  // CATALOGQEPS
  };
  for (const Key& k : keys) EXPECT_NE(find(k.kind, hex(k.bytes)), nullptr) << k.bytes;
  // Only the seed's key stands 0xFFFFFFFF in for location 0.
  EXPECT_EQ(table("TABLES", hex("ffffffff00000000")), nullptr);
}

TEST_F(Boot, ALocationOfItsOwnKeysEveryEntryWithIt) {
  // Slot and location id differ on purpose: the keys must carry 7, the LocId, and not the slot
  // number 1 passed to the population.
  x_dbdesc[1].LocId = 7;
  ddlPopulateCache(&env_, 1);
  const std::string db7 = hex("0700000000000000");
  EXPECT_NE(find(ddDB_SEED_OBJ, db7), nullptr);
  ddTable* t = table("COLUMNS", db7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Obid[1], 7);
  EXPECT_NE(find(ddCOLUMN_OBJ, hex("0c00000000000000 8400000000000000") + db7), nullptr);  // ALTERED
  // A second database gets tables and columns of its own; domains and the
  // schema are shared.
  ddlPopulateCache(&env_, 0);
  // The second database adds its seed, 6 tables, 39 columns and 6 lists, which is 52 on top of 59.
  // The 6 domains and the schema are not added again.
  EXPECT_EQ(entries(), 59 + 1 + 6 + 39 + 6);
}

TEST(SystemSchema, OnlyTheThreeNamesExactly) {
  struct Case {
    const char* name;
    bool system;
  };
  // The refused names cover lower case, a trailing blank, a longer name with a system name as its
  // prefix, and the empty name.
  for (const Case& c : {Case{"SYSTEM", true}, Case{"PUBLIC", true}, Case{"DBA", true}, Case{"system", false},
                        Case{"SYSTEM ", false}, Case{"DBAS", false}, Case{"", false}, Case{"SALES", false}})
    EXPECT_EQ(IsSchemaSystem(c.name), c.system) << c.name;
}

}  // namespace
