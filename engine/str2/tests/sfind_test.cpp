// String conditions on fabricated domains: every condition against brute
// force over all values, the edge cases, adversarial criteria, exact prefix
// ranges and the regular-expression statuses.
#include <algorithm>
#include <functional>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0split.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/scheck.h"
#include "engine/str2/sfind.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/smodel.h"
#include "engine/str2/tests/sregex_diff.h"
#include "engine/str2/tests/sregex_model.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/tmutex.h"

namespace {

using Ids = std::vector<ELT>;
using namespace std::string_literals;
const std::string S = "\x05", Q = "\x04";

class SfindTest : public TrieDomainTest {
 protected:
  void build(UINT ctn, const std::vector<std::string>& values, Keying k = Keying::plain, unsigned levels = 2,
             uint64_t blockmax = UINT64_MAX) {
    ctn_ = ctn;
    make_domain(ctn, k);
    fabricate(values, levels, blockmax);
    vals_ = trie_model::read_values(vsv_);
  }
  ELT n() const { return ELT(vals_.size()); }
  // One batch as a load puts it in: sorted, inserted, the trie split over
  // the new values.
  void insert_and_split(const std::vector<std::string>& batch) {
    const std::vector<std::string> sorted = trie_model::lid_order(batch, ctn_);
    std::vector<VAL> vals;
    std::vector<UINT> order;
    for (const auto& v : sorted) {
      order.push_back(UINT(vals.size()));
      vals.push_back(VAL{v.size(), reinterpret_cast<const uint8_t*>(v.data())});
    }
    std::vector<int64_t> ids(vals.size());
    ASSERT_EQ(str_insert(ids.data(), vsv_, vxv_, vals.data(), order.data(), UINT(vals.size()), 2), 0);
    std::vector<BITS> added;
    for (int64_t id : ids)
      if (id < 0) added.push_back(BITS(-id));
    std::sort(added.begin(), added.end());
    if (added.empty()) return;
    VID ls = vec_gettemp(conn_);
    cast_int2bit(ls, added.data(), UINT(added.size()), 0);
    str_split(vsv_, vxv_, ls);
    vec_freetemp(ls);
  }
  Ids all() const {
    Ids a;
    for (ELT i = 1; i <= n(); i++) a.push_back(i);
    return a;
  }

  // str_find_cc on the candidates (all values unless given).
  Ids find(UINT cond, const std::string& crit, const Ids* cands = nullptr, int* status = nullptr, bool null = false) {
    VID dst = vec_gettemp(conn_);
    const Ids c = cands ? *cands : all();
    std::vector<BITS> list(c.begin(), c.end());
    if (list.empty()) vec_atomic(dst, 0);
    else cast_int2bit(dst, list.data(), UINT(list.size()), 0);
    VSVAL v{null ? nullptr : reinterpret_cast<const uint8_t*>(crit.data()), uint32_t(crit.size())};
    const int st = str_find_cc(dst, vsv_, vxv_, &v, cond);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    Ids out;
    const BITS ones = bit_onesXL(dst);
    for (BITS r = 1; r <= ones; r++) out.push_back(bit_index2(dst, r));
    vec_freetemp(dst);
    return out;
  }

