// The columns grid of the column mapping: its row model and value changes
// on the data alone, then the window headless (cells built while painting,
// posted messages, prompts through modal hooks, tooltips, context menu).
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mfc/standard/tests/griddriver.h"
#include "tasks/taskcore/testing/fakedriver.h"
#include "tasks/taskcore/testing/mappingdata.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

using Desc = CColumnsGridCtrl::CCellDesc;
using Value = CColumnsGridCtrl::CCellValue;
using G = CColumnsGridCtrl;

// Counts just the internal-error boxes, so a test that also expects a real prompt, such as an
// explanation box, can still check that nothing went wrong inside.
int Reports(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

// Looks a choice up by its text because the lists are sorted and a position says nothing about the
// ID. A missing name fails the test without stopping it, and the 0 returned then may equal a real
// ID, so the recorded failure is what counts.
UINT ChoiceID(const CExComboBoxItems& items, const char* name) {
  for (INT_PTR i = 0; i < items.GetSize(); ++i)
    if (items[i].GetName() == name) return items[i].GetID();
  ADD_FAILURE() << "no choice " << name;
  return 0;
}

// A value as a combo box cell delivers it: the ID is set, while text and check mark keep their
// defaults.
Value ID(UINT id) {
  Value v;
  v.m_nID = id;
  return v;
}

// The centre of a cell's rectangle, used as the click or hover point, well away from the cell
// borders.
CPoint Mid(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

std::vector<std::string> Names(const CExComboBoxItems& items) {
  std::vector<std::string> v;
  for (INT_PTR i = 0; i < items.GetSize(); ++i) v.push_back(items[i].GetName().str());
  return v;
}

// The grid's parent: the posted mapping messages and the commands routed to it.
class MappingHost : public CWnd {
 public:
  // Both messages are recorded and still passed on to the base class. They are posted, so the
  // counters move when the queue is pumped; a test has to call AfxPumpMessages before it reads
  // them.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COLUMNMAPPING_CHANGED) ++changed;
    // wParam is the index of the relation, counted from 0, not the grid row, which is one higher
    // because of the title row.
    if (message == WM_COLUMNRELATE_SELECTED) selected.push_back(static_cast<int>(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Plays the page that owns the three commands. An update request enables or greys the menu item
  // through CCmdUI, with deleting greyed; any other code is recorded as the command being carried
  // out. TRUE ends the routing here.
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* info) override {
    if (id == ID_ADD_COLUMN || id == ID_DELETE_COLUMN || id == ID_GET_INFO_FROM_SOURCE) {
      if (static_cast<UINT>(code) == CN_UPDATE_COMMAND_UI) static_cast<CCmdUI*>(extra)->Enable(id != ID_DELETE_COLUMN);
      else commands.push_back(id);
      return TRUE;
    }
    return CWnd::OnCmdMsg(id, code, extra, info);
  }
  int changed = 0;
  std::vector<int> selected;
  std::vector<UINT> commands;
};

// Takes the place of the menu service while it is in scope, so a popup menu is answered by the
// test and not by a user. The previous service is put back by the destructor; declare it before
// the menu is opened.
class MenuScript final : public CMenuServiceA {
 public:
  MenuScript() { m_prev = AfxSetMenuService(this); }
  ~MenuScript() { AfxSetMenuService(m_prev); }
  UINT Track(CMenu& menu, CPoint, CWnd*) override {
    // The items are copied out, as the menu need not outlive this call. Each call replaces the
    // earlier snapshot, while tracked keeps adding up.
    shown.clear();
    for (const CMenu::Item& i : menu.Items()) shown.push_back({i.text.str(), i.flags});
    defaultItem = menu.GetDefaultItem();
    ++tracked;
    // The result plays the user's choice: a command ID, or 0 for a menu closed without choosing.
    return pick;
  }
  UINT pick = 0;
  int tracked = 0;
  UINT defaultItem = 0;
  std::vector<std::pair<std::string, UINT>> shown;

 private:
  CMenuServiceA* m_prev;
};

// Runs open and lets drive act on the dialog that it brings up. The result tells whether a dialog
// appeared at all, 1 or -1, and not how it was closed.
INT_PTR WithModal(std::function<void(CDialog&)> drive, std::function<void()> open) {
  INT_PTR seen = -1;
  CDialog::SetModalHook([&](CDialog& d) {
    // Delivers what was posted while the dialog was being created before drive looks at it.
    AfxPumpMessages();
    seen = 1;
    drive(d);
  });
  open();
  // The hook holds references to this function's locals and parameters, so it must be gone before
  // the function returns.
  CDialog::SetModalHook(nullptr);
  return seen;
}

// The fixture serves both kinds of test: those on the data call SetData alone, those on the window
// call Open. The grid works on data_ through a pointer, so data_ is declared before grid_ and
// destroyed after it.
class ColumnsGrid : public ::testing::Test {
 protected:
  void SetUp() override { AfxWinInit(); }
  // Clears the hook once more for a test that left WithModal by an exception, for instance a
  // failed dynamic_cast to the expected dialog.
  void TearDown() override { CDialog::SetModalHook(nullptr); }
  // The grid as a window over the data, painted once.
  void Open(int width = 900, int height = 300) {
    // A failed ASSERT in a helper leaves just the helper; the test itself runs on with the failure
    // recorded.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, width, height), nullptr, 0));
    ASSERT_TRUE(grid_.SetData(&data_));
    ASSERT_TRUE(grid_.CreateCtrl(&host_, 32000));
    grid_.MoveWindow(CRect(0, 0, width, height));
    Paint();
  }
  // Paints into a recording device context, which makes the grid build the cells of the visible
  // rows, then delivers the messages posted up to that point.
  void Paint() {
    CRecordingDC dc;
    grid_.PaintTo(dc);
    AfxPumpMessages();
  }
  // Takes the index of a destination column, whereas Relate takes that of a relation. The two
  // agree in these tests as long as relation i points at column i. Both return the live element,
  // so writing through them bypasses the grid and its notifications.
  CColumnInfo& Dest(int i) { return data_.dest.m_arrColumns.ElementAt(i); }
  CColumnRelate& Relate(int i) { return data_.relates.ElementAt(i); }
  // The child goes before its parent. The handles are checked because tests on the data alone
  // never create the windows.
  void TearDownWindows() {
    if (grid_.GetSafeHwnd() != nullptr) grid_.DestroyWindow();
    if (host_.GetSafeHwnd() != nullptr) host_.DestroyWindow();
  }
  ~ColumnsGrid() override { TearDownWindows(); }

  TempRegistry registry_;
  RecordingBoxes boxes_;
  MappingDataDouble data_;
  MappingHost host_;
  G grid_;
};

// --- pure rules ----------------------------------------------------------------------

TEST(ColumnsGridRules, RangeKindsClampOrWrap) {
  // The range is 1 to 31 and the kind decides what happens at its ends. Kind 0 leaves the value
  // alone, kinds 1 and 3 are seen clamping to the ends, and 4 and 6 stop at 30 because the upper
  // end is excluded. Kinds 2 and 5 wrap around, and an unknown kind gives 0.
  struct Case {
    int kind;
    long long value, expected;
  } cases[] = {
      {0, 40, 40},      {0, -7, -7},        {1, 15, 15},       {1, 0, 1},         {1, 40, 31},
      {1, INT_MAX, 31}, {3, INT_MIN, 1},    {4, 31, 30},       {4, 0, 1},         {6, 40, 30},
      {2, 15, 15},      {2, 0, 31},         {2, 32, 1},        {2, 40, 9},        {2, INT_MAX, 1},
      {2, INT_MIN, 29}, {5, 0, 30},         {5, 32, 2},        {5, INT_MAX, 7},   {5, INT_MIN, 22},
      {7, 15, 0},       {-1, 15, 0},
  };
  // Wrapping in kind 2 has a period of 31: 40 - 31 = 9, and 0 becomes 31. Kind 5 has a period of
  // 30: 32 - 30 = 2, and 0 becomes 30. The INT_MIN and INT_MAX cases show that the arithmetic must
  // not overflow an int.
  for (const Case& c : cases)
    EXPECT_EQ(BringIntoRange(CRange<int>(1, 31, c.kind), c.value), c.expected) << "kind " << c.kind << " value " << c.value;
}

TEST(ColumnsGridRules, NumbersAreReadFromTheFirstTenCharacters) {
  // Leading blanks and a sign are accepted and reading stops at the first other character, so " 12
  // 3" gives 12. The cut comes first: of "0000000000123" just the ten zeros are left, hence 0.
  // Text without digits gives 0 too.
  const std::pair<const char*, long long> cases[] = {
      {"12345678901234", 1234567890}, {"  -5x", -5}, {"+7", 7}, {"abc", 0}, {"", 0},
      {"0000000000123", 0},           {" 12 3", 12}, {"-", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadGridNumber(text), expected) << text;
}

// --- the row model -----------------------------------------------------------------------

TEST_F(ColumnsGrid, RowsDescribeTheRelationAndItsDestinationColumn) {
  ASSERT_TRUE(grid_.SetData(&data_));
  EXPECT_TRUE(grid_.IsEditable());
  // DescribeRow counts relations from 0 and needs no window. GetCell and GetToolTipText count grid
  // rows, where relation 0 is row 1.
  const G::CRowDesc plain = grid_.DescribeRow(0);
  EXPECT_EQ(plain[G::colState].m_eKind, Desc::cdCenteredText);
  EXPECT_EQ(plain[G::colState].m_strText, "OK");
  EXPECT_EQ(plain[G::colSource].m_eKind, Desc::cdComboBox);
  EXPECT_EQ(plain[G::colSource].m_strText, "[A]");
  EXPECT_FALSE(plain[G::colSource].m_bReadOnly);
  // Compares addresses: the description points at the grid's own list and holds no copy, so it
  // must not be used after the grid is gone.
  EXPECT_EQ(plain[G::colSource].m_pItems, &grid_.GetSourceChoices());
  EXPECT_EQ(plain[G::colExpression].m_nBitmap, IDB_EXPRESSION_NONE);
  EXPECT_EQ(plain[G::colDestination].m_strText, "A");
  EXPECT_FALSE(plain[G::colDestination].m_bReadOnly);
  EXPECT_EQ(plain[G::colDomain].m_strText, "");
  EXPECT_EQ(plain[G::colType].m_strText, "CHAR");
  EXPECT_FALSE(plain[G::colType].m_bReadOnly);
  EXPECT_EQ(plain[G::colNullable].m_eKind, Desc::cdCheck);
  // Later tests rely on this start: column 0 is a nullable CHAR with precision 10.
  EXPECT_TRUE(plain[G::colNullable].m_bChecked);
  EXPECT_EQ(plain[G::colPrecision].m_strText, "10");
  EXPECT_FALSE(plain[G::colPrecision].m_bReadOnly);
  EXPECT_EQ(plain[G::colScale].m_strText, "");  // CHAR takes no scale
  EXPECT_TRUE(plain[G::colScale].m_bReadOnly);

  // A domain column: its type, precision and scale cannot be edited.
  const G::CRowDesc domain = grid_.DescribeRow(1);
  EXPECT_EQ(domain[G::colDomain].m_strText, "PUBLIC.MONEY");
  EXPECT_FALSE(domain[G::colDomain].m_bReadOnly);
  EXPECT_EQ(domain[G::colType].m_strText, "INTEGER");
  EXPECT_TRUE(domain[G::colType].m_bReadOnly);
  EXPECT_TRUE(domain[G::colPrecision].m_bReadOnly);

  // No destination: "not defined", the destination's cells left alone.
  Relate(2).m_nDestination = -1;
  Relate(2).m_strExpression = "UCASE(A)";
  const G::CRowDesc none = grid_.DescribeRow(2);
  EXPECT_EQ(none[G::colDestination].m_strText, "not defined");
  EXPECT_EQ(none[G::colExpression].m_nBitmap, IDB_EXPRESSION_SET);
  // The loop covers the domain and everything to its right; the destination cell itself still
  // carries a text.
  for (int c = G::colDomain; c < G::colCount; ++c) EXPECT_EQ(none[c].m_eKind, Desc::cdNone) << c;

  // A type the list does not know.
  Relate(2).m_nDestination = 2;
  // Written straight into the data, past the type list, since ApplyCellValue takes a type by its
  // ID in that list.
  Dest(2).m_nSQLType = 99;
  const G::CRowDesc unknown = grid_.DescribeRow(2);
  EXPECT_EQ(unknown[G::colType].m_strText, "<unsupported>");
  EXPECT_TRUE(unknown[G::colPrecision].m_bReadOnly);

  // An existing table: only the source and the expression can be changed.
  data_.destExists = true;
  ASSERT_TRUE(grid_.SetData(&data_));
  const G::CRowDesc fixed = grid_.DescribeRow(0);
  EXPECT_FALSE(fixed[G::colSource].m_bReadOnly);
  for (int c = G::colDestination; c < G::colCount; ++c) EXPECT_TRUE(fixed[c].m_bReadOnly) << c;
  EXPECT_EQ(Reports(boxes_), 0);
}

TEST_F(ColumnsGrid, StateCellFollowsTheCachedStatus) {
  ASSERT_TRUE(grid_.SetData(&data_));
  const struct {
    CColumnMappingData::EColumnRelateStatus status;
    Desc::EKind kind;
    const char* text;
    UINT bitmap;
  } cases[] = {
      {CColumnMappingData::crsNotComputed, Desc::cdCenteredText, "", 0},
      {CColumnMappingData::crsValid, Desc::cdCenteredText, "OK", 0},
      {CColumnMappingData::crsInvalid, Desc::cdState, "", IDB_COLUMNRELATE_INVALID},
      {CColumnMappingData::crsWarning, Desc::cdState, "", IDB_COLUMNRELATE_WARNING},
      {CColumnMappingData::crsWarningAccepted, Desc::cdState, "", IDB_COLUMNRELATE_WARNING_ACCEPTED},
  };
  for (const auto& c : cases) {
    // This is just what the double will answer. The row shows the cached status, so the update
    // call has to follow before DescribeRow can see the change.
    data_.statuses[0] = c.status;
    data_.UpdateColumnRelateStatus(0);
    const Desc state = grid_.DescribeRow(0)[G::colState];
    EXPECT_EQ(state.m_eKind, c.kind) << c.status;
    EXPECT_EQ(state.m_strText, c.text) << c.status;
    EXPECT_EQ(state.m_nBitmap, c.bitmap) << c.status;
  }
  // Matches none of the statuses above. The cell stays without a kind, and describing the row once
  // reports one internal error.
  data_.statuses[0] = static_cast<CColumnMappingData::EColumnRelateStatus>(5);
  data_.UpdateColumnRelateStatus(0);
  EXPECT_EQ(grid_.DescribeRow(0)[G::colState].m_eKind, Desc::cdNone);
  EXPECT_EQ(Reports(boxes_), 1);
}

TEST_F(ColumnsGrid, ChoiceListsSortWithoutRegardToCase) {
  // Lower-case names are added on purpose: a comparison by character code would put "PUBLIC.MONEY"
  // before "alpha" and "interval" after "VARCHAR".
  data_.domains.Add(CDomain{CDomainLink("", "zeta"), 4, 10, 0});
  data_.domains.Add(CDomain{CDomainLink("", "alpha"), 4, 10, 0});
  data_.types.Add(CTypeInfo("interval", 100, 10, 0, 0));
  ASSERT_TRUE(grid_.SetData(&data_));
  EXPECT_EQ(Names(grid_.GetSourceChoices()), (std::vector<std::string>{"<ignore>", "[A]", "[B]", "[C]"}));
  EXPECT_EQ(grid_.GetSourceChoices()[0].GetID(), CNameID::GetUndefinedID());
  // The ID is the index of the source column and not the position in the list: "[C]" stands at
  // position 3 because "<ignore>" comes first, but its ID is 2.
  EXPECT_EQ(grid_.GetSourceChoices()[3].GetID(), 2u);
  // The system domain is left out; "<none>" stays first.
  EXPECT_EQ(Names(grid_.GetDomainChoices()), (std::vector<std::string>{"<none>", "alpha", "PUBLIC.MONEY", "zeta"}));
  EXPECT_EQ(Names(grid_.GetTypeChoices()),
            (std::vector<std::string>{"CHAR", "DATE", "DECIMAL", "DOUBLE PRECISION", "INTEGER", "interval", "REAL",
                                      "SMALLINT", "TIME", "TIMESTAMP", "UNSIGNED", "VARCHAR"}));
  data_.hasDomains = false;
  ASSERT_TRUE(grid_.SetData(&data_));
  EXPECT_EQ(grid_.GetDomainChoices().GetSize(), 0);
  // Null data is refused with a return of false and one internal error, the only one in this test.
  EXPECT_FALSE(grid_.SetData(nullptr));
  EXPECT_EQ(Reports(boxes_), 1);
}

// --- value changes --------------------------------------------------------------------------

TEST_F(ColumnsGrid, DomainAndTypeChangesCarryTheirDefinitions) {
  ASSERT_TRUE(grid_.SetData(&data_));
  const UINT money = ChoiceID(grid_.GetDomainChoices(), "PUBLIC.MONEY");
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colDomain, ID(money)));
  EXPECT_EQ(Dest(0).m_DomainLink, CDomainLink("PUBLIC", "MONEY"));
  // The domain brings its whole definition along, type 3 with precision 12 and scale 2, and
  // overwrites the CHAR with precision 10 that was there.
  EXPECT_EQ(Dest(0).m_nSQLType, 3);
  EXPECT_EQ(Dest(0).m_nPrecision, 12);
  EXPECT_EQ(Dest(0).m_nScale, 2);
  EXPECT_TRUE(grid_.DescribeRow(0)[G::colType].m_bReadOnly);
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colDomain, ID(CNameID::GetUndefinedID())));
  EXPECT_FALSE(Dest(0).IsDomain());
  EXPECT_EQ(Dest(0).m_nSQLType, 3);  // the type stays

  // DECIMAL on the CHAR(1024) source: the source's precision brought into 1-31.
  const UINT decimal = ChoiceID(grid_.GetTypeChoices(), "DECIMAL");
  ASSERT_TRUE(grid_.ApplyCellValue(2, G::colType, ID(decimal)));
  EXPECT_EQ(Dest(2).m_nSQLType, 3);
  // The source's 1024 lies above DECIMAL's upper limit and is clamped to 31.
  EXPECT_EQ(Dest(2).m_nPrecision, 31);
  EXPECT_EQ(Dest(2).m_nScale, 0);
  // Without a source the type's own widest column.
  Relate(0).m_nSource = -1;
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colType, ID(ChoiceID(grid_.GetTypeChoices(), "VARCHAR"))));
  EXPECT_EQ(Dest(0).m_nSQLType, 12);
  EXPECT_EQ(Dest(0).m_nPrecision, 4056);
  // An undefined type ID counts as handled: the call succeeds, the column keeps VARCHAR and
  // nothing is reported.
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colType, ID(CNameID::GetUndefinedID())));
  EXPECT_EQ(Dest(0).m_nSQLType, 12);
  EXPECT_EQ(Reports(boxes_), 0);
}

