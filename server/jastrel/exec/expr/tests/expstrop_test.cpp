// String functions over trees built node by node: the substring, pad and
// trim rules, digit strings, text forms, and the column cipher over its
// double (and over the placeholders).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/exec/expr/testing/cipher_double.h"
#include "server/jastrel/exec/expr/tests/ops_fixture.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

using namespace ops_test;

constexpr int64_t kText = characterT | 4000;

class Str : public Ops {
 public:
  void TearDown() override {
    cipherDoubleRemove();
    expint::expSetKeyWipedHook(nullptr);
    Ops::TearDown();
  }
  std::string str(const XLONG* node, void* thread = nullptr) { return text(node, kText, thread); }
};

const std::string kNotEvaluated = "error " + std::to_string(EXP_NOT_EVALUATED);

TEST_F(Str, SubstringPadTrimAndSearch) {
  const struct {
    std::function<XLONG*()> tree;
    const char* want;
  } cases[] = {
      {[&] { return fn(1200, {chars("abcdef"), integer(0), integer(2)}); }, "a"},
      {[&] { return fn(1200, {chars("abcdef"), integer(-1), integer(3)}); }, "a"},
      {[&] { return fn(1200, {chars("abcdef"), integer(-3), integer(2)}); }, ""},
      {[&] { return fn(1200, {chars("abcdef"), integer(2), integer(40)}); }, "bcdef"},
      {[&] { return fn(1200, {chars("abcdef"), integer(2), integer(-1)}); }, "error 4"},
      {[&] { return fn(1200, {chars("abcdef"), integer(2), integer(32767)}); }, "error 4"},
      {[&] { return fn(1078, {chars("abcdef"), integer(7)}); }, ""},
      {[&] { return fn(1078, {chars("abc"), integer(2)}); }, "bc"},
      {[&] { return fn(1078, {chars("abc"), integer(-5)}); }, "abc"},
      {[&] { return fn(1078, {chars("abc"), integer(40000)}); }, "error 4"},
      {[&] { return fn(1210, {chars("abc"), integer(6), chars("xy")}); }, "xyxabc"},
      {[&] { return fn(1211, {chars("abc"), integer(6), chars("xy")}); }, "abcxyx"},
      {[&] { return fn(1210, {chars("abcdef"), integer(3), chars("*")}); }, "abc"},
      {[&] { return fn(1210, {chars("a"), integer(5), chars("")}); }, "error 86"},
      {[&] { return fn(1210, {chars("a"), integer(0), chars("x")}); }, "error 4"},
      {[&] { return fn(1211, {chars("a"), integer(4057), chars("x")}); }, "error 4"},
      {[&] { return fn(1126, {chars("xxaxx"), chars("x")}); }, "a"},
      {[&] { return fn(1162, {chars("xxaxx"), chars("x")}); }, "axx"},
      {[&] { return fn(1203, {chars("xxaxx"), chars("x")}); }, "xxa"},
      {[&] { return fn(1126, {chars("xxxx"), chars("x")}); }, ""},
      {[&] { return fn(1126, {chars("xxaxx"), chars("xy")}); }, "error 4"},
      {[&] { return fn(5728, {integer(65)}); }, "A"},
      {[&] { return fn(5728, {integer(256)}); }, "error 4"},
      {[&] { return fn(5728, {integer(-1)}); }, "error 4"},
      {[&] { return fn(1174, {chars("ab")}, {{4, 3}}); }, "ababab"},
      {[&] { return fn(1174, {chars("ab")}, {{4, 0}}); }, ""},
      {[&] { return fn(5730, {chars("o'neil mcDONALD")}); }, "O'neil Mcdonald"},
      {[&] { return fn(1158, {chars("AB")}); }, "4142"},
      {[&] { return fn(1158, {chars("\x01\xfe")}); }, "01FE"},
      {[&] { return fn(1158, {integer(258)}, {{3, smallintT}, {4, 2}}); }, "0201"},  // its two bytes
      {[&] { return fn(1158, {integer(-1)}, {{3, integerT}, {4, 8}}); }, "FFFFFFFFFFFFFFFF"},
      {[&] { return fn(1187, {chars("abc")}, {{2, 0}}); }, kNotEvaluated.c_str()},  // REVCHAR
      {[&] { return fn(1210, {chars("a"), nullInt(), chars("x")}); }, "NULL"},
  };
  for (const auto& k : cases) {
    XLONG* tree = k.tree();
    EXPECT_EQ(str(tree), k.want) << "operator " << tree[0];
  }
  const struct {
    std::function<XLONG*()> tree;
    const char* want;
  } counts[] = {
      {[&] { return fn(1175, {chars("abcabc"), chars("ca")}); }, "3"},
      {[&] { return fn(1175, {chars("abcabc"), chars("x")}); }, "0"},
      {[&] { return fn(1185, {chars("abc"), chars("xc")}); }, "3"},
      {[&] { return fn(1185, {chars("abc"), chars("xy")}); }, "0"},
      {[&] { return fn(1186, {chars("aab"), chars("a")}); }, "3"},
      {[&] { return fn(1186, {chars("aa"), chars("a")}); }, "0"},
      {[&] { return fn(5729, {chars("\xe9t\xe9")}); }, "233"},
      {[&] { return fn(5729, {chars("A")}); }, "65"},
      {[&] { return fn(5712, {chars("abcd")}); }, "4"},
      // String functions nest: LENGTH(MID('abcdef', 2, 3)).
      {[&] { return fn(5712, {fn(1200, {chars("abcdef"), integer(2), integer(3)})}); }, "3"},
  };
  for (const auto& k : counts) {
    XLONG* tree = k.tree();
    EXPECT_EQ(eval(tree), k.want) << "operator " << tree[0];
  }
}

