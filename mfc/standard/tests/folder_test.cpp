// Folder selection: the checking procedure as a table against a temporary
// folder, and both pickers through a scripted file-dialog service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "mfc/standard/tests/recording.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder holding a subfolder "a" and a regular file "file", and
// removes the whole tree afterwards. boxes_ supplies the scripted answers to message boxes and
// keeps their texts and types for checking.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/foldersXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/a");
    // The temporary stream closes at the end of the statement, so the file is complete on disk.
    std::ofstream(dir_ + "/file") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
  RecordingBoxes boxes_;
};

TEST_F(Folders, TheCheckingProcedure) {
  const std::string d = dir_;
  // The boxes and types lists run in parallel, one entry per expected message box. In the last row
  // the user agrees to create the folder, but its parent is a regular file, so creation fails and
  // a second box reports it.
  struct Case {
    std::string typed, current;
    std::vector<int> answers;
    bool ok;
    std::string selected;
    std::vector<std::string> boxes;
    std::vector<UINT> types;
  } cases[] = {
      {d + "/a/", "", {}, true, d + "/a/", {}, {}},
      {d + "/a", "", {}, true, d + "/a/", {}, {}},
      {"", d + "/a", {}, true, d + "/a/", {}, {}},
      {d + "//a", "", {}, false, "", {"Invalid Folder"}, {MB_ICONERROR}},
      {"//server/share", "", {}, false, "", {"Invalid Folder"}, {MB_ICONERROR}},
      {d + "/x/y/z", "", {IDYES}, true, d + "/x/y/z/",
       {d + "/x/y/z\n\nThis path does not exist. Do you want to create it?"}, {MB_YESNO | MB_ICONWARNING}},
      {d + "/n/o", "", {IDNO}, false, "", {d + "/n/o\n\nThis path does not exist. Do you want to create it?"},
       {MB_YESNO | MB_ICONWARNING}},
      {d + "/file/sub", "", {IDYES}, false, "",
       {d + "/file/sub\n\nThis path does not exist. Do you want to create it?", "Could not create folder:\n" + d + "/file/sub"},
       {MB_YESNO | MB_ICONWARNING, MB_OK}},
  };
  for (const Case& c : cases) {
    boxes_.boxes.clear();
    boxes_.answers.assign(c.answers.begin(), c.answers.end());
    // A preset text shows whether a failed check wrote to its output.
    CString selected = "unchanged";
    EXPECT_EQ(CSelectFolderCheck::Check(c.typed.c_str(), c.current.c_str(), nullptr, selected), c.ok) << c.typed;
    EXPECT_EQ(selected.str(), c.ok ? c.selected : "unchanged") << c.typed;
    // Must stop the test on a mismatch, because the loop below indexes the recorded boxes by the
    // expected count.
    ASSERT_EQ(boxes_.boxes.size(), c.boxes.size()) << c.typed;
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(boxes_.boxes[i].text, c.boxes[i]) << c.typed;
      EXPECT_EQ(boxes_.boxes[i].type, c.types[i]) << c.typed;
    }
  }
  // Agreeing created all three levels; declining did not leave even the first.
  EXPECT_TRUE(fs::is_directory(d + "/x/y/z"));
  EXPECT_FALSE(fs::exists(d + "/n"));
}

TEST_F(Folders, TheDialogChecksAndOpensAgainWhereTheUserWas) {
  ScriptedFileDialogs dialogs;
  CSelectFolderDialog dlg(0, dir_.c_str());
  // The doubled separator in the first answer is rejected with a box and the dialog opens again;
  // the second answer is accepted. One DoModal call therefore makes two requests, the second
  // starting at the rejected path.
  dialogs.answers = {dir_ + "//a", dir_ + "/a/"};
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetSelectedPath().str(), dir_ + "/a/");
  ASSERT_EQ(dialogs.asked.size(), 2u);
  const AfxFileDialogRequest& r = dialogs.asked[0];
  EXPECT_EQ(r.kind, AfxFileDialogRequest::folder);
  EXPECT_EQ(r.title, "Select folder");
  EXPECT_EQ(r.okCaption, "Select");
  EXPECT_EQ(r.label, "Current Folder");
  EXPECT_EQ(r.fileName, "*..*");
  EXPECT_EQ(r.filter, "");
  EXPECT_EQ(r.initialDir.str(), dir_);
  EXPECT_EQ(dialogs.asked[1].initialDir.str(), dir_ + "//a");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Invalid Folder");
  // Cancel leaves the selection as it was.
  dialogs.answers = {""};
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.GetSelectedPath().str(), dir_ + "/a/");
  // A non-zero option without a filter proposes "*.*"; with one, the types.
  CSelectFolderDialog all(1);
  EXPECT_EQ(all.MakeRequest().fileName, "*.*");
  CSelectFolderDialog typed(1, nullptr, OFN_HIDEREADONLY, "Text (*.txt)|*.txt||");
  EXPECT_EQ(typed.MakeRequest().filter, "Text (*.txt)|*.txt||");
  EXPECT_EQ(typed.MakeRequest().fileName, "");
}

TEST_F(Folders, ThePlainPickerGivesTheFolderWithoutASeparator) {
  ScriptedFileDialogs dialogs;
  CSelectFolderDialog_ picker(nullptr, dir_.c_str(), "Pick the data folder");
  dialogs.answers = {dir_ + "/a/"};
  ASSERT_TRUE(picker.DoModal());
  // The accepted answer ended in a separator, which this picker removes, while the dialog class
  // above keeps it.
  EXPECT_EQ(picker.GetSelectedPath().str(), dir_ + "/a");
  EXPECT_EQ(dialogs.asked[0].label, "Pick the data folder");
  EXPECT_EQ(dialogs.asked[0].initialDir.str(), dir_);
  dialogs.answers = {""};
  // The copy takes over the selected path, and cancelling its own dialog leaves that path as it
  // was.
  CSelectFolderDialog_ copy(picker);
  EXPECT_FALSE(copy.DoModal());
  EXPECT_EQ(copy.GetSelectedPath().str(), dir_ + "/a");
}

}  // namespace
