// The tree walker over a tree of about 10^6 nodes (binary expressions,
// projection and IN lists, four query blocks under a union) with a counting
// callback, against a hand-written traversal of the same nodes that knows
// their layout: the floor any walker has to pay. BM_walk_over_hand times
// both in each iteration by the thread's CPU clock, so that neither a shared
// machine's changing load nor time spent descheduled tilts the figure;
// ratio = walk time / hand time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "server/jastrel/sem/semwalk.h"

namespace {

// Nodes in one word arena, linked by node-relative offsets.
class Arena {
 public:
  Arena() { words_.reserve(8 << 20); }
  XLONG node(XLONG words, XLONG tag = 0) {
    XLONG at = static_cast<XLONG>(words_.size());
    words_.resize(words_.size() + static_cast<size_t>(words), 0);
    words_[static_cast<size_t>(at)] = tag;
    return at;
  }
  void link(XLONG from, XLONG word, XLONG to) { words_[static_cast<size_t>(from + word)] = (to - from) * 8; }
  XLONG& at(XLONG n, XLONG word) { return words_[static_cast<size_t>(n + word)]; }
  char* addr(XLONG n) { return reinterpret_cast<char*>(words_.data() + n); }

 private:
  std::vector<XLONG> words_;
};

constexpr int kBlocks = 4, kProj = 500, kDepth = 50, kInList = 100000;

XLONG pcon(Arena& a, XLONG v) {
  XLONG k = a.node(4, 1043);
  a.at(k, semPCON_type) = 0x2080000;
  a.at(k, semPCON_value) = v;
  return k;
}

XLONG build(Arena& a) {
  XLONG u = a.node(semUNION_Size, 303);
  XLONG elems = a.node(kBlocks);
  a.link(u, semUNION_rpQueryTable, elems);
  a.at(u, semUNION_nItems) = kBlocks;
  for (int q = 0; q < kBlocks; q++) {
    XLONG blk = a.node(semQUERY_Size, 2014);
    a.link(elems + q, 0, blk);
    XLONG prev = 0;
    for (int p = 0; p < kProj; p++) {
      XLONG e = pcon(a, p);
      for (int d = 0; d < kDepth; d++) {
        XLONG f = a.node(3, 51);
        a.link(f, 1, e);
        a.link(f, 2, pcon(a, d));
        e = f;
      }
      XLONG h = a.node(semPSM_EXPR_Size, 2105);
      a.link(h, semPSM_EXPR_rpExpr, e);
      XLONG pe = a.node(9, 2125);
      a.link(pe, semPROJEXPR_rpExpr, h);
      if (prev)
        a.link(prev, semPROJNODE_next, pe);
      else
        a.link(blk, semQUERY_rpProj, pe);
      prev = pe;
    }
    XLONG in = a.node(semPREDINLIST_Size, 1067);
    XLONG lh = a.node(semPSM_EXPR_Size, 2105);
    a.link(lh, semPSM_EXPR_rpExpr, pcon(a, -1));
    a.link(in, semPREDEXPR_rpLeftExpr, lh);
    prev = 0;
    for (int i = 0; i < kInList; i++) {
      XLONG e = a.node(9, 2195);
      a.link(e, semPROJCON_rpExpr, pcon(a, i));
      if (prev)
        a.link(prev, semPROJNODE_next, e);
      else
        a.link(in, semPREDINLIST_rpConstList, e);
      prev = e;
    }
    a.link(blk, semQUERY_rpWhere, in);
  }
  return u;
}

struct Tree {
  Arena arena;
  XLONG root;
  Tree() : root(build(arena)) {}
};

Tree& tree() {
  static Tree t;
  return t;
}

semWalkDir_t count(char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
  ++*static_cast<int64_t*>(info);
  return semContinue;
}

const XLONG* at(const XLONG* n, XLONG word) {
  return n[word] ? reinterpret_cast<const XLONG*>(reinterpret_cast<const char*>(n) + n[word]) : nullptr;
}

// The same nodes by hand: one step per node, lists by loops.
int64_t expr(const XLONG* e) {
  int64_t n = 0;
  while (e && e[0] == 51) {
    n += 2;  // the function and its constant operand
    benchmark::DoNotOptimize(at(e, 2)[semPCON_value]);
    e = at(e, 1);
  }
  return n + 1;
}

int64_t by_hand(const XLONG* u) {
  int64_t n = 2;
  const XLONG* elems = at(u, semUNION_rpQueryTable);
  for (XLONG q = 0; q < u[semUNION_nItems]; q++) {
    const XLONG* blk = at(elems + q, 0);
    n++;
    for (const XLONG* pe = at(blk, semQUERY_rpProj); pe; pe = at(pe, semPROJNODE_next))
      n += 2 + expr(at(at(pe, semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr));
    const XLONG* in = at(blk, semQUERY_rpWhere);
    n += 3;
    for (const XLONG* e = at(in, semPREDINLIST_rpConstList); e; e = at(e, semPROJNODE_next)) {
      n += 2;
      benchmark::DoNotOptimize(at(e, semPROJCON_rpExpr)[semPCON_value]);
    }
  }
  return n;
}

void BM_hand_traversal(benchmark::State& state) {
  Tree& t = tree();
  int64_t nodes = 0;
  for (auto _ : state) {
    nodes = by_hand(reinterpret_cast<const XLONG*>(t.arena.addr(t.root)));
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_hand_traversal)->Unit(benchmark::kMillisecond);

void BM_semWalkTree(benchmark::State& state) {
  Tree& t = tree();
  envblock env{};
  int64_t visits = 0;
  for (auto _ : state) {
    visits = 0;
    semWalkTree(&env, t.arena.addr(t.root), semUNION, count, &visits, semPreOrder, semRelativePtr, nullptr);
    benchmark::DoNotOptimize(visits);
  }
  state.counters["visits"] = static_cast<double>(visits);
}
BENCHMARK(BM_semWalkTree)->Unit(benchmark::kMillisecond);

double thread_secs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_walk_over_hand(benchmark::State& state) {
  Tree& t = tree();
  envblock env{};
  double hand = 0, walk = 0;
  for (auto _ : state) {
    double a = thread_secs();
    benchmark::DoNotOptimize(by_hand(reinterpret_cast<const XLONG*>(t.arena.addr(t.root))));
    double b = thread_secs();
    int64_t visits = 0;
    semWalkTree(&env, t.arena.addr(t.root), semUNION, count, &visits, semPreOrder, semRelativePtr, nullptr);
    benchmark::DoNotOptimize(visits);
    double c = thread_secs();
    hand += b - a;
    walk += c - b;
    state.SetIterationTime(c - a);
  }
  state.counters["ratio"] = hand > 0 ? walk / hand : 0;
}
BENCHMARK(BM_walk_over_hand)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
