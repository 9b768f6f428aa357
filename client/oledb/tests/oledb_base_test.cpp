// The object base: counts through interface objects, aggregation,
// ISupportErrorInfo, the error path's records, and CMTLock.
#include <thread>

#include "client/oledb/tests/oledb_test_util.h"

namespace {

// Set by the destructor of CTestObj. A test that reads it clears it first, because the value stays
// from one test to the next.
bool gDestroyed = false;

class CImpIPersistTest : public OleDbInterface<IPersist> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = CLSID_VornProv;
    return S_OK;
  }
};

// A provider-shaped object with two interface objects.
class CTestObj : public CBaseObj {
 public:
  // The base class is built before the members, so m_pUnkOuter is already set when both interface
  // objects take it. They hand their counting and QueryInterface calls to that unknown.
  explicit CTestObj(IUnknown* outer)
      : CBaseObj(kObjDataSource, outer), m_persist(this, m_pUnkOuter), m_support(this, m_pUnkOuter) {}
  ~CTestObj() override { gDestroyed = true; }
  // The object's own, non-delegating answer: IID_IUnknown gives the object itself, and the other
  // two give members that live inside it. For an unknown interface the caller's pointer is left
  // null.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
      *object = static_cast<IUnknown*>(this);
    else if (IsEqualIID(iid, IID_IPersist))
      *object = static_cast<IPersist*>(&m_persist);
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(&m_support);
    else
      return E_NOINTERFACE;
    // AddRef goes through the pointer handed out, not through this, so an interface of an
    // aggregated object is counted on the outer. Going from void* to IUnknown* works because each
    // branch stored a pointer whose first base is IUnknown.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
  }
  CImpIPersistTest m_persist;
  CImpISupportErrorInfo m_support;
};

// The new object starts with a count of zero, so the caller must AddRef it before anything else
// can release it. From then on the last Release destroys it.
CTestObj* NewTestObj(IUnknown* outer) { return std::make_unique<CTestObj>(outer).release(); }

