// The temporary object pool: reuse across statements, the lookup tables, the
// save point inside a unit of work, the transaction boundary, misuse and two
// workers of one request sharing the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"

namespace bridge_test {
namespace {

class Pool : public RelBridge {
 protected:
  void SetUp() override {
    RelBridge::SetUp();
    withPool();
  }
  // A temporary relation with one attribute over dom (ids queued).
  std::pair<RID, AID> relWithAtt(RID rel, DID dom, AID att, CID col) {
    fakeQueue("rel_create_rel", static_cast<int64_t>(rel));
    fakeSetPair(att, col);
    const RID r = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
    return {r, qep_rel_create_att(&env_, r, dom, REL_ATT_NORMAL)};
  }
  SID sel(SID id, CID col) {
    fakeSetPair(id, col);
    return qep_rel_create_sel(&env_);
  }
};

TEST_F(Pool, TheNextStatementGetsTheSameObjectsBackEmptied) {
  const auto [r1, a1] = relWithAtt(40, 7, 41, 410);
  EXPECT_EQ(r1, 40u);
  EXPECT_EQ(a1, 41u);
  fakeReset();
  TempPoolReset(&env_);
  EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"col_subset"});
  EXPECT_EQ(argsOf("col_subset"), (std::vector<uint64_t>{410, 410, 0}));
  fakeReset();
  level(AL_TRC_REL);
  const RID r2 = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  const AID a2 = qep_rel_create_att(&env_, r2, 7, REL_ATT_NORMAL);
  EXPECT_EQ(r2, r1);
  EXPECT_EQ(a2, a1);
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(traced, "<> 07 qep_rel_create_rel(0x31) 40\n<> 07 qep_rel_create_att(40, 7, 0x41) 41\n");
  // Another domain on the same relation is another attribute.
  fakeSetPair(42, 420);
  EXPECT_EQ(qep_rel_create_att(&env_, r2, 15, REL_ATT_NORMAL), 42u);
  EXPECT_EQ(countOf("rel_create_att_and_info"), 1u);
}

TEST_F(Pool, ARemovedSelectionIsReusedOnlyAfterTheStatement) {
  const SID s1 = sel(51, 510);
  env_.lFlagsMask = 0x40;
  EXPECT_EQ(qep_rel_remove(&env_, s1, 37), 0);
  EXPECT_EQ(env_.lFlagsMask, 0x40);
  EXPECT_EQ(countOf("rel_remove"), 0u);
  const SID s2 = sel(52, 520);
  EXPECT_NE(s2, s1);
  EXPECT_EQ(countOf("rel_create_sel_and_info"), 2u);
  TempPoolReset(&env_);
  fakeReset();
  std::set<SID> again{qep_rel_create_sel(&env_), qep_rel_create_sel(&env_)};
  EXPECT_EQ(again, (std::set<SID>{s1, s2}));
  EXPECT_TRUE(fakeCalls().empty());
}

TEST_F(Pool, ABuiltInDomainGetsAPrivateDomainThatTheAttributeKeeps) {
  fakeQueue("rel_create_dom", 90);
  fakeSetRelInfo(90, 258, 900);
  const auto [rel, att] = relWithAtt(40, TEMP_DOM_INTEGER, 41, 410);
  EXPECT_EQ(argsOf("rel_create_dom"), (std::vector<uint64_t>{164, 49}));
  EXPECT_EQ(argsOf("rel_create_att_and_info").at(2), 90u);
  fakeReset();
  EXPECT_EQ(qep_rel_info(&env_, att, 308), 90u);
  EXPECT_EQ(qep_rel_info(&env_, 90, 258), 900u);
  EXPECT_TRUE(fakeCalls().empty());
  TempPoolReset(&env_);
  EXPECT_EQ(callsOf({"col_subset", "dom_subset"}), (std::vector<std::string>{"col_subset", "dom_subset"}));
  EXPECT_EQ(argsOf("dom_subset"), (std::vector<uint64_t>{900, 900, 0}));
  fakeReset();
  const RID r2 = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(qep_rel_create_att(&env_, r2, TEMP_DOM_INTEGER, REL_ATT_NORMAL), att);
  EXPECT_EQ(qep_rel_info(&env_, att, 308), 90u);
  EXPECT_TRUE(fakeCalls().empty());
  (void)rel;
}

