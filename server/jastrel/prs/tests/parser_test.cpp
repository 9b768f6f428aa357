/*
 * Drives xparser with short statements and checks what comes back: the statement kind or the
 * raised code, the condition recorded for it, the emitted chunk and the trace. Where one exact
 * outcome is wanted, a test installs a small lambda with prsSetGrammar in place of the grammar;
 * the fixture's TearDown takes it out again. The standinLast calls describe the latest parse, so
 * they are read before the next one starts. One table of secrets feeds two tests, first the
 * masking function alone and then whole parses whose trace is searched for leftovers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/prs/tests/parse_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

// At namespace scope because the lambda that counts captures nothing and could not reach a local
// of the test.
int g_grammarCalls = 0;

TEST_F(Parser, EmptyTextNeverReachesTheGrammar) {
  g_grammarCalls = 0;
  // The comma expression counts the call and yields 0, which means success. Had the grammar run,
  // the parse would not have failed, so the error expected below comes from xparser itself.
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
  // Hides the Case of parse_fixture.h inside this test, since more than one expected value is
  // needed for each text.
  struct Case {
    const char* text;
    int64_t code;
    const char* sqlstate;
    // A fixed message for the two "22003" cases, the statement itself for the "42000" ones.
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
    // Null skips the check, while "" demands an empty object name. For the text with 2/30/2000 the
    // name is "from t", which is what follows the refused literal.
    if (c.rest) {
      EXPECT_EQ(standinLastCondObjname(), c.rest) << c.text;
    }
  }
  // The message goes through errvl1 and must arrive in the condition unchanged, with its two
  // leading blanks.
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
  // Code 81 has an SQLSTATE of its own, neither the "0A000" of 65 nor the "42000" of the texts
  // above.
  EXPECT_EQ(standinLastCond().sqlstate, "42100");
}

TEST_F(Parser, AFailedParseWithoutACodeIsASyntaxError) {
  // parse() clears env.error first, so a return of 1 leaves xparser with no code to negate and it
  // falls back to -20. Empty text, by contrast, raises 2.
  prsSetGrammar([](envblock*, parsecb*) -> int64_t { return 1; });
  EXPECT_EQ(parse("select a").raised, -20);
}

TEST_F(Parser, SuccessReturnsTheKindAndResetsTheEngineFlags) {
  x_bAllNewEngine = 1;
  prsSetGrammar([](envblock* env, parsecb* pcb) -> int64_t {
    // The test enters with shUseNewEngine at 2, whose low bit is clear. Getting 2014 and not 1
    // therefore shows that the low bit was set after the test stored its value and before the
    // grammar ran.
    pcb->cmdtype = (env->shUseNewEngine & 1) ? 2014 : 1;
    while (yylex(env, pcb) != ';') {
    }
    int64_t* root = xbuildnode(env, pcb, 1, semTAG_QUERY);
    prsEmitChunk(env, pcb, reinterpret_cast<RP>(root));
    return 0;
  });
  env_.shUseNewEngine = 2;
  Outcome o = parse("select a from t; garbage ' never read");
  EXPECT_EQ(o.raised, 0);
  EXPECT_EQ(o.kind, 2014);
  // Both bits are gone, the 2 stored by the test as well as the low bit the grammar saw.
  EXPECT_EQ(env_.shUseNewEngine, 0);
  EXPECT_EQ(standinLastDiagKind(), 2014);
  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  // Fatal on failure, because h is dereferenced on the next line and is set only by a successful
  // read.
  ASSERT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 1);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(h->rpRoot)[0], 2014);
}

TEST_F(Parser, TheMutexIsFreeAfterEveryFailure) {
  // Fail by a code, then by a raise inside the grammar; each time another
  // request's parse must go through at once and from a clean state.
  const prsGrammarFn failures[] = {
      [](envblock* env, parsecb*) -> int64_t { return env->error = 64, 1; },
      [](envblock* env, parsecb*) -> int64_t {
        // Leaves the grammar by a raise, so the return below only gives the lambda its result
        // type.
        excJump(env->exceptions, excError(env, -99, "action failed"));
        return 0;
      },
  };
  for (prsGrammarFn fail : failures) {
    prsSetGrammar(fail);
    EXPECT_NE(parse("select a").raised, 0);
    // Returning 1 on leftover state makes the second parse fail. Its kind then stays 0 and the
    // comparison with 2017 after the join reports it.
    prsSetGrammar([](envblock* env, parsecb* pcb) -> int64_t {
      // A clean start: first word, no context yet, no error.
      if (env->x_symbtype != -1 || env->error != 0 || pcb->cmdtype != 0) return 1;
      while (yylex(env, pcb) != ';') {
      }
      pcb->cmdtype = 2017;
      return 0;
    });
    std::atomic<int64_t> kind{0};
    // The second parse runs on a thread of its own, because a lock that lets its owner in again
    // would hide a missing release. It brings its own exception stack, user, memory and chunk
    // source; only buf_ of the fixture is shared, so this thread must not parse until the join.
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
    // A mutex still held would show here as a test that does not finish.
    other.join();
    EXPECT_EQ(kind, 2017);
  }
}

class ParserTrace : public Parser {
 protected:
  std::string trace() { return trace_.take(); }
  // As a member it is built before SetUp and destroyed after TearDown, so it spans all parses of a
  // test.
  ParserTraceFile trace_;
};

// The forms of the masking rule the client library applies too: the masked
// text, and the secrets no trace line may show.
struct SecretCase {
  // A std::string, not a literal, since one entry is put together at run time with forty more
  // letters.
  std::string in;
  const char* out;
  // A secret with a doubled quote is listed twice, as written and as the part after the quotes,
  // because a token's value may hold the pair as one quote and would then not match the written
  // form. An empty list means that only the masked text is compared.
  std::vector<std::string> secrets;
};

const std::vector<SecretCase>& secretCases() {
  static const std::vector<SecretCase> cases = {
      // the token after PASSWORD, whatever its kind
      {"alter authorization u1 password Pw0rdF", "alter authorization u1 password ******", {"Pw0rdF"}},
      {"alter authorization u1 set password 73914825", "alter authorization u1 set password ******", {"73914825"}},
      {"alter authorization u1 set password Pw0rdB", "alter authorization u1 set password ******", {"Pw0rdB"}},
      {"ALTER AUTHORIZATION U1 SET PASSWORD PW0RDC", "ALTER AUTHORIZATION U1 SET PASSWORD ******", {"PW0RDC"}},
      {"Alter Authorization u1\n  Set\tPassWord\r\n   Pw0rdD  ", "Alter Authorization u1\n  Set\tPassWord\r\n   ******  ",
       {"Pw0rdD"}},
      {"alter authorization u1 set password \"Pw\"\"0rdE\"", "alter authorization u1 set password ******", {"Pw\"\"0rdE", "0rdE"}},
      {"alter authorization u1 set password 'Pw''0rdI'", "alter authorization u1 set password ******", {"Pw''0rdI", "0rdI"}},
      {"alter authorization u1 set password Pw0/rd'J", "alter authorization u1 set password ******", {"Pw0/rd'J", "rd'J"}},
      {"alter authorization u1 set password /* c */ Pw0rdK", "alter authorization u1 set password /* c */ ******",
       {"Pw0rdK"}},
      {"alter authorization u1 set password = 'Pw0rdL'", "alter authorization u1 set password = ******", {"Pw0rdL"}},
      {"alter authorization u1 set password Pw0rdN" + std::string(40, 'N'),
       "alter authorization u1 set password ******", {"Pw0rdN", "NNNN"}},
      {"select password Pw0rdO, passwords, mypassword x from t", "select password ******, passwords, mypassword x from t",
       {"Pw0rdO"}},
      {"set password 'x''y' z", "set password ****** z", {}},
      {"password;", "password;", {}},
      {"f(password)", "f(password)", {}},
      // the token after the slash of user / password
      {"alter session set u1/Pw0rdG", "alter session set u1/******", {"Pw0rdG"}},
      {"alter session set srv u1/Pw0rdG", "alter session set srv u1/******", {"Pw0rdG"}},
      {"create authorization u1/9Pw0rdH", "create authorization u1/******", {"9Pw0rdH", "w0rdH"}},
      {"create authorization u1/Pw0rdH9 default schema s", "create authorization u1/****** default schema s", {"Pw0rdH9"}},
      {"CREATE AUTHORIZATION bob /UnqSecr3tA", "CREATE AUTHORIZATION bob /******", {"UnqSecr3tA"}},
      {"create authorization carl / 'QuoSecr3tC'", "create authorization carl / ******", {"QuoSecr3tC"}},
      {"cReAtE\n authorization\n\"Bob/x\"\n/\n\"Pw\"\"0/rdP\"", "cReAtE\n authorization\n\"Bob/x\"\n/\n******",
       {"0/rdP"}},
      {"create authorization u1/Pw0/rd;S", "create authorization u1/******;S", {"Pw0/rd"}},
      {"create connection c for s to database d with authorization u / \"Pw0rdQ\"",
       "create connection c for s to database d with authorization u / ******", {"Pw0rdQ"}},
      {"create full connection c for s to database d with authorization u/Pw0rdR",
       "create full connection c for s to database d with authorization u/******", {"Pw0rdR"}},
      {"alter authorization u1/Pw0rdU", "alter authorization u1/******", {"Pw0rdU"}},
      // two secrets; the slash rule ends with its statement
      {"create authorization u1/Pw0rdT1; alter authorization u2 set password Pw0rdT2; select a/b from t",
       "create authorization u1/******; alter authorization u2 set password ******; select a/b from t",
       {"Pw0rdT1", "Pw0rdT2"}},
      {"select a/b, c / 2 from t", "select a/b, c / 2 from t", {}},
      {"alter session set srv = 'x/y'", "alter session set srv = 'x/y'", {}},
      {"drop connection c", "drop connection c", {}},
      {"select create, authorization/x, alter session set/Pw0rdV from t; select a/b",
       "select create, authorization/x, alter session set/****** from t; select a/b", {"Pw0rdV"}},
      {"/* u/pw */ -- password p\nx", "/* u/pw */ -- password p\nx", {}},
      {"create authorization u/\"open", "create authorization u/******", {}},
      {"create authorization u/", "create authorization u/", {}},
      {"", "", {}},
  };
  return cases;
}

