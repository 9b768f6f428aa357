// Query words looked up in a real dictionary (string conditions, the
// phonic narrowing, phrases) and whole queries through txt_search: the
// language's examples and error codes as one table, a fuzz run and a
// brute-force model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/tpu/erank.h"
#include "engine/tpu/esearch.h"
#include "engine/tpu/eword.h"
#include "engine/tpu/tests/equery_fuzz.h"
#include "engine/tpu/tests/txt_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/tmutex.h"

namespace {

// Looks words and phrases up directly through t_ and dict_. A test loads its documents, calls
// open() and then compares positions; tests that go through txt_search need no open(), since that
// call takes the index vxv_ itself.
class DictTest : public TxtTest {
 protected:
  void SetUp() override {
    TxtTest::SetUp();
    make(0);
    dict_ = dict();
  }
  void open() { txt_get(&t_, vxv_); }
  void TearDown() override {
    // t_ starts zeroed, so WSV is set only if the test called open(). The handle is released
    // before the base class takes the index down.
    if (t_.WSV) txt_free(&t_);
    TxtTest::TearDown();
  }
  // The positions a lookup writes into a temporary.
  template <typename F>
  Posns positions(F lookup) {
    VID res = vec_gettemp(conn_);
    lookup(res);
    // The positions are copied out before the temporary is given back.
    const Posns out = bit_list(res);
    vec_freetemp(res);
    return out;
  }
  // The word goes to the lookup as it is, without the splitter, so wildcards must already be the
  // bytes 4 for _ and 5 for %.
  Posns word(uint32_t stype, const std::string& w) {
    return positions([&](CVID res) {
      get_word_PIDs(res, &t_, &dict_, stype, reinterpret_cast<const uint8_t*>(w.data()),
                    static_cast<uint32_t>(w.size()));
    });
  }
  // Here the text is split first, so wildcards are written as plain % and _. Each position
  // returned is that of the phrase's first word.
  Posns phrase(uint32_t stype, const std::string& text) {
    return positions([&](CVID res) {
      get_wordphr_PIDs(res, &t_, &dict_, nullptr, cpw_tab[0], stype, reinterpret_cast<const uint8_t*>(text.data()),
                       text.size());
    });
  }
  // Gives the positions of all occurrences of the listed words, as the expected side of a
  // comparison. The spelling must be the one loaded ("Xavier", not "xavier"): at() throws on a
  // word it doesn't know.
  Posns of(const std::vector<std::string>& ws) {
    Posns ids;
    for (const auto& w : ws) ids.push_back(wid_of_.at(w));
    // Ids come in the order of the test's list, while cast_int2bit is given ascending lists
    // throughout these tests.
    std::sort(ids.begin(), ids.end());
    VID w = vec_gettemp(conn_);
    cast_int2bit(w, ids.data(), static_cast<UINT>(ids.size()), 0);
    const Posns out = positions([&](CVID res) { wids2pids(res, &t_, w); });
    vec_freetemp(w);
    return out;
  }
  DSTATS dict_{};
  TSTATS t_{};
};

TEST_F(DictTest, SearchAndFuzzyConditions) {
  load({"cat cats dog", "cot colour color"}, {1, 2});
  open();
  const std::string wild_r = std::string("colo") + char(4) + "r";  // colo_r in query mode
  const std::string wild_any = std::string("ca") + char(5);        // ca%
  struct Case {
    uint32_t stype;
    std::string word;
    std::vector<std::string> want;
  } cases[] = {
      {32, "cat", {"cat"}},
      {32, "CAT", {"cat"}},  // the dictionary ignores case
      {32, wild_any, {"cat", "cats"}},
      {32, wild_r, {"colour"}},
      {32, "bird", {}},
      {34, "cat", {"cat", "cats", "cot"}},  // fuzzy/1
      {34, "colour", {"colour", "color"}},
  };
  // In the table _ takes exactly one character, so colo_r finds colour but not color. Fuzzy/1
  // allows one edit: cat reaches cats by an added letter and cot by a changed one.
  for (const Case& c : cases) EXPECT_EQ(word(c.stype, c.word), of(c.want)) << c.stype << " " << c.word;
}

TEST_F(DictTest, PhonicNarrowingKeepsEveryMatch) {
  // Xavier is coded from S; Zmit meets Schmidt only through Schmidt's
  // alternate code (its primary starts with X, whose letters miss Z).
  load({"Xavier met Zmit", "Schmidt smiled"}, {1, 2});
  open();
  EXPECT_EQ(word(33, "xavier"), of({"Xavier"}));
  const Posns s = word(33, "schmidt");
  // Only membership is checked here, since other words may share a code with schmidt.
  // binary_search relies on the positions being in ascending order.
  for (uint64_t p : of({"Zmit"})) EXPECT_TRUE(std::binary_search(s.begin(), s.end(), p));
  for (uint64_t p : of({"Schmidt"})) EXPECT_TRUE(std::binary_search(s.begin(), s.end(), p));
  EXPECT_EQ(word(33, "dog"), Posns{});
}

TEST_F(DictTest, PhrasesStayInTheirDocumentAndTakeVariants) {
  // Positions: black 1 cat 2 sat 3 black 4 | cat 5 dog 6 | zed 7 don't 8
  // (n't 9) know 10 | zed 11 do 12 not 13 know 14 | MacDonald 15 farm 16.
  load({"black cat sat black", "cat dog", "zed don't know", "zed do not know", "MacDonald farm"}, {1, 2, 3, 4, 5});
  open();
  struct Case {
    uint32_t stype;
    std::string text;
    Posns want;
  } cases[] = {
      {32, "black cat", {1}},  // not black 4 + cat 5: another document
      {32, "black", {1, 4}},
      {32, "bl% cat", {1}},
      {32, "cat  sat, black", {2}},
      {32, "don't know", {8, 12}},
      {32, "zed don't know", {7, 11}},
      {32, "not know", {9, 13}},
      {32, "McDonald farm", {15}},
      {32, "black bird", {}},
      {32, "", {}},
      {33, "blak kat", {1}},
      {34, "blacc cap", {1}},  // fuzzy/1
  };
  // A contraction matches both ways. "don't know" finds 8 (don't, n't, know) and 12 (do, not,
  // know), and "not know" finds the n't at 9 as well as the not at 13. In "cat  sat, black" the
  // second space and the comma take no position, so it still matches at 2.
  for (const Case& c : cases) EXPECT_EQ(phrase(c.stype, c.text), c.want) << c.stype << " " << c.text;
}

// One search's whole outcome, with offsets[k] belonging to docs[k]. The defaulted comparison
// covers the code, the documents and the offsets at once.
struct Found {
  int32_t rc;
  Bits docs;
  std::vector<Bits> offsets;
  bool operator==(const Found&) const = default;
};
// Lets a failed EXPECT_EQ print the outcome in readable form.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  os << "rc " << f.rc << " docs";
  for (uint64_t d : f.docs) os << " " << d;
  os << " offsets";
  for (const Bits& o : f.offsets) {
    os << " {";
    for (uint64_t x : o) os << " " << x;
    os << " }";
  }
  return os;
}

