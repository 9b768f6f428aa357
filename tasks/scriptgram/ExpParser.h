// The expression checker: a syntax check of one script expression with a
// grammar of its own over the script language's lexer family (no script
// parse, no name lookup).
#pragma once

#include <cstdint>
#include <memory>

#include "loader/script/lexer.h"

class CExpParser {
 public:
  // The lexer with the checker's 26 tokens; it records the scan offset
  // before each token is read.
  class CLex : public loader::CLexBlock {
   public:
    enum : int {
      kQuestion = 200, kColon, kAnd, kOr, kLess, kLessEq, kGreater, kGreaterEq, kEqual, kNotEqual, kNot,
      kStar, kSlash, kPlus, kMinus, kPercent, kInt, kFloat, kChar, kTrue, kFalse, kCaseSens, kCaseInsens,
      kComma, kOpen, kClose,
    };
    CLex();
    bool KeywordMayEnd(int cls, int next) override;
    // Binds the text and reads the first token.
    void Start(const char* text, int64_t length);
    // Reads the next token, the offset before it recorded.
    void Next();
    int64_t ScanOffset() const { return m_nScan; }

   private:
    int64_t m_nScan = 0;
  };

  explicit CExpParser(const char* expression);
  // True when the expression is well formed; else the offending token's
  // offset and length.
  bool Check(int* position, int* length);
  int GetFailedRule() const { return m_nRule; }
  int GetExpectedToken() const { return m_nExpected; }

 private:
  bool Accept(int kind);
  bool Fail(int rule, int expected = 0);
  bool Expect(int rule, int kind);
  bool Start();
  bool Expression();
  bool OrTerm();
  bool AndTerm();
  bool Comparison();
  bool Sum();
  bool Product();
  bool Unary();
  bool Primary();
  bool Kind(int kind) const { return m_pLex->Kind() == kind; }

  std::unique_ptr<CLex> m_pLex;
  const char* m_pszText;
  int m_nRule = 0;
  int m_nExpected = 0;
  bool m_bLexFailed = false;
};
