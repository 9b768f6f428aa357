// CStorageObject: Save, Save As, Load and Load from file for a document-like
// object (CStoragedObjectA), with the file dialogs, the save-changes
// question and the failures in an error list. Reading and writing run on a
// worker thread while the calling (GUI) thread runs its loop: its windows
// repaint, but the top-level windows take no input until the work is over
// (the progress window excepted), so the object cannot change or go away
// under the worker. A save writes a new file beside the target (0600,
// unnamed where the file system allows), flushes it to disk and renames it
// over the target (with the target's mode) only when the archive closed
// without error; the last good file is never truncated, and a failed or
// killed save leaves no file of its own behind.
#pragma once

#include "mfc/standard/Error.h"
#include "mfc/standard/IOStorage.h"
#include "mfc/standard/WndPlace.h"
#include "platform/win/filedlg.h"

class CStoragedObjectA {
 public:
  CStoragedObjectA() = default;
  CStoragedObjectA(const CStoragedObjectA&) = default;
  CStoragedObjectA& operator=(const CStoragedObjectA&) { return *this; }

  // Writes or reads the object, the archive's direction; false: failure.
  virtual bool IO_Archive(CArchive& ar) = 0;
  virtual bool IsModified() = 0;
  virtual CString GetDefaultFileName() = 0;
  virtual CString GetDefaultFolder() = 0;
  virtual CString GetSaveChangesQuestion() = 0;
  virtual CString GetDefaultExt() = 0;
  // The "|"-separated filter of the file dialogs.
  virtual CString GetFileFilter() = 0;
  virtual CString GetSaveErrorTitle() = 0;
  virtual CString GetLoadErrorTitle() = 0;
  // A name to show for the object; the library never calls it.
  virtual CString GetDisplayName() = 0;
  virtual CWnd* GetParentWnd() = 0;

 protected:
  ~CStoragedObjectA() = default;
};

class CStorageObject {
 public:
  CStorageObject() = default;
  CStorageObject(CStoragedObjectA* object, const CString& fileName);
  CStorageObject(const CStorageObject&) = delete;
  CStorageObject& operator=(const CStorageObject&) = delete;

  bool Reset();
  bool SetObject(CStoragedObjectA* object);
  bool SetFileName(const CString& fileName);
  // Not owned; shown while a load or save runs.
  bool SetProgressWindow(CWndA* wnd);
  // Not owned; every archive's document (the format version).
  bool SetSerializeData(CSerializeData* data);
  CString GetFileName() const { return m_strFileName; }
  CString GetFolderName() const;
  // The failures of the last load or save; empty after a successful one.
  const CError& GetError() const { return m_error; }

  // Writes a modified object (Save As when it has no name); an unmodified
  // one touches no file and answers true.
  bool Save();
  // The save dialog (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER |
  // OFN_ENABLESIZING) with the object's name, folder, extension and filter;
  // false when cancelled or the save fails.
  bool SaveAs();
  // The open dialog, then as LoadFromFile.
  bool Load();
  // Asks first whether to save a modified object (Yes saves, Cancel stops);
  // a failed load empties the file name.
  bool LoadFromFile(const CString& fileName);

 protected:
  bool aLoadEx(const CString& fileName);
  bool aLoad();
  bool aSave();
  bool Work(bool save);
  // Opens m_file for reading, or a new file beside the target for writing;
  // throws on failure (CStrException with text 3 for reading, the generic
  // CFileException for writing).
  void PrepareStream(bool read);
  void CloseStream();
  void CommitStream();

 public:
  virtual bool aSaveThread();
  virtual bool aLoadThread();
  virtual bool ShowProgress(bool show);
  virtual CWnd* GetMainWnd();
  virtual ~CStorageObject();

 protected:
  CError m_error;
  CStoragedObjectA* m_pObject = nullptr;
  CString m_strFileName;
  CStdioFile m_file;
  CWndA* m_pProgressWnd = nullptr;
  CSerializeData* m_pSerializeData = nullptr;
  // The new file of a save in progress (renamed over the target at the end).
  CString m_strTempName;
};