std::string chain(int operands, const char* op) {
  std::string s = "\"cat\"";
  for (int k = 1; k < operands; k++) s += std::string(" ") + op + " \"cat\"";
  return s;
}

// The query language's examples and error codes through txt_search, on an
// index without stemming and (for stem) one with, over a case-insensitive
// dictionary (collation 1) with one synonym group.
TEST_F(DictTest, QueryLanguageExamplesAndErrors) {
  const std::vector<std::string> corpus = {
      "black cat",                  // 1
      "dog black ran",              // 2
      "cat dog",                    // 3
      "colour blue sky",            // 4
      "color red",                  // 5
      "colo r",                     // 6
      "running dogs",               // 7
      "years 1979 1980 1999 2000 2001",  // 8: 99 a base-100 digit collation 1 reorders
      "numbers -5 5 7 10 11",            // 9
      "car auto automobile truck",       // 10
      "dog cat dog",                // 11
      "cat red sat",                // 12
      "sat cat",                    // 13
  };
  Bits all;
  std::vector<std::optional<std::string>> texts;
  for (size_t k = 0; k < corpus.size(); k++) {
    // Document ids are the corpus index plus 1; offsets_of and the table count on that.
    all.push_back(k + 1);
    texts.push_back(corpus[k]);
  }
  // Word k of a document (-1: every word) at its offset.
  auto offsets_of = [&](uint64_t doc, const std::vector<int>& words) {
    Bits out;
    // Offsets are character positions counted from 1. In "dog black ran" the spaces are at indexes
    // 3 and 9, so the words start at 1, 5 and 11.
    uint64_t o = 1;
    int k = 0;
    // The loop runs one step past the text so that the last word, which has no space after it, is
    // closed too.
    for (size_t i = 0; i <= corpus[doc - 1].size(); i++)
      if (i == corpus[doc - 1].size() || corpus[doc - 1][i] == ' ') {
        if (words == std::vector<int>{-1} || std::count(words.begin(), words.end(), k)) out.push_back(o);
        // The word after a space at index i starts at index i + 1, which is offset i + 2. This
        // follows the push, which still needs the start of the word just ended.
        o = i + 2;
        k++;
      }
    return out;
  };
  auto search = [&](const std::string& q, const Bits& cands, bool offsets) {
    VID D = vec_gettemp(conn_);
    VID O = vec_gettemp(conn_);
    // D goes in as the candidates and comes out as the selected documents.
    cast_int2bit(D, cands.data(), static_cast<UINT>(cands.size()), 0);
    // crit only points at q's bytes, so q must stay alive through the search.
    const VAL crit{q.size(), reinterpret_cast<const uint8_t*>(q.data())};
    // Braced initializers run from left to right, so txt_search has finished before bit_list reads
    // D. With parentheses that order would not be fixed for function arguments.
    Found f{txt_search(D, offsets ? O : nullptr, &dict_, nullptr, vxv_, &crit), bit_list(D), {}};
    // O is read only after a search that succeeded and was given it.
    if (offsets && f.rc == 0) f.offsets = children(O, bit_list);
    vec_freetemp(O);
    vec_freetemp(D);
    return f;
  };
  using Hits = std::vector<std::pair<uint64_t, std::vector<int>>>;
  // A case runs only on the index whose stemming it names. Hits must be in ascending document
  // order, because they are compared with the list read from D; a case with an error code leaves
  // them empty.
  struct Case {
    uint32_t stemming;  // the index's
    std::string q;
    int32_t rc;
    Hits hits;  // per document the words matched (-1: all)
  } cases[] = {
      // A phrase finds the second word right after the first, in one
      // document, and reports the first word's offsets.
      {0, R"("black cat")", 0, {{1, {0}}}},
      {0, R"("black")", 0, {{1, {0}}, {2, {1}}}},
      {0, R"("dog black ran")", 0, {{2, {0}}}},
      {0, R"("cat dog black")", 0, {}},  // across documents 3 and 4 never
      {0, R"("bird")", 0, {}},
      // Wildcards only with search; phonic and fuzzy cut at them.
      {0, R"("colo_r")", 0, {{4, {0}}}},
      {0, R"(search "colo_r")", 0, {{4, {0}}}},
      {0, R"("colo%")", 0, {{4, {0}}, {5, {0}}, {6, {0}}}},
      {0, R"(phonic "colo_r")", 0, {{6, {0}}}},
      {0, R"(fuzzy/1 "colo_r")", 0, {{6, {0}}}},
      // Proximity, within a document.
      {0, R"("cat" near/0 "cat")", 0, {{1, {1}}, {3, {0}}, {11, {1}}, {12, {0}}, {13, {1}}}},
      {0, R"("cat" before/1 "dog")", 0, {{3, {0}}, {11, {1}}}},  // not cat in 1 before dog in 2
      {0, R"("cat" after/1 "dog")", 0, {{11, {1}}}},
      {0, R"("cat" notnear/1 "dog")", 0, {{1, {1}}, {12, {0}}, {13, {1}}}},
      {0, R"("cat" near/1 "dog")", 0, {{3, {0}}, {11, {1}}}},
      {0, R"("cat" near/2 "sat")", 0, {{12, {0}}, {13, {1}}}},
      {0, R"("cat" near/12 "sat")", 0, {{13, {1}}}},  // near/1, then the number 2, skipped
      {0, chain(50, "near/1"), 0, {{1, {1}}, {3, {0}}, {11, {1}}, {12, {0}}, {13, {1}}}},
      // not, and, or.
      {0, R"(not not "sat")", 0, {{12, {2}}, {13, {0}}}},
      {0, R"(not (not "sat"))", 0, {{12, {-1}}, {13, {-1}}}},  // a group: all its offsets
      {0, R"("black" and not "cat")", 0, {{2, {-1}}}},  // not: all its offsets
      {0, R"("cat" or "sat")", 0, {{1, {1}}, {3, {0}}, {11, {1}}, {12, {0, 2}}, {13, {0, 1}}}},
      {0, R"(("dog" or "sat") and "cat")", 0, {{3, {0, 1}}, {11, {0, 1, 2}}, {12, {0, 2}}, {13, {0, 1}}}},
      {0, R"("red" or "blue" and "sky")", 0, {{4, {1, 2}}, {5, {1}}, {12, {1}}}},
      // between: either order, number forms compared as bytes.
      {0, "between 10 and 5", 0, {{9, {2, 3, 4}}}},
      {0, "between 10 and -5", 0, {{9, {1, 2, 3, 4}}}},
      {0, "between 2000 and 1980", 0, {{8, {2, 3, 4}}}},
      {0, "between 1980 and 2000", 0, {{8, {2, 3, 4}}}},
      {0, "between 1981 and 1999.5", 0, {{8, {3}}}},
      {0, "between 3000 and 4000", 0, {}},
      // concept: a head gives its group, a member itself and its head, a
      // word without a set itself, a word not in the dictionary nothing.
      {0, R"(concept "CAR")", 0, {{10, {0, 1, 2}}}},
      {0, R"(concept "auto")", 0, {{10, {0, 1}}}},
      {0, R"(concept "truck")", 0, {{10, {3}}}},
      {0, R"(concept "boat")", 0, {}},
      // stem: only with stemming.
      {0, R"(stem "runs")", -4, {}},
      {0, R"("dog" or stem "runs")", -4, {}},
      {1, R"(stem "runs")", 0, {{7, {0}}}},
      {1, R"(stem "dog's")", 0, {{2, {0}}, {3, {1}}, {7, {1}}, {11, {0, 2}}}},
      // -1: an unknown character or keyword, a missing or bad distance, a
      // forbidden succession, fuzzy/0.
      {0, R"("cat" @)", -1, {}},
      {0, R"("cat" andy "dog")", -1, {}},
      {0, R"("cat" near "dog")", -1, {}},
      {0, R"("cat" near/x "dog")", -1, {}},
      {0, R"("cat" "dog")", -1, {}},
      {0, R"(and "cat")", -1, {}},
      {0, R"("cat" near/2 not "dog")", -1, {}},
      {0, R"(fuzzy/0 "cat")", -1, {}},
      // -2: parentheses, an open quote, a malformed number, a missing or
      // left-over operand, a proximity over a document result.
      {0, R"(("cat")", -2, {}},
      {0, R"("cat"))", -2, {}},
      {0, R"("cat)", -2, {}},
      {0, "between -x and 2", -2, {}},
      {0, R"("cat" and)", -2, {}},
      {0, R"("cat" not "dog")", -2, {}},
      {0, R"("cat" near/2 ("dog" and "sat"))", -2, {}},
      // -3: more than 49 stack entries (a proximity takes none), or more
      // than 49 proximity operators.
      {0, "not " + chain(25, "and"), -3, {}},
      {0, chain(51, "near/1"), -3, {}},
      {0, std::string(49, '(') + "\"cat\"" + std::string(49, ')'), -3, {}},
  };
  DSTATS d = dict_;
  // Each pass makes a new index and loads the same corpus into it, so vxv_ refers to the index of
  // the current pass.
  for (uint32_t stemming : {0u, 1u}) {
    make(stemming);
    load(texts, all);
    // The group is needed only in the first pass, where the concept cases run. It has to come
    // after load, which makes the words' ids known.
    if (!stemming) {
      VID g = vec_gettemp(conn_);
      map_create(g, 0, 8);
      uint64_t k = 0;
      // The keys 1, 2, 3 give the order in the group. The first word, car, is its head: concept
      // "CAR" finds all three, while concept "auto" finds auto and car only.
      for (const char* w : {"car", "auto", "automobile"}) map_put(g, ++k, wid_of_.at(w));
      txt_syn_insert(&d, g);
      vec_freetemp(g);
    }
    for (const Case& c : cases) {
      if (c.stemming != stemming) continue;
      // After an error D must still hold all the candidates, so the expected documents start as
      // all and are rebuilt from the hits only when the code is 0.
      Found want{c.rc, all, {}};
      if (c.rc == 0) {
        want.docs.clear();
        for (const auto& [doc, words] : c.hits) {
          want.docs.push_back(doc);
          want.offsets.push_back(offsets_of(doc, words));
        }
      }
      EXPECT_EQ(search(c.q, all, true), want) << c.q;
      want.offsets.clear();
      // The same query without an offsets vector must give the same code and documents.
      EXPECT_EQ(search(c.q, all, false), want) << c.q;
    }
  }
  // Only candidates are selected; none searches nothing, not even a
  // malformed query.
  EXPECT_EQ(search(R"("dog")", {1, 2, 3}, false), (Found{0, {2, 3}, {}}));
  // Document 1 has no dog, and a "not" reports all of its words' offsets. Documents without a dog
  // outside the candidates, such as 4, stay out.
  EXPECT_EQ(search(R"(not "dog")", {1, 2, 3}, true), (Found{0, {1}, {offsets_of(1, {-1})}}));
  EXPECT_EQ(search(R"(")", {}, false), (Found{0, {}, {}}));
}

// Queries at the bounds of nesting and proximity evaluate on an engine
// thread (its 512 KiB stack is where a server runs them) as their shallow
// equivalents do; past the bounds, at any length, they answer -3.
struct DeepRun {
  // Holds the work as a std::function, so that a lambda with captures can run behind the plain
  // function pointer a thread starts with.
  std::function<void()> body;
};
// The argument is borrowed, not owned: the DeepRun lives on the test's stack and must last until
// the thread is joined.
void* deep_run(void* a) {
  DeepRun* r = static_cast<DeepRun*>(a);
  r->body();
  return nullptr;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; k++) out += s;
  return out;
}

TEST_F(DictTest, DeepQueriesOnAnEngineThread) {
  load({"cat dog cat", "dog dog", "cat sat", "bird"}, {1, 2, 3, 4});
  const Bits all{1, 2, 3, 4};
  auto search = [&](const std::string& q) {
    VID D = vec_gettemp(conn_);
    VID O = vec_gettemp(conn_);
    cast_int2bit(D, all.data(), static_cast<UINT>(all.size()), 0);
    const VAL crit{q.size(), reinterpret_cast<const uint8_t*>(q.data())};
    Found f{txt_search(D, O, &dict_, nullptr, vxv_, &crit), bit_list(D), {}};
    if (f.rc == 0) f.offsets = children(O, bit_list);
    vec_freetemp(O);
    vec_freetemp(D);
    return f;
  };
  // Counts operators, where chain counts operands: 49 is the last count that parses and 50 the
  // first refused.
  auto prox_chain = [](int ops, const char* op, const std::string& right) {
    std::string q = "\"cat\"";
    for (int k = 0; k < ops; k++) q += std::string(" ") + op + " " + right;
    return q;
  };
  std::string nots;
  for (int k = 0; k < 48; k++) nots += "not ";
  // Both texts must give the same documents and offsets. A cat is near itself, so 49 times near/1
  // "cat" filters nothing, and repeating notnear/0 "dog" removes no more than the first one did.
  // The nots come in even numbers, 48 or 24, and cancel out. Neither "cat cat" nor a word with 50
  // or more c's occurs, so those pairs select nothing.
  struct Case {
    std::string deep, shallow;
  } same[] = {
      {std::string(47, '(') + prox_chain(49, "near/1", "\"cat\"") + std::string(47, ')'), "\"cat\""},
      {std::string(47, '(') + prox_chain(49, "notnear/0", "\"dog\"") + std::string(47, ')'),
       "\"cat\" notnear/0 \"dog\""},
      {prox_chain(49, "before/2", "\"dog\""), "\"cat\" before/2 \"dog\""},
      {prox_chain(49, "after/9", "(\"cat\")"), "\"cat\""},
      {nots + "\"dog\"", "\"dog\""},
      {std::string(24, '(') + nots.substr(0, 4 * 24) + "\"dog\"" + std::string(24, ')'), "\"dog\""},
      {std::string(48, '(') + "\"sat\"" + std::string(48, ')'), "\"sat\""},
      // Phrases and wildcard words of any length are loops, not nesting.
      {"\"" + repeat("cat ", 100000) + "\"", "\"cat cat\""},
      {"\"" + repeat("c%", 50000) + "\" or between 1 and 2", "\"" + repeat("c%", 50) + "\""},
  };
  std::vector<std::string> refused;
  // Each operator is tried just past the bound and far past it.
  for (const char* op : {"near/1", "notnear/1", "before/1", "after/1"})
    for (int ops : {50, 3000, 100000}) refused.push_back(prox_chain(ops, op, "\"dog\""));
  refused.push_back(std::string(100000, '(') + "\"cat\"" + std::string(100000, ')'));
  std::string many_nots;
  for (int k = 0; k < 3000; k++) many_nots += "not ";
  refused.push_back(many_nots + "\"cat\"");
  std::string ands = "\"cat\"";
  // Each round adds two operators and two operands, 6000 of each, in one flat chain: the stack
  // bound applies without any brackets.
  for (int k = 0; k < 3000; k++) ands += " and \"dog\" or \"sat\"";
  refused.push_back(ands);
  // The thread only gathers results; they are compared after the join.
  std::vector<std::pair<Found, Found>> got;
  std::vector<int32_t> codes;
  const UINT db = conn_;
  DeepRun run{[&] {
                // The thread attaches to the test's connection before its first search and
                // detaches after the last one.
                harness_attach(db);
                // The two searches may run in either order, which is harmless as each fills and
                // frees its own temporaries.
                for (const Case& c : same) got.emplace_back(search(c.deep), search(c.shallow));
                for (const std::string& q : refused) codes.push_back(search(q).rc);
                harness_detach();
              }};
  // The join must come before anything is read: got and codes are captured by reference and filled
  // by the thread.
  corthr_join(corthr_create(0, deep_run, &run), nullptr);
  // Asserted because the loop indexes same by got's size.
  ASSERT_EQ(got.size(), std::size(same));
  for (size_t k = 0; k < got.size(); k++) {
    EXPECT_EQ(got[k].first.rc, 0) << same[k].deep.substr(0, 60);
    EXPECT_EQ(got[k].first, got[k].second) << same[k].deep.substr(0, 60);
  }
  EXPECT_EQ(codes, std::vector<int32_t>(refused.size(), QERR_STACK));
}

TEST_F(DictTest, AnyQueryTextAnswersACodeAndLeavesTheIndex) {
  load({"black cat sat 1999", "McDonald's dog don't run", "a b c a b c 12.5 -3"}, {1, 2, 3});
  make_names({"new york", "de la cruz"});
  const Obj before = read();
  // The fixed seed gives the same sequence of draws on every run.
  std::mt19937_64 rng(7);
  int parsed = 0, selected = 0;
  for (int round = 0; round < 2000 && !HasFailure(); round++) {
    // Every fourth round takes a query from query_valid, 500 of the 2000, and the others take one
    // from query_random.
    const std::string q = round % 4 ? query_random(rng) : query_valid(rng);
    // Document 4 was never loaded, and document 2 is loaded but no candidate, so both kinds of
    // mismatch are covered.
    const Bits cands{1, 3, 4};
    VID D = vec_gettemp(conn_);
    VID O = vec_gettemp(conn_);
    cast_int2bit(D, cands.data(), static_cast<UINT>(cands.size()), 0);
    const VAL crit{q.size(), reinterpret_cast<const uint8_t*>(q.data())};
    const bool offsets = round % 2, names = round % 3 == 0;
    // Adds up the register uses, the pins and the connection's temporaries. A register without an
    // element counts no uses.
    const auto held = [&] {
      UINT uses = 0, pins = 0;
      for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) uses += base()[r].elt ? base()[r].inuse : 0, pins += base()[r].xrefs;
      return std::tuple{uses, pins, vdata.sesstbl[conn_]->tempcount};
    };
    // Taken after D and O are allocated, so they are in both counts and any difference comes from
    // the search.
    const auto before_call = held();
    const int32_t rc = txt_search(D, offsets ? O : nullptr, &dict_, names ? &names_ : nullptr, vxv_, &crit);
    EXPECT_TRUE(rc <= 0 && rc >= -4) << rc << " " << q;
    EXPECT_EQ(held(), before_call) << "registers, pins or temporaries kept: " << q;
    const Bits got = bit_list(D);
    parsed += rc == 0;
    selected += rc == 0 && !got.empty();
    // This holds after an error as well: whatever the code, D may not gain a document.
    EXPECT_TRUE(std::includes(cands.begin(), cands.end(), got.begin(), got.end())) << q;
    if (offsets && rc == 0) {
      // O has one entry for each selected document.
      EXPECT_EQ(c_length(O), got.size()) << q;
    }
    vec_freetemp(O);
    vec_freetemp(D);
  }
  // Only 500 rounds use query_valid, so more than 500 parsed queries means that some from
  // query_random parsed too.
  EXPECT_GT(parsed, 500);
  EXPECT_GT(selected, 100);
  // Searching must leave the stored index exactly as it was read before the rounds.
  expect_same_index(before, read());
}

