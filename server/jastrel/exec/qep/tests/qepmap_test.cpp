// Mapping plans into descriptors: the header reader, transient plans,
// stored plans through the user's plan cache and their failures, thread
// memory and the words every execution starts from.
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/mob.h"

namespace qep_test {
namespace {

using bridge_test::Raised;

constexpr int64_t kStats = 8;  // statistics of the root
constexpr int64_t kThr = 8 + 104 + 64;

// An N2QL root without columns over a count-of-rows leaf.
int64_t addPlan(QepTestBlob& b) {
  const int64_t root = b.nextOffset();
  const int64_t leaf = root + 7 * 8;
  b.words({QEP_OP_N2QL, kStats, 0, 0, leaf, 0, 0});
  b.words({QEP_OP_CDSTAR, kStats, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return root;
}

QepTestHeader header(int64_t id = QEP_TRANSIENT_ID) {
  QepTestHeader h;
  h.lQepId = id;
  h.lThrSize = kThr;
  return h;
}

int64_t wordAt(const char* blob, int64_t off) {
  int64_t w;
  memcpy(&w, blob + off, 8);
  return w;
}
void setWord(char* blob, int64_t off, int64_t w) { memcpy(blob + off, &w, 8); }

class QepMapQep : public QepTest {
 protected:
  // The header read from the blob, and where the read stopped.
  qepHdr* readHeader(char* blob, int64_t* stop, Raised* r = nullptr) {
    mob_ = mobInstantiate(&env_, 1024, 1024, x_CallHeap);
    char* pos = blob;
    qepHdr* h = nullptr;
    Raised got = run([&] { h = qepProcHdr(&env_, &pos, mob_); });
    if (r) *r = got;
    *stop = pos - blob;
    return h;
  }
  void TearDown() override {
    if (mob_) mobFree(&env_, mob_, false);
    QepTest::TearDown();
  }
  void expectMapFailure(const Raised& r) {
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, "QEP map failure. Try -recompile.");
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  }
  MOB mob_ = nullptr;
};

TEST_F(QepMapQep, HeaderListsAndWhereTheRootStarts) {
  {  // nothing but the nine words: the root at 72, every list null
    QepTestBlob b(header());
    addPlan(b);
    int64_t stop = 0;
    qepHdr* h = readHeader(b.finish(), &stop);
    EXPECT_EQ(stop, 72);
    EXPECT_EQ(h->Mob, mob_);
    EXPECT_EQ(h->lThrSize, kThr);
    EXPECT_EQ(h->sNins + h->sNouts + h->sNmaps + h->sNmasks, 0);
    EXPECT_EQ(h->plstIns, nullptr);
    EXPECT_EQ(h->plstOuts, nullptr);
    EXPECT_EQ(h->plstMaps, nullptr);
    EXPECT_EQ(h->plstMasks, nullptr);
    mobFree(&env_, mob_, false);
  }
  {  // two maps and a mask: both counts, then 8 map words, then 2 mask words
    QepTestHeader hd = header();
    hd.maps = {{0x2, 5, 50, 120}, {0, 6, 60, 128}};
    hd.masks = {{5, 136}};
    QepTestBlob b(hd);
    addPlan(b);
    char* blob = b.finish();
    EXPECT_EQ(wordAt(blob, 56), 2);
    EXPECT_EQ(wordAt(blob, 64), 1);
    EXPECT_EQ(wordAt(blob, 72 + 8), 5);  // first map's relation
    EXPECT_EQ(wordAt(blob, 72 + 64), 5);  // the mask's relation
    int64_t stop = 0;
    qepHdr* h = readHeader(blob, &stop);
    EXPECT_EQ(stop, 72 + 64 + 16);
    ASSERT_EQ(h->sNmaps, 2);
    ASSERT_EQ(h->sNmasks, 1);
    EXPECT_EQ(h->plstMaps[1].lAttId, 60u);
    EXPECT_EQ(h->plstMaps[1].lAttOff, 128);
    EXPECT_EQ(h->plstMasks[0].lSelOff, 136);
    EXPECT_EQ(h->plstIns, nullptr);
    mobFree(&env_, mob_, false);
  }
  {  // an input, a thread output and a constant output (offset below 1)
    QepTestHeader hd = header();
    hd.ins = {{integerT, 16, 8}};
    hd.outs = {{integerT, 16, 24}, {integerT, 16, -8}};
    QepTestBlob b(hd);
    const int64_t pad = 0, value[2] = {0, 4242};
    b.data(&pad, 8);
    b.data(value, 16);
    addPlan(b);
    int64_t stop = 0;
    qepHdr* h = readHeader(b.finish(), &stop);
    EXPECT_EQ(stop, 72 + 3 * 24);
    ASSERT_EQ(h->sNouts, 2);
    EXPECT_EQ(h->plstIns[0].lOffset, 8);
    EXPECT_EQ(h->plstOuts[0].lOffset, 24);
    EXPECT_EQ(h->plstOuts[1].lOffset, -8);
    EXPECT_EQ(wordAt(h->pcDataSegment, 16), 4242);
  }
}

TEST_F(QepMapQep, DamagedHeadersAreTheMapFailure) {
  // Each case damages the word at a header offset of a plan with an input,
  // an output, a map and a mask (header 72 + 48 + 32 + 16 = 168 bytes).
  struct Case {
    const char* what;
    int64_t off;
    int64_t value;
  };
  const Case cases[] = {
      {"thread memory below the handle word", 16, 4},
      {"data segment inside the header", 24, 160},
      {"data segment before the nine words", 24, 8},
      {"negative data size", 32, -8},
      {"input count past the data segment", 40, 1000},
      {"negative input count", 40, -1},
      {"output count past the data segment", 72, 1 << 20},
      {"map count past the data segment", 104, 40},
      {"mask count past the data segment", 112, 40},
      {"input slot outside thread memory", 64, kThr - 8},
      {"input slot on the handle word", 64, 0},
      {"output constant outside the data segment", 96, -4096},
      {"output slot outside thread memory", 96, kThr},
      {"attribute word outside thread memory", 120 + 24, kThr},
      {"selection word on the handle word", 152 + 8, 0},
      {"transient plan with a plan id", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QepTestHeader hd = header();
    hd.ins = {{integerT, 16, 8}};
    hd.outs = {{integerT, 16, 24}};
    hd.maps = {{0, 5, 50, 40}};
    hd.masks = {{5, 48}};
    QepTestBlob b(hd);
    const int64_t value[2] = {0, 1};
    b.data(value, 16);
    EXPECT_EQ(addPlan(b), 168);
    char* blob = b.finish();
    ASSERT_EQ(map(blob, QEP_TRANSIENT_ID), 0);  // the sound plan maps
    qepQdFreeQep(&env_, 0, 0);
    setWord(blob, c.off, c.value);
    Raised r;
    EXPECT_EQ(map(blob, QEP_TRANSIENT_ID, &r), -1);
    expectMapFailure(r);
    EXPECT_EQ(qepFakeOpenSlots(), 0);
  }
}

TEST_F(QepMapQep, TransientPlanOutlivesItsBlob) {
  QepTestHeader hd = header();
  hd.outs = {{integerT, 16, 0}};
  QepTestBlob b(hd);
  const int64_t value[2] = {0, 31337};
  b.data(value, 16);
  addPlan(b);
  char* blob = b.finish();
  std::vector<char> copy(blob, blob + b.size());
  const int64_t calls = static_cast<int64_t>(fakeCalls().size());
  const int64_t qd = map(copy.data(), QEP_TRANSIENT_ID);
  ASSERT_GE(qd, 0);
  std::fill(copy.begin(), copy.end(), '\x5a');
  copy = {};
  qepSo* s = so(qd);
  EXPECT_EQ(s->pQepCache, nullptr);
  EXPECT_EQ(s->pstHdr->lQepId, QEP_TRANSIENT_ID);
  EXPECT_EQ(s->pstRoot->sOpcode, QEP_OP_N2QL);
  EXPECT_EQ(s->pstRoot->op.pstN2qlso->pstSub->sOpcode, QEP_OP_CDSTAR);
  EXPECT_EQ(s->sState, 0);
  const qepInt& out = s->pstHdr->plstOuts[0];
  EXPECT_EQ(wordAt(s->pstHdr->pcDataSegment, -out.lOffset), 0);  // not NULL
  EXPECT_EQ(wordAt(s->pstHdr->pcDataSegment, -out.lOffset + 8), 31337);
  // No maps or masks: only word 0 is set, and nothing is registered.
  ASSERT_NE(s->pcThrmem, nullptr);
  qepSo* back = nullptr;
  memcpy(&back, s->pcThrmem, 8);
  EXPECT_EQ(back, s);
  for (int64_t i = 8; i < kThr; i++) ASSERT_EQ(s->pcThrmem[i], 0) << i;
  EXPECT_EQ(static_cast<int64_t>(fakeCalls().size()), calls);
  qepQdFreeQep(&env_, qd, 0);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

TEST_F(QepMapQep, StoredPlanIsSharedByTheUsersDescriptors) {
  QepTestBlob b(header(500));
  addPlan(b);
  char* blob = b.finish();
  qepFakeRegisterPlan(500, blob, b.size(), 'R');
  const int64_t a = map(nullptr, 500);
  const int64_t c = map(nullptr, 500);
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  EXPECT_NE(a, c);
  EXPECT_EQ(qepFakeInstCalls(), 1);  // read and mapped once
  EXPECT_EQ(qepFakeRecompiles(), 1);
  EXPECT_EQ(cacheObjects(), 1);
  qepSo* sa = so(a);
  qepSo* sc = so(c);
  EXPECT_EQ(sa->pstHdr, sc->pstHdr);
  EXPECT_EQ(sa->pstRoot, sc->pstRoot);
  EXPECT_NE(sa->pcThrmem, sc->pcThrmem);
  ASSERT_EQ(sa->pQepCache, sc->pQepCache);
  auto* entry = static_cast<qepStoredQep*>(sa->pQepCache);
  EXPECT_EQ(entry->qepid[0], 500);
  EXPECT_EQ(entry->qepid[1], 77);
  EXPECT_EQ(entry->pstHdr, sa->pstHdr);
  EXPECT_EQ(entry->pstRoot, sa->pstRoot);
  EXPECT_EQ(caHeaderOf(entry)->shNumPinners, 2);
  EXPECT_EQ(caHeaderOf(entry)->ObjStatus & caSTATUS_MASK, CACHE_OBJ_VALID);
  // The plan's records live in the entry's memory object.
  EXPECT_TRUE(mobAddrCheck(sa->pstHdr->Mob, sa->pstRoot));

  qepQdFreeQep(&env_, a, 0);
  EXPECT_EQ(caHeaderOf(entry)->shNumPinners, 1);
  qepSo* back = nullptr;
  memcpy(&back, sc->pcThrmem, 8);
  EXPECT_EQ(back, sc);
  EXPECT_EQ(sc->pstRoot->op.pstN2qlso->pstSub->sOpcode, QEP_OP_CDSTAR);
  qepQdFreeQep(&env_, c, 0);
  EXPECT_EQ(caHeaderOf(entry)->shNumPinners, 0);
  // Still cached for the next open.
  const int64_t again = map(nullptr, 500);
  EXPECT_EQ(qepFakeInstCalls(), 1);
  EXPECT_EQ(so(again)->pstRoot, entry->pstRoot);
}

TEST_F(QepMapQep, FailedStoredPlansLeaveNoDescriptorAndNoEntry) {
  QepTestBlob good(header(600));
  addPlan(good);
  char* goodBlob = good.finish();
  std::vector<char> bad25(goodBlob, goodBlob + good.size());
  setWord(bad25.data(), 72 + 7 * 8, 25);  // the leaf's opcode
  std::vector<char> overrun(goodBlob, goodBlob + good.size());
  setWord(overrun.data(), 56, 100);  // maps past the data segment
  qepFakeRegisterPlan(600, bad25.data(), static_cast<int64_t>(bad25.size()), 'A');
  qepFakeRegisterPlan(601, overrun.data(), static_cast<int64_t>(overrun.size()), 'A');
  qepFakeRegisterPlan(602, goodBlob, good.size(), 'I');  // cannot be recompiled
  for (int round = 0; round < 2; round++) {  // a retry leaks nothing either
    for (int64_t id : {600, 601}) {
      SCOPED_TRACE(id);
      Raised r;
      EXPECT_EQ(map(nullptr, id, &r), -1);
      expectMapFailure(r);
      EXPECT_EQ(qepFakeOpenSlots(), 0);
      EXPECT_EQ(cacheObjects(), 0);
    }
    Raised r;
    EXPECT_EQ(map(nullptr, 602, &r), -1);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, "A QEP could not be recompiled");
    EXPECT_EQ(qepFakeOpenSlots(), 0);
    EXPECT_EQ(cacheObjects(), 0);
  }
}

TEST_F(QepMapQep, NoFreeDescriptor) {
  QepTestBlob b(header());
  addPlan(b);
  qepFakeSetSlotLimit(1);
  ASSERT_EQ(map(b.finish(), QEP_TRANSIENT_ID), 0);
  Raised r;
  EXPECT_EQ(map(b.finish(), QEP_TRANSIENT_ID, &r), -1);
  EXPECT_EQ(r.code, -427);
  EXPECT_EQ(r.text, "no free query identifiers");
  EXPECT_EQ(qepFakeOpenSlots(), 1);
}

// Release hands the descriptor's large object and dimension copies to the
// dispatch's share, once each and before the handle goes; unset, a
// descriptor with copies is released all the same.
std::vector<int64_t> releasedCopies;
void recordLobCopies(envblock*, qepSo* so) { releasedCopies.push_back(so->pvLobCopies ? 1 : 0); }
int64_t recordDimensions(envblock*, int64_t qd) {
  releasedCopies.push_back(100 + qd);
  return 1;
}

TEST_F(QepMapQep, ReleaseHandsTheCopiesToTheDispatchShare) {
  static constexpr qepQdServices kRecording{recordLobCopies, recordDimensions};
  static char copies = 0;
  releasedCopies.clear();
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "unset");
    qepQdSetServices(installed ? &kRecording : nullptr);
    int64_t qd = -1;
    qepQdGetAvailSlot(&env_, &qd);
    qepQdGet(qd)->pvLobCopies = &copies;
    qepQdGet(qd)->pDimArgs = &copies;
    qepQdFreeQep(&env_, qd, 0);
    EXPECT_EQ(qepQdGet(qd), nullptr);
    EXPECT_EQ(qepFakeOpenSlots(), 0);
  }
  qepQdSetServices(nullptr);
  EXPECT_EQ(releasedCopies, (std::vector<int64_t>{1, 100}));
}

// ---- Thread memory set-up ---------------------------------------------------------

// A root of the given kind (data-change roots from filled records, their
// target relation 5 unless given) over three columns: relation 5 attribute
// 51 (flag 0x2), relation 5 attribute 52 (flag 0), relation 6 attribute 61
// (flag 0x4), an empty entry, and the masks of relations 5 and 6.
struct CorPlan {
  QepTestArena arena;
  QepTestBlob blob;
  explicit CorPlan(int64_t rootOp, uint64_t target = 5) : CorPlan(rootOp, corHeader(), target) {}
  CorPlan(int64_t rootOp, const QepTestHeader& h, uint64_t target) : blob(h) {
    if (rootOp == QEP_OP_N2QL || rootOp == QEP_OP_CDSTAR) {
      if (rootOp == QEP_OP_N2QL) {
        blob.words({QEP_OP_N2QL, kStats, 0, 0, 0, 0, 0});
      } else {
        blob.words({QEP_OP_CDSTAR, kStats, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      }
      return;
    }
    QepTestFill fill;
    fill.count = 0;
    qepNode* n = qepTestFillNode(arena, rootOp, fill);
    n->lStatsOffset = kStats;
    if (rootOp == QEP_OP_INSERT) n->op.pstNinsso->lTabId = static_cast<int64_t>(target);
    if (rootOp == QEP_OP_DEL) n->op.pstNdelso->lRelId = target;
    if (rootOp == QEP_OP_UPD) n->op.pstNupdso->lTableId = target;
    blob.node(n);
  }
  static QepTestHeader corHeader() {
    QepTestHeader h = header();
    h.maps = {{0x2, 5, 51, 120}, {0, 5, 52, 128}, {0x4, 6, 61, 136}, {0, 0, 0, 0}};
    h.masks = {{5, 144}, {6, 152}, {0, 0}};
    return h;
  }
};

TEST_F(QepMapQep, CorMapWritesIdsAndRegistersReadColumns) {
  struct Case {
    const char* what;
    int64_t rootOp;
    int64_t soFlags;
    int64_t mask;
    std::vector<uint64_t> registered;
  };
  const std::vector<Case> cases = {
      {"query: every column", QEP_OP_N2QL, 0, 0, {51, 52, 61}},
      {"insert into 5: the source table's columns", QEP_OP_INSERT, 0, 0, {61}},
      {"delete from 5: flagged 0x2 or 0x4, or of another table", QEP_OP_DEL, 0, 0, {51, 61}},
      {"update of 5: flagged 0x2 or 0x4, or of another table", QEP_OP_UPD, 0, 0, {51, 61}},
      {"another root: none", QEP_OP_CDSTAR, 0, 0, {}},
      {"suppressed by the request", QEP_OP_N2QL, 0, 0x1, {}},
      {"catalog plan: offsets of 131 and 132 only", QEP_OP_N2QL, QEP_FLAG_NO_WORKERS, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CorPlan p(c.rootOp);
    env_.lFlagsMask = c.mask;
    fakeReset();
    const int64_t qd = map(p.blob.finish(), QEP_TRANSIENT_ID);
    ASSERT_GE(qd, 0);
    qepSo* s = so(qd);
    std::vector<uint64_t> got;
    for (const FakeCall& f : fakeCalls())
      if (f.name == "rel_readset") {
        ASSERT_EQ(f.args.size(), 3u);
        EXPECT_EQ(f.args[1], 0u);
        EXPECT_EQ(f.args[2], 117u);
        got.push_back(f.args[0]);
      }
    if (c.soFlags == 0) {
      EXPECT_EQ(got, c.registered);
    }
    // Re-executing: the same words again, registration by the handle's flags.
    memset(s->pcThrmem + 8, 0, kThr - 8);
    s->sFlags |= c.soFlags;
    fakeReset();
    ASSERT_FALSE(run([&] { qepCorMap(&env_, s, s->pcThrmem); }).raised);
    got.clear();
    for (const FakeCall& f : fakeCalls())
      if (f.name == "rel_readset") got.push_back(f.args[0]);
    EXPECT_EQ(got, c.registered);
    for (auto [off, want] : {std::pair<int64_t, int64_t>{120, 51}, {128, 52}, {136, 61}, {144, 5}, {152, 6}})
      EXPECT_EQ(wordAt(s->pcThrmem, off), want) << off;
    EXPECT_EQ(wordAt(s->pcThrmem, 160), 0);
    qepQdFreeQep(&env_, qd, 0);
    env_.lFlagsMask = 0;
  }
}

// An update or delete reads a column of its target that any read clause
// names (a SET value's column is in the select list, 0x40) and every
// column of another table; an assigned column (0x1) or the first column
// standing for its table (0x80) alone is not read.
TEST_F(QepMapQep, CorMapRegistersWhatADataChangeReads) {
  QepTestHeader h = header();
  h.maps = {{0x11, 5, 51, 120}, {0x50, 5, 52, 128}, {0x8, 5, 53, 136}, {0x20, 5, 54, 144}, {0x80, 5, 55, 152},
            {0x91, 6, 61, 160}};
  for (int64_t op : {QEP_OP_UPD, QEP_OP_DEL}) {
    SCOPED_TRACE(op);
    CorPlan p(op, h, 5);
    fakeReset();
    const int64_t qd = map(p.blob.finish(), QEP_TRANSIENT_ID);
    ASSERT_GE(qd, 0);
    std::vector<uint64_t> got;
    for (const FakeCall& f : fakeCalls())
      if (f.name == "rel_readset") got.push_back(f.args[0]);
    EXPECT_EQ(got, (std::vector<uint64_t>{52, 53, 54, 61}));
    qepQdFreeQep(&env_, qd, 0);
  }
}

TEST_F(QepMapQep, CatalogPlanRegistersTheTwoCatalogColumns) {
  QepTestHeader h = header();
  ddlTABLES_AID_OFFSET = 40;
  ddlCOLUMNS_AID_OFFSET = 70;
  h.maps = {{0, 131, 41, 120}, {0, 132, 71, 128}, {0, 131, 40, 136}, {0, 9, 41, 144}, {0, 132, 41, 152}};
  QepTestBlob b(h);
  b.words({QEP_OP_N2QL, kStats, 0, 0, 0, 0, 0});
  const int64_t qd = map(b.finish(), QEP_TRANSIENT_ID);
  ASSERT_GE(qd, 0);
  so(qd)->sFlags |= QEP_FLAG_NO_WORKERS;
  fakeReset();
  ASSERT_FALSE(run([&] { qepCorMap(&env_, so(qd), so(qd)->pcThrmem); }).raised);
  std::vector<uint64_t> got;
  for (const FakeCall& f : fakeCalls())
    if (f.name == "rel_readset") got.push_back(f.args[0]);
  EXPECT_EQ(got, (std::vector<uint64_t>{41, 71, 41}));
}

}  // namespace
}  // namespace qep_test