TEST_F(Pool, LookupsAnswerOnlyForTheIdTheyHold) {
  const auto [rel, att] = relWithAtt(40, 7, 3, 30);
  const SID s = sel(5, 50);
  fakeQueue("rel_create_dom", 6);
  fakeSetRelInfo(6, 258, 60);
  const DID d = qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  fakeReset();
  level(AL_TRC_REL);
  EXPECT_EQ(qep_rel_info(&env_, att, 306), 30u);
  EXPECT_EQ(qep_rel_info(&env_, att, 308), 7u);
  EXPECT_EQ(qep_rel_info(&env_, s, 353), 50u);
  EXPECT_EQ(qep_rel_info(&env_, d, 258), 60u);
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(traced.substr(0, traced.find('\n') + 1), "<> 07 qep_rel_info(3, 0x132) 30\n");
  // Same remainder modulo 64, another id: the engine answers.
  level(0);
  fakeSetRelInfo(67, 306, 670);
  EXPECT_EQ(qep_rel_info(&env_, 67, 306), 670u);
  fakeSetRelInfo(69, 353, 690);
  EXPECT_EQ(qep_rel_info(&env_, 69, 353), 690u);
  // Codes outside the tables, and a relation, always go to the engine.
  qep_rel_info(&env_, att, 309);
  qep_rel_info(&env_, rel, 306);
  EXPECT_EQ(countOf("rel_info"), 4u);
  // A new id of the engine's wipes the entry.
  fakeReset();
  TempPoolResetLookup(&env_, att, 34);
  qep_rel_info(&env_, att, 306);
  EXPECT_EQ(countOf("rel_info"), 1u);
}

TEST_F(Pool, TheClearRemovesWhatTheInnerStatementMade) {
  relWithAtt(40, 7, 41, 410);
  sel(51, 510);
  fakeQueue("rel_create_dom", 61);
  qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  TempPoolSetSave(&env_);
  fakeQueue("rel_create_dom", 62);
  relWithAtt(42, TEMP_DOM_INTEGER, 43, 430);
  sel(52, 520);
  fakeQueue("rel_create_dom", 63);
  qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  // The inner statement has ended: its objects are free, and go all the same.
  TempPoolReset(&env_);
  fakeReset();
  level(0x8000);
  fakeQueue("rel_remove", -10201);  // the relation's: traced, and the clear goes on
  TempPoolClear(&env_);
  std::vector<std::vector<uint64_t>> removed;
  for (const FakeCall& c : fakeCalls())
    if (c.name == "rel_remove") removed.push_back(c.args);
  EXPECT_EQ(removed, (std::vector<std::vector<uint64_t>>{{42, 33}, {63, 35}, {62, 35}, {52, 37}}));
  EXPECT_EQ(traced, "remove temporary error: S0201\n");
  // The outer statement's objects are back, and free again after its end.
  TempPoolReset(&env_);
  fakeReset();
  EXPECT_EQ(qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY), 40u);
  EXPECT_EQ(qep_rel_create_att(&env_, 40, 7, REL_ATT_NORMAL), 41u);
  EXPECT_EQ(qep_rel_create_sel(&env_), 51u);
  EXPECT_EQ(qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY), 61u);
  EXPECT_TRUE(fakeCalls().empty());
  // Inner ids are forgotten: their lookups ask the engine.
  qep_rel_info(&env_, 52, 353);
  EXPECT_EQ(countOf("rel_info"), 1u);
}

