// Error collections and ODBC diagnostics (SQLite's ODBC driver as the
// fixture connection).
#include "explorer/kernel/ruxerrors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "explorer/kernel/ruxkernel_ui.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxodbcfixture.h"

namespace {

// A null BSTR reads as an empty string, SysStringLen giving 0 for it. Taking the length from the
// BSTR also keeps embedded zero characters.
std::u16string text(BSTR b) { return std::u16string(b != nullptr ? b : u"", SysStringLen(b)); }

struct Item {
  std::u16string text, state, stmt;
  LONG error;
};
// Copies the collection into plain values for comparison. The getters hand out strings that the
// caller owns, so they are freed after the copy. A null string and an empty one look alike in the
// result; the first test checks for null directly.
std::vector<Item> items(IRuxErrors* errors) {
  std::vector<Item> out;
  LONG n = 0;
  errors->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IRuxError> e;
    errors->get_Item(i, e.out());
    BSTR t = nullptr, s = nullptr, st = nullptr;
    Item it{};
    e->get_Text(&t);
    e->get_State(&s);
    e->get_Stmt(&st);
    e->get_Error(&it.error);
    it.text = text(t);
    it.state = text(s);
    it.stmt = text(st);
    SysFreeString(t);
    SysFreeString(s);
    SysFreeString(st);
    out.push_back(it);
  }
  return out;
}

ComPtr<IRuxErrors> newErrors() {
  ComPtr<IRuxErrors> e;
  EXPECT_EQ(RuxCreateErrors(&RuxModule(), nullptr, IID_IRuxErrors, e.outVoid()), S_OK);
  return e;
}

TEST(RuxErrorsTest, ItemsAndTheCollection) {
  ComPtr<IRuxErrors> errors = newErrors();
  // Without a collection to add to, the call reports S_FALSE, which still passes SUCCEEDED.
  EXPECT_EQ(AddRuxError(nullptr, 1, u"42000", u"x", nullptr), S_FALSE);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddRuxError(errors.get(), i, u"42000", u"bad", nullptr), S_OK);
  LONG n = 0;
  EXPECT_EQ(errors->get_Count(&n), S_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(errors->Remove(5), DISP_E_BADINDEX);
  ComPtr<IRuxError> e;
  // Indexes run from 0, so with three items 3 is the first bad one.
  EXPECT_EQ(errors->get_Item(3, e.out()), DISP_E_BADINDEX);
  EXPECT_EQ(errors->Remove(0), S_OK);
  // Removing closes the gap: the item with error 1 has moved from index 1 to 0.
  EXPECT_EQ(items(errors.get())[0].error, 1);
  ComPtr<IUnknown> en;
  EXPECT_EQ(errors->get__NewEnum(en.out()), S_OK);
  EXPECT_EQ(errors->Clear(), S_OK);
  errors->get_Count(&n);
  EXPECT_EQ(n, 0);

  // An item's strings are copies both ways; null until set.
  ComPtr<IRuxError> item;
  ASSERT_EQ(RuxCreateError(&RuxModule(), nullptr, IID_IRuxError, item.outVoid()), S_OK);
  // Starts as a non-null dummy, so the null below proves that the getter wrote to it.
  BSTR b = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(item->get_Stmt(&b), S_OK);
  EXPECT_EQ(b, nullptr);
  BSTR put = SysAllocString(u"SELECT 1");
  item->put_Stmt(put);
  // Freed before the text is read back, which works because the item made its own copy.
  SysFreeString(put);
  item->get_Stmt(&b);
  EXPECT_EQ(text(b), u"SELECT 1");
  SysFreeString(b);
  EXPECT_EQ(item->get_Text(nullptr), E_POINTER);
  // Aggregation is offered for the creatable classes.
  EXPECT_EQ(RuxCreateError(&RuxModule(), item.get(), IID_IRuxError, reinterpret_cast<void**>(&b)),
            CLASS_E_NOAGGREGATION);
}

// An allocator that fails in the ODBC manner: a null handle and a negative return code.
int16_t refuse(int16_t, void*, void** out) {
  *out = nullptr;
  return -1;  // SQL_ERROR
}

TEST(RuxErrorsTest, AnEnvironmentThatCannotBeMade) {
  ComPtr<IRuxErrors> errors = newErrors();
  void* env = nullptr;
  // The allocator is a parameter, so the failure can be forced without a driver manager. The
  // failure is both returned and recorded as one item with a state of its own.
  EXPECT_EQ(RuxAllocEnvironment(&env, errors.get(), refuse), E_OUTOFMEMORY);
  std::vector<Item> got = items(errors.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, u"ODBC001");
  // The item's error is a signed LONG in which this HRESULT is negative, hence the cast before
  // comparing with the unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(got[0].error), 0x8007000Eu);
  EXPECT_EQ(got[0].text, u"");
}