TEST_F(Str, ResultsLandInTheNodesBuffer) {
  alignas(8) char thread[256];
  memset(thread, 'Z', sizeof thread);
  EXPECT_EQ(str(fn(1200, {chars("abcdef"), integer(2), integer(3)}, {{4, 40}}), thread), "bcd");
  EXPECT_STREQ(thread + 40, "bcd");
  EXPECT_EQ(str(fn(1210, {chars("7"), integer(3), chars("0")}, {{6, 80}}), thread), "007");
  EXPECT_STREQ(thread + 80, "007");
  EXPECT_EQ(thread[79], 'Z');
  EXPECT_EQ(str(fn(1126, {chars("  a  "), chars(" ")}, {{3, 120}}), thread), "a");
  EXPECT_STREQ(thread + 120, "a");
}

// Positions, lengths and counts read from integer constants and host
// variables without the decimal give what the same number as a decimal gives:
// values, NULL and codes at the edges of the 32-bit and ten-digit ranges.
TEST_F(Str, IntegerOperandsGiveWhatTheirDecimalsGive) {
  alignas(8) static char thread[8192];
  constexpr int64_t kHostAt = 16;
  const struct {
    const char* text;
    int64_t v;
  } values[] = {
      {"0", 0},
      {"1", 1},
      {"-1", -1},
      {"3", 3},
      {"32766", 32766},
      {"32767", 32767},
      {"-32768", -32768},
      {"2147483647", INT32_MAX},
      {"-2147483647", -INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 2147483648},
      {"9999999999", 9999999999},
      {"-9999999999", -9999999999},
      {"10000000000", 10000000000},
      {"-10000000000", -10000000000},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  // Operand at `at` of: MID3('abcdef', ., 2), MID3('abcdef', 2, .),
  // MID('abcdef', .), LPAD('ab', ., 'x'), RPAD('ab', ., 'x'), CHR(.).
  const auto tree = [&](int form, const XLONG* x) -> XLONG* {
    switch (form) {
      case 0:
        return fn(1200, {chars("abcdef"), x, integer(2)}, {{4, 64}});
      case 1:
        return fn(1200, {chars("abcdef"), integer(2), x}, {{4, 64}});
      case 2:
        return fn(1078, {chars("abcdef"), x}, {{4, 64}});
      case 3:
        return fn(1210, {chars("ab"), x, chars("x")}, {{6, 64}});
      case 4:
        return fn(1211, {chars("ab"), x, chars("x")}, {{6, 64}});
      default:
        return fn(5728, {x}, {{2, 64}});
    }
  };
  const auto host = [&](int64_t type, const void* bytes, size_t n, int64_t isNull = 0) {
    memset(thread + kHostAt, 0, 16);
    memcpy(thread + kHostAt, &isNull, 8);
    memcpy(thread + kHostAt + 8, bytes, n);
    XLONG* h = words(6, 1096);
    h[semHOSTVAR_type] = type;
    h[semHOSTVAR_sequence] = kHostAt;
    return h;
  };
  for (int form = 0; form < 6; ++form) {
    for (const auto& k : values) {
      const std::string want = str(tree(form, dec(k.text)), thread);
      const std::string where = std::string("form ") + std::to_string(form) + " of " + k.text;
      EXPECT_EQ(str(tree(form, integer(k.v)), thread), want) << where;
      EXPECT_EQ(str(tree(form, host(integerT, &k.v, 8)), thread), want) << where << " (host)";
      if (k.v >= INT16_MIN && k.v <= INT16_MAX) {
        const auto s = static_cast<int16_t>(k.v);
        EXPECT_EQ(str(tree(form, pcon(smallintT, &s, 2)), thread), want) << where << " (smallint)";
      }
      if (k.v >= 0) {
        EXPECT_EQ(str(tree(form, pcon(unsignedT, &k.v, 8)), thread), want) << where << " (unsigned)";
      }
    }
    const uint64_t huge = UINT64_MAX;
    EXPECT_EQ(str(tree(form, pcon(unsignedT, &huge, 8)), thread), str(tree(form, dec("18446744073709551615")), thread))
        << form;
    const int64_t one = 1;
    EXPECT_EQ(str(tree(form, nullInt()), thread), "NULL") << form;
    EXPECT_EQ(str(tree(form, host(integerT, &one, 8, 1)), thread), "NULL") << form;
    // A fraction keeps the decimal's rounding: 2.5 is 3, -2.5 is -3.
    EXPECT_EQ(str(tree(form, dec("2.5")), thread), str(tree(form, integer(3)), thread)) << form;
    EXPECT_EQ(str(tree(form, dec("-2.5")), thread), str(tree(form, integer(-3)), thread)) << form;
    // An operand that is not a leaf, and folding without thread memory.
    EXPECT_EQ(str(tree(form, op(51, {integer(1), integer(2)})), thread), str(tree(form, integer(3)), thread)) << form;
    EXPECT_EQ(str(tree(form, host(integerT, &one, 8))), kNotEvaluated) << form;
  }
  // The edges themselves.
  EXPECT_EQ(str(tree(0, integer(0)), thread), "a");
  EXPECT_EQ(str(tree(0, integer(32767)), thread), "error 4");
  EXPECT_EQ(str(tree(1, integer(INT32_MAX)), thread), "error 4");
  EXPECT_EQ(str(tree(2, integer(-INT32_MAX)), thread), "abcdef");
  EXPECT_EQ(str(tree(2, integer(INT32_MIN)), thread), "error 4");
  EXPECT_EQ(str(tree(3, integer(4)), thread), "xxab");
  EXPECT_EQ(str(tree(3, integer(-1)), thread), "error 4");
  EXPECT_EQ(str(tree(5, integer(65)), thread), "A");
  EXPECT_EQ(str(tree(5, integer(INT64_MAX)), thread), "error 4");
}

// The text scan and the rules of MID, MID3, LPAD, RPAD and the trims over
// VARCHAR(64) host values of every length class (0, 1, around 8, 12, 16 and
// 40, up to the column's 64), with a NUL at the edges of what each result
// reads and a two-byte character, against the rules written over
// std::string; each result also into a buffer over the host value's own bytes.
TEST_F(Str, HostTextsAtTheirEdges) {
  for (int64_t most = 0; most <= 24; ++most) {
    for (int64_t nul = -1; nul < most; ++nul) {
      char t[24];
      memset(t, 'x', sizeof t);
      if (nul >= 0) t[nul] = 0;
      EXPECT_EQ(expint::text_length(t, most), static_cast<int64_t>(strnlen(t, static_cast<size_t>(most))))
          << most << " " << nul;
    }
  }
  alignas(8) static char thread[512];
  constexpr int64_t kHostAt = 16, kVarchar64 = varcharT | 64;
  XLONG* h = words(6, 1096);
  h[semHOSTVAR_type] = kVarchar64;
  h[semHOSTVAR_sequence] = kHostAt;
  const auto cyclic = [](const std::string& pad, int64_t n) {
    std::string r;
    for (int64_t i = 0; i < n && !pad.empty(); ++i) r += pad[static_cast<size_t>(i) % pad.size()];
    return r;
  };
  struct Fn {
    XLONG* tree;
    int64_t bufferWord;
    std::function<std::string(const std::string&)> model;
  };
  std::vector<Fn> fns;
  const auto mid = [](const std::string& t, int64_t start, int64_t len) {
    int64_t st = start - 1;
    if (st < 0) {
      if (len < 0) {
        st = 0;
      } else if (st + len > 0) {
        len += st;
        st = 0;
      }
    }
    const auto n = static_cast<int64_t>(t.size());
    if (st < 0 || st >= n) return std::string();
    return t.substr(static_cast<size_t>(st), static_cast<size_t>(len < 0 || len > n - st ? n - st : len));
  };
  for (auto [start, len] : std::vector<std::pair<int64_t, int64_t>>{
           {3, 10}, {1, 0}, {0, 2}, {-1, 3}, {2, 7}, {13, 1}, {9, 8}, {64, 1}, {65, 5}, {2, 64}}) {
    fns.push_back({fn(1200, {h, integer(start), integer(len)}), 4,
                   [=](const std::string& t) { return mid(t, start, len); }});
  }
  for (int64_t start : {1, 3, 12, 64, 65})
    fns.push_back({fn(1078, {h, integer(start)}), 4, [=](const std::string& t) { return mid(t, start, -1); }});
  for (int64_t n : {1, 8, 12, 40, 64, 65}) {
    for (const char* pad : {"x", "xy", "\xc3\xa9", "12345678", "123456789"}) {
      fns.push_back({fn(1210, {h, integer(n), chars(pad)}), 6, [=](const std::string& t) {
                       return static_cast<int64_t>(t.size()) >= n ? t.substr(0, static_cast<size_t>(n))
                                                                  : cyclic(pad, n - static_cast<int64_t>(t.size())) + t;
                     }});
      fns.push_back({fn(1211, {h, integer(n), chars(pad)}), 6, [=](const std::string& t) {
                       return static_cast<int64_t>(t.size()) >= n ? t.substr(0, static_cast<size_t>(n))
                                                                  : t + cyclic(pad, n - static_cast<int64_t>(t.size()));
                     }});
    }
  }
  for (const char* c : {" ", "a"}) {
    for (int64_t code : {1126, 1162, 1203}) {
      fns.push_back({fn(code, {h, chars(c)}), 3, [=](const std::string& t) {
                       size_t from = 0, to = t.size();
                       if (code != 1203)
                         while (from < to && t[from] == c[0]) ++from;
                       if (code != 1162)
                         while (to > from && t[to - 1] == c[0]) --to;
                       return t.substr(from, to - from);
                     }});
    }
  }
  // Texts: blanks and letters, every length class, NULs at the edges.
  std::vector<std::string> texts;
  for (size_t n : {0, 1, 2, 3, 7, 8, 9, 11, 12, 13, 16, 17, 39, 40, 41, 63, 64}) {
    std::string t(n, ' ');
    for (size_t k = 0; k < n; ++k) t[k] = k % 5 == 0 || k + 1 == n ? ' ' : static_cast<char>('a' + k % 3);
    texts.push_back(t);
    texts.push_back(std::string(n, 'a'));
    for (size_t at : {size_t{0}, size_t{1}, size_t{2}, size_t{11}, size_t{12}, n / 2, n - 1}) {
      if (at >= n) continue;
      std::string z = t;
      z[at] = 0;
      texts.push_back(z);
    }
    if (n >= 4) texts.push_back(t.substr(0, 2) + "\xc3\xa9" + t.substr(4));
  }
  for (const Fn& f : fns) {
    for (int64_t bufferAt : {int64_t{200}, kHostAt + 12}) {
      f.tree[f.bufferWord] = bufferAt;
      for (const std::string& t : texts) {
        memset(thread, 'Z', sizeof thread);
        memset(thread + kHostAt, 0, 8);
        const auto n = static_cast<int32_t>(t.size());
        memcpy(thread + kHostAt + 8, &n, 4);
        memcpy(thread + kHostAt + 12, t.data(), t.size());
        thread[kHostAt + 12 + t.size()] = 0;
        const std::string want = f.model(t.substr(0, strnlen(t.data(), t.size())));
        EXPECT_EQ(str(f.tree, thread), want) << "operator " << f.tree[0] << " over '" << t << "' (" << t.size()
                                             << ") into " << bufferAt;
      }
      const int64_t null = 1;
      memcpy(thread + kHostAt, &null, 8);
      EXPECT_EQ(str(f.tree, thread), "NULL") << f.tree[0];
    }
  }
}

TEST_F(Str, DigitsAndTextForms) {
  const struct {
    std::function<XLONG*()> tree;
    const char* want;
  } cases[] = {
      {[&] { return fn(1122, {dec("12.5")}, {{2, 0x10000502}}); }, "01250"},
      {[&] { return fn(1122, {integer(7)}, {{2, smallintT}}); }, "00007"},
      {[&] { return fn(1122, {integer(-42)}, {{2, integerT}}); }, "0000000042"},
      {[&] { return fn(1122, {dec("0.5")}, {{2, 0x10000202}}); }, "50"},
      {[&] { return fn(1122, {integer(7)}, {{2, unsignedT}}); }, "0000000000000000007"},
      {[&] { return fn(1142, {integer(42)}, {{2, integerT}}); }, "42"},
      {[&] { return fn(1142, {dec("-12.5")}, {{2, 0x10000502}}); }, "-12.50"},
      {[&] { return fn(1142, {dec("0.1")}, {{2, double_floatT}}); }, "0.1000000000000000"},
      {[&] { return fn(1142, {dec("2.5")}, {{2, floatT}}); }, "2.50000000"},
      {[&] { return fn(1142, {integer(1)}, {{2, booleanT}}); }, "error 4"},
  };
  for (const auto& k : cases) {
    XLONG* tree = k.tree();
    EXPECT_EQ(str(tree), k.want) << "operator " << tree[0];
  }
  // Dates in each default form and by a picture; timestamps always in their own.
  const char* forms[] = {"03/07/2024", "07.03.2024", "2024-03-07", "2024-03-07"};
  for (int f = 0; f < 4; ++f) {
    user_.defdate = f;
    EXPECT_EQ(str(fn(1142, {date(2024, 3, 7)}, {{2, dateT}})), forms[f]) << f;
  }
  user_.defdate = 0;
  EXPECT_EQ(str(fn(1188, {date(2024, 3, 7), chars("dd/mm/yyyy")}, {{3, dateT}})), "07/03/2024");
  const uint8_t t[3] = {9, 5, 1};
  user_.deftime = 3;
  EXPECT_EQ(str(fn(1142, {pcon(timeT, t, 3)}, {{2, timeT}})), "09:05:01");
  uint8_t ts[12];
  packts(ts, 2024, 3, 7, 10, 11, 12, 123456);
  const std::string stamp = str(fn(1188, {pcon(timestampT, ts, 12), chars("dd/mm/yyyy")}, {{3, timestampT}}));
  EXPECT_EQ(stamp, "2024-03-07-10.11.12.123456");
  EXPECT_EQ(stamp.size(), 26u);
}

const uint8_t* g_wiped = nullptr;
int g_wipes = 0;
bool g_allZero = true;

TEST_F(Str, ColumnCipherOverItsDouble) {
  cipherDoubleInstall();
  g_wipes = 0;
  g_allZero = true;
  expint::expSetKeyWipedHook([](const uint8_t* key, size_t n) {
    ++g_wipes;
    g_wiped = key;
    for (size_t i = 0; i < n; ++i) g_allZero = g_allZero && key[i] == 0;
  });
  alignas(8) char thread[512];
  memset(thread, 'Z', sizeof thread);
  const std::string cipher = str(fn(1135, {chars("abc")}, {{2, 16}}), thread);
  ASSERT_EQ(cipher.size(), 68u);
  EXPECT_EQ(str(fn(1135, {chars(std::string(29, 'q').c_str())})).size(), 2u * (64 + 2));
  // Back to 'abc' of its own length, though the buffer held stale bytes.
  memset(thread, 'Z', sizeof thread);
  EXPECT_EQ(str(fn(1136, {chars(cipher.c_str())}, {{2, 100}}), thread), "abc");
  // A cipher that writes no terminator brings no stale byte back either.
  cipherDoubleUnterminated(true);
  memset(thread, 'Z', sizeof thread);
  EXPECT_EQ(str(fn(1136, {chars(cipher.c_str())}, {{2, 100}}), thread), "abc");
  cipherDoubleUnterminated(false);

  std::string message;
  cipherDoubleWithoutKeys(true);
  EXPECT_EQ(raised([&] { str(fn(1135, {chars("abc")})); }, &message), -91);
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  EXPECT_EQ(raised([&] { str(fn(1136, {chars(cipher.c_str())})); }, &message), -91);
  EXPECT_EQ(message, "This user does not have a decryption key.");
  cipherDoubleWithoutKeys(false);
  cipherDoubleWithoutLibrary(true);
  EXPECT_EQ(raised([&] { str(fn(1135, {chars("abc")})); }, &message), -136);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(message, "Encryption libraries not found.");
  cipherDoubleWithoutLibrary(false);
  // Every evaluation wiped its key, the failing ones too.
  EXPECT_EQ(g_wipes, 7);
  EXPECT_TRUE(g_allZero);
  EXPECT_NE(g_wiped, nullptr);

  // Over the session layer's own keys: a request without a user has none.
  cipherDoubleRemove();
  EXPECT_EQ(raised([&] { str(fn(1135, {chars("abc")})); }, &message), -91);
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  EXPECT_EQ(message, "This user does not have an encryption key.");
  EXPECT_EQ(raised([&] { str(fn(1136, {chars(cipher.c_str())})); }, &message), -91);
  EXPECT_EQ(message, "This user does not have a decryption key.");
}

}  // namespace
