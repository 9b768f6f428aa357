// The Versions dialog (dialog 102): the list of the product's files with
// their version data and MD5 digests, filled by a scanning thread while the
// dialog runs, and Copy, which puts the list on the clipboard.
//
// Threads: the scanning thread never touches a window. It appends rows to a
// queue under the dialog's lock and posts one private message per row and
// one at its end; the dialog drains the queue on the GUI thread. Posting
// never waits, so the dialog may wait for the thread while rows still come.
// Copy pressed during the scan is carried out, with every row, once the end
// message has been handled; Close meanwhile ends the dialog without
// copying. When its window goes, the dialog clears the continue flag, joins
// the thread and drops what is left in the queue.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/bootsplash/scan.h"
#include "platform/win/win.h"

namespace bootsplash {

inline constexpr UINT kVersionsDialogId = 102;
inline constexpr UINT kVersionsListId = 1001;
inline constexpr UINT kCopyButtonId = 1;
inline constexpr UINT kCloseButtonId = 2;

// Dialog 102 in the language of the messages locale.
const AfxDlgTemplate* VersionsTemplate();

class CVersionsDlg : public CDialog {
 public:
  // The product's folder and the driver folder of the scan.
  CVersionsDlg(std::string programs, std::string drivers, FileReader reader = SystemReader());
  ~CVersionsDlg() override;
  CListCtrl* List();
  // Whether the scan's end has been handled.
  bool ScanEnded() const { return m_ended; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Drain();
  void Copy();
  void Stop();

  std::string m_programs, m_drivers;
  FileReader m_reader;
  std::thread m_thread;
  std::atomic<bool> m_go{true};
  std::mutex m_lock;
  std::deque<FileRow> m_queue;  // under m_lock
  bool m_ended = false;
  bool m_copyPending = false;
};

}  // namespace bootsplash
