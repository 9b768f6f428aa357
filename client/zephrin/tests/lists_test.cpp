// The list dialogs reached from the others: the data sources (150) from the
// Connect dialog, the connections (155) and one connection (156) from the
// General page, the trace settings (154) from the Advanced page.
#include <string>
#include <vector>

#include "client/zephrin/testing/dialog_script.h"
#include "client/zephrin/tests/setup_fixture.h"
#include "platform/win/win32.h"
#include "worksheet/app/testing/recordingboxes.h"

namespace {

using D = DialogScript;

// Sales and Whs name one connection in different case, MAIN and main, while the ini section is
// main. TheConnections relies on this: main counts as used by Whs while Sales is being configured,
// and a rename has to reach both. Whs has no Description, so its row ends one column earlier.
constexpr char kListSources[] =
    "[Sales]\nDriver=Corvane ODBC Driver\nDescription=Sales data\nConnection=MAIN\nDATABASE=sales\n"
    "[Whs]\nDriver=Corvane ODBC Driver\nConnection=main\nDATABASE=whs\n";

HWND inside(void* dialog, int id) { return static_cast<HWND>(D::Control(dialog, id)); }

// Gives one string per row, in the order shown, with the first three columns joined by bars.
// Trailing empty columns are dropped: the cells "Whs", "User" and "" first make "Whs|User|" and
// end as "Whs|User". An empty middle column keeps its bar.
std::vector<std::string> rows(void* dialog, int id) {
  HWND view = inside(dialog, id);
  std::vector<std::string> out;
  int n = static_cast<int>(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::string row;
    for (int column = 0; column < 3; ++column) {
      // Emptied for each cell, so a cell that yields no text adds nothing instead of repeating the
      // one before.
      char buffer[256] = "";
      LVITEM item{LVIF_TEXT, i, column, 0, 0, buffer, 256, 0, 0};
      SendMessageA(view, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      row += (column > 0 ? "|" : "") + std::string(buffer);
    }
    while (!row.empty() && row.back() == '|') row.pop_back();
    out.push_back(row);
  }
  return out;
}

// Selects by current position, so the index has to be worked out again after a deletion or a new
// sort.
void pick(void* dialog, int id, int row) {
  HWND view = inside(dialog, id);
  LVITEM item{LVIF_STATE, row, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0};
  SendMessageA(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool enabled(void* dialog, int id) { return IsWindowEnabled(inside(dialog, id)) != FALSE; }

class ListsTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    Files(kListSources, "");
    // ApiTrace=2 is the level TheTraceSettings finds preselected. OdbcTrace is left out, so the
    // dialog has to show level 0 for it.
    Put("corvane.ini", "[CONNECTION main]\nHost=a\nPort=5001\n[CONNECTION backup]\nHost=b\nPort=5001\n"
                       "[Trace]\nTraceView=1\nApiTrace=2\n");
  }
};

TEST_F(ListsTest, TheDataSourceList) {
  RecordingBoxes boxes;
  // Each lambda answers one dialog, in the order they open. They nest: the click on 5001 runs the
  // third lambda to its end before the second goes on to read the rows.
  D script({
      [](void* connect) { D::Press(connect, 5603); D::Press(connect, 2); },
      [](void* list) {
        EXPECT_EQ(rows(list, 5000), (std::vector<std::string>{"Sales|User|Sales data", "Whs|User"}));
        EXPECT_FALSE(enabled(list, 5003));
        // Remove takes the row's data source at once, without a question.
        pick(list, 5000, 1);
        EXPECT_TRUE(enabled(list, 5004));
        D::Click(list, 5004);
        EXPECT_EQ(rows(list, 5000), (std::vector<std::string>{"Sales|User|Sales data"}));
        D::Click(list, 5001);  // the configuration dialog of a new user data source
        EXPECT_EQ(rows(list, 5000), (std::vector<std::string>{"Fresh|User", "Sales|User|Sales data"}));
        D::Click(list, 1);
      },
      [](void* config) {
        D::Type(config, 5100, "Fresh");
        D::Type(config, 5102, "db");
        // The combo box sits in a pane inside the dialog, so Choose gets the box's parent. The
        // sorted entries are <Configure>, backup, main, which puts main at 2.
        D::Choose(GetParent(inside(config, 5104)), 5104, 2);  // main
        D::Click(config, 1);
      },
  });
  char16_t out[256];
  LoginWindowInfoW info{64, kLoginForceDsn, nullptr, u"", out, 256, nullptr, nullptr, nullptr};
  // The Connect dialog was cancelled, hence 0, yet what was done in the list stands: Whs is gone
  // and Fresh is stored.
  EXPECT_EQ(Entry<LoginWindowWFn>("LoginWindowW")(&info), 0);
  EXPECT_EQ(script.Captions(), (std::vector<std::string>{"Connect", "Configuration", "Corvane ODBC Driver"}));
  EXPECT_EQ(Value(1, "Whs", "Driver"), "<none>");
  EXPECT_EQ(Value(1, "Fresh", "Connection"), "main");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ListsTest, TheConnections) {
  RecordingBoxes boxes;
  D script({
      [](void* config) {
        D::Choose(GetParent(inside(config, 5104)), 5104, 0);  // <Configure>
        D::Click(config, 2);
      },
      [&](void* list) {
        // Sorted by the list itself.
        EXPECT_EQ(rows(list, 5400), (std::vector<std::string>{"backup|b:5001", "main|a:5001"}));
        // Another data source uses main: 106, nothing changed.
        pick(list, 5400, 1);
        D::Click(list, 5403);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "The connection you want to delete is presently used by a data source.");
        pick(list, 5400, 0);
        D::Click(list, 5403);
        // With backup gone, main moves up from row 1 to row 0, where the next pick looks for it.
        EXPECT_EQ(rows(list, 5400), (std::vector<std::string>{"main|a:5001"}));
        EXPECT_TRUE(enabled(list, 2));
        // The last one: 103.
        pick(list, 5400, 0);
        D::Click(list, 5403);
        // main is now both the last connection and still used by Whs; this text shows that being
        // the last one takes precedence.
        EXPECT_EQ(boxes.shown.back().text, "You must have a valid connection.");
        D::Click(list, 5402);  // edit main, renamed prod
        EXPECT_EQ(rows(list, 5400), (std::vector<std::string>{"prod|a:6001"}));
        D::Click(list, 5401);  // a new one, which closes the list chosen
      },
      [](void* edit) {
        EXPECT_EQ(D::Text(edit, 5500), "main");
        EXPECT_EQ(D::Text(edit, 5503), "5001");
        // Port 0 turns OK off although name and host are still filled in; 6001 turns it on again.
        D::Type(edit, 5503, "0");
        EXPECT_FALSE(enabled(edit, 1));
        D::Type(edit, 5503, "6001");
        D::Type(edit, 5500, "prod");
        EXPECT_TRUE(enabled(edit, 1));
        D::Click(edit, 1);
      },
      [](void* fresh) {
        EXPECT_TRUE(enabled(fresh, 1));  // until the first change
        D::Type(fresh, 5500, "PROD");       // names compare exactly
        EXPECT_FALSE(enabled(fresh, 1));  // no host yet
        D::Type(fresh, 5502, "h");
        D::Type(fresh, 5503, "7");
        // prod exists by now, so OK coming on with PROD, h and 7 shows that a name differing in
        // case is no duplicate.
        EXPECT_TRUE(enabled(fresh, 1));
        D::Type(fresh, 5500, "spare");
        D::Click(fresh, 1);
      },
  });
  // The configuration dialog ends with Cancel, hence 0, but the changes to the connections are
  // kept all the same.
  EXPECT_EQ(Entry<ConfigDSNWFn>("ConfigDSNW")(nullptr, 2, u"Corvane ODBC Driver", u"DSN=Sales"), 0);
  EXPECT_EQ(script.Shown(), 4);
  // The rename reached both data sources before the file was written.
  EXPECT_EQ(Value(1, "Sales", "Connection"), "prod");
  EXPECT_EQ(Value(1, "Whs", "Connection"), "prod");
  std::string ini = Read("corvane.ini");
  // The fixture's section had bare line feeds and no Type; the rewritten one has CRLF and
  // Type=IPv4.
  EXPECT_NE(ini.find("[CONNECTION prod]\r\nType=IPv4\r\nHost=a\r\nPort=6001"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[CONNECTION spare]"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("backup"), std::string::npos) << ini;
}

TEST_F(ListsTest, DeletingTheOwnConnectionKeepsOnlyOk) {
  // Sales is the sole user of backup here, so the deletion is not refused, and main remains, so
  // backup is not the last one either.
  Files("[Sales]\nDriver=Corvane ODBC Driver\nConnection=backup\nDATABASE=sales\n", "");
  D script({
      [](void* config) {
        D::Choose(GetParent(inside(config, 5104)), 5104, 0);
        D::Click(config, 2);
      },
      [](void* list) {
        pick(list, 5400, 0);  // backup, the data source's own
        D::Click(list, 5403);
        EXPECT_FALSE(enabled(list, 2));
        D::Click(list, 2);  // Close does nothing now
        // Row 0 is main now. Choosing it and pressing OK gives the data source a connection again
        // and ends the list.
        pick(list, 5400, 0);
        D::Click(list, 1);
      },
  });
  EXPECT_EQ(Entry<ConfigDSNWFn>("ConfigDSNW")(nullptr, 2, u"Corvane ODBC Driver", u"DSN=Sales"), 0);
  EXPECT_EQ(script.Captions(), (std::vector<std::string>{"Corvane ODBC Driver", "Connections"}));
}

TEST_F(ListsTest, TheTraceSettings) {
  D script({
      [](void* config) {
        // The pane is made at the first click on 32, so 5203 can't be reached before it.
        D::Click(config, 32);  // the Advanced pane
        EXPECT_TRUE(IsWindowVisible(inside(config, 5203)));
        D::Click(config, 5203);
        D::Click(config, 2);
      },
      [](void* trace) {
        EXPECT_EQ(D::Text(trace, 5305), "2 - Warning");
        EXPECT_EQ(D::Text(trace, 5308), "0 - No trace");
        // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the new levels count only if the
        // dialog reads the boxes on OK.
        SendMessageA(inside(trace, 5305), CB_SETCURSEL, 0, 0);
        SendMessageA(inside(trace, 5308), CB_SETCURSEL, 3, 0);
        D::SetText(trace, 5301, "/tmp/traces");
        D::Click(trace, 1);
      },
  });
  EXPECT_EQ(Entry<ConfigDSNWFn>("ConfigDSNW")(nullptr, 2, u"Corvane ODBC Driver", u"DSN=Sales"), 0);
  std::string ini = Read("corvane.ini");
  // Level 0 is stored by leaving the key out, so the old ApiTrace=2 has to disappear and not
  // become ApiTrace=0.
  EXPECT_EQ(ini.find("ApiTrace"), std::string::npos) << ini;
  EXPECT_NE(ini.find("OdbcTrace=3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("TraceDestination=/tmp/traces"), std::string::npos) << ini;
}

}  // namespace
