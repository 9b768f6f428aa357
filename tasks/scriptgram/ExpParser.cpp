/*
 * Checks the syntax of one expression by recursive descent, with a method for each grammar rule,
 * from the conditional down to the primaries, and one token of lookahead held by the lexer. Check
 * binds the text, reads the first token and runs Start; the rules take tokens through Accept and
 * Expect and note a refusal through Fail. A false result goes straight up without reading further,
 * so the lexer still stands at the offending token when Check asks for its offset and length. No
 * value is computed and no tree is built.
 */
#include "tasks/scriptgram/ExpParser.h"

#include <algorithm>
#include <array>
#include <cstring>

using loader::KeywordEntry;

namespace {

using L = CExpParser::CLex;
// Class 1 keywords stand only before a character that cannot continue a
// name, class 2 only before one that is not "=", class 3 always.
const KeywordEntry kExpTokens[] = {
    {L::kQuestion, "?", 3, "?"},          {L::kColon, ":", 3, ":"},         {L::kAnd, "&&", 3, "&&"},
    {L::kOr, "||", 3, "||"},              {L::kLess, "<", 2, "<"},          {L::kLessEq, "<=", 3, "<="},
    {L::kGreater, ">", 2, ">"},           {L::kGreaterEq, ">=", 3, ">="},   {L::kEqual, "==", 3, "=="},
    {L::kNotEqual, "!=", 3, "!="},        {L::kNot, "!", 2, "!"},           {L::kStar, "*", 3, "*"},
    {L::kSlash, "/", 3, "/"},             {L::kPlus, "+", 3, "+"},          {L::kMinus, "-", 3, "-"},
    {L::kPercent, "%", 3, "%"},           {L::kInt, "INT", 1, "INT"},       {L::kFloat, "FLOAT", 1, "FLOAT"},
    {L::kChar, "CHAR", 1, "CHAR"},        {L::kTrue, "TRUE", 1, "TRUE"},    {L::kFalse, "FALSE", 1, "FALSE"},
    {L::kCaseSens, "CASESENS", 1, "CASESENS"}, {L::kCaseInsens, "CASEINSENS", 1, "CASEINSENS"},
    {L::kComma, ",", 3, ","},             {L::kOpen, "(", 3, "("},          {L::kClose, ")", 3, ")"},
};
constexpr size_t kExpTokenCount = std::size(kExpTokens);
// Holds the table to one entry for each of the 26 token values in CLex. A token added there needs
// an entry above and a new number here.
static_assert(kExpTokenCount == 26);

// Sorted by text as the lexer's keyword search requires; built at load.
const std::array<const KeywordEntry*, kExpTokenCount> g_SortedTokens = [] {
  std::array<const KeywordEntry*, kExpTokenCount> a{};
  for (size_t i = 0; i < kExpTokenCount; ++i) a[i] = &kExpTokens[i];
  std::stable_sort(a.begin(), a.end(),
                   [](const KeywordEntry* x, const KeywordEntry* y) { return std::strcmp(x->text, y->text) < 0; });
  return a;
}();

}  // namespace

CExpParser::CLex::CLex() {
  m_pKeywords = g_SortedTokens.data();
  m_nKeywordCount = static_cast<int>(kExpTokenCount);
}

bool CExpParser::CLex::KeywordMayEnd(int cls, int next) {
  // In INTERVAL the letters INT are followed by a name character, so the word stays an identifier.
  if (cls == 1) return !IsIdentChar(next, false);
  // In a<=b the "<" is refused because "=" follows, which leaves "<=" to match as one token; "!"
  // gives way to "!=" in the same way.
  if (cls == 2) return next != '=';
  return true;
}

void CExpParser::CLex::Start(const char* text, int64_t length) {
  Bind(text, length);
  // Cleared before the first read, because Accept takes nothing while an error is set.
  m_nLexError = loader::kLexOk;
  Next();
}

void CExpParser::CLex::Next() {
  m_nScan = Offset();
  GetSymbol();
}

// Only the pointer is kept, so the text has to outlive the call to Check. Null is treated as an
// empty expression, which Primary refuses.
CExpParser::CExpParser(const char* expression)
    : m_pLex(std::make_unique<CLex>()), m_pszText(expression != nullptr ? expression : "") {}

bool CExpParser::Check(int* position, int* length) {
  m_pLex->Start(m_pszText, static_cast<int64_t>(std::strlen(m_pszText)));
  m_nRule = m_nExpected = 0;
  m_bLexFailed = false;
  if (Start()) return true;
  if (position != nullptr) *position = static_cast<int>(m_pLex->ScanOffset());
  // At the end of the text there is no token to mark: "a +" fails with length 0. Neither output is
  // written when the expression is accepted.
  if (length != nullptr) *length = Kind(loader::kSymEnd) ? 0 : m_pLex->TextLength();
  return false;
}

bool CExpParser::Fail(int rule, int expected) {
  // Keeps a refusal caused by an unreadable token apart from one caused by a token in the wrong
  // place.
  if (m_pLex->LexError() != loader::kLexOk) m_bLexFailed = true;
  m_nRule = rule;
  m_nExpected = expected;
  return false;
}

