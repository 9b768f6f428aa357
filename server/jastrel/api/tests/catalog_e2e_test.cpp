// The catalog function (command 59) through the request entry over the
// real layers: each question's rows for the administrator and for a user
// without the system-manager right.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

// Asks the catalog function its questions with command 59 and compares the answers as rows of
// "|"-joined text. An Ask holds the arguments; ask() copies them into a CatalogInfo, runs the
// request, and reads the query it returns through a Session on the same receipt. SetUp creates the
// shop tables and the user alice, who may only select from shop.emp, and both tests rely on
// exactly these objects. After each question last_ holds the request's own values for further
// checks.
struct Ask {
  int32_t fn;
  int32_t p1 = 0;
  int32_t p3 = 0;
  std::vector<const char*> s{};  // strings 1 to 6, as many as given
  int32_t exact = 0;
};

class Catalog : public DbaDb {
 protected:
  void SetUp() override {
    DbaDb::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // for here before the database is used.
    if (HasFatalFailure()) return;
    Session admin(dba_);
    for (const char* sql :
         {"CREATE SCHEMA shop", "CREATE TABLE shop.dept (id INTEGER NOT NULL PRIMARY KEY, title VARCHAR(20))",
          "CREATE TABLE shop.emp (id INTEGER NOT NULL, dept INTEGER REFERENCES shop.dept, name VARCHAR(30), "
          "PRIMARY KEY (id))",
          "CREATE TABLE shop.\"O'BRIEN\" (k INTEGER)", "CREATE AUTHORIZATION alice /Secr3t",
          "GRANT SELECT ON shop.emp TO alice"})
      ASSERT_GE(admin.command(sql), 0) << sql << ": " << admin.diag();
    // Alice works under a receipt of her own, so the tables and the grant must be committed before
    // her session looks for them.
    ASSERT_GE(admin.commit(), 0);
  }
  // The rows of one question ("|"-joined texts), its column names into
  // names when asked; "error <code> <condition>" when refused.
  Rows ask(int64_t receipt, const Ask& a, std::vector<std::string>* names = nullptr) {
    // Strings that are not given stay null, so {7} and {12} ask with no string at all.
    CatalogInfo info{};
    info.Function = a.fn;
    info.bMetadata = a.exact;
    info.iParam1 = a.p1;
    info.iParam3 = a.p3;
    const char** strings[6] = {&info.szParam1, &info.szParam2, &info.szParam3,
                               &info.szParam4, &info.szParam5, &info.szParam6};
    for (size_t k = 0; k < a.s.size() && k < 6; k++) *strings[k] = a.s[k];
    Session s(receipt);
    ApiRequest r(59, receipt);
    r.q.pvData1 = &info;
    r.q.iData1Size = sizeof info;
    const int64_t qd = r.run();
    // Kept before the error return, so that a refused question leaves its values here too.
    last_ = r.q;
    if (qd < 0) return {"error " + std::to_string(qd) + " " + s.diag()};
    return s.fetchAll(qd, names);
  }
  QueryValues last_{};
};

