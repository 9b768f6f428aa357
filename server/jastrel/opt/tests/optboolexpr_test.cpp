// Stored boolean predicates: the compacted copy's layout node by node, its
// size against the bytes written, predicates from SQL resolved and walked
// like their sources, and the copy evaluated value by value against a model
// of SQL's three-valued logic.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

// The fixture makes boolean predicate trees in two ways, by analysing SQL or by laying out nodes
// word by word, and hands them to the size and emit routines. Hand-built nodes come from nb_,
// while b_ holds the plan-building state whose thread area supplies the operands' result buffers.
// A test therefore calls build() first, even when it never looks at the statement's own predicate.
// copy() emits without resolving host variables or columns; tests that need those resolved go
// through EmitExprTree instead.
class OptBool : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    nb_ = std::make_unique<NodeBuilder>(&env_, 256);
  }
  void TearDown() override {
    // Both helpers were built on env_, so they go before the base fixture is torn down.
    nb_.reset();
    b_.reset();
    QueryCatalog::TearDown();
  }
  // rewrite: with the rewrite passes a prepare runs (ranges merged).
  PlanBuild& build(const std::string& sql, bool rewrite = false) {
    Analysis a = analyse(sql);
    // A non-fatal check, because the ASSERT forms need a function that returns void.
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    // The rewrite has to see the analysed tree, so it runs before compaction.
    if (rewrite && a.query) semOpt(&env_, a.query, sem_.Mob);
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    // Replaces the state of an earlier build(), so a reference returned by that call must not be
    // used after this point.
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    return *b_;
  }
  // The block's WHERE predicate.
  char* where() {
    // Null when the statement has no WHERE. A BOOL_EXPR wrapper is stepped over, so callers get a
    // node that the size and emit routines take as a root.
    char* w = linked(q_, semQUERY_rpWhere);
    if (w && word(w, 0) == semTAG_BOOL_EXPR) w = linked(w, semBOOL_EXPR_rpExpr);
    return w;
  }

  // ---- Source nodes, scattered over small blocks --------------------------
  XLONG* n(std::vector<XLONG> w) {
    // The node type passed here only serves the allocation: the copy below overwrites every word,
    // the tag included.
    XLONG* p = nb_->node(semPCON, static_cast<int64_t>(w.size()));
    memcpy(p, w.data(), 8 * w.size());
    return p;
  }
  XLONG* link(XLONG* from, XLONG w, const void* to) {
    // Returning the source node lets calls nest, so that a node with two links is built in one
    // expression.
    nb_->link(from, w, to);
    return from;
  }
  XLONG* pnot(const XLONG* e) { return link(n({semTAG_NOT, 0}), 1, e); }
  XLONG* exists(int64_t qsn) { return n({semTAG_OPT_PREDEXISTS, qsn}); }
  XLONG* pand(std::vector<const XLONG*> items) {
    // Two head words, tag and count, come before the links: three items make 5 words, which is why
    // the first operand of such an AND is expected at byte 40.
    std::vector<XLONG> w(items.size() + 2, 0);
    w[0] = semTAG_AND;
    w[1] = static_cast<XLONG>(items.size());
    XLONG* a = n(w);
    for (size_t i = 0; i < items.size(); ++i) link(a, 2 + static_cast<XLONG>(i), items[i]);
    return a;
  }
  XLONG* por(const XLONG* l, const XLONG* r) { return link(link(n({semTAG_OR, 0, 0}), 1, l), 2, r); }
  // An operand expression in one block: header, then its body.
  XLONG* hostExpr(int64_t var, int64_t type = integerT) {
    // Six header words and a six-word body. Word 3 is the result buffer's offset, 0 until the
    // emitter sets it, and word 5 is the body's length in bytes, from which operand() works out
    // how much to compare.
    return n({semTAG_PSM_EXPR, type, 48, 0, 48, 48, semTAG_HOSTVAR, type, var, 0, 0, 0});
  }
  XLONG* conExpr(int64_t v) {
    XLONG* e = n({semTAG_PSM_EXPR, integerT, 48, 0, 48, 40, semTAG_PCON, integerT, 0, 0, 0});
    // The constant's body starts at word 6, behind the header, so its value lies at that distance
    // plus the value's place in a constant node.
    memcpy(e + 6 + semPCON_value, &v, 8);
    return e;
  }
  XLONG* cmp(const XLONG* l, int64_t op, const XLONG* r) {
    // Words 1 and 2 link the operands and word 3 holds the operator.
    return link(link(n({semTAG_PREDEXPR, 0, 0, op, 0, 0}), 1, l), 2, r);
  }
  XLONG* in(const XLONG* l, int64_t quant) {
    // The right side is a bare four-word reference rather than an operand expression, so it has no
    // header and no result buffer.
    XLONG* ref = n({semTAG_OPT_SUBQUERYREF, 0, 0, integerT});
    return link(link(n({semTAG_PREDSUBQUERY, 0, 0, EQCOMP, quant, 0}), 1, l), 2, ref);
  }
  // A constant node of the type, its value image from the bytes.
  XLONG* con(int64_t type, const void* bytes = nullptr, size_t size = 0, bool isNull = false) {
    // The size in bytes is rounded up to whole words, since types such as a date or a five-byte
    // string do not end on a word boundary.
    XLONG* k = nb_->node(semPCON, (semPconSize(type) + 7) / 8);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull;
    // A null constant is passed without bytes, and its value is then left as the node builder made
    // it.
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  XLONG* integer(int64_t v) { return con(integerT, &v, 8); }
  XLONG* range(const XLONG* col, const XLONG* lo, const XLONG* hi, int64_t flags) {
    // Without a column expression word 1 stays a plain number, 3, and the indicator in word 6
    // stays 1.
    XLONG* r = n({semTAG_PREDRANGE, 3, 0, 0, 0, flags, 1});
    if (col) {
      // With an expression, word 1 becomes a link to it; the data type of -1 and the indicator of
      // 0 go with that form.
      link(r, semPREDRANGE_rpCol, col);
      r[semPREDRANGE_dataType] = -1;
      r[semPREDRANGE_indicator] = 0;
    }
    // An absent bound keeps a link of 0.
    if (lo) link(r, semPREDRANGE_rpLoValue, lo);
    if (hi) link(r, semPREDRANGE_rpHiValue, hi);
    return r;
  }

  // The copy without resolution, checked against the size.
  V copy(XLONG* src) {
    const int64_t size = psmGetPredExprSize(&env_, reinterpret_cast<char*>(src));
    // Four words more than the computed size, all preset to -7, so that a write past the end shows
    // and a byte the emitter skips does not pass for a zero.
    std::vector<XLONG> out(static_cast<size_t>(size / 8 + 4), -7);
    char* at = reinterpret_cast<char*>(out.data());
    // The emitter reports its length twice, as the return value and by advancing the pointer; both
    // must agree with the size computed beforehand. It also stores the result buffers' offsets in
    // the source's operand headers, so expected values are read from the source only after this
    // call.
    EXPECT_EQ(expEmitBoolExpr(&env_, nb_->mob(), &b_->st().Thread, reinterpret_cast<char*>(src), &at), size);
    EXPECT_EQ(at, reinterpret_cast<char*>(out.data()) + size);
    EXPECT_EQ(size % 8, 0);
    EXPECT_EQ(out[static_cast<size_t>(size / 8)], -7);  // nothing written behind
    // Drops the guard words, so that a test compares exactly the bytes of the copy.
    out.resize(static_cast<size_t>(size / 8));
    return out;
  }
  static V w(const XLONG* p, size_t k) { return V(p, p + k); }
  static V cat(std::initializer_list<V> parts) {
    V r;
    for (const V& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  }
  // A source operand expression as the copy holds it: word 3 its buffer.
  static V operand(const XLONG* e) { return w(e, static_cast<size_t>(6 + e[5] / 8)); }

  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  std::unique_ptr<NodeBuilder> nb_;
};

TEST_F(OptBool, ConnectivesAndComparisonsLayout) {
  build("select id from orders");
  XLONG *e1 = exists(4), *e2 = exists(5), *e3 = exists(6);
  // Links count from the start of the node that holds them: NOT is two words long, so its operand
  // is at 16.
  EXPECT_EQ(copy(pnot(e1)), (V{semTAG_NOT, 16, semTAG_OPT_PREDEXISTS, 4}));
  EXPECT_EQ(copy(e1), (V{semTAG_OPT_PREDEXISTS, 4}));
  EXPECT_EQ(copy(pand({e1})), (V{semTAG_AND, 1, 24, semTAG_OPT_PREDEXISTS, 4}));
  // Operand links strictly increasing, each the bytes written before it.
  EXPECT_EQ(copy(pand({e1, pnot(e2), e3})), (V{semTAG_AND, 3, 40, 56, 88, semTAG_OPT_PREDEXISTS, 4, semTAG_NOT, 16,
                                               semTAG_OPT_PREDEXISTS, 5, semTAG_OPT_PREDEXISTS, 6}));
  // The OR node takes 24 bytes and its left operand 32, a NOT and an EXISTS of 16 each, which puts
  // the right one at 24 + 32 = 56.
  EXPECT_EQ(copy(por(pnot(e1), e2)),
            (V{semTAG_OR, 24, 56, semTAG_NOT, 16, semTAG_OPT_PREDEXISTS, 4, semTAG_OPT_PREDEXISTS, 5}));

  // A comparison: both operand expressions behind the node, each with a
  // result buffer of its own (an integer's value slot, 16 bytes).
  XLONG *l = hostExpr(0), *r = conExpr(9);
  // Taken before the copy, because emitting the operands moves the next free offset on.
  const int64_t t0 = b_->st().Thread.lNextOffset;
  const V c = copy(cmp(l, GTCOMP, r));
  // The left operand gets its buffer first, so the right one's follows 16 bytes later.
  EXPECT_EQ(l[3], t0);
  EXPECT_EQ(r[3], t0 + 16);
  EXPECT_EQ(b_->threadMember(t0), std::make_pair(int64_t{0}, int64_t{16}));
  // operand() reads the sources after the copy, so the buffer offsets in their word 3 are the ones
  // just assigned.
  EXPECT_EQ(c, cat({{semTAG_PREDEXPR, 48, 144, GTCOMP, 0, 0}, operand(l), operand(r)}));
  // 48 bytes of node and 96 of left expression give the right link of 144; the right expression
  // adds a 48-byte header and a 40-byte constant, 232 in all.
  EXPECT_EQ(c.size() * 8, size_t{144 + 48 + 40});

  // A subquery comparison: the left expression, then the 32-byte reference.
  XLONG* s = in(hostExpr(1, smallintT), 1055);
  const V sc = copy(s);
  // The left expression was made inside the call that built the node, so it is fetched through the
  // node's link.
  const XLONG* sl = reinterpret_cast<XLONG*>(linked(s, 1));
  EXPECT_EQ(
      sc,
      cat({{semTAG_PREDSUBQUERY, 48, 144, EQCOMP, 1055, 0}, operand(sl), {semTAG_OPT_SUBQUERYREF, 0, 0, integerT}}));
  EXPECT_EQ(sc.size() * 8, size_t{128 + 48});
  EXPECT_GE(b_->threadMember(sl[3]).second, 10);  // a smallint's value slot
}

TEST_F(OptBool, RangeFlagsAndSingleValue) {
  build("select id from orders");
  // The node takes 56 bytes, each integer constant 40 and a column expression 96. Flags 0x44 with
  // two constants thus give links 56 and 96 and a size of 136; the column moves everything by 96,
  // to 152, 192 and 232. Flag 0x08 leaves out the low bound and 0x80 the high one, except that a
  // single value with 0x80 still has both links on its one constant.
  const struct {
    int64_t flags;
    bool single, column;
    V expectWords34;  // words 3 and 4 of the copy
    int64_t size;
  } cases[] = {
      {0x44, false, false, {56, 96}, 136}, {0x04, false, false, {56, 96}, 136}, {0x00, false, false, {56, 96}, 136},
      {0x08, false, false, {0, 56}, 96},   {0x48, false, false, {0, 56}, 96},   {0x80, false, false, {56, 0}, 96},
      {0x84, false, false, {56, 0}, 96},   {0x88, false, false, {0, 0}, 56},    {0x44, true, false, {56, 56}, 96},
      {0x08, true, false, {0, 56}, 96},    {0x80, true, false, {56, 56}, 96},
      {0x88, false, true, {0, 0}, 152},    {0x44, false, true, {152, 192}, 232}, {0x44, true, true, {152, 152}, 192},
  };
  for (const auto& k : cases) {
    XLONG* lo = integer(3);
    // Using the same node for both bounds is what makes a range a single value; two equal
    // constants in separate nodes would be stored twice.
    XLONG* hi = k.single ? lo : integer(8);
    XLONG* col = k.column ? hostExpr(0) : nullptr;
    XLONG* src = range(col, lo, hi, k.flags);
    const V c = copy(src);
    SCOPED_TRACE(k.flags);
    ASSERT_EQ(static_cast<int64_t>(c.size()) * 8, k.size);
    EXPECT_EQ(w(c.data(), 3), (V{semTAG_PREDRANGE, k.column ? 56 : 3, k.column ? -1 : 0}));
    EXPECT_EQ(V(c.begin() + 3, c.begin() + 5), k.expectWords34);
    EXPECT_EQ(V(c.begin() + 5, c.begin() + 7), (V{k.flags, k.column ? 0 : 1}));
    if (k.column) {
      EXPECT_EQ(V(c.begin() + 7, c.begin() + 19), operand(col));
    }
    // An integer constant is five words long, so that many are compared at each bound's link.
    const auto at = [&](int64_t off) { return V(c.begin() + off / 8, c.begin() + off / 8 + 5); };
    // A link of 0 means that the copy has no such bound, and there is nothing to compare.
    if (k.expectWords34[0]) {
      EXPECT_EQ(at(k.expectWords34[0]), w(lo, 5));
    }
    if (k.expectWords34[1]) {
      EXPECT_EQ(at(k.expectWords34[1]), w(hi, 5));
    }
  }
}

TEST_F(OptBool, ConstantBoundsOfEveryTypeTakeWholeWords) {
  build("select id from orders");
  const int16_t day[3] = {2024, 2, 29};
  const char clock[3] = {23, 59, 58};
  const char text[] = "abcde";
  const struct {
    int64_t type;
    const void* bytes;
    size_t size;
    bool isNull;
    int64_t image;  // 24 + value size
  } cases[] = {
      {integerT, "\x07\0\0\0\0\0\0\0", 8, false, 40}, {smallintT, "\x07\0", 2, false, 34},
      {floatT, "\0\0\x80\x3f", 4, false, 36},          {double_floatT, "\0\0\0\0\0\0\xf0\x3f", 8, false, 40},
      {semMakeDecimal(10, 2), "\x12\x34", 2, false, 60}, {dateT, day, 6, false, 38},
      {timeT, clock, 3, false, 35},                    {timestampT, day, 6, false, 44},
      {characterT | 5, text, 5, false, 38},            {varcharT | 5, "\x05\0\0\0abcde", 9, false, 42},
      {integerT, nullptr, 0, true, 40},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    // Checks the table's own figure against the slot size: a smallint's 34 is 24 plus a slot of
    // 10.
    EXPECT_EQ(24 + qepValueSlotSize(k.type), k.image);
    XLONG* lo = con(k.type, k.bytes, k.size, k.isNull);
    // The one constant serves as both bounds, so a single image follows the 56-byte node.
    const V c = copy(range(nullptr, lo, lo, 0x44));
    // A five-character string has an image of 38 bytes and takes 40 in the copy, which comes to 96
    // with the node.
    const int64_t padded = (k.image + 7) / 8 * 8;
    ASSERT_EQ(static_cast<int64_t>(c.size()) * 8, 56 + padded);
    const auto* got = reinterpret_cast<const char*>(c.data()) + 56;
    EXPECT_EQ(0, memcmp(got, lo, static_cast<size_t>(k.image)));
    // The output was preset to -7, so zeros between the image and the word boundary show that the
    // emitter wrote the padding itself.
    EXPECT_EQ(std::string(got + k.image, got + padded), std::string(static_cast<size_t>(padded - k.image), '\0'));
    // The constant begins at word 7 of the copy, right behind the range node.
    EXPECT_EQ(c[semPCON_isnull + 7], k.isNull ? 1 : 0);
  }
}

// Every node the walk reaches, as (offset from base, tag), the copy's
// nodes checked to lie inside it.
struct Walked {
  const char* base;
  // Zero turns the bounds check off. It is used for the source, whose nodes need not lie in one
  // stretch behind the root.
  int64_t size;
  std::vector<std::pair<int64_t, int64_t>> nodes;
  bool outside = false;
};
semWalkDir_t collect(char* node, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
  auto* wk = static_cast<Walked*>(info);
  // Offsets instead of addresses let the nodes of source and copy be looked up later, each from
  // its own base.
  const int64_t off = node - wk->base;
  if (wk->size && (off < 0 || off >= wk->size)) wk->outside = true;
  int64_t tag;
  memcpy(&tag, node, 8);
  wk->nodes.emplace_back(off, tag);
  return semContinue;
}

TEST_F(OptBool, PredicatesFromSqlResolveAndWalkLikeTheirSources) {
  const char* corpus[] = {
      "select id from orders where id = 1 and amount > 2.5",
      "select id from orders where not (id = 1 or customer = 'x')",
      "select id from orders where id between 1 and 5 or not (id < 3 and amount <= 7)",
      "select id from orders where id = ? and (amount < ? or customer <> ?)",
      "select id from orders where id > any (select id from customers) and id <> 3",
      "select id from orders where id in (select id from customers where region = 'EU')",
      "select id from orders where exists (select id from customers) or not exists (select id from customers)",
      "select id from hr.orders where id between 2 and 4 and clerk <> 'x' and id > 1",
      "select id from orders where id = 4 and id = 4 and amount is null",
      "select id from orders where (id >= 2 and id < 9) or id > 20 or (amount <= 3 and amount > 1)",
      "select id from orders where amount < 0 or amount >= 100 or id <= 0",
  };
  // Gathered over all statements and checked after the loop, so the corpus as a whole has to
  // produce each kind of node and range.
  std::set<int64_t> tags, flags;
  for (const char* sql : corpus) {
    SCOPED_TRACE(sql);
    // The rewrite is needed here, since it merges comparisons into the ranges that the flag check
    // at the end expects.
    PlanBuild& b = build(sql, true);
    char* root = where();
    ASSERT_NE(root, nullptr);
    Walked source{root, 0, {}};
    semWalkTree(&env_, root, semANYTHING, collect, &source, semPreOrder, semRelativePtr, sem_.Mob);
    const int64_t size = psmGetPredExprSize(&env_, root);
    const int64_t before = b.st().Thread.lNextOffset;
    const int64_t off = EmitExprTree(&env_, &b.st(), root);
    // The member just emitted is the last of the data segment.
    const optSegMem_t* m = b.st().Data.pstTail;
    EXPECT_EQ(m->lDataLength, size);
    Walked copied{m->aData, size, {}};
    semWalkTree(&env_, const_cast<char*>(m->aData), semANYTHING, collect, &copied, semPreOrder, semRelativePtr,
                sem_.Mob);
    EXPECT_FALSE(copied.outside);
    // Fatal, because the loop below pairs the nodes of both walks by index.
    ASSERT_EQ(copied.nodes.size(), source.nodes.size());
    for (size_t i = 0; i < source.nodes.size(); ++i) {
      EXPECT_EQ(copied.nodes[i].second, source.nodes[i].second) << i;
      tags.insert(source.nodes[i].second);
      if (source.nodes[i].second != semTAG_HOSTVAR) continue;
      // The source still holds the variable's number after emission; only the copy carries the
      // slot. The symbol table has three words per variable with the slot in the third, so
      // variable 1 is looked up at word 5.
      const int64_t var = word(root + source.nodes[i].first, semHOSTVAR_sequence);
      EXPECT_EQ(word(m->aData + copied.nodes[i].first, semHOSTVAR_sequence),
                word(b.st().astVarSymTab, 3 * var + 2));
    }
    // Every operand expression has a result buffer of its own; host
    // variables read their slots, columns -1.
    std::set<int64_t> buffers, seen;
    for (const auto& [at, tag] : copied.nodes) {
      // Without this a second visit would insert the same buffer again and look like two operands
      // sharing one.
      if (!seen.insert(at).second) continue;  // a node visited as each type of its chain
      const XLONG* x = reinterpret_cast<const XLONG*>(m->aData + at);
      if (tag == semTAG_PCOL) {
        EXPECT_EQ(x[1], -1);
      }
      if (tag == semTAG_PREDEXPR || tag == semTAG_PREDSUBQUERY) {
        const XLONG* left = reinterpret_cast<const XLONG*>(linked(x, 1));
        // A buffer below the earlier next free offset would overlap something already placed in
        // the thread area.
        EXPECT_GE(left[3], before);
        EXPECT_TRUE(buffers.insert(left[3]).second);
        if (tag == semTAG_PREDEXPR) {
          const XLONG* right = reinterpret_cast<const XLONG*>(linked(x, 2));
          EXPECT_TRUE(buffers.insert(right[3]).second);
        }
      }
      if (tag == semTAG_PREDRANGE) {
        // These ranges are on plain columns, so word 1 is a resolved column and not a link to an
        // expression.
        EXPECT_EQ(x[1], -1);
        // Equal links mark a single value in the lowest bit: 0x44 with one shared constant is
        // recorded as 0x45.
        flags.insert(x[semPREDRANGE_flags] | (x[3] == x[4] ? 1 : 0));
      }
    }
    EXPECT_GE(off, 0);
  }
  // Analysis turns a quantified subquery comparison into EXISTS: the
  // subquery comparison is built by hand above.
  for (int64_t t :
       {semTAG_AND, semTAG_OR, semTAG_NOT, semTAG_PREDEXPR, semTAG_PREDRANGE, semTAG_OPT_PREDEXISTS, semTAG_HOSTVAR})
    EXPECT_TRUE(tags.count(t)) << t;
  // Ranges with both bounds, a single value (1 marks it), only a low or
  // only a high bound.
  for (int64_t f : {0x44, 0x45, 0x04, 0x40, 0x80, 0x84, 0x08, 0x48}) EXPECT_TRUE(flags.count(f)) << f;
}

TEST_F(OptBool, HostVariableGetsItsSlot) {
  PlanBuild& b = build("select id from orders");
  // Three words per variable, the slot last: variable 0 reads at 64 and variable 1 at 80.
  int64_t vars[6] = {integerT, 0, 64, integerT, 0, 80};
  // The table is a local array, so it has to live until the emission below is done.
  b.st().astVarSymTab = reinterpret_cast<char*>(vars);
  XLONG* p = pand({cmp(hostExpr(1), EQCOMP, hostExpr(0)), range(hostExpr(1), integer(1), integer(2), 0x44)});
  const int64_t off = EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(p));
  // A host variable's slot is word 2 of its body, behind the six-word header. The left operand at
  // word 10 therefore has it at 10 + 6 + 2 = 18, the right one at 30 and the range's column at 49.
  const V c = b.member(b.st().Data, off);
  // AND (32 bytes), comparison at word 4, its left header at 10, right at
  // 22; the range at 34 with its column expression at 41.
  EXPECT_EQ((V{c[18], c[30], c[49], c[35]}), (V{80, 64, 80, 56}));
}

