// The node mapper against blobs: every kind written from a record and read
// back, every kind typed in word by word in its stream order, and damaged
// blobs that must end in the map failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

// What a guarded call ended with. The defaults stand for "nothing was raised", and code 0 differs
// from the map failure's -169, so a test that compares just the code also fails when no error
// came.
struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
};

// Expected value of each field, listed in the record's declaration order.
struct Field {
  // The source text of the checked expression, supplied by the F macro and printed when the values
  // differ.
  const char* name;
  int64_t got, want;
};
// Uses EXPECT and not ASSERT, so one wrong field does not hide the others: a stream read one word
// too far shows up as a whole run of off-by-one values, each under its own expression text.
void expectFields(const std::vector<Field>& fields) {
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
}
// Takes the label from the expression itself. Both sides are cast to int64_t, so short, int and
// enum fields can be compared with plain literals without sign or width mismatches. The label is
// the text as written, so inside a loop it shows the index variable and not its value.
#define F(expr, want) Field{#expr, static_cast<int64_t>(expr), static_cast<int64_t>(want)}

// Fixture with what the mapper needs around it: a memory block for the header and mapped records,
// and a diagnostics area reached through env_.xactive. map and expectFailure both go through run,
// so an error raised by the mapper comes back as a value and does not leave the test body.
class QepMap : public RequestTest {
 protected:
  void SetUp() override {
    // env_ and stack_ come from the base fixture, so its set-up has to run before mobInstantiate
    // is given env_.
    RequestTest::SetUp();
    mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    // Links diag_ to the environment through the user record. expectFailure counts conditions in
    // diag_.sNumber, so without this chain it would have nothing to count.
    user_.pstDiag = &diag_;
    env_.xactive = &user_;
  }
  void TearDown() override {
    // The block is released while the base fixture still holds env_, hence before the base
    // tear-down. Mapped records must not be used after this.
    mobFree(&env_, mob_, false);
    RequestTest::TearDown();
  }
  // Runs f inside the server's exception frame and reports the outcome. The handler copies the
  // error code and message into r, so the result stays usable after the exception status is gone.
  // If f returns normally the handler does not run and r keeps its defaults. Results of f itself
  // travel through variables that its lambda captures by reference.
  Raised run(const std::function<void()>& f) {
    Raised r;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          // The raised type pointer is read as an error record, which carries the number and, in
          // its head, the message text.
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          r = Raised{true, e->error, e->head.acMessage};
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return r;
  }
  // Maps the node at off of the finished blob.
  qepNode* map(QepTestBlob& b, int64_t off) {
    char* blob = b.finish();
    qepHdr* hdr = b.header(&env_, mob_);
    qepNode* n = nullptr;
    Raised r = run([&] { n = qepMapTree(&env_, blob + off, blob, hdr); });
    EXPECT_FALSE(r.raised) << r.text;
    return n;
  }
  // Mapping the node at off fails with the map failure.
  void expectFailure(QepTestBlob& b, int64_t off) {
    // Same preparation as map, but the call must raise. The failure is checked in two places: the
    // raised error (code and text) and the condition left in the diagnostics area (state and
    // text).
    char* blob = b.finish();
    qepHdr* hdr = b.header(&env_, mob_);
    // The count is taken just before the call because diag_ lives as long as the fixture: in a
    // test that runs a table of damaged blobs, conditions of earlier cases are still counted.
    const int64_t conds = diag_.sNumber;
    Raised r = run([&] { qepMapTree(&env_, blob + off, blob, hdr); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(diag_.sNumber, conds + 1);  // one condition, added before the raise
    EXPECT_EQ(r.text, "QEP map failure. Try -recompile.");
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_EQ(standinLastCond().text, "QEP map failure. Try -recompile.");
  }
  // A count-of-rows leaf, to be named by child words.
  static int64_t leaf(QepTestBlob& b) { return b.words({35, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }
  // Checks the first word (1) and the last (10) of the leaf, which together show that its record
  // was read from the right start through to its end. The ASSERT leaves just this helper, so the
  // calling test goes on with its other fields.
  static void expectLeaf(const qepNode* n) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->sOpcode, 35);
    EXPECT_EQ(n->op.pstNcdso->lThread, 1);
    EXPECT_EQ(n->op.pstNcdso->lMultiAggOff, 10);
  }
  MOB mob_ = nullptr;
  diagHeader diag_{};
  userctrl user_{};
};

// ---- Round trip -----------------------------------------------------------------------

qepNode* leafChild(QepTestArena& arena, int64_t& value) { return qepTestLeaf(arena, value); }

// Every kind: a record with distinct values in every field and a leaf for
// every child word, written, mapped, and written again from the mapped
// record: the same words. The kind's own words (after opcode and statistics
// offset) with every count 2, as the generator sizes the node.
TEST_F(QepMap, EveryKindRoundTrips) {
  // The word counts can be worked out from the streams typed in below. Opcode 22 with two columns
  // has count, thread and child (3), seven words per column (14), then sOrderBy and lTempOff (2):
  // 19. Opcode 37 has 6 leading words, two columns of 9 and 12 trailing words: 36.
  struct Case {
    int64_t opcode, words;  // -1: depends on the values (the update's key flags)
  } cases[] = {
      {22, 19}, {23, 16}, {24, 13}, {26, 36}, {27, 14}, {28, 29}, {30, 12},  {32, 13}, {33, 19},
      {34, 18}, {35, 10}, {36, 8},  {37, 36}, {38, 13}, {39, 33}, {40, 10},  {41, 16}, {42, 19},
      {43, 22}, {44, 14}, {48, 9},  {49, 19}, {50, 9},  {51, 13}, {277, 113}, {278, 14}, {279, -1},
  };
  // Ties the table to the number of opcodes: when a kind is added, this test fails until the kind
  // gets a row here.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(QEP_NUM_OPCODES));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    QepTestArena arena;
    QepTestFill fill;
    // Each child slot is filled through this callback. It passes the running value on by
    // reference, so the leaves draw from the same sequence as the fields of the parent.
    fill.child = leafChild;
    qepNode* src = qepTestFillNode(arena, c.opcode, fill);
    // The update is left out because its referenced keys take a different number of words
    // depending on the action flag; its round trip below is still checked.
    if (c.words >= 0) {
      EXPECT_EQ(static_cast<int64_t>(qepTestKindWords(src).size()), c.words);
    }
    QepTestBlob b1;
    int64_t at = b1.node(src);
    qepNode* got = map(b1, at);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->sOpcode, c.opcode);
    EXPECT_EQ(got->lStatsOffset, src->lStatsOffset);
    // The second blob is written from the mapped record, so a field the mapper drops or puts
    // elsewhere changes the words. A mistake made alike by writer and mapper would cancel out
    // here; the streams typed in by hand further down are there to show that.
    QepTestBlob b2;
    b2.node(got);
    const char* w1 = b1.finish();
    const char* w2 = b2.finish();
    // Equal sizes must be certain before memcmp, which would otherwise read past the shorter blob.
    // Child words are offsets, so the bytes agree only if both blobs lay out parent and leaves at
    // the same places.
    ASSERT_EQ(b1.size(), b2.size());
    EXPECT_EQ(memcmp(w1, w2, static_cast<size_t>(b1.size())), 0);
  }
}