// A brute-force model of the query language over documents' word lists.
struct Model {
  std::vector<std::vector<std::string>> docs;  // document k has id k + 1
  using Pos = std::set<std::pair<size_t, size_t>>;  // (document, word)
  using Docs = std::map<uint64_t, std::set<uint64_t>>;

  // A % either matches nothing more (j + 1) or takes one character and stays (i + 1). For "cab"
  // and "c%" it takes a and b, then ends with both strings used up. The length is tested before
  // w[i] is read.
  static bool like(const std::string& w, const std::string& p, size_t i = 0, size_t j = 0) {
    if (j == p.size()) return i == w.size();
    if (p[j] == '%') return like(w, p, i, j + 1) || (i < w.size() && like(w, p, i + 1, j));
    return i < w.size() && (p[j] == '_' || p[j] == w[i]) && like(w, p, i + 1, j + 1);
  }
  uint64_t offset(size_t d, size_t i) const {
    // Starts at 1 and adds each earlier word and its space: in "ab cab" the second word is at 1 +
    // 2 + 1 = 4.
    uint64_t o = 1;
    for (size_t k = 0; k < i; k++) o += docs[d][k].size() + 1;
    return o;
  }
  // The bound i + ws.size() keeps a match inside one document and avoids an unsigned subtraction,
  // which would wrap when the phrase is longer than the document.
  Pos phrase(const std::vector<std::string>& ws) const {
    Pos out;
    for (size_t d = 0; d < docs.size(); d++)
      for (size_t i = 0; i + ws.size() <= docs[d].size(); i++) {
        bool ok = true;
        for (size_t k = 0; k < ws.size(); k++) ok = ok && like(docs[d][i + k], ws[k]);
        if (ok) out.emplace(d, i);
      }
    return out;
  }
  // Keeps the positions of A that have a B within dist words in the same document; the result is
  // always a subset of A. Distance 0 means the same word. The tests add dist instead of
  // subtracting it, because the indexes are unsigned.
  static Pos prox(const Pos& A, const Pos& B, const std::string& op, size_t dist) {
    Pos out;
    for (auto [d, a] : A) {
      bool hit = false;
      for (auto [e, b] : B) {
        if (e != d) continue;
        const bool in = op == "before" ? b >= a && b <= a + dist
                        : op == "after" ? b <= a && a <= b + dist
                                        : b + dist >= a && b <= a + dist;
        hit = hit || in;
      }
      // For notnear the sense is turned round: a position stays when no B was close enough.
      if (hit != (op == "notnear")) out.emplace(d, a);
    }
    return out;
  }
  Docs promote(const Pos& P) const {
    Docs out;
    for (auto [d, i] : P) out[d + 1].insert(offset(d, i));
    return out;
  }
  // Runs over all documents, not just the candidates, and gives each one left the offsets of all
  // its words, as the engine does for a "not".
  Docs complement(const Docs& x) const {
    Docs out;
    for (size_t d = 0; d < docs.size(); d++)
      if (!x.count(d + 1))
        for (size_t i = 0; i < docs[d].size(); i++) out[d + 1].insert(offset(d, i));
    return out;
  }
};

