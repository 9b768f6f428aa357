// The status listings over a user table of 32 slots and four database
// slots: golden bytes of the user entry and the totals, listings of 25
// users into a block of 20, the status record read and applied.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xsem.h"

namespace {

constexpr int64_t kSlots = 32;

class Status : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    savedUsers_ = x_startup.maxusers;
    savedDbs_ = x_startup.maxdbs;
    x_startup.maxusers = kSlots;
    x_startup.maxdbs = 4;
    x_active = users_;
    x_dbdesc = dbs_;
    savedQueries_ = x_startup.maxquery;
    x_startup.maxquery = 64;
    qepQdAlloc(kSlots, 64);
    XSemMutexOpen(&env_, &x_ReceiptMutex, mtxReceipt);
    env_.xactive = &users_[0];
    env_.curdb = -1;
    xStatusResetSortTable();
  }
  void TearDown() override {
    XSemMutexClose(&env_, &x_ReceiptMutex);
    x_active = nullptr;
    x_dbdesc = nullptr;
    qepQdFree();
    x_startup.maxquery = savedQueries_;
    x_startup.maxusers = savedUsers_;
    x_startup.maxdbs = savedDbs_;
    x_iGlobalTimeout = -1;
    x_iGlobalCompat = -1;
    memset(x_sortarray, 0, sizeof x_sortarray);
    xStatusResetSortTable();
    RequestTest::TearDown();
  }
  userctrl& login(int64_t slot, const char* name, const char* node = "n", int64_t db = -1) {
    userctrl& u = users_[slot];
    u = userctrl{};
    u.receipt = 0x100 + slot;
    snprintf(u.achUserName, sizeof u.achUserName, "%s", name);
    snprintf(u.achNodeName, sizeof u.achNodeName, "%s", node);
    u.dbid = db;
    return u;
  }
  int64_t savedUsers_ = 0, savedDbs_ = 0;
  userctrl users_[kSlots] = {};
  dbdesc dbs_[4] = {};
  // The slot's open queries: the descriptors of the set bits.
  static void setMask(int64_t slot, uint64_t bits) {
    for (int64_t qd = 0; qd < 64; qd++) qepQdSetOpen(slot, qd, (bits >> qd) & 1);
  }
  int64_t savedQueries_ = 0;
};

