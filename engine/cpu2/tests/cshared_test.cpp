// Sessions on threads of their own over shared columns, through the column
// calls alone: readers at once answer what one session alone answers, and
// an aggregate beside a load into its source domain answers a result or
// -418.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/tst/harness/tsan_size.h"

namespace {

// What a round of reads left: every result's dump, the sums as texts, and
// the first status that was not 0.
struct Outcome {
  std::vector<std::vector<EID>> dumps;
  std::vector<std::string> sums;
  int rc = 0;
  std::string failed;
  bool operator==(const Outcome&) const = default;
};

class SharedReadTest : public CallColTest {
 protected:
  CID natdom_ = 0, vdom_ = 0, g_ = 0, v_ = 0;
  std::vector<std::string> vtexts_;  // the values v holds
  static constexpr TID kRows = 2000;

  // g: kRows tuples over 30 values with 5 % nulls; v: decimals with 5 %
  // nulls in a NUMSTR domain.
  void SetUp() override {
    CallColTest::SetUp();
    std::mt19937 r(17);
    std::vector<std::string> gv, vv;
    std::vector<bool> gn, vn;
    for (TID t = 1; t <= kRows; t++) {
      gv.push_back(std::to_string(r() % 30));
      gn.push_back(r() % 20 == 0);
      vv.push_back(std::to_string(r() % 100) + "." + std::to_string(r() % 10));
      vn.push_back(r() % 20 == 0);
    }
    std::vector<TID> all;
    for (TID t = 1; t <= kRows; t++) all.push_back(t);
    const CID sel = build_logical(db_, all);
    natdom_ = dom_create(1, DT_NATURAL);
    vdom_ = dom_create(1, DT_NUMSTR);
    g_ = col_create(1);
    v_ = col_create(1);
    Texts gt(gv, gn), vt(vv, vn);
    for (size_t i = 0; i < vv.size(); i++)
      if (!vn[i]) vtexts_.push_back(vv[i]);
    ASSERT_EQ(col_load(g_, sel, natdom_, gt.get()), 0);
    ASSERT_EQ(col_index(g_), 0);
    ASSERT_EQ(col_index(g_), 0);
    ASSERT_EQ(col_load(v_, sel, vdom_, vt.get()), 0);
    ASSERT_EQ(dom_index(vdom_), 0);
    ASSERT_EQ(col_index(v_), 0);
    ASSERT_EQ(col_index(v_), 0);
  }

  // One column's dump (entities in tuple order, or a selection's tuples).
  static std::vector<EID> dump(CID col) {
    std::vector<EID> buf(kRows * kRows / 8);
    const int n = col_dump(col, 0, buf.data(), static_cast<uint32_t>(buf.size()));
    if (n < 0) return {static_cast<EID>(n)};
    buf.resize(static_cast<size_t>(n));
    buf.shrink_to_fit();  // the rounds keep every dump
    return buf;
  }

