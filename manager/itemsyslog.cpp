// The system log's pages and the source over the service's log manager.
#include "manager/itemsyslog.h"

#include <string>

#include "manager/talvoclient.h"

namespace {

class LogManagerSource : public SysLogSource {
 public:
  explicit LogManagerSource(CLogManager* log) : m_log(log) {}
  int32_t Amount() override { return m_log->getLogAmount(); }
  void Read(int32_t index, EventDetail* event, SysLogEntryFields* fields) override {
    std::unique_ptr<CLogEntry> entry(m_log->getLogEntry(index));
    *event = EventDetail();
    *fields = SysLogEntryFields();
    if (!entry) return;
    try {
      fields->type = entry->getType();
      event->image = CemEventImage(fields->type);
      event->date = CemWideFromJava(entry->getDate());
      event->time = CemWideFromJava(entry->getTime());
      fields->number = entry->getNumber();
      event->code = AfxUtf16FromUtf8(std::to_string(fields->number));
      event->user = CemWideFromJava(entry->getUserName());
      event->message = CemWideFromJava(entry->getMessage());
    } catch (const CTalvoError& error) {
      event->code = AfxUtf16FromUtf8(std::to_string(error.getErrorCode()));
      event->message = error.getErrorMessage() == nullptr ? u"" : error.getErrorMessage();
      event->user = u"Service Message";
      fields->number = error.getErrorCode();
    }
    fields->date = AfxUtf8FromUtf16(event->date);
    fields->time = AfxUtf8FromUtf16(event->time);
    fields->user = AfxUtf8FromUtf16(event->user);
  }

 private:
  CLogManager* m_log;
};

}  // namespace

std::unique_ptr<SysLogSource> CemLogManagerSource(CLogManager* log) { return std::make_unique<LogManagerSource>(log); }

int CemEventImage(int32_t type) {
  switch (type) {
    case 2: return 12;
    case 3: return 11;
    default: return 13;
  }
}

void CSysLogPages::Reset(SysLogSource& source) {
  m_pages.clear();
  m_current = 0;
  m_total = 0;
  m_next = m_reverse ? -1 : 0;
  m_pages.push_back(CSysLogChunk{m_next, {}, false});
  m_total = source.Amount();
  m_next = m_reverse ? m_total - 1 : 0;
  m_pages[0].start = m_next;
}

void CSysLogPages::LoadCurrent(SysLogSource& source, int pageSize, const SysMsgFilterValues* filter, time_t now) {
  if (m_pages.empty() || m_pages[m_current].loaded) return;
  CSysLogChunk& page = m_pages[m_current];
  std::vector<EventDetail> events;
  int32_t i = page.start;
  while (static_cast<int>(events.size()) < pageSize && Inside(i)) {
    EventDetail event;
    SysLogEntryFields fields;
    source.Read(i, &event, &fields);
    if (filter == nullptr || AcceptsEntry(*filter, fields, now)) events.push_back(std::move(event));
    i += m_reverse ? -1 : 1;
  }
  page.events = std::move(events);
  page.loaded = true;
  m_next = i;
}

bool CSysLogPages::CanNext() const {
  if (m_total < 1 || m_pages.empty()) return false;
  return m_current + 1 < m_pages.size() || Inside(m_next);
}

bool CSysLogPages::CanPrevious() const { return m_total >= 1 && m_current > 0; }

void CSysLogPages::Next() {
  if (m_pages.empty()) return;
  if (m_current + 1 == m_pages.size()) m_pages.push_back(CSysLogChunk{m_next, {}, false});
  ++m_current;
}

void CSysLogPages::Previous() {
  if (m_current > 0) --m_current;
}

// ---------------------------------------------------------------- the event item

const ComInterfaceEntry* CItemEvent::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemEvent, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemEvent, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemEvent, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

HRESULT CItemEvent::New(const EventDetail& event, IXNodeResult** item) {
  if (item == nullptr) return E_POINTER;
  ComObject<CItemEvent>* made = nullptr;
  HRESULT hr = ComObject<CItemEvent>::New(nullptr, nullptr, &made, event);
  *item = made;
  return hr;
}

std::u16string CItemEvent::ColumnText(int column) const {
  switch (column) {
    case 0: return m_event.date;
    case 1: return m_event.time;
    case 2: return m_event.code;
    case 3: return m_event.user;
    case 4: return m_event.message;
    default: return u"unknown name";
  }
}

HRESULT CItemEvent::OnCommand(IXComponentResult*, LONG command) {
  if (command != ID_CEM_DETAIL) return E_NOTIMPL;
  CDlgEvent::Show(m_event, CemMainWindow());
  return S_OK;
}

