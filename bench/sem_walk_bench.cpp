// The tree walker over a tree of about 10^6 nodes (binary expressions,
// projection and IN lists, four query blocks under a union) with a counting
// callback, against a hand-written traversal that knows the tree's shape and
// makes the same callback calls (2.5 a node: one for each type along a
// node's resolution chain), and against touching the nodes alone.
// BM_walk_over_hand times all three in each iteration by the thread's CPU
// clock, so that neither a shared machine's changing load nor time spent
// descheduled tilts the figures: ratio = walk time / hand time, ratio_bare =
// walk time / bare time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "server/jastrel/sem/tree/semwalk.h"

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

// The walker's visits by hand: a direct traversal that knows the tree's
// shape, makes the same callback calls in the same order (one for each type
// along a node's resolution chain, with the same parent and link) and reads
// the link words that could add visits. The callback is called through a
// pointer, as any caller's would be.
struct Hand {
  USER_WALK_FUN fn;
  void* info;
  void visit(const XLONG* n, semNodeType_t t, const XLONG* p, semNodeType_t pt, const XLONG* link) const {
    fn(reinterpret_cast<char*>(const_cast<XLONG*>(n)), t, reinterpret_cast<char*>(const_cast<XLONG*>(p)), pt,
       const_cast<XLONG*>(link), semPreOrder, info);
  }

  void expr(const XLONG* e, const XLONG* p, semNodeType_t pt, const XLONG* link) const {
    visit(e, semEXPR, p, pt, link);
    if (e[0] != 51) {
      visit(e, semPCON, p, pt, link);
      return;
    }
    visit(e, semBUILTIN_FUNCTION, p, pt, link);
    visit(e, semBINARY_FUNC, p, pt, link);
    if (const XLONG* l = at(e, 1)) expr(l, e, semBINARY_FUNC, e + 1);
    if (const XLONG* r = at(e, 2)) expr(r, e, semBINARY_FUNC, e + 2);
  }

  void psm(const XLONG* h, const XLONG* p, semNodeType_t pt, const XLONG* link) const {
    visit(h, semPSM_EXPR, p, pt, link);
    if (const XLONG* e = at(h, semPSM_EXPR_rpExpr)) expr(e, h, semPSM_EXPR, h + semPSM_EXPR_rpExpr);
    benchmark::DoNotOptimize(h[semPSM_EXPR_rpBase]);
  }

  // A projection list of PROJEXPR or PROJCON elements; each element hangs on
  // the one before it.
  void list(const XLONG* e, const XLONG* p, semNodeType_t pt, const XLONG* link) const {
    for (; e; p = e, pt = semPROJFIELD, link = e + semPROJNODE_next, e = at(e, semPROJNODE_next)) {
      visit(e, semPROJFIELD, p, pt, link);
      visit(e, semPROJNODE, p, pt, link);
      if (e[0] == 2125) {
        visit(e, semPROJEXPR, p, pt, link);
        psm(at(e, semPROJEXPR_rpExpr), e, semPROJEXPR, e + semPROJEXPR_rpExpr);
      } else {
        visit(e, semPROJNODE2, p, pt, link);
        visit(e, semPROJCON, p, pt, link);
        visit(at(e, semPROJCON_rpExpr), semPCON, e, semPROJCON, e + semPROJCON_rpExpr);
      }
      benchmark::DoNotOptimize(e[semPROJNODE_rpszHeading]);
    }
  }

