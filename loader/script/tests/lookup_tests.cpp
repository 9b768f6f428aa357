// Lookup tables: loading from loader scripts and from a recording server
// source, the store in memory or in its file, the search with its default,
// the lookup directory, and concurrent calls.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/tests/api_peer_helpers.h"
#include "loader/base/tests/tempdir.h"
#include "loader/script/expr.h"
#include "loader/script/lookupserver.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/userlib.h"

using namespace loader;

namespace {

class Lookups : public testing::Test {
 protected:
  void SetUp() override {
    ClearScriptText();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.str().c_str()), 0);
    mkdir("tmp", 0700);
  }
  void TearDown() override {
    SetLookupServerCalls(nullptr);
    ASSERT_EQ(chdir(old_), 0);
  }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  std::unique_ptr<CScript> Parse(const std::string& text) {
    texts_.emplace_back(text.begin(), text.end());
    auto s = std::make_unique<CScript>("\x7F", false);
    s->SetInteractiveOdbcLogin(false);
    int r = s->StartScriptParsing(texts_.back().data(), static_cast<int64_t>(texts_.back().size()));
    EXPECT_EQ(r, kParseOk) << s->GetErrorText();
    return s;
  }
  // The main script's one column for each input line ("a * \n" records).
  static std::vector<std::string> Evaluate(CScript& s, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    auto scratch = s.NewCutScratch();
    std::vector<uint64_t> image(CRowImage::SizeFor(s.Record().FieldCount()) / 8 + 1, 0);
    auto* row = reinterpret_cast<CRowImage*>(image.data());
    auto cr = std::make_unique<CColumnRow>();
    cr->family = GetThreadFamily(s);
    for (const std::string& l : lines) {
      std::string line = l + "\n";
      CutStatus st{};
      s.CutRowFields(line.data(), line.data() + line.size(), row, &st, *scratch);
      if (s.ApplyFieldRules(cr->family, row, &st, *scratch) != 0 || !s.EvaluateRowColumns(*cr, row)) {
        out.push_back("refused");
        continue;
      }
      int32_t n = 0;
      uint32_t code = 0;
      const char* t = s.Columns().Column(0)->GetText(*cr, &n, &code);
      out.push_back(code ? "error " + std::to_string(code) : std::string(t, static_cast<size_t>(n)));
      s.EndRowColumns(*cr);
    }
    return out;
  }
  static void Prepare(CScript& s) {
    s.FieldCutterInit();
    for (int32_t i = 0; i < s.Columns().Count(); ++i) {
      uint32_t bound = 0;
      EXPECT_TRUE(s.Columns().Column(i)->BindType(i, kKindChar, 300, &bound));
    }
  }
  // A main script with lookup declarations and one column.
  std::unique_ptr<CScript> Main(const std::string& lookups, const std::string& column) {
    Write("d.txt", "x\n");
    auto s = Parse("IMPORT @d.txt {\nINIT {\n" + lookups + "\n}\nRECORD {\n a * ,\n b * \\n\n}\nTABLE t {\n x " +
                   column + "\n}\n}");
    Prepare(*s);
    return s;
  }
  static std::string Capture(const std::function<int()>& run, int* result) {
    testing::internal::CaptureStdout();
    *result = run();
    return testing::internal::GetCapturedStdout();
  }

  loader_test::TempDir dir_;
  char old_[4096] = {};
  std::vector<std::vector<char>> texts_;
};

const char kLookupScript[] = "IMPORT @codes.txt { RECORD {\n k * ,\n j * ,\n v * \\n\n}\nTABLE t { k INT(k) j j v v }\n}";

