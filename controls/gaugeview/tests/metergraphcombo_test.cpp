// The control in the container, as a host uses it, without a display.
#include "controls/gaugeview/metergraphcombo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An integer argument for Invoke.
VARIANT Long(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

class GaugeviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AfxWinInit();
    // The static makes registration happen once per process, even if the suite is set up again in
    // a repeated run.
    static bool registered = GaugeviewRegisterClasses(nullptr);
    ASSERT_TRUE(registered);
  }
  // The order matters: a control is attached to an existing host window, and activation then gives
  // it a window of its own. Each test starts from an active control without items.
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_EQ(MeterGraphComboObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
    ASSERT_EQ(host.Activate(), S_OK);
  }
  // Undoes SetUp in reverse; the Release gives back the reference from New, after the host is done
  // with the control.
  void TearDown() override {
    host.Deactivate();
    host.DestroyWindow();
    static_cast<IOleObject*>(control)->Release();
  }
  IMeterGraphCombo* Combo() { return static_cast<IMeterGraphCombo*>(control); }
  void Add(const char16_t* name) {
    BSTR b = SysAllocString(name);
    EXPECT_EQ(Combo()->AddCombo(b), S_OK);
    // Can be freed at once, since the item made its own copy of the name.
    SysFreeString(b);
  }
  // A child's rectangle in the control window's client coordinates.
  CRect Place(HWND child) {
    CRect r;
    GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates; converting them makes the expected rectangles
    // independent of where the host stands.
    control->Window()->ScreenToClient(&r);
    return r;
  }
  CAxContainerWnd host;
  MeterGraphComboObject* control = nullptr;
};

// Gets have no first item to ask, while puts loop over nothing and still succeed.
TEST_F(GaugeviewTest, WithoutItemsGetsArePendingAndPutsChangeNothing) {
  IMeterGraphCombo* c = Combo();
  LONG l = 0;
  OLE_COLOR colour = 0;
  MeterDisplayFormat format = MdfSimple;
  EXPECT_EQ(c->get_Warning(&l), E_PENDING);
  EXPECT_EQ(c->get_Critical(&l), E_PENDING);
  EXPECT_EQ(c->get_BgColor(&colour), E_PENDING);
  EXPECT_EQ(c->get_FgColor(&colour), E_PENDING);
  EXPECT_EQ(c->get_WarningColor(&colour), E_PENDING);
  EXPECT_EQ(c->get_CriticalColor(&colour), E_PENDING);
  EXPECT_EQ(c->get_DisplayFormat(&format), E_PENDING);
  EXPECT_EQ(c->get_Interval(&l), E_PENDING);
  EXPECT_EQ(c->put_Warning(10), S_OK);
  EXPECT_EQ(c->put_Critical(20), S_OK);
  EXPECT_EQ(c->put_BgColor(RGB(1, 2, 3)), S_OK);
  EXPECT_EQ(c->put_FgColor(RGB(1, 2, 3)), S_OK);
  EXPECT_EQ(c->put_WarningColor(RGB(1, 2, 3)), S_OK);
  EXPECT_EQ(c->put_CriticalColor(RGB(1, 2, 3)), S_OK);
  EXPECT_EQ(c->put_DisplayFormat(MdfHexadecimal), S_OK);
  EXPECT_EQ(c->put_Interval(100), S_OK);
  // Settings given before the first item are lost: it starts with the defaults.
  Add(u"CPU");
  HWND meter = control->Item(0)->meter;
  EXPECT_EQ(c->get_Warning(&l), S_OK);
  EXPECT_EQ(l, SendMessageA(meter, MTRM_GETWARNING, 0, 0));
  // The 10 put above was stored nowhere, so the new meter cannot know it.
  EXPECT_NE(l, 10);
  EXPECT_EQ(c->get_DisplayFormat(&format), S_OK);
  EXPECT_EQ(format, SendMessageA(meter, MTRM_GETFORMAT, 0, 0));
  EXPECT_NE(format, MdfHexadecimal);
  EXPECT_EQ(c->get_Interval(&l), S_OK);
  // The graph's default interval, not the 100 put above.
  EXPECT_EQ(l, 250);
}

