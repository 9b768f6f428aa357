// A test control in the container, without a display.
#include "platform/ax/axcontrol.h"
#include "platform/ax/testing/axsinks.h"
#include "platform/ax/tests/testcontrol.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace axtest;

// Drives a control inside a container window through its COM interfaces and checks what comes
// back. The fixture builds a fresh host and control for each of its tests and attaches them;
// activation is a separate step, so behaviour can be compared with and without a window. Property
// puts go through IDispatch by number, and connected sinks append lines to the shared g_log, so an
// expected vector fixes both which notices arrive and their order. The tests at the end do without
// the fixture and cover property pages and creation from a class table.
HRESULT put(IDispatch* d, DISPID id, VARIANT v) {
  // IDispatch expects the new value of a property put to be passed as a named argument with this
  // identifier, hence one argument and one name below.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS p{&v, &named, 1, 1};
  return d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
}
VARIANT boolValue(bool b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool can't simply be assigned.
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

class AxControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // The log is one vector for the whole process; without this, lines from an earlier test would
    // show up in the next test's comparison.
    g_log.clear();
    // A popup without caption or border, so its client area is the full 400 by 300 that the
    // activation test expects of the control.
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_EQ(TestControlObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
  }
  void TearDown() override {
    // Takes the control's window down while its parent still exists. Tests that never activated,
    // or have already deactivated, come through here too.
    host.Deactivate();
    host.DestroyWindow();
    // Gives back the reference that New handed to the fixture, after the host is finished with the
    // control.
    static_cast<IOleObject*>(control)->Release();
  }
  AxScriptedSink* NewSink(const char* name, bool refuse) {
    AxScriptedSink* s = AxNewScriptedSink(name, refuse, DIID_TestEvents, &g_log);
    // The sink has several interface bases, so the cast picks one of them. The vector keeps the
    // sink for the rest of the test, which lets callers use the raw pointer.
    sinks.emplace_back(static_cast<IPropertyNotifySink*>(s), false);
    return s;
  }
  IDispatch* Dispatch() { return control->ControlDispatch(); }
  CAxContainerWnd host;
  TestControlObject* control = nullptr;
  std::vector<ComPtr<IPropertyNotifySink>> sinks;
};

TEST_F(AxControlTest, ActivatedAsAChildInTheContainersRectangle) {
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.lVal = 5;
  ASSERT_EQ(put(Dispatch(), 3, count), S_OK);  // before activation: stored, no window
  EXPECT_EQ(control->count, 5);
  EXPECT_EQ(control->Window(), nullptr);
  ASSERT_EQ(host.Activate(), S_OK);
  ASSERT_NE(control->Window(), nullptr);
  EXPECT_EQ(control->Window()->GetParent(), &host);
  // The mask limits the comparison to these four bits; other style bits may be set without failing
  // the test.
  EXPECT_EQ(control->Window()->GetStyle() & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  CRect r;
  control->Window()->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 400);
  EXPECT_EQ(r.Height(), 300);
  VARIANT hwnd;
  VariantInit(&hwnd);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(Dispatch()->Invoke(DISPID_AX_WINDOW, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &hwnd, nullptr, nullptr),
            S_OK);
  // A window handle is pointer-sized, so it travels as a 64-bit integer and is cast back through
  // intptr_t for the comparison.
  EXPECT_EQ(hwnd.vt, VT_I8);
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd.llVal)), control->Window()->GetSafeHwnd());
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
  CRect to(0, 0, 300, 200);
  // Position and clip rectangle are the same, so the whole control stays visible. The new size
  // reaches the fields below through OnResize.
  ASSERT_EQ(inPlace->SetObjectRects(&to, &to), S_OK);
  EXPECT_EQ(control->width, 300);
  EXPECT_EQ(control->height, 200);
  control->Window()->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 300);
  // The extent in HIMETRIC.
  SIZEL extent{};
  static_cast<IOleObject*>(control)->GetExtent(DVASPECT_CONTENT, &extent);
  // 5080 HIMETRIC is two inches of 2540 units. The extent did not follow the pixel size: 300
  // pixels at 96 per inch would be about 7937.
  EXPECT_EQ(extent.cx, 5080);
  ASSERT_EQ(host.Deactivate(), S_OK);
  EXPECT_EQ(control->Window(), nullptr);
}