// Without any count the data-change nodes are as small as their emitters
// make them: insert 136 bytes, delete 64, update 152 (all with their head).
TEST_F(QepMap, EmptyCountsGiveTheEmittersSizes) {
  // Words after the 16-byte head, with every count 0. For the insert 15 * 8 + 16 = 136 bytes, for
  // the delete 6 * 8 + 16 = 64, for the update 17 * 8 + 16 = 152. The union's 7 words are its two
  // counts, the thread and four child words.
  struct Case {
    int64_t opcode, words;
  } cases[] = {{277, 15}, {278, 6}, {279, 17}, {22, 5}, {39, 7}, {50, 5}};
  for (const Case& c : cases) {
    QepTestArena arena;
    QepTestFill fill;
    fill.count = 0;
    qepNode* src = qepTestFillNode(arena, c.opcode, fill);
    EXPECT_EQ(static_cast<int64_t>(qepTestKindWords(src).size()), c.words) << c.opcode;
  }
  // An insert grows by 72 bytes per target column.
  QepTestArena arena;
  // A fill count of 1 gives one entry to each list of the insert, so the lists that are not being
  // measured are emptied again below before the words are counted.
  QepTestFill one;
  one.count = 1;
  qepNode* ins = qepTestFillNode(arena, 277, one);
  ins->op.pstNinsso->sNchild = ins->op.pstNinsso->sNparent = 0;
  ins->op.pstNinsso->sNcheck = ins->op.pstNinsso->sNunique = 0;
  // The trigger record itself stays, since its four count words belong to the smallest insert as
  // well; just the entries go.
  ins->op.pstNinsso->pstTrigso->sNbs = ins->op.pstNinsso->pstTrigso->sNbr = 0;
  ins->op.pstNinsso->pstTrigso->sNar = ins->op.pstNinsso->pstTrigso->sNas = 0;
  // One column adds 9 words, eight fields and a child offset: 15 + 9 = 24 words, and 24 * 8 + 16 =
  // 208 = 136 + 72.
  EXPECT_EQ(static_cast<int64_t>(qepTestKindWords(ins).size()) * 8 + 16, 136 + 72);
}

// ---- Streams typed in word by word in each kind's order: the words after the
// head hold 1xx in stream position order, but for counts and child offsets ----

TEST_F(QepMap, N2qlStream) {
  // The value of a word tells where it stands. In this stream the count takes the place of 100 and
  // the child offset that of 102, so 101 is lThread and the columns start at 103. When a field
  // holds the wrong number, that number names the word the mapper really took.
  QepTestBlob b;
  int64_t L = leaf(b);
  int64_t at = b.words({22, 7, 2, 101, L, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
                        117, 118});
  const qepN2QLso* r = map(b, at)->op.pstN2qlso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 2), F(r->sOrderBy, 117), F(r->lTempOff, 118)});
  expectLeaf(r->pstSub);
  for (int64_t i = 0; i < 2; i++) {
    // astCols is called on a non-const record, so the const that r was given above is cast away
    // for the call.
    const qepN2QLColso& c = const_cast<qepN2QLso*>(r)->astCols()[i];
    // Seven words per column: column 0 starts at 103 and column 1 at 110, which leaves 117 for
    // sOrderBy right after the list.
    int64_t k = 103 + 7 * i;
    expectFields({F(c.sFlags, k), F(c.lDataType, k + 1), F(c.lDispSize, k + 2), F(c.lDomId, k + 3),
                  F(c.lAttOff, k + 4), F(c.lSelOff, k + 5), F(c.lResOff, k + 6)});
  }
}

// Three values: after lAttOff, lSelOff and the child word, nine words of
// flag, offset, type per value.
TEST_F(QepMap, RestrictionStreamThreeValues) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Six words come before the values, nine hold them and four follow: 19 words. The closing 119 is
  // one more than that and lands in no field.
  int64_t at = b.words({23, 7, 3, 101, L, 103, 104, 0, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
                        118, 119});
  qepNrso* r = map(b, at)->op.pstNrso;
  expectFields({F(r->lOper, 115), F(r->sFlag, 116), F(r->lThread, 101), F(r->lAttOff, 103), F(r->lSelOff, 104),
                F(r->lResSel, 117), F(r->lDuplSel, 118), F(r->sNumVals, 3)});
  expectLeaf(r->pstSub);
  EXPECT_EQ(r->pstNode, nullptr);
  for (int64_t i = 0; i < 3; i++) {
    int64_t k = 106 + 3 * i;
    // The stream has flag, offset, type, while the fields are listed here in record order, hence k
    // + 2 before k + 1. The third value ends at 114, and lOper being 115 shows that the count
    // moved the read position by three full values.
    expectFields({F(r->astVals()[i].sFlag, k), F(r->astVals()[i].lDataType, k + 2), F(r->astVals()[i].lOffset, k + 1)});
  }
}

TEST_F(QepMap, LogicalOperatorStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Each operand takes three words: flags, child, selection offset. The first has a leaf and the
  // second a 0, which must become a null pointer and still use up its word, or 109 and 110 would
  // land one field early.
  int64_t at = b.words({24, 7, 2, 101, 102, L, 104, L, 106, 107, 0, 109, 110, L, 0});
  qepNlogso* r = map(b, at)->op.pstNlogso;
  expectFields({F(r->lThread, 101), F(r->lOper, 102), F(r->sNsubs, 2), F(r->lResSelOff, 110)});
  expectLeaf(r->pstSub);
  expectLeaf(r->pstMultiMap);
  EXPECT_EQ(r->pstMultiAgg, nullptr);
  expectFields({F(r->astExprSubs()[0].sFlags, 104), F(r->astExprSubs()[0].lSelOff, 106),
                F(r->astExprSubs()[1].sFlags, 107), F(r->astExprSubs()[1].lSelOff, 109)});
  expectLeaf(r->astExprSubs()[0].pstNode);
  EXPECT_EQ(r->astExprSubs()[1].pstNode, nullptr);
}

// Two traverse tables: the last four words are two (lMetaAtt, lSel) pairs.
TEST_F(QepMap, JoinStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The three leading numbers are the traverse count, sNOutr and the key count. Only the first and
  // third size a list here: sNOutr is 101, and no list of that length follows. The key list comes
  // in the middle of the stream, the traverse tables at its very end.
  int64_t at = b.words({26, 7, 2, 101, 1, 103, 104, L, 0,                   // counts, flags, thread, sides
                        L, 0, 109, 110, 111, 112, 113,                      // the key
                        0, L, 0, 117, 118, 119, 120, 121, 122, 123, L,      // ON, multis, words, traverse
                        125, 126, 127, 128});                               // the traverse tables
  qepNjso* r = map(b, at)->op.pstNjso;
  expectFields({F(r->lThread, 104), F(r->sNtravs, 2), F(r->sNOutr, 101), F(r->sNKeys, 1), F(r->sFlags, 103),
                F(r->lMetaOutrOff, 117), F(r->lMetaInnrOff, 118), F(r->lFkOutrOff, 121), F(r->lFkInnrOff, 122),
                F(r->lFkJoinOff, 123), F(r->JoinType, 119), F(r->CompoundType, 120)});
  expectLeaf(r->pstLSub);
  EXPECT_EQ(r->pstRSub, nullptr);
  expectLeaf(r->pstNtrav);
  expectLeaf(r->pstMultiMap);
  EXPECT_EQ(r->pstMultiAgg, nullptr);
  EXPECT_EQ(r->pstOnSub, nullptr);
  // A key starts with its two child words, followed by both attribute offsets, the operator and
  // both selection offsets: 109 and 110, 111, then 112 and 113. The operator sits between the
  // pairs in the stream, though not in the order checked here.
  const qepNjKeyso& k = r->astKeys()[0];
  expectLeaf(k.pstOSub);
  EXPECT_EQ(k.pstISub, nullptr);
  expectFields({F(k.lOuterAttOff, 109), F(k.lInnerAttOff, 110), F(k.lOuterSelOff, 112), F(k.lInnerSelOff, 113),
                F(k.lOp, 111)});
  ASSERT_NE(r->astTables, nullptr);
  expectFields({F(r->astTables[0].lMetaAtt, 125), F(r->astTables[0].lSel, 126), F(r->astTables[1].lMetaAtt, 127),
                F(r->astTables[1].lSel, 128)});

  // No traverse table: no list, and the stream ends with the traverse child.
  QepTestBlob b0;
  // With both counts 0 the key words vanish too: after the two side children come the three zero
  // words for ON, multi-map and multi-aggregate, then 11 to 17, so lFkJoinOff is the seventh of
  // these.
  int64_t at0 = b0.words({26, 7, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 0});
  qepNjso* r0 = map(b0, at0)->op.pstNjso;
  EXPECT_EQ(r0->astTables, nullptr);
  EXPECT_EQ(r0->lFkJoinOff, 17);
}

