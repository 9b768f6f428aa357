/*
 * Compiles a condition to postfix entries and evaluates them on a stack of integers. Parse runs a
 * recursive descent parser that pulls one token at a time from its lexer, keeps waiting operators
 * on a stack and emits an operator after both of its operands. Any syntax error is thrown as a
 * ParseFailure and turned into the error record in Parse. Evaluate then needs only the compiled
 * entries and one value per operand name.
 */
#include "tasks/taskcore/expression/taskexpression.h"

#include <cctype>
#include <cstring>

namespace {

constexpr const char* kTaskexpressionUnit = "expression/taskexpression";

struct Keyword {
  int code;
  const char* text;
  const char* description;
};

// Sorted by text (byte order); the first whose full text matches wins.
constexpr Keyword kKeywords[] = {
    {TOKEN_NOT_EQUAL, "!=", "'!='"},
    {TOKEN_OPEN, "(", "open parentheses '('"},
    {TOKEN_CLOSE, ")", "close parentheses ')'"},
    {TOKEN_EQUAL, "==", "'=='"},
    {TOKEN_AND, "AND", "operation AND"},
    {TOKEN_FAILED, "FAILED", "constant FAILED"},
    {TOKEN_OK, "OK", "constant OK"},
    {TOKEN_OR, "OR", "operation OR"},
    {TOKEN_PARTIAL, "PARTIAL", "constant PARTIAL"},
    {TOKEN_SKIPPED, "SKIPPED", "constant SKIPPED"},
};

const char* Description(int code) {
  for (const Keyword& k : kKeywords)
    if (k.code == code) return k.description;
  return "";
}

bool IsIdentStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '#' || c == '$' || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

struct Token {
  int code = TOKEN_END;
  int pos = 0;
  int length = 0;
  CString text;
};

struct ParseFailure {
  CString message;
};

class Parser {
 public:
  explicit Parser(const CString& text) : m_text(text.GetString()), m_size(text.GetLength()) {}

  void Run() {
    Next();
    Sequence();
    if (m_token.code != TOKEN_END) Unexpected();
  }

  // Public because Parse reads them after the run: the output on success, the current token's
  // position and length on failure.
  std::vector<CTaskExpression::PostfixEntry> m_output;
  Token m_token;

 private:
  [[noreturn]] void Fail(const CString& text) { throw ParseFailure{"Syntax error: " + text}; }

  [[noreturn]] void Unexpected() {
    switch (m_token.code) {
      case TOKEN_UNKNOWN: Fail("Unknown lexem found");
      case TOKEN_END: Fail("Unexpected end of expression found");
      case TOKEN_IDENTIFIER: Fail(StringFormat("Unexpected operand '%s'", m_token.text.GetString()));
      case TOKEN_INTEGER: Fail("Unexpected integer constant");
      case TOKEN_FLOAT: Fail("Unexpected float constant");
      case TOKEN_CHAR: Fail("Unexpected character constant");
      default: Fail(StringFormat("Unexpected %s", Description(m_token.code)));
    }
  }

  // term { (OR | AND) term }
  void Sequence() {
    // OR and AND have equal rank and group from the left: "a == OK OR b == OK AND c == OK"
    // compiles to a OK == b OK == OR c OK == AND, so the OR is applied first unless parentheses
    // say otherwise.
    Term();
    while (m_token.code == TOKEN_OR || m_token.code == TOKEN_AND) {
      PushOperator();
      Next();
      Term();
      PopOperator();
    }
  }

  // operand (== | !=) operand, or "(" sequence ")"
  void Term() {
    if (m_token.code == TOKEN_OPEN) {
      PushOperator();
      Next();
      Sequence();
      if (m_token.code != TOKEN_CLOSE) Unexpected();
      // The top is this term's own "(" because the inner sequence has popped whatever it pushed.
      // It is dropped without Emit, so parentheses shape the order of the output but do not appear
      // in it.
      m_operators.pop_back();
      Next();
      return;
    }
    Operand();
    // A lone operand is no condition: "a" by itself stops here with "Unexpected end of expression
    // found".
    if (m_token.code != TOKEN_EQUAL && m_token.code != TOKEN_NOT_EQUAL) Unexpected();
    PushOperator();
    Next();
    Operand();
    PopOperator();
  }

