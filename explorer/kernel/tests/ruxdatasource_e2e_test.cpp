// Data sources reached through unixODBC and the product driver on a real
// server: the installer's driver entry, connects with and without the
// driver's dialog, and the installer's refusals.
#include <gtest/gtest.h>

#include <string>

#include "explorer/kernel/ruxdatasource.h"
#include "explorer/kernel/ruxerrors.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxsetuplist.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

const std::u16string kDel(1, char16_t{0x7F});

std::string text(IXString* s) {
  char* a = nullptr;
  if (s == nullptr || FAILED(s->GetAsciiString(&a)) || a == nullptr) return "?";
  return a;
}

LONG countOf(IRuxErrors* errors) {
  LONG n = -1;
  errors->get_Count(&n);
  return n;
}

TEST(RuxDataSourceServer, DriverConnectsAndTheInstallersRefusals) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  e2e::LayOdbcSettings(folder, VORNODBC_PATH);
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);

  ruxtest::SetupList list;
  list.records = {u"USER" + kDel + u"corvane" + kDel + u"" + kDel + u"x" + kDel + u"Corvane3" + kDel,
                  u"USER" + kDel + u"nowhere" + kDel + u"" + kDel + u"x" + kDel + u"Corvane3" + kDel};
  ComPtr<IRuxDataSources> sources;
  ASSERT_EQ(RuxGetDataSourcesCore(sources.out()), S_OK);
  VARIANT name;
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(u"CORVANE");
  ComPtr<IRuxDataSource> corvane, nowhere;
  ASSERT_EQ(sources->get_Item(&name, RuxDataSourceTypeAny, corvane.out()), S_OK);
  name.vt = VT_I4;
  name.lVal = 1;
  ASSERT_EQ(sources->get_Item(&name, RuxDataSourceTypeAny, nowhere.out()), S_OK);

  ComPtr<IXString> driver;
  ASSERT_EQ(corvane->get_Driver(driver.out()), S_OK);
  EXPECT_EQ(text(driver.get()), "Corvane ODBC Driver");
  EXPECT_EQ(nowhere->get_Driver(driver.out()), E_FAIL);

  ComPtr<IRuxErrors> errors;
  ASSERT_EQ(RuxCreateErrors(&RuxModule(), nullptr, IID_IRuxErrors, errors.outVoid()), S_OK);
  IRuxConnection* connection = reinterpret_cast<IRuxConnection*>(1);
  // An unknown data source: the driver manager's diagnostics, no connection.
  EXPECT_EQ(nowhere->Connect(nullptr, nullptr, errors.get(), &connection), E_FAIL);
  EXPECT_EQ(connection, nullptr);
  EXPECT_GE(countOf(errors.get()), 1);
  ComPtr<IRuxError> first;
  ASSERT_EQ(errors->get_Item(0, first.out()), S_OK);
  BSTR state = nullptr;
  first->get_State(&state);
  EXPECT_EQ(std::u16string(state != nullptr ? state : u""), u"IM002");
  SysFreeString(state);
  errors->Clear();

  // The server accepts DBA with an empty password, the defaults of Connect;
  // the driver's session is then handed to the connection object, which is
  // not there yet: the session is closed again and nothing is listed.
  EXPECT_EQ(corvane->Connect(nullptr, nullptr, errors.get(), &connection), E_NOTIMPL);
  EXPECT_EQ(countOf(errors.get()), 0);
  // With the product's keywords the driver always shows its login dialog,
  // which needs the setup library: without it the login ends as cancelled
  // (no diagnostics), and the connect fails.
  BSTR dba = SysAllocString(u"DBA");
  EXPECT_EQ(corvane->ConnectWithWindow(0, dba, nullptr, errors.get(), &connection), E_FAIL);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(countOf(errors.get()), 0);
  SysFreeString(dba);
  ComPtr<IRuxConnections> open;
  ASSERT_EQ(corvane->get_Connections(open.out()), S_OK);
  LONG n = -1;
  ASSERT_EQ(open->get_Count(&n), S_OK);
  EXPECT_EQ(n, 0);

  // The driver's setup library is not installed: the installer refuses.
  EXPECT_EQ(corvane->ConfigWindow(0), S_FALSE);
  name.lVal = 0;
  EXPECT_EQ(sources->Remove(&name, RuxDataSourceTypeAny), E_FAIL);
  name.lVal = 1;
  EXPECT_EQ(sources->Remove(&name, RuxDataSourceTypeAny), E_FAIL);  // no driver entry
  ASSERT_EQ(sources->get_Count(&n), S_OK);
  EXPECT_EQ(n, 2);
}

}  // namespace
