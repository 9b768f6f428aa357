// The output files of a task run, as far as the loader's command line and
// result files need them: the loader's log and timing files and the reject
// files, one per input file. The host fills them; the folders, the other
// files and the names' making are not built yet.
#pragma once

#include "mfc/standard/standard.h"

class CFileManager {
 public:
  CString GetLogFileName() const { return m_strLogFileName; }
  CString GetTimingFileName() const { return m_strTimingFileName; }
  CStringArray& GetBadFileNames() { return m_arrBadFileNames; }
  const CStringArray& GetBadFileNames() const { return m_arrBadFileNames; }

  CStringArray m_arrBadFileNames;
  CString m_strLogFileName;
  CString m_strTimingFileName;
};
