// The dictionary over the real catalog: what CREATE TABLE wrote, read back
// through the dictionary's lookups and its caches, on the real layers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"

namespace {

// Every test starts logged in as DBA with table EMP committed, so its lookups read rows that a
// real CREATE TABLE wrote. The tests change the catalog through command and commit, and call the
// dictionary inside run, which hands them a request environment. Each of these is compared with
// the empty string, which stands for success.
class DdReal : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // statements below would run on a catalog that never came up.
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");  // its tables go into schema PUBLIC
    // The tests rest on this shape: three columns in this order, only id declared NOT NULL, one
    // key constraint and one check constraint.
    ASSERT_EQ(command("CREATE TABLE emp (id INTEGER NOT NULL, name VARCHAR(20), pay INTEGER, "
                      "CONSTRAINT pk_emp PRIMARY KEY (id), CONSTRAINT ck_pay CHECK (pay > 0))"),
              "");
    ASSERT_EQ(commit(), "");
  }
};

TEST_F(DdReal, ATableItsColumnsAndItsConstraintsAsCreated) {
  ASSERT_EQ(run([&](envblock* env) {
              // The names are given in lower case while the object found says EMP and PUBLIC, so
              // the table lookup folds case.
              char schema[] = "public", name[] = "emp";
              ddTable* t = ddLookupTableByName(env, nullptr, schema, name);
              ASSERT_NE(t, nullptr);
              EXPECT_STREQ(t->pszName, "EMP");
              EXPECT_STREQ(t->pszSchema, "PUBLIC");
              EXPECT_EQ(t->sColCount, 3);
              EXPECT_EQ(t->cType, 'B');  // a base table
              // The two-part id is copied out of the object and serves as the key for all further
              // lookups on this table.
              const int64_t id[2] = {t->Obid[0], t->Obid[1]};
              ddTable* again = ddLookupTableById(env, id);
              ASSERT_NE(again, nullptr);
              EXPECT_EQ(again, t) << "one cached object by name and by id";

              ddColumnsOfTable* cols = ddLookupColumnsOfTable(env, id);
              ASSERT_NE(cols, nullptr);
              ASSERT_EQ(cols->sColCount, 3);
              const char* names[] = {"ID", "NAME", "PAY"};
              // A type code carries the declared length in its low bits: VARCHAR(20) is varcharT |
              // 20, while INTEGER adds nothing.
              const WdbDataType types[] = {integerT, varcharT | 20u, integerT};
              const bool nullable[] = {false, true, true};
              for (int64_t i = 0; i < 3; i++) {
                const ddColumn* c = cols->apstColumn[i];
                SCOPED_TRACE(names[i]);
                EXPECT_STREQ(c->acName, names[i]);
                EXPECT_EQ(c->stype, static_cast<int64_t>(types[i]));
                // In a column object TableId[0] holds the column's position counted from 1, so ID
                // has 1 and PAY has 3.
                EXPECT_EQ(c->TableId[0], i + 1);
                EXPECT_EQ((c->sFlags & ddCOL_NULLABLE) != 0, nullable[i]);
                EXPECT_GT(c->lAid, 0);
              }
              char pay[] = "pay";
              ddColumn* byName = ddLookupColumnByName(env, id, pay);
              ASSERT_NE(byName, nullptr);
              EXPECT_EQ(byName->TableId[0], 3);
              caUnpin(env, byName, false);

              ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(env, id);
              ASSERT_NE(keys, nullptr);
              ASSERT_EQ(keys->sNumConstraints, 1);
              EXPECT_EQ(keys->astConstraints[0]->sNumKeyCols, 1);
              // Key columns are named by position: the primary key on id, the first column, gives
              // 1.
              EXPECT_EQ(keys->astConstraints[0]->aKeyColIds()[0], 1);
              EXPECT_EQ(keys->astConstraints[0]->bEnabled, 1);
              // The set of unique constraints is released through its own function, not through
              // caUnpin like the other objects here.
              ddUnpinUniqConstraints(env, keys);
              ddCheckConstraintsOnTable* checks = ddLookupCheckConstraintsOnTable(env, id);
              ASSERT_NE(checks, nullptr);
              EXPECT_EQ(checks->NumConstraints, 1);
              caUnpin(env, checks, false);
              caUnpin(env, cols, false);
              // again and t are the same object, but each lookup added a pin, so it is unpinned
              // twice.
              caUnpin(env, again, false);
              caUnpin(env, t, false);

              char none[] = "nothing";
              // An unknown name gives null and raises nothing, as run must still return the empty
              // string.
              EXPECT_EQ(ddLookupTableByName(env, nullptr, schema, none), nullptr);
              ddSchema* s = ddLookupSchemaByName(env, "PUBLIC");
              ASSERT_NE(s, nullptr);
              caUnpin(env, s, false);
              EXPECT_EQ(ddLookupSchemaByName(env, "NO_SUCH_SCHEMA"), nullptr);
            }),
            "");
}

