// The browse dialog over a remote administration session: the folder
// manager of the in-memory service behind talvojni's classes.
#include "reports/corvbrowse/talvofileservice.h"

#include <gtest/gtest.h>

#include <memory>

#include "reports/corvbrowse/browseform.h"
#include "reports/corvbrowse/testing/recordingui.h"
#include "talvo/testing/talvotesting.h"

namespace {

namespace tt = talvo_testing;

class TalvoFileServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    tt::Reset();
    BrowseResetThreadState();
    tt::AddFile(u"/srv/data/a.n00", {1, 2, 3});
    tt::AddFile(u"/srv/data/notes.txt", {1});
    tt::AddFolder(u"/srv/data/sub");
    talvo.reset(CTalvo::create());
    std::u16string code = tt::Encrypted(u"admin");
    talvo->connect(u"", u"admin", code.c_str(), u"localhost", 1099);
    dirs.reset(talvo->getDirectoryManager());
    BrowseStateOfThread().Service = ComPtr<RemoteFileService>(NewTalvoFileService(dirs.get()), false);
  }
  void TearDown() override {
    BrowseResetThreadState();
    dirs.reset();
    talvo.reset();
    tt::Reset();
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (const BrowseListItem& i : form.listItems) out.push_back(AfxUtf8FromUtf16(i.text + u":" + i.size));
    return out;
  }

  std::unique_ptr<CTalvo> talvo;  // made after the model's reset
  std::unique_ptr<CDirectoryManager> dirs;
  CBrowseForm form;
  browse_testing::RecordingUi ui;
};

TEST_F(TalvoFileServiceTest, TheDialogBrowsesTheSessionsFolders) {
  BrowseState& st = BrowseStateOfThread();
  st.DirPath = u"/srv/data";
  st.FileName = u"a.n00";  // a name in the folder just made current
  form.Load();
  EXPECT_EQ(st.FileName, u"a.n00");
  EXPECT_EQ(form.fileName, u"a.n00");
  // Sizes come in bytes: the list shows them as such.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.n00:3", "notes.txt:1", "sub:"}));
  ASSERT_EQ(form.pathItems.size(), 3u);
  EXPECT_EQ(form.pathItems[2].text, u"data");
  // A typed folder name is taken in the current folder.
  form.FileNameChange(u"sub");
  form.OpenClick();
  EXPECT_FALSE(form.Closed());
  ASSERT_EQ(form.pathItems.size(), 4u);
  EXPECT_EQ(form.pathItems[3].text, u"sub");
  // A new folder is made there.
  form.ToolbarClick(u"NewFolder");
  form.ListAfterLabelEdit(u"made");
  EXPECT_TRUE(dirs->isDirectoryExist(u"/srv/data/sub/made"));
  form.CancelClick();
  EXPECT_EQ(st.DirPath, u"/srv/data/sub");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TalvoFileServiceTest, BrowseModeListsFoldersOnlyAndRefusalsAreShown) {
  BrowseState& st = BrowseStateOfThread();
  st.DialogMode = kModeBrowse;
  st.DirPath = u"/srv/data";
  form.Load();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"sub:"}));
  EXPECT_EQ(form.fileName, u"/srv/data");
  tt::FailNext("CDirectoryManager::setCurrentPath", CTalvoError(7, "path not allowed", "/etc"));
  form.ChangeDirectory(u"/etc", -1, u"");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "corvbrowse|path not allowed: /etc");
  EXPECT_EQ(form.fileName, u"/srv/data");
  // The host's filters, with the folders-only one beside them.
  BSTR name = nullptr;
  ASSERT_EQ(st.Service->GetCurrentFilter(&name), S_OK);
  EXPECT_EQ(std::u16string(name), kDirectoriesFilter);
  SysFreeString(name);
}

}  // namespace
