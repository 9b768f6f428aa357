#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

using Exc = RequestTest;

// Opens frames down to `depth`; the innermost raises. Each frame logs its
// finally part; the outermost handles excERROR.
void nest(envblock* env, int depth, int max, std::vector<std::string>& log, excHead*& caught) {
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (depth < max)
          nest(env, depth + 1, max, log, caught);
        else
          excJump(env->exceptions, excError(env, -42, "deep"));
        log.push_back("not reached");
      },
      [&](excStatus_t& s) {
        if (depth == 1 && s.eType == excERROR) {
          log.push_back("handled");
          caught = s.peType;
          s.peType = nullptr;
        }
      },
      [&](excStatus_t&) { log.push_back("finally " + std::to_string(depth)); });
}

// Every frame a body may open, unwound from the innermost.
TEST_F(Exc, FullDepthUnwindsInOrder) {
  std::vector<std::string> log;
  excHead* caught = nullptr;
  nest(&env_, 1, EXC_BODY_FRAMES, log, caught);
  ASSERT_EQ(log.size(), static_cast<size_t>(EXC_BODY_FRAMES + 1));
  for (int i = 0; i < EXC_BODY_FRAMES - 1; i++) EXPECT_EQ(log[i], "finally " + std::to_string(EXC_BODY_FRAMES - i));
  EXPECT_EQ(log[EXC_BODY_FRAMES - 1], "handled");
  EXPECT_EQ(log[EXC_BODY_FRAMES], "finally 1");
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(reinterpret_cast<struct excERROR*>(caught)->error, -42);
  EXPECT_EQ(stack_.shTop, -1);
  EXPECT_EQ(stack_.jxetype, nullptr);
}

// A body frame past the kept ones is not opened: the statement is refused
// as too complex in the innermost open frame, with its condition when the
// stack has an owner and without it when not; every frame still unwinds.
TEST_F(Exc, BodyFramePastTheKeptOnesIsRefusedAsTooComplex) {
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "owned" : "no owner");
    excStackInit(&stack_, owned ? &env_ : nullptr);
    env_.exceptions = &stack_;
    diagHeader diag{};
    userctrl u{};
    u.pstDiag = &diag;
    env_.xactive = &u;
    std::vector<std::string> log;
    excHead* caught = nullptr;
    nest(&env_, 1, EXC_MAX_FRAMES + 1, log, caught);
    ASSERT_EQ(log.size(), static_cast<size_t>(EXC_BODY_FRAMES + 1));
    EXPECT_EQ(log.front(), "finally " + std::to_string(EXC_BODY_FRAMES));
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->eType, excERROR);
    EXPECT_EQ(reinterpret_cast<struct excERROR*>(caught)->error, -213);
    EXPECT_STREQ(caught->acMessage, "The statement is too complex");
    EXPECT_EQ(diag.sNumber, owned ? 1 : 0);
    if (owned) {
      EXPECT_EQ(standinLastCond().sqlstate, "54001");
    }
    EXPECT_EQ(stack_.shTop, -1);
    EXPECT_EQ(stack_.shCleanup, 0);
    env_.xactive = nullptr;
  }
}