TEST_F(QepMap, TraverseStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The four words before the list are count, thread, child and lFkOffset; each table then takes
  // five, 104 to 108 for the single one here.
  int64_t at = b.words({27, 7, 1, 101, L, 103, 104, 105, 106, 107, 108});
  qepNtrso* r = map(b, at)->op.pstNtrso;
  expectFields({F(r->lThread, 101), F(r->sNtravs, 1), F(r->lFkOffset, 103)});
  expectLeaf(r->pstSub);
  const qepNtrTabso& t = r->astTables()[0];
  expectFields({F(t.lJoinAttOff, 104), F(t.lMetaAttOff, 105), F(t.lFkAttOff, 106), F(t.lSelOff, 107),
                F(t.sFlags, 108)});
}

TEST_F(QepMap, SubqueryStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The outer references follow the count directly, even before the flag and the thread. A
  // reference takes five words with its child in the middle, so a second one would move sFlag and
  // everything after it by five words.
  int64_t at = b.words({28, 7, 1, 101, 102, L, 104, 105,                         // one outer reference
                        106, 107, L, 109, 0, 111, 112, L, 0, 115, 116, 117, 118, 119, 120, 121, 122, 123});
  qepNsubso* r = map(b, at)->op.pstNsubso;
  expectFields({F(r->sNOutr, 1), F(r->sFlag, 106), F(r->lThread, 107), F(r->lResSel, 109), F(r->lLeftAtt, 111),
                F(r->lLeftSel, 112), F(r->lSubAtt, 115), F(r->lSubSel, 116), F(r->lCompOp, 117), F(r->lQuant, 118),
                F(r->lSubMetaAtt, 119), F(r->lSubFkAtt, 120), F(r->lSubGroupCid, 121), F(r->lPressAttOff, 122),
                F(r->lDstGrpCidOff, 123)});
  expectLeaf(r->pstQbsub);
  EXPECT_EQ(r->pstLnode, nullptr);
  expectLeaf(r->pstSubnode);
  EXPECT_EQ(r->pstExprnode, nullptr);
  const qepNSubOuterso& o = r->astOuters()[0];
  expectFields({F(o.lInnerAtt, 101), F(o.lInnerSel, 102), F(o.lOuterAtt, 104), F(o.lOuterSel, 105)});
  expectLeaf(o.pstOuterSub);
}

// The operator is read from the low half of its word whatever the high half holds.
TEST_F(QepMap, ColumnComparisonStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The cast is needed because the literal does not fit a signed 64-bit integer, and a braced list
  // of int64_t refuses a narrowing constant. A mapper that took the whole word would not give 7.
  int64_t at = b.words({30, 7, 101, L, 103, 0, 105, L, 107, static_cast<int64_t>(0xFFFFFFFF00000007), 109, 110,
                        111, 112});
  qepNColcmpso* r = map(b, at)->op.pstNColcmpso;
  expectFields({F(r->lThread, 101), F(r->lCol1AttOff, 103), F(r->lCol2AttOff, 105), F(r->lOper, 7),
                F(r->sFlag1, 109), F(r->sFlag2, 110), F(r->lSelOff, 107), F(r->lResSel, 111), F(r->lDuplSel, 112)});
  expectLeaf(r->pstSub);
  EXPECT_EQ(r->pstCol1, nullptr);
  expectLeaf(r->pstCol2);
}

// lFlags is the record's second field and the stream's last word.
TEST_F(QepMap, AggregateStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // There is no count in this kind, so its 13 words always have the same places: the child stands
  // in the place of 108, between lSourceSelOff and lRidOff.
  int64_t at = b.words({32, 7, 101, 102, 103, 104, 105, 106, 107, L, 109, 110, 111, 112, 113});
  qepNaggso* r = map(b, at)->op.pstNaggso;
  expectFields({F(r->lThread, 101), F(r->lFlags, 113), F(r->lOper, 102), F(r->lResltAttOff, 103),
                F(r->lDomId, 104), F(r->lSourceAttOff, 105), F(r->lGroupCidOff, 106), F(r->lSourceSelOff, 107),
                F(r->lRidOff, 109), F(r->lGrpPressOff, 110), F(r->lPressAttOff, 111), F(r->lMultiAggOff, 112)});
  expectLeaf(r->pstNode);
}

TEST_F(QepMap, GroupStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The group entry opens with its child word, then 106 to 109. The four words 110 to 113 belong
  // to the node again, so they show whether exactly one group of five words was passed.
  int64_t at = b.words({33, 7, 1, 101, 102, 103, 104, L, 106, 107, 108, 109, 110, 111, 112, 113});
  qepNgrpso* r = map(b, at)->op.pstNgrpso;
  expectFields({F(r->sNgrps, 1), F(r->lThread, 101), F(r->AggFlags, 103), F(r->RefineLimit, 104),
                F(r->lResltAttOff, 111), F(r->lResltCidOff, 102), F(r->lSelOff, 110), F(r->lGrpPressOff, 112),
                F(r->lFkAttOff, 113)});
  const qepNgroup& g = r->astNgrp()[0];
  // Stream order is attribute, direction, press attribute, flags: lFlags stands first in this list
  // but is the last word of the entry.
  expectFields({F(g.lFlags, 109), F(g.lDir, 107), F(g.lGrpAttOff, 106), F(g.lPressAttOff, 108)});
  expectLeaf(g.pstNode);
}

TEST_F(QepMap, ColumnMapStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Six words per mapped column, without a child of its own; the single child word belongs to the
  // node and comes before lMapWhat.
  int64_t at = b.words({34, 7, 1, 101, L, 103, 104, 105, 106, 107, 108, 109, 110, 111});
  qepNmapso* r = map(b, at)->op.pstNmapso;
  expectFields({F(r->sNmaps, 1), F(r->lThread, 101), F(r->lMapWhat, 103), F(r->lRidOff, 110),
                F(r->lMultiMapOff, 111)});
  expectLeaf(r->pstSub);
  const qepNmapColso& c = r->astCols()[0];
  expectFields({F(c.lAtt, 104), F(c.lTupAtt, 105), F(c.lFkAtt, 106), F(c.lSel, 107), F(c.lValAtt, 108),
                F(c.lDomId, 109)});
}

