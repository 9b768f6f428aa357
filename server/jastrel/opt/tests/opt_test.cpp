// The plan generation driver over the real dictionary, the catalog double
// and the real plan emitter, with the optimizer's later parts and the
// mapping stood in (testing/optfake.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/costneighbours.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

using dd_test::at;
using dd_test::Cols;
using dd_test::row;
using opt::linked;
using V = std::vector<int64_t>;

constexpr int64_t kT = 300;  // table T (A INTEGER, B CHAR(10))
constexpr int64_t kU = 310;
constexpr WdbDataType kChar10 = characterT | 10;

// A compacted tree in one block: nodes by words, links relative to their node.
struct Tree {
  std::vector<XLONG> arena = std::vector<XLONG>(8192);
  size_t used = 0;
  XLONG* node(size_t words, XLONG tag = 0) {
    XLONG* n = arena.data() + used;
    used += words;
    EXPECT_LE(used, arena.size());
    n[0] = tag;
    return n;
  }
  static void link(XLONG* from, XLONG w, const void* to) {
    from[w] = to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from) : 0;
  }
  char* text(const char* s) {
    auto* p = reinterpret_cast<char*>(node((strlen(s) + 8) / 8));
    strcpy(p, s);
    return p;
  }
  XLONG* query(XLONG tag, XLONG qsn) {
    XLONG* q = node(semQUERY_Size, tag);
    q[semQUERY_qsn] = qsn;
    return q;
  }
  XLONG* table(XLONG tin, XLONG obid, char type = 'B') {
    XLONG* t = node(semTABLE_Size, 9);
    t[semTABLE_obid] = obid;
    t[semTABLE_tin] = tin;
    t[semTABLE_type] = type;
    return t;
  }
  // The FROM list of the block in order.
  void from(XLONG* q, std::vector<XLONG*> tables) {
    link(q, semQUERY_rpFrom, tables.empty() ? nullptr : tables[0]);
    for (size_t i = 1; i < tables.size(); i++) link(tables[i - 1], semTABLE_next, tables[i]);
  }
  XLONG* projCol(XLONG csn, WdbDataType type, const char* heading) {
    XLONG* p = node(9, 2168);
    p[optPROJCOL_csn] = csn;
    p[semPROJNODE_type] = type;
    if (heading) link(p, semPROJNODE_rpszHeading, text(heading));
    return p;
  }
  XLONG* projExpr(WdbDataType type) {
    XLONG* p = node(9, 2125);
    p[semPROJNODE_type] = type;
    return p;
  }
  void proj(XLONG* q, std::vector<XLONG*> items, XLONG word = semQUERY_rpProj) {
    link(q, word, items.empty() ? nullptr : items[0]);
    for (size_t i = 1; i < items.size(); i++) link(items[i - 1], semPROJNODE_next, items[i]);
  }
  // The column symbol table and its counts.
  semCST_t* cst(XLONG* root, std::vector<semCST_t> cols) {
    auto* c = reinterpret_cast<semCST_t*>(node(cols.size() * 16));
    for (size_t i = 0; i < cols.size(); i++) c[i] = cols[i];
    link(root, semQUERY_rpCST, c);
    root[semQUERY_nCols] = static_cast<XLONG>(cols.size());
    return c;
  }
  // The variable table: type, number, offset per input.
  XLONG* vst(XLONG* root, std::vector<WdbDataType> types) {
    XLONG* v = node(types.size() * 3 + 1);
    for (size_t i = 0; i < types.size(); i++) {
      v[3 * i] = types[i];
      v[3 * i + 1] = static_cast<XLONG>(i);
      v[3 * i + 2] = 8 + 64 * static_cast<XLONG>(i);
    }
    link(root, semQUERY_rpVST, v);
    root[semQUERY_nVars] = static_cast<XLONG>(types.size());
    return v;
  }
  XLONG* tinList(std::vector<XLONG> tins) {
    XLONG* first = nullptr;
    XLONG* last = nullptr;
    for (XLONG t : tins) {
      XLONG* e = node(3);
      e[optTINLIST_tin] = t;
      e[semTINLIST_tag] = semTAG_OPT_TINLIST;
      if (last) link(last, semTINLIST_next, e);
      else first = e;
      last = e;
    }
    return first;
  }
};

semCST_t col(XLONG tin, XLONG colId, XLONG tableId, XLONG aid, WdbDataType type, XLONG flag = 0x03,
             XLONG outer = -1) {
  semCST_t c{};
  c.lFlag = flag;
  c.sColId = colId;
  c.TableId = tableId;
  c.shInstanceNum = tin;
  c.lAid = aid;
  c.stype = type;
  c.UniqueCol = -1;
  c.sOuterCsn = outer;
  c.sOuterMeta = -1;
  return c;
}

// SELECT a, b FROM t, with WHERE a + 1 = ? when asked.
struct SelectAB {
  Tree tree;
  XLONG* root;
  semCST_t* cst;
  XLONG* vst = nullptr;
  XLONG* left = nullptr;  // the WHERE's left operand, its operator, column a and the constant
  XLONG* plus = nullptr;
  XLONG* colA = nullptr;
  XLONG* one = nullptr;
  explicit SelectAB(XLONG tag = semTAG_QUERY, bool where = false) {
    root = tree.query(tag, -1);
    root[semQUERY_nTins] = 1;
    root[semQUERY_nProjFields] = tag == semTAG_QUERY || tag == semTAG_SELECT_INTO ? 2 : 0;
    tree.from(root, {tree.table(0, kT)});
    tree.proj(root, {tree.projCol(0, integerT, "A"), tree.projCol(1, kChar10, "B")});
    cst = tree.cst(root, {col(0, 1, kT, 1001, integerT), col(0, 2, kT, 1002, kChar10, 0x203)});
    if (!where) return;
    XLONG* pred = tree.node(6, 1034);
    pred[semPREDEXPR_op] = 5;
    left = tree.node(6, 2105);
    plus = tree.node(4, 51);
    XLONG* a = colA = tree.node(3, 2107);
    one = tree.node(4, 1043);
    one[semPCON_type] = integerT;
    one[semPCON_value] = 1;
    XLONG* right = tree.node(6, 2105);
    XLONG* host = tree.node(6, 1096);
    left[semPSM_EXPR_dataType] = right[semPSM_EXPR_dataType] = plus[3] = a[semPCOL_type] = integerT;
    Tree::link(left, semPSM_EXPR_rpExpr, plus);
    Tree::link(plus, 1, a);
    Tree::link(plus, 2, one);
    Tree::link(right, semPSM_EXPR_rpExpr, host);
    Tree::link(pred, semPREDEXPR_rpLeftExpr, left);
    Tree::link(pred, semPREDEXPR_rpRightExpr, right);
    Tree::link(root, semQUERY_rpWhere, pred);
    vst = tree.vst(root, {integerT});
  }
  char* pc() { return reinterpret_cast<char*>(root); }
};