bool CExpParser::Accept(int kind) {
  // After a lexer error nothing is taken, so the loops in the rules end and the error comes out as
  // a failure in Primary or Start.
  if (m_pLex->LexError() != loader::kLexOk || !Kind(kind)) return false;
  m_pLex->Next();
  return true;
}

bool CExpParser::Expect(int rule, int kind) { return Accept(kind) || Fail(rule, kind); }

// 1: expression, then the end.
bool CExpParser::Start() {
  if (!Expression()) return false;
  // Catches what the rules leave over: in "a b" the name a is a whole expression, and b fails here
  // under rule 1.
  return (Kind(loader::kSymEnd) && m_pLex->LexError() == loader::kLexOk) || Fail(1, loader::kSymEnd);
}

// 2: or-term, optionally "?" or-term ":" or-term.
bool CExpParser::Expression() {
  if (!OrTerm()) return false;
  if (!Accept(CLex::kQuestion)) return true;
  // The branches are or-terms, so a nested conditional needs parentheses: "a?b?c:d:e" fails at the
  // second "?", where a colon is due.
  return OrTerm() && Expect(2, CLex::kColon) && OrTerm();
}

// 3: and-terms joined by "||".
bool CExpParser::OrTerm() {
  if (!AndTerm()) return false;
  while (Accept(CLex::kOr))
    if (!AndTerm()) return false;
  return true;
}

// 4: comparisons joined by "&&".
bool CExpParser::AndTerm() {
  if (!Comparison()) return false;
  while (Accept(CLex::kAnd))
    if (!Comparison()) return false;
  return true;
}

// 5: sums joined by one of the six comparisons, left to right.
bool CExpParser::Comparison() {
  if (!Sum()) return false;
  for (;;) {
    if (!(Accept(CLex::kEqual) || Accept(CLex::kNotEqual) || Accept(CLex::kLess) || Accept(CLex::kLessEq) ||
          Accept(CLex::kGreater) || Accept(CLex::kGreaterEq)))
      return true;
    if (!Sum()) return false;
  }
}

// 6: products joined by "+" or "-".
bool CExpParser::Sum() {
  if (!Product()) return false;
  while (Accept(CLex::kPlus) || Accept(CLex::kMinus))
    if (!Product()) return false;
  return true;
}

// 7: unary terms joined by "*", "/" or "%".
bool CExpParser::Product() {
  if (!Unary()) return false;
  while (Accept(CLex::kStar) || Accept(CLex::kSlash) || Accept(CLex::kPercent))
    if (!Unary()) return false;
  return true;
}

// 8: one "!" at most, then a primary.
bool CExpParser::Unary() {
  // The result is dropped because the "!" is optional. In "!!a" the second one reaches Primary and
  // is refused.
  Accept(CLex::kNot);
  return Primary();
}

// 9: the primaries.
bool CExpParser::Primary() {
  if (m_pLex->LexError() != loader::kLexOk) return Fail(9);
  if (Accept(loader::kSymIdent)) {
    // A name alone is complete; with "(" it is a call, with or without arguments. In "f(a,)" the
    // comma demands another expression, so the ")" is refused.
    if (!Accept(CLex::kOpen)) return true;
    if (Accept(CLex::kClose)) return true;
    for (;;) {
      if (!Expression()) return false;
      if (Accept(CLex::kClose)) return true;
      if (!Accept(CLex::kComma)) return Fail(9, CLex::kClose);
    }
  }
  // Here "%" starts a primary and needs a name after it. After a finished operand Product takes it
  // as the operator, so "a%%b" uses both meanings.
  if (Accept(CLex::kPercent)) return Expect(9, loader::kSymIdent);
  // A sign goes before a name, a number or an INT or FLOAT conversion, so "-(a)" is refused. The
  // conversions take a single name, which rules out "INT(a+1)".
  if (Accept(CLex::kPlus) || Accept(CLex::kMinus)) {
    if (Accept(loader::kSymIdent) || Accept(loader::kSymInt) || Accept(loader::kSymFloat)) return true;
    if (Accept(CLex::kInt) || Accept(CLex::kFloat))
      return Expect(9, CLex::kOpen) && Expect(9, loader::kSymIdent) && Expect(9, CLex::kClose);
    return Fail(9);
  }
  if (Accept(loader::kSymInt) || Accept(loader::kSymFloat)) return true;
  if (Accept(CLex::kInt) || Accept(CLex::kFloat) || Accept(CLex::kChar))
    return Expect(9, CLex::kOpen) && Expect(9, loader::kSymIdent) && Expect(9, CLex::kClose);
  if (Accept(loader::kSymString) || Accept(CLex::kTrue) || Accept(CLex::kFalse) || Accept(CLex::kCaseSens) ||
      Accept(CLex::kCaseInsens))
    return true;
  if (Accept(CLex::kOpen)) return Expression() && Expect(9, CLex::kClose);
  return Fail(9);
}
