// The browse dialog's behaviour over a service in memory: what it shows on
// load, the rules of acceptance, folder moves, the entry list, new folders
// and filters.
#include <gtest/gtest.h>

#include "reports/corvbrowse/browseform.h"
#include "reports/corvbrowse/testing/memoryfileservice.h"
#include "reports/corvbrowse/testing/recordingui.h"

namespace {

using browse_testing::MemoryEntry;
using browse_testing::MemoryFileService;

std::string u8(const std::u16string& s) { return AfxUtf8FromUtf16(s); }

// The form reads its input from the thread's state in Load and writes its results back there when
// it closes. The tests therefore fill the state first, call the form's handlers by hand, and read
// the state afterwards.
class BrowseFormTest : public testing::Test {
 protected:
  void SetUp() override {
    BrowseResetThreadState();
    service = MemoryFileService::Make(u'/', {u"/"});
    service->AddFolder(u"/data/db");
    service->AddFolder(u"/data/2027");
    // Sizes are given in units of a million, so 0.5 is listed as 500000 and 0.000012 as 12. The
    // flag after the size is false for notes.txt, which the list shows as the attribute "R".
    service->AddFile(u"/data/sales.n00", {false, 0.5, true, u"2027-01-02 10:00:00"});
    service->AddFile(u"/data/notes.txt", {false, 0.000012, false, u"2027-01-01 09:00:00"});
    service->AddFile(u"/data/db/a.n00");
    // This pointer takes a reference of its own, which is why the one from Make can be given back
    // just below.
    BrowseStateOfThread().Service = ComPtr<RemoteFileService>(service);
    service->Release();  // the state holds it
  }
  void TearDown() override { BrowseResetThreadState(); }

  // Loads in a mode starting at a folder.
  void Open(int32_t mode, const std::u16string& dir = u"/data", int32_t flags = 0) {
    // The state must be set before Load, which reads it. Fields not set here, such as DialogTitle,
    // FileName and RaiseError, keep what an earlier step of the same test left in them.
    BrowseState& st = BrowseStateOfThread();
    st.DialogMode = mode;
    st.DirPath = dir;
    st.Flags = flags;
    form.Load();
    form.Activate();
  }
  // Puts one dot per level of indent before the text, so a folder two levels below the root reads
  // "..db". The brackets around a root belong to the item's own text.
  std::vector<std::string> PathTexts() const {
    std::vector<std::string> out;
    for (const BrowsePathItem& i : form.pathItems) out.push_back(std::string(i.indent, '.') + u8(i.text));
    return out;
  }
  std::vector<std::string> ListTexts() const {
    std::vector<std::string> out;
    for (const BrowseListItem& i : form.listItems) out.push_back(u8(i.text));
    return out;
  }
  // Rows count from 0, unlike the items of the path box, which the form counts from 1. A missing
  // name gives -1.
  int Row(const std::u16string& name) const {
    for (size_t i = 0; i < form.listItems.size(); ++i)
      if (form.listItems[i].text == name) return static_cast<int>(i);
    return -1;
  }