TEST_F(QepMap, CountOfRowsStream) {
  QepTestBlob b;
  // The same kind as the shared leaf, here with each of its ten fields checked. With neither count
  // nor child word the numbers can start at 100 directly after the head.
  int64_t at = b.words({35, 7, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
  qepNcdso* r = map(b, at)->op.pstNcdso;
  expectFields({F(r->lThread, 100), F(r->lResltAtt, 101), F(r->lDomId, 102), F(r->lGroupCid, 103),
                F(r->lSrcSel, 104), F(r->lMetaAtt, 105), F(r->lFkAtt, 106), F(r->lRidOff, 107),
                F(r->lGrpPressOff, 108), F(r->lMultiAggOff, 109)});
}

TEST_F(QepMap, SelectDistinctStream) {
  QepTestBlob b;
  // Two pairs of attribute and selection offset, 102 to 105, then lDstGrpCidOff and last sFlag.
  // With one pair too few or too many, these two would not be 106 and 107.
  int64_t at = b.words({36, 7, 2, 101, 102, 103, 104, 105, 106, 107});
  qepNseldstso* r = map(b, at)->op.pstNseldstso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 2), F(r->sFlag, 107), F(r->lDstGrpCidOff, 106),
                F(r->astCol()[0].lAttOff, 102), F(r->astCol()[0].lSelOff, 103), F(r->astCol()[1].lAttOff, 104),
                F(r->astCol()[1].lSelOff, 105)});
}

TEST_F(QepMap, QueryStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The leaves all look alike, so the child words alternate between a leaf and 0 wherever several
  // stand together. A child taken from the neighbouring slot then turns up as null where a leaf is
  // expected, or the other way round.
  int64_t at = b.words({37, 7, 1, 101, L, 103, 0, L,                        // where, group, having
                        106, 107, 108, 109, 110, 111, 112, 113, L,           // one column
                        L, 0, L, 0, L, 0, 121, 122, 0, L, 0, L});
  qepNqryso* r = map(b, at)->op.pstNqryso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 1), F(r->lConvOff, 121), F(r->lQrySelOff, 103),
                F(r->lQryRidOff, 122)});
  expectLeaf(r->pstSub);
  EXPECT_EQ(r->pstGroup, nullptr);
  expectLeaf(r->pstHaving);
  expectLeaf(r->pstPostSub);
  EXPECT_EQ(r->pstSelDst, nullptr);
  expectLeaf(r->pstSample);
  EXPECT_EQ(r->pstOrderby, nullptr);
  expectLeaf(r->pstFirst);
  EXPECT_EQ(r->pstSemij, nullptr);
  EXPECT_EQ(r->pstMultiMap, nullptr);
  expectLeaf(r->pstPJoinExp);
  EXPECT_EQ(r->pstMultiAgg, nullptr);
  expectLeaf(r->pstPHaveExp);
  // A column takes nine words: eight plain ones and its child last. The twelve words after it are
  // ten children with lConvOff and lQryRidOff in the middle.
  const qepNqryColso& c = r->astCols()[0];
  expectFields({F(c.sFlags, 106), F(c.lDataType, 107), F(c.lDomId, 108), F(c.lAttOff, 109), F(c.lSelOff, 110),
                F(c.lResOff, 111), F(c.lExprOff, 112), F(c.lConOff, 113)});
  expectLeaf(c.pstNode);
}

TEST_F(QepMap, OrderStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The child comes first in each order column, in the place of 105, ahead of its attribute,
  // selection and direction words.
  int64_t at = b.words({38, 7, 1, 101, 102, 103, 104, L, 106, 107, 108});
  qepNorderso* r = map(b, at)->op.pstNorderso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 1), F(r->lGrpOrderOff, 103), F(r->lRefineOp, 102),
                F(r->RefineLimit, 104), F(r->astCol()[0].lColAttOff, 106), F(r->astCol()[0].lSelOff, 107),
                F(r->astCol()[0].lDir, 108)});
  expectLeaf(r->astCol()[0].pstNode);
}

// Three branches of two columns: eight column groups, branch i's at 2i and
// 2i + 1, the union's own at 6 and 7.
TEST_F(QepMap, UnionStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Two counts lead the stream, three branches and two columns. The columns are stored per branch
  // and once more for the union, so the list has (3 + 1) * 2 = 8 entries of four words.
  std::vector<int64_t> w = {39, 7, 3, 2, 102};
  int64_t v = 103;
  for (int64_t i = 0; i <= 3; i++) {
    // Both parts belong to the if: a branch puts its child word first, and v moves on with it so
    // that the numbers keep following the stream position. The fourth pass writes the union's own
    // columns, which have no child word in front.
    if (i < 3) w.push_back(L), v++;
    for (int64_t g = 0; g < 8; g++) w.push_back(v++);
  }
  // The distinct, sample, order and first children, in that order. The zeros are spelled as
  // int64_t because the elements of the braced list must have one common type.
  for (int64_t c : {L, int64_t{0}, int64_t{0}, L}) w.push_back(c);
  int64_t at = b.words(w);
  qepNunionso* r = map(b, at)->op.pstNunionso;
  expectFields({F(r->lThread, 102), F(r->sNSubs, 3), F(r->sNCols, 2)});
  expectLeaf(r->pstSelDst);
  EXPECT_EQ(r->pstSample, nullptr);
  EXPECT_EQ(r->pstOrderby, nullptr);
  expectLeaf(r->pstFirst);
  for (int64_t i = 0; i < 3; i++) expectLeaf(r->astSubs()[i]);
  // Branch i's groups start one word after its child word.
  const int64_t start[4] = {104, 113, 122, 130};
  for (int64_t e = 0; e < 8; e++) {
    // e / 2 picks the branch and e % 2 the column within it. For e = 5 that is start[2] + 4 = 126,
    // the flags of the third branch's second column.
    int64_t k = start[e / 2] + 4 * (e % 2);
    const qepNunionColso& c = r->pstCols[e];
    expectFields({F(c.sFlags, k), F(c.lDomId, k + 1), F(c.lAttOff, k + 2), F(c.lSelOff, k + 3)});
  }

  // A branch word of 0 is a damaged blob.
  QepTestBlob z;
  // One branch, no columns, and each word that the stream needs is present, so the missing branch
  // is what must raise. In other child words of these streams 0 simply means no child.
  int64_t zat = z.words({39, 7, 1, 0, 102, 0, 0, 0, 0, 0});
  expectFailure(z, zat);
}

TEST_F(QepMap, SemijoinStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Four child words in a row, leaf and 0 by turns, then the two attribute offsets, the operator
  // and the two selection offsets. lOp is 108, in the middle of the five.
  int64_t at = b.words({40, 7, 101, L, 0, L, 0, 106, 107, 108, 109, 110});
  qepNsemiso* r = map(b, at)->op.pstNsemiso;
  expectFields({F(r->lThread, 101), F(r->lOuterAttOff, 106), F(r->lInnerAttOff, 107), F(r->lOuterSelOff, 109),
                F(r->lInnerSelOff, 110), F(r->lOp, 108)});
  expectLeaf(r->pstLSub);
  EXPECT_EQ(r->pstRSub, nullptr);
  expectLeaf(r->pstOSub);
  EXPECT_EQ(r->pstISub, nullptr);
}

TEST_F(QepMap, LinkStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Each linked column takes six words and has no child; the node's own four words, lDuplOff last,
  // come before the list.
  int64_t at = b.words({41, 7, 1, 101, L, 103, 104, 105, 106, 107, 108, 109});
  qepNlinkso* r = map(b, at)->op.pstNlinkso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 1), F(r->lDuplOff, 103)});
  expectLeaf(r->pstSub);
  const qepNlinkColso& c = r->astCols()[0];
  expectFields({F(c.sFlags, 104), F(c.lProjAtt, 105), F(c.lProjSel, 106), F(c.lViewAtt, 107), F(c.lViewSel, 108),
                F(c.lViewDid, 109)});
}

