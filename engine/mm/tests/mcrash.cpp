#include "engine/mm/tests/mcrash.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "engine/fs/pdata.h"
#include "engine/fs/pmap.h"
#include "engine/fs/pops.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/iofault.h"

// Last: it defines MAP_TYPE, which the vector types name as a value.
#include <sys/mman.h>
#undef MAP_TYPE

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
  using DbTest::unpin;
  using DbTest::version_of;
  void TestBody() override {}
};

// A change of the frames for a draw `r` of 10 to 99: one made (below 40),
// deleted (below 48) or rewritten.
void change_frame(UINT r, std::mt19937_64& rng, Model& m, std::vector<FRAME>& live, UINT& ver) {
  if (r < 40 && live.size() < 80) {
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
    } else {
      change_frame(r, rng, m, live, ver);
    }
  }
}

// No record is named twice, or named and free.
void check_records(const char* when) {
  FRAME fc = framecount();
  std::vector<std::pair<RECORD, std::string>> named;
  for (FRAME f = 2; f <= fc; f++) {
    if (is_hdrframe(f)) continue;
    FHDR e = Frames::entry_of(f);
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

// A frame that holds nothing: free, or empty without a record.
bool unused_frame(const FHDR& e) {
  return e.m.boffs[0] == FREE_POOL || (e.d.after == 0 && (e.m.availmap & MM_AVAILMASK) == MM_EMPTYMAP);
}

// The remounted database equals `m`, and no record is named twice or free.
void check_database(const Model& m, const char* when) {
  FRAME fc = framecount();
  for (FRAME f = 2; f <= fc; f++) {
    if (is_hdrframe(f)) continue;
    FHDR e = Frames::entry_of(f);
    auto it = m.find(f);
    if (it != m.end()) {
      ASSERT_EQ(Frames::version_of(f, m), static_cast<int>(it->second)) << when << " frame " << f;
    } else {
      ASSERT_TRUE(unused_frame(e)) << when << " frame " << f << " pool " << e.m.boffs[0] << " after " << e.d.after;
    }
  }
  check_records(when);
}

// ---- vector blocks ----

// A block as the model knows it: vals[e - 1] is element e, or, for a block
// of `count` 1-byte elements written once, element e is pattern_elt(pattern, e).
struct BlockModel {
  FRAME frame;
  UINT voffs;
  UINT type;
  UINT eltsiz;
  std::vector<UBINT> vals;
  UBINT pattern = 0;
  UINT count = 0;
};

UBINT pattern_elt(UBINT pattern, PELT e) { return ((e * 0x9e3779b97f4a7c15ULL) ^ pattern) >> 56; }
using Blocks = std::vector<BlockModel>;

std::string blocks_path(const std::string& dir, UINT check) { return dir + "/blocks." + std::to_string(check); }

void save_blocks(const std::string& dir, UINT check, const Blocks& m) {
  FILE* f = std::fopen(blocks_path(dir, check).c_str(), "wb");
  if (!f) _exit(3);
  for (const BlockModel& b : m) {
    UINT h[5] = {b.frame, b.voffs, b.type, b.eltsiz, static_cast<UINT>(b.pattern ? b.count : b.vals.size())};
    if (std::fwrite(h, sizeof h, 1, f) != 1 || std::fwrite(&b.pattern, sizeof b.pattern, 1, f) != 1) _exit(3);
    if (!b.vals.empty() && std::fwrite(b.vals.data(), sizeof(UBINT), b.vals.size(), f) != b.vals.size()) _exit(3);
  }
  if (std::fclose(f) != 0) _exit(3);
}

bool load_blocks(const std::string& dir, UINT check, Blocks* m) {
  FILE* f = std::fopen(blocks_path(dir, check).c_str(), "rb");
  if (!f) return false;
  m->clear();
  UINT h[5];
  UBINT pattern;
  while (std::fread(h, sizeof h, 1, f) == 1 && std::fread(&pattern, sizeof pattern, 1, f) == 1) {
    BlockModel b{h[0], h[1], h[2], h[3], {}, pattern, h[4]};
    if (!pattern) b.vals.resize(h[4]);
    if (!b.vals.empty() && std::fread(b.vals.data(), sizeof(UBINT), h[4], f) != h[4]) break;
    m->push_back(std::move(b));
  }
  std::fclose(f);
  return true;
}

UBINT width_mask(UINT w) { return w == 8 ? ~UBINT{0} : (UBINT{1} << (8 * w)) - 1; }
UINT block_bytes(UINT w, UINT n) { return w == 8 ? 8 + 8 * n : 4 + n * w; }

// A register of the child and the values its block should hold.
struct Blk {
  VMREG r;
  std::vector<UBINT> vals;
  UBINT pattern = 0;  // a whole-frame block written once
};

BlockModel model_of(const Blk& b) {
  return BlockModel{b.r.vframe, b.r.voffs, b.r.vtype, b.r.eltsiz, b.vals, b.pattern, b.r.physlen};
}

void save_all(const std::string& dir, UINT check, const std::vector<Blk>& live) {
  Blocks m;
  for (const Blk& b : live) m.push_back(model_of(b));
  save_blocks(dir, check, m);
}

// Writes elements from..n of the pinned block with fresh values.
void write_from(Blk& b, PELT from, std::mt19937_64& rng) {
  UBINT mask = width_mask(b.r.eltsiz);
  for (PELT e = from; e <= b.r.physlen; e++) {
    UBINT v = rng() & mask;
    b.vals[e - 1] = v;
    putpelt(&b.r, e, v);
  }
}

const POOL kBlockPools[] = {DEFAULT_POOL, CONNECT_POOL, VSBYTES_POOL};
const VTYPE kBlockKinds[] = {BIT_TYPE, BYTE_TYPE, MAP_TYPE, CMPND_TYPE};

Blk new_register(std::mt19937_64& rng) {
  Blk b{};
  UINT w = 1u << (rng() % 4);
  b.r.pool = kBlockPools[rng() % 3];
  b.r.vtype = w == 8 ? kBlockKinds[rng() % 4] : MAP_TYPE;
  b.r.eltsiz = w;
  b.r.physlen = 1 + static_cast<UINT>(rng() % 300);
  b.vals.assign(b.r.physlen, 0);
  return b;
}

// The child's work on blocks: placed (getblk, newblk, a batch in one page),
// re-created, grown, shrunk, written and removed; checkpoints between.
void block_workload(const std::string& dir, const std::string& db, uint64_t seed) {
  if (mm_mount(db.c_str()) < 0) _exit(4);
  std::mt19937_64 rng(seed);
  std::vector<Blk> live;
  save_all(dir, checkptnum(), live);
  for (int op = 0; op < 200; op++) {
    UINT r = static_cast<UINT>(rng() % 100);
    if (r < 7) {
      save_all(dir, checkptnum() + 1, live);
      snapshot(1);
    } else if (r < 9) {
      for (UINT k = 1; k <= 3; k++) save_all(dir, checkptnum() + k, live);
      mm_dismount();
      if (mm_mount(db.c_str()) < 0) _exit(4);
    } else if (r < 12 && live.size() < 40) {
      // A block that fills a frame (its removal from a frame on disk reads
      // nothing).
      if (std::count_if(live.begin(), live.end(), [](const Blk& x) { return x.pattern != 0; }) >= 2) continue;
      Blk b{};
      b.r.pool = kBlockPools[rng() % 3];
      b.r.vtype = BYTE_TYPE;
      b.r.eltsiz = 1;
      b.r.physlen = 0x80000 + static_cast<UINT>(rng() % 0x7fff0);
      b.r.otype = ATOMIC_TYPE;
      b.pattern = rng() | 1;
      VHDR* h = newblk(&b.r, block_bytes(1, b.r.physlen));
      auto* body = reinterpret_cast<BYTE*>(h) + 4;
      for (PELT e = 1; e <= b.r.physlen; e++) body[e - 1] = static_cast<BYTE>(pattern_elt(b.pattern, e));
      dirtyaddr(&b.r);
      freeaddr(&b.r);
      live.push_back(b);
    } else if (r < 27 && live.size() < 40) {
      Blk b = new_register(rng);
      b.r.vflag = ZERO_VFLAG;
      UINT bytes = block_bytes(b.r.eltsiz, b.r.physlen);
      if (rng() & 1) {
        getblk(&b.r, b.r.pool, bytes, 0);
        b.r.xrefs = 1;
      } else {
        b.r.otype = ATOMIC_TYPE;
        newblk(&b.r, bytes);
      }
      b.r.vflag = 0;
      write_from(b, 1, rng);
      freeaddr(&b.r);
      live.push_back(b);
    } else if (r < 32 && live.size() < 36) {
      // A batch of children placed in one reserved page.
      UINT cnt = 2 + static_cast<UINT>(rng() % 3);
      POOL pool = kBlockPools[rng() % 3];
      std::vector<Blk> kids;
      UINT total = 0;
      for (UINT i = 0; i < cnt; i++) {
        kids.push_back(new_register(rng));
        kids.back().r.pool = pool;
        total += 1u << (size(block_bytes(kids.back().r.eltsiz, kids.back().r.physlen)) + 3);
      }
      VMREG holder{};
      PAGE page = findblk(&holder, pool, total);
      for (Blk& k : kids) {
        k.r.vpage = page;
        k.r.vflag = SAMEPAGE_VFLAG | ZERO_VFLAG;
        k.r.otype = ATOMIC_TYPE;
        newblk(&k.r, block_bytes(k.r.eltsiz, k.r.physlen));
        k.r.vflag = 0;
      }
      freeblk(page);
      for (Blk& k : kids) {
        write_from(k, 1, rng);
        freeaddr(&k.r);
        live.push_back(k);
      }
    } else if (r < 40 && !live.empty()) {
      // Re-created: in place when pool and class allow, else moved.
      Blk& b = live[rng() % live.size()];
      if (b.pattern) continue;
      getaddr(&b.r);
      b.r.otype = b.r.vtype;
      if (rng() % 4 == 0) b.r.pool = kBlockPools[rng() % 3];
      b.r.physlen = 1 + static_cast<UINT>(rng() % 300);
      b.r.vflag = ZERO_VFLAG;
      newblk(&b.r, block_bytes(b.r.eltsiz, b.r.physlen));
      b.r.vflag = 0;
      b.vals.assign(b.r.physlen, 0);
      write_from(b, b.r.physlen / 2 + 1, rng);
      freeaddr(&b.r);
    } else if (r < 50 && !live.empty()) {
      Blk& b = live[rng() % live.size()];
      if (b.pattern || b.r.physlen > 1500) continue;
      getaddr(&b.r);
      UINT n = b.r.physlen + 1 + static_cast<UINT>(rng() % 400);
      VHDR* h = expblk(&b.r, block_bytes(b.r.eltsiz, n));
      h->set_length(n);
      PELT from = b.r.physlen + 1;
      b.r.physlen = n;
      b.vals.resize(n);
      write_from(b, from, rng);
      freeaddr(&b.r);
    } else if (r < 58 && !live.empty()) {
      Blk& b = live[rng() % live.size()];
      if (b.pattern || b.r.physlen < 2) continue;
      VHDR* h = getaddr(&b.r);
      UINT n = 1 + static_cast<UINT>(rng() % (b.r.physlen - 1));
      h->set_length(n);
      b.r.physlen = n;
      b.vals.resize(n);
      shrinkblk(&b.r, block_bytes(b.r.eltsiz, n));
      freeaddr(&b.r);
    } else if (r < 70 && !live.empty()) {
      // One block, or every block of its frame at once.
      size_t i = rng() % live.size();
      FRAME f = live[i].r.vframe;
      bool all = rng() & 1;
      std::vector<SORTWORK4> list;
      for (size_t k = live.size(); k-- > 0;) {
        if (k != i && !(all && live[k].r.vframe == f)) continue;
        list.push_back(SORTWORK4{live[k].r.voffs, f});
        live.erase(live.begin() + static_cast<long>(k));
      }
      removeblks(list.data(), static_cast<UINT>(list.size()));
    } else if (!live.empty()) {
      // Single elements without a pin.
      Blk& b = live[rng() % live.size()];
      if (b.pattern) continue;
      UBINT mask = width_mask(b.r.eltsiz);
      for (int k = 0; k < 4; k++) {
        PELT e = 1 + static_cast<PELT>(rng() % b.r.physlen);
        UBINT v = rng() & mask;
        b.vals[e - 1] = v;
        if (k == 3)
          putpelt_novec(b.r.vframe, b.r.voffs, e, v);
        else
          putpelt(&b.r, e, v);
      }
    }
  }
}

// Each model block holds its values, and every block allocated in any frame
// is one of them.
void check_blocks(const Blocks& m, const char* when) {
  std::set<std::pair<FRAME, UINT>> want;
  for (const BlockModel& b : m) {
    ASSERT_TRUE(want.emplace(b.frame, b.voffs).second) << when << " block " << b.frame << ":" << b.voffs << " twice";
    PAGE p = findframe(b.frame, 0);
    VHDR h{*reinterpret_cast<const uint32_t*>(mdata->pagetable[p] + b.voffs * 16)};
    Frames::unpin(p);
    ASSERT_EQ(h.length(), b.pattern ? b.count : b.vals.size()) << when << " block " << b.frame << ":" << b.voffs;
    ASSERT_EQ(h.type(), b.type) << when << " block " << b.frame << ":" << b.voffs;
    ASSERT_EQ(1u << h.elt_siz(), b.eltsiz) << when << " block " << b.frame << ":" << b.voffs;
    if (b.pattern) {
      for (PELT e = 1; e <= b.count; e += e + 61 > b.count && e != b.count ? b.count - e : 61)
        ASSERT_EQ(getpelt_novec(b.frame, b.voffs, e), pattern_elt(b.pattern, e))
            << when << " block " << b.frame << ":" << b.voffs << " element " << e;
      continue;
    }
    for (PELT e = 1; e <= b.vals.size(); e++)
      ASSERT_EQ(getpelt_novec(b.frame, b.voffs, e), b.vals[e - 1])
          << when << " block " << b.frame << ":" << b.voffs << " element " << e;
  }
  auto found = allocated_blocks();
  for (auto [f, off] : found)
    EXPECT_TRUE(want.count({f, off})) << when << " block " << f << ":" << off << " not in the model";
  ASSERT_EQ(found.size(), want.size()) << when;
  check_records(when);
}

void no_sleep(uint32_t) {}

// The range a SIGKILL's delay is drawn from. It starts at what a round takes
// on a disk; a round whose child ends before its kill (files on tmpfs, a
// fast machine) narrows it to three quarters of that child's run, so that
// later rounds kill inside the work wherever the files lie.
class KillRange {
 public:
  explicit KillRange(uint64_t us) : us_(us) {}
  uint64_t pick(uint64_t r) const { return r % us_; }
  void ended_unkilled(std::chrono::steady_clock::time_point began) {
    const auto ran = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    us_ = std::clamp<uint64_t>(static_cast<uint64_t>(ran.count()) * 3 / 4, 1000, us_);
  }

 private:
  uint64_t us_;
};

// The kill of a child: at its `at`-th record write (before or after the
// transfer), or by SIGKILL after `delay_us`.
void arm_kill(CrashKill mode, uint64_t at, uint64_t delay_us) {
  fs_set_io_hook(iofault_hook);
  if (mode == CrashKill::at_write) {
    IoPlan plan;
    plan.at = at;
    plan.fault = (at & 1) ? IoFault::crash : IoFault::crash_after;
    iofault_arm(plan);
  } else if (mode == CrashKill::torn_config) {
    // Writes at offset 0: the CONFIG record's changed pages, and the head of
    // its side copy (written, later blanked), each cut after some sectors.
    IoPlan plan;
    plan.at = at;
    plan.offset = 0;
    plan.fault = IoFault::torn;
    plan.partial_bytes = 512 * (1 + delay_us % 7);
    iofault_arm(plan);
  } else {
    std::thread([delay_us] {
      usleep(static_cast<useconds_t>(delay_us));
      kill(getpid(), SIGKILL);
    }).detach();
  }
}

// ---- a master that freezes minor versions ----

// A number written whole (beside its name, then renamed), so a kill leaves
// the old one or the new one.
void save_number(const std::string& path, UINT v) {
  std::string tmp = path + ".new";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) _exit(3);
  std::fprintf(f, "%u\n", v);
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) _exit(3);
}

