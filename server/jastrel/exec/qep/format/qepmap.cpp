// Mapping a plan's nodes: every kind's words into its record (the order is
// qepwalk.h's), the children one after another.
//
// The blob comes from the catalog, so nothing in it is trusted: every word is
// read inside the code segment, every count must leave its elements inside
// it, every child offset must name a word-aligned place in it that is not the
// node itself or one of its ancestors. Children are mapped depth first from
// an explicit path rather than by recursion, so a deep or circular blob
// cannot run the thread out of stack.
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/format/qepwalk.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDiagMessage = 6;  // a condition that is a message text
constexpr int64_t kNodeHeadBytes = 16;  // opcode and statistics offset
constexpr int64_t kMaxHeaderCount = int64_t{1} << 31;

// A child word read and not yet mapped: where its node goes, and its offset.
struct Pending {
  qepNode** slot;
  int64_t off;
};

// Reads words from [pos, end) into records of mob.
struct Reader {
  envblock* env;
  MOB mob;
  char* pos;
  const char* end;
  // Children go here; offsets are checked against [codeStart, codeEnd).
  std::vector<Pending>* pending = nullptr;
  int64_t codeStart = 0, codeEnd = 0;

  [[noreturn]] void fail() const { qepMapFailure(env); }
  int64_t wordsLeft() const { return (end - pos) / 8; }
  void need(int64_t bytes) const {
    if (end - pos < bytes) fail();
  }

  // Read into a local and stored typed: a copy straight into the record
  // could alias the read position and keep it out of a register.
  template <size_t Bytes, class T>
  void read(T& f) {
    static_assert(sizeof(T) == Bytes);
    need(8);
    T v;
    UnwindCurptr(&v, &pos, Bytes);
    f = v;
  }
  template <class T>
  void word(T& f) {
    read<8>(f);
  }
  template <class T>
  void word32(T& f) {
    read<4>(f);
  }
  template <class R>
  int64_t count(R*, int64_t R::*, int64_t minWords) {
    int64_t n;
    word(n);
    if (n < 0 || (minWords > 0 && n > wordsLeft() / minWords)) fail();
    return n;
  }
  void require(int64_t n, int64_t words) const {
    if (words > 0 && n > wordsLeft() / words) fail();
  }
  template <class R>
  void make(R*& r, int64_t n, size_t elem, bool zeroed) {
    const auto size = static_cast<int64_t>(sizeof(R) + static_cast<size_t>(n) * elem);
    r = static_cast<R*>(mobAlloc(env, mob, size));
    if (zeroed) memset(static_cast<void*>(r), 0, static_cast<size_t>(size));
  }
  template <class T>
  T* array(T*& p, int64_t n, bool zeroed) {
    if (n == 0) return p = nullptr;
    const auto size = static_cast<int64_t>(sizeof(T)) * n;
    p = static_cast<T*>(mobAlloc(env, mob, size));
    if (zeroed) memset(static_cast<void*>(p), 0, static_cast<size_t>(size));
    return p;
  }
  void child(qepNode*& p) { childWord(p, false); }
  void branch(qepNode*& p) { childWord(p, true); }  // a union's branch is never absent
  void childWord(qepNode*& p, bool required) {
    int64_t off;
    word(off);
    p = nullptr;
    if (off == 0 && !required) return;
    if (!pending || off == 0 || off % 8 != 0 || off < codeStart || off > codeEnd - kNodeHeadBytes) fail();
    pending->push_back({&p, off});
  }
};

// One mapping: the nodes below one start node, with the path of the node
// being mapped and its ancestors.
class Mapper {
 public:
  Mapper(envblock* env, char* blob, qepHdr* hdr, MOB mob) : blob_(blob) {
    r_.env = env;
    r_.mob = mob;
    r_.pending = &pending_;
    if (!blob || !hdr || !mob) r_.fail();
    for (int64_t n : {hdr->sNins, hdr->sNouts, hdr->sNmaps, hdr->sNmasks})
      if (n < 0 || n > kMaxHeaderCount) r_.fail();
    r_.codeStart = qepHeaderSize(hdr->sNins, hdr->sNouts, hdr->sNmaps, hdr->sNmasks);
    r_.codeEnd = hdr->lDataSegment;
    if (r_.codeEnd < r_.codeStart) r_.fail();
    r_.end = blob + r_.codeEnd;
  }

  // The node at blob offset off and everything below it.
  qepNode* tree(int64_t off) {
    if (off % 8 != 0 || off < r_.codeStart || off > r_.codeEnd - kNodeHeadBytes) r_.fail();
    size_t first = pending_.size();
    qepNode* node = one(off);
    below(off, first);
    return node;
  }

  // A kind's record whose words start at pos (after the node's head), and
  // everything below it.
  template <class R>
  R* kind(char* pos) {
    const int64_t off = pos - blob_ - kNodeHeadBytes;
    if (off % 8 != 0 || off < r_.codeStart || off > r_.codeEnd - kNodeHeadBytes) r_.fail();
    size_t first = pending_.size();
    r_.pos = pos;
    R* rec = nullptr;
    qepWalk(r_, rec);
    below(off, first);
    return rec;
  }

 private:
  // Maps one node's words; its children join the pending list.
  qepNode* one(int64_t off) {
    auto* node = static_cast<qepNode*>(mobAlloc(r_.env, r_.mob, sizeof(qepNode)));
    r_.pos = blob_ + off;
    r_.word(node->sOpcode);
    r_.word(node->lStatsOffset);
    if (!qepWalkNode(r_, node)) r_.fail();
    return node;
  }

