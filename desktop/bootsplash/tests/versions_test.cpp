// The Versions dialog without a display: its template, the scanning thread
// handing rows over while the dialog runs, Copy pressed during the scan,
// Close during a long file, the French texts.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/bootsplash/strings.h"
#include "desktop/bootsplash/versions.h"

using namespace bootsplash;

namespace {

class VersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    char pattern[] = "/tmp/bootsplash_versions_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    for (const char* name : {"LC_ALL", "LANG", "LC_MESSAGES"}) {
      const char* v = getenv(name);
      m_env.emplace_back(name, v != nullptr ? std::string(v) : std::string("\x01"));
    }
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    CDialog::SetModalHook(nullptr);
    for (auto& [name, value] : m_env) {
      if (value == "\x01") unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::remove_all(m_dir);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string m_dir;
  std::vector<std::pair<std::string, std::string>> m_env;
};

// Records the clipboard's text and then closes the dialog.
class ClosingClipboard final : public CClipboardA {
 public:
  ClosingClipboard() { m_prev = AfxSetClipboard(this); }
  ~ClosingClipboard() { AfxSetClipboard(m_prev); }
  bool SetText(const CString& t) override {
    text = std::string(t.GetString(), static_cast<size_t>(t.GetLength()));
    ++sets;
    if (dialog != nullptr) dialog->PostMessage(WM_COMMAND, kCloseButtonId, 0);
    return true;
  }
  bool GetText(CString& t) override { return t = text.c_str(), true; }
  std::string text;
  int sets = 0;
  CDialog* dialog = nullptr;

 private:
  CClipboardA* m_prev;
};

TEST_F(VersionsTest, TheTemplate) {
  const AfxDlgTemplate* t = VersionsTemplate();
  EXPECT_STREQ(t->caption, "Versions");
  EXPECT_EQ(t->cx, 350);
  EXPECT_EQ(t->cy, 167);
  EXPECT_EQ(t->style & (DS_MODALFRAME | DS_CENTER | WS_CAPTION | WS_SYSMENU),
            DS_MODALFRAME | DS_CENTER | WS_CAPTION | WS_SYSMENU);
  ASSERT_EQ(t->count, 3);
  const AfxDlgItem& list = t->items[0];
  EXPECT_EQ(list.id, kVersionsListId);
  EXPECT_EQ(std::vector<int>({list.x, list.y, list.cx, list.cy}), std::vector<int>({7, 7, 336, 134}));
  DWORD wanted = LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_NOSORTHEADER | WS_BORDER;
  EXPECT_EQ(list.style & wanted, wanted);
  EXPECT_STREQ(t->items[1].text, "&Copy");
  EXPECT_EQ(t->items[1].id, 1u);
  EXPECT_EQ(t->items[1].style & BS_DEFPUSHBUTTON, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(std::vector<int>({t->items[1].x, t->items[1].y, t->items[1].cx, t->items[1].cy}),
            std::vector<int>({241, 146, 50, 14}));
  EXPECT_STREQ(t->items[2].text, "Close");
  EXPECT_EQ(std::vector<int>({t->items[2].x, t->items[2].y, t->items[2].cx, t->items[2].cy}),
            std::vector<int>({293, 146, 50, 14}));
}

TEST_F(VersionsTest, CopyDuringTheScanCopiesEveryRowAtItsEnd) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) {
    char name[32];
    snprintf(name, sizeof name, "%s%03d.so", i % 2 ? "Lib" : "lib", (i * 37) % 200);
    Put(name, std::string(static_cast<size_t>(i), 'x'));
    names.push_back(name);
  }
  auto fold = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return fold(a) != fold(b) ? fold(a) < fold(b) : a < b;
  });
  ClosingClipboard clipboard;
  CVersionsDlg dlg(m_dir, m_dir + "/none");
  clipboard.dialog = &dlg;
  bool endedAtHook = true;
  CDialog::SetModalHook([&](CDialog& d) {
    endedAtHook = static_cast<CVersionsDlg&>(d).ScanEnded();
    d.PostMessage(WM_COMMAND, kCopyButtonId, 0);  // at once: the scan runs on
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_FALSE(endedAtHook);
  EXPECT_EQ(clipboard.sets, 1);
  std::vector<std::string> copied;
  for (size_t at = 0; at < clipboard.text.size();) {
    size_t end = clipboard.text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = clipboard.text.substr(at, end - at);
    copied.push_back(line.substr(0, line.find(' ')));
    at = end + 2;
  }
  EXPECT_EQ(copied, names);
}

TEST_F(VersionsTest, CloseDuringALongFileReturnsPromptly) {
  int fd = open((m_dir + "/big.so").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // 1 GiB, sparse
  close(fd);
  Put("later.so", "x");
  std::atomic<int> reads{0};
  FileReader counting = SystemReader();
  counting.read = [&, inner = SystemReader().read](int f, void* b, size_t n) {
    ++reads;
    return inner(f, b, n);
  };
  ClosingClipboard clipboard;
  auto start = std::chrono::steady_clock::now();
  {
    CVersionsDlg dlg(m_dir, m_dir + "/none", counting);
    CDialog::SetModalHook([&](CDialog& d) {
      // Wait until the scan is inside the big file, then close.
      while (reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      d.PostMessage(WM_COMMAND, kCloseButtonId, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.ScanEnded());
  }  // the thread is joined here
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_LT(reads.load(), 256);  // the file was not read to its end
  EXPECT_EQ(clipboard.sets, 0);
}

TEST_F(VersionsTest, FrenchTitlesAndButtons) {
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "fr_CA.UTF-8", 1);
  CVersionsDlg dlg(m_dir, m_dir + "/none");
  std::vector<std::string> titles, buttons;
  std::string caption;
  CDialog::SetModalHook([&](CDialog& d) {
    CListCtrl* list = static_cast<CVersionsDlg&>(d).List();
    for (int c = 0; c < list->GetColumnCount(); c++) {
      char text[64] = "";
      LVCOLUMN column = {};
      column.mask = LVCF_TEXT;
      column.pszText = text;
      column.cchTextMax = sizeof text;
      list->GetColumn(c, &column);
      titles.push_back(text);
    }
    buttons = {d.GetDlgItem(kCopyButtonId)->GetWindowText().str(), d.GetDlgItem(kCloseButtonId)->GetWindowText().str()};
    caption = d.GetWindowText().str();
    d.PostMessage(WM_COMMAND, kCloseButtonId, 0);
  });
  dlg.DoModal();
  EXPECT_EQ(titles, (std::vector<std::string>{"Fichier", "Description", "Version", "Taille", "Date", "Heure", "MD5",
                                              "Informations suppl\xC3\xA9mentaires"}));
  EXPECT_EQ(buttons, (std::vector<std::string>{"&Copier", "Fermer"}));
  EXPECT_EQ(caption, "Versions");
}

}  // namespace
