// The privilege-filtered views of schema PUBLIC as users read them, over the
// real layers on a database made by the real creation: what each user sees
// follows the owners and the grants, a DBA sees everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"

namespace {

using Lines = std::vector<std::string>;

class PublicViews : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    // DBA: two users, a schema of its own, a table in PUBLIC; BOB: tables
    // kept to himself, granted to ANN, granted to PUBLIC, and a schema
    // granted to ANN; ANN: a table of her own.
    ASSERT_EQ(loginAs("DBA", ""), "");
    for (const char* s : {"CREATE AUTHORIZATION ann /\"Ann-Pw42\"", "CREATE AUTHORIZATION bob /\"Bob-Pw42\"",
                          "CREATE SCHEMA ann AUTHORIZATION ann", "CREATE SCHEMA bob AUTHORIZATION bob", "CREATE SCHEMA hidden", "CREATE TABLE hidden.h (k INTEGER)",
                          "CREATE TABLE public.p (k INTEGER)"})
      ASSERT_EQ(command(s), "") << s;
    ASSERT_EQ(commit(), "");
    ASSERT_EQ(loginAs("BOB", "Bob-Pw42"), "");
    for (const char* s :
         {"CREATE TABLE bob.own (k INTEGER)", "CREATE TABLE bob.toann (k INTEGER)", "CREATE TABLE bob.toall (k INTEGER)",
          "CREATE SCHEMA shared", "CREATE TABLE shared.s (k INTEGER)", "GRANT SELECT ON bob.toann TO ann",
          "GRANT SELECT ON bob.toall TO PUBLIC", "GRANT USAGE ON SCHEMA shared TO ann"})
      ASSERT_EQ(command(s), "") << s;
    ASSERT_EQ(commit(), "");
    ASSERT_EQ(loginAs("ANN", "Ann-Pw42"), "");
    ASSERT_EQ(command("CREATE TABLE ann.mine (k INTEGER)"), "");
    ASSERT_EQ(commit(), "");
  }
  // The rows of a query as each user reads them.
  struct Case {
    const char* user;
    const char* password;
    Lines rows;
  };
  void sees(const std::string& sql, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.user) + ": " + sql);
      ASSERT_EQ(loginAs(c.user, c.password), "");
      EXPECT_EQ(textRows(sql), c.rows);
    }
  }
};

TEST_F(PublicViews, TablesFollowOwnersAndGrants) {
  const std::string sql =
      "SELECT S.Name, T.Name FROM public.tables T, public.schemas S WHERE T.SchemaId = S.SchemaId AND T.Type = 'B'";
  sees(sql, {
                {"ANN", "Ann-Pw42", {"ANN|MINE", "BOB|TOALL", "BOB|TOANN", "PUBLIC|P", "SHARED|S"}},
                {"BOB", "Bob-Pw42", {"BOB|OWN", "BOB|TOALL", "BOB|TOANN", "PUBLIC|P", "SHARED|S"}},
                {"DBA",
                 "",
                 {"ANN|MINE", "BOB|OWN", "BOB|TOALL", "BOB|TOANN", "HIDDEN|H", "PUBLIC|P", "SHARED|S"}},
            });
  // The system tables are the DBA's alone.
  sees("SELECT COUNT(*) FROM public.tables T, public.schemas S WHERE T.SchemaId = S.SchemaId AND S.Name = 'SYSTEM'",
       {{"ANN", "Ann-Pw42", {"0"}}, {"DBA", "", {"44"}}});
}

TEST_F(PublicViews, PrivilegesShowTheirGranteesOnly) {
  // The grants of base tables (the catalog's views are granted to PUBLIC).
  const std::string sql =
      "SELECT DISTINCT A.Name, T.Name FROM public.tabprivs P, public.authorizations A, public.tables T "
      "WHERE P.Grantee = A.AuthId AND P.TableId = T.TableId AND T.Type = 'B'";
  sees(sql, {
                {"ANN", "Ann-Pw42", {"ANN|TOANN", "PUBLIC|TOALL"}},
                {"BOB", "Bob-Pw42", {"PUBLIC|TOALL"}},
                {"DBA", "", {"ANN|TOANN", "PUBLIC|TOALL"}},
            });
}

TEST_F(PublicViews, AuthorizationsShowNoPassword) {
  std::vector<RealRow> rows;
  ASSERT_EQ(loginAs("ANN", "Ann-Pw42"), "");
  EXPECT_EQ(query("SELECT * FROM public.authorizations WHERE Name = 'BOB'", &rows), "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 7u);  // name, authid, defaultdb, defaultschema, creator, created, passwordchange
  EXPECT_NE(command("SELECT Password FROM public.authorizations"), "");
}

}  // namespace
