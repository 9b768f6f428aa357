/*
 * Decides whether a name can serve as an identifier and strips comments from SQL text. Name checks
 * fold a word to upper case and look it up in two sets: ODBC's fixed words, built once, and the
 * connection's words, which can be replaced at run time and are therefore guarded by a mutex. The
 * comment stripper is a separate single pass over the text.
 */
#include "tasks/tablegate/dbnames.h"

#include <mutex>
#include <unordered_set>
#include <string>

#include "tasks/tablegate/odbcgate.h"

namespace {

// Words kept upper-cased and looked up by hash: every name check asks.
using WordSet = std::unordered_set<std::string>;

// Folds ASCII letters alone, so the result does not depend on the locale and bytes above 127 pass
// unchanged.
std::string Upper(std::string word) {
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word;
}

WordSet Split(const char* list) {
  WordSet words;
  std::string word;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      size_t a = word.find_first_not_of(" \t\r\n"), b = word.find_last_not_of(" \t\r\n");
      if (a != std::string::npos) words.insert(Upper(word.substr(a, b - a + 1)));
      word.clear();
      // The terminator ends the last word just as a comma would, so the loop stops after that word
      // is stored.
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

std::mutex g_wordsLock;
// The caller must hold g_wordsLock for as long as it uses the returned reference.
WordSet& ConnectionWords() {
  static WordSet words;
  return words;
}
const WordSet& OdbcWords() {
  static const WordSet words = Split(tablegate::odbc::ReservedWords());
  return words;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CSQLKeyWords::IsExistWord(const CString& word) {
  const std::string key = Upper(word.str());
  // The ODBC set never changes once built, so it is searched before taking the lock.
  if (OdbcWords().count(key)) return true;
  std::lock_guard<std::mutex> hold(g_wordsLock);
  return ConnectionWords().count(key) != 0;
}

void CSQLKeyWords::SetConnectionWords(const CString& list) {
  std::lock_guard<std::mutex> hold(g_wordsLock);
  ConnectionWords() = Split(list);
}

bool CCheckDBNames::IsValidDBName(const CString& name, int type) {
  (void)type;  // every kind follows the same rule
  m_strLastError.Empty();
  const std::string& text = name.str();
  const int n = name.GetLength();
  if (n == 0) {
    m_strLastError = "the name is empty";
    return false;
  }
  if (n > kMaxNameLength) {
    m_strLastError.Format("the name is longer than %i characters", kMaxNameLength);
    return false;
  }
  if (!IsLetter(text[0]) && text[0] != '_') {
    m_strLastError = "the name must begin with a letter or an underscore";
    return false;
  }
  for (int i = 1; i < n; ++i)
    if (!IsLetter(text[i]) && !IsDigit(text[i]) && text[i] != '_') {
      m_strLastError = "the name may hold only letters, digits and underscores";
      return false;
    }
  if (CSQLKeyWords::IsExistWord(name)) {
    m_strLastError = "the name is a reserved word";
    return false;
  }
  return true;
}

CString GetSQLStrWORemark(const CString& sql) {
  std::string out;
  const std::string& s = sql.str();
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '[') {
      // Inside quotes or brackets comment marks are plain text, so the piece is copied up to its
      // closing character, or to the end of the text if none follows.
      const char close = c == '[' ? ']' : c;
      out += s[i++];
      while (i < n) {
        out += s[i];
        if (s[i++] == close) {
          if (i < n && s[i] == close) {  // doubled: part of the text
            out += s[i++];
            continue;
          }
          break;
        }
      }
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      out += ' ';
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      out += ' ';
    } else {
      out += s[i++];
    }
  }
  return CString(std::move(out));
}