// A unit of work inside a statement gives back what it took since its mark,
// emptied and reusable at once; what was in use before stays in use, also
// an older relation whose newer attribute goes back.
TEST_F(Pool, AResetToAMarkFreesOnlyWhatCameAfterIt) {
  const auto [outerRel, outerAtt] = relWithAtt(40, 7, 41, 410);
  sel(51, 510);
  const TempPoolMark outer = TempPoolSetMark(&env_);
  fakeSetPair(42, 420);
  qep_rel_create_att(&env_, outerRel, 7, REL_ATT_NORMAL);
  fakeQueue("rel_create_dom", 61);
  fakeSetRelInfo(61, 258, 610);
  qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  sel(52, 520);
  const TempPoolMark inner = TempPoolSetMark(&env_);
  relWithAtt(43, 7, 44, 440);
  sel(53, 530);
  // The inner mark first (nested), then the outer one.
  fakeReset();
  TempPoolResetToMark(&env_, inner);
  std::vector<uint64_t> emptied;
  for (const FakeCall& call : fakeCalls())
    if (call.name == "col_subset") emptied.push_back(call.args.at(0));
  EXPECT_EQ(emptied, (std::vector<uint64_t>{440, 530}));
  TempPoolCounts c = TempPoolCount(&env_);
  EXPECT_EQ((std::vector<int64_t>{c.domsInUse, c.relsInUse, c.relsFree, c.attsInUse, c.attsFree, c.selsInUse,
                                  c.selsFree}),
            (std::vector<int64_t>{1, 1, 1, 2, 1, 2, 1}));
  fakeReset();
  TempPoolResetToMark(&env_, outer);
  EXPECT_EQ(callsOf({"col_subset", "dom_subset"}),
            (std::vector<std::string>{"dom_subset", "col_subset", "col_subset"}));
  c = TempPoolCount(&env_);
  EXPECT_EQ((std::vector<int64_t>{c.domsInUse, c.domsFree, c.relsInUse, c.attsInUse, c.selsInUse, c.selsFree}),
            (std::vector<int64_t>{0, 1, 1, 1, 1, 2}));
  // Handed out again without the engine; the outer objects are still in use.
  fakeReset();
  EXPECT_EQ(qep_rel_create_att(&env_, outerRel, 7, REL_ATT_NORMAL), 42u);
  EXPECT_EQ(qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY), 43u);
  EXPECT_EQ(qep_rel_create_att(&env_, 43, 7, REL_ATT_NORMAL), 44u);
  EXPECT_EQ(qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY), 61u);
  std::set<SID> sels{qep_rel_create_sel(&env_), qep_rel_create_sel(&env_)};
  EXPECT_EQ(sels, (std::set<SID>{52, 53}));
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(qep_rel_info(&env_, outerAtt, 306), 410u);
}

// After the chains were dropped or set aside, or with a parallel section
// open (the newest objects may be another worker's), a mark frees nothing.
TEST_F(Pool, AStaleMarkOrAParallelSectionFreesNothing) {
  const std::vector<std::function<void()>> between{
      [&] { TempPoolSetSave(&env_); }, [&] { TempPoolClear(&env_); }, [&] { TempPoolRemove(&env_); },
      [&] { utlBeginParallel(&env_); }};
  for (size_t k = 0; k < between.size(); k++) {
    TempPoolSetSave(&env_);  // each case starts from empty current chains
    const TempPoolMark mark = TempPoolSetMark(&env_);
    between[k]();
    sel(static_cast<SID>(60 + k), static_cast<CID>(600 + k));
    fakeReset();
    TempPoolResetToMark(&env_, mark);
    EXPECT_EQ(countOf("col_subset"), 0u) << "case " << k;
    EXPECT_EQ(TempPoolCount(&env_).selsInUse, 1) << "case " << k;
    if (k == 3) utlEndParallel(&env_);
    TempPoolClear(&env_);
  }
}

