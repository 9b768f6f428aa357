// A print service for tests: the dialog answers a recording DC of a fixed
// printable page (or Cancel), and the document calls are kept as events
// with the texts each page drew.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/dc.h"
#include "platform/win/print.h"

class RecordingPrinter final : public CPrintServiceA {
 public:
  // Installs itself for its life.
  RecordingPrinter(int width, int height);
  ~RecordingPrinter();
  RecordingPrinter(const RecordingPrinter&) = delete;
  RecordingPrinter& operator=(const RecordingPrinter&) = delete;

  bool cancel = false;
  int failEndPage = 0;  // the page (from 1) whose EndPage fails; 0 none
  int dpi = 300;
  // "choose flags", "start <name>", "page", "end page", "end", "abort", "release".
  std::vector<std::string> events;
  std::vector<std::vector<std::string>> pages;  // the texts drawn on each page
  CDC* LastDC() const { return m_dc.get(); }

  CDC* Choose(HWND owner, DWORD flags) override;
  int StartDoc(CDC* dc, const char* name) override;
  int StartPage(CDC* dc) override;
  int EndPage(CDC* dc) override;
  int EndDoc(CDC* dc) override;
  int AbortDoc(CDC* dc) override;
  void Release(CDC* dc) override;

 private:
  int m_width, m_height;
  std::unique_ptr<CRecordingDC> m_dc;
  size_t m_pageStart = 0;
  CPrintServiceA* m_previous = nullptr;
};
