// The expression syntax: seven precedence levels over the operands, built
// as postfix operands and actions into one template of the expression
// engine and compiled at its end. One procedure per numbered rule.
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/functions.h"
#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/messages.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/userlib.h"

namespace loader {
namespace {

// Kind() is compared with these numbers directly, so they have to agree with what the lexer
// reports. kKwEq to kKwGe must stay consecutive, because Level4 tests them as one range.
enum : int {
  kKwColon = 12,
  kKwCloseParen = 28,
  kKwComma = 35,
  kKwNull = 49,
  kKwPlus = 58,
  kKwMinus = 59,
  kKwInt = 66,
  kKwFloat = 67,
  kKwChar = 68,
  kKwLookup = 70,
  kKwQuestion = 78,
  kKwOrOp = 79,
  kKwAndOp = 80,
  kKwEq = 81,
  kKwNe = 82,
  kKwLt = 83,
  kKwLe = 84,
  kKwGt = 85,
  kKwGe = 86,
  kKwSlash = 87,
  kKwPercent = 88,
  kKwNot = 89,
  kKwTrue = 91,
  kKwFalse = 92,
  kKwCaseSens = 93,
  kKwCaseInsens = 94,
  kKwRecNum = 95,
  kKwFilePath = 96,
};

// Limit on open calls and open parentheses together, as each one recurses through all the levels
// again. With 1000 parentheses open, 24 calls more reach it.
constexpr size_t kMaxOpenCalls = 1024;
constexpr int32_t kMaxTextConstant = 1024;
constexpr int32_t kMaxNameLength = 256;
constexpr int64_t kMaxRangeLength = 262144;

// One call whose argument list is still being read. An inner call pops its frame before the outer
// one counts the argument, so calls.back() is then the outer call's own frame.
struct CallFrame {
  const CEFuncEntry* entry;
  int32_t count;
};
// Name, attribute and default plus three key and value pairs make 3 + 2 * 3 = 9 arguments, the
// maximum in LOOKUP's row of the function table.
constexpr int32_t kMaxLookupKeys = 3;

// Recursive descent over the lexer's current symbol. A level method starts on its first symbol and
// leaves the first symbol it does not own as the current one. Operands are pushed as they are read
// and an action follows its operands, so exp grows in postfix order. A nonzero result is an error
// and goes straight up; calls and parens are not unwound then, so a parser serves one expression
// only.
class ExprParser {
 public:
  // Dereferences the block's expression space, which therefore has to exist already;
  // ParseExpressionRule sees to that. A null column name becomes an empty one.
  ExprParser(CSyntBlock& block, ExprParseState& state, int context, const char* column)
      : b(block), lex(block.Lex()), st(state), ctx(context), column(column ? column : ""),
        space(*block.ExprSpace()), names(block.EditSettings().errorNames) {}

  int Parse(CFieldExp** out);

 private:
  CSyntBlock& b;
  CScriptLex& lex;
  ExprParseState& st;
  int ctx;
  const char* column;
  CExprSpace& space;
  // A deque, because push_back leaves existing elements where they are: the pointers Keep has
  // handed out stay valid as more names are added. A vector could move the strings.
  std::deque<std::string>& names;
  CFieldExp* exp = nullptr;
  std::vector<CallFrame> calls;
  size_t parens = 0;  // open parentheses; with the open calls, the parse's depth
  // Asked before a frame or parenthesis is added, so the sum does not go past kMaxOpenCalls.
  bool TooDeep() const { return calls.size() + parens >= kMaxOpenCalls; }