TEST_F(OptBool, UnknownTagWritesTheTraceAndEndsTheProcess) {
  build("select id from orders");
  // The unknown node sits under a NOT, so the size routine has to descend to reach it.
  XLONG* bad = pnot(n({4711, 0}));
  // The statement runs in a child process and the pattern is matched against that child's standard
  // error, so standard output is pointed there as well.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        psmGetPredExprSize(&env_, reinterpret_cast<char*>(bad));
      },
      "psmGetPredExprSize: --Don't know how to get size of Boolean expr 4711");
}

// ---- Round trip: the copy evaluated against a model ------------------------------

// A predicate over three integer host variables and integer constants.
struct Model {
  int kind = 0;  // 0 comparison, 1 range, 2 AND, 3 OR, 4 NOT
  // Constants are stored as negative numbers to keep them apart from variable indexes: 0 becomes
  // -1 and 4 becomes -5. This works only for constants that are not negative.
  int64_t op = 0, left = 0, right = 0;  // comparison: variable, variable or -1 - constant
  // In the flags, 0x8 drops the low bound and 0x4 includes it; 0x80 drops the high bound and 0x40
  // includes it. lo is a constant, while hi is a variable's index when hiVar is set.
  int64_t flags = 0, lo = 0, hi = 0;
  bool single = false, hiVar = false;
  std::vector<Model> items;
};