UINT load_number(const std::string& path) {
  std::ifstream in(path);
  UINT v = 0;
  in >> v;
  return v;
}

void master_mode(UINT mode) {
  FSENV e{};
  e.mode = mode;
  e.master = 1;
  if (fs_init(&e) != 0) _exit(3);
}

UINT open_minor() {
  SNAPNUM v = 0;
  fs_getversion(&v);
  return fs_snap_minor(v);
}

// The master's work: frames made, rewritten and deleted from the contents
// of model `m`; each checkpoint is frozen as minor version `next`, `next` + 1...
// The model of a version is saved before it is frozen, "frozen" names the
// last version whose freeze returned. Never dismounts (a master's dismount
// ends its versions).
void version_workload(const std::string& dir, Model m, UINT next, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<FRAME> live;
  UINT ver = 1;
  for (auto [f, v] : m) {
    live.push_back(f);
    ver = std::max(ver, v + 1);
  }
  for (int op = 0; op < 160; op++) {
    UINT r = static_cast<UINT>(rng() % 100);
    if (r < 10) {
      save_model(dir, next, m);
      snapshot(1);
      SNAPNUM major = 0;
      UINT minor = 0;
      fs_createupdf(&major, &minor);
      if (minor != next) _exit(6);
      save_number(dir + "/frozen", next++);
    } else {
      change_frame(r, rng, m, live, ver);
    }
  }
}