// The bytes of a record with the given runs set, the rest zero.
struct Run {
  size_t offset;
  std::string bytes;
};
std::string golden(size_t size, const std::vector<Run>& runs) {
  std::string out(size, '\0');
  for (const Run& r : runs) out.replace(r.offset, r.bytes.size(), r.bytes);
  return out;
}
template <class T>
std::string bytesOf(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST_F(Status, UserEntryAndTotalsAsGoldenBytes) {
  snprintf(dbs_[2].acLocationName, sizeof dbs_[2].acLocationName, "db1");
  dbs_[2].relfd = 1;
  userctrl& bob = login(3, "BOB", "host7", 2);
  bob.lIsoLevel = 1001;
  bob.autocom = 1;
  bob.bInServer = 1;
  memcpy(bob.datetime, "03/01/24  12:00:00", 19);
  memset(&users_[3].datetime[19], 0, 3);
  usrstat e;
  memset(&e, 0x5A, sizeof e);  // every byte of the entry is written
  ASSERT_EQ(internal_xallusr(&env_, &e, 1), 1);
  EXPECT_EQ(bytesOf(e), golden(248, {{0, std::string("\x01", 1)},
                                     {8, "BOB"},
                                     {137, "host7"},
                                     {169, "db1"},
                                     {208, std::string("\xE9\x03", 2)},
                                     {216, std::string("\x01", 1)},
                                     {224, "03/01/24  12:00:00"}}));

  login(5, "ANN");
  login(9, "CAT");
  setMask(3, 0x3);     // BOB: two open queries
  setMask(9, 0x1C);    // CAT: three
  setMask(12, 0xFF);   // no receipt: not counted
  srvinfout t;
  memset(&t, 0x5A, sizeof t);
  EXPECT_EQ(internal_xsinfout(&env_, &t), 0);
  EXPECT_EQ(bytesOf(t), golden(32, {{0, std::string("\x03", 1)},
                                    {8, std::string("\x01", 1)},
                                    {16, std::string("\x01", 1)},
                                    {24, std::string("\x05", 1)}}));
}

TEST_F(Status, ListingsOfManyUsersInSlotOrder) {
  std::vector<int64_t> slots;
  for (int64_t s = 0; s < kSlots && slots.size() < 25; s++) {
    if (s % 5 == 4) continue;  // free slots between the users
    login(s, ("U" + std::to_string(s)).c_str());
    setMask(s, (uint64_t{1} << (s % 7)) - 1);  // s % 7 open queries
    slots.push_back(s);
  }
  EXPECT_EQ(internal_xnumuser(&env_), 25);

  std::vector<usrstat> list(20);
  ASSERT_EQ(internal_xallusr(&env_, list.data(), 20), 20);
  for (size_t i = 0; i < 20; i++) EXPECT_STREQ(list[i].name, ("U" + std::to_string(slots[i])).c_str()) << i;

  std::vector<userresources> res(30);
  memset(res.data(), 0x5A, res.size() * sizeof res[0]);
  ASSERT_EQ(internal_xresources(&env_, res.data(), 30), 25);
  for (size_t i = 0; i < 25; i++) {
    EXPECT_STREQ(res[i].acUserName, ("U" + std::to_string(slots[i])).c_str());
    EXPECT_EQ(res[i].wQds, slots[i] % 7);
  }
  EXPECT_EQ(res[25].wQds, 0);  // the rest cleared
  EXPECT_EQ(res[25].acUserName[0], 0);

  // The walk: every user once, then the end.
  int64_t slot = -1, seen = 0;
  userctrl copy{};
  users_[slots[2]].bInServer = 1;
  std::vector<int64_t> flags;
  while (true) {
    const int64_t flag = internal_xnextuser(&env_, &slot, &copy);
    if (slot >= kSlots) {
      EXPECT_EQ(flag, 0);
      break;
    }
    EXPECT_EQ(slot, slots[static_cast<size_t>(seen)]);
    EXPECT_EQ(copy.acPassword[0], 0);  // the login keeps no password
    flags.push_back(flag);
    seen++;
  }
  EXPECT_EQ(seen, 25);
  EXPECT_EQ(slot, kSlots);
  EXPECT_EQ(flags[2], 1);
}

TEST_F(Status, StatusRecordRead) {
  userctrl& u = users_[0];
  u.precision = 9;
  u.lIsoLevel = 1003;
  u.lDuration = 45;
  u.autocom = 1;
  u.sortseq = 1;
  u.ebcdic = 1;
  u.defdate = 2;
  u.deftime = 3;
  u.compatflg = 2;
  u.timezone = -5;
  u.datepic[0] = 4;
  u.timepic[0] = 7;
  x_auditon = 1;
  pszSystemDatabaseName = "sysdb";
  std::string tmp(200, 't');
  x_tmpath = tmp.data();
  x_sortarray[65] = 9;
  dbs_[1].iSortSequence = 2;
  dbs_[1].abSortArray[65] = 7;

  struct Case {
    int64_t size;
    int64_t curdb;
    char sortseq;
    uint8_t rank;
    const char* authId;
    int64_t timezone;
  };
  for (const Case& c : {Case{834, -1, 1, 9, "", -5}, Case{834, 1, 2, 7, "SYSTEM", -5}, Case{700, 1, 2, 7, "", 0}}) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.curdb));
    env_.curdb = c.curdb;
    statinfo s{};
    s.size = c.size;
    s.statline = s.promtln = s.flogon = 5;
    EXPECT_EQ(internal_xgetstat(&env_, &s), 0);
    EXPECT_EQ(int64_t(s.size), 834);
    EXPECT_EQ(int64_t(s.statline), 0);
    EXPECT_EQ(int64_t(s.promtln), 0);
    EXPECT_EQ(int64_t(s.flogon), 0);
    EXPECT_EQ(int64_t(s.precision), 9);
    EXPECT_EQ(int64_t(s.ilevel), 1003);
    EXPECT_EQ(int64_t(s.time_out), 45);
    EXPECT_EQ(int64_t(s.auditon), 1);
    EXPECT_STREQ(s.syspath, "sysdb");
    EXPECT_EQ(strlen(s.tmpath), 128u);
    EXPECT_EQ(s.sortseq, c.sortseq);
    EXPECT_EQ(s.sortarray[65], c.rank);
    EXPECT_EQ(int64_t(s.compatflg), 2);
    EXPECT_STREQ(s.acSystemAuthId, c.authId);
    EXPECT_EQ(int64_t(s.timezone), c.timezone);
    EXPECT_EQ(int32_t(s.bBackwardLogOn), c.size == 834 ? 1 : 0);
  }
  pszSystemDatabaseName = nullptr;
  x_tmpath = nullptr;
  x_auditon = 0;
}