// 1 true, 0 false, 2 unknown.
int truth(const Model& m, const std::optional<int64_t>* v) {
  auto value = [&](int64_t ref) -> std::optional<int64_t> { return ref >= 0 ? v[ref] : -1 - ref; };
  auto compare = [](std::optional<int64_t> a, int64_t op, std::optional<int64_t> b) {
    // A comparison with a null on either side is unknown, whatever the operator.
    if (!a || !b) return 2;
    switch (op) {
      case EQCOMP: return *a == *b ? 1 : 0;
      case NECOMP: return *a != *b ? 1 : 0;
      case GTCOMP: return *a > *b ? 1 : 0;
      case LTCOMP: return *a < *b ? 1 : 0;
      case GECOMP: return *a >= *b ? 1 : 0;
      default: return *a <= *b ? 1 : 0;
    }
  };
  // False wins over unknown: false and unknown give 0, true and unknown give 2.
  auto land = [](int a, int b) { return a == 0 || b == 0 ? 0 : a == 2 || b == 2 ? 2 : 1; };
  switch (m.kind) {
    case 0:
      return compare(value(m.left), m.op, value(m.right));
    case 1: {
      // Starting from true lets a missing bound drop out. With flags 0x88 both are missing and the
      // range holds even for a null variable.
      int r = 1;
      if (!(m.flags & 0x8)) {
        // A single value with its low bound present is an equality test, and the other flags no
        // longer count: with flags 0x80 and the value 3, a 4 is false although there is no upper
        // limit.
        if (m.single) return compare(v[m.left], EQCOMP, m.lo);
        r = compare(v[m.left], (m.flags & 0x4) ? GECOMP : GTCOMP, m.lo);
      }
      if (!(m.flags & 0x80))
        r = land(r, compare(v[m.left], (m.flags & 0x40) ? LECOMP : LTCOMP, m.hiVar ? v[m.hi] : m.hi));
      return r;
    }
    case 2: {
      int r = 1;
      for (const Model& i : m.items) r = land(r, truth(i, v));
      return r;
    }
    case 3: {
      const int a = truth(m.items[0], v), b = truth(m.items[1], v);
      // True wins here, and unknown is left only when neither side is true.
      return a == 1 || b == 1 ? 1 : a == 2 || b == 2 ? 2 : 0;
    }
    default: {
      const int a = truth(m.items[0], v);
      // The negation of unknown stays unknown; 1 - a swaps the other two.
      return a == 2 ? 2 : 1 - a;
    }
  }
}

