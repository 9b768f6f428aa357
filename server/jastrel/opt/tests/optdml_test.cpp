// The data-change roots (insert, delete, update) over statements analysed
// and compacted against the analysis tests' catalog, with constraint and
// trigger sets registered in the dictionary double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

// Table T: A (NOT NULL), B, C, K, J integers, P a BLOB, Q a variable BLOB;
// table U: X, Y integers.
constexpr int64_t kT = 40, kU = 41;
constexpr int64_t kAidT = 4000, kAidU = 4100;
constexpr int64_t kDomT = 700;

class OptDml : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
    ddFakeAddTable(&env_, "SALES", "T", 'B', kT, 0);
    const struct {
      const char* name;
      int64_t type, flags;
    } cols[] = {{"A", integerT, 0x2}, {"B", integerT, 0x3}, {"C", integerT, 0x3},  {"K", integerT, 0x3},
                {"J", integerT, 0x3}, {"P", binaryT, 0x3},  {"Q", varbinaryT, 0x3}};
    int64_t i = 0;
    for (const auto& c : cols) {
      ddFakeAddTypedColumn(&env_, kT, 0, c.name, c.type, kDomT + i, kAidT + i, c.flags);
      fakeSetRelInfo(static_cast<EID>(kAidT + i), 308, kDomT + i);
      i++;
    }
    ddFakeAddTable(&env_, "SALES", "U", 'B', kU, 0);
    ddFakeAddTypedColumn(&env_, kU, 0, "X", integerT, 800, kAidU, 0x3);
    ddFakeAddTypedColumn(&env_, kU, 0, "Y", integerT, 801, kAidU + 1, 0x3);
  }
  void TearDown() override {
    b_.reset();
    if (deps_) mobFree(&env_, deps_, false);
    if (mob_) mobFree(&env_, mob_, false);
    QueryCatalog::TearDown();
  }
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    deps_ = mobInstantiate(&env_, 1024, 1024, x_CallHeap);
    b_->st().mobDepends = deps_;
    return *b_;
  }
  // The optimizer's plan of the statement: its data-change node over the
  // plan of its query part.
  QEP_t* optimized() {
    char* result = nullptr;
    return optOptimizeKind(&env_, &b_->st(), q_, &result);
  }
  // Emits the plan with root; the root's words (the header's end).
  V emit(QEP_t* root) {
    EmitQep(&env_, &b_->st(), root, q_);
    return code(b_->st().lHdrSize);
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  V data(int64_t off) { return b_->member(b_->st().Data, off); }
  // The recorded dependencies: kind and first id word.
  std::vector<std::pair<char, int64_t>> deps() {
    std::vector<std::pair<char, int64_t>> out;
    const int64_t bytes = mobVirtualSize(deps_);
    const int64_t n = bytes / static_cast<int64_t>(sizeof(depElement));
    std::vector<depElement> all(static_cast<size_t>(n) + 1);
    if (n > 0) mobCopy(&env_, deps_, all.data());
    for (int64_t i = 0; i < n; i++) out.emplace_back(all[static_cast<size_t>(i)].cType, all[static_cast<size_t>(i)].Id[0]);
    EXPECT_EQ(b_->st().sDepCount, n);
    return out;
  }
  // The plan as the executors map it: header room, the code and data
  // segments, its root mapped (mob_ holds the records).
  qepNode* mapped() {
    const V codeWords = b_->words(b_->st().Code), dataWords = b_->words(b_->st().Data);
    blob_.assign(static_cast<size_t>(b_->st().lHdrSize), '\0');
    blob_.append(reinterpret_cast<const char*>(codeWords.data()), codeWords.size() * 8);
    blob_.append(reinterpret_cast<const char*>(dataWords.data()), dataWords.size() * 8);
    blob_.append(16, '\0');
    if (!mob_) mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    qepHdr hdr{};
    hdr.lDataSegment = b_->st().Code.lNextOffset;
    hdr.Mob = mob_;
    return qepMapTree(&env_, blob_.data() + b_->st().lHdrSize, blob_.data(), &hdr);
  }
  std::string blob_;
  MOB mob_ = nullptr;
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  MOB deps_ = nullptr;
};

// Words of node members.
constexpr size_t kInsCols = 4;   // insert: first column entry
constexpr size_t kUpdCols = 10;  // update: first column entry
constexpr size_t kEntry = 9;

