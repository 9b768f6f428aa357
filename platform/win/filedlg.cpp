/*
 * Routes file dialogs to one process-wide service, whose pointer is swapped atomically and not
 * owned here. CFileDialog gathers its constructor arguments and m_ofn into a request through the
 * virtual MakeRequest, passes it to AfxChooseFile from DoModal and keeps the accepted path for
 * GetFileName.
 */
#include "platform/win/filedlg.h"

#include <atomic>

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {
std::atomic<CFileDialogServiceA*> g_fileDialogs{nullptr};
}  // namespace

CFileDialogServiceA* AfxSetFileDialogService(CFileDialogServiceA* service) { return g_fileDialogs.exchange(service); }

bool AfxChooseFile(const AfxFileDialogRequest& request, CString& path) {
  // A single load, so that the null test and the call use the same pointer even if another thread
  // swaps the service.
  CFileDialogServiceA* s = g_fileDialogs.load();
  return s != nullptr && s->Choose(request, path);
}

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent, DWORD, BOOL)
    : CDialog(0, parent),
      m_bOpenFileDialog(openFileDialog),
      m_strDefExt(defaultExt != nullptr ? defaultExt : ""),
      m_strFileName(fileName != nullptr ? fileName : ""),
      m_strFilter(filter != nullptr ? filter : "") {
  m_ofn.Flags = flags;
}

AfxFileDialogRequest CFileDialog::MakeRequest() const {
  AfxFileDialogRequest r;
  r.kind = m_bOpenFileDialog ? AfxFileDialogRequest::open : AfxFileDialogRequest::save;
  // The m_ofn strings are borrowed pointers, so they must still be valid when DoModal gets here.
  r.title = m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : "";
  r.defaultExt = m_strDefExt;
  r.fileName = m_strFileName;
  r.filter = m_strFilter;
  r.initialDir = m_ofn.lpstrInitialDir != nullptr ? m_ofn.lpstrInitialDir : "";
  r.flags = m_ofn.Flags;
  r.parent = m_pParentWnd;
  return r;
}

INT_PTR CFileDialog::DoModal() {
  CString path;
  if (!AfxChooseFile(MakeRequest(), path)) return IDCANCEL;
  // A default extension is added to a name without one.
  if (!m_strDefExt.IsEmpty() && m_bOpenFileDialog == FALSE) {
    const std::string& p = path.str();
    size_t slash = p.rfind('/');
    // Only the last component is searched for a dot: with "txt", "/a.b/notes" becomes
    // "/a.b/notes.txt".
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.find('.') == std::string::npos) path = CString((p + "." + m_strDefExt.str()).c_str());
  }
  m_strPath = path;
  return IDOK;
}

CString CFileDialog::GetFileName() const {
  const std::string& p = m_strPath.str();
  size_t slash = p.rfind('/');
  return CString((slash == std::string::npos ? p : p.substr(slash + 1)).c_str());
}