TEST_F(ColumnsGrid, TextsChecksAndSourcesGoIntoTheData) {
  ASSERT_TRUE(grid_.SetData(&data_));
  const struct {
    int relate, column;
    const char* text;
    int precision, scale;
  } numbers[] = {
      {0, G::colPrecision, "12345678901234", 4056, 0},  // 1234567890, then CHAR's 1-4056
      {0, G::colPrecision, "abc", 1, 0},
      {0, G::colPrecision, " 20 chars", 20, 0},
  };
  // The cases run one after the other on the same column, so each result replaces the last. "abc"
  // reads as 0 and is raised to the lower limit 1; " 20 chars" reads as 20 and fits.
  for (const auto& n : numbers) {
    Value v;
    v.m_strText = n.text;
    ASSERT_TRUE(grid_.ApplyCellValue(n.relate, n.column, v)) << n.text;
    EXPECT_EQ(Dest(n.relate).m_nPrecision, n.precision) << n.text;
    EXPECT_EQ(Dest(n.relate).m_nScale, n.scale) << n.text;
  }
  // The column has to become DECIMAL first, since CHAR takes no scale. The 40 entered below is
  // then brought down to 31.
  ASSERT_TRUE(grid_.ApplyCellValue(2, G::colType, ID(ChoiceID(grid_.GetTypeChoices(), "DECIMAL"))));
  Value scale;
  scale.m_strText = "40";
  ASSERT_TRUE(grid_.ApplyCellValue(2, G::colScale, scale));
  EXPECT_EQ(Dest(2).m_nScale, 31);

  Value name;
  // Blanks and tabs on both sides are trimmed before the name is stored.
  name.m_strText = "  AMOUNT \t";
  ASSERT_TRUE(grid_.ApplyCellValue(1, G::colDestination, name));
  EXPECT_EQ(Dest(1).m_strName, "AMOUNT");
  // A default value has its check mark cleared, so applying it to the nullable column makes the
  // column not nullable.
  Value unchecked;
  ASSERT_TRUE(grid_.ApplyCellValue(1, G::colNullable, unchecked));
  EXPECT_FALSE(Dest(1).IsNullable());
  ASSERT_TRUE(grid_.ApplyCellValue(1, G::colSource, ID(2)));
  EXPECT_EQ(Relate(1).m_nSource, 2);
  // The undefined ID is stored as -1, the mark of a relation without a source.
  ASSERT_TRUE(grid_.ApplyCellValue(1, G::colSource, ID(CNameID::GetUndefinedID())));
  EXPECT_EQ(Relate(1).m_nSource, -1);
  EXPECT_FALSE(grid_.ApplyCellValue(1, G::colExpression, Value{}));  // nothing to change
  EXPECT_EQ(Reports(boxes_), 0);
}

