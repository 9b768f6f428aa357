// Mutated scripts in exactly sized buffers: scanned to their end in every
// mode and parsed; no crash, hang, sanitizer report or exit, and every
// failure is one error text. A few seconds by default; CORVANE_LONG=1 runs a
// minute, CORVANE_SEED repeats a run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader/base/tests/tempdir.h"
#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/script.h"
#include "loader/script/tests/script_test_util.h"

using namespace loader;

namespace {

const char* const kSeeds[] = {
    "IMPORT @data*.txt @more.txt {\n  MAXERR 10 SKIP 1 NULL \"\\xFF\"\n  RECORD {\n"
    "    a 5 , b (10:5) ; c * \\t\n    d (a:1:2) PIC ~ \"dd.mm.yyyy\" NULLIF a == 'x'\n  }\n"
    "  SKIPIF { a != 'it''s' @skip.txt }\n  TABLE s.t { c1 a + 1.5e+10 IF ERROR THEN SET TO -5 "
    "c2 LOOKUP('L', 'attr', NULL, 'k', a) }\n}\n",
    ("EXECSQL @in.txt { RECORD { x * ,\n y * \\n } SQL INSERT INTO t VALUES (x, y); "
     "ELSE { UPDATE t SET y = y WHERE x = x; } }"),
    "ODBCIMPORT { DSNSTR { DSN=a;{nested} } SELECT a, b FROM t; TABLE \"my schema\".t { a a } }",
    "KVFIMPORT @\"my file.kvf\" CRYPTOKEY: \"00AF\" { TABLE : s.t }",
    "// comment\n/* block **/ EXPORT |\\\\.\\pipe\\p { RECORD { a 5 } } SELECT * FROM t",
    "#include @nothing\nINIT { LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'a', 'b' KEYS: 'k' } }",
};

uint64_t SeedFromEnv() {
  if (const char* s = std::getenv("CORVANE_SEED")) return std::strtoull(s, nullptr, 10);
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string Mutate(std::mt19937_64& rng, std::string s) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    switch (pick(9)) {
      case 0:  // byte flip
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = '\xFF';
        break;
      case 2:
        if (!s.empty()) s[pick(s.size())] = '\0';
        break;
      case 3:  // truncation
        s.resize(pick(s.size() + 1));
        break;
      case 4: {  // deep brackets
        size_t n = 1 + pick(2000);
        std::string open = pick(2) ? std::string(n, '(') : std::string(n, '{');
        s.insert(pick(s.size() + 1), open);
        break;
      }
      case 5: {  // a token around the symbol limit (now and then: they are slow to scan)
        if (pick(3)) {
          s.insert(pick(s.size() + 1), 1 + pick(3), "'\"(@"[pick(4)]);
          break;
        }
        size_t n = kSymbolMax - 3 + pick(7);
        static const char* const kinds[] = {"'", "\"", "@", "", ";", "s.\""};
        const char* k = kinds[pick(6)];
        std::string tok = std::string(k) + std::string(n, pick(2) ? 'a' : ';');
        if (pick(2)) tok += (k[0] == '\'' ? "'" : "\"");
        s.insert(pick(s.size() + 1), tok);
        break;
      }
      case 6: {  // a quote or comment opener near the end
        static const char* const tails[] = {"'", "\"", "/*", "(", "@\"", "s.\"", "\\", "\\x4"};
        s.insert(s.size() - pick(std::min<size_t>(s.size(), 4) + 1), tails[pick(8)]);
        break;
      }
      case 7:  // splice two places
        if (s.size() > 2) {
          size_t a = pick(s.size()), b = pick(s.size());
          s.insert(a, s.substr(std::min(a, b), static_cast<size_t>(std::abs(static_cast<long>(a - b)))));
        }
        break;
      default:
        if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8));
        break;
    }
  }
  return s;
}

// Walks every symbol of the text, the modes changing by a pattern; fails the
// test on a symbol that neither moves the input nor ends it.
void ScanToEnd(const std::vector<char>& buf, uint64_t pattern, bool varying) {
  auto lex = std::make_unique<CScriptLex>();
  lex->Init(buf.data(), static_cast<int64_t>(buf.size()));
  int64_t lastOffset = -1;
  int stuck = 0;
  for (size_t n = 0; n < 2 * buf.size() + 8; ++n) {
    if (lex->LexError() || lex->Kind() == kSymEnd) return;
    unsigned m = static_cast<unsigned>(varying ? pattern >> (n * 6 % 58) : pattern) & test::modes::kAll;
    if (lex->Kind() == kSymBrace) m &= ~test::modes::kBrace;  // the parser reads "}" next
    test::SetModes(*lex, m);
    if (lex->Advance() != 0) return;
    stuck = lex->Offset() == lastOffset ? stuck + 1 : 0;
    ASSERT_LT(stuck, 3) << "no progress at " << lastOffset;
    lastOffset = lex->Offset();
  }
  FAIL() << "more symbols than characters";
}

