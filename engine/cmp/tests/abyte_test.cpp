/*
 * Sends strings through str_asc2byte and back through str_byte2asc on one register, asking for
 * fewer, as many and more bytes than are stored, then checks that an oversized string and a source
 * of the wrong type are fatal.
 */
#include <string>

#include "engine/cmp/tests/cmp_fixture.h"

namespace {

TEST_F(CmpTest, StringsRoundTripThroughByteVectors) {
  VID v = vec_get1(root(), 2);
  // The longest string that fits: with its closing 0 it takes VHDR_MAXLEN bytes.
  std::string big(VHDR_MAXLEN - 1, 'x');
  big[7] = '\0';
  big.back() = 'z';
  const std::string cases[] = {std::string(), std::string("a"), std::string("ab\0cd\0", 6), big};
  for (const std::string& s : cases) {
    str_asc2byte(v, s.data(), static_cast<UINT>(s.size()));
    EXPECT_EQ(v->vtype, BYTE_TYPE);
    EXPECT_EQ(v->physlen, s.size() + 1);
    EXPECT_EQ(v->xrefs, 0u);
    EXPECT_EQ(getpelt(v, v->physlen), 0u);  // the closing 0
    // Copies what is asked, never more, never the closing 0.
    for (UINT ask : {UINT{0}, UINT{3}, static_cast<UINT>(s.size()), static_cast<UINT>(s.size()) + 5}) {
      // The 8 spare '#' bytes show any write past the returned count.
      std::string out(s.size() + 8, '#');
      UINT got = str_byte2asc(out.data(), v, ask);
      UINT want = std::min<UINT>(ask, static_cast<UINT>(s.size()));
      ASSERT_EQ(got, want);
      EXPECT_EQ(out.substr(0, got), s.substr(0, got));
      EXPECT_EQ(out.substr(got), std::string(out.size() - got, '#'));
    }
  }
  EXPECT_FATAL(str_asc2byte(v, big.data(), VHDR_MAXLEN), "str_asc2byte\\(\\): REGNUM: [0-9]+ nbytes GT MAX");
  vec_atomic(v, 5);
  char c;
  EXPECT_FATAL(str_byte2asc(&c, v, 1), "str_byte2asc\\(\\): wrong VTYPE");
  v->inuse--;
}

}  // namespace
