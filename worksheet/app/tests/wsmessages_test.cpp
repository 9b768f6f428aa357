// The worksheet's services: the string table and its cache, the message
// boxes through a scripted message-box service, ODBC diagnostics through
// the driver manager, events, and the string routines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "worksheet/app/wsmessages.h"

// Checks the services the rest of the worksheet calls: string lookup with its block cache, message
// boxes, ODBC diagnostics, events and string helpers. In the message tests ScriptedBoxes takes the
// place of the message-box service for as long as it lives, records what would have been shown and
// returns a preset answer, so texts, captions and styles can be compared afterwards. The ODBC
// helpers are declared with plain pointers and strings, which keeps the ODBC headers out of this
// file.
void* NewOdbcEnvironment();
// Leaves a diagnostic record on the environment and returns the text that ShowOdbcError should
// then show. The test takes an empty result as a failure to provoke the error.
std::string RecordAnError(void* env);
void FreeOdbcEnvironment(void* env);

namespace {

// Repeated here because the ODBC headers are not included.
constexpr short kHandleEnv = 1;  // SQL_HANDLE_ENV

struct Box {
  std::string text, caption;
  UINT style;
};

// Puts itself in as the service when built and restores the previous one when destroyed. Instances
// must therefore nest, the last one built going first.
class ScriptedBoxes final : public CMessageBoxServiceA {
 public:
  ScriptedBoxes() { m_prev = AfxSetMessageBoxService(this); }
  ~ScriptedBoxes() { AfxSetMessageBoxService(m_prev); }
  // Copies the texts into its own strings, so the records stay valid after the caller's CStrings
  // are gone.
  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    shown.push_back({text.str(), caption.str(), type});
    return answer;
  }
  std::vector<Box> shown;
  // Set it before the call that asks: AskYesNo is true with IDYES and false with IDNO.
  int answer = IDOK;

 private:
  CMessageBoxServiceA* m_prev;
};

TEST(WorksheetStrings, EveryIdResolvesToItsText) {
  struct Case {
    UINT id;
    const char* text;
  } cases[] = {
      {2, "Information"}, {3, "Error"}, {4, "Warning"}, {52, "Do you wish to save changes to your script?"},
      {53, "Nothing to execute"}, {57, "Vorn SQL Worksheet"}, {58, "Are you sure you wish to disconnect?"},
      {59, "Results Mode"}, {60, "Creating new worksheet"}, {61, "Days"}, {62, "Seconds"}, {63, "Ln %d, Col %d"},
      {64, "Ready"}, {65, "Query batch was cancelled"}, {66, "Query batch completed succesfully"},
      {67, "Query batch completed with errors"}, {69, "Rows"}, {70, "Processing query %d of %d"},
      {75, "CorvworksheetScripts"}, {76, "CorvworksheetQueries"}, {77, "CorvworksheetConnections"},
      {78, "(none)"}, {79, "(hidden)"}, {80, "Script1"}, {82, "Undefined ODBC Error."},
      {87, "The current connection has been verified and IS STILL ACTIVE, reset connection anyway?"},
      {88, " &File"}, {89, " &Edit"}, {90, " &View"}, {91, " &Connection"}, {92, " &Query"}, {93, " &About"},
      {94, " &Tools"}, {95, "CORVWORKSHEET.CHM"}, {98, "About Vorn SQL Worksheet"}, {100, "The file is too big"},
      {134, "The datasource does not support any of these functions."}, {188, "Datasource Structure"},
      {189, "Datasource Functions"}, {190, "Refreshing"}, {191, "S&how"}, {192, "&Hide"}, {193, "Ctrl+F2"},
      {194, "Ctrl+F4"}, {195, "Ctrl+F3"}, {281, "NULLABLE"}, {282, "NO NULLS"}, {283, "NULLABLE UNKNOWN"},
      {285, "Cannot find the string"}, {286, "Finished searching for"},
      {287, "This operation is not allowed in the"}, {291, "Sql"}, {292, "Results"}, {293, "Messages"},
      {294, "Grid"}, {295, "History"}, {296, "(empty)"}, {297, "select%sfrom%s.%s;"}, {301, "Find"},
      {302, "Replace"}, {303, "in"},
  };
  for (const Case& c : cases) {
    // Format strings come back unfilled, so id 63 is compared as "Ln %d, Col %d" with its
    // placeholders.
    const char* s = GetString(WorksheetModule(), c.id);
    ASSERT_NE(s, nullptr) << c.id;
    EXPECT_STREQ(s, c.text) << c.id;
  }
  char usage[2048];
  // String 1 is a format that takes the three parts of the release number, so it is filled in
  // before it is compared.
  snprintf(usage, sizeof usage, GetString(WorksheetModule(), 1), 8, 1, 3498);
  std::string u = usage;
  EXPECT_EQ(u.rfind("Vorn SQL Worksheet - Release 8,1,3498\n", 0), 0u);
  // The fragments begin and end with a line break, so each must match whole lines, indentation
  // included.
  for (const char* line : {"\nUsage: corvworksheet.exe [options] [-d <datasource>] [-u <user>[/password]] [script file]\n",
                           "\n\nOptions:\n", "\n        -h or -?    Display the help screen\n",
                           "\n        -e            Execute the script on startup\n",
                           "\n        -p            Prompt for login even if datasource and user are supplied\n"})
    EXPECT_NE(u.find(line), std::string::npos) << line;
  // A block holds 16 ids. Id 5 falls in block 0 beside ids 2 to 4, so the block exists and only
  // its entry is empty; 4000 / 16 = 250 is a block that does not exist. Both give null.
  EXPECT_EQ(GetString(WorksheetModule(), 5), nullptr);  // absent in its block
  EXPECT_EQ(GetString(WorksheetModule(), 4000), nullptr);  // no block
}

