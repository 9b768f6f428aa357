// A request with a diagnostics area and a chunk source around xparser: one
// call gives the kind, or the raised code and message.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/prs/tests/lex_fixture.h"
#include "server/jastrel/util/testing/standin.h"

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

struct Case {
  const char* text;
  int64_t result;  // statement kind, or the negated abort code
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
  // Mutations of known statements for the given seconds: none may crash, hang
  // or trip a sanitizer, and each statement parses the same afterwards.
  // CORVANE_SEED reproduces a run.
  void fuzz(std::span<const Case> known, int seconds);
  // The expression of the single select item of a one-block query.
  const int64_t* item(const std::string& text) {
    Outcome o = run(text);
    EXPECT_EQ(o.raised, 0) << text;
    if (o.raised) return nullptr;
    auto r = roots();
    const auto* list = reinterpret_cast<const int64_t*>(r.back()[2]);  // select_item
    const auto* setname = reinterpret_cast<const int64_t*>(list[1]);
    return reinterpret_cast<const int64_t*>(setname[3]);
  }
};

inline void Grammar::fuzz(std::span<const Case> known, int seconds) {
  const char* seedText = std::getenv("CORVANE_SEED");
  uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10)
                           : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  const char* keywords[] = {"select", "from", "where", "(", ")", "union", "order", "by", "fetch", "first",
                            "into", "values", "over", "case", "end", "/*!", "*/", "::", ";", ",", "'", "\"",
                            "begin", "declare", "cursor", "handler", "if", "then", "loop", "~", "l:", "create"};
  std::vector<std::vector<std::string>> statements;
  for (const Case& c : known) {
    std::vector<std::string> words;
    std::string w;
    for (const char* p = c.text;; ++p) {
      if (*p == ' ' || !*p) {
        if (!w.empty()) words.push_back(w);
        w.clear();
        if (!*p) break;
      } else {
        w += *p;
      }
    }
    statements.push_back(words);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> w = statements[pick(statements.size())];
    auto where = [&] { return w.begin() + static_cast<long>(pick(w.size())); };
    std::string text;
    if (!w.empty()) {
      switch (pick(8)) {
        case 0: w.erase(where()); break;
        case 1: w.insert(where(), w[pick(w.size())]); break;
        case 2: std::swap(w[pick(w.size())], w[pick(w.size())]); break;
        case 3: w.insert(where(), keywords[pick(std::size(keywords))]); break;
        case 4: w.resize(pick(w.size())); break;
        case 5: w.insert(where(), std::string(300 + pick(400), '(')); break;
        case 6: w.insert(where(), std::string(200 + pick(400), 'n')); break;
        default: break;
      }
    }
    for (const std::string& s : w) text += s + " ";
    if (pick(3) == 0 && !text.empty()) {
      size_t at = pick(text.size());
      text[at] = static_cast<char>(pick(4) == 0 ? 0 : 0x80 + pick(0x80));
    }
    run(text);  // the exactly sized copy is made by parse()
    ++runs;
  }
  EXPECT_GT(runs, 0);
  for (const Case& c : known) EXPECT_EQ(run(c.text).kind, c.result) << c.text;
}
