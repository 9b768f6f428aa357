/*
 * Checks the life of sessions: a thread attaches, works under the session's settings and deadline,
 * hands the session to another thread or detaches, and everything lent goes back. The fixture
 * mounts the layer before each test, because attaching needs a mounted one. col_attach binds the
 * new session to the calling thread, col_setdbcnum moves a binding, and calls such as col_detach
 * and col_timeout act on the session bound at that moment. The tests read the shared tables cdata
 * and col_sessdl directly to see what a call left behind. Tests of deadlines replace the clock by
 * one that reads g_now, so time moves only when they change it.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/str2/sblob.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace csession_test {
namespace {

class SessionTest : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    ASSERT_EQ(col_mount(path_.c_str()), 0);
  }
  // A test may have dismounted the layer itself, so the state is looked at before dismounting.
  void TearDown() override {
    ColTest::TearDown();
    if (cdata.cpu_state == CPU_MOUNTED) {
      EXPECT_EQ(col_dismount(), 0);
    }
  }
};

TEST_F(SessionTest, ThreadWithoutSession) {
  // This marker comes back whenever the thread has no binding. The other calls tell two cases
  // apart: COL_NOTATTACHED while no session exists at all, COL_NOSESSION when others exist but
  // this thread has none.
  EXPECT_EQ(col_getdbcnum(), COL_NOSESS);
  EXPECT_EQ(col_dbcnum(), COL_NOTATTACHED);
  EXPECT_EQ(col_detach(), COL_NOTATTACHED);
  const int n = col_attach();
  ASSERT_EQ(n, 0);
  std::thread([] {
    EXPECT_EQ(col_getdbcnum(), COL_NOSESS);
    EXPECT_EQ(col_dbcnum(), COL_NOSESSION);
    EXPECT_EQ(col_detach(), COL_NOSESSION);
    EXPECT_EQ(col_timeout(5), COL_NOSESSION);
    EXPECT_EQ(col_envptr(), nullptr);
  }).join();
  EXPECT_EQ(col_getdbcnum(), 0u);
  EXPECT_EQ(col_dbcnum(), 0);
  EXPECT_EQ(col_detach(), 0);
  EXPECT_EQ(col_getdbcnum(), COL_NOSESS);
  // Slot 0 of the thread's keys holds its binding, and col_detach resets it.
  EXPECT_EQ(corkey_get(0), COR_NOCONN_KEY);
}

TEST_F(SessionTest, SettingsOfASession) {
  const int n = col_attach();
  ASSERT_GE(n, 0);
  CPU_ENV* env = env_of(n);
  EXPECT_EQ(env->dbz_err, 1u);
  EXPECT_EQ(env->joinmax, COL_JOINMAX);
  EXPECT_EQ(env->pplndx, COL_NOPPL);
  EXPECT_EQ(col_sessdl[n].parnum.load(), COL_NOSESS);
  EXPECT_EQ(col_envptr(), nullptr);
  int rpu = 0;
  EXPECT_EQ(col_setenvptr(&rpu), 0);
  EXPECT_EQ(col_envptr(), &rpu);
  EXPECT_EQ(col_dbz_mode(226), 0);
  EXPECT_EQ(env->dbz_err, 0u);
  // 225 switches dbz_err on and 226 off. Any refused value must leave the setting as it was, hence
  // the second look at 0.
  EXPECT_EQ(col_dbz_mode(224), COL_BADDBZ);
  EXPECT_EQ(env->dbz_err, 0u);
  EXPECT_EQ(col_dbz_mode(225), 0);
  EXPECT_EQ(env->dbz_err, 1u);
  EXPECT_EQ(col_join_lim(77), 0);
  EXPECT_EQ(env->joinmax, 77u);
  env->stats.fnstats[3] = 9;
  env->stats.joins[5][11] = 9;
  cpu_clearstats(env);
  EXPECT_EQ(env->stats.fnstats[3], 0u);
  EXPECT_EQ(env->stats.joins[5][11], 0u);
  // A null environment has to be accepted without effect.
  cpu_clearstats(nullptr);
  EXPECT_EQ(col_detach(), 0);
  EXPECT_EQ(col_dbz_mode(225), COL_NOTATTACHED);
  EXPECT_EQ(col_join_lim(1), COL_NOTATTACHED);
}

TEST_F(SessionTest, AllSessionsAttachAndGiveEverythingBack) {
  const UINT lent = lent_pages();
  std::vector<std::string> lines;
  // The hook is a plain function pointer, so its lambda can't capture lines; it reaches the vector
  // through this static pointer.
  static std::vector<std::string>* sink;
  sink = &lines;
  tst_support.vprintd = [](int major, int minor, uint32_t, const char* fmt, va_list ap) {
    if (major != 'C' || minor != 'W') return;
    char buf[TST_LINE];
    vsnprintf(buf, sizeof buf, fmt, ap);
    sink->push_back(buf);
  };
  test_set_debug("CW6 ", 1);
  // One thread attaches every session. Each attach moves its binding to the newest session, and
  // the earlier ones stay attached without a thread on them.
  for (uint32_t i = 0; i < COL_NSESS; i++) ASSERT_EQ(col_attach(), static_cast<int>(i));
  tst_support.vprintd = nullptr;
  test_set_debug("CW0 ", 1);
  ASSERT_EQ(lines.size(), COL_NSESS);
  // The count is printed before it goes up: the first attach shows 0 and the last 126.
  EXPECT_EQ(lines[0], "col_attach(): attach count: 0\n");
  EXPECT_EQ(lines[126], "col_attach(): attach count: 126\n");
  const UINT full = lent_pages();
  EXPECT_EQ(col_attach(), COL_NOSESSION);
  // The refused attach must neither keep pages nor, as checked below, disturb the count or the
  // thread's binding to session 126.
  EXPECT_EQ(lent_pages(), full);
  EXPECT_EQ(cdata.attach_cnt, COL_NSESS);
  EXPECT_EQ(col_getdbcnum(), 126u);
  for (uint32_t i = 0; i < COL_NSESS; i++) {
    // col_detach ends the session the thread is bound to, so each one has to be taken over first.
    ASSERT_EQ(col_setdbcnum(i), 0);
    ASSERT_EQ(col_detach(), 0);
  }
  EXPECT_EQ(cdata.attach_cnt, 0u);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
  EXPECT_EQ(lent_pages(), lent);
}

TEST_F(SessionTest, SessionMovesToAnotherThread) {
  const int n = col_attach();
  ASSERT_EQ(n, 0);
  // A number past the table and a number nobody attached give the same answer.
  EXPECT_EQ(col_setdbcnum(COL_NSESS), COL_NOSESSION);
  EXPECT_EQ(col_setdbcnum(5), COL_NOSESSION);
  std::thread([] {
    ASSERT_EQ(col_setdbcnum(0), 0);
    EXPECT_EQ(col_dbcnum(), 0);
    EXPECT_EQ(col_timeout(10), 0);
    // A session may be ended by a thread that didn't attach it.
    ASSERT_EQ(col_detach(), 0);
  }).join();
  EXPECT_EQ(cdata.sesstbl[0].load(), nullptr);
}

// Each thread keeps its last answer: every change of the binding it was found
// under is seen at the next call.
TEST_F(SessionTest, EnvptrFollowsItsBinding) {
  ASSERT_EQ(col_attach(), 0);
  int a = 0, b = 0;
  ASSERT_EQ(col_setenvptr(&a), 0);
  EXPECT_EQ(col_envptr(), &a);
  // The second call can be served from the thread's kept answer, the state that the following
  // changes have to break through.
  EXPECT_EQ(col_envptr(), &a);
  std::thread([&] {
    EXPECT_EQ(col_envptr(), nullptr);
    ASSERT_EQ(col_setdbcnum(0), 0);
    EXPECT_EQ(col_envptr(), &a);
    ASSERT_EQ(col_setenvptr(&b), 0);
    EXPECT_EQ(col_envptr(), &b);
  }).join();
  ASSERT_EQ(col_setdbcnum(0), 0);
  // This thread last saw a, but the pointer was replaced while another thread held the session, so
  // its kept answer must not be used.
  EXPECT_EQ(col_envptr(), &b);
  // Detached on another thread: the former owner has none.
  std::thread([] {
    ASSERT_EQ(col_setdbcnum(0), 0);
    ASSERT_EQ(col_detach(), 0);
  }).join();
  EXPECT_EQ(col_envptr(), nullptr);
  // The session was ended elsewhere, so this thread never ran col_detach for it; its slot is reset
  // by hand to the value col_detach leaves.
  corkey_set(0, COR_NOCONN_KEY);
}

TEST_F(SessionTest, EnvptrAfterAnAnswerStillChecksItsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int a = 0;
  const auto attach_and_answer = [&a] {
    // Leaves without the expected message, so a setup that fails makes the test fail and isn't
    // taken for the awaited end.
    if (col_attach() != 0 || col_setenvptr(&a) != 0 || col_envptr() != &a) _exit(5);
  };
  EXPECT_FATAL(
      {
        attach_and_answer();
        std::thread([] { col_setdbcnum(0); }).join();
        col_envptr();
      },
      "col_getdbcnum\\(\\): dbcnum: 0 invalid thread");
  EXPECT_FATAL(
      {
        attach_and_answer();
        const auto thr = static_cast<UINT>(corkey_get(1));
        std::thread([thr] { corthr_free(thr); }).join();
        col_envptr();
      },
      "bad binding");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(SessionTest, CallOnTheFormerOwnerThreadIsFatal) {
  // The statement starts a thread: the child runs the test afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FATAL(
      {
        if (col_attach() != 0) _exit(5);
        std::thread([] { col_setdbcnum(0); }).join();
        col_dbcnum();
      },
      "col_getdbcnum\\(\\): dbcnum: 0 invalid thread: [0-9]+/[0-9]+");
  GTEST_FLAG_SET(death_test_style, "fast");
}

int64_t g_now = 0;
int64_t fixed_clock() { return g_now; }

TEST_F(SessionTest, TimeoutOnTheReplacedClock) {
  // The second start lies above 2147483647, so a time held in a signed 32-bit number would fail
  // here.
  for (int64_t start : {int64_t{1'700'000'000}, int64_t{2'208'988'800}}) {  // today, 2040
    g_now = start;
    col_set_clock(fixed_clock);
    const int n = col_attach();
    ASSERT_GE(n, 0);
    EXPECT_EQ(col_abort(n), 0);
    EXPECT_EQ(col_timeout(60), 0);
    EXPECT_EQ(col_sessdl[n].timeout.load(), start + 60);
    // The deadline itself is still in time: start + 60 gives 0 and only start + 61 gives 1.
    g_now = start + 60;
    EXPECT_EQ(col_abort(n), 0);
    g_now = start + 61;
    EXPECT_EQ(col_abort(n), 1);
    EXPECT_EQ(col_timeout(0), 0);
    EXPECT_EQ(col_abort(n), 0);
    // The longest timeout must be added in 64 bits; in 32 bits the sum would wrap into the past
    // and col_abort would answer 1.
    EXPECT_EQ(col_timeout(0xFFFFFFFF), 0);
    EXPECT_EQ(col_sessdl[n].timeout.load(), start + 61 + int64_t{0xFFFFFFFF});
    EXPECT_EQ(col_abort(n), 0);
    EXPECT_EQ(col_detach(), 0);
    EXPECT_EQ(col_timeout(1), COL_NOTATTACHED);
  }
}

TEST_F(SessionTest, NewSessionStartsWithoutItsPredecessorsDeadline) {
  const int n = col_attach();
  ASSERT_EQ(n, 0);
  col_set_parnum(0, 3);
  // Leaves a deadline in the entry of session 0, next to the parent set above. The next attach
  // gets the same entry and must find both reset.
  EXPECT_EQ(col_interrupt(0), 0);
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_attach(), 0);
  EXPECT_EQ(col_sessdl[0].timeout.load(), 0);
  EXPECT_EQ(col_sessdl[0].parnum.load(), COL_NOSESS);
  EXPECT_EQ(col_detach(), 0);
}

TEST_F(SessionTest, InterruptStopsASessionAndItsWorkers) {
  g_now = 1'700'000'000;
  col_set_clock(fixed_clock);
  std::vector<int> n;
  for (int i = 0; i < 4; i++) n.push_back(col_attach());
  ASSERT_EQ(n, (std::vector<int>{0, 1, 2, 3}));
  col_set_parnum(1, 0);  // a worker of session 0
  col_set_parnum(3, 2);  // a worker of another session
  EXPECT_EQ(col_interrupt(COL_NSESS), COL_NOSESSION);
  EXPECT_EQ(col_interrupt(9), COL_NOSESSION);
  EXPECT_EQ(col_interrupt(0), 0);
  // The clock hasn't moved since the interrupt, and col_abort answers 1 only once the time is past
  // the deadline. All four are still 0 here and the stop shows after the step of 2 seconds.
  const int before[] = {col_abort(0), col_abort(1), col_abort(2), col_abort(3)};
  EXPECT_EQ(before[0] + before[1] + before[2] + before[3], 0);
  g_now += 2;
  EXPECT_EQ(col_abort(0), 1);
  EXPECT_EQ(col_abort(1), 1);
  EXPECT_EQ(col_abort(2), 0);
  EXPECT_EQ(col_abort(3), 0);
  // A worker linked after the interrupt takes its parent's deadline.
  col_set_parnum(3, 0);
  EXPECT_EQ(col_abort(3), 1);
  for (int i : n) {
    ASSERT_EQ(col_setdbcnum(i), 0);
    ASSERT_EQ(col_detach(), 0);
  }
  EXPECT_EQ(col_interrupt(0), COL_NOTATTACHED);
}

TEST_F(SessionTest, InterruptWakesTheSessionsSleep) {
  std::atomic<int> sleeper{-1};
  std::atomic<int> rc{1};
  std::thread t([&] {
    const int n = col_attach();
    // Published before the sleep begins, as the main thread spins until it has a number to
    // interrupt.
    sleeper = n;
    rc = col_sleep(3600);
    EXPECT_EQ(col_detach(), 0);
  });
  while (sleeper.load() < 0) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  // The sleeper may not wait yet: the interrupt still ends its sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int keep = col_attach();  // keeps the layer attached meanwhile
  ASSERT_GE(keep, 0);
  EXPECT_EQ(col_interrupt(static_cast<uint32_t>(sleeper.load())), 0);
  t.join();
  EXPECT_EQ(rc.load(), 0);
  // Far below the 3600 seconds asked for, so only a sleep that was woken passes, yet wide enough
  // for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(col_detach(), 0);
}

TEST_F(SessionTest, SleepOutsideASession) {
  EXPECT_EQ(col_sleep(1), COL_NOTATTACHED);
  ASSERT_GE(col_attach(), 0);
  std::thread([] { EXPECT_EQ(col_sleep(1), COL_NOSESSION); }).join();
  EXPECT_EQ(col_sleep(0), 0);
  EXPECT_EQ(col_detach(), 0);
}

TEST_F(SessionTest, SessionsOnManyThreadsWithInterrupts) {
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      for (int r = 0; r < kRounds; r++) {
        const int n = col_attach();
        ASSERT_GE(n, 0);
        // Half of the threads name session 0 as parent, which at that moment may be their own,
        // another thread's or free. The link must do no harm in any of these cases.
        if (t % 2) col_set_parnum(static_cast<uint32_t>(n), 0);
        EXPECT_EQ(col_timeout(100), 0);
        EXPECT_EQ(col_dbcnum(), n);
        (void)col_abort(static_cast<uint32_t>(n));
        EXPECT_EQ(col_detach(), 0);
      }
    });
  std::thread intr([&] {
    while (!stop.load())
      for (uint32_t i = 0; i < 10; i++) {
        const int rc = col_interrupt(i);
        // Sessions come and go between two interrupts, so each of the three answers is right at
        // some moment; anything else is an error.
        EXPECT_TRUE(rc == 0 || rc == COL_NOSESSION || rc == COL_NOTATTACHED) << rc;
      }
  });
  for (auto& t : ts) t.join();
  // Set only after the workers are joined, so interrupts keep coming as long as any session may
  // exist.
  stop = true;
  intr.join();
  EXPECT_EQ(cdata.attach_cnt, 0u);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
}

TEST_F(SessionTest, DismountRacingAnAttachNeverEndsTheProcess) {
  for (int round = 0; round < 20; round++) {
    // The round before ended dismounted, so the layer is mounted again; the first round finds it
    // mounted by the fixture.
    if (cdata.cpu_state == CPU_STARTED) {
      ASSERT_EQ(col_mount(path_.c_str()), 0);
    }
    std::atomic<int> got{1};
    std::thread t([&] {
      const int n = col_attach();
      got = n;
      if (n >= 0) {
        EXPECT_EQ(col_detach(), 0);
      }
    });
    const int d = col_dismount();
    t.join();
    // Either side may win. A dismount that meets the attached session is refused with
    // COL_NOTMOUNTED, and an attach that comes too late gets the same code.
    EXPECT_TRUE(d == 0 || d == COL_NOTMOUNTED) << d;
    EXPECT_TRUE(got >= 0 || got == COL_NOTMOUNTED) << got;
    if (d == COL_NOTMOUNTED) {
      // The thread has detached and is joined, so nothing can refuse the second dismount.
      ASSERT_EQ(col_dismount(), 0);
    }
  }
}

// ---- keys ----

std::vector<std::vector<uint8_t>>* g_wiped = nullptr;
void record_wipe(const uint8_t* p, UINT len) { g_wiped->emplace_back(p, p + len); }

TEST_F(SessionTest, ExpandedKeysAreWipedBeforeTheirMemoryIsFreed) {
  const int n = col_attach();
  ASSERT_GE(n, 0);
  CPU_ENV* env = env_of(n);
  uint8_t key[16];
  for (int i = 0; i < 16; i++) key[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<uint8_t> want(vs_expkey_len());
  vs_expkey(want.data(), key);
  auto* k1 = static_cast<uint8_t*>(col_keybuf_put(env, key));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), k1));
  // One changed bit makes another key, which must get its own buffer instead of the first one's.
  key[0] ^= 1;
  auto* k2 = static_cast<uint8_t*>(col_keybuf_put(env, key));
  EXPECT_NE(k1, k2);
  std::vector<std::vector<uint8_t>> wiped;
  g_wiped = &wiped;
  col_set_keywipe_hook(record_wipe);
  EXPECT_EQ(col_detach(), 0);
  col_set_keywipe_hook(nullptr);
  ASSERT_FALSE(wiped.empty());
  size_t bytes = 0;
  for (const auto& b : wiped) {
    bytes += b.size();
    // The hook copies the bytes at the moment it is called, so zeros here show that the wipe came
    // first and that the memory was still readable.
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; }));
  }
  // Both expanded keys must be covered; a wipe of only one would stay below twice the length.
  EXPECT_GE(bytes, 2 * want.size());
}

TEST_F(SessionTest, DomainKeyOfASessionWithoutKeysIsNone) {
  const int n = col_attach();
  ASSERT_GE(n, 0);
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(n), 7), 0u);
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(n), 0), 0u);
  // A key set for domain 7 (its bit, its key's address by rank).
  CPU_ENV* env = env_of(n);
  uint8_t key[16] = {1, 2, 3};
  void* k = col_keybuf_put(env, key);
  bit_setclr(env->COL_KDOMVEC, 7, 1);
  // Domain 7 is the only bit set, so its rank is 1 and its key stands at index 1 of the map. With
  // a lower domain set as well, it would stand at index 2.
  map_put(env->COL_KVALVEC, 1, reinterpret_cast<uintptr_t>(k));
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(n), 7), reinterpret_cast<uintptr_t>(k));
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(n), 6), 0u);
  // The set bits up to 8 also number one, so a lookup by rank without testing the bit itself would
  // hand out the key of domain 7.
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(n), 8), 0u);
  const int other = col_attach();
  ASSERT_GE(other, 0);
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(other), 7), 0u);
  // Ends the second session, which the thread is bound to since its attach; the first has to be
  // taken back before it can be detached.
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);
  EXPECT_EQ(col_detach(), 0);
}

TEST_F(SessionTest, LobCompressorStateIsTheSessionsOwn) {
  ASSERT_EQ(col_attach(), 0);
  LGEN* g = col_lgen(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(col_lgen(0), g);  // made once, kept for the session
  EXPECT_EQ(lob_lgen_size(), sizeof(LGEN));
  EXPECT_EQ(col_detach(), 0);
}

}  // namespace
}  // namespace csession_test
