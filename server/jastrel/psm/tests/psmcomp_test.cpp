// The routine compiler over chunk streams built by hand and over the
// analysed routines of the analysis's golden file: byte-exact blobs, the
// statement layouts, and every blob through the executor's checker.
#include "server/jastrel/psm/psmcomp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/opt/testing/optdeps.h"
#include "server/jastrel/psm/testing/psmcompfakes.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using Words = std::vector<int64_t>;

std::vector<int64_t> wordsOf(const std::string& blob) {
  std::vector<int64_t> v(blob.size() / 8);
  for (size_t i = 0; i < v.size(); i++) v[i] = rtnGetWord(blob.data() + 8 * i);
  return v;
}

// One routine of the golden file: its text, chunks and "vst" words.
struct Analysed {
  std::string text;
  std::vector<Words> chunks;
  Words vst;
};

std::vector<Analysed> goldenRoutines() {
  std::ifstream f(std::string(SEM_GOLDEN_DIR) + "/routine_statements.txt");
  std::vector<Analysed> out;
  std::string line;
  Words* into = nullptr;
  while (std::getline(f, line)) {
    if (line.rfind("routine: ", 0) == 0) {
      out.push_back({line.substr(9), {}, {}});
      into = nullptr;
    } else if (line.rfind("chunk ", 0) == 0) {
      out.back().chunks.emplace_back();
      into = &out.back().chunks.back();
    } else if (line == "vst:") {
      into = &out.back().vst;
    } else if (into) {
      std::istringstream in(line);
      int64_t w = 0;
      while (in >> w) into->push_back(w);
    }
  }
  return out;
}