  void Operand() {
    switch (m_token.code) {
      case TOKEN_IDENTIFIER:
      case TOKEN_OK:
      case TOKEN_FAILED:
      case TOKEN_SKIPPED:
      case TOKEN_PARTIAL:
        Emit(0, m_token.code, m_token.text);
        Next();
        return;
      default: Unexpected();
    }
  }

  void PushOperator() {
    // Open parentheses and waiting operators share this stack, so the limit also bounds the
    // recursion of Sequence and Term. With kMaxStack at 100 a comparison fits inside 99
    // parentheses, its own operator taking the last slot.
    if (static_cast<int>(m_operators.size()) >= CTaskExpression::kMaxStack)
      Fail(StringFormat("more than %d nested operations", CTaskExpression::kMaxStack));
    m_operators.push_back(m_token);
  }

  void PopOperator() {
    if (m_operators.empty()) throw ParseFailure{"INTERNAL ERROR"};
    const Token op = m_operators.back();
    m_operators.pop_back();
    Emit(1, op.code, op.text);
  }

  void Emit(int kind, int code, const CString& text) {
    // 250 comparisons joined by AND or OR compile to 250 * 3 + 249 = 999 entries and pass; 251
    // would need 1003.
    if (static_cast<int>(m_output.size()) >= CTaskExpression::kMaxCompiled)
      Fail(StringFormat("more than %d compiled entries", CTaskExpression::kMaxCompiled));
    m_output.push_back({kind, code, -1, text});
  }

  char At(int i) const { return i < m_size ? m_text[i] : '\0'; }

  void Next() {
    int p = m_pos;
    // Blanks and comments can alternate, so the skipping starts over after each comment. An
    // unclosed block comment becomes an unknown token at its start.
    for (;;) {
      while (p < m_size && (isspace(static_cast<unsigned char>(m_text[p])) || iscntrl(static_cast<unsigned char>(m_text[p]))))
        ++p;
      if (At(p) == '/' && At(p + 1) == '/') {
        while (p < m_size && m_text[p] != '\n') ++p;
        continue;
      }
      if (At(p) == '/' && At(p + 1) == '*') {
        const char* end = p + 2 <= m_size ? strstr(m_text + p + 2, "*/") : nullptr;
        if (end == nullptr || end - m_text > m_size) {
          Set(TOKEN_UNKNOWN, p, 0);
          return;
        }
        p = static_cast<int>(end - m_text) + 2;
        continue;
      }
      break;
    }
    if (p >= m_size) {
      Set(TOKEN_END, m_size, 0);
      return;
    }
    for (const Keyword& k : kKeywords) {
      const int n = static_cast<int>(strlen(k.text));
      if (p + n > m_size) continue;
      bool match = true;
      for (int i = 0; i < n && match; ++i)
        match = toupper(static_cast<unsigned char>(m_text[p + i])) == k.text[i];
      if (match) {
        Set(k.code, p, n);
        return;
      }
    }
    const char c = m_text[p];
    int q = p;
    // Operand accepts neither numbers nor quoted text; they are lexed whole so that the error
    // names their kind and covers their length. A sign belongs to the number only when a digit
    // follows.
    if ((c == '+' || c == '-') && IsDigit(At(p + 1))) ++q;
    if (IsDigit(At(q))) {
      bool isFloat = false;
      while (IsDigit(At(q))) ++q;
      if (At(q) == '.' && IsDigit(At(q + 1))) {
        isFloat = true;
        ++q;
        while (IsDigit(At(q))) ++q;
      }
      // The exponent counts only with a digit behind it: "1e5" is one float, while "1e" is the
      // integer 1 followed by the identifier e.
      if (At(q) == 'E' || At(q) == 'e') {
        int e = q + 1;
        if (At(e) == '+' || At(e) == '-') ++e;
        if (IsDigit(At(e))) {
          isFloat = true;
          q = e;
          while (IsDigit(At(q))) ++q;
        }
      }
      Set(isFloat ? TOKEN_FLOAT : TOKEN_INTEGER, p, q - p);
      return;
    }
    if (c == '\'') {
      q = p + 1;
      for (;;) {
        if (q >= m_size) {
          Set(TOKEN_UNKNOWN, p, 0);
          return;
        }
        if (m_text[q] == '\'') {
          // A doubled quote stands for a quote inside the text, so 'it''s' is one token of length
          // 7.
          if (At(q + 1) == '\'') {
            q += 2;
            continue;
          }
          Set(TOKEN_CHAR, p, q + 1 - p);
          return;
        }
        ++q;
      }
    }
    if (IsIdentStart(c)) {
      while (IsIdentChar(At(q))) ++q;
      Set(TOKEN_IDENTIFIER, p, q - p);
      return;
    }
    Set(TOKEN_UNKNOWN, p, 0);
  }

