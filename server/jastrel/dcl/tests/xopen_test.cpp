// Opening and closing databases over the dictionary's fixture: the catalog's
// defaults, the session's counts, the slot choice, the mount's failures and
// exclusive use. The resolution and the mount are the doubles of dclfakes.h.
#include "server/jastrel/dcl/dcl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

using namespace dd_test;
using bridge_test::traced;

// Drives internal_xopen, the closes and xgetdbid against a catalog of hand-made rows, while the
// name resolution and the mounts are scripted. Two counts are followed throughout: timesopen, a
// session's own opens, and a slot's opennum, the sessions using it; relfd tells whether the slot
// is mounted. Defaults come from the catalog in the system database, so a first open of sales
// through internal_xopen mounts that database in slot 0 and sales in slot 1. Each test starts with
// four empty slots and a session without a database, and TearDown checks that mtxDbDesc was given
// back.
constexpr int64_t kSalesId = 7, kStockId = 8, kHrId = 9;
constexpr int64_t kSalesSchema = 30;

// The session's queries sit above the catalog double's own slots (16): the
// close's ends of those are recorded, the catalog's own pass on.
constexpr int64_t kFirstQuery = 40;
std::vector<int64_t> freed;
void (*catalogFree)(envblock*, int64_t, int64_t) = nullptr;
void recordFree(envblock* env, int64_t slot, int64_t client) {
  if (slot >= kFirstQuery) freed.push_back(slot);
  else catalogFree(env, slot, client);
}

class Open : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    XSemMutexOpen(&env_, &x_DbDescMutex, mtxDbDesc);
    savedMaxdbs_ = x_startup.maxdbs;
    savedMaxquery_ = x_startup.maxquery;
    x_startup.maxdbs = 4;
    x_startup.maxquery = 64;
    for (int i = 0; i < 4; i++) x_dbdesc[i] = dbdesc{};
    x_active = users_;
    qepQdAlloc(kUsers, 64);
    env_.curdb = -1;
    user_.hCtx = -1;
    user_.dbid = -1;
    user_.trncor = 0;
    thread_.pstQueryValues = &request_;
    dclFakesReset();
    // Set after the reset, which would wipe them. The values are the result, the catalog id and
    // the folder, where an empty folder takes the default path.
    dclFakes().databases = {{"maindb", {1, 0, ""}},
                            {"sales", {1, kSalesId, ""}},
                            {"stock", {1, kStockId, ""}},
                            {"hr", {1, kHrId, ""}}};
    // 42 has a default database and schema, 43 has neither, and 44 points at database 99, which
    // has no row in databases.
    auto& auth = catFakeTable("authorizations");
    auth.push_back(row("authorizations", {{"Name", catFakeBytes("ALICE")},
                                          {"AuthId", catFakeInt(42)},
                                          {"DefaultDb", catFakeInt(kSalesId)},
                                          {"DefaultSchema", catFakeInt(kSalesSchema)}}));
    auth.push_back(row("authorizations", {{"Name", catFakeBytes("NODB")}, {"AuthId", catFakeInt(43)}}));
    auth.push_back(row("authorizations", {{"Name", catFakeBytes("GONE")},
                                          {"AuthId", catFakeInt(44)},
                                          {"DefaultDb", catFakeInt(99)},
                                          {"DefaultPartn", catFakeInt(3)}}));
    catFakeTable("databases").push_back(
        row("databases", {{"Name", catFakeBytes("sales")}, {"DbId", catFakeInt(kSalesId)}}));
    for (auto [name, id] : {std::pair<const char*, int64_t>{"SALES", kSalesSchema}, {"PUBLIC", 3}})
      catFakeTable("schemas").push_back(
          row("schemas", {{"Name", catFakeBytes(name)}, {"SchemaId", catFakeInt(id)}, {"AuthId", catFakeInt(42)}}));
    cat_ = catUp();
    // The original must be saved before it is replaced: read afterwards, catalogFree would be
    // recordFree itself and call itself without end.
    catalogFree = cat_.qepQdFreeQep;
    cat_.qepQdFreeQep = recordFree;
    catSetServices(&cat_);
    freed.clear();
  }
  void TearDown() override {
    catFakeInit(&env_);  // the fixture's own services back
    dclSetServices(nullptr);
    // The global points into this fixture, so it is cleared before the fixture goes away.
    x_active = nullptr;
    qepQdFree();
    thread_.pstQueryValues = nullptr;
    x_startup.maxdbs = savedMaxdbs_;
    x_startup.maxquery = savedMaxquery_;
    // A count above 0 would mean some path, a raising one included, left without releasing the
    // lock.
    EXPECT_EQ(x_DbDescMutex.iSemCtr, 0);
    XSemMutexClose(&env_, &x_DbDescMutex);
    Dd::TearDown();
  }
  // Runs f in a frame of env's own exception stack.
  template <class F>
  static Raised runIn(envblock* env, F&& f) {
    // The frame is on env's own stack so that a second session's raise, or one on another thread,
    // is caught by the frame of the session that raised it. Code and text are copied out before
    // peType is cleared.
    Raised r;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { f(); },
        [&](excStatus_t& s) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          r = Raised{true, e->error, e->head.acMessage};
          s.peType = nullptr;
        },
        excNoFinally);
    return r;
  }
  static Raised open(envblock* env, const char* name, const char* schema = "") {
    return runIn(env, [&] { EXPECT_EQ(internal_xopen(env, name, schema), 1); });
  }
  void mount(int64_t slot, const char* name, int64_t opens) {
    // Fills a slot by hand as if mounted, so the fakes' mounts list does not grow.
    x_dbdesc[slot] = dbdesc{};
    strcpy(x_dbdesc[slot].acLocationName, name);
    x_dbdesc[slot].relfd = 1;
    x_dbdesc[slot].opennum = opens;
  }
  int64_t close(envblock* env, int64_t type, bool* closed) {
    int64_t rc = 0;
    Raised r = runIn(env, [&] { rc = internal_xclose0(env, type, closed); });
    EXPECT_FALSE(r.raised) << r.text;
    return rc;
  }
  userctrl users_[kUsers] = {};
  QueryValues request_{};
  catServices cat_{};
  int64_t savedMaxdbs_ = 0, savedMaxquery_ = 0;
};

