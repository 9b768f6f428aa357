// The data-source pages: ConfigDSNW's configuration dialog (General and
// Advanced beside the button pane) and the property pages the explorer
// asks for, answered by a script in place of the user.
#include <string>
#include <vector>

#include "client/zephrin/testing/dialog_script.h"
#include "client/zephrin/tests/setup_fixture.h"
#include "platform/win/propsheet.h"
#include "platform/win/win32.h"
#include "worksheet/app/testing/recordingboxes.h"

namespace {

using D = DialogScript;
constexpr int kNameEdit = 5100, kDescription = 5101, kDatabaseName = 5102, kUidEdit = 5103, kConnection = 5104;
constexpr int kRefresh = 5205, kRefreshList = 5206, kCommit = 5202, kCodePage = 1008;

constexpr char kPagesSources[] =
    "[Sales]\nDriver=Corvane ODBC Driver\nDescription=Sales data\nConnection=MAIN\nDATABASE=sales\nUID=ann\n"
    "AutoCommit=1\nAutoRefresh=2\nUTF8Data=1\n"
    "[Whs]\nDriver=Corvane ODBC Driver\nConnection=main\nDATABASE=whs\n";

HWND child(void* dialog, int id) { return static_cast<HWND>(D::Control(dialog, id)); }

std::string text(void* dialog, int id) {
  char buffer[512] = "";
  GetWindowTextA(child(dialog, id), buffer, sizeof buffer);
  return buffer;
}

int clientHeight(void* window) {
  RECT r{};
  GetClientRect(static_cast<HWND>(window), &r);
  return r.bottom - r.top;
}

bool highlighted(void* dialog, int id) { return GetPropA(child(dialog, id), "WM_CTLCOLOR") != nullptr; }

class PagesTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    Files(kPagesSources, "");
    Put("corvane.ini", "[CONNECTION main]\nHost=a\nPort=5001\n[CONNECTION backup]\nHost=b\nPort=5001\n");
  }
};

TEST_F(PagesTest, TheConfigurationDialog) {
  auto configDsn = Entry<ConfigDSNWFn>("ConfigDSNW");
  RecordingBoxes boxes;
  {
    // Configure, then Cancel: the stored values shown, nothing written.
    std::string before = Read("user.ini");
    D script({[&](void* d) {
      EXPECT_EQ(text(d, kNameEdit), "Sales");
      EXPECT_EQ(text(d, kDescription), "Sales data");
      EXPECT_EQ(text(d, kDatabaseName), "sales");
      EXPECT_EQ(text(d, kUidEdit), "ann");
      // The list's search ignores case; the entries are sorted.
      EXPECT_EQ(text(d, kConnection), "main");
      EXPECT_EQ(D::Entries(GetParent(child(d, kConnection)), kConnection),
                (std::vector<std::string>{"<Configure>", "backup", "main"}));
      // The Advanced pane below is made at the first click on the chevron:
      // the dialog grows by its height and shrinks by it again.
      EXPECT_EQ(child(d, kCommit), nullptr);
      ASSERT_NE(D::Control(d, 32), nullptr);
      int collapsed = clientHeight(d);
      D::Click(d, 32);
      int pane = clientHeight(GetParent(child(d, kCommit)));
      EXPECT_EQ(clientHeight(d), collapsed + pane);
      D::Click(d, 32);
      EXPECT_EQ(clientHeight(d), collapsed);
      D::Click(d, 32);
      EXPECT_EQ(IsDlgButtonChecked(GetParent(child(d, kCommit)), kCommit), 1u);
      EXPECT_EQ(text(d, kRefreshList), "Rollback");
      EXPECT_EQ(text(d, kCodePage), "65001 (UTF-8)");
      D::Click(d, IDCANCEL);
    }});
    EXPECT_EQ(configDsn(nullptr, 2, u"Corvane ODBC Driver", u"DSN=Sales"), 0);
    EXPECT_EQ(script.Captions(), std::vector<std::string>{"Corvane ODBC Driver"});
    EXPECT_EQ(Read("user.ini"), before);
  }
  {
    // A name another data source has, in another case: message 108, the
    // dialog stays; the own name in another case is taken; unchecking
    // Autorefresh stores none whatever the list shows.
    D script({[&](void* d) {
      D::Type(d, kNameEdit, "whs");
      D::Click(d, IDOK);
      D::Pump();
      EXPECT_TRUE(highlighted(d, kNameEdit));
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, "The Data Source Name you have entered is already used.");
      EXPECT_EQ(boxes.shown[0].caption, "Corvane ODBC Error");
      D::Type(d, kNameEdit, "SALES");
      EXPECT_FALSE(highlighted(d, kNameEdit));
      D::Type(d, kDescription, "Umsätze");
      D::Click(d, 32);
      CheckDlgButton(GetParent(child(d, kRefresh)), kRefresh, BST_UNCHECKED);
      D::Click(d, kRefresh);
      D::Click(d, IDOK);
    }});
    EXPECT_EQ(configDsn(nullptr, 2, u"Corvane ODBC Driver", u"DSN=Sales"), 1);
    EXPECT_EQ(Value(1, "SALES", "Description"), "Umsätze");
    EXPECT_EQ(Value(1, "SALES", "AutoRefresh"), "<none>");  // no key: no refresh
    EXPECT_EQ(Value(1, "SALES", "Connection"), "main");
  }
  boxes.shown.clear();
  {
    // Adding: an empty database and no connection keep OK from ending it.
    D script({[&](void* d) {
      D::Type(d, kNameEdit, "new1");
      HWND ok = child(d, IDOK);
      EXPECT_FALSE(IsWindowEnabled(ok));
      D::Click(d, IDOK);
      D::Pump();
      EXPECT_TRUE(highlighted(d, kDatabaseName));
      EXPECT_TRUE(highlighted(d, kConnection));
      ASSERT_FALSE(boxes.shown.empty());
      EXPECT_EQ(boxes.shown.back().text, "You must select a connection.");
      D::Type(d, kDatabaseName, "db");
      D::Choose(GetParent(child(d, kConnection)), kConnection, 1);  // backup
      EXPECT_TRUE(IsWindowEnabled(ok));
      D::Click(d, IDOK);
    }});
    EXPECT_EQ(configDsn(nullptr, 1, u"Corvane ODBC Driver", u""), 1);
    EXPECT_EQ(Value(1, "new1", "Connection"), "backup");
    EXPECT_EQ(Value(1, "new1", "DATABASE"), "db");
  }
}

