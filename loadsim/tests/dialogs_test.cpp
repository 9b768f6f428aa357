// The settings kept in the registry with the recent-files list, the dialogs'
// starting states, clicks and OK checks, and the data view's texts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loadsim/lsdialogs.h"
#include "loadsim/lssettings.h"
#include "loadsim/tests/fixtures.h"
#include "platform/registry/registry.h"

namespace {

// Checks the settings, the dialogs and the data view's texts without showing a window. The
// registry tests store values with Set and read them into a fresh CLoadSimSettings, so nothing can
// come from an earlier object's memory. The dialog tests build a dialog, change its public fields
// as a user would and call OnOK. The outcome is then in result, in the object passed to the
// constructor or in the return value.
class Settings : public LoadSimRegistryFolder {
 protected:
  // Opens the key or creates it with its missing parents, then replaces the value. A failed ASSERT
  // leaves only this helper, not the calling test.
  void Set(const char* key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating zero, as REG_SZ data should.
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
  }
};

const char kLoadSim81[] = "Software\\Vorn Technology\\Vorn Analytic Server\\8.1\\LoadSim";

TEST_F(Settings, ValuesLiveUnderTheVersionAndViewModeIgnoresCase) {
  for (const char* mode : {"tab", "Tab", "TAB"}) {
    Set(kLoadSim81, "ViewMode", mode);
    CLoadSimSettings s;
    s.Read();
    EXPECT_EQ(s.version, "8.1");  // no "CurrentVersion"
    EXPECT_EQ(s.defaultViewMode, 1) << mode;
  }
  // The whole value is compared, not its start: "table" is not "tab", so the mode falls back to 0.
  Set(kLoadSim81, "ViewMode", "table");
  CLoadSimSettings s;
  s.Read();
  EXPECT_EQ(s.defaultViewMode, 0);
  EXPECT_EQ(s.helpPath, "corvloadsim.chm");
  // From here on the values are read under 9.0, and what was stored under 8.1 no longer counts.
  Set("Software\\Vorn Technology\\Vorn Analytic Server", "CurrentVersion", "9.0");
  Set("Software\\Vorn Technology\\Vorn Analytic Server\\9.0\\LoadSim", "Path", m_Dir);
  Set("Software\\Vorn Technology\\Vorn Analytic Server\\9.0\\LoadSim", "file1", "/a.tyld");
  Set("Software\\Vorn Technology\\Vorn Analytic Server\\9.0\\LoadSim", "file2", "/b.tyld");
  // With no file3, reading stops after two entries and this one is not reached until three files
  // have been written in front of it.
  Set("Software\\Vorn Technology\\Vorn Analytic Server\\9.0\\LoadSim", "file4", "/gap.tyld");
  CLoadSimSettings v;
  v.Read();
  EXPECT_EQ(v.version, "9.0");
  ASSERT_EQ(v.recent.size(), 2u);  // up to the first missing value
  EXPECT_EQ(v.recent[1].command, 32811u);
  // Read also makes the "Path" value the current directory, which is why it must name a folder
  // that exists.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), m_Dir);
  v.defaultViewMode = 1;
  v.AddRecent("/c.tyld");
  v.Write();
  CLoadSimSettings back;
  back.Read();
  // Values are never deleted: the old fourth one reads back after three.
  ASSERT_EQ(back.recent.size(), 4u);
  EXPECT_EQ(back.recent[0].path, "/c.tyld");
  EXPECT_EQ(back.recent[3].path, "/gap.tyld");
  EXPECT_EQ(back.defaultViewMode, 1);
}

// Numbers are given in order of arrival: /s0 gets 65535, /s1 gets 32811 and so on up to /s8 with
// 32818. The list itself runs from newest to oldest, so a position says nothing about the number.
TEST(RecentFiles, MovesKeepTheirNumberAndATenthPathTakesTheOldestOne) {
  CLoadSimSettings s;
  for (int i = 0; i < 9; ++i) s.AddRecent("/s" + std::to_string(i));
  EXPECT_EQ(s.recent[0].command, 32818u);
  EXPECT_EQ(s.recent[8].command, 65535u);
  EXPECT_TRUE(s.IsRecentEnabled(8));
  // A path already in the list moves to the front with its number, 32814 for /s4, and the list
  // stays at nine.
  s.AddRecent("/s4");
  EXPECT_EQ(s.recent[0].path, "/s4");
  EXPECT_EQ(s.recent[0].command, 32814u);
  ASSERT_EQ(s.recent.size(), 9u);
  s.AddRecent("/new");
  EXPECT_EQ(s.recent[0].command, 65535u);  // the number of /s0, which fell out
  EXPECT_EQ(s.FindCommand(65535)->path, "/new");
  EXPECT_EQ(s.FindCommand(32810), nullptr);
  EXPECT_EQ(s.MenuTexts()[1], "&2 /s4");
  CLoadSimSettings empty;
  EXPECT_FALSE(empty.IsRecentEnabled(0));
}

// ------------------------------------------------------------ dialogs

using Dialogs = LoadSimFolder;

TEST_F(Dialogs, ExtractToChecksRowsAndPathInOrder) {
  struct Case {
    std::string from, to;
    std::string message;  // empty: accepted
    int32_t gotFrom, gotTo;
  };
  // Text after the digits spoils a number, so "12a" fails like a negative one. -1 is refused for
  // FROM, but in TO it means up to the last row and becomes 0x7fffffff. Equal bounds are accepted
  // and name a single row.
  const Case cases[] = {
      {"5", "2", "Invalid row number <TO>. Must be >= 5.", 0, 0},
      {"12a", "20", "Invalid row number <FROM>. Must be >= 0.", 0, 0},
      {"-1", "3", "Invalid row number <FROM>. Must be >= 0.", 0, 0},
      {"3", "-1", "", 3, 0x7fffffff},
      {"0", "0", "", 0, 0},
  };
  for (const Case& c : cases) {
    m_Boxes.shown.clear();
    // The first pair, -1 and -1, means no selection, so that choice is disabled; the second pair
    // is the range, whose open end shows as "-1".
    CExtractToFileDlg d(Path("out.dat"), -1, -1, 0, 0x7fffffff, 15);
    EXPECT_EQ(d.toText, "-1");
    EXPECT_FALSE(d.selected.enabled);
    d.fromText = c.from;
    d.toText = c.to;
    EXPECT_EQ(d.OnOK(), c.message.empty()) << c.from << " " << c.to;
    if (c.message.empty()) {
      EXPECT_EQ(d.result.from, c.gotFrom);
      EXPECT_EQ(d.result.to, c.gotTo);
      // Rows in error are not part of the starting filter.
      EXPECT_EQ(d.result.filter, kFilterOther | kFilterMissingIf | kFilterNullIf | kFilterPicture |
                                      kFilterRejectedPicture | kFilterRejectedSkipIf);
    } else {
      ASSERT_EQ(m_Boxes.shown.size(), 1u);
      EXPECT_EQ(m_Boxes.shown[0].text, c.message);
      EXPECT_EQ(m_Boxes.shown[0].caption, "Extract To");
      EXPECT_EQ(d.beeps, 1);
    }
  }
  // The range is valid here, so the empty path is what stops OnOK. Only SKIPIF is among the
  // operations, which decides the boxes checked below.
  CExtractToFileDlg d("", -1, -1, 0, 3, 1);
  EXPECT_FALSE(d.OnOK());
  EXPECT_EQ(m_Boxes.shown.back().text, "Invalid file path.");
  EXPECT_EQ(d.focus, kIdcPath);
  // Operations the options disable cannot be checked.
  EXPECT_FALSE(d.filter.picture.enabled);
  EXPECT_FALSE(d.filter.rejectedPicture.checked);
  EXPECT_TRUE(d.filter.rejectedSkipIf.checked);
}

TEST_F(Dialogs, AnExistingFileIsReplacedOnlyAfterAskingUnlessAppended) {
  const std::string file = Write("old.dat", "x\n");
  // Selected rows 4 to 9 win over the range 0 to 0, which is disabled, and they are what the
  // result holds.
  CExtractToFileDlg selected(file, 4, 9, 0, 0, 0);
  EXPECT_TRUE(selected.selected.checked);
  EXPECT_FALSE(selected.rangeEnabled);
  EXPECT_TRUE(selected.append.checked);  // the file exists
  ASSERT_TRUE(selected.OnOK());
  EXPECT_TRUE(m_Boxes.shown.empty());
  EXPECT_EQ(selected.result.from, 4);
  EXPECT_EQ(selected.result.to, 9);
  EXPECT_TRUE(selected.result.append);
  // Without append the file would be overwritten, so now OnOK asks, and No keeps the dialog open
  // with the focus on the path.
  selected.append.checked = false;
  m_Boxes.answer = IDNO;
  EXPECT_FALSE(selected.OnOK());
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, file + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(selected.focus, kIdcPath);
  // Save As (data): asked at once for the last path, not again after Browse.
  CSaveToDlg save(file, kOpSkipIf);
  // The answer is still IDNO from above, so the question ends in a refusal.
  EXPECT_FALSE(save.OnOK());
  EXPECT_EQ(m_Boxes.shown.back().caption, "Save As");
  // A path that came through Browse counts as already confirmed, so OnOK accepts it with no box.
  save.Browsed(file);
  m_Boxes.shown.clear();
  ASSERT_TRUE(save.OnOK());
  EXPECT_TRUE(m_Boxes.shown.empty());
  EXPECT_EQ(save.result.filter, kFilterOther | kFilterRejectedSkipIf);
  CSaveToDlg none("", 0);
  EXPECT_FALSE(none.OnOK());
  EXPECT_EQ(m_Boxes.shown.back().text, "Invalid file path.");
  EXPECT_EQ(m_Boxes.shown.back().caption, "Save To");
}

TEST(OptionsDialog, DisabledOperationsKeepTheirBitsAndKeepIsZero) {
  FFDisplaySettings s;
  s.settings.ops = kOpNullIf | kOpSkipIf;
  s.settings.unprintable = 7;  // shows as "Keep"
  // Only SKIPIF is available, so NULLIF shows its stored state but cannot be clicked.
  COptionsDialog d(s, kOpSkipIf);
  EXPECT_TRUE(d.nullIf.checked);
  EXPECT_FALSE(d.nullIf.enabled);
  EXPECT_FALSE(d.nullReadOnly);
  EXPECT_EQ(d.unprintable, 0);
  d.ClickNullIf();  // disabled: nothing happens
  EXPECT_TRUE(d.nullIf.checked);
  d.skipIf.checked = false;
  d.viewMode = 1;
  d.nullText = std::string(300, 'n');
  d.OnOK();
  // SKIPIF was cleared through its box, while the NULLIF bit passed through unchanged because its
  // box was disabled.
  EXPECT_EQ(s.settings.ops, static_cast<uint32_t>(kOpNullIf));
  EXPECT_EQ(s.settings.unprintable, 0);
  EXPECT_EQ(s.viewMode, 1);
  // 300 characters are cut to 255, and strlen finding that length shows that the text is still
  // terminated.
  EXPECT_EQ(strlen(s.settings.nullText), 255u);
}

TEST(SmallDialogs, RejectedByGoToAndTheDelimiterPopup) {
  uint32_t mask = kOpSkipIf | kOpPicture | kOpNullIf;
  // The dialog changes mask in place. Only PICTURE can be chosen, so OnOK clears that bit alone
  // and leaves the other two as they were.
  CFindRejMaskDlg r(mask, kOpPicture);
  EXPECT_FALSE(r.skipIf.enabled);
  r.picture.checked = false;
  r.OnOK();
  EXPECT_EQ(mask, static_cast<uint32_t>(kOpSkipIf | kOpNullIf));
  CGoToDlg g(17);
  EXPECT_EQ(g.text, "17");
  g.text = "0";
  EXPECT_EQ(g.OnOK(), 0);
  // Empty text gives row 0, the same as typing "0".
  g.text.clear();
  EXPECT_EQ(g.OnOK(), 0);
  // Three texts where six rows fit: three rows, no room for a scroll bar.
  InsDelimLayout l = LayOutInsDelim(3, 96, 16, 100, 4, 6);
  EXPECT_EQ(l.rows, 3);
  EXPECT_EQ(l.width, 112);
  EXPECT_EQ(l.height, 58);
  // Nine texts do not fit in six rows, so the scroll bar widens the list by 16, from 112 to 128.
  EXPECT_EQ(LayOutInsDelim(9, 96, 16, 100, 4, 6).width, 128);
  const std::vector<std::string> texts = {"Trailing b", "Leading a", "Trailing a"};
  // The list is shown sorted: "Leading a", "Trailing a", "Trailing b". Position 1 is therefore
  // index 2 in texts, and position 3 is past the end.
  EXPECT_EQ(InsDelimChoice(texts, 1), 2);  // the second shown is the caller's third
  EXPECT_EQ(InsDelimChoice(texts, 3), -1);
}

TEST(DataViewTexts, TooltipsCellsAndDelimiterItems) {
  std::vector<CFFFieldAttributes> fields(2);
  fields[0].name = "id";
  fields[0].trailing = ",";
  fields[1].name = "longname";
  fields[1].leading = "\"";
  fields[1].trailing = "\"\n";
  // The last number is the source field: x comes from field 1, while -1 marks a column without
  // one.
  std::vector<CFFColumnAttributes> columns = {{"x", 11, 1}, {"y", 2040, -1}};
  CFFRecRTMInfo error(2);
  error.status = CFFRowStatus{kRowMismatch, 1, 4, -1};
  // The offset 4 counts from 0 and is shown as 5. The field named is the one in the status, not
  // the cell asked about.
  EXPECT_EQ(RowTooltipText(error, 0, false, fields, columns), "Input data mismatch at 5 in field \"longname\".");
  error.status = CFFRowStatus{kRowColumnFailed, -1, -1, 1};
  EXPECT_EQ(RowTooltipText(error, -1, true, fields, columns), "Table section expression failed. Column \"y\".");
  error.status = CFFRowStatus{3, -1, 0, -1};
  EXPECT_EQ(RowTooltipText(error, -1, false, fields, columns), "Unknown error.");
  CFFRecRTMInfo rejected(2);
  rejected.status = CFFRowStatus{kRowRejectedPicture, 0, 2, -1};
  EXPECT_EQ(RowTooltipText(rejected, 1, false, fields, columns), "Rejected by PICTURE. Affected field is \"id\".");
  CFFRecRTMInfo clean(2);
  clean.flags = {kOpMissingIf | kOpPicture, kOpNullIf};
  // Column -1 asks about the row as a whole and uses rowFlags; a cell uses the flags of its own
  // field.
  clean.rowFlags = kOpMissingIf | kOpNullIf | kOpPicture;
  EXPECT_EQ(RowTooltipText(clean, -1, false, fields, columns), "Affected by MISSINGIF and NULLIF and PICTURE.");
  EXPECT_EQ(RowTooltipText(clean, 0, true, fields, columns), "Affected by NULLIF.");  // column x is field 1
  EXPECT_EQ(RowTooltipText(clean, 1, true, fields, columns), "");  // an expression without a field
  EXPECT_EQ(CellDisplayText("\x7F", 1), "<D_NULL>");
  EXPECT_EQ(CellDisplayText(nullptr, 0), "");
  EXPECT_EQ(CellDisplayText(std::string(3000, 'a').c_str(), 3000).size(), 2040u);
  // Field "id" has no leading delimiter, so two fields give three items instead of four.
  const std::vector<std::string> items = DelimiterListItems(fields);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "Trailing delimiters of \"id\"      ");
  EXPECT_EQ(items[1], "Leading delimiters of  \"longname\"");
  // Short names are padded: "id" has six letters fewer than "longname" and gets six spaces.
  EXPECT_EQ(items[0].size(), items[1].size());
  EXPECT_TRUE(DelimiterListItems({}).empty());
}

}  // namespace
