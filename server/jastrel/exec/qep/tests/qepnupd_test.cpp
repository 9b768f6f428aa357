// The update node over the fake engine: the assignments by column kind, an
// empty selection, the meta attribute's target tuples and their
// distinctness, the checks' flags, the time-out, file values (sizes, names,
// the DBA check, the trace) and what close gives back; and the file reader
// alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/testing/standin.h"

namespace qep_test {
namespace qepnupd_test {
namespace {

using Calls = std::vector<std::vector<uint64_t>>;
using bridge_test::Raised;

// The table, its whole-relation selection column, two integer columns and
// a large binary one; a per-row source attribute; the sub-tree's selector
// and the join's meta and foreign-key attributes.
constexpr uint64_t kTab = 130000, kTabMask = 130001, kAtt = 700, kAtt2 = 701, kBlobAtt = 730, kSrcAtt = 710,
                   kSrcCol = 711, kSel = 720, kSelCol = 820, kMeta = 800, kMetaCol = 801, kFk = 810, kFkCol = 811;
constexpr uint64_t kDom = 900, kDomCol = 1000, kBlobDom = 930, kBlobDomCol = 931;
// The pool's objects by order of creation: the update selector, the value
// selector, then attributes of the translation relation.
constexpr uint64_t kSelRid = 5000, kSelRidCol = 5001, kValSel = 5010, kValSelCol = 5011;
// The translation relation and its k-th attribute (its column one above).
constexpr uint64_t kXlat = 302;
// Attribute ids step by ten so that each attribute's column fits just above it: direct(0) is 6000
// with column 6001, direct(1) is 6010 with column 6011. They stay clear of the ids counted up from
// 5000.
constexpr uint64_t direct(uint64_t k) { return 6000 + 10 * k; }

// One recorded assignment with its pairs as the engine saw them.
struct Assign {
  // The fields follow the rel_assign arguments: destination selector, source selector (0 when the
  // values are constants), the pair list's kind word and the fourth argument.
  uint64_t dsel, ssel, what, how;
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  // The time-out in force at the moment of the call, not at the end of the run.
  int64_t timeout;
  // Member-wise equality takes in the time-out and the order of the pairs, so one comparison of
  // assigns_ with a list of expected values checks them all.
  bool operator==(const Assign&) const = default;
};
// What al_dom_ent1 got: the value's length, address, first and last byte.
struct Entered {
  uint64_t len;
  // Borrowed from the engine call. The address may point into a block that close frees, so a test
  // that wants the bytes must read them from runPlan's afterRun.
  const uint8_t* at;
  // Both are -1 for an empty value, which no real byte can equal.
  int first, last;
};


// A column: a constant (its slot in the data segment) or a per-row value.
struct Col {
  int64_t flags;
  uint64_t att;
  int64_t type;
  std::string slot;  // constants only
};

// Shared set-up for the update node's tests. A test calls fresh() for each case, builds a plan
// with update(), runs it with runPlan() and compares what the fake engine recorded. State such as
// the opened-files list, the flushed statistics and the rows count outlives fresh(), so tests
// reset it or measure differences.
class Nupd : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    ddFakeInit(&env_);
    qepStandinReset();
    // 41 is also the id in check_, the check that update() attaches when nCheck is not 0.
    qepStandinSetEnabled(41, 'Y');
    user_.userID = 42;
    qepSetFileServices(qepStandinFileServices());
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/qepnupd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Undoes SetUp with the base class last. The files go before the folder because rmdir refuses a
  // folder that still holds something; unlink's result is ignored, since a test may have removed
  // its file already.
  void TearDown() override {
    qepSetFileServices(nullptr);
    for (const std::string& f : made_) unlink(f.c_str());
    rmdir(dir_.c_str());
    qepStandinReset();
    ddFakeReset(&env_);
    QepTest::TearDown();
  }
  // Starts a case from nothing, so that several cases can share one test. The new kit drops the
  // earlier plan, and numbering restarts at 5000 so that kSelRid and kValSel fit each run. The
  // argument is the number of tuples the update will find selected.
  void fresh(int64_t selected = 4) {
    fakeReset();
    kit_ = QepKit();
    assigns_.clear();
    entered_.clear();
    checkPlansReset();
    registerCheckPlan(900);
    next_ = 5000;
    // The hook finds its call at the back of the log, with the arguments as passed. Pair lists and
    // values are only pointers there, so what a test compares later is copied out during the call.
    fakeNumberObjects(&next_, [this](const std::string& name) {
      const FakeCall& c = fakeCalls().back();
      if (name == "rel_assign") {
        const auto* p = reinterpret_cast<const RPAIRS*>(c.args.at(2));
        Assign a{c.args[0], c.args[1], p->what, c.args[3], {}, env_.lTimeout};
        for (ARG i = 0; i < p->argc; i++) a.pairs.emplace_back(p->pairs[i].fst, p->pairs[i].snd);
        assigns_.push_back(a);
      }
      if (name == "dom_ent1") {
        const auto* v = reinterpret_cast<const VAL*>(c.args.at(2));
        entered_.push_back({v->len, v->val, v->len ? v->val[0] : -1, v->len ? v->val[v->len - 1] : -1});
      }
    });
    // These answers link the ids together: 308 leads from an attribute to its domain, 258 from the
    // domain to its column, 306 from an attribute to its column and 353 from a selector to its
    // mask column.
    for (uint64_t att : {kAtt, kAtt2, kSrcAtt}) fakeSetRelInfo(att, 308, kDom);
    fakeSetRelInfo(kBlobAtt, 308, kBlobDom);
    fakeSetRelInfo(kDom, 258, kDomCol);
    fakeSetRelInfo(kBlobDom, 258, kBlobDomCol);
    fakeSetRelInfo(kSrcAtt, 306, kSrcCol);
    fakeSetRelInfo(kMeta, 306, kMetaCol);
    fakeSetRelInfo(kFk, 306, kFkCol);
    fakeSetRelInfo(kSel, 353, kSelCol);
    fakeSetRelInfo(kTab, 353, kTabMask);
    // Item 39 of the target mask is the count the tests later expect in env_.rows: fresh(4) gives
    // 4 rows, fresh(0) an empty selection.
    fakeSetInfo(kSelRidCol, 39, selected);
    fakeSetInfo(kValSelCol, 41, 9);  // the last source tuple
    // The translation relation and its attributes, made directly.
    fakeQueue("rel_create_rel", static_cast<int64_t>(kXlat));
    // Queued results are handed out in order, so the k-th attribute created in the translation
    // relation gets direct(k). A path that makes more than eight would run past the prepared ids.
    for (uint64_t k = 0; k < 8; k++) {
      fakeQueue("rel_create_att", static_cast<int64_t>(direct(k)));
      fakeSetRelInfo(direct(k), 306, static_cast<int64_t>(direct(k) + 1));
    }
    // The sub-tree does nothing by default, because update() has already put its selection in the
    // slot. The join test replaces this executor with joinLeaf.
    qepSetExecutor(QEP_OP_SAMPLE, [](envblock*, qepSo*) {});
  }
  // UPDATE t SET ... [WHERE: a sub-tree whose selection is kSel]; per-row
  // columns take kSrcAtt.
  qepNode* update(const std::vector<Col>& cols, bool sub, int64_t flags = 0, int64_t nCheck = 0) {
    const auto n = static_cast<int64_t>(cols.size());
    // The column descriptors lie directly behind the node's own structure, so the size has to
    // include all n of them before astCols() is used.
    qepNode* node = kit_.node(QEP_OP_UPD, static_cast<int64_t>(sizeof(qepNupdso) + n * sizeof(qepNcolsso)));
    qepNupdso* r = node->op.pstNupdso;
    r->lThread = kit_.buffer(qepStateObjSize(12, 0, 0, 0, n));
    r->sNcols = n;
    // With a sub-tree the slot is preset to kSel; without one it starts at 0 and the update has to
    // fill it in itself.
    r->lSelOff = kit_.word(sub ? kSel : 0);
    r->lTableId = kTab;
    r->sFlags = flags;
    r->sNcheck = nCheck;
    // The check descriptor is a member of the fixture because the plan keeps just its address,
    // which must stay good until the run is over.
    check_ = {{41, 0}, 900};
    r->pastCheckDesc = nCheck ? &check_ : nullptr;
    for (int64_t i = 0; i < n; i++) {
      const Col& c = cols[static_cast<size_t>(i)];
      qepNcolsso& sc = r->astCols()[i];
      sc.sFlags = c.flags;
      sc.lAid = c.att;
      sc.lType = c.type;
      if (c.flags & QEP_UPDCOL_CONST) {
        // The two counts are kept in step with the column flags; the node refuses a plan where
        // they differ, as the last plan test shows by altering them.
        r->sNconst++;
        sc.lOffset = kit_.constant(c.type, c.slot);
      } else {
        r->sNfexpr++;
        sc.lValType = c.type;
        // Each per-row column gets a slot of its own, all naming the same source attribute
        // kSrcAtt.
        sc.lValAttOff = kit_.word(kSrcAtt);
      }
    }
    if (sub) r->pstNode = kit_.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
    return node;
  }
  static Col constant(uint64_t att, int64_t v) { return {QEP_UPDCOL_CONST, att, integerT, intSlot(false, v)}; }
  static Col perRow(uint64_t att) { return {0, att, integerT, ""}; }
  // A file value naming path (its bytes kept by the test).
  Col fileValue(const std::string& path) {
    // The slot built below holds a pointer into this string. A deque does not move its elements on
    // push_back, while a vector could, and a short name stored inside the string object would move
    // with it.
    names_.push_back(path);
    std::string slot(24, '\0');
    const CapBlobData blob{static_cast<int64_t>(names_.back().size()), names_.back().data()};
    // The blob descriptor, a length and an address, starts 8 bytes into the slot; the first 8
    // bytes stay zero.
    memcpy(slot.data() + 8, &blob, sizeof blob);
    return {QEP_UPDCOL_CONST | QEP_UPDCOL_FILE, kBlobAtt, binaryT, slot};
  }
  // A file of size bytes ('a' + i % 26; sparse zeros from 1 MiB on).
  std::string file(const std::string& name, int64_t size) {
    // O_TRUNC lets a name be used again by a later case with another size.
    const std::string path = dir_ + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // At most 1 MiB is really written. The ftruncate below stretches the file to its full size
    // with a hole, so the case of 268,435,448 bytes needs little disk space and ends in a zero
    // byte.
    std::string bytes(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)), '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    made_.push_back(path);
    return path;
  }
  // Open, one run, close; the run's raise, the state after it.
  Raised runPlan(qepNode* n, std::function<void(QepRun&)> afterRun = nullptr) {
    // The parameter and the fixture both lead to something called run: the local QepRun hides the
    // fixture's method, which is why that one is called through this->.
    QepRun run(&env_, kit_, n);
    const Raised r = this->run([&] {
      run.open();
      run.fetch();
    });
    // The state must be read before close, which sets it to QEP_STATE_CLOSED.
    state_ = run.so()->sState;
    // Called even if the run raised, and before close, while the node's buffers still exist. A
    // callback must therefore cope with a run that stopped half-way.
    if (afterRun) afterRun(run);
    // Close has to work after a failed run too, and no run may have written past its slots.
    EXPECT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_TRUE(run.brokenCanaries().empty());
    return r;
  }

