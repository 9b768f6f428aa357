// Column relations and their stored form, the output folders and files of
// a project run, and the status cache of the column mapping data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Whether f throws E (by pointer, as the layer does); the exception is freed.
template <class E, class F>
bool Throws(F f) {
  // Only E* and pointers to classes derived from E are caught. Anything else leaves the helper and
  // gtest reports it, so a false result means that f returned normally.
  try {
    f();
  } catch (E* e) {
    e->Delete();
    return true;
  }
  return false;
}

// Builds n columns named S0, S1 and so on. With n of 0 the array is empty, which is the case
// without sources.
CColumnArrayWAlias Sources(int n) {
  CColumnArrayWAlias a;
  for (int i = 0; i < n; ++i) {
    CColumnInfoWAlias c;
    c.m_strName = StringFormat("S%i", i);
    a.Add(c);
  }
  return a;
}

// The columns are default-constructed, because the relation tests depend only on how many
// destinations there are.
CColumnArray Destinations(int n) {
  CColumnArray a;
  for (int i = 0; i < n; ++i) a.Add(CColumnInfo());
  return a;
}

TEST(ColumnRelate, ValidityAndInitialisation) {
  EXPECT_FALSE(CColumnRelate().IsValid());
  // A source index of -1 means that no source column is used. The relation as a whole is still
  // valid because its expression "1" supplies the value, while IsValidS, which asks about the
  // source alone, is false.
  const CColumnRelate expressionOnly(-1, 2, false, "1");
  EXPECT_TRUE(expressionOnly.IsValid());
  EXPECT_FALSE(expressionOnly.IsValidS());
  EXPECT_TRUE(expressionOnly.IsExpressionExist());

  CColumnRelateArray a;
  const CColumnArrayWAlias three = Sources(3), none, two = Sources(2), five = Sources(5);
  ASSERT_TRUE(a.Init(&three));
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(RelatePairs(a), (P{{0, 0}, {1, 1}, {2, 2}}));
  const CColumnArray fiveD = Destinations(5), twoD = Destinations(2);
  // Each destination gets a relation, and the sources are reused in turn when they run out:
  // destination d takes source d % 2, so the sources run 0, 1, 0, 1, 0. Each pair is source first,
  // then destination.
  ASSERT_TRUE(a.InitForExistedTable(&two, &fiveD));
  EXPECT_EQ(RelatePairs(a), (P{{0, 0}, {1, 1}, {0, 2}, {1, 3}, {0, 4}}));
  // With more sources than destinations, sources 2 to 4 are left without a relation.
  ASSERT_TRUE(a.InitForExistedTable(&five, &twoD));
  EXPECT_EQ(RelatePairs(a), (P{{0, 0}, {1, 1}}));
  // Without sources there is nothing to assign, so the call succeeds but keeps the two pairs of
  // the call before. Init with the same empty array differs: it empties the relations.
  ASSERT_TRUE(a.InitForExistedTable(&none, &fiveD));
  EXPECT_EQ(RelatePairs(a), (P{{0, 0}, {1, 1}}));  // unchanged
  ASSERT_TRUE(a.Init(&none));
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_TRUE(Throws<CInvalidArgException>([&] { a.GetAt(0); }));
}

TEST(ColumnRelate, EqualityIsOrderAndCaseSensitive) {
  CColumnRelateArray a, b;
  a.Add(CColumnRelate(0, 0, false, "upper(x)"));
  a.Add(CColumnRelate(1, 1));
  b.Add(CColumnRelate(0, 0, false, "UPPER(x)"));
  b.Add(CColumnRelate(1, 1));
  EXPECT_NE(a, b);
  // The expressions differed only in case, so aligning this one field makes the arrays equal.
  b[0].m_strExpression = "upper(x)";
  EXPECT_EQ(a, b);
  CColumnRelateArray swapped;
  swapped.Add(a[1]);
  swapped.Add(a[0]);
  EXPECT_NE(a, swapped);
  // The accepted-warning flag takes part in the comparison too, so accepting a warning counts as a
  // change of the relations.
  b[1].m_bWarningAccepted = true;
  EXPECT_NE(a, b);
}