  // The grouped reads of a query in the calling thread's session; every
  // object it makes is removed again.
  Outcome reads() const {
    Outcome o;
    const auto step = [&o](const char* what, int rc) {
      if (rc < 0 && o.rc == 0) o.rc = rc, o.failed = what;
      return rc >= 0;
    };
    const CID G = col_create(3), S = col_create(3), C = col_create(3), E = col_create(3), T = col_create(3),
              J = col_create(3);
    const CID tmpdom = dom_create(3, DT_NUMSTR);
    Texts fifty({"50"});
    if (step("map", col_map(G, g_, 0, 0, 100)) && step("linearize", col_linearize(G, 146)) &&
        step("sum", col_aggr(S, tmpdom, v_, G, vdom_, 777)) && step("count", col_aggr(C, natdom_, 0, G, 0, 769)) &&
        step("find", dom_find_cc(E, vdom_, 0, 1284, fifty.get())) && step("select", col_select(T, v_, 0, E, 65)) &&
        step("join", col_join(J, g_, g_, 0, 0, 0, 1281, 149))) {
      for (const CID c : {S, C, E, T, J}) o.dumps.push_back(dump(c));
      for (const EID e : o.dumps[0]) {
        char buf[64] = {};
        const int n = e == 0 ? 0 : dom_val1(tmpdom, e, buf, sizeof buf);
        o.sums.push_back(n < 0 ? "status " + std::to_string(n) : std::string(buf, static_cast<size_t>(n)));
      }
    }
    for (const CID c : {G, S, C, E, T, J}) col_remove(c);
    dom_remove(tmpdom);
    return o;
  }
};

#ifndef CSHARED_LONG
// Four sessions repeat the reads of a grouped query on shared columns;
// each round answers what the same reads answer in one session alone
// (fewer rounds under ThreadSanitizer).
TEST_F(SharedReadTest, ConcurrentReadersAgreeWithOneSession) {
  // The sessions start on columns no call has read yet.
  constexpr int kThreads = 4, kRounds = tsan_size(12, 4);
  std::vector<std::vector<Outcome>> got(kThreads);
  std::atomic<int> attached{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; i++)
    ts.emplace_back([&, i] {
      if (col_attach() < 0) return;
      attached++;
      for (int k = 0; k < kRounds; k++) got[i].push_back(reads());
      col_detach();
    });
  for (auto& t : ts) t.join();
  ASSERT_EQ(attached.load(), kThreads);
  const Outcome alone = reads();
  ASSERT_EQ(alone.rc, 0) << alone.failed;
  ASSERT_EQ(alone.dumps.size(), 5u);
  for (const auto& d : alone.dumps) ASSERT_FALSE(d.empty());
  for (int i = 0; i < kThreads; i++)
    for (int k = 0; k < kRounds; k++) {
      const Outcome& o = got[i][static_cast<size_t>(k)];
      EXPECT_EQ(o.rc, 0) << "session " << i << " round " << k << " " << o.failed;
      EXPECT_TRUE(o == alone) << "session " << i << " round " << k;
    }
}

// A dump beside a session that rewrites its column, now the tuples with a
// value (every tuple of g's copy without nulls), now those with none
// (EMPTY): every dump answers one of the two.
TEST_F(SharedReadTest, ADumpBesideARewriteOfItsColumnAnswersOneOfItsStates) {
  std::vector<TID> all;
  std::vector<std::string> values;
  for (TID t = 1; t <= kRows; t++) {
    all.push_back(t);
    values.push_back(std::to_string(t % 30));
  }
  const CID sel = build_logical(db_, all);
  const CID full = col_create(1);
  Texts texts(values, std::vector<bool>(values.size(), false));
  ASSERT_EQ(col_load(full, sel, natdom_, texts.get()), 0);
  ASSERT_EQ(col_index(full), 0);
  ASSERT_EQ(col_index(full), 0);
  const CID x = col_create(3);
  ASSERT_EQ(col_exist(x, full, COL_EXIST_VALUED), 0);
  constexpr int kRewrites = tsan_size(400, 60);
  std::atomic<bool> done{false};
  std::atomic<int> dumps{0}, wrong{0}, failed{0};
  std::thread dumper([&] {
    if (col_attach() < 0) {
      failed = 1;
      return;
    }
    std::vector<EID> buf(kRows + 1);
    while (!done.load()) {
      const int n = col_dump(x, 0, buf.data(), static_cast<uint32_t>(buf.size()));
      dumps++;
      if (n < 0) {
        failed = n;
        continue;
      }
      bool ok = n == 0 || n == static_cast<int>(kRows);
      for (int i = 0; ok && i < n; i++) ok = buf[static_cast<size_t>(i)] == static_cast<EID>(i + 1);
      if (!ok) wrong++;
    }
    col_detach();
  });
  // On a loaded machine the dumper may not run before the rewrites end.
  while (dumps.load() == 0 && failed.load() == 0) std::this_thread::yield();
  int rc = 0;
  for (int k = 0; k < kRewrites && rc == 0; k++) {
    rc = col_exist(x, full, COL_EXIST_VALUED);
    if (rc == 0) rc = col_exist(x, full, COL_EXIST_NULL);
  }
  done = true;
  dumper.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << dumps.load() << " dumps";
  EXPECT_GT(dumps.load(), 0);
  col_remove(x);
  col_remove(full);
  col_remove(sel);
}

// A sum whose checks pass while another session holds its source domain's
// write lock, and which then waits for its read lock while that session
// brings the domain into load form: it answers -418 with nothing changed
// and nothing held, and sums again once the domain is indexed.
TEST_F(SharedReadTest, AggregateWaitingBesideALoadIntoItsDomain) {
  const CID before = col_create(1);
  ASSERT_EQ(col_aggr(before, vdom_, v_, 0, vdom_, 777), 0);
  const std::vector<EID> want = dump(before);
  ASSERT_EQ(want.size(), 1u);
  std::atomic<int> stage{0};
  int during = 1, after = 1;
  std::vector<EID> again;
  std::thread loader([&] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    const uint32_t db = static_cast<uint32_t>(n);
    ASSERT_EQ(col_lockcol_i(db, vdom_, LK_WRITE), 0);
    stage = 1;
    while (stage.load() < 2) std::this_thread::yield();
    // The sum is past its checks and waits for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      Texts more({"1234.5", "0.25"});
      ColChange ch(1);
      ColOpen d(db, vdom_, 0x7F);
      ColTemp E(db);
      EXPECT_GE(col_loaddom(db, E, &d.cs, more.get()), 0);
    }
    EXPECT_TRUE(col_get_attrval(db, vdom_) & ATTR_LOADFORM);
    col_lockcol_i(db, vdom_, LK_RELEASE);
    while (stage.load() < 3) std::this_thread::yield();
    EXPECT_EQ(dom_index(vdom_), 0);
    stage = 4;
    col_detach();
  });
  std::thread summer([&] {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    const uint32_t db = static_cast<uint32_t>(n);
    const CID sdom = dom_create(3, DT_NUMSTR), dst = col_create(3);
    while (stage.load() < 1) std::this_thread::yield();
    stage = 2;
    during = col_aggr(dst, sdom, v_, 0, vdom_, 777);
    for (const CID id : {dst, sdom, v_, vdom_}) EXPECT_EQ(col_lock_word(db, id), 0u) << id;
    EXPECT_EQ(attr_ctype(col_get_attrval(db, dst)), CT_EMPTY);
    stage = 3;
    while (stage.load() < 4) std::this_thread::yield();
    after = col_aggr(dst, vdom_, v_, 0, vdom_, 777);
    again = dump(dst);
    col_detach();
  });
  summer.join();
  loader.join();
  EXPECT_EQ(during, COL_SRCLOADFORM);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(again, want);
}

