// The control in the container, without a display: the starting
// configuration, the text and option members.
#include "controls/resultgrid/sqlresultview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives each test its own container window and control, attached but not yet activated, so a test
// chooses whether to call Activate. The reference that New returns belongs to the fixture and is
// released last in TearDown, after the container has let go of the control and its window is
// destroyed.
class ResultgridTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AfxWinInit();
    // The static makes the registration run once per process and keeps its result, even if the
    // suite is set up again in a repeated run.
    static bool registered = ResultgridRegisterClass(nullptr);
    ASSERT_TRUE(registered);
  }
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 300), nullptr, 0));
    ASSERT_EQ(SqlResultViewObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
  }
  void TearDown() override {
    host.Deactivate();
    host.DestroyWindow();
    static_cast<IOleObject*>(control)->Release();
  }
  ISqlResultView* View() { return static_cast<ISqlResultView*>(control); }
  CAxContainerWnd host;
  SqlResultViewObject* control = nullptr;
};

// Without activation the puts are accepted but not remembered: MaxRows is put as 5 and reads back
// as 0. The out values that start at something other than zero prove that the getters write them.
TEST_F(ResultgridTest, BeforeActivationGetsAnswerZeroAndPutsChangeNothing) {
  SRVX_VIEWTYPE type = SRVX_VIEW_GRID;
  EXPECT_EQ(View()->get_ViewType(&type), S_OK);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(View()->put_ViewType(SRVX_VIEW_RESULTS), S_OK);
  EXPECT_EQ(View()->put_MaxRows(5), S_OK);
  LONG rows = -1;
  EXPECT_EQ(View()->get_MaxRows(&rows), S_OK);
  EXPECT_EQ(rows, 0);
  BSTR sql = nullptr;
  // S_FALSE is a success code, so a caller that only tests for failure has to check the string for
  // null as well.
  EXPECT_EQ(View()->get_Sql(&sql), S_FALSE);
  EXPECT_EQ(sql, nullptr);
  EXPECT_EQ(View()->Execute(), S_OK);
}

TEST_F(ResultgridTest, OnceActiveTheViewHasTheStartingConfiguration) {
  ASSERT_EQ(host.Activate(), S_OK);
  ASSERT_NE(control->View(), nullptr);
  EXPECT_EQ(GetParent(control->View()), control->Window()->GetSafeHwnd());
  intptr_t window = 0;
  ASSERT_EQ(View()->get_Window(&window), S_OK);
  EXPECT_EQ(reinterpret_cast<HWND>(window), control->View());
  char name[64] = {};
  GetClassNameA(control->View(), name, sizeof name);
  EXPECT_STREQ(name, "SqlResultViewClass");
  CRect r;
  GetWindowRect(control->View(), &r);
  // Only width and height are compared, since GetWindowRect answers in screen coordinates. 500 by
  // 300 is the container's size from SetUp.
  EXPECT_EQ(r.Width(), 500);
  EXPECT_EQ(r.Height(), 300);

  SRVX_VIEWTYPE type = SRVX_VIEW_RESULTS;
  ASSERT_EQ(View()->get_ViewType(&type), S_OK);
  EXPECT_EQ(type, SRVX_VIEW_GRID);
  // Starts as true (-1), so the 0 expected below has to come from the getter.
  VARIANT_BOOL history = -1;
  ASSERT_EQ(View()->get_History(&history), S_OK);
  EXPECT_EQ(history, 0);
  // ContinueError is 16 bits wide: the bytes after it stay as they were.
  unsigned char buffer[4];
  // VARIANT_TRUE is -1, so a getter that wrote 32 bits would turn bytes 2 and 3 into 0xFF. The
  // 0xAB filling makes such a write visible.
  std::memset(buffer, 0xAB, sizeof buffer);
  ASSERT_EQ(View()->get_ContinueError(reinterpret_cast<VARIANT_BOOL*>(buffer)), S_OK);
  EXPECT_EQ(*reinterpret_cast<VARIANT_BOOL*>(buffer), VARIANT_TRUE);
  EXPECT_EQ(buffer[2], 0xAB);
  EXPECT_EQ(buffer[3], 0xAB);
  struct Long {
    HRESULT (ISqlResultView::*get)(LONG*);
    LONG expected;
  };
  for (const Long& l : {Long{&ISqlResultView::get_BufferSize, 1000}, Long{&ISqlResultView::get_TruncateCol, 0},
                        Long{&ISqlResultView::get_MaxRows, 0}}) {
    // -7 is none of the expected values, so a getter that returns S_OK without writing fails the
    // comparison.
    LONG v = -7;
    ASSERT_EQ((View()->*l.get)(&v), S_OK);
    EXPECT_EQ(v, l.expected);
  }
  intptr_t connection = -1;
  ASSERT_EQ(View()->get_Connection(&connection), S_OK);
  EXPECT_EQ(connection, 0);
  // 7 is neither VARIANT_TRUE nor VARIANT_FALSE. The test asks only that some value is written,
  // not which one.
  VARIANT_BOOL edges = 7;
  EXPECT_EQ(View()->get_ClientEdges(&edges), S_OK);
  EXPECT_NE(edges, 7);
  // Null out pointers.
  EXPECT_EQ(View()->get_MaxRows(nullptr), E_POINTER);
  EXPECT_EQ(View()->get_ClientEdges(nullptr), E_POINTER);
  EXPECT_EQ(View()->get_Window(nullptr), E_POINTER);
  // The stock Window property names the view too.
  VARIANT stock;
  VariantInit(&stock);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(View()->Invoke(DISPID_AX_WINDOW, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &stock, nullptr, nullptr), S_OK);
  // The handle arrives as a 64-bit integer in llVal, so it is narrowed to pointer size before the
  // cast.
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<intptr_t>(stock.llVal)), control->View());
}