TEST_F(AxControlTest, ChangeNoticesRefusalsAndFrozenEvents) {
  AxScriptedSink* refuse = NewSink("refuse", true);
  DWORD cookie = 0;
  ASSERT_EQ(host.Connect(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(refuse), &cookie), S_OK);
  // A refusal is S_FALSE, which SUCCEEDED accepts, so a caller has to compare the exact code to
  // notice that nothing was stored.
  EXPECT_EQ(put(Dispatch(), 1, boolValue(true)), S_FALSE);
  EXPECT_EQ(control->enabled, VARIANT_FALSE);
  EXPECT_EQ(g_log, (std::vector<std::string>{"refuse request 1"}));
  ComPtr<IConnectionPoint> point;
  static_cast<IConnectionPointContainer*>(control)->FindConnectionPoint(IID_IPropertyNotifySink, point.out());
  // The refusing sink has to go before the next part, or it would be asked again and veto the put
  // that is expected to succeed.
  point->Unadvise(cookie);

  g_log.clear();
  AxScriptedSink* accept = NewSink("accept", false);
  ASSERT_EQ(host.Connect(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(accept), &cookie), S_OK);
  EXPECT_EQ(put(Dispatch(), 1, boolValue(true)), S_OK);
  // The request comes before the store and the change notice after it, so a sink sees the two
  // lines in this order.
  EXPECT_EQ(g_log, (std::vector<std::string>{"accept request 1", "accept changed 1"}));
  EXPECT_TRUE(control->Dirty());

  // Frozen: a property marked to skip while frozen changes without a word.
  g_log.clear();
  host.FreezeEvents(TRUE);
  // Property 1 passes true as PutProperty's third argument. While frozen, neither the request nor
  // the change notice is sent, yet the value is still stored.
  EXPECT_EQ(put(Dispatch(), 1, boolValue(false)), S_OK);
  EXPECT_EQ(control->enabled, VARIANT_FALSE);
  EXPECT_TRUE(g_log.empty());
  VARIANT caption;
  VariantInit(&caption);
  caption.vt = VT_BSTR;
  caption.bstrVal = SysAllocString(u"told");
  EXPECT_EQ(put(Dispatch(), 2, caption), S_OK);  // not marked: still told
  // The put took the VARIANT by value and the setter copied the text, so the string allocated
  // above is still the test's to free.
  VariantClear(&caption);
  EXPECT_EQ(g_log, (std::vector<std::string>{"accept request 2", "accept changed 2"}));
  // Ends the freeze begun above, so the container is left as it was found.
  host.FreezeEvents(FALSE);
}

TEST_F(AxControlTest, SavedAndLoadedThroughTheContainer) {
  // Writing the fields directly goes round PutProperty, so no sink is asked or told about these
  // values.
  control->enabled = VARIANT_TRUE;
  control->caption = u"Saved";
  control->count = 11;
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  ASSERT_EQ(host.Save(s.get()), S_OK);
  EXPECT_FALSE(control->Dirty());
  TestControlObject* fresh = nullptr;
  ASSERT_EQ(TestControlObject::New(nullptr, nullptr, &fresh), S_OK);
  CAxContainerWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  ASSERT_EQ(other.AttachControl(static_cast<IOleObject*>(fresh)), S_OK);
  LARGE_INTEGER zero{0};
  // Saving left the position at the end of the stream; loading without the rewind would find
  // nothing to read.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(other.Load(s.get()), S_OK);
  EXPECT_EQ(fresh->enabled, VARIANT_TRUE);
  EXPECT_EQ(fresh->caption, u"Saved");
  EXPECT_EQ(fresh->count, 11);
  EXPECT_FALSE(fresh->Dirty());
  ComPtr<IPersistStreamInit> persist;
  static_cast<IOleObject*>(fresh)->QueryInterface(IID_IPersistStreamInit, persist.outVoid());
  // InitNew puts the properties back to their defaults, here count from 11 to 0. That also makes
  // the bag check below meaningful, since the values can't be left over from the stream.
  persist->InitNew();
  EXPECT_EQ(fresh->count, 0);
  // The property-bag form through the containers.
  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(ComCreatePropertyBag(bag.out()), S_OK);
  ASSERT_EQ(host.SaveToBag(bag.get()), S_OK);
  ASSERT_EQ(other.LoadFromBag(bag.get()), S_OK);
  EXPECT_EQ(fresh->caption, u"Saved");
  EXPECT_EQ(fresh->count, 11);
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(static_cast<IOleObject*>(fresh)->QueryInterface(IID_IProvideClassInfo2, info.outVoid()), S_OK);
  GUID events{};
  // This is how a container learns which event interface to connect to; the answer matches the
  // control's EventsIid.
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_TRUE(IsEqualIID(events, DIID_TestEvents));
  other.DestroyWindow();
  // The second control has its own reference from New, which the fixture's TearDown knows nothing
  // about.
  static_cast<IOleObject*>(fresh)->Release();
}

