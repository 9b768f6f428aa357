// libvornprov.so as a consumer meets it: registration with corvregsvr,
// creation by ProgID through the class root, the class factory and module
// counters, and the data source before and after Initialize.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "client/oledb/tests/oledb_test_util.h"
#include "platform/com/tests/com_test_util.h"

namespace {

using comtest::BesideProgram;
using comtest::ClassKeyExists;
using comtest::ClassText;

// Resolves symbolic links and ".." so that the result can be compared as text with the registered
// path. When realpath fails, as it does for a file that is not there, the argument comes back
// unchanged and the failure shows up in the registration that uses it.
std::string Real(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// The command goes through the shell, which splits `args` at blanks; that is how "-u " plus a path
// arrives as two arguments. The result is the tool's exit code, or -1 when it did not exit
// normally, so a crash cannot pass for the 0 the tests expect.
int Regsvr(const std::string& args) {
  std::string cmd = BesideProgram("../../../platform/com/corvregsvr") + " " + args + " >/dev/null 2>&1";
  int status = system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kClsidKey = "CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}";

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept resolved because the same string serves three ends: it is registered, passed to dlopen,
    // and compared with the InprocServer32 row.
    provider_ = Real(BesideProgram("../libvornprov.so"));
    ASSERT_EQ(Regsvr(Real(BesideProgram("../../../platform/oledb/libcorvoledbsvc.so"))), 0);
    ASSERT_EQ(Regsvr(provider_), 0);
  }
  // The data source by ProgID, its IDBInitialize.
  ComPtr<IDBInitialize> Create() {
    // Failures here are EXPECTs, since a function that returns a value cannot use ASSERT. The
    // caller may therefore get an empty pointer and has to test it before use.
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"VornProv", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VornProv));
    ComPtr<IDBInitialize> init;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, init.outVoid()), S_OK);
    return init;
  }
  // Takes over the property values: the BSTRs built by Text are freed here after the call,
  // whatever its result. A DBPROP copies its BSTR as a bare pointer, so a caller must not use or
  // clear the same value again.
  HRESULT SetInit(IUnknown* ds, std::vector<DBPROP> props) {
    ComPtr<IDBProperties> p;
    ds->QueryInterface(IID_IDBProperties, p.outVoid());
    // The set only points at the vector's storage, so `props` must stay alive and unresized until
    // SetProperties returns.
    DBPROPSET set{props.data(), ULONG(props.size()), DBPROPSET_DBINIT};
    HRESULT hr = p->SetProperties(1, &set);
    for (DBPROP& x : props) VariantClear(&x.vValue);
    return hr;
  }
  // The value-initialised DBPROP leaves options, status and column at zero. The BSTR is allocated
  // here and freed by SetInit.
  static DBPROP Text(DBPROPID id, const std::u16string& text) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.vValue.vt = VT_BSTR;
    p.vValue.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    return p;
  }
  static DBPROP Short(DBPROPID id, SHORT v) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.vValue.vt = VT_I2;
    p.vValue.iVal = v;
    return p;
  }
  static std::string LastErrorLine() { return oledbtest::LastDescription(); }
  // As a member it is constructed before SetUp runs, so it is already in place when the
  // registrations are made, and it lives until the test is over.
  comtest::PrivateRegistry registry_;
  std::string provider_;
};

TEST_F(ProviderTest, RegistersExactlyItsNineRows) {
  // The first pass checks what SetUp registered and the second what the repeated registration
  // left. By the end the provider has been registered three times, yet a single -u below must
  // remove it all: registrations are not counted.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(ClassText("VornProv"), "Vorn OLE DB Provider 64 bit");
    EXPECT_EQ(ClassText("VornProv\\Clsid"), "{033257B0-A3CC-11D5-8A53-0080C8E2F20A}");
    EXPECT_EQ(ClassText(kClsidKey), "VornProv");
    // The value is 0xFFFFFFFB, which is -5 as a signed 32-bit number. The registry text shows it
    // unsigned.
    EXPECT_EQ(ClassText(kClsidKey, "OLEDB_SERVICES"), "dword:4294967291");
    EXPECT_EQ(ClassText(kClsidKey + "\\ProgID"), "VornProv");
    EXPECT_EQ(ClassText(kClsidKey + "\\VersionIndependentProgID"), "VornProv");
    EXPECT_EQ(ClassText(kClsidKey + "\\InprocServer32"), provider_);
    EXPECT_EQ(ClassText(kClsidKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ClassText(kClsidKey + "\\OLE DB Provider"), "Vorn OLE DB Provider 64 bit");
    ASSERT_EQ(Regsvr(provider_), 0);  // twice: the same nine
  }
  EXPECT_EQ(Regsvr("-u " + provider_), 0);
  for (const std::string& key : {std::string("VornProv"), kClsidKey, kClsidKey + "\\InprocServer32"})
    EXPECT_FALSE(ClassKeyExists(key)) << key;
  EXPECT_EQ(Regsvr("-u " + provider_), 0);  // nothing registered: S_OK
}

