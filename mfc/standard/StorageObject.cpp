/*
 * Saves and loads a document-like object, with the dialogs on the calling thread and the file work
 * on a worker. Save, SaveAs and aLoadEx settle the name in m_strFileName, then Work starts a
 * thread object that calls back into aSaveThread or aLoadThread. The worker uses the members the
 * caller has set, so they must stay unchanged until Work returns. A save runs through
 * PrepareStream, the archive, CommitStream and CloseStream, and m_strTempName tells these steps
 * whether a named new file exists. Failures raised as CException end on the worker and become
 * entries in m_error.
 */
#include "mfc/standard/StorageObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/Standard_Messages.h"
#include "mfc/standard/ThreadRun.h"
#include "mfc/standard/st_classes.h"
#include "mfc/standard/st_functions.h"

namespace {

constexpr DWORD kDialogFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;

class CThreadRunStorageObject final : public CThreadRunA {
 public:
  CThreadRunStorageObject(CStorageObject* storage, bool save) : m_pStorage(storage), m_bSave(save) {}
  // Action uses the two members below, so the thread must have ended before they go. Without a
  // started thread the wait returns at once.
  ~CThreadRunStorageObject() override { WaitThreadEnd(INFINITE); }

 protected:
  int Action() override { return (m_bSave ? m_pStorage->aSaveThread() : m_pStorage->aLoadThread()) ? 1 : 0; }

 private:
  CStorageObject* m_pStorage;
  bool m_bSave;
};

}  // namespace

// The sum equals the OR only while no two flags share a bit: 4 + 2 + 0x80000 + 0x800000 =
// 0x880006.
static_assert(OFN_HIDEREADONLY + OFN_OVERWRITEPROMPT + OFN_EXPLORER + OFN_ENABLESIZING == 0x880006);

CStorageObject::CStorageObject(CStoragedObjectA* object, const CString& fileName) {
  SetObject(object);
  SetFileName(fileName);
}

CStorageObject::~CStorageObject() { m_file.Abort(); }

// Only the name is forgotten; object, progress window and serialize data stay set. The next Save
// of a modified object therefore goes through SaveAs.
bool CStorageObject::Reset() {
  m_strFileName.Empty();
  return true;
}

bool CStorageObject::SetObject(CStoragedObjectA* object) {
  m_pObject = object;
  return true;
}

bool CStorageObject::SetFileName(const CString& fileName) {
  m_strFileName = fileName;
  return true;
}

bool CStorageObject::SetProgressWindow(CWndA* wnd) {
  m_pProgressWnd = wnd;
  return true;
}

bool CStorageObject::SetSerializeData(CSerializeData* data) {
  m_pSerializeData = data;
  return true;
}

CString CStorageObject::GetFolderName() const { return GetDirectoryName(m_strFileName); }

bool CStorageObject::Save() {
  if (m_pObject == nullptr) {
    ST_INTERNAL_ERROR("StorageObject");
    return false;
  }
  // Tested before the name, so an unmodified object without a name brings up no dialog.
  if (!m_pObject->IsModified()) return true;
  if (m_strFileName.IsEmpty()) return SaveAs();
  return aSave();
}

// Does not ask IsModified: an unmodified object is written too.
bool CStorageObject::SaveAs() {
  if (m_pObject == nullptr) {
    ST_INTERNAL_ERROR("StorageObject");
    return false;
  }
  CString name = m_strFileName.IsEmpty() ? m_pObject->GetDefaultFileName() : m_strFileName;
  CString ext = m_pObject->GetDefaultExt(), filter = m_pObject->GetFileFilter();
  CFileDialog dlg(FALSE, ext, name, kDialogFlags, filter, m_pObject->GetParentWnd());
  CString folder = GetDirectoryName(name);
  if (folder.IsEmpty()) folder = m_pObject->GetDefaultFolder();
  // The structure holds a bare pointer into folder, so folder must live until DoModal has
  // returned.
  dlg.m_ofn.lpstrInitialDir = folder;
  if (CMsgBoxOwner::DoModal(&dlg) != IDOK) return false;
  // The worker takes its target from m_strFileName, so the choice is stored before aSave.
  m_strFileName = dlg.GetPathName();
  return aSave();
}

bool CStorageObject::Load() { return aLoadEx(CString()); }

bool CStorageObject::LoadFromFile(const CString& fileName) { return aLoadEx(fileName); }