TEST_F(Open, RepeatedOpensCountTheSessionOnce) {
  // The trailing blank and the capital do not matter: the resolved name, sales, is what the
  // session records.
  ASSERT_FALSE(open(&env_, "Sales ", "").raised);
  EXPECT_EQ(env_.curdb, 1);  // slot 0 took the system database for the defaults
  EXPECT_EQ(dclFakes().mounts, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(user_.dbid, 1);
  EXPECT_EQ(user_.timesopen, 1);
  EXPECT_STREQ(user_.achCurrentSqlid, "SALES");
  EXPECT_STREQ(user_.auditor.acLocationName, "sales");
  EXPECT_EQ(x_dbdesc[1].LocId, kSalesId);
  EXPECT_STREQ(x_dbdesc[1].acSystemAuthId, "SYSTEM");
  EXPECT_EQ(x_dbdesc[0].opennum, 0);  // the defaults' visit gave its open back
  EXPECT_GE(user_.hCtx, 0);

  ASSERT_FALSE(open(&env_, "sales").raised);
  // The second open raises the session's count only; opennum counts the session once.
  EXPECT_EQ(user_.timesopen, 2);
  EXPECT_EQ(x_dbdesc[1].opennum, 1);

  level(XTRC_INFO);
  bool closed = true;
  EXPECT_EQ(close(&env_, 0, &closed), 0);
  EXPECT_FALSE(closed);
  EXPECT_NE(traced.find("User 7: timeopen = 1\n"), std::string::npos) << traced;
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(close(&env_, 0, &closed), 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(x_dbdesc[1].opennum, 0);
  EXPECT_EQ(x_dbdesc[1].relfd, 1);  // closes never dismount
  EXPECT_EQ(user_.dbid, -1);
  EXPECT_EQ(env_.curdb, -1);
  EXPECT_EQ(user_.hCtx, -1);
  EXPECT_EQ(close(&env_, 0, &closed), -16);

  // Type 1 closes however often it was opened.
  for (int i = 0; i < 3; i++) ASSERT_FALSE(open(&env_, "sales").raised);
  EXPECT_EQ(user_.timesopen, 3);
  EXPECT_EQ(x_dbdesc[1].opennum, 1);
  // Here timesopen is 3, and one close still brings opennum from 1 to 0.
  EXPECT_EQ(close(&env_, 1, &closed), 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(x_dbdesc[1].opennum, 0);

  // After three opens and the logout's close, the global free dismounts
  // every mounted slot with the change file.
  for (int i = 0; i < 3; i++) ASSERT_FALSE(open(&env_, "sales").raised);
  EXPECT_EQ(internal_xclose(&env_, 1), 0);
  for (int64_t slot = 0; slot < 4; slot++)
    if (x_dbdesc[slot].relfd) {
      EXPECT_EQ(xclose00(&env_, slot, "keep.chg", 1), 0);
    }
  ASSERT_EQ(dclFakes().dismounts.size(), 2u);
  for (const auto& d : dclFakes().dismounts) {
    EXPECT_EQ(d.keep, "keep.chg");
    EXPECT_EQ(d.setCurrent, 1);
  }
  EXPECT_EQ(dclFakes().dismounts[1].slot, 1);
  // Eight opens of sales, but one mount for each of the two databases, since the closes left them
  // mounted.
  EXPECT_EQ(dclFakes().mounts.size(), 2u);  // mounted once
}

// Each open as user userId; the error value, the last condition, and the
// session left without a database.
TEST_F(Open, DefaultsAndSchemas) {
  // User 42 falls back on the catalog for whatever is empty, and a given schema wins over the
  // default. User 44 fails with no name, since database 99 does not exist, yet opens sales when it
  // is named, so a default does no harm when it is not needed. An empty errvl1 or state in a row
  // means that column is not compared.
  const struct {
    int64_t userId;
    const char* name;
    const char* schema;
    int64_t code;
    const char* text;
    const char* errvl1;
    const char* state;
    const char* location;
    const char* sqlid;
  } cases[] = {
      {42, "", "", 0, "", "", "", "sales", "SALES"},
      {42, "sales", "public", 0, "", "", "", "sales", "PUBLIC"},
      {43, "", "", -280, "no default database", "DbId: <NULL>", "", "", ""},
      {43, "stock", "", 0, "", "", "", "stock", "PUBLIC"},  // no default schema
      {99, "sales", "", -280, "no such authid", "AuthId: 99", "", "", ""},
      {44, "", "", -280, "no such database", "DbId: 99", "", "", ""},
      {44, "sales", "", 0, "", "", "", "sales", "PUBLIC"},
      {42, "sales", "nope", -280, "no such schema", "", "70400", "", ""},
      {42, "elsewhere", "", -122, "Failed to Open database", "elsewhere", "Q0100", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.userId) + " " + c.name + " " + c.schema);
    user_.userID = c.userId;
    user_.achCurrentSqlid[0] = 0;
    env_.errvl1[0] = 0;
    Raised r = open(&env_, c.name, c.schema);
    EXPECT_EQ(r.raised, c.code != 0);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    if (c.errvl1[0]) {
      EXPECT_STREQ(env_.errvl1, c.errvl1);
    }
    if (c.state[0]) {
      EXPECT_EQ(standinLastCond().sqlstate, c.state);
    }
    // Slot 0 keeps no open after success or failure: the visit for the defaults gives it back on
    // both paths.
    EXPECT_EQ(x_dbdesc[0].opennum, 0);
    if (c.code) {
      EXPECT_EQ(env_.curdb, -1);
      EXPECT_EQ(user_.dbid, -1);
      EXPECT_EQ(user_.hCtx, -1);
      // A failed open must leave no count behind, or the slot would look in use and could not be
      // given up later.
      for (int slot = 1; slot < 4; slot++) EXPECT_EQ(x_dbdesc[slot].opennum, 0) << slot;
      continue;
    }
    EXPECT_STREQ(x_dbdesc[env_.curdb].acLocationName, c.location);
    EXPECT_STREQ(user_.achCurrentSqlid, c.sqlid);
    // Leaves the session without a database for the next case; a second, different one would be
    // refused with -97.
    EXPECT_EQ(internal_xclose(&env_, 1), 0);
  }
  EXPECT_EQ(user_.PartnView, 3);  // user 44's default partition view
}

TEST_F(Open, TwoSessionsShareOneMount) {
  ThreadRequest second(3);
  userctrl bob{};
  bob.userID = 42;
  bob.hCtx = -1;
  bob.dbid = -1;
  second.env.xactive = &bob;
  second.env.curdb = -1;
  second.env.pstThisThread = &thread_;
  ddUserCachesAlloc(&second.env, &bob);
  ASSERT_FALSE(open(&env_, "sales").raised);
  ASSERT_FALSE(open(&second.env, "sales").raised);
  EXPECT_EQ(second.env.curdb, 1);
  EXPECT_EQ(x_dbdesc[1].opennum, 2);
  // The second open finds both slots mounted, the system database for its defaults and sales for
  // itself.
  EXPECT_EQ(dclFakes().mounts, (std::vector<int64_t>{0, 1}));
  bool closed = false;
  EXPECT_EQ(close(&env_, 0, &closed), 0);
  EXPECT_EQ(close(&second.env, 0, &closed), 0);
  EXPECT_EQ(x_dbdesc[1].opennum, 0);
  EXPECT_EQ(x_dbdesc[1].relfd, 1);
  // Idle but still mounted, sales is found by name and needs no third mount.
  ASSERT_FALSE(open(&env_, "sales").raised);
  EXPECT_EQ(dclFakes().mounts.size(), 2u);
  EXPECT_EQ(internal_xclose(&env_, 1), 0);
  ddUserCachesFree(&second.env, &bob);
}

// The slot for "new" over four slots: '-' free, 'b' mounted with opens, 'i'
// mounted and idle, or 'n' mounted as "new" itself.
TEST_F(Open, SlotChoice) {
  // Free slots do not always help: bb-- is refused with slots 2 and 3 empty, and ii-- gives up
  // slot 1 instead of taking slot 2. Slot 0 is not given up even when idle, so ib-- is refused
  // too. bii- gives up slot 2, the later idle one, and bbin finds the database by name, whatever
  // its letter case, without a dismount. A -1 under slot or dismounted means none.
  const struct {
    const char* slots;
    int64_t rc, slot, isNew, dismounted;
  } cases[] = {
      {"----", 0, 0, 1, -1}, {"b---", 0, 1, 1, -1},   {"bb--", -117, -1, 1, -1}, {"ii--", 0, 1, 1, 1},
      {"ib--", -117, -1, 1, -1}, {"bbin", 0, 3, 0, -1}, {"bii-", 0, 2, 1, 2},     {"b-ii", 0, 1, 1, -1},
      {"i---", 0, 1, 1, -1}, {"bbbb", -117, -1, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots);
    dclFakesReset();
    for (int64_t i = 0; i < 4; i++) {
      const char k = c.slots[i];
      x_dbdesc[i] = dbdesc{};
      if (k == '-') continue;
      mount(i, k == 'n' ? "NEW" : ("db" + std::to_string(i)).c_str(), k == 'b' ? 1 : 0);
    }
    env_.curdb = -1;
    int64_t slot = -1, isNew = -1;
    EXPECT_EQ(xgetdbid(&env_, "new", &slot, &isNew), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(slot, c.slot);
      EXPECT_EQ(isNew, c.isNew);
    }
    ASSERT_EQ(dclFakes().dismounts.size(), c.dismounted < 0 ? 0u : 1u);
    if (c.dismounted >= 0) {
      EXPECT_EQ(dclFakes().dismounts[0].slot, c.dismounted);
      // The dismount sees curdb set to the slot it closes, and the -1 checked at the end shows
      // that it is put back.
      EXPECT_EQ(dclFakes().dismounts[0].envCurdb, c.dismounted);
      EXPECT_FALSE(dclFakes().dismounts[0].keepGiven);
      EXPECT_EQ(x_dbdesc[c.dismounted].relfd, 0);
    }
    EXPECT_EQ(env_.curdb, -1);
  }
  // A dismount that fails gives no slot.
  dclFakesReset();
  // The same slots as ii--, where a working dismount gave slot 1; the -5 turns that into -117.
  dclFakes().dismountResults = {-5};
  mount(0, "db0", 0);
  mount(1, "db1", 0);
  int64_t slot = -1, isNew = 0;
  EXPECT_EQ(xgetdbid(&env_, "new", &slot, &isNew), -117);
}

TEST_F(Open, AThirdDatabaseTakesTheIdleSlot) {
  ASSERT_FALSE(open(&env_, "sales").raised);
  EXPECT_EQ(internal_xclose(&env_, 0), 0);
  ASSERT_FALSE(open(&env_, "stock").raised);  // sales idle in slot 1: dismounted, slot reused
  EXPECT_EQ(env_.curdb, 1);
  ASSERT_EQ(dclFakes().dismounts.size(), 1u);
  EXPECT_EQ(dclFakes().dismounts[0].slot, 1);
  EXPECT_EQ(dclFakes().mounts, (std::vector<int64_t>{0, 1, 1}));
  EXPECT_STREQ(x_dbdesc[1].acLocationName, "stock");
  EXPECT_EQ(x_dbdesc[1].LocId, kStockId);

  // Slot 1 in use by this session: another database gets no slot, and the
  // system database in slot 0 is never given up.
  ThreadRequest other(3);
  userctrl carol{};
  carol.userID = 42;
  carol.hCtx = -1;
  carol.dbid = -1;
  diagHeader area{};
  carol.pstDiag = &area;
  other.env.xactive = &carol;
  other.env.curdb = -1;
  Raised r = open(&other.env, "hr");
  EXPECT_EQ(r.code, -117);
  EXPECT_EQ(r.text, "Failed to Open database");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0100");
  // Still the one from before: the refused open displaced nothing.
  EXPECT_EQ(dclFakes().dismounts.size(), 1u);
  EXPECT_EQ(x_dbdesc[0].relfd, 1);
  EXPECT_EQ(other.env.curdb, -1);
  EXPECT_EQ(internal_xclose(&env_, 0), 0);
}

TEST_F(Open, FailingMountsAndLockedDatabases) {
  // Without this, the scripted failure would hit the system database's mount for the defaults
  // before sales was reached.
  ASSERT_FALSE(open(&env_, "maindb").raised);  // the system database mounted first
  EXPECT_EQ(internal_xclose(&env_, 0), 0);
  // A raising mount and one returning a negative code must end alike: -292, with the slot emptied
  // for the next try.
  for (bool raises : {true, false}) {
    SCOPED_TRACE(raises);
    dclFakes().mountRaises = raises;
    dclFakes().mountResult = raises ? 0 : -5;
    Raised r = open(&env_, "sales");
    EXPECT_EQ(r.code, -292);
    EXPECT_EQ(r.text, "Failed to Open database");
    EXPECT_EQ(standinLastCond().sqlstate, "Q0100");
    EXPECT_STREQ(env_.errvl1, "Open");
    EXPECT_STREQ(env_.errvl2, "sales");
    EXPECT_EQ(x_dbdesc[1].relfd, 0);
    EXPECT_EQ(x_dbdesc[1].opennum, 0);
    EXPECT_STREQ(x_dbdesc[1].acLocationName, "");
    EXPECT_EQ(env_.curdb, -1);
  }
  dclFakes().mountRaises = false;
  dclFakes().mountResult = 0;

  // BOB (user 1) holds sales exclusively and has it open.
  mount(1, "sales", 1);
  strcpy(users_[1].achUserName, "BOB");
  strcpy(users_[1].achNodeName, "node7");
  // The lock holds the owner's user number plus 1, as 0 means free; 2 is therefore user 1, and the
  // refusal takes the name and node from that entry of users_.
  dbLockOf(x_dbdesc[1]).store(2);
  Raised r = open(&env_, "sales");
  EXPECT_EQ(r.code, -292);
  EXPECT_EQ(r.text, "DB Is Locked");
  EXPECT_STREQ(request_.stApiCA.acHardError, "Database is locked by BOB@node7.");
  EXPECT_EQ(x_dbdesc[1].opennum, 1);
  EXPECT_EQ(env_.curdb, -1);

  // The holder's close frees it for the others.
  dbLockOf(x_dbdesc[1]).store(env_.curusr + 1);
  // Now the opening session itself is the holder, so the lock does not stop it.
  ASSERT_FALSE(open(&env_, "sales").raised);
  EXPECT_EQ(x_dbdesc[1].opennum, 2);
  EXPECT_EQ(internal_xclose(&env_, 0), 0);
  EXPECT_EQ(dbLockOf(x_dbdesc[1]).load(), 0);
}

TEST_F(Open, ASecondDatabaseLeavesTheFirstAlone) {
  ASSERT_FALSE(open(&env_, "sales").raised);
  qepQdSetOpen(env_.curusr, kFirstQuery, true);  // one open query
  user_.trncor = 11;                        // an open transaction
  const int64_t ctx = user_.hCtx;
  // Stock is mounted beforehand so that a slot is found; otherwise, with slot 0 idle and slot 1 in
  // use, the answer would be -117 and the -97 not reached.
  mount(2, "stock", 0);
  const size_t mounts = dclFakes().mounts.size();
  Raised r = open(&env_, "stock");
  EXPECT_EQ(r.code, -97);
  EXPECT_EQ(r.text, "Failed to Open database");
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(user_.dbid, 1);
  EXPECT_EQ(user_.timesopen, 1);
  EXPECT_EQ(user_.trncor, 11u);
  EXPECT_EQ(user_.hCtx, ctx);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(x_dbdesc[1].opennum, 1);
  EXPECT_EQ(x_dbdesc[2].opennum, 0);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  EXPECT_EQ(dclFakes().mounts.size(), mounts);

  // The last close ends the session's queries it owns.
  qepQdSetOpen(env_.curusr, kFirstQuery + 9, true);
  user_.trncor = 0;
  EXPECT_EQ(internal_xclose(&env_, 0), 0);
  // Both queries end, the one opened before the refused open and the later one, 40 and then 49.
  EXPECT_EQ(freed, (std::vector<int64_t>{kFirstQuery, kFirstQuery + 9}));
}

// mtxDbDesc is held across the mount: the second of two sessions opening at
// once finds the database mounted and counts its open.
TEST_F(Open, ASecondOpenWaitsForTheMount) {
  ddServices dd = ddUp();
  dd.ddlPopulateCache = [](envblock*, int64_t) {};
  ddSetServices(&dd);
  // The pause keeps the first session inside the mount long enough for the second to arrive;
  // without the lock it would find nothing mounted and mount again.
  dclFakes().onMount = [](envblock*) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  std::vector<std::thread> sessions;
  for (int64_t user = 1; user <= 2; user++) {
    sessions.emplace_back([user] {
      ThreadRequest r(user);
      userctrl u{};
      u.hCtx = 0;  // attached already: the open only counts
      u.dbid = -1;
      r.env.xactive = &u;
      r.env.curdb = -1;
      // xopen0 is called directly, without the defaults, so the system database is not visited and
      // sales takes slot 0.
      EXPECT_FALSE(runIn(&r.env, [&] { EXPECT_GE(xopen0(&r.env, "sales"), 0); }).raised);
      EXPECT_EQ(r.env.curdb, 0);
    });
  }
  for (std::thread& t : sessions) t.join();
  EXPECT_EQ(dclFakes().mounts, (std::vector<int64_t>{0}));
  EXPECT_EQ(x_dbdesc[0].opennum, 2);
  ddNeighboursReset();
}

}  // namespace