  // Borrowed from the thread's state, which holds the last reference after SetUp. A test that puts
  // another service into the state must not use this pointer afterwards.
  MemoryFileService* service = nullptr;
  CBrowseForm form;
  // Built with the fixture, before SetUp runs, so boxes and beeps are recorded from the first Load
  // on. Boxes are answered with IDOK until a test sets another answer.
  browse_testing::RecordingUi ui;
};

TEST_F(BrowseFormTest, LoadShowsRootsPathEntriesAndFilters) {
  Open(kModeOpen);
  EXPECT_EQ(form.caption, u"Open File");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data"}));
  // The path box counts from 1, so 2 is pathItems[1], the ".data" entry, and a DriveItemIndex of 1
  // is the root above it.
  EXPECT_EQ(form.pathSelected, 2);
  EXPECT_EQ(form.pathItems[1].selectedImage, u"Dir.Sel");
  EXPECT_EQ(form.DriveItemIndex, 1);
  ASSERT_EQ(ListTexts(), (std::vector<std::string>{"2027", "db", "notes.txt", "sales.n00"}));
  // A folder named by a number is keyed "_" + the number.
  const BrowseListItem& number = form.listItems[0];
  EXPECT_EQ(number.key, u"_2027");
  EXPECT_EQ(number.smallImage, u"Dir");
  EXPECT_EQ(number.size, u"");
  EXPECT_EQ(number.type, u"Folder");
  const BrowseListItem& sales = form.listItems[3];
  EXPECT_EQ(sales.size, u"500000");
  EXPECT_EQ(sales.type, u"File");
  EXPECT_EQ(sales.modified, u"2027-01-02 10:00:00");
  EXPECT_EQ(sales.attributes, u"");
  EXPECT_EQ(form.listItems[2].size, u"12");
  EXPECT_EQ(form.listItems[2].attributes, u"R");
  // "Directories." never enters the type box.
  EXPECT_EQ(form.fileTypes, (std::vector<std::u16string>{u"All files"}));
  EXPECT_EQ(form.fileTypeText, u"All files");
  // Loading leaves the failure code in place. It stays there until a way of closing stores another
  // one, so a dialog that ends without an outcome reports failure.
  EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlDialogFailure);
}

TEST_F(BrowseFormTest, TheModesSetCaptionsLabelsAndFilter) {
  Open(kModeSave);
  EXPECT_EQ(form.caption, u"Save File As");
  EXPECT_EQ(form.pathLabel, u"Save &in:");
  EXPECT_EQ(form.fileTypeLabel, u"Save as &type:");
  EXPECT_EQ(form.openText, u"&Save");
  // The same form is loaded again without having been closed, so Load has to replace all that the
  // former mode set, including the list of file types.
  Open(kModeBrowse);
  EXPECT_EQ(form.caption, u"Browse");
  EXPECT_EQ(form.fileNameLabel, u"&Path:");
  EXPECT_FALSE(form.fileTypeVisible);
  EXPECT_TRUE(form.fileTypes.empty());
  // Browse mode picks a folder: files are left out of the list, and the name box holds the whole
  // path instead of a file name.
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"2027", "db"}));
  EXPECT_EQ(form.fileName, u"/data");
  // A title given by the host takes the place of the mode's own caption.
  BrowseStateOfThread().DialogTitle = u"Choose a target";
  Open(kModeBrowse);
  EXPECT_EQ(form.caption, u"Choose a target");
}

TEST_F(BrowseFormTest, StartingValuesAreCheckedOrCleared) {
  BrowseState& st = BrowseStateOfThread();
  // Here cdlDialogFailure means that nothing was wrong and the dialog goes on. With raise set, a
  // bad value stays in its property and gets its own code; without it the value is cleared. So
  // "/nowhere" becomes an empty DirPath, and the dialog still opens.
  struct Case {
    const char* what;
    std::u16string dir, file;
    bool raise;
    int32_t code;
    std::u16string dirAfter, fileAfter;
  } cases[] = {
      {"bad folder, raise", u"/nowhere", u"", true, cdlInvalidPropertyValue, u"/nowhere", u""},
      {"bad folder, silent", u"/nowhere", u"", false, cdlDialogFailure, u"", u""},
      {"missing file, raise", u"/data", u"gone.txt", true, cdlInvalidFileName, u"/data", u"gone.txt"},
      {"missing file, silent", u"/data", u"gone.txt", false, cdlDialogFailure, u"/data", u""},
      {"file present", u"/data", u"sales.n00", true, cdlDialogFailure, u"/data", u"sales.n00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is emptied for each case, so that the count of "FirstEntry" below covers this case
    // alone.
    service->calls.clear();
    st.DirPath = c.dir;
    st.FileName = c.file;
    st.RaiseError = c.raise ? VARIANT_TRUE : VARIANT_FALSE;
    st.DialogMode = kModeOpen;
    form.Load();
    EXPECT_EQ(st.ResultCode, c.code);
    // The properties are compared before Activate, because a form that closes at once overwrites
    // DirPath with the service's current folder.
    EXPECT_EQ(st.DirPath, c.dirAfter);
    EXPECT_EQ(st.FileName, c.fileAfter);
    const bool closedAtOnce = form.Activate();
    EXPECT_EQ(closedAtOnce, c.code != cdlDialogFailure);
    if (closedAtOnce) {
      // Never listed; the close still stores where the service is.
      EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "FirstEntry"), 0);
      EXPECT_TRUE(form.Closed());
    } else {
      EXPECT_EQ(form.fileName, c.fileAfter);
    }
  }
}

