// The thread's error object across a module loaded with RTLD_LOCAL, the
// data-links stand-in and its scripted double, and corvregsvr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/oledb/oledbsvc.h"
#include "platform/oledb/tests/poster.h"

namespace {

using comtest::BesideProgram;
using comtest::ClassKeyExists;
using comtest::ClassText;

// What one run of the tool left behind. The status is its exit code, or -1 if it could not be
// started or did not exit normally.
struct RegsvrRun {
  int status;
  std::string out;
};

RegsvrRun Regsvr(const std::string& args) {
  // The line goes through the shell unquoted, so args may hold several words or a $(...)
  // expression, which one test relies on. Error output is merged into the same stream, so messages
  // of both kinds can be compared.
  std::string cmd = BesideProgram("../com/corvregsvr") + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  RegsvrRun r{-1, ""};
  if (p == nullptr) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The pipe is read to its end first, since closing it earlier could cut the tool off while it
  // still writes.
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The tool prints absolute paths, so the expected messages need the resolved path. If it can't be
// resolved, the path is returned as given and the later comparison shows it.
std::string Real(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

const char* kErrorKey = "CLSID\\{C8B522CF-5CF3-11CE-ADE5-00AA0044773D}";
const char* kLinksKey = "CLSID\\{2206CDB2-19C1-11D1-89E0-00C04FD7A829}";

// Each test starts with the service module registered by the real tool in a process of its own.
// registry_ is a member and so exists before SetUp runs the tool.
class OleDbServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = Real(BesideProgram(kOleDbServiceModule));
    RegsvrRun r = Regsvr(service_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "DllRegisterServer in " + service_ + " succeeded.\n");
  }
  comtest::PrivateRegistry registry_;
  std::string service_;
};

TEST_F(OleDbServiceTest, RegsvrWritesAndRemovesTheServiceRows) {
  for (const char* key : {kErrorKey, kLinksKey}) {
    EXPECT_EQ(ClassText(std::string(key) + "\\InprocServer32"), service_);
    EXPECT_EQ(ClassText(std::string(key) + "\\InprocServer32", "ThreadingModel"), "Both");
  }
  EXPECT_EQ(ClassText(kErrorKey), "OLE DB Error Object");
  RegsvrRun r = Regsvr("-u " + service_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "DllUnregisterServer in " + service_ + " succeeded.\n");
  // Removing the module takes away its own keys but must leave the parent key "CLSID", which other
  // classes share.
  EXPECT_FALSE(ClassKeyExists(kErrorKey));
  EXPECT_FALSE(ClassKeyExists(kLinksKey));
  EXPECT_TRUE(ClassKeyExists("CLSID"));

  // This module exists but has no DllRegisterServer, so the tool must report E_FAIL and exit with
  // 1.
  std::string noEntry = Real(BesideProgram("liboledbnoentry.so"));
  r = Regsvr(noEntry);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "DllRegisterServer in " + noEntry + " failed: 0x80004005 E_FAIL.\n");
  r = Regsvr("/nonexistent/libx.so");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 matches only at the start, so the reason after the colon is left open.
  EXPECT_EQ(r.out.rfind("DllRegisterServer in /nonexistent/libx.so failed: ", 0), 0u) << r.out;
  r = Regsvr("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: corvregsvr [-u] <module.so>\n", 0), 0u);
  // A relative path is made absolute first.
  std::string dir = service_.substr(0, service_.rfind('/'));
  // The shell turns the path into one relative to the current directory. The rows are already gone
  // by now, so this also checks that removing them a second time succeeds.
  r = Regsvr("-u $(realpath --relative-to=. " + service_ + ")");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" in /"), std::string::npos) << r.out;
}

// Takes ownership of the BSTR and frees it, so the argument must not be used afterwards.
std::string Text(BSTR b) {
  std::string s = AfxUtf8FromBstr(b).str();
  SysFreeString(b);
  return s;
}