// Bytes of the session heap's blocks in use, over all users.
int64_t sessionBytes() {
  int64_t n = 0;
  for (int64_t u = 0; u <= x_SessHeap->shNumUsers; u++)
    for (hpBlock* b = x_SessHeap->astUserList[u].pstFirstAlloc; b; b = b->pstNext) n += b->ulSize;
  return n;
}

std::string bytesOf(std::vector<int64_t> words) {
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 8);
}
std::vector<int64_t> wordsOf(const char* p, size_t n) {
  std::vector<int64_t> w(n);
  memcpy(w.data(), p, n * 8);
  return w;
}

class Opt : public dd_test::Dd {
 protected:
  void SetUp() override {
    installRecompileDouble_ = false;
    Dd::SetUp();
    optFakeReset();
    services_ = ddUp();
    services_.optRecompileQep = optRecompileQep;
    ddSetServices(&services_);
    catFakePrecompile(&env_, {3410});
    addTable("T", kT, 2, "T");
    addColumn(kT, 1, "A");
    addColumn(kT, 2, "B");
  }
  void TearDown() override {
    // The plan row's query was stored ahead: never compiled here.
    EXPECT_EQ(catFakeCompilesOf(3410), 0);
    Dd::TearDown();
  }
  std::vector<int64_t> generate(char* root, int64_t qepid = QEP_TRANSIENT_ID, int64_t catalog = 0) {
    int64_t size = 0;
    char* blob = GenerateQEP(&env_, root, qepid, &size, catalog);
    std::vector<int64_t> w = wordsOf(blob, static_cast<size_t>(size / 8));
    hpFree(&env_, x_CallHeap, blob);
    return w;
  }
  ddServices services_{};
};

// Header and blob of SELECT a, b FROM t: I 0, O 2, C 2, T 1: header
// 24 x 2 + 32 x 2 + 16 + 72 = 200. Thread: handle 0, selection 8, attributes
// 16 and 24, the result node's statistics 32 and state 136, the block's
// statistics 312, state 416 and selection word 568, result buffers 576, 600.
const std::vector<int64_t> kSelectBlob = {
    -1, 1, 624, 672, 0,                                 // id, version, thread, data offset, data size
    0, 2, 0x02080000, 16, 576, 0x4000000A, 19, 600,     // inputs; outputs at the result buffers
    2, 1,                                               // maps, masks
    3, kT, 1001, 16, 0x203, kT, 1002, 24,               // column maps: flag, relation, attribute, offset
    kT, 8,                                              // mask: table, selection offset
    // 200: the result node: opcode, statistics, columns, state, child
    22, 32, 2, 136, 368,
    // flags, type, display, domain (the types' temporary ones), attribute, selection, buffer
    0x10, 0x02080000, 12, 0x7FFFFFFFFFFFFFFF, 16, 8, 576,
    0x10, 0x4000000A, 11, static_cast<int64_t>(0x8000000000000004), 24, 8, 600,
    0, 0,                                               // sOrderBy, lTempOff
    // 368: the query block
    37, 312, 2, 416, 0, 568, 0, 0,                      // ..., pstSub, lQrySelOff, group, having
    0x10, 0x02080000, 0, 16, 8, 0, 0, 0, 0,
    0x10, 0x4000000A, 0, 24, 8, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,                                   // post-grouping, distinct, sample, order, first, semijoin
    0, 0,                                               // lConvOff, lQryRidOff
    0, 0, 0, 0,                                         // multi-operation children
    0, 0};                                              // slack

