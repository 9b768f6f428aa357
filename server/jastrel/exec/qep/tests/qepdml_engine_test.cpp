// The first statements' plans over the real engine on a fresh database,
// each against answers worked out by hand: INSERT ... SELECT whose values
// lie only in temporary relations, UPDATE of a column from its own values,
// GROUP BY with every common aggregate over stored and uncommitted
// columns, IN, NOT IN and BETWEEN restrictions as the generator plans
// them, and values of every common kind stored and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qep_test {
namespace qepdml_engine_test {
namespace {

using Value = std::optional<int64_t>;
using Values = std::vector<Value>;
// Stands for SQL NULL in input rows and expected answers alike. Two empty optionals compare equal
// and an empty one sorts before any number, so NULL also works as a single key in the maps of
// expected groups.
const Value N = std::nullopt;
constexpr ARG kNumbers = 165, kDates = 166, kCharacters = 169;
constexpr ARG kPrepareAndCommit = 3;
constexpr WdbDataType kVar20 = varcharT | 20;
// The type word carries precision in its second byte and scale in its lowest: (10 << 8) | 2 is
// 0xA02, ten digits with two after the point, so 99999999.99 is the largest value that fits.
constexpr WdbDataType kDec102 = decimalT | (10 << 8) | 2;

// A value slot starts with an eight-byte indicator, zero for a present value, and the value itself
// follows at byte 8. The zero fill sets the indicator, so just the number has to be written.
std::string decimalSlot(const char* text) {
  std::string s(static_cast<size_t>(qepValueSlotSize(kDec102)), '\0');
  asc2ctml(reinterpret_cast<CNUM*>(s.data() + 8), text);
  return s;
}
// The value part is a four-byte length at byte 8 and the characters from byte 12, without a
// terminator: "abc  x" stores 6 and then six bytes. The text must fit kVar20, the type the slot is
// sized for.
std::string varSlot(const std::string& text) {
  std::string s(static_cast<size_t>(qepValueSlotSize(kVar20)), '\0');
  const auto n = static_cast<int32_t>(text.size());
  memcpy(s.data() + 8, &n, 4);
  memcpy(s.data() + 12, text.data(), text.size());
  return s;
}
// Year, month and day lie as three 16-bit integers at bytes 8, 10 and 12.
std::string dateSlot(int16_t y, int16_t m, int16_t d) {
  std::string s(static_cast<size_t>(qepValueSlotSize(dateT)), '\0');
  const int16_t f[3] = {y, m, d};
  memcpy(s.data() + 8, f, sizeof f);
  return s;
}
// A non-zero indicator marks NULL and the value bytes stay zero. typedRow tests the same eight
// bytes before it converts anything.
std::string nullSlot(WdbDataType type) {
  std::string s(static_cast<size_t>(qepValueSlotSize(type)), '\0');
  const int64_t one = 1;
  memcpy(s.data(), &one, 8);
  return s;
}

class StatementEngine : public IntTableEngine {
 protected:
  void SetUp() override {
    // The base fixture sets up first, and TearDown undoes these steps in the reverse order.
    IntTableEngine::SetUp();
    ddFakeInit(&env_);
    qepStandinReset();
    // Replaces the source query of INSERT ... SELECT: at a fetch it reports a row count and
    // delivers no data. The insert finds the values through the attribute and selection words in
    // its own column entries. The lambda captures nothing, which works because sourceRows_ is
    // static.
    qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
      if (so->sOp == QEPFETCH) env->rows = sourceRows_;
    });
  }
  void TearDown() override {
    qepStandinReset();
    ddFakeReset(&env_);
    IntTableEngine::TearDown();
  }
  // SELECT g, COUNT(*), <key code>(g) FROM t GROUP BY g as the generator
  // plans it: the group node under the key's aggregate, COUNT(*) first, the
  // press words set; the callers add the other members and the root.
  struct GroupPlan {
    // These are offsets of words in the plan's state, not the values there. A check reads a value
    // with word(run, offset) once the plan has run.
    int64_t sel, pressSel, G, rid, rec;
    qepNgrpso* gr;
    qepNode *star, *key;
  };
  // The count, the key's aggregate and the later members all share the words G, sel, rid and rec,
  // so they work on one grouping and can be joined under one QEP_MULTI_AGG root. The flags go to
  // the group node unchanged, and keyCode picks the aggregate that yields the key's value.
  GroupPlan groupPlan(QepKit& kit, RID block, int64_t flags, int64_t keyCode) {
    GroupPlan p{};
    // A selection word that holds the relation id stands for all tuples of the table. A
    // restriction may later put its own rows in the same word.
    p.sel = kit.word(rel_);
    p.pressSel = kit.word();
    const int64_t pressG = kit.word();
    qepNode* grp = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
    p.gr = grp->op.pstNgrpso;
    p.gr->sNgrps = 1;
    p.gr->lThread = kit.state(33, 1);
    p.gr->AggFlags = flags;
    p.gr->lResltCidOff = kit.word();
    p.gr->lSelOff = p.sel;
    p.gr->lGrpPressOff = p.pressSel;
    p.gr->astNgrp()[0] = {0, 0, kit.word(atts_[0]), pressG, nullptr};
    p.G = p.gr->lResltCidOff;
    p.rid = kit.word(block);
    p.rec = kit.buffer(sizeof(qepMultiAgg));
    p.star = kit.cdstar(TEMP_DOM_INTEGER, p.G, p.sel, p.rid, p.rec);
    p.star->op.pstNcdso->lGrpPressOff = p.pressSel;
    // The group node hangs under this aggregate alone; the count and the other members reach the
    // grouping through the shared words.
    p.key = kit.aggr(keyCode, 0, kit.word(atts_[0]), p.G, p.sel, p.rid, p.rec, grp);
    p.key->op.pstNaggso->lGrpPressOff = p.pressSel;
    // Names the same word as the group entry above, so the key's aggregate and the group node
    // agree on where the pressed key column is found.
    p.key->op.pstNaggso->lPressAttOff = pressG;
    return p;
  }
  // A member aggregate of the group plan over attribute att.
  qepNode* member(QepKit& kit, const GroupPlan& p, int64_t code, uint64_t dom, AID att) {
    // No node is passed below the member: the grouping is run from the key's aggregate, so a plan
    // with members needs p.key under the same root.
    qepNode* m = kit.aggr(code, dom, kit.word(att), p.G, p.sel, p.rid, p.rec, nullptr);
    m->op.pstNaggso->lGrpPressOff = p.pressSel;
    return m;
  }
  void commit() {
    ASSERT_EQ(failure([&] {
                al_rel_commit(&env_, REL_COMMIT_PLAIN, kPrepareAndCommit);
                user_.trncor = 0;
              }),
              "");
  }
  // Returns 0 if the attribute could not be created, with the failure already recorded.
  AID column(RID rel, DID dom) {
    AID a = 0;
    EXPECT_EQ(failure([&] { a = al_rel_create_att(&env_, rel, dom, REL_ATT_NORMAL); }), "");
    return a;
  }
  // One row of typed slots into the attributes' relation.
  void typedRow(const std::vector<AID>& atts, const std::vector<std::pair<WdbDataType, std::string>>& slots) {
    ASSERT_EQ(failure([&] {
                // Backed by 64-bit words so that the RPAIRS header and its pairs are aligned. The
                // byte size is rounded up to whole words: 20 bytes would take three.
                std::vector<uint64_t> bytes((rpairs_size(static_cast<ARG>(atts.size())) + 7) / 8);
                auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
                p->argc = static_cast<ARG>(atts.size());
                p->what = kValueList;
                for (size_t i = 0; i < atts.size(); i++) {
                  char text[96] = {};
                  int64_t ind = 0;
                  memcpy(&ind, slots[i].second.data(), 8);
                  // For a NULL the entry id stays 0 and nothing is entered in the column's domain.
                  EID e = 0;
                  if (ind == 0) {
                    // The slot is turned into the engine's text form, and that text is entered in
                    // the domain of this very column. The row then stores the entry id it gets
                    // back, not the value.
                    const int64_t n = utlQlVal2N(&env_, slots[i].first, text, slots[i].second.data());
                    VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
                    e = al_dom_ent1(&env_, domCol(atts[i]), DOM_ENT_ENTER, &val);
                  }
                  p->pairs[i] = RPAIR{atts[i], e, 0, 0, 0, 0};
                }
                // All pairs go in with one call and so form one tuple. Tests rely on the rows
                // being numbered from 1 in the order of these calls.
                al_rel_assign(&env_, 0, 0, p, kInsertValues);
              }),
              "");
  }
  // The attribute's engine texts of tuples 1 to n, "NULL" for none.
  std::vector<std::string> texts(AID att, int64_t n) {
    std::vector<std::string> out;
    EXPECT_EQ(failure([&] { out = columnTexts(att, static_cast<TID>(n)); }), "");
    return out;
  }
  Values integers(AID att, int64_t n) {
    Values out;
    EXPECT_EQ(failure([&] {
                // Tuples count from 1, so the value of tuple t ends up at index t - 1.
                for (TID t = 1; t <= static_cast<TID>(n); t++) out.push_back(value(att, t));
              }),
              "");
    return out;
  }
  // Opens, runs and closes the plan, then ends a statement unit as the
  // request's driver does.
  std::string runChange(QepKit& kit, qepNode* node, int64_t opcode) {
    const std::string failed = runOnce(kit, node, [](QepRun&) {});
    // A statement unit is ended just when the plan has opened one. The code passed depends on the
    // outcome, 497 after a run without error and 498 after a failed one, and clearing the flag
    // lets the next plan on this environment start its own unit.
    if (env_.bInStmtBlock) {
      EXPECT_EQ(failure([&] { al_rel_end_statement(&env_, failed.empty() ? 497 : 498, opcode); }), "");
      env_.bInStmtBlock = 0;
    }
    // The run's failure text goes back to the caller, who compares it with an empty string; a
    // failure in ending the unit is recorded separately above.
    return failed;
  }
  static inline uint64_t sourceRows_ = 0;
};

