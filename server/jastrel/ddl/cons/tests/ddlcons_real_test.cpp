// Enabling and disabling constraints over the real layers: a check runs
// through its real check plan over the table's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"

namespace {

class DdlConsReal : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
  }
  // The Enabled flags of the table's constraints by name.
  std::vector<std::string> flags(const std::string& table) {
    std::vector<RealRow> rows;
    EXPECT_EQ(query("SELECT C.Name, C.Enabled FROM system.constraints C, system.tables T WHERE C.TableId = "
                    "T.TableId AND T.Name = '" +
                        table + "' ORDER BY C.Name",
                    &rows),
              "");
    std::vector<std::string> out;
    for (const RealRow& r : rows) out.push_back(r[0].text + "=" + r[1].text);
    return out;
  }
  std::vector<std::string> values(const std::string& sql) {
    std::vector<RealRow> rows;
    EXPECT_EQ(query(sql, &rows), "");
    std::vector<std::string> out;
    for (const RealRow& r : rows) out.push_back(r[0].null ? "NULL" : r[0].text);
    return out;
  }
};

TEST_F(DdlConsReal, EnablingACheckOverAViolatingRowFailsAndLeavesItDisabled) {
  ASSERT_EQ(command("CREATE TABLE tc (a INTEGER, b INTEGER, CONSTRAINT ck_pos CHECK (a > 0))"), "");
  ASSERT_EQ(command("INSERT INTO tc VALUES (1, 1)"), "");
  EXPECT_EQ(command("INSERT INTO tc VALUES (-1, 2)").substr(0, 4), "-144") << "an enabled check refuses the row";
  ASSERT_EQ(command("ALTER TABLE tc DISABLE CONSTRAINT ck_pos"), "");
  ASSERT_EQ(command("INSERT INTO tc VALUES (-1, 3)"), "");
  EXPECT_EQ(flags("TC"), (std::vector<std::string>{"CK_POS=N"}));

  EXPECT_EQ(command("ALTER TABLE tc ENABLE CONSTRAINT ck_pos").substr(0, 4), "-144");
  EXPECT_EQ(diagnostics().substr(0, 5), "23700") << diagnostics();
  EXPECT_EQ(flags("TC"), (std::vector<std::string>{"CK_POS=N"}));

  // Without the violating row the check is enabled and holds again.
  ASSERT_EQ(command("DELETE FROM tc WHERE a < 0"), "");
  EXPECT_EQ(command("ALTER TABLE tc ENABLE CONSTRAINT ck_pos"), "");
  EXPECT_EQ(flags("TC"), (std::vector<std::string>{"CK_POS=Y"}));
  EXPECT_EQ(command("INSERT INTO tc VALUES (-5, 4)").substr(0, 4), "-144");
  EXPECT_EQ(values("SELECT b FROM tc"), (std::vector<std::string>{"1"}));
}

// ALTER TABLE marks the table's check plans for recompiling: each is
// compiled again from its text when the enable maps it.
TEST_F(DdlConsReal, AFailedEnableOfAllUndoesWhatItEnabled) {
  ASSERT_EQ(command("CREATE TABLE tu (a INTEGER, b INTEGER, CONSTRAINT ck_a CHECK (a > 0), "
                    "CONSTRAINT ck_b CHECK (b < 10))"),
            "");
  ASSERT_EQ(command("ALTER TABLE tu DISABLE CONSTRAINTS"), "");
  ASSERT_EQ(command("INSERT INTO tu VALUES (1, 50)"), "");
  EXPECT_EQ(flags("TU"), (std::vector<std::string>{"CK_A=N", "CK_B=N"}));
  EXPECT_EQ(command("ALTER TABLE tu ENABLE CONSTRAINTS").substr(0, 4), "-144");
  EXPECT_EQ(diagnostics().substr(0, 5), "23700") << diagnostics();
  EXPECT_EQ(flags("TU"), (std::vector<std::string>{"CK_A=N", "CK_B=N"})) << "the check enabled first went back";
  ASSERT_EQ(command("UPDATE tu SET b = 5"), "");
  EXPECT_EQ(command("ALTER TABLE tu ENABLE CONSTRAINTS"), "");
  EXPECT_EQ(flags("TU"), (std::vector<std::string>{"CK_A=Y", "CK_B=Y"}));
}