// Exit codes of the second master when its recovery is wrong.
enum : int { BAD_MOUNT = 20, BAD_MODE, NO_MODEL, OLDER_THAN_FROZEN, BAD_CONTENTS };

int version_rounds(const std::string& dir, uint64_t first_seed, int seeds, CrashKill mode) {
  int killed = 0;
  KillRange range[2] = {KillRange(150'000), KillRange(150'000)};
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A clean folder: nothing of an earlier round's tree or files.
    std::string rd = dir + "/v" + std::to_string(seed);
    std::filesystem::remove_all(rd);
    if (mkdir(rd.c_str(), 0700) != 0) {
      ADD_FAILURE() << "mkdir " << rd;
      return killed;
    }
    std::string db = rd + "/crash.N00";
    Frames::create_database(db);
    save_model(rd, 0, Model{});
    std::mt19937_64 rng(seed * 7919 + 1);
    // A master writes about 120 records (and a dozen INDEX files) a run.
    uint64_t at[2] = {1 + rng() % 130, 1 + rng() % 130};
    uint64_t delay[2] = {range[0].pick(rng()), range[1].pick(rng())};
    std::chrono::steady_clock::time_point began;
    auto ended = [&](int rc, const char* who) {
      if (rc == 0) {
        if (mode == CrashKill::sigkill) range[who[0] == 'f' ? 0 : 1].ended_unkilled(began);
        return true;
      }
      if (rc == IOF_CRASH_EXIT || rc == 128 + SIGKILL) {
        killed++;
        return true;
      }
      ADD_FAILURE() << who << " ended with " << rc;
      return false;
    };
    began = std::chrono::steady_clock::now();
    int rc = crash_fork([&] {
      fs_set_retry_sleep(no_sleep);
      master_mode(4);
      if (mm_mount(db.c_str()) < 0 || open_minor() != 0) _exit(4);
      arm_kill(mode, at[0], delay[0]);
      version_workload(rd, Model{}, 1, seed);
      _exit(0);  // unclean, as a kill
    });
    if (!ended(rc, "first master")) return killed;
    began = std::chrono::steady_clock::now();
    rc = crash_fork([&] {
      fs_set_retry_sleep(no_sleep);
      master_mode(5);
      if (mm_mount(db.c_str()) < 0) _exit(BAD_MOUNT);
      if (fsdata->fs_mode != 4) _exit(BAD_MODE);
      UINT v = open_minor();
      Model m;
      if (!load_model(rd, v, &m)) _exit(NO_MODEL);
      if (v < load_number(rd + "/frozen")) _exit(OLDER_THAN_FROZEN);
      check_database(m, "after the first recovery");
      if (::testing::Test::HasFailure()) _exit(BAD_CONTENTS);
      save_number(rd + "/recovered", v);
      arm_kill(mode, at[1], delay[1]);
      version_workload(rd, m, v + 1, seed + 1'000'000);
      _exit(0);
    });
    if (!ended(rc, "second master")) return killed;

    FSENV e{};
    e.mode = 5;
    e.master = 1;
    fs_init(&e);
    if (mm_mount(db.c_str()) < 0) {
      ADD_FAILURE() << "recovery failed";
      return killed;
    }
    EXPECT_EQ(fsdata->fs_mode, 4u);
    UINT v = open_minor();
    EXPECT_GE(v, load_number(rd + "/recovered")) << "older than the second master's start";
    EXPECT_GE(v, load_number(rd + "/frozen")) << "older than the last version frozen";
    Model m;
    if (!load_model(rd, v, &m)) {
      ADD_FAILURE() << "no model of version " << v;
      mm_crash();
      return killed;
    }
    check_database(m, "after the second recovery");
    if (::testing::Test::HasFatalFailure()) {
      mm_crash();
      return killed;
    }
    // A clean end of the master removes its INDEX, TEMPORARY and MASTER
    // files.
    mm_dismount();
    mm_shutdown();
    if (mm_startup() != 1u) {
      ADD_FAILURE() << "restart";
      return killed;
    }
    for (const auto& entry : std::filesystem::directory_iterator(rd)) {
      std::string n = entry.path().filename();
      EXPECT_TRUE(n.rfind("crash.T", 0) != 0 && n != "crash.master") << n << " left behind";
    }
    std::filesystem::remove_all(rd);
  }
  return killed;
}

}  // namespace

