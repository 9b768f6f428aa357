// The SQL editor as a control: the worksheet's editor window inside a
// container; text put through Text is laid out by the SQL formatter first.
// Hosts hear OnControlReady once the editor is made and OnChanged when the
// text may have changed.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_SqlpaneCtl =
    COM_GUID(0xAAF3F670, 0xD540, 0x11D5, 0xBB, 0x5E, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);
inline constexpr IID IID_ISqlpaneCtl =
    COM_GUID(0xAAF3F66D, 0xD540, 0x11D5, 0xBB, 0x5E, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);
inline constexpr IID DIID__ISqlpaneCtlEvents =
    COM_GUID(0xAAF3F671, 0xD540, 0x11D5, 0xBB, 0x5E, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);
inline constexpr GUID LIBID_SQLPANELib =
    COM_GUID(0xAAF3F661, 0xD540, 0x11D5, 0xBB, 0x5E, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);

enum : DISPID {
  DISPID_SQLPANE_AUTOSIZE = -500,
  DISPID_SQLPANE_BACKCOLOR = -501,
  DISPID_SQLPANE_BORDERSTYLE = -504,
  DISPID_SQLPANE_ENABLED = -514,
  DISPID_SQLPANE_WINDOW = -515,
  DISPID_SQLPANE_TABSTOP = -516,
  DISPID_SQLPANE_TEXT = -517,
  DISPID_SQLPANE_APPEARANCE = -520,
  DISPID_SQLPANE_MOUSEPOINTER = -521,
  DISPID_SQLPANE_READONLY = 1,
  DISPID_SQLPANE_WRAP = 2,
};
// Events of _ISqlpaneCtlEvents (no arguments).
enum : DISPID { DISPID_SQLPANE_ONCONTROLREADY = 1, DISPID_SQLPANE_ONCHANGED = 2 };

// Getters answer E_POINTER for a null out pointer. A put that notifies asks
// the property-change sinks first (S_FALSE, nothing changed, when one
// refuses), then marks the control as needing a save and tells them.
// Before activation there is no editor: puts only store their values,
// which the editor gets when it is made.
struct ISqlpaneCtl : IDispatch {
  // Bit 0 of the value.
  virtual HRESULT put_AutoSize(VARIANT_BOOL value) = 0;
  virtual HRESULT get_AutoSize(VARIANT_BOOL* value) = 0;
  // No notice and no save needed; the editor gets EM_SETBKGNDCOLOR.
  virtual HRESULT put_BackColor(OLE_COLOR colour) = 0;
  virtual HRESULT get_BackColor(OLE_COLOR* colour) = 0;
  // S_OK even when refused; the editor gets WM_ENABLE with the stored flag.
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
  // The control's own window (pointer-wide), not the editor's.
  virtual HRESULT get_Window(intptr_t* window) = 0;
  virtual HRESULT put_TabStop(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TabStop(VARIANT_BOOL* value) = 0;
  // The text formatted (the given text when the formatter fails, nothing
  // when its grammar rejects it) to the property and the editor, then
  // OnChanged; S_OK even when refused (the editor still gets the text).
  virtual HRESULT put_Text(BSTR text) = 0;
  // The editor's text when there is an editor; a new copy the caller frees.
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT put_MousePointer(LONG value) = 0;
  virtual HRESULT get_MousePointer(LONG* value) = 0;
  virtual HRESULT get_ReadOnly(VARIANT_BOOL* value) = 0;
  // The current value changes nothing and tells nobody (also for Wrap,
  // BorderStyle and Appearance).
  virtual HRESULT put_ReadOnly(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Wrap(VARIANT_BOOL* value) = 0;
  // No notice and no save needed; the editor gets EM_SETTARGETDEVICE.
  virtual HRESULT put_Wrap(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BorderStyle(LONG* value) = 0;
  // Non-zero: WS_BORDER on the editor.
  virtual HRESULT put_BorderStyle(LONG value) = 0;
  virtual HRESULT get_Appearance(LONG* value) = 0;
  // Non-zero: WS_EX_CLIENTEDGE on the editor.
  virtual HRESULT put_Appearance(LONG value) = 0;
};
