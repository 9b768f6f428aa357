// The meter and graph combination control: a vertical stack of named
// items, each a header with the name, a meter and a graph of one value the
// host feeds. Thresholds, colours, format and interval are set for all
// items at once and read from the first.
#pragma once

#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/com/com.h"

inline constexpr CLSID CLSID_MeterGraphCombo =
    COM_GUID(0xED98989D, 0x2C57, 0x4135, 0x94, 0x84, 0xBE, 0xC0, 0x3A, 0x8B, 0xB2, 0x22);
inline constexpr IID IID_IMeterGraphCombo =
    COM_GUID(0x219867E4, 0xB984, 0x4CDF, 0xB6, 0xB9, 0xA8, 0x7D, 0xCF, 0x7E, 0x79, 0x20);
inline constexpr GUID LIBID_GAUGEVIEWLib =
    COM_GUID(0xB2ED690E, 0x2160, 0x42F7, 0xA4, 0xA8, 0xC2, 0xC6, 0xCC, 0x04, 0x6C, 0x56);

// MeterDisplayFormat (MdfSimple, MdfPercentage, MdfHexadecimal, MdfMegabytes) is the meter window's.

// Dispids of the members.
enum : DISPID {
  DISPID_MGC_WARNING = 3,
  DISPID_MGC_CRITICAL = 4,
  DISPID_MGC_CLIENTEDGE = 5,
  DISPID_MGC_BGCOLOR = 6,
  DISPID_MGC_FGCOLOR = 7,
  DISPID_MGC_WARNINGCOLOR = 8,
  DISPID_MGC_CRITICALCOLOR = 9,
  DISPID_MGC_DISPLAYFORMAT = 10,
  DISPID_MGC_INTERVAL = 11,
  DISPID_MGC_ADDCOMBO = 12,
  DISPID_MGC_SETCOMBOVALUE = 13,
  DISPID_MGC_SETCOMBOMAX = 14,
  DISPID_MGC_SETCOMBOMIN = 15,
};

// Gets answer E_PENDING while there is no item; puts then change nothing.
// Colours are OLE_COLOR on put (translated to RGB, 0 when that fails) and
// RGB on get. Interval's put comes before its get.
struct IMeterGraphCombo : IDispatch {
  virtual HRESULT get_Warning(LONG* value) = 0;
  virtual HRESULT put_Warning(LONG value) = 0;
  virtual HRESULT get_Critical(LONG* value) = 0;
  virtual HRESULT put_Critical(LONG value) = 0;
  virtual HRESULT get_ClientEdge(VARIANT_BOOL* value) = 0;
  // Exactly VARIANT_TRUE (-1) sets the sunken edge; any other value clears it.
  virtual HRESULT put_ClientEdge(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BgColor(OLE_COLOR* value) = 0;
  virtual HRESULT put_BgColor(OLE_COLOR value) = 0;
  virtual HRESULT get_FgColor(OLE_COLOR* value) = 0;
  virtual HRESULT put_FgColor(OLE_COLOR value) = 0;
  virtual HRESULT get_WarningColor(OLE_COLOR* value) = 0;
  virtual HRESULT put_WarningColor(OLE_COLOR value) = 0;
  virtual HRESULT get_CriticalColor(OLE_COLOR* value) = 0;
  virtual HRESULT put_CriticalColor(OLE_COLOR value) = 0;
  virtual HRESULT get_DisplayFormat(MeterDisplayFormat* value) = 0;
  virtual HRESULT put_DisplayFormat(MeterDisplayFormat value) = 0;
  virtual HRESULT put_Interval(LONG milliseconds) = 0;
  virtual HRESULT get_Interval(LONG* milliseconds) = 0;
  // Appends an item; S_OK even when its windows could not be made.
  virtual HRESULT AddCombo(BSTR name) = 0;
  // E_INVALIDARG for an index outside the items; else S_OK when the
  // item's meter replies 0, E_UNEXPECTED otherwise.
  virtual HRESULT SetComboValue(LONG item, LONG value) = 0;
  virtual HRESULT SetComboMax(LONG item, LONG value) = 0;
  virtual HRESULT SetComboMin(LONG item, LONG value) = 0;
};
