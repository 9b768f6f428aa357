// Connections writing one relation while others scan it: an open scan of a
// selection makes the column layer refuse that selection to every other
// connection until the scan ends, so a scan of a shared mask must not hold
// back another connection's first change (its copy of the mask) or its
// prepare (the instantiation onto the newest mask). Three writers insert,
// delete and insert-and-delete again while a reader scans; each writer
// keeps a model of its own tuples, which every transaction it begins must
// read.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/rpu2/tests/rel_fixture.h"

#ifndef RCOMMIT_RACE_ROUNDS
#define RCOMMIT_RACE_ROUNDS 40
#endif

namespace rcommit_race_test {
namespace {

constexpr RID R = 129;
constexpr AID A = 1025;
constexpr int WRITERS = 3;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

// Relation R without tuples and its attribute A, in the first generation.
void build_table() { rel_test_first_gen_rel(R, {A}); }

EID in(EID obj, ARG what) { return value_or0(rel_info_i(0, obj, what)); }
CID mask_col() { return in(R, WHAT_REL_REL_MASKS); }
bool in_mask(TID t) { return value_or0(col_ent1(mask_col(), t)) != 0; }
EID value(TID t) { return value_or0(col_ent1(in(A, WHAT_ATT_REL_COLS), t)); }

std::vector<TID> mask() {
  std::vector<TID> v;
  ITERCTX c{};
  if (const CID m = mask_col(); m != 0)
    for (TID t = rcol_foreach_init(m, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  return v;
}

bool begin() { return !rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)); }

// A new tuple of R holding v, inserted as an INSERT does (base mode, through
// the public call); 0 when refused.
TID insert(EID v) {
  const std::vector<TID> before = mask();
  std::vector<std::byte> buf(rpairs_size(1));
  auto* p = reinterpret_cast<RPAIRS*>(buf.data());
  p->argc = 1;
  p->what = 273;
  p->pairs[0] = RPAIR{A, v, 0, 0, 0, 0};
  if (rel_assign(0, 0, p, 466) != 0) return 0;
  std::vector<TID> after = mask(), fresh;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
  return fresh.size() == 1 ? fresh[0] : 0;
}

// Deletes t through the public call.
bool erase(TID t) {
  OCPAIR p{};
  if (rel_create_sel_and_info(&p) != 0) return false;
  rcol_ass1(p.col, t, 1);
  const bool ok = rel_delete(R, p.obj) == 0;
  return rel_remove(p.obj, 33) == 0 && ok;
}

// Prepare (waiting while another transaction is prepared) and commit.
int commit() {
  int rc;
  while ((rc = rel_prepare()) == RPU_E_OTHER_PREPARED) std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (rc != 0) return rc;
  return st(rel_commit(209));
}

struct Failures {
  std::mutex m;
  std::vector<std::string> what;
  std::atomic<bool> any{false};
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m);
    what.push_back(std::move(s));
    any = true;
  }
};

// One writer's rounds, its tuples and their values as committed. A round
// that ends in a failure leaves its transaction open: the fixture's crash
// close ends it.
void writer(int w, uint64_t seed, int rounds, Failures* f) {
  if (rel_attach(0) < 0) return f->add("attach");
  std::mt19937_64 rng(seed * 131 + static_cast<uint64_t>(w));
  std::map<TID, EID> live;
  std::vector<TID> gone;
  EID next = static_cast<EID>(w) * 1'000'000;
  const std::string who = "writer " + std::to_string(w) + " round ";
  for (int round = 0; round < rounds && !f->any; round++) {
    if (!begin()) return f->add(who + std::to_string(round) + ": begin");
    for (auto [t, v] : live)
      if (!in_mask(t) || value(t) != v)
        f->add(who + std::to_string(round) + ": committed tuple " + std::to_string(t) + " (value " + std::to_string(v) +
               ") is lost: in the mask " + std::to_string(in_mask(t)) + ", value " + std::to_string(value(t)));
    for (TID t : gone)
      if (in_mask(t)) f->add(who + std::to_string(round) + ": deleted tuple " + std::to_string(t) + " is back");
    if (f->any) return;
    std::map<TID, EID> added;
    std::vector<TID> removed;
    for (uint64_t i = 0, n = 1 + rng() % 3; i < n; i++) {
      const TID t = insert(++next);
      if (t == 0) return f->add(who + std::to_string(round) + ": insert");
      added[t] = next;
    }
    if (!live.empty() && rng() % 2 == 0) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      if (!erase(it->first)) return f->add(who + std::to_string(round) + ": delete");
      removed.push_back(it->first);
    }
    if (rng() % 3 == 0) {
      const TID t = insert(++next);
      if (t == 0 || !erase(t)) return f->add(who + std::to_string(round) + ": insert and delete");
    }
    const int rc = commit();
    if (rc == REL_CONFLICT) {
      if (rel_rollback(0) < 0) return f->add(who + std::to_string(round) + ": rollback");
      continue;
    }
    if (rc != 0) return f->add(who + std::to_string(round) + ": commit " + std::to_string(rc));
    for (TID t : removed) {
      live.erase(t);
      gone.push_back(t);
    }
    live.merge(added);
  }
  if (rel_detach() != 0) f->add("writer " + std::to_string(w) + ": detach");
}

