// String domains: creation vector by vector, opening, keying, the collation
// lookups and the leading-wildcard test.
#include "engine/bit/bit.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/vs_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

class SopsTest : public VsTest {
 protected:
  // Value set and index at elements 1 and 2 of a holder at the column
  // root's place.
  void make_domain(UINT ctn, UINT key) {
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 2);
    vsv_ = vec_get(holder_, 1);
    vxv_ = vec_get(holder_, 2);
    str_create(vsv_, vxv_, ctn, key);
  }
  // Releases in the reverse order of make_domain. vvalue goes back to 0 first because a test may
  // have put the address of its own local array there.
  void done_domain() {
    vsv_->vvalue = 0;
    vec_release(vxv_);
    vec_release(vsv_);
    holder_->inuse--;
  }
  VID holder_ = nullptr, vxv_ = nullptr;
};

TEST_F(SopsTest, CreateBuildsTheEmptyTrieAndStore) {
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    SCOPED_TRACE(ctn);
    make_domain(ctn, 0x5EED);
    EXPECT_EQ(vsv_->pool, VSINDEX_POOL);
    EXPECT_EQ(vxv_->pool, VSINDEX_POOL);
    EXPECT_EQ(vec_logic_type(vsv_), CMPND_TYPE);
    EXPECT_EQ(c_length(vsv_), 3u);
    EXPECT_EQ(c_length(vxv_), 4u);
    EXPECT_EQ(vtoi(vxv_, 1), ctn);
    VSET v;
    str_get(&v, vsv_, vxv_);
    EXPECT_EQ(v.collation, ctn);
    EXPECT_EQ(v.mty_str, 0u);
    // The trie: depths [1]; SELparent [-, {1}]; CTRparent [-, [0]].
    EXPECT_EQ(entries(v.depths), (std::vector<MVAL>{1}));
    EXPECT_EQ(map_maxesiz(v.depths), 1u);
    EXPECT_EQ(c_length(v.SELparent), 2u);
    EXPECT_EQ(c_length(v.CTRparent), 2u);
    // Element 1 of both parents stays 0: blocks start at level 2, so element L describes level L.
    EXPECT_EQ(vtoi(v.SELparent, 1), 0u);
    EXPECT_EQ(vtoi(v.CTRparent, 1), 0u);
    VID sel = vec_get(v.SELparent, 2);
    // The single block ends at position 1, the only depth entry there is.
    EXPECT_EQ(bit_ones(sel), 1u);
    EXPECT_EQ(bit_final(sel), 1u);
    vec_release(sel);
    VID ctr = vec_get(v.CTRparent, 2);
    // The block counts 0 keys, since its lone entry 1 is odd and an even entry is what stands for
    // a key.
    EXPECT_EQ(entries(ctr), (std::vector<MVAL>{0}));
    EXPECT_EQ(map_maxesiz(ctr), 1u);
    vec_release(ctr);
    // The store: empty maps of 1-byte entries, one empty segment, the key.
    EXPECT_EQ(vec_logic_type(v.VUV), MAP_TYPE);
    EXPECT_EQ(map_length(v.VUV), 0u);
    EXPECT_EQ(map_maxesiz(v.VUV), 1u);
    EXPECT_EQ(map_length(v.LOV), 0u);
    EXPECT_EQ(map_maxesiz(v.LOV), 1u);
    EXPECT_EQ(byte_length(v.SDV), 0u);
    EXPECT_EQ(con_size(v.SDV), 1u);
    EXPECT_EQ(byte_getkey(v.SDV), 0x5EEDu);
    EXPECT_EQ(str_coltabnum(vxv_), ctn);
    EXPECT_EQ(str_coltab(vxv_), str_ctary[ctn]);
    EXPECT_EQ(str_lcasetab(vxv_), str_lcaseary[ctn]);
    EXPECT_EQ(str_ucasetab(vxv_), str_ucaseary[ctn]);
    str_free(&v);
    // str_free clears the pointers, so str_get has to fill the VSET again before its next use.
    EXPECT_EQ(v.VUV, nullptr);
    EXPECT_EQ(v.depths, nullptr);
    done_domain();
  }
}

