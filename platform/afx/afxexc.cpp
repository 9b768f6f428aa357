/*
 * Gives the exception classes their message texts and supplies the functions that throw them by
 * pointer. ReportError asks the virtual GetErrorMessage for a text, which the overrides pass
 * through CopyMessage into the caller's buffer; a FALSE answer leads to a fallback. The throw
 * functions allocate with afx_new, except for the memory exception, which is a static object.
 * Delete tells the two apart by m_bAutoDelete, so a catcher ends both in the same way.
 */
#include "platform/afx/afxexc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/afx/afxwin.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

BOOL CException::CopyMessage(const char* text, LPTSTR buffer, UINT maxChars) {
  // With maxChars 0 there is no room even for the zero, and maxChars - 1 would wrap round. A cut
  // text still returns TRUE: size 5 turns "Out of memory." into "Out ".
  if (buffer == nullptr || maxChars == 0) return FALSE;
  size_t n = std::min<size_t>(maxChars - 1, strlen(text));
  memcpy(buffer, text, n);
  buffer[n] = 0;
  return TRUE;
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  // Keeps a caller that ignores FALSE from reading stale characters. CUserException inherits this,
  // so its report uses the fallback.
  if (buffer != nullptr && maxChars > 0) buffer[0] = 0;
  return FALSE;
}

int CException::ReportError(UINT type, UINT messageId) const {
  char text[1024];
  if (GetErrorMessage(text, sizeof text)) return AfxMessageBox(text, type);
  CString fallback;
  // messageId counts only for an exception without a text of its own; 0 or a failed load gives the
  // fixed sentence.
  if (messageId == 0 || !fallback.LoadString(messageId)) fallback = "An unsupported operation was attempted.";
  return AfxMessageBox(fallback, type);
}

void CException::Delete() {
  if (m_bAutoDelete) afx_delete(this);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  return CopyMessage("Out of memory.", buffer, maxChars);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  return CopyMessage("An unsupported operation was attempted.", buffer, maxChars);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  return CopyMessage("Invalid argument.", buffer, maxChars);
}

BOOL CArchiveException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  // Indexed by m_cause, so the order must follow the enum in the header; a cause outside it takes
  // the generic text.
  static const char* const texts[] = {
      "No error occurred.",
      "An unknown error occurred while accessing %s.",
      "An attempt was made to write to the read only %s.",
      "An unexpected end of file was encountered while reading %s.",
      "An attempt was made to read from the write only %s.",
      "%s has a bad format.",
      "%s contained an unexpected object.",
      "%s contains an incorrect schema.",
  };
  const char* form = m_cause >= 0 && m_cause <= badSchema ? texts[m_cause] : texts[genericException];
  CString text;
  text.Format(form, m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString());
  return CopyMessage(text, buffer, maxChars);
}

BOOL CFileException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  const char* name = m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString();
  CString text;
  switch (m_cause) {
    case none: text = "No error occurred."; break;
    case fileNotFound: text.Format("%s was not found.", name); break;
    case badPath: text.Format("%s contains an invalid path.", name); break;
    case accessDenied: text.Format("Access to %s was denied.", name); break;
    case diskFull: text.Format("There is not enough space on the disk for %s.", name); break;
    case endOfFile: text.Format("An attempt was made to access %s past its end.", name); break;
    default:
      // Causes without a case above, such as hardIO, land here. A positive errno adds the system's
      // text, so EIO on a.dat ends in "a.dat: Input/output error."; the default -1 adds nothing.
      text.Format("An error occurred while accessing %s%s%s.", name, m_lOsError > 0 ? ": " : "",
                  m_lOsError > 0 ? strerror(m_lOsError) : "");
  }
  return CopyMessage(text, buffer, maxChars);
}

// Several errno values fold into one cause (a full quota counts as diskFull), so the exact reason
// survives only if errno is kept beside it.
int CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return badPath;
    case EMFILE: case ENFILE: return tooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE: case EINVAL: return badSeek;
    case EIO: return hardIO;
    case ETXTBSY: case EBUSY: return sharingViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return diskFull;
    default: return genericException;
  }
}

void AfxThrowMemoryException() {
  // Preallocated: throwing must not need the memory that just ran out.
  static CMemoryException out_of_memory(FALSE);
  // Later throws share this one object; its FALSE makes Delete leave it in place.
  throw &out_of_memory;
}

void AfxThrowUserException() { throw afx_new<CUserException>(); }
void AfxThrowNotSupportedException() { throw afx_new<CNotSupportedException>(); }
void AfxThrowInvalidArgException() { throw afx_new<CInvalidArgException>(); }

void AfxThrowArchiveException(int cause, const char* fileName) {
  throw afx_new<CArchiveException>(cause, fileName);
}

// Neither cause nor osError is derived from the other: a caller with just an errno converts it
// through OsErrorToException first.
void AfxThrowFileException(int cause, LONG osError, const char* fileName) {
  throw afx_new<CFileException>(cause, osError, fileName);
}
