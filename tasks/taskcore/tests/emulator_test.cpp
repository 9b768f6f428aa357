// The loader-script emulator over the real script driver and over a
// scripted one: parameters, the code table, row states and messages, the
// temporary script, and the expression and script checks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

class Settings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = CString(script);
    return hasScript;
  }
  bool GetShownScript(CString& s) override {
    s = CString(script);
    return true;
  }
  bool IsRecordSection() override { return record; }
  int GetProceedingRows() override { return rows; }
  std::string script = "IMPORT";
  bool hasScript = true;
  bool record = false;
  int rows = 2147483647;
};

// The defaults of the interface, and another value for each.
class TunedSettings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "a\nb";
    return true;
  }
  bool GetShownScript(CString&) override { return false; }
  bool IsRecordSection() override { return true; }
  bool IsCaseSensitive() override { return true; }
  bool IsTrimLead() override { return true; }
  int GetCaseConvert() override { return 2; }
  int GetBufferSize() override { return 4096; }
  int GetODBCChunkSize() override { return 7; }
  int GetProceedingRows() override { return -1; }
  int GetSkipRows() override { return 3; }
  CString GetNULLStr() override { return "NIL"; }
};

std::vector<std::string> Messages(CError& e, std::vector<TErrorMsg>* kinds = nullptr) {
  std::vector<std::string> out;
  CErrorList& list = e.GetErrorList();
  for (POSITION p = list.GetHeadPosition(); p != nullptr;) {
    const CErrorMsg& m = list.GetNext(p);
    out.push_back(m.GetMsg().str());
    if (kinds != nullptr) kinds->push_back(m.GetType());
  }
  return out;
}

std::vector<std::string> Values(const CTYLDEmulator& em) {
  std::vector<std::string> out;
  const CTYLDEColumnArray& c = em.GetTYLDERow()->m_Columns;
  for (INT_PTR i = 0; i < c.GetSize(); ++i) {
    const CStrItem& v = c[i].m_Value;
    out.emplace_back(reinterpret_cast<const char*>(v.GetData()), static_cast<size_t>(v.GetSize()));
  }
  return out;
}

