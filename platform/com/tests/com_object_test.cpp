// Objects made with ComObject: counts and interface tables, dispatch by
// table, connection points, and the persistence pieces.
#include <string>
#include <vector>

#include "platform/afx/afxstr.h"
#include "platform/com/com.h"

namespace {

// These two identifiers differ only in their last byte, 1 and 2. The first names the counter
// interface; the second is both the event point that Gadget adds and the interface that Sink must
// answer to be connected to it.
inline constexpr IID IID_ICounter = COM_GUID(0x5A1C0002, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
inline constexpr IID IID_IEventsTest = COM_GUID(0x5A1C0002, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);

struct ICounter : IUnknown {
  virtual LONG Next() = 0;
};

// Shared by each Gadget in the program, so a test that reads it must set it to zero first.
int gFinalReleases = 0;

// A three-interface object with a dispatch table and an event point.
class Gadget : public ComObjectRoot,
               public ICounter,
               public ComDispatchTable<Gadget>,
               public ComConnectionPoints {
 public:
  // The point is added during construction, so FindConnectionPoint can find it as soon as Create
  // returns. The pointer is kept because the Fire member sends its events through it.
  Gadget() { m_events = AddConnectionPoint(IID_IEventsTest); }
  static const ComInterfaceEntry* Interfaces() {
    // The table is returned as a bare pointer without a count, so the null row has to stay last to
    // mark its end. IUnknown has no row here, yet asking for it succeeds.
    static const ComInterfaceEntry rows[] = {
        ComEntry<Gadget, ICounter>(IID_ICounter), ComEntry<Gadget, IDispatch>(IID_IDispatch),
        ComEntry<Gadget, IConnectionPointContainer>(IID_IConnectionPointContainer), {nullptr, nullptr}};
    return rows;
  }
  // Runs once per object, at the release that brings its count to zero.
  void FinalRelease() { ++gFinalReleases; }
  LONG Next() override { return ++m_value; }

  static std::pair<const DispMember*, size_t> DispatchMembers() {
    // Each row gives id, name, kind, result type, argument count, argument types and handler.
    // Value needs two rows under id 1, so a lookup has to match the kind as well as the id. The
    // object arrives as void* and must really be a Gadget. Handlers fill only the value field of
    // the result; its vt comes from the row. Arguments reach them in declared order, already
    // converted to the types in the row.
    static const DispMember members[] = {
        {1, "Value", DISPATCH_PROPERTYGET, VT_I4, 0, {},
         [](void* o, VARIANT*, VARIANT* r) { r->lVal = static_cast<Gadget*>(o)->m_value; return S_OK; }},
        {1, "Value", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_I4},
         [](void* o, VARIANT* a, VARIANT*) { static_cast<Gadget*>(o)->m_value = a[0].lVal; return S_OK; }},
        {2, "Label", DISPATCH_PROPERTYGET, VT_BSTR, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           // The new string belongs to the caller, who frees it by clearing the result.
           r->bstrVal = AfxBstrFromUtf8(static_cast<Gadget*>(o)->m_label.c_str());
           return S_OK;
         }},
        {3, "Subtract", DISPATCH_METHOD, VT_I4, 2, {VT_I4, VT_I4},
         [](void*, VARIANT* a, VARIANT* r) { r->lVal = a[0].lVal - a[1].lVal; return S_OK; }},
        {4, "Fire", DISPATCH_METHOD, VT_EMPTY, 1, {VT_I4},
         [](void* o, VARIANT* a, VARIANT*) {
           // The argument is the id of the event to send: Fire(2) makes each connected sink see
           // Invoke with id 2 and no arguments.
           static_cast<Gadget*>(o)->m_events->FireDispatchEvent(a[0].lVal);
           return S_OK;
         }},
    };
    return {members, std::size(members)};
  }

 private:
  LONG m_value = 0;
  std::string m_label = "gadget";
  ComConnectionPoint* m_events;
};

