/*
 * Keeps the settings of a flat-file import together and writes them to an archive. Reset gives a
 * new description its starting values, and the setters and getters guard the values that later
 * steps depend on. Whether fields are fixed or delimited is held twice, in m_nDelimited and in the
 * columns' own flag, so changes should go through SetDelimited.
 */
#include "tasks/flatimporttask/FlatFileInfo.h"

#include "tasks/flatimporttask/FFImport.h"

namespace {
constexpr const char* kFlatFileInfoUnit = "FlatFileInfo";
}  // namespace

bool CFlatFileColumn::SetWidth(int width) {
  if (width <= 0) {
    FF_INTERNAL_ERROR(kFlatFileInfoUnit);
    return false;
  }
  m_nWidth = width;
  return true;
}

int CFlatFileColumn::GetWidth() const {
  if (m_nWidth <= 0) {
    FF_INTERNAL_ERROR(kFlatFileInfoUnit);
    return -1;
  }
  return m_nWidth;
}

bool CFlatFileColumn::ResetWidth() {
  // SetWidth refuses -1, so this is how a column loses its width again; GetWidth reports an
  // internal error until a new one is set.
  m_nWidth = -1;
  return true;
}

// The order is the stored format and carries no version: a field inserted or moved here would
// shift all that follow it in saved tasks.
void CFlatFileColumn::Serialize(CArchive& ar) {
  m_nameID.Serialize(ar);
  CIOStorage io(ar);
  io(m_nRelative, 0);
  io(m_nWidth, 0);
  io(m_nRefColumn, 0);
  io(m_nStart, 0);
  io(m_nEnd, 0);
  m_startDelimiter.Serialize(ar);
  m_endDelimiter.Serialize(ar);
  io(m_strReserved1, CString(""));
  io(m_strReserved2, CString(""));
  io(m_strReserved3, CString(""));
}

CFlatFileColumns& CFlatFileColumns::operator=(const CFlatFileColumns& other) {
  // Without this test, assigning an object to itself would remove the very columns it is about to
  // copy.
  if (this == &other) return *this;
  RemoveAll();
  for (INT_PTR i = 0; i < other.GetSize(); ++i) Add(other[i]);
  m_bFixed = other.m_bFixed;
  return *this;
}

void CFlatFileColumns::Reset() {
  m_bFixed = false;
  RemoveAll();
}

bool CFlatFileColumns::RemoveAll() {
  // The qualified name reaches the base array; a plain call would call this override again. The
  // fixed flag stays as it is, and Reset clears it.
  CArray<CFlatFileColumn, const CFlatFileColumn&>::RemoveAll();
  return true;
}

void CFlatFileColumns::Serialize(CArchive& ar) {
  CSafeArrayIO::Serialize(ar);
  CIOStorage io(ar);
  io(m_bFixed, false);
}

CFlatFileInfo::CFlatFileInfo() { Reset(); }

void CFlatFileInfo::Reset() {
  m_arrFileNames.RemoveAll();
  m_nCurrentFile = -1;
  m_columns.Reset();
  m_rowDelimiter.Set(CString("\r\n"));
  m_nFileType = 0;
  m_nTextQualifier = 2;
  m_nIgnoreCount = 0;
  m_bFirstRowNames = false;
  m_nMaxErrors = 0;
  // Relies on the columns having been reset above: their flag is false by now, so this gives 1.
  m_nDelimited = m_columns.m_bFixed ? 0 : 1;
  m_fieldDelimiter.Set(CString("\t"));
}

void CFlatFileInfo::Serialize(CArchive& ar) {
  m_columns.Serialize(ar);
  m_rowDelimiter.Serialize(ar);
  m_arrFileNames.Serialize(ar);
  CIOStorage io(ar);
  io(m_nCurrentFile, 0);
  io(m_nFileType, 0);
  io(m_nTextQualifier, 0);
  io(m_nIgnoreCount, 0);
  io(m_bFirstRowNames, false);
  io(m_nMaxErrors, 0);
  io(m_nDelimited, 0);
  m_fieldDelimiter.Serialize(ar);
}

bool CFlatFileInfo::SetCurrentFile(int index) {
  // The index is not checked here but in GetCurrentFileName, so it may be set before the names are
  // added.
  m_nCurrentFile = index;
  return true;
}

bool CFlatFileInfo::SetDelimited(int delimited) {
  m_nDelimited = delimited;
  m_columns.m_bFixed = delimited == 0;
  return true;
}

CString CFlatFileInfo::GetCurrentFileName() const {
  if (m_nCurrentFile < 0 || m_nCurrentFile >= m_arrFileNames.GetSize()) {
    FF_INTERNAL_ERROR(kFlatFileInfoUnit);
    return FFImportInternalErrorText();
  }
  return m_arrFileNames[m_nCurrentFile];
}

CString CFlatFileInfo::GetFirstFileName() const {
  if (m_arrFileNames.GetSize() == 0) {
    FF_INTERNAL_ERROR(kFlatFileInfoUnit);
    return FFImportInternalErrorText();
  }
  return m_arrFileNames[0];
}
