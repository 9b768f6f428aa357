// The test control of the control base's tests: three properties (a
// notifying VARIANT_BOOL skipped while frozen, a notifying BSTR, a plain
// I4), a focused child that records its keys, and F2 taken as its own key.
#pragma once

#include <string>
#include <vector>

#include "platform/ax/axcontrol.h"

namespace axtest {

// Supplies two small controls for the tests to host. The base class reaches into them through
// static tables and overridden hooks: dispatch rows turn a property number into a getter or a
// setter, setters hand their store to PutProperty, and the persist list names what is saved. The
// hooks record sizes, create and focus a child window, and claim one key, and g_log collects what
// the child and the sinks observe.
inline constexpr CLSID CLSID_TestControl = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr IID DIID_TestEvents = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
constexpr int VK_LEFT_KEY = 0x25, VK_F2_KEY = 0x71;

// An inline variable, so all translation units that include this header share one log.
inline std::vector<std::string> g_log;

// The child the control gives the focus to: it records the keys it gets.
class Child : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN) g_log.push_back("child key " + std::to_string(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class TestControl : public CAxControl<TestControl> {
 public:
  static const IID& EventsIid() { return DIID_TestEvents; }
  static const CLSID& ClassId() { return CLSID_TestControl; }
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    // A property that can be read and written has two rows with the same number, told apart by the
    // access flag.
    static const DispMember members[] = {
        {1, "Enabled", DISPATCH_PROPERTYGET, VT_BOOL, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           r->boolVal = static_cast<TestControl*>(o)->enabled;
           return S_OK;
         }},
        {1, "Enabled", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_BOOL},
         [](void* o, VARIANT* a, VARIANT*) {
           auto* c = static_cast<TestControl*>(o);
           VARIANT_BOOL v = a[0].boolVal;
           // The store is passed as a function so that PutProperty can skip it when a sink
           // refuses. The flags ask for notices, and for silence while events are frozen.
           return c->PutProperty(1, true, true, [=] { c->enabled = v; });
         }},
        {2, "Caption", DISPATCH_PROPERTYGET, VT_BSTR, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           // The caller receives its own copy of the string and has to free it.
           r->bstrVal = SysAllocString(static_cast<TestControl*>(o)->caption.c_str());
           return S_OK;
         }},
        {2, "Caption", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_BSTR},
         [](void* o, VARIANT* a, VARIANT*) {
           auto* c = static_cast<TestControl*>(o);
           // A null BSTR counts as an empty string, and SysStringLen gives 0 for it. Taking the
           // length from the BSTR also keeps embedded zero characters.
           std::u16string v(a[0].bstrVal != nullptr ? a[0].bstrVal : u"", SysStringLen(a[0].bstrVal));
           return c->PutProperty(2, true, false, [=] { c->caption = v; });
         }},
        {3, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           r->lVal = static_cast<TestControl*>(o)->count;
           return S_OK;
         }},
        {3, "Count", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_I4},
         [](void* o, VARIANT* a, VARIANT*) {
           auto* c = static_cast<TestControl*>(o);
           LONG v = a[0].lVal;
           // No request and no change notice for this property; advise sinks on the data object
           // still hear of the change.
           return c->PutProperty(3, false, false, [=] { c->count = v; });
         }},
    };
    return {members, sizeof members / sizeof members[0]};
  }
  // The count has to match the number of rows: the caller gets only a pointer and can't measure
  // the array.
  const AxPersistEntry* PersistList(size_t* count) override {
    static const AxPersistEntry list[] = {{AX_EXTENT, nullptr, VT_EMPTY},
                                          {1, "Enabled", VT_BOOL},
                                          {2, "Caption", VT_BSTR},
                                          {3, "Count", VT_I4}};
    *count = 4;
    return list;
  }
  void OnCreateControl() override {
    // The child needs the control's window as parent, so it can't be made earlier. Its 10 by 10
    // size is provisional until OnResize stretches it.
    child.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 10, 10), Window(), 1);
  }
  void OnResize(int w, int h) override {
    width = w;
    height = h;
    // A resize may come while there is no child window; the size is recorded all the same.
    if (child.GetSafeHwnd() != nullptr) child.MoveWindow(0, 0, w, h, FALSE);
  }
  void FocusChild() override { child.SetFocus(); }
  void OnDraw(CDC* dc, const CRect& bounds) override { dc->FillSolidRect(bounds, RGB(0, 128, 0)); }
  // S_OK means the control has used the key and it goes no further; S_FALSE lets it pass on to the
  // child.
  HRESULT OnKey(MSG* msg) override { return msg->message == WM_KEYDOWN && msg->wParam == VK_F2_KEY ? S_OK : S_FALSE; }
  // Restores only the persisted properties; width and height belong to the window and are left
  // alone.
  void ResetProperties() override {
    enabled = VARIANT_FALSE;
    caption.clear();
    count = 0;
  }
  VARIANT_BOOL enabled = VARIANT_FALSE;
  std::u16string caption;
  LONG count = 0;
  int width = 0, height = 0;
  Child child;
};
using TestControlObject = ComObject<TestControl>;

// A control without properties that offers ISpecifyPropertyPages.
inline constexpr CLSID CLSID_PagedControl = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x03);
// Has no properties or events of its own and persists only its extent, which leaves the property
// page interface as the thing to test.
class PagedControl : public CAxControl<PagedControl> {
 public:
  static constexpr bool kPropertyPages = true;
  static const IID& EventsIid() { return IID_NULL; }
  static const CLSID& ClassId() { return CLSID_PagedControl; }
  static std::pair<const DispMember*, size_t> DispatchMembers() { return {nullptr, 0}; }
  const AxPersistEntry* PersistList(size_t* count) override {
    static const AxPersistEntry list[] = {{AX_EXTENT, nullptr, VT_EMPTY}};
    *count = 1;
    return list;
  }
};
using PagedControlObject = ComObject<PagedControl>;

}  // namespace axtest