// A domain, a privilege and an authorization made by SQL, read back through
// the dictionary's lookups; a REVOKE is seen at the next lookup.
TEST_F(DdReal, DomainsAndPrivilegesAsGranted) {
  ASSERT_EQ(command("CREATE DOMAIN money AS DECIMAL(12,2)"), "");
  ASSERT_EQ(command("CREATE AUTHORIZATION bob /Secr3t"), "");
  ASSERT_EQ(command("GRANT SELECT, INSERT ON emp TO bob"), "");
  ASSERT_EQ(commit(), "");
  // Both ids live outside the lambdas because the second run, after the REVOKE, looks up the same
  // privilege with them.
  int64_t bob = -1, table = -1;
  ASSERT_EQ(run([&](envblock* env) {
              ddDomain* d = ddLookupDomainByName(env, nullptr, "public", "money");
              ASSERT_NE(d, nullptr);
              EXPECT_STREQ(d->pszName, "MONEY");
              EXPECT_EQ(d->sLength, 12);
              EXPECT_EQ(d->sScale, 2);
              ddDomain* byId = ddLookupDomainById(env, d->DomId);
              EXPECT_EQ(byId, d);
              // EXPECT_EQ does not end the test, so a failed lookup by id would get here with
              // null.
              if (byId) caUnpin(env, byId, false);
              caUnpin(env, d, false);
              EXPECT_EQ(ddLookupDomainByName(env, nullptr, "PUBLIC", "NO_SUCH_DOMAIN"), nullptr);

              const char* name = "BOB";
              // Query 250 takes the name as its one input and writes one integer of 8 bytes into
              // bob. The result must not be 0, since bob is part of the privilege key below.
              ASSERT_NE(catRunQuery(env, 250, 1, varcharT | 128u, name, 1, integerT, &bob, 8), 0u);
              char schema[] = "PUBLIC", emp[] = "EMP";
              ddTable* t = ddLookupTableByName(env, nullptr, schema, emp);
              ASSERT_NE(t, nullptr);
              table = t->Obid[0];
              caUnpin(env, t, false);
              ddPriv* p = ddLookupPriv(env, semTableObj, bob, table, 0);
              ASSERT_NE(p, nullptr);
              // The mask also takes in DELETE and UPDATE, which were not granted, so a privilege
              // too many fails as surely as a missing one.
              EXPECT_EQ(p->lPrivMask & (ddPRIV_SELECT | ddPRIV_INSERT | ddPRIV_DELETE | ddPRIV_UPDATE),
                        ddPRIV_SELECT | ddPRIV_INSERT);
              // The GRANT had no WITH GRANT OPTION, so no privilege may be passed on.
              EXPECT_EQ(p->lGrantOpMask, 0);
              caUnpin(env, p, false);
            }),
            "");
  ASSERT_EQ(command("REVOKE INSERT ON emp FROM bob"), "");
  ASSERT_EQ(commit(), "");
  ASSERT_EQ(run([&](envblock* env) {
              ddPriv* p = ddLookupPriv(env, semTableObj, bob, table, 0);
              ASSERT_NE(p, nullptr);
              // The first run loaded this privilege with INSERT set. Finding only SELECT under the
              // same key shows that the old object no longer answers.
              EXPECT_EQ(p->lPrivMask & (ddPRIV_SELECT | ddPRIV_INSERT), ddPRIV_SELECT);
              caUnpin(env, p, false);
            }),
            "");
}