TEST_F(ResultgridTest, TheBatchTextAndTheNullText) {
  ASSERT_EQ(host.Activate(), S_OK);
  // Any non-null address serves here: it shows that the getter sets the pointer to null itself. It
  // is never read through or freed.
  BSTR sql = reinterpret_cast<BSTR>(&sql);
  EXPECT_EQ(View()->get_Sql(&sql), S_FALSE);
  EXPECT_EQ(sql, nullptr);
  EXPECT_EQ(View()->put_Sql(nullptr), E_POINTER);
  BSTR text = SysAllocString(u"select 1");
  EXPECT_EQ(View()->put_Sql(text), S_OK);
  SysFreeString(text);
  ASSERT_EQ(View()->get_Sql(&sql), S_OK);
  EXPECT_EQ(std::u16string(sql, SysStringLen(sql)), u"select 1");
  SysFreeString(sql);

  EXPECT_EQ(View()->put_NullValue(nullptr), E_POINTER);
  struct Case {
    std::u16string put, got;
  };
  // The cases run in order on the same view. Percent signs have to come back as plain text, 200
  // characters are cut to 128, and the empty text has to replace those 128.
  for (const Case& c : {Case{u"%s%d", u"%s%d"}, Case{std::u16string(200, u'n'), std::u16string(128, u'n')},
                        Case{u"", u""}}) {
    BSTR v = SysAllocStringLen(c.put.data(), static_cast<UINT>(c.put.size()));
    EXPECT_EQ(View()->put_NullValue(v), S_OK);
    SysFreeString(v);
    BSTR back = nullptr;
    ASSERT_EQ(View()->get_NullValue(&back), S_OK);
    // An empty text may come back as a null BSTR. The length is then 0, but the string constructor
    // still needs a valid pointer, so u"" stands in.
    EXPECT_EQ(std::u16string(back != nullptr ? back : u"", SysStringLen(back)), c.got);
    SysFreeString(back);
  }
}

TEST_F(ResultgridTest, OptionsByBitAndSignExtendedFlags) {
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_EQ(control->SetViewOption(RVS_MAXROWS, 25), S_OK);
  LONG v = 0;
  EXPECT_EQ(control->GetViewOption(RVS_MAXROWS, &v), S_OK);
  EXPECT_EQ(v, 25);
  // Another bit sets no field and leaves the out value alone.
  EXPECT_EQ(control->SetViewOption(0x40000000, 9), S_OK);
  v = 77;
  EXPECT_EQ(control->GetViewOption(0x40000000, &v), S_OK);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(control->GetViewOption(RVS_BUFFERSIZE, nullptr), E_POINTER);
  EXPECT_EQ(View()->put_History(VARIANT_TRUE), S_OK);
  // Asks the view window directly, which shows that the put reached it and was not just kept in
  // the control.
  EXPECT_EQ(SendMessageA(control->View(), SRVM_GETHISTORY, 0, 0) != 0, true);
  VARIANT_BOOL history = 0;
  EXPECT_EQ(View()->get_History(&history), S_OK);
  // Compared with zero only, so any non-zero form of true passes.
  EXPECT_NE(history, 0);
  // A resize reaches the view at 0,0.
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(View()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
  CRect to(0, 0, 320, 200);
  // The position and the clipping rectangle are the same, so nothing is clipped and the view
  // should take the full 320 by 200.
  ASSERT_EQ(inPlace->SetObjectRects(&to, &to), S_OK);
  CRect r;
  GetWindowRect(control->View(), &r);
  EXPECT_EQ(r.Width(), 320);
  EXPECT_EQ(r.Height(), 200);
}

}  // namespace