HRESULT CItemEvent::GetMenu(CMenu* menu) {
  return menu->LoadMenu(CemModule(), CemNodeTypeOf(CemNode::Event).menu) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- the system log

const ComInterfaceEntry* CItemSystemLog::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemSystemLog, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemSystemLog, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemSystemLog, IXNode>(IID_IXNode),
                                           ComEntry<CItemSystemLog, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

CItemSystemLog::CItemSystemLog(CItemTalvo* parent, CLogManager* log)
    : CItemSystemLog(parent, log, CemLogManagerSource(log)) {}

CItemSystemLog::CItemSystemLog(CItemTalvo* parent, CLogManager* log, std::unique_ptr<SysLogSource> source)
    : CItemTalvo(CemNode::SystemLog, u"System Log", CemNodeTypeOf(CemNode::SystemLog).menu, parent),
      CItemResultImpl<CMmcXNodeResultList>(CemNodeTypeOf(CemNode::SystemLog).toolbar),
      m_log(log),
      m_source(std::move(source)) {
  SetImages(CemNodeTypeOf(CemNode::SystemLog).image, CemNodeTypeOf(CemNode::SystemLog).openImage);
  m_filter.LoadFilter();
  // Ascending lists the oldest first: the service's index 0 is the oldest.
  m_pages.SetReverse(m_filter.Order() == 1);
  ResetPages();
}

void CItemSystemLog::ResetPages() {
  ClearServiceError();
  try {
    m_pages.Reset(*m_source);
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
}

void CItemSystemLog::LoadCurrentPage() {
  ClearServiceError();
  try {
    m_pages.LoadCurrent(*m_source, m_filter.PageSize(), m_filter.FilterOn() ? &m_filter.Values() : nullptr,
                        static_cast<time_t>(CTime::GetCurrentTime().GetTime()));
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
}

HRESULT CItemSystemLog::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  HRESULT hr = CItemResultImpl<CMmcXNodeResultList>::GetResultViewType(view, viewType, options);
  if (SUCCEEDED(hr)) *options = 16;
  return hr;
}

HRESULT CItemSystemLog::SetColumns(IHeaderCtrl2* header) {
  if (header == nullptr) return E_POINTER;
  header->InsertColumn(0, u"Date", LVCFMT_LEFT, 100);
  header->InsertColumn(1, u"Time", LVCFMT_LEFT, 130);
  header->InsertColumn(2, u"Event Code", LVCFMT_LEFT, 100);
  header->InsertColumn(3, u"User Name", LVCFMT_LEFT, 200);
  header->InsertColumn(4, u"Message", LVCFMT_LEFT, 400);
  return S_OK;
}

HRESULT CItemSystemLog::FillResultItems(IResultData* results) {
  LoadCurrentPage();
  std::vector<ComPtr<IXNodeResult>> shown;
  if (const CSysLogChunk* page = m_pages.Current(); page != nullptr && page->loaded) {
    for (const EventDetail& event : page->events) {
      ComPtr<IXNodeResult> item;
      if (FAILED(CItemEvent::New(event, item.out()))) continue;
      RESULTDATAITEM record{};
      item->GetDisplayInfo(nullptr, &record, TRUE);
      if (results != nullptr) results->InsertItem(&record);
      shown.push_back(item);
    }
  }
  m_shown.swap(shown);
  return S_OK;
}

HRESULT CItemSystemLog::GetCommandState(LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  const bool error = ServiceError().getErrorCode() != 0;
  const bool ascending = m_filter.Order() == 0;
  constexpr UINT kGrayed = 0, kEnabled = ENABLED, kChecked = ENABLED | CHECKED;
  switch (command) {
    case ID_CEM_ALL_EVENTS: *state = m_filter.FilterOn() ? kEnabled : kChecked; break;
    case ID_CEM_FILTER_EVENTS: *state = m_filter.FilterOn() ? kChecked : kEnabled; break;
    case ID_CEM_FILTER_SETTINGS:
    case ID_CEM_REFRESH: *state = kEnabled; break;
    case ID_CEM_NEXT_PAGE: *state = !error && m_pages.CanNext() ? kEnabled : kGrayed; break;
    case ID_CEM_PREVIOUS_PAGE: *state = !error && m_pages.CanPrevious() ? kEnabled : kGrayed; break;
    case ID_CEM_ASCENDING: *state = error ? kGrayed : ascending ? kChecked : kEnabled; break;
    case ID_CEM_DESCENDING: *state = error ? kGrayed : ascending ? kEnabled : kChecked; break;
    default: return E_NOTIMPL;
  }
  return S_OK;
}

void CItemSystemLog::Views() {
  if (CItemTalvo::m_component) UpdateViews();
}

HRESULT CItemSystemLog::OnCommand(LONG command) {
  switch (command) {
    case ID_CEM_ALL_EVENTS:
    case ID_CEM_FILTER_EVENTS:
      m_filter.Values().filterOn = command == ID_CEM_FILTER_EVENTS ? 1 : 0;
      m_filter.SaveFilter();
      break;
    case ID_CEM_FILTER_SETTINGS:
      m_filter.SetParentWindow(CemMainWindow());
      if (m_filter.DoModal() != IDOK) return S_OK;
      m_pages.SetReverse(m_filter.Order() == 1);
      break;
    case ID_CEM_NEXT_PAGE:
      m_pages.Next();
      Views();
      return S_OK;
    case ID_CEM_PREVIOUS_PAGE:
      m_pages.Previous();
      Views();
      return S_OK;
    case ID_CEM_ASCENDING:
    case ID_CEM_DESCENDING:
      m_filter.Values().order = command == ID_CEM_ASCENDING ? 0 : 1;
      m_pages.SetReverse(command == ID_CEM_DESCENDING);
      m_filter.SaveFilter();
      break;
    case ID_CEM_REFRESH: break;
    default: return S_FALSE;
  }
  ResetPages();
  Views();
  return S_OK;
}

HRESULT CemNewSystemLogNode(CItemTalvo* parent, CLogManager* log, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CItemSystemLog>* made = nullptr;
  HRESULT hr = ComObject<CItemSystemLog>::New(nullptr, nullptr, &made, parent, log);
  *node = made;
  return hr;
}