// A statement body that reads every symbol up to the end and refuses there.
int ReadAll(CSyntBlock& block) {
  for (int n = 0;; ++n) {
    if (block.Lex().Kind() == kSymEnd) return block.SyntaxError(96, kKwCloseBrace);
    if (n % 7 == 3) block.Lex().WordModeOn();
    else block.Lex().WordModeOff();
    if (block.Lex().Advance() != 0) return kParseScannerError;
  }
}

// One parse: success leaves no text, a failure exactly one error text.
void ParseOnce(const std::vector<char>& buf, bool interactive) {
  CScript script("\x7F", false);
  script.SetInteractiveOdbcLogin(interactive);
  int r = script.StartScriptParsing(buf.data(), static_cast<int64_t>(buf.size()));
  std::string error = script.GetErrorText();
  if (r == kParseOk) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_EQ(error.rfind("TYLDERROR ", 0), 0u) << r;
    EXPECT_EQ(error.find("TYLDERROR", 1), std::string::npos);
  }
}

}  // namespace

TEST(ScriptFuzz, MutatedScriptsScanAndParse) {
  const uint64_t seed = SeedFromEnv();
  std::printf("script fuzz seed %llu (CORVANE_SEED repeats it)\n",
              static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  const char* longRun = std::getenv("CORVANE_LONG");
  const auto budget = std::chrono::seconds(longRun && *longRun ? 60 : 3);
  const auto start = std::chrono::steady_clock::now();
  for (int t = 1; t < 8; ++t) SetStatementProc(t, ReadAll);
  ClearScriptText();
  int runs = 0;
  while (std::chrono::steady_clock::now() - start < budget || runs < 20) {
    std::string text = Mutate(rng, kSeeds[rng() % std::size(kSeeds)]);
    std::vector<char> buf(text.begin(), text.end());  // exactly sized: no terminator
    SCOPED_TRACE(testing::Message() << "seed " << seed << " run " << runs);
    // Each mode alone, all of them, and a mix changing symbol by symbol.
    ScanToEnd(buf, rng(), true);
    for (unsigned m = 0; m <= 6; ++m) ScanToEnd(buf, m ? 1u << (m - 1) : 0u, false);
    ScanToEnd(buf, test::modes::kAll, false);
    ParseOnce(buf, true);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
    ++runs;
  }
  RestoreStatementProcs();
  std::printf("script fuzz: %d runs\n", runs);
}

// The statements themselves over mutated scripts, in a folder of their own
// (patterns, header reads and reject files touch only it; standard input is
// empty).
TEST(ScriptFuzz, StatementsOverMutatedScripts) {
  const uint64_t seed = SeedFromEnv();
  std::printf("statement fuzz seed %llu (CORVANE_SEED repeats it)\n",
              static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  const char* longRun = std::getenv("CORVANE_LONG");
  const auto budget = std::chrono::seconds(longRun && *longRun ? 60 : 2);
  loader_test::TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  ASSERT_NE(std::freopen("/dev/null", "rb", stdin), nullptr);
  for (const char* name : {"d1.txt", "d2.txt", "a.kvf", "b.kvf"}) std::ofstream(name) << "\"a\",b,c\nHDR 1,2,3\n";
  const std::string statements[] = {
      "EXECSQL @d*.txt { MAXERR 5 SKIP 2 NULL 0x41 RECORD {\n a 5 ;\n b (a:1:2)\n c * ,\n}\n"
      "SQL INSERT INTO t VALUES (a, 'b', c); ELSE { DELETE FROM t WHERE x = a; } }",
      "IMPORT @d1.txt @d2.txt { KVFFILE: @o.kvf CRYPTOKEY: \"" + std::string(32, 'A') +
          "\" CRYPTOLEVEL: 1 DDLFILE: @t.ddl LOAD: Yes SKIPHEADER('HDR', 2) IGNORE 0 RECORD {\n"
          " CSVFORMAT(FIELDNAMESINFILE: YES FIELDSEPARATOR: ',')\n} TABLE t {",
      "EXPORT @out.txt { RECORD {\n a 5 ;\n b * \\n\n} select * from t",
      "KVFIMPORT @?.kvf CRYPTOKEY: \"\" @b.kvf { TABLE : \"S\".t }",
      "KVFEXPORT @o.kvf CRYPTOLEVEL: 2 { TABLE : s.t SELECT x",
      "EXECSQL @d1.txt { RECORD {\n a (1:5) \\t\n b 3 PIC \"999\"\n} SQL UPDATE t SET a = b; }",
  };
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < budget || runs < 20) {
    std::string text = Mutate(rng, statements[rng() % std::size(statements)]);
    std::vector<char> buf(text.begin(), text.end());
    SCOPED_TRACE(testing::Message() << "seed " << seed << " run " << runs);
    ParseOnce(buf, false);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
    ++runs;
  }
  ASSERT_EQ(chdir(old), 0);
  std::printf("statement fuzz: %d runs\n", runs);
}
