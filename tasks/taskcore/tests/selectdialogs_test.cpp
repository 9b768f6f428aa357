// The database and destination table choosers and the KVF destination,
// driven headless; the table dialog over a corvaned of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/tablegate/views/chooser.h"
#include "tasks/tablegate/views/resultview.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

// Runs a dialog modally; `drive` acts for the user on each modal dialog.
INT_PTR RunModal(CDialog& dlg, std::function<void(CDialog&)> drive) {
  // The hook is called for each modal dialog, including one opened on top of `dlg`, so `drive` may
  // have to tell them apart. Pumping first lets messages queued during the dialog's creation
  // arrive before the test acts.
  CDialog::SetModalHook([&](CDialog& shown) {
    AfxPumpMessages();
    drive(shown);
  });
  const INT_PTR r = dlg.DoModal();
  // The hook is global and refers to this function's `drive`, so it must be gone before the
  // function returns.
  CDialog::SetModalHook(nullptr);
  return r;
}

// Sends what a control would send its parent, with the notification code in the high word, then
// pumps so that queued consequences are done before the caller checks anything.
void Command(CWnd& dlg, UINT id, UINT code = BN_CLICKED) {
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(dlg.GetDlgItem(static_cast<int>(id))));
  AfxPumpMessages();
}

// Imitates the list's own notification, which goes to the dialog as its parent. A header click
// belongs to no row, hence item -1.
void HeaderClick(CWnd& dlg, CListCtrl& list, int column) {
  NMLISTVIEW nm{};
  nm.hdr.hwndFrom = list.GetSafeHwnd();
  nm.hdr.idFrom = static_cast<UINT_PTR>(list.GetDlgCtrlID());
  nm.hdr.code = LVN_COLUMNCLICK;
  nm.iItem = -1;
  nm.iSubItem = column;
  dlg.SendMessage(WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Joins the column from top to bottom with a comma after each text, so one comparison covers both
// the order and the number of rows; an empty list gives "".
std::string Column(CListCtrl& list, int column) {
  std::string out;
  for (int r = 0; r < list.GetItemCount(); ++r) out += list.GetItemText(r, column).str() + ",";
  return out;
}

class Choosers : public ::testing::Test {
 protected:
  void SetUp() override { AfxWinInit(); }
  RecordingBoxes boxes_;
};

TEST_F(Choosers, DatabaseListSortsAndKeepsTheChoice) {
  CCorvaneDBs dbs;
  dbs.Add(CCorvaneDB("dsn2", "Beta", "b"));
  dbs.Add(CCorvaneDB("dsn1", "alpha", "a"));
  dbs.Add(CCorvaneDB("dsn3", "Alpha", "c"));
  CSelectCorvaneDBDlg dlg;
  // Database c and connection Alpha together pick dsn3. The entry "alpha" differs in its database
  // as well as in case and must not be taken.
  dlg.SetData("DSN=x;DATABASE=c;CONNECTION=Alpha", &dbs);
  EXPECT_EQ(dlg.GetPresetText(), "c - Alpha");
  const INT_PTR r = RunModal(dlg, [&](CDialog&) {
    CSortedListCtrl& list = dlg.GetList();
    EXPECT_EQ(Column(list, 0), "dsn1,dsn2,dsn3,");
    // The list opens sorted by its first column, which puts dsn3, added last, in row 2.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    HeaderClick(dlg, list, 2);  // CONNECTION: alpha and Alpha keep their order
    EXPECT_EQ(Column(list, 2), "alpha,Alpha,Beta,");
    // The selection must travel with its entry: the new order is dsn1, dsn3, dsn2, so the selected
    // row is looked up again instead of being expected at 2.
    const int sel = list.GetNextItem(-1, LVNI_SELECTED);
    ASSERT_GE(sel, 0);
    EXPECT_EQ(list.GetItemText(sel, 0), "dsn3");
    // A second click on the same column turns the order round. Merely reversing the rows would
    // give "Beta,Alpha,alpha,", so it is the comparison that has to be inverted.
    HeaderClick(dlg, list, 2);
    EXPECT_EQ(Column(list, 2), "Beta,alpha,Alpha,");  // equal names keep their order
    Command(dlg, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  // dsn3 was the third entry added to dbs and comes back as 2, counted from zero.
  EXPECT_EQ(dlg.GetData().Get(), 2u);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Choosers, AnEmptyOrUnmatchedListAsksForAChoice) {
  CCorvaneDBs none;
  CSelectCorvaneDBDlg empty;
  empty.SetData("DATABASE=x;CONNECTION=y", &none);
  RunModal(empty, [&](CDialog&) {
    EXPECT_EQ(empty.GetList().GetItemCount(), 0);
    EXPECT_EQ(empty.GetList().GetNoItemsStr(), GetStandardText(22));
    Command(empty, IDOK);
    // OK without a selection puts up the message and leaves the dialog open, so Cancel has to end
    // the modal loop.
    EXPECT_FALSE(empty.IsModalEnded());
    Command(empty, IDCANCEL);
  });
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Please select the Destination Database name.");

  CCorvaneDBs dbs;
  dbs.Add(CCorvaneDB("dsn1", "alpha", "a"));
  CSelectCorvaneDBDlg unmatched;
  // The connection name exists but the database does not. Both must match, so no row is
  // preselected and the user has to choose.
  unmatched.SetData("DATABASE=zz;CONNECTION=alpha", &dbs);
  RunModal(unmatched, [&](CDialog&) {
    EXPECT_EQ(unmatched.GetList().GetNextItem(-1, LVNI_SELECTED), -1);
    Command(unmatched, IDCANCEL);
  });
}

TEST_F(Choosers, KVFDestinationBrowsesFromTheDefaultFolder) {
  ScriptedFileDialogs files;
  // Stands in for the user's answer to the file dialog; the request itself is recorded in `asked`
  // and compared at the end.
  files.answers = {"/data/out/orders.kvf"};
  CSelectKVFDestinationDlg dlg;
  dlg.m_strFileName = "orders";
  dlg.m_strDefaultFolder = "/data/out";
  dlg.m_bShowSchemaAndTable = false;
  const INT_PTR r = RunModal(dlg, [&](CDialog&) {
    // These two controls belong to the schema and table part that m_bShowSchemaAndTable switched
    // off.
    EXPECT_FALSE(dlg.GetDlgItem(27187)->IsWindowVisible());
    EXPECT_FALSE(dlg.GetDlgItem(27186)->IsWindowVisible());
    Command(dlg, 27514);
    EXPECT_EQ(dlg.GetDlgItem(27513)->GetWindowText(), "/data/out/orders.kvf");
    Command(dlg, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(dlg.m_strFileName, "/data/out/orders.kvf");
  ASSERT_EQ(files.asked.size(), 1u);
  EXPECT_EQ(files.asked[0].kind, AfxFileDialogRequest::save);
  EXPECT_EQ(files.asked[0].filter, "KVF files (*.kvf) |*.kvf|All Files (*.*) |*.*||");
  // The name "orders" has no folder of its own, and the browse dialog starts in
  // m_strDefaultFolder.
  EXPECT_EQ(files.asked[0].initialDir, "/data/out");
  EXPECT_EQ(files.asked[0].defaultExt, "kvf");
}

// A server with schema S (T1, V1) and a client that read its catalogue.
class DestTable : public ::testing::Test {
 protected:
  // Server and client are made once for all the tests of this class. What a test changes in the
  // tables or in the client's catalogue is therefore seen by later ones, so a test has to set up
  // the rows it counts on and undo changes to the catalogue.
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::OdbcServer>();
    std::string why;
    ASSERT_TRUE(server_->start(VORNODBC_PATH, &why)) << why;
    client_ = std::make_unique<CDBClient>(&g_DBManager);
    CDBConnectInfo login;
    // By driver: the driver manager reads its ini files once per environment,
    // which an earlier test of the program may have made.
    login.m_strDriver = VORNODBC_PATH;
    login.m_strConnection = "CORVANE";
    login.m_strDatabase = "corvane";
    login.m_strUser = "DBA";
    CString error;
    // The comma operator makes GetLastError fill `error` before its text is streamed; the message
    // is evaluated only if the assertion fails.
    ASSERT_TRUE(client_->Open(login, false, nullptr)) << (client_->GetLastError(error), error.str());
    for (const char* sql : {"CREATE SCHEMA S", "CREATE TABLE S.T1 (A INTEGER)", "CREATE VIEW S.V1 AS SELECT A FROM S.T1"})
      ASSERT_TRUE(client_->ExecuteSQL(sql, nullptr, true)) << sql;
    // Must follow the CREATE statements: the tests look up T1 and V1 in the catalogue read here.
    ASSERT_TRUE(client_->ReadCatalogue(nullptr));
  }
  static void TearDownTestSuite() {
    // The client goes first so that it can close its connection while the server is still running.
    client_.reset();
    server_.reset();
  }
  void SetUp() override { AfxWinInit(); }
  // Opens the dialog on schema and table and presses OK once per name.
  INT_PTR Choose(CSelectDestTableNameDlg& dlg, const char* schema, const char* table, bool warn,
                 std::function<void(CSelectDestTableNameDlg&)> before = nullptr) {
    dlg.SetRegistry("Software\\Corvane\\Test");
    // SetData takes the table before the schema, the reverse of this function's own parameters;
    // both are plain strings, so the compiler would not notice a swap.
    EXPECT_TRUE(dlg.SetData(table, schema, client_.get(), warn));
    return RunModal(dlg, [&](CDialog& shown) {
      // The system schema confirmation opens on top of `dlg` and comes through the same hook. It
      // is counted and accepted with its "don't show" box ticked, and the nested call returns
      // before the steps meant for the chooser.
      if (auto* confirm = dynamic_cast<CConfirmSelectSystemSchemaDlg*>(&shown)) {
        ++confirms_;
        confirm->GetDontShowCheck().SetCheck(BST_CHECKED);
        Command(*confirm, IDOK);
        return;
      }
      if (before) before(dlg);
      Command(dlg, IDOK);
      // A refused OK leaves the dialog open. Cancel then ends it, which is why the refused cases
      // expect IDCANCEL as their result.
      if (!dlg.IsModalEnded()) Command(dlg, IDCANCEL);
    });
  }
  static std::unique_ptr<e2e::OdbcServer> server_;
  static std::unique_ptr<CDBClient> client_;
  TempRegistry registry_;
  RecordingBoxes boxes_;
  int confirms_ = 0;
};
std::unique_ptr<e2e::OdbcServer> DestTable::server_;
std::unique_ptr<CDBClient> DestTable::client_;

TEST_F(DestTable, ChecksInTheirOrder) {
  struct Case {
    const char* schema;
    const char* table;
    INT_PTR result;
    const char* box;
  };
  // The first case breaks two rules at once, no schema and a bad table name, and expects the
  // schema message alone, which fixes the order of the checks. NEW_ONE does not exist in S and is
  // still accepted, since a destination may be a new table.
  const Case cases[] = {
      {"", "1abc", IDCANCEL, "Schema name must be defined."},
      {"S", "", IDCANCEL, "Table name must be defined."},
      {"S", "1abc", IDCANCEL, "The destination table name \"1abc\" is invalid (the name must begin with a letter or an underscore)."},
      {"S", "V1", IDCANCEL, "You can't copy data to a VIEW.\nPlease choose a valid destination TABLE."},
      {"S", "T1", IDOK, nullptr},
      {"S", "NEW_ONE", IDOK, nullptr},
  };
  for (const Case& c : cases) {
    boxes_.boxes.clear();
    CSelectDestTableNameDlg dlg;
    EXPECT_EQ(Choose(dlg, c.schema, c.table, true), c.result) << c.table;
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes_.boxes.empty()) << c.table;
      CString table, schema;
      bool warn = false;
      dlg.GetData(table, schema, warn);
      EXPECT_EQ(table, c.table);
      EXPECT_EQ(schema, "S");
      EXPECT_TRUE(warn);
    } else {
      ASSERT_EQ(boxes_.boxes.size(), 1u) << c.table;
      EXPECT_EQ(boxes_.boxes[0].text, c.box);
    }
  }
  // S is not a system schema, so even with the warning enabled no confirmation may have appeared.
  EXPECT_EQ(confirms_, 0);
}

TEST_F(DestTable, TheSystemSchemaWarningCanBeTurnedOff) {
  CSelectDestTableNameDlg first;
  EXPECT_EQ(Choose(first, "SYSTEM", "MINE", true), IDOK);
  EXPECT_EQ(confirms_, 1);
  CString table, schema;
  bool warn = true;
  // Ticking the box in the confirmation comes back as warn == false. The caller has to keep that
  // flag and pass it to the next dialog.
  first.GetData(table, schema, warn);
  EXPECT_FALSE(warn);
  EXPECT_EQ(schema, "SYSTEM");
  CSelectDestTableNameDlg second;
  EXPECT_EQ(Choose(second, "SYSTEM", "MINE", warn), IDOK);
  // Still 1 from the first dialog: the second one was given warn == false and accepted SYSTEM
  // without asking.
  EXPECT_EQ(confirms_, 1);
}

TEST_F(DestTable, ListFollowsSchemaAndFilters) {
  CSelectDestTableNameDlg dlg;
  // The schema is given as "s" and has to be matched to S, whose name the combo then shows.
  Choose(dlg, "s", "", true, [&](CSelectDestTableNameDlg& d) {
    // System schemas come last in the schema list.
    CComboBox& schemas = d.GetSchemaCombo();
    EXPECT_EQ(schemas.GetLBText(schemas.GetCount() - 1), "SYSTEM");
    EXPECT_EQ(schemas.GetWindowText(), "S");
    // At the start tables are listed and views are not, so V1 is missing until its filter is
    // switched on.
    EXPECT_EQ(Column(d.GetList(), 1), "T1,");
    CButton& views = d.GetFilterButton(CSelectDestTableNameDlg::fViews);
    views.Click();
    AfxPumpMessages();
    EXPECT_EQ(Column(d.GetList(), 1), "T1,V1,");
    CButton& tables = d.GetFilterButton(CSelectDestTableNameDlg::fTables);
    tables.Click();
    AfxPumpMessages();
    EXPECT_EQ(Column(d.GetList(), 1), "V1,");
    views.Click();  // the last visible filter stays on
    AfxPumpMessages();
    // Button and filter are compared separately, because the click itself could clear the check
    // mark while the filter stays on.
    EXPECT_EQ(views.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(d.IsFilterOn(CSelectDestTableNameDlg::fViews));
    EXPECT_EQ(Column(d.GetList(), 1), "V1,");
    // A double-click on the name column takes the name.
    NMITEMACTIVATE nm{};
    nm.hdr.idFrom = 27197;
    nm.hdr.hwndFrom = d.GetList().GetSafeHwnd();
    nm.hdr.code = NM_DBLCLK;
    // With tables filtered out V1 is the only row, hence row 0; column 1 holds the names.
    nm.iItem = 0;
    nm.iSubItem = 1;
    d.SendMessage(WM_NOTIFY, 27197, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(d.GetTableEdit().GetWindowText(), "V1");
    // Replaces the name just taken, so the OK that follows returns T9 and shows that the edit
    // field decides, not the selected row.
    d.GetTableEdit().SetWindowText("T9");
  });
  CString table, schema;
  bool warn;
  dlg.GetData(table, schema, warn);
  EXPECT_EQ(table, "T9");
  // The window's place was kept.
  CRegItem reg(HKEY_CURRENT_USER, "Software\\Corvane\\Test\\SelectDestTableNameDlg");
  ASSERT_TRUE(reg.CreateKey(""));
  // A RECT of four 32-bit values takes 16 bytes.
  EXPECT_EQ(reg.GetSize("rectWindow"), 16u);
}

TEST_F(DestTable, StatementChecks) {
  ASSERT_TRUE(client_->ExecuteSQL("DELETE FROM S.T1", nullptr, true));
  CGetSQLStatementDlg dlg;
  ASSERT_TRUE(dlg.SetParam(client_.get(), nullptr));
  struct Case {
    const char* sql;
    bool ok;
    const char* box;  // "" for the driver's own text
  };
  // A leading comment and lower case are accepted. "SELECTED" gets past the dialog's own test for
  // a SELECT and is refused by the driver, so its message is checked by the driver's prefix
  // instead of a full text.
  const Case cases[] = {{"", false, "Please enter an SQL statement."},
                        {"UPDATE S.T1 SET A = 1", false, "Please enter an SQL <SELECT> statement."},
                        {"/* c */ select A from S.T1", true, nullptr},
                        {"-- note\n  SELECT A FROM S.T1", true, nullptr},
                        {"SELECTED A FROM S.T1", false, ""}};
  for (const Case& c : cases) {
    boxes_.boxes.clear();
    dlg.SetSQL(c.sql);
    // With these flags a valid statement passes without a message; the call after the loop swaps
    // them and expects a box that confirms the success.
    EXPECT_EQ(dlg.CheckSQLStatement(true, false), c.ok) << c.sql;
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes_.boxes.empty()) << c.sql;
      EXPECT_EQ(dlg.GetCheckMessage(), "no error");
    } else {
      ASSERT_EQ(boxes_.boxes.size(), 1u) << c.sql;
      if (*c.box) EXPECT_EQ(boxes_.boxes[0].text, c.box);
      else EXPECT_NE(boxes_.boxes[0].text.find("[Corvane ODBC Driver]"), std::string::npos);
    }
  }
  boxes_.boxes.clear();
  dlg.SetSQL("SELECT A FROM S.T1");
  EXPECT_TRUE(dlg.CheckSQLStatement(false, true));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "SQL statement is valid.");
}

TEST_F(DestTable, AFailedParseKeepsOkShutUntilAnEdit) {
  CGetSQLStatementDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\Test");
  dlg.SetParam(client_.get(), nullptr);
  dlg.SetSQL("SELECT FROM WHERE");
  const INT_PTR r = RunModal(dlg, [&](CDialog&) {
    Command(dlg, 27121);  // P&arse
    EXPECT_FALSE(dlg.IsValid());
    // Counted after the parse, which may have put up its own message, so that the OK below is
    // judged only by what it adds.
    const size_t shown = boxes_.boxes.size();
    Command(dlg, IDOK);
    EXPECT_FALSE(dlg.IsModalEnded());
    EXPECT_EQ(boxes_.boxes.size(), shown);  // no second check
    dlg.GetEditor().SetText("SELECT A\r\nFROM S.T1");
    // Changing the text cancels the failed verdict and asks for a new check, which the next OK
    // makes before it closes the dialog.
    EXPECT_TRUE(dlg.IsNeedVerify());
    Command(dlg, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  // The editor's "\r\n" is returned as "\n".
  EXPECT_EQ(dlg.GetSQL(), "SELECT A\nFROM S.T1");
}

TEST_F(DestTable, StatementFilesKeepTheirLimitAndLineEnds) {
  const std::string dir = registry_.dir();
  CGetSQLStatementDlg dlg;
  dlg.SetParam(client_.get(), nullptr);
  // "SELECT 1\r\n" is 10 bytes, so the padding brings the file to exactly 102400, which is 100 *
  // 1024 and still allowed; the next file is one byte longer. Binary mode keeps the bytes as
  // written, and each temporary stream closes its file at the end of its statement, before it is
  // loaded.
  std::ofstream(dir + "/exact.sql", std::ios::binary) << "SELECT 1\r\n" << std::string(102400 - 10, ' ');
  std::ofstream(dir + "/big.sql", std::ios::binary) << std::string(102401, ' ');
  EXPECT_TRUE(dlg.LoadFile((dir + "/exact.sql").c_str()));
  // The full length shows that loading leaves "\r\n" as two characters.
  EXPECT_EQ(dlg.GetSQL().GetLength(), 102400);
  EXPECT_EQ(dlg.GetSQL().Left(10), "SELECT 1\r\n");
  EXPECT_FALSE(dlg.LoadFile((dir + "/big.sql").c_str()));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "\"" + dir + "/big.sql\" exceeds the maximum file size allowed (100 KB).\n"
                                  "Please verify the correct path and file name were given.");
  EXPECT_EQ(dlg.GetSQL().GetLength(), 102400);  // unchanged
  EXPECT_FALSE(dlg.LoadFile((dir + "/none.sql").c_str()));
  EXPECT_EQ(boxes_.boxes.size(), 2u);
  // Mixes both line ends: on saving, the bare "\n" must become "\r\n" while the existing "\r\n"
  // must not turn into "\r\r\n".
  dlg.SetSQL("SELECT A\nFROM S.T1\r\nWHERE A = 1");
  ASSERT_TRUE(dlg.SaveFile((dir + "/saved.sql").c_str()));
  std::ifstream in(dir + "/saved.sql", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "SELECT A\r\nFROM S.T1\r\nWHERE A = 1");
}

TEST_F(DestTable, PreviewShowsTheRows) {
  // The table is shared with the other tests, so it is emptied to make the count of three exact.
  ASSERT_TRUE(client_->ExecuteSQL("DELETE FROM S.T1", nullptr, true));
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(client_->ExecuteSQL(StringFormat("INSERT INTO S.T1 VALUES (%d)", i), nullptr, true));
  // Starts at -1 so that a preview that never opened differs from one that opened without rows.
  int rows = -1;
  CString header, status;
  // ViewSQL makes its dialog itself, so the hook is set here directly. It copies the values out
  // while the window exists and then ends the dialog; otherwise ViewSQL would not return.
  CDialog::SetModalHook([&](CDialog& shown) {
    if (auto* view = dynamic_cast<CResultViewDlg*>(&shown)) {
      rows = view->GetList().GetItemCount();
      header = view->GetList().GetItemText(0, 0);
      status = view->GetStatus();
      view->EndDialog(IDCANCEL);
    }
  });
  EXPECT_TRUE(client_->ViewSQL("SELECT A FROM S.T1 ORDER BY A", nullptr));
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(header, "1");
  EXPECT_EQ(status, "3 rows");
  // The hook is already removed: this statement must fail with a message box and without opening a
  // preview.
  EXPECT_FALSE(client_->ViewSQL("SELECT NOTHING FROM S.NOWHERE", nullptr));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(DestTable, SourceTablesAreCheckedOnlyWhenValid) {
  CTables* tables = client_->GetTables();
  CTableKey t1, v1;
  ASSERT_TRUE(tables->SearchTableByFullName("S", "T1", t1));
  ASSERT_TRUE(tables->SearchTableByFullName("S", "V1", v1));
  // Changes the catalogue that all the tests of this class share; the last line of the test makes
  // T1 valid again.
  tables->Find(t1)->SetValidState(CValidState(false, "No rights to read S.T1."));
  CSelectSourceTablesDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\Test");
  ASSERT_TRUE(dlg.SetParam(client_.get()));
  CTableKeysArr preset;
  preset.Add(v1.Get());
  CTableKeysArr bad;
  // No table has this key. The whole selection is refused with a box, and the dialog still accepts
  // a good one afterwards.
  bad.Add(99999);
  EXPECT_FALSE(dlg.SetSelectedTables(bad));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  ASSERT_TRUE(dlg.SetSelectedTables(preset));
  const int count = tables->GetCount();
  RunModal(dlg, [&](CDialog&) {
    CSortedListCtrl& list = dlg.GetList();
    ASSERT_EQ(list.GetItemCount(), count);
    EXPECT_EQ(dlg.GetSelectedText(), "1");
    // Without a focused row the text is just the number of tables. Once row 1 has the focus it
    // becomes "2/" and that number, counting rows from one.
    EXPECT_EQ(dlg.GetPositionText(), StringFormat("%d", count));
    list.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    Command(dlg, 27125);  // Select All
    // Select All passes over the invalid T1, hence one less than the number of rows.
    EXPECT_EQ(dlg.GetSelectedText(), StringFormat("%d", count - 1));
    EXPECT_EQ(dlg.GetPositionText(), StringFormat("2/%d", count));
    // The invalid table's icon tells why.
    LVFINDINFO find{LVFI_PARAM, nullptr, static_cast<LPARAM>(t1.Get())};
    const int row = list.FindItem(&find);
    ASSERT_GE(row, 0);
    EXPECT_FALSE(list.GetCheck(row));
    // Leaves T1's row as the only selected one before the click on its icon in column 0 is
    // imitated.
    for (int r = 0; r < list.GetItemCount(); ++r) list.SetItemState(r, r == row ? LVIS_SELECTED : 0, LVIS_SELECTED);
    NMITEMACTIVATE nm{};
    nm.hdr.idFrom = 27193;
    nm.hdr.hwndFrom = list.GetSafeHwnd();
    nm.hdr.code = NM_CLICK;
    nm.iItem = row;
    nm.iSubItem = 0;
    boxes_.boxes.clear();
    dlg.SendMessage(WM_NOTIFY, 27193, reinterpret_cast<LPARAM>(&nm));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "No rights to read S.T1.");
    Command(dlg, IDOK);
  });
  CTableKeysArr chosen;
  dlg.GetSelectedTables(chosen);
  ASSERT_EQ(chosen.GetSize(), count - 1);
  for (INT_PTR i = 1; i < chosen.GetSize(); ++i) EXPECT_LT(chosen[i - 1], chosen[i]);  // map order
  for (INT_PTR i = 0; i < chosen.GetSize(); ++i) EXPECT_NE(chosen[i], t1.Get());
  // What was set comes back as it was.
  CSelectSourceTablesDlg again;
  again.SetParam(client_.get());
  CTableKeysArr two;
  two.Add(v1.Get());
  // 0 is an ordinary table key here, not a mark for "none". The keys go in as V1, 0 and come back
  // in ascending order, as 0, V1, without the dialog having been opened.
  two.Add(0);
  again.SetSelectedTables(two);
  CTableKeysArr back;
  again.GetSelectedTables(back);
  ASSERT_EQ(back.GetSize(), 2);
  EXPECT_EQ(back[0], 0u);
  EXPECT_EQ(back[1], v1.Get());
  tables->Find(t1)->SetValidState(CValidState(true));
}

TEST_F(DestTable, TheChooserGivesTheDataSourceAndTheTypedLogin) {
  CDBConnectInfo info;
  info.m_strUser = "DBA";
  CDBClient client(&g_DBManager);
  // With false as the second argument the client may not ask the user, so a connection that names
  // no data source fails.
  EXPECT_FALSE(client.SetConnection(info, false));  // nothing named yet
  CDialog::SetModalHook([&](CDialog& shown) {
    auto* chooser = dynamic_cast<CDataSourceDlg*>(&shown);
    ASSERT_NE(chooser, nullptr);
    ASSERT_GE(chooser->GetList().GetItemCount(), 1);
    EXPECT_EQ(chooser->GetUserEdit().GetWindowText(), "DBA");
    chooser->GetList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Overwrites the preset DBA; the chooser must hand back what was typed, not what it was opened
    // with.
    chooser->GetUserEdit().SetWindowText("MARY");
    chooser->GetPasswordEdit().SetWindowText("pw");
    EXPECT_NE(chooser->GetPasswordEdit().GetStyle() & ES_PASSWORD, 0u);
    Command(*chooser, IDOK);
  });
  EXPECT_TRUE(client.SetConnection(info, true));
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(info.GetServer(), "corvane");
  EXPECT_EQ(info.GetConnectionName(), "CORVANE");
  EXPECT_EQ(info.GetDBName(), "corvane");
  EXPECT_EQ(info.GetUserName(), "MARY");
  EXPECT_EQ(info.GetPassword(), "pw");
  // Succeeds with no hook set, since the chooser has filled `info` with all that the silent call
  // needs.
  EXPECT_TRUE(client.SetConnection(info, false));
}

}  // namespace