// Two runs' objects interleaved, as two open queries' fetches take them:
// ending one run frees its objects only, emptied and reusable at once; its
// relation holding the other run's attribute stays in use, as does
// everything taken outside a run. Run 0 and a parallel section free nothing.
TEST_F(Pool, EndingARunFreesOnlyItsObjects) {
  const uint64_t a = TempPoolNewRun(&env_), b = TempPoolNewRun(&env_);
  EXPECT_NE(a, b);
  const auto [freeRel, freeAtt] = relWithAtt(30, 7, 31, 310);  // outside any run
  EXPECT_EQ(TempPoolSetRun(&env_, a), 0u);
  const auto [relA, attA] = relWithAtt(40, 7, 41, 410);
  EXPECT_EQ(TempPoolSetRun(&env_, b), a);
  const auto [relB, attB] = relWithAtt(50, 7, 51, 510);
  sel(52, 520);
  TempPoolSetRun(&env_, a);
  sel(42, 420);
  fakeQueue("rel_create_dom", 61);
  fakeSetRelInfo(61, 258, 610);
  qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  fakeQueue("rel_create_rel", 43);
  const RID shared = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  TempPoolSetRun(&env_, b);
  fakeSetPair(53, 530);
  qep_rel_create_att(&env_, shared, 7, REL_ATT_NORMAL);
  TempPoolSetRun(&env_, 0);
  for (const std::function<void()>& none : std::vector<std::function<void()>>{
           [&] { TempPoolEndRun(&env_, 0); },
           [&] {
             utlBeginParallel(&env_);
             TempPoolEndRun(&env_, a);
             utlEndParallel(&env_);
           }}) {
    fakeReset();
    none();
    EXPECT_EQ(callsOf({"col_subset", "dom_subset"}), std::vector<std::string>{});
  }
  fakeReset();
  TempPoolEndRun(&env_, a);
  std::vector<uint64_t> emptied;
  for (const FakeCall& call : fakeCalls())
    if (call.name == "col_subset" || call.name == "dom_subset") emptied.push_back(call.args.at(0));
  std::sort(emptied.begin(), emptied.end());
  EXPECT_EQ(emptied, (std::vector<uint64_t>{410, 420, 610}));
  TempPoolCounts c = TempPoolCount(&env_);
  EXPECT_EQ((std::vector<int64_t>{c.domsInUse, c.domsFree, c.relsInUse, c.relsFree, c.attsInUse, c.attsFree,
                                  c.selsInUse, c.selsFree}),
            (std::vector<int64_t>{0, 1, 3, 1, 3, 1, 1, 1}));
  // Handed out again without the engine; b's objects answer as before.
  fakeReset();
  EXPECT_EQ(qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY), relA);
  EXPECT_EQ(qep_rel_create_att(&env_, relA, 7, REL_ATT_NORMAL), attA);
  EXPECT_EQ(qep_rel_create_sel(&env_), 42u);
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(qep_rel_info(&env_, attB, 306), 510u);
  EXPECT_EQ(qep_rel_info(&env_, freeAtt, 306), 310u);
  // Ending b frees its attribute on the shared relation, then the relation
  // is a's alone (already ended: it stays until the statement's end).
  fakeReset();
  TempPoolEndRun(&env_, b);
  c = TempPoolCount(&env_);
  EXPECT_EQ((std::vector<int64_t>{c.relsInUse, c.relsFree, c.attsInUse, c.selsInUse}),
            (std::vector<int64_t>{3, 1, 2, 1}));
  (void)freeRel;
  (void)relB;
}

TEST_F(Pool, TheResetCountsAndRemovesAPoolPastOneBlock) {
  relWithAtt(40, 7, 41, 410);
  sel(51, 510);
  qep_rel_create_dom(&env_, 169, REL_CREATE_TEMPORARY);
  level(0x8000);
  TempPoolReset(&env_);
  EXPECT_EQ(traced, "<> 07 TempPoolReset: Doms 1, Rels 1, Sels 1\n");
  // Past one block of the memory object (2000 relation records take three
  // fragments): inside a compound statement block the objects stay, outside
  // it everything is removed first.
  for (int i = 0; i < 2000; i++) qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  env_.bInStmtBlock = 1;
  fakeReset();
  level(0x8000);
  TempPoolReset(&env_);
  EXPECT_EQ(countOf("rel_remove"), 0u);
  EXPECT_EQ(traced, "<> 07 TempPoolReset: Doms 0, Rels 2000, Sels 0\n");
  env_.bInStmtBlock = 0;
  fakeReset();
  level(0x8000);
  TempPoolReset(&env_);
  EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"rel_remove"});
  EXPECT_EQ(traced, "<> 07 TempPoolReset: Remove 3\n<> 07 TempPoolReset: Doms 0, Rels 0, Sels 0\n");
}

