/*
 * Tests what the import calls accept and refuse: the order of domain values, the fields of chunk
 * headers, token ranges and the kind of data. Each test opens a session through Open, sends chunks
 * built from a table description, often with one field spoiled, and compares the return code and
 * the session's error text. Chunk order matters, because the session remembers the last value and
 * the number of values between calls, and tokens are checked against that number. The last test
 * compares the order check with CollateCompare on generated texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/tests/dcl_fixture.h"

using namespace loader;
using dcltest::NewSession;
using dcltest::Params;
using dcltest::TestTable;

namespace {

// One open session on a table; chunks go through the real operations.
struct Open {
  // The session is built from the table, so t must be declared before s; members are also
  // destroyed in reverse, which keeps the table alive for as long as the session. A failed Begin
  // is recorded as a test failure but does not stop the test, since a constructor cannot use
  // ASSERT.
  explicit Open(std::vector<dcltest::DomainSpec> domains) : t(std::move(domains)), s(NewSession(t.Table())) {
    DCL_PARAMS p = Params(0x20A);
    EXPECT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
  }
  ~Open() { DCL_End(s.get()); }
  int32_t Values(size_t d, const std::vector<std::string>& v, int32_t slot = 0) {
    DOMAIN_HEADER h = t.DomainChunk(d, v, slot);
    return DCL_ImportDomain(s.get(), &h);
  }
  // The width is the number of bytes per token; the tests use 1, 2, 4 and 8.
  int32_t Tokens(size_t d, size_t c, const std::vector<int64_t>& v, int32_t width = 4) {
    COLUMN_HEADER h = t.ColumnChunk(d, c, v, width);
    return DCL_ImportColumn(s.get(), &h);
  }
  std::string Error() const { return s->szError; }
  TestTable t;
  std::unique_ptr<SESSION_PARAMS> s;
};

std::string unsorted(const char* prev, const char* cur) {
  return std::string("Value not in sorted order:\n\tprevious value: ") + prev + "\n\tcurrent value: " + cur + "\n";
}

}  // namespace

// Values must rise strictly, across chunk borders too: "abd" ending one chunk and opening the next
// is refused. Under the upcase collations "ABC" and "abc" are equal, so that pair is refused as a
// duplicate.
TEST(DomainChunk, SortedOrderUnderTheCollation) {
  struct Case {
    int32_t coll;
    std::vector<std::vector<std::string>> chunks;
    std::string error;  // empty: every chunk passes
  } cases[] = {
      {kCollBinary, {{"abc", "abc"}}, unsorted("abc", "abc")},
      {kCollBinary, {{"abc", "abd"}, {"abd"}}, unsorted("abd", "abd")},
      {kCollBinary, {{"ABC", "abc"}}, ""},
      {kCollBinaryUpcase, {{"ABC", "abc"}}, unsorted("ABC", "abc")},
      {kCollBinaryUpcase, {{"ABC"}, {"abd", "B"}}, ""},
      {kCollLatin01, {{"a", "b", "A"}}, ""},  // lower case before upper
      {kCollLatin01, {{"A", "a"}}, unsorted("A", "a")},
      {kCollLatin01Upcase, {{"a", "A"}}, unsorted("a", "A")},
      {kCollBinary, {{"ab", "abc", "b"}}, ""},  // a prefix sorts first
      {kCollBinary, {{"b"}, {"a"}}, unsorted("b", "a")},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    Open o({{"D", 8, 0, cases[i].coll, {{"C", 1, 1}}}});
    int32_t rc = kDclOk;
    // Stops at the first refused chunk, because a later success would replace the error text with
    // "Successful completion".
    for (const auto& chunk : cases[i].chunks)
      if (rc == kDclOk) rc = o.Values(0, chunk);
    EXPECT_EQ(rc, cases[i].error.empty() ? kDclOk : kDclFailure);
    EXPECT_EQ(o.Error(), cases[i].error.empty() ? "Successful completion" : cases[i].error);
  }
}

TEST(DomainChunk, ComparedOnMaxValueLenLessOneBytes) {
  // MaxLen 3 gives 4 bytes per value, of which 3 are compared. "abcX" and "abcY" are both cut to
  // "abc" and refused as equal, and the message shows the cut texts. A slot of 5 is already
  // refused for its width.
  Open o({{"D", 3, 0, kCollBinary, {{"C", 1, 1}}}});  // MaxValueLen 4
  EXPECT_EQ(o.Values(0, {"abcX", "abcY"}, 4), kDclFailure);
  EXPECT_EQ(o.Error(), unsorted("abc", "abc"));
  EXPECT_EQ(o.Values(0, {"abcde"}, 5), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid MaxLen: 5, Maximum: 4");
}

TEST(DomainChunk, RecordRefusals) {
  // One session serves all the cases, so a refusal must not spoil the chunks after it. The second
  // domain is binary and passes even with a negative count and no data, which the first domain
  // refuses.
  Open o({{"D", 8, 0, kCollBinary, {{"C", 1, 1}}}, {"B", 8, kDclDomainBinary, kCollBinary, {{"X", 24, 1}}}});
  struct Case {
    size_t domain;
    void (*edit)(DOMAIN_HEADER&);
    const char* error;
  } cases[] = {
      {0, [](DOMAIN_HEADER& h) { h.DomIdx = 0; }, "Invalid DomIdx: 0"},
      {0, [](DOMAIN_HEADER& h) { h.MaxLen = -1; }, "Invalid MaxLen: -1"},
      {0, [](DOMAIN_HEADER& h) { h.NbEle = -1; }, "Invalid NbEle: -1"},
      {0, [](DOMAIN_HEADER& h) { h.DataPtr = nullptr; }, "DataPtr is NULL"},
      {0, [](DOMAIN_HEADER& h) { h.MaxLen = 0; }, "Invalid MaxLen: 0"},
      {0, [](DOMAIN_HEADER& h) { h.ChunkSize -= 1; }, "Invalid ChunkSize: 15"},
      {1, [](DOMAIN_HEADER& h) { h.DomainType = 6; }, "Invalid Domain Type: 6"},
      {1, [](DOMAIN_HEADER& h) { h.NbEle = -1, h.DataPtr = nullptr; }, "Successful completion"},
      {0, [](DOMAIN_HEADER& h) { h.NbEle = 0, h.DataPtr = nullptr; }, "Successful completion"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    // A fresh valid header for each case, so only the edited field can cause the refusal. Two
    // values in slots of 8 make 16 bytes, hence the 15 in the ChunkSize case.
    DOMAIN_HEADER h = o.t.DomainChunk(cases[i].domain, {"a", "b"});
    cases[i].edit(h);
    // The codes are written as plain numbers, which pins the values that callers receive.
    EXPECT_EQ(DCL_ImportDomain(o.s.get(), &h), std::string(cases[i].error) == "Successful completion" ? 0 : -10000);
    EXPECT_EQ(o.Error(), cases[i].error);
  }
}

TEST(ColumnChunk, TokensWithinTheValuesCounted) {
  // Tokens are ranks from 1, and 0 stands for null. After three values the range is 1..3 for NN
  // and 0..3 for N, which allows nulls.
  Open o({{"D", 8, 0, kCollBinary, {{"NN", 1, 0}, {"N", 1, 1}}}});
  ASSERT_EQ(o.Values(0, {"a", "b", "c"}), kDclOk);
  EXPECT_EQ(o.Tokens(0, 0, {1, 3, 2}), kDclOk);
  EXPECT_EQ(o.Tokens(0, 0, {1, 4}), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid token found for column \"NN\": token was 4 and domain range 1..3");
  EXPECT_EQ(o.Tokens(0, 0, {0}), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid token found for column \"NN\": token was 0 and domain range 1..3");
  EXPECT_EQ(o.Tokens(0, 1, {0, 3}, 1), kDclOk);
  EXPECT_EQ(o.Tokens(0, 1, {4}, 8), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid token found for column \"N\": token was 4 and domain range 0..3");
  // Narrow tokens are read as signed, so the message shows -1 and not 65535.
  EXPECT_EQ(o.Tokens(0, 1, {-1}, 2), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid token found for column \"N\": token was -1 and domain range 0..3");

  // A domain chunk after column chunks starts a new sequence.
  ASSERT_EQ(o.Values(0, {"a"}), kDclOk);
  // "a" was accepted after "c" and the count is back to 1, so token 2, valid a moment ago, is now
  // out of range.
  EXPECT_EQ(o.Tokens(0, 0, {1}), kDclOk);
  EXPECT_EQ(o.Tokens(0, 0, {2}), kDclFailure);
  EXPECT_EQ(o.Error(), "Invalid token found for column \"NN\": token was 2 and domain range 1..1");

  // No data passes; a failing chunk leaves the count alone.
  COLUMN_HEADER empty = o.t.ColumnChunk(0, 0, {});
  EXPECT_EQ(DCL_ImportColumn(o.s.get(), &empty), kDclOk);
  ASSERT_EQ(o.Values(0, {"b"}), kDclOk);
  // "c" follows "b" correctly but "a" does not, and the chunk is refused as a whole. The count
  // stays at 1, so token 2 fails below even though "c" itself was in order.
  EXPECT_EQ(o.Values(0, {"c", "a"}), kDclFailure);
  EXPECT_EQ(o.Tokens(0, 0, {1}), kDclOk);
  EXPECT_EQ(o.Tokens(0, 0, {2}), kDclFailure);
}

// These columns hold the numbers themselves, so no domain values are sent first. The range follows
// from the token width, for example -32768..32767 for 2 bytes, and 0 is refused unless the column
// allows nulls.
TEST(ColumnChunk, QbdAndCardinalNumbers) {
  struct Case {
    int32_t domainType;
    int32_t nulls;
    int32_t width;
    std::vector<int64_t> tokens;
    const char* error;
  } cases[] = {
      {1, 0, 2, {-32768, 32767, -1, 1}, nullptr},
      {1, 0, 2, {5, 0}, "Invalid QBD value found for column \"C\": QBD value was 0 and domain range -32768..32767"},
      {1, 1, 2, {0, -32768}, nullptr},
      {1, 1, 1, {-128, 127}, nullptr},
      {2, 0, 8, {INT64_MIN, INT64_MAX}, nullptr},
      {2, 0, 4, {0},
       "Invalid cardinal value found for column \"C\": cardinal value was 0 and domain range -2147483648..2147483647"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    Open o({{"D", 8, cases[i].domainType, kCollBinary, {{"C", 1, cases[i].nulls}}}});
    EXPECT_EQ(o.Tokens(0, 0, cases[i].tokens, cases[i].width), cases[i].error ? kDclFailure : kDclOk);
    EXPECT_EQ(o.Error(), cases[i].error ? cases[i].error : "Successful completion");
  }
}

// In the first three cases an empty domain chunk announces a type other than the table's, and the
// column chunk after it is refused. In the last two no domain chunk is sent: a nonzero token is
// reported as an unloaded domain, while 0 meets the empty range 1..0.
TEST(ColumnChunk, DataOfTheWrongKind) {
  struct Case {
    int32_t domainType;
    int32_t chunkType;  // of an empty domain chunk sent first, -2 none
    std::vector<int64_t> tokens;
    const char* error;
  } cases[] = {
      {0, 1, {0}, "Tried to load QBD data to a non-QBD column (Column C)"},
      {0, 2, {0}, "Tried to load CARDINAL data to a non-CARDINAL column (Column C)"},
      {1, 0, {5}, "Tried to load non-QBD data to a QBD or CARDINAL column (Column C)"},
      {0, -2, {1}, "Domain was not loaded and column value was not NULL (Column C)"},
      {0, -2, {0}, "Invalid token found for column \"C\": token was 0 and domain range 1..0"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    Open o({{"D", 8, cases[i].domainType, kCollBinary, {{"C", 1, 0}}}});
    if (cases[i].chunkType != -2) {
      DOMAIN_HEADER h = o.t.DomainChunk(0, {});
      // Changes the type in the chunk only; the session was opened with the table's own type.
      h.DomainType = cases[i].chunkType;
      ASSERT_EQ(DCL_ImportDomain(o.s.get(), &h), kDclOk);
    }
    EXPECT_EQ(o.Tokens(0, 0, cases[i].tokens), kDclFailure);
    EXPECT_EQ(o.Error(), cases[i].error);
  }
}

TEST(ColumnChunk, RecordRefusals) {
  Open o({{"D", 8, 0, kCollBinary, {{"C", 1, 1}}}});
  struct Case {
    void (*edit)(COLUMN_HEADER&);
    const char* error;
  } cases[] = {
      {[](COLUMN_HEADER& h) { h.ColId = -1; }, "Invalid ColId: -1"},
      {[](COLUMN_HEADER& h) { h.NbRows = -1; }, "Invalid NbRows: -1"},
      {[](COLUMN_HEADER& h) { h.DataPtr = nullptr; }, "DataPtr is NULL"},
      {[](COLUMN_HEADER& h) { h.TokenSize = -4; }, "Invalid TokenSize: -4"},
      {[](COLUMN_HEADER& h) { h.ChunkSize = 7; }, "Invalid ChunkSize: 7"},
      {[](COLUMN_HEADER& h) { h.TokenSize = 3, h.ChunkSize = 6; }, "Invalid TokenSize: 3"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    // Both tokens are null in a nullable column, so the values give no cause for refusal. The last
    // case sets ChunkSize to 6 = 3 x 2 to match its TokenSize, leaving the width of 3 as the only
    // thing wrong.
    COLUMN_HEADER h = o.t.ColumnChunk(0, 0, {0, 0});
    cases[i].edit(h);
    EXPECT_EQ(DCL_ImportColumn(o.s.get(), &h), kDclFailure);
    EXPECT_EQ(o.Error(), cases[i].error);
  }
}

// The check's fast comparisons against CollateCompare on the cut texts: slots
// with zeros inside and bytes after them, for each kind of table.
TEST(DomainChunk, OrderAgreesWithCollateCompare) {
  // The zero puts an end of text inside a slot, and the two bytes above 0x7F are a case pair in
  // Latin-1.
  const uint8_t alphabet[] = {0, 'a', 'b', 'A', 0xE9, 0xC9};
  uint32_t seed = 1;
  // Unsigned arithmetic wraps, so the sequence is the same on every run. The shift drops the low
  // bits, which repeat quickly in this kind of generator.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int32_t coll : {kCollBinary, kCollBinaryUpcase, kCollLatin01, kCollLatin02Upcase, 2265}) {
    SCOPED_TRACE(coll);
    Open o({{"D", 11, 0, coll, {{"C", 1, 1}}}});  // MaxValueLen 12: 11 bytes compared
    for (int k = 0; k < 1500; k++) {
      std::string a(12, '\0'), b(12, '\0');
      // Lengths run from 1 to 12, so the twelfth byte, which is not compared, is sometimes filled.
      size_t la = 1 + next() % 12, lb = 1 + next() % 12;
      for (size_t i = 0; i < la; i++) a[i] = static_cast<char>(alphabet[next() % 6]);
      for (size_t i = 0; i < lb; i++) b[i] = static_cast<char>(alphabet[next() % 6]);
      // Every third pair shares its first five bytes, which moves the deciding difference further
      // in.
      if (k % 3 == 0) b.replace(0, 5, a, 0, 5);  // long common prefixes
      // Texts that differ only in byte 12 become equal here, and the session must treat them so
      // too.
      std::string ca = a.substr(0, 11), cb = b.substr(0, 11);
      int32_t expected = CollateCompare(ca.c_str(), cb.c_str(), 12, CollationTable(coll));
      // Starts a new sequence; otherwise a would also be compared with the last value of the
      // previous pair.
      ASSERT_EQ(DCL_Index(o.s.get(), 0), kDclOk);
      // Only strictly smaller passes: equal texts are refused just as descending ones are.
      EXPECT_EQ(o.Values(0, {a, b}, 12), expected < 0 ? kDclOk : kDclFailure) << k;
    }
  }
}