TEST_F(ColumnsGrid, RefusedChangesReportAndChangeNothing) {
  ASSERT_TRUE(grid_.SetData(&data_));
  Relate(2).m_nDestination = -1;
  Value name;
  name.m_strText = "X";
  EXPECT_FALSE(grid_.ApplyCellValue(2, G::colDestination, name));  // no destination column
  EXPECT_FALSE(grid_.ApplyCellValue(0, G::colState, name));
  // There are nine columns, 0 to 8, so 9 is the first index past the end. Relation 3 below is
  // likewise the first past the three in the data.
  EXPECT_FALSE(grid_.ApplyCellValue(0, 9, name));
  EXPECT_FALSE(grid_.ApplyCellValue(3, G::colSource, ID(1)));
  EXPECT_FALSE(grid_.ApplyCellValue(0, G::colDomain, ID(77)));  // no such domain
  // One report for each of the five refused calls above; the two refusals on the existing table
  // below bring it to 7.
  EXPECT_EQ(Reports(boxes_), 5);
  data_.destExists = true;
  ASSERT_TRUE(grid_.SetData(&data_));
  // A copy, not a reference: Dest returns the live column, and comparing that with itself would
  // prove nothing.
  const CColumnInfo before = Dest(0);
  EXPECT_FALSE(grid_.ApplyCellValue(0, G::colDestination, name));
  EXPECT_FALSE(grid_.ApplyCellValue(0, G::colNullable, Value{}));
  EXPECT_EQ(Dest(0), before);
  EXPECT_EQ(Reports(boxes_), 7);
}

