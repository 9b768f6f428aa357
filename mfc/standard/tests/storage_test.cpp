// Storage objects: the file commands with a scripted file-dialog service,
// the save-changes question, errors, saves that never lose the last good
// file (an exception halfway, a process killed while writing), and the
// windows that take no input while the worker runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "mfc/standard/tests/recording.h"

namespace {

namespace fs = std::filesystem;

// A document of one text; its archive form is the text.
class Doc final : public CStoragedObjectA {
 public:
  // Serves both directions. The faults strike after the text has gone into the archive, so a
  // failing save has already produced output. The modified flag and the call count change just on
  // success, so a failed save can be tried again.
  bool IO_Archive(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << CString(text.c_str());
      if (throwHalfway) AfxThrowFileException(CFileException::diskFull);
      if (during) during();
      if (failWrite) return false;
      modified = false;
    } else {
      CString s;
      ar >> s;
      text = s.str();
      modified = false;
    }
    ++calls;
    return true;
  }
  bool IsModified() override { return modified; }
  CString GetDefaultFileName() override { return "untitled.prj"; }
  CString GetDefaultFolder() override { return folder.c_str(); }
  CString GetSaveChangesQuestion() override { return "Save the changes?"; }
  CString GetDefaultExt() override { return "prj"; }
  CString GetFileFilter() override { return "Projects (*.prj)|*.prj||"; }
  CString GetSaveErrorTitle() override { return "Cannot save"; }
  CString GetLoadErrorTitle() override { return "Cannot load: "; }
  CString GetDisplayName() override { return "doc"; }
  CWnd* GetParentWnd() override { return nullptr; }

  std::string text = "hello";
  std::string folder;
  bool modified = true;
  bool throwHalfway = false;
  bool failWrite = false;
  std::function<void()> during;
  int calls = 0;
};

// The storage object is declared after the document it is given, so it is destroyed first and does
// not outlive it.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/storageXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    doc_.folder = dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Reads in binary mode, since saved files begin with a length byte. A missing file gives an
  // empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts directory entries, so a leftover working file of a save shows up as one too many.
  size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  std::string ErrorText() {
    TErrorMsg kind;
    return const_cast<CError&>(storage_.GetError()).GetErrorStr(&kind).str();
  }

  std::string dir_;
  Doc doc_;
  CStorageObject storage_;
  RecordingBoxes boxes_;
  ScriptedFileDialogs dialogs_;
};