// Pins the bytes of the stored form. A four-byte count with its low byte first is followed by each
// relation: source and destination as four bytes each, one byte for the accepted flag, then the
// expression as a length byte and its characters. "Column0 || 'x'" has 14 characters, so the first
// relation takes 24 bytes, the second 10, and the whole 38.
TEST(ColumnRelate, StoredFormMatchesTheFixture) {
  CColumnRelateArray a;
  a.Add(CColumnRelate(0, 0, false, "Column0 || 'x'"));
  a.Add(CColumnRelate(1, 1, true, ""));
  CMemFile f;
  {
    // The archive buffers what it writes. Its own block makes the destructor flush into f before
    // the bytes are compared.
    CArchive ar(&f, CArchive::store);
    a.Serialize(ar);
  }
  const Bytes expected = {2, 0, 0, 0,                                                   // count
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 'C', 'o', 'l', 'u', 'm', 'n', '0', ' ',
                          '|', '|', ' ', '\'', 'x', '\'',                               // first relation
                          1, 0, 0, 0, 1, 0, 0, 0, 1, 0};                                // second, accepted
  EXPECT_EQ(f.Bytes(), expected);

  CColumnRelateArray loaded;
  // Loading must replace what the array holds, so a relation that is not in the file is put there
  // first.
  loaded.Add(CColumnRelate(7, 7));
  CMemFile in(expected.data(), static_cast<UINT>(expected.size()));
  {
    CArchive ar(&in, CArchive::load);
    loaded.Serialize(ar);
  }
  EXPECT_EQ(loaded, a);

  // A count beyond the bytes left is the end of the file, before any element.
  const Bytes huge = {0xff, 0xff, 0xff, 0x0f, 0, 0};
  // The count reads as 0x0fffffff, that is 268,435,455 relations, but only two bytes follow it.
  CMemFile bad(huge.data(), static_cast<UINT>(huge.size()));
  CArchive ar(&bad, CArchive::load);
  EXPECT_TRUE(Throws<CArchiveException>([&] { loaded.Serialize(ar); }));
}

