// The library's start and end, its constants and catalogue, the file and
// console helpers and the workflow settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

// Gives an empty string when getcwd fails, for instance in a folder that has been removed or when
// the path does not fit the buffer.
std::string CurrentFolder() {
  char b[4096];
  return getcwd(b, sizeof b) != nullptr ? b : "";
}

// mkdtemp creates the folder and overwrites the six X in place, so after the call tmpl holds the
// real path. The result is empty on failure, and removing the folder is left to the caller.
std::string MakeTempFolder(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
}

// The Part's texts as the fixture writes them: N: "text", \n a line break.
std::map<UINT, std::string> FixtureTexts() {
  std::map<UINT, std::string> texts;
  std::ifstream in(TASKCORE_FIXTURES "/catalogue.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": \"");
    std::string t = line.substr(colon + 3, line.size() - colon - 4);
    // Turns the two characters backslash and n into one line break. The search starts over after
    // each replacement and comes to an end because the inserted character contains no backslash.
    for (size_t at; (at = t.find("\\n")) != std::string::npos;) t.replace(at, 2, "\n");
    texts[static_cast<UINT>(std::stoul(line.substr(0, colon)))] = t;
  }
  return texts;
}

}  // namespace

// Walks through one whole life of the library: a start, a refused second start, the end, and the
// calls made after the end. The order matters, since the count of boxes grows from step to step.
TEST(TaskcoreLibrary, JoinsStartsAndEnds) {
  RecordingBoxes boxes;
  const std::string folder = CurrentFolder();
  EXPECT_TRUE(InitTaskcoreDLL());
  ASSERT_TRUE(InitTaskcore());
  EXPECT_EQ(CMessageBox::GetCommonTitle().str(), "VORN Import/Export Wizard");
  ASSERT_NE(GetPreviewFont(), nullptr);
  LOGFONT lf{};
  ASSERT_NE(GetPreviewFont()->GetLogFont(&lf), 0);
  EXPECT_STREQ(lf.lfFaceName, "Courier New");
  EXPECT_EQ(lf.lfHeight, 16);
  EXPECT_EQ(lf.lfPitchAndFamily, 0x31);
  const CString mask = GetHexEditMask();
  // The mask is 32 pairs of HH joined by 31 underscores: 64 + 31 = 95 characters.
  EXPECT_EQ(mask.GetLength(), 95);
  EXPECT_EQ(mask.Left(6).str(), "HH_HH_");
  EXPECT_EQ(mask.Right(2).str(), "HH");
  EXPECT_TRUE(boxes.boxes.empty());

  // The refused start leaves the first one in force, so a single DoneTaskcore is enough below.
  EXPECT_FALSE(InitTaskcore());  // a second start
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");

  // The end restores the folder a dialog may have changed.
  ASSERT_EQ(chdir("/tmp"), 0);
  EXPECT_TRUE(DoneTaskcore());
  EXPECT_EQ(CurrentFolder(), folder);
  EXPECT_EQ(GetPreviewFont(), nullptr);
  EXPECT_EQ(GetHexEditMask().str(), "INTERNAL ERROR");
  // One box came from the second start; the other two were added by the calls since then.
  EXPECT_EQ(boxes.boxes.size(), 3u);
}

TEST(TaskcoreLibrary, StartInARemovedFolderShowsMessage85) {
  RecordingBoxes boxes;
  const std::string folder = CurrentFolder();
  const std::string gone = MakeTempFolder("taskcoregone");
  // The folder is entered first and removed afterwards. Linux allows this, and getcwd then has no
  // path to give, which is the failure the start has to report.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_FALSE(InitTaskcore());
  // Back to a real folder before the checks, because a failing ASSERT would otherwise leave the
  // later tests in the removed one.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Wasn't able to get the system current path.");
  EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_ICONSTOP));
  // Ending after a failed start succeeds as well.
  EXPECT_TRUE(DoneTaskcore());
}

