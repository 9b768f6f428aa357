// Argument checks in their order, and object locks across sessions.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"

namespace {

// Compares the return codes of the argument checks, and the order in which they refuse, then
// drives object locks from one or more sessions. SetUp builds one object for each state the checks
// tell apart, and the tables pair calls on them with the expected answer. The lock tests read
// col_lock_word directly: its low seven bits count readers, or name the writing session when bit
// 0x80 is set, and the bits from 8 up count waiting writers. Other sessions run on threads from
// session_thread, and eventually() polls until such a thread is seen waiting.
class ValidTest : public SessionColTest {
 protected:
  void SetUp() override {
    SessionColTest::SetUp();
    meta_ = col_create_i(db_, 1, 19, 1);
    meta2_ = col_create_i(db_, 1, 19, 1);
    sel_ = col_create_i(db_, 1, 18, 1);
    empty_ = col_create_i(db_, 1, 17, 1);
    dom_ = col_create_i(db_, 2, 169, 1);
    iter_ = col_create_i(db_, 1, 19, 1);
    // Flag 0x20 makes the checks treat the column as being iterated, and 0x04 below puts a column
    // in load form.
    col_set_flagbit(db_, iter_, 0x20);
    load_ = col_create_i(db_, 1, 19, 1);
    col_set_flagbit(db_, load_, 0x04);
    ldelta_ = col_create_i(db_, 1, 19, 1);  // a delta in load form
    // This link also gives meta2_ a delta, so meta2_ is the object that draws COL_HASDELTAS while
    // meta_ stays plain.
    col_set_basecol(db_, ldelta_, meta2_);
    col_set_flagbit(db_, ldelta_, 0x01 | 0x04);
    grp_ = col_create_i(db_, 1, 21, 1);
  }
  CID meta_, meta2_, sel_, empty_, dom_, iter_, load_, ldelta_, grp_;
};

TEST_F(ValidTest, SingleObjectRules) {
  EXPECT_EQ(col_valid_obj(db_, 0), COL_IDZERO);
  EXPECT_EQ(col_valid_obj(db_, 1000), COL_IDTOOBIG);
  EXPECT_EQ(attr_ctype(col_valid_obj(db_, meta_)), 19u);
  // empty_ is removed on purpose, so that later rows have an id in range with no object behind it.
  EXPECT_EQ(col_remove_i(db_, empty_, 0), 0);
  EXPECT_EQ(col_valid_obj(db_, empty_), COL_NOOBJ);
  const auto a = [&](CID id) { return col_get_attrval(db_, id); };
  struct Row {
    int got, want;
  };
  // The calls run while the table is being filled, before the loop compares anything, so flags set
  // after the loop cannot affect them. An accepted object usually answers with its type, such as
  // 19, and a refusal is an error code. The last argument of col_valid_dst chooses which delta
  // states are refused: meta2_ gives COL_HASDELTAS with 2 but passes with 1. A null selection that
  // is allowed counts as type 18.
  const Row rows[] = {
      {col_valid_dst(db_, dom_, a(dom_), 0), COL_NOTCOLUMN},
      {col_valid_dst(db_, ldelta_, a(ldelta_), 1), COL_ISDELTA},
      {col_valid_dst(db_, meta2_, a(meta2_), 2), COL_HASDELTAS},
      {col_valid_dst(db_, meta2_, a(meta2_), 1), 19},
      {col_valid_dst(db_, load_, a(load_), 3), COL_LOADFORM},
      {col_valid_dst(db_, iter_, a(iter_), 3), COL_ITERATING},
      {col_valid_src(a(dom_)), COL_SRCNOTCOL},
      {col_valid_src(a(load_)), COL_SRCLOADFORM},
      {col_valid_src(a(iter_)), COL_SRCITER},
      {col_valid_src(a(ldelta_)), 20},  // a META delta in load form
      {col_check_src(0, 0, a(sel_), 1), COL_BADSRCTYPE},
      {col_check_src(0, 0, a(grp_), 1), 21},
      {col_check_dst(db_, 0, COL_CHECKMAX, 0, 0), COL_IDZERO},
      {col_check_dst(db_, 5, 4, a(5), 0), COL_IDTOOBIG},
      {col_check_dst(db_, empty_, COL_CHECKMAX, 0, 0), COL_NOOBJ},
      {col_check_sel(0, COL_CHECKMAX, 0, 1), 18},
      {col_check_sel(0, COL_CHECKMAX, ATTR_ITER, 1), COL_SRCITER},
      {col_check_sel(0, COL_CHECKMAX, 0, 0), COL_IDZERO},
      {col_check_sel(dom_, COL_CHECKMAX, a(dom_), 0), COL_SRCNOTCOL},
      {col_check_sel(meta_, COL_CHECKMAX, a(meta_), 0), COL_BADSEL},
      {col_valid_sel(db_, sel_), 18},
      {col_valid_sel(db_, 1000), COL_IDTOOBIG},
      {col_check_dom(0, COL_CHECKMAX, 0, 1), COL_NOOBJ},
      {col_check_dom(0, COL_CHECKMAX, 0, 0), COL_IDZERO},
      {col_check_dom(meta_, COL_CHECKMAX, a(meta_), 0), COL_NOTDOM},
      {col_check_dom(dom_, COL_CHECKMAX, a(dom_), 0), 169},
      {col_valid_domobj(a(meta_)), COL_NOTDOM},
      {col_valid_domobj(a(dom_) | ATTR_LOADFORM), COL_SRCLOADFORM},
      {col_valid_loadcol(a(dom_)), COL_NOTCOLUMN},
      {col_valid_loadcol(a(grp_)), -101},
      {col_valid_loadcol(a(meta_)), 0},
      {col_valid_loadcol(a(sel_)), COL_NOLOAD},
      {col_valid_loaddom(db_, meta_), COL_NOTDOMAIN},
      {col_valid_loaddom(db_, dom_), 169},
      {col_valid_dom(db_, meta_, 0), COL_NOTDOM},
      {col_valid_dom(db_, dom_, 1), 169},
  };
  for (size_t i = 0; i < std::size(rows); i++) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
  col_set_flagbit(db_, dom_, 0x08 | 0x10);  // encrypted, no key; NOINDEX
  EXPECT_EQ(col_valid_loaddom(db_, dom_), COL_NOKEY);
  EXPECT_EQ(col_valid_dom(db_, dom_, 1), COL_NOKEY);
  // With 0 as the last argument the missing key is no obstacle, and the type comes back with 0x40
  // added for NOINDEX.
  EXPECT_EQ(col_valid_dom(db_, dom_, 0), 169 + 0x40);
}

TEST_F(ValidTest, OneAndTwoSourceValidationInOrder) {
  // Each row goes through both validators. want1 is the answer of col_validate_1 and want2 that of
  // col_validate_2; they differ where src2 decides.
  struct Row {
    CID dst, src1, src2, sel;
    uint32_t delerrf, s1_dstf, s1metaf, s2nullf, selnulf;
    int want1, want2;
  };
  const CID M = meta_, N = meta2_, S = sel_, I = iter_, D = dom_, L = ldelta_;
  const Row rows[] = {
      // The selection equal to the destination: before any object is read.
      {S, M, N, S, 0, 0, 0, 0, 0, COL_SELISARG, COL_SELISARG},
      {1000, 1000, 1000, 1000, 0, 0, 0, 0, 0, COL_SAMEOBJ, COL_SAMEOBJ},
      {M, M, N, 0, 0, 1, 0, 0, 1, 0, 0},
      {M, N, M, 0, 0, 1, 0, 0, 1, 0, COL_SAMEOBJ},
      {M, N, N, 0, 0, 0, 0, 0, 0, COL_IDZERO, COL_IDZERO},  // null selection without selnulf
      {M, N, N, 0, 0, 0, 0, 0, 1, 0, 0},
      {0, N, N, S, 0, 0, 0, 0, 0, COL_IDZERO, COL_IDZERO},
      {D, N, N, S, 0, 0, 0, 0, 0, COL_NOTCOLUMN, COL_NOTCOLUMN},
      {L, N, M, S, 1, 0, 0, 0, 0, COL_ISDELTA, COL_ISDELTA},
      {N, M, M, S, 2, 0, 0, 0, 0, COL_HASDELTAS, COL_HASDELTAS},
      {M, 0, 0, S, 0, 0, 0, 0, 0, COL_SRCNOTCOL, COL_SRCNOTCOL},
      {M, I, N, S, 0, 0, 0, 0, 0, COL_SRCITER, COL_SRCITER},
      {M, S, N, 0, 0, 0, 1, 0, 1, COL_BADSRCTYPE, COL_BADSRCTYPE},
      {M, N, I, S, 0, 0, 0, 0, 0, 0, COL_SRCITER},
      {M, N, 0, S, 0, 0, 0, 1, 0, 0, 0},
      {M, N, N, M + 1000, 0, 0, 0, 0, 0, COL_IDTOOBIG, COL_IDTOOBIG},
      {M, N, N, D, 0, 0, 0, 0, 0, COL_SRCNOTCOL, COL_SRCNOTCOL},
      {M, L, N, S, 0, 0, 0, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(rows); i++) {
    const Row& r = rows[i];
    CIV v{};
    v.dst = r.dst, v.src1 = r.src1, v.src2 = r.src2, v.sel = r.sel;
    v.delerrf = r.delerrf, v.s1_dstf = r.s1_dstf, v.s1metaf = r.s1metaf, v.s2nullf = r.s2nullf,
    v.selnulf = r.selnulf;
    // The validators write their findings into the struct, so the second one gets a copy taken
    // before the first has run.
    CIV w = v;
    EXPECT_EQ(col_validate_1(&v), r.want1) << "row " << i;
    EXPECT_EQ(col_validate_2(&w), r.want2) << "row " << i;
  }
  CIV v{};
  v.dst = meta_, v.src1 = ldelta_, v.src2 = 0, v.s2nullf = 1, v.selnulf = 1;
  ASSERT_EQ(col_validate_2(&v), 0);
  EXPECT_EQ(v.dtyp, 19u);
  EXPECT_EQ(v.s1typ, 20u);
  // src2 is 0 and allowed by s2nullf, and it is given type 19. The null selection likewise gets
  // 18.
  EXPECT_EQ(v.s2typ, 19u);
  EXPECT_EQ(v.seltyp, 18u);
  // A delta source is split in two: its own id goes to s1delta and the column it belongs to goes
  // to s1base.
  EXPECT_EQ(v.s1delta, ldelta_);
  EXPECT_EQ(v.s1base, meta2_);
  EXPECT_EQ(v.dbcnum, db_);
}

TEST_F(ValidTest, ColumnAndDomainValidation) {
  const CID dict = col_create_i(db_, 2, 169, 1), qb = col_create_i(db_, 2, 164, 1);
  const CID over = col_create_i(db_, 2, 169, 1);
  // over becomes a delta whose base is dict, and validation finds the dictionary by following this
  // link.
  col_set_basecol(db_, over, dict);
  col_set_flagbit(db_, over, 0x01);
  struct Row {
    CID ds, dom, sel;
    uint32_t dstf, domnulf, selnulf;
    int want;
  };
  // domnulf changes the answer for domain 0 from COL_IDZERO to COL_NOOBJ; it does not make the
  // call succeed. With dstf set the column is checked as a destination, so iter_ gives
  // COL_ITERATING and meta2_ gives COL_HASDELTAS.
  const Row rows[] = {
      {sel_, dom_, sel_, 0, 0, 0, COL_SELISARG},
      {meta_, 0, 0, 0, 1, 1, COL_NOOBJ},  // domnulf with domain 0
      {meta_, 0, 0, 0, 0, 1, COL_IDZERO},
      {meta_, 1000, 0, 0, 0, 1, COL_IDTOOBIG},
      {meta_, sel_, 0, 0, 0, 1, COL_NOTDOM},
      {dom_, dom_, 0, 0, 0, 1, COL_SRCNOTCOL},
      {sel_, dom_, 0, 0, 0, 1, COL_BADSRCTYPE},
      {iter_, dom_, 0, 1, 0, 1, COL_ITERATING},
      {meta2_, dom_, 0, 1, 0, 1, COL_HASDELTAS},
      {meta_, dom_, 0, 0, 0, 1, 0},
      {meta_, over, sel_, 1, 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(rows); i++) {
    DIV v{};
    v.dstsrc = rows[i].ds, v.dom = rows[i].dom, v.sel = rows[i].sel;
    v.dstf = rows[i].dstf, v.domnulf = rows[i].domnulf, v.selnulf = rows[i].selnulf;
    EXPECT_EQ(col_validate_3(&v), rows[i].want) << "row " << i;
  }
  DIV v{};
  v.dstsrc = meta_, v.dom = over, v.selnulf = 1;
  // The same struct is validated again below, and only the state of the objects changes between
  // the calls.
  ASSERT_EQ(col_validate_3(&v), 0);
  EXPECT_EQ(v.dict, dict);
  EXPECT_EQ(v.domtyp, 169u);
  // The dictionary must be an indexed string domain.
  col_set_flagbit(db_, dict, 0x10);
  EXPECT_EQ(col_validate_3(&v), COL_DICTNOINDEX);
  // qb carries no NOINDEX flag, so this refusal comes from its type and not from a missing index.
  col_set_basecol(db_, over, qb);
  EXPECT_EQ(col_validate_3(&v), COL_NOTSTRDICT);
}

TEST_F(ValidTest, ValueAndTokenArrays) {
  // The buffer has room for the VALS header and at least four values after it, and alignas makes
  // the cast to VALS* fit. set() does not check this bound, so a row must not hold more than that.
  alignas(VALS) uint8_t buf[sizeof(VALS) + 4 * sizeof(VAL)] = {};
  VALS* vs = reinterpret_cast<VALS*>(buf);
  const uint8_t x[] = "x";
  auto set = [&](uint32_t kind, std::initializer_list<VAL> vals) {
    vs->arytype = kind;
    vs->argc = static_cast<uint32_t>(vals.size());
    uint32_t i = 0;
    for (const VAL& v : vals) vs->u.vals[i++] = v;
  };
  struct Row {
    uint32_t kind;
    std::initializer_list<VAL> vals;
    uint32_t domop;
    int want;
  };
  // How many values are needed depends on both kind and domop: kind 257 needs two for 1290 but one
  // for 1281, where a null second pointer goes unnoticed. A null pointer is accepted only with
  // length 0 in the kind 259 rows. For kind 260 the pointer is tested before the length, so a null
  // value that is also too long gives COL_NULLVAL. A length of exactly COL_MAX_FLEN still passes.
  // Only one byte stands behind x, so a check that read the whole claimed length would run past
  // it.
  const Row rows[] = {
      {265, {{1, x}}, 1307, 0},
      {265, {{1, x}}, 1290, COL_BADSPECIAL},
      {265, {}, 1307, COL_FEWVALS},
      {264, {{1, x}}, 1281, COL_BADVALS},
      {257, {{1, x}}, 1290, COL_FEWVALS},
      {257, {{1, x}, {1, nullptr}}, 1290, COL_NULLARG},  // a second null pointer
      {257, {{1, x}, {1, nullptr}}, 1281, 0},            // only the first is checked
      {258, {{1, x}}, 1310, COL_FEWVALS},
      {259, {{1, x}, {3, nullptr}}, 1309, COL_NULLVAL},
      {259, {{0, nullptr}}, 1309, 0},
      {260, {{COL_MAX_FLEN + 1, nullptr}}, 1307, COL_NULLVAL},
      {260, {{COL_MAX_FLEN + 1, x}}, 1307, COL_VALTOOLONG},
      {261, {{COL_MAX_FLEN, x}}, 1281, 0},
      {261, {{COL_MAX_FLEN + 1, x}}, 1281, COL_VALTOOLONG},
      {261, {}, 1281, COL_FEWVALS},
  };
  EXPECT_EQ(col_valid_vals(nullptr, 1281), COL_NULLARG);
  for (size_t i = 0; i < std::size(rows); i++) {
    set(rows[i].kind, rows[i].vals);
    EXPECT_EQ(col_valid_vals(vs, rows[i].domop), rows[i].want) << "row " << i;
  }
  EXPECT_EQ(col_valid_toks(nullptr), COL_NULLARG);
  set(257, {{1, x}});
  // The two checks divide the kinds: tokens take 264, which col_valid_vals refuses, and an array
  // of kind 257 is refused here.
  EXPECT_EQ(col_valid_toks(vs), COL_BADTOKS);
  set(264, {});
  EXPECT_EQ(col_valid_toks(vs), COL_FEWVALS);
  set(264, {{1, x}});
  EXPECT_EQ(col_valid_toks(vs), 0);
}

TEST_F(ValidTest, OutsideAttachedStateAndWithoutSession) {
  CIV v{};
  // These arguments are valid, so the missing session is the one thing that can be refused.
  v.dst = meta_, v.src1 = meta2_, v.selnulf = 1;
  std::thread([&] { EXPECT_EQ(col_validate_1(&v), COL_NOSESSION); }).join();
  // The request is left at zero and still gives COL_NOSESSION, so the session is looked at before
  // the arguments.
  DIV d{};
  std::thread([&] { EXPECT_EQ(col_validate_3(&d), COL_NOSESSION); }).join();
}

// ---- object locks ----

uint32_t readers_of(uint32_t w) {
  uint32_t r, q, wr;
  col_lock_cnts(w, &r, &q, &wr);
  return r;
}

TEST_F(ValidTest, LockWordsAndSingleSessionModes) {
  uint32_t r, q, w;
  // Bit 0x80 is set, so the low bits name writer 5 and there are no readers; 0x0280 >> 8 gives 2
  // waiting.
  col_lock_cnts(0x0280 | 5, &r, &q, &w);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(q, 2u);
  EXPECT_EQ(w, 5u);
  col_lock_cnts(0x0103, &r, &q, &w);
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(q, 1u);
  // 128 stands for no writer, a value that no session number in seven bits can take.
  EXPECT_EQ(w, 128u);

  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), COL_NOTLOCKED);
  EXPECT_EQ(col_lock_word(db_, meta_), 0u);
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_DOWN), COL_NOTLOCKED);
  EXPECT_EQ(col_lockcol_i(db_, 1u << 30, LK_READ), COL_IDTOOBIG);
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_READ), 0);
  // A session's own read lock also stands in the way of its write lock, so LK_TRYWRITE is no
  // upgrade.
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_TRYWRITE), COL_LOCKBUSY);
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_TRYREAD), 0);
  // Read locks of one session add up, so each needs its own release.
  EXPECT_EQ(col_lock_word(db_, meta_), 2u);
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_TRYWRITE), 0);
  EXPECT_EQ(col_lock_word(db_, meta_), 0x80u | db_);
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_TRYREAD), COL_LOCKBUSY);
  // LK_DOWN turns the write lock into a single read lock with no moment in which the object is
  // free.
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_DOWN), 0);
  EXPECT_EQ(col_lock_word(db_, meta_), 1u);
  EXPECT_EQ(col_lockcol_i(db_, meta_, 999), 0);  // other modes release
  EXPECT_EQ(col_lock_word(db_, meta_), 0u);
  // 127 readers: a try answers busy rather than reading as a writer.
  for (int i = 0; i < 127; i++) ASSERT_EQ(col_lockcol_i(db_, meta_, LK_TRYREAD), 0);
  // Seven bits hold at most 127 readers. One more would carry into 0x80, and the word would look
  // like a write lock.
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_TRYREAD), COL_LOCKBUSY);
  EXPECT_EQ(readers_of(col_lock_word(db_, meta_)), 127u);
  for (int i = 0; i < 127; i++) ASSERT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
}

