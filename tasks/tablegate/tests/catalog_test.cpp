// The catalogue values without a connection: keys, names, name checks,
// connection strings and the stored connection record.
#include <gtest/gtest.h>

#include <string>

#include "tasks/tablegate/tablegate.h"

namespace {

// Keys are handed out from 0 in order of insertion, and the walk visits entries in that same
// order.
TEST(CatalogMap, KeysFollowInsertionAndPositionsWalkInOrder) {
  CSchemas schemas;
  const CSchemaKey ignored(77);
  // The key passed in is ignored: 77 goes in and 0 comes back.
  EXPECT_EQ(schemas.Add(ignored, CSchema("B")).Get(), 0u);
  EXPECT_EQ(schemas.Add(CSchema("a")).Get(), 1u);
  // Names differing in case are separate entries, although lookups can match them without regard
  // to case.
  EXPECT_EQ(schemas.Add(CSchema("A")).Get(), 2u);
  std::string order;
  for (POSITION pos = schemas.GetStartPosition(); pos;) {
    CSchemaKey key;
    CSchema schema;
    schemas.GetNextAssoc(pos, key, schema);
    order += std::to_string(key.Get()) + schema.GetName().str();
  }
  EXPECT_EQ(order, "0B1a2A");
  CSchemaKey found;
  ASSERT_TRUE(schemas.FindSchema("A", found));
  EXPECT_EQ(found.Get(), 2u);  // exact before case-blind
  // No "b" was added, so this match comes from the case-blind search finding "B".
  EXPECT_TRUE(schemas.IsExistSchema("b"));
  EXPECT_FALSE(schemas.IsExistSchema("C"));
  CSchema none;
  // A default-made key matches no entry, not even the one with key 0.
  EXPECT_FALSE(schemas.Lookup(CSchemaKey(), none));
  schemas.RemoveAll();
  // Emptying the map also restarts its keys at 0.
  EXPECT_EQ(schemas.Add(CSchema("C")).Get(), 0u);
}

// Checks how a table's name is quoted and how its type text maps to a short code and a mask bit.
TEST(CatalogTable, NamesAndKinds) {
  const CTable t("db", "S", "a]b", "TABLE");
  // A closing bracket within a name is doubled, so a]b is written [a]]b].
  EXPECT_EQ(t.GetFullName(), "[db].[S].[a]]b]");
  // The form without brackets is for display: the name appears in it unescaped.
  EXPECT_EQ(t.GetFullNameWODB(), "S.a]b");
  EXPECT_EQ(t.GetFullNameWODBAndBrackets(), "[S].[a]]b]");
  // Empty database and schema parts are left out together with their dots.
  EXPECT_EQ(CTable("", "", "x", "VIEW").GetFullNameWODBAndBrackets(), "[x]");

  struct Kind {
    const char* type;
    const char* shortType;
    uint32_t bit;
    bool noTable;
  };
  // Each kind has a bit of its own, and just the two real table kinds, TABLE and SYSTEM TABLE,
  // answer false to IsNoTable.
  const Kind kinds[] = {{"TABLE", "T", 1, false},  {"VIEW", "V", 2, true},      {"SYSTEM TABLE", "ST", 4, false},
                        {"ALIAS", "A", 8, true},   {"SYNONYM", "SY", 16, true}, {"GLOBAL TEMPORARY", "O", 32, true}};
  for (const Kind& k : kinds) {
    const CTable table("", "S", "N", k.type);
    EXPECT_EQ(table.GetShortType(), k.shortType) << k.type;
    EXPECT_EQ(table.IsNoTable(), k.noTable) << k.type;
    EXPECT_EQ(table.IsOther(), k.bit == 32) << k.type;
    EXPECT_TRUE(table.IsOfType(CTableTypeMask()));
    EXPECT_TRUE(table.IsOfType(CTableTypeMask(k.bit)));
    // With the kind's own bit cleared and the others set the table must be refused, which shows
    // that it belongs to no second kind.
    EXPECT_FALSE(table.IsOfType(CTableTypeMask(CTableTypeMask::ttAll & ~k.bit))) << k.type;
  }
}

TEST(CatalogSchemas, DefaultSchemaIsTheUsersElseTheFirstUserSchema) {
  CSchemas schemas;
  schemas.Add(CSchema("SYSTEM"));
  schemas.Add(CSchema("SALES"));
  schemas.Add(CSchema("MARY"));
  // The user is matched without regard to case, but the name comes back as stored.
  EXPECT_EQ(schemas.GetDefaultSchemaName("mary"), "MARY");
  // No schema is named tom, so SYSTEM is passed over and the first remaining one, SALES, is taken.
  EXPECT_EQ(schemas.GetDefaultSchemaName("tom"), "SALES");
  CSchemas system;
  system.Add(CSchema("SYSTEM"));
  // With nothing but a system schema there is no default, and the answer is empty.
  EXPECT_EQ(system.GetDefaultSchemaName("tom"), "");
}

TEST(CatalogNames, IdentifierRules) {
  struct Case {
    const char* name;
    int kind;
    bool valid;
  };
  // The two sides of the 128-byte limit. Both strings must outlive the table below, which keeps
  // pointers into them.
  const std::string longest(128, 'a'), tooLong(129, 'a');
  // The last name ends in a letter encoded as two UTF-8 bytes, neither of which is an ASCII
  // letter, so it is refused.
  const Case cases[] = {{"Orders_1", 2, true}, {"_x", 3, true},    {"1abc", 2, false}, {"SELECT", 3, false},
                        {"select", 2, false},  {"a-b", 3, false},  {"", 2, false},     {"a b", 2, false},
                        {longest.c_str(), 2, true}, {tooLong.c_str(), 2, false}, {"caf\xc3\xa9", 3, false}};
  for (const Case& c : cases) {
    CCheckDBNames check;
    EXPECT_EQ(check.IsValidDBName(c.name, c.kind), c.valid) << c.name;
    // The error text is empty exactly when the name passes.
    EXPECT_EQ(check.GetLastError().IsEmpty(), c.valid) << c.name;
  }
  CCheckDBNames check;
  EXPECT_FALSE(check.IsValidDBName("1abc", CCheckDBNames::ntTable));
  EXPECT_EQ(check.GetLastError(), "the name must begin with a letter or an underscore");
  EXPECT_FALSE(check.IsValidDBName("SELECT", CCheckDBNames::ntColumn));
  EXPECT_EQ(check.GetLastError(), "the name is a reserved word");
}

// The connection's words are shared by the whole process, so the test clears them before it starts
// and again at the end, to keep them from reaching other tests.
TEST(CatalogNames, ConnectionKeywordsJoinTheReservedWords) {
  CSQLKeyWords::SetConnectionWords("");
  EXPECT_FALSE(CSQLKeyWords::IsExistWord("MONTHBEG"));
  // The blank after the first comma must be trimmed, or the stored word would be " MONTHBEG" and
  // never match.
  CSQLKeyWords::SetConnectionWords("ABS, MONTHBEG,YEARBEG");
  EXPECT_TRUE(CSQLKeyWords::IsExistWord("monthbeg"));
  // The connection's list adds to ODBC's own words and does not replace them.
  EXPECT_TRUE(CSQLKeyWords::IsExistWord("SELECT"));
  CSQLKeyWords::SetConnectionWords("");
  EXPECT_FALSE(CSQLKeyWords::IsExistWord("MONTHBEG"));
}

TEST(CatalogNames, RemarksGoQuotedTextStays) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"SELECT 1 -- note\nFROM t", "SELECT 1  \nFROM t"},
                        {"a /* x\ny */ b", "a   b"},
                        {"'--''/*' \"a--b\" [c--]]d]", "'--''/*' \"a--b\" [c--]]d]"},
                        {"x /* open", "x  "},
                        {"'open -- text", "'open -- text"}};
  for (const Case& c : cases) EXPECT_EQ(GetSQLStrWORemark(c.in), c.out) << c.in;
}