// A base folder of the test's own; the current directory is restored.
class OutputFiles : public ::testing::Test {
 protected:
  // mkdtemp writes the folder name over the X characters, so the template has to be a writable
  // array and not a literal. The starting directory is noted here because tests change it for the
  // whole process.
  void SetUp() override {
    char tmpl[] = "/tmp/outputfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    start_ = fs::current_path();
  }
  void TearDown() override {
    // The process leaves the folder before it is removed. The error_code overload keeps a failed
    // removal from throwing out of TearDown.
    fs::current_path(start_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Builds the folder name expected for a run today, in local time: name, month abbreviation,
  // two-digit day and four-digit year, joined by underscores. tm_mon counts from 0 and tm_year
  // from 1900, hence the two additions.
  static CString Dated(const std::string& name) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return StringFormat("%s_%s_%02d_%04d", name.c_str(), GetEnglishMonthAbbreviation(local.tm_mon + 1),
                        local.tm_mday, local.tm_year + 1900);
  }
  // Brings a manager to the point where tasks can be prepared: base folder, project name, project
  // folder, then the task options. The doubled slash at the end of the base folder is deliberate,
  // since the expected paths contain one. A failed ASSERT here leaves only this helper, not the
  // test that called it.
  void Project(CFileManager& m, bool subFolders) {
    ASSERT_TRUE(m.SetBaseFolder((dir_ + "/out//").c_str()));
    ASSERT_TRUE(m.CheckBaseFolder());
    ASSERT_TRUE(m.SetProjectName("P"));
    ASSERT_TRUE(m.CreateProjectFolder());
    m.SetFlagCreateFolderForTask(subFolders);
    m.ResetPrefixes();
    // Remembers the process directory, to which RestoreCurrentFolder later returns.
    ASSERT_TRUE(m.KeepCurrentFolder());
  }
  std::string dir_;
  fs::path start_;
};

TEST_F(OutputFiles, NamesAreCutToValidCharacters) {
  CFileManager m;
  // The space, the brackets and the exclamation mark are dropped, not replaced.
  EXPECT_TRUE(m.SetTaskName("Orders (2017)!"));
  EXPECT_EQ(m.GetTaskName(), "Orders2017");
  // Forty valid characters are cut to the limit of 31, and that still counts as success.
  EXPECT_TRUE(m.SetTaskName(CString(std::string(40, 'a').c_str())));
  EXPECT_EQ(m.GetTaskName().GetLength(), 31);
  // When no valid character is left the call fails, and the earlier name is not kept: the task
  // name is empty afterwards.
  EXPECT_FALSE(m.SetTaskName("(!)"));
  EXPECT_EQ(m.GetTaskName(), "");
  // A run of trailing separators, slashes and backslashes mixed, becomes one slash.
  EXPECT_TRUE(m.SetBaseFolder("/out\\/"));
  EXPECT_EQ(m.GetBaseFolderName(), "/out/");
}

TEST_F(OutputFiles, TaskFoldersAndFilesWithSubFolders) {
  RecordingBoxes boxes;
  CFileManager m;
  Project(m, true);
  const CString project = CString((dir_ + "/out/").c_str()) + Dated("P");
  EXPECT_EQ(m.GetProjectNameFolder(), project);
  EXPECT_TRUE(fs::is_directory(project.GetString()));
  // The main log takes the plain project name; the date appears only in the folder's name.
  EXPECT_EQ(m.GetMainLogFileName(), project + "/P.log");

  CStringArray sources;
  sources.Add("/in/a.txt");
  sources.Add("/in/b.csv");
  ASSERT_TRUE(m.SetTaskName("Orders"));
  // The source files decide the reject files: folder and extension are dropped, so /in/a.txt leads
  // to a.BAD in the task's folder.
  ASSERT_TRUE(m.SetFlatFileName(sources));
  ASSERT_TRUE(m.CreateTaskFolderAndPrepareOutputFileNames());
  const CString folder = project + "/Orders";
  EXPECT_TRUE(fs::is_directory(folder.GetString()));
  EXPECT_EQ(m.GetTYLDFileName(), folder + "/Orders.tyld");
  EXPECT_EQ(m.GetDDLFileName(), folder + "/Orders.ddl");
  EXPECT_EQ(m.GetSQLFileName(), folder + "/Orders.sql");
  EXPECT_EQ(m.GetLogFileName(), folder + "/Orders.log");
  EXPECT_EQ(m.GetTimingFileName(), folder + "/Orders.tim");
  ASSERT_EQ(m.GetBadFileNames().GetSize(), 2);
  EXPECT_EQ(m.GetBadFileName(0), folder + "/a.BAD");
  EXPECT_EQ(m.GetBadFileName(1), folder + "/b.BAD");
  // An index beyond the two names gives this text instead of a name and shows one message box, the
  // one counted below.
  EXPECT_EQ(m.GetBadFileName(5), "INTERNAL ERROR");
  EXPECT_EQ(boxes.boxes.size(), 1u);

  ASSERT_TRUE(m.SetSystemCurrentPathToCurrentFolder());
  EXPECT_EQ(fs::current_path(), fs::path(folder.GetString()));
  // The answer comes from the disk. The name has been prepared, but the file does not exist until
  // the next statement writes it.
  EXPECT_FALSE(m.IsExistTYLDFileName());
  std::ofstream(m.GetTYLDFileName().GetString()) << "x";
  EXPECT_TRUE(m.IsExistTYLDFileName());
  ASSERT_TRUE(m.RestoreCurrentFolder());
  EXPECT_EQ(fs::current_path(), start_);

  // "orders" differs from "Orders" only in case, so it counts as taken and the folder gets the
  // suffix _1. The files inside keep the plain task name, since the folder already sets them
  // apart.
  ASSERT_TRUE(m.SetTaskName("orders"));
  ASSERT_TRUE(m.CreateTaskFolderAndPrepareOutputFileNames());
  EXPECT_EQ(m.GetTaskNameFolder(), project + "/orders_1");
  EXPECT_EQ(m.GetTYLDFileName(), project + "/orders_1/orders.tyld");

  // A second project run of the same name on the same day.
  CFileManager again;
  // The dated folder exists already, so a number is added. For project folders it starts at _0,
  // unlike the task folders above, which start at _1.
  Project(again, true);
  EXPECT_EQ(again.GetProjectNameFolder(), project + "_0");
  CFileManager third;
  Project(third, true);
  EXPECT_EQ(third.GetProjectNameFolder(), project + "_1");
}

TEST_F(OutputFiles, RejectFilesWithoutSubFoldersLieInTheProjectFolder) {
  CFileManager m;
  Project(m, false);
  const CString project = m.GetProjectNameFolder();
  CStringArray sources;
  // Only the last extension is removed, so x.y.txt gives x.y, and a name without an extension
  // stays whole. All tasks share the project folder here, so the task name goes in front:
  // Orders_x.y.BAD.
  sources.Add("/in/x.y.txt");
  sources.Add("dir/z");
  ASSERT_TRUE(m.SetTaskName("Orders"));
  ASSERT_TRUE(m.SetFlatFileName(sources));
  ASSERT_TRUE(m.CreateTaskFolderAndPrepareOutputFileNames());
  EXPECT_FALSE(fs::exists((project + "/Orders").GetString()));
  EXPECT_EQ(m.GetCurrentFolderName(), project);
  EXPECT_EQ(m.GetTYLDFileName(), project + "/Orders.tyld");
  EXPECT_EQ(m.GetBadFileName(0), project + "/Orders_x.y.BAD");
  EXPECT_EQ(m.GetBadFileName(1), project + "/Orders_z.BAD");

  // With no source files there is still one reject file, named after the task alone.
  m.SetFlatFileName(CStringArray());
  ASSERT_TRUE(m.SetTaskName("Single"));
  ASSERT_TRUE(m.CreateTaskFolderAndPrepareOutputFileNames());
  ASSERT_EQ(m.GetBadFileNames().GetSize(), 1);
  EXPECT_EQ(m.GetBadFileName(0), project + "/Single.BAD");

  // Reset forgets the project folder and the reject files but keeps the base folder.
  m.Reset();
  EXPECT_EQ(m.GetProjectNameFolder(), "");
  EXPECT_EQ(m.GetBadFileNames().GetSize(), 0);
  EXPECT_NE(m.GetBaseFolderName(), "");
}

TEST_F(OutputFiles, NoMoreThanTenThousandNamesAreTried) {
  RecordingBoxes boxes;
  CFileManager m;
  ASSERT_TRUE(m.SetBaseFolder(dir_.c_str()));
  ASSERT_TRUE(m.SetProjectName("P"));
  const std::string stem = dir_ + "/" + Dated("P").str();
  // Plain files take the names here, which shows that anything existing blocks a name, not just a
  // folder. The plain name and the suffixes _0 to _9998 make 10,000 names, so _9999 would be free
  // but is never tried.
  std::ofstream(stem).put('x');
  for (int i = 0; i <= 9998; ++i) std::ofstream(stem + "_" + std::to_string(i)).put('x');
  EXPECT_FALSE(m.CreateProjectFolder());
  EXPECT_EQ(m.GetProjectNameFolder(), "");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_FALSE(fs::exists(stem + "_9999"));
}

TEST_F(OutputFiles, CurrentFolderNeedsPreparedNames) {
  RecordingBoxes boxes;
  CFileManager m;
  // No task folder has been prepared and no directory kept, so both calls refuse, each with one
  // message box, and the process directory stays as it was.
  EXPECT_FALSE(m.SetSystemCurrentPathToCurrentFolder());
  EXPECT_FALSE(m.RestoreCurrentFolder());
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(fs::current_path(), start_);
}

TEST_F(OutputFiles, PrefixesDifferWithoutRegardToCase) {
  CFileManager m;
  CString a = "Load", b = "load", c = "LOAD";
  // The prefix is passed by reference and changed in place when taken. "load" collides with "Load"
  // and becomes load_1; "LOAD" collides with both and becomes LOAD_2.
  ASSERT_TRUE(m.GetValidFilePrefix(a));
  ASSERT_TRUE(m.GetValidFilePrefix(b));
  ASSERT_TRUE(m.GetValidFilePrefix(c));
  EXPECT_EQ(a, "Load");
  EXPECT_EQ(b, "load_1");
  EXPECT_EQ(c, "LOAD_2");
  m.ResetPrefixes();
  // The assignment yields b itself, so the call works on b and not on a copy.
  ASSERT_TRUE(m.GetValidFilePrefix(b = "load"));
  EXPECT_EQ(b, "load");
}

TEST_F(OutputFiles, HeadingBordersAreAsLongAsTheMiddleLine) {
  const CFileManager m;
  for (const char* app : {"X", "Corvane Import Workflow 12.0"}) {
    const CString name(app);
    CFileManager::SetTitleAppNameForTest(&name);
    const std::string middle = std::string("//  Tyld script created by ") + app + "  //";
    // The border must grow with the application name. For "X" the middle line has 32 characters
    // and so has the border; the DDL heading has 31.
    const std::string border(middle.size(), '/');
    EXPECT_EQ(m.GetTitleTYLDScript().str(), border + "\r\n" + middle + "\r\n" + border + "\r\n\r\n");
    const std::string ddl = std::string("--  DDL script created by ") + app + "  --";
    EXPECT_EQ(m.GetTitleDDLScript().str(),
              std::string(ddl.size(), '-') + "\r\n" + ddl + "\r\n" + std::string(ddl.size(), '-') + "\r\n\r\n");
  }
  // Passing null returns to the built-in name, which the next check looks for, and keeps the test
  // name from reaching later tests.
  CFileManager::SetTitleAppNameForTest(nullptr);
  EXPECT_NE(m.GetTitleMainLogScript().Find(g_strAppNameFullWithVersion), -1);
  EXPECT_NE(m.GetTitleSQLScript().Find("--  SQL script created by"), -1);
}

// Counts each status computation; relation i's answer is statuses[i].
class CountingData : public CColumnMappingData {
 public:
  bool InitTYLDScript() override { return true; }
  CString GetTYLDScript() override { return CString(); }
  CString GetTYLDScriptForGUI() override { return CString(); }
  CString GetSQLStatementToCreateTableD(bool) override { return CString(); }
  CString GetSourceName() override { return CString(); }
  CString GetDestinationName() override { return CString(); }
  bool IsDestTableExist() override { return false; }
  CString GetSQLScript() override { return CString(); }
  // The base class adds and deletes relations through this pointer, so the test sees the changes
  // in relates.
  CColumnRelateArray* GetColumnRelates() override { return &relates; }
  CTableFullInfoWAlias* GetTableSFullInfo() override { return nullptr; }
  CTableFullInfo* GetTableDFullInfo() override { return nullptr; }
  bool IsSQLScriptSupported() override { return false; }
  bool IsSelectAllOptionSupported() override { return false; }
  bool IsSelectAll() override { return false; }
  void SetSelectAll(bool) override {}
  bool IsSelectAllOptionEnabled() override { return false; }
  CDomains* GetDomains() override { return nullptr; }
  CTypeInfos* GetTypeInfos() override { return nullptr; }
  bool CheckTYLDScript(CString*) override { return true; }
  bool GetStatusColumnRelate(int index, EColumnRelateStatus* status, CString* explanation) override {
    // Each computation is logged before it answers, so a query served from the cache leaves no
    // trace here. Only crsInvalid gives false; both warning states count as usable.
    calls.push_back(index);
    *status = statuses[static_cast<size_t>(index)];
    *explanation = *status == crsValid ? "" : "why";
    return *status != crsInvalid;
  }
  bool PreviewSQLStatement(const CString&, CWnd*) override { return false; }
  bool ShowTYLDResultPreview(CWnd*) override { return false; }
  int GetTYLDPreviewLineMaxCount() override { return 0; }
  CString GetSourceColumnTypeDescription(const CColumnInfoWAlias*) override { return CString(); }

