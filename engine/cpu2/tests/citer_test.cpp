// Column information by code and the tuple iterators.
#include <random>
#include <set>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

constexpr int64_t kNA = INT64_MIN;  // a code not asked of that column

// Refusals are negative codes, so the answer is viewed as signed to compare directly with the COL_
// constants.
int64_t info(CID col, ARG what) { return static_cast<int64_t>(col_info(col, what)); }
int64_t st(uint64_t r) { return static_cast<int64_t>(r); }

class IterTest : public SessionColTest {};

// Asks codes 33 to 50 of one column per storage type, of deltas and of a column in load form, and
// compares with a table. Afterwards it checks the refusals, the locks and the call counter.
TEST_F(IterTest, InfoAnswersEachCodeOfEachColumnType) {
  // Three valued tuples share two entities, and tuple 3 is added as a null where the type takes
  // one. So meta answers 4 tuples in all (36), 2 entities (37), 1 null (38), 3 valued tuples (39),
  // lowest 1 (40) and highest 4 (41).
  const std::vector<std::pair<TID, EID>> tuples = {{1, 3}, {2, 3}, {4, 8}};
  const CID empty = col_create_i(db_, 1, CT_EMPTY, 1);
  const CID logical = build_logical(db_, {5, 6, 7, 10});
  const CID meta = build_column(db_, {CT_META, tuples, {3}, 2});
  const CID metaf = build_column(db_, {CT_META_F, tuples, {3}, 1});
  const CID metag = build_column(db_, {CT_META_G, {{1, 1}, {2, 2}, {3, 1}}, {}, 1});
  const CID metai = build_column(db_, {CT_META_I, tuples, {}, 1});
  const CID delta = build_column(db_, {CT_META, {{6, 2}}, {}, 1});
  const CID dload = build_column(db_, {CT_META, {{6, 2}}, {}, 1});
  const CID load = build_column(db_, {CT_META, {{6, 2}}, {}, 1});
  // Both columns become deltas of meta, which is why meta answers 2 under code 47 and each delta
  // answers meta's id under code 46.
  for (CID d : {delta, dload}) {
    col_set_basecol(db_, d, meta);
    col_set_flagbit(db_, d, 0x01);
  }
  // Flag 0x04 marks load form. On dload it meets the delta flag and on load it stands alone, and
  // the table expects different answers for the two.
  col_set_flagbit(db_, dload, 0x04);
  col_set_flagbit(db_, load, 0x04);
  const int64_t T = COL_SRCLOADFORM, NS = -101, BT = COL_BADSRCTYPE;
  struct Row {
    CID col;
    int64_t a[18];  // codes 33 to 50
  };
  // 35, 42-45 and 49 (sizes and frame counts) are tested apart.
  const Row rows[] = {
      {empty, {1, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NS, 19}},
      {logical, {1, 18, kNA, 4, 2, 0, 4, 5, 10, kNA, NS, NS, NS, BT, BT, 0, NS, 19}},
      {meta, {2, 19, kNA, 4, 2, 1, 3, 1, 4, kNA, kNA, kNA, kNA, 0, 2, 0, NS, 19}},
      {metaf, {1, 20, kNA, 4, 2, 1, 3, 1, 4, kNA, kNA, NS, NS, 0, 0, 0, NS, 19}},
      {metag, {1, 21, kNA, 3, 2, 0, 3, 1, 3, kNA, kNA, kNA, kNA, NS, NS, 0, kNA, 19}},
      {metai, {1, 22, kNA, 3, 2, 0, 3, 1, 4, kNA, NS, kNA, kNA, BT, BT, 0, NS, 19}},
      {delta, {1, 19, kNA, 1, 1, 0, 1, 6, 6, kNA, kNA, kNA, kNA, static_cast<int64_t>(meta), 0, 0, NS, 19}},
      // A delta in load form answers as a function column, not in load form.
      {dload, {1, 20, kNA, 1, 1, 0, 1, 6, 6, kNA, kNA, NS, NS, static_cast<int64_t>(meta), 0, 0, NS, 19}},
      {load, {1, 19, T, T, T, T, T, T, T, T, T, T, T, 0, 0, 1, T, 19}},
  };
  // Code w sits at a[w - 33]. Entries holding kNA are skipped, as their values depend on storage
  // layout or are checked separately below.
  for (const Row& r : rows)
    for (ARG w = 33; w <= 50; w++)
      if (r.a[w - 33] != kNA) {
        EXPECT_EQ(info(r.col, w), r.a[w - 33]) << "col " << r.col << " code " << w;
      }
  for (CID c : {meta, metaf, metag, metai, logical}) {
    EXPECT_GT(info(c, 35), 0) << c;
    EXPECT_GE(info(c, 42), 1) << c;
  }
  EXPECT_GT(info(metag, 49), 0);
  EXPECT_GE(info(meta, 43), 1);
  EXPECT_GE(info(meta, 44), 1);
  EXPECT_GE(info(meta, 45), 1);
  // Code 50 answers 19 for the columns in the table and drops to 18 once this column's prototype
  // is 2.
  col_set_proto(db_, empty, 2);
  EXPECT_EQ(info(empty, 50), 18);
  col_set_proto(db_, empty, 3);
  EXPECT_EQ(info(empty, 46), NS);  // a group column
  // Refusals, and the read lock released on every path.
  EXPECT_EQ(info(meta, 32), COL_BADCODE);
  EXPECT_EQ(info(meta, 51), COL_BADCODE);
  EXPECT_EQ(info(0, 34), COL_IDZERO);
  EXPECT_EQ(info(100000, 34), COL_IDTOOBIG);
  const CID dom = col_create_i(db_, 2, 169, 1);
  EXPECT_EQ(info(dom, 34), COL_SRCNOTCOL);
  // A lock word of 0 means no reader was left behind, for an answered column, a load-form column
  // and a refused domain alike.
  for (CID c : {meta, load, dom}) EXPECT_EQ(col_lock_word(db_, c), 0u) << c;
  // Code 34 was answered once for each of the nine table rows. The three refused calls with that
  // code, for id 0, id 100000 and the domain, are not counted.
  EXPECT_EQ(env_of(db_)->stats.cinfos[34 - 33], 9u + 0u);
}

