#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/prs/tests/parse_fixture.h"
#include "server/jastrel/util/standin.h"

namespace {

int g_grammarCalls = 0;

TEST_F(Parser, EmptyTextNeverReachesTheGrammar) {
  g_grammarCalls = 0;
  prsSetGrammar([](envblock*, parsecb*) -> int64_t { return ++g_grammarCalls, 0; });
  Outcome o = parse("");
  EXPECT_EQ(g_grammarCalls, 0);
  EXPECT_EQ(o.raised, 2);
  EXPECT_EQ(o.message, "syntax error");
  EXPECT_EQ(env_.errpos, 1);
  EXPECT_EQ(standinLastCond().sqlstate, "42000");
  EXPECT_EQ(standinLastCond().objtype, -1);
  EXPECT_EQ(standinLastCondObjname(), "");
  EXPECT_EQ(standinLastDiagKind(), -1);
}

TEST_F(Parser, AbortCodesBecomeConditions) {
  struct Case {
    const char* text;
    int64_t code;
    const char* sqlstate;
    const char* condText;
    const char* rest;  // object name of a "42000" condition
  } cases[] = {
      {"select 1.5e124 from t", -4, "22003", "numeric syntax error", nullptr},
      {"select 123456789012345678901234567890123456789012345678901", -178, "22003", "precision overflow error", nullptr},
      {"select 'open", -368, "42000", "select 'open", ""},
      {"select 2/30/2000 from t", -5, "42000", "select 2/30/2000 from t", "from t"},
      {"delete from t where current of c", -64, "42000", "delete from t where current of c", ""},
  };
  for (const Case& c : cases) {
    Outcome o = parse(c.text);
    EXPECT_EQ(o.raised, c.code) << c.text;
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate) << c.text;
    EXPECT_EQ(standinLastCond().text, c.condText) << c.text;
    if (c.rest) {
      EXPECT_EQ(standinLastCondObjname(), c.rest) << c.text;
    }
  }
  prsSetGrammar([](envblock* env, parsecb*) -> int64_t {
    env->error = 65;
    std::strcpy(env->errvl1, "  Datatype not supported");
    return 1;
  });
  EXPECT_EQ(parse("create table t (b boolean)").raised, -65);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().text, "  Datatype not supported");
  prsSetGrammar([](envblock* env, parsecb*) -> int64_t { return env->error = 81, 1; });
  EXPECT_EQ(parse("select 1").raised, -81);
  EXPECT_EQ(standinLastCond().sqlstate, "42100");
}

TEST_F(Parser, AFailedParseWithoutACodeIsASyntaxError) {
  prsSetGrammar([](envblock*, parsecb*) -> int64_t { return 1; });
  EXPECT_EQ(parse("select a").raised, -20);
}

TEST_F(Parser, SuccessReturnsTheKindAndResetsTheEngineFlags) {
  x_bAllNewEngine = 1;
  prsSetGrammar([](envblock* env, parsecb* pcb) -> int64_t {
    pcb->cmdtype = (env->shUseNewEngine & 1) ? 2014 : 1;
    while (yylex(env, pcb) != ';') {
    }
    int64_t* root = xbuildnode(env, pcb, 1, 2014);
    prsEmitChunk(env, pcb, reinterpret_cast<RP>(root));
    return 0;
  });
  env_.shUseNewEngine = 2;
  Outcome o = parse("select a from t; garbage ' never read");
  EXPECT_EQ(o.raised, 0);
  EXPECT_EQ(o.kind, 2014);
  EXPECT_EQ(env_.shUseNewEngine, 0);
  EXPECT_EQ(standinLastDiagKind(), 2014);
  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  ASSERT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 1);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(h->rpRoot)[0], 2014);
}

TEST_F(Parser, TheMutexIsFreeAfterEveryFailure) {
  // Fail by a code, then by a raise inside the grammar; each time another
  // request's parse must go through at once and from a clean state.
  const prsGrammarFn failures[] = {
      [](envblock* env, parsecb*) -> int64_t { return env->error = 64, 1; },
      [](envblock* env, parsecb*) -> int64_t {
        excJump(env->exceptions, excError(env, -99, "action failed"));
        return 0;
      },
  };
  for (prsGrammarFn fail : failures) {
    prsSetGrammar(fail);
    EXPECT_NE(parse("select a").raised, 0);
    prsSetGrammar([](envblock* env, parsecb* pcb) -> int64_t {
      // A clean start: first word, no context yet, no error.
      if (env->x_symbtype != -1 || env->error != 0 || pcb->cmdtype != 0) return 1;
      while (yylex(env, pcb) != ';') {
      }
      pcb->cmdtype = 2017;
      return 0;
    });
    std::atomic<int64_t> kind{0};
    std::thread other([&] {
      excStack_t stack;
      excStackInit(&stack);
      envblock env{};
      env.curusr = kUser + 1;
      env.ulThreadId = WdbGetThreadId();
      env.exceptions = &stack;
      parsecb pcb{};
      pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
      pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
      pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
      kind = parse(env, pcb, "delete from t").kind;
    });
    other.join();
    EXPECT_EQ(kind, 2017);
  }
}

class ParserTrace : public Parser {
 protected:
  std::string trace() { return trace_.take(); }
  ParserTraceFile trace_;
};

TEST_F(ParserTrace, SecretsStayOutOfTheTrace) {
  const char* texts[] = {
      "create authorization bob/s3cretpw default schema s",
      "alter authorization bob set PassWord s3cretpw",
      "create connection c for s to database d with authorization u / \"s3cretpw\"",
      "alter session set srv u/s3cretpw",
      "create authorization bob/s3cretpw default schema s junk",  // refused
  };
  for (const char* t : texts) parse(t);  // the refused one traces the rest of its text too
  std::string tr = trace();
  EXPECT_EQ(tr.find("s3cretpw"), std::string::npos) << tr;
  EXPECT_NE(tr.find("create authorization bob/*** default schema s"), std::string::npos) << tr;
  EXPECT_NE(tr.find("errpos="), std::string::npos) << tr;
}

TEST(MaskSecrets, Texts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b", "a/***"},
      {"set password 'x''y' z", "set password *** z"},
      {"/* u/pw */ -- password p\nx", "/* u/pw */ -- password p\nx"},
      {"select a / 2 from t", "select a / *** from t"},
      {"u/\"open", "u/***"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(prsMaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