  // ---- brute force ----
  std::string key(const std::string& v) const { return trie_model::collated_key(v, ctn_); }
  bool begins(const std::string& v, const std::string& p) const {
    if (v.size() < p.size()) return false;
    for (size_t t = 0; t < p.size(); t++)
      if (str_ctary[ctn_][uint8_t(v[t])] != str_ctary[ctn_][uint8_t(p[t])]) return false;
    return true;
  }
  template <class F>
  Ids select(const Ids& from, F f) const {
    Ids out;
    for (ELT id : from)
      if (id <= n() && f(vals_[id - 1])) out.push_back(id);
    return out;
  }
  static Ids minus(const Ids& a, const Ids& b) {
    Ids out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  }
  Ids compare_model(UINT cond, const std::string& c) const {
    const bool mty = n() > 0 && vals_[0].empty();
    bool found = mty;
    ELT p = 1;
    if (!c.empty()) {
      const std::string ck = key(c);
      p = mty ? 2 : 1;
      while (p <= n() && key(vals_[p - 1]) < ck) p++;
      found = p <= n() && key(vals_[p - 1]) == ck;
    }
    const ELT q = found ? p + 1 : p;
    Ids out;
    for (ELT id = 1; id <= n(); id++) {
      bool in = false;
      switch (cond) {
        case STR_LT: in = id < p; break;
        case STR_LE: in = id < q; break;
        case STR_GT: in = id >= q; break;
        case STR_GE: in = id >= p; break;
        case STR_NE: in = !(found && id == p); break;
        default: in = found && id == p; break;
      }
      if (in) out.push_back(id);
    }
    return out;
  }
  Ids regex_model(const std::string& ex, const Ids& cands, bool* bad) const {
    std::vector<bool> hit;
    *bad = !smodel::regex_match_all(ex, vals_, &hit);
    return select(cands, [&](const std::string& v) { return !*bad && hit[&v - vals_.data()]; });
  }
  static bool sounds(const std::string& a, const std::string& b) {
    char ap[5], aa[5], bp[5], ba[5];
    VSVAL av{reinterpret_cast<const uint8_t*>(a.data()), uint32_t(a.size())};
    VSVAL bv{reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size())};
    const bool aalt = str_encode1(ap, aa, &av) > 0, balt = str_encode1(bp, ba, &bv) > 0;
    std::set<std::string> x{ap}, y{bp};
    if (aalt) x.insert(aa);
    if (balt) y.insert(ba);
    for (const auto& s : x)
      if (y.count(s)) return true;
    return false;
  }
  // Any condition, by its definition over all values.
  Ids model(UINT cond, const std::string& c, const Ids& cands, bool* bad) const {
    *bad = false;
    if (cond < 1 || cond > 18) cond = STR_EQ_LIT;
    if (cond == STR_SOUNDS) return select(cands, [&](const std::string& v) { return sounds(v, c); });
    if (cond >= STR_DIST1)
      return select(cands, [&](const std::string& v) { return smodel::distance(v, c) <= cond - 9; });
    if (cond == STR_REGEX) return regex_model(c, cands, bad);
    const size_t w = c.find_first_of(Q + S);
    if ((cond != STR_NE && cond != STR_EQ) || w == std::string::npos) return compare_model(cond, c);
    Ids eq;
    if (w == c.size() - 1 && c[w] == S[0])  // a prefix range: all values, candidates or not
      eq = select(all(), [&](const std::string& v) { return begins(v, c.substr(0, w)); });
    else
      eq = select(cands, [&](const std::string& v) { return smodel::wc_match(v, c, ctn_) == 1; });
    return cond == STR_NE ? minus(all(), eq) : eq;
  }
  void check(UINT cond, const std::string& c, const Ids& cands) {
    bool bad;
    const Ids want = model(cond, c, cands, &bad);
    int st = 0;
    const Ids got = find(cond, c, &cands, &st);
    ASSERT_EQ(st, bad ? STR_REGEX_BAD : 0) << cond << " " << c;
    ASSERT_EQ(got, want) << "cond " << cond << " crit \"" << c << "\" ctn " << ctn_;
  }

  UINT ctn_ = 0;
  std::vector<std::string> vals_;
};

const std::vector<std::string> NAMES = {"Smith", "Smyth", "Schmidt", "smith", "Jones", "sitting", "kitten",
                                        "abc",   "abd",   "ab",      "xxabcx", "",     "Ab",     "aB9",
                                        "az",    "a\xe9", "a\xff",   "a\xff\xff", "b"};

int regexec_calls = 0;
int count_calls(const char*, int answer) {
  regexec_calls++;
  return answer;
}