TEST_F(Opt, MapsTheSelectWithItsHeaderBlobResultsAndTables) {
  SelectAB s;
  int64_t slot = optBuildAndMapQep(&env_, s.pc());
  ASSERT_EQ(optFake().mappedBlobs.size(), 1u);
  EXPECT_EQ(optFake().mappedBlobs[0], bytesOf(kSelectBlob));
  EXPECT_EQ(optFake().mappedIds[0], (std::vector<int64_t>{-1, 0}));
  // The executors' mapping reads the records meant.
  {
    std::string blob = optFake().mappedBlobs[0];
    MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    qepHdr hdr{};
    hdr.lDataSegment = kSelectBlob[3];
    hdr.Mob = mob;
    qepNode* root = qepMapTree(&env_, blob.data() + 200, blob.data(), &hdr);
    ASSERT_EQ(root->sOpcode, QEP_OP_N2QL);
    qepN2QLso* r = root->op.pstN2qlso;
    EXPECT_EQ(r->sNCols, 2);
    EXPECT_EQ(r->astCols()[1].lResOff, 600);
    EXPECT_EQ(r->astCols()[1].lDispSize, 11);
    ASSERT_EQ(r->pstSub->sOpcode, QEP_OP_QRY);
    qepNqryso* q = r->pstSub->op.pstNqryso;
    EXPECT_EQ(q->lQrySelOff, 568);
    EXPECT_EQ(q->astCols()[0].lAttOff, 16);
    EXPECT_EQ(q->astCols()[1].lAttOff, 24);
    EXPECT_EQ(q->pstSub, nullptr);
    EXPECT_EQ(q->lQryRidOff, 0);
    mobFree(&env_, mob, false);
  }
  EXPECT_EQ(qepHeaderSize(0, 2, 2, 1), 200);
  qepSo* so = qepQdGet(slot);
  ASSERT_EQ(so->nProjCount, 2);
  EXPECT_EQ(env_.cols, 2);
  const namelist* n = so->astSelListNames;
  EXPECT_STREQ(n[0].name, "A");
  EXPECT_STREQ(n[1].name, "B");
  int64_t len = 0;
  EXPECT_EQ(n[0].fldnum, 0);
  EXPECT_EQ(n[1].fldnum, 1);
  EXPECT_EQ(n[0].type, utlEngToUserType(&env_, integerT, &len));
  EXPECT_EQ(n[0].length, len);
  EXPECT_EQ(n[1].type, utlEngToUserType(&env_, kChar10, &len));
  EXPECT_EQ(n[1].length, len);
  // Dictionary flags 3 give 0x02 and 0x04; symbol flag 0x200 drops 0x01.
  EXPECT_EQ(n[0].flags, 0x01 | 0x02 | 0x04 | 0x10);
  EXPECT_EQ(n[1].flags, 0x02 | 0x04 | 0x10);
  EXPECT_EQ(n[0].colno, 1);
  EXPECT_EQ(n[1].colno, 2);
  EXPECT_EQ(n[0].tid, kT);
  ASSERT_EQ(so->nTables, 1);
  EXPECT_EQ(so->astTableIds[0], kT);
  EXPECT_EQ(so->astTableIds[1], 0);
  EXPECT_EQ(so->astValuelst, nullptr);
  // The table got its access node (gone with the statement: compared only).
  TableInfo_t* t = optFake().lastTables;
  ASSERT_EQ(optFake().lastTableCount, 1);
  EXPECT_NE(t[0].pstAccess, nullptr);
  // A transient plan records no dependency.
  EXPECT_TRUE(catFakeTable("qepdeps").empty());
  hpFree(&env_, x_SessHeap, so->astSelListNames);
  hpFree(&env_, x_SessHeap, so->astTableIds);
}

TEST_F(Opt, WhereIsARestrictionBelowTheBlockMappedBack) {
  SelectAB s(semTAG_QUERY, true);
  Tree::link(s.left, semPSM_EXPR_rpExpr, s.colA);  // WHERE a = ?
  std::vector<int64_t> w = generate(s.pc());
  const int64_t hdr = qepHeaderSize(1, 2, 2, 1);
  const int64_t qry = w[static_cast<size_t>(hdr / 8 + 4)];
  const auto r = static_cast<size_t>(w[static_cast<size_t>(qry / 8 + 4)] / 8);
  // opcode, statistics, one value, state, no input, a's attribute and
  // selection, no producer; the variable's slot; equal, no flags, the
  // selection narrowed in place, no duplicate word.
  const std::vector<int64_t> restr(w.begin() + static_cast<std::ptrdiff_t>(r),
                                   w.begin() + static_cast<std::ptrdiff_t>(r) + 15);
  EXPECT_EQ(restr[0], QEP_OP_RESTR);
  EXPECT_EQ(restr[2], 1);
  EXPECT_EQ(restr[4], 0);
  EXPECT_EQ(restr[7], 0);
  EXPECT_EQ((std::vector<int64_t>(restr.begin() + 8, restr.begin() + 11)), (std::vector<int64_t>{2, 8, integerT}));
  EXPECT_EQ((std::vector<int64_t>(restr.begin() + 11, restr.end())), (std::vector<int64_t>{1281, 0, restr[6], 0}));
  std::string blob = bytesOf(w);
  MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  qepHdr h{};
  h.lDataSegment = w[3];
  h.Mob = mob;
  qepNode* root = qepMapTree(&env_, blob.data() + hdr, blob.data(), &h);
  qepNode* q = root->op.pstN2qlso->pstSub;
  ASSERT_EQ(q->sOpcode, QEP_OP_QRY);
  qepNode* n = q->op.pstNqryso->pstSub;
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->sOpcode, QEP_OP_RESTR);
  EXPECT_EQ(n->op.pstNrso->lOper, 1281);
  EXPECT_EQ(n->op.pstNrso->astVals()[0].sFlag, 2);
  EXPECT_EQ(n->op.pstNrso->lResSel, n->op.pstNrso->lSelOff);
  mobFree(&env_, mob, false);
}

TEST_F(Opt, ResultDescriptionsOfExpressionsAndColumnsTheDictionaryLacks) {
  Tree tree;
  XLONG* root = tree.query(semTAG_QUERY, -1);
  root[semQUERY_nTins] = 1;
  root[semQUERY_nProjFields] = 3;
  tree.from(root, {tree.table(0, kT)});
  tree.proj(root, {tree.projExpr(nullT), tree.projCol(0, binaryT | 8, nullptr), tree.projCol(1, integerT, "C")});
  tree.cst(root, {col(0, 9, kT, 1009, binaryT | 8), col(0, 3, 0, 0, integerT)});
  // An expression column is not emitted yet: the descriptions alone.
  char* pc = reinterpret_cast<char*>(root);
  namelist* n = GetProjectInfo(&env_, linked(pc, semQUERY_rpProj), 3);
  GetProjectFlags(&env_, pc, n);
  EXPECT_EQ(n[0].type, 2);
  EXPECT_EQ(n[0].flags, 0);
  EXPECT_EQ(n[0].colno, 0);
  EXPECT_EQ(n[0].tid, 0);
  EXPECT_EQ(n[1].name, nullptr);  // no heading
  EXPECT_EQ(n[1].fldnum, 1);
  // Column 9 is not in the dictionary: flags 3 stay, the item's binary type.
  EXPECT_EQ(n[1].flags, 0x01 | 0x02 | 0x04);
  // A column of no stored table keeps flags 3 and is not binary.
  EXPECT_EQ(n[2].flags, 0x01 | 0x02 | 0x04 | 0x10);
  EXPECT_STREQ(n[2].name, "C");
  hpFree(&env_, x_SessHeap, n);
}