TEST(ComObjectTest, CountsAndTableAnswerEachInterface) {
  // Gadgets made by other tests raise this count too.
  gFinalReleases = 0;
  ComPtr<ICounter> counter;
  ASSERT_EQ(ComObject<Gadget>::Create(nullptr, nullptr, IID_ICounter, counter.outVoid()), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(counter->QueryInterface(IID_IDispatch, dispatch.outVoid()), S_OK);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, a.outVoid()), S_OK);
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, b.outVoid()), S_OK);
  // COM's identity rule: asking for IUnknown through any interface of one object must give the
  // same pointer.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(counter->AddRef(), 5u);  // counter, dispatch, a, b and this one
  EXPECT_EQ(counter->Release(), 4u);
  void* none = nullptr;
  EXPECT_EQ(counter->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
  // With nowhere to store a pointer the call reports E_POINTER, even though the interface is
  // missing too.
  EXPECT_EQ(counter->QueryInterface(IID_IStream, nullptr), E_POINTER);
  // Assigning an empty ComPtr releases what it held. Three of the four references go here, so the
  // object must still be alive at the check that follows.
  counter = ComPtr<ICounter>();
  dispatch = ComPtr<IDispatch>();
  a = ComPtr<IUnknown>();
  EXPECT_EQ(gFinalReleases, 0);
  b = ComPtr<IUnknown>();
  EXPECT_EQ(gFinalReleases, 1);  // freed at the last release (ASan checks)
}

// For VT_BSTR only the text is used, and the caller must clear the variant to free it. Other types
// are written through lVal: a small number such as 10 also reads correctly as VT_I2, because the
// union's fields share their first bytes on a little-endian machine.
VARIANT Arg(VARTYPE vt, LONG n, const char* text = nullptr) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_BSTR)
    v.bstrVal = AfxBstrFromUtf8(text);
  else
    v.lVal = n;
  return v;
}

TEST(ComObjectTest, DispatchByTable) {
  ComPtr<IDispatch> d;
  ASSERT_EQ(ComObject<Gadget>::Create(nullptr, nullptr, IID_IDispatch, d.outVoid()), S_OK);
  // The odd capitals show that member names are matched without regard to case. It is an array
  // because LPOLESTR points to writable characters.
  OLECHAR name[] = u"subTRACT";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 3);
  OLECHAR missing[] = u"Nothing";
  names[0] = missing;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // A failed lookup overwrites the slot, so the 3 from the call before does not linger.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  UINT count = 9;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  // Put then get.
  VARIANT value = Arg(VT_BSTR, 0, "41");  // converts to VT_I4
  // By Automation's convention a property put passes its new value as a named argument with this
  // id, hence the 1 for named arguments in the next line.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS put = {&value, &putId, 1, 1};
  EXPECT_EQ(d->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  VariantClear(&value);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(d->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 41);
  // Callers that cannot tell a property read from a method call send both flags. The row for Label
  // has only the get flag, so sharing one flag is enough to match.
  EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(AfxUtf8FromBstr(result.bstrVal), CString("gadget"));
  VariantClear(&result);

  // A method: arguments arrive last first.
  VARIANT args[2] = {Arg(VT_I4, 3), Arg(VT_I2, 10)};  // Subtract(10, 3)
  // args[0] holds the last parameter, 3, and args[1] the first, 10. The handler sees them turned
  // round, with the VT_I2 converted to VT_I4: 10 - 3 = 7. Without the reversal the result would be
  // -7.
  DISPPARAMS call = {args, nullptr, 2, 0};
  EXPECT_EQ(d->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &call, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 7);

  // Failures.
  struct Failure {
    DISPID id;
    WORD kind;
    UINT argc;
    VARIANT arg;
    HRESULT hr;
  };
  // In order: one argument where Subtract takes two, an id with no row, a put on a member with
  // only a get row, and text that is no number, unlike the "41" accepted above.
  Failure failures[] = {
      {3, DISPATCH_METHOD, 1, Arg(VT_I4, 1), DISP_E_BADPARAMCOUNT},
      {99, DISPATCH_METHOD, 0, Arg(VT_I4, 1), DISP_E_MEMBERNOTFOUND},
      {2, DISPATCH_PROPERTYPUT, 1, Arg(VT_I4, 1), DISP_E_MEMBERNOTFOUND},  // Label is read-only
      {1, DISPATCH_PROPERTYPUT, 1, Arg(VT_BSTR, 0, "forty"), DISP_E_TYPEMISMATCH},
  };
  for (Failure& f : failures) {
    // The 99 is a marker, so the later check for 0 proves that the index of the bad argument was
    // written.
    UINT argError = 99;
    DISPPARAMS p = {&f.arg, f.kind == DISPATCH_PROPERTYPUT ? &putId : nullptr, f.argc,
                    f.kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXPECT_EQ(d->Invoke(f.id, IID_NULL, 0, f.kind, &p, nullptr, nullptr, &argError), f.hr) << f.id;
    if (f.hr == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argError, 0u);
    }
    VariantClear(&f.arg);
  }
}

