// The consistency check: its argument lines, clean domains of every shape,
// one small damaged fixture per finding, the fatal dummy checks, and the
// value texts of a finding (cut to 64 bytes; lengths only when AES-keyed).
#include <gtest/gtest.h>

#include <random>

#include "engine/str2/c0check.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/tst/harness/harness.h"

namespace {

using trie_model::canonical_depths;

class C0CheckTest : public TrieDomainTest {
 protected:
  void TearDown() override {
    c0_set_limits(0, 0, 0);
    TrieDomainTest::TearDown();
  }
  // The check of the given registers (null ones too): its answer and every
  // line it printed.
  using TrieDomainTest::check;
  UINT check(std::string* out, VMREG* VSV, VMREG* VXV) {
    testing::internal::CaptureStdout();
    const UINT rc = c0_check(VSV, VXV);
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }
  // A damaged domain: the values stored as given, the depths as given, the
  // levels cut from them (one block per level unless lv is given).
  void damaged(const std::vector<std::string>& vals, const std::vector<MVAL>& depths, unsigned max = 2) {
    trie_model::store_values(vsv_, vals);
    trie_model::write_trie(vxv_, depths, trie_model::cut_levels(depths, max, UINT64_MAX));
  }
  std::string head() const {
    return "REPORT FOR VALUE-SET " + std::to_string(vsv_->elt) + "\nLIDs: ";
  }
};

TEST_F(C0CheckTest, ArgumentLines) {
  make_domain(0);
  // A map where a compound belongs, and an index of three elements.
  VID holder = vec_get1(root(), 3);
  c_create(holder, 2);
  VID map = vec_get(holder, 1);
  map_create(map, 2, 1);
  VID three = vec_get(holder, 2);
  c_create(three, 3);
  struct Case {
    VMREG *vsv, *vxv;
    const char* line;
  };
  const Case cases[] = {
      {nullptr, vxv_, "ERROR: <VSV> is not valid\n"},
      {vsv_, nullptr, "ERROR: <VXV> is not valid\n"},
      {map, vxv_, "ERROR: <VSV> is wrong logical VTYPE\n"},
      {vsv_, map, "ERROR: <VXV> is wrong logical VTYPE\n"},
      {vsv_, three, "ERROR: <VXV> is not compatable with STR2 structure\n"},
  };
  std::string out;
  for (const Case& c : cases) {
    EXPECT_EQ(check(&out, c.vsv, c.vxv), 1u);
    EXPECT_EQ(out, c.line);
  }
  for (VMREG* idle : {vsv_, vxv_}) {
    const UINT inuse = idle->inuse;
    idle->inuse = 0;
    EXPECT_EQ(check(&out), 1u);
    idle->inuse = inuse;
    EXPECT_EQ(out, idle == vsv_ ? "ERROR: <VSV> is not inuse\n" : "ERROR: <VXV> is not inuse\n");
  }
  vec_release(three);
  vec_release(map);
  holder->inuse--;
  done_domain();
}

TEST_F(C0CheckTest, EmptyDomainAndEmptyStringPass) {
  std::string out;
  make_domain(0);
  EXPECT_EQ(check(&out), 0u);
  EXPECT_EQ(out, head() + "0  levels: 2\nend VALUE-SET check\n");
  done_domain();
  make_domain(0);
  fabricate({""});
  EXPECT_EQ(check(&out), 0u);
  EXPECT_EQ(out, head() + "1  levels: 2\nend VALUE-SET check\n");
  done_domain();
}

// Fabricated domains of every collation and key mode, 2 to 4 levels, with
// the empty string, shared prefixes, trailing bytes that collate to 0 and
// four aligned zero bytes: clean.
TEST_F(C0CheckTest, FabricatedDomainsPass) {
  std::mt19937 rng(153);
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    for (Keying k : {Keying::plain, Keying::aes}) {
      SCOPED_TRACE(testing::Message() << "collation " << ctn << " key mode " << int(k));
      make_domain(ctn, k);
      auto vals = random_strings(rng, 300, 0, 14, std::string("aAbz\0\xe9\xdf", 7));
      vals.push_back(std::string("abcd\0\0\0\0e", 9));
      vals.push_back("abcd");
      fabricate(vals, 2 + ctn % 3, 4);
      std::string out;
      EXPECT_EQ(check(&out), 0u) << out;
      done_domain();
    }
  }
}

