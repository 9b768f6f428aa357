/*
 * Checks the SQL texts an import builds from a table name and a column list, the partition lookup
 * text, and the table description built from a described area. The text tests call their function
 * directly and compare whole strings. The area tests go through Built, which fills an sqlda from
 * Col rows, runs DclDescribeArea on it and keeps the return code, the session and its table for
 * the assertions. That table is freed in Built's destructor, so references into it hold only while
 * the Built object lives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"

using namespace loader;

// Table names come out in upper case even when given in quotes, while column names keep their
// case. Only the first dot outside quotes splits schema from table, so x.y.z is table Y.Z in
// schema X. Quotes around a given name are taken off and a doubled quote inside counts as one,
// before the name is quoted again.
TEST(DescribeTexts, ImportStatementsAndTheQuoting) {
  struct Case {
    const char* table;
    std::vector<const char*> columns;
    const char* count;
    const char* select;
  } cases[] = {
      {"sales.orders", {}, "SELECT COUNT(*) FROM \"SALES\".\"ORDERS\"", "SELECT * FROM \"SALES\".\"ORDERS\""},
      {"sales.orders", {"a", "\"b c\""}, "SELECT COUNT(*) FROM \"SALES\".\"ORDERS\"",
       "SELECT \"a\",\"b c\" FROM \"SALES\".\"ORDERS\""},
      {"orders", {}, "SELECT COUNT(*) FROM \"ORDERS\"", "SELECT * FROM \"ORDERS\""},
      {"\"Sales\".\"my\"\"t\"", {}, "SELECT COUNT(*) FROM \"SALES\".\"MY\"\"T\"",
       "SELECT * FROM \"SALES\".\"MY\"\"T\""},
      {"x.y.z", {}, "SELECT COUNT(*) FROM \"X\".\"Y.Z\"", "SELECT * FROM \"X\".\"Y.Z\""},
      // A name's own quotes are doubled inside the quotes they travel in.
      {"o'x", {"a\"b", "\"q\"\"r\""}, "SELECT COUNT(*) FROM \"O'X\"", "SELECT \"a\"\"b\",\"q\"\"r\" FROM \"O'X\""},
      {"a\"b", {}, "SELECT COUNT(*) FROM \"A\"\"B\"", "SELECT * FROM \"A\"\"B\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // An empty vector gives a count of 0, which selects * instead of a column list.
    DCL_COLUMN_LIST list{static_cast<int32_t>(c.columns.size()), const_cast<const char**>(c.columns.data())};
    DclImportTexts t;
    ASSERT_TRUE(DclImportText(c.table, &list, false, &t));
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.select, c.select);
  }
  DclImportTexts t;
  // With the third argument true the count is wrapped in CHAR(), and a null column list is
  // accepted.
  ASSERT_TRUE(DclImportText("s.t", nullptr, true, &t));
  EXPECT_EQ(t.count, "SELECT CHAR(COUNT(*)) FROM \"S\".\"T\"");

  // These table names are refused with badColumn false, which lets a caller tell a bad table name
  // from a bad column: an empty part on either side of the dot, an unclosed quote, text after a
  // closing quote, or 129 characters.
  std::string long129(129, 'a');
  for (const char* bad : {"", ".t", "s.", "\"open", "\"a\"x", "\"a\".", "\"\"", long129.c_str()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DclImportText(bad, nullptr, false, &t));
    EXPECT_FALSE(t.badColumn);
  }
  // A column that opens with a quote must close it at its very end and double the quotes inside,
  // so even a trailing blank is refused. The unquoted a"b above is accepted, because its quote is
  // then part of the name.
  for (const char* bad : {"\"a\"b\"", "\"a", "\"\"", "\"a\" "}) {
    SCOPED_TRACE(bad);
    DCL_COLUMN_LIST list{1, &bad};
    EXPECT_FALSE(DclImportText("t", &list, false, &t));
    EXPECT_TRUE(t.badColumn);
  }
}

TEST(DescribeTexts, PartitionLookupIsTheGoldenTextWithQuotesDoubled) {
  EXPECT_EQ(DclPartitionQuery("SALES", "ORDERS"),
            "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM system.tables T, "
            "system.schemas S WHERE T.Name = 'ORDERS' AND S.Name = 'SALES' AND T.SchemaId = S.SchemaId)");
  // Without a schema the join to system.schemas drops out, so the table name alone decides.
  EXPECT_EQ(DclPartitionQuery("", "ORDERS"),
            "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM system.tables T "
            "WHERE T.Name = 'ORDERS')");
  // Each single quote is doubled, so X' OR '1'='1 stays one literal to be compared with T.Name.
  EXPECT_EQ(DclPartitionQuery("S'", "X' OR '1'='1"),
            "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM system.tables T, "
            "system.schemas S WHERE T.Name = 'X'' OR ''1''=''1' AND S.Name = 'S''' AND T.SchemaId = S.SchemaId)");
}

namespace {

struct Col {
  const char* name;
  int32_t domainId;
  const char* domain;
  int32_t type, len, flags, domainType, collation;
  // Schema and table have defaults, so only rows about joins or missing table names need to give
  // them.
  const char* schema = "S";
  const char* table = "T";
};

// A described area and the description built from it.
struct Built {
  SESSION_PARAMS s{};
  DCL_HANDLE h;
  int32_t rc;
  Built(const std::vector<Col>& cols, int32_t flags, const char* name, int32_t serverType = 4) {
    sqlda* a = SqldaAlloc(static_cast<int32_t>(cols.size()));
    a->sqld = static_cast<int32_t>(cols.size());
    a->sqlflags = 0x3;
    for (size_t i = 0; i < cols.size(); i++) {
      sqlvar& v = a->sqlvar[i];
      const Col& c = cols[i];
      snprintf(v.sqlname, sizeof v.sqlname, "%s", c.name);
      snprintf(v.sqldomain, sizeof v.sqldomain, "%s", c.domain);
      snprintf(v.sqlschema, sizeof v.sqlschema, "%s", c.schema);
      snprintf(v.sqltable, sizeof v.sqltable, "%s", c.table);
      v.sqldomainid = c.domainId;
      v.sqltype = c.type;
      v.sqllen = c.len;
      v.sqlflags = c.flags;
      v.sqldomaintype = c.domainType;
      v.sqlcollation = c.collation;
    }
    h.ServerType = serverType;
    DCL_PARAMS p{};
    p.Flags = flags;
    p.szTable = name;
    rc = DclDescribeArea(&s, &h, &p, a, name, 3);
    // The area is freed before a test reads the result, so the description must hold its own
    // copies of the names.
    SqldaFree(a, false);
  }
  // This also runs after a refusal, so DCL_FreeTableHeader has to cope with whatever a failed
  // describe left in s.Table.
  ~Built() { DCL_FreeTableHeader(s.Table); }
};

}  // namespace

TEST(DescribeArea, DomainsGroupedByIdWithTheirColumns) {
  // A and B share domain id 7 and so one domain, which has no name and gets _Domain1 from its
  // index. In B's length 0x0C02 the high byte is the precision, 12, and the low byte the scale, 2.
  Built b({{"A", 7, "", 2, 4, 0x1, 1, 0},
           {"B", 7, "", 8, 0x0C02, 0x0, 1, 0},
           {"C", 9, "NAMES", 6, 10, 0x1, 0, 2262}},
          kDclImport, "");
  ASSERT_EQ(b.rc, kDclOk) << b.s.szError;
  const TABLE_HEADER& t = *b.s.Table;
  EXPECT_STREQ(t.name, "S.T");
  EXPECT_EQ(t.Rows, 3);
  EXPECT_EQ(t.flags, 3);
  EXPECT_EQ(t.NbColumns, 3);
  ASSERT_EQ(t.NbDomains, 2);
  const DOMAIN_HEADER& d1 = t.pDomHdr[0];
  EXPECT_STREQ(d1.DomName, "_Domain1");
  EXPECT_EQ(d1.DomIdx, 1);
  EXPECT_EQ(d1.DomID, 7);
  EXPECT_EQ(d1.NbColumns, 2);
  EXPECT_EQ(d1.CollTab, kCollBinary);
  EXPECT_EQ(d1.NumConv, 1);
  EXPECT_EQ(d1.MaxLen, 15);
  // ColId counts from 0 over the whole table, since C in the second domain gets 2, while DomIdx
  // and ColIdx count from 1. Nulls follows bit 0x1 of the column flags.
  EXPECT_EQ(d1.pColHdr[0].ColId, 0);
  EXPECT_EQ(d1.pColHdr[0].Nulls, 1);
  const COLUMN_HEADER& dec = d1.pColHdr[1];
  EXPECT_EQ(dec.ColId, 1);
  EXPECT_EQ(dec.ColIdx, 2);
  EXPECT_EQ(dec.Precision, 12);
  EXPECT_EQ(dec.Scale, 2);
  EXPECT_EQ(dec.DataLen, 15);
  EXPECT_EQ(dec.Nulls, 0);
  const DOMAIN_HEADER& d2 = t.pDomHdr[1];
  EXPECT_STREQ(d2.DomName, "NAMES");
  EXPECT_EQ(d2.DomIdx, 2);
  EXPECT_EQ(d2.NbColumns, 1);
  EXPECT_EQ(d2.CollTab, kCollLatin01);
  EXPECT_EQ(d2.collationTable, CollationTable(kCollLatin01));
  EXPECT_EQ(d2.pColHdr[0].ColId, 2);
  EXPECT_EQ(d2.pColHdr[0].DataLen, 10);
  EXPECT_EQ(d2.MaxLen, 10);
}

TEST(DescribeArea, DomainTypesNamesAndRefusals) {
  // sqldomaintype, then sqlflags for the other values.
  struct Kind {
    // Domain types 1, 2, 3, 4 and 6 decide by themselves. For 0 and 5 the flags decide: 0x40 gives
    // 2, 0x20 gives 1, and with both set (0x60) 0x40 wins.
    int32_t domainType, flags, want;
  } kinds[] = {{1, 0, 0}, {2, 0, 3}, {3, 0, 2}, {4, 0, 1}, {6, 0, 6}, {0, 0x40, 2}, {5, 0x20, 1}, {0, 0x60, 2}, {0, 0, 0}};
  for (const Kind& k : kinds) {
    Built b({{"A", 5, "D", 21, 8, k.flags, k.domainType, 0}}, kDclExport, "");
    ASSERT_EQ(b.rc, kDclOk);
    EXPECT_EQ(b.s.Table->pDomHdr[0].DomainType, k.want) << k.domainType << "/" << k.flags;
  }
  {
    Built b({{"A", 5, "D", 2, 4, 0, 1, -1, "S", "T"}, {"B", 6, "E", 2, 4, 0, 1, 0, "S", "U"}}, kDclExport, "");
    ASSERT_EQ(b.rc, kDclOk);
    EXPECT_STREQ(b.s.Table->name, "_UNKNOWN");  // a join over two tables
    EXPECT_EQ(b.s.Table->pDomHdr[0].CollTab, kCollBinary);
  }
  {
    // When the column names no table, the name passed by the caller is used.
    Built b({{"A", 5, "D", 2, 4, 0, 1, 0, "", ""}}, kDclImport, "given.name");
    EXPECT_STREQ(b.s.Table->name, "given.name");
  }
  {
    Built b({{"A", 5, "D", 32, 32, 0, 1, 0}}, kDclExport, "");
    EXPECT_EQ(b.s.Table->pDomHdr[0].pColHdr[0].DataType, 11);
    EXPECT_EQ(b.s.Table->pDomHdr[0].pColHdr[0].DataLen, 32);
  }
  // Each row breaks one rule. Domain names are compared without regard to case, so Dom and DOM
  // under different ids clash. Whether a blob type is refused depends on the server type and on
  // the direction of the load.
  struct Refusal {
    std::vector<Col> cols;
    int32_t flags, serverType;
    const char* error;
  } refusals[] = {
      {{{"A", 0, "D", 2, 4, 0, 1, 0}}, kDclExport, 4, "Invalid DomainID.  Please verify that client and server match"},
      {{{"A", 5, "Dom", 2, 4, 0, 1, 0}, {"B", 6, "DOM", 2, 4, 0, 1, 0}}, kDclExport, 4,
       "Invalid Domain.  Cannot have same domain name even when in separate schemas"},
      {{{"A", 5, "D", 99, 4, 0, 1, 0}}, kDclExport, 4, "Server returned unknown or unsupported datatype"},
      {{{"A", 5, "D", 25, 4, 0, 1, 0}}, kDclExport, 1, "Clob format is not supported for this server"},
      {{{"A", 5, "D", 24, 4, 0, 1, 0}}, kDclExport, 2, "Blob format from this server is not supported"},
      {{{"A", 5, "D", 24, 4, 0, 1, 0}}, kDclImport | kDclServerTarget, 1, "Blob format is not supported for this server"},
      {{{"A", 5, "D", 26, 4, 0, 1, 0}}, kDclImport | kDclServerTarget, 2, "Clob format is not supported for this server"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.error);
    Built b(r.cols, r.flags, "", r.serverType);
    EXPECT_EQ(b.rc, kDclFailure);
    EXPECT_STREQ(b.s.szError, r.error);
  }
  // Blobs elsewhere stay as they are.
  Built b({{"A", 5, "D", 26, 4, 0, 2, 0}}, kDclImport | kDclServerTarget, "", 4);
  // Type 26 was refused above for server type 2, but passes unchanged for type 4.
  ASSERT_EQ(b.rc, kDclOk);
  EXPECT_EQ(b.s.Table->pDomHdr[0].pColHdr[0].DataType, 26);
  EXPECT_EQ(b.s.Table->pDomHdr[0].DomainType, 3);
}