// Keys are set and removed outside the statement unit around ALTER TABLE
// (the engine sets keys only outside a statement): a disabled key lets a
// duplicate in, enabling it over the duplicate is refused and it stays
// disabled, and without the duplicate it holds again; a key dropped, a
// column dropped.
TEST_F(DdlConsReal, KeysDisableEnableAndDrop) {
  ASSERT_EQ(command("CREATE TABLE tk (a INTEGER NOT NULL, b INTEGER, CONSTRAINT pk_a PRIMARY KEY (a), "
                    "CONSTRAINT uq_b UNIQUE (b))"),
            "");
  ASSERT_EQ(command("INSERT INTO tk VALUES (1, 1)"), "");
  EXPECT_EQ(command("INSERT INTO tk VALUES (1, 2)").substr(0, 3), "-18") << "the key refuses a duplicate";
  ASSERT_EQ(command("ALTER TABLE tk DISABLE CONSTRAINT pk_a"), "");
  EXPECT_EQ(flags("TK").size(), 3u);
  ASSERT_EQ(command("INSERT INTO tk VALUES (1, 2)"), "") << "disabled, the key lets the duplicate in";
  EXPECT_NE(command("ALTER TABLE tk ENABLE CONSTRAINT pk_a"), "");
  std::vector<std::string> f = flags("TK");
  EXPECT_NE(std::find(f.begin(), f.end(), "PK_A=N"), f.end());
  ASSERT_EQ(command("DELETE FROM tk WHERE b = 2"), "");
  EXPECT_EQ(command("ALTER TABLE tk ENABLE CONSTRAINT pk_a"), "");
  f = flags("TK");
  EXPECT_NE(std::find(f.begin(), f.end(), "PK_A=Y"), f.end());
  EXPECT_EQ(command("INSERT INTO tk VALUES (1, 3)").substr(0, 3), "-18");
  EXPECT_EQ(command("ALTER TABLE tk DROP CONSTRAINT uq_b"), "");
  ASSERT_EQ(command("INSERT INTO tk VALUES (2, 1)"), "") << "the unique key is gone";
  EXPECT_EQ(command("ALTER TABLE tk ADD COLUMN c INTEGER"), "");
  EXPECT_EQ(command("ALTER TABLE tk DROP COLUMN c"), "");
  EXPECT_EQ(values("SELECT a FROM tk ORDER BY a"), (std::vector<std::string>{"1", "2"}));
}

}  // namespace

namespace {

// A table check names columns it records no row for: dropping one of them
// is refused under RESTRICT and drops the check under CASCADE; the table
// takes rows afterwards either way. A function or a text of the column's
// name is no reference.
TEST_F(DdlConsReal, DroppingAColumnATableCheckNamesKeepsTheTableUsable) {
  ASSERT_EQ(command("CREATE TABLE td (a INTEGER, b INTEGER, c INTEGER, d CHAR(4), "
                    "CONSTRAINT ck_ab CHECK (a < \"B\"), CONSTRAINT ck_c CHECK (c > 0 AND d <> 'b'))"),
            "");
  ASSERT_EQ(command("INSERT INTO td VALUES (1, 2, 3, 'x')"), "");
  EXPECT_EQ(command("ALTER TABLE td DROP COLUMN b").substr(0, 4), "-397");
  EXPECT_EQ(diagnostics().substr(0, 5), "K0305") << diagnostics();
  EXPECT_EQ(command("INSERT INTO td VALUES (2, 1, 3, 'x')").substr(0, 4), "-144") << "the check still holds";
  ASSERT_EQ(command("INSERT INTO td VALUES (2, 3, 4, 'x')"), "");

  ASSERT_EQ(command("ALTER TABLE td DROP COLUMN b CASCADE"), "") << diagnostics();
  EXPECT_EQ(flags("TD"), (std::vector<std::string>{"CK_C=Y"}));
  EXPECT_EQ(command("INSERT INTO td VALUES (9, 5, 'x')"), "");
  EXPECT_EQ(command("INSERT INTO td VALUES (9, -5, 'x')").substr(0, 4), "-144") << "the other check holds";
  // A column no check names drops under RESTRICT.
  ASSERT_EQ(command("ALTER TABLE td DROP COLUMN a"), "") << diagnostics();
  EXPECT_EQ(values("SELECT c FROM td ORDER BY c"), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(command("INSERT INTO td VALUES (-1, 'x')").substr(0, 4), "-144");
}

// A dropped check takes its plan's every dependency row along: no plan is
// left depending on the table to refuse a later RESTRICT drop.
TEST_F(DdlConsReal, DroppedChecksLeaveNoPlanOnTheirTable) {
  ASSERT_EQ(command("CREATE TABLE te (a INTEGER, b INTEGER CHECK (b <> 7), c INTEGER, CONSTRAINT ck_c CHECK (c > 0))"),
            "");
  ASSERT_EQ(command("ALTER TABLE te DROP COLUMN b CASCADE"), "") << diagnostics();
  ASSERT_EQ(command("ALTER TABLE te DROP CONSTRAINT ck_c"), "") << diagnostics();
  EXPECT_EQ(command("ALTER TABLE te DROP COLUMN a"), "") << diagnostics();
  EXPECT_EQ(command("DROP TABLE te"), "") << diagnostics();
}

}  // namespace