int Internal(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

// ------------------------------------------------------------ real driver

TEST(EmulatorRealDriverTest, PreviewsRowsWithTheScriptsRejection) {
  TYLDDriverCalls calls;
  calls.sdInit = loader::sdInit;
  calls.sdGetColumns = loader::sdGetColumns;
  calls.sdGetRow = loader::sdGetRow;
  calls.sdGetScriptError = loader::sdGetScriptError;
  calls.sdDone = loader::sdDone;
  TYLD_SetDriverCalls(&calls);
  char tmpl[] = "/tmp/emulatorXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/d.txt", std::ios::binary) << "1,x\n2,y\nz,w\n";
  Settings s;
  // The driver passes over a rejected row unless it is the last to process.
  s.rows = 3;
  s.script = "IMPORT @" + dir + "/d.txt {\nRECORD {\n a * ,\n b * \\n\n}\nTABLE t {\n n INT(a)\n s b\n}\n}\n";
  RecordingBoxes boxes;
  CTYLDEmulator em;
  ASSERT_TRUE(em.SetData(&s));
  ASSERT_TRUE(em.Init()) << Messages(em.GetError()).front();
  const CTYLDEColumnArray& cols = em.GetTYLDERow()->m_Columns;
  ASSERT_EQ(cols.GetSize(), 2);
  EXPECT_EQ(cols[0].m_strName.str(), "n");
  EXPECT_EQ(cols[0].m_Type, ctcInteger);
  EXPECT_EQ(cols[1].m_strName.str(), "s");
  EXPECT_EQ(cols[1].m_Type, ctcCharacter);

  struct Expected {
    ETYLDERowStatus status;
    std::vector<std::string> values;
    std::string error;
  };
  const Expected rows[] = {
      {trsOK, {"1", "x"}, ""}, {trsOK, {"2", "y"}, ""}, {trsRejected, {"", ""}, "ERROR 30147: incompatible datatype"}};
  for (const Expected& r : rows) {
    ASSERT_EQ(em.GetNextRow(), tnrRow);
    EXPECT_EQ(em.GetTYLDERow()->m_Status, r.status);
    EXPECT_EQ(Values(em), r.values);
    EXPECT_EQ(em.GetTYLDERow()->m_strError.str(), r.error);
  }
  EXPECT_EQ(em.GetNextRow(), tnrEnd);
  EXPECT_EQ(Messages(em.GetError()), (std::vector<std::string>{"ERROR 30111: early end of file"}));
  EXPECT_FALSE(em.IsItPossibleToContinue());
  EXPECT_TRUE(em.Done());
  EXPECT_TRUE(boxes.boxes.empty());

  // A script the driver refuses: its text in the list, and the next start works.
  s.script = "IMPORT @" + dir + "/d.txt { RECORD { a * \\n } TABLE t { n nosuchfield } }";
  EXPECT_FALSE(em.Init());
  ASSERT_EQ(Messages(em.GetError()).size(), 1u);
  EXPECT_NE(Messages(em.GetError())[0], "Unknown error");
  EXPECT_TRUE(boxes.boxes.empty());
  TYLD_SetDriverCalls(nullptr);
  std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------ scripted driver

TEST(EmulatorTest, ParametersAndTheTemporaryScript) {
  FakeDriver fake;
  fake.names = {"a"};
  Settings plain;
  CTYLDEmulator em;
  ASSERT_TRUE(em.SetData(&plain));
  ASSERT_TRUE(em.Init());
  EXPECT_STREQ(fake.params.pszFieldSeparator, "\x7F");
  EXPECT_FALSE(fake.hadNullIndicator);
  const SD_PARAMS& p = fake.params;
  EXPECT_EQ(std::vector<int>({p.nCaseSensitive, p.nUnprintable, p.nTrimLeading, p.nCaseConversion,
                              p.nInteractiveLogin, p.nReadBufferSize, p.nIgnore, p.nSkip, p.nProcess,
                              p.nOdbcBufferRows, p.nColumnMode}),
            std::vector<int>({0, 0, 0, 0, 0, 1048576, 0, 0, 2147483647, 1024, 1}));
  EXPECT_EQ(p.pMessageFile, nullptr);
  EXPECT_EQ(fake.scriptMode, 0600u);
  EXPECT_EQ(fake.scriptText, "IMPORT");
  EXPECT_NE(fake.scriptPath.find("/tyld"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(fake.scriptPath));
  EXPECT_TRUE(em.Done());

  TunedSettings tuned;
  em.SetData(&tuned);
  ASSERT_TRUE(em.Init());
  EXPECT_EQ(fake.nullIndicator, "NIL");
  const SD_PARAMS& q = fake.params;
  EXPECT_EQ(std::vector<int>({q.nCaseSensitive, q.nUnprintable, q.nTrimLeading, q.nCaseConversion,
                              q.nInteractiveLogin, q.nReadBufferSize, q.nIgnore, q.nSkip, q.nProcess,
                              q.nOdbcBufferRows, q.nColumnMode}),
            std::vector<int>({1, 0, 1, 2, 0, 4096, 0, 3, -1, 7, 0}));
  EXPECT_EQ(fake.scriptText, "a\r\nb");  // a text file of the platform's tools
  em.Done();

  // Failures before the driver: reported, nothing left behind.
  RecordingBoxes boxes;
  CTYLDEmulator none;
  EXPECT_FALSE(none.Init());
  EXPECT_FALSE(none.SetData(nullptr));
  Settings noScript;
  noScript.hasScript = false;
  none.SetData(&noScript);
  fake.scriptPath.clear();
  EXPECT_FALSE(none.Init());
  EXPECT_FALSE(none.IsItPossibleToContinue());
  EXPECT_TRUE(fake.scriptPath.empty());
  EXPECT_EQ(Internal(boxes), 3);
}

TEST(EmulatorTest, CodeTable) {
  RecordingBoxes boxes;
  CTYLDEmulator em;
  struct Case {
    int code;
    bool script;
    bool scriptReport;
    ETYLDERowStatus row;
    bool rowReport;
    const char* message;
  };
  const Case cases[] = {
      {0, true, false, trsOK, false, ""},
      {100, false, false, trsStop, true, "Unknown error"},
      {103, false, false, trsStop, true, "Unknown error"},
      {106, false, false, trsStop, true, "Unknown error"},
      {107, false, false, trsStop, false, "Unknown error"},
      {108, false, false, trsStop, false, "ERROR 30102: seek error on back scan"},
      {109, false, false, trsStop, false, "ERROR 30111: early end of file"},
      {110, false, false, trsStop, false, "ERROR 30118: early end of buffer"},
      {111, false, false, trsRejected, false, "ERROR 30115: input data mismatch"},
      {112, false, false, trsRejected, false, "ERROR 30136: attempt to load unprintable character"},
      {113, false, false, trsRejected, false, "ERROR 30151: attempt to load invalid character"},
      {114, false, false, trsRejected, false, "ERROR 30131: Nothing to import. Too many rows skipped!"},
      {117, false, true, trsRejected, false, "ERROR 30147: incompatible datatype"},
      {118, false, true, trsRejected, false, "ERROR 30149: integer outside range"},
      {119, false, true, trsRejected, false, "ERROR 30147: incompatible datatype"},
      {120, false, true, trsRejected, false, "ERROR 30148: numeric truncation error"},
      {121, false, true, trsRejected, false, "ERROR 30150: string truncation error"},
      {122, false, false, trsStop, true, "Unknown error"},
      {-1, false, true, trsStop, true, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    boxes.boxes.clear();
    EXPECT_EQ(em.GetTYLDScriptStatus(c.code), c.script);
    EXPECT_EQ(Internal(boxes), c.scriptReport ? 1 : 0);
    boxes.boxes.clear();
    EXPECT_EQ(em.GetRowStatus(c.code), c.row);
    EXPECT_EQ(Internal(boxes), c.rowReport ? 1 : 0);
    boxes.boxes.clear();
    EXPECT_EQ(em.GetErrorMsg(c.code).str(), c.message);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  for (int code : {115, 116}) {
    boxes.boxes.clear();
    EXPECT_EQ(em.GetErrorMsg(code).str(), "INTERNAL ERROR");
    EXPECT_EQ(Internal(boxes), 1);
  }
  boxes.boxes.clear();
  SD_COLUMN c{};
  const std::pair<int, ECTYLDEColumnType> kinds[] = {{1, ctcCharacter}, {2, ctcInteger}, {3, ctcFloat}};
  for (const auto& [kind, type] : kinds) {
    c.nType = kind;
    EXPECT_EQ(em.GetColumnType(&c), type);
  }
  c.nType = 4;
  EXPECT_EQ(em.GetColumnType(&c), ctcCharacter);
  EXPECT_EQ(em.GetColumnType(nullptr), ctcCharacter);
  EXPECT_EQ(Internal(boxes), 2);
}

TEST(EmulatorTest, RowsStatesAndMessages) {
  RecordingBoxes boxes;
  FakeDriver fake;
  fake.names = {"a", "b"};
  fake.kinds = {1, 3};
  fake.rows = {{0, {"x", "\x7F"}}, {111, {"bad", "bad"}}, {0, {"", "\x7F\x7F"}}, {117, {"y", "z"}}};
  Settings s;
  CTYLDEmulator em;
  em.SetData(&s);
  ASSERT_TRUE(em.Init());
  struct Expected {
    ETYLDERowStatus status;
    std::vector<std::string> values;
    std::string error;
  };
  const Expected rows[] = {{trsOK, {"x", "<NULL>"}, ""},
                           {trsRejected, {"", ""}, "ERROR 30115: input data mismatch"},
                           {trsOK, {"", "\x7F\x7F"}, ""},
                           {trsRejected, {"", ""}, "ERROR 30147: incompatible datatype"}};
  for (const Expected& r : rows) {
    ASSERT_EQ(em.GetNextRow(), tnrRow);
    EXPECT_EQ(em.GetTYLDERow()->m_Status, r.status);
    EXPECT_EQ(Values(em), r.values);
    EXPECT_EQ(em.GetTYLDERow()->m_strError.str(), r.error);
    EXPECT_TRUE(Messages(em.GetError()).empty());
  }
  std::vector<TErrorMsg> kinds;
  EXPECT_EQ(em.GetNextRow(), tnrEnd);
  EXPECT_EQ(Messages(em.GetError(), &kinds), (std::vector<std::string>{"ERROR 30111: early end of file"}));
  EXPECT_EQ(kinds, (std::vector<TErrorMsg>{TEM_ERROR}));
  // Reading past the end is a caller's fault.
  EXPECT_EQ(em.GetNextRow(), tnrEnd);
  EXPECT_EQ(Internal(boxes), 1);
  em.Done();
  EXPECT_EQ(fake.doneCalls, 1);

  // The next input file missing: a failure with "Unknown error".
  fake.rows = {{0, {"1", "2"}}};
  fake.endCode = 107;
  ASSERT_TRUE(em.Init());
  EXPECT_EQ(em.GetNextRow(), tnrRow);
  EXPECT_EQ(em.GetNextRow(), tnrFailure);
  EXPECT_EQ(Messages(em.GetError()), (std::vector<std::string>{"Unknown error"}));
  em.Done();

  // A column list that changes size.
  fake.rows = {{0, {"1", "2"}, 3}};
  ASSERT_TRUE(em.Init());
  EXPECT_EQ(em.GetNextRow(), tnrFailure);
  EXPECT_EQ(Internal(boxes), 2);
  em.Done();

  // An exception from the driver never leaves the emulator.
  fake.throwInGetRow = true;
  ASSERT_TRUE(em.Init());
  boxes.boxes.clear();
  EXPECT_EQ(em.GetNextRow(), tnrFailure);
  EXPECT_EQ(Messages(em.GetError()), (std::vector<std::string>{"Unknown error in TyldDriver.dll\nsdGetRow"}));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Unknown error in TyldDriver.dll\nsdGetRow");
  em.Done();
}

TEST(EmulatorTest, StartRefusals) {
  RecordingBoxes boxes;
  FakeDriver fake;
  fake.names = {"a"};
  Settings s;
  CTYLDEmulator em;
  em.SetData(&s);
  struct Case {
    int code;
    std::string driverText;
    std::string message;
    int reports;
  };
  const Case cases[] = {
      {100, "Cannot initialize Tyld Script Driver twice", "Cannot initialize Tyld Script Driver twice", 0},
      {103, "TYLDERROR 0256. Invalid script operation.", "TYLDERROR 0256. Invalid script operation.", 0},
      {114, "", "ERROR 30131: Nothing to import. Too many rows skipped!", 0},
      {109, "", "ERROR 30111: early end of file", 0},
      {115, "", "INTERNAL ERROR", 0},
      {122, "", "Unknown error", 0},
      {117, "", "ERROR 30147: incompatible datatype", 1},
      {130, "", "Unknown error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    boxes.boxes.clear();
    fake.initCode = c.code;
    fake.errorText = c.driverText;
    const int done = fake.doneCalls;
    EXPECT_FALSE(em.Init());
    std::vector<TErrorMsg> kinds;
    EXPECT_EQ(Messages(em.GetError(), &kinds), (std::vector<std::string>{c.message}));
    EXPECT_EQ(kinds, (std::vector<TErrorMsg>{TEM_ERROR}));
    EXPECT_EQ(Internal(boxes), c.reports);
    EXPECT_EQ(fake.doneCalls, done + 1);
    EXPECT_FALSE(em.IsItPossibleToContinue());
    EXPECT_FALSE(std::filesystem::exists(fake.scriptPath));
  }
  fake.initCode = 0;
  fake.throwInInit = true;
  boxes.boxes.clear();
  EXPECT_FALSE(em.Init());
  const std::string text = "Unknown error in TyldDriver.dll\nsdInit(" + fake.scriptPath + ")";
  EXPECT_EQ(Messages(em.GetError()), (std::vector<std::string>{text}));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, text);
  EXPECT_FALSE(std::filesystem::exists(fake.scriptPath));
}

TEST(EmulatorTest, TheLibrarysOwnChecksAreTheScriptCheckLibrarys) {
  RecordingBoxes boxes;
  TYLD_SetDriverCalls(nullptr);
  CTYLDError e;
  EXPECT_TRUE(TYLD_CheckExpression("INT(a) + 1", &e));
  EXPECT_FALSE(TYLD_CheckExpression("a +", &e));
  EXPECT_EQ(e.GetExplanation().str(), "Syntax error (at position 3, length 0)");
  CTYLDError s;
  EXPECT_FALSE(TYLD_CheckScript("EXPORT @out.txt { RECORD {\n a 5\n}\n select a from t; }\n", &s));
  EXPECT_EQ(s.GetExplanation().str(), "EXPORT operation not supported. IMPORT expected.\n");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(EmulatorTest, ExpressionAndScriptChecks) {
  RecordingBoxes boxes;
  FakeDriver fake;
  CTYLDError e;
  EXPECT_EQ(e.GetExplanation().str(), "");
  EXPECT_TRUE(TYLD_CheckExpression("a + 1", &e));
  EXPECT_EQ(fake.checkedExpression, "a + 1");
  fake.checkExprResult = 0;
  fake.checkPosition = 0;
  fake.checkLength = 3;
  EXPECT_FALSE(TYLD_CheckExpression("+++ a", &e));
  EXPECT_EQ(e.m_strText.str(), "Syntax error");
  EXPECT_EQ(e.m_nPos, 0);
  EXPECT_EQ(e.m_nLen, 3);
  EXPECT_EQ(e.GetExplanation().str(), "Syntax error (at position 0, length 3)");

  CTYLDError s;
  fake.checkScriptResult = 0;
  fake.checkScriptText = "EXPORT operation not supported. IMPORT expected.\n";
  EXPECT_FALSE(TYLD_CheckScript("EXPORT\n@x", &s));
  EXPECT_EQ(s.GetExplanation().str(), "EXPORT operation not supported. IMPORT expected.\n");
  EXPECT_EQ(fake.scriptText, "EXPORT\r\n@x");
  EXPECT_EQ(fake.checkedNullMarker, "\x7F");
  EXPECT_EQ(fake.checkedBufferSize, 10240);
  EXPECT_FALSE(std::filesystem::exists(fake.scriptPath));
  fake.checkScriptResult = 1;
  fake.checkScriptText = "";
  EXPECT_TRUE(TYLD_CheckScript("IMPORT", &s));
  EXPECT_TRUE(boxes.boxes.empty());

  EXPECT_FALSE(TYLD_CheckExpression("a", nullptr));
  EXPECT_FALSE(TYLD_CheckScript("a", nullptr));
  EXPECT_EQ(Internal(boxes), 2);
}

}  // namespace