// A reader scanning the newest mask, transaction after transaction, until
// the writers are done.
void reader(const std::atomic<bool>* done, Failures* f) {
  if (rel_attach(0) < 0) return f->add("reader attach");
  while (!*done && !f->any) {
    if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)))
      return f->add("reader begin");
    ITERCTX c{};
    for (TID t = rcol_foreach_init(mask_col(), &c); t != 0; t = rcol_foreach_next(&c)) std::this_thread::yield();
    if (rel_rollback(0) < 0) return f->add("reader end");
  }
  if (rel_detach() != 0) f->add("reader detach");
}

class RelCommitRace : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }
  static void use(int c) { ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0); }

  void run(uint64_t seed, int rounds) {
    const int c = open_new();
    ASSERT_GE(c, 0);
    build_table();
    Failures f;
    std::atomic<bool> done{false};
    std::thread scan(reader, &done, &f);
    std::vector<std::thread> ts;
    for (int w = 1; w <= WRITERS; w++) ts.emplace_back(writer, w, seed, rounds, &f);
    for (auto& t : ts) t.join();
    done = true;
    scan.join();
    for (const std::string& s : f.what) ADD_FAILURE() << "seed " << seed << ": " << s;
    use(c);
  }
};

// One thread, connections in turn: while one connection's scan of the
// newest mask is open, another prepares onto that mask and a third, begun
// on it, copies it with its first change. Every committed tuple stays.
TEST_F(RelCommitRace, AnOpenScanOfTheNewestMaskHoldsBackNoChange) {
  ASSERT_GE(open_new(), 0);
  build_table();
  const int a = attach(), b = attach(), c = attach(), d = attach();
  use(a);
  ASSERT_TRUE(begin());  // on the first generation
  use(c);
  ASSERT_TRUE(begin());
  const TID t1 = insert(11), t2 = insert(12);
  ASSERT_EQ(commit(), 0);
  use(b);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)));
  ITERCTX scan{};
  const TID first = rcol_foreach_init(mask_col(), &scan);
  ASSERT_EQ(first, t1);
  use(d);
  ASSERT_TRUE(begin());
  use(a);
  const TID t3 = insert(13);
  ASSERT_NE(t3, 0u);
  ASSERT_EQ(commit(), 0);  // instantiated onto the mask scanned
  use(d);
  const TID t4 = insert(14);  // copies the mask scanned
  ASSERT_NE(t4, 0u);
  ASSERT_TRUE(erase(t1));
  ASSERT_EQ(commit(), 0);
  use(b);
  std::vector<TID> seen{first};
  for (TID t = rcol_foreach_next(&scan); t != 0; t = rcol_foreach_next(&scan)) seen.push_back(t);
  EXPECT_EQ(seen, (std::vector<TID>{t1, t2}));
  ASSERT_EQ(rel_rollback(0), 0);
  ASSERT_TRUE(begin());
  std::vector<TID> want{t2, t3, t4};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(mask(), want);
  EXPECT_EQ(value(t2), 12u);
  EXPECT_EQ(value(t3), 13u);
  EXPECT_EQ(value(t4), 14u);
}

#ifdef RCOMMIT_RACE_LONG
TEST_F(RelCommitRace, EveryCommittedChangeIsInTheNextTransactionOverManyRounds) {
  LONG_RUN_ROUNDS(rounds, RCOMMIT_RACE_ROUNDS);
  run(long_seed(1), rounds);
}
#else
// Fewer rounds under ThreadSanitizer: every round races the three writers
// and the reader alike.
TEST_F(RelCommitRace, EveryCommittedChangeIsInTheNextTransaction) {
  run(long_seed(1), tsan_size(RCOMMIT_RACE_ROUNDS, 16));
}
#endif

}  // namespace
}  // namespace rcommit_race_test