TEST(WorksheetStrings, ABlockIsReadOnceAndEmptyStringsGiveNone) {
  static char tag;
  // The address of a static serves as a module handle that no real module shares, so the block
  // registered below is the only one under it.
  auto module = reinterpret_cast<HINSTANCE>(&tag);
  // Block 3 (ids 48-63): 52 "fifty-two", 53 "é", the rest empty.
  std::u16string block;
  // A string block is 16 entries in a row, each a length word followed by that many UTF-16 units
  // without a terminator. An empty string is thus a single 0, and must be present to keep later
  // entries in place.
  for (int i = 0; i < 16; ++i) {
    std::u16string s = i == 4 ? u"fifty-two" : i == 5 ? u"\u00e9" : u"";
    block += static_cast<char16_t>(s.size());
    block += s;
  }
  // Resource numbers are one above the block index: 52 / 16 = 3 gives resource 4, and 52 % 16 = 4
  // is the entry in it.
  AfxResource entry(module, RT_STRING_BLOCK, 4, block.data());
  // The counter runs on over the whole process, so the test compares differences and not absolute
  // values.
  size_t before = StringBlockReads();
  EXPECT_STREQ(GetString(module, 52), "fifty-two");
  // The UTF-16 text is handed out as UTF-8, so U+00E9 becomes two bytes.
  EXPECT_STREQ(GetString(module, 53), "\xC3\xA9");
  EXPECT_EQ(GetString(module, 54), nullptr);
  // Three lookups in the same block, one of them for an empty string, cost one read.
  EXPECT_EQ(StringBlockReads(), before + 1);
  EXPECT_EQ(GetString(module, 70), nullptr);  // no block 4 in this module
  // Looking for a block that does not exist is not counted as a read.
  EXPECT_EQ(StringBlockReads(), before + 1);
}

TEST(WorksheetMessages, BoxesTheirCaptionsAndStyles) {
  ScriptedBoxes boxes;
  // ShowErrorIds and AskYesNo are given ids without a module, so the module is set beforehand.
  SetMessageOwner(nullptr, WorksheetModule());
  ShowError("broken");
  ShowError("broken", "Own");
  ShowErrorIds(53, 57);
  boxes.answer = IDYES;
  EXPECT_TRUE(AskYesNo(58, 57));
  boxes.answer = IDNO;
  EXPECT_FALSE(AskYesNo(58, 57));
  ShowSystemError(ENOENT);
  ShowFileSystemError("/no/such/file", ENOENT);
  // A null format returns 0 and shows nothing, which is why nine calls leave eight boxes.
  EXPECT_EQ(ShowFormatted(nullptr, 57, MB_OK, nullptr), 0);
  ShowFormatted(nullptr, 57, MB_ICONINFORMATION, "%d rows in %s", 12, "t");
  // These helpers add MB_TASKMODAL themselves, while ShowFormatted passes on the style it was
  // given, as the last expected box shows.
  const UINT error = MB_ICONHAND | MB_TASKMODAL, question = MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL;
  std::vector<Box> want = {
      {"broken", "Error", error},
      {"broken", "Own", error},
      {"Nothing to execute", "Vorn SQL Worksheet", error},
      {"Are you sure you wish to disconnect?", "Vorn SQL Worksheet", question},
      {"Are you sure you wish to disconnect?", "Vorn SQL Worksheet", question},
      {strerror(ENOENT), "Error", error},
      {std::string(strerror(ENOENT)) + " (/no/such/file)", "Error", error},
      {"12 rows in t", "Vorn SQL Worksheet", MB_ICONINFORMATION},
  };
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(boxes.shown.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(boxes.shown[i].text, want[i].text) << i;
    EXPECT_EQ(boxes.shown[i].caption, want[i].caption) << i;
    EXPECT_EQ(boxes.shown[i].style, want[i].style) << i;
  }
}