// The explorer's callback: events in order, names as given.
struct Events {
  std::vector<std::string> seen;
  static int32_t Callback(int32_t event, const void* name, void*, DsnPageInfo* copy) {
    auto* self = static_cast<Events*>(copy->context);
    std::string n;
    for (auto* c = static_cast<const char16_t*>(name); c != nullptr && *c != 0; ++c) n += static_cast<char>(*c);
    self->seen.push_back(std::to_string(event) + ":" + n);
    return 1;
  }
};

TEST_F(PagesTest, ThePropertyPages) {
  auto pagesW = Entry<GetPropertyPagesForDSNWFn>("GetPropertyPagesForDSNW");
  Events events;
  DsnPageInfo info{40, 3, u"Sales", 1, Events::Callback, &events};
  void* pages[5] = {};
  EXPECT_EQ(pagesW(&info, pages, 0), 0);
  EXPECT_TRUE(events.seen.empty());
  EXPECT_EQ(pagesW(&info, pages, 1), 1);
  DestroyPropertySheetPage(static_cast<HPROPSHEETPAGE>(pages[0]));
  EXPECT_EQ(events.seen, std::vector<std::string>{"0:"});
  events.seen.clear();
  ASSERT_EQ(pagesW(&info, pages, 5), 2);
  // The sheet: flags 3 disable both boxes; Apply with a new name renames
  // the data source and tells the caller.
  D script({[&](void* d) {
    HWND sheet = static_cast<HWND>(d);
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND advanced = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(advanced, kCommit)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(advanced, kRefresh)));
    SendMessageA(sheet, PSM_SETCURSEL, 0, 0);
    D::Type(d, kNameEdit, "Sales2");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  }});
  HPROPSHEETPAGE handles[2] = {static_cast<HPROPSHEETPAGE>(pages[0]), static_cast<HPROPSHEETPAGE>(pages[1])};
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.pszCaption = "Sales";
  header.nPages = 2;
  header.phpage = handles;
  EXPECT_EQ(PropertySheetA(&header), 1);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"1:Sales2", "0:"}));
  EXPECT_EQ(Value(1, "Sales2", "DATABASE"), "sales");
  EXPECT_EQ(Value(1, "Sales", "DATABASE"), "<none>");
}

}  // namespace
