// The delete and update nodes over the real engine on a fresh database:
// deleted selections; constants and NULL; per-row values rounded and
// translated; an update through a real join's meta attribute, refused for
// two source rows of one target; a violated check undone by the
// statement's end; server files stored byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/exec/qep/tests/qep_join.h"
#include "server/jastrel/util/capblob.h"

namespace qep_test {
namespace qepnupd_engine_test {
namespace {

using Value = std::optional<int64_t>;
using Values = std::vector<Value>;
// Stands for NULL in the expected columns below.
const Value N = std::nullopt;
constexpr ARG kNumbers = 165, kLobs = 161;
constexpr ARG kRelTuples = 276;


// The join's inner meta slot, and where the value node leaves B's values
// brought to the join's rows.
struct ValueNode {
  // The Off members are byte offsets into the run's thread memory, while source is an attribute
  // id. They sit at file scope because the executor is a plain function that takes no argument for
  // them.
  int64_t innerMetaOff = 0, valueOff = 0, relOff = 0;
  AID source = 0;
} valueNode;
// At open: asks the join for the inner meta column too. At fetch: the
// source attribute composed through it into the value slot.
void joinValues(envblock* env, qepSo* so) {
  // Turns a slot offset into a pointer to its word in the current run's memory.
  auto at = [&](int64_t off) { return reinterpret_cast<uint64_t*>(so->pcThrmem + off); };
  // The relation made at open holds the attribute that the fetch creates, and its id stays in a
  // slot so that close can remove it.
  if (so->sOp == QEPSTART) {
    *at(valueNode.innerMetaOff) = QEPNJ_TUP_REF;
    *at(valueNode.relOff) = qep_rel_create_rel(env, 49);
  }
  if (so->sOp == QEPFETCH) {
    // The new attribute takes the source's domain, so the composed value ids keep their meaning.
    const AID v = qep_rel_create_att(env, *at(valueNode.relOff), qep_rel_info(env, valueNode.source, 308), 65);
    // Composes two maps: join row to source tuple, then source tuple to value. A join row whose
    // inner tuple is 1, in a source starting with (3, 300), gets 300.
    al_col_map(env, qep_rel_info(env, v, 306), qep_rel_info(env, *at(valueNode.innerMetaOff), 306),
               qep_rel_info(env, valueNode.source, 306), 0, COL_MAP_VCOMPOSE);
    *at(valueNode.valueOff) = v;
  }
  // A zero slot means that open created no relation, so there is nothing to remove.
  if (so->sOp == QEPCLOSE && *at(valueNode.relOff)) qep_rel_remove(env, *at(valueNode.relOff), 33);
}

// Fixture for delete and update plans: update makes the node, setConstant and setPerRow fill its
// columns, and runPlan executes it and ends the statement. Tests with several cases assign a new
// kit_ per case, so slots and nodes don't carry over.
class ChangeEngine : public IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    ddFakeInit(&env_);
    qepStandinReset();
    checkPlansReset();
    // The sub-tree's leaf does nothing on purpose: the selection slot is preset when the plan is
    // built, and the node finds it unchanged after running its sub-tree.
    qepSetExecutor(QEP_OP_SAMPLE, [](envblock*, qepSo*) {});
  }
  // The fakes are reset before the base class tears down, because ddFakeReset still needs env_.
  void TearDown() override {
    qepSetFileServices(nullptr);
    qepStandinReset();
    ddFakeReset(&env_);
    IntTableEngine::TearDown();
  }
  // Reads tuples 1 to n in order, NULL as an empty optional. An engine failure is reported as a
  // failed expectation and leaves the list short.
  Values column(AID att, int64_t n) {
    Values out;
    EXPECT_EQ(failure([&] {
                for (TID t = 1; t <= static_cast<TID>(n); t++) out.push_back(value(att, t));
              }),
              "");
    return out;
  }
  uint64_t tupleCount(RID rel) {
    uint64_t n = 0;
    EXPECT_EQ(failure([&] { n = al_col_info(&env_, al_rel_info(&env_, rel, kRelTuples), 39); }), "");
    return n;
  }
  // An update of n columns of the table, its rows those of the selection
  // sel (0: no sub-tree, every tuple).
  qepNode* update(int64_t n, SID sel) {
    qepNode* node = kit_.node(QEP_OP_UPD, static_cast<int64_t>(sizeof(qepNupdso) + n * sizeof(qepNcolsso)));
    qepNupdso* r = node->op.pstNupdso;
    r->lThread = kit_.buffer(qepStateObjSize(12, 0, 0, 0, n));
    r->sNcols = n;
    r->lSelOff = kit_.word(sel);
    // rel_ is the relation of the table built last, so the update's target must be the latest call
    // of table.
    r->lTableId = rel_;
    // The selection is already in its slot; the sub-node is there so that the update takes its
    // rows from that slot instead of from the whole table.
    if (sel) r->pstNode = kit_.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
    return node;
  }
  // Fills column i, which must be below the n given to update. Call it once per column, as it also
  // raises the count of constant columns.
  void setConstant(qepNode* node, int64_t i, AID att, int64_t type, const std::string& slot, int64_t flags = 0) {
    qepNupdso* r = node->op.pstNupdso;
    r->astCols()[i] = qepNcolsso{QEP_UPDCOL_CONST | flags, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), type, att, kit_.constant(type, slot),
                                 0, 0, 0, nullptr};
    r->sNconst++;
  }
  // Presets the value slot with src, whose tuples supply the values. With src 0 the slot stays
  // empty and the caller must attach a node, or have one in the plan, that fills it during the
  // run. The target is taken to be an integer column.
  void setPerRow(qepNode* node, int64_t i, AID att, AID src, int64_t srcType) {
    qepNupdso* r = node->op.pstNupdso;
    r->astCols()[i] = qepNcolsso{0, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), integerT, att, 0, srcType, kit_.word(src), 0, nullptr};
    r->sNfexpr++;
  }
  // Opens, runs and closes the plan, then ends a statement unit as the
  // request's driver does.
  std::string runPlan(qepNode* node) {
    const std::string failed = runOnce(kit_, node, [](QepRun&) {});
    // The flag is read after the run because the plan may have set it. A failed run is undone and
    // a successful one kept; clearing the flag lets the next plan start outside a block.
    if (env_.bInStmtBlock) {
      EXPECT_EQ(failure([&] { al_rel_end_statement(&env_, failed.empty() ? REL_END_STATEMENT_KEEP : REL_END_STATEMENT_UNDO, QEP_OP_UPD); }), "");
      env_.bInStmtBlock = 0;
    }
    return failed;
  }
  // A relation of one attribute over dom holding the values at tuples 1....
  AID values(DID dom, int64_t type, const std::vector<std::string>& slots) {
    AID att = 0;
    EXPECT_EQ(failure([&] {
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                att = al_rel_create_att(&env_, rel, dom, REL_ATT_NORMAL);
                // Storage in 64-bit words, rounded up, gives the pair list suitable alignment; it
                // has room for exactly one pair.
                std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
                auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
                p->argc = 1;
                p->what = kValueList;
                for (const std::string& s : slots) {
                  // A nonzero first byte marks the slot as NULL, and value id 0 is then inserted.
                  // One assignment adds one tuple, so the order of the slots gives the tuple
                  // numbers.
                  if (s[0]) {  // NULL
                    p->pairs[0] = RPAIR{att, 0, 0, 0, 0, 0};
                    al_rel_assign(&env_, 0, 0, p, kInsertValues);
                    continue;
                  }
                  char text[64] = {};
                  // Converts the slot to the number form that the domain stores. The returned
                  // length bounds the value, so text needs no terminator.
                  const int64_t n = utlQlVal2N(&env_, static_cast<WdbDataType>(type), text, s.data());
                  VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
                  // The value is entered in the domain first, and the id that comes back is what
                  // the tuple stores.
                  p->pairs[0] = RPAIR{att, al_dom_ent1(&env_, domCol(att), DOM_ENT_ENTER, &val), 0, 0, 0, 0};
                  al_rel_assign(&env_, 0, 0, p, kInsertValues);
                }
              }),
              "");
    return att;
  }
  QepKit kit_;
};