  void Set(int code, int pos, int length) {
    m_token.code = code;
    m_token.pos = pos;
    m_token.length = length;
    m_token.text = CString(std::string(m_text + pos, static_cast<size_t>(length)));
    m_pos = pos + (length > 0 ? length : 0);
  }

  const char* m_text;
  int m_size;
  int m_pos = 0;
  std::vector<Token> m_operators;
};

}  // namespace

bool CTaskExpression::Parse(const CString& text) {
  Parser parser(text);
  try {
    parser.Run();
  } catch (const ParseFailure& failure) {
    m_error.m_bFailed = true;
    m_error.m_strMessage = failure.message;
    m_error.m_nPos = parser.m_token.pos;
    m_error.m_nLength = parser.m_token.length;
    return false;
  }
  // Compiled form and names are replaced only after a complete parse, so a failed one leaves the
  // earlier ones in place.
  m_compiled = std::move(parser.m_output);
  m_operandNames.RemoveAll();
  // Gives each identifier an index into the operand names. Spellings that differ only in case
  // share one, so "Load == OK OR LOAD == SKIPPED" asks for a single value.
  for (PostfixEntry& e : m_compiled) {
    if (e.m_nKind != 0 || e.m_nToken != TOKEN_IDENTIFIER) continue;
    int index = -1;
    for (INT_PTR i = 0; i < m_operandNames.GetSize() && index < 0; ++i)
      if (m_operandNames[i].CompareNoCase(e.m_strText.GetString()) == 0) index = static_cast<int>(i);
    if (index < 0) index = static_cast<int>(m_operandNames.Add(e.m_strText));
    e.m_nOperand = index;
  }
  m_error.m_bFailed = false;
  return true;
}

bool CTaskExpression::Evaluate(const CUIntArray& values, bool* result) const {
  if (result == nullptr) {
    ST_INTERNAL_ERROR(kTaskexpressionUnit);
    return false;
  }
  COperandStack stack;
  for (const PostfixEntry& e : m_compiled) {
    if (e.m_nKind == 0) {
      switch (e.m_nToken) {
        case TOKEN_IDENTIFIER: stack.Push(static_cast<int>(values[e.m_nOperand])); break;
        case TOKEN_OK: stack.Push(OK); break;
        case TOKEN_FAILED: stack.Push(FAILED); break;
        case TOKEN_SKIPPED: stack.Push(SKIPPED); break;
        case TOKEN_PARTIAL: stack.Push(PARTIAL); break;
        default: ST_INTERNAL_ERROR(kTaskexpressionUnit); return false;
      }
    } else if (e.m_nKind == 1) {
      if (stack.GetSize() < 2) {
        ST_INTERNAL_ERROR(kTaskexpressionUnit);
        return false;
      }
      // The right operand was pushed last. For "a == OK AND b == OK" with a at OK and b at FAILED
      // the comparisons leave 1 and 0, and AND turns them into 0: the result is false while the
      // return value is true.
      const int right = stack.Pop();
      const int left = stack.Pop();
      switch (e.m_nToken) {
        case TOKEN_EQUAL: stack.Push(left == right ? 1 : 0); break;
        case TOKEN_NOT_EQUAL: stack.Push(left != right ? 1 : 0); break;
        case TOKEN_OR: stack.Push(left != 0 || right != 0 ? 1 : 0); break;
        case TOKEN_AND: stack.Push(left != 0 && right != 0 ? 1 : 0); break;
        default: ST_INTERNAL_ERROR(kTaskexpressionUnit); return false;
      }
    } else {
      ST_INTERNAL_ERROR(kTaskexpressionUnit);
      return false;
    }
  }
  // One value must remain. An expression that was never parsed has no entries, ends with an empty
  // stack and is refused here.
  if (stack.GetSize() != 1) {
    ST_INTERNAL_ERROR(kTaskexpressionUnit);
    return false;
  }
  *result = stack.Pop() != 0;
  return true;
}