// ---- INSERT INTO t (...) SELECT ... ----------------------------------------------

TEST_F(StatementEngine, InsertSelectOfValuesOnlyInTemporaryRelations) {
  // s(d DOUBLE, i INTEGER over another integer domain, k INTEGER over the
  // target's domain): (2.4, 10, 1), (2.6, NULL, 2), (NULL, 12, 3), (-1.5, 13, 4).
  DID ints = 0, otherInts = 0, nums = 0;
  RID s = 0;
  ASSERT_EQ(failure([&] {
              // Two separate integer domains are needed: the same number has an entry in each, so
              // a value of i cannot be stored in a target over ints without being translated,
              // while one of k can.
              ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
              otherInts = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
              nums = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
              s = al_rel_create_rel(&env_, REL_CREATE_SQL);
            }),
            "");
  const AID d = column(s, nums), i = column(s, otherInts), k = column(s, ints);
  const std::string dn = nullSlot(double_floatT), in = nullSlot(integerT);
  typedRow({d, i, k}, {{double_floatT, doubleSlot(2.4)}, {integerT, intSlot(false, 10)}, {integerT, intSlot(false, 1)}});
  typedRow({d, i, k}, {{double_floatT, doubleSlot(2.6)}, {integerT, in}, {integerT, intSlot(false, 2)}});
  typedRow({d, i, k}, {{double_floatT, dn}, {integerT, intSlot(false, 12)}, {integerT, intSlot(false, 3)}});
  typedRow({d, i, k}, {{double_floatT, doubleSlot(-1.5)}, {integerT, intSlot(false, 13)}, {integerT, intSlot(false, 4)}});
  // A computed column of the source query: k's values in a temporary
  // relation, over the target's domain (nothing to round or translate).
  AID computed = 0;
  ASSERT_EQ(failure([&] {
              const RID block = qep_rel_create_rel(&env_, 49);
              computed = qep_rel_create_att(&env_, block, ints, REL_ATT_NORMAL);
              // The engine takes no destination selection that is also the source's.
              const CID from = qep_rel_info(&env_, selection(1, 4), WHAT_SEL_MASK), at = qep_rel_info(&env_, selection(1, 4), WHAT_SEL_MASK);
              // Copies k's entries for tuples 1 to 4 to the same tuples of the temporary column.
              // Both columns lie over ints, so the entries mean the same values in each.
              al_col_assign(&env_, qep_rel_info(&env_, computed, WHAT_ATT_REL_COLS), at, qep_rel_info(&env_, k, WHAT_ATT_REL_COLS), from);
            }),
            "");
  struct Source {
    AID att;
    WdbDataType type;
  };
  struct Case {
    const char* sql;
    // The number of sources sets the number of target columns, and want holds one list of four
    // values for each of them in the same order.
    std::vector<Source> cols;  // each into an INTEGER column over ints
    std::vector<Values> want;
  };
  // Rounding takes 2.4 to 2, 2.6 to 3 and -1.5 to -2, not up to -1; NULL stays NULL. Translation
  // must leave 10, 12 and 13 as they are although their domain changes.
  const Values rounded{2, 3, N, -2}, translated{10, N, 12, 13}, keys{1, 2, 3, 4};
  const Case cases[] = {
      {"INSERT INTO t (a) SELECT d FROM s: rounded only", {{d, double_floatT}}, {rounded}},
      {"INSERT INTO t (a) SELECT i FROM s: translated only", {{i, integerT}}, {translated}},
      {"INSERT INTO t (a, b) SELECT d, i FROM s", {{d, double_floatT}, {i, integerT}}, {rounded, translated}},
      {"INSERT INTO t (a) SELECT k + 0 FROM s: a computed value", {{computed, integerT}}, {keys}},
      {"INSERT INTO t (a, b) SELECT d, k + 0 FROM s", {{d, double_floatT}, {computed, integerT}}, {rounded, keys}},
      {"INSERT INTO t (a, b) SELECT k, d FROM s: a stored source", {{k, integerT}, {d, double_floatT}}, {keys, rounded}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    RID t = 0;
    ASSERT_EQ(failure([&] { t = al_rel_create_rel(&env_, REL_CREATE_SQL); }), "");
    std::vector<AID> target;
    for (size_t n = 0; n < c.cols.size(); n++) target.push_back(column(t, ints));
    QepKit kit;
    const auto n = static_cast<int64_t>(c.cols.size());
    // The column entries trail the node's fixed part, so its size grows with n, and the state
    // object below is sized for the same n.
    qepNode* node = kit.node(QEP_OP_INSERT, static_cast<int64_t>(sizeof(qepNinsertso) + n * sizeof(qepNcolsso)));
    qepNinsertso* r = node->op.pstNinsso;
    // The node keeps a pointer to this zeroed object, so it has to live until runChange has
    // returned.
    qepTrigso trig{};
    r->lThread = kit.buffer(qepStateObjSize(10, 0, 0, 0, n));
    r->sNvals = n;
    r->lTabId = static_cast<int64_t>(t);
    r->pstTrigso = &trig;
    r->pstSub = kit.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
    const int64_t rows = kit.word(s);  // the source table's tuples
    // An entry pairs the target's domain, type and attribute with the source's type, attribute
    // word and selection word. The constant's offset stays 0 because the value comes from a
    // column. All sources share the one selection word, so tuple n of the different columns lands
    // in one row.
    for (int64_t j = 0; j < n; j++)
      r->astCols()[j] = qepNcolsso{0,        ints, integerT, target[static_cast<size_t>(j)], 0, c.cols[static_cast<size_t>(j)].type,
                                   kit.word(c.cols[static_cast<size_t>(j)].att), rows, nullptr};
    sourceRows_ = 4;
    // Cleared so that the 4 of the case before cannot pass for this one's count.
    env_.rows = 0;
    EXPECT_EQ(runChange(kit, node, QEP_OP_INSERT), "");
    EXPECT_EQ(env_.rows, 4u);
    for (size_t j = 0; j < target.size(); j++) EXPECT_EQ(integers(target[j], 4), c.want[j]) << "column " << j;
  }
}

// ---- UPDATE t SET b = b + 1 WHERE a = 2 -----------------------------------------

TEST_F(StatementEngine, UpdateOfAColumnFromItsOwnValues) {
  // A case with oper 0 assigns column a directly and builds no expression node; ownDomain and
  // operand then play no part.
  struct Case {
    const char* sql;
    bool ownDomain;  // the expression's result over b's own domain
    int64_t where;   // a = where; 0: no WHERE
    int64_t oper;  // 0: SET b = a
    int64_t operand;
    Values b;  // after; before: 10, 20, NULL, 40 with a = 1, 2, 2, 3
    uint64_t rows;
  };
  const Case cases[] = {
      {"SET b = b + 1 WHERE a = 2 into b's domain", true, 2, QEP_EXPR_ADD, 1, {10, 21, N, 40}, 2},
      {"SET b = b + 1 WHERE a = 2 into a temporary domain", false, 2, QEP_EXPR_ADD, 1, {10, 21, N, 40}, 2},
      {"SET b = b * 2 into b's domain", true, 0, QEP_EXPR_MUL, 2, {20, 40, N, 80}, 4},
      {"SET b = b - 10 WHERE a = 3 into b's domain", true, 3, QEP_EXPR_SUB, 10, {10, 20, N, 30}, 1},
      {"SET b = b + 1 WHERE a = 9: no row", true, 9, QEP_EXPR_ADD, 1, {10, 20, N, 40}, 0},
      {"SET b = a WHERE a = 2: a column over b's domain", true, 2, 0, 0, {10, 2, 2, 40}, 2},
      {"SET b = a", true, 0, 0, 0, {1, 2, 2, 3}, 4},
  };
  // Each case starts on a newly made table, once with its rows still uncommitted and once with
  // them committed, and both must give the same answers.
  for (const bool committed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sql << (committed ? ", committed" : ""));
      // Emptied so that indexes 0 and 1 name the columns of the table made next and not those of
      // the case before.
      atts_.clear();
      table(2, {{1, 10}, {2, 20}, {2, N}, {3, 40}});
      if (committed) commit();
      const AID a = atts_[0], b = atts_[1];
      RID block = 0;
      ASSERT_EQ(failure([&] { block = qep_rel_create_rel(&env_, 49); }), "");
      QepKit kit;
      qepNode* node = kit.node(QEP_OP_UPD, static_cast<int64_t>(sizeof(qepNupdso) + sizeof(qepNcolsso)));
      qepNupdso* r = node->op.pstNupdso;
      r->lThread = kit.buffer(qepStateObjSize(12, 0, 0, 0, 1));
      r->sNcols = 1;
      r->sNfexpr = 1;
      r->lTableId = rel_;
      // The table's selection word: the relation id, then the WHERE's rows.
      r->lSelOff = kit.word(rel_);
      if (c.where) {
        qepNode* w = restriction(kit, a, c.where, r->lSelOff, QEP_NR_EQ);
        // The restriction reads its input from the word it also writes: it finds the relation id
        // there and leaves the matching rows, which the update then takes. Without a WHERE the id
        // stays and all four tuples are updated.
        w->op.pstNrso->lSelOff = r->lSelOff;
        r->pstNode = w;
      }
      const DID bDom = al_rel_info(&env_, b, WHAT_ATT_REL_DOMS);
      // For SET b = a the value word already holds a's attribute. For an expression it starts at 0
      // and is filled when the expression runs.
      r->astCols()[0] = qepNcolsso{0x8, bDom, integerT, b, 0, integerT, kit.word(c.oper ? 0 : a), r->lSelOff, nullptr};
      if (c.oper) {
      // The result lies either over b's own domain, where its entries can be stored as they are,
      // or over the domain utlGetDomainId gives for the type, from which they have to be
      // translated to b's.
      qepNode* e = exprNode(kit, c.oper, integerT, c.ownDomain ? bDom : utlGetDomainId(&env_, integerT), 2, block);
      qepNexprso* x = e->op.pstNexprso;
      // Ties the two nodes together: the expression puts its result attribute in the word from
      // which the update reads the new values.
      x->lResltAttOff = r->astCols()[0].lValAttOff;
      x->lSelOff = r->lSelOff;
      x->astParams()[0] = {0, 0, 0, kit.word(b), nullptr};
      // The operand is a constant slot, so b + 1 for tuple 2 is 20 + 1 = 21, while tuple 3 has
      // NULL in b and keeps it.
      x->astParams()[1] = {QEP_EXPR_CONSTANT, kit.constant(integerT, intSlot(false, c.operand)), integerT, 0, nullptr};
      r->astCols()[0].pstNode = e;
      }
      // A value no case expects, so the case without matching rows passes only if the run itself
      // sets the count to 0.
      env_.rows = 99;
      EXPECT_EQ(runChange(kit, node, QEP_OP_UPD), "");
      // Counts the rows the WHERE selects, not those whose value changes: for a = 2 it is 2
      // although one of them goes from NULL to NULL.
      EXPECT_EQ(env_.rows, c.rows);
      EXPECT_EQ(integers(a, 4), (Values{1, 2, 2, 3}));
      EXPECT_EQ(integers(b, 4), c.b);
      // Drops the temporary relation of this case, as the next one creates its own.
      qep_rel_remove(&env_, block, 33);
    }
  }
}

