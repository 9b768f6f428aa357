// Catalog queries: argument forms, table-type lists and the SQL text of the
// catalog functions against hand-written texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"

namespace {

std::string pattern(const char* text, int32_t metadata, int32_t isPattern) {
  char out[320];
  const char* r = CliCatalogPattern(out, text, metadata, isPattern);
  return r ? r : "(refused)";
}

TEST(CatalogPattern, ArgumentForms) {
  struct {
    const char* text;
    int32_t metadata, isPattern;
    std::string expect;
  } cases[] = {
      {"MY\"_T%", 0, 1, "LIKE 'MY\"_T%' ESCAPE '\"'"},
      {"MY\"_TABLE", 0, 1, "= 'MY_TABLE'"},
      {"my_table", 0, 1, "LIKE 'MY_TABLE'"},
      {"a\"b", 0, 1, "= 'AB'"},  // a lone escape character is dropped
      {"\"Mixed Case \"", 1, 0, "= 'Mixed Case'"},
      {"Mixed Case ", 1, 0, "= 'MIXED CASE'"},
      {"sales", 0, 0, "= 'SALES'"},
      {nullptr, 1, 1, "LIKE '%'"},
      {nullptr, 0, 0, "LIKE '%'"},
      {nullptr, 1, 0, "(refused)"},
      {"o'brien", 0, 0, "= 'O''BRIEN'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern(c.text, c.metadata, c.isPattern), c.expect) << (c.text ? c.text : "none");
}

TEST(CatalogPattern, AQuoteAndABackslashStayOneLiteral) {
  for (int32_t isPattern : {0, 1}) {
    std::string text = "T " + pattern("it's\\' OR 1=1 --", 0, isPattern);
    std::vector<int32_t> kinds;
    int32_t position = 0;
    char token[kCliTokenTextSize];
    for (int32_t kind; (kind = CliSqlNextToken(token, text.c_str(), &position)) != kCliTokenEnd;)
      kinds.push_back(kind);
    ASSERT_EQ(kinds.size(), 3u) << text;  // the name, the comparison, one literal
    EXPECT_EQ(kinds[2], kCliTokenString) << text;
  }
}

TEST(CatalogPattern, TableTypes) {
  struct {
    int32_t mask, administrator;
    const char* expect;
  } cases[] = {
      {0x60, 0, "IN ('R','U')"},
      {2, 1, "IN ('B','S','R','U','L','N')"},
      {0, 0, "IN ('B')"},
      {0x20, 1, "IN ('S')"},
      {0x8, 0, "IN ('x')"},
  };
  for (const auto& c : cases) {
    char out[320];
    EXPECT_STREQ(CliCatalogTableTypes(out, c.mask, c.administrator), c.expect) << c.mask;
  }
}

class CatalogText : public ::testing::Test {
 protected:
  std::string text(int32_t function, CliCatalogContext ctx, int32_t iParam1 = 0, const char* schema = "S1",
                   const char* table = "T1") {
    CliCatalogInfo info{};
    info.Function = function;
    info.iParam1 = iParam1;
    info.szParam[1] = schema;
    info.szParam[2] = table;
    engapica ca{};
    std::string out;
    int32_t rc = CliCatalogText(&ca, &out, &info, ctx);
    return rc < 0 ? std::string("error: ") + ca.szError : out;
  }
  CliCatalogContext publicView{"sales", 0, 0, "bob", 0};
  CliCatalogContext admin{"o'hare", 1, 0, "DBA", 0};
};

TEST_F(CatalogText, PrimaryKeys) {
  EXPECT_EQ(text(4, admin),
            "SELECT DISTINCT 'o''hare' AS TABLE_CAT, S.name AS TABLE_SCHEM, T.name AS TABLE_NAME, C.name AS "
            "COLUMN_NAME, CC.KeySeq AS KEY_SEQ, CS.Name AS PK_NAME FROM system.schemas S, system.tables T, "
            "system.columns C, system.constraints CS, system.constraintcols CC WHERE S.name = 'S1' AND T.name = "
            "'T1' AND CS.type = 'PK' AND S.schemaid = T.schemaid AND T.tableid = C.tableid AND C.tableid = "
            "CC.tableid AND C.colno = CC.colno AND CC.constraintid = CS.constraintid ORDER BY 1, 2, 3, 4, 5, 6");
}

TEST_F(CatalogText, TypesWithAndWithoutTheOverlay) {
  EXPECT_EQ(text(10, publicView, 32),
            "SELECT DISTINCT D.datatype, D.type, -1, -1 FROM public.datatypes D WHERE D.datatype = 11 ORDER BY 2");
  CliCatalogContext overlay = admin;
  overlay.overlay = 1;
  EXPECT_EQ(text(10, overlay, -1),
            "SELECT DISTINCT D.datatype, D.name, -1, -1 FROM public.mivo_cat_datatype D ORDER BY 2");
  EXPECT_EQ(text(10, publicView, 5), "error: unknown type name");
}

TEST_F(CatalogText, TablesInThePublicView) {
  std::string t = text(9, publicView, 0x60, "PUB%", "%");
  EXPECT_NE(t.find("T.type IN ('R','U') AND S.schemaid = T.schemaid AND ((S.name != 'SYSTEM' OR T.name NOT in "
                   "('AUTHORIZATIONS','BLOBS',"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("'VIEWTEXT')) OR (S.name LIKE 'PUB%' AND S.name = 'PUBLIC' AND T.name LIKE '%' AND T.name in "
                   "('AUTHORIZATIONS','COLPRIVS',"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("'TABPRIVS','VIEWTEXT')))\n ORDER BY 1, 2, 3, 4"), std::string::npos) << t;
  // The administrator view has no view condition.
  EXPECT_EQ(text(9, admin, 0x10).find("SYSTEM"), std::string::npos);
  EXPECT_EQ(text(9, admin, 2),
            "SELECT DISTINCT CASE WHEN 1=0 THEN '' ELSE NULL END AS TABLE_CAT, CASE WHEN 1=0 THEN '' ELSE NULL END "
            "AS TABLE_SCHEM, T.name AS TABLE_NAME, CASE WHEN 1=0 THEN '' ELSE NULL END AS TABLE_TYPE, CASE WHEN "
            "1=0 THEN '' ELSE NULL END AS REMARKS FROM system.tables T WHERE T.name LIKE '%' AND T.type IN "
            "('B','S','R','U','L','N') ORDER BY 3");
}

TEST_F(CatalogText, ForeignKeysOnlyForDbaAndRefusedArguments) {
  EXPECT_NE(text(3, admin).find("INNER JOIN system.foreignkeys FF"), std::string::npos);
  CliCatalogContext bobAsAdmin = admin;
  bobAsAdmin.user = "bob";
  EXPECT_NE(text(3, bobAsAdmin).find("WHERE t.tableid <> t.tableid"), std::string::npos);
  // A missing identifier where an exact name is needed is refused; a pattern takes every name.
  CliCatalogInfo info{};
  info.Function = 4;
  info.bMetadata = 1;
  info.szParam[2] = "T";
  engapica ca{};
  std::string out;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);
  EXPECT_STREQ(ca.szError, "Invalid parameter");
  info.Function = 2;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);  // an identifier catalog must be given
  info.szParam[0] = "sales";
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), 0);
  EXPECT_NE(out.find("WHERE S.Name LIKE '%' AND T.Name = 'T' AND C.Name LIKE '%' ORDER BY 1, 2, 3, 10"),
            std::string::npos)
      << out;
  info.Function = 12;
  EXPECT_EQ(CliCatalogText(&ca, &out, &info, publicView), -10000);
  EXPECT_STREQ(ca.szError, "Invalid catalog function");
}

TEST_F(CatalogText, EveryFunctionReadsTheViewsSchemaOnly) {
  for (int32_t function = 1; function <= 11; ++function) {
    for (int overlay : {0, 1}) {
      CliCatalogContext p = publicView, a = admin;
      p.overlay = a.overlay = overlay;
      std::string pt = text(function, p, function == 10 ? -1 : 0x10);
      std::string at = text(function, a, function == 10 ? -1 : 0x10);
      EXPECT_EQ(pt.find("error"), std::string::npos) << function;
      EXPECT_EQ(pt.find("system."), std::string::npos) << function;
      EXPECT_EQ(at.find("public.", 0) != std::string::npos, overlay && (function == 2 || function == 10 || function == 11))
          << function;
      EXPECT_EQ(pt.find("mivo_cat") != std::string::npos, overlay && (function == 2 || function == 10 || function == 11))
          << function;
    }
  }
}

}  // namespace