// A random query over the vocabulary and what the model answers for it.
struct Gen {
  // Only references are held, so the model, the generator and the vocabulary must outlive this
  // object.
  const Model& m;
  std::mt19937_64& rng;
  const std::vector<std::string>& vocab;
  std::string word(std::string* pattern) {
    std::string w = vocab[rng() % vocab.size()];
    // One word in five gets a _ in place of a letter, and one in five is cut to a prefix plus %.
    // The prefix keeps at least one letter, so a bare % never arises.
    switch (rng() % 5) {
      case 0: w[rng() % w.size()] = '_'; break;
      case 1: w = w.substr(0, 1 + rng() % w.size()) + "%"; break;
      default: break;
    }
    *pattern = w;
    return w;
  }
  Model::Pos phrase(std::string* q) {
    std::vector<std::string> ws(1 + rng() % 2);
    *q = "\"";
    for (size_t k = 0; k < ws.size(); k++) *q += (k ? " " : "") + word(&ws[k]);
    *q += "\"";
    return m.phrase(ws);
  }
  Model::Pos positions(std::string* q) {
    Model::Pos P = phrase(q);
    for (int n = static_cast<int>(rng() % 3); n > 0; n--) {
      static const char* const ops[] = {"near", "notnear", "before", "after"};
      const std::string op = ops[rng() % 4];
      // The distance stays a single digit, because near/12 is read as near/1 followed by a skipped
      // number 2.
      const size_t dist = rng() % 10;
      std::string r;
      const Model::Pos B = phrase(&r);
      *q += " " + op + "/" + std::to_string(dist) + " " + r;
      // The result becomes the next left operand, so the chain is evaluated from left to right as
      // it is written.
      P = Model::prox(P, B, op, dist);
    }
    return P;
  }
  Model::Docs docs(std::string* q, int depth = 0) {
    // Below depth 3 only position queries are drawn, which ends the recursion. That leaves at most
    // 16 of them with two operators each, so 32 proximity operators against the bound of 49.
    switch (depth > 3 ? 0 : rng() % 4) {
      case 0:
        return m.promote(positions(q));
      case 1: {
        // The brackets matter: in the table above, not not "sat" keeps the offsets of sat alone,
        // while not (not "sat") reports all words, which is what complement gives.
        const Model::Docs x = docs(q, depth + 1);
        *q = "not (" + *q + ")";
        return m.complement(x);
      }
      default: {
        const bool is_and = rng() % 2;
        std::string a, b;
        // x is finished before y starts, so the random draws come in a fixed order.
        const Model::Docs x = docs(&a, depth + 1), y = docs(&b, depth + 1);
        *q = "(" + a + (is_and ? ") and (" : ") or (") + b + ")";
        Model::Docs out;
        // "and" keeps documents found on both sides, "or" those on either; both unite the offsets
        // of the two operands.
        for (const auto& [d, o] : x)
          if (!is_and || y.count(d)) out[d].insert(o.begin(), o.end());
        for (const auto& [d, o] : y)
          if (!is_and || x.count(d)) out[d].insert(o.begin(), o.end());
        return out;
      }
    }
  }
};

