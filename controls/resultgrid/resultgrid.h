// The result view as a control: the worksheet's result view window inside
// a container, driven by a host that hands it an ODBC connection and SQL.
// Every member is one synchronous message to the view, which keeps the state.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_SqlResultView =
    COM_GUID(0x14E048C7, 0xDCAC, 0x4911, 0x81, 0x75, 0x64, 0x89, 0x2B, 0x07, 0xF7, 0xE8);
inline constexpr IID IID_ISqlResultView =
    COM_GUID(0x17D62327, 0x5662, 0x4854, 0xA6, 0x11, 0x58, 0x39, 0x68, 0x59, 0xD5, 0x23);
inline constexpr GUID LIBID_RESULTGRIDLib =
    COM_GUID(0x9A745E0D, 0xF335, 0x40B4, 0x9F, 0x0E, 0xBE, 0x92, 0xAE, 0xB0, 0xF0, 0x91);

enum SRVX_VIEWTYPE : LONG { SRVX_VIEW_RESULTS = 1, SRVX_VIEW_GRID = 2 };
enum SRVX_STATE : LONG { SRVX_STATE_IDLE = 0, SRVX_STATE_RUNNING = 1 };

enum : DISPID {
  DISPID_SRV_CONNECTION = 0,
  DISPID_SRV_SQL = 1,
  DISPID_SRV_VIEWTYPE = 2,
  DISPID_SRV_HISTORY = 3,
  DISPID_SRV_STATE = 4,
  DISPID_SRV_CONTINUEERROR = 5,
  DISPID_SRV_TRUNCATECOL = 6,
  DISPID_SRV_MAXROWS = 7,
  DISPID_SRV_BUFFERSIZE = 8,
  DISPID_SRV_NULLVALUE = 9,
  DISPID_SRV_CLIENTEDGES = 10,
  DISPID_SRV_EXECUTE = 20,
  DISPID_SRV_PARSE = 21,
  DISPID_SRV_CANCEL = 22,
};

// Getters answer E_POINTER for a null out pointer; puts and methods S_OK
// whatever the view replies. Window and Connection are pointer-wide
// (VT_I8 through IDispatch): an ODBC connection handle is a pointer here.
// Before activation there is no view: gets answer 0, puts do nothing.
struct ISqlResultView : IDispatch {
  // The result view's window (not the control's own).
  virtual HRESULT get_Window(intptr_t* window) = 0;
  virtual HRESULT get_Connection(intptr_t* connection) = 0;
  virtual HRESULT put_Connection(intptr_t connection) = 0;
  // S_FALSE and a null string when the view holds no text.
  virtual HRESULT get_Sql(BSTR* sql) = 0;
  // E_POINTER for a null string.
  virtual HRESULT put_Sql(BSTR sql) = 0;
  virtual HRESULT get_ViewType(SRVX_VIEWTYPE* type) = 0;
  virtual HRESULT put_ViewType(SRVX_VIEWTYPE type) = 0;
  virtual HRESULT get_History(VARIANT_BOOL* history) = 0;
  virtual HRESULT put_History(VARIANT_BOOL history) = 0;
  virtual HRESULT get_State(SRVX_STATE* state) = 0;
  virtual HRESULT get_ContinueError(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ContinueError(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TruncateCol(LONG* value) = 0;
  virtual HRESULT put_TruncateCol(LONG value) = 0;
  virtual HRESULT get_MaxRows(LONG* value) = 0;
  virtual HRESULT put_MaxRows(LONG value) = 0;
  virtual HRESULT get_BufferSize(LONG* value) = 0;
  virtual HRESULT put_BufferSize(LONG value) = 0;
  virtual HRESULT get_NullValue(BSTR* text) = 0;
  // E_POINTER for a null string; stored as plain text, cut to 128 characters.
  virtual HRESULT put_NullValue(BSTR text) = 0;
  virtual HRESULT get_ClientEdges(VARIANT_BOOL* edges) = 0;
  virtual HRESULT put_ClientEdges(VARIANT_BOOL edges) = 0;
  virtual HRESULT Execute() = 0;
  virtual HRESULT Parse() = 0;
  virtual HRESULT Cancel() = 0;
};
