// Name checks of the catalogue: SQL identifiers and the reserved words, and
// SQL text without its comments.
#pragma once

#include "mfc/standard/standard.h"

// The reserved words: ODBC's list, plus the words the last opened
// connection reported (SQL_KEYWORDS). Compared without regard to case.
class CSQLKeyWords {
 public:
  static bool IsExistWord(const CString& word);
  // The connection's comma-separated list replaces the previous one.
  static void SetConnectionWords(const CString& list);
};

// Identifiers as the catalogue and the loader script take them: a letter or
// "_", then letters, digits and "_", at most 128 bytes, no reserved word.
class CCheckDBNames {
 public:
  enum TNameType : int { ntDatabase = 0, ntSchema = 1, ntTable = 2, ntColumn = 3 };
  static constexpr int kMaxNameLength = 128;

  bool IsValidDBName(const CString& name, int type);
  // Why the last check failed ("" after a passing one).
  CString GetLastError() const { return m_strLastError; }

 private:
  CString m_strLastError;
};

// The text with its "--" and "/* */" comments removed (quoted texts and
// identifiers kept whole); a comment becomes one blank.
CString GetSQLStrWORemark(const CString& sql);