TEST_F(BrowseFormTest, AcceptanceFollowsTheModeAndFlags) {
  // dirAfter is compared only for the cases that close the form. The answer No means different
  // things by mode: in save mode it keeps the dialog open, in browse mode it closes the dialog
  // without making the folder and leaves DirPath at /data.
  struct Case {
    const char* what;
    int32_t mode, flags;
    std::u16string typed;
    int answer;
    bool closes;
    int boxes;
    std::u16string dirAfter;
  } cases[] = {
      {"open: a folder name enters it", kModeOpen, cdlOFNFileMustExist, u"db", IDOK, false, 0, u"/data/db"},
      {"open: any name without the flag", kModeOpen, 0, u"new.txt", IDOK, true, 0, u"/data"},
      {"open: an existing file", kModeOpen, cdlOFNFileMustExist, u"sales.n00", IDOK, true, 0, u"/data"},
      {"open: a missing file with the flag", kModeOpen, cdlOFNFileMustExist, u"gone", IDOK, false, 1, u"/data"},
      {"open: nothing typed", kModeOpen, 0, u"", IDOK, false, 0, u"/data"},
      {"save: existing, answer No", kModeSave, cdlOFNOverwritePrompt, u"sales.n00", IDNO, false, 1, u"/data"},
      {"save: existing, answer Yes", kModeSave, cdlOFNOverwritePrompt, u"sales.n00", IDYES, true, 1, u"/data"},
      {"save: existing without the flag", kModeSave, 0, u"sales.n00", IDNO, true, 0, u"/data"},
      {"browse: missing path, answer No", kModeBrowse, cdlOFNPathMustExist, u"/data/x", IDNO, true, 1, u"/data"},
      {"browse: missing path, answer Yes", kModeBrowse, cdlOFNPathMustExist, u"/data/y", IDYES, true, 1, u"/data/y"},
      {"browse: existing path", kModeBrowse, cdlOFNPathMustExist, u"/data/db", IDNO, true, 0, u"/data/db"},
      {"browse: no check without the flag", kModeBrowse, 0, u"/data/z", IDNO, true, 0, u"/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw pointer is used across all cases, so accepting a name must not have taken the
    // service out of the state.
    ASSERT_EQ(BrowseStateOfThread().Service.get(), service);
    // Each case starts again from /data; otherwise the move into /data/db made by the first case
    // would carry over into the next.
    Open(c.mode, u"/data", c.flags);
    // Cleared after the load, so the count below covers just the boxes shown by OpenClick.
    ui.boxes.clear();
    ui.answer = c.answer;
    form.FileNameChange(c.typed);
    form.OpenClick();
    EXPECT_EQ(form.Closed(), c.closes);
    EXPECT_EQ(static_cast<int>(ui.boxes.size()), c.boxes);
    if (c.closes) {
      EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlOK);
      // The typed text is stored as it stands. In browse mode that is a whole path, so FileName
      // holds "/data/db" and DirPath does too.
      EXPECT_EQ(BrowseStateOfThread().FileName, c.typed);
      EXPECT_EQ(BrowseStateOfThread().DirPath, c.dirAfter);
    } else {
      EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlDialogFailure);
    }
  }
  // Of the three missing paths, /data/y was answered Yes and is made, /data/x was answered No, and
  // /data/z was accepted without a question because its flag was not set.
  EXPECT_TRUE(service->Has(u"/data/y"));
  EXPECT_FALSE(service->Has(u"/data/x"));
  EXPECT_FALSE(service->Has(u"/data/z"));
}