TEST_F(QepMap, ExpressionStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The parameter list splits the node's own words: seven come before it, then five per parameter
  // with the child last, then lRidOff and lMultiExpOff.
  int64_t at = b.words({42, 7, 1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, L, 112, 113});
  qepNexprso* r = map(b, at)->op.pstNexprso;
  expectFields({F(r->sNParams, 1), F(r->lThread, 101), F(r->lOper, 102), F(r->lResltType, 103),
                F(r->lResltDomId, 104), F(r->lResltAttOff, 105), F(r->lSelOff, 106), F(r->lRidOff, 112),
                F(r->lMultiExpOff, 113)});
  const qepNexprparamso& p = r->astParams()[0];
  expectFields({F(p.sFlag, 107), F(p.lOffset, 108), F(p.lType, 109), F(p.lAttOff, 110)});
  expectLeaf(p.pstNode);
}

TEST_F(QepMap, CaseStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // A branch has two children, pstWhen as its first word and pstNode as its last, with five plain
  // words between. The 0 just before it is the node's own pstNode, so the null and the two leaves
  // must each reach the right record.
  int64_t at = b.words({43, 7, 1, 101, 102, 103, 104, 105, 106, 0, L, 109, 110, 111, 112, 113, L});
  qepNcaseso* r = map(b, at)->op.pstNcaseso;
  expectFields({F(r->sNum, 1), F(r->lThread, 101), F(r->lResltDomId, 102), F(r->lResltAttOff, 103),
                F(r->lExprSelOff, 104), F(r->lSelOff, 105), F(r->lAttOff, 106)});
  EXPECT_EQ(r->pstNode, nullptr);
  const qepNcasewhenso& w = r->astWhens()[0];
  expectLeaf(w.pstWhen);
  expectFields({F(w.lWhenSelOff, 109), F(w.sFlag, 110), F(w.lOffset, 111), F(w.lType, 112), F(w.lAttOff, 113)});
  expectLeaf(w.pstNode);
}

TEST_F(QepMap, WindowStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // lPartnCidOff is the fourth word, directly ahead of the partition and order children, although
  // the record lists it much later. The third child, pstSub, stands alone in the place of 112.
  int64_t at = b.words({44, 7, 101, 102, 103, 104, L, 0, 107, 108, 109, 110, 111, L, 113, 114});
  qepNwindso* r = map(b, at)->op.pstNwindso;
  expectFields({F(r->lThread, 101), F(r->lOper, 102), F(r->OlapNum, 103), F(r->ContFlag, 107),
                F(r->lContType, 108), F(r->lContOff, 109), F(r->lDomId, 110), F(r->lResltAttOff, 111),
                F(r->lPartnCidOff, 104), F(r->lSourceAttOff, 113), F(r->lSourceSelOff, 114)});
  expectLeaf(r->pstPartn);
  EXPECT_EQ(r->pstOrder, nullptr);
  expectLeaf(r->pstSub);
}

TEST_F(QepMap, SampleStream) {
  QepTestBlob b;
  // A kind without child words. The single column pair sits between lDen and sFlag, so sFlag reads
  // 106 only if one pair was passed.
  int64_t at = b.words({48, 7, 1, 101, 102, 103, 104, 105, 106});
  qepNsampleso* r = map(b, at)->op.pstNsampleso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 1), F(r->sFlag, 106), F(r->lNum, 102), F(r->lDen, 103),
                F(r->astCols()[0].lAttOff, 104), F(r->astCols()[0].lSelOff, 105)});
}

TEST_F(QepMap, RemoteStream) {
  QepTestBlob b;
  // Node and column both have a field called lFetchOff: the node's is 103, before lConnId, and the
  // column's is 109, the fifth of its seven words.
  int64_t at = b.words({49, 7, 1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111});
  qepNremoteso* r = map(b, at)->op.pstNremoteso;
  expectFields({F(r->lThread, 101), F(r->sNCols, 1), F(r->lSqlOff, 102), F(r->lConnId, 104),
                F(r->lFetchOff, 103)});
  const qepNremoteColso& c = r->astCols()[0];
  expectFields({F(c.lAtt, 105), F(c.lSel, 106), F(c.lDid, 107), F(c.lType, 108), F(c.lFetchOff, 109),
                F(c.lDispSize, 110), F(c.lProjNum, 111)});
}

// Without duplicate expressions there is no list and the children follow MultiOff.
TEST_F(QepMap, MultiOperationStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Two counts, children first and duplicate expressions second, then three plain words. With the
  // second count 0, the words L and 0 are both taken as children.
  int64_t at = b.words({50, 7, 2, 0, 103, 104, 105, L, 0});
  qepNmultiOpso* r = map(b, at)->op.pstNmultiso;
  expectFields({F(r->NSubs, 2), F(r->NDupExp, 0), F(r->lThread, 103), F(r->MultiOp, 104), F(r->MultiOff, 105)});
  EXPECT_EQ(r->ppDupExp, nullptr);
  expectLeaf(r->pstSub()[0]);
  EXPECT_EQ(r->pstSub()[1], nullptr);

  QepTestBlob d;
  int64_t dl = leaf(d);
  // One entry of each sort: the duplicate expressions come first although their count is the
  // second one, so the leaf goes to ppDupExp and the 0 to pstSub.
  int64_t dat = d.words({50, 7, 1, 1, 103, 104, 105, dl, 0});
  qepNmultiOpso* rd = map(d, dat)->op.pstNmultiso;
  ASSERT_NE(rd->ppDupExp, nullptr);
  expectLeaf(rd->ppDupExp[0]);
  EXPECT_EQ(rd->pstSub()[0], nullptr);
}

TEST_F(QepMap, MaterializedJoinStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Each table takes five words with its child first; the node adds nothing after the list.
  int64_t at = b.words({51, 7, 1, 101, 102, L, 104, 105, 106, 107});
  qepNjndxso* r = map(b, at)->op.pstNjndxso;
  expectFields({F(r->sNTabs, 1), F(r->lThread, 101), F(r->JoinId, 102)});
  const qepNjndxTabso& t = r->astMetas()[0];
  expectFields({F(t.lMetaAttOff, 104), F(t.lSelOff, 105), F(t.MetaAtt, 106), F(t.lFkAttOff, 107)});
  expectLeaf(t.pstSub);
}