  void tree(const XLONG* u) const {
    visit(u, semUNION, nullptr, no_type, nullptr);
    const XLONG* elems = at(u, semUNION_rpQueryTable);
    visit(elems, semUNIONTABLE, u, semUNION, u + semUNION_rpQueryTable);
    for (XLONG q = 0; q < u[semUNION_nItems]; q++) {
      visit(elems + q, semQUERYELEM, u, semUNION, nullptr);
      const XLONG* blk = at(elems + q, 0);
      visit(blk, semQUERY_SET, elems + q, semQUERYELEM, elems + q);
      visit(blk, semQUERY_ARG, elems + q, semQUERYELEM, elems + q);
      list(at(blk, semQUERY_rpProj), blk, semQUERY_ARG, blk + semQUERY_rpProj);
      const XLONG* in = at(blk, semQUERY_rpWhere);
      visit(in, semBOOLEANOP, blk, semQUERY_ARG, blk + semQUERY_rpWhere);
      visit(in, semPREDINLIST, blk, semQUERY_ARG, blk + semQUERY_rpWhere);
      psm(at(in, semPREDEXPR_rpLeftExpr), in, semPREDINLIST, in + semPREDEXPR_rpLeftExpr);
      list(at(in, semPREDINLIST_rpConstList), in, semPREDINLIST, in + semPREDINLIST_rpConstList);
    }
  }
};

int64_t by_hand(const XLONG* u) {
  int64_t visits = 0;
  Hand{count, &visits}.tree(u);
  return visits;
}

// The nodes alone, without the callback: one step per node, lists by loops.
int64_t expr_bare(const XLONG* e) {
  int64_t n = 0;
  while (e && e[0] == 51) {
    n += 2;  // the function and its constant operand
    benchmark::DoNotOptimize(at(e, 2)[semPCON_value]);
    e = at(e, 1);
  }
  return n + 1;
}

int64_t bare(const XLONG* u) {
  int64_t n = 2;
  const XLONG* elems = at(u, semUNION_rpQueryTable);
  for (XLONG q = 0; q < u[semUNION_nItems]; q++) {
    const XLONG* blk = at(elems + q, 0);
    n++;
    for (const XLONG* pe = at(blk, semQUERY_rpProj); pe; pe = at(pe, semPROJNODE_next))
      n += 2 + expr_bare(at(at(pe, semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr));
    const XLONG* in = at(blk, semQUERY_rpWhere);
    n += 3;
    for (const XLONG* e = at(in, semPREDINLIST_rpConstList); e; e = at(e, semPROJNODE_next)) {
      n += 2;
      benchmark::DoNotOptimize(at(e, semPROJCON_rpExpr)[semPCON_value]);
    }
  }
  return n;
}

const XLONG* root() { return reinterpret_cast<const XLONG*>(tree().arena.addr(tree().root)); }

int64_t walk_visits() {
  envblock env{};
  int64_t visits = 0;
  semWalkTree(&env, tree().arena.addr(tree().root), semUNION, count, &visits, semPreOrder, semRelativePtr, nullptr);
  return visits;
}

void BM_hand_traversal(benchmark::State& state) {
  int64_t visits = 0;
  for (auto _ : state) {
    visits = by_hand(root());
    benchmark::DoNotOptimize(visits);
  }
  state.counters["visits"] = static_cast<double>(visits);
  if (visits != walk_visits()) state.SkipWithError("the hand traversal and the walker differ");
}
BENCHMARK(BM_hand_traversal)->Unit(benchmark::kMillisecond);

void BM_bare_traversal(benchmark::State& state) {
  int64_t nodes = 0;
  for (auto _ : state) {
    nodes = bare(root());
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_bare_traversal)->Unit(benchmark::kMillisecond);

void BM_semWalkTree(benchmark::State& state) {
  int64_t visits = 0;
  for (auto _ : state) {
    visits = walk_visits();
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
  double hand = 0, walk = 0, nodes = 0;
  for (auto _ : state) {
    double a = thread_secs();
    benchmark::DoNotOptimize(by_hand(root()));
    double b = thread_secs();
    benchmark::DoNotOptimize(walk_visits());
    double c = thread_secs();
    benchmark::DoNotOptimize(bare(root()));
    double d = thread_secs();
    hand += b - a;
    walk += c - b;
    nodes += d - c;
    state.SetIterationTime(c - a);
  }
  // ratio: against the same visits by hand; ratio_bare: against touching
  // the nodes alone, without a callback.
  state.counters["ratio"] = hand > 0 ? walk / hand : 0;
  state.counters["ratio_bare"] = nodes > 0 ? walk / nodes : 0;
}
BENCHMARK(BM_walk_over_hand)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
