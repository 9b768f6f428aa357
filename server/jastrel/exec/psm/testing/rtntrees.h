// Expression trees for routine blobs in tests and benchmarks: nodes built
// in one block, so that the whole block, relative links and all, is placed
// in a blob's data segment (Prog), with routine variables at thread
// offsets. Tests and benchmarks only.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

constexpr int64_t kSlot = 16;  // an INTEGER slot
constexpr int64_t kDec = 0x10000000 | (40 << 8) | 10;  // arithmetic of the trees

inline int64_t valueAt(const char* slot) { return rtnGetWord(slot + 8); }
inline void setInt(char* slot, int64_t v) {
  rtnPutWord(slot, 0);
  rtnPutWord(slot + 8, v);
}
inline rtnPent intAt(int64_t off) { return {kSlot, off, integerT}; }

// Expression trees in one block, so that the whole block, relative links
// and all, can be placed in a blob's data segment.
class Trees {
 public:
  static constexpr int64_t kBytes = 16 << 10;  // room for a test's trees: one block
  explicit Trees(envblock* env) : b_(env, 2 * kBytes) { start_ = b_.node(semPCON, 1); }
  XLONG* integer(int64_t v) {
    XLONG* k = b_.node(semPCON, semPconSize(integerT) / 8 + 1);
    k[semPCON_type] = integerT;
    memcpy(k + semPCON_value, &v, 8);
    return k;
  }
  // The routine variable at a thread offset.
  XLONG* var(int64_t off) {
    XLONG* v = words(3, 2106);
    auto* node = reinterpret_cast<semVarNode_t*>(words(2, 0));
    node->lOffset = off;
    node->stype = integerT;
    b_.link(v, semPVAR_rpVarNode, node);
    return v;
  }
  XLONG* op(int64_t code, const XLONG* l, const XLONG* r) {
    XLONG* f = b_.node(semBINARY_FUNC, 6);
    f[0] = code;
    b_.link(f, 1, l);
    b_.link(f, 2, r);
    f[semBINARY_FUNC_origType1] = kDec;
    return f;
  }
  XLONG* add(const XLONG* l, const XLONG* r) { return op(51, l, r); }
  XLONG* header(const XLONG* e, int64_t resOffset = 0) {
    XLONG* h = b_.node(semPSM_EXPR);
    h[semPSM_EXPR_dataType] = integerT;
    h[optPSM_EXPR_resOffset] = resOffset;
    b_.link(h, semPSM_EXPR_rpExpr, e);
    return h;
  }
  XLONG* value(int64_t v) { return header(integer(v)); }
  // r * 10 + d: the digits tell which steps ran, in order.
  XLONG* digit(int64_t r, int64_t d) { return header(add(op(53, var(r), integer(10)), integer(d))); }
  // The truth of var(l) cmp var(r); the operands use the scratch slots.
  XLONG* compare(int64_t l, int64_t cmp, int64_t r, int64_t scratch) {
    XLONG* p = b_.node(semPREDEXPR);
    p[0] = semTAG_PREDEXPR;
    b_.link(p, 1, header(var(l), scratch));
    b_.link(p, 2, header(var(r), scratch + kSlot));
    p[semPREDEXPR_op] = cmp;
    return p;
  }
  // A stored function's call: an INTEGER result at resultOff, the
  // arguments already in their slots.
  XLONG* function(int64_t routineId, int64_t resultOff, const std::vector<rtnPent>& args) {
    const int64_t n = static_cast<int64_t>(args.size()) + 1;
    XLONG* f = words(7 + 2 + 3 * n, 2093);
    f[semPFUNCTION_routineId] = routineId;
    f[semPFUNCTION_returnType] = integerT;
    f[semPFUNCTION_returnOffset] = resultOff;
    f[7] = routineId;
    f[8] = n;
    std::vector<rtnPent> all{intAt(resultOff)};
    all.insert(all.end(), args.begin(), args.end());
    for (int64_t i = 0; i < n; i++) {
      f[9 + 3 * i] = all[static_cast<size_t>(i)].lSize;
      f[10 + 3 * i] = all[static_cast<size_t>(i)].lOffset;
      f[11 + 3 * i] = all[static_cast<size_t>(i)].Type;
    }
    return header(f);
  }
  std::vector<int64_t> image() const {
    XASSERT(mobFragments(b_.mob()) == 1);
    const int64_t bytes = mobVirtualSize(b_.mob());
    std::vector<int64_t> w(static_cast<size_t>((bytes + 7) / 8), 0);
    memcpy(w.data(), start_, static_cast<size_t>(bytes));
    return w;
  }
  int64_t at(const XLONG* n) const { return reinterpret_cast<const char*>(n) - reinterpret_cast<const char*>(start_); }

 private:
  XLONG* words(int64_t n, int64_t tag) {
    XLONG* w = b_.node(semPCON, n);
    w[0] = tag;
    return w;
  }
  NodeBuilder b_;
  XLONG* start_;
};

// A blob under construction; room for the trees comes first in the data
// segment, and the trees as they are when the blob is built fill it.
struct Prog {
  Prog(int64_t id, const Trees& t) : a(id), trees(t) {
    base = a.dataWords(std::vector<int64_t>(Trees::kBytes / 8, 0));
  }
  std::string build() const {
    std::string blob = a.build();
    const std::vector<int64_t> image = trees.image();
    XASSERT(static_cast<int64_t>(image.size()) * 8 <= Trees::kBytes);
    memcpy(blob.data() + a.dataOff(base), image.data(), image.size() * 8);
    return blob;
  }
  RtnOp tree(const XLONG* n) const { return AtData(base + trees.at(n)); }
  void eval(const XLONG* n, int64_t result, int64_t tag = rtnSET) { a.code({W(rtnOP_EVAL), tree(n), W(result), W(tag)}); }
  void heval(const XLONG* n, int64_t result) { a.hcode({W(rtnOP_EVAL), tree(n), W(result), W(rtnSET)}); }
  RtnAsm a;
  const Trees& trees;
  int64_t base = 0;
};

