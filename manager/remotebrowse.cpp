// The remote file dialogs: a path typed by the user, checked on the service.
#include "manager/remotebrowse.h"

#include <iterator>
#include <memory>

#include "manager/cem.h"
#include "platform/win/ctrls.h"

namespace {

const AfxDlgItem kItems[] = {
    {"STATIC", "&Path:", IDC_STATIC, 7, 9, 40, 8, SS_LEFT | WS_VISIBLE, 0},
    {"EDIT", "", IDC_REMOTE_PATH, 50, 7, 200, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "Files of &type:", IDC_STATIC, 7, 27, 40, 8, SS_LEFT | WS_VISIBLE, 0},
    {"COMBOBOX", "", IDC_REMOTE_FILTER, 50, 25, 200, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "OK", IDOK, 146, 46, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 200, 46, 50, 14, WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kTemplate{"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 257, 67, nullptr, 0,
                               kItems, static_cast<int>(std::size(kItems))};

std::u16string text(const char16_t* t) { return t != nullptr ? t : u""; }

// The folder of a path (with its last separator) and its name.
void splitAtLastSeparator(const std::u16string& path, std::u16string* dir, std::u16string* file) {
  size_t slash = path.find_last_of(u"/\\");
  *dir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  *file = slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CDlgRemoteFile::CDlgRemoteFile(CTalvo* talvo, std::u16string caption, std::u16string path,
                               std::vector<RemoteFilter> filters, int filter, bool requireFile, CWnd* parent)
    : CDlgTalvo(0, parent),
      m_talvo(talvo),
      m_caption(std::move(caption)),
      m_path(std::move(path)),
      m_filters(std::move(filters)),
      m_filter(filter),
      m_requireFile(requireFile) {
  InitModalIndirect(&kTemplate, parent);
}

BOOL CDlgRemoteFile::OnInitDialog() {
  CDlgTalvo::OnInitDialog();
  SetWindowText(AfxUtf8FromUtf16(m_caption).c_str());
  GetDlgItem(IDC_REMOTE_PATH)->SetWindowText(AfxUtf8FromUtf16(m_path).c_str());
  auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_REMOTE_FILTER));
  for (const RemoteFilter& f : m_filters) list->AddString(AfxUtf8FromUtf16(f.first + u" (" + f.second + u")").c_str());
  if (!m_filters.empty()) list->SetCurSel(m_filter >= 0 && m_filter < static_cast<int>(m_filters.size()) ? m_filter : 0);
  return TRUE;
}

void CDlgRemoteFile::OnOK() {
  CString typed;
  GetDlgItem(IDC_REMOTE_PATH)->GetWindowText(typed);
  std::u16string path = AfxUtf16FromUtf8(typed.GetString());
  if (path.empty()) {
    ShowMessageBox(u"Type the path of a file on the service's machine.", u"Warning", MB_ICONEXCLAMATION);
    GetDlgItem(IDC_REMOTE_PATH)->SetFocus();
    return;
  }
  if (m_talvo != nullptr) {
    std::unique_ptr<CFileN> files(m_talvo->getFile());
    // A service error ends the dialog (CDlgTalvo) and is shown.
    if (files && m_requireFile && files->checkFileState(path.c_str()) == 0) {
      ShowMessageBox((path + u"\nThe file does not exist.").c_str(), u"Warning", MB_ICONEXCLAMATION);
      GetDlgItem(IDC_REMOTE_PATH)->SetFocus();
      return;
    }
  }
  m_path = path;
  CDlgTalvo::OnOK();
}

int OpenRemoteFile(std::u16string* dir, std::u16string* file, CTalvo* talvo, bool open, int,
                   const char16_t* initialDir, const char16_t* initialFile, const char16_t* caption,
                   const char16_t* filter, const std::vector<RemoteFilter>& filters) {
  if (dir == nullptr || file == nullptr) return 0;
  int chosen = 0;
  for (size_t i = 0; filter != nullptr && i < filters.size(); ++i)
    if (filters[i].first == filter) chosen = static_cast<int>(i);
  CDlgRemoteFile dialog(talvo, text(caption), text(initialDir) + text(initialFile), filters, chosen, open);
  if (dialog.DoModal() != IDOK) return 0;
  splitAtLastSeparator(dialog.Path(), dir, file);
  return 1;
}

int BrowseRemoteTarget(std::u16string* path, CTalvo* talvo, const char16_t* current, const char16_t* host,
                       const char16_t* title) {
  if (path == nullptr) return 0;
  std::u16string caption = text(title);
  if (host != nullptr && *host != 0) caption += u"  [" + text(host) + u"]";
  CDlgRemoteFile dialog(talvo, caption, text(current), {}, 0, false);
  if (dialog.DoModal() != IDOK) return 0;
  *path = dialog.Path();
  return 1;
}