// Every tuple of selection sel through an iterator, checked against want.
void walk(CID sel, const std::vector<TID>& want) {
  ITERCTX c{};
  std::vector<TID> got;
  // Tuple ids start at 1, so 0 can mark the end. Opening already yields the first tuple, and the
  // next calls continue from there.
  for (uint64_t t = col_scan_init(sel, &c); t != 0; t = col_scan_next(&c)) {
    ASSERT_LT(st(t), int64_t{1} << 62) << "a status: " << st(t);
    got.push_back(t);
    // Stops the loop one tuple past the expected count, so an iterator that fails to end produces
    // a failure rather than a hang.
    ASSERT_LE(got.size(), want.size() + 1);
  }
  EXPECT_EQ(col_scan_next(&c), 0u);  // the end stays the end
  EXPECT_EQ(got, want);
  EXPECT_EQ(col_scan_fini(&c), 0);
}

// Checks what opening leaves in the context, the attribute word and the lock, then that closing
// takes it back. A longer random selection follows.
TEST_F(IterTest, IteratorWalksEveryTupleThenAnswersZero) {
  const CID sel = build_logical(db_, {5, 6, 7, 10});
  ITERCTX c{};
  EXPECT_EQ(col_scan_init(sel, &c), 5u);
  EXPECT_EQ(c.ctx1, sel);
  EXPECT_EQ(c.ctx2, db_);
  // The context is stamped with its own address, which is how a copy at another address can be
  // told from the one that was opened.
  EXPECT_EQ(c.ctxv, reinterpret_cast<uint64_t>(&c));
  EXPECT_NE(col_get_attrval(db_, sel) & ATTR_ITER, 0u);
  uint32_t readers = 0, waiters = 0, writer = 0;
  col_lock_cnts(col_lock_word(db_, sel), &readers, &waiters, &writer);
  EXPECT_EQ(readers, 1u);
  // The 5 came from the opening call. Zero is asked for twice because an exhausted iterator must
  // stay exhausted and still be open for closing.
  for (uint64_t t : {6u, 7u, 10u, 0u, 0u}) EXPECT_EQ(col_scan_next(&c), t);
  EXPECT_EQ(col_scan_fini(&c), 0);
  EXPECT_EQ(col_get_attrval(db_, sel) & ATTR_ITER, 0u);
  EXPECT_EQ(col_lock_word(db_, sel), 0u);
  // Closing invalidates the context, so a second close or a further step is refused instead of
  // releasing the lock twice.
  EXPECT_EQ(col_scan_fini(&c), COL_BADITER);
  EXPECT_EQ(st(col_scan_next(&c)), COL_BADITER);

  // Runs of every length and single tuples, against a model.
  std::mt19937_64 rng(7);
  std::set<TID> model;
  for (int run = 0; run < 300; run++) {
    // Every third run is up to 3000 tuples long and the others up to 4, giving a mix of dense
    // stretches and near-single tuples. The fixed seed makes a failure repeatable.
    const TID start = rng() % 2000000 + 1, len = run % 3 == 0 ? rng() % 3000 + 1 : rng() % 4 + 1;
    // Runs may overlap. The set merges them and yields ascending ids, the order the iterator is
    // expected to follow.
    for (TID t = start; t < start + len; t++) model.insert(t);
  }
  const std::vector<TID> want(model.begin(), model.end());
  walk(build_logical(db_, want), want);
  walk(build_logical(db_, {1}), {1});
  walk(build_logical(db_, {1, 2, 3}), {1, 2, 3});
}