TEST(TaskcoreLibrary, StartSetsTheMainWindowsTitle) {
  AfxWinInit();
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  // The previous main window is kept and put back before the frame is destroyed, so that the
  // global pointer does not outlive the window it names.
  CWnd* previous = AfxSetMainWnd(&frame);
  {
    // The inner scope ends this object while the frame is still the main window.
    TaskcoreStarted started;
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(frame.GetWindowText().str(), "VORN Import/Export Wizard");
  }
  AfxSetMainWnd(previous);
  frame.DestroyWindow();
}

TEST(TaskcoreLibrary, HelpTakesItsFolderFromTheMachineStore) {
  RecordingBoxes boxes;
  TempRegistry registry;
  {
    CRegItem key(HKEY_LOCAL_MACHINE, "");
    key.SetMode(CRegItem::modeAllAccess);
    ASSERT_TRUE(key.CreateKeyEx("Software\\Microsoft\\Windows\\HTML Help"));
    ASSERT_TRUE(key.SetValue("Cortask.CHM", "/opt/help"));
    key.CloseKey();
  }
  EXPECT_TRUE(InitHelp());
  // Folder and file name are joined with a backslash, even though the stored folder is written
  // with slashes.
  EXPECT_EQ(CHelp::GetHelpFileName().str(), "/opt/help\\Cortask.CHM");
  ASSERT_NE(CHelp::m_pHelpIDMap, nullptr);
  EXPECT_EQ(CHelp::m_pHelpIDMap->MapHelpID(12), 12u);
  EXPECT_TRUE(boxes.boxes.empty());
  CHelp::RegisterHelpIDMap(nullptr);
}

TEST(TaskcoreLibrary, Constants) {
  EXPECT_EQ(g_strProjectFileSignature.str(), "VORN Import/Export Wizard v2.0");
  EXPECT_EQ(g_strAppNameFullWithVersion.str(), g_strAppNameFull.str());
  EXPECT_EQ(g_strAppNameShort.str(), "Wizard");
  EXPECT_EQ(g_defaultMB_YESNOCANCEL, 4u);
  EXPECT_EQ(g_strRegistry.str(), "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Cortask_v2");
  EXPECT_EQ(g_strRegistryTasks.str(), "\\Tasks");
  EXPECT_EQ(g_strRegistryProject.str(), "\\Project");
  EXPECT_EQ(g_strHelpFileName.str(), "Cortask.CHM");
  EXPECT_EQ(g_strHelpRegistryPath.str(), "Software\\Microsoft\\Windows\\HTML Help");
  EXPECT_EQ(g_strFileProjectExtension.str(), "prj");
  EXPECT_EQ(g_strSQLFileDefaultExtension.str(), "sql");
  // Three characters: backslash, slash and dash.
  EXPECT_EQ(CProgressString::m_strSequence.str(), "\\/-");
}

// Runs in a process of its own with the zone the parent gives it.
TEST(TimeErrorChild, IsLocalMktime) {
  std::tm t{};
  // tm_year counts from 1900, so this is 1973. The month stays at 0, January, and tm_isdst of -1
  // leaves it to mktime to decide about summer time.
  t.tm_year = 73;
  t.tm_mday = 1;
  t.tm_hour = t.tm_min = t.tm_sec = 1;
  t.tm_isdst = -1;
  EXPECT_EQ(g_timeError.GetTime(), static_cast<int64_t>(mktime(&t)));
  // The parent test looks for this marker in the child's output and reads the number after it.
  std::printf("[value %lld]\n", static_cast<long long>(g_timeError.GetTime()));
}