TEST_F(StatementEngine, UpdateRoundsAValueAlreadyOverTheTargetsDomain) {
  // t(i INTEGER, d DOUBLE) over one numbers domain: SET i = d rounds
  // through the double's built-in domain and translates back.
  DID nums = 0;
  ASSERT_EQ(failure([&] {
              // Both columns share this domain, so an entry of d could be stored in i without
              // translation. The value 2.4 would then land in an INTEGER column unrounded, which
              // is what the test rules out.
              nums = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
              rel_ = al_rel_create_rel(&env_, REL_CREATE_SQL);
            }),
            "");
  const AID i = column(rel_, nums), d = column(rel_, nums);
  const double reals[] = {2.4, 2.6, -1.5};
  for (double r : reals) typedRow({i, d}, {{integerT, intSlot(false, 0)}, {double_floatT, doubleSlot(r)}});
  // Here i starts as 9, so the NULL expected at the end can come only from d.
  typedRow({i, d}, {{integerT, intSlot(false, 9)}, {double_floatT, nullSlot(double_floatT)}});
  QepKit kit;
  qepNode* node = kit.node(QEP_OP_UPD, static_cast<int64_t>(sizeof(qepNupdso) + sizeof(qepNcolsso)));
  qepNupdso* r = node->op.pstNupdso;
  r->lThread = kit.buffer(qepStateObjSize(12, 0, 0, 0, 1));
  r->sNcols = 1;
  r->sNfexpr = 1;
  r->lTableId = rel_;
  r->lSelOff = kit.word(rel_);
  // The source type double_floatT beside the target type integerT is what calls for rounding; the
  // domains alone give no sign of it.
  r->astCols()[0] = qepNcolsso{0, nums, integerT, i, 0, double_floatT, kit.word(d), r->lSelOff, nullptr};
  EXPECT_EQ(runChange(kit, node, QEP_OP_UPD), "");
  EXPECT_EQ(env_.rows, 4u);
  // Read back as texts so that an unrounded "2.4" would show.
  EXPECT_EQ(texts(i, 4), (std::vector<std::string>{"2", "3", "-2", "NULL"}));
}