  int Kind() const { return lex.Kind(); }
  std::string Text() const { return std::string(lex.Text(), static_cast<size_t>(lex.TextLength())); }
  // Accepts whatever symbol is current by expecting its own kind, and moves on. Callers must take
  // what they need from Kind() or the text first.
  int Next(int rule) { return b.Expect(rule, lex.Kind()); }
  // The error arguments hold plain pointers, so a name in a local string is copied to a place that
  // outlives the parse method.
  const char* Keep(const std::string& text) {
    names.push_back(text);
    return names.back().c_str();
  }
  // previous is true when the name has already been passed and the error belongs to the symbol
  // before the current one.
  int RefuseNamed(int number, const std::string& name, bool previous) {
    b.ErrorArgs().name = Keep(name);
    return b.Refuse(number, 0, previous);
  }
  // In these contexts the result is a condition: Parse builds a CLogicExp and demands a result
  // that can be INT.
  bool Condition() const { return ctx == kExprRecordRules || ctx == kExprSkipIf; }
  // Here a field may be used before it is defined; FieldReference then declares it instead of
  // refusing the name.
  bool FieldsMayFollow() const { return ctx == kExprRecordRules || ctx == kExprVar; }

  void Push(CEOpr* operand) { exp->PushOperand(operand); }
  template <class Act>
  void Action() {
    exp->PushAction(space.Make<Act>());
  }