class Compiler : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
    optStoredExecutables().clear();
    psmFakePlans(500);
  }
  void TearDown() override {
    xTraceLevel = 0;
    psmSetQepBuilder(nullptr);
    x_startup.tmppath[0] = '\0';
    RequestTest::TearDown();
  }
  struct Result {
    int64_t id = 0;
    int32_t raised = 0;  // the exception's kind, 0 for none
    int64_t error = 0;
    std::string message;
  };
  Result compile(const std::vector<Words>& chunks, const Words* vst) {
    if (vst)
      psmFakeVst(&env_, *vst);
    else
      unlink((tmp_.path() + "/chunks." + std::to_string(geteuid()) + "." + std::to_string(env_.ulThreadId) +
              "/inmemory.vst").c_str());
    Result r;
    CHUNK src = psmFakeChunks(&env_, chunks);
    excStatus_t st{};
    excTry(
        env_.exceptions, st, [&] { r.id = psmCodeGenerator(&env_, src); },
        [&](excStatus_t& s) {
          r.raised = s.peType->eType;
          r.message = s.peType->acMessage;
          if (s.peType->eType == excERROR) r.error = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    return r;
  }
  // The checker's verdict on the last stored blob: empty when it passes.
  std::string check() {
    EXPECT_FALSE(optStoredExecutables().empty());
    if (optStoredExecutables().empty()) return "none stored";
    const OptStoredExecutable& s = optStoredExecutables().back();
    std::string failure;
    excStatus_t st{};
    excTry(
        env_.exceptions, st,
        [&] { rtnCheckBlob(&env_, s.blob.data(), static_cast<int64_t>(s.blob.size()), s.lId); },
        [&](excStatus_t& e) {
          failure = e.peType->acMessage;
          e.peType = nullptr;
        },
        excNoFinally);
    return failure;
  }
  Words code() {
    const Words all = wordsOf(optStoredExecutables().back().blob);
    const int64_t n = all[2];
    size_t p = 3;
    for (int64_t i = 0; i < n; i++) p += (all[p + 1] == 742 ? 5 : 6);
    Words c;
    while (p < all.size() && all[p] != sSegEnd) c.push_back(all[p++]);
    return c;
  }
  TempDir tmp_;
};

const Words kNoTables = {0, 0};

TEST_F(Compiler, EmptyProcedureIsTheSeventyTwoByteBlob) {
  const Result r = compile({{0}, {2091, 7001, 0, 0, 0, 0}}, &kNoTables);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(r.id, 7001);
  ASSERT_EQ(optStoredExecutables().size(), 1u);
  const OptStoredExecutable& s = optStoredExecutables()[0];
  EXPECT_EQ(s.lId, 7001);
  EXPECT_FALSE(s.bIsQep);
  EXPECT_EQ(s.lPrevious, 0);
  EXPECT_EQ(wordsOf(s.blob), (Words{72, 7001, 0, 1, 0, 6, sSegEnd, sSegEnd, sSegEnd}));
  EXPECT_EQ(check(), "");
}

// The listing and the chunk trace under bit 0x80000, with the members'
// trace lines.
TEST_F(Compiler, EmptyProcedureListing) {
  xTraceLevel = PSM_TRACE_MEMBERS | 0x20;
  testing::internal::CaptureStdout();
  const Result r = compile({{0}, {2091, 7001, 0, 0, 0, 0}}, &kNoTables);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(out,
            "Routine Code Offset [24]: alloc <size>: 16\n"
            "\nChunk Type: PROCEDURE/FUNCTION declaration\n"
            "Routine Id: 7001\n"
            "Routine Code Offset [40]: return <size>: 8\n"
            "[]- code segment offsets; ||- handler segment offsets;\n"
            "{}- data segment offsets; ()- thread memory offsets\n"
            "Routine ID: 7001\nSize of routine: 72\n"
            "**** Exception Section ****\nNumber of Exceptions with handlers: 0\n"
            "****************************\n"
            "Start Code Segment\n"
            "[  24]: alloc\t0\n"
            "[  40]: return \n"
            "Start Handler Segment\n"
            "Start Data Segment\n"
            "End of routine\n");
}

TEST_F(Compiler, InputFailures) {
  // No "vst" file: -213 with the path, nothing stored.
  Result r = compile({{0}, {2091, 7001, 0, 0, 0, 0}}, nullptr);
  EXPECT_EQ(r.raised, excERROR);
  EXPECT_EQ(r.error, -213);
  EXPECT_EQ(env_.error, -213);
  EXPECT_NE(std::string(env_.errvl1).find("inmemory.vst"), std::string::npos) << env_.errvl1;
  // A short file: the same.
  const Words shortVst = {3, integerT, 0, 0};
  r = compile({{0}, {2091, 7001, 0, 0, 0, 0}}, &shortVst);
  EXPECT_EQ(r.error, -213);
  EXPECT_TRUE(optStoredExecutables().empty());
  // An unknown chunk: the data exception.
  r = compile({{0}, {2091, 7001, 0, 0, 0, 0}, {4242}}, &kNoTables);
  EXPECT_EQ(r.raised, excDATA);
  EXPECT_EQ(r.message, "psmGenerateCodeForChunk: Unknown semantic chunk type.");
  // The first chunk is the label count of 8 bytes.
  r = compile({{0, 0}}, &kNoTables);
  EXPECT_EQ(r.raised, excERROR);
  EXPECT_TRUE(optStoredExecutables().empty());
}

// Statements in their layouts, from chunks built by hand over two
// INTEGER variables (slots 0 and 16).
TEST_F(Compiler, DeclarationsAndTransactions) {
  const Words vst = {2, integerT, 0, 0, integerT, 0, 1, 0};
  // A PSM_EXPR of the integer constant 5 (88 bytes).
  const Words five = {2105, integerT, 48, 0, 48, 40, 1043, integerT, 0, 5, 0};
  auto with = [](Words head, const Words& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // DECLARE a, b INTEGER DEFAULT 5: one eval into a, one copy of 16 bytes.
  Words decl = with({2104, 24 + 88, 24}, five);
  decl = with(decl, {0, 16, 1, 0});
  Result r = compile({{0}, {2091, 7001}, decl, {1072}, {1073}}, &vst);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  Words c = code();
  ASSERT_EQ(c.size(), 2u + 4 + 4 + 1 + 1 + 1);
  EXPECT_EQ(c[0], rtnOP_ALLOC);
  EXPECT_EQ(c[1], 32);
  EXPECT_EQ(Words(c.begin() + 2, c.begin() + 6), (Words{rtnOP_EVAL, c[3], 0, rtnDEFAULT}));
  EXPECT_EQ(Words(c.begin() + 6, c.begin() + 10), (Words{rtnOP_COPY, 16, 0, 16}));
  EXPECT_EQ(Words(c.begin() + 10, c.end()), (Words{rtnOP_COMMIT, rtnOP_ROLLBACK, rtnOP_RETURN}));
}

// An instruction of the code segment: its blob offset, code and operands.
struct Instr {
  int64_t at;
  int64_t code;
  Words ops;
};

std::vector<Instr> decode(const Words& code, int64_t start) {
  std::vector<Instr> out;
  size_t p = 0;
  while (p < code.size()) {
    const rtnInstrInfo* info = rtnInstr(code[p]);
    if (!info) break;
    out.push_back({start + static_cast<int64_t>(8 * p), info->Code,
                   Words(code.begin() + static_cast<long>(p) + 1, code.begin() + static_cast<long>(p) + info->Words)});
    p += static_cast<size_t>(info->Words);
  }
  return out;
}

// IF with and without ELSE, over the analysed condition ":i > 3" and the
// statement "SET j = :i * 2" of the golden file's first routine.
TEST_F(Compiler, IfTestsAndJumps) {
  const Analysed first = goldenRoutines().at(0);
  const Words& cond = first.chunks.at(6);
  const Words& set = first.chunks.at(11);
  ASSERT_EQ(cond[0], 2094);
  ASSERT_EQ(set[0], 2103);
  Result r = compile({{0}, {2091, 7001}, cond, set, {2102}}, &first.vst);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  std::vector<Instr> in = decode(code(), 24);
  ASSERT_EQ(in.size(), 5u);
  EXPECT_EQ(in[1].code, rtnOP_EVAL);
  EXPECT_EQ(in[1].ops[2], rtnIF);
  EXPECT_EQ(in[2].code, rtnOP_TEST);
  EXPECT_EQ(in[2].ops[0], in[4].at);  // past the THEN statements
  EXPECT_EQ(in[2].ops[1], in[1].ops[1]);
  EXPECT_EQ(in[3].ops[2], rtnSET);
  EXPECT_EQ(in[4].code, rtnOP_RETURN);

  r = compile({{0}, {2091, 7001}, cond, set, {2096}, set, {2102}}, &first.vst);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  in = decode(code(), 24);
  ASSERT_EQ(in.size(), 7u);
  EXPECT_EQ(in[2].code, rtnOP_TEST);
  EXPECT_EQ(in[2].ops[0], in[5].at);  // the ELSE part
  EXPECT_EQ(in[4].code, rtnOP_JUMP);
  EXPECT_EQ(in[4].ops[0], in[6].at);  // the end
  EXPECT_EQ(in[5].code, rtnOP_EVAL);
}

int64_t sqlstateWord(const char* st) {
  char b[8] = {};
  memcpy(b, st, 5);
  return rtnGetWord(b);
}

// Handlers: activation in the code segment, bodies in the handler segment
// ending with return, a hidden outer handler re-activated at its block's
// END, and a declaration inside a handler body (bit 0x1) activated where it
// stands with a jump over its body.
TEST_F(Compiler, HandlersAndTheirSegment) {
  // Entries: stype, sindex, slot, scope label, SQLSTATE, flags.
  const Words vst = {0,
                     4,
                     742, -1, 0, 0, sqlstateWord("22012"), rtnEXC_EXACT,
                     743, 0, 1, 1, sqlstateWord("22012"), rtnEXC_EXACT,
                     742, -1, 2, 0, sqlstateWord("23000"), rtnEXC_CLASS,
                     745, -1, 3, 2, sqlstateWord("42000"), rtnEXC_EXACT};
  auto decl = [](int64_t id) { return Words{2130, 16, id, 0}; };
  const Result r = compile({{3}, {2091, 7001}, {2100, 0},
                            decl(0), {1072},
                            {2100, 1}, decl(1), {1073}, {2101, 1},
                            decl(2), {2100, 2}, decl(3), {1072}, {2101, 2},
                            {2101, 0}},
                           &vst);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  const Words all = wordsOf(optStoredExecutables().back().blob);
  const int64_t codeStart = 24 + 40 + 48 + 40 + 48;
  const std::vector<Instr> c = decode(code(), codeStart);
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const Instr& i : c) got.push_back({i.code, i.ops.empty() ? -1 : i.ops[0]});
  const std::vector<std::pair<int64_t, int64_t>> want = {
      {rtnOP_ALLOC, 0},      {rtnOP_ACTIVATE, 0},   {rtnOP_DEACTIVATE, 0}, {rtnOP_ACTIVATE, 1},
      {rtnOP_DEACTIVATE, 1}, {rtnOP_ACTIVATE, 0},   {rtnOP_ACTIVATE, 2},   {rtnOP_DEACTIVATE, 0},
      {rtnOP_DEACTIVATE, 2}, {rtnOP_RETURN, -1}};
  EXPECT_EQ(got, want);
  const int64_t codeEnd = c.back().at + 8;
  Words h;
  for (size_t p = static_cast<size_t>(codeEnd / 8) + 1; all[p] != sSegEnd; p++) h.push_back(all[p]);
  const int64_t hs = codeEnd + 8;
  const std::vector<Instr> hi = decode(h, hs);
  got.clear();
  for (const Instr& i : hi) got.push_back({i.code, i.ops.empty() ? -1 : i.ops[0]});
  // commit, return (entry 0); rollback, return (entry 1); entry 2: activate
  // 3, jump over its body (commit, return), deactivate 3 at END, return.
  const std::vector<std::pair<int64_t, int64_t>> hwant = {
      {rtnOP_COMMIT, -1},   {rtnOP_RETURN, -1},    {rtnOP_ROLLBACK, -1}, {rtnOP_RETURN, -1},
      {rtnOP_ACTIVATE, 3},  {rtnOP_JUMP, hs + 80}, {rtnOP_COMMIT, -1},   {rtnOP_RETURN, -1},
      {rtnOP_DEACTIVATE, 3}, {rtnOP_RETURN, -1}};
  EXPECT_EQ(got, hwant);
  // The entries: handler offsets, the scopes' ends, the nested one's flag.
  const int64_t e0 = 24, e1 = e0 + 40, e2 = e1 + 48, e3 = e2 + 40;
  EXPECT_EQ(all[e0 / 8 + 3], hs);
  EXPECT_EQ(all[e1 / 8 + 3], hs + 16);
  EXPECT_EQ(all[e1 / 8 + 4], c[4].at);  // label 1: the deactivation at the inner END
  EXPECT_EQ(all[e2 / 8 + 3], hs + 32);  // its body starts with the nested activation
  EXPECT_EQ(all[e2 / 8 + 2], rtnEXC_CLASS);
  EXPECT_EQ(all[e3 / 8 + 2], rtnEXC_EXACT | rtnEXC_IN_HANDLER);
  EXPECT_EQ(all[e3 / 8 + 3], hs + 64);
  EXPECT_EQ(all[e3 / 8 + 4], hs + 80);  // label 2, placed in the handler segment
}

// Simple CASE (the golden file's function: CASE :c WHEN 'ab' THEN RETURN
// :n; WHEN 'xyz' THEN RETURN :n * 2; ELSE RETURN; END CASE): the operand
// once into V, per WHEN the value into W and the comparison into T, a
// failed WHEN's test to the next one, the jumps to the end.
TEST_F(Compiler, SimpleCase) {
  const Analysed f = goldenRoutines().at(2);
  ASSERT_EQ(f.chunks.at(3)[0], 2109);
  const Result r = compile(f.chunks, &f.vst);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  const std::vector<Instr> in = decode(code(), 24);
  std::vector<int64_t> codes;
  for (const Instr& i : in) codes.push_back(i.code == rtnOP_EVAL ? 100 + i.ops[2] : i.code);
  const int64_t V = 100 + rtnCASE, W = 100 + rtnWHEN, R = 100 + rtnRETURN;
  EXPECT_EQ(codes, (std::vector<int64_t>{rtnOP_ALLOC, V, W, W, rtnOP_TEST, R, rtnOP_RETURN, rtnOP_JUMP, W, W,
                                         rtnOP_TEST, R, rtnOP_RETURN, rtnOP_JUMP, rtnOP_RETURN, rtnOP_RETURN}));
  ASSERT_EQ(in.size(), 16u);
  const int64_t v = in[1].ops[1], w = in[2].ops[1], t = in[3].ops[1];
  EXPECT_EQ(in[8].ops[1], w);   // the second WHEN's value into the same W
  EXPECT_EQ(in[9].ops[1], t);
  EXPECT_EQ(in[3].ops[0], in[9].ops[0]);  // one comparison tree for both
  EXPECT_NE(v, w);
  EXPECT_EQ(in[4].ops[0], in[8].at);   // the first WHEN fails to the second
  EXPECT_EQ(in[10].ops[0], in[14].at); // the second to the ELSE part
  EXPECT_EQ(in[7].ops[0], in[15].at);  // both jumps to END CASE
  EXPECT_EQ(in[13].ops[0], in[15].at);
}

TEST_F(Compiler, LabelSectionsFollowTheUserLabels) {
  // 45 user labels; LEAVE of label 44 placed at the last END.
  const Result r = compile({{45}, {2091, 7001}, {2100, 0}, {2119, 44}, {2101, 44}}, &kNoTables);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  const Words c = code();
  EXPECT_EQ(c, (Words{rtnOP_ALLOC, 0, rtnOP_JUMP, 24 + 32, rtnOP_RETURN}));
}

// A routine of 1,000 statements (assignments and loops of the golden
// file's first routine); the time is informative only.
TEST_F(Compiler, ThousandStatements) {
  const Analysed first = goldenRoutines().at(0);
  std::vector<Words> chunks = {first.chunks.at(0), first.chunks.at(1)};
  for (int k = 0; k < 250; k++)
    for (size_t c : {14, 15, 16, 5}) chunks.push_back(first.chunks.at(c));
  const auto start = std::chrono::steady_clock::now();
  const Result r = compile(chunks, &first.vst);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(check(), "");
  RecordProperty("compile_us", static_cast<int>(us.count()));
  printf("1,000 statements compiled in %lld us\n", static_cast<long long>(us.count()));
}

// Every analysed routine of the analysis's golden file compiles to a blob
// the checker accepts, the handler of a general condition (NOT FOUND, the
// class 02) among them.
TEST_F(Compiler, AnalysedRoutinesPassTheChecker) {
  const std::vector<Analysed> routines = goldenRoutines();
  ASSERT_GE(routines.size(), 7u);
  for (const Analysed& a : routines) {
    optStoredExecutables().clear();
    const Result r = compile(a.chunks, &a.vst);
    EXPECT_EQ(r.raised, 0) << a.text << ": " << r.message;
    if (!r.raised) {
      EXPECT_EQ(check(), "") << a.text;
    }
  }
}

}  // namespace