// A second session on a thread of its own.
template <class F>
std::thread session_thread(F fn) {
  // fn is copied into the thread, but what it captures by reference must live until the join. A
  // failed ASSERT inside fn returns from fn only, so the session is still detached.
  return std::thread([fn] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    fn(static_cast<uint32_t>(n));
    ASSERT_EQ(col_detach(), 0);
  });
}

bool eventually(const std::function<bool()>& cond) {
  // Up to 2000 tries with a pause of at least a millisecond each, so a condition that never comes
  // true fails after two seconds or more instead of hanging.
  for (int i = 0; i < 2000; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(ValidTest, WaitingWriterHoldsBackLaterReaders) {
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_READ), 0);
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_READ), 0);  // two readers
  std::atomic<int> order{0}, wrote{0}, read{0};
  std::thread writer = session_thread([&](uint32_t s) {
    ASSERT_EQ(col_lockcol_i(s, meta_, LK_WRITE), 0);
    // The place in the order is taken while the write lock is held, so a reader that is let in
    // afterwards must get the higher number.
    wrote = ++order;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(col_lockcol_i(s, meta_, LK_RELEASE), 0);
  });
  // The writer has to be counted as waiting before the reader is started, or the reader could
  // rightly get in first.
  ASSERT_TRUE(eventually([&] { return (col_lock_word(db_, meta_) >> 8) == 1; }));
  // A reader arriving now waits although only readers hold the object.
  EXPECT_EQ(col_lockcol_i(db_, meta_, LK_TRYREAD), COL_LOCKBUSY);
  std::thread reader = session_thread([&](uint32_t s) {
    ASSERT_EQ(col_lockcol_i(s, meta_, LK_READ), 0);
    read = ++order;
    ASSERT_EQ(col_lockcol_i(s, meta_, LK_RELEASE), 0);
  });
  // This gives the reader time to arrive and block. Neither thread may have got the lock while the
  // two read locks are held.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(wrote.load(), 0);
  EXPECT_EQ(read.load(), 0);
  // Both read locks have to go before the writer can enter.
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
  writer.join();
  reader.join();
  EXPECT_EQ(wrote.load(), 1);
  EXPECT_EQ(read.load(), 2);
  EXPECT_EQ(col_lock_word(db_, meta_), 0u);
}