TEST(TaskcoreLibrary, TimeErrorIsLocal1973InTwoZones) {
  std::vector<long long> values;
  for (const char* zone : {"UTC0", "EST5EDT"}) {
    // The zone is set in the command, so the child has it from its very start. The link under
    // /proc names this test program; the process ID is written out because "self" would mean
    // whichever process resolves it, not this one.
    const std::string command = std::string("TZ=") + zone + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=TimeErrorChild.* 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char b[256];
    while (fgets(b, sizeof b, p) != nullptr) out += b;
    // pclose returns the child's wait status, which is 0 just when the child ended normally with
    // exit code 0, that is with its test passed.
    EXPECT_EQ(pclose(p), 0) << out;
    const size_t at = out.find("[value ");
    ASSERT_NE(at, std::string::npos) << out;
    // The marker has 7 characters, and stoll stops at the closing bracket.
    values.push_back(std::stoll(out.substr(at + 7)));
  }
  // From 1970 to the start of 1973 there are 1096 days, 1972 being a leap year: 1096 * 86400 =
  // 94694400. One hour, one minute and one second add 3661.
  EXPECT_EQ(values[0], 94698061);
  // In January EST5EDT is on standard time, five hours behind UTC, so the same local time comes
  // 18000 seconds later.
  EXPECT_EQ(values[1] - values[0], 5 * 3600);
}

TEST(TaskcoreLibrary, CatalogueMatchesTheFixture) {
  const std::map<UINT, std::string> expected = FixtureTexts();
  // Guards the comparison below: a fixture that could not be opened would give an empty map and
  // should fail here, not further down.
  ASSERT_EQ(expected.size(), 77u);
  std::map<UINT, std::string> actual;
  int filled = 0;
  for (UINT id = 0; id < 110; ++id) {
    // Unused IDs have no message object. They are skipped, so the map holds just the filled ones
    // and can be compared as a whole.
    if (TaskcoreCatalogue().GetMsg(id) == nullptr) continue;
    ++filled;
    actual[id] = GetTaskcoreMsg(id).str();
    EXPECT_EQ(TaskcoreCatalogue().GetMsg(id)->GetType(), TUM_TEXT);
    EXPECT_TRUE(TaskcoreCatalogue().GetMsg(id)->GetFullMsg().IsEmpty());
  }
  EXPECT_EQ(filled, 77);
  EXPECT_EQ(actual, expected);
  // 0, 12 and 109 lie within the range scanned above, 110 is the first past it, and the last two
  // would turn negative in a signed 32-bit int. The answer is the same error text for all six.
  for (UINT id : {0u, 12u, 109u, 110u, 4294967295u, 2147483648u})
    EXPECT_EQ(GetTaskcoreMsg(id).str(), "INTERNAL ERROR") << id;
}

TEST(TaskcoreLibrary, CatalogueKeepsTheFirstOfTwoEntries) {
  RecordingBoxes boxes;
  const CatalogueRow rows[] = {{3, "first"}, {3, "second"}, {4, "four"}};
  CMessageManager m;
  // The second row with ID 3 is reported and dropped, but the build goes on: the row with ID 4
  // behind it is still entered.
  BuildCatalogue(m, 10, rows, 3, "Taskcore_Messages");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_EQ(m.GetMsg(3)->GetShortMsg().str(), "first");
  EXPECT_EQ(m.GetMsg(4)->GetShortMsg().str(), "four");
}