  int Level1();  // 107, 108
  int Level2();  // 109, 110
  int Level3();  // 111, 112
  int Level4();  // 113, 114
  int Level5();  // 115, 116
  int Level6();  // 117, 118
  int Level7();  // 119
  int Operand();                // 120
  int Signed();                 // 122
  int TypedField(int32_t sign); // 123
  int Name(int32_t sign);       // 124
  int Call(const std::string& name);  // 121, 125, 129, 130
  int LookupCall();
  int Variable();               // 126
  int PositionRange();          // 127
  int Number(int32_t sign);
  int FieldReference(const std::string& name, uint32_t type, int32_t sign, bool typed);
};

int ExprParser::Parse(CFieldExp** out) {
  lex.PositionRangesOn();
  // Record rules and SKIPIF share one context, the columns another; each
  // VAR has its own.
  CEContext* c = nullptr;
  if (ctx == kExprVar) {
    c = space.Make<CEContext>(space);
  } else {
    // A reference to the pointer in st, so the context made for the first expression is stored
    // there and found by the later ones.
    CEContext*& shared = ctx == kExprColumns ? st.columnContext : st.ruleContext;
    if (!shared) shared = space.Make<CEContext>(space);
    c = shared;
  }
  exp = Condition() ? space.Make<CLogicExp>(space, c) : space.Make<CFieldExp>(space, c);
  // Taken while the first symbol is still current; the source text at the end is measured from
  // here.
  const int64_t start = lex.SymbolStartOffset();
  lex.MarkSource();
  b.SetParsingExpression(true);
  int r = Level1();
  if (r) return r;
  b.SetParsingExpression(false);
  // Type checking happens here, over the finished postfix sequence. A type error that names its
  // action is reported as 41 with the argument types, every other failure as 36.
  if (!exp->Compile()) {
    const CEStatusRecord& status = exp->GetStatusRecord(nullptr);
    if (status.nStatus != kCompileType || !status.pAction) return b.Refuse(36, 0);
    ActionErrorArgs& a = b.ErrorArgs();
    // The description is kept inside the error arguments themselves, so the pointer set next stays
    // valid after this method returns.
    DescribeRefusedCall(status, &a.refusedCall);
    a.status = &a.refusedCall;
    return b.Refuse(41, 0);
  }
  // A mask test: it passes when INT is among the possible types, and refuses a result that can be
  // only FLOAT or CHAR.
  if (Condition() && !(exp->ResultType() & kTypeInt)) {
    b.ErrorArgs().typeName = ScriptTypeMaskName(kTypeInt);
    return b.Refuse(29, 0);
  }
  // The current symbol is now the one after the expression. With a start at 10 and that symbol at
  // 25 the buffer gets 16 bytes, the 15 of the span and one more.
  std::string source(static_cast<size_t>(lex.SymbolStartOffset() - start) + 1, '\0');
  int64_t n = lex.CopySource(source.data());
  // The text from the first symbol to the last, without the blanks around.
  const char* text = source.data();
  while (n > 0 && isspace(static_cast<unsigned char>(*text))) ++text, --n;
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  exp->SetSourceText(text, static_cast<int32_t>(n));
  *out = exp;
  return kParseOk;
}

// a ? b : c with level-2 parts: a nested conditional needs parentheses.
int ExprParser::Level1() {
  int r;
  if ((r = Level2())) return r;
  if (Kind() != kKwQuestion) return kParseOk;
  // Both branches are parsed before the action is pushed, giving the postfix order a, b, c,
  // action; the one action takes all three operands.
  if ((r = Next(108)) || (r = Level2()) || (r = b.Expect(108, kKwColon)) || (r = Level2())) return r;
  Action<CECondOpAct>();
  // In a ? b : c ? d : e the second question mark arrives here. Inside parentheses Operand calls
  // Level1 again, which is how nesting works.
  if (Kind() == kKwQuestion) return b.SyntaxError(108, 0);
  return kParseOk;
}

// The action is pushed inside the loop, after each right side, so equal operators group from the
// left: a, b, OR, c, OR.
int ExprParser::Level2() {
  int r;
  if ((r = Level3())) return r;
  while (Kind() == kKwOrOp) {
    if ((r = Next(110)) || (r = Level3())) return r;
    Action<CEOrAct>();
  }
  return kParseOk;
}

// Called for each side of an OR, so AND binds tighter: a OR b AND c becomes a, b, c, AND, OR.
int ExprParser::Level3() {
  int r;
  if ((r = Level4())) return r;
  while (Kind() == kKwAndOp) {
    if ((r = Next(112)) || (r = Level4())) return r;
    Action<CEAndAct>();
  }
  return kParseOk;
}

// Comparisons may be chained. a < b < c becomes a, b, LT, c, LT, so the second one compares the
// result of the first with c.
int ExprParser::Level4() {
  int r;
  if ((r = Level5())) return r;
  for (;;) {
    // Saved before Next, which replaces the current symbol; the action can be pushed only after
    // the right side has been read.
    const int op = Kind();
    if (op < kKwEq || op > kKwGe) return kParseOk;
    if ((r = Next(114)) || (r = Level5())) return r;
    switch (op) {
      case kKwEq: Action<CEEqAct>(); break;
      case kKwNe: Action<CENeAct>(); break;
      case kKwLt: Action<CELtAct>(); break;
      case kKwLe: Action<CELeAct>(); break;
      case kKwGt: Action<CEGtAct>(); break;
      default: Action<CEGeAct>(); break;
    }
  }
}

// Left grouping matters for the minus: 5 - 2 + 1 becomes 5, 2, minus, 1, plus and gives 4. In 5 -
// -2 this loop takes the first minus and Signed the second.
int ExprParser::Level5() {
  int r;
  if ((r = Level6())) return r;
  while (Kind() == kKwPlus || Kind() == kKwMinus) {
    const bool plus = Kind() == kKwPlus;
    if ((r = Next(116)) || (r = Level6())) return r;
    if (plus) Action<CEPlusAct>();
    else Action<CEMinusAct>();
  }
  return kParseOk;
}

int ExprParser::Level6() {
  int r;
  if ((r = Level7())) return r;
  // The percent sign means modulus here because an operand has just ended. Where an operand is
  // expected, Operand reads the same symbol as the start of a variable.
  while (Kind() == kKwStar || Kind() == kKwSlash || Kind() == kKwPercent) {
    const int op = Kind();
    if ((r = Next(118)) || (r = Level7())) return r;
    if (op == kKwStar) Action<CEMulAct>();
    else if (op == kKwSlash) Action<CEDivAct>();
    else Action<CEModAct>();
  }
  return kParseOk;
}

// NOT takes a single operand, so in NOT a = b it is applied to a before the comparison. A second
// NOT directly after the first is refused; parentheses allow it.
int ExprParser::Level7() {
  if (Kind() != kKwNot) return Operand();
  int r;
  if ((r = Next(119))) return r;
  if (Kind() == kKwNot) return b.SyntaxError(119, 0);
  if ((r = Operand())) return r;
  Action<CENotAct>();
  return kParseOk;
}

int ExprParser::Operand() {
  int r;
  switch (Kind()) {
    case kSymInt: case kSymFloat: return Number(1);
    case kKwPlus: case kKwMinus: return Signed();
    case kSymString: {
      if (lex.TextLength() > kMaxTextConstant) return b.Refuse(71, kMaxTextConstant);
      // Made from the lexer's text before Next, because the text belongs to the current symbol.
      Push(space.Make<CECharConstOpr>(space, lex.Text(), lex.TextLength()));
      return Next(120);
    }
    case kKwNull:
      // Among the arguments of a LOOKUP a null is passed as a one-byte text holding the marker,
      // not as the null operand.
      if (lex.LookupCall()) Push(space.Make<CECharConstOpr>(space, &kNullMarker, 1));
      else Push(space.Make<CENullConstOpr>());
      return Next(120);
    case kKwTrue: case kKwCaseSens: case kKwFalse: case kKwCaseInsens: {
      // The case words are plain integers: 1 compares exactly and 0 ignores case, as the text
      // functions read their last argument.
      const bool one = Kind() == kKwTrue || Kind() == kKwCaseSens;
      Push(space.Make<CEIntConstOpr>(one ? 1 : 0));
      return Next(120);
    }
    case kKwRecNum: Push(space.Make<CERecNumOpr>()); return Next(120);
    case kKwFilePath: Push(space.Make<CECurFilePathOpr>()); return Next(120);
    case kSymPosRange: return PositionRange();
    case kKwOpenParen:
      if (TooDeep()) return b.Refuse(36, 0);
      ++parens;
      // Starts again at the lowest level, so a full conditional may stand inside parentheses.
      if ((r = Next(128)) || (r = Level1())) return r;
      --parens;
      return b.Expect(128, kKwCloseParen);
    case kKwPercent: return Variable();
    case kKwInt: case kKwFloat: case kKwChar: return TypedField(1);
    case kSymIdent: case kSymPicture: return Name(1);
    case kKwLookup: return LookupCall();
    default: return b.SyntaxError(120, 0);
  }
}

// A sign before a number, a name or a typed INT or FLOAT reference only.
int ExprParser::Signed() {
  // Read before Next moves past the sign. Texts, parentheses and CHAR references fall to the
  // default below and are refused.
  const int32_t sign = Kind() == kKwMinus ? -1 : 1;
  int r;
  if ((r = Next(122))) return r;
  switch (Kind()) {
    case kSymInt: case kSymFloat: return Number(sign);
    case kKwInt: case kKwFloat: return TypedField(sign);
    case kSymIdent: case kSymPicture: return Name(sign);
    default: return b.SyntaxError(122, 0);
  }
}

int ExprParser::Number(int32_t sign) {
  // A copy, because the conversions below need a terminating zero and the lexer gives text and
  // length.
  const std::string text = Text();
  if (Kind() == kSymFloat) {
    Push(space.Make<CEFloatConstOpr>(sign * strtod(text.c_str(), nullptr)));
    return Next(120);
  }
  // Read wide, then signed: only the result must fit.
  errno = 0;
  unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  // One more than INT32_MAX is let through so that -2147483648 can be written. With a positive
  // sign the same digits give 2147483648 and fail the test below.
  if (errno == ERANGE || v > 2147483648ULL) return b.Refuse(36, 0);
  int64_t value = sign * static_cast<int64_t>(v);
  if (value > INT32_MAX) return b.Refuse(36, 0);
  Push(space.Make<CEIntConstOpr>(static_cast<int32_t>(value)));
  return Next(120);
}

int ExprParser::TypedField(int32_t sign) {
  const int kw = Kind();
  const uint32_t type = kw == kKwInt ? kTypeInt : kw == kKwFloat ? kTypeFloat : kTypeChar;
  int r;
  if ((r = Next(123)) || (r = b.Expect(123, kKwOpenParen))) return r;
  if (Kind() != kSymIdent && Kind() != kSymPicture) return b.SyntaxError(123, 0);
  if (lex.TextLength() > kMaxNameLength) return b.Refuse(67, kMaxNameLength);
  const std::string name = Text();
  // The name is still the current symbol here, which is why FieldReference reports typed names at
  // the current position and untyped ones at the previous.
  if ((r = FieldReference(name, type, sign, true))) return r;
  if ((r = Next(123))) return r;
  return b.Expect(123, kKwCloseParen);
}

int ExprParser::Name(int32_t sign) {
  if (lex.TextLength() > kMaxNameLength) return b.Refuse(67, kMaxNameLength);
  // Copied before Next, since only the symbol after the name tells a call from a field.
  const std::string name = Text();
  const bool quoted = Kind() == kSymPicture;
  int r;
  if ((r = Next(124))) return r;
  if (Kind() == kKwOpenParen) {
    // A quoted name is a field, not a function, and a minus cannot be put before a call.
    if (sign != 1 || quoted) return b.SyntaxError(124, 0);
    return Call(name);
  }
  // An untyped name is text, so a sign cannot apply to it.
  const uint32_t type = DeclaredFieldType(b, st, name.c_str());
  if (sign != 1 && type == kTypeChar) return RefuseNamed(98, name, true);
  return FieldReference(name, type, sign, false);
}

int ExprParser::FieldReference(const std::string& name, uint32_t type, int32_t sign, bool typed) {
  CRecordDesc& rec = b.Record();
  const bool previous = !typed;
  // Call sets genkeycol when it meets GENKEYCOL. From then on a plain name in these contexts means
  // a table column, and one outside the column list is refused.
  if (!typed && st.genkeycol && (ctx == kExprColumns || ctx == kExprSkipIf)) {
    if (b.Columns().FindColumn(name.c_str()) < 0) {
      ActionErrorArgs& a = b.ErrorArgs();
      a.inColumnList = ctx == kExprColumns;
      a.name = Keep(column);
      a.name2 = Keep(name);
      return b.Refuse(18, 0, previous);
    }
    CRecordField* f = rec.FindField(name.c_str());
    // The column may have no record field of the same name; -1 then marks that, and the name still
    // identifies it.
    Push(space.Make<CEColumnFieldOpr>(space, f ? f->nOrdinal : -1, name.c_str()));
    return kParseOk;
  }
  CRecordField* f = nullptr;
  if (FieldsMayFollow()) {
    f = rec.FindOrDeclareField(name.c_str());
  } else {
    f = rec.FindField(name.c_str());
    if (!f) {
      ActionErrorArgs& a = b.ErrorArgs();
      a.inColumnList = ctx == kExprColumns;
      a.name = Keep(column);
      a.name2 = Keep(name);
      return b.Refuse(18, 0, previous);
    }
  }
  // A field not defined yet gets a placeholder index of its own, so
  // references to two such fields are never one operand.
  int32_t index = f->nOrdinal;
  if (index < 0) {
    // The first reference to an undefined X gets -2. A second one to X finds that entry and reuses
    // -2, and a following Y gets -4, as two entries exist. The list grows with each reference, so
    // no number is given to two fields; -1 is left out because column operands use it.
    index = -2 - static_cast<int32_t>(st.forward.size());
    for (const auto& fw : st.forward)
      if (fw.second == f) index = fw.first->Index();
  }
  CEFieldOpr* opr;
  if (type == kTypeInt) opr = space.Make<CEIntFieldOpr>(space, index, f->name.c_str(), sign);
  else if (type == kTypeFloat) opr = space.Make<CEFloatFieldOpr>(space, index, f->name.c_str(), sign);
  else opr = space.Make<CECharFieldOpr>(space, index, f->name.c_str());
  // Remembered so that ResolveForwardFields can replace the placeholder once the field has its
  // ordinal.
  if (f->nOrdinal < 0) st.forward.emplace_back(opr, f);
  Push(opr);
  return kParseOk;
}

int ExprParser::Call(const std::string& name) {
  const CEFuncEntry* entry = FindFunction(name.c_str());
  const CEUserFunction* user = nullptr;
  if (!entry) {
    // Script functions are searched second, so one with the name of a built-in function is not
    // reached from here.
    user = b.UserCode().FindFunction(name.c_str());
    if (user) entry = &user->row;
  }
  // A built-in row without a factory, as LOOKUP has, cannot be called by this path; LookupCall
  // handles it.
  if (!entry || (!entry->pFactory && !user)) return RefuseNamed(40, name, true);
  if (TooDeep()) return b.Refuse(36, 0);
  // Set before the arguments are parsed, because they are the names that must be read as columns.
  if (StrICmp(name.c_str(), "GENKEYCOL") == 0) st.genkeycol = true;
  calls.push_back({entry, 0});
  int r;
  if ((r = Next(121))) return r;
  if (Kind() != kKwCloseParen) {
    for (;;) {
      if ((r = Level1())) return r;
      ++calls.back().count;
      if (Kind() != kKwComma) break;
      if ((r = Next(129))) return r;
    }
  }
  if ((r = b.Expect(121, kKwCloseParen))) return r;
  CallFrame frame = calls.back();
  calls.pop_back();
  // The limits apply to the arguments as written. MID with two passes its range of 2 to 3 and gets
  // its third below.
  if (frame.count < entry->nMinArgs || frame.count > entry->nMaxArgs) {
    ActionErrorArgs& a = b.ErrorArgs();
    a.functionName = entry->pszName;
    a.minArgs = entry->nMinArgs;
    a.maxArgs = entry->nMaxArgs;
    a.givenArgs = frame.count;
    return b.Refuse(35, 0, true);
  }
  if (user) {
    exp->PushAction(space.Make<CEUserAct>(*user));
    return kParseOk;
  }
  // Defaults are pushed as further operands, so this has to come after the written arguments and
  // before the action.
  int32_t n = CompleteCallArguments(*exp, space, *entry, frame.count);
  exp->PushAction(entry->pFactory(space, n));
  return kParseOk;
}

// LOOKUP "(" name "," attribute "," default "," key "," value ... ")": the
// name, the attribute and the keys are texts the declaration knows.
int ExprParser::LookupCall() {
  int r;
  const CEFuncEntry* entry = FindFunction("LOOKUP");
  if (TooDeep()) return b.Refuse(36, 0);
  if ((r = Next(121))) return r;
  // A default or value may hold another LOOKUP. Restoring the saved flag returns to true after an
  // inner call and to false after the outermost.
  const bool outer = lex.LookupCall();
  lex.SetLookupCall(true);
  if ((r = b.Expect(121, kKwOpenParen))) return r;
  if (Kind() != kSymString) return b.Refuse(126, 0);
  const std::string name = Text();
  CELookupDecl* decl = b.UserCode().FindLookup(name.c_str());
  if (!decl) return RefuseNamed(121, name, false);
  // A VAR definition alone does not count as a use of the lookup.
  if (ctx != kExprVar) decl->used = true;
  calls.push_back({entry, 0});
  // Takes one constant text argument. With a list, the text must be in it, compared without regard
  // to case; the lookup's name passes no list because it has just been found.
  auto text = [&](int number, int unknown, const std::vector<std::string>* list) {
    if (Kind() != kSymString) return b.Refuse(number, 0);
    const std::string t = Text();
    if (list) {
      bool found = false;
      for (const std::string& n : *list) found = found || StrICmp(n.c_str(), t.c_str()) == 0;
      if (!found) {
        b.ErrorArgs().name2 = Keep(decl->name);
        return RefuseNamed(unknown, t, false);
      }
    }
    Push(space.Make<CECharConstOpr>(space, lex.Text(), lex.TextLength()));
    ++calls.back().count;
    return Next(130);
  };
  if ((r = text(126, 0, nullptr)) || (r = b.Expect(129, kKwComma))) return r;
  if ((r = text(127, 123, &decl->attributes)) || (r = b.Expect(129, kKwComma))) return r;
  if ((r = Level1())) return r;
  ++calls.back().count;
  int keys = 0;
  // At least one key and value pair is required, so the shortest call has five arguments.
  do {
    if ((r = b.Expect(129, kKwComma))) return r;
    if ((r = text(128, 125, &decl->keys)) || (r = b.Expect(129, kKwComma)) || (r = Level1())) return r;
    ++calls.back().count;
    ++keys;
  } while (Kind() == kKwComma && keys < kMaxLookupKeys);
  if (Kind() == kKwComma) {
    // A fourth key: the count is past the call's maximum.
    ActionErrorArgs& a = b.ErrorArgs();
    a.functionName = entry->pszName;
    a.minArgs = entry->nMinArgs;
    a.maxArgs = entry->nMaxArgs;
    a.givenArgs = calls.back().count + 1;
    return b.Refuse(35, 0, false);
  }
  if ((r = b.Expect(121, kKwCloseParen))) return r;
  lex.SetLookupCall(outer);
  const int32_t given = calls.back().count;
  calls.pop_back();
  // One key gives five written arguments, and four empty texts bring them to nine. The action
  // pushed next belongs to the declaration and is not made anew for the call.
  CompleteCallArguments(*exp, space, *entry, given);
  exp->PushAction(decl->act);
  return kParseOk;
}

// A variable defined before; the one being defined is not yet one.
int ExprParser::Variable() {
  int r;
  if ((r = Next(126))) return r;
  if (Kind() != kSymIdent && Kind() != kSymPicture) return b.SyntaxError(126, 0);
  const std::string name = Text();
  if (ctx == kExprVar && SameScriptName(b, name, st.defining)) return RefuseNamed(37, name, false);
  CEExpOpr* v = FindVariable(b, st, name.c_str());
  if (!v) return RefuseNamed(38, name, false);
  // The variable's own operand is pushed, so its uses share one object.
  Push(v);
  return Next(126);
}

int ExprParser::PositionRange() {
  const std::string text = Text();
  const size_t colon = text.find(':');
  // Skips whatever is not a digit and stops at INT32_MAX, so a long run of digits cannot overflow
  // and still fails the length check. No digits give 0, which both checks refuse.
  auto read = [](const std::string& digits) {
    int64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') continue;
      v = v * 10 + (c - '0');
      if (v > INT32_MAX) return static_cast<int64_t>(INT32_MAX);
    }
    return v;
  };
  const int64_t pos = read(text.substr(0, colon));
  const int64_t len = read(text.substr(colon + 1));
  if (pos < 1) {
    b.ErrorArgs().value = static_cast<int>(pos);
    return b.Refuse(96, 0);
  }
  if (len < 1 || len > kMaxRangeLength) {
    b.ErrorArgs().value = static_cast<int>(len);
    return b.Refuse(97, 0);
  }
  Push(space.Make<CEPosLenCharOpr>(static_cast<int32_t>(pos), static_cast<int32_t>(len)));
  return Next(127);
}

}  // namespace

