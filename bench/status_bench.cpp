// The status commands against hand-written anchors:
// - internal_xallusr of 511 logged-in users into a block of 511 entries
//   against a loop that copies the same fields from x_active into a
//   std::vector<usrstat>;
// - internal_xstatus of a full status record against a memcpy of its 834
//   bytes plus the two picture checks.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/util/envblock.h"

namespace {

// Times two status calls, internal_xallusr and internal_xstatus, beside loops that do comparable
// copying by hand. The benchmarks that need server state call setUp, which points the global user
// and database tables at static arrays in this file and prepares env. The anchor for the user list
// reads those same globals, so both sides see identical users, while the two status benchmarks
// share the record built by fullRecord.
constexpr int64_t kUsers = 511;

userctrl users[kUsers];
dbdesc dbs[4];
envblock env;

void setUp() {
  // Initialising a function-local static runs the lambda on the first call only, so the benchmarks
  // can call setUp in any order without refilling the tables.
  static bool done = [] {
    x_startup.maxusers = kUsers;
    x_startup.maxdbs = 4;
    x_active = users;
    x_dbdesc = dbs;
    snprintf(dbs[0].acLocationName, sizeof dbs[0].acLocationName, "maindb");
    for (int64_t i = 0; i < kUsers; i++) {
      userctrl& u = users[i];
      // A receipt of zero marks an unused slot, which the anchor skips. Starting at 0x1000 makes
      // even user 0 count as logged in.
      u.receipt = 0x1000 + i;
      snprintf(u.achUserName, sizeof u.achUserName, "USER%ld", static_cast<long>(i));
      snprintf(u.achNodeName, sizeof u.achNodeName, "node%ld", static_cast<long>(i % 17));
      // Users 0, 3, 6 up to 510 are in database 0, which is 171 of the 511; the others have -1,
      // for which the anchor copies no location name.
      u.dbid = i % 3 == 0 ? 0 : -1;
      u.lIsoLevel = 1001;
      u.autocom = i & 1;
      // The text has 18 characters, so 19 bytes include the terminating zero.
      memcpy(u.datetime, "03/01/24  12:00:00", 19);
    }
    env.xactive = &users[0];
    env.curdb = -1;
    return true;
  }();
  (void)done;
}

void BM_AllUsers(benchmark::State& state) {
  setUp();
  std::vector<usrstat> block(kUsers);
  for (auto _ : state) {
    benchmark::DoNotOptimize(internal_xallusr(&env, block.data(), kUsers));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AllUsers);

void BM_AllUsersAnchor(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    std::vector<usrstat> out;
    // Reserving for all users means push_back never has to reallocate.
    out.reserve(kUsers);
    for (int64_t i = 0; i < kUsers; i++) {
      const userctrl& u = x_active[i];
      if (!u.receipt) continue;
      usrstat e{};
      e.active = u.bInServer ? 1 : 0;
      memcpy(e.name, u.achUserName, sizeof e.name);
      memcpy(e.node, u.achNodeName, sizeof e.node);
      // One byte less than the field is copied, so the last byte keeps the zero from e{} and the
      // name stays terminated.
      if (u.dbid >= 0) memcpy(e.acLocationName, x_dbdesc[u.dbid].acLocationName, sizeof e.acLocationName - 1);
      e.ilevel = u.lIsoLevel;
      e.autocom = u.autocom;
      memcpy(e.datetime, u.datetime, sizeof e.datetime);
      out.push_back(e);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AllUsersAnchor);

statinfo fullRecord() {
  statinfo s{};
  s.size = STATINFO_FULL;
  s.precision = 6;
  // The remaining array elements are zero. The leading 4 and 7 are the values BM_SetStatusAnchor
  // tests in the low byte.
  const int16_t date[8] = {4, 1, 2}, time[8] = {7, 3};
  memcpy(reinterpret_cast<char*>(&s) + offsetof(statinfo, p_date), date, sizeof date);
  memcpy(reinterpret_cast<char*>(&s) + offsetof(statinfo, p_time), time, sizeof time);
  return s;
}

void BM_SetStatus(benchmark::State& state) {
  setUp();
  const statinfo s = fullRecord();
  for (auto _ : state) {
    benchmark::DoNotOptimize(internal_xstatus(&env, &s));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetStatus);

void BM_SetStatusAnchor(benchmark::State& state) {
  const statinfo s = fullRecord();
  static char copy[sizeof(statinfo)];
  for (auto _ : state) {
    memcpy(copy, &s, sizeof s);
    int16_t date = 0, time = 0;
    // Copying into an int16_t reads the value from the char buffer without depending on its
    // alignment.
    memcpy(&date, copy + offsetof(statinfo, p_date), sizeof date);
    memcpy(&time, copy + offsetof(statinfo, p_time), sizeof time);
    benchmark::DoNotOptimize((date & 0xFF) == 4 && (time & 0xFF) == 7);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetStatusAnchor);

}  // namespace

BENCHMARK_MAIN();