// A selection past one block is a connect vector of bit segments: opened,
// counted and walked like one block.
TEST_F(IterTest, SegmentedSelection) {
  std::mt19937_64 rng(3);
  std::vector<TID> want;
  // Picks one tuple from every ten, 1 to 10, then 11 to 20 and so on, so the list is ascending
  // without duplicates and spreads over about 15 million ids.
  for (TID base = 0; want.size() < 1500000; base += 10) want.push_back(base + 1 + rng() % 10);
  const CID sel = build_logical(db_, want);
  CSTATS cs{};
  col_stats_get(&cs, db_, sel, 0x01);
  // Guards the test itself: if the selection still fitted in one block, the walk below would not
  // cross a segment boundary.
  EXPECT_EQ(cs.RSV->vtype, CONNECT_TYPE);
  col_stats_free(&cs);
  EXPECT_EQ(info(sel, 39), static_cast<int64_t>(want.size()));
  EXPECT_EQ(info(sel, 41), static_cast<int64_t>(want.back()));
  walk(sel, want);
}

TEST_F(IterTest, EmptySelectionAndRefusals) {
  const CID empty = col_create_i(db_, 1, CT_EMPTY, 1);
  ITERCTX c{};
  EXPECT_EQ(col_scan_init(empty, &c), 0u);
  // The iterating flag is set even though there is nothing to walk, so a close is still needed to
  // clear it.
  EXPECT_NE(col_get_attrval(db_, empty) & ATTR_ITER, 0u);
  EXPECT_EQ(col_lock_word(db_, empty), 0u);  // no copy: the lock goes at once
  EXPECT_EQ(col_scan_next(&c), 0u);
  EXPECT_EQ(col_scan_fini(&c), 0);
  EXPECT_EQ(col_get_attrval(db_, empty) & ATTR_ITER, 0u);
  EXPECT_EQ(col_scan_fini(&c), COL_BADITER);

  const CID meta = build_column(db_, {CT_META, {{1, 1}}, {}, 1});
  const CID dom = col_create_i(db_, 2, 169, 1);
  struct Row {
    CID sel;
    int64_t want;
  };
  // The third id has 1 in its low 32 bits. Cut to 32 bits it would name an existing object, so the
  // range check must see the full width.
  const Row rows[] = {{0, COL_IDZERO},     {100000, COL_IDTOOBIG}, {(uint64_t{1} << 32) + 1, COL_IDTOOBIG},
                      {meta, COL_BADSEL},  {dom, COL_SRCNOTCOL}};
  for (const Row& r : rows) {
    EXPECT_EQ(st(col_scan_init(r.sel, &c)), r.want) << r.sel;
    // Id 0 and the ids out of range have no lock word to look at, so the check is kept to the two
    // real objects.
    if (r.sel && r.sel < 100000) {
      EXPECT_EQ(col_lock_word(db_, r.sel), 0u) << r.sel;
    }
  }
  EXPECT_EQ(st(col_scan_init(meta, nullptr)), COL_NULLARG);
  EXPECT_EQ(col_scan_fini(nullptr), COL_NULLARG);
}