TEST_F(BrowseFormTest, MessagesOfAcceptanceHaveTheirFixedTexts) {
  Open(kModeOpen, u"/data", cdlOFNFileMustExist);
  form.FileNameChange(u"gone");
  form.OpenClick();
  // The recorder is not cleared between the three dialogs, so their boxes stand in the order of
  // the calls, from 0 to 2.
  Open(kModeSave, u"/data", cdlOFNOverwritePrompt);
  ui.answer = IDNO;
  form.FileNameChange(u"sales.n00");
  form.OpenClick();
  Open(kModeBrowse, u"/data", cdlOFNPathMustExist);
  form.FileNameChange(u"/data/x");
  form.OpenClick();
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0], "Open File|gone\r\nFile not found.\r\nPlease verify the correct file name was given.");
  EXPECT_EQ(ui.types[0], MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(ui.boxes[1], "Save File As|sales.n00 already exists.\r\nDo you want to replace it?");
  // With MB_DEFBUTTON2 the default button is No, so pressing Enter without reading does not
  // replace the file.
  EXPECT_EQ(ui.types[1], MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  EXPECT_EQ(ui.boxes[2], "Browse|/data/x does not exist.\r\nDo you want to create it?");
}

TEST_F(BrowseFormTest, CancelAndCloseBoxStoreWhereTheUserEnded) {
  Open(kModeOpen);
  form.listSelected = Row(u"db");
  // The move changes the service's current folder, and closing stores that folder: DirPath becomes
  // /data/db although the dialog was opened on /data.
  form.OpenSelectedFolder();
  form.FileNameChange(u"typed");
  form.CancelClick();
  EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlCancel);
  EXPECT_EQ(BrowseStateOfThread().DirPath, u"/data/db");
  EXPECT_EQ(BrowseStateOfThread().FileName, u"typed");
  Open(kModeOpen);
  // True stands for the user's close box and gives a code of its own. With false, the failure code
  // left by Load remains.
  form.CloseFromWindow(true);
  EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlCloseMenu);
  Open(kModeOpen);
  form.CloseFromWindow(false);
  EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlDialogFailure);
}

TEST_F(BrowseFormTest, FolderMovesRebuildThePathBox) {
  Open(kModeOpen, u"/data/db");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data", "..db"}));
  // The folder item of the current folder: the same path again.
  service->calls.clear();
  // Item 3 is "..db". The first call in the log has to be the move itself, ahead of any call that
  // lists the folder.
  form.PathChoose(3);
  EXPECT_EQ(service->calls.front(), "SetCurrentPath(/data/db)");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data", "..db"}));
  form.ToolbarClick(u"1LevelUp");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data"}));
  // 8 is the Backspace key, which goes up one level as the toolbar button does; 13 further down is
  // Enter, which opens the selected folder.
  form.ListKeyPress(8);
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]"}));
  // Up at a root: the root's "/" joined with the separator is reduced to one.
  service->calls.clear();
  form.ToolbarClick(u"1LevelUp");
  EXPECT_EQ(service->calls.front(), "SetCurrentPath(/)");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]"}));
  EXPECT_EQ(form.pathSelected, 1);
  // Into a folder of the list by Enter, then the root item.
  form.listSelected = Row(u"data");
  form.ListKeyPress(13);
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data"}));
  form.PathChoose(1);
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]"}));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(BrowseFormTest, ARefusedMoveShowsTheServiceTextAndStays) {
  Open(kModeOpen, u"/data");
  // The move fails inside the service, so the form must show the service's text and keep its path
  // box and its four rows as they were.
  service->Fail("SetCurrentPath", u"Access denied: /data/db");
  form.listSelected = Row(u"db");
  form.OpenSelectedFolder();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "corvbrowse|Access denied: /data/db");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data"}));
  EXPECT_EQ(ListTexts().size(), 4u);
}