TEST_F(Catalog, AdministratorsQuestions) {
  // Tables: patterns upper-cased, a quote in a name listed as it is.
  EXPECT_EQ(ask(dba_, {9, 0x10, 0, {"", "shop", "%"}}),
            (Rows{"A|SHOP|DEPT|TABLE|NULL", "A|SHOP|EMP|TABLE|NULL", "A|SHOP|O'BRIEN|TABLE|NULL"}));
  EXPECT_EQ(ask(dba_, {9, 0x10, 0, {"", "", "o'brien"}}), (Rows{"A|SHOP|O'BRIEN|TABLE|NULL"}));
  // The quotes are doubled, so the whole text stays one literal that no table name equals. The
  // result is an opened query without rows, not an "error" row.
  EXPECT_EQ(ask(dba_, {9, 0x10, 0, {"", "", "x' OR 1=1 OR 'a'='"}}), Rows{});
  EXPECT_TRUE(last_.engine_notices & NOTICE_OPEN_QUERY);
  EXPECT_EQ(last_.stApiCA.sMore, 5);

  std::vector<std::string> names;
  // The cells follow the names checked below: ID has type 2, size 8 and 0 digits, then NN as
  // NULLABLE because it was declared NOT NULL.
  EXPECT_EQ(ask(dba_, {2, 0, 0, {"", "shop", "emp"}}, &names),
            (Rows{"SHOP|EMP|ID|2|8|0|NN|NULL|1|INTEGER", "SHOP|EMP|DEPT|2|8|0|NULL|NULL|2|INTEGER",
                  "SHOP|EMP|NAME|9|30|0|NULL|NULL|3|VARCHAR"}));
  EXPECT_EQ(names, (std::vector<std::string>{"TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "COLUMN_SIZE",
                                             "DECIMAL_DIGITS", "NULLABLE", "REMARKS", "ORDINAL_POSITION",
                                             "TYPE_NAME"}));
  // Emp's primary key was declared without a name, so only the first 16 characters of the row are
  // compared.
  const Rows pk = ask(dba_, {4, 0, 0, {"", "shop", "emp"}});
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].substr(0, 16), "A|SHOP|EMP|ID|1|");
  // Strings 1 to 3 name the parent table and 4 to 6 the referencing one.
  const Rows fk = ask(dba_, {3, 0, 0, {"", "shop", "dept", "", "shop", "emp"}});
  ASSERT_EQ(fk.size(), 1u);
  // Rules 'R' (restrict) read 1; deferrability 7.
  EXPECT_EQ(fk[0].substr(0, 39), "A|SHOP|DEPT|ID|A|SHOP|EMP|DEPT|1|1|1|FK");
  EXPECT_EQ(fk[0].substr(fk[0].size() - 2), "|7");
  EXPECT_EQ(ask(dba_, {5, 0, 1, {"", "shop", "dept"}}),
            (Rows{"A|SHOP|DEPT|1|NULL|ID|3|1|ID|NULL|NULL|NULL|NULL",
                  "A|SHOP|DEPT|1|NULL|TITLE|3|2|TITLE|NULL|NULL|NULL|NULL"}));
  // Without the third parameter the statement gets a condition no row meets, so the same table now
  // gives an empty result.
  EXPECT_EQ(ask(dba_, {5, 0, 0, {"", "shop", "dept"}}), Rows{});
  EXPECT_EQ(ask(dba_, {8, 0, 0, {"", "shop", "emp"}}), (Rows{"SHOP|EMP|ALICE|S|N"}));
  EXPECT_EQ(ask(dba_, {11, 0, 0, {"", "shop", "emp"}}), (Rows{"ID|INTEGER|2|8|0"}));
  EXPECT_EQ(ask(dba_, {10, 0, 0, {"Double Precision"}}), (Rows{"3|FLOAT"}));
  EXPECT_EQ(ask(dba_, {10, 0, 0, {"number"}}).at(0).substr(0, 10), "error -267");
  EXPECT_EQ(ask(dba_, {12}).at(0).substr(0, 10), "error -267");
  // In exact mode every string is needed.
  EXPECT_EQ(ask(dba_, {2, 0, 0, {"A", "SHOP", "EMP"}, 1}).at(0).substr(0, 10), "error -267");
  // Procedures: no row, the whole column list.
  EXPECT_EQ(ask(dba_, {7}, &names), Rows{});
  EXPECT_EQ(names.size(), 19u);
}

TEST_F(Catalog, OtherUsersSeeThePublicViews) {
  const int64_t alice = server_->login("alice", "Secr3t");
  ASSERT_GE(alice, 0) << server_->hard();
  ASSERT_GE(server_->open(alice), 0) << server_->hard();
  Session u(alice);
  // Her table shares its name with a public view, which shows whether the listing tells them apart
  // by schema and not by name alone.
  for (const char* sql : {"CREATE SCHEMA alice", "CREATE TABLE alice.\"TABLES\" (k INTEGER)"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  ASSERT_GE(u.commit(), 0);

  Rows system = ask(alice, {9, 0x20, 0, {"", "", "%"}});
  ASSERT_EQ(system.size(), 14u) << system[0];
  for (const std::string& row : system) EXPECT_EQ(row.substr(0, 9), "A|PUBLIC|") << row;
  EXPECT_EQ(std::count(system.begin(), system.end(), "A|ALICE|TABLES|TABLE|NULL"), 0);
  // The table conditions still hold for the views.
  EXPECT_EQ(ask(alice, {9, 0x20, 0, {"", "public", "tab%"}}),
            (Rows{"A|PUBLIC|TABLES|VIEW|NULL", "A|PUBLIC|TABPRIVS|VIEW|NULL"}));
  // She sees her own table and the one granted to her; DEPT and O'BRIEN exist but are left out.
  EXPECT_EQ(ask(alice, {9, 0x10, 0, {"", "", "%"}}),
            (Rows{"A|ALICE|TABLES|TABLE|NULL", "A|SHOP|EMP|TABLE|NULL"}));
  std::vector<std::string> names;
  EXPECT_EQ(ask(alice, {3, 0, 0, {"", "shop", "dept", "", "shop", "emp"}}, &names), Rows{});
  EXPECT_EQ(names.size(), 14u);
}

}  // namespace