TEST_F(SfindTest, EdgeCases) {
  build(0, NAMES);
  auto ids_of = [&](std::initializer_list<const char*> vs) {
    Ids out;
    for (const char* v : vs)
      for (ELT i = 1; i <= n(); i++)
        if (vals_[i - 1] == v) out.push_back(i);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Comparisons: nothing is below the empty string, everything at or above
  // it; "greater than" leaves out a value equal to the criterion.
  EXPECT_EQ(find(STR_LT, ""), Ids{});
  EXPECT_EQ(find(STR_GE, ""), all());
  EXPECT_EQ(find(STR_GT, ""), minus(all(), ids_of({""})));
  EXPECT_EQ(find(STR_EQ, ""), ids_of({""}));
  EXPECT_EQ(find(STR_GT, "sitting"), ids_of({"smith", "xxabcx"}));
  EXPECT_EQ(find(STR_GE, "sitting"), ids_of({"sitting", "smith", "xxabcx"}));
  EXPECT_EQ(find(STR_LE, "Ab"), ids_of({"", "Ab"}));
  EXPECT_EQ(find(STR_EQ_LIT, "ab" + S), Ids{});
  EXPECT_EQ(find(0, "abc"), ids_of({"abc"}));
  // Byte 5 alone: every value, and with "not": none.
  EXPECT_EQ(find(STR_EQ, S), all());
  EXPECT_EQ(find(STR_NE, S), Ids{});
  EXPECT_EQ(find(STR_EQ, S + "ab" + Q + S), ids_of({"abc", "abd", "xxabcx"}));
  EXPECT_EQ(find(STR_NE, S + "ab" + Q + S), minus(all(), ids_of({"abc", "abd", "xxabcx"})));
  // Pieces between multi-character wildcards, each found after the one
  // before it; a piece at an end is anchored there; pieces may not overlap.
  EXPECT_EQ(find(STR_EQ, S + "x" + S + "c" + S), ids_of({"xxabcx"}));
  EXPECT_EQ(find(STR_EQ, S + "b" + S + "a" + S), Ids{});
  EXPECT_EQ(find(STR_EQ, S + "x" + S + "x" + S + "x"), ids_of({"xxabcx"}));
  EXPECT_EQ(find(STR_EQ, S + "x" + S + "x" + S + "x" + S + "x"), Ids{});
  EXPECT_EQ(find(STR_EQ, S + "ab" + S + S + "c"), ids_of({"abc"}));
  EXPECT_EQ(find(STR_EQ, S + "a" + S + "\xff"), ids_of({"a\xff", "a\xff\xff"}));
  EXPECT_EQ(find(STR_EQ, S + "it" + S + "en"), ids_of({"kitten"}));
  EXPECT_EQ(find(STR_EQ, S + "itt" + S + "tt" + S), Ids{});
  EXPECT_EQ(find(12, "kitten"), ids_of({"sitting", "kitten"}));
  EXPECT_EQ(find(11, "kitten"), ids_of({"kitten"}));
  EXPECT_EQ(find(10, "Smith"), ids_of({"Smith", "smith", "Smyth"}));
  EXPECT_EQ(find(STR_SOUNDS, "Smith"), ids_of({"Smith", "Smyth", "Schmidt", "smith"}));
  EXPECT_EQ(find(STR_REGEX, ".*"), minus(all(), ids_of({""})));
  EXPECT_EQ(find(STR_REGEX, ""), ids_of({""}));
  EXPECT_EQ(find(STR_REGEX, "", nullptr, nullptr, true), Ids{});
  int st = 0;
  EXPECT_EQ(find(STR_REGEX, "ab(", nullptr, &st), Ids{});
  EXPECT_EQ(st, STR_REGEX_BAD);
  // Candidates on entry bound the value-by-value answers.
  const Ids some = ids_of({"Smyth", "kitten", "abc"});
  EXPECT_EQ(find(STR_SOUNDS, "Smith", &some), ids_of({"Smyth"}));
  EXPECT_EQ(find(STR_EQ, S + "b" + S, &some), ids_of({"abc"}));
  const Ids none;
  EXPECT_EQ(find(STR_REGEX, "a", &none), Ids{});
  // An anchored expression reads only the values of its prefix's range.
  str_find_set_regexec_hook(count_calls);
  regexec_calls = 0;
  EXPECT_EQ(find(STR_REGEX, "^ab.*"), ids_of({"ab", "abc", "abd"}));
  EXPECT_EQ(regexec_calls, 3);
  str_find_set_regexec_hook(nullptr);
  // The prefix range on its own: the whole range into an empty set, else
  // the candidates in it.
  VSET v;
  str_get(&v, vsv_, vxv_);
  OGEN gen;
  OSRCH srch;
  FARG args{&gen, &v, &srch};
  VID dst = vec_gettemp(conn_);
  vec_atomic(dst, 0);
  str_find_search_range(dst, &args, reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(bit_onesXL(dst), ids_of({"ab", "abc", "abd"}).size());
  const ELT abd = ids_of({"abd"})[0];
  bit_mask(dst, abd, n() - abd + 1);
  str_find_search_range(dst, &args, reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(bit_onesXL(dst), 1u);
  EXPECT_EQ(bit_index2(dst, 1), abd);
  vec_freetemp(dst);
  str_free(&v);
  done_domain();
}

// No values, and the empty string alone: every condition against brute
// force, candidates past the end ignored.
TEST_F(SfindTest, EmptyDomains) {
  for (const auto& values : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    build(2, values);
    const Ids past{1, 2, 7};
    for (UINT cond = 0; cond <= 19; cond++)
      for (const std::string& c : {""s, "a"s, S, "a" + S, S + "a", "^a"s, ".*"s, Q})
        for (const Ids& cands : {all(), past}) {
          check(cond, c, cands);
          if (HasFatalFailure()) return;
        }
    done_domain();
  }
}

// A TRE failure on one value: status -2, the other values still tested.
int fail_on_abd(const char* value, int answer) { return std::strcmp(value, "abd") == 0 ? smodel::REGEX_ESPACE : answer; }

TEST_F(SfindTest, RegexStatuses) {
  build(1, NAMES);
  str_find_set_regexec_hook(fail_on_abd);
  int st = 0;
  const Ids got = find(STR_REGEX, "b", nullptr, &st);
  str_find_set_regexec_hook(nullptr);
  EXPECT_EQ(st, STR_REGEX_FAILED);
  bool bad;
  Ids want = regex_model("b", all(), &bad);
  want.erase(std::find(want.begin(), want.end(), std::find(vals_.begin(), vals_.end(), "abd") - vals_.begin() + 1));
  EXPECT_EQ(got, want);
  // An expression of a page or more, and ones TRE refuses.
  // Back references (matched by backtracking, exponential) and nested
  // counts (expanded recursively, past a thread's stack) are refused
  // before TRE sees them.
  for (const std::string& ex : {std::string(1 << 20, 'a'), std::string("a{2,1}"), std::string("(a"),
                                std::string("[b"), std::string("a\\"), std::string("(a*)*\\1b"),
                                std::string("((a{255}){255}){4}"), std::string("(x{255}){255}y"),
                                std::string("(((a{5}){5}){5}){5}{5}{5}")}) {
    EXPECT_EQ(find(STR_REGEX, ex, nullptr, &st), Ids{}) << ex.size();
    EXPECT_EQ(st, STR_REGEX_BAD) << ex.substr(0, 10);
  }
  done_domain();
}

int regcomp_calls = 0;
void count_compiles(const char*) { regcomp_calls++; }

// The limits of an expression: TRE never sees one past them (each answer
// -1 at once, read no further than its first reason), and gets everything
// within them. 6,144 positions (counted repetitions multiplied out) keep
// its matcher's stack within an engine thread's; 256 nested groups.
TEST_F(SfindTest, RegexLimitsAreCheckedBeforeCompiling) {
  std::vector<std::string> words;
  for (int i = 0; i < 700; i++) words.push_back("w" + std::to_string(100000 + i));
  words.push_back("w100700");
  words.push_back("xw100699y");
  build(0, words);
  str_find_set_regcomp_hook(count_compiles);
  auto refused = [&](const std::string& ex) {
    regcomp_calls = 0;
    int st = 0;
    const Ids got = find(STR_REGEX, ex, nullptr, &st);
    return got.empty() && st == STR_REGEX_BAD && regcomp_calls == 0;
  };
  auto compiled = [&](const std::string& ex) {
    regcomp_calls = 0;
    check(STR_REGEX, ex, all());
    return regcomp_calls == 1;
  };
  // 700 alternatives, 5,599 bytes, 4,900 positions: every one matches.
  std::string alts;
  for (int i = 0; i < 700; i++) alts += (i ? "|" : "") + words[size_t(i)];
  EXPECT_TRUE(compiled(alts));
  EXPECT_EQ(find(STR_REGEX, alts).size(), 701u);
  EXPECT_EQ(find(STR_REGEX, "^(" + alts + ")$").size(), 700u);
  // Nesting: 256 groups, not 257; a million bytes of groups at once.
  auto nest = [](size_t n, const std::string& in) { return std::string(n, '(') + in + std::string(n, ')'); };
  EXPECT_TRUE(compiled(nest(256, "w100001")));
  EXPECT_TRUE(refused(nest(257, "w100001")));
  EXPECT_TRUE(refused(nest(524000, "a")));
  EXPECT_TRUE(refused(nest(499999, "(?:a)")));
  EXPECT_TRUE(compiled(nest(200, "(?i)a(?#(((()") + "|x"));
  // Groups TRE does not open (flags, comments, brackets, quoted text,
  // escapes) are no nesting.
  for (const char* flat : {"[((((]", "\\Q((((\\E", "(?#((((((((((((((((((((((()", "\\(\\(\\(", "(?i)(?-i)"}) {
    std::string ex;
    for (int i = 0; i < 300; i++) ex += flat;
    EXPECT_TRUE(compiled(ex)) << flat;
  }
  // Positions: 6,144 and not one more, counted repetitions multiplied out.
  EXPECT_TRUE(compiled(std::string(2000, 'w') + "|" + std::string(2000, 'w') + "|" + std::string(2144, 'w')));
  EXPECT_TRUE(refused(std::string(2000, 'w') + "|" + std::string(2000, 'w') + "|" + std::string(2145, 'w')));
  EXPECT_TRUE(compiled("((w{4}){24}){64}"));
  EXPECT_TRUE(refused("((w{4}){24}){65}"));
  EXPECT_TRUE(compiled("((.[ab]\\w){32}){64}"));
  EXPECT_TRUE(refused("((.[ab]\\w){32}){64}x"));
  EXPECT_TRUE(compiled("(w{0,24}){0,2}w{1,255}(a|b){5,}"));
  EXPECT_TRUE(refused("(w{0,128}){0,128}"));  // the shape that overflowed an engine thread's stack
  // The largest shapes match on an engine thread, whose 512 KiB stack is
  // where a server runs them (TRE's matcher keeps its state arrays there).
  struct OnThread {
    std::function<void()> body;
    static void* run(void* a) {
      static_cast<OnThread*>(a)->body();
      return nullptr;
    }
  };
  std::vector<std::string> largest = {std::string(2048, 'w') + "|" + std::string(2048, 'w') + "|w" + std::string(2047, '0'),
                                      "((w{4}){24}){64}", "(w{0,24}){0,255}", "(w|1|0){2048}", "(((w|0)*1){0,255}){0,8}"};
  std::vector<std::pair<Ids, int>> got;
  const UINT db = conn_;
  OnThread t{[&] {
    harness_attach(db);
    for (const std::string& ex : largest) {
      int st = 0;
      got.emplace_back(find(STR_REGEX, ex, nullptr, &st), st);
    }
    harness_detach();
  }};
  corthr_join(corthr_create(0, OnThread::run, &t), nullptr);
  for (size_t k = 0; k < largest.size(); k++) {
    bool bad;
    EXPECT_EQ(got[k].first, regex_model(largest[k], all(), &bad)) << largest[k].substr(0, 20);
    EXPECT_EQ(got[k].second, bad ? STR_REGEX_BAD : 0) << largest[k].substr(0, 20);
  }
  // Back references, anywhere.
  EXPECT_TRUE(refused("(a)\\1"));
  EXPECT_TRUE(refused(nest(100, "a") + "\\9" + std::string(100000, 'a')));
  EXPECT_TRUE(compiled("[\\1]\\Q\\1\\E"));
  str_find_set_regcomp_hook(nullptr);
  done_domain();
}

// Narrowing by a literal prefix only when every top-level branch is
// anchored and begins with it: an alternative after the prefix scan
// stopped keeps its matches.
TEST_F(SfindTest, RegexNarrowingKeepsEveryBranch) {
  build(0, {"ab", "b", "xcd", "zz", "abc", "acd", "ad"});
  auto ids_of = [&](std::initializer_list<const char*> vs) {
    Ids out;
    for (const char* v : vs) out.push_back(ELT(std::find(vals_.begin(), vals_.end(), v) - vals_.begin() + 1));
    std::sort(out.begin(), out.end());
    return out;
  };
  struct {
    const char* ex;
    std::initializer_list<const char*> want;
  } cases[] = {
      {"^ab*|cd", {"ab", "abc", "acd", "ad", "xcd"}},
      {"^b$|cd", {"b", "acd", "xcd"}},
      {"^a.|cd", {"ab", "abc", "acd", "ad", "xcd"}},
      {"^a[b]|cd", {"ab", "abc", "acd", "xcd"}},
      {"^a\\d|cd", {"acd", "xcd"}},
      {"^ab|cd", {"ab", "abc", "acd", "xcd"}},
      {"^ab|^ad", {"ab", "abc", "ad"}},
      {"^abc|^ab*", {"ab", "abc", "acd", "ad"}},
      {"^ab|^b|^zz", {"ab", "abc", "b", "zz"}},
      {"^a(b|c)|^x", {"ab", "abc", "acd", "xcd"}},
      {"^ab|", {"ab", "b", "xcd", "zz", "abc", "acd", "ad"}},
      {"^a\\Q|\\Ec|z", {"zz"}},
      {"^a[|]c|zz", {"zz"}},
      {"^a(?#|)c|zz", {"acd"}},  // the rest of the text after "(?#...)" is one group
      {"^zz)|b", {"ab", "abc", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(STR_REGEX, c.ex), ids_of(c.want)) << c.ex;
    check(STR_REGEX, c.ex, all());
  }
  done_domain();
}

// ---- against brute force ----

std::string random_word(std::mt19937& g, size_t maxlen, const std::string& alpha) {
  std::string w(g() % (maxlen + 1), 'a');
  for (char& c : w) c = alpha[g() % alpha.size()];
  if (!w.empty() && w.back() == '\0') w.back() = 'a';  // a keyed store cannot keep trailing zeros
  return w;
}

const std::string ALPHA = std::string("aAbBz9.\xe9\xc9\xdf\xff") + '\0';

// A criterion for cond, mostly made from the domain's own values.
std::string random_crit(std::mt19937& g, UINT cond, const std::vector<std::string>& vals) {
  std::string base = vals.empty() || g() % 3 == 0 ? random_word(g, 6, ALPHA) : vals[g() % vals.size()];
  if (cond == STR_REGEX) {
    static const char* tok[] = {"a",  "b",   "A",    "z",   "9",     ".",      "*",   "?",   "+",     "(",
                                ")",  "|",   "{0,2}", "{1}", "{,",    "\\.",  "\\d", "\\w", "\\<", "\\x41",
                                "\\t", "[ab]", "$",  "\xe9", "\\(", "ab",   "^"};
    std::string ex = g() % 2 ? "^" : "";
    if (g() % 3 == 0) ex += base.substr(0, g() % (base.size() + 1));
    for (int t = int(g() % 5); t > 0; t--) ex += tok[g() % (sizeof tok / sizeof *tok)];
    return ex.find('\0') == std::string::npos ? ex : ex.substr(0, ex.find('\0'));
  }
  if (cond >= STR_DIST1 || cond == STR_SOUNDS) {
    for (int e = int(g() % 4); e > 0 && !base.empty(); e--) base[g() % base.size()] = ALPHA[g() % ALPHA.size()];
    if (g() % 4 == 0) base.insert(g() % (base.size() + 1), 1, 'x');
    return base;
  }
  if (g() % 4 == 0) base = base.substr(0, g() % (base.size() + 1));
  if (cond == STR_EQ || cond == STR_NE) {
    switch (g() % 4) {
      case 0: return base + S;  // prefix range
      case 1:
        for (char& c : base)
          if (g() % 4 == 0) c = g() % 2 ? Q[0] : S[0];
        return base;
      case 2: return S + base.substr(g() % (base.size() + 1)) + (g() % 2 ? S : Q);
      default: break;
    }
  }
  if (g() % 5 == 0 && !base.empty()) base.back() = char(base.back() ^ 0x20);  // the other case
  return base;
}

TEST_F(SfindTest, EveryConditionAgreesWithBruteForce) {
  std::mt19937 g(3137);
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    for (int variant = 0; variant < 4; variant++) {
      const Keying k = variant & 1 ? Keying::aes : Keying::plain;
      std::vector<std::string> values;
      for (int i = 0; i < 60; i++) values.push_back(random_word(g, 7, ALPHA));
      values.erase(std::remove(values.begin(), values.end(), std::string()), values.end());
      if (variant & 2) values.push_back("");
      for (const char* v : {"Smith", "Schmidt", "kitten", "sitting"}) values.push_back(v);
      // Tries of two levels, and of three with small blocks.
      build(ctn, values, k, variant & 2 ? 3 : 2, variant & 2 ? 6 : UINT64_MAX);
      // Half the domains take the length pre-filter of large scans.
      str_find_set_lenchk_min(ctn % 2 ? 1 : 0);
      SCOPED_TRACE(testing::Message() << "ctn " << ctn << " variant " << variant);
      for (UINT cond : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 0u, 19u, 255u}) {
        for (int r = 0; r < 8; r++) {
          Ids cands = all();
          if (g() % 2) cands = select(all(), [&](const std::string&) { return g() % 3 != 0; });
          if (g() % 10 == 0) cands.clear();
          check(cond, random_crit(g, cond, vals_), cands);
          if (HasFatalFailure()) return;
        }
      }
      done_domain();
    }
  }
  str_find_set_lenchk_min(0);
}

// Domains grown by insertion in batches and split under small limits (more
// levels than the fabricated ones): the same answers as brute force.
TEST_F(SfindTest, InsertedDomainsAgreeWithBruteForce) {
  std::mt19937 g(4123);
  c0_set_limits(4, 2000000, 3000000);
  for (UINT ctn : {0u, 3u, 5u}) {
    make_domain(ctn, ctn == 3 ? Keying::aes : Keying::plain);
    ctn_ = ctn;
    for (int batch = 0; batch < 12; batch++) {
      // A batch in collation order, the empty string first.
      std::vector<std::string> words;
      for (int i = 0; i < 12; i++) words.push_back(random_word(g, 6, ALPHA));
      ASSERT_NO_FATAL_FAILURE(insert_and_split(words));
    }
    vals_ = trie_model::read_values(vsv_);
    EXPECT_GE(trie_model::read_trie(vxv_).lv.levels(), 3u);
    for (UINT cond = 1; cond <= 18; cond++)
      for (int r = 0; r < 6; r++) {
        check(cond, random_crit(g, cond, vals_), all());
        if (HasFatalFailure()) break;
      }
    done_domain();
  }
  c0_set_limits(0, 0, 0);
}

// A domain of texts as a load builds it: sorted batches inserted, then split
// as the load's index step does, which leaves one level-2 block (its values
// below the split limit) of many more dummies than values. Prefixes,
// patterns and comparisons agree with brute force, and str_find_range gives
// exactly the values of a literal prefix.
TEST_F(SfindTest, LoadedTextDomainsAgreeWithBruteForce) {
  const std::vector<std::string> words = {"forest", "green", "almond", "antique", "frosted", "forested", "for",
                                          "special", "requests", "Customer", "Complaints", "blush", "ivory"};
  std::mt19937 g(20270103);
  auto text = [&] {
    std::string t;
    for (int n = 1 + int(g() % 5); n; n--) t += (t.empty() ? "" : " ") + words[g() % words.size()];
    return t;
  };
  for (UINT ctn : {0u, 3u}) {
    SCOPED_TRACE(ctn);
    make_domain(ctn);
    ctn_ = ctn;
    for (int batch = 0; batch < 4; batch++) {
      std::vector<std::string> texts;
      for (int i = 0; i < 1000; i++) texts.push_back(text());
      ASSERT_NO_FATAL_FAILURE(insert_and_split(texts));
    }
    vals_ = trie_model::read_values(vsv_);
    const trie_model::TrieImage t = trie_model::read_trie(vxv_);
    ASSERT_EQ(t.lv.levels(), 2u);
    ASSERT_GT(n(), 2000);
    ASSERT_GT(t.depths.size(), 5 * vals_.size());
    std::vector<std::string> crits;
    for (const std::string& p : {"for"s, "forest"s, "forest "s, "forested g"s, "f"s, "z"s, "Customer Complaints"s,
                                 "customer"s, " "s, "ivory ivory ivory ivory ivory"s})
      crits.push_back(p);
    for (int i = 0; i < 25; i++) {
      const std::string& v = vals_[g() % vals_.size()];
      crits.push_back(v.substr(0, 1 + g() % v.size()));
    }
    for (const std::string& c : crits) {
      SCOPED_TRACE(c);
      check(STR_EQ, c + S, all());
      check(STR_NE, c + S, all());
      check(STR_EQ, c + S + "green" + S, all());
      check(STR_NE, c + Q + S, select(all(), [&](const std::string&) { return g() % 2 == 0; }));
      for (UINT cond : {STR_LT, STR_GE, STR_EQ_LIT}) check(cond, c, all());
      const Ids want = select(all(), [&](const std::string& v) { return begins(v, c); });
      for (UINT cond : {STR_EQ, STR_NE}) {
        ELT lo = 0, hi = 0;
        const VSVAL v{reinterpret_cast<const uint8_t*>(c.data()), uint32_t(c.size())};
        const std::string pat = c + S + "green" + S, pre = c + S;
        const VSVAL pv{reinterpret_cast<const uint8_t*>(pat.data()), uint32_t(pat.size())};
        const VSVAL rv{reinterpret_cast<const uint8_t*>(pre.data()), uint32_t(pre.size())};
        EXPECT_EQ(str_find_range(vsv_, vxv_, &rv, cond, &lo, &hi), 1);
        if (want.empty()) {
          EXPECT_GT(lo, hi);
        } else {
          EXPECT_EQ(lo, want.front());
          EXPECT_EQ(hi, want.back());
          EXPECT_EQ(hi - lo + 1, ELT(want.size()));
        }
        EXPECT_EQ(str_find_range(vsv_, vxv_, &pv, cond, &lo, &hi), 0);
        if (!want.empty()) EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(want.front(), want.back()));
        // Not a pattern: every value.
        EXPECT_EQ(str_find_range(vsv_, vxv_, &v, cond, &lo, &hi), 0);
        EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(ELT(1), n()));
      }
      if (HasFatalFailure()) break;
    }
    done_domain();
  }
}