TEST_F(AxControlTest, KeysGoToTheControlFirst) {
  ASSERT_EQ(host.Activate(), S_OK);
  // The child window is created during activation, so the focus can be moved to it only after
  // Activate.
  control->FocusChild();
  ASSERT_EQ(CWnd::GetFocus(), &control->child);
  CWnd::AfxDispatchInput(&control->child, WM_KEYDOWN, VK_LEFT_KEY, 0);  // withheld: the child gets it
  CWnd::AfxDispatchInput(&control->child, WM_KEYDOWN, VK_F2_KEY, 0);    // taken by the control
  // OnKey answers S_FALSE for the left arrow, so the child logs "child key 37"; for F2 it answers
  // S_OK and the message stops before the child.
  EXPECT_EQ(g_log, (std::vector<std::string>{"child key " + std::to_string(VK_LEFT_KEY)}));
}

TEST_F(AxControlTest, EventsInConnectionOrderAndNoSafetyClaimed) {
  AxScriptedSink* first = NewSink("first", false);
  AxScriptedSink* second = NewSink("second", false);
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(host.Connect(DIID_TestEvents, static_cast<IDispatch*>(first), &c1), S_OK);
  ASSERT_EQ(host.Connect(DIID_TestEvents, static_cast<IDispatch*>(second), &c2), S_OK);
  control->Fire(7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"first event 7", "second event 7"}));
  // IViewObject draws through the control's hook; IQuickActivate sets site and extent.
  ComPtr<IViewObject> view;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
  CRecordingDC dc;
  CRect bounds(0, 0, 8, 8);
  // The control has not been activated here, so drawing works without a window; OnDraw fills the
  // bounds once in green.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, &dc, &bounds), S_OK);
  ASSERT_EQ(dc.Of("fill").size(), 1u);
  EXPECT_EQ(dc.Of("fill")[0].colour, RGB(0, 128, 0));
  ComPtr<IQuickActivate> quick;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IQuickActivate, quick.outVoid()), S_OK);
  // Twice the default extent of 5080, so the check below can tell a stored value from an untouched
  // one.
  SIZEL big{10160, 5080};
  EXPECT_EQ(quick->QuickActivate(nullptr, &big), S_OK);
  SIZEL extent{};
  static_cast<IOleObject*>(control)->GetExtent(DVASPECT_CONTENT, &extent);
  EXPECT_EQ(extent.cx, 10160);
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IObjectSafety, safety.outVoid()), S_OK);
  // Both start at a value the call is not expected to return, so the zero below must have been
  // written by it.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  // No option is reported as supported, so asking to switch one on fails.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
}

