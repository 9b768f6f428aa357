// Crash runs of the column calls against concurrent checkpoints: one
// session changes permanent columns call by call (creation, removal,
// single tuples, reclaim, subset, renumbering, group build, clone, merge
// (on demand), orphan) while another takes
// synchronous checkpoints in a loop, until the process is killed. Before
// each call the state it will leave is saved; after rollback every column
// reads back as one of the saved states, never a mix.
#include "engine/cpu2/tests/cbasic_crash.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

// One column as the check sees it: type, base, tuples (LOGICAL, and the
// tuples of a group column) or values and nulls (META).
struct Obj {
  uint32_t type = 0;
  CID base = 0;
  std::set<TID> tuples;
  std::map<TID, EID> vals;
  std::set<TID> nulls;
  bool operator==(const Obj&) const = default;
};
Obj typed(uint32_t type, CID base = 0) {
  Obj o;
  o.type = type;
  o.base = base;
  return o;
}
using State = std::map<CID, Obj>;

std::string state_path(const std::string& dir, int j) { return dir + "/state." + std::to_string(j); }

void save_state(const std::string& dir, int j, const State& s) {
  std::ofstream o(state_path(dir, j));
  for (const auto& [id, ob] : s) {
    o << id << ' ' << ob.type << ' ' << ob.base << ' ' << ob.tuples.size();
    for (TID t : ob.tuples) o << ' ' << t;
    o << ' ' << ob.vals.size();
    for (auto [t, e] : ob.vals) o << ' ' << t << ' ' << e;
    o << ' ' << ob.nulls.size();
    for (TID t : ob.nulls) o << ' ' << t;
    o << '\n';
  }
  o.flush();
  if (!o) _exit(3);
}

bool load_state(const std::string& dir, int j, State* s) {
  std::ifstream in(state_path(dir, j));
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    CID id;
    Obj ob;
    size_t n;
    l >> id >> ob.type >> ob.base >> n;
    for (size_t i = 0; i < n; i++) {
      TID t;
      l >> t;
      ob.tuples.insert(t);
    }
    l >> n;
    for (size_t i = 0; i < n; i++) {
      TID t;
      EID e;
      l >> t >> e;
      ob.vals[t] = e;
    }
    l >> n;
    for (size_t i = 0; i < n; i++) {
      TID t;
      l >> t;
      ob.nulls.insert(t);
    }
    (*s)[id] = ob;
  }
  return true;
}

Obj read_obj(uint32_t db, CID id) {
  Obj ob;
  const uint64_t a = col_get_attrval(db, id);
  ob.type = attr_ctype(a);
  if (a & ATTR_HASBASE) ob.base = col_get_basecol(db, id);
  if (ob.type == CT_LOGICAL || ob.type == CT_META_G) {
    for (BITS t : child_bits(db, id, CRV_RSV)) ob.tuples.insert(t);
  } else if (ob.type == CT_META || ob.type == CT_META_F) {
    const ColModel m = read_column(db, id);
    ob.vals = m.vals;
    ob.nulls = m.nulls;
  }
  return ob;
}

// The id the next creation takes: the smallest of the free list.
CID next_id(uint32_t db) {
  CPU_ENV* env = cdata.sesstbl[db].load();
  ColRwl g(CPU_FREERWL, false);
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  const CID id = bit_index2(f, 1);
  vec_release(f);
  if (id != 0) return id;
  ColRwl r(CPU_ROOTRWL, false);
  return c_length(col_objvec(env)) + 1;  // an empty list: the vector grows by one
}

int crash_mount(const char* db) { return col_mount(db); }
void crash_dismount() { col_dismount(); }
void crash_crash() { col_crash(); }