TEST(OleDbBaseTest, InterfaceObjectsShareTheObjectsCount) {
  gDestroyed = false;
  CTestObj* obj = NewTestObj(nullptr);
  obj->AddRef();
  IPersist* persist = nullptr;
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  ASSERT_EQ(persist->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  // One reference from AddRef and one from each of the two QueryInterface calls.
  EXPECT_EQ(obj->m_cRef.load(), 3);
  EXPECT_EQ(support->AddRef(), 4u);
  // An interface object also keeps a count of its own: one from QueryInterface and one from
  // AddRef, while the whole object stands at 4.
  EXPECT_EQ(obj->m_support.OwnCount(), 2u);
  support->Release();
  support->Release();
  // The three releases of the interfaces bring the count from 4 to 1, so the object still lives.
  // Only the release of the test's own reference destroys it.
  persist->Release();
  EXPECT_FALSE(gDestroyed);
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_TRUE(gDestroyed);  // ASan checks the free
}

TEST(OleDbBaseTest, AggregatedObjectCountsOnItsOuter) {
  gDestroyed = false;
  // A minimal aggregating object. It answers IID_IUnknown itself and passes other requests to its
  // inner object. It lives on the stack, so its Release only counts and deletes nothing.
  struct Outer : IUnknown {
    LONG count = 1;
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID iid, void** object) override {
      if (IsEqualIID(iid, IID_IUnknown)) {
        *object = this;
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ULONG(++count); }
    ULONG Release() override { return ULONG(--count); }
  } outer;
  CTestObj* obj = NewTestObj(&outer);
  outer.inner = obj;  // the non-delegating unknown
  // This is the outer's hold on its inner object, and it stays the only reference counted there.
  obj->AddRef();
  IPersist* persist = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  // The interface was counted on the outer, 1 to 2, while the inner object stays at 1.
  EXPECT_EQ(outer.count, 2);
  EXPECT_EQ(obj->m_cRef.load(), 1);
  persist->AddRef();
  EXPECT_EQ(outer.count, 3);
  IUnknown* identity = nullptr;
  persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // COM identity: asked for IID_IUnknown, an aggregated interface must give the outer, never the
  // inner object.
  EXPECT_EQ(identity, &outer);
  identity->Release();
  // The outer stood at 4 with identity. Its release and these two bring it back to 1, and the
  // inner object was not touched.
  persist->Release();
  persist->Release();
  EXPECT_EQ(outer.count, 1);
  EXPECT_FALSE(gDestroyed);
  obj->Release();  // the outer lets its inner go
  EXPECT_TRUE(gDestroyed);
}

TEST(OleDbBaseTest, SupportErrorInfoAndItsTraceLines) {
  oledbtest::TraceFolder trace(2);
  CTestObj* obj = NewTestObj(nullptr);
  obj->AddRef();
  EXPECT_EQ(obj->m_support.InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
  EXPECT_EQ(obj->m_support.InterfaceSupportsErrorInfo(IID_IRowset), S_OK);  // even on a data source
  obj->Release();
  std::string text = trace.text();
  EXPECT_NE(text.find("> ISupportErrorInfo::InterfaceSupportsErrorInfo(), enter: riid=IID_IUnknown\n"
                      "> ISupportErrorInfo::InterfaceSupportsErrorInfo(), return hr=S_FALSE\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("riid=IID_IRowset\n> ISupportErrorInfo::InterfaceSupportsErrorInfo(), return hr=S_OK\n"),
            std::string::npos);
}

// Takes over the string: it is copied first and then freed, so a caller may pass each BSTR only
// once.
std::string Text(BSTR b) {
  std::string s = AfxUtf8FromBstr(b).str();
  SysFreeString(b);
  return s;
}

TEST(OleDbBaseTest, TwoFailuresLeaveTwoRecordsTheLaterLast) {
  oledbtest::InProcessServices services;
  CTestObj* obj = NewTestObj(nullptr);
  obj->AddRef();
  obj->ClearError();
  // FailWith returns the code it was given, which lets a method report and return in one
  // statement.
  EXPECT_EQ(FailWith(obj, E_UNEXPECTED, IID_IDBCreateSession,
                     "[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> %s\n", "Cannot create session."),
            E_UNEXPECTED);
  EXPECT_EQ(FailWith(obj, E_FAIL, IID_IDBInitialize, "[IDBInitialize::Initialize()] Vorn OLE DB Provider:>> %s\n",
                     "Error during provider initialization."),
            E_FAIL);
  // The object keeps only the message of the latest failure, without the prefix that the format
  // adds to the record.
  EXPECT_STREQ(obj->m_szErrorText, "Error during provider initialization.");
  // The records belong to the thread, not to the object, so they can still be read after it is
  // gone.
  obj->Release();

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
  ComPtr<IErrorRecords> records;
  ASSERT_EQ(info->QueryInterface(IID_IErrorRecords, records.outVoid()), S_OK);
  ULONG count = 0;
  records->GetRecordCount(&count);
  ASSERT_EQ(count, 2u);
  struct Expected {
    HRESULT hr;
    const IID* iid;
    const char* line;
  };
  // In the order of the failures: record 0 is the earlier one and record 1 the later.
  const Expected expected[] = {
      {E_UNEXPECTED, &IID_IDBCreateSession,
       "[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> Cannot create session.\n"},
      {E_FAIL, &IID_IDBInitialize,
       "[IDBInitialize::Initialize()] Vorn OLE DB Provider:>> Error during provider initialization.\n"}};
  for (ULONG i = 0; i < 2; ++i) {
    ERRORINFO basic{};
    ASSERT_EQ(records->GetBasicErrorInfo(i, &basic), S_OK);
    EXPECT_EQ(basic.hrError, expected[i].hr);
    EXPECT_TRUE(IsEqualCLSID(basic.clsid, CLSID_VornProv));
    EXPECT_TRUE(IsEqualIID(basic.iid, *expected[i].iid));
    ComPtr<IErrorInfo> custom;
    ASSERT_EQ(records->GetErrorInfo(i, 0, custom.out()), S_OK);
    BSTR b = nullptr;
    custom->GetSource(&b);
    EXPECT_EQ(Text(b), "Vorn OLE DB Provider");
    custom->GetDescription(&b);
    EXPECT_EQ(Text(b), expected[i].line);
    // The GUID of a record names the interface whose method failed.
    GUID g{};
    custom->GetGUID(&g);
    EXPECT_TRUE(IsEqualGUID(g, *expected[i].iid));
  }
  // A plain error object replaces the thread's.
  SetPlainErrorInfo("a description", "a source");
  ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
  // The object no longer offers IErrorRecords, so the plain error took the place of the two
  // records and was not added to them.
  EXPECT_NE(info->QueryInterface(IID_IErrorRecords, records.outVoid()), S_OK);
  BSTR b = nullptr;
  info->GetDescription(&b);
  EXPECT_EQ(Text(b), "a description");
}

TEST(OleDbBaseTest, LockIsRecursiveAndAFailureEndsTheProcess) {
  CMTLock lock;
  lock.Lock();
  lock.Lock();  // the holder takes it again
  bool other = false;
  std::thread([&] { other = true; }).join();
  lock.Unlock();
  lock.Unlock();
  EXPECT_TRUE(other);
#ifndef __SANITIZE_THREAD__  // the deliberate unlock of a free mutex is a report there
  // Two unlocks matched the two locks, so the mutex is free here. EXPECT_EXIT runs the call in a
  // child process, so the exit with status 1 does not end the test program.
  EXPECT_EXIT(lock.Unlock(), ::testing::ExitedWithCode(1), "");  // not held: EPERM
#endif
}

}  // namespace