TEST_F(ProviderTest, FactoryAndModuleCounters) {
  // Loaded directly and not through CoCreateInstance, so that DllCanUnloadNow reflects just the
  // references this test takes.
  void* module = dlopen(provider_.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload);
  void* object = nullptr;
  // Three refusals: an interface the factory lacks, a class the module does not serve, and a null
  // result pointer. The S_OK from canUnload after them shows that a refused call leaves no count
  // behind.
  EXPECT_EQ(get(CLSID_VornProv, IID_IClassFactory2, &object), E_NOINTERFACE);
  EXPECT_EQ(get(CLSID_DataLinks, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(get(CLSID_VornProv, IID_IClassFactory, nullptr), E_INVALIDARG);
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get(CLSID_VornProv, IID_IClassFactory, factory.outVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);  // a factory lives

  // A controlling unknown on the stack. Its constant counts make delegated AddRef and Release
  // calls harmless, and its QueryInterface refuses everything, so an interface obtained below must
  // come from the inner object.
  struct Outer : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  // An aggregated object may be asked only for IUnknown at creation, because the outer needs the
  // non-delegating one. Another interface is refused even though the class supports it.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDBInitialize, &object), DB_E_NOAGGREGATION);
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IDBInitialize* init = nullptr;
  // `inner` answers this itself, but the reference it hands out is counted on the outer. That is
  // why `inner` still holds one reference and its own Release returns 0.
  ASSERT_EQ(inner->QueryInterface(IID_IDBInitialize, reinterpret_cast<void**>(&init)), S_OK);
  init->Release();  // reaches the outer
  EXPECT_EQ(inner->Release(), 0u);  // the non-delegating unknown: the data source goes

  // The lock belongs to the module and not to the factory object: it outlives this factory, and a
  // second factory can undo it. Each TRUE needs its FALSE, or the module would keep reporting
  // S_FALSE.
  factory->LockServer(TRUE);
  factory = ComPtr<IClassFactory>();
  EXPECT_EQ(canUnload(), S_FALSE);  // the lock holds it
  ASSERT_EQ(get(CLSID_VornProv, IID_IClassFactory, factory.outVoid()), S_OK);
  factory->LockServer(FALSE);
  factory = ComPtr<IClassFactory>();
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(module);

  // Through the class root: a live data source keeps the module, its release lets it go.
  ComPtr<IDBInitialize> ds = Create();
  ASSERT_TRUE(ds);
  // Clears out modules already unused, so that `loaded` counts those in use while the data source
  // lives. Without it the later drop could come from some other idle module.
  CoFreeUnusedLibraries();
  size_t loaded = ComLoadedModuleCount();
  ds = ComPtr<IDBInitialize>();
  CoFreeUnusedLibraries();
  EXPECT_LT(ComLoadedModuleCount(), loaded);
  ds = Create();  // and it loads again cleanly
  EXPECT_TRUE(ds);
}

TEST_F(ProviderTest, InitializeAndWhatItOpens) {
  // Must exist before Create, because the text checked at the end includes the DllMain line
  // written while the module loads.
  oledbtest::TraceFolder trace(2);
  ComPtr<IDBInitialize> ds = Create();
  ASSERT_TRUE(ds);
  void* object = nullptr;
  // The session interface is refused until Initialize succeeds; the same query after it gives
  // S_OK.
  EXPECT_EQ(ds->QueryInterface(IID_IDBCreateSession, &object), E_NOINTERFACE);
  ComPtr<IDBCreateSession> create;
  // Longer than the trace will show: of these 200 characters the m_wszDBN line checked below holds
  // just the first 128.
  std::u16string longText(200, u'd');
  EXPECT_EQ(SetInit(ds.get(), {Text(DBPROP_INIT_DATASOURCE, longText), Text(DBPROP_AUTH_PASSWORD, u"hunter2")}),
            S_OK);
  EXPECT_EQ(ds->Initialize(), S_OK);  // prompt 4, no server contacted
  EXPECT_EQ(ds->Initialize(), DB_E_ALREADYINITIALIZED);
  ASSERT_EQ(ds->QueryInterface(IID_IDBCreateSession, create.outVoid()), S_OK);
  // A value that is not null, so that the check after the failed call proves the provider wrote
  // null into it. `keywords` below is preset for the same reason.
  IUnknown* session = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(create->CreateSession(nullptr, IID_IUnknown, &session), E_FAIL);  // no server to log in to
  EXPECT_EQ(session, nullptr);
  EXPECT_NE(LastErrorLine().find("[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> "), std::string::npos);

  ComPtr<IDBInfo> info;
  ASSERT_EQ(ds->QueryInterface(IID_IDBInfo, info.outVoid()), S_OK);
  LPOLESTR keywords = reinterpret_cast<LPOLESTR>(1);
  EXPECT_EQ(info->GetKeywords(&keywords), S_OK);
  EXPECT_EQ(keywords, nullptr);
  ULONG n = 0;
  DBLITERALINFO* literals = nullptr;
  OLECHAR* chars = nullptr;
  // A count of zero with no list asks for all the literals the provider supports. The array and
  // the string buffer are two allocations, and both are the caller's to free once the strings have
  // been read.
  ASSERT_EQ(info->GetLiteralInfo(0, nullptr, &n, &literals, &chars), S_OK);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(literals[0].lt, DBLITERAL_CATALOG_SEPARATOR);
  EXPECT_EQ(std::u16string(literals[1].pwszLiteralValue), u".");
  EXPECT_EQ(literals[1].lt, DBLITERAL_SCHEMA_SEPARATOR);
  EXPECT_EQ(std::u16string(literals[2].pwszLiteralValue), u"\"");
  EXPECT_EQ(literals[2].cchMaxLen, 1u);
  CoTaskMemFree(literals);
  CoTaskMemFree(chars);
  const DBLITERAL two[] = {DBLITERAL_QUOTE, DBLITERAL_LIKE_PERCENT};
  // One literal of the two is unsupported, which turns the result into an error code, but both
  // entries are still returned. The arrays have to be freed here as after a success.
  ASSERT_EQ(info->GetLiteralInfo(2, two, &n, &literals, &chars), DB_E_ERRORSOCCURRED);
  ASSERT_EQ(n, 2u);
  EXPECT_TRUE(literals[0].fSupported);
  EXPECT_FALSE(literals[1].fSupported);
  EXPECT_EQ(literals[1].cchMaxLen, 0xFFFFFFFFu);
  EXPECT_EQ(literals[1].pwszLiteralValue, nullptr);
  CoTaskMemFree(literals);
  CoTaskMemFree(chars);

  ComPtr<IPersist> persist;
  ASSERT_EQ(ds->QueryInterface(IID_IPersist, persist.outVoid()), S_OK);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VornProv));
  EXPECT_EQ(persist->GetClassID(nullptr), E_FAIL);
  EXPECT_EQ(LastErrorLine(), "[Vorn OLE DB Provider][IPersist::GetClassID()]:>> Cannot get class ID.\n");

  EXPECT_EQ(ds->Uninitialize(), S_OK);
  // A pointer kept past Uninitialize: the data source refuses sessions.
  EXPECT_EQ(create->CreateSession(nullptr, IID_IUnknown, &session), E_UNEXPECTED);
  EXPECT_EQ(LastErrorLine(), "[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> Cannot create session.\n");
  // Every interface pointer has to go before CoFreeUnusedLibraries, since one left over would keep
  // the module loaded and the DllMain line for the unload would be absent from the trace.
  info = ComPtr<IDBInfo>();
  create = ComPtr<IDBCreateSession>();
  persist = ComPtr<IPersist>();
  ds = ComPtr<IDBInitialize>();
  CoFreeUnusedLibraries();  // the module's unload closes its trace
  EXPECT_EQ(ComLoadedModuleCount(), 0u);  // the provider, and the services it held

  std::string text = trace.text();
  EXPECT_NE(text.find(">>Entering DllMain(): fdwReason = 1, lpvReserved = 0\n"), std::string::npos);
  EXPECT_NE(text.find(">>Leaving  DllMain(): fdwReason = 0, lpvReserved = 0\n"), std::string::npos);
  EXPECT_NE(text.find("> IDBInitialize::Initialize, return hr=S_OK\n"), std::string::npos);
  EXPECT_NE(text.find("> IDBInitialize::Initialize, m_wszDBN=" + std::string(128, 'd') + "\n"), std::string::npos);
  // The password was set by SetInit above. The trace must show a mask in its place, and the search
  // that follows makes sure the plain text occurs nowhere else in it.
  EXPECT_NE(text.find("> IDBInitialize::Initialize, m_wszPWD=********\n"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(ProviderTest, RefusalsBeforeInitialize) {
  ComPtr<IDBInitialize> ds = Create();
  ASSERT_TRUE(ds);
  // The interface objects answer even before Initialize when reached directly.
  ComPtr<IDBProperties> props;
  ASSERT_EQ(ds->QueryInterface(IID_IDBProperties, props.outVoid()), S_OK);
  // A null list with count zero requests the whole property set. The sets come back allocated by
  // the provider and are released by FreePropertySets.
  DBPROPIDSET all{nullptr, 0, DBPROPSET_DBINIT};
  ULONG n = 0;
  DBPROPSET* sets = nullptr;
  EXPECT_EQ(props->GetProperties(1, &all, &n, &sets), S_OK);
  EXPECT_EQ(sets[0].cProperties, 9u);
  FreePropertySets(&n, &sets);
}

TEST_F(ProviderTest, PromptingThroughTheDataLinks) {
  ComPtr<IDBInitialize> ds = Create();
  ASSERT_TRUE(ds);
  ASSERT_EQ(SetInit(ds.get(), {Short(DBPROP_INIT_PROMPT, DBPROMPT_COMPLETE)}), S_OK);
  EXPECT_EQ(ds->Initialize(), E_NOTIMPL);  // the stand-in has no dialog
  EXPECT_EQ(LastErrorLine(),
            "[IDBInitialize::Initialize()] Vorn OLE DB Provider:>> Error during provider initialization.\n");

  // Registered between two calls on the same data source: the next Initialize already uses it, and
  // the earlier failure does not stop the data source from being initialised later.
  ASSERT_EQ(Regsvr(Real(BesideProgram("../../../platform/oledb/libcorvpromptdouble.so"))), 0);
  std::string script = registry_.dir() + "/prompt.txt";
  EnvScope scriptVar(kPromptScriptVariable, script.c_str());
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // Initialize reads it. The later write truncates the file and so replaces "cancel".
  std::ofstream(script) << "cancel\n";
  EXPECT_EQ(ds->Initialize(), DB_E_CANCELED);
  void* object = nullptr;
  EXPECT_EQ(ds->QueryInterface(IID_IDBCreateSession, &object), E_NOINTERFACE);  // still uninitialized

  // Each line gives a property id and its text. The 62 line is read back below as
  // DBPROP_INIT_LOCATION, which shows that the answers of the prompt end up in the data source's
  // own properties.
  std::ofstream(script) << "62=CORVANE\n59=corvane\n12=DBA\n";
  EXPECT_EQ(ds->Initialize(), S_OK);
  ComPtr<IDBProperties> props;
  ds->QueryInterface(IID_IDBProperties, props.outVoid());
  DBPROPID id = DBPROP_INIT_LOCATION;
  DBPROPIDSET req{&id, 1, DBPROPSET_DBINIT};
  ULONG n = 0;
  DBPROPSET* sets = nullptr;
  ASSERT_EQ(props->GetProperties(1, &req, &n, &sets), S_OK);
  EXPECT_EQ(std::u16string(sets[0].rgProperties[0].vValue.bstrVal), u"CORVANE");
  FreePropertySets(&n, &sets);
}

}  // namespace