// One damaged fixture per finding: its lines, and the answer 1.
TEST_F(C0CheckTest, EachFindingPrintsItsLines) {
  const std::vector<MVAL> abc = {5, 7, 14, 16, 0};
  struct Case {
    const char* name;
    std::vector<std::string> vals;
    std::vector<MVAL> depths;
    std::vector<std::string> lines;  // in order, each a whole line
  };
  const Case cases[] = {
      {"equal values", {"a", "a", "c"}, abc,
       {"ERROR: dup LIDs: 1 and 2", "pos: 3 curr_val: ", "next key: 'a' (1 bytes) curr_key: 'a' (1 bytes)"}},
      {"wrong order", {"b", "a", "c"}, abc,
       {"ERROR: curr val LID GT next", "lid: 1 curr_val: ", "next key: 'a' (1 bytes) curr_key: 'b' (1 bytes)"}},
      {"wrong rdep", {"a", "b", "c"}, {5, 7, 14, 18, 0},
       {"ERROR: rdep NE bit-of-diff", "rdep: 9 bit-of-diff: 8 lid: 2 pos: 4",
        "next key: 'c' (1 bytes) curr_key: 'b' (1 bytes)"}},
      {"missing dummy", {"a", "b", "c"}, {5, 14, 16, 0},
       {"ERROR: missing dummy", "pos: 2 discrim: ", "rdep: 7", "discrim: '@' (1 bytes) curr_key: 'a' (1 bytes)"}},
      // A dummy for a word of zero bytes, as a stepping that does not skip
      // them would make: the discriminator passes the value.
      {"zero-word dummy", {"ab", std::string("ab\0\0\0\0\0\0\x01", 9)}, {5, 7, 17, 21, 23, 31, 67, 144, 0},
       {"ERROR: discrim GT curr_val", "lid: 1 discrim: ", "ERROR: missing dummy", "pos: 8 discrim: ", "rdep: 72",
        "discrim: 'ab..\x80' (5 bytes) curr_key: 'ab' (2 bytes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_domain(0);
    damaged(c.vals, c.depths);
    std::string out;
    EXPECT_EQ(check(&out), 1u);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = out.find("\n" + line, at);
      ASSERT_NE(found, std::string::npos) << line << " in\n" << out;
      at = found + 1;
    }
    EXPECT_NE(out.find("end VALUE-SET check\n"), std::string::npos);
    done_domain();
  }
}

// The value store's maps against each other and the page limit.
TEST_F(C0CheckTest, StoreFindings) {
  make_domain(0);
  fabricate({"a", "b", "c"});
  VSET v;
  str_get(&v, vsv_, nullptr);
  map_put(v.LOV, 4, 0x100000);
  str_free(&v);
  std::string out;
  EXPECT_EQ(check(&out), 1u);
  EXPECT_NE(out.find("\nERROR: VUV/LOV mismatch: 3/4\nERROR: LOV/SDV mismatch: 4/3\n"
                     "ERROR: VALUE 4 offset 1048576 GT MAX_LEN\n"),
            std::string::npos)
      << out;
  done_domain();
}

TEST_F(C0CheckTest, CountersInvariantAndSizeFindings) {
  std::string out;
  // A counter one short.
  make_domain(0);
  fabricate({"a", "b", "c"});
  auto t = trie_model::read_trie(vxv_);
  t.lv.ctrs[2] = {2};
  trie_model::write_trie(vxv_, t.depths, t.lv);
  EXPECT_EQ(check(&out), 1u);
  EXPECT_NE(out.find("\nERROR: check_cnts(): abov_cnt: 2 tot_act_cnt: 3 abov_level: 2 pos: 5 act_base: 0 act_end: 5\n"),
            std::string::npos)
      << out;
  // A block boundary above a deeper entry: blocks {5, 7} and {14, 16, 0}.
  t.lv.sels[2] = {2, 5};
  t.lv.ctrs[2] = {0, 3};
  trie_model::write_trie(vxv_, t.depths, t.lv);
  EXPECT_EQ(check(&out), 1u);
  EXPECT_NE(out.find("\nERROR: chk_edep_ineqs: jedep LE edep\n abov_level: 2 pos: 2 jedep: 5 edep: 7 dep_pos: 1\n"),
            std::string::npos)
      << out;
  done_domain();
  // An entry after a boundary not deeper than it: "a" to "d" give 5, 7, 14,
  // 16, 12, 0; blocks {5}, {7}, {14}, {16, 12, 0}.
  make_domain(0);
  fabricate({"a", "b", "c", "d"});
  t = trie_model::read_trie(vxv_);
  ASSERT_EQ(t.depths, (std::vector<MVAL>{5, 7, 14, 16, 12, 0}));
  t.lv.sels[2] = {1, 2, 3, 6};
  t.lv.ctrs[2] = {0, 0, 1, 3};
  trie_model::write_trie(vxv_, t.depths, t.lv);
  EXPECT_EQ(check(&out), 1u);
  EXPECT_NE(out.find("\nERROR: chk_edep_ineqs: jedep LE pedep\n abov_level: 2 pos: 6 jedep: 12 pedep: 14 dep_pos: 5\n"),
            std::string::npos)
      << out;
  // An oversized block: 3 LIDs where 2 may be.
  make_domain(0);
  fabricate({"a", "b", "c"});
  c0_set_limits(2, 2000000, 3000000);
  EXPECT_EQ(check(&out), 1u);
  EXPECT_NE(out.find("\nctr 1 pos 5 lvl 2 has > 2 smrt subtries: 3\n"), std::string::npos) << out;
  c0_set_limits(0, 0, 0);
  EXPECT_EQ(check(&out), 0u);
  done_domain();
}

// Level-2 blocks {5}, {7}, {14, 16, 12, 0} of "a" to "d" keep every rule;
// the dummy boundary 7 is followed by the shallower boundary 0, which only
// a deeper entry than a dummy at level 1 would forbid.
TEST_F(C0CheckTest, DummyBoundaryBeforeAShallowerOnePasses) {
  make_domain(0);
  fabricate({"a", "b", "c", "d"});
  auto t = trie_model::read_trie(vxv_);
  t.lv.sels = {{}, {}, {1, 2, 6}, {6}};
  t.lv.ctrs = {{}, {}, {0, 0, 4}, {4}};
  ASSERT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
  trie_model::write_trie(vxv_, t.depths, t.lv);
  std::string out;
  EXPECT_EQ(check(&out), 0u) << out;
  done_domain();
}

TEST_F(C0CheckTest, DummyChecksAreFatal) {
  const std::vector<std::string> abc = {"a", "b", "c"};
  struct Case {
    std::vector<MVAL> depths;
    const char* message;
  };
  const Case cases[] = {
      {{5, 7, 14, 16, 2}, "check_dummies\\(\\): last elt of depths \\([0-9]+\\) 2"},
      {{5, 4, 7, 14, 16, 0}, "check_dums\\(\\): = depths level 1 rdep 2 nrdep 2 pos 1"},
      {{5, 3, 14, 16, 0}, "check_dums\\(\\): dummy followed by 1-leaf level 1 pos 1"},
      {{5, 7, 7, 14, 16, 0}, "check_dums\\(\\): level 1 pos 2"},
      {{14, 5, 16, 0}, "check_dummies\\(\\): level 1 1-dummy pos 2"},
      {{5, 7, 17, 14, 16, 0}, "check_dums\\(\\):level 1 dummy followed by 1-leaf at 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    make_domain(0);
    damaged(abc, c.depths);
    EXPECT_FATAL(c0_check(vsv_, vxv_), c.message);
    done_domain();
  }
  make_domain(0);
  damaged({"a"}, {3});
  EXPECT_FATAL(c0_check(vsv_, vxv_), "check_dummies\\(\\): depths length == 1 but edep 3");
  done_domain();
}

// A finding on long values prints their first 64 bytes and lengths; an
// AES-keyed domain's finding prints lengths only.
TEST_F(C0CheckTest, LongValuesPrintCutLines) {
  const std::string big = "k" + std::string(700, 'x') + "SECRET";
  for (Keying k : {Keying::plain, Keying::aes}) {
    make_domain(0, k);
    damaged({big, big}, {14, 0});
    std::string out;
    EXPECT_EQ(check(&out), 1u);
    const std::string shown = k == Keying::aes ? "(707 bytes)" : "'k" + std::string(63, 'x') + "' (707 bytes)";
    EXPECT_NE(out.find("\nnext key: " + shown + " curr_key: " + shown + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(k == Keying::aes ? "kx" : "kxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    done_domain();
  }
}

}  // namespace