TEST_F(Opt, ValueSizesOfEveryTypeRow) {
  const struct {
    WdbDataType type;
    int64_t size;
  } cases[] = {
      {characterT | 10, 19}, {binaryT | 10, 18},   {binaryT, 24},     {varcharT | 10, 23}, {varbinaryT | 10, 22},
      {decimalT | 0x0A02, 36}, {intervalYMT, 36},  {timeT, 11},       {dateT, 14},         {timestampT, 20},
      {integerT, 16},        {smallintT, 10},      {floatT, 12},      {booleanT, 9},       {0x30000005, 13},
  };
  std::vector<WdbDataType> types;
  for (const auto& c : cases) types.push_back(c.type);
  Tree tree;
  XLONG* root = tree.query(semTAG_QUERY, -1);
  root[semQUERY_nTins] = 1;
  tree.from(root, {tree.table(0, kT)});
  tree.vst(root, types);
  std::vector<int64_t> w = generate(reinterpret_cast<char*>(root));
  ASSERT_EQ(w[5], static_cast<int64_t>(types.size()));
  // The slots follow the handle word in table order, each rounded to words.
  int64_t slot = 8;
  for (size_t i = 0; i < types.size(); i++) {
    EXPECT_EQ(w[6 + 3 * i], static_cast<int64_t>(types[i])) << i;
    EXPECT_EQ(w[7 + 3 * i], cases[i].size) << std::hex << types[i];
    EXPECT_EQ(w[8 + 3 * i], slot) << i;
    slot += (cases[i].size + 7) & ~int64_t{7};
  }
}

TEST_F(Opt, KindsResultsAndLetters) {
  for (XLONG tag : {semTAG_QUERY, semTAG_SELECT_INTO}) {
    SelectAB s(tag);
    std::vector<int64_t> w = generate(s.pc());
    EXPECT_EQ(w[6], 2) << tag;
    // The result node and the block: 56 x 2 + 56 and 72 x 2 + 160 bytes.
    EXPECT_EQ(w[3], qepHeaderSize(0, 2, 2, 1) + 168 + 304) << tag;
    int64_t qepId = optBuildAndStoreQep(&env_, s.pc());
    const CatFakeRow& q = catFakeTable("qeps").back();
    EXPECT_EQ(at("qeps", q, "QepId").i, qepId);
    EXPECT_EQ(at("qeps", q, "Type").s, "Q") << tag;
  }
  // The data-change roots (no values here: the statements have no target
  // columns) are the first node of their plans, stored with their letters.
  const struct {
    XLONG tag;
    char letter;
    int64_t opcode;
  } changes[] = {{semTAG_INSERT, 'I', QEP_OP_INSERT},
                 {semTAG_INSERT_SELECT, 'I', QEP_OP_INSERT},
                 {semTAG_UPDATE, 'U', QEP_OP_UPD},
                 {semTAG_DELETE, 'D', QEP_OP_DEL}};
  for (const auto& c : changes) {
    SelectAB s(c.tag);
    EXPECT_EQ(optKindLetter(c.tag), c.letter);
    std::vector<int64_t> w = generate(s.pc());
    EXPECT_EQ(w[qepHeaderSize(0, 0, 2, 1) / 8], c.opcode) << c.tag;
    optBuildAndStoreQep(&env_, s.pc());
    EXPECT_EQ(at("qeps", catFakeTable("qeps").back(), "Type").s, std::string(1, c.letter)) << c.tag;
  }
  EXPECT_EQ(catFakeTable("qeps").size(), 6u);
}

TEST_F(Opt, UnionTablesAndItsPlan) {
  addTable("U", kU, 2, "T");
  addColumn(kU, 1, "A");
  Tree tree;
  XLONG* root = tree.query(semTAG_QUERY, -1);
  root[semQUERY_nTins] = 2;
  root[semQUERY_nProjFields] = 1;
  tree.from(root, {tree.table(0, kT)});
  tree.proj(root, {tree.projCol(0, integerT, "A")});
  XLONG* second = tree.query(semTAG_QUERY, -2);
  second[semQUERY_nProjFields] = 1;
  tree.from(second, {tree.table(1, kU)});
  tree.proj(second, {tree.projCol(1, smallintT, "A")});
  XLONG* u = tree.node(semUNION_Size, semTAG_UNION_ALL);
  XLONG* slots = tree.node(2);
  Tree::link(&slots[1], 0, second);  // slot 0 empty: the root itself
  Tree::link(u, semUNION_rpQueryTable, slots);
  u[semUNION_nItems] = 2;
  tree.proj(u, {tree.projExpr(smallintT)}, semUNION_rpProj);
  Tree::link(root, semQUERY_rpUnionExpr, u);
  tree.cst(root, {col(0, 1, kT, 1001, integerT), col(1, 1, kU, 2001, smallintT)});
  std::vector<int64_t> w = generate(reinterpret_cast<char*>(root));
  // Both branches' tables are in the array.
  EXPECT_EQ(optFake().lastTables[0].u.TableId, kT);
  EXPECT_EQ(optFake().lastTables[0].Qsn, -1);
  EXPECT_EQ(optFake().lastTables[1].u.TableId, kU);
  EXPECT_EQ(optFake().lastTables[1].Qsn, -2);
  // The executors' mapping reads a union over both blocks, the result node
  // over the union's own column.
  std::string blob = bytesOf(w);
  MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  qepHdr hdr{};
  hdr.lDataSegment = w[3];
  hdr.Mob = mob;
  qepNode* n2ql = qepMapTree(&env_, blob.data() + qepHeaderSize(0, 1, 2, 2), blob.data(), &hdr);
  ASSERT_EQ(n2ql->sOpcode, QEP_OP_N2QL);
  ASSERT_EQ(n2ql->op.pstN2qlso->pstSub->sOpcode, QEP_OP_UNION);
  qepNunionso* un = n2ql->op.pstN2qlso->pstSub->op.pstNunionso;
  EXPECT_EQ(un->sNSubs, 2);
  EXPECT_EQ(un->sNCols, 1);
  for (int64_t i = 0; i < 2; i++) {
    ASSERT_EQ(un->astSubs()[i]->sOpcode, QEP_OP_QRY) << i;
    const qepNqryColso& col = un->astSubs()[i]->op.pstNqryso->astCols()[0];
    EXPECT_EQ(un->pstCols[i].sFlags, 0x10);
    EXPECT_EQ(un->pstCols[i].lAttOff, col.lAttOff);
    EXPECT_EQ(un->pstCols[i].lSelOff, col.lSelOff);
  }
  // smallint's temporary domain
  EXPECT_EQ(un->pstCols[2].lDomId, 0x7FFFFFFFFFFFFFFFu);
  EXPECT_EQ(n2ql->op.pstN2qlso->astCols()[0].lAttOff, un->pstCols[2].lAttOff);
  EXPECT_EQ(n2ql->op.pstN2qlso->astCols()[0].lSelOff, un->pstCols[2].lSelOff);
  EXPECT_EQ(un->pstSelDst, nullptr);
  EXPECT_EQ(un->pstOrderby, nullptr);
  mobFree(&env_, mob, false);
}