int ParseExpressionRule(CSyntBlock& block, ExprParseState& state, int context,
                        const char* columnName, CFieldExp** out) {
  if (!block.ExprSpace()) block.InitExpressions();
  ExprParser p(block, state, context, columnName);
  return p.Parse(out);
}

bool SameScriptName(const CSyntBlock& block, const std::string& a, const std::string& b) {
  return block.CaseSensitiveNames() ? a == b : StrICmp(a.c_str(), b.c_str()) == 0;
}

// The first matching entry decides; a name without a declared type is CHAR.
uint32_t DeclaredFieldType(const CSyntBlock& block, const ExprParseState& state, const char* name) {
  for (const auto& t : state.types)
    if (SameScriptName(block, t.first, name)) return t.second;
  return kTypeChar;
}

CEExpOpr* FindVariable(const CSyntBlock& block, const ExprParseState& state, const char* name) {
  for (const auto& v : state.variables)
    if (SameScriptName(block, v.first, name)) return v.second;
  return nullptr;
}

// To be called once fields have their ordinals. An operand whose field is still undefined keeps
// its negative placeholder, and the list is emptied in either case.
void ResolveForwardFields(ExprParseState& state) {
  for (auto& fw : state.forward)
    if (fw.second->nOrdinal >= 0) fw.first->SetIndex(fw.second->nOrdinal);
  state.forward.clear();
}

}  // namespace loader
