// The lexer's trace, the number scanner in conversion mode, and a fuzz run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/prs/tests/lex_fixture.h"

namespace {

// Adds the parser trace to the lexer fixture. The trace file is a member, so its destructor also
// clears the switches that a test left set, such as PCI_Enabled.
class LexTrace : public LexTest {
 protected:
  std::string traceOf(const std::string& text) {
    // Drops whatever was traced before, so that the result holds the lines of this text alone.
    trace_.take();
    lexAll(text);
    return trace_.take();
  }
  ParserTraceFile trace_;
};

TEST_F(LexTrace, TokensAreTracedWithoutSecrets) {
  std::string t = traceOf("select abcdefghijklmnopqrstuvwxyz");
  // The first line with its newline. Without a newline find gives npos, npos + 1 wraps to 0, and
  // the comparison fails on an empty string.
  EXPECT_EQ(t.substr(0, t.find('\n') + 1), "token=273,yylval=0,x_symstr='select'\n");
  EXPECT_NE(t.find("x_symstr='abcdefghijklmnopqrst'\n"), std::string::npos);  // at most 20 characters
  const char* secrets[] = {
      "create authorization bob/s3cretpw default schema s",
      "alter authorization bob set password s3cretpw",
      "create connection c for s to database d with authorization u / \"s3cretpw\"",
      "alter session set srv u/s3cretpw",
  };
  for (const char* s : secrets) {
    std::string tr = traceOf(s);
    EXPECT_EQ(tr.find("s3cretpw"), std::string::npos) << tr;
    // The absence of the password alone would also hold for an empty trace, so the mask has to be
    // there too.
    EXPECT_NE(tr.find("x_symstr='******'"), std::string::npos) << tr;
  }
}

TEST_F(LexTrace, NothingIsTracedWhenSuppressed) {
  xSuppressTrace = 1;
  EXPECT_EQ(traceOf("select a"), "");
  // Cleared before the next case, so that PCI_Enabled has to silence the trace by itself.
  xSuppressTrace = 0;
  PCI_Enabled = 1;
  EXPECT_EQ(traceOf("select a"), "");
}

// ---- conversion mode -------------------------------------------------------------

struct Converted {
  // What one conversion gave. The value stays empty unless the token is WDBTYPE.
  int64_t token;
  int64_t type;
  int64_t error;
  std::string value;
};

// Calls the number scanner directly, with its own user and environment blocks on the stack and no
// parser state, which lets several threads run it at once. The scanner takes the current character
// in ch and the rest from p, so the text needs at least one character: for "10:30", ch is '1' and
// p points at "0:30".
Converted convert(const char* text, int64_t wanted, int64_t pivot = 2000) {
  userctrl user{};
  user.pivotYear = pivot;
  envblock env{};
  env.xactive = &user;
  char out[64] = {};
  const char* p = text + 1;
  char ch = text[0];
  int64_t type = 0;
  int64_t t = number(&env, text, out, 0, &p, &ch, &type, wanted, nullptr);
  std::string v = t == tok::WDBTYPE ? renderLiteral(reinterpret_cast<unsigned char*>(out), type) : "";
  // renderLiteral has no form for timestamps, so the value is formatted here: a two-byte year,
  // then month to second in bytes 2 to 6, and four bytes of microseconds at offset 8.
  if (type == timestampT && t == tok::WDBTYPE) {
    int16_t y;
    int32_t us;
    std::memcpy(&y, out, 2);
    std::memcpy(&us, out + 8, 4);
    char b[64];
    std::snprintf(b, sizeof b, "ts:%04d-%02d-%02d %02d.%02d.%02d.%06d", y, out[2], out[3], out[4], out[5], out[6], us);
    v = b;
  }
  return {t, type, env.error, v};
}

TEST(NumberConversion, TemporalTexts) {
  // Dots put the day first and slashes the month. A short fraction is filled up on the right, so
  // .1 is 100000 microseconds. "10:30" stops at the colon and gives the smallint 10 without an
  // error, while a timestamp without seconds or with hour 24 gives 116.
  struct Case {
    const char* text;
    int64_t wanted;
    const char* value;
    int64_t error;
  } cases[] = {
      {"1999-12-31", dateT, "date:1999-12-31", 0},
      {"31.12.1999", dateT, "date:1999-12-31", 0},
      {"12/31/99", dateT, "date:1999-12-31", 0},
      {"99-12-31", dateT, "date:1999-12-31", 0},
      {"2001-02-29", dateT, "", 5},
      {"10.30.15", timeT, "time:10:30:15", 0},
      {"10:30", timeT, "small:10", 0},
      {"1999-12-31-10.30.15", timestampT, "ts:1999-12-31 10.30.15.000000", 0},
      {"1999-12-31 10.30.15.1", timestampT, "ts:1999-12-31 10.30.15.100000", 0},
      {"1999-12-31-10.30.15.12345", timestampT, "ts:1999-12-31 10.30.15.123450", 0},
      {"1999-12-31-10.30.15.123456", timestampT, "ts:1999-12-31 10.30.15.123456", 0},
      {"99-12-31-10.30.15", timestampT, "ts:1999-12-31 10.30.15.000000", 0},
      {"1999-12-31-24.00.00", timestampT, "", 116},
      {"1999-12-31-10.30", timestampT, "", 116},
      {"1e", dateT, "", 20},
  };
  for (const Case& c : cases) {
    Converted r = convert(c.text, c.wanted);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

TEST_F(LexTest, ConversionRunsBesideTheLexer) {
  // Two threads convert while this one lexes: nothing of the lexer is shared.
  std::atomic<bool> stop{false};
  // The workers only count mismatches; the test looks at the count once both have been joined.
  std::atomic<int> bad{0};
  auto worker = [&](const char* text, const char* want) {
    while (!stop)
      if (convert(text, timestampT).value != want) bad++;
  };
  std::thread a(worker, "1999-12-31-10.30.15.5", "ts:1999-12-31 10.30.15.500000");
  std::thread b(worker, "2000-01-02 03.04.05", "ts:2000-01-02 03.04.05.000000");
  // EXPECT_EQ lets the test go on after a mismatch. An ASSERT would return with both threads still
  // joinable, and their destructors would end the program.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lexAll("select 12/31/99, 10:30 P from t"),
                                          "kw:273 date:1999-12-31 , time:22:30:00 kw:271 id:t");
  // Has to come before the joins, since the workers loop until they see it.
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(bad, 0);
}

// ---- fuzz --------------------------------------------------------------------------

uint64_t seedFromEnv() {
  // Read as a decimal number; text that does not begin with one gives seed 0.
  if (const char* s = std::getenv("CORVANE_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

TEST_F(LexTest, FuzzNeverStallsOrOverruns) {
  const uint64_t seed = seedFromEnv();
  std::printf("lexer fuzz seed %llu (CORVANE_SEED reproduces it)\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  static const char* corpus[] = {
      "select a, b + 1, 'x' from t where c = :h order by 1",
      "select 1.5e2, 12/31/99, 10:30 P, X'00ff', \"q\"\"n\" from ::x::",
      "create table t (a integer check (a > 0)) -- c\n/* d */",
      "for each row begin lbl: loop end loop; end",
      "select (select max(a) from u) from /*! index_scan */ t",
  };
  static const char alphabet[] = "'\"xX:;.-+$/*!()e0123456789 \n\tselctfromabc_#,<>|";
  const int rounds = 20000;
  for (int r = 0; r < rounds; ++r) {
    std::string s = corpus[rng() % (sizeof corpus / sizeof corpus[0])];
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = rng() % s.size();
      // Erases up to three characters, inserts one from the alphabet, overwrites one, or cuts the
      // text at the position. A cut at 0 empties the text and ends the edits. New bytes are never
      // NUL, which would hide the rest of the text.
      switch (rng() % 4) {
        case 0: s.erase(at, 1 + rng() % 3); break;
        case 1: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        case 2: s[at] = static_cast<char>(1 + rng() % 255); break;
        default: s.resize(at); break;
      }
    }
    // One round in eight takes a run of 1 to 300 equal bytes instead.
    if (rng() % 8 == 0) s = std::string(1 + rng() % 300, static_cast<char>(1 + rng() % 255));
    start(s);
    env_.x_symbtype = (rng() % 10 == 0) ? static_cast<int64_t>(rng() % 2 ? 524 : 754) : -1;
    for (int i = 0; i < 10000; ++i) {
      const char* before = st_.x_curp;
      int64_t t = next();
      if (t == ';' && st_.yylval == 0) break;
      if (env_.error) break;
      // Stands in for the parser, which is not running here: the words inside an optimizer comment
      // are looked up in context 754, and the end of the comment returns to 0.
      if (t == tok::OPTIMIZER_COMMENT) env_.x_symbtype = 754;
      if (t == tok::END_COMMENT) env_.x_symbtype = 0;
      // Every token must move the read position, or the lexer could stall. The end of the text and
      // errors have already left the loop.
      ASSERT_GT(st_.x_curp, before) << "token " << t << " consumed nothing; seed " << seed << " text " << s;
    }
    // Gives back the round's memory, so that 20000 rounds do not pile up.
    mobReset(&env_, pcb_.Mob, 0);
    mobReset(&env_, pcb_.Headings, 0);
    // The same text, from its first digit on, through the conversion mode.
    size_t d = s.find_first_of("0123456789");
    if (d != std::string::npos) {
      std::string rest = s.substr(d);
      // A buffer of the exact size, as in start(), so a read past the NUL is caught here too. The
      // results are dropped.
      auto text = std::make_unique<char[]>(rest.size() + 1);
      std::memcpy(text.get(), rest.c_str(), rest.size() + 1);
      for (int64_t wanted : {dateT, timeT, timestampT}) convert(text.get(), wanted);
    }
  }
}

}  // namespace