V entry(const V& node, size_t first, size_t i) {
  return V(node.begin() + static_cast<std::ptrdiff_t>(first + kEntry * i),
           node.begin() + static_cast<std::ptrdiff_t>(first + kEntry * (i + 1)));
}
V tail(const V& node, size_t from, size_t n) {
  return V(node.begin() + static_cast<std::ptrdiff_t>(from), node.begin() + static_cast<std::ptrdiff_t>(from + n));
}
using Deps = std::vector<std::pair<char, int64_t>>;

// VALUES: a constant, a variable and an expression, the defaults of the
// other columns; no source, no constraints, no triggers.
TEST_F(OptDml, InsertValues) {
  PlanBuild& b = build("insert into t (a, b, c) values (100000, :h, :h + 3)");
  const V w = emit(optimized());
  ASSERT_EQ(w.size() * 8, 136u + 7 * 72);
  EXPECT_EQ(tail(w, 0, 4), (V{QEP_OP_INSERT, w[1], 7, w[3]}));
  EXPECT_EQ(b.threadMember(w[3]), std::make_pair(int64_t{10}, int64_t{24 * 7 + 120}));
  const auto* vars = reinterpret_cast<const int64_t*>(b.st().astVarSymTab);
  struct Col {
    int64_t flags;
    int64_t offsetKind;  // 1 a variable's slot, 5 a constant, 9 an expression tree
    int64_t size;        // of the constant's copy
  };
  const Col cols[] = {{0x3, 5, 16}, {0x5, 1, 0}, {0x9, 9, 0}, {0x1, 5, 16},
                      {0x1, 5, 16}, {0x1, 5, 24}, {0x1, 5, 12}};
  for (size_t i = 0; i < 7; i++) {
    const V e = entry(w, kInsCols, i);
    const int64_t type = i == 5 ? binaryT : i == 6 ? varbinaryT : integerT;
    EXPECT_EQ(e[0], cols[i].flags) << i;
    EXPECT_EQ(e[1], kDomT + static_cast<int64_t>(i)) << i;
    EXPECT_EQ(e[2], type) << i;
    EXPECT_EQ(e[3], kAidT + static_cast<int64_t>(i)) << i;
    EXPECT_EQ(tail(e, 6, 3), V(3, 0)) << i;  // no source column
    if (cols[i].offsetKind == 1) {
      EXPECT_EQ(e[4], vars[2]) << i;
    }
    if (cols[i].offsetKind == 5) {
      // A NULL BLOB keeps the plain slot of its type.
      const V c = data(e[4]);
      EXPECT_EQ(static_cast<int64_t>(c.size() * 8), (cols[i].size + 7) / 8 * 8) << i;
      if (i >= 3) {
        EXPECT_EQ(c[0], 1) << i;  // NULL
      }
    }
    if (cols[i].offsetKind == 9) {
      EXPECT_EQ(data(e[4])[0], semTAG_PSM_EXPR) << i;
    }
  }
  EXPECT_EQ(data(entry(w, kInsCols, 0)[4])[1], 100000);
  // lTempOff, four zero constraint counts, four zero trigger counts, the
  // table, location, flags and no source.
  EXPECT_EQ(tail(w, kInsCols + 63, 13), (V{0, 0, 0, 0, 0, 0, 0, 0, 0, kT, 0, 0, 0}));
  EXPECT_EQ(deps(), (Deps{{'T', kT}}));
}

// INSERT ... SELECT: the insert node first, its source after it; each entry
// names where the source block leaves the column.
TEST_F(OptDml, InsertSelect) {
  PlanBuild& b = build("insert into t (a, b) select x, y from u");
  const V w = emit(optimized());
  ASSERT_EQ(w.size() * 8, 136u + 7 * 72);
  const V qry = code(w.back());
  ASSERT_EQ(qry[0], QEP_OP_QRY);
  EXPECT_GT(w.back(), b.st().lHdrSize);
  constexpr size_t kQryCols = 8;
  for (size_t i = 0; i < 7; i++) {
    const V e = entry(w, kInsCols, i);
    const V q = entry(qry, kQryCols, i);
    EXPECT_EQ(e[0], (i < 2 ? 0x10 : 0x1) | (i == 0 ? 0x2 : 0)) << i;
    EXPECT_EQ(e[4], 0) << i;
    // The source block's attribute (a constant's: its result word) and
    // selection of the column.
    EXPECT_EQ(V({e[6], e[7], e[8]}), V({i < 2 ? q[3] : q[7], q[4], 0})) << i;
  }
  // Both tables: the target by the insert, the source by the plan.
  Deps d = deps();
  std::sort(d.begin(), d.end());
  EXPECT_EQ(d, (Deps{{'T', kT}, {'T', kU}}));
}