TEST(WorksheetMessages, OdbcDiagnosticsShowTheFirstRecord) {
  ScriptedBoxes boxes;
  SetMessageOwner(nullptr, WorksheetModule());
  void* env = NewOdbcEnvironment();
  ASSERT_NE(env, nullptr);
  // A handle without a record and a null handle both bring up the generic text; a box appears in
  // either case.
  ShowOdbcError(kHandleEnv, env);  // no record yet
  std::string message = RecordAnError(env);
  ASSERT_FALSE(message.empty());
  ShowOdbcError(kHandleEnv, env);
  ShowOdbcError(kHandleEnv, nullptr);
  FreeOdbcEnvironment(env);
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[0].text, "Undefined ODBC Error.");
  EXPECT_EQ(boxes.shown[0].caption, "Error");
  EXPECT_EQ(boxes.shown[1].text, message);
  EXPECT_EQ(boxes.shown[1].caption, "Error");
  EXPECT_EQ(boxes.shown[2].text, "Undefined ODBC Error.");
}

// Several listeners write to one log under different numbers, so the order of calls between them
// can be read from it.
struct Heard final : EventListener {
  std::vector<std::pair<int, SourceEvent>>* log;
  int name;
  Heard(std::vector<std::pair<int, SourceEvent>>* l, int n) : log(l), name(n) {}
  void OnEvent(const SourceEvent& e) override { log->push_back({name, e}); }
};

TEST(WorksheetEvents, ListenersHearTheLastAddedFirst) {
  std::vector<std::pair<int, SourceEvent>> log;
  Heard a(&log, 1), b(&log, 2);
  // Declared after the listeners and so destroyed before them, which means it never outlives the
  // objects it was given.
  EventSource source;
  source.AddListener(&a);
  source.AddListener(&b);
  int payload = 0;
  source.Notify(7, reinterpret_cast<uintptr_t>(&payload));
  source.Notify(8);
  ASSERT_EQ(log.size(), 4u);
  // Each Notify makes two entries, so log[0] and log[1] belong to code 7, and log[2] begins code
  // 8.
  EXPECT_EQ(log[0].first, 2);
  EXPECT_EQ(log[1].first, 1);
  EXPECT_EQ(log[0].second.source, &source);
  EXPECT_EQ(log[0].second.code, 7u);
  EXPECT_EQ(log[0].second.data, reinterpret_cast<uintptr_t>(&payload));
  EXPECT_EQ(log[2].second.code, 8u);
  // Leaving out the second argument of Notify sends 0 as the data.
  EXPECT_EQ(log[2].second.data, 0u);
}

TEST(WorksheetStrings, RoutinesFindCollapseAppend) {
  // Only runs of the given character shrink, and a run at the end keeps one: "a  b   c " becomes
  // "a b c " with length 6.
  struct Collapse {
    const char* in;
    char c;
    const char* out;
  } runs[] = {{"aaaa", 'a', "a"}, {"xyz", 'a', "xyz"}, {"a  b   c ", ' ', "a b c "}, {"", ' ', ""}, {"  ", ' ', " "}};
  for (const Collapse& r : runs) {
    // CollapseRuns shortens the text in place, so each literal is first copied to a writable
    // buffer.
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%s", r.in);
    EXPECT_EQ(CollapseRuns(buffer, r.c), static_cast<int>(strlen(r.out))) << r.in;
    EXPECT_STREQ(buffer, r.out) << r.in;
  }
  EXPECT_EQ(CollapseRuns(nullptr, 'a'), -1);
  struct Find {
    const char* text;
    const char* sought;
    long at;
  } finds[] = {{"select x", "SELECT", 0}, {"a Select", "select", 2}, {"abc", "", 0}, {"abc", "d", -1},
               {"\xC3\x89t\xC3\xA9", "T", 2}};
  // Results are byte offsets, with -1 for not found and 0 for an empty search text. In the last
  // case the capital letter before the "t" takes two bytes, so the match is at 2.
  for (const Find& f : finds) EXPECT_EQ(FindNoCase(f.text, f.sought), f.at) << f.text << " " << f.sought;
  CString s("n=");
  AppendFormat(s, "%d%s", 12, "!");
  // A null format leaves the string as it was.
  AppendFormat(s, nullptr);
  EXPECT_EQ(s.str(), "n=12!");
  CString big;
  AppendFormat(big, "%s", std::string(700000, 'x').c_str());
  // Formatted text is cut at 655360 characters, so 44640 of the 700000 are dropped without a
  // failure.
  EXPECT_EQ(big.GetLength(), 655360);
}

}  // namespace
