// The recording print service.
#include "worksheet/results/testing/printdouble.h"

RecordingPrinter::RecordingPrinter(int width, int height) : m_width(width), m_height(height) {
  // The destructor puts the earlier service back, so nested printers must end in reverse order.
  m_previous = AfxSetPrintService(this);
}

RecordingPrinter::~RecordingPrinter() { AfxSetPrintService(m_previous); }

CDC* RecordingPrinter::Choose(HWND, DWORD flags) {
  // Recorded before the cancel test, so a cancelled dialog still leaves its event.
  events.push_back("choose " + std::to_string(flags));
  if (cancel) return nullptr;
  // Replaces the DC of an earlier choice, which ends any pointer LastDC gave out for it.
  m_dc = std::make_unique<CRecordingDC>();
  m_dc->SetPrinting(dpi, dpi);
  m_dc->SetPrintablePage(m_width, m_height);
  return m_dc.get();
}

int RecordingPrinter::StartDoc(CDC*, const char* name) {
  events.push_back(std::string("start ") + name);
  return 1;
}

int RecordingPrinter::StartPage(CDC*) {
  events.push_back("page");
  m_pageStart = m_dc->calls.size();
  return 1;
}

int RecordingPrinter::EndPage(CDC*) {
  events.push_back("end page");
  std::vector<std::string> texts;
  for (size_t i = m_pageStart; i < m_dc->calls.size(); ++i)
    if (m_dc->calls[i].op == "exttext") texts.push_back(m_dc->calls[i].text);
  pages.push_back(std::move(texts));
  // The page is stored first, so the size is its number from 1 and a failing page keeps its texts.
  return failEndPage == static_cast<int>(pages.size()) ? SP_ERROR : 1;
}

int RecordingPrinter::EndDoc(CDC*) {
  events.push_back("end");
  return 1;
}

int RecordingPrinter::AbortDoc(CDC*) {
  events.push_back("abort");
  return 1;
}

// The DC is kept, so tests can inspect it through LastDC after printing.
void RecordingPrinter::Release(CDC*) { events.push_back("release"); }
