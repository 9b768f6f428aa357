// A request with a diagnostics area and a chunk source around xparser: one
// call gives the kind, or the raised code and message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/prs/tests/lex_fixture.h"
#include "server/jastrel/util/standin.h"

struct Outcome {
  int64_t kind = 0;     // statement kind on success
  int64_t raised = 0;   // code of the raised error, 0 when none
  std::string message;  // its message
};

class Parser : public LexTest {
 protected:
  void SetUp() override {
    LexTest::SetUp();
    user_.pstDiag = &diag_;
    pcb_.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
  }
  void TearDown() override {
    prsSetGrammar(nullptr);
    x_bAllNewEngine = 0;
    LexTest::TearDown();
  }
  Outcome parse(envblock& env, parsecb& pcb, const std::string& text) {
    buf_ = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf_.get(), text.c_str(), text.size() + 1);
    env.error = 0;
    env.errvl1[0] = 0;
    Outcome o;
    excStatus_t st;
    excTry(
        env.exceptions, st, [&] { o.kind = xparser(&env, buf_.get(), &pcb); },
        [&](excStatus_t& x) {
          o.raised = reinterpret_cast<struct excERROR*>(x.peType)->error;
          o.message = x.peType->acMessage;
          x.peType = nullptr;
        },
        excNoFinally);
    return o;
  }
  Outcome parse(const std::string& text) { return parse(env_, pcb_, text); }
  diagHeader diag_{};
};

// Each parse starts from an empty parse memory and chunk source, so the
// chunks read back are the statement's own.
class Grammar : public Parser {
 protected:
  Outcome run(const std::string& text) {
    mobReset(&env_, pcb_.Mob, 0);
    mobReset(&env_, pcb_.Headings, 0);
    memDestroyChunkSource(&env_, pcb_.Chunkmgr);
    pcb_.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    return parse(text);
  }
  std::vector<const int64_t*> roots() {
    std::vector<const int64_t*> out;
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    void* b;
    prsChunkHdr* h;
    while (prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h)) out.push_back(reinterpret_cast<const int64_t*>(h->rpRoot));
    return out;
  }
  // The expression of the single select item of a one-block query.
  const int64_t* item(const std::string& text) {
    Outcome o = run(text);
    EXPECT_EQ(o.raised, 0) << text;
    if (o.raised) return nullptr;
    auto r = roots();
    const auto* list = reinterpret_cast<const int64_t*>(r.back()[2]);  // select_item
    const auto* setname = reinterpret_cast<const int64_t*>(list[1]);
    return reinterpret_cast<const int64_t*>(setname[2]);
  }
};

struct Case {
  const char* text;
  int64_t result;  // statement kind, or the negated abort code
};