// A sink that records the events it is told.
class Sink : public ComObjectRoot, public IDispatch {
 public:
  // The log is borrowed, so it must outlive any event sent to this sink.
  explicit Sink(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
  static const ComInterfaceEntry* Interfaces() {
    // Both identifiers lead to the same IDispatch, since events arrive through Invoke. Without the
    // second row the sink would not offer the event interface.
    static const ComInterfaceEntry rows[] = {ComEntry<Sink, IDispatch>(IID_IDispatch),
                                             ComEntry<Sink, IDispatch>(IID_IEventsTest), {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    // An entry reads name:id:locale:flags:argument count, so "first:2:1024:1:0" is event 2 at the
    // first sink, with locale 1024, the method flag and no arguments.
    m_log->push_back(m_name + ":" + std::to_string(id) + ":" + std::to_string(locale) + ":" +
                     std::to_string(flags) + ":" + std::to_string(p->cArgs));
    return S_OK;
  }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

TEST(ComObjectTest, ConnectionPointsReachSinksInOrder) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(ComObject<Gadget>::Create(nullptr, nullptr, IID_IConnectionPointContainer, container.outVoid()), S_OK);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.out()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID_IEventsTest, point.out()), S_OK);
  std::vector<std::string> log;
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(ComObject<Sink>::Create(nullptr, nullptr, IID_IUnknown, first.outVoid(), &log, "first"), S_OK);
  ASSERT_EQ(ComObject<Sink>::Create(nullptr, nullptr, IID_IUnknown, second.outVoid(), &log, "second"), S_OK);
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(first.get(), &c1), S_OK);
  ASSERT_EQ(point->Advise(second.get(), &c2), S_OK);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 2u);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.out()), S_OK);
  CONNECTDATA data[3];
  ULONG fetched = 0;
  // Three are asked for but two exist, so the answer is S_FALSE and data[2] stays unfilled.
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, 1u);
  EXPECT_EQ(data[1].dwCookie, 2u);
  // Each entry handed out carries its own reference, which the caller must release.
  data[0].pUnk->Release();
  data[1].pUnk->Release();

  ComPtr<IDispatch> gadget;
  ASSERT_EQ(container->QueryInterface(IID_IDispatch, gadget.outVoid()), S_OK);
  VARIANT which;
  VariantInit(&which);
  which.vt = VT_I4;
  which.lVal = 2;
  DISPPARAMS fire = {&which, nullptr, 1, 0};
  ASSERT_EQ(gadget->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &fire, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"first:2:1024:1:0", "second:2:1024:1:0"}));

  log.clear();
  EXPECT_EQ(point->Unadvise(c1), S_OK);
  // A cookie is spent once its connection has been removed.
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(gadget->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &fire, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"second:2:1024:1:0"}));
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.out()), S_OK);
  EXPECT_EQ(back.get(), container.get());
  // Starts nonzero to show that a refused Advise resets the cookie to 0. The stream is refused
  // because it lacks the event interface.
  DWORD refused = 5;
  ComPtr<IUnknown> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.out())), S_OK);
  EXPECT_EQ(point->Advise(stream.get(), &refused), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refused, 0u);
}