#else
// Four sessions repeat the grouped reads while a fifth loads new columns
// into the summed column's domain (values it holds already), round after
// round (seeded values, the seed printed): every read answers what one
// session alone answers, or -418 while the domain is in load form, and
// every loaded column holds its values.
TEST_F(SharedReadTest, FourReadersBesideALoaderOverManyRounds) {
  LONG_RUN_ROUNDS(rounds, 20);
  const uint64_t seed = long_seed(4711);
  std::printf("FourReadersBesideALoader: seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), rounds);
  const Outcome alone = reads();
  ASSERT_EQ(alone.rc, 0) << alone.failed;
  std::mt19937_64 rng(seed);
  std::vector<TID> all;
  for (TID t = 1; t <= kRows; t++) all.push_back(t);
  for (int k = 0; k < rounds; k++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << k);
    std::vector<std::string> lv;
    std::vector<bool> ln;
    for (TID t = 1; t <= kRows; t++) {
      lv.push_back(vtexts_[rng() % vtexts_.size()]);
      ln.push_back(rng() % 20 == 0);
    }
    std::atomic<bool> done{false};
    std::vector<std::vector<Outcome>> got(4);
    std::vector<std::string> loaded;
    int load_rc = 1;
    std::vector<std::thread> ts;
    for (size_t i = 0; i < got.size(); i++)
      ts.emplace_back([&, i] {
        if (col_attach() < 0) return;
        do got[i].push_back(reads());
        while (!done.load());
        col_detach();
      });
    ts.emplace_back([&] {
      const int n = col_attach();
      if (n < 0) {
        done = true;
        return;
      }
      const CID sel = build_logical(static_cast<uint32_t>(n), all);
      const CID col = col_create(1);
      Texts texts(lv, ln);
      load_rc = col_load(col, sel, vdom_, texts.get());
      if (load_rc == 0) load_rc = dom_index(vdom_);
      if (load_rc == 0) load_rc = col_index(col);
      if (load_rc == 0) load_rc = col_index(col);
      for (TID t = 1; t <= kRows && load_rc == 0; t++) {
        const EID e = col_ent1(col, t);
        char buf[32] = {};
        const int len = e == 0 ? 0 : dom_val1(vdom_, e, buf, sizeof buf);
        loaded.push_back(e == 0 ? "NULL" : len < 0 ? "status " + std::to_string(len) : std::string(buf, static_cast<size_t>(len)));
      }
      col_remove(col);
      col_remove(sel);
      col_detach();
      done = true;
    });
    for (auto& t : ts) t.join();
    ASSERT_EQ(load_rc, 0);
    ASSERT_EQ(loaded.size(), lv.size());
    // The domain keeps a decimal without a zero fraction ("23.0" is "23").
    const auto canonical = [](std::string v) { return v.ends_with(".0") ? v.substr(0, v.size() - 2) : v; };
    for (size_t t = 0; t < lv.size(); t++)
      EXPECT_EQ(loaded[t], ln[t] ? "NULL" : canonical(lv[t])) << "tuple " << t + 1;
    for (size_t i = 0; i < got.size(); i++)
      for (size_t r = 0; r < got[i].size(); r++) {
        const Outcome& o = got[i][r];
        if (o.rc == COL_SRCLOADFORM) continue;
        EXPECT_EQ(o.rc, 0) << "session " << i << " read " << r << " " << o.failed;
        if (o == alone) continue;
        std::string what;
        for (size_t d = 0; d < o.dumps.size() && d < alone.dumps.size(); d++)
          if (o.dumps[d] != alone.dumps[d]) what += " dump " + std::to_string(d) + " (" + std::to_string(o.dumps[d].size()) + " of " + std::to_string(alone.dumps[d].size()) + ")";
        if (o.sums != alone.sums) what += " sums";
        ADD_FAILURE() << "session " << i << " read " << r << what;
      }
    if (HasFailure()) return;
  }
}
#endif

}  // namespace
