#include "engine/mm/tests/mcrash.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "engine/fs/pops.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/iofault.h"

namespace {

using Model = std::map<FRAME, UINT>;

std::string model_path(const std::string& dir, UINT check) { return dir + "/model." + std::to_string(check); }

void save_model(const std::string& dir, UINT check, const Model& m) {
  FILE* f = std::fopen(model_path(dir, check).c_str(), "w");
  if (!f) _exit(3);
  for (auto [fr, v] : m) std::fprintf(f, "%u %u\n", fr, v);
  if (std::fclose(f) != 0) _exit(3);
}

bool load_model(const std::string& dir, UINT check, Model* m) {
  std::ifstream in(model_path(dir, check));
  if (!in) return false;
  m->clear();
  FRAME f;
  UINT v;
  while (in >> f >> v) (*m)[f] = v;
  return true;
}

// Helpers of the fixture without a test object.
struct Frames : DbTest {
  using DbTest::create_database;
  using DbTest::delete_frame;
  using DbTest::entry_of;
  using DbTest::make_frame;
  using DbTest::rewrite_frame;
  using DbTest::version_of;
  void TestBody() override {}
};

// The child's work: frames made, rewritten and deleted, checkpoints between.
void workload(const std::string& dir, const std::string& db, uint64_t seed) {
  if (mm_mount(db.c_str()) < 0) _exit(4);
  std::mt19937_64 rng(seed);
  Model m;
  save_model(dir, checkptnum(), m);
  std::vector<FRAME> live;
  UINT ver = 1;
  for (int op = 0; op < 160; op++) {
    UINT r = static_cast<UINT>(rng() % 100);
    if (r < 8) {
      save_model(dir, checkptnum() + 1, m);
      snapshot(1);
    } else if (r < 10) {
      // A dismount commits up to three times (a commit that releases
      // records is followed by another, packing adds one); its contents stay
      // those of the model.
      for (UINT k = 1; k <= 3; k++) save_model(dir, checkptnum() + k, m);
      mm_dismount();
      if (mm_mount(db.c_str()) < 0) _exit(4);
    } else if (r < 40 && live.size() < 80) {
      FRAME f = Frames::make_frame(ver);
      m[f] = ver++;
      live.push_back(f);
    } else if (r < 48 && !live.empty()) {
      size_t i = rng() % live.size();
      Frames::delete_frame(live[i]);
      m.erase(live[i]);
      live.erase(live.begin() + static_cast<long>(i));
    } else if (!live.empty()) {
      FRAME f = live[rng() % live.size()];
      Frames::rewrite_frame(f, ver);
      m[f] = ver++;
    }
  }
}

// The remounted database equals `m`, and no record is named twice or free.
void check_database(const Model& m, const char* when) {
  FRAME fc = framecount();
  std::vector<std::pair<RECORD, std::string>> named;
  for (FRAME f = 2; f <= fc; f++) {
    if (is_hdrframe(f)) continue;
    FHDR e = Frames::entry_of(f);
    auto it = m.find(f);
    if (it != m.end()) {
      ASSERT_EQ(Frames::version_of(f, m), static_cast<int>(it->second)) << when << " frame " << f;
    } else {
      ASSERT_TRUE(e.m.boffs[0] == FREE_POOL || (e.d.after == 0 && (e.m.availmap & MM_AVAILMASK) == MM_EMPTYMAP))
          << when << " frame " << f << " pool " << e.m.boffs[0] << " after " << e.d.after;
    }
    std::string fs = " of frame " + std::to_string(f);
    if (e.d.after) named.emplace_back(e.d.after, "after" + fs);
    if (e.d.before && e.d.before != e.d.after) named.emplace_back(e.d.before, "before" + fs);
  }
  for (UINT r = 0; fc && r <= (fc - 1) / MM_HDRFRAMES; r++) named.emplace_back(mdata->hfrmmap[r], "header frame");
  if (mdata->mcnf.hfrmmap[0]) named.emplace_back(mdata->mcnf.hfrmmap[0], "header map");
  std::map<RECORD, std::string> seen;
  for (auto& [r, what] : named)
    ASSERT_TRUE(seen.emplace(r, what).second) << when << " record " << r << " named twice: " << what << ", " << seen[r];
  for (RECORD r : fm_frs_list()) ASSERT_EQ(seen.count(r), 0u) << when << " record " << r << " is free: " << seen[r];
}

void no_sleep(uint32_t) {}

}  // namespace

int mm_crash_rounds(const std::string& dir, uint64_t first_seed, int seeds, CrashKill mode) {
  int killed = 0;
  std::string db = dir + "/crash.N00";
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Frames::create_database(db);
    std::mt19937_64 rng(seed * 7919 + 1);
    save_model(dir, 0, Model{});
    uint64_t at = 1 + rng() % 125;  // a round writes about 100 to 130 records
    uint64_t delay_us = rng() % 150'000;
    int rc = crash_fork([&] {
      fs_set_retry_sleep(no_sleep);
      fs_set_io_hook(iofault_hook);
      if (mode == CrashKill::at_write) {
        IoPlan plan;
        plan.at = at;
        plan.fault = (at & 1) ? IoFault::crash : IoFault::crash_after;
        iofault_arm(plan);
      } else {
        std::thread([delay_us] {
          usleep(static_cast<useconds_t>(delay_us));
          kill(getpid(), SIGKILL);
        }).detach();
      }
      workload(dir, db, seed);
      _exit(0);  // unclean: no dismount
    });
    if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) {
      ADD_FAILURE() << "child ended with " << rc;
      return killed;
    }
    if (rc != 0) killed++;
    int fc = mm_mount(db.c_str());
    if (fc < 0) {
      ADD_FAILURE() << "remount: " << fc;
      return killed;
    }
    Model m;
    UINT k = checkptnum();
    if (!load_model(dir, k, &m)) {
      ADD_FAILURE() << "no model of checkpoint " << k;
      mm_crash();
      return killed;
    }
    check_database(m, "after rollback");
    if (::testing::Test::HasFatalFailure()) {
      mm_crash();
      return killed;
    }
    mm_dismount();
    mm_mount(db.c_str());
    check_database(m, "after a clean remount");
    mm_dismount();
    if (::testing::Test::HasFatalFailure()) return killed;
    for (UINT c = 0; c <= k + 3; c++) unlink(model_path(dir, c).c_str());
  }
  return killed;
}
