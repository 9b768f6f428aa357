// The control: items of a header, a meter and a graph, stacked in the
// control's window; every setting lives in the items' windows.
#pragma once

#include "controls/gaugeview/gaugeview.h"
#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/ax/axcontrol.h"

// Registered names of the gauge window classes in this library.
inline constexpr char kGraphXClassName[] = "TccGraphXControl";
inline constexpr char kMeterXClassName[] = "TccMeterXControl";
constexpr int kItemHeaderHeight = 16, kItemMeterWidth = 72, kItemMinHeight = 100;

// Registers both classes with `module` as owner; false (neither left
// registered) when one fails. Unregister takes both out.
bool GaugeviewRegisterClasses(HINSTANCE module);
void GaugeviewUnregisterClasses(HINSTANCE module);
// The registry rows of the control's class and its type library.
extern const ComRegRow kGaugeviewRows[];
extern const size_t kGaugeviewRowCount;
extern const ComTypeLib kGaugeviewTypeLib;

// One item: its windows (null when they could not be made) and its name.
struct MeterGraphItem {
  HWND header = nullptr;
  HWND meter = nullptr;
  HWND graph = nullptr;
  BSTR name = nullptr;
  CFont font;  // the header's

  explicit MeterGraphItem(BSTR itemName) : name(SysAllocStringLen(itemName, SysStringLen(itemName))) {}
  ~MeterGraphItem();
  MeterGraphItem(const MeterGraphItem&) = delete;
  MeterGraphItem& operator=(const MeterGraphItem&) = delete;

  void SetFocus();
  // wParam 0, lParam the value; S_OK when the reply is 0, else E_UNEXPECTED.
  HRESULT SendToMeter(UINT message, LPARAM value);
  // The reply; E_POINTER for a null out pointer.
  HRESULT GetFromMeter(UINT message, LONG* value);
  HRESULT SendToGraph(UINT message, LPARAM value);
  HRESULT GetFromGraph(UINT message, LONG* value);
  // E_FAIL when the parent is no window, a gauge window cannot be made or
  // the meter does not take the graph.
  HRESULT Create(HWND parent, int left, int top, int right, int bottom);
  void Layout(int x, int y, int width, int height);
};

class CMeterGraphCombo : public CAxControl<CMeterGraphCombo, IMeterGraphCombo> {
 public:
  ~CMeterGraphCombo() override;
  static const IID& EventsIid() { return IID_NULL; }
  static const CLSID& ClassId() { return CLSID_MeterGraphCombo; }
  static const ComInterfaceEntry* Interfaces();
  static std::pair<const DispMember*, size_t> DispatchMembers();
  const AxPersistEntry* PersistList(size_t* count) override;
  void OnCreateControl() override;
  void OnDestroyControl() override;
  void OnResize(int width, int height) override;
  void FocusChild() override;

  HRESULT get_Warning(LONG* value) override { return GetFirstMeter(MTRM_GETWARNING, value); }
  HRESULT put_Warning(LONG value) override { return SetAllMeters(MTRM_SETWARNING, value); }
  HRESULT get_Critical(LONG* value) override { return GetFirstMeter(MTRM_GETCRITICAL, value); }
  HRESULT put_Critical(LONG value) override { return SetAllMeters(MTRM_SETCRITICAL, value); }
  HRESULT get_ClientEdge(VARIANT_BOOL* value) override;
  HRESULT put_ClientEdge(VARIANT_BOOL value) override;
  HRESULT get_BgColor(OLE_COLOR* value) override;
  HRESULT put_BgColor(OLE_COLOR value) override;
  HRESULT get_FgColor(OLE_COLOR* value) override;
  HRESULT put_FgColor(OLE_COLOR value) override;
  HRESULT get_WarningColor(OLE_COLOR* value) override;
  HRESULT put_WarningColor(OLE_COLOR value) override;
  HRESULT get_CriticalColor(OLE_COLOR* value) override;
  HRESULT put_CriticalColor(OLE_COLOR value) override;
  HRESULT get_DisplayFormat(MeterDisplayFormat* value) override;
  HRESULT put_DisplayFormat(MeterDisplayFormat value) override;
  HRESULT put_Interval(LONG milliseconds) override;
  HRESULT get_Interval(LONG* milliseconds) override;
  HRESULT AddCombo(BSTR name) override;
  HRESULT SetComboValue(LONG item, LONG value) override;
  HRESULT SetComboMax(LONG item, LONG value) override;
  HRESULT SetComboMin(LONG item, LONG value) override;

  // The message with the value to every item's meter in order, replies
  // ignored; S_OK also without items.
  virtual HRESULT SetAllMeters(UINT message, LPARAM value);
  // E_PENDING without items, else the first item's meter's reply.
  virtual HRESULT GetFirstMeter(UINT message, LONG* value);

  int Count() const { return m_count; }
  int Capacity() const { return m_capacity; }
  const MeterGraphItem* Item(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }

 private:
  HRESULT GetColour(UINT message, OLE_COLOR* value);
  HRESULT SetColour(UINT message, OLE_COLOR value);
  HRESULT SendToItem(LONG item, UINT message, LONG value);
  void LayoutItems(int width, int height);

  MeterGraphItem** m_items = nullptr;  // m_capacity slots, m_count used
  int m_capacity = 0;
  int m_count = 0;

 public:
  CMeterGraphCombo();
};
using MeterGraphComboObject = ComObject<CMeterGraphCombo>;