// An empty fileName means the user picks one. Cancelling the dialog or the question leaves
// m_strFileName as it was.
bool CStorageObject::aLoadEx(const CString& fileName) {
  if (m_pObject == nullptr) {
    ST_INTERNAL_ERROR("StorageObject");
    return false;
  }
  CString name = fileName;
  if (name.IsEmpty()) {
    CString ext = m_pObject->GetDefaultExt(), filter = m_pObject->GetFileFilter();
    CFileDialog dlg(TRUE, ext, m_strFileName, kDialogFlags, filter, m_pObject->GetParentWnd());
    CString folder = GetDirectoryName(m_strFileName);
    if (folder.IsEmpty()) folder = m_pObject->GetDefaultFolder();
    dlg.m_ofn.lpstrInitialDir = folder;
    if (CMsgBoxOwner::DoModal(&dlg) != IDOK) return false;
    name = dlg.GetPathName();
  }
  if (m_pObject->IsModified()) {
    int answer = CMessageBox::Show(m_pObject->GetSaveChangesQuestion(), MB_ICONWARNING | MB_YESNOCANCEL);
    if (answer == IDCANCEL) return false;
    // Yes goes on to the load only after a successful save; a failed or cancelled one stops here
    // and keeps the unsaved object. No falls through and loads over the changes.
    if (answer == IDYES && !Save()) return false;
  }
  // Set only now because Save above writes to m_strFileName: set earlier, the old object would be
  // written over the file about to be loaded.
  m_strFileName = name;
  bool result = aLoad();
  if (!result) m_strFileName.Empty();
  return result;
}

bool CStorageObject::aSave() { return Work(true); }

bool CStorageObject::aLoad() { return Work(false); }

bool CStorageObject::Work(bool save) {
  // The top-level windows are disabled as a modal dialog would disable them:
  // they repaint and their timers run, but the user cannot change or close
  // the object while the worker serialises it.
  std::vector<CWnd*> disabled;
  HWND progress = m_pProgressWnd != nullptr ? m_pProgressWnd->GetSafeHwnd() : nullptr;
  for (CWnd* w : AfxGetTopLevelWindows())
    if (w->GetSafeHwnd() != progress && w->IsWindowEnabled()) {
      w->EnableWindow(FALSE);
      // Only windows found enabled are listed, so one that was already disabled stays so
      // afterwards.
      disabled.push_back(w);
    }
  CThreadRunStorageObject run(this, save);
  bool result = false;
  if (run.Run()) {
    // The wait must keep the GUI loop running, since the worker's ShowProgress hands its window
    // calls to this thread.
    run.WaitProcessFinish(INFINITE);
    // Finish throws a stored exception, which would skip the loop that enables the windows again;
    // so it is dropped first.
    run.DelException();
    run.Finish();
    result = run.GetResultAction() != 0;
  }
  for (CWnd* w : disabled)
    if (CWnd::IsWindow(w->GetSafeHwnd())) w->EnableWindow(TRUE);
  return result;
}

void CStorageObject::PrepareStream(bool read) {
  if (read) {
    if (!m_file.Open(m_strFileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary))
      throw afx_new<CStrException>(StringFormat(GetStandardText(3), m_strFileName.GetString()));
    return;
  }
  // A new file beside the target, readable by its owner only. Unnamed
  // (O_TMPFILE) where the file system allows: a save killed midway then
  // leaves nothing behind; elsewhere a named one that a failure removes.
  CString folder = GetDirectoryName(m_strFileName);
  // The file is made in the target's own folder because neither a link nor a rename can cross file
  // systems.
  int fd = open(folder.IsEmpty() ? "." : folder.GetString(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // mkostemp replaces the six X in place, hence a writable copy with its own end zero. For
    // "a.txt" the name becomes "a.txt." and six characters.
    std::string pattern = m_strFileName.str() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) AfxThrowFileException(CFileException::genericException, -1, m_strFileName);
    // A name here tells CommitStream to skip the linking and aSaveThread to remove the file after
    // a failure.
    m_strTempName = name.data();
  }
  // From here m_file holds the descriptor, and CloseStream closes it.
  m_file.m_hFile = fd;
}

