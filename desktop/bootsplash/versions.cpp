// The Versions dialog over the layer: template, columns, the scanning
// thread's hand-over and Copy.
#include "desktop/bootsplash/versions.h"

#include <utility>
#include <vector>

#include "desktop/bootsplash/strings.h"
#include "platform/win/win32.h"

namespace bootsplash {

namespace {

constexpr UINT kRowMessage = WM_APP + 1;
constexpr UINT kEndMessage = WM_APP + 2;

struct Column {
  int title;
  int width;
};
constexpr Column kColumns[] = {
    {kStringFile, 140}, {kStringDescription, 150}, {kStringVersion, 100}, {kStringSize, 75},
    {kStringDate, 100}, {kStringTime, 60},         {kStringMD5, 100},     {kStringAdditionalInfos, 150},
};

// The dialog's template in one language.
struct Template {
  explicit Template(bool french) {
    items[0] = {"SysListView32", "", kVersionsListId, 7, 7, 336, 134,
                WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING |
                    LVS_NOSORTHEADER,
                0};
    items[1] = {"BUTTON", TextIn(kStringCopy, french), kCopyButtonId, 241, 146, 50, 14,
                WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0};
    items[2] = {"BUTTON", TextIn(kStringClose, french), kCloseButtonId, 293, 146, 50, 14, WS_VISIBLE | WS_TABSTOP, 0};
    dialog = {TextIn(kStringCaption, french),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
              0,
              0,
              0,
              350,
              167,
              "MS Sans Serif",
              8,
              items,
              3};
  }
  AfxDlgItem items[3];
  AfxDlgTemplate dialog;
};

}  // namespace

const AfxDlgTemplate* VersionsTemplate() {
  static const Template english(false), french(true);
  return UsesFrench() ? &french.dialog : &english.dialog;
}

CVersionsDlg::CVersionsDlg(std::string programs, std::string drivers, FileReader reader)
    : CDialog(kVersionsDialogId), m_programs(std::move(programs)), m_drivers(std::move(drivers)),
      m_reader(std::move(reader)) {
  InitModalIndirect(VersionsTemplate());
}

CVersionsDlg::~CVersionsDlg() { Stop(); }

CListCtrl* CVersionsDlg::List() { return static_cast<CListCtrl*>(GetDlgItem(kVersionsListId)); }

BOOL CVersionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CListCtrl* list = List();
  list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
  int i = 0;
  for (const Column& c : kColumns) list->InsertColumn(i++, Text(c.title), LVCFMT_LEFT, c.width);
  m_go = true;
  m_ended = false;
  HWND self = GetSafeHwnd();
  m_thread = std::thread([this, self] {
    Scanner scanner(m_reader);
    scanner.Scan(m_programs, m_drivers, m_go, [&](FileRow&& row) {
      {
        std::lock_guard<std::mutex> held(m_lock);
        m_queue.push_back(std::move(row));
      }
      PostMessageA(self, kRowMessage, 0, 0);
    });
    PostMessageA(self, kEndMessage, 0, 0);
  });
  return TRUE;
}

void CVersionsDlg::Drain() {
  std::deque<FileRow> rows;
  {
    std::lock_guard<std::mutex> held(m_lock);
    rows.swap(m_queue);
  }
  CListCtrl* list = List();
  if (list == nullptr) return;
  for (const FileRow& r : rows) {
    int row = list->InsertItem(list->GetItemCount(), r.file.c_str());
    const std::string* cells[] = {&r.description, &r.version, &r.size, &r.date, &r.time, &r.md5, &r.additionalInfos};
    for (int c = 0; c < 7; c++) list->SetItemText(row, c + 1, cells[c]->c_str());
  }
}

void CVersionsDlg::Copy() {
  CListCtrl* list = List();
  std::vector<FileRow> rows;
  for (int i = 0; i < list->GetItemCount(); i++) {
    auto cell = [&](int c) { return std::string(static_cast<const char*>(list->GetItemText(i, c))); };
    rows.push_back({cell(0), cell(1), cell(2), cell(3), cell(4), cell(5), cell(6), cell(7)});
  }
  std::string text = CopyText(rows);
  // A clipboard that refuses the text changes nothing and shows nothing.
  AfxSetClipboardText(CString(text.c_str(), static_cast<int>(text.size())));
}

void CVersionsDlg::Stop() {
  m_go = false;
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> held(m_lock);
  m_queue.clear();
}

BOOL CVersionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCopyButtonId:
      if (m_ended) Copy();
      else m_copyPending = true;
      return TRUE;
    case kCloseButtonId:
      EndDialog(IDCANCEL);
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

LRESULT CVersionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRowMessage:
      if (!IsModalEnded()) Drain();
      return 0;
    case kEndMessage:
      if (IsModalEnded()) return 0;
      Drain();
      m_ended = true;
      if (m_copyPending) {
        m_copyPending = false;
        Copy();
      }
      return 0;
    case WM_DESTROY:
      Stop();
      break;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace bootsplash
