// SQLFORMATTER: the formatting parser. Its scanner (lex) reads the rewritten
// token list of TokenizerAdv and hands the LALR(1) parser of the clause
// grammar whole clause items (a select item, a table reference, a
// condition) as single text symbols; every statement that is not a SELECT
// passes as one verbatim text. The actions rebuild each SELECT with one
// clause keyword per line and each item on its own line after four blanks,
// and append every statement to the output. One object serves one parse.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "controls/sqlpane/sqltokenizer.h"

// Terminal codes of the grammar (lex's results besides 0, ',' and ';').
enum SqlFormatTerminal : int {
  SQLF_OTHER_TEXT = 258,
  SQLF_ITEM_TEXT,
  SQLF_CONDITION_TEXT,
  SQLF_AND_OR,
  SQLF_SELECT_KW,
  SQLF_FROM_KW,
  SQLF_WHERE_KW,
  SQLF_GROUP_BY_KW,
  SQLF_HAVING_KW,
  SQLF_ORDER_BY_KW,
  SQLF_SAMPLE_KW,
  SQLF_SAMPLE_TEXT,
  SQLF_UNION_KW,
  SQLF_JOIN_KW,
};

class SQLFORMATTER : public Atomic::Object {
 public:
  // The text is copied; the token cursor starts at its first token.
  explicit SQLFORMATTER(const Atomic::String* text);
  ~SQLFORMATTER() override;
  SQLFORMATTER(const SQLFORMATTER&) = delete;
  SQLFORMATTER& operator=(const SQLFORMATTER&) = delete;

  // 0 accepted, 1 stopped at a syntax error ("parse error" in the error
  // list), 2 the stacks would have grown past 10000 entries ("parser stack
  // overflow"). Run once.
  int parse();
  // The next terminal code; the text and keyword terminals set value.
  int lex(std::u16string** value);
  void reportError(const char* message);

  uint32_t errorCount() { return m_errors->Size(); }
  const Atomic::String* error(uint32_t i) { return m_errors->At(i); }
  // A new String of the output, owned by the caller.
  Atomic::String* output();

  // ---- for the grammar's actions: values live as long as the parser.
  std::u16string* value(std::u16string text = {});
  void append(const std::u16string& text) { m_output += text; }

 private:
  std::u16string* collectText(const int32_t* stops, size_t count, bool collapsed);

  Atomic::String* m_input;
  Atomic::SQL::TokenizerAdv* m_cursor;
  Atomic::Vector<Atomic::String>* m_errors;
  int32_t m_clause = 0;
  int32_t m_level = 0;
  std::u16string m_output;
  std::deque<std::u16string> m_values;
};