// Rewinds, then reads in pieces of five bytes: twelve bytes come as 5, 5 and 2. The loop relies on
// a short read still answering S_OK, or the tail would be lost. It leaves the position at the end
// of the stream.
std::string ReadAll(IStream* s) {
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[5];
  ULONG n = 0;
  while (s->Read(buf, sizeof buf, &n) == S_OK && n > 0) out.append(buf, n);
  return out;
}

TEST(ComObjectTest, StreamStorageAndPropertyBagRoundTrip) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(s->Write("hello, world", 12, &written), S_OK);
  EXPECT_EQ(written, 12u);
  // Offset 7 is the "w" of "world". The write replaces that byte in place, so the length stays 12.
  LARGE_INTEGER at{7};
  ULARGE_INTEGER pos{};
  ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(s->Write("W", 1, nullptr), S_OK);
  EXPECT_EQ(ReadAll(s.get()), "hello, World");
  ASSERT_EQ(s->SetSize(ULARGE_INTEGER{5}), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 5u);
  EXPECT_EQ(ReadAll(s.get()), "hello");
  LARGE_INTEGER back{-1};
  EXPECT_EQ(s->Seek(back, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

  // Over a caller's block: its bytes are the stream's, grown as written.
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 4);
  memcpy(GlobalLock(block), "abcd", 4);
  GlobalUnlock(block);
  ComPtr<IStream> over;
  // FALSE leaves the block with the caller, who can still read and free it after the stream is
  // gone.
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, over.out()), S_OK);
  EXPECT_EQ(ReadAll(over.get()), "abcd");
  // ReadAll left the position at 4, so these bytes go after "abcd" and the block grows from 4 to
  // 8.
  ASSERT_EQ(over->Write("efgh", 4, nullptr), S_OK);
  over = ComPtr<IStream>();
  ASSERT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), 8), "abcdefgh");
  GlobalUnlock(block);
  GlobalFree(block);

  ComPtr<IStorage> storage;
  ASSERT_EQ(ComCreateMemoryStorage(storage.out()), S_OK);
  ComPtr<IStream> contents;
  ASSERT_EQ(storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                  contents.out()),
            S_OK);
  ASSERT_EQ(contents->Write("\x01\x02\x03", 3, nullptr), S_OK);
  contents = ComPtr<IStream>();
  // The same name without STGM_CREATE is refused instead of replacing the stream.
  EXPECT_EQ(storage->CreateStream(u"Contents", STGM_READWRITE, 0, 0, contents.out()), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ, 0, contents.out()), S_OK);
  EXPECT_EQ(ReadAll(contents.get()), "\x01\x02\x03");
  ASSERT_EQ(contents->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"Contents");
  // Stat without STATFLAG_NONAME allocates the name, and the caller has to free it.
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(storage->OpenStream(u"Other", nullptr, STGM_READ, 0, contents.out()), STG_E_FILENOTFOUND);

  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(ComCreatePropertyBag(bag.out()), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = AfxBstrFromUtf8("12");
  ASSERT_EQ(bag->Write(u"Width", &v), S_OK);
  VariantClear(&v);
  // Clearing left v as VT_EMPTY, which asks for no conversion, so the value returns as the string
  // that was written.
  ASSERT_EQ(bag->Read(u"WIDTH", &v, nullptr), S_OK);  // names ignore case
  EXPECT_EQ(AfxUtf8FromBstr(v.bstrVal), CString("12"));
  VariantClear(&v);
  v.vt = VT_I4;  // a tag asks for a conversion
  ASSERT_EQ(bag->Read(u"Width", &v, nullptr), S_OK);
  EXPECT_EQ(v.lVal, 12);
  EXPECT_EQ(bag->Read(u"Height", &v, nullptr), E_INVALIDARG);
}

}  // namespace