TEST_F(ColumnsGrid, AnAcceptedWarningLastsUntilTheTypeChanges) {
  ASSERT_TRUE(grid_.SetData(&data_));
  Relate(0).m_bWarningAccepted = true;
  Value same;
  same.m_strText = "10";
  // Column 0 already has precision 10, so its type definition comes out equal and the acceptance
  // is kept. Nullable is not part of that definition, so changing it does no harm either.
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colPrecision, same));  // the same type definition
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colNullable, Value{}));
  EXPECT_TRUE(Relate(0).m_bWarningAccepted);
  Value wider;
  wider.m_strText = "11";
  // Going from 10 to 11 changes the definition, and the warning that was accepted no longer
  // describes it.
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colPrecision, wider));
  EXPECT_FALSE(Relate(0).m_bWarningAccepted);
  Relate(0).m_bWarningAccepted = true;
  ASSERT_TRUE(grid_.ApplyCellValue(0, G::colType, ID(ChoiceID(grid_.GetTypeChoices(), "DATE"))));
  EXPECT_FALSE(Relate(0).m_bWarningAccepted);
}

// --- the window ---------------------------------------------------------------------------------

TEST_F(ColumnsGrid, CellsAreBuiltForThePaintedRowsOnly) {
  // Together with the three relations already there this makes 200, and the title row brings the
  // grid to 201 rows, far more than fit into a height of 200.
  for (int i = 0; i < 197; ++i) data_.AddColumnRelate(CColumnRelate(i % 3, i % 3));
  Open(900, 200);
  EXPECT_EQ(grid_.GetRowCount(), 201);
  EXPECT_EQ(grid_.GetColCount(), 9);
  const char* titles[] = {"State", "Source", "Expression", "Destination", "Domain", "Type", "Nullable", "Precision", "Scale"};
  for (int c = 0; c < 9; ++c) EXPECT_STREQ(static_cast<CExTextCell*>(grid_.GetCell(0, c))->GetText(), titles[c]);
  const int fixedWidths[][2] = {{1, 120}, {2, 55}, {3, 120}, {4, 190}, {5, 90}};
  for (const auto& w : fixedWidths) EXPECT_EQ(grid_.GetColWidth(w[0]), w[1]);
  // The number of status queries stands for the number of rows built, as building a row asks for
  // its status once. Its exact value depends on the row height, so the test checks bounds and
  // later just the differences.
  const int visible = data_.statusCalls;
  EXPECT_GT(visible, 3);
  EXPECT_LT(visible, 20);
  EXPECT_NE(grid_.GetCell(1, G::colSource), nullptr);
  // Row 150 has never been painted, so it has no cell yet. Code that calls GetCell must expect
  // null for such rows.
  EXPECT_EQ(grid_.GetCell(150, G::colSource), nullptr);
  EXPECT_EQ(host_.selected, (std::vector<int>{0}));  // the focus on the first relation

  // A nullable click changes its row; a new name refreshes every row.
  CRect cell;
  ASSERT_TRUE(grid_.GetCellRect(1, G::colNullable, &cell));
  Click(grid_, Mid(cell).x, Mid(cell).y);  // the click on the cell activates it
  AfxPumpMessages();
  EXPECT_FALSE(Dest(0).IsNullable());
  EXPECT_EQ(host_.changed, 1);
  Paint();
  // One more query than before: the click had a single row built again.
  EXPECT_EQ(data_.statusCalls, visible + 1);
  // Setting the text changes the cell alone. The call that follows plays the end of an edit and
  // carries the text into the data.
  static_cast<CExTextCell*>(grid_.GetCell(1, G::colDestination))->SetText("RENAMED");
  grid_.OnCellValueChanged(CExCellIndices(1, G::colDestination));
  Paint();
  EXPECT_EQ(Dest(0).m_strName, "RENAMED");
  // The first painting cost one query per visible row, the click one, and the rename another full
  // round: visible + 1 + visible.
  EXPECT_EQ(data_.statusCalls, 2 * visible + 1);
  EXPECT_EQ(host_.changed, 2);
  // The grid does not claim the Tab key, which leaves Tab to the dialog for moving to the next
  // control.
  EXPECT_EQ(grid_.SendMessage(WM_GETDLGCODE) & DLGC_WANTTAB, 0);
  EXPECT_EQ(Reports(boxes_), 0);
}

