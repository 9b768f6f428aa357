// Helpers shared inside the client library, and the resets that let tests
// start from a clean process state. Not for the library's callers.
#pragma once

#include <cstdint>
#include <string>

// Codeset name of the current LC_CTYPE ("UTF-8", "ANSI_X3.4-1968", ...).
const char* CliCurrentCodeset();
bool CliCodesetIsUtf8();

// A UTF-8 text in the current codeset; false when some character has no
// place there (the caller then keeps its English text).
bool CliUtf8ToCodeset(const char* utf8, std::string* out);

// Forget every prepared settings file.
void CliConfigCacheReset();

// Close the system trace so that the next traced call opens it again.
void CliSysTraceReset();

// Forget the chosen support-text language.
void CliSupportLanguageReset();

// Translation tables: pairs of English and translated text, UTF-8 source,
// ended by {nullptr, nullptr}; the first two pairs are "LANGID" with the
// table's locale name and "LANGNAME" with the language's name.
struct CliTextPair {
  const char* english;
  const char* translated;
};

// The language the process asks for: LANG, else the name of the user's
// default locale, else "en_US". The environment is only read.
std::string CliRequestedLanguage();

// Index of the table for a language: LANGID equal without regard to case,
// else the first with the same two first letters, else 0.
int CliLanguageTableIndex(const CliTextPair* const* tables, int count, const std::string& language);

// The built-in SQLSTATE table in its fixed order.
struct CliSqlstateRow {
  uint32_t packed;
  const char* text;
};
const CliSqlstateRow* CliSqlstateTable(int32_t* count);

// The system's text for an errno value, without a trailing line end.
std::string CliSystemErrorText(int code);