// Tampers with one field at a time while two iterators are open. Every attempt must be refused by
// both step and close, and neither iterator may lose its place.
TEST_F(IterTest, CopiedOrDamagedContextIsRefusedAndChangesNothing) {
  const CID sel = build_logical(db_, {2, 3, 9});
  const CID other = build_logical(db_, {4});
  ITERCTX c{}, o{};
  ASSERT_EQ(col_scan_init(sel, &c), 2u);
  ASSERT_EQ(col_scan_init(other, &o), 4u);
  ITERCTX copy = c;
  EXPECT_EQ(st(col_scan_next(&copy)), COL_BADITER);  // the stamp names c
  EXPECT_EQ(col_scan_fini(&copy), COL_BADITER);
  auto damaged = [&](auto change) {
    ITERCTX d = c;
    // Restamping makes the address check pass, so the refusal has to come from something other
    // than the stamp.
    d.ctxv = reinterpret_cast<uint64_t>(&d);
    change(d);
    return std::pair{st(col_scan_next(&d)), col_scan_fini(&d)};
  };
  const std::pair<int64_t, int> bad{COL_BADITER, COL_BADITER};
  EXPECT_EQ(damaged([](ITERCTX&) {}), bad);  // a copy restamped is no iterator either
  ITERCTX* cp = &c;
  // Changes the open context itself, tries a step and then a close, and restores the saved fields.
  // Had a refused close released something, the steps at the end of the test would fail.
  auto in_place = [&](auto change) {
    const ITERCTX keep = c;
    change(c);
    const std::pair r{st(col_scan_next(cp)), col_scan_fini(cp)};
    c = keep;
    return r;
  };
  EXPECT_EQ(in_place([](ITERCTX& x) { x.ctx1 = x.ctx1 + 1; }), bad);
  // Here the id is valid and belongs to an open iterator, but the handle is still that of sel. The
  // case with o.handle below mixes them the other way round.
  EXPECT_EQ(in_place([&](ITERCTX& x) { x.ctx1 = static_cast<uint32_t>(other); }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.ctx2 = 126; }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.ctx2 = 200; }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.pos = 0; }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.len = -1; }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.handle = static_cast<char*>(x.handle) + 8; }), bad);
  EXPECT_EQ(in_place([&](ITERCTX& x) { x.handle = o.handle; }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.handle = reinterpret_cast<void*>(&x); }), bad);
  EXPECT_EQ(in_place([](ITERCTX& x) { x.handle = nullptr; }), bad);
  // Nothing changed: both go on where they were.
  EXPECT_EQ(col_scan_next(&c), 3u);
  EXPECT_EQ(col_scan_next(&c), 9u);
  EXPECT_EQ(col_scan_next(&o), 0u);
  EXPECT_EQ(col_scan_fini(&o), 0);
  EXPECT_EQ(col_scan_fini(&c), 0);
  EXPECT_EQ(col_lock_word(db_, sel), 0u);
}