void work(const std::string& dir, const std::string& db, uint64_t seed) {
  int j = 0;
  save_state(dir, j++, {});
  if (col_mount(db.c_str()) < 0) _exit(4);
  const int n = col_attach();
  if (n < 0) _exit(4);
  const uint32_t s = static_cast<uint32_t>(n);
  // A function column to renumber, made before the checkpoints start.
  State st;
  const CID fcol = build_column(s, ColumnData{CT_META_F, {{2, 7}, {5, 8}, {9, 6}, {11, 7}}, {3, 6}, 1});
  st[fcol] = read_obj(s, fcol);
  const std::vector<std::vector<TID>> ontos = {{4}, {10, 20, 30}, {1, 2, 3, 4, 5, 6, 7, 8}, {15, 16, 40, 41, 42, 50}};
  std::vector<CID> onto_ids;
  for (const auto& tids : ontos) {
    onto_ids.push_back(build_logical(s, tids));
    st[onto_ids.back()] = read_obj(s, onto_ids.back());
  }
  // The options of the group build: start marks and the group order.
  const CID grpopts = build_logical(s, {130, 136});
  st[grpopts] = read_obj(s, grpopts);
  onto_ids.push_back(grpopts);
  save_state(dir, j++, st);
  std::atomic<bool> stop{false};
  std::thread ckpt([&] {
    if (col_attach() < 0) _exit(4);
    std::mt19937 g(static_cast<uint32_t>(seed));
    while (!stop.load()) {
      snapshot(1);
      usleep(g() % 2000);
    }
    col_detach();
  });
  std::mt19937_64 g(seed);
  // Columns kept LOGICAL (prototype 2) and META; every change predicted
  // and saved before it is made.
  // At least 120 calls, and on until past the longest random kill delay
  // (150 ms), so a round killed at a random moment is always killed.
  const auto started = std::chrono::steady_clock::now();
  for (int op = 0; op < 120 || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300); op++) {
    std::vector<CID> ids;
    for (const auto& [id, ob] : st) ids.push_back(id);
    const CID pick = ids.empty() ? 0 : ids[g() % ids.size()];
    const uint32_t r = static_cast<uint32_t>(g() % 100);
    State next = st;
    int rc = 0;
    const bool fixed = pick == fcol || std::count(onto_ids.begin(), onto_ids.end(), pick) != 0;
    if (fixed && r >= 10 && r < 95) continue;
    if (ids.size() < 3 || r < 10) {
      const CID id = next_id(s);
      next[id] = typed(CT_EMPTY);
      save_state(dir, j++, next);
      if (col_create(1) != id) _exit(5);
      if (r & 1) col_promote(id, 18);
    } else if (r < 18) {
      Obj& ob = next[pick];
      const bool hasdeltas = std::any_of(st.begin(), st.end(), [&](const auto& e) { return e.second.base == pick; });
      if (hasdeltas) continue;
      next.erase(pick);
      save_state(dir, j++, next);
      (void)ob;
      rc = col_remove(pick);
    } else if (r < 55) {
      // On a delta: its own values and nulls.
      const TID t = 1 + g() % 40;
      const EID e = g() % 4;
      Obj& ob = next[pick];
      const uint32_t proto = attr_proto(col_get_attrval(s, pick));
      if (ob.type == CT_META_G || (ob.type == CT_EMPTY && proto != 0 && proto != 2)) continue;
      if (ob.type == CT_LOGICAL || (ob.type == CT_EMPTY && proto == 2)) {
        if (e) ob.tuples.insert(t);
        else ob.tuples.erase(t);
        ob.type = ob.tuples.empty() ? CT_EMPTY : CT_LOGICAL;
      } else {
        ob.type = CT_META;
        ob.vals.erase(t);
        ob.nulls.erase(t);
        if (e) ob.vals[t] = e;
        else ob.nulls.insert(t);
      }
      save_state(dir, j++, next);
      rc = col_assign1(pick, 0, t, e);
    } else if (r < 60) {
      // A delta's values and nulls into its base; the delta stays.
      std::vector<CID> deltas;
      for (const auto& [id, ob] : st)
        if (ob.base != 0) deltas.push_back(id);
      if (deltas.empty()) continue;
      const CID delta = deltas[g() % deltas.size()];
      const Obj& d = st[delta];
      Obj& b = next[d.base];
      for (auto [t, e] : d.vals) {
        b.vals[t] = e;
        b.nulls.erase(t);
      }
      for (TID t : d.nulls) {
        b.vals.erase(t);
        b.nulls.insert(t);
      }
      save_state(dir, j++, next);
      rc = col_merge(delta, 0);
    } else if (r < 70) {
      Obj& ob = next[pick];
      if (ob.type != CT_LOGICAL || *ob.tuples.begin() == 1) continue;
      const TID rows = *ob.tuples.begin() - 1;
      std::set<TID> moved;
      for (TID t : ob.tuples) moved.insert(t - rows);
      ob.tuples = moved;
      save_state(dir, j++, next);
      rc = col_reclaim(pick, rows);
    } else if (r < 78) {
      Obj& ob = next[pick];
      if (ob.type != CT_LOGICAL) continue;
      ob = typed(CT_EMPTY);
      save_state(dir, j++, next);
      rc = col_subset(pick, pick, 0);
    } else if (r < 86) {
      const Obj& ob = st[pick];
      if (ob.type != CT_META || ob.base != 0) continue;
      const CID id = next_id(s);
      next[id] = typed(CT_META, pick);
      save_state(dir, j++, next);
      if (col_clone(pick, 0) != id) _exit(5);
    } else if (r < 90) {
      // A group column over every tuple of a META column, into a new
      // column of group prototype.
      const Obj& ob = st[pick];
      if (ob.type != CT_META || ob.base != 0 || ob.vals.empty()) continue;
      Obj grp = typed(CT_META_G);
      grp.tuples = ob.nulls;
      for (auto [t, e] : ob.vals) grp.tuples.insert(t);
      const CID id = next_id(s);
      next[id] = typed(CT_EMPTY);
      save_state(dir, j++, next);
      if (col_create(1) != id || col_promote(id, 21) != 0) _exit(5);
      st = next;
      next[id] = grp;
      save_state(dir, j++, next);
      rc = col_assign(id, grpopts, pick, 0);
    } else if (r >= 95) {
      // Renumbering: the values in tuple order onto the tuples of onto,
      // cut to as many, or extended past its last one.
      Obj& ob = next[fcol];
      std::set<TID> all(ob.nulls);
      for (auto [t, e] : ob.vals) all.insert(t);
      const size_t o = g() % ontos.size();
      std::vector<TID> U = ontos[o];
      while (U.size() < all.size()) U.push_back(U.back() + 1);
      Obj moved = typed(CT_META_F);
      size_t i = 0;
      for (TID t : all) {
        if (ob.nulls.count(t)) moved.nulls.insert(U[i]);
        else moved.vals[U[i]] = ob.vals.at(t);
        i++;
      }
      ob = moved;
      save_state(dir, j++, next);
      rc = col_assign(fcol, onto_ids[o], fcol, 0);
    } else {
      Obj& ob = next[pick];
      if (ob.base == 0) continue;
      ob = typed(CT_EMPTY);
      save_state(dir, j++, next);
      rc = col_orphan(pick);
    }
    if (rc != 0) _exit(6);
    st = next;
  }
  stop = true;
  ckpt.join();
}

void check(const std::string& dir, uint32_t, const char* when) {
  std::vector<State> saved;
  for (int j = 0;; j++) {
    State s;
    if (!load_state(dir, j, &s)) break;
    saved.push_back(std::move(s));
  }
  std::set<CID> ids;
  for (const State& s : saved)
    for (const auto& [id, ob] : s) ids.insert(id);
  const int n = col_attach();
  ASSERT_GE(n, 0) << when;
  const uint32_t db = static_cast<uint32_t>(n);
  State now;
  for (CID id : ids)
    if (id <= cdata.col_maxcid && attr_ctype(col_get_attrval(db, id)) != 0) now[id] = read_obj(db, id);
  EXPECT_EQ(col_detach(), 0);
  bool found = false;
  for (const State& s : saved) found = found || s == now;
  EXPECT_TRUE(found) << when << ": the columns read back as none of the " << saved.size() << " saved states";
}

void forget(const std::string& dir, uint32_t) {
  for (int j = 0; unlink(state_path(dir, j).c_str()) == 0; j++) {
  }
}

}  // namespace

const CrashUpperLoad cpu_crash_load{crash_mount, crash_dismount, crash_crash, work, check, forget};