TEST_F(ValidTest, CrossedLockPairsFinishInAscendingOrder) {
  std::atomic<int> done{0};
  auto call = [&](CID dst, CID src) {
    // dst and src are captured by value because they are parameters of call, which has returned by
    // the time the thread uses them. done outlives the threads, so a reference is enough.
    return session_thread([&, dst, src](uint32_t s) {
      for (int i = 0; i < 200; i++) {
        ColLockSet set;
        set.add(dst, LK_WRITE);
        set.add(src, LK_READ);
        ASSERT_EQ(col_lockobjs(s, set), 0);
        col_unlockobjs(s, set);
      }
      // A failed ASSERT leaves the function early, so a thread is counted only after all 200
      // rounds.
      done++;
    });
  };
  // One thread writes meta_ and reads meta2_, the other does the reverse. If each locked in the
  // order of its set, both could hold their write lock and wait for the other's for ever;
  // col_lockobjs must therefore use one order for both.
  std::thread a = call(meta_, meta2_), b = call(meta2_, meta_);
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(col_lock_word(db_, meta_), 0u);
  EXPECT_EQ(col_lock_word(db_, meta2_), 0u);
}

TEST_F(ValidTest, InterruptEndsAWaitHoldingNothing) {
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_WRITE), 0);
  // 1 marks a call that has not returned yet, which is how the test later sees that the reader is
  // still waiting.
  std::atomic<int> rw{1}, rr{1};
  std::atomic<uint32_t> sw{127};
  std::thread writer = session_thread([&](uint32_t s) {
    // The number is stored before the lock call, so once the writer is seen waiting, sw holds its
    // session and the interrupt goes to the right one.
    sw = s;
    rw = col_lockcol_i(s, meta_, LK_WRITE);
  });
  ASSERT_TRUE(eventually([&] { return (col_lock_word(db_, meta_) >> 8) == 1; }));
  std::thread reader = session_thread([&](uint32_t s) {
    // Waits behind the writer; the writer's interrupt does not end it.
    rr = col_lockcol_i(s, meta_, LK_READ);
    if (rr == 0) col_lockcol_i(s, meta_, LK_RELEASE);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(col_interrupt(sw), 0);
  writer.join();
  EXPECT_EQ(rw.load(), COL_DEADLINE);
  // The writer's wait is gone: only this session's write lock is left.
  EXPECT_EQ(col_lock_word(db_, meta_), 0x80u | db_);
  // The reader is still blocked by this session's write lock. It does not show in the word just
  // compared, because the upper bits count waiting writers and not readers.
  EXPECT_EQ(rr.load(), 1);
  // With the interrupted writer gone and this lock released, nothing holds the reader back.
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
  reader.join();
  EXPECT_EQ(rr.load(), 0);
  EXPECT_EQ(col_lock_word(db_, meta_), 0u);
}

// The clock is atomic because the test moves it on while another thread is waiting on a deadline.
std::atomic<int64_t> g_clock{1'700'000'000};
int64_t test_clock() { return g_clock.load(); }

TEST_F(ValidTest, PassedDeadlineEndsAWaitWithoutAnInterrupt) {
  col_set_clock(test_clock);
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_READ), 0);
  std::atomic<int> rw{1};
  std::thread writer = session_thread([&](uint32_t s) {
    // The deadline is set by the writer's own session, 5 past the clock's present value.
    ASSERT_EQ(col_timeout(5), 0);
    rw = col_lockcol_i(s, meta_, LK_WRITE);
  });
  // The clock may move only after the writer is waiting. Moved earlier, it could be read by
  // col_timeout as the starting point, and the deadline would never pass.
  ASSERT_TRUE(eventually([&] { return (col_lock_word(db_, meta_) >> 8) == 1; }));
  g_clock += 10;
  // The read lock is still held here, so the join returns only if the deadline itself ends the
  // wait.
  writer.join();
  EXPECT_EQ(rw.load(), COL_DEADLINE);
  EXPECT_EQ(col_lock_word(db_, meta_), 1u);  // the reader alone, no waiter
  ASSERT_EQ(col_lockcol_i(db_, meta_, LK_RELEASE), 0);
}

}  // namespace
