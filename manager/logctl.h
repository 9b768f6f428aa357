// The message log control of the instance taskpads and the time-travel log
// window: an ActiveX control of our own that shows coloured log lines and
// takes them from a node's receiver.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ax/axcontrol.h"
#include "platform/mmc/mmc.h"

inline constexpr CLSID CLSID_MessageLog = COM_GUID(0x626E2388, 0x0E50, 0x11D5, 0x9B, 0x18, 0x00, 0x80, 0xC8, 0x7E, 0x5A, 0xFB);
inline constexpr IID IID_IMessageLog = COM_GUID(0x626E2387, 0x0E50, 0x11D5, 0x9B, 0x18, 0x00, 0x80, 0xC8, 0x7E, 0x5A, 0xFB);
constexpr DISPID DISPID_LOG_SETRECEIVER = 1, DISPID_LOG_ADDLINE = 2, DISPID_LOG_LINECOUNT = 3, DISPID_LOG_CLEAR = 4;

// The dual interface; its order after the dispatch methods is what the
// nodes call.
struct IMessageLog : IDispatch {
  // The receiver named by the last "#"-part of a page's location hash (a
  // number of the console's receiver table, hex): the control leaves the
  // receiver it had (log registration action 0), then registers with the
  // new one (action 1, cookie -1), which replays its stored lines. "#0" (or
  // a number the table lacks) only lets the old receiver go: a node that
  // ends says "#0" and has dropped its listeners itself.
  virtual HRESULT SetReceiver(BSTR location) = 0;
  // Appends text in colour (an OLE_COLOR; a system colour is translated):
  // its first part continues the last row, every "\n" starts a new one.
  virtual HRESULT AddLine(BSTR text, OLE_COLOR colour) = 0;
  // The number of rows kept (the nodes call it before each replayed line
  // and ignore it).
  virtual HRESULT get_LineCount(LONG* count) = 0;
  // Empties the control and asks the receiver to empty its log (action 3).
  virtual HRESULT Clear() = 0;
};

class CMessageLogCtrl : public CAxControl<CMessageLogCtrl, IMessageLog> {
 public:
  static constexpr size_t kMaxRows = 10000;
  struct Run {
    std::u16string text;
    COLORREF colour;
  };
  using Row = std::vector<Run>;

  static const IID& EventsIid() { return IID_NULL; }
  static const CLSID& ClassId() { return CLSID_MessageLog; }
  static const ComInterfaceEntry* Interfaces();
  static std::pair<const DispMember*, size_t> DispatchMembers();
  const AxPersistEntry* PersistList(size_t* count) override;
  void OnDestroyControl() override;
  void OnDraw(CDC* dc, const CRect& bounds) override;

  HRESULT SetReceiver(BSTR location) override;
  HRESULT AddLine(BSTR text, OLE_COLOR colour) override;
  HRESULT get_LineCount(LONG* count) override;
  HRESULT Clear() override;

  // The rows, oldest first (at most kMaxRows).
  const std::deque<Row>& Rows() const { return m_rows; }
  IXReceiver* Receiver() const { return m_receiver.get(); }

 private:
  void Leave();
  std::deque<Row> m_rows;
  ComPtr<IXReceiver> m_receiver;
};
using MessageLogObject = ComObject<CMessageLogCtrl>;