TEST_F(IterTest, OpenIteratorGuardsItsSelection) {
  const CID sel = build_logical(db_, {1, 2});
  const CID dst = build_column(db_, {CT_META, {{1, 1}}, {}, 1});
  ITERCTX c{};
  ASSERT_EQ(col_scan_init(sel, &c), 1u);
  // While the iterator is open the selection can be neither removed, used as a source in
  // validation, nor locked for writing. Removal succeeds once it is closed.
  EXPECT_EQ(col_remove_i(db_, sel, 0), COL_ITERATING);
  CIV civ{};
  civ.dst = dst;
  civ.src1 = sel;
  EXPECT_EQ(col_validate_1(&civ), COL_SRCITER);
  EXPECT_EQ(col_lockcol_i(db_, sel, LK_TRYWRITE), COL_LOCKBUSY);
  // A second iterator of the same session reads along.
  walk(sel, {1, 2});
  EXPECT_NE(col_get_attrval(db_, sel) & ATTR_ITER, 0u);  // c is still open
  EXPECT_EQ(col_scan_fini(&c), 0);
  EXPECT_EQ(col_remove_i(db_, sel, 0), 0);
}

TEST_F(IterTest, DetachEndsTheSessionsIterators) {
  const CID a = build_logical(db_, {1, 2}), b = build_logical(db_, {7}), e = col_create_i(db_, 1, 17, 1);
  // The session ends without closing its three iterators. The empty column is included because its
  // iterator holds the flag but no lock.
  in_sessions(1, [&](uint32_t, int) {
    ITERCTX c1{}, c2{}, c3{};
    EXPECT_EQ(col_scan_init(a, &c1), 1u);
    EXPECT_EQ(col_scan_init(b, &c2), 7u);
    EXPECT_EQ(col_scan_init(e, &c3), 0u);
  });
  for (CID id : {a, b, e}) {
    EXPECT_EQ(col_lock_word(db_, id), 0u) << id;
    EXPECT_EQ(col_get_attrval(db_, id) & ATTR_ITER, 0u) << id;
  }
  // Taking the write lock proves that no reader of the ended session remains. It is released again
  // at once.
  EXPECT_EQ(col_lockcol_i(db_, a, LK_TRYWRITE), 0);
  EXPECT_EQ(col_lockcol_i(db_, a, LK_RELEASE), 0);
}

TEST_F(IterTest, SessionsIterateOneSelectionTogether) {
  std::vector<TID> want;
  // The step repeats 2, 4, 1, giving 1, 3, 7, 8, 10, 14 and so on, so the selection mixes
  // neighbours and gaps.
  for (TID t = 1; t <= 3000; t += (t % 7) + 1) want.push_back(t);
  const CID sel = build_logical(db_, want);
  std::atomic<int> open{0};
  in_sessions(3, [&](uint32_t, int) {
    ITERCTX c{};
    std::vector<TID> got;
    for (uint64_t t = col_scan_init(sel, &c); t != 0; t = col_scan_next(&c)) {
      got.push_back(t);
      // Each session waits at its tenth tuple until all three have got that far, which makes their
      // iterators overlap. The selection must hold at least ten tuples, or the wait would not be
      // reached.
      if (got.size() == 10) {
        open++;
        while (open < 3) std::this_thread::yield();  // all three open at once
      }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(col_scan_fini(&c), 0);
  });
  EXPECT_EQ(col_lock_word(db_, sel), 0u);
  // The flag is shared by the sessions and has to be gone once the last of them has closed.
  EXPECT_EQ(col_get_attrval(db_, sel) & ATTR_ITER, 0u);
}

// A crash while iterating leaves the flag in a stored word: the next mount
// clears it on a column (on a domain the bit means "changed" and stays).
TEST_F(IterTest, MountClearsAStaleIteratingFlagOnColumnsOnly) {
  const CID sel = build_logical(db_, {3});
  const CID dom = col_create_i(db_, 2, 169, 1);
  // As a session that died iterating leaves them in the stored words.
  col_set_flagbit(db_, sel, 0x20);
  col_set_flagbit(db_, dom, 0x20);
  // The flags must be committed before the crash, otherwise the next mount would not find them in
  // the stored words.
  snapshot(1);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_crash(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // The new session has to get the old number, since the helpers below go on using db_.
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(col_get_attrval(db_, sel) & ATTR_ITER, 0u);
  EXPECT_NE(col_get_attrval(db_, dom) & ATTR_ITER, 0u);
  // With the stale flag cleared the selection can be opened, walked and closed as usual.
  walk(sel, {3});
}

}  // namespace