TEST_F(OptDml, InsertSelectOfConstantExpressions) {
  // A constant expression of the select list is a single-valued column the
  // projection evaluates at fetch (0x1 | 0x8) into its thread buffer and
  // assigns to the rows in its constant attribute, which the insert reads; a
  // folded constant (2 + 3) stays a constant of the data segment (0x1).
  const struct {
    const char* sql;
    size_t at;  // the constant's position
    int64_t flags;
  } cases[] = {{"insert into t (a, b) select x, 7 from u", 1, 0x1 | 0x8}, {"insert into t (b, a) select 2 + 3, y from u", 0, 0x1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    PlanBuild& b = build(c.sql);
    const V w = emit(b.node(INSERT_NODE, b.insertInfo(), {b.scan(0)}));
    const V qry = code(w.back());
    ASSERT_EQ(qry[0], QEP_OP_QRY);
    constexpr size_t kQryCols = 8;
    const V q = entry(qry, kQryCols, c.at);
    EXPECT_EQ(q[0], c.flags);
    if (c.flags & 0x8) {
      EXPECT_GE(b.threadMember(q[5]).second, qepValueSlotSize(q[1]) + 2) << "the value's thread buffer";
    } else {
      EXPECT_EQ(data(q[5]), (V{0, 5})) << "the folded value in the data segment";
    }
    EXPECT_NE(q[7], 0) << "the constant attribute's word";
    const V e = entry(w, kInsCols, c.at);
    EXPECT_EQ(e[0] & 0x1, 0x1);
    EXPECT_EQ(e[6], q[7]);
  }
}

TEST_F(OptDml, InsertFromUnion) {
  build("insert into t (a, b) select x, y from u union all select y, x from u");
  char* u = linked(q_, semQUERY_rpUnionExpr);
  ASSERT_NE(u, nullptr);
  const V w = emit(optimized());
  EXPECT_EQ(code(w.back())[0], QEP_OP_UNION);
  EXPECT_EQ(entry(w, kInsCols, 0)[0], 0xA);  // the union's computed column
}

// A union under an INSERT keeps the target column's domain for its result
// column unless some member's value there has another type: numbers of all
// types may share one domain, so the union converts (rounds) into the
// result only over the temporary domain of the result's type.
TEST_F(OptDml, InsertFromUnionOfOtherTypesConvertsIntoTheTarget) {
  ddFakeAddTable(&env_, "SALES", "D", 'B', 42, 0);
  ddFakeAddTypedColumn(&env_, 42, 0, "Z", decimalT | (10 << 8) | 2, 900, 4200, 0x3);
  ddFakeAddTypedColumn(&env_, 42, 0, "W", integerT, 901, 4201, 0x3);
  const int64_t temp = static_cast<int64_t>(utlGetDomainId(&env_, integerT));
  const struct {
    const char* sql;
    int64_t dom[2];  // the union's result columns' domains
  } cases[] = {
      {"insert into t (a, b) select x, y from u union all select y, x from u", {kDomT, kDomT + 1}},
      {"insert into t (a, b) select x, y from u union all select z, w from d", {temp, kDomT + 1}},
      {"insert into t (a, b) select z, w from d union select x, y from u", {temp, kDomT + 1}},
      {"insert into t (a, b) select w, z from d union all select x, y from u union all select y, x from u", {kDomT, temp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    build(c.sql);
    // The target columns' domains, as the real dictionary gives them.
    char* item = linked(linked(q_, semQUERY_rpUnionExpr), semUNION_rpProj);
    for (int64_t j = 0; j < 2 && item; j++, item = linked(item, semPROJNODE_next)) opt::words(item)[semPROJNODE_domain] = kDomT + j;
    const V w = emit(optimized());
    const V un = code(w.back());
    ASSERT_EQ(un[0], QEP_OP_UNION);
    const int64_t subs = un[2], cols = un[3];
    ASSERT_GE(cols, 2);
    const int64_t result = 5 + subs * (1 + 4 * cols);  // the result columns' entries
    for (int64_t j = 0; j < 2; j++) EXPECT_EQ(un[static_cast<size_t>(result + 4 * j + 1)], c.dom[j]) << j;
  }
}

// A BLOB constant keeps its bytes behind its slot, whatever later becomes of
// the statement; a NULL one only its slot. The value node is made by hand
// over an analysed statement's: analysis gives literals of other types a
// conversion.
TEST_F(OptDml, BlobConstants) {
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b";
  const struct {
    const char* sql;
    optNodeType kind;
    int64_t type;
    int64_t slot;
    bool isNull;
  } cases[] = {{"insert into t (p) values (null)", INSERT_NODE, binaryT, 24, false},
               {"insert into t (q) values (null)", INSERT_NODE, varbinaryT, 12, false},
               {"insert into t (p) values (null)", INSERT_NODE, binaryT, 24, true},
               {"update t set p = null", UPDATE_NODE, binaryT, 24, false},
               {"update t set q = null", UPDATE_NODE, varbinaryT, 12, false}};
  for (const auto& c : cases) {
    build(c.sql);
    // The value list: the BLOB column's value (the first SET, or the
    // target's column in the insert's list).
    char* value = linked(q_, semQUERY_rpProj);
    char* into = linked(q_, semQUERY_rpInto);
    size_t pos = 0;
    while (word(into, semINTO_aid) != (c.type == binaryT ? kAidT + 5 : kAidT + 6)) {
      value = linked(value, semPROJNODE_next);
      into = linked(into, semINTO_next);
      pos++;
    }
    ASSERT_EQ(word(value, semPROJNODE_tag), semTAG_PROJCON) << c.sql;
    ASSERT_EQ(word(value, semPROJNODE_type), c.type) << c.sql;
    // The constant: indicator, length (64 bits, or 32 for the variable
    // type), the rest of the slot, then the bytes.
    auto* con = static_cast<char*>(mobAlloc(&env_, sem_.Mob, 128));
    memset(con, 0, 128);
    opt::words(con)[semPCON_tag] = semTAG_PCON;
    opt::words(con)[semPCON_type] = c.type;
    char* image = con + 16;
    opt::words(image)[0] = c.isNull ? 1 : 0;
    const auto n = static_cast<int64_t>(bytes.size());
    if (c.type == varbinaryT) {
      const auto n32 = static_cast<int32_t>(n);
      memcpy(image + 8, &n32, 4);
    } else {
      memcpy(image + 8, &n, 8);
    }
    memcpy(image + c.slot, bytes.data(), bytes.size());
    opt::words(value)[semPROJNODE_rpArg] = con - value;
    const V w = emit(optimized());
    const V e = entry(w, c.kind == INSERT_NODE ? kInsCols : kUpdCols, pos);
    memset(con, 0x55, 128);  // the statement's memory is the caller's again
    const V d = data(e[4]);
    const int64_t size = c.isNull ? c.slot : c.slot + n;
    ASSERT_EQ(static_cast<int64_t>(d.size() * 8), (size + 7) / 8 * 8) << c.sql;
    const auto* got = reinterpret_cast<const char*>(d.data());
    EXPECT_EQ(d[0], c.isNull ? 1 : 0) << c.sql;
    if (!c.isNull) {
      EXPECT_EQ(std::string(got + c.slot, bytes.size()), bytes) << c.sql;
    }
  }
}

// Constraint ids of table T's sets.
constexpr int64_t kFkSelf = 501, kFkPair = 502, kKey = 511, kRefOther = 503;

// T's foreign keys (one on itself, one of two columns), its key on A that
// both the self-reference and another table's key reference, two checks,
// one unique key on A; an insert trigger of no parameters before each row,
// one of two after the statement.
void registerTSets(envblock* env) {
  ddFakeAddChildConstraints(env, kT, 0, {{kFkSelf, 601, ddCONS_SELF_REF, {1}}, {kFkPair, 602, 0, {2, 3}}});
  ddFakeAddParentConstraints(
      env, kT, 0,
      {{kKey, {1},
        {{kFkSelf, ddCONS_SELF_REF | ddCONS_DEL_CASCADE | ddCONS_UPD_CASCADE, 701, 702, 703},
         {kRefOther, ddCONS_DEL_RESTRICT | ddCONS_UPD_RESTRICT, 704, 705, 706}}}});
  ddFakeAddCheckConstraints(env, kT, 0, {{521, 621}, {522, 622}});
  ddFakeAddUniqConstraints(env, kT, 0, {{531, 631, {1}}});
  const std::vector<ddFakeTrigger> ins[4] = {{}, {{901, 0}}, {}, {{902, 2}}};
  ddFakeAddTriggers(env, kT, 0, ddTRIG_INS, ins);
}

TEST_F(OptDml, InsertConstraintsAndTriggers) {
  registerTSets(&env_);
  build("insert into t (a) values (100000)");
  const int64_t pinsBefore = ddFakePins();
  QEP_t* plan = optimized();
  auto* info = static_cast<InsertInfo_t*>(plan->Data);
  EXPECT_EQ(ddFakePins(), pinsBefore + 5);
  const V w = emit(plan);
  const size_t size = 136 + 7 * 72 + (32 + 24) + (32 + 48) + (32 + 24 + 32) + 2 * 16 + (32 + 8) + 2 * 16;
  ASSERT_EQ(w.size() * 8, size);
  const size_t at = kInsCols + 7 * kEntry;
  // The trigger descriptors' action records, then every word after the columns.
  const int64_t act1 = w[at + 44], act2 = w[at + 48];
  const V expect = {0,                                                    // lTempOff
                    2,                                                    // foreign keys
                    ddCONS_SELF_REF | 0x800, kFkSelf, 1, 0, 0, 0, 601,     //
                    0, kFkPair, 2, 0, 0, 0, 0, 0, 0, 602,                  //
                    1,                                                    // referenced keys
                    0, kKey, 1, 0, 0, 0, 2,                                //
                    kFkSelf, ddCONS_SELF_REF | 0x800 | ddCONS_DEL_CASCADE | ddCONS_UPD_CASCADE,
                    kRefOther, ddCONS_DEL_RESTRICT | ddCONS_UPD_RESTRICT,  //
                    2, 521, 621, 522, 622,                                // checks
                    1, 0x8, 531, 631, 1, 1,                               // unique keys
                    0, 1, act1, 0, 0, 1, act2, 0,                         // triggers by timing
                    kT, 0, 0x8, 0};
  EXPECT_EQ(V(w.begin() + static_cast<std::ptrdiff_t>(at), w.end()), expect);
  EXPECT_EQ(data(act1), (V{901, 0}));
  EXPECT_EQ(data(act2), (V{902, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(deps(), (Deps{{'T', kT},
                          {'C', kFkSelf},
                          {'C', kFkPair},
                          {'C', kKey},
                          {'C', 521},
                          {'C', 522},
                          {'C', 531},
                          {'+', 901},
                          {'+', 902}}));
  // The executors' mapping reads the same words.
  qepNode* n = mapped();
  ASSERT_EQ(n->sOpcode, QEP_OP_INSERT);
  qepNinsertso* r = n->op.pstNinsso;
  EXPECT_EQ(V({r->sNvals, r->sNchild, r->sNparent, r->sNcheck, r->sNunique, r->sNtrigs, r->lTabId, r->sFlags}),
            (V{7, 2, 1, 2, 1, 2, kT, 0x8}));
  EXPECT_EQ(r->astCols()[0].sFlags, 0x3);
  EXPECT_EQ(V({r->pastChildDesc[0].sFlags, r->pastChildDesc[0].lCCId, r->pastChildDesc[1].sNCC,
               r->pastFk[1].OrphanQepId}),
            (V{ddCONS_SELF_REF | 0x800, kFkSelf, 2, 602}));
  EXPECT_EQ(V({r->pastParentDesc[0].lPCId, r->pastParentDesc[0].sNdeps, r->pastParentDesc[0].pastDeps[1].lDepId}),
            (V{kKey, 2, kRefOther}));
  EXPECT_EQ(V({r->pastCheckDesc[1].CheckId[0], r->pastCheckDesc[1].QepId, r->pastUniqDesc[0].sFlags,
               r->pastUniqDesc[0].pastKeyDesc[0].sColId}),
            (V{522, 622, 0x8, 1}));
  EXPECT_EQ(V({r->pstTrigso->sNbs, r->pstTrigso->sNbr, r->pstTrigso->pstBR[0].lAct, r->pstTrigso->sNas,
               r->pstTrigso->pstAS[0].lAct}),
            (V{0, 1, act1, 1, act2}));
  EXPECT_EQ(r->pstSub, nullptr);
  // Every description released, its field cleared.
  EXPECT_EQ(ddFakePins(), pinsBefore);
  EXPECT_EQ(V({reinterpret_cast<int64_t>(info->pstUniqConstInfo), reinterpret_cast<int64_t>(info->astChildConstInfo),
               reinterpret_cast<int64_t>(info->astParentConstInfo), reinterpret_cast<int64_t>(info->astCheckConst),
               reinterpret_cast<int64_t>(info->astTriggers)}),
            V(5, 0));
}

// An error while the rows or the source are planned leaves every pin as it
// was before the descriptions were looked up, clears the fields and reaches
// the caller.
TEST_F(OptDml, FailureReleasesEverything) {
  registerTSets(&env_);
  const std::vector<ddFakeTrigger> upd[4] = {{{903, 1}}, {}, {}, {}};
  ddFakeAddTriggers(&env_, kT, 0, ddTRIG_UPD, upd);
  ddFakeAddTriggers(&env_, kT, 0, ddTRIG_DEL, upd);
  const struct {
    const char* sql;
    optNodeType kind;
  } cases[] = {{"insert into t (a, b) select x, y from u", INSERT_NODE},
               {"update t set k = 5", UPDATE_NODE},
               {"delete from t", DELETE_NODE}};
  for (const auto& c : cases) {
    PlanBuild& b = build(c.sql);
    const int64_t pinsBefore = ddFakePins();
    void* rec = nullptr;
    std::vector<void**> fields;
    if (c.kind == INSERT_NODE) {
      auto* r = b.insertInfo();
      fields = {reinterpret_cast<void**>(&r->pstUniqConstInfo), reinterpret_cast<void**>(&r->astChildConstInfo),
                reinterpret_cast<void**>(&r->astParentConstInfo), reinterpret_cast<void**>(&r->astCheckConst),
                reinterpret_cast<void**>(&r->astTriggers)};
      rec = r;
    } else if (c.kind == UPDATE_NODE) {
      auto* r = b.updateInfo();
      fields = {reinterpret_cast<void**>(&r->pstUniqConstInfo), reinterpret_cast<void**>(&r->astChildConstInfo),
                reinterpret_cast<void**>(&r->astParentConstInfo), reinterpret_cast<void**>(&r->astCheckConst),
                reinterpret_cast<void**>(&r->astAllTriggers)};
      rec = r;
    } else {
      auto* r = b.deleteInfo();
      fields = {reinterpret_cast<void**>(&r->pstUniqConstInfo), reinterpret_cast<void**>(&r->astChildConstInfo),
                reinterpret_cast<void**>(&r->astParentConstInfo), reinterpret_cast<void**>(&r->astTriggers)};
      rec = r;
    }
    EXPECT_EQ(ddFakePins(), pinsBefore + static_cast<int64_t>(fields.size())) << c.sql;
    // By hand: a sub-plan of a kind emission refuses, which the optimizer never makes.
    QEP_t* bad = b.node(INTERSECT, nullptr, {});
    const Analysis a = attempt([&] { EmitQep(&env_, &b.st(), b.node(c.kind, rec, {bad}), q_); });
    EXPECT_NE(a.raised, 0) << c.sql;
    EXPECT_EQ(a.pinsLeft, pinsBefore) << c.sql;
    for (void** f : fields) EXPECT_EQ(*f, nullptr) << c.sql;
  }
}

TEST_F(OptDml, Delete) {
  const struct {
    bool referenced;
    size_t size;
  } cases[] = {{false, 64}, {true, 128}};
  for (const auto& c : cases) {
    if (c.referenced) registerTSets(&env_);
    PlanBuild& b = build("delete from t where a = 1");
    QEP_t* plan = optimized();
    auto* info = static_cast<DeleteInfo_t*>(plan->Data);
    const V w = emit(plan);
    ASSERT_EQ(w.size() * 8, c.size);
    const TableInfo_t& t = b.st().astTables[0];
    V expect = {QEP_OP_DEL, w[1], c.referenced ? 2 : 0, w[3], t.lCurSel, kT};
    if (c.referenced) expect.insert(expect.end(), {kFkSelf, 701, 702, 703, kRefOther, 704, 705, 706});
    expect.insert(expect.end(), {w[w.size() - 2], 0});
    EXPECT_EQ(w, expect);
    EXPECT_EQ(b.threadMember(w[3]), std::make_pair(int64_t{11}, int64_t{48}));
    // The filter follows the delete node.
    EXPECT_EQ(code(w[w.size() - 2])[0], QEP_OP_RESTR);
    EXPECT_GT(w[w.size() - 2], b.st().lHdrSize);
    // Only the table the plan reads.
    EXPECT_EQ(deps(), (Deps{{'T', kT}}));
    qepNode* n = mapped();
    ASSERT_EQ(n->sOpcode, QEP_OP_DEL);
    qepNdelso* r = n->op.pstNdelso;
    EXPECT_EQ(V({r->shNChildren, r->lSelOff, static_cast<int64_t>(r->lRelId)}),
              (V{c.referenced ? 2 : 0, t.lCurSel, kT}));
    if (c.referenced) {
      EXPECT_EQ(V({r->astFk()[1].ConstraintId, r->astFk()[1].OnDelQepId, r->astFk()[1].OnUpdQepId,
                   r->astFk()[1].OrphanQepId}),
                (V{kRefOther, 704, 705, 706}));
    }
    ASSERT_NE(r->pstNode, nullptr);
    EXPECT_EQ(r->pstNode->sOpcode, QEP_OP_RESTR);
    EXPECT_EQ(info->astParentConstInfo, nullptr);
  }
}

// The referenced key's analysis: which SET columns change it, and whether
// they set all of it to constants. SET a = 100000 stands outside every key.
// Of two referenced keys the node describes the first one a SET column is in.
TEST_F(OptDml, UpdateReferencedKeys) {
  const struct {
    const char* sql;
    std::vector<int64_t> key;  // column numbers
    int64_t flags;             // of the referencing key
    std::vector<int64_t> cols;  // per SET column: in the key, position; empty when not written
    int64_t allUpdated, allConst;
    std::vector<int64_t> before;  // the columns of a key the dictionary lists first, if any
  } cases[] = {
      {"update t set a = 100000, k = 5", {4}, ddCONS_UPD_CASCADE, {0, 0, 1, 1}, 1, 1, {}},
      {"update t set a = 100000, k = j", {4}, ddCONS_UPD_SETNULL | ddCONS_DEL_CASCADE, {0, 0, 1, 1}, 1, 0, {}},
      {"update t set a = 100000, k = 5", {5, 4}, ddCONS_UPD_CASCADE, {0, 0, 1, 2}, 0, 1, {}},
      {"update t set a = 100000, k = 5", {4}, ddCONS_UPD_RESTRICT, {}, 1, 1, {}},
      {"update t set a = 100000, k = 5", {4}, ddCONS_UPD_CASCADE, {0, 0, 1, 1}, 1, 1, {5}},
  };
  for (const auto& c : cases) {
    std::vector<ddFakeReferencedKey> keys;
    if (!c.before.empty()) keys.push_back({kKey + 1, c.before, {{811, ddCONS_UPD_SETNULL, 0, 812, 813}}});
    keys.push_back({kKey, c.key, {{801, c.flags, 0, 802, 803}}});
    ddFakeAddParentConstraints(&env_, kT, 0, keys);
    build(c.sql);
    const int64_t pinsBefore = ddFakePins();
    QEP_t* plan = optimized();
    auto* info = static_cast<UpdateInfo_t*>(plan->Data);
    const V w = emit(plan);
    ASSERT_EQ(w.size() * 8, 152u + 2 * 72 + 24 + 16 * 2) << c.sql;
    const size_t at = kUpdCols + 2 * kEntry + 3 + 4;  // past the counts and the other lists
    V expect = {1, c.flags & 0x70};
    expect.insert(expect.end(), c.cols.begin(), c.cols.end());
    expect.insert(expect.end(), {801, 802, c.allUpdated, c.allConst});
    expect.resize(w.size() - at + 1, 0);  // a RESTRICT key leaves spare zero words
    EXPECT_EQ(V(w.begin() + static_cast<std::ptrdiff_t>(at - 1), w.end()), expect) << c.sql;
    EXPECT_EQ(ddFakePins(), pinsBefore) << c.sql;
    EXPECT_EQ(info->astParentConstInfo, nullptr) << c.sql;
  }
}

TEST_F(OptDml, UpdateColumnsAndConstraints) {
  registerTSets(&env_);
  const std::vector<ddFakeTrigger> upd[4] = {{{903, 1}}, {}, {}, {}};
  ddFakeAddTriggers(&env_, kT, 0, ddTRIG_UPD, upd);
  // A second unique key, on K, which the statement does not set.
  ddFakeAddUniqConstraints(&env_, kT, 0, {{531, 631, {1}}, {532, 632, {4}}});
  PlanBuild& b = build("update t set a = a + 1, b = :h, c = 100000");
  const int64_t pinsBefore = ddFakePins();
  QEP_t* plan = optimized();
  auto* info = static_cast<UpdateInfo_t*>(plan->Data);
  const V w = emit(plan);
  // The key on A is referenced by a CASCADE and a RESTRICT key.
  const size_t size = 152 + 3 * 72 + 2 * 32 + 2 * 8 + 2 * 16 + 2 * 16 + 2 * (24 + 16 * 3);
  ASSERT_EQ(w.size() * 8, size);
  const TableInfo_t& t = b.st().astTables[0];
  EXPECT_EQ(tail(w, 0, 10), (V{QEP_OP_UPD, w[1], 3, w[3], t.lCurSel, t.lMetaAttOff, t.lFkAttOff, kT, 0x8, 0}));
  EXPECT_EQ(b.threadMember(w[3]), std::make_pair(int64_t{12}, int64_t{24 * 3 + 128}));
  // a + 1: an expression node computes it (NOT NULL column); :h a variable;
  // 100000 a constant.
  const V a = entry(w, kUpdCols, 0);
  EXPECT_EQ(tail(a, 0, 4), (V{0x8 | 0x2, kDomT, integerT, kAidT}));
  EXPECT_EQ(a[4], 0);
  EXPECT_EQ(code(a[8])[0], QEP_OP_EXPR);
  EXPECT_NE(a[6], 0);
  const auto* vars = reinterpret_cast<const int64_t*>(b.st().astVarSymTab);
  const V h = entry(w, kUpdCols, 1);
  EXPECT_EQ(h, (V{0x5, kDomT + 1, integerT, kAidT + 1, vars[2], h[5], 0, 0, 0}));
  EXPECT_EQ(h[5], word(linked(linked(q_, semQUERY_rpProj), semPROJNODE_next), semPROJNODE_origtype));
  const V c = entry(w, kUpdCols, 2);
  EXPECT_EQ(c[0], 0x1);
  EXPECT_EQ(data(c[4]), (V{0, 100000}));
  const size_t at = kUpdCols + 3 * kEntry;
  const V expect = {2, 1, w[at + 2],                       // constants, expressions, lTempOff
                    2, 0x8, 531, 631, 1, 1, 0, 532, 632, 1, 4,  // unique keys: only A's is set
                    2, 521, 621, 522, 622,                  // checks
                    2, kFkSelf, 601, kFkPair, 602,          // foreign keys
                    2,                                      // referencing keys of the key on A
                    ddCONS_UPD_CASCADE, 1, 1, 0, 0, 0, 0, kFkSelf, 702,
                    ddCONS_UPD_RESTRICT, kRefOther, 705,
                    1, 0};  // A is set, by no constant
  V got(w.begin() + static_cast<std::ptrdiff_t>(at), w.end());
  EXPECT_EQ(V(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(expect.size())), expect);
  EXPECT_EQ(V(got.begin() + static_cast<std::ptrdiff_t>(expect.size()), got.end()), V(6, 0));
  EXPECT_EQ(deps(), (Deps{{'T', kT}, {'C', 531}, {'C', 532}, {'C', 521}, {'C', 522}}));
  qepNode* n = mapped();
  ASSERT_EQ(n->sOpcode, QEP_OP_UPD);
  qepNupdso* r = n->op.pstNupdso;
  EXPECT_EQ(V({r->sNcols, r->sNconst, r->sNfexpr, r->sNunique, r->sNcheck, r->sNchild, r->sNparent,
               static_cast<int64_t>(r->lTableId), r->bAreAllKeysUpdated, r->bAreAllKeysSetToConst}),
            (V{3, 2, 1, 2, 2, 2, 2, kT, 1, 0}));
  EXPECT_EQ(V({r->pastChild[0].usActionFlag, r->pastChild[0].pstCol[0].bIsColInTheKey, r->pastChild[0].pstCol[0].shColPos,
               r->pastChild[0].OnUpdQepId, r->pastChild[1].usActionFlag, r->pastChild[1].ChildConstraintId}),
            (V{ddCONS_UPD_CASCADE, 1, 1, 702, ddCONS_UPD_RESTRICT, kRefOther}));
  EXPECT_EQ(V({r->pastUniqDesc[1].sFlags, r->pastFk[1].ConstraintId, r->pastFk[1].OrphanQepId}), (V{0, kFkPair, 602}));
  ASSERT_NE(r->astCols()[0].pstNode, nullptr);
  EXPECT_EQ(r->astCols()[0].pstNode->sOpcode, QEP_OP_EXPR);
  // The mend: all five descriptions released, not only the triggers.
  EXPECT_EQ(ddFakePins(), pinsBefore);
  EXPECT_EQ(V({reinterpret_cast<int64_t>(info->pstUniqConstInfo), reinterpret_cast<int64_t>(info->astChildConstInfo),
               reinterpret_cast<int64_t>(info->astParentConstInfo), reinterpret_cast<int64_t>(info->astCheckConst),
               reinterpret_cast<int64_t>(info->astAllTriggers)}),
            V(5, 0));
}

}  // namespace