// Table array: directives, a correlated sub-query's at-table, a meta table over
// two members, a nested table with its query, a remote table, an unused entry.
TEST_F(Opt, TableArrayOfEveryKindOfInstance) {
  Tree tree;
  XLONG* root = tree.query(semTAG_QUERY, -1);
  root[semQUERY_nTins] = 8;
  XLONG* t0 = tree.table(0, kT);
  XLONG* t1 = tree.table(1, kU);
  XLONG* remote = tree.table(5, 320, 'L');
  XLONG* def = tree.node(2, 77);
  Tree::link(remote, semTABLE_rpViewTree, def);
  tree.from(root, {t0, t1, remote});
  XLONG* h1 = tree.node(4, 1);
  Tree::link(h1, semHINT_rpTin, tree.tinList({5, 0}));
  XLONG* h2 = tree.node(4, semHINT_JOIN_ORDER);
  Tree::link(h2, semHINT_rpTin, tree.tinList({0}));
  Tree::link(h1, semHINT_next, h2);
  Tree::link(root, semQUERY_rpOptimizerDirectives, h1);
  XLONG* meta = tree.node(semMETATABLE_Size, 133);
  meta[semMETATABLE_tin] = 2;
  meta[semMETATABLE_nTins] = 2;
  Tree::link(meta, semMETATABLE_rpFirstTin, tree.tinList({0, 1}));
  XLONG* nested = tree.node(12, 157);
  nested[semMETATABLE_tin] = 3;
  nested[semNESTEDTABLE_DupId] = 9;
  XLONG* inner = tree.query(semTAG_QUERY, -2);
  inner[semQUERY_nProjFields] = 1;
  tree.from(inner, {tree.table(4, kU)});
  tree.proj(inner, {tree.projCol(3, smallintT, nullptr)});
  Tree::link(nested, semNESTEDTABLE_rpQuery, inner);
  Tree::link(root, semQUERY_rpFirstMetaTable, meta);
  Tree::link(meta, semMETATABLE_next, nested);
  // The correlated sub-query: its at-table (id 0) stands for t's column a.
  XLONG* sub = tree.query(semTAG_QUERY, 0);
  tree.from(sub, {tree.table(6, 0)});
  tree.proj(sub, {tree.projCol(4, integerT, nullptr)});
  auto* qst = reinterpret_cast<semQST_t*>(tree.node(6));
  qst->flags = 2;
  Tree::link(reinterpret_cast<XLONG*>(qst), semQST_rpSubquery, sub);
  Tree::link(root, semQUERY_rpQST, qst);
  root[semQUERY_nSubqueries] = 1;
  semCST_t* c = tree.cst(root, {col(0, 1, kT, 1001, integerT), col(0, 2, kT, 1002, kChar10),
                                col(1, 1, kU, 2001, smallintT), col(4, 1, kU, 2001, smallintT),
                                col(6, 1, 0, 0, integerT, 0x03, 0)});
  // The sub-query is planned first (its at-table's scan); the statement's
  // block then needs the remote table's dictionary entry, which it lacks.
  const dd_test::Raised r = run([&] { generate(reinterpret_cast<char*>(root)); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Remote table does not exist");
  EXPECT_EQ(std::string(standinLastCond().sqlstate), "90400");

  TableInfo_t* a = optFake().lastTables;
  ASSERT_EQ(optFake().lastTableCount, 8);
  EXPECT_EQ(a[0].sDirectives, 0x11);
  EXPECT_EQ(a[5].sDirectives, 0x01);
  EXPECT_EQ(a[1].sDirectives, 0);
  EXPECT_EQ(a[0].sNumCols, 2);
  EXPECT_EQ(a[0].csnStart, 0);
  EXPECT_EQ(a[0].RidCsn, -1);
  EXPECT_EQ(a[2].sTinCount, 2);
  EXPECT_EQ(a[2].sNumCols, 3);
  EXPECT_EQ(a[2].sTinCount, 2);
  EXPECT_EQ(optFake().members[2], (std::vector<TIN>{0, 1}));
  EXPECT_EQ(optFake().metas[2].sNumTins, 2);
  const MetaTabInfo_t* nt = &optFake().metas[3];
  EXPECT_EQ(nt->pcQuery, reinterpret_cast<char*>(inner));
  EXPECT_EQ(nt->sProjCount, 1);
  EXPECT_EQ(nt->DupId, 9);
  EXPECT_EQ(a[4].u.TableId, kU);  // the nested query's table
  EXPECT_EQ(a[4].Qsn, -2);
  EXPECT_EQ(a[5].pvData, def);
  EXPECT_EQ(a[6].Qsn, 0);
  TableInfo_t zero{};  // unreferenced
  EXPECT_EQ(memcmp(&a[7], &zero, sizeof zero), 0);
  // The sub-query's at-table got its access node (gone with the
  // statement: compared only); the failing block built none.
  EXPECT_NE(a[6].pstAccess, nullptr);
  for (int64_t t : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(a[t].pstAccess, nullptr) << t;
  EXPECT_EQ(a[2].sFlags, META_OUTERJOIN);
  EXPECT_EQ(a[3].sFlags, NESTEDTABLE);
  EXPECT_EQ(a[0].sFlags, USED_IN_SEM_META);
  EXPECT_EQ(a[5].sFlags, REMOTE_LINK);
  EXPECT_EQ(c[4].sOuterCsn, 0);
}

// A remote table's access path: its link node with the connection, the
// server type rmtConnect answers and the column list compaction left
// (symbol, address of the next element).
TEST_F(Opt, RemoteTableGetsItsLinkNode) {
  // The server type through the cost model's remote table, as the program
  // installs it; the size estimate the cost model's double.
  costNeighboursReset();
  const costRemoteServices remote{costRemote().rmtSizeTable, ddNeighboursConnect};
  costSetRemoteServices(&remote);
  struct Restore {
    ~Restore() { costSetRemoteServices(nullptr); }
  } restore;
  constexpr int64_t kR = 320;
  addTable("R", kR, 2, "L");
  addRemote(kR, 7, "S", "T");
  const struct {
    XLONG tag;       // the remote query node's tag: 679 carries its connection
    V columns;       // the list's symbols
    int64_t conn;    // the connection used
    bool raises;     // rmtConnect fails
  } cases[] = {{77, {1, 0}, 7, false}, {77, {}, 7, false}, {679, {0}, 42, false}, {77, {0}, 7, true}};
  for (const auto& c : cases) {
    ddNeighbours().connects.clear();
    ddNeighbours().serverType = 3;
    ddNeighbours().connectRaises = c.raises;
    Tree tree;
    XLONG* root = tree.query(semTAG_QUERY, -1);
    root[semQUERY_nTins] = 1;
    XLONG* remote = tree.table(0, kR, 'L');
    XLONG* def = tree.node(semQUERY_Size, c.tag);
    def[semQUERY_subjectLocId] = 42;
    XLONG* prev = nullptr;
    for (XLONG csn : c.columns) {
      XLONG* e = tree.node(2);
      e[0] = csn;
      if (prev) prev[1] = reinterpret_cast<XLONG>(e);
      else Tree::link(def, semQUERY_rpInto, e);
      prev = e;
    }
    Tree::link(remote, semTABLE_rpViewTree, def);
    tree.from(root, {remote});
    semCST_t* cst = tree.cst(root, {col(0, 1, kR, 3001, integerT), col(0, 2, kR, 3002, integerT)});
    optPlanInfo_t st{};
    st.nTables = 1;
    st.nColumns = 2;
    st.astColSymTab = cst;
    st.mobMemSrc = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    InitQEP(&env_, &st, reinterpret_cast<char*>(root), nullptr);
    OptimizerInfo_t* info = InitOptimizer(&env_, &st, reinterpret_cast<char*>(root));
    const dd_test::Raised r = run([&] { GetTabAccMethod(&env_, st.mobMemSrc, info, 0); });
    EXPECT_EQ(ddNeighbours().connects, std::vector<int64_t>{c.conn}) << c.tag;
    if (c.raises) {
      EXPECT_EQ(r.code, -1);
      EXPECT_EQ(r.text, "cannot connect");
      EXPECT_EQ(st.astTables[0].pstAccess, nullptr);
    } else {
      ASSERT_FALSE(r.raised) << r.text;
      QEP_t* link = st.astTables[0].pstAccess;
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->eOpType, optREMOTE_LINK);
      EXPECT_TRUE(link->bCosted);
      const auto* l = static_cast<RemoteLinkInfo_t*>(link->Data);
      EXPECT_EQ(l->ConnId, c.conn);
      EXPECT_EQ(l->lSrvType, 3);
      EXPECT_EQ(l->sTin, 0);
      EXPECT_EQ(l->TableId[0], kR);
      EXPECT_EQ(l->TableId[1], 0);
      EXPECT_EQ(l->pcRemoteDef, reinterpret_cast<char*>(def));
      EXPECT_EQ(l->sCsnNum, static_cast<int64_t>(c.columns.size()));
      if (c.columns.empty()) {
        EXPECT_EQ(l->aCSNs, nullptr);
      } else {
        EXPECT_EQ(V(l->aCSNs, l->aCSNs + l->sCsnNum), c.columns);
      }
      EXPECT_EQ(st.astTables[0].nRestrictions, 0);
    }
    mobFree(&env_, st.mobMemSrc, false);
  }
  ddNeighbours().connectRaises = false;
  expectClean();
}

TEST_F(Opt, UnknownDirectiveRaisesTheAnnotatedDataException) {
  SelectAB s(semTAG_QUERY, true);
  XLONG* h = s.tree.node(4, 7);
  Tree::link(h, semHINT_rpTin, s.tree.tinList({0}));
  Tree::link(s.root, semQUERY_rpOptimizerDirectives, h);
  excStatus_t st;
  struct excDATA got {};
  excTry(
      env_.exceptions, st, [&] { generate(s.pc()); },
      [&](excStatus_t& e) {
        ASSERT_EQ(e.peType->eType, excDATA);
        got = *reinterpret_cast<struct excDATA*>(e.peType);
        e.peType = nullptr;
      },
      excNoFinally);
  EXPECT_STREQ(got.head.acMessage, "FindDirectivesOnTab: Bad data in optimizer directives list.");
  EXPECT_EQ(got.aObjs[0], s.cst);
  EXPECT_EQ(got.aObjs[1], s.vst);
}

TEST_F(Opt, StoresPlansWithTheirBlobAndDependencies) {
  SelectAB s;
  int64_t qepId = optBuildAndStoreQep(&env_, s.pc());
  ASSERT_EQ(catFakeTable("qeps").size(), 1u);
  const CatFakeRow& q = catFakeTable("qeps")[0];
  EXPECT_EQ(at("qeps", q, "QepId").i, qepId);
  EXPECT_EQ(at("qeps", q, "Type").s, "Q");
  EXPECT_EQ(at("qeps", q, "state").s, "A");
  const int64_t blobId = at("qeps", q, "exec").i;
  EXPECT_NE(blobId, qepId);
  EXPECT_EQ(at("qeps", q, "execSize").i, 688);
  bool found = false;
  for (const CatFakeRow& b : catFakeTable("blobs")) {
    if (at("blobs", b, "BlobId").i != blobId) continue;
    found = true;
    std::vector<int64_t> want = kSelectBlob;
    want[0] = qepId;
    EXPECT_EQ(at("blobs", b, "BlobData").s, bytesOf(want));
    EXPECT_EQ(at("blobs", b, "BlobSize").i, 688);
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(catFakeTable("qepdeps").size(), 1u);
  const CatFakeRow& d = catFakeTable("qepdeps")[0];
  EXPECT_EQ(at("qepdeps", d, "QepId").i, qepId);
  EXPECT_EQ(at("qepdeps", d, "Type").s, "T");
  EXPECT_EQ(at("qepdeps", d, "objectId").i, kT);
  // A catalog plan records none.
  generate(s.pc(), 77, 1);
  EXPECT_EQ(catFakeTable("qepdeps").size(), 1u);
}

// Every base table the plan reads is a dependency, each once.
TEST_F(Opt, StoredPlansDependOnEachTableOnce) {
  addTable("U", kU, 2, "T");
  addColumn(kU, 1, "C");
  const struct {
    XLONG second;
    std::vector<int64_t> ids;
  } cases[] = {{kU, {kT, kU}}, {kT, {kT}}};
  for (const auto& c : cases) {
    catFakeTable("qepdeps").clear();
    Tree tree;
    XLONG* root = tree.query(semTAG_QUERY, -1);
    root[semQUERY_nTins] = 2;
    root[semQUERY_nProjFields] = 1;
    // The second table in a sub-query no predicate uses: planned, not emitted
    // (a join of the two would need join emission).
    tree.from(root, {tree.table(0, kT)});
    tree.proj(root, {tree.projCol(0, integerT, "A")});
    XLONG* sub = tree.query(semTAG_QUERY, 0);
    tree.from(sub, {tree.table(1, c.second)});
    tree.proj(sub, {tree.projCol(1, integerT, nullptr)});
    auto* qst = reinterpret_cast<semQST_t*>(tree.node(6));
    qst->flags = 1;
    qst->SubqTin = -1;
    Tree::link(reinterpret_cast<XLONG*>(qst), semQST_rpSubquery, sub);
    Tree::link(root, semQUERY_rpQST, qst);
    root[semQUERY_nSubqueries] = 1;
    tree.cst(root, {col(0, 1, kT, 1001, integerT), col(1, 1, c.second, 2001, integerT)});
    int64_t qepId = 0;
    const dd_test::Raised r = run([&] { qepId = optBuildAndStoreQep(&env_, reinterpret_cast<char*>(root)); });
    ASSERT_FALSE(r.raised) << r.text;
    std::vector<int64_t> ids;
    for (const CatFakeRow& d : catFakeTable("qepdeps")) {
      EXPECT_EQ(at("qepdeps", d, "QepId").i, qepId);
      EXPECT_EQ(at("qepdeps", d, "Type").s, "T");
      ids.push_back(at("qepdeps", d, "objectId").i);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(Opt, RecompileReplacesDependenciesAndExecutable) {
  SelectAB s;
  int64_t qepId = optBuildAndStoreQep(&env_, s.pc());
  catFakeTable("qepdeps").push_back(
      row("qepdeps", {{"QepId", catFakeInt(qepId)}, {"Type", catFakeBytes("C")}, {"objectId", catFakeInt(5)}}));
  int64_t handle = at("qeps", catFakeTable("qeps")[0], "exec").i;
  const int64_t old = handle;
  EXPECT_EQ(ddUp().optRecompileQep(&env_, qepId, s.pc(), &handle), 688);
  EXPECT_NE(handle, old);
  ASSERT_EQ(catFakeTable("qepdeps").size(), 1u);
  EXPECT_EQ(at("qepdeps", catFakeTable("qepdeps")[0], "Type").s, "T");
  EXPECT_EQ(at("qeps", catFakeTable("qeps")[0], "exec").i, handle);
  for (const CatFakeRow& b : catFakeTable("blobs")) EXPECT_NE(at("blobs", b, "BlobId").i, old);
}

TEST_F(Opt, FailuresWriteNothing) {
  SelectAB s;
  generate(s.pc());  // the catalog plans the costing's look-ups store
  SelectAB where(semTAG_QUERY, true);
  Tree::link(where.plus, 1, where.one);  // WHERE 1 + 1 = ?: nothing to compute over
  const size_t blobs = catFakeTable("blobs").size();
  dd_test::Raised r = run([&] { optBuildAndStoreQep(&env_, where.pc()); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.text, "constant not folded");
  EXPECT_EQ(catFakeTable("blobs").size(), blobs);
  EXPECT_TRUE(catFakeTable("qeps").empty());
  EXPECT_TRUE(catFakeTable("qepdeps").empty());

  // A block without tables has no plan.
  SelectAB none;
  none.root[semQUERY_rpFrom] = 0;
  r = run([&] { optBuildAndStoreQep(&env_, none.pc()); });
  EXPECT_EQ(r.code, -213);
  EXPECT_EQ(std::string(standinLastCond().sqlstate), "0A000");
  EXPECT_EQ(catFakeTable("blobs").size(), blobs);
  EXPECT_TRUE(catFakeTable("qeps").empty());

  // A failed mapping leaves the session heap as it was.
  optFake() = OptFake{};
  optFake().mapFails = true;
  const int64_t before = sessionBytes();
  r = run([&] { optBuildAndMapQep(&env_, s.pc()); });
  EXPECT_EQ(r.text, "no free query slot");
  EXPECT_EQ(sessionBytes(), before);
  // Against a mapping that succeeds, which keeps both lists.
  optFake().mapFails = false;
  int64_t slot = optBuildAndMapQep(&env_, s.pc());
  EXPECT_GT(sessionBytes(), before);
  hpFree(&env_, x_SessHeap, qepQdGet(slot)->astSelListNames);
  hpFree(&env_, x_SessHeap, qepQdGet(slot)->astTableIds);
  EXPECT_EQ(sessionBytes(), before);
}

// A data-change statement that fails leaves no pin: a dictionary look-up
// raising after others pinned their sets (a foreign key without columns),
// and emission raising after the node took its sets (a WHERE it cannot
// compute).
TEST_F(Opt, FailedDataChangeStatementsLeaveNoPin) {
  addCons(40, kT, "PK", {1}, 940);
  addCons(41, kT, "FK", {2}, 941);
  addFk(41, 40, "R", "R", -1);
  // The foreign key's columns come back one short (its set cannot be
  // built) while broken holds.
  bool broken = true;
  const std::vector<WdbDataType> i1{integerT};
  catFakeDefine(1280, {i1, {integerT}, false, [&broken](envblock* env, const CatFakeRow& in) {
                         auto rows = dd_test::select("constraintcols", {"ConstraintId"}, {"KeySeq", "ColNo"});
                         CatFakeResult res = dd_test::byColNo(rows, 0)(env, in);
                         if (broken && in[0].i == 41) res.rows.pop_back();
                         for (CatFakeRow& r : res.rows) r.erase(r.begin());
                         return res;
                       }});
  for (XLONG tag : {semTAG_INSERT, semTAG_UPDATE, semTAG_DELETE}) {
    SelectAB s(tag);
    s.root[semQUERY_subjectTableId] = kT;
    const dd_test::Raised r = run([&] { generate(s.pc()); });
    EXPECT_TRUE(r.raised) << tag;
    expectClean();
  }
  broken = false;
  for (XLONG tag : {semTAG_INSERT_SELECT, semTAG_UPDATE, semTAG_DELETE}) {
    SelectAB s(tag, true);
    s.root[semQUERY_subjectTableId] = kT;
    Tree::link(s.plus, 1, s.one);
    const dd_test::Raised r = run([&] { generate(s.pc()); });
    EXPECT_TRUE(r.raised) << tag;
    EXPECT_EQ(r.text, "constant not folded") << tag;
    expectClean();
  }
}

TEST_F(Opt, TracesUnderTheOptimizerBitOnly) {
  SelectAB s;
  generate(s.pc());
  EXPECT_EQ(bridge_test::traced, "");
  level(OPT_TRACE);
  generate(s.pc());
  EXPECT_NE(bridge_test::traced.find("\n>>>> Begin QEP Generation\n"), std::string::npos);
  EXPECT_NE(bridge_test::traced.find(">>>> End QEP Generation\n\n"), std::string::npos);
}

TEST_F(Opt, FinalPlanDumpUnderTheTraceAndTheExplainPlanUnderExplain) {
  SelectAB s;
  level(OPT_TRACE);
  generate(s.pc());
  EXPECT_NE(bridge_test::traced.find("-- Final Query Plan --\n"
                                     "\n##### Dump of optimizer plan #####\n"
                                     " Query \n ======\n"),
            std::string::npos)
      << bridge_test::traced;
  EXPECT_NE(bridge_test::traced.find(" ======\n  + T, Table 300 (TIN 0)        Rows: 1\n##### end of optimizer plan #####\n"),
            std::string::npos)
      << bridge_test::traced;
  EXPECT_EQ(bridge_test::traced.find("##### Explain Plan #####"), std::string::npos);
  level(0);
  bExplainPlan = 1;
  generate(s.pc());
  generate(s.pc(), 77, 1);  // a catalog plan is not explained
  bExplainPlan = 0;
  const std::string& t = bridge_test::traced;
  EXPECT_EQ(t.find("Dump of optimizer plan"), std::string::npos) << t;
  ASSERT_NE(t.find("##### Explain Plan #####"), std::string::npos) << t;
  EXPECT_EQ(t.find("##### Explain Plan #####"), t.rfind("##### Explain Plan #####"));
  EXPECT_NE(t.find("-\nTable T                                                                      1.00e+00\n#"),
            std::string::npos)
      << t;
}

TEST_F(Opt, MaterializedJoinLabelNamesItsIndexAndTables) {
  catFakeDefine(462, {{integerT}, {varcharT | 128}, false, dd_test::select("joinindexes", {"JoinId"}, {"Name"})});
  catFakeDefine(1426, {{integerT}, {varcharT | 128}, false, dd_test::select("joinindexes", {"Name"}, {"Name"})});
  catFakeTable("joinindexes").push_back(row("joinindexes", {{"Name", catFakeBytes("JX_TU")}, {"JoinId", catFakeInt(5)}}));
  TableInfo_t tabs[2] = {};
  tabs[0].u.TableId = kT;
  tabs[1].u.TableId = kT;  // a self-join through a foreign key
  tabs[1].sTin = 1;
  TIN tins[] = {0, 1};
  uint64_t metas[] = {0, QEPNJ_ATT_REF};
  PREDID none[] = {-1};
  JndxInfo_t j{};
  j.JoinId = 5;
  j.astTables = tabs;
  j.nTins = 2;
  j.aTins = tins;
  j.aMetas = metas;
  j.nJoinPreds = 1;
  j.aJoinPreds = none;
  QEP_t* n = CreateNode(&env_, nullptr, optMAT_JOIN, 2);
  n->Data = &j;
  for (int i = 0; i < 2; i++) {
    n->apstChildNodes[i] = CreateNode(&env_, nullptr, TABLE_SCAN, 0);
    n->apstChildNodes[i]->Data = &tabs[i];
  }
  dd_test::Raised named = run([&] { optDumpOptimizerPlan(&env_, n, nullptr, nullptr, nullptr, false); });
  EXPECT_FALSE(named.raised) << named.text;
  EXPECT_EQ(bridge_test::traced,
            "\n##### Dump of optimizer plan #####\n"
            " Query \n ======\n"
            "  + Matjoin: JX_TU, T, T(FK) UNCOSTED\n"
            "  |--+ Pred: \n"
            "  |--+ T, Table 300 (TIN 0)\n"
            "  \\--+ T, Table 300 (TIN 1)\n"
            "##### end of optimizer plan #####\n\n");
  bridge_test::traced.clear();
  j.JoinId = 6;  // no such index: the dictionary's error passes
  dd_test::Raised r = run([&] { optDumpOptimizerPlan(&env_, n, nullptr, nullptr, nullptr, true); });
  EXPECT_EQ(r.code, -280);
  for (int i = 0; i < 2; i++) hpFree(&env_, x_CallHeap, n->apstChildNodes[i]);
  hpFree(&env_, x_CallHeap, n);
}

}  // namespace
