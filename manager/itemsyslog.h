// The system log's pages: the service's event log read a page at a time in
// either order, optionally through the filter, pages kept until the next
// reset so moving back and forth reads nothing again.
//
// Everything here runs on the console's thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "manager/dlgevent.h"
#include "manager/dlgsysmsgfilter.h"
#include "manager/itemtalvo.h"
#include "platform/com/comimpl.h"

// The log as the pages read it. A CTalvoError may escape either call.
class SysLogSource {
 public:
  virtual ~SysLogSource() = default;
  virtual int32_t Amount() = 0;
  // The entry at index: the event item's values, and the fields the filter
  // reads.
  virtual void Read(int32_t index, EventDetail* event, SysLogEntryFields* fields) = 0;
};

// The source over the service's log manager (not owned). An entry whose
// fields cannot be read gives an item of the error: code and message the
// error's, user "Service Message".
std::unique_ptr<SysLogSource> CemLogManagerSource(CLogManager* log);
// The item image of an entry type: 1 → 13, 2 → 12, 3 → 11, any other 13.
int CemEventImage(int32_t type);

struct CSysLogChunk {
  int32_t start = 0;
  std::vector<EventDetail> events;
  bool loaded = false;
};

class CSysLogPages {
 public:
  // Reverse: read from the last index downwards.
  void SetReverse(bool reverse) { m_reverse = reverse; }
  bool Reverse() const { return m_reverse; }

  // Drops every page; total from the source; one empty page at the first
  // index to read. A CTalvoError escapes with the pages empty but one.
  void Reset(SysLogSource& source);
  // Reads the current page unless loaded: entries one by one while the page
  // holds fewer than pageSize and the index is inside the log, keeping only
  // those the filter accepts when filter is not null. A CTalvoError escapes
  // and leaves the page unloaded.
  void LoadCurrent(SysLogSource& source, int pageSize, const SysMsgFilterValues* filter, time_t now);

  // The command states: Next while the current page is not the last or more
  // entries remain; Previous while it is not the first. Both need total ≥ 1.
  bool CanNext() const;
  bool CanPrevious() const;
  // Next appends a page at the next index when the current page is the last.
  void Next();
  void Previous();

  const CSysLogChunk* Current() const { return m_pages.empty() ? nullptr : &m_pages[m_current]; }
  size_t CurrentIndex() const { return m_current; }
  size_t PageCount() const { return m_pages.size(); }
  int32_t Total() const { return m_total; }
  int32_t NextIndex() const { return m_next; }

 private:
  bool Inside(int32_t index) const { return m_reverse ? index >= 0 : index < m_total; }

  bool m_reverse = false;
  std::vector<CSysLogChunk> m_pages;
  size_t m_current = 0;
  int32_t m_next = 0;
  int32_t m_total = 0;
};

// One event of the system log as a result item: its texts by column (0
// date, 1 time, 2 code, 3 user, 4 message, else "unknown name"), its image,
// menu 220; "Detail ..." (also the default action) opens the event-detail
// window with a copy of its values.
class CItemEvent : public ComObjectRoot, public CItemResultRow {
 public:
  static const ComInterfaceEntry* Interfaces();
  explicit CItemEvent(const EventDetail& event) : m_event(event) {}
  static HRESULT New(const EventDetail& event, IXNodeResult** item);

  const EventDetail& Detail() const { return m_event; }
  std::u16string ColumnText(int column) const override;
  int RowImage() const override { return m_event.image; }

  HRESULT OnCommand(IXComponentResult* view, LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG, UINT*, BOOL, BOOL) override { return E_NOTIMPL; }
  HRESULT OnDoubleClick(IXComponentResult* view) override { return OnCommand(view, ID_CEM_DETAIL); }
  HRESULT GetMenu(CMenu* menu) override;

 protected:
  ~CItemEvent() override = default;

 private:
  EventDetail m_event;
};

// "System Log": the service's log a page at a time (columns Date, Time,
// Event Code, User Name, Message), Next and Previous Page, either order,
// all or filtered events, the filter's settings dialog, Refresh. Read
// errors show in the pane's message view.
class CItemSystemLog : public ComObjectRoot, public CItemTalvo, public CItemResultImpl<CMmcXNodeResultList> {
 public:
  static const ComInterfaceEntry* Interfaces();
  // Owns log; the filter's stored settings are loaded and the pages reset.
  CItemSystemLog(CItemTalvo* parent, CLogManager* log);
  // The same over another source (tests); log may be null.
  CItemSystemLog(CItemTalvo* parent, CLogManager* log, std::unique_ptr<SysLogSource> source);

  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT SetColumns(IHeaderCtrl2* header) override;
  HRESULT FillResultItems(IResultData* results) override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) override {
    return GetCommandState(command, state, multi1, multi2);
  }
  HRESULT OnCommand(IXComponentResult*, LONG command) override { return OnCommand(command); }

  // Loads the current page unless loaded (an error becomes the service error).
  void LoadCurrentPage();
  void ResetPages();
  CSysLogPages& Pages() { return m_pages; }
  CDlgSysMsgFilter& Filter() { return m_filter; }

 protected:
  ~CItemSystemLog() override = default;
  CemNode ResultKind() override { return Kind(); }

 private:
  void Views();

  std::unique_ptr<CLogManager> m_log;
  std::unique_ptr<SysLogSource> m_source;
  CDlgSysMsgFilter m_filter;
  CSysLogPages m_pages;
  // The items of the list shown last: kept until the next fill replaces them.
  std::vector<ComPtr<IXNodeResult>> m_shown;
};