// A VALUES insert of one column with one child key of two columns, one
// parent key with one dependent, a check, a unique key and one before-row
// trigger.
TEST_F(QepMap, InsertStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Each list is preceded by its own count, and keys hold counts again for their columns and
  // dependents. The nested counts stand in the place of 115 (two child key columns), 126 and 130
  // (parent columns and dependents) and 140 (unique key columns), so a misread count would shift
  // all later fields. lTabId at 148 shows that everything before it was passed correctly.
  int64_t at = b.words({277, 7, 1, 101,                                    // sNvals, lThread
                        102, 103, 104, 105, 106, 107, 108, 109, L,         // the column
                        111,                                               // lTempOff
                        1, 113, 114, 2, 116, 117, 118, 119, 120, 121, 122, // child key, OrphanQepId
                        1, 124, 125, 1, 127, 128, 129, 1, 131, 132,        // parent key
                        1, 134, 135,                                       // check
                        1, 137, 138, 139, 1, 141,                          // unique key
                        0, 1, 16, 0, 0, 0,                                 // triggers
                        148, 149, 150, 0});                                // lTabId, lLocId, sFlags, pstSub
  qepNinsertso* r = map(b, at)->op.pstNinsso;
  expectFields({F(r->sFlags, 150), F(r->lThread, 101), F(r->sNvals, 1), F(r->sNchild, 1), F(r->sNparent, 1),
                F(r->sNcheck, 1), F(r->sNunique, 1), F(r->sNtrigs, 1), F(r->lTabId, 148), F(r->lLocId, 149),
                F(r->lTempOff, 111)});
  EXPECT_EQ(r->pstSub, nullptr);
  const qepNcolsso& c = r->astCols()[0];
  expectFields({F(c.sFlags, 102), F(c.lDomId, 103), F(c.lType, 104), F(c.lAid, 105), F(c.lOffset, 106),
                F(c.lValType, 107), F(c.lValAttOff, 108), F(c.lValSelOff, 109)});
  expectLeaf(c.pstNode);

  // The orphan check's plan goes into the matching foreign key, the rest 0.
  expectFields({F(r->pastFk[0].OnDelQepId, 0), F(r->pastFk[0].OnUpdQepId, 0), F(r->pastFk[0].OrphanQepId, 122),
                F(r->pastFk[0].ConstraintId, 0)});
  // The descriptor has fields that the stream does not fill, such as PIdxId and ucTabPos; they
  // must read 0 and not whatever the memory held.
  const qepChildDesc& cd = r->pastChildDesc[0];
  expectFields({F(cd.sFlags, 113), F(cd.lCCId, 114), F(cd.PIdxId, 0), F(cd.sNCC, 2), F(cd.ucTabPos, 0)});
  for (int64_t i = 0; i < 2; i++) {
    const qepColDesc& k = cd.pastConstraintDesc[i];
    // Three words per key column, offset, size and type: column 0 has 116 to 118 and column 1 has
    // 119 to 121. The other four fields have no word and stay 0.
    expectFields({F(k.sFlags, 0), F(k.lDest, 0), F(k.lOffset, 116 + 3 * i), F(k.lOldset, 0), F(k.lSize, 117 + 3 * i),
                  F(k.lType, 118 + 3 * i), F(k.sColId, 0)});
  }
  // The dependents get two words each, identifier and flags, and their plan and index fields stay
  // 0.
  const qepParentDesc& pd = r->pastParentDesc[0];
  expectFields({F(pd.sFlags, 124), F(pd.lPCId, 125), F(pd.sNPC, 1), F(pd.sNdeps, 1),
                F(pd.pastConstraintDesc[0].lOffset, 127), F(pd.pastConstraintDesc[0].lSize, 128),
                F(pd.pastConstraintDesc[0].lType, 129), F(pd.pastDeps[0].lDelQep, 0), F(pd.pastDeps[0].lUpdQep, 0),
                F(pd.pastDeps[0].lDepId, 131), F(pd.pastDeps[0].lDepIdxId, 0), F(pd.pastDeps[0].ucTabPos, 0),
                F(pd.pastDeps[0].sFlags, 132)});
  expectFields({F(r->pastCheckDesc[0].CheckId[0], 134), F(r->pastCheckDesc[0].CheckId[1], 0),
                F(r->pastCheckDesc[0].QepId, 135)});
  // For a unique key column the stream gives just the column number; its offset stays 0.
  const qepUniqDesc& u = r->pastUniqDesc[0];
  expectFields({F(u.sFlags, 137), F(u.ConstraintId, 138), F(u.QepId, 139), F(u.sNkeys, 1),
                F(u.pastKeyDesc[0].sColId, 141), F(u.pastKeyDesc[0].lOffset, 0)});
  const qepTrigso* t = r->pstTrigso;
  ASSERT_NE(t, nullptr);
  // The trigger words 0, 1, 16, 0, 0, 0 read as: no before-statement entry, one before-row entry
  // with action 16 and no condition, none after row, none after statement. Each count stands right
  // before its own entries.
  expectFields({F(t->sNbs, 0), F(t->sNbr, 1), F(t->sNar, 0), F(t->sNas, 0), F(t->pstBR[0].lAct, 16),
                F(t->pstBR[0].lWhen, 0)});
  EXPECT_EQ(t->pstBS, nullptr);
  EXPECT_EQ(t->pstAR, nullptr);
  EXPECT_EQ(t->pstAS, nullptr);
}

// Without keys or triggers: four zero trigger words, a trigger record with
// no lists, every list null.
TEST_F(QepMap, InsertWithoutTriggersOrKeys) {
  QepTestBlob b;
  int64_t src = leaf(b);
  // The smallest insert, 15 words after the head: value count, thread, lTempOff, four zero key
  // counts, four zero trigger counts, three plain words and the child, which this time is a leaf.
  int64_t at = b.words({277, 7, 0, 101, 102, 0, 0, 0, 0, 0, 0, 0, 0, 112, 113, 114, src});
  qepNinsertso* r = map(b, at)->op.pstNinsso;
  ASSERT_NE(r->pstTrigso, nullptr);
  expectFields({F(r->sNtrigs, 0), F(r->pstTrigso->sNbs, 0), F(r->pstTrigso->sNbr, 0), F(r->pstTrigso->sNar, 0),
                F(r->pstTrigso->sNas, 0), F(r->lTabId, 112), F(r->lLocId, 113), F(r->sFlags, 114),
                F(r->lTempOff, 102)});
  // The pointers have different types, so each is cast to const void* to fit into one list.
  for (const void* p : {static_cast<const void*>(r->pstTrigso->pstBS), static_cast<const void*>(r->pstTrigso->pstBR),
                        static_cast<const void*>(r->pstTrigso->pstAR), static_cast<const void*>(r->pstTrigso->pstAS),
                        static_cast<const void*>(r->pastFk), static_cast<const void*>(r->pastChildDesc),
                        static_cast<const void*>(r->pastParentDesc), static_cast<const void*>(r->pastCheckDesc),
                        static_cast<const void*>(r->pastUniqDesc)})
    EXPECT_EQ(p, nullptr);
  expectLeaf(r->pstSub);
}

TEST_F(QepMap, TriggerLists) {
  // The words of the four trigger lists and the number of entries they hold together. In the last
  // case one entry (8, 24), two entries (32, 0) and (40, 48), an empty list and one entry (56, 0)
  // give 4.
  struct Case {
    std::vector<int64_t> words;
    int64_t total;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 1, 16, 0, 0, 0}, 1},
      {{1, 8, 24, 2, 32, 0, 40, 48, 0, 1, 56, 0}, 4},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> w = c.words;
    // The extra word lies within end, so reading it would not raise; the check of pos after the
    // call is what shows that the mapper stopped in time.
    w.push_back(0x5EED);  // the next word, left unread
    char* pos = reinterpret_cast<char*>(w.data());
    const char* end = pos + w.size() * 8;
    qepTrigso* t = nullptr;
    int64_t total = -1;
    // The routine gets the address of pos and moves it past what it read, so that its caller can
    // go on with the next word. It hands the record back through t and returns the total over the
    // four lists.
    Raised r = run([&] { total = qepMapTriggers(&env_, mob_, &pos, &t, end); });
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(pos, reinterpret_cast<char*>(w.data() + c.words.size()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sNbs + t->sNbr + t->sNar + t->sNas, c.total);
    if (c.total == 1) {
      ASSERT_NE(t->pstBR, nullptr);
      EXPECT_EQ(t->pstBR[0].lAct, 16);
      EXPECT_EQ(t->pstBR[0].lWhen, 0);  // no condition
    }
    if (c.total == 4) {
      expectFields({F(t->pstBS[0].lAct, 8), F(t->pstBS[0].lWhen, 24), F(t->pstBR[1].lAct, 40),
                    F(t->pstBR[1].lWhen, 48), F(t->pstAS[0].lAct, 56)});
      EXPECT_EQ(t->pstAR, nullptr);
    }
  }
  // A list that runs past the end.
  std::vector<int64_t> w = {0, 3, 8, 0};
  char* pos = reinterpret_cast<char*>(w.data());
  qepTrigso* t = nullptr;
  Raised r = run([&] { qepMapTriggers(&env_, mob_, &pos, &t, pos + w.size() * 8); });
  EXPECT_EQ(r.code, -169);
}