statinfo record(int64_t size) {
  statinfo s{};
  s.size = size;
  s.autocom = 0x101;  // the low byte counts
  s.precision = 12;
  s.defdate = 5;
  s.deftime = 6;
  s.compatflg = 3;
  s.timezone = 0xFE;
  int16_t date[8] = {4, 1, 2}, time[8] = {7, 3};
  memcpy(reinterpret_cast<char*>(&s) + offsetof(statinfo, p_date), date, sizeof date);
  memcpy(reinterpret_cast<char*>(&s) + offsetof(statinfo, p_time), time, sizeof time);
  return s;
}

TEST_F(Status, StatusRecordApplied) {
  userctrl& u = users_[0];
  u.timezone = 1;
  x_sPivotYear = 2000;

  statinfo shortRecord = record(700);
  EXPECT_EQ(internal_xstatus(&env_, &shortRecord), 0);
  EXPECT_EQ(u.autocom, 1);
  EXPECT_EQ(u.precision, 12);
  EXPECT_EQ(u.defdate, 5);
  EXPECT_EQ(u.deftime, 6);
  EXPECT_EQ(u.compatflg, 3);
  EXPECT_EQ(u.pivotYear, 2000);
  EXPECT_EQ(u.timezone, 1);  // not from a short record
  EXPECT_EQ(u.datepic[0], 0);

  statinfo full = record(834);
  int16_t badDate[8] = {5};
  memcpy(reinterpret_cast<char*>(&full) + offsetof(statinfo, p_date), badDate, sizeof badDate);
  EXPECT_EQ(internal_xstatus(&env_, &full), -249);
  EXPECT_EQ(u.timezone, -2);
  EXPECT_EQ(u.datepic[0], 0);
  EXPECT_EQ(u.timepic[0], 7);
  EXPECT_EQ(u.timepic[1], 3);

  full = record(834);
  x_iGlobalTimeout = 30;
  x_iGlobalCompat = 0;
  EXPECT_EQ(internal_xstatus(&env_, &full), 0);
  EXPECT_EQ(u.datepic[2], 2);
  EXPECT_EQ(u.lDuration, 30);
  EXPECT_EQ(u.compatflg, 0);  // the server's setting wins

  // Sort sequence 3: the first session's table becomes the server's.
  statinfo first = record(834), second = record(834);
  first.sortseq = second.sortseq = 3;
  first.sortarray[10] = 1;
  second.sortarray[10] = 2;
  EXPECT_EQ(internal_xstatus(&env_, &first), 0);
  env_.xactive = &users_[1];
  EXPECT_EQ(internal_xstatus(&env_, &second), 0);
  EXPECT_EQ(x_sortarray[10], 1);
  EXPECT_EQ(users_[1].sortseq, 3);
}

}  // namespace