TEST_F(ColumnsGrid, SelectionIsToldToTheParent) {
  data_.statuses[1] = CColumnMappingData::crsInvalid;
  Open();
  // Open has already reported the selection of relation 0; it is dropped so that the selections
  // made here stand alone.
  host_.selected.clear();
  ASSERT_TRUE(grid_.HilightError());
  EXPECT_EQ(grid_.GetSelectedColumnRelate(), 1);
  ASSERT_TRUE(grid_.SelectLastColumnRelate());
  EXPECT_EQ(grid_.GetSelectedColumnRelate(), 2);
  // Index 3 is past the end. The call fails with one report, leaves the selection at 2 and sends
  // the parent nothing.
  EXPECT_FALSE(grid_.SelectColumnRelate(3));
  AfxPumpMessages();
  EXPECT_EQ(host_.selected, (std::vector<int>{1, 2}));
  EXPECT_EQ(Reports(boxes_), 1);
  // New data keeps a selection inside the relations.
  data_.DelColumnRelate(2);
  ASSERT_TRUE(grid_.SetData(&data_));
  // Relation 2 was selected and is now deleted, so the selection falls back to the last one left.
  EXPECT_EQ(grid_.GetSelectedColumnRelate(), 1);
}

TEST_F(ColumnsGrid, TooltipsFollowTheColumnAndWhatCanBeEdited) {
  Open();
  // The first row is relation 0 with a plain CHAR column, the second is relation 1 with a domain
  // column. They differ in type and precision, where the domain forbids editing and the tip no
  // longer mentions a double-click.
  const char* editable[][9] = {
      {"Click to display a prompt", "Double-click to select the source column name", "Expression",
       "Double-click to change the destination column name", "Double-click to select the destination column domain",
       "Double-click to select the destination column data type",
       "Select or clear to set Nullable property for the destination column",
       "Double-click to set or change the Precision of destination column", "Scale of destination column"},
      {"Click to display a prompt", "Double-click to select the source column name", "Expression",
       "Double-click to change the destination column name", "Double-click to select the destination column domain",
       "Destination column data type", "Select or clear to set Nullable property for the destination column",
       "Precision of destination column", "Scale of destination column"},
  };
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(grid_.GetToolTipText(r + 1, c), editable[r][c]) << r << "," << c;
  // The title row has no tips. A column past the end is an internal error, which shows up both as
  // the returned text and as a box.
  EXPECT_EQ(grid_.GetToolTipText(0, 3), "");
  EXPECT_EQ(grid_.GetToolTipText(1, 9), "INTERNAL ERROR");
  EXPECT_EQ(Reports(boxes_), 1);
  CRect cell;
  ASSERT_TRUE(grid_.GetCellRect(1, G::colExpression, &cell));
  EXPECT_EQ(grid_.GetToolTipFromPoint(Mid(cell)), "Expression");

  data_.destExists = true;
  ASSERT_TRUE(grid_.SetData(&data_));
  const char* fixed[9] = {"Click to display a prompt", "Double-click to select the source column name", "Expression",
                          "Destination column name", "Destination column domain", "Destination column data type",
                          "Nullable property of the destination column", "Precision of destination column",
                          "Scale of destination column"};
  // Source keeps its double-click hint because it can still be changed on an existing table.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(grid_.GetToolTipText(1, c), fixed[c]) << c;
}