// Gives the new file the target's name: an unnamed file is linked under a
// fresh name first; the rename replaces the target in one step.
void CStorageObject::CommitStream() {
  // An existing target passes on its permission bits; a new one gets what an ordinary create would
  // give, for example 0666 & ~022 = 0644.
  struct stat st;
  mode_t mode;
  if (stat(m_strFileName, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(m_file.m_hFile, mode) != 0) AfxThrowFileException(CFileException::genericException, errno, m_strFileName);
  if (m_strTempName.IsEmpty()) {
    // An unnamed file is reached through its descriptor's entry in /proc; AT_SYMLINK_FOLLOW makes
    // linkat link the file itself, not that entry.
    std::string proc = "/proc/self/fd/" + std::to_string(m_file.m_hFile);
    // linkat never replaces a file, so a taken name leads to the next number: "a.txt.4711.0", then
    // "a.txt.4711.1". Other errors throw at once, and a taken name throws from attempt 101 on.
    for (int attempt = 0; m_strTempName.IsEmpty(); ++attempt) {
      std::string name = m_strFileName.str() + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) m_strTempName = name.c_str();
      else if (errno != EEXIST || attempt > 100) AfxThrowFileException(CFileException::genericException, errno, m_strFileName);
    }
  }
  if (rename(m_strTempName, m_strFileName) != 0) AfxThrowFileException(CFileException::genericException, errno, m_strFileName);
  // The name no longer exists after the rename. Emptying it keeps aSaveThread from unlinking it.
  m_strTempName.Empty();
}

// Abort closes without throwing, so this can be called after a failure as well.
void CStorageObject::CloseStream() { m_file.Abort(); }

bool CStorageObject::aSaveThread() {
  ShowProgress(true);
  bool result = false;
  bool opened = false;
  try {
    PrepareStream(false);
    opened = true;
    {
      // The inner block destroys the archive before the file is flushed and renamed.
      CArchive ar(&m_file, CArchive::store, 4096);
      ar.m_pDocument = m_pSerializeData;
      if (!m_pObject->IO_Archive(ar)) {
        // Drops the archive's link to the file, so that its destructor does not write out the rest
        // of a failed save.
        ar.Abort();
        AfxThrowFileException(CFileException::genericException, -1, m_strFileName);
      }
      // Closed explicitly so that a failure to write the last buffer throws here, before the
      // target is replaced.
      ar.Close();
    }
    // On disk before it takes the target's place, with the target's mode.
    m_file.Flush();
    CommitStream();
    result = true;
    m_error.ResetError();
  } catch (CException* e) {
    m_error.AddError(m_pObject->GetSaveErrorTitle() + "\n" + GetStrMessageFromException(e), TEM_ERROR);
    e->Delete();
  }
  // When PrepareStream threw, no file was opened and there is nothing to close.
  if (opened) CloseStream();
  // A name is left only when the save failed after getting one. It must be emptied too: a stale
  // name would make the next CommitStream skip linking its unnamed file and rename the wrong path.
  if (!m_strTempName.IsEmpty()) {
    unlink(m_strTempName);
    m_strTempName.Empty();
  }
  ShowProgress(false);
  return result;
}

bool CStorageObject::aLoadThread() {
  ShowProgress(true);
  bool result = false;
  bool opened = false;
  try {
    PrepareStream(true);
    opened = true;
    // The archive lives inside the try block, so it is gone before CloseStream, on failure too.
    CArchive ar(&m_file, CArchive::load, 4096);
    ar.m_pDocument = m_pSerializeData;
    if (!m_pObject->IO_Archive(ar)) {
      ar.Abort();
      AfxThrowFileException(CFileException::genericException, -1, m_strFileName);
    }
    ar.Close();
    result = true;
    m_error.ResetError();
  } catch (CStrException* e) {
    // Must stand before the CException handler, which would catch this derived type as well. Only
    // this branch puts the object's title in front.
    m_error.AddError(m_pObject->GetLoadErrorTitle() + GetStrMessageFromException(e), TEM_ERROR);
    e->Delete();
  } catch (CException* e) {
    m_error.AddError(GetStrMessageFromException(e), TEM_ERROR);
    e->Delete();
  }
  if (opened) CloseStream();
  ShowProgress(false);
  return result;
}

// Each call with true needs one with false, as the wait cursor is begun and ended in pairs; both
// thread methods do this on success and on failure.
bool CStorageObject::ShowProgress(bool show) {
  // Windows belong to the GUI thread, which runs its loop while it waits.
  AfxCallOnGuiThread([this, show] {
    CWnd* main = GetMainWnd();
    if (show) {
      if (main != nullptr) main->BeginWaitCursor();
      if (m_pProgressWnd != nullptr && m_pProgressWnd->IsExistWnd()) m_pProgressWnd->Show(true);
    } else if (main != nullptr) {
      main->EndWaitCursor();
    }
  });
  return true;
}

// Virtual, so a derived class can name another window for the wait cursor.
CWnd* CStorageObject::GetMainWnd() { return AfxGetMainWnd(); }