TEST(TaskcoreUtilities, FileNames) {
  RecordingBoxes boxes;
  struct ValidCase {
    const char* in;
    const char* out;
    bool ok;
  };
  // Letters and digits stay, while blanks, dots and other signs are dropped. When nothing is left
  // the answer is false and the output is emptied; it starts as "x", so an untouched string would
  // be noticed.
  for (const ValidCase& c : {ValidCase{"Orders (2017)!", "Orders2017", true}, ValidCase{"a_b-9", "a_b9", true},
                             ValidCase{". - .", "", false}, ValidCase{"", "", false}}) {
    CString out("x");
    EXPECT_EQ(SetValidFileName(c.in, out), c.ok) << c.in;
    EXPECT_EQ(out.str(), c.out) << c.in;
  }
  struct SplitCase {
    const char* path;
    const char* name;
    const char* folder;
  };
  // A backslash decides before a slash does: a\b/c splits at the backslash although a slash comes
  // later. Without a backslash the last slash splits the path, and a plain name has an empty
  // folder.
  for (const SplitCase& c : {SplitCase{"a\\b/c", "b/c", "a"}, SplitCase{"/x/y/z.txt", "z.txt", "/x/y"},
                             SplitCase{"plain", "plain", ""}, SplitCase{"d\\e", "e", "d"}}) {
    EXPECT_EQ(GetNameFromFileName(c.path).str(), c.name) << c.path;
    EXPECT_EQ(GetPathFromFileName(c.path).str(), c.folder) << c.path;
  }
  struct ExtCase {
    const char* name;
    const char* result;
  };
  // A dot anywhere in the name counts as an extension, even one in the folder part, so my.dir/load
  // gets nothing added.
  for (const ExtCase& c : {ExtCase{"load", "load.tyld"}, ExtCase{"load.txt", "load.txt"},
                           ExtCase{"my.dir/load", "my.dir/load"}})
    EXPECT_EQ(GetFileNameWithExtension(c.name, "tyld").str(), c.result) << c.name;
  EXPECT_TRUE(boxes.boxes.empty());
  // The cases above must stay silent; an empty name is an internal error in all three functions,
  // with one box for each call.
  EXPECT_EQ(GetNameFromFileName("").str(), "INTERNAL ERROR");
  EXPECT_EQ(GetPathFromFileName("").str(), "INTERNAL ERROR");
  EXPECT_EQ(GetFileNameWithExtension("", "x").str(), "INTERNAL ERROR");
  EXPECT_EQ(boxes.boxes.size(), 3u);
}

TEST(TaskcoreUtilities, FullFileNameSearchesThePath) {
  const std::string dir = MakeTempFolder("taskcorepath");
  const std::string cwd = CurrentFolder();
  { std::ofstream(dir + "/tool.tyld") << "x"; }
  const char* oldPath = getenv("PATH");
  // A copy is needed because setenv below may invalidate the pointer that getenv returned.
  const std::string saved = oldPath != nullptr ? oldPath : "";
  // The first entry does not exist, so finding the file shows that the search goes on past a bad
  // folder.
  setenv("PATH", ("/nonexistent:" + dir).c_str(), 1);
  EXPECT_EQ(GetFullFileNameWithExtension("tool", ".tyld").str(), dir + "/tool.tyld");
  // Leading dots of the extension are dropped, however many there are: "..tyld" finds the same
  // file as ".tyld".
  EXPECT_EQ(GetFullFileNameWithExtension("tool", "..tyld").str(), dir + "/tool.tyld");
  // Not found: the name with the extension, absolute.
  EXPECT_EQ(GetFullFileNameWithExtension("missing", "tyld").str(), cwd + "/missing.tyld");
  // The current folder comes first.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The name already has an extension, so the "x" is not added.
  EXPECT_EQ(GetFullFileNameWithExtension("tool.tyld", "x").str(), dir + "/tool.tyld");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(dir);
}

TEST(TaskcoreUtilities, RemoveNotEmptyDirectoryKeepsLinkTargets) {
  const std::string outside = MakeTempFolder("taskcorekeep");
  { std::ofstream(outside + "/keep.txt") << "k"; }
  const std::string tree = MakeTempFolder("taskcoretree");
  std::filesystem::create_directories(tree + "/a/b");
  { std::ofstream(tree + "/a/b/f.txt") << "f"; }
  { std::ofstream(tree + "/top.txt") << "t"; }
  // The link leads out of the tree. Removing the tree has to delete the link itself and not follow
  // it, or keep.txt would be lost.
  std::filesystem::create_directory_symlink(outside, tree + "/a/link");
  // The folder exists already and the path ends in two slashes; both are accepted.
  EXPECT_TRUE(CreateAllDirectories((tree + "//").c_str()));
  EXPECT_TRUE(RemoveNotEmptyDirectory(tree.c_str()));
  EXPECT_FALSE(std::filesystem::exists(tree));
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
  // By now the tree is gone. Without a closing separator the call answers false, and so does
  // removing the missing folder.
  EXPECT_FALSE(CreateAllDirectories(tree.c_str()));
  EXPECT_FALSE(RemoveNotEmptyDirectory(tree.c_str()));
  std::filesystem::remove_all(outside);
}