TEST_F(ColumnsGrid, TheContextMenuOffersTheTablePagesCommands) {
  MenuScript menus;
  Open();
  // Decided before the menu opens, since Track returns it at once from inside the WM_CONTEXTMENU
  // handling.
  menus.pick = ID_ADD_COLUMN;
  grid_.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid_.GetSafeHwnd()), At(20, 20));
  AfxPumpMessages();
  ASSERT_EQ(menus.tracked, 1);
  // "Delete Column" is grey because the host disables it when asked; the grid gets the state of
  // its items from the parent through OnCmdMsg.
  EXPECT_EQ(menus.shown, (std::vector<std::pair<std::string, UINT>>{{"Get info from source", 0},
                                                                    {"", MF_SEPARATOR},
                                                                    {"Add Column\tIns", 0},
                                                                    {"Delete Column\tDel", MF_GRAYED}}));
  EXPECT_EQ(menus.defaultItem, ID_GET_INFO_FROM_SOURCE);
  EXPECT_EQ(host_.commands, (std::vector<UINT>{ID_ADD_COLUMN}));
  data_.destExists = true;
  ASSERT_TRUE(grid_.SetData(&data_));
  grid_.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid_.GetSafeHwnd()), At(20, 20));
  AfxPumpMessages();
  // The count has not moved, so no menu was opened: these commands are not offered for an existing
  // table.
  EXPECT_EQ(menus.tracked, 1);
}