TEST_F(BrowseFormTest, ABackslashHostFindsItsRootInAnyCase) {
  // This service takes the place of the fixture's in the state, so the test works through win
  // alone.
  MemoryFileService* win = MemoryFileService::Make(u'\\', {u"C:", u"D:"});
  win->AddFolder(u"C:\\Data\\Db");
  BrowseStateOfThread().Service = ComPtr<RemoteFileService>(win);
  win->Release();
  // The service now reports its current path with "c:" while its root is listed as "C:". The form
  // has to match the two without regard to case, or "Data" would find no root to stand under.
  win->pathRootSpelling = u"c:";
  Open(kModeOpen, u"C:\\Data");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[C:]", ".Data", "[D:]"}));
  EXPECT_EQ(form.pathSelected, 2);
  win->pathRootSpelling.clear();
  win->calls.clear();
  // Item 3 is "[D:]", because the open folder of C: stands between the two roots. The root and the
  // separator are joined to "D:\". After the move nothing is open under C:, so D: becomes item 2,
  // which DriveItemIndex then gives.
  form.PathChoose(3);
  EXPECT_EQ(win->calls.front(), "SetCurrentPath(D:\\)");
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[C:]", "[D:]"}));
  EXPECT_EQ(form.DriveItemIndex, 2);
}

TEST_F(BrowseFormTest, NewFolderNamesSkipTakenOnesInAnyCase) {
  Open(kModeOpen);
  EXPECT_EQ(form.NewFolderName(), u"New_Folder");
  service->AddFolder(u"/data/New_Folder");
  service->AddFolder(u"/data/new_folder1");
  // The two folders went straight into the service, so the form's list lacks them until it is read
  // again.
  form.KeyPress(18);  // Ctrl+R lists again
  // "New_Folder" is taken, and "new_folder1" blocks "New_Folder1" because case is ignored, so the
  // next number is 2.
  EXPECT_EQ(form.NewFolderName(), u"New_Folder2");
  // The button adds a row with the proposed name and starts editing it. The folder is made when
  // the edit ends, under the name typed then, and the proposed row is gone from the list.
  form.ToolbarClick(u"NewFolder");
  EXPECT_TRUE(form.EditingNewFolder);
  EXPECT_EQ(form.LabelEditRow(), form.EditedItemIndex);
  EXPECT_EQ(form.listItems[static_cast<size_t>(form.EditedItemIndex)].text, u"New_Folder2");
  EXPECT_EQ(form.listItems[static_cast<size_t>(form.EditedItemIndex)].key, u"New_Folder2");
  form.ListAfterLabelEdit(u"reports");
  EXPECT_FALSE(form.EditingNewFolder);
  EXPECT_TRUE(service->Has(u"/data/reports"));
  EXPECT_NE(Row(u"reports"), -1);
  EXPECT_EQ(Row(u"New_Folder2"), -1);
}

TEST_F(BrowseFormTest, RenamingTheNewFolderToAnExistingNameCreatesNothing) {
  Open(kModeOpen);
  const size_t before = form.listItems.size();
  form.ToolbarClick(u"NewFolder");
  // The name belongs to a file, not a folder, and still counts as taken. The form finds this out
  // itself: it beeps, removes the new row and does not ask the service to create anything.
  form.ListAfterLabelEdit(u"sales.n00");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0],
            "Error Renaming File|Cannot rename New Folder: A file with the name you specified already exists. "
            "Specify a different filename.");
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(form.listItems.size(), before);
  EXPECT_FALSE(form.EditingNewFolder);
  EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "CreateFolder(sales.n00)"), 0);
  // A refusal of the service is shown with its own text.
  service->Fail("CreateFolder", u"Disk full");
  form.ToolbarClick(u"NewFolder");
  // This ends the edit without handing over a typed name. It still reaches CreateFolder, whose
  // refusal is shown, and the new row is removed again.
  form.ListValidate();
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1], "corvbrowse|Disk full");
  EXPECT_EQ(form.listItems.size(), before);
}

