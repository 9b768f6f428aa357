// Helpers shared inside the client library, and the resets that let tests
// start from a clean process state. Not for the library's callers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// Codeset name of the current LC_CTYPE ("UTF-8", "ANSI_X3.4-1968", ...).
const char* CliCurrentCodeset();
bool CliCodesetIsUtf8();

// A UTF-8 text in the current codeset; false when some character has no
// place there (the caller then keeps its English text).
bool CliUtf8ToCodeset(const char* utf8, std::string* out);

// Skips white space and comments; false on a comment that never ends.
bool CliSqlSkipBlank(const char* text, int32_t* position);

// Forget every prepared settings file.
void CliConfigCacheReset();

// Close the system trace so that the next traced call opens it again.
void CliSysTraceReset();

// Forget the chosen support-text and message languages.
void CliSupportLanguageReset();
void CliMessageLanguageReset();

// Translation tables: pairs of English and translated text, UTF-8 source,
// ended by {nullptr, nullptr}; the first two pairs are "LANGID" with the
// table's locale name and "LANGNAME" with the language's name.
struct CliTextPair {
  const char* english;
  const char* translated;
};

// "en_CA": the English texts stand. First of every list of tables.
extern const CliTextPair kCliEnglishTable[3];

// The language the process asks for: LANG, else the name of the user's
// default locale, else "en_US". The environment is only read.
std::string CliRequestedLanguage();

// Index of the table for a language: LANGID equal without regard to case,
// else the first with the same two first letters, else 0.
int CliLanguageTableIndex(const CliTextPair* const* tables, int count, const std::string& language);

// Translates through the table chosen once, at first use, for the process.
// The chosen table is kept in the codeset of that moment; a translation the
// codeset cannot hold is left out, so its English text stands.
class CliTranslator {
 public:
  CliTranslator(const CliTextPair* const* tables, int count) : tables_(tables), count_(count) {}
  CliTranslator(const CliTranslator&) = delete;
  CliTranslator& operator=(const CliTranslator&) = delete;
  void select();
  const char* translate(const char* text);
  void reset();

 private:
  using Texts = std::unordered_map<std::string, std::string>;
  const Texts* chosen();
  const CliTextPair* const* tables_;
  int count_;
  std::mutex lock_;
  std::atomic<const Texts*> chosen_{nullptr};
  std::unique_ptr<Texts> owner_;
};

// The built-in SQLSTATE table in its fixed order.
struct CliSqlstateRow {
  uint32_t packed;
  const char* text;
};
const CliSqlstateRow* CliSqlstateTable(int32_t* count);

// The system's text for an errno value, without a trailing line end.
std::string CliSystemErrorText(int code);