TEST_F(ColumnsGrid, TheStatePromptExplainsOrAcceptsTheWarning) {
  data_.statuses[0] = CColumnMappingData::crsWarning;
  data_.statuses[1] = CColumnMappingData::crsInvalid;
  data_.explanations[1] = "Column [B] does not fit.";
  Open();
  // Starts as true so that the check below also fails if the dialog never came up to set it.
  bool initiallyTicked = true;
  EXPECT_EQ(WithModal(
                [&](CDialog& d) {
                  // The cast to a reference throws if some other dialog opened, so a wrong prompt
                  // cannot pass unnoticed.
                  auto& dlg = dynamic_cast<CWarningConfirmationDlg&>(d);
                  EXPECT_EQ(dlg.GetWindowText(), "Warning");
                  initiallyTicked = dlg.GetAcceptedCheck().GetCheck() == BST_CHECKED;
                  dlg.GetAcceptedCheck().SetCheck(BST_CHECKED);
                  dlg.SendMessage(WM_COMMAND, IDOK);
                },
                [&] { grid_.OnStateAction(0); }),
            1);
  EXPECT_FALSE(initiallyTicked);
  EXPECT_TRUE(Relate(0).m_bWarningAccepted);
  // The test does not refresh the cached status itself; accepting the warning has to do that, or
  // the row would still show the plain warning.
  EXPECT_EQ(grid_.DescribeRow(0)[G::colState].m_nBitmap, IDB_COLUMNRELATE_WARNING_ACCEPTED);

  // The invalid relation's text in an exclamation box owned by the grid;
  // a valid one prompts nothing.
  grid_.OnStateAction(1);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Column [B] does not fit.");
  // 0xF0 masks out the icon bits of the box type, so the buttons and other flags do not matter
  // here.
  EXPECT_EQ(boxes_.boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes_.boxes[0].owner, &grid_);
  grid_.OnStateAction(2);
  EXPECT_EQ(boxes_.boxes.size(), 1u);

  // Through the grid: a click on the state cell of the current row.
  CRect cell;
  // Grid row 2 is relation 1, the invalid one, so the click brings up the same explanation as a
  // second box.
  ASSERT_TRUE(grid_.GetCellRect(2, G::colState, &cell));
  Click(grid_, Mid(cell).x, Mid(cell).y);
  EXPECT_EQ(boxes_.boxes.size(), 2u);
}