void mm_crash_arm_kill(CrashKill mode, uint64_t at, uint64_t delay_us) { arm_kill(mode, at, delay_us); }

namespace {
// The kill a round planned for a load that arms it itself (set in the child).
struct {
  CrashKill mode;
  uint64_t at, delay_us;
} planned{CrashKill::at_write, 0, 0};
}  // namespace

// When the child armed its planned kill (steady clock, in nanoseconds; 0
// before), in a page the child shares with the parent: a round that ends
// unkilled narrows the delays to its work after the arming, not to its
// set-up, which a fast load can far exceed.
namespace {
int64_t* armed_at() {
  static int64_t* at = [] {
    void* p = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<int64_t*>(p);
  }();
  return at;
}
}  // namespace

void mm_crash_arm_planned() {
  if (int64_t* at = armed_at())
    *at = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  arm_kill(planned.mode, planned.at, planned.delay_us);
}

std::vector<std::pair<uint32_t, uint32_t>> allocated_blocks(int pool) {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  FRAME fc = framecount();
  for (FRAME f = 2; f <= fc; f++) {
    if (is_hdrframe(f)) continue;
    FHDR e = Frames::entry_of(f);
    if (unused_frame(e) || (pool >= 0 && e.m.boffs[0] != pool)) continue;
    PAGE p = findframe(f, 0);
    const BYTE* pg = mdata->pagetable[p];
    for (UINT off = 0; off < MM_PAGESIZE;) {
      uint32_t w;
      std::memcpy(&w, pg + off, 4);
      UINT k = w >> 27;
      if (k < 1 || k > MM_NCLASS) break;
      if (!(w & 0x01000000)) blocks.emplace_back(f, off / 16);
      off += 1u << (k + 3);
    }
    Frames::unpin(p);
  }
  return blocks;
}