TEST_F(AxControlTest, AdviseSinksHearEveryChange) {
  ComPtr<IDataObject> data;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IDataObject, data.outVoid()), S_OK);
  AxScriptedSink* sink = NewSink("sink", false);
  DWORD cookie = 0;
  ASSERT_EQ(data->DAdvise(nullptr, 0, static_cast<IAdviseSink*>(sink), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  ComPtr<IViewObject> view;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, sink), S_OK);
  ComPtr<IAdviseSink> back;
  DWORD aspects = 0;
  ASSERT_EQ(view->GetAdvise(&aspects, nullptr, back.out()), S_OK);
  // Both sides are compared as the same interface base; pointers to different bases of one object
  // would differ.
  EXPECT_EQ(back.get(), static_cast<IAdviseSink*>(sink));
  EXPECT_EQ(aspects, DVASPECT_CONTENT);

  // Without a window the view's sink hears the change; a frozen
  // notifying property and a plain one still send the data change.
  host.FreezeEvents(TRUE);
  // With no window, a put logs the view line and then the data line. The two puts, one frozen and
  // one plain, therefore give four lines.
  EXPECT_EQ(put(Dispatch(), 1, boolValue(true)), S_OK);
  host.FreezeEvents(FALSE);
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.lVal = 2;
  EXPECT_EQ(put(Dispatch(), 3, count), S_OK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sink view 1", "sink data", "sink view 1", "sink data"}));
  // In place the window is invalidated instead of the view's advice.
  g_log.clear();
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_EQ(put(Dispatch(), 3, count), S_OK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sink data"}));

  g_log.clear();
  EXPECT_EQ(data->DUnadvise(cookie), S_OK);
  // The cookie stopped being valid with the first call, so a second removal is reported as an
  // error and not ignored.
  EXPECT_EQ(data->DUnadvise(cookie), OLE_E_NOCONNECTION);
  EXPECT_EQ(put(Dispatch(), 3, count), S_OK);
  // The control is still in place, so the view's sink stays quiet as well and the log is
  // completely empty.
  EXPECT_TRUE(g_log.empty());
  // A sink that is no advise sink is refused; the data object offers no format.
  ComPtr<IPropertyBag> notASink;
  ASSERT_EQ(ComCreatePropertyBag(notASink.out()), S_OK);
  EXPECT_EQ(data->DAdvise(nullptr, 0, notASink.get(), &cookie), E_NOINTERFACE);
  // The cookie still held the old connection's number before the call; a failed DAdvise resets it
  // to 0.
  EXPECT_EQ(cookie, 0u);
  FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  EXPECT_EQ(data->GetData(&format, &medium), DV_E_FORMATETC);
}

TEST_F(AxControlTest, ViewStorageAndWindowlessInterfaces) {
  // The control reaches IUnknown by more than one base, so the cast goes through IOleObject to
  // make the conversion unambiguous.
  IUnknown* unknown = static_cast<IOleObject*>(control);
  for (const IID* iid : {&IID_IViewObject, &IID_IViewObject2, &IID_IViewObjectEx, &IID_IOleInPlaceObject,
                         &IID_IOleInPlaceObjectWindowless, &IID_IOleWindow, &IID_IPersist, &IID_IPersistStorage,
                         &IID_IPersistStreamInit, &IID_IDataObject}) {
    ComPtr<IUnknown> i;
    EXPECT_EQ(unknown->QueryInterface(*iid, i.outVoid()), S_OK);
  }
  ComPtr<ISpecifyPropertyPages> pages;
  // TestControl does not declare kPropertyPages as PagedControl does, so the interface is not
  // offered at all.
  EXPECT_EQ(unknown->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid()), E_NOINTERFACE);

  ComPtr<IViewObjectEx> view;
  ASSERT_EQ(unknown->QueryInterface(IID_IViewObjectEx, view.outVoid()), S_OK);
  SIZEL extent{};
  ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5080);
  EXPECT_EQ(extent.cy, 5080);
  DWORD status = 0;
  ASSERT_EQ(view->GetViewStatus(&status), S_OK);
  EXPECT_EQ(status, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
  // Right and bottom lie outside the rectangle: x runs from 10 to 49 and y from 10 to 29, so
  // (49,29) hits while (50,20) and (9,20) miss.
  CRect bounds(10, 10, 50, 30);
  struct Hit {
    CPoint at;
    DWORD result;
  };
  for (const Hit& h : {Hit{{10, 10}, HITRESULT_HIT}, Hit{{49, 29}, HITRESULT_HIT}, Hit{{50, 20}, HITRESULT_OUTSIDE},
                       Hit{{9, 20}, HITRESULT_OUTSIDE}}) {
    DWORD result = 99;
    ASSERT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, h.at, 0, &result), S_OK);
    EXPECT_EQ(result, h.result) << h.at.x << "," << h.at.y;
  }

  // A message reaches the control's window once there is one.
  ComPtr<IOleInPlaceObjectWindowless> windowless;
  ASSERT_EQ(unknown->QueryInterface(IID_IOleInPlaceObjectWindowless, windowless.outVoid()), S_OK);
  LRESULT result = 0;
  // Before activation there is no window to take the message, and S_FALSE says it was not handled.
  // The same call returns S_OK after Activate.
  EXPECT_EQ(windowless->OnWindowMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("told"), &result), S_FALSE);
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_EQ(windowless->OnWindowMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("told"), &result), S_OK);
  CString text;
  control->Window()->GetWindowText(text);
  EXPECT_EQ(text, "told");

  // The storage form: "Contents" holds the stream form's bytes.
  control->caption = u"Kept";
  control->count = 4;
  ComPtr<IStorage> storage;
  ASSERT_EQ(ComCreateMemoryStorage(storage.out()), S_OK);
  ComPtr<IPersistStorage> persist;
  ASSERT_EQ(unknown->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
  ASSERT_EQ(persist->Save(storage.get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  TestControlObject* fresh = nullptr;
  ASSERT_EQ(TestControlObject::New(nullptr, nullptr, &fresh), S_OK);
  ComPtr<IPersistStorage> other;
  ASSERT_EQ(static_cast<IOleObject*>(fresh)->QueryInterface(IID_IPersistStorage, other.outVoid()), S_OK);
  // The reference held by `other` now keeps the object alive, so `fresh` may still be read below,
  // but only as long as `other` exists.
  fresh->Release();
  ASSERT_EQ(other->Load(storage.get()), S_OK);
  EXPECT_EQ(fresh->caption, u"Kept");
  EXPECT_EQ(fresh->count, 4);
}

TEST(AxControlClasses, PropertyPagesOnlyWhereTheControlOffersThem) {
  PagedControlObject* control = nullptr;
  ASSERT_EQ(PagedControlObject::New(nullptr, nullptr, &control), S_OK);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid()), S_OK);
  // The object lives on through `pages`, which holds the last reference the test needs.
  static_cast<IOleObject*>(control)->Release();
  // Starts with a wrong count and a non-null pointer, so GetPages must overwrite both to report an
  // empty list.
  CAUUID list{7, reinterpret_cast<GUID*>(&list)};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  EXPECT_EQ(list.cElems, 0u);
  EXPECT_EQ(list.pElems, nullptr);
}