  CColumnRelateArray relates;
  // Must have an entry for each relation, because the index is used without a range check. Tests
  // that add or delete relations adjust this vector too.
  std::vector<EColumnRelateStatus> statuses;
  std::vector<int> calls;
};

TEST(ColumnMappingData, StatusesAreComputedOnceUntilUpdated) {
  CountingData d;
  using S = CColumnMappingData;
  d.statuses = {S::crsValid, S::crsWarning, S::crsWarningAccepted, S::crsInvalid, S::crsValid};
  for (int i = 0; i < 5; ++i) d.relates.Add(CColumnRelate(i, i));
  ASSERT_TRUE(d.Init());
  S::EColumnRelateStatus status;
  CString why;
  EXPECT_TRUE(d.GetColumnRelateStatusCached(1, &status, &why));
  EXPECT_EQ(status, S::crsWarning);
  EXPECT_EQ(why, "why");
  // The explanation may be null. This second query for relation 1 is served from the cache, so
  // calls still holds a single entry.
  EXPECT_TRUE(d.GetColumnRelateStatusCached(1, &status, nullptr));
  EXPECT_EQ(d.calls, std::vector<int>{1});
  d.UpdateColumnRelateStatus(1);
  EXPECT_TRUE(d.GetColumnRelateStatusCached(1, &status, nullptr));
  EXPECT_EQ(d.calls, (std::vector<int>{1, 1}));

  // Stops at the first unusable relation; the last stays not computed.
  EXPECT_FALSE(d.CheckColumnRelates());
  // The check goes through the relations in order. Relation 1 comes from the cache, so only 0, 2
  // and 3 are added, and the invalid status of 3 ends it before 4.
  EXPECT_EQ(d.calls, (std::vector<int>{1, 1, 0, 2, 3}));
  EXPECT_FALSE(d.GetColumnRelateStatusCached(3, &status, nullptr));
  EXPECT_EQ(status, S::crsInvalid);

  // The sixth answer is in place before the relation is added, so index 5 can be computed at any
  // time. AddColumnRelate returns the index of the new relation.
  d.statuses.push_back(S::crsValid);
  EXPECT_EQ(d.AddColumnRelate(CColumnRelate(5, 5)), 5);
  EXPECT_EQ(d.relates.GetSize(), 6);
  // Deleting relation 3 moves the later ones down by one. The matching answer is erased as well,
  // and with the only invalid relation gone the check passes.
  EXPECT_TRUE(d.DelColumnRelate(3));
  d.statuses.erase(d.statuses.begin() + 3);
  EXPECT_TRUE(d.CheckColumnRelates());
  EXPECT_TRUE(Throws<CInvalidArgException>([&] { d.UpdateColumnRelateStatus(9); }));
  EXPECT_TRUE(Throws<CInvalidArgException>([&] { d.GetColumnRelateStatusCached(-1, &status, nullptr); }));

  // With no relations there is nothing unusable, so the check succeeds.
  CountingData empty;
  ASSERT_TRUE(empty.Init());
  EXPECT_TRUE(empty.CheckColumnRelates());
}

}  // namespace