  QepKit kit_;
  qepCheckDesc check_{};
  uint64_t next_ = 5000;
  int64_t state_ = 0;
  std::vector<Assign> assigns_;
  std::vector<Entered> entered_;
  std::string dir_;
  std::vector<std::string> made_;
  std::deque<std::string> names_;
};

// Constants share one assignment with no source selection, per-row values take another with one,
// and constants go first whatever the order of the columns. Each case also checks the masks filled
// on the way, the row count and the one statistics flush for the table.
TEST_F(Nupd, ConstantsAndPerRowValuesTakeOneAssignmentEach) {
  struct Case {
    const char* what;
    std::vector<Col> cols;
    std::vector<Assign> assigns;
    Calls subsets;
  };
  // 42 and 43 are the results queued for dom_ent1 below, so each constant must be entered once, in
  // column order, and its result paired with its own attribute.
  const Assign consts{kSelRid, 0, 273, 466, {{kAtt, 42}, {kAtt2, 43}}, 0};
  const Assign rows{kSelRid, kValSel, 272, 466, {{kAtt, direct(0)}}, 0};  // a copy in the translation relation
  const Case cases[] = {
      {"constants only", {constant(kAtt, 7), constant(kAtt2, 8)}, {consts}, {{kSelRidCol, kSelCol, 0}}},
      {"a per-row value only",
       {perRow(kAtt)},
       {rows},
       {{kSelRidCol, kSelCol, 0}, {direct(1) + 1, kSelCol, 0}, {kValSelCol, kSelCol, 0}, {kValSelCol, kSelCol, 0}}},
      {"both: constants first",
       {perRow(kAtt), constant(kAtt, 7), constant(kAtt2, 8)},
       {consts, rows},
       {{kSelRidCol, kSelCol, 0}, {direct(1) + 1, kSelCol, 0}, {kValSelCol, kSelCol, 0}, {kValSelCol, kSelCol, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(4);
    fakeQueue("dom_ent1", 42);
    fakeQueue("dom_ent1", 43);
    // A stale count, so that the test notices if the update does not set the number of rows.
    env_.rows = 99;
    // The list of flushed tables grows across the cases, so its length is taken before the run and
    // compared afterwards.
    const size_t flushed = ddFakeFlushedStats().size();
    EXPECT_FALSE(runPlan(update(c.cols, true)).raised);
    EXPECT_EQ(assigns_, c.assigns);
    EXPECT_EQ(fakeArgs("col_subset"), c.subsets);
    // A non-zero source selector in the last assignment marks the cases with a per-row value.
    if (c.assigns.back().ssel) {
      // The value copied at the target tuples into the translation relation,
      // whose mask then holds the source tuples; the destination selection
      // a copy of the source's (the engine refuses one selection for both).
      EXPECT_EQ(fakeArgs("col_assign"), (Calls{{direct(0) + 1, direct(1) + 1, kSrcCol, kSelCol}}));
      EXPECT_EQ(fakeArgs("rel_allocate"), (Calls{{kXlat, 0, 0}, {kXlat, kValSel, 9}}));
    }
    EXPECT_EQ(env_.rows, 4u);
    ASSERT_EQ(ddFakeFlushedStats().size(), flushed + 1);
    EXPECT_EQ(ddFakeFlushedStats().back(), static_cast<int64_t>(kTab));
  }
  // Without a sub-tree the selector slot holds the table: its tuples.
  fresh(6);
  EXPECT_FALSE(runPlan(update({constant(kAtt, 7)}, false)).raised);
  // The table's own mask kTabMask takes the place that kSelCol has when there is a sub-tree.
  EXPECT_EQ(fakeArgs("col_subset"), (Calls{{kSelRidCol, kTabMask, 0}}));
  EXPECT_EQ(assigns_.size(), 1u);
  EXPECT_EQ(env_.rows, 6u);
}

// With nothing selected the node stops before it enters a value, begins a statement unit, assigns
// or flushes statistics.
TEST_F(Nupd, AnEmptySelectionReportsNoRowsAndRunsNoCheck) {
  fresh(0);
  // Outside a statement block a non-empty update would begin one, so a rel_begin_statement count
  // of 0 means something here.
  env_.bInStmtBlock = 0;
  env_.rows = 99;
  // One violating row is prepared: a check that ran by mistake would raise as well as show in
  // checksRun().
  checkCounts()[900] = 1;
  const size_t flushed = ddFakeFlushedStats().size();
  EXPECT_FALSE(runPlan(update({constant(kAtt, 7), perRow(kAtt2)}, true, 0, 1)).raised);
  EXPECT_TRUE(assigns_.empty());
  EXPECT_EQ(fakeCount("dom_ent1") + fakeCount("rel_begin_statement"), 0);
  EXPECT_TRUE(checksRun().empty());
  EXPECT_EQ(env_.rows, 0u);
  EXPECT_EQ(ddFakeFlushedStats().size(), flushed);
}

// The sub-tree of a join: at its fetch it leaves the meta attribute (and
// the foreign key) and the join's selection in their slots.
struct JoinSlots {
  // Offsets into the thread segment; 0 means that the plan has no such slot. They are global
  // because joinLeaf is a plain function and cannot capture them.
  int64_t meta = 0, fk = 0, sel = 0;
  // What the meta slot held when the fetch reached the leaf, before the leaf wrote its own value
  // over it.
  uint64_t metaAtOpen = 0;
} joinSlots;
void joinLeaf(envblock*, qepSo* so) {
  auto put = [&](int64_t off, uint64_t v) {
    if (off) memcpy(so->pcThrmem + off, &v, 8);
  };
  // The other operations leave the slots alone. The copy has to come before put(), which
  // overwrites the request that the update left in the meta slot.
  if (so->sOp == QEPFETCH) {
    memcpy(&joinSlots.metaAtOpen, so->pcThrmem + joinSlots.meta, 8);
    put(joinSlots.meta, kMeta);
    put(joinSlots.fk, kFk);
    put(joinSlots.sel, kSel);
  }
}

// The join may list target tuples in any order and more than once. The node compares the number of
// distinct targets with the number of selected source rows, refuses if they differ, and otherwise
// ranks the targets so that each value meets its own tuple.
TEST_F(Nupd, ThroughAMetaAttributeTargetsMustBeDistinctAndValuesComeInTargetOrder) {
  struct Case {
    const char* what;
    bool fk;
    int64_t sources;  // selected source rows; the targets are 3
    bool refused;
    Calls entities;
  };
  const Case cases[] = {
      {"distinct targets", false, 3, false, {{kSelRidCol, kMetaCol, kSelCol}}},
      {"through a foreign key first", true, 3, false, {{kSelRidCol, direct(0) + 1, kSelCol}}},
      {"two source rows for one target", false, 4, true, {{kSelRidCol, kMetaCol, kSelCol}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(3);
    // fresh(3) fixed the distinct targets at 3. With 3 sources the counts agree; with 4, two
    // sources must share a target and the update is refused.
    fakeSetInfo(kSelCol, 39, c.sources);
    qepSetExecutor(QEP_OP_SAMPLE, joinLeaf);
    qepNode* n = update({perRow(kAtt), constant(kAtt2, 7)}, true);
    qepNupdso* r = n->op.pstNupdso;
    r->lMetaAttOff = kit_.word();
    r->lFkAttOff = kit_.word();
    // The plan has a foreign-key slot in each case, but an offset of 0 here keeps the leaf from
    // filling it, and an empty slot selects the direct path.
    joinSlots = {r->lMetaAttOff, c.fk ? r->lFkAttOff : 0, r->lSelOff, 0};
    const Raised got = runPlan(n);
    // The request is in place before the join's fetch, so the join can see it in time.
    EXPECT_EQ(joinSlots.metaAtOpen, QEPNJ_TUP_REF) << "asks the join for a materialized meta column";
    EXPECT_EQ(fakeArgs("col_entities"), c.entities);
    EXPECT_EQ(got.raised, c.refused) << got.text;
    if (c.refused) {
      EXPECT_EQ(got.code, -146);
      EXPECT_EQ(got.text, "Target tuples not distinct");
      EXPECT_EQ(standinLastCond().sqlstate, "23606");
      EXPECT_EQ(standinLastCond().objtype, 10);
      EXPECT_EQ(standinLastCond().objid, static_cast<int64_t>(kTab));
      EXPECT_TRUE(assigns_.empty()) << "nothing assigned";
      EXPECT_EQ(fakeCount("dom_ent1"), 0);
      continue;
    }
    // M: the rank of each source row's target tuple; the values composed
    // through it.
    const uint64_t k = c.fk ? 1 : 0, O = direct(k) + 1, R = direct(k + 1) + 1, X = direct(k + 2);
    // The foreign key is first mapped to the target tuples, which uses up direct(0) and moves the
    // later attributes along by one: O, R and X are 6001, 6011 and 6020 without a key, and 6011,
    // 6021 and 6030 with one.
    if (c.fk) {
      EXPECT_EQ(fakeArgs("col_map").front(), (std::vector<uint64_t>{direct(0) + 1, kFkCol, kMetaCol, 0, 98}));
    }
    // Ordering the target tuples and then inverting that order gives each row its rank. The last
    // two maps are looked at from the end, because the foreign-key path makes one more before
    // them.
    EXPECT_EQ(fakeArgs("col_order"), (Calls{{O, c.fk ? direct(0) + 1 : kMetaCol, kSelCol, 0, 114}}));
    EXPECT_EQ(fakeArgs("col_linearize"), (Calls{{R, 136}}));
    const Calls maps = fakeArgs("col_map");
    ASSERT_GE(maps.size(), 2u);
    EXPECT_EQ(maps[maps.size() - 2], (std::vector<uint64_t>{R, O, 0, 0, 100}));
    EXPECT_EQ(maps.back(), (std::vector<uint64_t>{X + 1, R, kSrcCol, 0, 98}));
    // Here the value selection comes from the composed column X + 1, not from the join's mask as
    // in the plain update.
    EXPECT_EQ(fakeArgs("col_exist"), (Calls{{kValSelCol, X + 1, 49}, {kValSelCol, X + 1, 49}}));
    ASSERT_EQ(assigns_.size(), 2u);
    // The constant went first although its column is second, so the per-row assignment is at index
    // 1.
    EXPECT_EQ(assigns_[1], (Assign{kSelRid, kValSel, 272, 466, {{kAtt, X}}, 0}));
    EXPECT_EQ(env_.rows, 3u);
  }
}

// Checks run after the assignment, inside a statement unit begun for them. A violation raises and
// skips the statistics flush, unless the flags keep it or switch the checks off.
TEST_F(Nupd, ChecksRunAsForAnInsert) {
  struct Case {
    const char* what;
    int64_t flags;
    int64_t count;
    bool raised, checked;
  };
  const Case cases[] = {
      {"kept", 0, 0, false, true},
      {"violated", 0, 2, true, true},
      {"violation kept (0x800)", QEP_INS_KEEP_VIOLATED, 2, false, true},
      {"no checks (2)", QEP_INS_NO_CHECKS, 2, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh(2);
    env_.bInStmtBlock = 0;
    checkCounts()[900] = k.count;
    const size_t flushed = ddFakeFlushedStats().size();
    const Raised r = runPlan(update({constant(kAtt, 1)}, true, k.flags, 1));
    EXPECT_EQ(fakeCount("rel_begin_statement"), 1);
    EXPECT_EQ(env_.bInStmtBlock, 1) << "the driver ends the unit";
    // The violated case counts one assignment too: the check judges the new values, so they must
    // already be in place when it runs.
    EXPECT_EQ(assigns_.size(), 1u);
    EXPECT_EQ(checksRun().size(), k.checked ? 1u : 0u);
    EXPECT_EQ(r.raised, k.raised) << r.text;
    if (k.raised) {
      EXPECT_EQ(r.code, -144);
      EXPECT_EQ(r.text, "Check constraint violated");
      EXPECT_EQ(standinLastCond().sqlstate, "23700");
      EXPECT_EQ(standinLastCond().objid, static_cast<int64_t>(kTab));
      EXPECT_EQ(state_, QEP_STATE_CHECK_FAILED);
      EXPECT_EQ(ddFakeFlushedStats().size(), flushed);
    } else {
      EXPECT_EQ(env_.rows, 2u);
      EXPECT_EQ(ddFakeFlushedStats().size(), flushed + 1);
    }
  }
}

// The time-out is saved, set to 0 for the other engine calls and put back just for each
// assignment. The plan has one constant and one per-row column, hence two assignments.
TEST_F(Nupd, TheTimeoutIsOnOnlyAroundEachAssignment) {
  fresh(2);
  env_.lTimeout = 30;
  std::vector<std::pair<std::string, int64_t>> seen;
  qepNode* n = update({constant(kAtt, 1), perRow(kAtt2)}, true);
  QepRun run(&env_, kit_, n);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 EXPECT_EQ(env_.lTimeout, 30) << "back after the sub-tree opened";
                 // Set between open and fetch so that the log holds the fetch's calls alone;
                 // runPlan offers no such point, so the run is written out here.
                 fakeOnCall([&](const std::string& name) { seen.emplace_back(name, env_.lTimeout); });
                 run.fetch();
               }).raised);
  int64_t assigns = 0;
  for (const auto& [name, timeout] : seen) {
    SCOPED_TRACE(name);
    if (name == "rel_timeout" || name == "col_timeout") continue;  // the bridge hands it over
    EXPECT_EQ(timeout, name == "rel_assign" ? 30 : 0);
    assigns += name == "rel_assign";
  }
  EXPECT_EQ(assigns, 2);
  EXPECT_EQ(env_.lTimeout, 0) << "off for the rest of the statement";
}

TEST_F(Nupd, AFileValueIsTheFilesBytesInOneBlock) {
  struct Case {
    const char* what;
    int64_t size;  // -1: no such file
    std::string name;
    std::string failure;  // "" when stored
    bool opened;
  };
  // The folder, a slash and the filling come to exactly 256 bytes, one more than the 255 that the
  // filling is reckoned from.
  const std::string longName = dir_ + "/" + std::string(255 - dir_.size(), 'n');
  ASSERT_EQ(longName.size(), 256u);
  const Case cases[] = {
      {"one byte", 1, "", "", true},
      {"65,536 bytes", 65536, "", "", true},
      {"268,435,448 bytes: the largest block", QEP_FILE_MAX_BYTES, "", "", true},
      {"one byte more", QEP_FILE_MAX_BYTES + 1, "", "data file size failure: larger than 268435448 bytes", true},
      {"no such file", -1, "", "data file open failure: No such file or directory", true},
      {"a name of 256 bytes", -1, longName, "data file open failure: file name too long", false},
      {"a NUL in the name", -1, std::string("a\0b", 3), "data file open failure: file name holds a NUL byte", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(2);
    qepStandinReset();
    // A given name wins; otherwise a size from 0 up creates the file, and -1 names one that does
    // not exist.
    const std::string path = !c.name.empty() ? c.name : c.size >= 0 ? file("f", c.size) : dir_ + "/missing";
    uint64_t word = 0;  // the block's length word, read before close frees it
    const Raised r = runPlan(update({constant(kAtt, 1), fileValue(path)}, true), [&](QepRun&) {
      // The constant is entered first and the file second, so index 1 is the file's block. A
      // failed case never gets that far and must not be indexed.
      if (entered_.size() == 2) memcpy(&word, entered_[1].at, 8);
    });
    if (c.size >= 0) unlink(path.c_str());
    // An attempt to open counts even if it fails, so the missing file gives 1, while a name
    // refused beforehand gives 0.
    EXPECT_EQ(qepStandinOpened().size(), c.opened ? 1u : 0u);
    if (!c.failure.empty()) {
      EXPECT_EQ(r.code, -169);
      EXPECT_EQ(r.text, c.failure);
      EXPECT_EQ(standinLastCond().sqlstate, "N0001");
      EXPECT_EQ(standinLastCond().objtype, 6);
      EXPECT_EQ(standinLastCond().text, c.failure);
      // The plan's constant column comes before the file, yet it is not assigned either: all
      // values must be ready before the table is touched.
      EXPECT_TRUE(assigns_.empty()) << "nothing assigned";
      continue;
    }
    ASSERT_FALSE(r.raised) << r.text;
    ASSERT_EQ(entered_.size(), 2u);
    const Entered& e = entered_[1];
    // One byte gives 9, and the largest file gives 268,435,448 + 8 = 268,435,456, which is 2 to
    // the 28th.
    EXPECT_EQ(e.len, static_cast<uint64_t>(c.size + 8)) << "the length word counts itself";
    EXPECT_EQ(word, e.len);
    // For 65,536 bytes the last index is 65,535, which leaves 15 when divided by 26, so the byte
    // is 'p'. Files over 1 MiB end in the hole.
    EXPECT_EQ(e.last, c.size > (1 << 20) ? 0 : 'a' + (c.size - 1) % 26);
    ASSERT_EQ(assigns_.size(), 1u);
    EXPECT_EQ(assigns_[0].pairs.size(), 2u);
  }
}

// Runs the four combinations of DBA rights and data protection. Rights decide whether the file is
// read at all; data protection merely keeps its name out of the trace.
TEST_F(Nupd, OnlyADbaSessionReadsAFileAndItsNameIsTracedOutsideDataProtection) {
  const std::string path = file("g", 3);
  for (bool dba : {false, true}) {
    for (bool pci : {false, true}) {
      SCOPED_TRACE(std::string(dba ? "DBA" : "no DBA rights") + (pci ? ", data protection" : ""));
      fresh(2);
      qepStandinReset();
      qepStandinSetDba(dba);
      level(0x8000);
      PCI_Enabled = pci ? 1 : 0;
      const Raised r = runPlan(update({fileValue(path)}, true));
      // Global state, put back at once so that a failing expectation cannot leave it set for later
      // tests.
      PCI_Enabled = 0;
      const bool lineSeen = bridge_test::traced.find("Update from file: '" + path + "'\n") != std::string::npos;
      level(0);
      if (!dba) {
        EXPECT_EQ(r.code, -91);
        EXPECT_EQ(r.text, "privilege not found");
        EXPECT_EQ(standinLastCond().sqlstate, "54500");
        EXPECT_EQ(standinLastCond().objtype, 10);
        EXPECT_EQ(standinLastCond().objid, static_cast<int64_t>(kTab));
        EXPECT_TRUE(qepStandinOpened().empty()) << "the file is never opened";
        EXPECT_TRUE(assigns_.empty());
        EXPECT_FALSE(lineSeen);
        continue;
      }
      EXPECT_FALSE(r.raised) << r.text;
      EXPECT_EQ(qepStandinOpened(), std::vector<std::string>{path});
      EXPECT_EQ(lineSeen, !pci);
    }
  }
  // Without the services nobody holds DBA rights.
  qepSetFileServices(nullptr);
  // SetUp installs the services again for each test, so nothing has to be restored after this.
  fresh(2);
  EXPECT_EQ(runPlan(update({fileValue(path)}, true)).code, -91);
}

// The node has room for one file block, so each file column must be entered before the next is
// read. The lengths are 5 + 8 = 13 and 7 + 8 = 15.
TEST_F(Nupd, ASecondFileColumnReplacesTheFirstBlockAndCloseFreesTheLast) {
  const std::string a = file("a", 5), b = file("b", 7);
  fresh(2);
  const uint8_t* last = nullptr;
  qepNode* n = update({fileValue(a), fileValue(b)}, true);
  const Raised r = runPlan(n, [&](QepRun& run) {
    // Reads the node's thread state after the run and before close, when pcBlob still holds the
    // address of the last block. Addresses are compared afterwards, but the freed bytes are not
    // read.
    last = reinterpret_cast<const uint8_t*>(reinterpret_cast<const qepNupdto*>(run.thr() + n->op.pstNupdso->lThread)->pcBlob);
  });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_EQ(entered_.size(), 2u);
  EXPECT_EQ(entered_[0].len, 13u);
  EXPECT_EQ(entered_[1].len, 15u);
  EXPECT_EQ(entered_[1].at, last) << "the first block was released (the leak check sees it)";
}

// Compares the session heap's use before open and after close, with a plan that needs every kind
// of buffer checked below, and then looks for ids and pointers left in the thread state.
TEST_F(Nupd, CloseGivesBackEveryObjectAndBuffer) {
  auto inUse = [] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  const std::string path = file("c", 4);
  fresh(2);
  // 999 differs from kDom, the domain of the attribute assigned to.
  fakeSetRelInfo(kSrcAtt, 308, 999);  // translated
  qepNode* n = update({perRow(kAtt), fileValue(path)}, true);
  qepNupdso* s = n->op.pstNupdso;
  s->lTempOff = kit_.word();
  QepRun run(&env_, kit_, n);
  const int64_t before = inUse();
  const auto* t = reinterpret_cast<const qepNupdto*>(run.thr() + s->lThread);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 run.fetch();
               }).raised);
  EXPECT_GT(inUse(), before);
  EXPECT_NE(t->pstConst, nullptr);
  EXPECT_NE(t->pstFexpr, nullptr);
  EXPECT_NE(t->pcBlob, nullptr);
  // Kept aside because close sets the field to 0, and the expected rel_remove call needs the id.
  const uint64_t xlat = t->lXlatRid;
  EXPECT_NE(xlat, 0u);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  EXPECT_EQ(inUse(), before);
  EXPECT_EQ(*reinterpret_cast<const uint64_t*>(run.thr() + s->lTempOff), 0u);
  EXPECT_EQ(fakeArgs("rel_remove"), (Calls{{xlat, 33}})) << "made directly, removed directly";
  // The bitwise or is 0 only if all three ids are 0.
  EXPECT_EQ(t->lSelRid | t->lValSel | t->lXlatRid, 0u);
  EXPECT_EQ(t->pstConst, nullptr);
  EXPECT_EQ(t->pstFexpr, nullptr);
  EXPECT_EQ(t->pcBuf, nullptr);
  EXPECT_EQ(t->pcBlob, nullptr);
  EXPECT_EQ(run.so()->sState, QEP_STATE_CLOSED);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

// Three ways to spoil a good plan of one constant and one per-row column: a constant too many in
// the count, a per-row value too few, and a file flag on a column whose type is integer. Each must
// be refused before anything is assigned.
TEST_F(Nupd, APlanWhoseCountsDisagreeWithItsColumnsIsRefused) {
  for (int64_t wrong : {0, 1, 2}) {
    SCOPED_TRACE(wrong);
    fresh(2);
    qepNode* n = update({constant(kAtt, 1), perRow(kAtt2)}, true);
    qepNupdso* s = n->op.pstNupdso;
    if (wrong == 0) s->sNconst = 2;
    if (wrong == 1) s->sNfexpr = 0;
    if (wrong == 2) s->astCols()[0].sFlags |= QEP_UPDCOL_FILE;  // a file value of an integer
    const Raised r = runPlan(n);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_TRUE(assigns_.empty());
  }
}

// The reader alone: a block of the file's bytes behind its length word;
// a file that cannot be read fails and keeps nothing.
class ReadData : public Nupd {};

TEST_F(ReadData, TheBlockHoldsTheBytesAndAReadFailureKeepsNothing) {
  qepNupdto t{};
  // Builds a name as the reader takes it: an 8-byte length that counts itself, then the bytes
  // without a closing NUL.
  auto nameBlock = [](const std::string& name) {
    std::string b(8 + name.size(), '\0');
    const uint64_t len = 8 + name.size();
    memcpy(b.data(), &len, 8);
    memcpy(b.data() + 8, name.data(), name.size());
    return b;
  };
  std::string block = nameBlock(file("r", 30));
  ASSERT_FALSE(run([&] { ReadDataFromFile(&env_, &t, block.data()); }).raised);
  ASSERT_NE(t.pcBlob, nullptr);
  uint64_t len;
  memcpy(&len, t.pcBlob, 8);
  EXPECT_EQ(len, 38u);
  // The letters start again after 26 bytes, so 30 bytes end in abcd.
  EXPECT_EQ(std::string(t.pcBlob + 8, 30), "abcdefghijklmnopqrstuvwxyzabcd");
  // A folder opens but does not read: the earlier block is gone, nothing kept.
  block = nameBlock(dir_);
  // The same t is passed on with the first block still in pcBlob, which shows that the reader
  // drops the old block and leaves null, not a dangling pointer, when it fails.
  const Raised r = run([&] { ReadDataFromFile(&env_, &t, block.data()); });
  EXPECT_EQ(r.text, "data file read failure: Is a directory");
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(t.pcBlob, nullptr);
  // An empty name (a block of 8 bytes, or a shorter stored length) names no file.
  for (int64_t stored : {8, 0, -5}) {
    std::string b(8, '\0');
    memcpy(b.data(), &stored, 8);
    EXPECT_EQ(run([&] { ReadDataFromFile(&env_, &t, b.data()); }).text, "data file open failure: No such file or directory");
  }
  free(t.pcBlob);
}

}  // namespace
}  // namespace qepnupd_test
}  // namespace qep_test