// Covers three ways to name the rows: a range, a range with from above upTo (an empty selection),
// and from 0, which leaves out the sub-tree and so deletes all five tuples.
TEST_F(ChangeEngine, DeleteRemovesTheSelectionOrEveryTuple) {
  struct Case {
    const char* what;
    TID from, upTo;  // the selection; 0: no sub-tree
    uint64_t deleted;
    std::vector<TID> left;  // the tuples of the relation's mask after
  };
  const Case cases[] = {
      {"tuples 2 to 3", 2, 3, 2, {1, 4, 5}},
      {"an empty selection", 3, 2, 0, {1, 2, 3, 4, 5}},
      {"no sub-tree: every tuple", 0, 0, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit_ = QepKit();
    // table appends to atts_, so the list is emptied to make index 0 the new table's column.
    atts_.clear();
    table(1, {{1}, {2}, {3}, {4}, {5}});
    SID sel = 0;
    if (c.from) {
      ASSERT_EQ(failure([&] { sel = c.from <= c.upTo ? selection(c.from, c.upTo) : qep_rel_create_sel(&env_); }), "");
    }
    qepNode* node = kit_.node(QEP_OP_DEL, sizeof(qepNdelso));
    qepNdelso* r = node->op.pstNdelso;
    r->lThread = kit_.state(11, 0);
    r->lRelId = rel_;
    r->lSelOff = kit_.word(sel);
    if (c.from) r->pstNode = kit_.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
    // A value that no case expects, so a node that fails to set the row count is noticed even when
    // nothing is deleted.
    env_.rows = 99;
    EXPECT_EQ(runPlan(node), "");
    EXPECT_EQ(env_.rows, c.deleted);
    EXPECT_EQ(tupleCount(rel_), 5 - c.deleted);
    std::vector<TID> left;
    ASSERT_EQ(failure([&] {
                // Tuple numbers are not closed up after a delete: removing 2 and 3 leaves 1, 4 and
                // 5.
                for (TID t = 1; t <= 5; t++)
                  if (al_col_ent1(&env_, al_rel_info(&env_, rel_, kRelTuples), t)) left.push_back(t);
              }),
              "");
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(ChangeEngine, ConstantsAndNullLandInTheSelectedTuples) {
  table(3, {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}, {4, 40, 400}, {5, 50, 500}});
  SID sel = 0;
  ASSERT_EQ(failure([&] { sel = selection(2, 4); }), "");
  qepNode* node = update(2, sel);
  setConstant(node, 0, atts_[1], integerT, intSlot(false, 7));
  setConstant(node, 1, atts_[2], integerT, intSlot(true, 0));
  trace(0x2);
  EXPECT_EQ(runPlan(node), "");
  trace(0);
  // Both columns must go through a single assignment, although one gets a value and the other
  // NULL.
  EXPECT_EQ(lines(" rel_assign("), 1) << "one assignment";
  EXPECT_EQ(env_.rows, 3u);
  EXPECT_EQ(column(atts_[0], 5), (Values{1, 2, 3, 4, 5}));
  EXPECT_EQ(column(atts_[1], 5), (Values{10, 7, 7, 7, 50}));
  EXPECT_EQ(column(atts_[2], 5), (Values{100, N, N, N, 500}));
  // The changed table must be reported for its statistics once, not once per column.
  EXPECT_EQ(ddFakeFlushedStats(), (std::vector<int64_t>{static_cast<int64_t>(rel_)}));
}

TEST_F(ChangeEngine, PerRowValuesAreRoundedAndTranslatedIntoTheColumns) {
  table(2, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  const std::vector<AID> target = atts_;
  DID nums = 0, otherInts = 0;
  ASSERT_EQ(failure([&] {
              // Both sources get domains of their own, so their value ids mean nothing in the
              // target columns until the node has translated them.
              nums = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
              otherInts = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
            }),
            "");
  // Without selection or meta map, source tuple t feeds target tuple t. The numbers are rounded on
  // the way: 2.4 to 2, 2.6 to 3 and -1.5 to -2.
  const AID reals = values(nums, double_floatT, {doubleSlot(2.4), doubleSlot(2.6), doubleSlot(-1.5), doubleSlot(7)});
  const AID others = values(otherInts, integerT, {intSlot(false, 11), intSlot(false, 12), intSlot(true, 0), intSlot(false, 14)});
  qepNode* node = update(2, 0);  // every tuple
  setPerRow(node, 0, target[0], reals, double_floatT);
  setPerRow(node, 1, target[1], others, integerT);
  EXPECT_EQ(runPlan(node), "");
  EXPECT_EQ(env_.rows, 4u);
  EXPECT_EQ(column(target[0], 4), (Values{2, 3, -2, 7}));
  // The integers keep their values across the change of domain, and NULL stays NULL.
  EXPECT_EQ(column(target[1], 4), (Values{11, 12, N, 14}));
}

TEST_F(ChangeEngine, APerRowValueFromAnExpressionNodeOfTheColumnItself) {
  // UPDATE t SET v = v + 1 WHERE tuple 2 to 3, and then for every tuple.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "every tuple" : "tuples 2 to 3");
    kit_ = QepKit();
    atts_.clear();
    table(1, {{1}, {2}, {3}, {4}});
    SID sel = 0;
    RID rel = 0;
    ASSERT_EQ(failure([&] {
                if (!all) sel = selection(2, 3);
                rel = qep_rel_create_rel(&env_, 49);
              }),
              "");
    qepNode* node = update(1, sel);
    // No source attribute is preset, because the expression attached below supplies it during the
    // run.
    setPerRow(node, 0, atts_[0], 0, integerT);
    qepNcolsso& c = node->op.pstNupdso->astCols()[0];
    // The expression's values over the type's temporary domain, as plans
    // have them; the node translates them into the column's.
    qepNode* expr = exprNode(kit_, QEP_EXPR_ADD, integerT, utlGetDomainId(&env_, integerT), 2, rel);
    qepNexprso* e = expr->op.pstNexprso;
    // The expression must write its result to the very slot from which the update reads this
    // column's values.
    e->lResltAttOff = c.lValAttOff;
    // The first operand is the column being updated, the second the constant 1. The old values
    // must be read before any are replaced: tuples 2 and 3 go from 2 and 3 to 3 and 4.
    e->astParams()[0] = {0, 0, 0, kit_.word(atts_[0]), nullptr};
    e->astParams()[1] = {QEP_EXPR_CONSTANT, kit_.constant(integerT, intSlot(false, 1)), integerT, 0, nullptr};
    c.pstNode = expr;
    EXPECT_EQ(runPlan(node), "");
    EXPECT_EQ(env_.rows, all ? 4u : 2u);
    EXPECT_EQ(column(atts_[0], 4), all ? (Values{2, 3, 4, 5}) : (Values{1, 3, 4, 4}));
  }
}

// Source keys 3, 2 and 7 match targets 3 and 2, and key 7 finds none, so two rows change. With key
// 3 twice, two join rows point to target 3; the update is refused and target 2 keeps its old value
// too.
TEST_F(ChangeEngine, ThroughAJoinEachTargetTakesItsOwnRowsValueOrTwoRowsAreRefused) {
  struct Case {
    const char* what;
    std::vector<Row> source;  // (key, value)
    std::string failure;
    Values after;
  };
  const Case cases[] = {
      {"distinct targets", {{3, 300}, {2, 200}, {7, 700}}, "", {10, 200, 300, 40, 50}},
      {"two rows for target 3", {{3, 300}, {2, 200}, {3, 301}}, "-146 Target tuples not distinct", {10, 20, 30, 40, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit_ = QepKit();
    JoinBuilder builder;
    atts_.clear();
    // The source table is built first and its attributes are copied, since the target must be the
    // table that rel_ names afterwards.
    table(2, c.source);
    const std::vector<AID> b = atts_;
    atts_.clear();
    table(2, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
    const std::vector<AID> a = atts_;
    qepNode* join = builder.join(kit_, {a[0]}, {b[0]}, 2, 1);
    qepNjso* j = join->op.pstNjso;
    qepNode* node = update(1, 0);
    qepNupdso* r = node->op.pstNupdso;
    r->pstNode = join;
    // Selection and meta map are the join's own output slots. The outer meta map gives the target
    // tuple for a join row, so values in join order reach the right targets.
    r->lSelOff = j->astTables[0].lSel;
    r->lMetaAttOff = j->lMetaOutrOff;
    setPerRow(node, 0, a[1], 0, integerT);
    // Must be filled before the run, because joinValues reads it from open to close. The value
    // slot is shared with the update's column, and the inner meta slot with the join.
    valueNode = {j->lMetaInnrOff, r->astCols()[0].lValAttOff, kit_.word(), b[1]};
    r->astCols()[0].pstNode = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    qepSetExecutor(QEP_OP_CDSTAR, joinValues);
    env_.rows = 99;
    EXPECT_EQ(runPlan(node), c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(env_.rows, 2u);
    } else {
      EXPECT_EQ(standinLastCond().sqlstate, "23606");
    }
    EXPECT_EQ(column(a[1], 5), c.after);
  }
}

// The violating run comes first and must leave 1 and 2 in place, so the second run starts from the
// original values and shows that the same update is kept when no violation is counted.
TEST_F(ChangeEngine, AViolatedCheckIsUndoneByTheStatementEnd) {
  table(1, {{1}, {2}});
  registerCheckPlan(77);
  qepStandinSetEnabled(31, 'Y');
  // Ties constraint 31, enabled above, to check plan 77. It is declared outside the loop because
  // the node keeps a pointer to it.
  qepCheckDesc check{{31, 0}, 77};
  for (int64_t violations : {1, 0}) {
    SCOPED_TRACE(violations);
    kit_ = QepKit();
    // Sets how many violations the registered check plan reports, without regard to the values
    // actually assigned.
    checkCounts()[77] = violations;
    qepNode* node = update(1, 0);
    node->op.pstNupdso->sNcheck = 1;
    node->op.pstNupdso->pastCheckDesc = &check;
    setConstant(node, 0, atts_[0], integerT, intSlot(false, 9));
    // Both passes start outside a statement block, so the undo in runPlan depends on the flag as
    // the run leaves it.
    env_.bInStmtBlock = 0;
    EXPECT_EQ(runPlan(node), violations ? "-144 Check constraint violated" : "");
    EXPECT_EQ(column(atts_[0], 2), violations ? (Values{1, 2}) : (Values{9, 9}));
  }
}

TEST_F(ChangeEngine, AServerFileIsStoredByteForByte) {
  qepSetFileServices(qepStandinFileServices());
  table(1, {{1}, {2}, {3}});
  AID blob = 0;
  // The column is added after the rows exist, so the tuples that are not updated must still have
  // value id 0 at the end.
  ASSERT_EQ(failure([&] { blob = al_rel_create_att(&env_, rel_, al_rel_create_dom(&env_, kLobs, REL_CREATE_SQL), REL_ATT_NORMAL); }), "");
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/qepnupd_engine_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // A single byte and 64 KB. The second pass replaces the value that the first one stored in tuple
  // 2.
  for (size_t size : {size_t{1}, size_t{65536}}) {
    SCOPED_TRACE(size);
    kit_ = QepKit();
    std::string bytes(size, '\0');
    // The pattern starts 3, 10, 17 and repeats after 256 bytes, so a shifted or cut value shows up
    // in the comparison.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 7 + 3);
    const std::string path = dir + "/f";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    close(fd);
    // The zero first byte says not NULL, and the length and pointer of the path go in at offset 8.
    // The slot refers to path's characters without copying them, so path must outlive the run.
    std::string slot(24, '\0');
    const CapBlobData name{static_cast<int64_t>(path.size()), const_cast<char*>(path.data())};
    memcpy(slot.data() + 8, &name, sizeof name);
    SID sel = 0;
    ASSERT_EQ(failure([&] { sel = selection(2, 2); }), "");
    qepNode* node = update(1, sel);
    // With the file flag the constant is the file's name, and the stored value is what the file
    // contains.
    setConstant(node, 0, blob, binaryT, slot, QEP_UPDCOL_FILE);
    EXPECT_EQ(runPlan(node), "");
    // The file is gone before the value is read back, so the bytes compared below must come from
    // the database.
    unlink(path.c_str());
    EXPECT_EQ(env_.rows, 1u);
    // Read back as the result node reads a large value: its length, then
    // its bytes.
    ASSERT_EQ(failure([&] {
                const CID col = qep_rel_info(&env_, blob, WHAT_ATT_REL_COLS);
                EXPECT_EQ(al_col_ent1(&env_, col, 1), 0u);
                EXPECT_EQ(al_col_ent1(&env_, col, 3), 0u);
                const SID at = selection(2, 2);
                const CID atCol = qep_rel_info(&env_, at, WHAT_SEL_MASK);
                uint64_t len = 0;
                // The first read asks for just the leading length word, so that the buffer for the
                // second can be sized. For the one-byte file the word is 9, for the larger one
                // 65544.
                al_dom_retrieve(&env_, domCol(blob), col, atCol, &len, sizeof len, sizeof len);
                ASSERT_EQ(len, size + 8) << "the length word counts itself";
                std::string got(len, '\0');
                al_dom_retrieve(&env_, domCol(blob), col, atCol, got.data(), len, len);
                uint64_t word;
                memcpy(&word, got.data(), 8);
                EXPECT_EQ(word, len);
                // Compares from offset 8, past the length word, over exactly the file's size.
                EXPECT_TRUE(got.compare(8, size, bytes) == 0) << "the file's bytes";
              }),
              "");
  }
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace qepnupd_engine_test
}  // namespace qep_test