// The prefix with its last byte raised sorts too early under most
// collations and wraps at FF: ranges end at the first value that does not
// begin with the prefix.
TEST_F(SfindTest, PrefixRangesAreExact) {
  const std::vector<std::string> values = {
      "a",   "a9",   "a:",   "aZ",   "a[",    "az",   "a{",      "a\xe8", "a\xe9", "a\xea", "a\xc9",
      "a\xff", "a\xff\xff", "a\xff\x01", "aa", "A9", "AZ", "b", "\xff", "\xff\xff\xff", "9", "9a", ":",
      "z",   "zz",   "Z",    "{",    "\xdf", "ss",  "S",  "a\x00b"s, "a\x00c"s, "\x01"};
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    build(ctn, values);
    SCOPED_TRACE(ctn);
    for (const std::string& v : vals_)
      for (size_t len = 1; len <= v.size(); len++) {
        check(STR_EQ, v.substr(0, len) + S, all());
        check(STR_NE, v.substr(0, len) + S, all());
      }
    for (const std::string& p : {"a"s, "a\xff"s, "\xff"s, "9"s, "z"s, "Z"s, "\xff\xff\xff\xff"s, "a\x00"s, "\x00"s})
      check(STR_EQ, p + S, all());
    done_domain();
  }
}

// Every escape and bound form the literal prefix used to take for text.
TEST_F(SfindTest, RegexNarrowingIsAPrefixOfEveryMatch) {
  build(0, {"d1", "dd", "a.b", "ab", "ac", "abbc", "abc", "c", "abcd", "d", "Ab", "\tb", "Ab", "ab(c", "a",
            "bc", "aab", "abab", "ababc", "x", "abx", "ab{,2}", "ab{", "a\\b", "<ab", "a<b"});
  for (const char* ex : {"^\\d+", "^\\d", "^a\\.b", "^ab{0,2}c", "^ab{,2}", "^ab{1}", "^(ab)*c", "^a(b(c))?d",
                         "^ab(c)|d", "^ab|d", "^\\<ab", "^\\x41b", "^\\tb", "^\\wb", "^a{2}", "^(a|b)c",
                         "^ab\\(c", "^a(b|c)", "^x(a(b|c)|d)", "^a(bc.)?", "^ab?c", "^ab*c", "^a\\\\b", "^(ab)+c",
                         "^a((b)c)*", "^()ab", "^(^a)b", "^a^b", "^\\`ab", "^a\\'", "^ab\\b", "^\\Bab"})
    check(STR_REGEX, ex, all());
  done_domain();
}

