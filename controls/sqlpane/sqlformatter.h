// The SQL pretty-printer of the editor control: each clause keyword of a
// SELECT on its own line, each list item and condition on its own line
// after four blanks, every other statement as written; no text at all when
// the clause grammar rejects the input. Also renders the input on one line
// (white space runs one blank, comments gone). One thread at a time.
#pragma once

#include "controls/sqlpane/sqlformatparser.h"
#include "controls/sqlpane/sqlformatterspecs.h"

class SqlFormatter {
 public:
  virtual ~SqlFormatter() = default;
  // Formats the text (null: none) and returns the formatted text, or null
  // when the grammar rejects it (or there is none). The result is owned by
  // the formatter, valid until its next format or its end. The text must
  // outlive the formatter's use of it (it is kept, not copied).
  virtual const Atomic::String* format(const Atomic::String* text) = 0;
  // The last format's input (an empty String when it had none), result and
  // trimmed single-line rendering; owned by the formatter.
  virtual const Atomic::String* getInput() = 0;
  virtual const Atomic::String* getFormatted() = 0;
  virtual const Atomic::String* getSingleLine() = 0;
  // The current rule table, owned by the formatter (null after setSpecs(null)
  // until the next format installs the default table again).
  virtual SqlFormatterSpecs* getSpecs() = 0;
  // Deletes the current table and takes ownership of this one (null allowed).
  virtual void setSpecs(SqlFormatterSpecs* specs) = 0;
};

class SqlFormatterImpl : public SqlFormatter, public Atomic::Object {
 public:
  // Makes the single-line table and runs format with no text, which
  // installs the default rule table.
  SqlFormatterImpl();
  ~SqlFormatterImpl() override;
  SqlFormatterImpl(const SqlFormatterImpl&) = delete;
  SqlFormatterImpl& operator=(const SqlFormatterImpl&) = delete;

  const Atomic::String* format(const Atomic::String* text) override;
  const Atomic::String* getInput() override { return m_input != nullptr ? m_input : m_emptyInput; }
  const Atomic::String* getFormatted() override { return m_formatted; }
  const Atomic::String* getSingleLine() override { return m_singleLine; }
  SqlFormatterSpecs* getSpecs() override { return m_specs; }
  void setSpecs(SqlFormatterSpecs* specs) override;

 private:
  const Atomic::String* m_input = nullptr;  // the caller's
  Atomic::String* m_emptyInput;
  Atomic::String* m_formatted = nullptr;
  Atomic::String* m_singleLine = nullptr;
  SqlFormatterSpecs* m_specs = nullptr;
  SqlFormatterSpecs_SingleLine_Impl* m_singleLineSpecs;
};
