// Crash runs through the vector layer: a connection builds and changes a
// tree under the root, takes temporaries, checkpoints and dismounts until it
// is killed; after rollback a new connection finds the last checkpoint's
// tree and no temporary.
#include "engine/vm/tests/vcrash_load.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "engine/vm/tests/vm_fixture.h"
#include "engine/vm/tests/vtree.h"

namespace {

void (*upper_step)(TreeWorker& w, CVID top, Node& tn) = nullptr;

std::string tree_path(const std::string& dir, uint32_t k) { return dir + "/tree." + std::to_string(k); }

void save_tree(const std::string& dir, uint32_t k, const Node& n) {
  std::ofstream o(tree_path(dir, k));
  write_node(o, n);
  o.flush();
  if (!o) _exit(3);
}

UINT attach_here() {
  UINT c = vec_attach();
  corkey_set(0, c + 1);
  return c;
}
void detach_here(UINT c) {
  vec_detach(c);
  corkey_set(0, COR_NOCONN_KEY);
}

// The tree's top: root element 2, a compound vector of 8 (held).
VID top_of(UINT c) {
  VID top = vec_get1(vec_getroot(c), 2);
  if (top->vtype == ATOMIC_TYPE) {
    top->vflag |= ZERO_VFLAG;
    vec_create(top, CMPND_TYPE, 8, 8);
    freeaddr(top);
  }
  return top;
}

void work(const std::string& dir, const std::string& db, uint64_t seed) {
  // Whatever checkpoint the first mount commits holds no tree yet.
  for (uint32_t k = 0; k <= 3; k++) save_tree(dir, k, Node{});
  if (vec_mount(db.c_str()) < 0) _exit(4);
  UINT c = attach_here();
  TreeWorker w(seed);
  Node tn{CMPND_TYPE, 0, 8, {}, std::vector<Node>(8)};
  VID top = top_of(c);
  std::vector<VID> temps;
  for (int op = 0; op < 150; op++) {
    size_t r = w.pick(100);
    if (r < 8) {
      save_tree(dir, checkptnum() + 1, tn);
      snapshot(1);
    } else if (r < 10) {
      top->inuse--;
      while (!temps.empty()) {
        vec_freetemp(temps.back());
        temps.pop_back();
      }
      detach_here(c);
      for (uint32_t k = 1; k <= 3; k++) save_tree(dir, checkptnum() + k, tn);
      vec_dismount();
      if (vec_mount(db.c_str()) < 0) _exit(4);
      c = attach_here();
      top = vec_get1(vec_getroot(c), 2);
    } else if (r < 16 && temps.size() < 6) {
      VID t = vec_gettemp(c);
      t->vflag |= ZERO_VFLAG;
      vec_create(t, r & 1 ? MAP_TYPE : CMPND_TYPE, 1 + static_cast<PELT>(w.pick(3000)), 8);
      freeaddr(t);
      temps.push_back(t);
    } else if (r < 19 && !temps.empty()) {
      vec_freetemp(temps.back());
      temps.pop_back();
    } else if (upper_step && (r & 1)) {
      upper_step(w, top, tn);
    } else {
      w.step(top, tn);
    }
  }
}

void check(const std::string& dir, uint32_t k, const char* when) {
  Node want;
  std::ifstream in(tree_path(dir, k));
  // No file: a checkpoint the mount took for a database it created.
  if (in && !read_node(in, &want)) FAIL() << when << ": unreadable model " << k;
  // Only the temporary-vector root the mount made.
  EXPECT_EQ(allocated_blocks(TEMPVEC_POOL).size(), 1u) << when;
  UINT c = attach_here();
  check_elt(getcmpelt(vec_getroot(c), 2), want, when);
  VID top = vec_get1(vec_getroot(c), 2);
  EXPECT_EQ(vec_size(top), model_size(want)) << when;
  top->inuse--;
  detach_here(c);
}

void forget(const std::string& dir, uint32_t k) { unlink(tree_path(dir, k).c_str()); }

}  // namespace

void vm_crash_set_step(void (*step)(TreeWorker& w, CVID top, Node& tn)) { upper_step = step; }

const CrashUpperLoad vm_crash_load{vec_mount, vec_dismount, vec_crash, work, check, forget};
