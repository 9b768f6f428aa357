// Writers and a background collector for the relation layer's crash
// rounds, run in a forked child: each writer inserts, deletes and updates
// tuples of one relation (savepoints undone, rollbacks, tuples inserted and
// deleted again) and logs each change by value before and after its commit;
// the collector runs mode-433 passes. The parent checks the newest public
// generation against the log.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/rpu2/rgcint.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"

namespace rel_crash_work {

inline constexpr RID R = 129;
inline constexpr AID A = 1025, B = 1026;
inline constexpr ARG VERSIONED = 466;

// The log of the child's changes, by value: 'i', 'd', 'u' before a commit
// is asked for (it may or may not be there after a kill), 'I', 'D', 'U'
// once it has returned.
inline std::string log_path(const std::string& dir) { return dir + "/changes"; }
inline std::mutex log_mutex;
inline void log_lines(const std::string& dir, char op, const std::vector<EID>& vs) {
  if (vs.empty()) return;
  std::lock_guard<std::mutex> l(log_mutex);
  FILE* f = std::fopen(log_path(dir).c_str(), "a");
  if (f == nullptr) _exit(3);
  for (EID v : vs) std::fprintf(f, "%c %lu\n", op, static_cast<unsigned long>(v));
  if (std::fclose(f) != 0) _exit(3);
}
struct Logged {
  std::map<char, std::set<EID>> by_op;
  bool has(char op, EID v) const {
    const auto it = by_op.find(op);
    return it != by_op.end() && it->second.count(v) != 0;
  }
};
inline Logged read_log(const std::string& dir) {
  Logged l;
  std::ifstream in(log_path(dir));
  char op = 0;
  unsigned long v = 0;
  while (in >> op >> v) l.by_op[op].insert(v);
  return l;
}

// B as an insert leaves it: set on even values only, so an old value on a
// reused number shows on the odd ones.
inline EID first_b(EID v) { return v % 2 == 0 ? v + 1 : 0; }
inline EID updated_b(EID v) { return v + 2; }

inline EID in(GID g, EID obj, ARG what) { return value_or0(rel_info_i(g, obj, what)); }
inline std::vector<TID> members(CID c) {
  std::vector<TID> v;
  ITERCTX it{};
  if (c != 0)
    for (TID t = rcol_foreach_init(c, &it); t != 0; t = rcol_foreach_next(&it)) v.push_back(t);
  return v;
}
inline SID selection(TID t) {
  OCPAIR p{};
  if (rel_create_sel_and_info(&p) != 0) _exit(20);
  rcol_ass1(p.col, t, 1);
  return p.obj;
}

// Relation R with attributes A and B and no tuple in the first generation,
// written by a checkpoint.
inline void build_table() {
  rel_test_first_gen_rel(R, {A, B});
  rcol_checkpoint();
}

// In the child: a writer's calls, any failure ending the child.
inline TID insert(EID v) {
  const std::vector<TID> before = members(in(0, R, WHAT_REL_REL_MASKS));
  const rel_test::Pairs ps(273, first_b(v) != 0 ? std::vector<std::pair<EID, EID>>{{A, v}, {B, first_b(v)}}
                                                 : std::vector<std::pair<EID, EID>>{{A, v}});
  if (rel_assign(0, 0, ps.get(), VERSIONED) != 0) _exit(21);
  const std::vector<TID> after = members(in(0, R, WHAT_REL_REL_MASKS));
  std::vector<TID> fresh;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
  if (fresh.size() != 1) _exit(22);
  return fresh[0];
}
inline void erase(TID t) {
  const SID s = selection(t);
  if (rel_delete(R, s) != 0) _exit(23);
  if (rel_remove(s, 33) != 0) _exit(24);
}
inline void update_b(TID t, EID b) {
  const SID s = selection(t);
  if (rel_assign(s, 0, rel_test::Pairs(273, {{B, b}}).get(), VERSIONED) != 0) _exit(25);
  if (rel_remove(s, 33) != 0) _exit(24);
}
// Whether the commit returned; one whose changes were all undone may end
// read-only.
inline bool commit_or_retry(bool changed) {
  for (;;) {
    const int rc = rel_prepare();
    if (rc == 0) break;
    if (rc != RPU_E_OTHER_PREPARED) _exit(11);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const int rc = static_cast<int>(static_cast<int64_t>(rel_commit(209)));
  return rc == 0 || (!changed && rc == RPU_I_READONLY_COMMIT);
}

// One writer: transactions of one to three changes on its own tuples, now
// and then a savepoint undone, or a rollback. With undo_inserts the
// savepoint undoes an insert, a rollback may drop inserts, and now and then
// a tuple is inserted and deleted again in one transaction; without, only
// updates are undone and only transactions without inserts roll back.
inline void writer(const std::string& dir, int w, int transactions, uint64_t seed, bool undo_inserts) {
  if (rel_attach(0) < 0) _exit(6);
  std::mt19937_64 rng(seed * 31 + static_cast<uint64_t>(w));
  std::map<EID, TID> live;  // committed values of this writer and their tuples
  EID next = static_cast<EID>(w + 1) * 1'000'000;
  for (int round = 0; round < transactions; round++) {
    if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
    std::map<EID, TID> ins;
    std::vector<EID> dels, upds;
    std::set<EID> touched;
    const int ops = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < ops; k++) {
      const uint64_t r = rng() % 10;
      std::vector<EID> free;
      for (const auto& [v, t] : live)
        if (touched.count(v) == 0) free.push_back(v);
      if (r < 4 || free.empty()) {
        const EID v = ++next;
        ins[v] = insert(v);
      } else if (r < 7) {
        const EID v = free[rng() % free.size()];
        erase(live[v]);
        dels.push_back(v);
        touched.insert(v);
      } else if (r < 9) {
        const EID v = free[rng() % free.size()];
        update_b(live[v], updated_b(v));
        upds.push_back(v);
        touched.insert(v);
      } else {
        const GID sp = rel_create_sp(194);
        if (rpu_is_status(sp)) _exit(12);
        if (undo_inserts)
          insert(++next);
        else
          update_b(live[free[rng() % free.size()]], 7);
        if (rel_rollback(sp) != 0) _exit(13);
      }
    }
    if (undo_inserts && rng() % 4 == 0) erase(insert(++next));
    if (rng() % 8 == 0 && (undo_inserts || ins.empty())) {
      if (rel_rollback(0) < 0) _exit(14);
      continue;
    }
    std::vector<EID> iv;
    for (const auto& [v, t] : ins) iv.push_back(v);
    log_lines(dir, 'i', iv);
    log_lines(dir, 'd', dels);
    log_lines(dir, 'u', upds);
    if (!commit_or_retry(!iv.empty() || !dels.empty() || !upds.empty())) _exit(8);
    log_lines(dir, 'I', iv);
    log_lines(dir, 'D', dels);
    log_lines(dir, 'U', upds);
    for (const auto& [v, t] : ins) live[v] = t;
    for (EID v : dels) live.erase(v);
  }
}

// The collector: background passes up to Merge, one after another.
inline void collector(const std::atomic<bool>& stop) {
  if (rel_attach(0) < 0) _exit(6);
  while (!stop.load()) {
    GCB gc = nullptr;
    const int rc = rel_gc_init(&gc, 18, 433);
    if (rc == RPU_E_BUSY) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    if (rc != 0) _exit(30);
    for (int n = 0; n < 1000; n++) {
      const int u = rel_gc_unit(gc, 0, 0);
      if (u <= 0 && u != RPU_E_LOCKED && u != RGC_TIMEOUT) {
        if (u < 0) _exit(31);
        break;
      }
    }
    if (rel_gc_fini(gc) != 0) _exit(32);
    // Each pass ends with a checkpoint: the writers get most of the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The newest generation against the log: its values, each once, and what
// B holds.
inline void check_values(const Logged& log, const char* when) {
  SCOPED_TRACE(when);
  const GID g = rel_get_CPG();
  const CID acol = in(g, A, WHAT_ATT_REL_COLS), bcol = in(g, B, WHAT_ATT_REL_COLS);
  std::map<EID, int> seen;
  for (TID t : members(in(g, R, WHAT_REL_REL_MASKS))) {
    const EID v = value_or0(col_ent1(acol, t)), b = value_or0(col_ent1(bcol, t));
    ASSERT_NE(v, 0u) << "tuple " << t << " without a value";
    seen[v]++;
    EXPECT_TRUE(log.has('i', v)) << "value " << v << " never committed, at tuple " << t;
    EXPECT_FALSE(log.has('D', v)) << "value " << v << " deleted, back at tuple " << t;
    if (log.has('U', v)) {
      EXPECT_EQ(b, updated_b(v)) << "tuple " << t;
    } else if (log.has('u', v)) {
      EXPECT_TRUE(b == updated_b(v) || b == first_b(v)) << "tuple " << t << " B " << b;
    } else {
      EXPECT_EQ(b, first_b(v)) << "tuple " << t << " holds an old value";
    }
  }
  for (const auto& [v, n] : seen) EXPECT_EQ(n, 1) << "value " << v;
  const auto it = log.by_op.find('I');
  if (it != log.by_op.end())
    for (EID v : it->second)
      if (!log.has('d', v)) {
        EXPECT_EQ(seen.count(v), 1u) << "committed value " << v << " lost";
      }
}


}  // namespace rel_crash_work