// ---- SELECT g, SUM(v), COUNT(*), MIN(v), MAX(v), AVG(v) FROM t GROUP BY g -------

TEST_F(StatementEngine, GroupByWithEveryCommonAggregate) {
  struct Shape {
    const char* what;
    std::vector<Row> rows;
    // Empty means the query has no WHERE, which is why the shapes pass N here.
    std::optional<int64_t> atLeast;  // WHERE v >= atLeast
  };
  std::vector<Row> many;
  // Sixty fixed rows: g is NULL at i = 3, 14, 25 and so on and i % 6 elsewhere, v is NULL at
  // multiples of 7 and lies between -40 and 60 elsewhere. For i = 1 the row is (1, -3), for i = 3
  // it is (NULL, -30).
  for (int64_t i = 0; i < 60; i++) many.push_back({i % 11 == 3 ? N : Value(i % 6), i % 7 == 0 ? N : Value((i * 37) % 101 - 40)});
  const Shape shapes[] = {
      {"groups with NULL keys and values, negatives", many, N},
      {"the same WHERE v >= 0", many, 0},
      {"the same WHERE v >= 1000: nothing", many, 1000},
      {"one group", {{5, 1}, {5, N}, {5, 3}, {5, -7}}, N},
      {"one row", {{N, 4}}, N},
      {"a group of NULL values only", {{1, N}, {2, 6}, {1, N}}, N},
      {"an empty table", {}, N},
  };
  // Group numbers with first tuples (0x84) under the press switch as
  // installed (1: most of these tables are not pressed), and with positions
  // too (0x94) pressing always (2).
  const std::pair<int64_t, int64_t> modes[] = {{0x4 | 0x8, 1}, {0x4 | 0x8 | 0x1, 2}};
  struct Group {
    int64_t rows = 0;
    std::vector<int64_t> vals;
  };
  for (const Shape& sh : shapes) {
    // The expected groups are worked out in plain C++ from the same rows, with NULL as a key of
    // its own.
    std::map<Value, Group> want;
    for (const Row& r : sh.rows) {
      // A NULL v fails the comparison like a small one, so under a WHERE a group without a
      // matching value disappears altogether.
      if (sh.atLeast && !(r[1] && *r[1] >= *sh.atLeast)) continue;
      Group& g = want[r[0]];
      g.rows++;
      // The row count includes rows with a NULL v, but the values do not. That is the difference
      // between COUNT(*) and the other aggregates.
      if (r[1]) g.vals.push_back(*r[1]);
    }
    for (const bool committed : {false, true}) {
      atts_.clear();
      table(2, sh.rows);
      if (committed) commit();
      for (const auto& [flags, press] : modes) {
        SCOPED_TRACE(testing::Message() << sh.what << (committed ? ", committed" : "") << ", flags " << flags << ", press " << press);
        // The switch is a global that other tests see too, so it is set back to 1 at the end of
        // this test.
        x_PressGroupBy.store(press);
        RID block = 0;
        ASSERT_EQ(failure([&] { block = qep_rel_create_rel(&env_, 49); }), "");
        // The WHERE's rows in the table's selection word.
        QepKit kit;
        const GroupPlan p = groupPlan(kit, block, flags, 776);
        const int64_t G = p.G;
        qepNode* star = p.star;
        if (sh.atLeast) {
          // Hung below the group entry, the restriction writes its rows into p.sel, the word the
          // group node and all the aggregates read. They therefore see the same filtered rows.
          p.gr->astNgrp()[0].pstNode = restriction(kit, atts_[1], *sh.atLeast, p.sel, QEP_NR_GE);
          p.gr->astNgrp()[0].pstNode->op.pstNrso->lSelOff = p.sel;
        }
        // The order here fixes the indexes used in the check: 0 is COUNT(*), 1 the key, then SUM,
        // MIN, MAX and AVG at 2 to 5.
        std::vector<qepNode*> members{star, p.key};
        // SUM and AVG can yield numbers the column does not contain and so name a temporary
        // domain. MIN and MAX pass 0, as the key's aggregate does, since their results are among
        // the column's own values.
        for (const auto& [code, dom] : std::vector<std::pair<int64_t, uint64_t>>{{777, TEMP_DOM_NUMSTR}, {773, 0}, {774, 0}, {779, TEMP_DOM_NUMSTR}})
          members.push_back(member(kit, p, code, dom, atts_[1]));
        qepNode* root = kit.multi(QEP_MULTI_AGG, p.rec, members);
        EXPECT_EQ(runOnce(kit, root,
                          [&](QepRun& run) {
                            // The group column's count gives the number of groups, 0 for the empty
                            // table and for the WHERE that matches nothing. The assertions in here
                            // leave the lambda only; the clean-up after the run still happens.
                            const int64_t n = al_col_info(&env_, word(run, G), 37);
                            ASSERT_EQ(n, static_cast<int64_t>(want.size()));
                            std::vector<std::vector<std::string>> got;
                            // The count is another kind of node than the rest, so its result
                            // attribute is found through another member.
                            for (qepNode* m : members)
                              got.push_back(columnTexts(word(run, m == star ? m->op.pstNcdso->lResltAtt : m->op.pstNaggso->lResltAttOff),
                                                        static_cast<TID>(n)));
                            // Groups may come in any order, so they are matched by key. No key
                            // twice, each key expected and the right number of groups together
                            // mean that exactly the expected groups came back.
                            std::set<Value> seen;
                            for (size_t t = 0; t < static_cast<size_t>(n); t++) {
                              const std::string& k = got[1][t];
                              const Value g = k == "NULL" ? N : Value(std::stoll(k));
                              ASSERT_TRUE(seen.insert(g).second) << "group " << k << " twice";
                              ASSERT_TRUE(want.count(g)) << "group " << k;
                              const Group& w = want[g];
                              SCOPED_TRACE(k);
                              // A group with NULL values only still has its row count, but SUM,
                              // MIN, MAX and AVG are NULL: group 1 of (1, NULL), (2, 6), (1, NULL)
                              // gives 2 and then NULLs.
                              const bool none = w.vals.empty();
                              int64_t sum = 0;
                              for (int64_t v : w.vals) sum += v;
                              EXPECT_EQ(got[0][t], std::to_string(w.rows)) << "COUNT(*)";
                              EXPECT_EQ(got[2][t], none ? "NULL" : std::to_string(sum)) << "SUM";
                              EXPECT_EQ(got[3][t], none ? "NULL" : std::to_string(*std::min_element(w.vals.begin(), w.vals.end())))
                                  << "MIN";
                              EXPECT_EQ(got[4][t], none ? "NULL" : std::to_string(*std::max_element(w.vals.begin(), w.vals.end())))
                                  << "MAX";
                              if (none) {
                                EXPECT_EQ(got[5][t], "NULL") << "AVG";
                              } else {
                                // Compared as numbers within a tolerance, because a quotient may
                                // have no finite decimal text.
                                EXPECT_NEAR(std::stod(got[5][t]), static_cast<double>(sum) / static_cast<double>(w.vals.size()), 1e-9)
                                    << "AVG";
                              }
                            }
                          }),
                  "");
        qep_rel_remove(&env_, block, 33);
      }
    }
  }
  x_PressGroupBy.store(1);
}