TEST_F(QepMap, DeleteStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // Here a foreign key entry carries all of its four values, constraint first, then the delete,
  // update and orphan plans. The insert fills only the orphan plan of its entries. The record's
  // sFlags has no word in this stream and must be 0.
  int64_t at = b.words({278, 7, 1, 101, 102, 103, 104, 105, 106, 107, L, 109});
  qepNdelso* r = map(b, at)->op.pstNdelso;
  expectFields({F(r->sFlags, 0), F(r->lThread, 101), F(r->lRelId, 103), F(r->lSelOff, 102), F(r->lTempOff, 109),
                F(r->shNChildren, 1), F(r->astFk()[0].OnDelQepId, 105), F(r->astFk()[0].OnUpdQepId, 106),
                F(r->astFk()[0].OrphanQepId, 107), F(r->astFk()[0].ConstraintId, 104)});
  expectLeaf(r->pstNode);

  // No foreign key references the table: lTempOff right after the child word.
  QepTestBlob z;
  int64_t zl = leaf(z);
  int64_t zat = z.words({278, 7, 0, 101, 102, 103, zl, 105});
  qepNdelso* rz = map(z, zat)->op.pstNdelso;
  expectFields({F(rz->shNChildren, 0), F(rz->lTempOff, 105)});
  expectLeaf(rz->pstNode);
}

// Two SET columns and two referenced keys: flag 0x10 reads only the
// constraint and the plan after it, 0x40 two column pairs first; both keys
// have two column elements.
TEST_F(QepMap, UpdateStream) {
  QepTestBlob b;
  int64_t L = leaf(b);
  // The second key's first pair and the word for bAreAllKeysUpdated have high bits set beside a
  // low 1. Both fields must still come out as 1, so the high bits may not reach the result.
  int64_t at = b.words({279, 7, 2, 101, 102, 103, 104, 105, 106, L,           // head words, pstNode
                        108, 109, 110, 111, 112, 113, 114, 115, 0,             // SET column 0
                        117, 118, 119, 120, 121, 122, 123, 124, L,             // SET column 1
                        126, 127, 128,                                         // sNconst, sNfexpr, lTempOff
                        1, 130, 131, 132, 1, 134,                              // unique key
                        1, 136, 137,                                           // check
                        1, 139, 140,                                           // foreign key
                        2, 0x10, 143, 144,                                     // referenced key 0
                        0x40, static_cast<int64_t>(0xABCD000000000001), 147, 0, 149, 150, 151,  // key 1
                        static_cast<int64_t>(0xFFFFFFFF00000001), 0});
  qepNupdso* r = map(b, at)->op.pstNupdso;
  expectFields({F(r->lThread, 101), F(r->sNcols, 2), F(r->sNconst, 126), F(r->sNfexpr, 127), F(r->lTempOff, 128),
                F(r->lSelOff, 102), F(r->lMetaAttOff, 103), F(r->lFkAttOff, 104), F(r->lTableId, 105),
                F(r->sNunique, 1), F(r->sNcheck, 1), F(r->sNchild, 1), F(r->sNparent, 2),
                F(r->bAreAllKeysUpdated, 1), F(r->bAreAllKeysSetToConst, 0), F(r->sFlags, 106)});
  expectLeaf(r->pstNode);
  EXPECT_EQ(r->astCols()[0].pstNode, nullptr);
  expectLeaf(r->astCols()[1].pstNode);
  expectFields({F(r->astCols()[0].sFlags, 108), F(r->astCols()[0].lValSelOff, 115), F(r->astCols()[1].lAid, 120)});
  expectFields({F(r->pastUniqDesc[0].sFlags, 130), F(r->pastUniqDesc[0].ConstraintId, 131),
                F(r->pastUniqDesc[0].QepId, 132), F(r->pastUniqDesc[0].pastKeyDesc[0].sColId, 134),
                F(r->pastCheckDesc[0].CheckId[0], 136), F(r->pastCheckDesc[0].QepId, 137),
                F(r->pastFk[0].ConstraintId, 139), F(r->pastFk[0].OrphanQepId, 140), F(r->pastFk[0].OnDelQepId, 0),
                F(r->pastFk[0].OnUpdQepId, 0)});
  // Flag 0x10 has no column words, so 143 and 144 are taken at once as constraint and plan. The
  // column elements exist all the same and must be zero.
  const qepParent& p0 = r->pastChild[0];
  expectFields({F(p0.usActionFlag, 0x10), F(p0.ChildConstraintId, 143), F(p0.OnUpdQepId, 144)});
  ASSERT_NE(p0.pstCol, nullptr);
  for (int64_t j = 0; j < 2; j++) expectFields({F(p0.pstCol[j].bIsColInTheKey, 0), F(p0.pstCol[j].shColPos, 0)});
  // Flag 0x40 reads the pairs (1, 147) and (0, 149), four words with no count of their own, before
  // the constraint 150 and the plan 151.
  const qepParent& p1 = r->pastChild[1];
  expectFields({F(p1.usActionFlag, 0x40), F(p1.pstCol[0].bIsColInTheKey, 1), F(p1.pstCol[0].shColPos, 147),
                F(p1.pstCol[1].bIsColInTheKey, 0), F(p1.pstCol[1].shColPos, 149), F(p1.ChildConstraintId, 150),
                F(p1.OnUpdQepId, 151)});
}

// ---- Shapes ----------------------------------------------------------------------------

// A node named by two parents is mapped twice; a record longer than its kind
// reads maps as one of the right length.
TEST_F(QepMap, SharedChildIsMappedTwiceAndSpareWordsAreIgnored) {
  QepTestBlob b;
  // Two words more than the kind reads. They must neither raise nor disturb the leaf, since child
  // nodes are found by offset and not by reading on from the previous node.
  int64_t L = b.words({35, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x5FA5E, 0x5FA5E});
  int64_t at = b.words({40, 7, 101, L, L, 0, 0, 106, 107, 108, 109, 110});
  qepNsemiso* r = map(b, at)->op.pstNsemiso;
  expectLeaf(r->pstLSub);
  expectLeaf(r->pstRSub);
  // Both the nodes and the records they point to must differ, so a change made through one
  // parent's child cannot show under the other parent.
  EXPECT_NE(r->pstLSub, r->pstRSub);
  EXPECT_NE(r->pstLSub->op.pstNcdso, r->pstRSub->op.pstNcdso);
}

