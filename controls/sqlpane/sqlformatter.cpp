/*
 * Runs each input twice: once through the single-line rules, token by token, and once through
 * SQLFORMATTER for the laid-out text. Both results replace those of the format before, which are
 * deleted at the start, so a string returned earlier must not be passed in again.
 */
#include "controls/sqlpane/sqlformatter.h"

#include <string>

SqlFormatterImpl::SqlFormatterImpl()
    : m_emptyInput(Atomic::String::FromStatic(u"")), m_singleLineSpecs(new SqlFormatterSpecs_SingleLine_Impl) {
  format(nullptr);
}

SqlFormatterImpl::~SqlFormatterImpl() {
  delete m_specs;
  delete m_singleLineSpecs;
  delete m_formatted;
  delete m_singleLine;
  delete m_emptyInput;
}

void SqlFormatterImpl::setSpecs(SqlFormatterSpecs* specs) {
  delete m_specs;
  m_specs = specs;
}

const Atomic::String* SqlFormatterImpl::format(const Atomic::String* text) {
  m_input = nullptr;
  delete m_formatted;
  m_formatted = nullptr;
  delete m_singleLine;
  m_singleLine = nullptr;
  if (m_specs == nullptr) setSpecs(defaultSpecs());

  std::u16string line;
  if (text != nullptr) {
    m_input = text;
    Atomic::SQL::TokenizerAdv tokens(text, nullptr);
    SqlContext context(0, 0, 0);
    while (Atomic::SQL::Token* t = tokens.next()) {
      context = advanceContext(t->type, context);
      Atomic::String* rendered = m_singleLineSpecs->getSpec(t->type, context)->apply(t->sourceText);
      line += rendered->GetChars();
      delete rendered;
    }
  }
  // Input of white space alone has no first character to keep and gives an empty line.
  size_t first = line.find_first_not_of(u" \t\r\n");
  size_t last = line.find_last_not_of(u" \t\r\n");
  m_singleLine = Atomic::String::FromWide(first == std::u16string::npos ? u"" : line.substr(first, last - first + 1).c_str());

  SQLFORMATTER parser(getInput());
  parser.parse();
  // A reported error leaves the result null, though the single line is kept.
  if (parser.errorCount() == 0) m_formatted = parser.output();
  return m_formatted;
}