// The control starts with five slots and grows by five when a sixth item comes. All six are
// checked afterwards, so an item lost in copying the array would show.
TEST_F(GaugeviewTest, TheSixthItemGrowsTheArrayAndEveryItemHasLinkedWindows) {
  const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
  for (int i = 0; i < 5; ++i) Add(names[i]);
  EXPECT_EQ(control->Capacity(), 5);
  Add(names[5]);
  EXPECT_EQ(control->Capacity(), 10);
  ASSERT_EQ(control->Count(), 6);
  for (int i = 0; i < 6; ++i) {
    const MeterGraphItem* item = control->Item(i);
    ASSERT_NE(item->header, nullptr);
    ASSERT_NE(item->meter, nullptr);
    ASSERT_NE(item->graph, nullptr);
    char name[32] = {};
    GetClassNameA(item->meter, name, sizeof name);
    EXPECT_STREQ(name, kMeterXClassName);
    GetClassNameA(item->graph, name, sizeof name);
    EXPECT_STREQ(name, kGraphXClassName);
    // The meter must know the graph of its own item, not just any graph.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(item->meter, MTRM_GETGRAPH, 0, 0)), item->graph);
    EXPECT_EQ(SysStringLen(item->name), 1u);
  }
}

TEST_F(GaugeviewTest, ItemsShareTheHeightButAreAtLeast100High) {
  Add(u"CPU");
  Add(u"Memory");
  // The layout needs a real window; without one the items would have none either.
  ASSERT_EQ(control->Window()->GetSafeHwnd() != nullptr, true);
  CRect client;
  control->Window()->GetClientRect(&client);
  ASSERT_EQ(client.Height(), 300);
  int w = client.Width();
  // Two items: 150 each; header, meter and graph of the second.
  const MeterGraphItem* second = control->Item(1);
  // The second item starts at 150 and its header is 16 high, so the gauges begin at 166 and end at
  // the client's bottom, 300.
  EXPECT_EQ(Place(second->header), CRect(0, 150, w, 166));
  EXPECT_EQ(Place(second->meter), CRect(0, 166, 72, 300));
  EXPECT_EQ(Place(second->graph), CRect(72, 166, w, 300));
  HDITEM column{};
  char text[32] = {};
  column.mask = HDI_WIDTH | HDI_TEXT;
  column.pszText = text;
  // For reading, the caller supplies the buffer and its size, and the header copies the text into
  // it.
  column.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessageA(second->header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(column.cxy, static_cast<int>(0.8 * w));
  EXPECT_STREQ(text, "Memory");
  // Layout has run more than once by now; it rewrites the column and must not add another.
  EXPECT_EQ(SendMessageA(second->header, HDM_GETITEMCOUNT, 0, 0), 1);
  // Four items: 100 each, the fourth below the bottom.
  Add(u"Disk");
  Add(u"Net");
  // 300 / 4 is 75, below the minimum, so the tops are 0, 100, 200 and 300.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Place(control->Item(i)->header).top, i * 100) << i;
  // Top 300 plus the header's 16 gives 316; the item runs to 400 although the client ends at 300.
  EXPECT_EQ(Place(control->Item(3)->meter), CRect(0, 316, 72, 400));
}

TEST_F(GaugeviewTest, ValuesAndLimitsGoToTheItemsMeter) {
  Add(u"CPU");
  Add(u"Memory");
  IMeterGraphCombo* c = Combo();
  // With two items, 2 is the first index past the end, and -1 checks the lower bound.
  for (LONG bad : {-1L, 2L, 100L}) {
    EXPECT_EQ(c->SetComboValue(bad, 5), E_INVALIDARG) << bad;
    EXPECT_EQ(c->SetComboMax(bad, 5), E_INVALIDARG) << bad;
    EXPECT_EQ(c->SetComboMin(bad, 5), E_INVALIDARG) << bad;
  }
  HWND meter = control->Item(1)->meter;
  EXPECT_EQ(c->SetComboValue(1, 40), S_OK);
  EXPECT_EQ(SendMessageA(meter, MTRM_GETVALUE, 0, 0), 40);
  // Outside 0..100 the meter keeps its value; its reply is still 0.
  EXPECT_EQ(c->SetComboValue(1, 150), S_OK);
  EXPECT_EQ(SendMessageA(meter, MTRM_GETVALUE, 0, 0), 40);
  EXPECT_EQ(c->SetComboMax(1, 500), S_OK);
  EXPECT_EQ(SendMessageA(meter, MTRM_GETMAX, 0, 0), 500);
  EXPECT_EQ(c->SetComboMin(1, 20), S_OK);
  EXPECT_EQ(SendMessageA(meter, MTRM_GETMIN, 0, 0), 20);
  // The other item still has its default maximum, so the 500 went to one meter alone.
  EXPECT_EQ(SendMessageA(control->Item(0)->meter, MTRM_GETMAX, 0, 0), 100);
}

TEST_F(GaugeviewTest, SettingsReachEveryMeterAndGraph) {
  Add(u"CPU");
  Add(u"Memory");
  IMeterGraphCombo* c = Combo();
  // The high bit marks a system colour and the low part is its index, 5 being COLOR_WINDOW.
  EXPECT_EQ(c->put_BgColor(0x80000005), S_OK);
  OLE_COLOR colour = 0;
  EXPECT_EQ(c->get_BgColor(&colour), S_OK);
  // The get returns the translated RGB, not the index form that was put.
  EXPECT_EQ(colour, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(c->put_FgColor(RGB(10, 200, 30)), S_OK);
  // The colour was sent to the meters alone; finding it in the graphs shows that each meter passes
  // it on over the link made in Create.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(control->Item(i)->graph, GRPM_GETLINECOLOR, 0, 0)), RGB(10, 200, 30));
  // A colour that does not translate becomes black.
  EXPECT_EQ(c->put_WarningColor(0x80001234), S_OK);
  EXPECT_EQ(c->get_WarningColor(&colour), S_OK);
  EXPECT_EQ(colour, 0u);
  EXPECT_EQ(c->put_Warning(70), S_OK);
  EXPECT_EQ(c->put_Critical(90), S_OK);
  LONG l = 0;
  EXPECT_EQ(c->get_Critical(&l), S_OK);
  EXPECT_EQ(l, 90);
  // Asked of the second item's graph, so this covers both the loop over the items and the passing
  // on from meter to graph.
  EXPECT_EQ(SendMessageA(control->Item(1)->graph, GRPM_GETWARNING, 0, 0), 70);
  EXPECT_EQ(c->put_DisplayFormat(MdfMegabytes), S_OK);
  MeterDisplayFormat format = MdfSimple;
  EXPECT_EQ(c->get_DisplayFormat(&format), S_OK);
  EXPECT_EQ(format, MdfMegabytes);
  EXPECT_EQ(c->put_Interval(1000), S_OK);
  // The interval is sent to the graphs directly, and the second one shows that it does not stop at
  // the first item.
  EXPECT_EQ(SendMessageA(control->Item(1)->graph, GRPM_GETINTERVAL, 0, 0), 1000);
  EXPECT_EQ(c->get_Interval(&l), S_OK);
  EXPECT_EQ(l, 1000);
}

TEST_F(GaugeviewTest, ClientEdgeOnlyForMinusOne) {
  IMeterGraphCombo* c = Combo();
  VARIANT_BOOL edge = 0;
  EXPECT_EQ(c->get_ClientEdge(nullptr), E_POINTER);
  EXPECT_EQ(c->get_ClientEdge(&edge), S_OK);
  EXPECT_EQ(edge, VARIANT_TRUE);  // a new control has it
  // VARIANT_TRUE is -1; 1 is another value and therefore removes the edge.
  EXPECT_EQ(c->put_ClientEdge(1), S_OK);
  EXPECT_EQ(c->get_ClientEdge(&edge), S_OK);
  EXPECT_EQ(edge, 0);
  // Reads the window's style itself, so the getter is not the sole witness.
  EXPECT_EQ(control->Window()->GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(c->put_ClientEdge(VARIANT_TRUE), S_OK);
  EXPECT_NE(control->Window()->GetExStyle() & WS_EX_CLIENTEDGE, 0u);
}

TEST_F(GaugeviewTest, TheHostDrivesItThroughDispatch) {
  // Goes by way of the control's own interface, which derives from IDispatch, to name one definite
  // base.
  IDispatch* d = static_cast<IDispatch*>(static_cast<IMeterGraphCombo*>(control));
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(u"CPU");
  DISPPARAMS one{&name, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(DISPID_MGC_ADDCOMBO, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  // Frees the caller's string right after the call; the item keeps its own copy.
  VariantClear(&name);
  ASSERT_EQ(control->Count(), 1);
  OLECHAR* names[] = {const_cast<OLECHAR*>(u"SetComboValue")};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_MGC_SETCOMBOVALUE);
  // DISPPARAMS holds arguments in reverse, so this is item 0 with value 33; the table's handler
  // sees them in declared order again.
  VARIANT args[2] = {Long(33), Long(0)};  // last argument first
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(SendMessageA(control->Item(0)->meter, MTRM_GETVALUE, 0, 0), 33);
  // Element 1 is the item. Index 1 does not exist with one item, and the method's own E_INVALIDARG
  // must come back from Invoke unchanged.
  args[1] = Long(1);
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), E_INVALIDARG);
  VARIANT got;
  VariantInit(&got);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(d->Invoke(DISPID_MGC_INTERVAL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  // The result takes the type declared in the property's table row.
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.lVal, 250);
  ComPtr<IMeterGraphCombo> dual;
  EXPECT_EQ(d->QueryInterface(IID_IMeterGraphCombo, dual.outVoid()), S_OK);
}

// An item is present when the state is saved, yet the bytes must match a fixed list: items and
// settings are not part of it.
TEST_F(GaugeviewTest, SavedAsTheExtentAlone) {
  Add(u"CPU");
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  ASSERT_EQ(host.Save(s.get()), S_OK);
  // Writing left the position at the end, so without this the read would find nothing.
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  // Larger than the expected state, so that extra bytes would show in the count.
  unsigned char bytes[64] = {};
  ULONG read = 0;
  s->Read(bytes, sizeof bytes, &read);
  const unsigned char expected[] = {'A', 'X', 'P', 'L', 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0, 0, 0xD8, 0x13, 0, 0, 0xD8, 0x13, 0, 0};
  ASSERT_EQ(read, sizeof expected);
  // Built with explicit lengths because the bytes contain zeros, which would cut short a
  // comparison of C strings.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), read),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  // A second control that is attached but not activated, so loading has to work without a window.
  MeterGraphComboObject* fresh = nullptr;
  ASSERT_EQ(MeterGraphComboObject::New(nullptr, nullptr, &fresh), S_OK);
  CAxContainerWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  ASSERT_EQ(other.AttachControl(static_cast<IOleObject*>(fresh)), S_OK);
  // The check above read the stream to its end; Load starts at the current position.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(other.Load(s.get()), S_OK);
  EXPECT_EQ(fresh->m_extent.cx, 5080);
  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(ComCreatePropertyBag(bag.out()), S_OK);
  // The same round trip by property bag, from the first control to the second.
  EXPECT_EQ(host.SaveToBag(bag.get()), S_OK);
  EXPECT_EQ(other.LoadFromBag(bag.get()), S_OK);
  other.DestroyWindow();
  static_cast<IOleObject*>(fresh)->Release();
}

// AddCombo sets the control's rectangle again to get a layout. If it mixed up screen and parent
// coordinates, the control would jump with each new item.
TEST_F(GaugeviewTest, AddingAnItemLeavesTheControlWhereItIs) {
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(static_cast<IOleObject*>(control)->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
  CRect to(10, 20, 310, 320);
  // A place away from the origin, so that an offset lost in the conversion would be noticed.
  ASSERT_EQ(inPlace->SetObjectRects(&to, &to), S_OK);
  Add(u"CPU");
  CRect place;
  control->Window()->GetWindowRect(&place);
  host.ScreenToClient(&place);
  EXPECT_EQ(place, to);
  // One item has the whole 300 by 300: the graph starts after the meter's 72 and below the
  // header's 16.
  EXPECT_EQ(Place(control->Item(0)->graph), CRect(72, 16, 300, 300));
}

// Focus given to the control's window is handed to the first item's meter, but a child that gets
// it directly keeps it.
TEST_F(GaugeviewTest, FocusGoesToTheFirstMeter) {
  Add(u"CPU");
  Add(u"Memory");
  control->Window()->SetFocus();
  EXPECT_EQ(GetFocus(), control->Item(0)->meter);
  EXPECT_TRUE(control->UIActive());
  // Already inside: it stays.
  SetFocus(control->Item(1)->meter);
  EXPECT_EQ(GetFocus(), control->Item(1)->meter);
}

TEST_F(GaugeviewTest, EveryActivationMakesTheItemsWindows) {
  Add(u"CPU");
  Add(u"Memory");
  // Something to lose: the value is held by the meter's window and by nothing in the control.
  ASSERT_EQ(Combo()->SetComboValue(1, 40), S_OK);
  ASSERT_EQ(host.Deactivate(), S_OK);
  EXPECT_EQ(control->Window(), nullptr);
  for (int i = 0; i < 2; ++i) {
    // The items are still there after deactivation, but their handles must be null and not left
    // pointing at destroyed windows.
    EXPECT_EQ(control->Item(i)->meter, nullptr);
    EXPECT_EQ(control->Item(i)->graph, nullptr);
    EXPECT_EQ(control->Item(i)->header, nullptr);
  }
  ASSERT_EQ(host.Activate(), S_OK);
  ASSERT_NE(control->Window(), nullptr);
  for (int i = 0; i < 2; ++i) {
    const MeterGraphItem* item = control->Item(i);
    ASSERT_TRUE(IsWindow(item->meter) && IsWindow(item->graph) && IsWindow(item->header));
    EXPECT_EQ(GetParent(item->meter), control->Window()->GetSafeHwnd());
    // The link is window state as well, so each activation has to make it again.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(item->meter, MTRM_GETGRAPH, 0, 0)), item->graph);
  }
  // The new windows are also laid out without another AddCombo: item 1 has its top at 150, and its
  // meter starts 16 lower.
  EXPECT_EQ(Place(control->Item(1)->meter), CRect(0, 166, 72, 300));
  // A new window starts with the meter's defaults: the fed value is gone.
  EXPECT_EQ(SendMessageA(control->Item(1)->meter, MTRM_GETVALUE, 0, 0), 0);
}

TEST_F(GaugeviewTest, AnswersTheInterfacesOfAControlButNoPropertyPages) {
  // Every interface is asked for through one IUnknown, as a host would do it.
  IUnknown* unknown = static_cast<IOleObject*>(control);
  for (const IID* iid : {&IID_IMeterGraphCombo, &IID_IDispatch, &IID_IPersistPropertyBag, &IID_IPersistStreamInit,
                         &IID_IPersistStorage, &IID_IPersist, &IID_IViewObjectEx, &IID_IViewObject2, &IID_IViewObject,
                         &IID_IOleInPlaceObjectWindowless, &IID_IOleInPlaceObject, &IID_IOleWindow,
                         &IID_IOleInPlaceActiveObject, &IID_IOleControl, &IID_IOleObject, &IID_IObjectSafety,
                         &IID_IQuickActivate, &IID_IDataObject}) {
    // Declared inside the loop, so each interface obtained is released before the next is asked
    // for.
    ComPtr<IUnknown> i;
    EXPECT_EQ(unknown->QueryInterface(*iid, i.outVoid()), S_OK);
  }
  ComPtr<IUnknown> pages;
  EXPECT_EQ(unknown->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid()), E_NOINTERFACE);
}

// Before activation there is no window to make the items in: they are
// counted anyway, without windows, and answer what a missing window does.
TEST(GaugeviewWithoutWindow, ItemsAddedBeforeActivationHaveNoWindows) {
  // Needed here because this test does not use the fixture, whose suite setup makes the same call.
  AfxWinInit();
  MeterGraphComboObject* control = nullptr;
  ASSERT_EQ(MeterGraphComboObject::New(nullptr, nullptr, &control), S_OK);
  BSTR name = SysAllocString(u"CPU");
  EXPECT_EQ(control->AddCombo(name), S_OK);
  MeterGraphItem item(name);
  // The parent is tested before anything is made, so not even the header exists after the failure.
  EXPECT_EQ(item.Create(nullptr, 0, 0, 100, 100), E_FAIL);
  EXPECT_EQ(item.header, nullptr);
  SysFreeString(name);
  ASSERT_EQ(control->Count(), 1);
  EXPECT_EQ(control->Item(0)->meter, nullptr);
  EXPECT_EQ(control->Item(0)->graph, nullptr);
  // Starts at a value other than the expected 0, so the check shows that the call wrote it.
  LONG l = -1;
  // An item exists, so this is not E_PENDING: the message goes to a null window and its reply 0
  // counts as the value.
  EXPECT_EQ(control->get_Warning(&l), S_OK);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(control->get_Warning(nullptr), E_POINTER);
  // Succeeds for the same reason: a reply of 0 is taken as acceptance, though no meter holds the
  // 5.
  EXPECT_EQ(control->SetComboValue(0, 5), S_OK);
  VARIANT_BOOL edge = -1;
  EXPECT_EQ(control->get_ClientEdge(&edge), S_OK);
  // Without a window there is no style to read, and the edge is reported as off.
  EXPECT_EQ(edge, 0);
  static_cast<IOleObject*>(control)->Release();
}

}  // namespace