TEST(RuxErrorsTest, AFailedStatementGivesItemsWithTheStatement) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/ruxodbcXXXXXX";
  std::string dir = mkdtemp(tmpl);
  {
    // Lives in an inner block so that the fixture is gone before the directory with its database
    // file is removed.
    ruxtest::OdbcFixture db;
    ASSERT_TRUE(db.Connect(u"DRIVER=SQLite3;Database=" + AfxUtf16FromUtf8(dir) + u"/x.db"));
    std::u16string sql = u"CREATE TABLE (broken";
    void* stmt = db.FailStatement(sql);
    ComPtr<IRuxErrors> errors = newErrors();
    // ODBC keeps diagnostics on the handle until its next call, so they are collected right after
    // the failure.
    EXPECT_EQ(AddStatementDiagnostics(errors.get(), stmt, sql.c_str()), S_OK);
    std::vector<Item> got = items(errors.get());
    // The driver decides how many records it leaves, so at least one is required. A SQLSTATE has
    // five characters.
    ASSERT_GE(got.size(), 1u);
    for (const Item& i : got) {
      EXPECT_EQ(i.stmt, sql);
      EXPECT_EQ(i.state.size(), 5u);
      EXPECT_FALSE(i.text.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(RuxErrorsTest, AFailedConnectGivesItemsWithoutAStatement) {
  ruxtest::OdbcFixture db;
  EXPECT_FALSE(db.Connect(u"DSN=RuxkernelNoSuchSource"));
  ComPtr<IRuxErrors> errors = newErrors();
  // The failed connect left its diagnostics on the connection handle, which is why that handle is
  // still read after the failure.
  AddOdbcDiagnostics(errors.get(), RUX_HANDLE_DBC, db.Connection());
  std::vector<Item> got = items(errors.get());
  ASSERT_GE(got.size(), 1u);
  bool noDriver = false;
  for (const Item& i : got) {
    // IM002 is the driver manager's state for a source name it can't find. It may come at any
    // place among the records, so the loop gathers it over all of them.
    noDriver = noDriver || i.state == u"IM002";
    EXPECT_EQ(i.stmt, u"");
  }
  EXPECT_TRUE(noDriver);
}

// Both hooks below write to this one list, which preserves the order between boxes and dialogs. It
// is global because the hooks are plain functions without a context argument.
std::vector<std::string> g_shown;
int box(HWND, const char* t, const char* caption, UINT style) {
  g_shown.push_back(std::string("box:") + t + (caption != nullptr ? "|caption" : "") +
                    (style == MB_ICONERROR ? "|error" : "|?"));
  return IDOK;
}
int frame(HWND, const void* item) {
  BSTR s = nullptr;
  // The hook receives the item as const void*, but COM getters are not const, so constness is cast
  // away to read the statement.
  static_cast<IRuxError*>(const_cast<void*>(item))->get_Stmt(&s);
  g_shown.push_back("dialog:" + AfxUtf8FromUtf16(text(s)));
  SysFreeString(s);
  return IDOK;
}

TEST(RuxErrorsTest, MessageBoxShowsEachItemInOrder) {
  const RuxKernelUi ui = {box, frame};
  RuxSetUi(&ui);
  ComPtr<IRuxErrors> errors = newErrors();
  EXPECT_EQ(errors->MessageBox(0), S_OK);  // nothing to show
  EXPECT_TRUE(g_shown.empty());
  AddRuxError(errors.get(), 1, u"42000", u"first", u"DROP TABLE t");
  AddRuxError(errors.get(), 2, u"08001", u"second", nullptr);
  AddRuxError(errors.get(), 3, u"42000", u"third", u"DROP TABLE u");
  EXPECT_EQ(errors->MessageBox(0), S_OK);
  // The statement decides the form: items with one go to the dialog, the item without one goes to
  // the error box, which gets no caption.
  EXPECT_EQ(g_shown, (std::vector<std::string>{"dialog:DROP TABLE t", "box:second|error", "dialog:DROP TABLE u"}));
  // The table is a local of this test, so the kernel must let go of it before it goes out of
  // scope.
  RuxSetUi(nullptr);
}

}  // namespace