TEST_F(Pool, TheTransactionBoundaryRemovesEverything) {
  relWithAtt(40, 7, 41, 410);
  sel(51, 510);
  env_.lFlagsMask = 0x140;
  int64_t flagsAtCall = -1;
  fakeReset();
  fakeOnCall([&](const std::string& n) {
    if (n == "rel_remove") flagsAtCall = env_.lFlagsMask;
  });
  TempPoolRemove(&env_);
  EXPECT_EQ(argsOf("rel_remove"), (std::vector<uint64_t>{0, 0}));
  EXPECT_EQ(flagsAtCall, 0x40);
  EXPECT_EQ(env_.lFlagsMask, 0x140);
  // Nothing is handed out again nor answered from the tables.
  fakeReset();
  qep_rel_info(&env_, 41, 306);
  qep_rel_info(&env_, 51, 353);
  EXPECT_EQ(countOf("rel_info"), 2u);
  relWithAtt(40, 7, 41, 410);
  EXPECT_EQ(countOf("rel_create_rel"), 1u);
  EXPECT_EQ(countOf("rel_create_att_and_info"), 1u);
  // An engine failure still empties the pool, and raises.
  fakeReset();
  fakeQueue("rel_remove", -10201);
  EXPECT_EQ(run([&] { TempPoolRemove(&env_); }).text, "S0201");
  fakeReset();
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(countOf("rel_create_rel"), 1u);
}

TEST_F(Pool, CreationFailureReleasesTheSectionMutex) {
  utlBeginParallel(&env_);
  fakeQueue("rel_create_rel", code(-10201));
  EXPECT_EQ(run([&] { qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY); }).text, "S0201");
  for (void* held : env_.apvSemList) EXPECT_EQ(held, nullptr);
  utlEndParallel(&env_);
}

using PoolDeathTest = Pool;

TEST_F(PoolDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(qep_rel_create_rel(&env_, 50), "ctype == REL_CREATE_TEMPORARY");
  EXPECT_DEATH(qep_rel_create_dom(&env_, 169, 48), "ctype == REL_CREATE_TEMPORARY");
  fakeQueue("rel_create_rel", 40);
  const RID rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_DEATH(qep_rel_create_att(&env_, rel, 7, 66), "what == REL_ATT_NORMAL");
  EXPECT_DEATH(qep_rel_create_att(&env_, 56, 7, REL_ATT_NORMAL), "pstRid");
  EXPECT_DEATH(qep_rel_info(&env_, 0, 306), "obj != 0");
  fakeQueue("rel_create_rel", 0);
  EXPECT_DEATH(qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY), "pstRel->Rel != 0");
}

// Two workers of one request share the pool: each object goes to one of
// them, and lookups run beside the creations.
TEST_F(Pool, WorkersGetDistinctObjects) {
  constexpr int kEach = 200;
  for (int i = 0; i < 2 * kEach; i++) {
    fakeQueue("rel_create_rel", 1000 + i);
    fakeQueue("rel_create_dom", 5000 + i);
    fakeSetRelInfo(5000 + i, 258, 9000 + i);
  }
  utlBeginParallel(&env_);
  std::vector<RID> rels[2];
  std::vector<DID> doms[2];
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; t++) {
    utlParaThreadBegin(&env_);
    workers.emplace_back([&, t] {
      excStack_t stack;
      envblock w{};
      utlParaWorkerEnv(&env_, &w, &stack);
      for (int i = 0; i < kEach; i++) {
        rels[t].push_back(qep_rel_create_rel(&w, REL_CREATE_TEMPORARY));
        doms[t].push_back(qep_rel_create_dom(&w, 169, REL_CREATE_TEMPORARY));
        qep_rel_info(&w, doms[t].back(), 258);
      }
      utlParaThreadEnd(&w);
    });
  }
  utlParaThreadWait(&env_, 1);
  for (std::thread& th : workers) th.join();
  utlEndParallel(&env_);
  std::set<EID> all;
  for (int t = 0; t < 2; t++) {
    all.insert(rels[t].begin(), rels[t].end());
    all.insert(doms[t].begin(), doms[t].end());
  }
  EXPECT_EQ(all.size(), 4u * kEach);
}

}  // namespace
}  // namespace bridge_test