class OptBoolTrip : public OptBool {
 protected:
  Model random(std::mt19937& g, int depth) {
    // At depth 0 only comparisons and ranges can be drawn, which ends the recursion.
    std::uniform_int_distribution<int> pick(0, depth > 0 ? 4 : 1), var(0, 2), small(0, 4);
    const int64_t ops[] = {EQCOMP, NECOMP, GTCOMP, LTCOMP, GECOMP, LECOMP};
    Model m;
    m.kind = pick(g);
    if (m.kind == 0) {
      m.op = ops[small(g) % 6];
      m.left = var(g);
      m.right = small(g) < 2 ? var(g) : -1 - small(g);
    } else if (m.kind == 1) {
      const int64_t flagSets[] = {0, 0x4, 0x40, 0x44, 0x8, 0x48, 0x80, 0x84, 0x88};
      m.flags = flagSets[g() % 9];
      m.left = var(g);
      m.lo = small(g);
      m.single = small(g) == 0;
      m.hiVar = !m.single && small(g) < 2;
      // A constant high bound is never below the low one. A variable one may be, or may be null,
      // so empty and unknown ranges occur too.
      m.hi = m.single ? m.lo : m.hiVar ? var(g) : m.lo + small(g);
    } else {
      // An AND gets one to three items, an OR exactly two and a NOT one, as source() and truth()
      // index them.
      const int n = m.kind == 2 ? 1 + small(g) % 3 : m.kind == 3 ? 2 : 1;
      for (int i = 0; i < n; ++i) m.items.push_back(random(g, depth - 1));
    }
    return m;
  }
  XLONG* source(const Model& m) {
    switch (m.kind) {
      case 0:
        return cmp(hostExpr(m.left), m.op, m.right >= 0 ? hostExpr(m.right) : conExpr(-1 - m.right));
      case 1: {
        XLONG* lo = integer(m.lo);
        // The low constant's node is reused for a single value, since the emitter tells such a
        // range by its shared node.
        XLONG* hi = m.single ? lo : m.hiVar ? hostExpr(m.hi) : integer(m.hi);
        return range(hostExpr(m.left), lo, hi, m.flags);
      }
      case 2: {
        std::vector<const XLONG*> items;
        for (const Model& i : m.items) items.push_back(source(i));
        return pand(items);
      }
      case 3:
        return por(source(m.items[0]), source(m.items[1]));
      default:
        return pnot(source(m.items[0]));
    }
  }
};