TEST_F(OleDbServiceTest, RecordsPostedInAModuleReachTheConsumerOfItsThread) {
  std::string poster = Real(BesideProgram("liboledbtestposter.so"));
  ASSERT_EQ(Regsvr(poster).status, 0);
  ComPtr<ITestPoster> p;
  ASSERT_EQ(CoCreateInstance(CLSID_TestPoster, nullptr, CLSCTX_INPROC_SERVER, IID_ITestPoster, p.outVoid()), S_OK);
  // Post hands back the code it was given. The second call adds a record to the same error object
  // instead of replacing the first, hence the count of 2 below.
  EXPECT_EQ(p->Post(E_FAIL, IID_IDBInitialize, "first failure"), E_FAIL);
  EXPECT_EQ(p->Post(DB_E_NOTABLE, IID_IOpenRowset, "second failure"), DB_E_NOTABLE);

  std::thread([] {
    // The pointer starts as a value that is not null, to prove that GetErrorInfo clears it when
    // there is nothing to return.
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);  // another thread has none
    EXPECT_EQ(other, nullptr);
  }).join();

  ComPtr<IErrorInfo> info;
  // Taking the error object also removes it from the thread, which the last check of this test
  // relies on.
  ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);  // the first record's, through the object itself
  EXPECT_EQ(Text(text), "first failure");
  ComPtr<IErrorRecords> records;
  ASSERT_EQ(info->QueryInterface(IID_IErrorRecords, records.outVoid()), S_OK);
  ULONG count = 0;
  ASSERT_EQ(records->GetRecordCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  struct Expected {
    HRESULT hr;
    const IID* iid;
    const char* description;
  };
  const Expected expected[] = {{E_FAIL, &IID_IDBInitialize, "first failure"},
                               {DB_E_NOTABLE, &IID_IOpenRowset, "second failure"}};
  for (ULONG i = 0; i < 2; ++i) {
    ERRORINFO basic{};
    ASSERT_EQ(records->GetBasicErrorInfo(i, &basic), S_OK);
    EXPECT_EQ(basic.hrError, expected[i].hr);
    EXPECT_TRUE(IsEqualCLSID(basic.clsid, CLSID_TestPoster));
    EXPECT_TRUE(IsEqualIID(basic.iid, *expected[i].iid));
    ComPtr<IErrorInfo> custom;
    ASSERT_EQ(records->GetCustomErrorObject(i, IID_IErrorInfo, reinterpret_cast<IUnknown**>(custom.out())), S_OK);
    ASSERT_EQ(custom->GetDescription(&text), S_OK);
    EXPECT_EQ(Text(text), expected[i].description);
    ASSERT_EQ(custom->GetSource(&text), S_OK);
    EXPECT_EQ(Text(text), "Test Poster");
    ComPtr<IErrorInfo> viaLookup;
    // The lookup by record must return the very object that GetCustomErrorObject gave, so the
    // pointers are compared and not just the texts.
    EXPECT_EQ(records->GetErrorInfo(i, 0, viaLookup.out()), S_OK);
    EXPECT_EQ(viaLookup.get(), custom.get());
  }
  ERRORINFO none{};
  // Records are numbered from 0, so with two of them index 2 is the first one out of range.
  EXPECT_EQ(records->GetBasicErrorInfo(2, &none), DB_E_BADRECORDNUM);
  // The junk values show that a record without parameters has its output reset, not left as it
  // was.
  DISPPARAMS params{reinterpret_cast<VARIANT*>(1), nullptr, 9, 9};
  EXPECT_EQ(records->GetErrorParameters(0, &params), S_OK);
  EXPECT_EQ(params.cArgs, 0u);

  IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // taken by the first call
  EXPECT_EQ(again, nullptr);
}

// A property holder that keeps what is set on it.
class Holder : public ComObjectRoot, public IDBProperties {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Holder, IDBProperties>(IID_IDBProperties), {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetProperties(ULONG, const DBPROPIDSET[], ULONG*, DBPROPSET**) override { return E_NOTIMPL; }
  HRESULT GetPropertyInfo(ULONG, const DBPROPIDSET[], ULONG*, DBPROPINFOSET**, OLECHAR**) override {
    return E_NOTIMPL;
  }
  HRESULT SetProperties(ULONG n, DBPROPSET sets[]) override {
    for (ULONG s = 0; s < n; ++s)
      for (ULONG i = 0; i < sets[s].cProperties; ++i) {
        const DBPROP& p = sets[s].rgProperties[i];
        // Only text properties of the initialization set are noted, as "id=value". Others are
        // accepted with S_OK but leave no trace, so a test can't see them here.
        if (IsEqualGUID(sets[s].guidPropertySet, DBPROPSET_DBINIT) && p.vValue.vt == VT_BSTR)
          set.push_back(std::to_string(p.dwPropertyID) + "=" + AfxUtf8FromBstr(p.vValue.bstrVal).str());
      }
    return S_OK;
  }
  std::vector<std::string> set;
};

TEST_F(OleDbServiceTest, DataLinksStandInAndItsScriptedDouble) {
  ComPtr<IDBPromptInitialize> prompt;
  ASSERT_EQ(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_INPROC_SERVER, IID_IDBPromptInitialize,
                             prompt.outVoid()),
            S_OK);
  ComObject<Holder>* holder = nullptr;
  ASSERT_EQ(ComObject<Holder>::New(nullptr, nullptr, &holder), S_OK);
  // This is a plain pointer to the holder without a reference of its own. The Release at the end
  // of the test lets the object go, so holder must not be used after it.
  IUnknown* target = static_cast<IDBProperties*>(holder);
  EXPECT_EQ(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                     IID_IDBProperties, &target),
            E_NOTIMPL);
  EXPECT_TRUE(holder->set.empty());
  prompt = ComPtr<IDBPromptInitialize>();

  // The double registers under the same CLSID, so the unchanged CoCreateInstance call below now
  // creates it.
  ASSERT_EQ(Regsvr(Real(BesideProgram("libcorvpromptdouble.so"))).status, 0);
  std::string script = registry_.dir() + "/prompt.txt";
  setenv(kPromptScriptVariable, script.c_str(), 1);
  // The temporary stream closes at the end of the statement, so the script is complete before the
  // dialog reads it. The double passes this id on as a text, which is the kind Holder keeps.
  std::ofstream(script) << "62=server.example:5001\n";
  ASSERT_EQ(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_INPROC_SERVER, IID_IDBPromptInitialize,
                             prompt.outVoid()),
            S_OK);
  EXPECT_EQ(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                     IID_IDBProperties, &target),
            S_OK);
  EXPECT_EQ(holder->set, (std::vector<std::string>{"62=server.example:5001"}));
  // Opening the file again empties it first. The double reads its script on every call, so the
  // same prompt object now answers with a cancel.
  std::ofstream(script) << "cancel\n";
  EXPECT_EQ(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                     IID_IDBProperties, &target),
            DB_E_CANCELED);
  unsetenv(kPromptScriptVariable);
  target->Release();
}

}  // namespace
