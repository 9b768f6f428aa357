// The system log's pages and the source over the service's log manager.
#include "manager/itemsyslog.h"

#include <string>

namespace {

std::u16string Wide(JavaString text) {
  const char16_t* t = text.GetBuffer();
  return t == nullptr ? std::u16string() : std::u16string(t);
}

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
      event->date = Wide(entry->getDate());
      event->time = Wide(entry->getTime());
      fields->number = entry->getNumber();
      event->code = AfxUtf16FromUtf8(std::to_string(fields->number));
      event->user = Wide(entry->getUserName());
      event->message = Wide(entry->getMessage());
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