TEST(CatalogTypes, RangesAndColumnDescriptions) {
  CTypeInfos types;
  types.Add(CTypeInfo("CHAR", 1, 4056, 0, 0));
  types.Add(CTypeInfo("DECIMAL", 3, 31, 0, 31));
  types.Add(CTypeInfo("DATE", 9, 10, 0, 0));
  // Type code 3 finds DECIMAL, whose upper limit is 31 for both precision and scale.
  const CTypeInfo* decimal = types.GetTypeInfoFromSQLType(3);
  ASSERT_NE(decimal, nullptr);
  EXPECT_EQ(decimal->GetLimitValuesToPrecision().m_high, 31);
  EXPECT_EQ(decimal->GetLimitValuesToScale().m_high, 31);
  EXPECT_EQ(decimal->GetLimitValuesToScale().m_nKind, 1);
  EXPECT_FALSE(types.IsTypeSupport(4));

  CColumnInfo c;
  c.m_strName = "AMOUNT";
  c.m_nSQLType = 3;
  c.m_nPrecision = 12;
  c.m_nScale = 2;
  c.m_nNullable = 0;
  // DECIMAL shows both precision and scale, and a nullable value of 0 adds NOT NULL.
  EXPECT_EQ(CDBClient::GetFullDescColumnType(&types, c, false), "AMOUNT DECIMAL(12,2) NOT NULL");
  c.m_strName = "order";
  c.m_nSQLType = 9;
  c.m_nNullable = 1;
  // The name is a reserved word and so gets brackets; DATE takes no arguments although its
  // precision is still 12 here, and a nullable column adds nothing.
  EXPECT_EQ(CDBClient::GetFullDescColumnType(&types, c, false), "[order] DATE");
  c.m_DomainLink = CDomainLink("S", "MONEY");
  // A linked domain takes the place of the type; passing true below brings the underlying type
  // back.
  EXPECT_EQ(CDBClient::GetFullDescColumnType(&types, c, false), "[order] S.MONEY");
  EXPECT_EQ(CDBClient::GetFullDescColumnType(&types, c, true), "[order] DATE");

  CDomains domains;
  CDomain money;
  // Stored in lower case while the columns below link to S and MONEY, so the domain has to be
  // found without regard to case.
  money.m_Link = CDomainLink("s", "money");
  domains.Add(money);
  struct Case {
    const char* name;
    short type;
    int precision, scale;
    const char* domain;
    bool valid;
  };
  // CHAR allows up to 4056, so 4057 fails, as does 0. A scale of 6 exceeds its precision of 5.
  // Type 4 is not in the list, yet it passes with precision 0 when the column names a known
  // domain, because the domain then decides; an unknown domain such as CASH fails.
  const Case cases[] = {{"A", 1, 10, 0, "", true},       {"A", 1, 4057, 0, "", false}, {"A", 1, 0, 0, "", false},
                        {"A", 3, 12, 2, "", true},       {"A", 3, 5, 6, "", false},    {"A", 4, 10, 0, "", false},
                        {"1A", 1, 10, 0, "", false},     {"A", 4, 0, 0, "MONEY", true}, {"A", 1, 1, 0, "CASH", false},
                        {"A", 9, 10, 0, "", true}};
  for (const Case& k : cases) {
    CColumnInfo col;
    col.m_strName = k.name;
    col.m_nSQLType = k.type;
    col.m_nPrecision = k.precision;
    col.m_nScale = k.scale;
    if (*k.domain) col.m_DomainLink = CDomainLink("S", k.domain);
    CString reason;
    EXPECT_EQ(CDBClient::IsValidColumn(&domains, &types, col, &reason), k.valid) << k.name << " " << k.type;
    EXPECT_EQ(reason.IsEmpty(), k.valid) << reason.str();
  }
}