TEST_F(DictTest, QueriesMatchABruteForceModel) {
  const std::vector<std::string> vocab{"ab", "ba", "cab", "abc", "bb", "ca", "bac", "cc", "acb", "bca"};
  std::mt19937_64 rng(11);
  Model m;
  std::vector<std::optional<std::string>> texts;
  for (size_t d = 0; d < 12; d++) {
    // Makes 1 to 8 empty words, which the loop below fills.
    m.docs.emplace_back(1 + rng() % 8);
    std::string t;
    // The inner assignment stores the word in the model while the same word is added to the text,
    // so the two cannot differ.
    for (std::string& w : m.docs.back()) t += (t.empty() ? "" : " ") + (w = vocab[rng() % vocab.size()]);
    texts.push_back(t);
  }
  // The later ids first: document numbers are not ranks.
  load({texts.begin() + 6, texts.end()}, {7, 8, 9, 10, 11, 12});
  // Text k keeps the id k + 1 in both loads, as the model numbers its documents.
  load({texts.begin(), texts.begin() + 6}, {1, 2, 3, 4, 5, 6});
  Gen g{m, rng, vocab};
  for (int round = 0; round < 300 && !HasFailure(); round++) {
    std::string q;
    Model::Docs want = g.docs(&q);
    // Any candidates: a document result never leaves them.
    Bits cands;
    // Every third round takes all 12 documents; otherwise each is kept with a chance of three in
    // four.
    for (uint64_t d = 1; d <= 12; d++)
      if (round % 3 == 0 || rng() % 4) cands.push_back(d);
    // The model answered for all documents. Dropping the others afterwards is enough, since its
    // operators decide each document on its own.
    std::erase_if(want, [&](const auto& e) { return !std::binary_search(cands.begin(), cands.end(), e.first); });
    VID D = vec_gettemp(conn_);
    VID O = vec_gettemp(conn_);
    cast_int2bit(D, cands.data(), static_cast<UINT>(cands.size()), 0);
    const VAL crit{q.size(), reinterpret_cast<const uint8_t*>(q.data())};
    ASSERT_EQ(txt_search(D, O, &dict_, nullptr, vxv_, &crit), 0) << q;
    Model::Docs got;
    const Bits ds = bit_list(D);
    const auto offs = children(O, bit_list);
    // Stops at the shorter list, so a difference in length is reported by the next check instead
    // of reading past the end.
    for (size_t k = 0; k < ds.size() && k < offs.size(); k++) got[ds[k]].insert(offs[k].begin(), offs[k].end());
    EXPECT_EQ(ds.size(), offs.size()) << q;
    EXPECT_EQ(got, want) << q;
    // Without offsets "or" promotes its second operand only where the first
    // found nothing: the same documents.
    cast_int2bit(D, cands.data(), static_cast<UINT>(cands.size()), 0);
    // D had been overwritten with the first search's result, so the candidates were written again
    // for this one.
    ASSERT_EQ(txt_search(D, nullptr, &dict_, nullptr, vxv_, &crit), 0) << q;
    Bits want_ids;
    // A map iterates by ascending key, the order in which D is read back.
    for (const auto& [d, o] : want) want_ids.push_back(d);
    EXPECT_EQ(bit_list(D), want_ids) << q;
    vec_freetemp(O);
    vec_freetemp(D);
  }
}

TEST(StemQueryWord, ApostropheDroppedThenStemmed) {
  struct Case {
    std::string in, out;
  } cases[] = {{"running", "run"}, {"dog's", "dog"}, {"cats", "cat"}, {"it", "it"}, {"o'", "o'"}};
  for (const Case& c : cases) {
    std::string w = c.in;
    // The word is changed in place and the new length returned; the bytes after it are left over
    // and are cut off before comparing. "dog's" becomes dogs and then dog, while "o'" stays as it
    // is.
    const uint32_t n = stem_query_word(reinterpret_cast<uint8_t*>(w.data()), static_cast<uint32_t>(w.size()));
    EXPECT_EQ(w.substr(0, n), c.out) << c.in;
  }
}

}  // namespace