// Criteria of the size and shape that used to hang, overflow the stack or
// overrun the work page: each answer as brute force gives it.
TEST_F(SfindTest, AdversarialCriteria) {
  const std::string run(10000, 'a'), fz(200000, 'a');
  std::string near = fz;
  near[7] = near[150000] = 'q';
  build(1, {run, run.substr(1) + "b", "b" + run.substr(1), "ab", "x", std::string(5000, 'x') + "y", near});
  std::string pairs;
  for (int i = 0; i < 50; i++) pairs += S + "a";
  check(STR_EQ, pairs + "b", all());
  check(STR_EQ, pairs, all());
  check(STR_NE, "a" + pairs + S, all());
  std::string groups;
  for (int i = 0; i < 100000; i++) groups += S + "x";
  EXPECT_EQ(find(STR_EQ, groups), Ids{});
  EXPECT_EQ(find(STR_EQ, "x" + groups), Ids{});
  // A 200,000-byte fuzzy criterion, and 1 MiB for every condition.
  const ELT near_id = ELT(std::find(vals_.begin(), vals_.end(), near) - vals_.begin() + 1);
  for (UINT c = 10; c <= 18; c++) EXPECT_EQ(find(c, fz), c >= 11 ? Ids{near_id} : Ids{}) << c;
  const std::string mib(1 << 20, 'a');
  for (UINT cond = 1; cond <= 18; cond++) {
    if (cond == STR_REGEX) continue;
    if (cond >= STR_DIST1) {
      EXPECT_EQ(find(cond, mib), Ids{});
    } else {
      check(cond, mib, all());
    }
  }
  for (const std::string& c : {std::string(1 << 20, S[0]), "a" + std::string(1 << 20, S[0]),
                               std::string(1 << 20, Q[0]), S + std::string(1 << 20, 'a')})
    for (UINT cond : {STR_EQ, STR_NE}) {
      const Ids got = find(cond, c);
      const bool anything = c[0] == S[0] && c.size() > 1 && c[1] == S[0];
      const bool prefix_a = c[0] == 'a';
      Ids eq = anything ? all() : prefix_a ? select(all(), [](const std::string& v) { return v[0] == 'a' || v[0] == 'A'; }) : Ids{};
      EXPECT_EQ(got, cond == STR_EQ ? eq : minus(all(), eq)) << c.substr(0, 3);
    }
  int st = 0;
  EXPECT_EQ(find(STR_REGEX, mib, nullptr, &st), Ids{});
  EXPECT_EQ(st, STR_REGEX_BAD);
  done_domain();
}

}  // namespace

namespace {

TEST_F(RegexDiffTest, AgreesWithTreAlone) { run(20261218, 10000); }

}  // namespace