TEST_F(ColumnsGrid, TheExpressionReplacesTheSourceOnlyWhenItPasses) {
  // Takes the expression check in place of a real driver: it keeps the text it was given and
  // answers with the result and error position set on it. It has to exist before the editor is
  // confirmed.
  FakeDriver fake;
  Open();
  CString opened;
  WithModal(
      [&](CDialog& d) {
        auto& dlg = dynamic_cast<CExpressionEditDlg&>(d);
        // The relation has no expression yet, so the editor starts with its source column, "[A]".
        opened = dlg.GetEdit().GetWindowText();
        EXPECT_EQ(dlg.GetWindowText(), "Expression");
        EXPECT_EQ(dlg.GetKeywordButtonCount(), 5);
        dlg.GetEdit().SetWindowText("UCASE([A])");
        dlg.SendMessage(WM_COMMAND, IDOK);
      },
      [&] { grid_.OnExpressionAction(0); });
  AfxPumpMessages();
  EXPECT_EQ(opened, "[A]");
  EXPECT_EQ(fake.checkedExpression, "UCASE([A])");
  EXPECT_EQ(Relate(0).m_strExpression, "UCASE([A])");
  // An accepted expression takes the place of the source, so the index is reset to -1 and the
  // source cell falls back to "<ignore>".
  EXPECT_EQ(Relate(0).m_nSource, -1);
  EXPECT_EQ(host_.changed, 1);
  EXPECT_EQ(grid_.DescribeRow(0)[G::colSource].m_strText, "<ignore>");
  EXPECT_EQ(grid_.DescribeRow(0)[G::colExpression].m_nBitmap, IDB_EXPRESSION_SET);

  // Refused by the checker: the editor stays, the relation keeps its source.
  fake.checkExprResult = 0;
  // The position and length set here come back in the message box, which proves that the checker's
  // answer reaches the user.
  fake.checkPosition = 2;
  fake.checkLength = 3;
  bool stayed = false;
  WithModal(
      [&](CDialog& d) {
        auto& dlg = dynamic_cast<CExpressionEditDlg&>(d);
        dlg.GetEdit().SetWindowText("B +");
        dlg.SendMessage(WM_COMMAND, IDOK);
        AfxPumpMessages();
        // Read before the cancel below, which ends the dialog in either case. A refused OK must
        // leave the editor open with the text still there to correct.
        stayed = !dlg.IsModalEnded();
        dlg.SendMessage(WM_COMMAND, IDCANCEL);
      },
      [&] { grid_.OnExpressionAction(1); });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "The expression 'B +' has an error.\nSyntax error (at position 2, length 3)");
  // Cancelling after the refusal leaves relation 1 as it was: source 1, no expression, and no
  // further change counted by the host.
  EXPECT_EQ(Relate(1).m_nSource, 1);
  EXPECT_TRUE(Relate(1).m_strExpression.IsEmpty());
  EXPECT_EQ(host_.changed, 1);
}

}  // namespace