// A dropped table leaves the dictionary: the next lookup reads the catalog.
TEST_F(DdReal, ADroppedTableIsNoLongerFound) {
  // The id is kept from before the drop, because afterwards the name no longer leads to it.
  int64_t before = 0;
  ASSERT_EQ(run([&](envblock* env) {
              char schema[] = "PUBLIC", name[] = "EMP";
              ddTable* t = ddLookupTableByName(env, nullptr, schema, name);
              ASSERT_NE(t, nullptr);
              before = t->Obid[0];
              caUnpin(env, t, false);
            }),
            "");
  ASSERT_EQ(command("DROP TABLE emp"), "");
  ASSERT_EQ(commit(), "");
  ASSERT_EQ(run([&](envblock* env) {
              char schema[] = "PUBLIC", name[] = "EMP";
              EXPECT_EQ(ddLookupTableByName(env, nullptr, schema, name), nullptr);
              // The old id is tried as well as the name, since a cached table can be found by
              // either key.
              const int64_t id[2] = {before, 0};
              EXPECT_EQ(ddLookupTableById(env, id), nullptr);
            }),
            "");
}

// Another session's committed catalog change reaches the objects this
// session's dictionary cache holds at its next transaction: a DDL statement,
// and a data change of a system table (the row the dictionary reads a
// remote table's name from).
TEST_F(DdReal, AnotherSessionsCatalogChangeIsSeenByTheNextTransaction) {
  int64_t id = 0;
  // Returns the column count and, if there is one, the remote name, such as "3" or "3 R1", and
  // sets id on the way. Its closing commit makes the next call start a new transaction.
  const auto seen = [&] {
    std::string out;
    EXPECT_EQ(run([&](envblock* env) {
                char schema[] = "PUBLIC", name[] = "EMP";
                if (ddTable* t = ddLookupTableByName(env, nullptr, schema, name)) {
                  id = t->Obid[0];
                  out = std::to_string(t->sColCount);
                  // The key is copied before the unpin, since the table object may not be used
                  // once its pin is gone.
                  const int64_t key[2] = {t->Obid[0], t->Obid[1]};
                  caUnpin(env, t, false);
                  if (ddRemote* r = ddLookupRemoteById(env, key)) {
                    out += std::string(" ") + r->pszRemoteName;
                    caUnpin(env, r, false);
                  }
                }
              }),
              "");
    EXPECT_EQ(commit(), "");
    return out;
  };
  ASSERT_EQ(seen(), "3");
  // This needs the id that the first call of seen stored.
  ASSERT_EQ(command("INSERT INTO system.remotetabs (TableId, ConnectionId, RemoteSchema, RemoteTable) VALUES (" +
                    std::to_string(id) + ", 1, 'S', 'R1')"),
            "");
  ASSERT_EQ(commit(), "");
  ASSERT_EQ(seen(), "3 R1");  // cached here
  // loginBeside moves receipt_ to a second session, so the first session's value is kept for
  // switching back.
  const int64_t first = receipt_;
  const struct {
    const char* change;
    // The expected results build on each other: the first change takes the count from 3 to 4, the
    // second leaves 4 and turns R1 into R2, so the order of the entries matters.
    const char* seen;
  } changes[] = {{"ALTER TABLE emp ADD COLUMN extra INTEGER", "4 R1"},
                 {"UPDATE system.remotetabs SET RemoteTable = 'R2'", "4 R2"}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(loginBeside("DBA", ""), "");
    ASSERT_EQ(command(c.change), "");
    ASSERT_EQ(commit(), "");
    ASSERT_EQ(logout(), "");
    // From here on the first session is current again, with the objects it cached before the other
    // session's commit.
    receipt_ = first;
    EXPECT_EQ(seen(), c.seen);
  }
}

}  // namespace