// A class linked into the program, in its own table: the container makes
// it without the registry.
const ComClassEntry kLinkedClasses[] = {
    {&CLSID_TestControl, TestControlObject::Creator, nullptr, 0, nullptr, nullptr},
};
// Holds the table by pointer and count; the table has static storage and so lasts as long as the
// module object.
ComModule gLinkedModule(kLinkedClasses, std::size(kLinkedClasses));

TEST(AxControlClasses, CreatedFromAClassOfTheProgramsOwnTable) {
  AfxWinInit();
  CAxContainerWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 120, 80), nullptr, 0));
  // The table lists only the test control, so this class is unknown to it. The failure leaves the
  // host empty and still usable for the next creation.
  EXPECT_EQ(host.CreateControl(gLinkedModule, CLSID_PagedControl), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(host.Control(), nullptr);
  ASSERT_EQ(host.CreateControl(gLinkedModule, CLSID_TestControl), S_OK);
  ASSERT_NE(host.Control(), nullptr);
  ASSERT_EQ(host.Activate(), S_OK);
  HWND window = nullptr;
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(host.Control()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
  ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
  EXPECT_EQ(CWnd::FromHandle(window)->GetParent(), &host);
  // The one control alive in the host is what keeps the module's count at 1.
  EXPECT_EQ(gLinkedModule.LockCount(), 1);
  host.Deactivate();
  host.DestroyWindow();
}

}  // namespace
