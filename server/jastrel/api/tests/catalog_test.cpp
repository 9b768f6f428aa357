// The catalog function's statement texts: condition suffixes, table-type
// lists and the texts of the functions whose shape matters most.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/api/api.h"

namespace {

// Checks the SQL text built for catalog questions, without a database or a session. The pattern
// and table-type functions are tested alone first, then whole statements that contain their
// output. Request fills a CatalogInfo, and its text() gives either the statement or the code and
// message of a refusal, so one string comparison covers both outcomes. The dba flag decides
// whether a statement reads the system tables or the public views.
std::string pattern(const char* in, int32_t exact) {
  std::string out;
  return CorvanePattern(&out, in, exact) ? out : "<none>";
}

// Outside exact mode the input is upper-cased and a wildcard in it selects LIKE, otherwise "=";
// empty or null matches everything. In exact mode case is kept, "%" is an ordinary character, and
// an empty or null input gives no suffix. Quotes are doubled in both modes, and a name of 200
// characters is cut to 128.
TEST(CatalogStatement, PatternSuffixes) {
  const std::string longName(200, 'a');
  struct Case {
    const char* in;
    int32_t exact;
    std::string want;
  };
  const Case cases[] = {
      {"", 0, "LIKE '%'"},
      {nullptr, 0, "LIKE '%'"},
      {"emp%", 0, "LIKE 'EMP%' ESCAPE '\\'"},
      {"e_p", 0, "LIKE 'E_P' ESCAPE '\\'"},
      {"_", 0, "LIKE '_'"},
      {"%", 0, "LIKE '%'"},
      {"emp", 0, "= 'EMP'"},
      {"emp", 1, "= 'emp'"},
      {"", 1, "<none>"},
      {nullptr, 1, "<none>"},
      {"o'brien", 0, "= 'O''BRIEN'"},
      {"x' OR 1=1 OR 'a'='", 0, "= 'X'' OR 1=1 OR ''A''='''"},
      {"x'%", 1, "= 'x''%'"},
      {longName.c_str(), 1, "= '" + std::string(128, 'a') + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in ? c.in : "(null)");
    EXPECT_EQ(pattern(c.in, c.exact), c.want);
  }
}

// The bits add up: 0x30 is 0x10 for 'B' plus 0x20 for 'S', and 0x40 gives both view types. Masks 0
// and 1 fall back to 'B', so the IN list is not left empty.
TEST(CatalogStatement, TableTypeLists) {
  const std::pair<int32_t, const char*> cases[] = {
      {2, "IN ('B','S','R','U')"}, {0, "IN ('B')"},        {0x30, "IN ('B','S')"},
      {0x80, "IN ('x')"},          {0x40, "IN ('R','U')"}, {0x1, "IN ('B')"},
  };
  for (const auto& [mask, want] : cases) {
    std::string out;
    CorvaneTableTypes(&out, mask);
    EXPECT_EQ(out, want) << mask;
  }
}

// Keeps the caller's pointers without copying the strings, so they must outlive the request; the
// tests pass literals. The second string stays null, which is why the expected texts contain
// S.name LIKE '%'.
struct Request {
  CatalogInfo info{};
  explicit Request(int32_t fn, int32_t p1 = 0, const char* s1 = nullptr, const char* s3 = nullptr) {
    info.Function = fn;
    info.iParam1 = p1;
    info.szParam1 = s1;
    info.szParam3 = s3;
  }
  std::string text(bool dba) const {
    std::string out;
    const char* error = nullptr;
    const int64_t rc = CorvaneCatalogText(&info, dba, &out, &error);
    // A refusal must set error as well as a negative code, because a null pointer cannot be
    // appended to a string.
    return rc < 0 ? std::to_string(rc) + " " + error : out;
  }
};

constexpr const char* kViews =
    "('AUTHORIZATIONS','COLPRIVS','COLUMNS','CONSTRAINTS','CONSTRAINTCOLS','DATATYPES','DOMAINPRIVS','DOMAINS',"
    "'FOREIGNKEYS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWTEXT')";
constexpr const char* kTablesHead =
    "SELECT 'A' TABLE_CAT, S.name TABLE_SCHEM, T.name TABLE_NAME, CASE T.type WHEN 'S' THEN 'SYSTEM TABLE' "
    "WHEN 'B' THEN 'TABLE' WHEN 'R' THEN 'VIEW' WHEN 'U' THEN 'VIEW' ELSE 'UNKNOWN' END TABLE_TYPE, "
    "T.remarks REMARKS FROM ";

// The fourteen views join the type condition inside its parentheses, so
// the schema and table conditions still hold for them.
TEST(CatalogStatement, TableListingOfEachUser) {
  const Request system(9, 0x30, nullptr, "emp%");
  const Request base(9, 0x10, nullptr, "emp%");
  // Ends inside an open parenthesis, which each expected text below closes after its own type
  // condition.
  const std::string where =
      " WHERE S.schemaid = T.schemaid AND S.name LIKE '%' AND T.name LIKE 'EMP%' ESCAPE '\\' AND (T.type ";
  EXPECT_EQ(system.text(false), std::string(kTablesHead) + "public.schemas S, public.tables T" + where +
                                    "IN ('B','S') OR (S.name = 'PUBLIC' AND T.name in " + kViews +
                                    "))\n ORDER BY 1, 2, 3, 4");
  // Without the system bit the public views are taken out, but only when schema and name both
  // match. A user's own ALICE.TABLES passes through S.name != 'PUBLIC' and stays listed.
  EXPECT_EQ(base.text(false), std::string(kTablesHead) + "public.schemas S, public.tables T" + where +
                                  "IN ('B')) AND (S.name != 'PUBLIC' OR T.name NOT in " + kViews +
                                  ")\n ORDER BY 1, 2, 3, 4");
  EXPECT_EQ(system.text(true),
            std::string(kTablesHead) + "system.schemas S, system.tables T" + where + "IN ('B','S')) ORDER BY 1, 2, 3, 4");
  // The schema listing keeps the five columns of the table listing. CASE WHEN 1=0 has no ELSE and
  // so yields NULL for all but the schema name, the one column left to sort by.
  EXPECT_EQ(Request(9, 3).text(true),
            "SELECT CASE WHEN 1=0 THEN ' ' END TABLE_CAT, S.name TABLE_SCHEM, CASE WHEN 1=0 THEN ' ' END TABLE_NAME, "
            "CASE WHEN 1=0 THEN ' ' END TABLE_TYPE, CASE WHEN 1=0 THEN ' ' END REMARKS FROM system.schemas S "
            "ORDER BY 2");
}

TEST(CatalogStatement, TypeInformationAndRefusals) {
  EXPECT_EQ(Request(10, 0, "double precision").text(false),
            "SELECT DISTINCT D.datatype, D.type FROM public.datatypes D WHERE D.datatype = 3 ORDER BY 2");
  EXPECT_EQ(Request(10, 0, "Blob").text(true),
            "SELECT DISTINCT D.datatype, D.type FROM system.datatypes D WHERE D.datatype = 24 ORDER BY 2");
  // -1 asks for every type and drops the WHERE clause, while 0 with a name looks the type up by
  // that name, in any case.
  EXPECT_EQ(Request(10, -1).text(true), "SELECT DISTINCT D.datatype, D.type FROM system.datatypes D ORDER BY 2");
  EXPECT_EQ(Request(10, 21).text(true),
            "SELECT DISTINCT D.datatype, D.type FROM system.datatypes D WHERE D.datatype = 21 ORDER BY 2");
  EXPECT_EQ(Request(10, 0, "number").text(true), "-267 unknown data type");
  EXPECT_EQ(Request(10, 5).text(true), "-267 unknown data type");
  EXPECT_EQ(Request(12).text(true), "-267 unknown catalog function");
  Request exact(2);
  exact.info.bMetadata = 1;
  EXPECT_EQ(exact.text(true), "-267 missing catalog parameter");
  // Foreign keys are the administrator's alone: others get the columns and
  // a condition no row meets.
  const std::string other = Request(3).text(false);
  EXPECT_NE(other.find(" WHERE 1=0 ORDER BY 1, 2, 3, 4, 5, 6"), std::string::npos) << other;
  EXPECT_EQ(other.find("FN.type"), std::string::npos);
}

// Statistics: "1=0" without the third argument, else the unique columns
// alone when the first asks for them.
TEST(CatalogStatement, StatisticsConditions) {
  // One request is changed step by step, so iParam3 stays 1 for the last two checks.
  Request r(5);
  EXPECT_NE(r.text(true).find(" AND 1=0 ORDER BY 1, 2, 3"), std::string::npos);
  r.info.iParam3 = 1;
  r.info.iParam1 = 1;
  EXPECT_NE(r.text(true).find("T.name LIKE '%' AND CN.Type='UK' ORDER BY 1, 2, 3"), std::string::npos);
  r.info.iParam1 = 0;
  EXPECT_NE(r.text(true).find("T.name LIKE '%' ORDER BY 1, 2, 3"), std::string::npos);
}

}  // namespace