TEST_F(OptBoolTrip, CopyEvaluatesAsTheModel) {
  PlanBuild& b = build("select id from orders");
  // Reserves three 16-byte slots, a null word and a value word for each variable, ahead of the
  // result buffers that the emissions add.
  const int64_t slots = psmEmitBuffer(&env_, b.st().mobMemSrc, &b.st().Thread, 48);
  int64_t vars[9] = {integerT, 0, slots, integerT, 0, slots + 16, integerT, 0, slots + 32};
  b.st().astVarSymTab = reinterpret_cast<char*>(vars);
  // The fixed seed gives the same trees and values on each run, so a failing tree and round can be
  // reproduced.
  std::mt19937 g(20270102);
  const std::optional<int64_t> pool[] = {std::nullopt, 0, 1, 2, 3, 4, 7};
  std::set<int> seen;
  for (int tree = 0; tree < 60; ++tree) {
    const Model m = random(g, 3);
    // Sized on a tree of its own and again on a second one built from the same model: the size
    // must not depend on where the nodes happen to lie.
    const int64_t size = psmGetPredExprSize(&env_, reinterpret_cast<char*>(source(m)));
    XLONG* src = source(m);
    ASSERT_EQ(psmGetPredExprSize(&env_, reinterpret_cast<char*>(src)), size);
    EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(src));
    const char* copy = b.st().Data.pstTail->aData;
    ASSERT_EQ(b.st().Data.pstTail->lDataLength, size);
    // Allocated after the emission, which has just extended the thread area by this tree's result
    // buffers.
    std::vector<XLONG> thread(static_cast<size_t>(b.st().Thread.lNextOffset / 8 + 8), 0);
    for (int round = 0; round < 8; ++round) {
      std::optional<int64_t> v[3];
      for (auto& x : v) x = pool[g() % 7];
      for (int i = 0; i < 3; ++i) {
        // A nonzero first word marks the variable as null; the value word is then set to 0.
        thread[static_cast<size_t>(slots / 8 + 2 * i)] = v[i] ? 0 : 1;
        thread[static_cast<size_t>(slots / 8 + 2 * i + 1)] = v[i].value_or(0);
      }
      int64_t got = expProcessBoolean(&env_, copy, thread.data());
      // A result of 3 counts as false in the comparison with the model.
      if (got == 3) got = 0;
      ASSERT_EQ(got, truth(m, v)) << "tree " << tree << " round " << round;
      seen.insert(static_cast<int>(got));
    }
  }
  // Guards against a run that proves little: true, false and unknown must each have come up.
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
}

}  // namespace