TEST(MaskSecrets, Texts) {
  for (const SecretCase& c : secretCases()) EXPECT_EQ(prsMaskSecrets(c.in.c_str()), c.out) << c.in;
  // from a position on: a secret cut by the position is masked whole
  const char* t = "alter session set u1/Pw0rdG more";
  // Counting from 0, the slash is at 20, the secret at 21 to 26 and the blank at 27. Starting at
  // 22 still gives the full mask, although the words that make this a secret lie before the
  // position; the function therefore needs the whole text and not a pointer into it.
  EXPECT_EQ(prsMaskSecrets(t, 22), "****** more");
  EXPECT_EQ(prsMaskSecrets(t, 27), " more");
  EXPECT_EQ(prsMaskSecrets(t, 21), "****** more");
  EXPECT_EQ(prsMaskSecrets(t, 0), "alter session set u1/****** more");
  // The text has 32 characters, and a position past its end gives an empty result.
  EXPECT_EQ(prsMaskSecrets(t, 1000), "");
}

// What a trace shows of the secrets, with the numbers of the token and error
// lines (values, positions) left out so that a number secret is not found in
// them by chance.
std::string withoutNumbers(const std::string& trace) {
  std::string out;
  for (size_t i = 0; i < trace.size(); ++i) {
    out.push_back(trace[i]);
    // Keeps the equals sign and drops the minus signs and digits directly after it, so "errpos=12
    // x" becomes "errpos= x". The cast is needed because isdigit is undefined for negative char
    // values.
    if (trace[i] == '=')
      while (i + 1 < trace.size() && (trace[i + 1] == '-' || std::isdigit(static_cast<unsigned char>(trace[i + 1])))) ++i;
  }
  return out;
}