// The kind routines map a record at a read position, children included.
TEST_F(QepMap, KindRoutinesMapFromTheReadPosition) {
  QepTestBlob b;
  int64_t L = leaf(b);
  int64_t at = b.words({22, 7, 0, 101, L, 103, 104});
  int64_t del = b.words({278, 7, 0, 101, 102, 103, L, 105});
  // Nine bytes with the closing zero take up 16, so the next constant starts at 16: constants are
  // laid out on 8-byte words.
  EXPECT_EQ(b.data("constant", 9), 0);
  EXPECT_EQ(b.data("x", 1), 16);
  char* blob = b.finish();
  qepHdr* hdr = b.header(&env_, mob_);
  // The data segment follows the code: the nodes' words end there.
  EXPECT_EQ(hdr->lDataSegment, del + 8 * 8);
  EXPECT_EQ(memcmp(blob + hdr->lDataSegment, "constant\0\0\0\0\0\0\0\0x", 17), 0);
  EXPECT_STREQ(hdr->pcDataSegment + 16, "x");
  // The two constants fill 16 + 8 = 24 bytes, and 16 more bytes follow in the finished blob.
  EXPECT_EQ(b.size(), hdr->lDataSegment + 24 + 16);
  qepN2QLso* q = nullptr;
  qepNdelso* d = nullptr;
  Raised r = run([&] {
    // The kind routines start after the 16-byte head of opcode and statistics offset, while
    // qepMapTree is given the start of the node. Child offsets still count from blob.
    q = qepMapN2ql(&env_, blob + at + 16, blob, hdr, mob_);
    d = qepMapNdel(&env_, blob + del + 16, blob, hdr);
  });
  ASSERT_FALSE(r.raised) << r.text;
  expectFields({F(q->lThread, 101), F(q->sOrderBy, 103), F(q->lTempOff, 104), F(d->lTempOff, 105)});
  expectLeaf(q->pstSub);
  expectLeaf(d->pstNode);
}

// ---- Damaged blobs ---------------------------------------------------------------------

TEST_F(QepMap, DamagedBlobsAreTheMapFailure) {
  // Each row breaks one rule of the format, so a case is told apart by its label and not by its
  // error, which is the same throughout. The huge count is chosen for overflow: 2^61 values of
  // three 8-byte words wrap to 0 in 64 bits, so a bounds check on the plain product would let it
  // through.
  struct Case {
    const char* what;
    std::function<int64_t(QepTestBlob&)> build;  // returns the node to map
  } cases[] = {
      {"opcode 25", [](QepTestBlob& b) { return b.words({25, 7, 0, 0, 0, 0}); }},
      {"opcode 0", [](QepTestBlob& b) { return b.words({0, 7, 0, 0, 0, 0}); }},
      {"a child past the code segment",
       [](QepTestBlob& b) { return b.words({22, 7, 0, 101, b.nextOffset() + 7 * 8, 103, 104}); }},
      {"a child in the header", [](QepTestBlob& b) { return b.words({22, 7, 0, 101, 8, 103, 104}); }},
      {"a child off its word",
       [](QepTestBlob& b) {
         // Points into a real node but 4 bytes off a word boundary, so testing the range of the
         // offset alone is not enough.
         int64_t L = leaf(b);
         return b.words({22, 7, 0, 101, L + 4, 103, 104});
       }},
      {"a negative child", [](QepTestBlob& b) { return b.words({22, 7, 0, 101, -72, 103, 104}); }},
      {"a count past the code segment", [](QepTestBlob& b) { return b.words({22, 7, 3, 101, 0, 1, 2, 3, 4, 5, 6, 7}); }},
      {"a huge count", [](QepTestBlob& b) { return b.words({23, 7, int64_t{1} << 61, 101, 0, 103, 104, 0}); }},
      {"a negative count", [](QepTestBlob& b) { return b.words({36, 7, -1, 101, 102, 103}); }},
      {"a stream cut short", [](QepTestBlob& b) { return b.words({35, 7, 1, 2, 3}); }},
      {"a node that is its own child",
       [](QepTestBlob& b) {
         // The offset is asked for before the node is written, which lets the node name itself.
         // The mapper has to end this with the failure and not recurse without limit.
         int64_t at = b.nextOffset();
         return b.words({34, 7, 0, 101, at, 103, 104, 105});
       }},
      {"a node that is its grandchild",
       [](QepTestBlob& b) {
         int64_t at = b.nextOffset();
         // The first node is 8 words long, so the second will start 64 bytes after it and can be
         // named before it exists. The loop closes over two nodes, which a test for direct
         // self-reference would miss.
         int64_t mid = at + 8 * 8;
         b.words({34, 7, 0, 101, mid, 103, 104, 105});
         b.words({27, 7, 0, 101, at, 103});
         return at;
       }},
      {"a child that is a damaged node",
       [](QepTestBlob& b) {
         // The window node stops after one word of its own. The parent is well formed, so the
         // failure comes up from the child, and expectFailure still wants exactly one condition
         // for both levels.
         int64_t bad = b.words({44, 7, 1});
         return b.words({34, 7, 0, 101, bad, 103, 104, 105});
       }},
      {"a multi-operation whose children do not fit",
       [](QepTestBlob& b) { return b.words({50, 7, 3, 3, 103, 104, 105, 0, 0, 0, 0, 0}); }},
      {"a union whose branches do not fit", [](QepTestBlob& b) { return b.words({39, 7, 2, 1, 102, 72, 1, 2, 3, 4}); }},
      {"an insert whose key columns do not fit",
       [](QepTestBlob& b) { return b.words({277, 7, 0, 101, 102, 1, 113, 114, 50, 0, 0, 0, 0}); }},
      {"an update whose referenced key has no column words",
       [](QepTestBlob& b) {
         // The last words are one referenced key with flag 0x20 and a single word after it. The
         // code ends there, before the column words are complete.
         return b.words({279, 7, 1, 101, 102, 103, 104, 105, 106, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 126, 127, 128, 0, 0,
                         0, 1, 0x20, 1});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new blob per row, but the fixture and its diagnostics area are shared, so conditions add
    // up over the loop.
    QepTestBlob b;
    int64_t at = c.build(b);
    expectFailure(b, at);
  }
}

// A root outside the code segment and a header whose counts or data segment
// cannot be right.
TEST_F(QepMap, ImpossibleStartsAreTheMapFailure) {
  QepTestBlob b;
  int64_t at = b.words({35, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  char* blob = b.finish();
  // The start of the blob, an offset still ahead of the first node, the second word of the node,
  // and the place just behind the last node.
  for (int64_t off : {int64_t{0}, int64_t{64}, at + 8, b.nextOffset()}) {
    qepHdr* hdr = b.header(&env_, mob_);
    Raised r = run([&] { qepMapTree(&env_, blob + off, blob, hdr); });
    EXPECT_EQ(r.code, -169) << off;
  }
  qepHdr* hdr = b.header(&env_, mob_);
  // The blob and the root are left as they were from here on; one header field at a time is
  // changed, on a newly built header so that the earlier change does not carry over.
  hdr->sNins = -1;
  EXPECT_EQ(run([&] { qepMapTree(&env_, blob + at, blob, hdr); }).code, -169);
  hdr = b.header(&env_, mob_);
  // Puts the end of the code ahead of the node that is to be mapped.
  hdr->lDataSegment = 8;
  EXPECT_EQ(run([&] { qepMapTree(&env_, blob + at, blob, hdr); }).code, -169);
  hdr = b.header(&env_, mob_);
  // The counter-check: the same root with an unchanged header maps, so the two failures before it
  // come from the changed fields.
  EXPECT_FALSE(run([&] { qepMapTree(&env_, blob + at, blob, hdr); }).raised);
}

}  // namespace