int mm_crash_rounds(const std::string& dir, uint64_t first_seed, int seeds, CrashKill mode, CrashLoad load,
                    const CrashUpperLoad* upper) {
  if (load == CrashLoad::versions) return version_rounds(dir, first_seed, seeds, mode);
  bool blocks = load == CrashLoad::blocks;
  if (load != CrashLoad::upper) upper = nullptr;
  auto mount = [upper](const std::string& db) { return upper ? upper->mount(db.c_str()) : mm_mount(db.c_str()); };
  auto dismount = [upper] { upper ? upper->dismount() : mm_dismount(); };
  auto crash = [upper] { upper ? upper->crash() : mm_crash(); };
  int killed = 0;
  KillRange range(upper && upper->arm_writes != 0 ? upper->arm_delay_us : 150'000);
  std::string db = dir + "/crash.N00";
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Frames::create_database(db);
    std::mt19937_64 rng(seed * 7919 + 1);
    save_model(dir, 0, Model{});
    save_blocks(dir, 0, Blocks{});
    // A round of frames writes about 100 to 130 records, one of blocks about
    // 60 to 100.
    const bool self_armed = upper && upper->arm_writes != 0;
    uint64_t at = 1 + rng() % (mode == CrashKill::torn_config ? 8
                               : self_armed                  ? upper->arm_writes
                               : upper                       ? 50
                               : blocks                      ? 110
                                                             : 125);
    uint64_t delay_us = range.pick(rng());
    if (self_armed && armed_at()) *armed_at() = 0;
    auto began = std::chrono::steady_clock::now();
    int rc = crash_fork([&] {
      fs_set_retry_sleep(no_sleep);
      if (self_armed)
        planned = {mode, at, delay_us};
      else
        arm_kill(mode, at, delay_us);
      if (upper)
        upper->work(dir, db, seed);
      else if (blocks)
        block_workload(dir, db, seed);
      else
        workload(dir, db, seed);
      _exit(0);  // unclean: no dismount
    });
    if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) {
      ADD_FAILURE() << "child ended with " << rc;
      return killed;
    }
    if (rc != 0)
      killed++;
    else if (mode == CrashKill::sigkill) {
      if (self_armed && armed_at() && *armed_at() != 0)
        began = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*armed_at()));
      range.ended_unkilled(began);
    }
    int fc = mount(db);
    if (fc < 0) {
      ADD_FAILURE() << "remount: " << fc;
      return killed;
    }
    Model m;
    Blocks bm;
    UINT k = checkptnum();
    if (!upper && (blocks ? !load_blocks(dir, k, &bm) : !load_model(dir, k, &m))) {
      ADD_FAILURE() << "no model of checkpoint " << k;
      crash();
      return killed;
    }
    auto check = [&](const char* when) {
      if (upper) {
        upper->check(dir, k, when);
        if (!::testing::Test::HasFatalFailure()) check_records(when);
      } else if (blocks)
        check_blocks(bm, when);
      else
        check_database(m, when);
    };
    check("after rollback");
    // The rollback and the check read the data file through its mapping.
    if (fsdata->fs_mode == 0) {
      EXPECT_GT(fs_map_reads(), 0u);
    }
    if (::testing::Test::HasFatalFailure()) {
      crash();
      return killed;
    }
    dismount();
    mount(db);
    check("after a clean remount");
    dismount();
    if (::testing::Test::HasFatalFailure()) return killed;
    for (UINT c = 0; c <= k + 3; c++) {
      unlink(model_path(dir, c).c_str());
      unlink(blocks_path(dir, c).c_str());
      if (upper) upper->forget(dir, c);
    }
  }
  return killed;
}