// ---- SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g: the aggregates from the key ----

// As the generator plans it (COUNT(*) first, the key's value as FIRST, the
// group node under it): the group column is never built and no many-column
// aggregation runs, the key's own maps give the answers; pressed (press 2)
// the group column's route gives the same answers.
TEST_F(StatementEngine, GroupByCountKeyAndSumWithoutTheGroupColumn) {
  std::vector<Row> many;
  for (int64_t i = 0; i < 60; i++) many.push_back({i % 11 == 3 ? N : Value(i % 6), i % 7 == 0 ? N : Value((i * 37) % 101 - 40)});
  // keyed: the route the table takes unpressed (three rows are pressed by
  // the switch's rule, nothing to group is left to the group column).
  const std::tuple<const char*, std::vector<Row>, bool> shapes[] = {
      {"NULL keys and values", many, true}, {"one group", {{5, 1}, {5, N}, {5, 3}}, false}, {"an empty table", {}, false}};
  for (const auto& [what, rows, unpressed] : shapes) {
    // Holds the row count and the sum for each key; the sum stays empty until a value turns up.
    std::map<Value, std::pair<int64_t, std::optional<int64_t>>> want;
    for (const Row& r : rows) {
      auto& [n, sum] = want[r[0]];
      n++;
      // The first value that is not NULL starts the sum from 0. For (5, 1), (5, NULL), (5, 3) the
      // entry ends as 3 rows and sum 4.
      if (r[1]) sum = sum.value_or(0) + *r[1];
    }
    atts_.clear();
    table(2, rows);
    commit();
    for (const int64_t press : {1, 2}) {
      SCOPED_TRACE(testing::Message() << what << ", press " << press);
      x_PressGroupBy.store(press);
      RID block = 0;
      ASSERT_EQ(failure([&] { block = qep_rel_create_rel(&env_, 49); }), "");
      QepKit kit;
      const GroupPlan p = groupPlan(kit, block, 0x4 | 0x8 | 0x1, 775);
      qepNode *star = p.star, *key = p.key, *sum = member(kit, p, 777, TEMP_DOM_NUMSTR, atts_[1]);
      qepNode* root = kit.multi(QEP_MULTI_AGG, p.rec, {star, key, sum});
      // The trace is on just for the run, because the calls the engine makes are part of what is
      // tested.
      trace(0x8000 | 0x80);
      EXPECT_EQ(runOnce(kit, root,
                        [&](QepRun& run) {
                          // Switched off before anything else, so that the engine calls made by
                          // the check itself do not add to the lines counted below.
                          trace(0);
                          // The keyed route is expected only with press 1 and a shape that is
                          // marked for it. Otherwise one call each of col_aggr_multi and
                          // col_promote must show in the trace.
                          const bool keyed = press == 1 && unpressed;
                          EXPECT_EQ(lines(" col_aggr_multi("), keyed ? 0 : 1);
                          EXPECT_EQ(lines(" col_promote("), keyed ? 0 : 1);
                          // The number of groups is read from the COUNT(*) result here, since on
                          // the keyed route there is no group column to ask.
                          const CID counts = qep_rel_info(&env_, word(run, star->op.pstNcdso->lResltAtt), WHAT_ATT_REL_COLS);
                          const auto n = static_cast<TID>(al_col_info(&env_, counts, COL_INFO_ROWS));
                          ASSERT_EQ(n, want.size());
                          const std::vector<std::string> c = columnTexts(word(run, star->op.pstNcdso->lResltAtt), n),
                                                         k = columnTexts(word(run, key->op.pstNaggso->lResltAttOff), n),
                                                         v = columnTexts(word(run, sum->op.pstNaggso->lResltAttOff), n);
                          for (TID t = 0; t < n; t++) {
                            const Value g = k[t] == "NULL" ? N : Value(std::stoll(k[t]));
                            ASSERT_TRUE(want.count(g)) << k[t];
                            const auto& [rowsOf, total] = want[g];
                            EXPECT_EQ(c[t], std::to_string(rowsOf)) << k[t];
                            EXPECT_EQ(v[t], total ? std::to_string(*total) : "NULL") << k[t];
                          }
                        }),
                "");
      qep_rel_remove(&env_, block, 33);
    }
  }
  x_PressGroupBy.store(1);
}