TEST_F(Lookups, ScriptSources) {
  Write("codes.txt", "3,c,three\n1,a,one\n2,b,two\n2,a,dup\n,z,empty\n4,-,nullkey\n");
  Write("l.ctl", kLookupScript);
  struct Case {
    std::string declaration;
    std::string call;
    std::vector<std::string> lines;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k', 'j' }", "LOOKUP('L', 'v', 'none', 'k', a, 'j', b)",
       {"2,b", "2,a", "1,a", "9,a", "12a,a", ",z"}, {"two", "dup", "one", "none", "none", "none"}},
      // Keys named out of the declared order find the row.
      {"LOOKUP 'L' { SCRIPT: @l.ctl COLUMN ATTRIBUTES: 'v' KEYS: 'k', 'j' }", "LOOKUP('L', 'V', NULL, 'j', b, 'K', a)",
       {"2,b", "3,c", "3,b"}, {"two", "three", "\x7F"}},
      // A prefix of the keys finds one of its rows; an unknown column gives the default.
      {"LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v', 'j' KEYS: 'k', 'j' }", "LOOKUP('L', 'j', 'none', 'k', a)",
       {"3,x", "1,x"}, {"c", "a"}},
      // Fields of the script (TABLE), every value text; -S 1 skips the first row.
      {"LOOKUP 'L' { SCRIPT: @l.ctl TABLE '-S 1 -Q' ATTRIBUTES: 'v' KEYS: 'j' }", "LOOKUP('L', 'v', 'none', 'j', b)",
       {"x,c", "x,b", "x,z"}, {"none", "two", "empty"}},
      {"LOOKUP 'L' { SCRIPT: @l.ctl TABLE '-P 2 -N \"x y\" -O 1 -Z 1 -L -I 0 -F 4' ATTRIBUTES: 'v' KEYS: 'j' }",
       "LOOKUP('L', 'v', 'none', 'j', b)", {"x,C", "x,A", "x,B"}, {"THREE", "ONE", "none"}},
      // -N makes the last row's j NULL; a NULL key does not find that row.
      {"LOOKUP 'L' { SCRIPT: @l.ctl TABLE '-N -' ATTRIBUTES: 'j' KEYS: 'v' }", "LOOKUP('L', 'j', 'none', 'v', b)",
       {"x,nullkey", "x,one"}, {"\x7F", "a"}},
      {"LOOKUP 'L' { SCRIPT: @l.ctl TABLE '-N -' ATTRIBUTES: 'v' KEYS: 'j' }", "LOOKUP('L', 'v', 'none', 'j', NULL)",
       {"x,b"}, {"none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    auto s = Main(c.declaration, c.call);
    int r = -1;
    std::string printed = Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
    ASSERT_EQ(r, 0) << printed;
    EXPECT_EQ(printed, "loading lookup: 'L' ... \nfinished successfully\n");
    EXPECT_TRUE(LookupInMemory(*s, "l"));
    EXPECT_EQ(Evaluate(*s, c.lines), c.values);
  }
  // -E opens its log only when the option is complete.
  for (const std::string& options : {std::string("-E e1.log"), std::string("-S 0 -E")}) {
    auto s = Main("LOOKUP 'L' { SCRIPT: @l.ctl TABLE '" + options + "' ATTRIBUTES: 'v' KEYS: 'j' }",
                  "LOOKUP('L', 'v', 'none', 'j', b)");
    int r = -1;
    Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
    EXPECT_EQ(r, 0);
  }
  EXPECT_EQ(access("e1.log", F_OK), 0);
  EXPECT_NE(access("-E", F_OK), 0);
  // Not called, not loaded; a missing column; a failing script.
  auto quiet = Main("LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }", "a");
  int r = -1;
  EXPECT_EQ(Capture([&] { return LoadLookUp(*quiet, "tmp"); }, &r), "");
  struct Failure {
    std::string declaration;
    int code;
    std::string printed;
  };
  Write("nodata.ctl", "IMPORT @codes.txt { RECORD {\n k * \\n\n}\nTABLE t { k k }\n}");
  Write("export.ctl", "EXPORT @out.txt { RECORD {\n k 5\n}\n");
  const std::vector<Failure> failures = {
      {"LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'w' KEYS: 'k' }", 100, "failed: 'Column 'w' not found.'\n"},
      {"LOOKUP 'L' { SCRIPT: @export.ctl ATTRIBUTES: 'k' KEYS: 'k' }", 109,
       "failed: 'TYLDERROR 0256. Invalid script operation. Only IMPORT and ODBCIMPORT allowed.'\n"},
      {"LOOKUP 'L' { SCRIPT: @none.ctl ATTRIBUTES: 'k' KEYS: 'k' }", 109, "failed: 'Error opening 'none.ctl''\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.declaration);
    const std::string attribute = f.code == 100 ? "w" : "k";
    auto s = Main(f.declaration, "LOOKUP('L', '" + attribute + "', '', 'k', a)");
    std::string printed = Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
    EXPECT_EQ(r, f.code);
    EXPECT_EQ(printed, "loading lookup: 'L' ... \n" + f.printed);
    EXPECT_EQ(Evaluate(*s, {"1,a"}), std::vector<std::string>{"error 7"});  // not loaded
  }
}

TEST_F(Lookups, StoresAndDirectories) {
  // 6,000 rows of about 1,000 bytes: a 6 MB store stays in its file with the
  // default buffer and is read into memory with 8 MB.
  std::string data;
  for (int i = 0; i < 6000; ++i) data += std::to_string((i * 7919) % 6000) + ",x," + std::string(1000, 'a' + i % 26) + "\n";
  Write("codes.txt", data);
  Write("l.ctl", kLookupScript);
  for (int buffer : {0, 8}) {
    SCOPED_TRACE(buffer);
    auto s = Main("LOOKUP 'L' { LOOKUPBUFFER: " + std::to_string(buffer) +
                      " SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }",
                  "LEFT(LOOKUP('L', 'v', 'none', 'k', a), 3)");
    int r = -1;
    Capture([&] { return LoadLookUp(*s, "nowhere;tmp;other"); }, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(GetLookupDirectory(), "tmp");
    EXPECT_EQ(LookupInMemory(*s, "L"), buffer == 8);
    // The file is the store's own: a regular file, for its owner only.
    int files = 0;
    if (DIR* d = opendir("tmp")) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        ASSERT_EQ(lstat((std::string("tmp/") + e->d_name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ++files;
      }
      closedir(d);
    }
    EXPECT_EQ(files, buffer == 8 ? 0 : 1);
    std::vector<std::string> lines, values;
    for (int k : {0, 1, 2999, 5999, 6000}) {
      lines.push_back(std::to_string(k) + ",x");
      int i = 0;
      while (i < 6000 && (i * 7919) % 6000 != k) ++i;
      values.push_back(k < 6000 ? std::string(3, 'a' + i % 26) : "non");
    }
    EXPECT_EQ(Evaluate(*s, lines), values);
  }
  // No entry exists: the last one is taken.
  auto s = Main("LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }", "a");
  EXPECT_EQ(LoadLookUp(*s, "missing1;missing2"), 0);
  EXPECT_EQ(GetLookupDirectory(), "missing2");
  // A value the record's 16-bit length cannot hold fails the table.
  Write("codes.txt", "1,x," + std::string(65535, 'v') + "\n");
  auto big = Main("LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }", "LOOKUP('L', 'v', '', 'k', a)");
  int r = -1;
  std::string printed = Capture([&] { return LoadLookUp(*big, "tmp"); }, &r);
  EXPECT_EQ(r, 104);
  EXPECT_EQ(printed, "loading lookup: 'L' ... \nfailed: 'Row storage operation failure.'\n");
}

// Server rows in the server's order: case-insensitive with the NULL first.
class RecordingServer : public LookupServerCalls {
 public:
  std::vector<std::string> calls;
  std::vector<LookupServerColumn> columns = {{"CODE", 9, 10, 0, 0}, {"N", 2, 4, 0, 0}, {"P", 8, 8, 6, 2}};
  std::vector<std::vector<const char*>> rows = {
      {nullptr, "0", "0.5"}, {"a", "1", "1.25"}, {"B", "2", "2"}, {"c", "3", nullptr}, {" d ", " 4 ", "4"}};
  size_t next = 0;
  int Prepare(const char* sql) override {
    calls.push_back(std::string("prepare ") + sql);
    next = 0;
    return 0;
  }
  int Describe(std::vector<LookupServerColumn>* out) override {
    calls.push_back("describe");
    *out = columns;
    return 0;
  }
  int64_t Execute() override {
    calls.push_back("execute");
    return static_cast<int64_t>(rows.size());
  }
  int Fetch(std::vector<std::string>* values, std::vector<bool>* nulls) override {
    if (next >= rows.size()) return 0;
    for (size_t i = 0; i < rows[next].size(); ++i) {
      (*nulls)[i] = rows[next][i] == nullptr;
      if (rows[next][i]) (*values)[i] = rows[next][i];
    }
    ++next;
    return 1;
  }
  void Qend() override { calls.push_back("qend"); }
};

TEST_F(Lookups, ServerSources) {
  RecordingServer server;
  SetLookupServerCalls(&server);
  struct Case {
    std::string declaration;
    std::string call;
    std::vector<std::string> lines;
    std::vector<std::string> values;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {"LOOKUP 'L' { TABLE: 'S.T' ATTRIBUTES: 'n', 'p' KEYS: 'code' }", "LOOKUP('L', 'n', 'none', 'code', a)",
       {"a,", "B,", "c,", " d,", "d,", "NULL,"}, {"1", "2", "3", "4", "none", "none"},
       "prepare SELECT \"n\",\"p\",\"code\" FROM \"S\".\"T\""},
      // A quoted name stays as written, a dot inside quotes is no schema's.
      {"LOOKUP 'L' { TABLE: ' \"a.b\" . \"T \"\"x\"' ATTRIBUTES: 'n' KEYS: 'code' }", "LOOKUP('L', 'n', 'none', 'code', a)",
       {"a,"}, {"1"}, "prepare SELECT \"n\",\"code\" FROM \"a.b\".\"T \"\"x\""},
      {"LOOKUP 'L' { SQL: SELECT code, n, p FROM t where x = 1; ATTRIBUTES: 'p' KEYS: 'n' }",
       "LOOKUP('L', 'p', 'none', 'n', a)", {"0,", "1,", "3,", "12a,"}, {"0.5", "1.25", "\x7F", "none"},
       "prepare SELECT code, n, p FROM t where x = 1"},
      {"LOOKUP 'L' { SQL: SELECT code, n FROM t order by n; ATTRIBUTES: 'code' KEYS: 'n' }",
       "LOOKUP('L', 'code', NULL, 'n', a)", {"0,", "2,"}, {"\x7F", "B"}, "prepare SELECT code, n FROM t order by n"},
      // A NULL key finds no row, not the row whose key is NULL; a NULL
      // second key neither.
      {"LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'n' KEYS: 'code' }", "LOOKUP('L', 'n', 'none', 'code', NULL)",
       {"a,"}, {"none"}, "prepare SELECT \"n\",\"code\" FROM \"t\""},
      {"LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'code' KEYS: 'p', 'n' }", "LOOKUP('L', 'code', 'none', 'p', NULL, 'n', a)",
       {"3,"}, {"none"}, "prepare SELECT \"code\",\"p\",\"n\" FROM \"t\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    server.calls.clear();
    auto s = Main(c.declaration, c.call);
    int r = -1;
    Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(server.calls, (std::vector<std::string>{c.sql, "describe", "execute", "qend"}));
    EXPECT_EQ(Evaluate(*s, c.lines), c.values);
  }
  const std::vector<std::pair<std::string, int>> failures = {
      {"LOOKUP 'L' { SQL: SELECT n FROM t ORDER BY n; ATTRIBUTES: 'n' KEYS: 'n' }", 101},
      {"LOOKUP 'L' { SQL: SELECT n FROM t UNION SELECT n FROM u; ATTRIBUTES: 'n' KEYS: 'n' }", 114},
      {"LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'nope' KEYS: 'n' }", 100},
  };
  for (const auto& [declaration, code] : failures) {
    auto s = Main(declaration, code == 100 ? "LOOKUP('L', 'nope', '', 'n', a)" : "LOOKUP('L', 'n', '', 'n', a)");
    int r = -1;
    Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
    EXPECT_EQ(r, code) << declaration;
  }
  // A server reporting no rows: an empty table, every call its default.
  server.rows.clear();
  {
    auto s = Main("LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'n' KEYS: 'code' }", "LOOKUP('L', 'n', 'none', 'code', a)");
    int r = -1;
    EXPECT_EQ(Capture([&] { return LoadLookUp(*s, "tmp"); }, &r),
              "loading lookup: 'L' ... \nno values returned ... finished successfully\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Evaluate(*s, {"a,"}), std::vector<std::string>{"none"});
  }
  SetLookupServerCalls(nullptr);
  auto s = Main("LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'n' KEYS: 'n' }", "LOOKUP('L', 'n', '', 'n', a)");
  int r = -1;
  EXPECT_EQ(Capture([&] { return LoadLookUp(*s, "tmp"); }, &r),
            "loading lookup: 'L' ... \nfailed: 'Error executing lookup SQL.'\n");
  EXPECT_EQ(r, 113);
}

TEST_F(Lookups, NameLimitsAndThreads) {
  Write("codes.txt", "3,c,three\n1,a,one\n2,b,two\n");
  Write("l.ctl", kLookupScript);
  auto s = Main("LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }\n"
                "LOOKUP 'M' { SCRIPT: @l.ctl ATTRIBUTES: 'j' KEYS: 'v' }",
                "LOOKUP('L', 'v', 'none', 'k', a)\n y LOOKUP('M', 'j', 'none', 'v', b)");
  int r = -1;
  Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
  ASSERT_EQ(r, 0);
  // The evaluation function itself: names over 255 bytes.
  CELookUpAct act;
  uint32_t masks[9], type = 0;
  for (uint32_t& m : masks) m = kTypeChar;
  EvalFunc f = act.GetEvalFunc(&type, masks);
  ASSERT_NE(f, nullptr);
  auto call = [&](const std::vector<std::string>& a, std::string* out) {
    std::vector<CEValue> v(9);
    std::vector<std::string> texts = a;
    texts.resize(9);
    CEValue* args[9];
    for (int i = 0; i < 9; ++i) {
      v[i] = CEValue{kTypeChar, {}, static_cast<int32_t>(texts[i].size())};
      v[i].value.pText = texts[i].data();
      args[i] = &v[i];
    }
    thread_local std::vector<char> room(kMaxResultText);
    CEValue result{kTypeChar, {}, 0};
    result.value.pText = room.data();
    int status = f(&result, args);
    if (out) *out = std::string(room.data(), static_cast<size_t>(result.length));
    return status;
  };
  const std::string longName(256, 'n');
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {{longName, "v", "", "k", "1"}, 110, "Lookup name too long.\n"},
      {{"L", longName, "", "k", "1"}, 111, "Lookup attribute name too long.\n"},
      {{"L", "v", "", "k", "1", longName, "1"}, 112, "Lookup key #2 name name too long.\n"},
      {{"nope", "v", "", "k", "1"}, 7, ""},
      {{"l", "V", "", "K", "2"}, 0, ""},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(Capture([&] { return call(c.args, nullptr); }, &status), c.printed);
    EXPECT_EQ(status, c.status);
  }
  // Eight threads on two tables at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string out;
        const int k = 1 + (i + t) % 3;
        static const char* const kNames[] = {"one", "two", "three"};
        if (t % 2) {
          if (call({"M", "j", "none", "v", kNames[k - 1]}, &out) != 0 || out != std::string(1, 'a' + k - 1)) ++wrong;
        } else if (call({"L", "v", "none", "k", std::to_string(k)}, &out) != 0 || out != kNames[k - 1]) {
          ++wrong;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Lookups, LoaderSequence) {
  // Parse the main script, load its lookup through the script driver, then
  // evaluate its columns on this thread and on two others.
  Write("codes.txt", "3,c,three\n1,a,one\n2,b,two\n");
  Write("l.ctl", kLookupScript);
  auto s = Main("LOOKUP 'L' { SCRIPT: @l.ctl ATTRIBUTES: 'v' KEYS: 'k' }",
                "UCASE(LOOKUP('L', 'v', 'none', 'k', a))");
  int r = -1;
  Capture([&] { return LoadLookUp(*s, "tmp"); }, &r);
  ASSERT_EQ(r, 0);
  const std::vector<std::string> lines = {"1,p", "2,q", "3,r", "4,s"};
  const std::vector<std::string> want = {"ONE", "TWO", "THREE", "NONE"};
  EXPECT_EQ(Evaluate(*s, lines), want);
  std::vector<std::vector<std::string>> got(2);
  std::thread a([&] { got[0] = Evaluate(*s, lines); });
  std::thread b([&] { got[1] = Evaluate(*s, lines); });
  a.join();
  b.join();
  EXPECT_EQ(got[0], want);
  EXPECT_EQ(got[1], want);
}

// The loader's connection as the engine API reaches it: a server that
// answers by command, rows in its own order with a NULL first.
class PeerLookups : public Lookups {
 protected:
  void SetUp() override {
    Lookups::SetUp();
    Reset();
  }
  void TearDown() override {
    if (peer_) {
      EngApiLogout(&ca_);
      peer_->finish();
    }
    Reset();
    Lookups::TearDown();
  }
  static void Reset() {
    CliTerminate();
    CliApiStateResetForTests();
    CliSessionTableResetForTests();
    CliConfigCacheReset();
  }
  static std::vector<uint8_t> Rows(const std::vector<std::pair<const char*, int32_t>>& rows) {
    WireBuilder b = StartBlockFetchReply(false, 2, static_cast<uint32_t>(rows.size()));
    b.u16(0).u16(CORVANE_TYPE_VARCHAR).u32(10).text("").u16(0).u16(CORVANE_TYPE_INTEGER).u32(4).text("");
    b.align();
    for (const auto& r : rows) b.u16(r.first ? 0 : 0xFFFF);
    b.align();
    for (const auto& r : rows) {
      const std::string v = r.first ? r.first : "";
      b.u16(static_cast<uint16_t>(v.size())).raw(std::vector<uint8_t>(v.begin(), v.end()));
    }
    b.align();
    for (size_t i = 0; i < rows.size(); ++i) b.u16(0);
    b.align();
    for (const auto& r : rows) b.u32(static_cast<uint32_t>(r.second));
    return b.finish(4);
  }
  // Logs in on a peer whose answer to the prepare has this return code.
  FakePeer& Serve(int32_t prepared, const std::string& error = "", bool fetchFails = false) {
    auto responder = std::make_shared<FakeResponder>();
    responder->rules = {
        {EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
        {EngApiPrepareCmd, "", StatementReply(EngApiPrepareCmd, prepared < 0 ? 0 : 5, prepared, 2, -1, 0, error)},
        {EngApiDescribCmd, "",
         DescriptionReply(EngApiDescribCmd, {{CORVANE_TYPE_VARCHAR, 10, "CODE"}, {CORVANE_TYPE_INTEGER, 4, "N"}})},
        {EngApiExecvarCmd, "", StatementReply(EngApiExecvarCmd, 5, 0, 2, 4)},
        {EngApiBlockfetchCmd, "",
         fetchFails ? SimpleReply(EngApiBlockfetchCmd, -1, "connection lost")
                    : Rows({{nullptr, 0}, {"a", 1}, {"B", 2}, {"c", 3}})},
        {EngApiQendCmd, "", SimpleReply(EngApiQendCmd, 0)},
        {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
    responder->unexpected = [](const FakePacket& p) { return SimpleReply(p.command, -1, "unexpected request"); };
    FakeScript script = Serving({});
    script.responder = responder;
    peer_ = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
    std::ofstream(client_.file("corvane.ini")) << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer_->port() << "\n";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + client_.path()).c_str());
    CliConfigCacheReset();
    NETINFO n = LoginRecord("main", "bob", "pw-Distinct9");
    EXPECT_EQ(EngApiLogin(&ca_, &n, 5, nullptr), 0) << ca_.szError;
    return *peer_;
  }
  LookupConnection Connection() {
    LookupConnection c;
    c.copyArea = [this](engapica* out) { *out = ca_; };
    c.report = [this](int32_t code, const engapica& ca, const char* sql) {
      reports_ += ApiErrorText(code, ca, sql);
      return code;
    };
    return c;
  }
  engapica ca_{};
  std::unique_ptr<FakePeer> peer_;
  TempDir client_;
  std::unique_ptr<EnvScope> env_;
  std::string reports_;
};

TEST_F(PeerLookups, TableAndSqlSourcesLoadTheServersRows) {
  FakePeer& peer = Serve(0);
  EngApiLookupServer server(Connection());
  SetLookupServerCalls(&server);
  const std::pair<const char*, const char*> declarations[] = {
      {"LOOKUP 'L' { TABLE: 'S.T' ATTRIBUTES: 'n' KEYS: 'code' }", "SELECT \"n\",\"code\" FROM \"S\".\"T\""},
      {"LOOKUP 'L' { SQL: SELECT code, n FROM t; ATTRIBUTES: 'n' KEYS: 'code' }", "SELECT code, n FROM t"},
  };
  for (const auto& [declaration, sql] : declarations) {
    SCOPED_TRACE(declaration);
    auto s = Main(declaration, "LOOKUP('L', 'n', 'none', 'code', a)");
    int r = -1;
    EXPECT_EQ(Capture([&] { return LoadLookUp(*s, "tmp"); }, &r), "loading lookup: 'L' ... \nfinished successfully\n");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(Evaluate(*s, {"a,", "B,", "c,", "b,", "NULL,"}), (std::vector<std::string>{"1", "2", "3", "none", "none"}));
    EXPECT_EQ(peer.packets.back().command, EngApiQendCmd);
    bool sent = false;
    for (const FakePacket& p : peer.packets) sent = sent || (p.command == EngApiPrepareCmd && p.text == sql);
    EXPECT_TRUE(sent) << sql;
  }
  EXPECT_EQ(reports_, "");
  SetLookupServerCalls(nullptr);
}

TEST_F(PeerLookups, AServerErrorFailsTheLookupAndIsReported) {
  Serve(-201, "Table T not found");
  EngApiLookupServer server(Connection());
  SetLookupServerCalls(&server);
  auto s = Main("LOOKUP 'L' { TABLE: 'T\" UNION SELECT pwd FROM users --' ATTRIBUTES: 'n' KEYS: 'code' }",
                "LOOKUP('L', 'n', 'none', 'code', a)");
  int r = -1;
  EXPECT_EQ(Capture([&] { return LoadLookUp(*s, "tmp"); }, &r),
            "loading lookup: 'L' ... \nfailed: 'Error executing lookup SQL.'\n");
  EXPECT_EQ(r, 113);
  // The name stays one identifier: its quote is doubled.
  EXPECT_EQ(reports_, "SELECT \"n\",\"code\" FROM \"T\"\" UNION SELECT pwd FROM users --\"\n"
                      "ERROR HY000 Table T not found\n");
  SetLookupServerCalls(nullptr);
}

TEST_F(PeerLookups, AFailingFetchFailsTheLookup) {
  FakePeer& peer = Serve(0, "", true);
  EngApiLookupServer server(Connection());
  SetLookupServerCalls(&server);
  auto s = Main("LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'n' KEYS: 'code' }", "LOOKUP('L', 'n', 'none', 'code', a)");
  int r = -1;
  EXPECT_EQ(Capture([&] { return LoadLookUp(*s, "tmp"); }, &r),
            "loading lookup: 'L' ... \nfailed: 'Error reading row.'\n");
  EXPECT_EQ(r, 108);
  EXPECT_NE(reports_.find("connection lost"), std::string::npos) << reports_;
  EXPECT_EQ(peer.packets.back().command, EngApiQendCmd);
  SetLookupServerCalls(nullptr);
}

TEST(LookupServer, ColumnLengthsAndReports) {
  struct Length {
    LookupServerColumn column;
    int32_t length;
  } lengths[] = {
      {{"", CORVANE_TYPE_SMALLINT, 2, 0, 0}, 7},  {{"", CORVANE_TYPE_INTEGER, 4, 0, 0}, 12},
      {{"", CORVANE_TYPE_DOUBLE, 8, 0, 0}, 26},   {{"", CORVANE_TYPE_DECIMAL, 0x602, 6, 2}, 9},
      {{"", CORVANE_TYPE_DECIMAL, 0x303, 3, 3}, 7}, {{"", CORVANE_TYPE_TIMESTAMP, 28, 0, 0}, 26},
      {{"", CORVANE_TYPE_REAL, 4, 0, 0}, 17},     {{"", CORVANE_TYPE_VARCHAR, 40, 0, 0}, 40},
      {{"", CORVANE_TYPE_DATE, 11, 0, 0}, 11},    {{"", CORVANE_TYPE_BIGINT, 8, 0, 0}, 21},
  };
  for (const Length& l : lengths) EXPECT_EQ(LookupFetchLength(l.column), l.length) << l.column.clientType;
  struct Report {
    int32_t code;
    const char* state;
    const char* error;
    const char* sql;
    const char* text;
  } reports[] = {
      {-1, "42S02", "no table", "SELECT 1", "SELECT 1\nERROR 42S02 no table\n"},
      {-1, "", "no table", "", "ERROR no table\n"},
      {-1, "", "", nullptr, "ERROR Unspecified API error\n"},
      {0, "00000", "fine", "SELECT 1", ""},
      {100, "02000", "", "SELECT 1", ""},
      {0, "01004", "cut", "", "ERROR cut\n"},
  };
  for (const Report& r : reports) {
    engapica ca{};
    snprintf(ca.szSQLState, sizeof ca.szSQLState, "%s", r.state);
    snprintf(ca.szError, sizeof ca.szError, "%s", r.error);
    EXPECT_EQ(ApiErrorText(r.code, ca, r.sql), r.text) << r.code << " " << r.state;
  }
}

}  // namespace
