#include "engine/fm/tests/frs_model.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace {

std::string hook_folder;
// The owned set of the checkpoint in progress, handed to the hook.
const std::set<RECORD>* hook_owned;
const std::map<RECORD, uint32_t>* hook_stamp;

void write_state(const std::string& path, UINT recordcount, const std::vector<RECORD>& free,
                 const std::set<RECORD>& owned, const std::map<RECORD, uint32_t>& stamp) {
  std::ofstream o(path + ".tmp");
  o << recordcount << "\n" << free.size() << "\n";
  for (RECORD r : free) o << r << " ";
  o << "\n" << owned.size() << "\n";
  for (RECORD r : owned) {
    auto it = stamp.find(r);
    o << r << " " << (it == stamp.end() ? 0u : it->second) << " ";
  }
  o << "\n";
  o.close();
  rename((path + ".tmp").c_str(), path.c_str());
}

void commit_hook() {
  UINT check = fm_cnf()->mcnf.check;
  write_state(hook_folder + "/ck" + std::to_string(check), fm_fcnf().recordcount, fm_frs_list_nolock(),
              *hook_owned, *hook_stamp);
}

// Records rewritten in place after a checkpoint: what that checkpoint held in
// them is gone (fm_updaterecord keeps a record when nothing lower is free).
std::set<RECORD> read_inplace(const std::string& folder) {
  std::set<RECORD> out;
  std::ifstream in(folder + "/inplace");
  RECORD r;
  while (in >> r) out.insert(r);
  return out;
}

struct Saved {
  UINT recordcount = 0;
  std::vector<RECORD> free;
  std::map<RECORD, uint32_t> owned;
};

bool read_state(const std::string& path, Saved* s) {
  std::ifstream in(path);
  if (!in) return false;
  size_t n;
  in >> s->recordcount >> n;
  s->free.resize(n);
  for (auto& r : s->free) in >> r;
  in >> n;
  for (size_t i = 0; i < n; i++) {
    RECORD r;
    uint32_t st;
    in >> r >> st;
    s->owned[r] = st;
  }
  return static_cast<bool>(in);
}

}  // namespace

void frs_model_hook(const std::string& folder) {
  hook_folder = folder;
  fm_set_commit_hook(commit_hook);
}

void FrsModel::save_initial(UINT check) {
  write_state(folder_ + "/ck" + std::to_string(check), fm_fcnf().recordcount, fm_frs_list(), owned, stamp);
}

bool FrsModel::load(UINT check) {
  Saved s;
  if (!read_state(folder_ + "/ck" + std::to_string(check), &s)) return false;
  owned.clear();
  stamp.clear();
  for (auto [r, st] : s.owned) {
    owned.insert(r);
    if (st) stamp[r] = st;
  }
  return true;
}

void FrsModel::verify_mounted(UINT check) {
  Saved s;
  ASSERT_TRUE(read_state(folder_ + "/ck" + std::to_string(check), &s)) << check;
  EXPECT_EQ(fm_fcnf().recordcount, s.recordcount) << "checkpoint " << check;
  std::vector<RECORD> free = fm_frs_list();
  EXPECT_EQ(free, s.free) << "checkpoint " << check;
  EXPECT_EQ(fm_fcnf().numfrecs, free.size());
  for (RECORD r : free) {
    EXPECT_GE(r, 1u);
    EXPECT_LE(r, s.recordcount);
    EXPECT_EQ(s.owned.count(r), 0u) << "record " << r << " both free and held";
  }
  EXPECT_EQ(std::adjacent_find(free.begin(), free.end()), free.end());
  std::vector<char> b(FM_RECSIZE);
  std::set<RECORD> inplace = read_inplace(folder_);
  for (auto [r, st] : s.owned) {
    if (!st || inplace.count(r)) continue;
    ASSERT_EQ(fm_readrecord(r, b.data()), 0);
    EXPECT_TRUE(has_stamp(b, r, st)) << "record " << r << " of checkpoint " << check;
  }
}