// No piece of four characters or more of a secret shows in the trace.
void expectNoSecret(const std::string& trace, const SecretCase& c, const std::string& text) {
  std::string tr = withoutNumbers(trace);
  for (const std::string& s : c.secrets) {
    // Shorter pieces could turn up in a trace by chance. A six-character secret gives three pieces
    // of four, two of five and one of six; one below four characters gives none.
    for (size_t len = 4; len <= s.size(); ++len) {
      for (size_t at = 0; at + len <= s.size(); ++at) {
        // A fatal check leaves only this helper, so the calling loop goes on with its next
        // variant.
        ASSERT_EQ(tr.find(s.substr(at, len)), std::string::npos) << text << "\n" << trace;
      }
    }
  }
}

// Every form, as written (accepted or refused) and refused at several places,
// in the statement, token, error-position and compile-file lines.
TEST_F(ParserTrace, SecretsStayOutOfTheTrace) {
  int accepted = 0, refused = 0;
  for (const SecretCase& c : secretCases()) {
    std::string text = c.in;
    // Each suffix or prefix moves the point of failure: behind the secret, before it, or into a
    // string that is never closed.
    std::vector<std::string> variants = {text, text + " junk", text + ")", "junk " + text, text + " 'open"};
    for (const std::string& v : variants) {
      for (int compileFile : {0, 1}) {
        env_.shCompileFile = compileFile;
        Outcome o = parse(v);
        (o.raised ? refused : accepted)++;
        std::string tr = trace();
        // Shows that tokens were traced, since a missing secret proves nothing in an empty trace.
        // Empty text is exempt because it is refused before the first token.
        if (!v.empty()) {
          EXPECT_NE(tr.find("token="), std::string::npos) << v;
        }
        expectNoSecret(tr, c, v);
      }
    }
  }
  env_.shCompileFile = 0;
  // The 35 cases in five variants and two compile-file settings make 350 parses. The two bounds
  // make sure that accepted and refused statements are both well represented.
  EXPECT_GT(accepted, 10);
  EXPECT_GT(refused, 100);
  // what the trace shows in place of the secrets
  parse("create authorization bob/Pw0rdZ default schema s");
  std::string tr = trace();
  EXPECT_NE(tr.find("create authorization bob/****** default schema s"), std::string::npos) << tr;
  // The token line carries the secret's value separately from the statement text, so it has to be
  // masked as well.
  EXPECT_NE(tr.find("x_symstr='******'"), std::string::npos) << tr;
  // The error comes just after the secret, which puts an error-position line next to masked text.
  parse("alter authorization u1 password Pw0rdF junk");
  tr = trace();
  EXPECT_NE(tr.find("errpos="), std::string::npos) << tr;
  EXPECT_NE(tr.find("******"), std::string::npos) << tr;
}

}  // namespace