TEST_F(Storage, SaveOfAnUnmodifiedObjectTouchesNothing) {
  storage_.SetObject(&doc_);
  doc_.modified = false;
  EXPECT_TRUE(storage_.Save());
  EXPECT_TRUE(dialogs_.asked.empty());
  // No dialog comes up although no file name is set: the modified flag is looked at before the
  // name.
  EXPECT_EQ(doc_.calls, 0);
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(Storage, SaveAsProposesTheDefaultsAndWrites) {
  storage_.SetObject(&doc_);
  dialogs_.answers = {Path("a.prj")};
  ASSERT_TRUE(storage_.Save());  // no name yet: Save As
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  const AfxFileDialogRequest& r = dialogs_.asked[0];
  EXPECT_EQ(r.kind, AfxFileDialogRequest::save);
  EXPECT_EQ(r.fileName, "untitled.prj");
  EXPECT_EQ(r.initialDir, dir_.c_str());
  EXPECT_EQ(r.flags, 0x880006u);
  EXPECT_EQ(r.defaultExt, "prj");
  EXPECT_EQ(r.filter, "Projects (*.prj)|*.prj||");
  EXPECT_EQ(storage_.GetFileName(), Path("a.prj").c_str());
  // The archive puts the length before a short string: 5, then the five letters.
  EXPECT_EQ(Contents(Path("a.prj")), std::string("\x05hello"));
  EXPECT_EQ(FilesInDir(), 1u);
  // Cancelled: false, nothing changed.
  dialogs_.answers = {""};
  EXPECT_FALSE(storage_.SaveAs());
  EXPECT_EQ(storage_.GetFileName(), Path("a.prj").c_str());
}

TEST_F(Storage, LoadingAMissingFileEmptiesTheName) {
  storage_.SetObject(&doc_);
  // Unmodified, so the load does not stop to ask about saving.
  doc_.modified = false;
  std::string missing = Path("missing.prj");
  EXPECT_FALSE(storage_.LoadFromFile(missing.c_str()));
  EXPECT_EQ(storage_.GetFileName(), "");
  EXPECT_EQ(ErrorText(), "Cannot load: File \"" + missing + "\" doesn't exist!\n");
}

TEST_F(Storage, LoadOverAModifiedObjectAsksFirst) {
  storage_.SetObject(&doc_);
  storage_.SetFileName(Path("b.prj").c_str());
  doc_.text = "first";
  ASSERT_TRUE(storage_.Save());
  // The file holds "first" and memory holds "changed", so the two can be told apart below.
  doc_.text = "changed";
  doc_.modified = true;
  // Cancel: nothing loaded, the chosen file not used.
  dialogs_.answers = {Path("b.prj")};
  boxes_.answers = {IDCANCEL};
  EXPECT_FALSE(storage_.Load());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Save the changes?");
  EXPECT_EQ(boxes_.boxes[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNOCANCEL));
  EXPECT_EQ(doc_.text, "changed");
  // The open dialog was shown although the question was cancelled, so the file is chosen before
  // the question is asked.
  EXPECT_EQ(dialogs_.asked.back().kind, AfxFileDialogRequest::open);
  EXPECT_EQ(dialogs_.asked.back().fileName, Path("b.prj").c_str());
  // Yes: saved first, then loaded (the saved text comes back).
  dialogs_.answers = {Path("b.prj")};
  boxes_.answers = {IDYES};
  EXPECT_TRUE(storage_.Load());
  // The literal is split because a hex escape takes in the hex digits that follow: "\x07c" would
  // be read as one character. The file held "first" until now, so this content shows that the save
  // came before the load.
  EXPECT_EQ(Contents(Path("b.prj")), std::string("\x07" "changed"));
  EXPECT_EQ(doc_.text, "changed");
  EXPECT_FALSE(doc_.modified);
}

TEST_F(Storage, FailedSavesKeepTheLastGoodFile) {
  storage_.SetObject(&doc_);
  storage_.SetFileName(Path("c.prj").c_str());
  doc_.text = "good";
  ASSERT_TRUE(storage_.Save());
  const std::string good = Contents(Path("c.prj"));
  // The two ways for the archive work to fail: an exception, or a plain false. Both must leave the
  // old bytes in place, though the new text is longer than the old file.
  struct {
    bool throwHalfway, failWrite;
  } faults[] = {{true, false}, {false, true}};
  for (auto f : faults) {
    doc_.text = "a much longer text that would overwrite it";
    doc_.modified = true;
    doc_.throwHalfway = f.throwHalfway, doc_.failWrite = f.failWrite;
    EXPECT_FALSE(storage_.Save());
    EXPECT_EQ(Contents(Path("c.prj")), good);
    EXPECT_EQ(FilesInDir(), 1u);  // no file of the failed save
    EXPECT_NE(ErrorText().find("Cannot save\n"), std::string::npos) << ErrorText();
  }
  doc_.throwHalfway = doc_.failWrite = false;
  // The modified flag is still set after both failures, so this save really writes. It also clears
  // the earlier error.
  EXPECT_TRUE(storage_.Save());
  EXPECT_EQ(ErrorText(), "");
  // The length byte 0x2a is 42, the number of characters in the text.
  EXPECT_EQ(Contents(Path("c.prj")), std::string("\x2a") + doc_.text);
}

TEST_F(Storage, ASaveKilledWhileWritingLosesNothing) {
  storage_.SetObject(&doc_);
  storage_.SetFileName(Path("d.prj").c_str());
  doc_.text = "good";
  ASSERT_TRUE(storage_.Save());
  const std::string good = Contents(Path("d.prj"));
  // Made before the fork so that both processes share it. The child reports through it that it has
  // reached the middle of its save.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Blocks inside the archive work, after the new text went out.
    doc_.text = std::string(100000, 'x');
    doc_.modified = true;
    doc_.during = [&] {
      char c = 1;
      (void)!write(ready[1], &c, 1);
      // Does not return, so the child's Save stays unfinished until the signal comes.
      for (;;) pause();
    };
    storage_.Save();
    // Reached if Save returns after all. _exit keeps the child from running on as a second copy of
    // the test program, with its own TearDown on the shared directory.
    _exit(0);
  }
  char c;
  // Blocks until the child is inside the archive work, so the kill cannot come too early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // SIGKILL cannot be caught, so the child gets no chance to clean up; even so no second file may
  // be left.
  kill(child, SIGKILL);
  int status;
  // Waits until the child is really gone before the directory is examined.
  waitpid(child, &status, 0);
  close(ready[0]), close(ready[1]);
  EXPECT_EQ(Contents(Path("d.prj")), good);
  EXPECT_EQ(FilesInDir(), 1u);
  // A later save replaces it.
  doc_.text = "new";
  // The child changed its own copy of the document. Here the flag is still clear from the first
  // save, and without setting it Save would do nothing.
  doc_.modified = true;
  EXPECT_TRUE(storage_.Save());
  EXPECT_EQ(Contents(Path("d.prj")), std::string("\x03new"));
}