// A finally part that walks deep (a plan's close) may use the kept frames
// and is refused only past them: its refusal becomes the pending record of
// the frame it cleans up, in place of the record that frame had.
TEST_F(Exc, CleanUpHasTheKeptFramesAndIsRefusedPastThem) {
  int64_t deepest = 0;
  std::function<void()> walk = [&] {
    excStatus_t st;
    excTry(
        env_.exceptions, st,
        [&] {
          deepest = std::max(deepest, stack_.shTop + 1);
          walk();
        },
        excNoHandler, excNoFinally);
  };
  excHead* caught = nullptr;
  excStatus_t outer;
  excTry(
      env_.exceptions, outer,
      [&] {
        excStatus_t st;
        excTry(
            env_.exceptions, st, [&] { excJump(env_.exceptions, excError(&env_, -42, "first")); }, excNoHandler,
            [&](excStatus_t&) { walk(); });
      },
      [&](excStatus_t& s) {
        caught = s.peType;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(deepest, EXC_CLEANUP_FRAMES);
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(reinterpret_cast<struct excERROR*>(caught)->error, -213);
  EXPECT_EQ(stack_.shTop, -1);
  EXPECT_EQ(stack_.shCleanup, 0);
}

// Frames whose bodies take much of a small thread stack: refused as too
// complex while the stack still has room, long before the frames run out.
TEST_F(Exc, FrameWithLittleStackLeftIsRefused) {
  int64_t depth = 0;
  int64_t error = 0;
  std::function<void(ThreadRequest&)> grow = [&](ThreadRequest& r) {
    excStatus_t st;
    excTry(
        r.env.exceptions, st,
        [&] {
          depth = r.stack.shTop + 1;
          volatile char* room = static_cast<char*>(__builtin_alloca(8192));
          room[0] = 1;
          grow(r);
        },
        excNoHandler, excNoFinally);
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  struct Arg {
    std::function<void(ThreadRequest&)>* grow;
    int64_t* error;
  } arg{&grow, &error};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* a = static_cast<Arg*>(p);
                  ThreadRequest r(kUser);
                  excStatus_t st;
                  excTry(
                      r.env.exceptions, st, [&] { (*a->grow)(r); },
                      [&](excStatus_t& s) {
                        *a->error = reinterpret_cast<struct excERROR*>(s.peType)->error;
                        s.peType = nullptr;
                      },
                      excNoFinally);
                  return nullptr;
                },
                &arg),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(error, -213);
  EXPECT_GT(depth, 8);
  EXPECT_LT(depth, EXC_BODY_FRAMES - 1);
}

// Past the last frame (only a refusal's building could get there) the
// process still ends through the assertion sequence.
TEST_F(Exc, FrameBeyondTheLimitIsFatal) {
  std::vector<std::string> log;
  excHead* caught = nullptr;
  stack_.bRefusing = true;
  EXPECT_FATAL(nest(&env_, 1, EXC_MAX_FRAMES + 1, log, caught), "Assertion failure: \\(0\\) util/except:[0-9]+");
}

TEST_F(Exc, JumpWithoutRecordOrFrame) {
  excJump(&stack_, nullptr);
  EXPECT_EQ(stack_.jxetype, nullptr);
  EXPECT_FATAL(excJump(&stack_, excError(&env_, 1, "x")), "Assertion failure: \\(pstStack->shTop >= 0\\) util/except");
}

TEST_F(Exc, UnhandledKindPassesOutwardUnchanged) {
  std::vector<std::string> log;
  excHead* raised = excError(&env_, -5, "boom");
  excStatus_t outer;
  excTry(
      &stack_, outer,
      [&] {
        excStatus_t inner;
        excTry(
            &stack_, inner, [&] { excJump(&stack_, raised); },
            [&](excStatus_t& s) {
              if (s.eType == excMEMORY) s.peType = nullptr;
              log.push_back("inner handler");
            },
            [&](excStatus_t& s) {
              log.push_back("inner finally");
              EXPECT_EQ(s.peOldType, raised);
            });
      },
      [&](excStatus_t& s) {
        EXPECT_EQ(s.peType, raised);
        EXPECT_EQ(s.eType, excERROR);
        s.peType = nullptr;
        log.push_back("outer handler");
      },
      excNoFinally);
  EXPECT_EQ(log, (std::vector<std::string>{"inner handler", "inner finally", "outer handler"}));
}

TEST_F(Exc, PendingRecordsFromBodyHandlerAndFinally) {
  excHead* a = excSql(&env_, "select 1", 17, "a");
  excHead* b = excData(&env_, nullptr, trcOptimizerPlan, "b", nullptr, nullptr, nullptr);
  excHead* got = nullptr;
  std::vector<std::string> log;
  excStatus_t outer;
  excTry(
      &stack_, outer,
      [&] {
        excStatus_t st;
        // The body leaves a record pending; the handler replaces it by raising another.
        excTry(
            &stack_, st, [&](excStatus_t& s) { s.peType = a; },
            [&](excStatus_t&) {
              log.push_back("handler");
              excJump(&stack_, b);
            },
            [&](excStatus_t& s) {
              log.push_back("finally");
              EXPECT_EQ(s.peType, a);
            });
      },
      [&](excStatus_t& s) {
        got = s.peType;
        s.peType = nullptr;
      },
      excNoFinally);
  // A pending record set by the body is raised only after the finally part, not handled as caught.
  EXPECT_EQ(log, (std::vector<std::string>{"finally"}));
  EXPECT_EQ(got, a);

  got = nullptr;
  log.clear();
  excStatus_t outer2;
  excTry(
      &stack_, outer2,
      [&] {
        excStatus_t st;
        excTry(
            &stack_, st, [&] { excJump(&stack_, a); },
            [&](excStatus_t&) {
              log.push_back("handler");
              excJump(&stack_, b);
            },
            [&](excStatus_t&) { log.push_back("finally"); });
      },
      [&](excStatus_t& s) {
        got = s.peType;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(log, (std::vector<std::string>{"handler", "finally"}));
  EXPECT_EQ(got, b);
  EXPECT_EQ(stack_.shTop, -1);
}

struct Tracked {
  explicit Tracked(int* n) : n_(n) {}
  ~Tracked() { ++*n_; }
  int* n_;
};

void raise_deep(envblock* env, int* dtors, int depth) {
  Tracked t(dtors);
  auto owned = std::make_unique<std::vector<std::string>>(100, std::string(64, 'x'));
  if (depth == 0)
    excJump(env->exceptions, excMemory(env, nullptr, 4096, "Reached heap capacity"));
  else
    raise_deep(env, dtors, depth - 1);
  owned->clear();
}

TEST_F(Exc, DestructorsRunOnUnwinding) {
  int dtors = 0;
  excStatus_t st;
  bool handled = false;
  excTry(
      &stack_, st, [&] { raise_deep(&env_, &dtors, 9); },
      [&](excStatus_t& s) {
        handled = s.eType == excMEMORY;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_TRUE(handled);
  EXPECT_EQ(dtors, 10);
}

TEST_F(Exc, ForeignExceptionLeavesTheStackInStep) {
  excStatus_t st;
  bool fin = false;
  EXPECT_THROW(excTry(
                   &stack_, st, [] { throw std::runtime_error("x"); }, excNoHandler,
                   [&](excStatus_t&) { fin = true; }),
               std::runtime_error);
  EXPECT_TRUE(fin);
  EXPECT_EQ(stack_.shTop, -1);
}

TEST_F(Exc, RecordContents) {
  std::string m100(100, 'm');
  auto* e = reinterpret_cast<struct excERROR*>(excError(&env_, -3, m100.c_str()));
  EXPECT_EQ(e->head.eType, excERROR);
  EXPECT_EQ(strlen(e->head.acMessage), 79u);
  EXPECT_EQ(e->error, -3);
  auto* m = reinterpret_cast<struct excMEMORY*>(excMemory(&env_, &env_, 99, m100.c_str()));
  EXPECT_EQ(strlen(m->head.acMessage), 80u);
  EXPECT_EQ(m->msSize, 99u);
  EXPECT_EQ(m->Object, &env_);
  for (int64_t code : {17, -17}) {
    auto* s = reinterpret_cast<struct excSQL*>(excSql(&env_, "drop x", code, "s"));
    EXPECT_EQ(s->iSqlError, -17);
    EXPECT_STREQ(s->cmdstr, "drop x");
  }
  auto* c = reinterpret_cast<struct excCATALOG*>(excCatalog(&env_, 77, "system.tables", "c"));
  EXPECT_EQ(c->head.eType, excCATALOG);
  EXPECT_EQ(c->Obid, 77u);
  auto* r = reinterpret_cast<struct excRUNERR*>(excRunErr(&env_, -204, nullptr, "r"));
  EXPECT_EQ(r->pstSqlstate->sqlcode, -204);
  auto* d = reinterpret_cast<struct excDATA*>(excData(&env_, &env_, -1, "d", nullptr, &stack_, nullptr));
  EXPECT_EQ(d->eDataObjectType, -1);
  EXPECT_EQ(d->aObjs[1], &stack_);
  // Records belong to the request's user and go with its call-heap allocations.
  EXPECT_TRUE(holdsCallHeap(kUser));
  hpFreeAll(&env_, x_CallHeap);
  EXPECT_FALSE(holdsCallHeap(kUser));
}

TEST_F(Exc, ErrorAddsTheFirstDiagnosticsCondition) {
  diagHeader diag{};
  rtnDiag rd{};
  userctrl u{};
  u.pstDiag = &diag;
  u.pstRtnDiag = &rd;
  env_.xactive = &u;
  excError(&env_, -1, "first");
  EXPECT_EQ(diag.sNumber, 1);
  EXPECT_EQ(standinLastCond().sqlstate, "0H000");
  EXPECT_EQ(standinLastCond().objtype, 6);
  EXPECT_EQ(standinLastCond().text, "first");
  EXPECT_EQ(u.pstRtnDiag, nullptr);
  excError(&env_, -1, "second");
  EXPECT_EQ(diag.sNumber, 1);
  EXPECT_EQ(standinLastCond().text, "first");
  // A message longer than the record's: the record is cut, the condition
  // is not.
  diag.sNumber = 0;
  const std::string longer(100, 'm');
  auto* e = reinterpret_cast<struct excERROR*>(excError(&env_, -1, longer.c_str()));
  EXPECT_EQ(strlen(e->head.acMessage), 79u);
  EXPECT_EQ(standinLastCond().text, longer);
}

// The routine area is the first block of its own memory object: the error
// must detach it before freeing it (ASan sees a write into freed memory).
TEST_F(Exc, ErrorDetachesTheRoutineAreaBeforeFreeingIt) {
  userctrl u{};
  env_.xactive = &u;
  MOB mob = mobInstantiate(&env_, sizeof(rtnDiag), 128, x_SessHeap);
  auto* rd = static_cast<rtnDiag*>(mobAlloc(&env_, mob, sizeof(rtnDiag)));
  *rd = rtnDiag{};
  rd->mobDiag = mob;
  mobAlloc(&env_, mob, 4096);  // a second block, as conditions make one
  u.pstRtnDiag = rd;
  excError(&env_, -1, "gone");
  EXPECT_EQ(u.pstRtnDiag, nullptr);
}

std::vector<std::pair<void*, int64_t>> linked;
void recordLink(envblock*, void* desc, errSqlstate* rec) { linked.emplace_back(desc, rec->sqlcode); }

TEST_F(Exc, RunErrHandsItsConditionToTheInstalledLinker) {
  linked.clear();
  int cond = 0;
  excRunErr(&env_, -5, &cond, "no linker yet");
  EXPECT_TRUE(linked.empty());
  excSetRtnLinker(recordLink);
  excRunErr(&env_, -6, nullptr, "no condition");
  excRunErr(&env_, -7, &cond, "linked");
  excSetRtnLinker(nullptr);
  excRunErr(&env_, -8, &cond, "default again");
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].first, &cond);
  EXPECT_EQ(linked[0].second, -7);
}

TEST_F(Exc, WarningsAreCounted) {
  int64_t before = xshWarnings;
  testing::internal::CaptureStdout();
  EXPECT_EQ(assert_warn("!!!reinserted same key twice\n"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!reinserted same key twice\n");
  EXPECT_EQ(xshWarnings, before + 1);
}

TEST_F(Exc, FailedAssertionTracesThenEndsTheProcess) {
  // The trace goes to the standard output; join it to the error stream to see the order.
  EXPECT_FATAL(
      {
        dup2(2, 1);
        int x = 1;
        XASSERT(x == 2);
      },
      "Fatal assertion failure: \\(x == 2\\)\n(.|\n)*Assertion failure: \\(x == 2\\) util/tests/except_test:[0-9]+");
}

}  // namespace