bool FrsModel::run(uint64_t seed, int ops, UINT check, FrsCoverage* cov) {
  std::mt19937_64 rng(seed);
  std::set<RECORD> young;      // taken since the last checkpoint: free at once
  std::vector<RECORD> later;   // the last checkpoint holds them: freed after the next
  std::vector<RECORD> moved;   // left by fm_updaterecord: held until the next checkpoint
  std::set<RECORD> held;       // owned, later and moved: what a checkpoint commits as in use
  hook_owned = &held;
  hook_stamp = &stamp;
  auto fail = [&](std::string w) {
    why = std::move(w);
    return false;
  };
  // Runs of takes and of frees, so that pages fill and empty.
  int trend = 0;
  for (int i = 0; i < ops; i++) {
    if (i % 40 == 0) trend = static_cast<int>(rng() % 3);
    uint64_t x = rng() % 100;
    int take_share = trend == 0 ? 70 : trend == 1 ? 25 : 48;
    if (cov) {
      FrsState st = fm_frs_state();
      cov->pageflags.insert(st.pageflag);
      cov->ixflags.insert(st.ixflag);
    }
    if (x < static_cast<uint64_t>(take_share)) {
      FrsState st = fm_frs_state();
      RECORD r = fm_newrecord();
      if (cov && st.numfrecs > 0 && st.numfrecs % fm_side().frs_cap == 0 && st.pageflag != 1) cov->page_loads++;
      if (r == 0 || owned.count(r)) return fail("take handed out a held record " + std::to_string(r));
      owned.insert(r);
      young.insert(r);
      if (rng() % 8 == 0) {
        uint32_t s = static_cast<uint32_t>(check * 1000 + i + 1);
        auto b = stamped(r, s);
        if (fm_writerecord(r, b.data()) != 0) return fail("write failed");
        stamp[r] = s;
      }
    } else if (x < static_cast<uint64_t>(take_share) + 2) {
      // Rewrite a held record, moving it forward when a lower one is free.
      if (owned.empty()) continue;
      auto it = owned.begin();
      std::advance(it, static_cast<long>(rng() % owned.size()));
      RECORD r = *it, old = r;
      if (!young.count(r)) {
        std::ofstream o(folder_ + "/inplace", std::ios::app);
        o << r << "\n";
      }
      uint32_t s = static_cast<uint32_t>(check * 1000 + i + 1);
      auto b = stamped(0, s);
      int changed = fm_updaterecord(&r, b.data());
      if ((changed != 0) != (r != old)) return fail("fm_updaterecord result disagrees");
      if (changed) {
        if (owned.count(r)) return fail("update moved onto a held record " + std::to_string(r));
        owned.erase(old);
        stamp.erase(old);
        moved.push_back(old);
        owned.insert(r);
        young.erase(old);
        young.insert(r);  // free in the last checkpoint: may be freed at once
      }
      stamp.erase(r);  // stamped with record 0: not checked
    } else if (x < 96) {
      if (owned.empty()) continue;
      auto it = owned.begin();
      std::advance(it, static_cast<long>(rng() % owned.size()));
      RECORD r = *it;
      owned.erase(it);
      stamp.erase(r);  // what it holds matters to nobody any more
      if (young.erase(r)) {
        UINT n = fm_frs_state().numfrecs;
        fm_freerecord(r);
        if (cov && fm_frs_state().numfrecs % fm_side().frs_cap == 0 && fm_frs_state().numfrecs == n + 1) cov->page_stores++;
      } else {
        later.push_back(r);
      }
    } else {
      held = owned;
      held.insert(later.begin(), later.end());
      held.insert(moved.begin(), moved.end());
      ++check;
      mc.check = check;
      fm_endcheckpoint(&mc);
      if (cov) cov->checkpoints++;
      young.clear();
      for (RECORD r : later) fm_freerecord(r);
      later.clear();
      moved.clear();  // the record-file manager frees them itself
    }
  }
  return true;
}

// Random takes, frees and checkpoints with a crash at a random record write;
// each remount finds exactly the last committed checkpoint, and the next run
// continues from there.
void frs_crash_rounds(const std::string& db, const std::string& folder, int rounds, int ops, UINT cap,
                      uint64_t seed0) {
  fm_set_frs_capacity(cap);
  frs_model_hook(folder);
  FrsModel model(folder);
  memconfig mc{};
  ASSERT_EQ(fm_mount(db.c_str(), &mc, 0), 0);
  model.save_initial(0);
  fm_dismount();
  std::mt19937_64 rng(seed0);
  int crashed = 0;
  for (int round = 0; round < rounds; round++) {
    ASSERT_EQ(fm_mount(db.c_str(), &mc, 0), 0);
    UINT check = mc.check;
    ASSERT_TRUE(model.load(check));
    // Records rewritten in place since checkpoint `check` no longer hold what
    // it saved: it is saved again without them.
    std::set<RECORD> inplace = read_inplace(folder);
    if (!inplace.empty()) {
      for (RECORD r : inplace) model.stamp.erase(r);
      model.save_initial(check);
      unlink((folder + "/inplace").c_str());
    }
    uint64_t seed = rng();
    uint64_t at = 1 + rng() % 60;
    int rc = crash_fork([&] {
      IoPlan plan;
      plan.at = at;
      plan.fault = (seed & 1) ? IoFault::crash : IoFault::crash_after;
      iofault_arm(plan);
      model.mc = mc;
      if (!model.run(seed, ops, check, nullptr)) {
        fprintf(stderr, "model: %s\n", model.why.c_str());
        _exit(3);
      }
      _exit(0);  // no dismount: a crash all the same
    });
    ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << "round " << round << " child " << rc;
    if (rc == IOF_CRASH_EXIT) crashed++;
    // The child's files are closed; this process still holds the database
    // open from before the fork.
    fm_crash();
    ASSERT_EQ(fm_mount(db.c_str(), &mc, 0), 0) << "round " << round;
    model.verify_mounted(mc.check);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round << " seed " << seed << " crash at write " << at;
      return;
    }
    fm_dismount();
  }
  EXPECT_GT(crashed, 0);
}