// ---- WHERE a IN (...), NOT IN (...), BETWEEN ... AND ... ------------------------

TEST_F(StatementEngine, RestrictionsAsPlannedSelectTheRowsSqlSelects) {
  // Tuples 1 to 12 of a.
  const Values a{1, 2, 3, N, 5, 2, 7, N, 4, 6, 0, -3};
  std::vector<Row> rows;
  for (const Value& v : a) rows.push_back({v});
  table(1, rows);
  // Turns a predicate into the expected tuple numbers, which start at 1. NULLs are left out before
  // the predicate is asked, as no comparison holds for them: membership in 1, 2, 3 gives tuples 1,
  // 2, 3 and 6.
  auto rowsWhere = [&](auto&& pred) {
    std::vector<TID> out;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] && pred(*a[i])) out.push_back(static_cast<TID>(i + 1));
    return out;
  };
  const Value null = N;
  struct Case {
    const char* sql;
    int64_t oper, flag;
    Values list;  // the restriction's values; a range's bounds
    std::vector<TID> want;
  };
  // The returned lambda holds a view of the list, whose elements live only to the end of the full
  // expression. Its result must be used within that expression, as the calls to rowsWhere below
  // do.
  auto in = [](std::initializer_list<int64_t> s) { return [s](int64_t x) { return std::find(s.begin(), s.end(), x) != s.end(); }; };
  // Ranges list the lower bound first, and the four operators differ in which bounds belong: 2 <=
  // a <= 5 selects tuples 2, 3, 5, 6 and 9, and 2 <= a < 5 loses tuple 5. A NULL in an IN list
  // adds no row, but in a NOT IN list it leaves none.
  const Case cases[] = {
      {"a IN (1, 2, 3)", QEP_NR_IN, 0, {1, 2, 3}, rowsWhere(in({1, 2, 3}))},
      {"a IN (3, 2, 1): the list as analysis links it", QEP_NR_IN, 0, {3, 2, 1}, rowsWhere(in({1, 2, 3}))},
      {"a IN (7, 8)", QEP_NR_IN, 0, {7, 8}, {7}},
      {"a IN (1, NULL)", QEP_NR_IN, 0, {1, null}, {1}},
      {"a NOT IN (1, 2, 3)", QEP_NR_NOTIN, 0, {1, 2, 3}, rowsWhere([](int64_t x) { return x < 1 || x > 3; })},
      {"a NOT IN (3, 2, 1)", QEP_NR_NOTIN, 0, {3, 2, 1}, rowsWhere([](int64_t x) { return x < 1 || x > 3; })},
      {"a NOT IN (1, NULL): never true", QEP_NR_NOTIN, 0, {1, null}, {}},
      {"a NOT IN (9)", QEP_NR_NOTIN, 0, {9}, rowsWhere([](int64_t) { return true; })},
      {"range 2 <= a <= 5", 1289, 0, {2, 5}, rowsWhere([](int64_t x) { return x >= 2 && x <= 5; })},
      {"range 2 <= a < 5", 1290, 0, {2, 5}, rowsWhere([](int64_t x) { return x >= 2 && x < 5; })},
      {"range 2 < a <= 5", 1291, 0, {2, 5}, rowsWhere([](int64_t x) { return x > 2 && x <= 5; })},
      {"range 2 < a < 5", 1292, 0, {2, 5}, rowsWhere([](int64_t x) { return x > 2 && x < 5; })},
      {"range -5 <= a <= 0", 1289, 0, {-5, 0}, {11, 12}},
      {"range 5 <= a <= 2: empty", 1289, 0, {5, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    QepKit kit;
    const auto n = static_cast<int64_t>(c.list.size());
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + n * sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = c.oper;
    r->sFlag = c.flag;
    r->lThread = kit.state(14, n);
    r->lAttOff = kit.word(atts_[0]);
    r->lSelOff = kit.word(rel_);
    // The result replaces the input selection in the same word, as in the plans for a table's
    // WHERE.
    r->lResSel = r->lSelOff;
    r->sNumVals = n;
    for (int64_t i = 0; i < n; i++) {
      const Value& v = c.list[static_cast<size_t>(i)];
      // A NULL in the list becomes a constant whose indicator is set; the 0 passed with it is only
      // a filler.
      r->astVals()[i] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, intSlot(!v, v.value_or(0)))};
    }
    std::vector<TID> got;
    // The selected tuples are read inside the callback, while the run and its words still exist.
    EXPECT_EQ(runOnce(kit, node, [&](QepRun& run) { got = tuples(word(run, r->lResSel), rows_); }), "");
    EXPECT_EQ(got, c.want);
  }

  // BETWEEN as analysis hands it over: a >= lo AND a <= hi, the second
  // restriction's rows the first's input through the table's selection
  // word; NOT BETWEEN: a < lo OR a > hi.
  struct Between {
    int64_t lo, hi;
    bool negated;
  };
  // Covers a range of one value, a reversed one that must select nothing, and negated ranges, one
  // of them with negative bounds.
  for (const Between& b : {Between{2, 5, false}, Between{5, 5, false}, Between{6, 2, false}, Between{2, 5, true}, Between{-3, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "a " << (b.negated ? "NOT " : "") << "BETWEEN " << b.lo << " AND " << b.hi);
    QepKit kit;
    const int64_t sel = kit.word(rel_);
    qepNode* root = nullptr;
    int64_t result = sel;
    if (!b.negated) {
      qepNode* high = restriction(kit, atts_[0], b.hi, sel, QEP_NR_LE);
      high->op.pstNrso->lSelOff = sel;
      root = restriction(kit, atts_[0], b.lo, sel, QEP_NR_GE);
      root->op.pstNrso->lSelOff = sel;
      // The upper bound runs first as the sub-node and the lower bound narrows what it left. For 2
      // and 5, a <= 5 leaves tuples 1, 2, 3, 5, 6, 9, 11 and 12, and a >= 2 then keeps 2, 3, 5, 6
      // and 9.
      root->op.pstNrso->pstSub = high;
    } else {
      // Each half of the OR gets a result word of its own. If the first wrote into sel, the second
      // would look only at the rows the first had kept.
      qepNode* below = restriction(kit, atts_[0], b.lo, kit.word(), QEP_NR_LT);
      qepNode* above = restriction(kit, atts_[0], b.hi, kit.word(), QEP_NR_GT);
      below->op.pstNrso->lSelOff = above->op.pstNrso->lSelOff = sel;
      root = kit.node(QEP_OP_LOGOP, static_cast<int64_t>(sizeof(qepNlogso) + 2 * sizeof(qepNlogsubso)));
      qepNlogso* l = root->op.pstNlogso;
      l->lThread = kit.state(15, 2);
      l->lOper = QEP_LOGOP_OR;
      l->sNsubs = 2;
      // The union goes into the table's selection word, which is free to be overwritten once both
      // halves have read it.
      l->lResSelOff = result = sel;
      l->astExprSubs()[0] = {0, below, below->op.pstNrso->lResSel};
      l->astExprSubs()[1] = {0, above, above->op.pstNrso->lResSel};
    }
    std::vector<TID> got;
    EXPECT_EQ(runOnce(kit, root, [&](QepRun& run) { got = tuples(word(run, result), rows_); }), "");
    // A NULL in a is in neither BETWEEN nor NOT BETWEEN, and rowsWhere drops tuples 4 and 8 for
    // both.
    EXPECT_EQ(got, rowsWhere([&](int64_t x) { return b.negated ? (x < b.lo || x > b.hi) : (x >= b.lo && x <= b.hi); }));
  }
}