// A top-level window with a button that counts its clicks.
class MainWnd : public CWnd {
 public:
  int clicks = 0;
  CButton button;

 protected:
  // Reached through the message map: the 7 there is the id that the test gives the button.
  void OnButton() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MainWnd, CWnd)
  ON_BN_CLICKED(7, OnButton)
END_MESSAGE_MAP()

TEST_F(Storage, WindowsTakeNoInputWhileTheWorkerRuns) {
  MainWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
  ASSERT_TRUE(main.button.Create("BUTTON", "Go", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 30), &main, 7));
  // The main window is a local of this test, so the previous one is kept and put back at the end.
  CWnd* oldMain = AfxSetMainWnd(&main);
  storage_.SetObject(&doc_);
  storage_.SetFileName(Path("e.prj").c_str());
  // Atomic because the GUI thread sets it while the worker spins on it.
  std::atomic<bool> release{false};
  bool painted = false;
  // Starts at -1 so that "the posted code did not run" differs from "no click arrived".
  int clicksDuring = -1;
  doc_.during = [&] {
    // From the worker: the GUI thread, waiting in its loop, clicks and paints.
    AfxGetGuiLoop()->Post([&] {
      // The point (5, 5) lies inside the 50 x 20 button, so an enabled window would count this
      // click.
      CWnd::AfxDispatchInput(&main.button, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
      CWnd::AfxDispatchInput(&main.button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      clicksDuring = main.clicks;
      CRecordingDC dc;
      main.PaintTo(dc);
      painted = !dc.calls.empty();
      EXPECT_EQ(AfxCursorId(GetCursor()), IDC_WAIT_ID);
      // Set last, after the results are stored, because it lets the worker and with it the save
      // finish.
      release = true;
    });
    while (!release) std::this_thread::yield();
  };
  ASSERT_TRUE(storage_.Save());
  EXPECT_EQ(clicksDuring, 0);
  EXPECT_TRUE(painted);
  EXPECT_TRUE(main.IsWindowEnabled());
  // Save has returned, so input gets through again and the count goes from 0 to 1.
  CWnd::AfxDispatchInput(&main.button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(main.clicks, 1);
  EXPECT_NE(AfxCursorId(GetCursor()), IDC_WAIT_ID);
  AfxSetMainWnd(oldMain);
}

}  // namespace