  // Maps the pending children from first on, depth first, for the node at
  // off. A child that is on the path (the node itself or an ancestor) would
  // never end.
  void below(int64_t off, size_t first) {
    struct Frame {
      int64_t off;
      size_t first, next, end;
    };
    std::vector<Frame> path;
    setOnPath(off, true);
    path.push_back({off, first, first, pending_.size()});
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.next == top.end) {
        pending_.resize(top.first);
        setOnPath(top.off, false);
        path.pop_back();
        continue;
      }
      const Pending c = pending_[top.next++];
      if (onPath(c.off)) r_.fail();
      size_t mark = pending_.size();
      *c.slot = one(c.off);
      setOnPath(c.off, true);
      path.push_back({c.off, mark, mark, pending_.size()});
    }
  }

  // One bit per code word: a node on the path starts there. Grown to the
  // offsets met, which have been read, so it stays within the blob.
  bool onPath(int64_t off) const {
    auto w = static_cast<uint64_t>(off - r_.codeStart) / 8;
    return w / 64 < path_.size() && (path_[w / 64] >> (w % 64) & 1);
  }
  void setOnPath(int64_t off, bool on) {
    auto w = static_cast<uint64_t>(off - r_.codeStart) / 8;
    if (w / 64 >= path_.size()) path_.resize(w / 64 + 1);
    if (on)
      path_[w / 64] |= uint64_t{1} << (w % 64);
    else
      path_[w / 64] &= ~(uint64_t{1} << (w % 64));
  }

  char* blob_;
  Reader r_{};
  std::vector<uint64_t> path_;
  std::vector<Pending> pending_;
};

template <class R>
R* mapKind(envblock* env, char* pos, char* blob, qepHdr* hdr, MOB mob) {
  Mapper m(env, blob, hdr, mob);
  return m.kind<R>(pos);
}

}  // namespace

void qepMapFailure(envblock* env) {
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, QEP_MAP_FAILURE_CODE, QEP_MAP_FAILURE_TEXT);
}

qepNode* qepMapTree(envblock* env, char* pos, char* blob, qepHdr* hdr) {
  Mapper m(env, blob, hdr, hdr ? hdr->Mob : nullptr);
  return m.tree(pos - blob);
}

int64_t qepMapTriggers(envblock* env, MOB Mob, char** ppcCurptr, qepTrigso** ppstTrigso, const char* pcEnd) {
  Reader r{};
  r.env = env;
  r.mob = Mob;
  r.pos = *ppcCurptr;
  r.end = pcEnd;
  if (!Mob || pcEnd < r.pos) r.fail();
  int64_t total = qepWalkTriggers(r, *ppstTrigso);
  *ppcCurptr = r.pos;
  return total;
}

// clang-format off
qepN2QLso* qepMapN2ql(envblock* e, char* p, char* b, qepHdr* h, MOB m) { return mapKind<qepN2QLso>(e, p, b, h, m); }
qepNqryso* qepMapNqry(envblock* e, char* p, char* b, qepHdr* h, MOB m) { return mapKind<qepNqryso>(e, p, b, h, m); }
qepNunionso* qepMapNunion(envblock* e, char* p, char* b, qepHdr* h, MOB m) { return mapKind<qepNunionso>(e, p, b, h, m); }
#define QEP_MAP_KIND(fn, R) \
  R* fn(envblock* e, char* p, char* b, qepHdr* h) { return mapKind<R>(e, p, b, h, h ? h->Mob : nullptr); }
QEP_MAP_KIND(qepMapNrestr, qepNrso)
QEP_MAP_KIND(qepMapNlogop, qepNlogso)
QEP_MAP_KIND(qepMapNjoin, qepNjso)
QEP_MAP_KIND(qepMapNtrav, qepNtrso)
QEP_MAP_KIND(qepMapNsub, qepNsubso)
QEP_MAP_KIND(qepMapNcolcmp, qepNColcmpso)
QEP_MAP_KIND(qepMapNaggr, qepNaggso)
QEP_MAP_KIND(qepMapNgrp, qepNgrpso)
QEP_MAP_KIND(qepMapNmap, qepNmapso)
QEP_MAP_KIND(qepMapNcdstar, qepNcdso)
QEP_MAP_KIND(qepMapNseldst, qepNseldstso)
QEP_MAP_KIND(qepMapNorder, qepNorderso)
QEP_MAP_KIND(qepMapNsemi, qepNsemiso)
QEP_MAP_KIND(qepMapNlink, qepNlinkso)
QEP_MAP_KIND(qepMapNexpr, qepNexprso)
QEP_MAP_KIND(qepMapNcase, qepNcaseso)
QEP_MAP_KIND(qepMapNwind, qepNwindso)
QEP_MAP_KIND(qepMapNsample, qepNsampleso)
QEP_MAP_KIND(qepMapNremote, qepNremoteso)
QEP_MAP_KIND(qepMapNmulti, qepNmultiOpso)
QEP_MAP_KIND(qepMapNjndx, qepNjndxso)
QEP_MAP_KIND(qepMapNinsert, qepNinsertso)
QEP_MAP_KIND(qepMapNdel, qepNdelso)
QEP_MAP_KIND(qepMapNupd, qepNupdso)
#undef QEP_MAP_KIND
// clang-format on