TEST_F(BrowseFormTest, ATypedPatternFiltersTheList) {
  Open(kModeOpen, u"/data/db");
  form.FileNameChange(u"*.txt");
  // Enter on a pattern makes it a filter of the service, with the pattern as its name as well, and
  // does not add it to the type box.
  form.FileNameKeyPress(13);
  // Moving up to /data shows that the pattern outlasts a change of folder: both folders stay
  // listed, notes.txt matches, and sales.n00 drops out.
  form.PathChoose(2);
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"2027", "db", "notes.txt"}));
  EXPECT_EQ(PathTexts(), (std::vector<std::string>{"[/]", ".data"}));
  EXPECT_EQ(form.fileTypes, (std::vector<std::u16string>{u"All files"}));
  EXPECT_NE(std::find(service->calls.begin(), service->calls.end(), "AddFilter(*.txt,*.txt)"), service->calls.end());
  // Choosing a type lists under it again.
  form.FileTypeClick(u"All files");
  EXPECT_EQ(ListTexts().size(), 4u);
}

TEST_F(BrowseFormTest, ListAndNameBoxFollowEachOther) {
  Open(kModeOpen);
  form.ListItemClick(Row(u"sales.n00"));
  EXPECT_EQ(form.fileName, u"sales.n00");
  // A click on a folder leaves the name box alone, so a file name already there is kept.
  form.ListItemClick(Row(u"db"));
  EXPECT_EQ(form.fileName, u"sales.n00");
  // Typing works the other way round: a name that is in the list selects its row, and the double
  // click further down accepts that row.
  form.FileNameChange(u"notes.txt");
  EXPECT_EQ(form.listSelected, Row(u"notes.txt"));
  // False is a double click that did not land on an item; it beeps and accepts nothing.
  form.ListDblClick(false);
  EXPECT_EQ(ui.beeps, 1);
  // A double click on a file accepts it.
  form.ListDblClick(true);
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(BrowseStateOfThread().ResultCode, cdlOK);
}

TEST_F(BrowseFormTest, ViewButtonsAndHostFilters) {
  Open(kModeOpen);
  form.ToolbarClick(u"Vw-dtls");
  EXPECT_TRUE(form.detailsView);
  EXPECT_EQ(form.pressedViewKey, u"Vw-dtls");
  // A toolbar button that is not a view button leaves the pressed view as it was.
  form.ToolbarClick(u"1LevelUp");
  EXPECT_EQ(form.pressedViewKey, u"Vw-dtls");
  // A filter is given as name, bar, pattern. "Broken" has no bar, so the call returns false,
  // though the text still appears in the type box.
  EXPECT_TRUE(form.FilterAdd(u"Databases|*.n00"));
  EXPECT_FALSE(form.FilterAdd(u"Broken"));
  EXPECT_EQ(form.fileTypes, (std::vector<std::u16string>{u"All files", u"Databases", u"Broken"}));
  // Counts from 0, so 1 is "Databases". The service is told to drop the filter by its name.
  EXPECT_TRUE(form.FilterRemove(1));
  EXPECT_EQ(form.fileTypes, (std::vector<std::u16string>{u"All files", u"Broken"}));
  EXPECT_NE(std::find(service->calls.begin(), service->calls.end(), "RemoveFilter(Databases)"), service->calls.end());
}

TEST(BrowseFormSizeTest, SizesShowInTheServiceUnitTimesAMillion) {
  EXPECT_EQ(CBrowseForm::SizeText(0.5), u"500000");
  EXPECT_EQ(CBrowseForm::SizeText(0), u"0");
  // The fraction left after multiplying is kept, and the large value below is written out in full,
  // without an exponent. Zero gives "0", whereas a folder's size is left empty in the list.
  EXPECT_EQ(CBrowseForm::SizeText(1.0000005), u"1000000.5");
  EXPECT_EQ(CBrowseForm::SizeText(123456789.0), u"123456789000000");
}

}  // namespace