// ---- INSERT INTO t VALUES (...) of every common kind ----------------------------

TEST_F(StatementEngine, ValuesOfEveryKindAreStoredAndReadBack) {
  DID ints = 0, nums = 0, chars = 0, dates = 0;
  RID t = 0;
  ASSERT_EQ(failure([&] {
              ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
              nums = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
              chars = al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL);
              dates = al_rel_create_dom(&env_, kDates, REL_CREATE_SQL);
              t = al_rel_create_rel(&env_, REL_CREATE_SQL);
            }),
            "");
  struct Kind {
    DID dom;
    WdbDataType type;
  };
  // One kind for each column, in the order of the slots and texts in Row4. The integer column and
  // the decimal column lie over domains of different kinds.
  const Kind kinds[] = {{ints, integerT}, {nums, kDec102}, {chars, kVar20}, {dates, dateT}};
  std::vector<AID> cols;
  for (const Kind& k : kinds) cols.push_back(column(t, k.dom));
  struct Row4 {
    std::string slot[4];
    const char* text[4];  // the engine's texts read back
  };
  // The rows hold limits and awkward values: the largest number the decimal type takes, inner and
  // leading blanks that must survive, a leap day, and the first and last dates. A date reads back
  // as a sign and eight digits, so 29 February 2000 is +20000229.
  const Row4 rows[] = {
      {{intSlot(false, 0), decimalSlot("0"), varSlot(""), dateSlot(1, 1, 1)}, {"0", "0", "", "+00010101"}},
      {{intSlot(false, -1), decimalSlot("-12.34"), varSlot("a"), dateSlot(9999, 12, 31)}, {"-1", "-12.34", "a", "+99991231"}},
      {{intSlot(false, 2147483647), decimalSlot("99999999.99"), varSlot("abc  x"), dateSlot(2000, 2, 29)},
       {"2147483647", "99999999.99", "abc  x", "+20000229"}},
      {{intSlot(false, -2147483647), decimalSlot("-0.01"), varSlot("  lead"), dateSlot(1900, 3, 1)},
       {"-2147483647", "-0.01", "  lead", "+19000301"}},
      {{nullSlot(integerT), nullSlot(kDec102), nullSlot(kVar20), nullSlot(dateT)}, {"NULL", "NULL", "NULL", "NULL"}},
  };
  // Counts the rows stored so far. Each row is a statement of its own, so the newest one is always
  // the last tuple.
  TID tuple = 0;
  for (const Row4& row : rows) {
    SCOPED_TRACE(row.text[1]);
    QepKit kit;
    qepNode* node = kit.node(QEP_OP_INSERT, static_cast<int64_t>(sizeof(qepNinsertso) + 4 * sizeof(qepNcolsso)));
    qepNinsertso* r = node->op.pstNinsso;
    qepTrigso trig{};
    r->lThread = kit.buffer(qepStateObjSize(10, 0, 0, 0, 4));
    r->sNvals = 4;
    r->lTabId = static_cast<int64_t>(t);
    r->pstTrigso = &trig;
    // The value comes from a constant here, so the fifth member holds the constant's offset, the
    // source members are 0 and the node has no sub-node. INSERT ... SELECT fills these members the
    // other way round.
    for (int j = 0; j < 4; j++)
      r->astCols()[j] = qepNcolsso{0, kinds[j].dom, kinds[j].type, cols[j], kit.constant(kinds[j].type, row.slot[j]), 0, 0, 0, nullptr};
    EXPECT_EQ(runChange(kit, node, QEP_OP_INSERT), "");
    tuple++;
    for (int j = 0; j < 4; j++) {
      const std::vector<std::string> got = texts(cols[j], tuple);
      // Stops the test before back() is called on a list that may be empty.
      ASSERT_EQ(got.size(), tuple);
      EXPECT_EQ(got.back(), row.text[j]) << "column " << j;
    }
  }
  // The same values through INSERT ... SELECT into a second table.
  RID copy = 0;
  ASSERT_EQ(failure([&] { copy = al_rel_create_rel(&env_, REL_CREATE_SQL); }), "");
  std::vector<AID> into;
  // The copy's columns lie over the same domains as the originals, and source and target types
  // agree too, so the values need neither rounding nor translation.
  for (const Kind& k : kinds) into.push_back(column(copy, k.dom));
  QepKit kit;
  qepNode* node = kit.node(QEP_OP_INSERT, static_cast<int64_t>(sizeof(qepNinsertso) + 4 * sizeof(qepNcolsso)));
  qepNinsertso* r = node->op.pstNinsso;
  qepTrigso trig{};
  r->lThread = kit.buffer(qepStateObjSize(10, 0, 0, 0, 4));
  r->sNvals = 4;
  r->lTabId = static_cast<int64_t>(copy);
  r->pstTrigso = &trig;
  r->pstSub = kit.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
  const int64_t all = kit.word(t);
  for (int j = 0; j < 4; j++) r->astCols()[j] = qepNcolsso{0, kinds[j].dom, kinds[j].type, into[j], 0, kinds[j].type, kit.word(cols[j]), all, nullptr};
  sourceRows_ = tuple;
  EXPECT_EQ(runChange(kit, node, QEP_OP_INSERT), "");
  // The first table's texts were checked above, so they serve as the expected values for the copy.
  for (int j = 0; j < 4; j++) EXPECT_EQ(texts(into[j], tuple), texts(cols[j], tuple)) << "column " << j;
}

}  // namespace
}  // namespace qepdml_engine_test
}  // namespace qep_test