TEST(ConnectInfo, ValuesCannotAddKeywords) {
  CDBConnectInfo info;
  info.m_strDriver = "Corvane ODBC Driver";
  info.m_strConnection = "CORVANE";
  info.m_strDatabase = "corvane";
  info.m_strUser = "a;DRIVER=x";
  info.m_strPassword = "p}w{";
  const CString text = info.GetConnectionString();
  // Braces keep the semicolon in the user name from starting a new keyword. A closing brace inside
  // a value is doubled, so p}w{ becomes {p}}w{}.
  EXPECT_EQ(text, "DRIVER={Corvane ODBC Driver};CONNECTION=CORVANE;DATABASE=corvane;UID={a;DRIVER=x};PWD={p}}w{}");
  EXPECT_EQ(info.GetConnectionStringWOPassword(),
            "DRIVER={Corvane ODBC Driver};CONNECTION=CORVANE;DATABASE=corvane;UID={a;DRIVER=x};PWD=*****");
  // Parsing must undo the quoting exactly, and keywords are found in either case.
  const CConnectionString parsed(text);
  EXPECT_EQ(parsed.Get("uid"), "a;DRIVER=x");
  EXPECT_EQ(parsed.Get("PWD"), "p}w{");
  EXPECT_EQ(parsed.Get("DRIVER"), "Corvane ODBC Driver");
  EXPECT_EQ(parsed.GetDBName(), "corvane");
  info.m_strServer = "corvane";
  EXPECT_EQ(CConnectionString(info.GetConnectionString()).GetDSN(), "corvane");
  // Blanks around the keyword and the value are dropped; the one inside the value stays.
  EXPECT_EQ(CConnectionString(" DSN = my dsn ;DATABASE=d").GetDSN(), "my dsn");
}

std::vector<BYTE> Store(CDBConnectInfo& info) {
  CMemFile f;
  {
    // The archive is closed by the end of this scope, before the bytes are read, since an archive
    // may hold data back until then.
    CArchive ar(&f, CArchive::store);
    info.Serialize(ar);
  }
  return f.Bytes();
}

TEST(ConnectInfo, StoredRecordKeepsNoPassword) {
  CDBConnectInfo info;
  info.m_strServer = "srv";
  info.m_strDriver = "drv";
  info.m_strConnection = "CORVANE";
  info.m_strDatabase = "db";
  info.m_strUser = "mary";
  info.m_strPassword = "s3cret";
  const std::vector<BYTE> bytes = Store(info);
  // Six texts, each a length byte and its characters; the last one empty.
  const std::vector<BYTE> expected = {3, 's', 'r', 'v', 3, 'd', 'r', 'v', 7, 'C', 'O', 'R', 'V', 'A', 'N', 'E',
                                      2, 'd', 'b', 4, 'm', 'a', 'r', 'y', 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("s3cret"), std::string::npos);

  CDBConnectInfo loaded;
  // Filled beforehand to show that loading clears an old password instead of leaving it in the
  // record.
  loaded.m_strPassword = "left over";
  CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
  {
    CArchive ar(&f, CArchive::load);
    loaded.Serialize(ar);
  }
  CDBConnectInfo withoutPassword = info;
  withoutPassword.m_strPassword.Empty();
  EXPECT_EQ(loaded, withoutPassword);
}

}  // namespace