TEST(TaskcoreUtilities, ConsoleAndErrorTexts) {
  testing::internal::CaptureStdout();
  CSTD::Error("bad %d", 7);
  CSTD::Out("%s-%s", "a", "b");
  // Error puts a prefix in front and a line break behind; Out writes the formatted text alone, so
  // nothing follows the b.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: bad 7\na-b");
  EXPECT_EQ(GetStrError(ENOENT).str(), "No such file or directory");
  EXPECT_TRUE(GetStrError(99999).IsEmpty());
  // errno is set directly before the call because other library calls in between could change it.
  errno = EACCES;
  EXPECT_EQ(GetStrLastError().str(), "Permission denied");
  // Months count from 1, and a number past 12 gives an empty string.
  EXPECT_STREQ(GetEnglishMonthAbbreviation(6), "Jun");
  EXPECT_STREQ(GetEnglishMonthAbbreviation(13), "");
}

TEST(TaskcoreUtilities, DetailsBoxCarriesTheAppName) {
  AfxWinInit();
  std::string caption;
  // The hook stands in for the user: it reads the caption while the dialog exists and closes it
  // with IDOK, which DetailsMsgBox then returns.
  CDialog::SetModalHook([&](CDialog& d) {
    caption = d.GetWindowText().str();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(DetailsMsgBox("text", "details", MB_OK), IDOK);
  // The hook refers to the local caption, so it must be gone before this test returns.
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(caption, "VORN Import/Export Wizard");
}

// --- the workflow settings ---------------------------------------------------

class SetupTaskcoreTest : public ::testing::Test {
 protected:
  // The product detection is remembered beyond the single object. It is reset before and after a
  // test so that no result depends on which test ran earlier.
  void SetUp() override { CSetupTaskcore::ResetProductDetection(); }
  void TearDown() override { CSetupTaskcore::ResetProductDetection(); }
  // Writes the two places detection reads: the current version on the product's key, and the
  // folder on the subkey named after that version. A null folder leaves that value out.
  static void SeedProduct(const char* version, const char* folder) {
    CRegItem key(HKEY_LOCAL_MACHINE, "");
    key.SetMode(CRegItem::modeAllAccess);
    ASSERT_TRUE(key.CreateKeyEx("Software\\Vorn Technology\\VORN Analytic Server"));
    ASSERT_TRUE(key.SetValue("CurrentVersion", version));
    key.CloseKey();
    ASSERT_TRUE(key.CreateKeyEx(CString("Software\\Vorn Technology\\VORN Analytic Server\\") + version));
    if (folder != nullptr) ASSERT_TRUE(key.SetValue("Folder", folder));
    key.CloseKey();
  }
  // Returns the key open, and the caller closes it. EXPECT is used because ASSERT cannot stand in
  // a function that returns a value.
  CRegItem UserKey() {
    CRegItem item(HKEY_CURRENT_USER, "Software\\Test\\Settings");
    EXPECT_TRUE(item.CreateKey(static_cast<const char*>(nullptr)));
    return item;
  }
  TempRegistry registry;
  RecordingBoxes boxes;
};

TEST_F(SetupTaskcoreTest, DefaultsWithoutAProduct) {
  CSetupTaskcore s;
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Can't get the install path from the registry.\n");
  EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  CSetupTaskcore again;
  EXPECT_EQ(boxes.boxes.size(), 1u);  // once per process
  EXPECT_TRUE(s.IsShowIntroPage() && s.IsWarnIfSelectSystemSchema() && s.IsShowWaitwindow() && s.IsHexInput());
  EXPECT_EQ(s.GetTYLDPreviewLineMaxCount(), 10);
  // 63 has the six lowest bits set.
  EXPECT_EQ(s.GetTableTypeFilter(), 63u);
  EXPECT_EQ(s.GetOutputFolder().str(), ".\\");
  EXPECT_TRUE(s.IsDefaultOutputFolder());
  EXPECT_EQ(s.GetFileNameOfCORVLOAD().str(), "corvload");
  EXPECT_EQ(CSetupTaskcore::GetProductName(), CSetupTaskcore::epnCorvane);
  EXPECT_EQ(s.GetProjectFolder(), GetAppStartupDirectory());
  EXPECT_EQ(s.GetSQLStatementFolder(), s.GetProjectFolder());
  EXPECT_EQ(s.GetBaseRegistryFolder(), g_strRegistry);
  CString path;
  EXPECT_FALSE(CSetupTaskcore::GetBasePath(path));
  EXPECT_TRUE(path.IsEmpty());
  // The answer is false, yet the path is filled: without a product it lacks the product and
  // version parts that the seeded case has.
  EXPECT_TRUE(CSetupTaskcore::GetRegistryPath(path) == false);
  EXPECT_EQ(path.str(), "Software\\Vorn Technology\\Cortask_v2");
}

TEST_F(SetupTaskcoreTest, ASeededProductPlacesTheLoader) {
  SeedProduct("8.1", "/opt/x/");
  CSetupTaskcore s;
  EXPECT_TRUE(boxes.boxes.empty());
  // The loader's name is appended to the seeded folder, whose closing slash serves as the
  // separator.
  EXPECT_EQ(s.GetFileNameOfCORVLOAD().str(), "/opt/x/corvload");
  CString path;
  EXPECT_TRUE(CSetupTaskcore::GetRegistryPath(path));
  EXPECT_EQ(path.str(), "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Cortask_v2");
  EXPECT_TRUE(CSetupTaskcore::GetBasePath(path));
  EXPECT_EQ(path.str(), "/opt/x/");
}

TEST_F(SetupTaskcoreTest, WriteThenReadGivesAnEqualObject) {
  CSetupTaskcore s;
  s.SetShowIntroPage(false);
  s.SetHexInput(false);
  s.SetFileNameOfCORVLOAD("/usr/bin/corvload");
  s.SetProjectFolder("/p");
  s.SetSQLStatementFolder("/q");
  s.SetOutputFolder("/o");
  s.SetTYLDPreviewLineMaxCount(25);
  s.SetTableTypeFilter(5);
  CRegItem item = UserKey();
  ASSERT_TRUE(s.IORegistry(item, false));
  // The stored bytes: one-byte switches, four-byte limit, DWORD filter.
  EXPECT_EQ(item.GetSize("bShowIntroPage"), 1u);
  EXPECT_EQ(item.GetType("nTYLDPreviewLineMaxCount"), static_cast<DWORD>(REG_BINARY));
  BYTE limit[4] = {};
  ASSERT_TRUE(item.QueryValue("nTYLDPreviewLineMaxCount", REG_BINARY, limit, 4));
  // 25 fits the first of four bytes: the number is stored with its lowest byte first.
  EXPECT_EQ(std::vector<BYTE>(limit, limit + 4), (std::vector<BYTE>{25, 0, 0, 0}));
  EXPECT_EQ(item.GetType("maskTableTypeFilter"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(item.GetType("Version"), static_cast<DWORD>(REG_SZ));
  // A fresh object differs from s in the fields set above, so equality afterwards shows that the
  // read has filled them.
  CSetupTaskcore r;
  ASSERT_TRUE(r.IORegistry(item, true));
  EXPECT_TRUE(r == s);
  item.CloseKey();
}

TEST_F(SetupTaskcoreTest, AFaultyRecordReadsAsDefaults) {
  struct Case {
    const char* what;
    void (*spoil)(CRegItem&);
  };
  const Case cases[] = {
      {"no filter", [](CRegItem& i) { RegDeleteValue(i.GetHKEY(), "maskTableTypeFilter"); }},
      {"version 2.01", [](CRegItem& i) { i.SetValue("Version", "2.01"); }},
      {"no version", [](CRegItem& i) { RegDeleteValue(i.GetHKEY(), "Version"); }},
  };
  for (const Case& c : cases) {
    CSetupTaskcore s;
    s.SetShowIntroPage(false);
    s.SetOutputFolder("/o");
    CRegItem item = UserKey();
    // A complete record is written on each pass. That repairs what the pass before had spoiled, so
    // a case has one fault and no more.
    ASSERT_TRUE(s.IORegistry(item, false));
    c.spoil(item);
    CSetupTaskcore r;
    // Set away from its default on purpose: a failed read must put the defaults back and not just
    // leave the object as it was.
    r.SetShowIntroPage(false);
    EXPECT_FALSE(r.IORegistry(item, true)) << c.what;
    EXPECT_TRUE(r == CSetupTaskcore()) << c.what;
    item.CloseKey();
  }
}

TEST_F(SetupTaskcoreTest, LimitsAndFolders) {
  CSetupTaskcore s;
  CRegItem item = UserKey();
  s.SetTYLDPreviewLineMaxCount(0);
  EXPECT_EQ(s.GetTYLDPreviewLineMaxCount(), 1);
  s.SetTYLDPreviewLineMaxCount(-5);
  EXPECT_EQ(s.GetTYLDPreviewLineMaxCount(), 1);
  ASSERT_TRUE(s.IORegistry(item, false));
  // The setter raises 0 and -5 to 1, but reading does not apply that limit: four zero bytes in the
  // registry come back as 0.
  const BYTE zero[4] = {0, 0, 0, 0};
  ASSERT_TRUE(item.SetValue("nTYLDPreviewLineMaxCount", REG_BINARY, zero, 4));
  ASSERT_TRUE(s.IORegistry(item, true));
  EXPECT_EQ(s.GetTYLDPreviewLineMaxCount(), 0);  // taken as stored
  item.CloseKey();

  // The blank and the slash at the end are dropped before /Output is added. This holds while the
  // output folder is the default one; a folder set explicitly is returned as it is.
  s.SetProjectFolder("/work/proj/ ");
  EXPECT_EQ(s.GetOutputFolderSmart().str(), "/work/proj/Output");
  s.SetOutputFolder("/elsewhere");
  EXPECT_EQ(s.GetOutputFolderSmart().str(), "/elsewhere");
  s.SetDefaultOutputFolder();
  EXPECT_TRUE(s.IsDefaultOutputFolder());
  // Both answers fit the mode in force before the call: true when leaving window mode here, false
  // when returning to it below.
  EXPECT_TRUE(s.SetWindowMode(false));
  EXPECT_TRUE(s.IsConsoleMode());
  EXPECT_FALSE(s.SetWindowMode(true));
}

TEST_F(SetupTaskcoreTest, BaseFolderExpandsTheEnvironment) {
  unsetenv("SystemDrive");
  // A variable that is not set stays in the path as written.
  EXPECT_EQ(CSetupTaskcore::GetCorvaneBaseFolder().str(), "%SystemDrive%\\vorn\\");
  setenv("SystemDrive", "/mnt", 1);
  EXPECT_EQ(CSetupTaskcore::GetCorvaneBaseFolder().str(), "/mnt\\vorn\\");
  unsetenv("SystemDrive");
}
