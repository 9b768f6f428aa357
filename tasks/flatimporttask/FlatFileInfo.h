// The description of an import's flat files: the files, how rows and fields
// are cut, the header-row flag and the record layout that the loader
// script's RECORD section declares. Saved with the task; the stored order is
// the one Serialize writes (no version test inside).
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"

// One field of the record.
class CFlatFileColumn {
 public:
  CFlatFileColumn() = default;
  CFlatFileColumn(const CFlatFileColumn&) = default;
  CFlatFileColumn& operator=(const CFlatFileColumn&) = default;
  virtual ~CFlatFileColumn() = default;

  // Only a positive width is taken; otherwise internal error, false.
  bool SetWidth(int width);
  // The width when positive, otherwise internal error and -1.
  int GetWidth() const;
  bool ResetWidth();
  // CNameID, relative, width, reference, start, end (4 bytes each), start
  // and end delimiter (byte arrays), three reserved texts.
  void Serialize(CArchive& ar);

  CNameID m_nameID;
  int32_t m_nRelative = 0;
  int32_t m_nWidth = -1;  // not positive: up to the end delimiter
  int32_t m_nRefColumn = -1;
  int32_t m_nStart = -1;
  int32_t m_nEnd = -1;
  CFFFieldDelimiter m_startDelimiter;
  CFFFieldDelimiter m_endDelimiter;
  CString m_strReserved1, m_strReserved2, m_strReserved3;
};

class CFlatFileColumns : public CSafeArrayIO<CFlatFileColumn, const CFlatFileColumn&> {
 public:
  CFlatFileColumns() = default;
  CFlatFileColumns(const CFlatFileColumns& other) : CSafeArrayIO() { *this = other; }
  CFlatFileColumns& operator=(const CFlatFileColumns& other);

  // Fixed flag false, then no columns.
  void Reset();
  // The count and the columns, then the fixed flag.
  void Serialize(CArchive& ar) override;
  bool RemoveAll() override;

  bool m_bFixed = false;
};

class CFlatFileInfo {
 public:
  CFlatFileInfo();
  CFlatFileInfo(const CFlatFileInfo&) = default;
  CFlatFileInfo& operator=(const CFlatFileInfo&) = default;
  virtual ~CFlatFileInfo() = default;

  // Files none, current -1, no columns, rows "\r\n", ANSI, no qualifier,
  // no counts, no header row, delimited by a tab.
  void Reset();
  void Serialize(CArchive& ar);

  CStringArray& GetFileNames() { return m_arrFileNames; }
  const CStringArray& GetFileNames() const { return m_arrFileNames; }
  bool SetCurrentFile(int index);
  int GetCurrentFile() const { return m_nCurrentFile; }
  // Keeps the columns' fixed flag the negation of the value.
  bool SetDelimited(int delimited);
  // Internal error and "INTERNAL ERROR" when there is no such file.
  CString GetCurrentFileName() const;
  CString GetFirstFileName() const;

  CStringArray m_arrFileNames;
  int32_t m_nCurrentFile;
  CFlatFileColumns m_columns;
  CFFRowDelimiter m_rowDelimiter;
  int32_t m_nFileType;       // 0 ANSI, 1 OEM, 2 Unicode
  int32_t m_nTextQualifier;  // 0 double quote, 1 single quote, 2 none
  int32_t m_nIgnoreCount;
  bool m_bFirstRowNames;
  int32_t m_nMaxErrors;
  int32_t m_nDelimited;
  CFFFieldDelimiter m_fieldDelimiter;
};