TEST_F(SopsTest, TemporaryDomainStaysInItsPool) {
  VID t1 = vec_gettemp(conn_), t2 = vec_gettemp(conn_);
  ASSERT_EQ(t1->pool, TEMPVEC_POOL);
  str_create(t1, t2, 3, 0);
  EXPECT_EQ(t1->pool, TEMPVEC_POOL);
  EXPECT_EQ(str_coltabnum(t2), 3u);
  vec_freetemp(t2);
  vec_freetemp(t1);
}

TEST_F(SopsTest, ReopenedDomainReadsBackCollationAndEmptyString) {
  make_domain(4, 0);
  // Switches the still empty store to a real key; from here on vs_open needs an expanded key in
  // the value set's vvalue.
  str_encrypt(vsv_);
  // The empty string as value id 1, then one more value, under a key.
  uint8_t expkey[176];
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  vs_expkey(expkey, key);
  // The slot holds the address of expkey, not its bytes, so the array must outlive every open made
  // through it.
  vsv_->vvalue = reinterpret_cast<UBINT>(expkey);
  VSET v;
  str_get(&v, vsv_, vxv_);
  // All ones marks the keyed store, where a masked one returns its mask, such as 0x5EED in the
  // first test.
  EXPECT_EQ(byte_getkey(v.SDV), 0xFFFFFFFFu);
  vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  // Value ids start at 1. The empty string is passed as a null pointer with length 0.
  vs_put(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, 1, nullptr, 0);
  vs_put(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, 2, reinterpret_cast<const uint8_t*>("abc"), 3);
  vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  str_free(&v);
  vsv_->vvalue = 0;
  str_get(&v, vsv_, vxv_);
  EXPECT_EQ(v.collation, 4u);
  // mty_str was 0 in the fresh domain and is 1 now that id 1 is the empty string; both fields can
  // be read without the key.
  EXPECT_EQ(v.mty_str, 1u);
  // Without the key in the value set's slot the store cannot be opened.
  EXPECT_FATAL(vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg), "yreg_open\\(\\): missing cryptkey");
  vsv_->vvalue = reinterpret_cast<UBINT>(expkey);
  // vs_open returns the number of stored values, which read_values in the trie model uses as its
  // loop bound.
  EXPECT_EQ(vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg), 2u);
  VSVAL got = vs_next(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.ptr), got.len), "abc");
  vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  str_free(&v);
  // Only the value set, or only the index.
  str_get(&v, vsv_, nullptr);
  EXPECT_NE(v.VUV, nullptr);
  EXPECT_EQ(v.depths, nullptr);
  str_free(&v);
  // The collation lives in the index, so it is known even when no value set is given.
  str_get(&v, nullptr, vxv_);
  EXPECT_EQ(v.VUV, nullptr);
  EXPECT_EQ(v.collation, 4u);
  str_free(&v);
  done_domain();
}

TEST_F(SopsTest, LeadingWildcard) {
  struct Case {
    std::string crit;
    // Only the first byte counts, so "a" followed by byte 5 gives 0; bytes 3 and 6 check both
    // edges of the wildcard pair. The literal before "abc" is split because a hex escape would
    // swallow those letters as digits.
    UINT want;
  } cases[] = {{"", 0}, {"\x04", 1}, {"\x05" "abc", 1}, {"a\x05", 0}, {"\x03", 0}, {"\x06", 0}};
  for (const auto& c : cases) {
    VSVAL v{reinterpret_cast<const uint8_t*>(c.crit.data()), static_cast<uint32_t>(c.crit.size())};
    EXPECT_EQ(str_lwc(&v), c.want) << c.crit.size();
  }
}

TEST_F(SopsTest, BadCollationIsFatal) {
  make_domain(0, 0);
  // Collations run from 0 to 5, so 6 is the first number out of range. The message names
  // str_coltabnum because str_coltab gets its number there.
  itov(vxv_, 1, 6);
  EXPECT_FATAL(str_coltab(vxv_), "str_coltabnum\\(\\): bad collation 6");
  done_domain();
}

}  // namespace
