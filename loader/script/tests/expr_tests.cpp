// The expression engine: typing, evaluation at the limits, operands,
// sharing of operand values, families on several threads.
#include <gtest/gtest.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/script.h"

namespace loader {
namespace {

// A row image with its fields; the record text is the fields joined.
class Row {
 public:
  // The image points into m_Fields and m_Record, so a Row must stay where it was built: a copied
  // or moved one would still point at the old strings. EvalOnce takes its Row by value, but the
  // callers pass a temporary, which is constructed directly in the parameter.
  Row(std::vector<std::string> fields, std::string record = "")
      : m_Fields(std::move(fields)), m_Record(std::move(record)) {
    // The image and its field table share one block, held as 64-bit words for alignment. The
    // division relies on SizeFor giving a multiple of 8.
    m_Storage.resize(CRowImage::SizeFor(static_cast<int32_t>(m_Fields.size())) / 8);
    CRowImage* r = Image();
    r->pText = m_Record.data();
    r->nLength = static_cast<int32_t>(m_Record.size());
    for (size_t i = 0; i < m_Fields.size(); ++i) {
      r->Fields()[i].pText = m_Fields[i].data();
      r->Fields()[i].nLength = static_cast<int32_t>(m_Fields[i].size());
    }
  }
  CRowImage* Image() { return reinterpret_cast<CRowImage*>(m_Storage.data()); }

 private:
  std::vector<std::string> m_Fields;
  std::string m_Record;
  std::vector<uint64_t> m_Storage;
};

// An operand of any static mask that counts its evaluations; its value is
// the int 7 (or the text "t").
class CountingOpr final : public CEOpr {
 public:
  // The mask feeds the type check and may name several types at once; what Evaluate delivers is
  // decided separately.
  CountingOpr(uint32_t mask, std::atomic<int>* count) : CEOpr(kOprField | mask), m_pCount(count) {}
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) override {
    ++*m_pCount;
    // The int bit wins over the others, and a mask without it, even a float one, yields the text.
    if (StaticMask() & kTypeInt) {
      value.type = kTypeInt;
      value.value.nInt = 7;
    } else {
      // The value holds only a pointer, so the text is static and outlives the call.
      static char t[] = "t";
      value.type = kTypeChar;
      value.value.pText = t;
      value.length = 1;
    }
    return true;
  }
  void Print(FILE* out) const override { fputs("counting", out); }

 private:
  std::atomic<int>* m_pCount;
};

// An action of a chosen argument count (only its count is looked at).
class CountAct final : public CEAct {
 public:
  // The count is taken as given, even outside the 1 to 10 that Compile accepts, which is what the
  // typing table needs.
  explicit CountAct(int32_t n) : m_nArgs(n) {}
  int32_t GetArgCount() const override { return m_nArgs; }
  EvalFunc GetEvalFunc(uint32_t* result, const uint32_t*) const override {
    *result = kTypeInt;
    // Without captures the lambda converts to a plain function pointer. It reports success and
    // leaves the result alone.
    return [](CEValue*, CEValue* const*) { return 0; };
  }
  const char* GetName() const override { return "Count"; }

 private:
  int32_t m_nArgs;
};

// Builds expressions from postfix tokens: i:5 f:1.5 s:text null  I:a F:a C:a
// (fields by letter, a = 0), -I:a -F:a, # @@ P:start:length, and operator
// symbols.
struct Builder {
  CExprSpace& space;
  // Needed for cnt: tokens alone, whose operand increments it without a check. A Builder made
  // without a counter must not be given such a token to evaluate.
  std::atomic<int>* counter = nullptr;

  // A null result is not an error: it tells Build that the token is an operand.
  CEAct* Action(const std::string& t) {
    if (t == "?:") return space.Make<CECondOpAct>();
    if (t == "||") return space.Make<CEOrAct>();
    if (t == "&&") return space.Make<CEAndAct>();
    if (t == "==") return space.Make<CEEqAct>();
    if (t == "!=") return space.Make<CENeAct>();
    if (t == "<") return space.Make<CELtAct>();
    if (t == "<=") return space.Make<CELeAct>();
    if (t == ">") return space.Make<CEGtAct>();
    if (t == ">=") return space.Make<CEGeAct>();
    if (t == "+") return space.Make<CEPlusAct>();
    if (t == "-") return space.Make<CEMinusAct>();
    if (t == "*") return space.Make<CEMulAct>();
    if (t == "/") return space.Make<CEDivAct>();
    if (t == "%") return space.Make<CEModAct>();
    if (t == "!") return space.Make<CENotAct>();
    // rfind with position 0 tests for a prefix. n:10 makes an action of ten arguments.
    if (t.rfind("n:", 0) == 0) return space.Make<CountAct>(atoi(t.c_str() + 2));
    return nullptr;
  }
  // The prefixed forms must be tested before the field forms, which take whatever is left and look
  // at single characters of it.
  CEOpr* Operand(const std::string& t) {
    if (t.rfind("i:", 0) == 0) return space.Make<CEIntConstOpr>(static_cast<int32_t>(atol(t.c_str() + 2)));
    if (t.rfind("f:", 0) == 0) return space.Make<CEFloatConstOpr>(atof(t.c_str() + 2));
    if (t.rfind("s:", 0) == 0)
      return space.Make<CECharConstOpr>(space, t.c_str() + 2, static_cast<int32_t>(t.size() - 2));
    if (t == "null") return space.Make<CENullConstOpr>();
    if (t == "#") return space.Make<CERecNumOpr>();
    if (t == "@@") return space.Make<CECurFilePathOpr>();
    if (t.rfind("P:", 0) == 0) {
      int s = 0, n = 0;
      sscanf(t.c_str(), "P:%d:%d", &s, &n);
      return space.Make<CEPosLenCharOpr>(s, n);
    }
    if (t.rfind("cnt:", 0) == 0) return space.Make<CountingOpr>(static_cast<uint32_t>(atoi(t.c_str() + 4)), counter);
    // A leading minus here means a negated field: negative constants start with i: or f:, and a
    // lone minus was already taken as an action.
    int32_t sign = t[0] == '-' ? -1 : 1;
    std::string u = sign < 0 ? t.substr(1) : t;
    std::string name = u.substr(2);
    // The first letter alone picks the field, so I:amount reads field 0 under the full name
    // amount.
    int32_t index = name[0] - 'a';
    if (u[0] == 'I') return space.Make<CEIntFieldOpr>(space, index, name.c_str(), sign);
    if (u[0] == 'F') return space.Make<CEFloatFieldOpr>(space, index, name.c_str(), sign);
    if (u[0] == 'C') return space.Make<CECharFieldOpr>(space, index, name.c_str());
    ADD_FAILURE() << "bad token " << t;
    return nullptr;
  }
  template <class E = CFieldExp>
  E* Build(CEContext* ctx, const std::vector<std::string>& tokens) {
    E* e = space.Make<E>(space, ctx);
    for (const std::string& t : tokens) {
      // Actions are tried first, so that "-" subtracts and "-I:a" falls through to the negated
      // field.
      if (CEAct* a = Action(t)) e->PushAction(a);
      else e->PushOperand(Operand(t));
    }
    return e;
  }
};

using Value = std::variant<std::monostate, int32_t, double, std::string>;
struct Outcome {
  bool computed = true;  // the context's operands could be computed
  Value value;           // monostate: no value
  uint32_t status = 0;
  // Floats compare exactly, so the tables expect results that binary can hold, such as 1.5 and
  // -250.
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{computed " << o.computed << ", status " << o.status << ", ";
  // Texts over 40 characters are shortened and followed by their length, since some results run to
  // 262144 characters.
  if (auto* i = std::get_if<int32_t>(&o.value)) os << "int " << *i;
  else if (auto* d = std::get_if<double>(&o.value)) os << "float " << *d;
  else if (auto* s = std::get_if<std::string>(&o.value)) os << "char '" << (s->size() > 40 ? s->substr(0, 40) + "..." : *s) << "' (" << s->size() << ")";
  else os << "none";
  return os << "}";
}
// Copies the text by its stored length, so the outcome stays valid after the context is released.
// A null pointer becomes "no value".
Value ToValue(const CEValue* v) {
  if (!v) return std::monostate{};
  if (v->type == kTypeInt) return v->value.nInt;
  if (v->type == kTypeFloat) return v->value.dFloat;
  return std::string(v->value.pText, static_cast<size_t>(v->length));
}

// Runs one expression on one row in a space of its own, so no operand, family or status carries
// over between table rows.
Outcome EvalOnce(const std::vector<std::string>& tokens, Row row) {
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, tokens);
  EXPECT_TRUE(e->Compile()) << e->GetStatus(nullptr);
  // The family must come after the last Make: a space dies when something is built after its
  // families.
  CEFamily* f = space.GetThreadFamily();
  Outcome o;
  // False means that an operand could not be computed, which fails the row before the expression
  // runs. This is different from a null value or an error status, which belong to a computed row.
  if (!ctx->EvaluateOperands(row.Image(), true, f, nullptr)) {
    o.computed = false;
    return o;
  }
  // Value and status are both read before the release, and ToValue has copied any text by then.
  o.value = ToValue(e->Evaluate(f));
  o.status = e->GetStatus(f);
  ctx->Release(f);
  return o;
}

Outcome Int(int32_t v) { return {true, v, 0}; }
Outcome Flt(double v) { return {true, v, 0}; }
Outcome Txt(std::string v) { return {true, std::move(v), 0}; }
Outcome Status(uint32_t s) { return {true, std::monostate{}, s}; }
// The status stays 0 because the expression was never evaluated.
const Outcome kFails{false, std::monostate{}, 0};

// ------------------------------------------------------------ typing
struct TypingCase {
  std::vector<std::string> tokens;
  bool ok;
  uint32_t result;                 // when ok: the result type mask
  uint32_t status;                 // when refused
  const char* action;              // the action named in the status record
  std::vector<int32_t> masks;      // its argument masks
};

TEST(ExprTyping, EveryCaseInOrderAndTheRefusals) {
  // Status 7 is an action refusing its arguments, with their masks in order (int 1, float 2, char
  // 4); 2 is a stack with too few or too many entries. cnt:7 offers all three types and "+" tries
  // char first, so the result is char. cnt:3 has no char bit and ends as int, and cnt:2 with cnt:3
  // falls to float.
  const std::vector<TypingCase> cases = {
      // "+": char char, int int, int float, float float, float int
      {{"s:a", "s:b", "+"}, true, kTypeChar, 0, nullptr, {}},
      {{"i:1", "i:2", "+"}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "f:2", "+"}, true, kTypeFloat, 0, nullptr, {}},
      {{"f:1", "f:2", "+"}, true, kTypeFloat, 0, nullptr, {}},
      {{"f:1", "i:2", "+"}, true, kTypeFloat, 0, nullptr, {}},
      {{"s:a", "i:2", "+"}, false, 0, 7, "+", {4, 1}},
      {{"i:2", "s:a", "+"}, false, 0, 7, "+", {1, 4}},
      // the first matching case decides for masks with several bits
      {{"cnt:7", "cnt:7", "+"}, true, kTypeChar, 0, nullptr, {}},
      {{"cnt:3", "cnt:3", "+"}, true, kTypeInt, 0, nullptr, {}},
      {{"cnt:2", "cnt:3", "+"}, true, kTypeFloat, 0, nullptr, {}},
      // "-" "*" "/" "%"
      {{"i:1", "i:2", "-"}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "f:2", "*"}, true, kTypeFloat, 0, nullptr, {}},
      {{"f:1", "f:2", "/"}, true, kTypeFloat, 0, nullptr, {}},
      {{"f:1", "i:2", "%"}, true, kTypeFloat, 0, nullptr, {}},
      {{"s:a", "s:b", "-"}, false, 0, 7, "-", {4, 4}},
      // comparisons: always int; text with number refused
      {{"i:1", "i:2", "=="}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "f:2", "!="}, true, kTypeInt, 0, nullptr, {}},
      {{"f:1", "f:2", "<"}, true, kTypeInt, 0, nullptr, {}},
      {{"f:1", "i:2", "<="}, true, kTypeInt, 0, nullptr, {}},
      {{"s:a", "s:b", ">"}, true, kTypeInt, 0, nullptr, {}},
      {{"s:a", "i:1", ">="}, false, 0, 7, ">=", {4, 1}},
      // logic
      {{"i:1", "i:0", "&&"}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "i:0", "||"}, true, kTypeInt, 0, nullptr, {}},
      {{"f:1", "i:0", "&&"}, false, 0, 7, "&&", {2, 1}},
      {{"i:1", "!"}, true, kTypeInt, 0, nullptr, {}},
      {{"s:a", "!"}, false, 0, 7, "!", {4}},
      // "?:": int branches, float branches, char branches; mixed refused
      {{"i:1", "i:2", "i:3", "?:"}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "f:2", "f:3", "?:"}, true, kTypeFloat, 0, nullptr, {}},
      {{"i:1", "s:x", "s:y", "?:"}, true, kTypeChar, 0, nullptr, {}},
      {{"i:1", "i:2", "f:3", "?:"}, false, 0, 7, "?:", {1, 1, 2}},
      {{"f:1", "i:2", "i:3", "?:"}, false, 0, 7, "?:", {2, 1, 1}},
      // NULL as a branch or condition is 0xFFFF: the first fitting case
      {{"null", "i:2", "i:3", "?:"}, true, kTypeInt, 0, nullptr, {}},
      {{"i:1", "s:x", "null", "?:"}, true, kTypeChar, 0, nullptr, {}},
      {{"i:1", "null", "null", "?:"}, true, kTypeInt, 0, nullptr, {}},
      // NULL as an operand of "+" makes the expression statically null
      {{"null", "i:1", "+"}, true, kTypeNull, 0, nullptr, {}},
      {{"I:a", "null", "+", "i:2", "*"}, true, kTypeNull, 0, nullptr, {}},
      {{"cnt:3", "cnt:7", "?:"}, false, 0, 2, "?:", {}},  // the stack runs short
      // argument counts outside 1 to 10
      {{"i:1", "n:0"}, false, 0, 7, "Count", {}},
      {{"i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "n:11"}, false, 0, 7, "Count", {}},
      {{"i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "i:1", "n:10"}, true, kTypeInt, 0, nullptr, {}},
      // two entries left
      {{"i:1", "i:2"}, false, 0, 2, nullptr, {}},
      {{"i:1", "i:2", "i:3", "+"}, false, 0, 2, nullptr, {}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tokens));
    CExprSpace space;
    std::atomic<int> count{0};
    Builder b{space, &count};
    CEContext* ctx = space.Make<CEContext>(space);
    CFieldExp* e = b.Build(ctx, c.tokens);
    ASSERT_EQ(e->Compile(), c.ok);
    if (c.ok) {
      EXPECT_EQ(e->ResultType(), c.result);
      continue;
    }
    // A compile result belongs to no family, so the record is read with a null one.
    const CEStatusRecord& r = e->GetStatusRecord(nullptr);
    EXPECT_EQ(r.nStatus, c.status);
    // Rows without an action are those where entries are left over at the end, so there is no
    // single action to blame.
    if (c.action) {
      ASSERT_NE(r.pAction, nullptr);
      EXPECT_STREQ(r.pAction->GetName(), c.action);
    }
    for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(r.aMasks[i], c.masks[i]) << i;
  }
}

TEST(ExprTyping, StaticallyNullNeverLooksAtTheRow) {
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, {"null", "i:1", "+"});
  ASSERT_TRUE(e->Compile());
  CEFamily* f = space.GetThreadFamily();
  // The row pointer is null, so this would break if anything of the row were read for a statically
  // null expression.
  ASSERT_TRUE(ctx->EvaluateOperands(nullptr, true, f, nullptr));
  EXPECT_EQ(e->Evaluate(f), nullptr);
  // 3 is the status of a null result.
  EXPECT_EQ(e->GetStatus(f), 3u);
}

// ------------------------------------------------------------ evaluation
struct EvalCase {
  std::vector<std::string> tokens;
  std::vector<std::string> fields;
  Outcome expect;
};

TEST(ExprEval, OperatorsAtTheirLimits) {
  // Status 3 is null, 4 an integer division by zero, 5 a result out of range; dividing a float by
  // zero gives 5 as well. Equality of floats allows a small difference: 0.1 + 0.2 equals 0.3, and
  // 1 equals 1.0000001 though it is also less than it. Integer division cuts toward zero and the
  // remainder takes the sign of the dividend, so 7 / -2 is -3 and -7 % 2 is -1.
  const std::vector<EvalCase> cases = {
      {{"i:2147483647", "i:1", "+"}, {}, Status(5)},
      {{"i:2147483646", "i:1", "+"}, {}, Int(2147483647)},
      {{"i:-2147483647", "i:2", "-"}, {}, Status(5)},
      {{"i:-2147483647", "i:1", "-"}, {}, Int(-2147483647 - 1)},
      {{"i:65536", "i:65536", "*"}, {}, Status(5)},
      {{"i:-46341", "i:46340", "*"}, {}, Int(-2147441940)},
      {{"i:7", "i:-2", "/"}, {}, Int(-3)},
      {{"i:-7", "i:2", "%"}, {}, Int(-1)},
      {{"i:7", "i:0", "/"}, {}, Status(4)},
      {{"i:7", "i:0", "%"}, {}, Status(4)},
      {{"I:a", "i:-1", "/"}, {"-2147483648"}, Status(5)},
      {{"I:a", "i:-1", "%"}, {"-2147483648"}, Status(5)},
      {{"f:1.0", "i:0", "/"}, {}, Status(5)},
      {{"f:1.0", "f:0", "/"}, {}, Status(5)},
      {{"f:5.5", "i:0", "%"}, {}, Status(5)},
      {{"f:5.5", "i:2", "%"}, {}, Flt(1.5)},
      {{"f:1e308", "f:10", "*"}, {}, Status(5)},
      {{"f:1e-300", "f:1e-20", "*"}, {}, Status(5)},  // denormal
      {{"i:1", "f:0.5", "+"}, {}, Flt(1.5)},
      {{"f:0.1", "f:0.2", "+", "f:0.3", "=="}, {}, Int(1)},
      {{"f:0.1", "f:0.2", "+", "f:0.3", "!="}, {}, Int(0)},
      {{"i:1", "f:1.0000001", "=="}, {}, Int(1)},
      {{"i:1", "f:1.0000001", "<"}, {}, Int(1)},
      {{"i:1", "f:1.00001", "=="}, {}, Int(0)},
      {{"f:1e308", "f:-1e308", "=="}, {}, Status(5)},
      {{"i:3", "i:3", "=="}, {}, Int(1)},
      {{"i:3", "i:4", ">="}, {}, Int(0)},
      {{"f:2", "i:2", "<="}, {}, Int(1)},
      {{"s:abc", "s:abd", "<"}, {}, Int(1)},
      {{"s:ab", "s:abc", "<"}, {}, Int(1)},
      {{"s:", "s:a", "<"}, {}, Int(1)},
      {{"s:a", "s:B", "<"}, {}, Int(0)},
      {{"s:abc", "s:abc", "=="}, {}, Int(1)},
      {{"s:abc", "s:ab", "!="}, {}, Int(1)},
      {{"s:b", "s:abc", ">"}, {}, Int(1)},
      {{"s:a", "s:b", "+"}, {}, Txt("ab")},
      {{"s:", "C:a", "+"}, {"xyz"}, Txt("xyz")},
      {{"i:0", "!"}, {}, Int(1)},
      {{"i:-3", "!"}, {}, Int(0)},
      // "&&" and "||" short-circuit over a failing or null second operand
      {{"i:0", "i:1", "i:0", "/", "&&"}, {}, Int(0)},
      {{"i:0", "I:a", "&&"}, {""}, Int(0)},
      {{"i:2", "i:5", "&&"}, {}, Int(1)},
      {{"i:2", "i:0", "&&"}, {}, Int(0)},
      {{"i:2", "i:1", "i:0", "/", "&&"}, {}, Status(4)},
      {{"i:2", "I:a", "&&"}, {""}, Status(3)},
      {{"i:5", "i:1", "i:0", "/", "||"}, {}, Int(1)},
      {{"i:5", "I:a", "||"}, {""}, Int(1)},
      {{"i:0", "i:0", "||"}, {}, Int(0)},
      {{"I:a", "i:1", "||"}, {""}, Status(3)},
      // the conditional evaluates only the chosen branch
      {{"i:1", "i:2", "i:1", "i:0", "/", "?:"}, {}, Int(2)},
      {{"i:0", "i:1", "i:0", "/", "i:3", "?:"}, {}, Int(3)},
      {{"i:1", "i:1", "i:0", "/", "i:3", "?:"}, {}, Status(4)},
      {{"null", "i:2", "i:3", "?:"}, {}, Status(3)},
      {{"i:1", "s:x", "null", "?:"}, {}, Txt("x")},
      {{"i:0", "s:x", "null", "?:"}, {}, Status(0)},
      {{"I:a", "i:2", "i:3", "?:"}, {"0"}, Int(3)},
      // decisions inside decisions and under functions
      {{"i:0", "i:1", "i:1", "&&", "||", "i:7", "i:1", "i:0", "/", "?:", "i:1", "+"}, {}, Int(8)},
      {{"i:1", "i:0", "i:1", "i:0", "/", "&&", "i:5", "?:", "i:1", "i:1", "i:0", "?:", "+"}, {}, Int(1)},
      {{"i:1", "i:0", "i:9", "&&", "||", "null", "+"}, {}, Status(3)},
      {{"i:1", "null", "i:1", "?:", "i:4", "+"}, {}, Status(3)},
      {{"i:1", "i:0", "/", "i:1", "i:1", "i:0", "?:", "+"}, {}, Status(4)},
      // a single operand
      {{"I:a"}, {""}, Status(3)},
      {{"I:a"}, {"\x7f"}, Status(3)},
      {{"C:a"}, {"\x7f"}, Status(3)},
      {{"null"}, {}, Status(3)},
      {{"I:a", "null", "+"}, {"5"}, Status(3)},  // statically null
  };
  // To read a postfix row, fold it from the left: 1 0 1 0 / && 5 ?: 1 1 0 ?: + is (1 ? (0 && 1/0)
  // : 5) + (1 ? 1 : 0). The false 0 skips the division, so the sum is 0 + 1.
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tokens));
    EXPECT_EQ(EvalOnce(c.tokens, Row(c.fields)), c.expect);
  }
}

// Long chains evaluate on any stack: 1 + 1 + ... and 1 + (1 + (...)), and
// a long chain of conditions.
TEST(ExprEval, ExpressionsOfAnyDepth) {
  const int n = 50000;
  std::vector<std::string> left{"i:1"}, right, logic{"i:1"};
  for (int k = 1; k < n; ++k) {
    // Here an action follows each new operand, so at most two values wait at a time.
    left.insert(left.end(), {"i:1", "+"});
    logic.insert(logic.end(), {"i:1", "&&"});
  }
  // All 50000 operands come before the first "+", so this form needs a value stack as deep as the
  // chain is long, where the left form needs two.
  right.assign(static_cast<size_t>(n), "i:1");
  right.insert(right.end(), static_cast<size_t>(n - 1), "+");
  EXPECT_EQ(EvalOnce(left, Row({})), Int(n));
  EXPECT_EQ(EvalOnce(right, Row({})), Int(n));
  EXPECT_EQ(EvalOnce(logic, Row({})), Int(1));
  // Makes the very first "&&" false, and that result has to pass through all the later ones.
  logic[1] = "i:0";
  EXPECT_EQ(EvalOnce(logic, Row({})), Int(0));
}

// ------------------------------------------------------------ operands
TEST(ExprOperands, FieldTextsAndTheOtherOperands) {
  // One byte 0x7F marks a null field, and two of them are ordinary text. An empty field is null
  // for numbers but an empty text for C:. Fractions are cut toward zero for an int, blanks before
  // a number are skipped, and a blank after it fails the row. Negation happens after the
  // conversion, so -I:a on -2147483648 has no int result and fails.
  const std::vector<EvalCase> cases = {
      {{"I:a"}, {" 42"}, Int(42)},
      {{"I:a"}, {"42 "}, kFails},
      {{"I:a"}, {"4.9"}, Int(4)},
      {{"I:a"}, {"-4.9"}, Int(-4)},
      {{"I:a"}, {"12.7"}, Int(12)},
      {{"I:a"}, {"1e3"}, Int(1000)},
      {{"I:a"}, {"+17"}, Int(17)},
      {{"I:a"}, {".5"}, Int(0)},
      {{"I:a"}, {"5."}, Int(5)},
      {{"I:a"}, {" \t7"}, Int(7)},
      {{"I:a"}, {""}, Status(3)},
      {{"I:a"}, {"\x7f"}, Status(3)},
      {{"I:a"}, {"   "}, Int(0)},
      {{"I:a"}, {"nan"}, kFails},
      {{"I:a"}, {"inf"}, kFails},
      {{"I:a"}, {"infinity"}, kFails},
      {{"I:a"}, {"0x10"}, kFails},
      {{"I:a"}, {"1e"}, kFails},
      {{"I:a"}, {"1e+"}, kFails},
      {{"I:a"}, {"."}, kFails},
      {{"I:a"}, {"-"}, kFails},
      {{"I:a"}, {"1 2"}, kFails},
      {{"I:a"}, {"2147483647"}, Int(2147483647)},
      {{"I:a"}, {"2147483648"}, kFails},
      {{"I:a"}, {"-2147483648"}, Int(-2147483647 - 1)},
      {{"I:a"}, {"-2147483649"}, kFails},
      {{"I:a"}, {"1234567890123456789"}, kFails},
      {{"-I:a"}, {"-2147483648"}, kFails},
      {{"-I:a"}, {"2147483647"}, Int(-2147483647)},
      {{"-I:a"}, {"5"}, Int(-5)},
      {{"F:a"}, {"2.5"}, Flt(2.5)},
      {{"-F:a"}, {"2.5e2"}, Flt(-250)},
      {{"F:a"}, {""}, Status(3)},
      {{"F:a"}, {"nan"}, kFails},
      {{"F:a"}, {"1e999"}, kFails},
      {{"F:a"}, {"   "}, Flt(0)},
      {{"C:a"}, {""}, Txt("")},
      {{"C:a"}, {" x "}, Txt(" x ")},
      {{"C:b"}, {"x", "\x7f"}, Status(3)},
      {{"C:b"}, {"x", "\x7f\x7f"}, Txt("\x7f\x7f")},
  };
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tokens) + " " + ::testing::PrintToString(c.fields));
    EXPECT_EQ(EvalOnce(c.tokens, Row(c.fields)), c.expect);
  }
  // Position range start 10 length 5.
  EXPECT_EQ(EvalOnce({"P:10:5"}, Row({}, "abcdefghijkl")), Txt("jkl"));
  // Positions count from 1. Start 10 lies just behind a record of nine characters and gives an
  // empty text; behind one of eight it fails the row.
  EXPECT_EQ(EvalOnce({"P:10:5"}, Row({}, "abcdefghi")), Txt(""));
  EXPECT_EQ(EvalOnce({"P:10:5"}, Row({}, "abcdefgh")), kFails);
  // The literal is split because "\x7fb" would be read as one longer hex escape. The single marker
  // byte makes a position range null too.
  EXPECT_EQ(EvalOnce({"P:2:1"}, Row({}, "a\x7f" "b")), Status(3));
  EXPECT_EQ(EvalOnce({"P:1:3"}, Row({}, "abcdef")), Txt("abc"));
}

// Random texts against a model of the number form (a regular expression,
// then strtod for the value).
TEST(ExprOperands, NumberFormAgainstAModel) {
  // One space, expression and family serve all 20000 texts, so this also checks that a failed row
  // does not disturb the next.
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, {"F:a"});
  ASSERT_TRUE(e->Compile());
  CEFamily* f = space.GetThreadFamily();
  regex_t form;
  // The number is optional after the blanks, which admits a field of blanks alone; strtod gives 0
  // for it, as the operand does. Nothing may follow the number, not even a blank.
  ASSERT_EQ(regcomp(&form, "^ *([ \t\n\v\f\r]*[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?)?$",
                    REG_EXTENDED | REG_NOSUB),
            0);
  // Besides what a number needs, the letters a and i, a blank and a tab produce near misses.
  const char alphabet[] = "0123456789+-.eE x\tai";
  std::mt19937 rng(20261218);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // At least one character, because an empty field would be null and not a number.
    const int n = 1 + static_cast<int>(rng() % 8);
    // The -1 keeps the literal's closing NUL out of the draw.
    for (int k = 0; k < n; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    SCOPED_TRACE(text);
    // A float beyond the range of a double fails the row too.
    const bool accepted =
        regexec(&form, text.c_str(), 0, nullptr, 0) == 0 && std::isfinite(strtod(text.c_str(), nullptr));
    Row row({text});
    const bool computed = ctx->EvaluateOperands(row.Image(), true, f, nullptr);
    ASSERT_EQ(computed, accepted);
    if (!computed) continue;
    const CEValue* v = e->Evaluate(f);
    ASSERT_NE(v, nullptr);
    // Exact equality is intended: the operand must give the same double as strtod, not a near one.
    EXPECT_EQ(v->value.dFloat, strtod(text.c_str(), nullptr));
    ctx->Release(f);
  }
  regfree(&form);
}

TEST(ExprOperands, RecordNumberAndFilePath) {
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  // Both expressions hang on one context, so one EvaluateOperands call prepares the operands of
  // both.
  CFieldExp* num = b.Build(ctx, {"#"});
  CFieldExp* path = b.Build(ctx, {"@@"});
  ASSERT_TRUE(num->Compile());
  ASSERT_TRUE(path->Compile());
  CEFamily* f = space.GetThreadFamily();
  Row row({});
  // Returns a copy made before the release, so each call leaves the family ready for the next row.
  auto eval = [&](CFieldExp* e) {
    EXPECT_TRUE(ctx->EvaluateOperands(row.Image(), true, f, nullptr));
    Value v = ToValue(e->Evaluate(f));
    ctx->Release(f);
    return v;
  };
  // "#" is one less than the family's record number: -1 before any was set, and 9 after
  // SetRecNum(10).
  EXPECT_EQ(eval(num), Value(int32_t{-1}));
  f->SetRecNum(10);
  EXPECT_EQ(eval(num), Value(int32_t{9}));
  // The counter call returns the new number in the same form that "#" shows.
  EXPECT_EQ(ScriptRowCounterAdd(f, 1), 10);
  EXPECT_EQ(eval(num), Value(int32_t{10}));
  EXPECT_EQ(eval(path), Value(std::string()));
  f->SetCurFilePath("/data/in.txt");
  EXPECT_EQ(eval(path), Value(std::string("/data/in.txt")));
}

// A VAR v = C(a) + C(b) referenced from another context.
struct VarFixture {
  // The initializers below run in declaration order and use the members before them, so space must
  // come first, then the builder and the contexts.
  CExprSpace space;
  Builder b{space};
  CEContext* varCtx = space.Make<CEContext>(space);
  CFieldExp* varExp = b.Build(varCtx, {"C:a", "C:b", "+"});
  CEExpOpr* var = nullptr;
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* use = nullptr;
  // The inner expression is compiled before it is wrapped, and the resulting VAR carries its char
  // type in its kind. The outer expression then appends "!" to the VAR's text.
  VarFixture() {
    EXPECT_TRUE(varExp->Compile());
    var = space.Make<CEExpOpr>(space, "v", varExp, varCtx);
    use = space.Make<CFieldExp>(space, ctx);
    use->PushOperand(var);
    use->PushOperand(space.Make<CECharConstOpr>(space, "!", 1));
    use->PushAction(space.Make<CEPlusAct>());
    EXPECT_TRUE(use->Compile());
  }
};

TEST(ExprOperands, VariableBufferLimit) {
  VarFixture fx;
  EXPECT_EQ(fx.var->Kind(), kOprVariable | kTypeChar);
  CEFamily* f = fx.space.GetThreadFamily();
  // 4000 + 56 = 4056 characters is the most a VAR text may hold. The limit applies to the VAR and
  // not to the expression using it, whose result of 4057 is accepted.
  Row ok({std::string(4000, 'x'), std::string(56, 'y')});
  ASSERT_TRUE(fx.ctx->EvaluateOperands(ok.Image(), true, f, nullptr));
  const CEValue* v = fx.use->Evaluate(f);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->length, 4057);
  EXPECT_EQ(v->value.pText[4056], '!');
  fx.ctx->Release(f);
  Row tooLong({std::string(4000, 'x'), std::string(57, 'y')});
  // One character more fails the whole row while operands are computed, before the outer
  // expression is evaluated.
  EXPECT_FALSE(fx.ctx->EvaluateOperands(tooLong.Image(), true, f, nullptr));
  // A null VAR value is a value of the reference: the expression is null.
  Row null({"\x7f", "y"});
  ASSERT_TRUE(fx.ctx->EvaluateOperands(null.Image(), true, f, nullptr));
  EXPECT_EQ(fx.use->Evaluate(f), nullptr);
  EXPECT_EQ(fx.use->GetStatus(f), 3u);
  fx.ctx->Release(f);
}

// ------------------------------------------------------------ sharing
TEST(ExprSharing, AnOperandIsComputedOncePerRowAndFamily) {
  CExprSpace space;
  std::atomic<int> count{0};
  Builder b{space, &count};
  CEContext* c1 = space.Make<CEContext>(space);
  CEContext* c2 = space.Make<CEContext>(space);
  // One operand object is pushed three times, twice into e1 and once into e2, which belong to
  // different contexts.
  CEOpr* shared = b.Operand("cnt:1");
  CFieldExp* e1 = space.Make<CFieldExp>(space, c1);
  e1->PushOperand(shared);
  e1->PushOperand(shared);
  e1->PushAction(space.Make<CEPlusAct>());
  CFieldExp* e2 = space.Make<CFieldExp>(space, c2);
  e2->PushOperand(shared);
  e2->PushOperand(space.Make<CEIntConstOpr>(1));
  e2->PushAction(space.Make<CEMulAct>());
  ASSERT_TRUE(e1->Compile());
  ASSERT_TRUE(e2->Compile());
  // The context lists the operand once with a use count of 2. The constant in e2 adds nothing to
  // the registry.
  ASSERT_EQ(c1->Refs().size(), 1u);
  EXPECT_EQ(c1->Refs()[0].nCount, 2);
  EXPECT_EQ(space.RegistrySize(), 1);
  CEFamily* f = space.GetThreadFamily();
  Row row({});
  for (int r = 1; r <= 3; ++r) {
    // The first context of a row passes true and the second passes false, so the second finds the
    // value already computed: the counter grows by one per row despite three uses.
    ASSERT_TRUE(c1->EvaluateOperands(row.Image(), true, f, nullptr));
    ASSERT_TRUE(c2->EvaluateOperands(row.Image(), false, f, nullptr));
    EXPECT_EQ(ToValue(e1->Evaluate(f)), Value(int32_t{14}));
    EXPECT_EQ(ToValue(e2->Evaluate(f)), Value(int32_t{7}));
    // The contexts are released in the reverse of the order they were evaluated in.
    c2->Release(f);
    c1->Release(f);
    EXPECT_EQ(count.load(), r);
  }
}

TEST(ExprSharing, NegatedAndPlainFieldsAreTwoOperands) {
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, {"I:a", "-I:a", "-", "I:a", "+", "C:a", "s:5", "==", "+"});
  ASSERT_TRUE(e->Compile());
  // The two I:a tokens create two objects but share one entry. The sign and the type keep -I:a and
  // C:a apart, and constants are not registered.
  EXPECT_EQ(space.RegistrySize(), 3);  // INT(a), -INT(a), CHAR(a)
  EXPECT_EQ(ctx->Refs().size(), 3u);
  CEFamily* f = space.GetThreadFamily();
  Row row({"5"});
  ASSERT_TRUE(ctx->EvaluateOperands(row.Image(), true, f, nullptr));
  EXPECT_EQ(ToValue(e->Evaluate(f)), Value(int32_t{16}));  // 5 - -5 + 5 + 1
  ctx->Release(f);
}

// ------------------------------------------------------------ result length
TEST(ExprEval, ResultTextLimit) {
  // Two halves of 131072 reach the limit of 262144 exactly and pass; one more character in the
  // second field gives the 262145 named in the message.
  const int32_t half = kMaxResultText / 2;
  EXPECT_EQ(EvalOnce({"C:a", "C:b", "+"}, Row({std::string(half, 'a'), std::string(half, 'b')})),
            Txt(std::string(half, 'a') + std::string(half, 'b')));
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, {"C:a", "C:b", "+"});
  ASSERT_TRUE(e->Compile());
  CEFamily* f = space.GetThreadFamily();
  Row row({std::string(half, 'a'), std::string(half + 1, 'b')});
  ASSERT_TRUE(ctx->EvaluateOperands(row.Image(), true, f, nullptr));
  // Both operands are fine by themselves, so the row is computed and it is the "+" that fails,
  // with the out-of-range status.
  EXPECT_EQ(e->Evaluate(f), nullptr);
  EXPECT_EQ(e->GetStatus(f), 5u);
  EXPECT_STREQ(e->GetErrorText(f),
               "The result of a function was too long ( 262145 characters). Maximum allowed is 262144.\n");
  ctx->Release(f);
  // The family goes on with the next row.
  Row next({"a", "b"});
  ASSERT_TRUE(ctx->EvaluateOperands(next.Image(), true, f, nullptr));
  EXPECT_EQ(ToValue(e->Evaluate(f)), Value(std::string("ab")));
  // A later success must also clear the earlier error text.
  EXPECT_STREQ(e->GetErrorText(f), "");
  ctx->Release(f);
}

// ------------------------------------------------------------ families
struct ThreadScript {
  // Everything is built and compiled here, on the starting thread, before a worker asks for a
  // family, since a space dies when it is extended after that.
  CScript script{",", false};
  CExprSpace* space = nullptr;
  CEContext* ctx = nullptr;
  CLogicExp* cond = nullptr;
  CFieldExp* value = nullptr;
  ThreadScript() {
    // Must precede ExprSpace, whose result is used to build everything else.
    script.InitExpressions();
    space = script.ExprSpace();
    Builder b{*space};
    ctx = space->Make<CEContext>(*space);
    // INT(a) * 3 + INT(b) > 100 && c == 'xyz';  INT(a) / INT(b) + #
    cond = b.Build<CLogicExp>(ctx, {"I:a", "i:3", "*", "I:b", "+", "i:100", ">", "C:c", "s:xyz", "==", "&&"});
    value = b.Build(ctx, {"I:a", "I:b", "/", "#", "+"});
    EXPECT_TRUE(cond->Compile());
    EXPECT_TRUE(value->Compile());
  }
};

// Each worker writes to its own record alone, and the main thread reads it after all of them have
// ended. turn is the one field that threads share for writing.
struct Worker {
  ThreadScript* ts;
  int id;
  std::atomic<int>* turn;
  uint32_t number = 0;
  int errors = 0;
  bool arenaSteady = true;
};

void RunWorker(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  // Families are created one thread after the other.
  while (w->turn->load() != w->id) YieldThread();
  // Waiting for its turn makes the creation order equal the ids, so that the family number can be
  // compared with the id afterwards.
  CEFamily* f = GetThreadFamily(w->ts->script);
  w->number = f->GetNumber();
  // Lets the next thread create its family; from here on the workers run side by side.
  w->turn->fetch_add(1);
  auto* impl = static_cast<CEFamilyImpl*>(f);
  char* start = nullptr;
  for (int r = 0; r < 10000; ++r) {
    // The id is part of a, so a value leaking in from another thread's family gives a wrong
    // result. Every fifth row divides by zero.
    int32_t a = w->id * 1000 + r % 97, b = r % 5;  // b == 0: division by zero
    std::string sa = std::to_string(a), sb = std::to_string(b);
    Row row({sa, sb, r % 2 ? "xyz" : "xy"});
    // Record number r + 1 makes "#" equal r.
    f->SetRecNum(r + 1);
    if (!w->ts->ctx->EvaluateOperands(row.Image(), true, f, nullptr)) {
      ++w->errors;
      continue;
    }
    // Taken once the operands of the first row are in place and compared after each release, so
    // memory kept from row to row would show as a moved position.
    if (r == 0) start = impl->Arena().Position();
    // Odd rows carry "xyz". For id 0 the sum can also stay at or below 100; with higher ids a is
    // at least 1000 and the text decides alone.
    bool expectTrue = a * 3 + b > 100 && r % 2;
    if (w->ts->cond->IsTrue(f) != expectTrue) ++w->errors;
    const CEValue* v = w->ts->value->Evaluate(f);
    // For id 1 and r = 6, a is 1006 and b is 1, so the value must be 1006 / 1 + 6 = 1012. A row
    // with b = 0 must give no value and status 4, and must not spoil the rows after it.
    if (b == 0) {
      if (v || w->ts->value->GetStatus(f) != 4) ++w->errors;
    } else if (!v || v->value.nInt != a / b + r) {
      ++w->errors;
    }
    w->ts->ctx->Release(f);
    if (impl->Arena().Position() != start) w->arenaSteady = false;
  }
}

void RunThreads(int n) {
  ThreadScript ts;
  std::atomic<int> turn{0};
  // Sized once before the loop: the threads hold pointers to the elements, so the vector must not
  // grow while they run.
  std::vector<Worker> workers(static_cast<size_t>(n));
  CThreadMan threads;
  for (int i = 0; i < n; ++i) {
    workers[static_cast<size_t>(i)] = Worker{&ts, i, &turn};
    // A small stack of 256 KiB per thread, and a return value of 0 would mean that the thread did
    // not start.
    ASSERT_NE(threads.Start(RunWorker, &workers[static_cast<size_t>(i)], "Eval", 256 * 1024), 0);
  }
  // Needed before the results are read, and before ts, turn and workers go out of scope.
  threads.WaitForAll();
  for (int i = 0; i < n; ++i) {
    const Worker& w = workers[static_cast<size_t>(i)];
    EXPECT_EQ(w.errors, 0) << i;
    EXPECT_EQ(w.number, static_cast<uint32_t>(i));
    EXPECT_TRUE(w.arenaSteady) << i;
  }
  // The main thread asks for no family here, so the count is exactly the number of workers.
  EXPECT_EQ(ts.space->FamilyCount(), n);
}

// Each run builds its own script, so the family numbers start again at 0 the second time.
TEST(ExprFamilies, TwoThenEightThreads) {
  RunThreads(2);
  RunThreads(8);
}

TEST(ExprFamilies, GlobalRecordCounter) {
  CScript script(",", false);
  script.InitExpressions();
  InitRecordCounter(1);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      CEFamily* f = GetThreadFamily(script);
      int32_t last = -1;
      for (int i = 0; i < 1000; ++i) {
        // The counter is shared by all threads, so a thread sees gaps but its numbers must still
        // rise. The family's own record number has to follow the returned one.
        int32_t n = ScriptGlobalRowCounterAdd(f, 1);
        if (n <= last || f->GetRecNum() != n) ++bad;
        last = n;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  CEFamily* f = GetThreadFamily(script);
  // 4 x 1000 steps of one plus this step of 5 make 4005, so no step was lost between threads.
  EXPECT_EQ(ScriptGlobalRowCounterAdd(f, 5), 4005);
  EXPECT_EQ(f->GetRecNum(), 4005);
}

TEST(ExprFamilies, TheReleaseOfAnArenaKeepsItsChunks) {
  CEArena arena;
  arena.Reset(1, 1);  // raised to 262,144
  EXPECT_EQ(arena.ChunkCount(), 1);
  // Later rows all return to this mark, so the chunks added in the first pass must serve the other
  // four.
  CEArena::Mark m = arena.GetMark();
  for (int row = 0; row < 5; ++row) {
    for (int i = 0; i < 4; ++i) arena.Alloc(kMaxResultText);
    arena.ReleaseTo(m);
  }
  EXPECT_EQ(arena.ChunkCount(), 4);  // the first held none of them whole; three more, reused
  void* p = arena.Alloc(3);
  void* q = arena.Alloc(1);
  // Three bytes take up eight, which keeps the next allocation on an 8-byte boundary.
  EXPECT_EQ(static_cast<char*>(q) - static_cast<char*>(p), 8);
}

// ------------------------------------------------------------ names and printing
TEST(ExprPrint, TypeMaskNames) {
  // Bits from 0x10000 up do not change the name: 0x10004 reads like 4. Names belong to whole masks
  // and are not joined bit by bit: 12 is "key|char" while 15 ends in "char|key", and 13 and 14
  // have none.
  const std::vector<std::pair<uint32_t, const char*>> names = {
      {0, "null"}, {1, "int"}, {2, "float"}, {4, "char"}, {8, "key"}, {3, "int|float"}, {5, "int|char"},
      {9, "int|key"}, {6, "float|char"}, {10, "float|key"}, {12, "key|char"}, {7, "int|float|char"},
      {11, "int|float|key"}, {15, "int|float|char|key"}, {0xFFFF, "unknown"}, {13, "unknown"},
      {14, "unknown"}, {0x20, "unknown"}, {0x10004, "char"}, {0x40001, "int"}};
  for (auto [mask, name] : names) EXPECT_STREQ(ScriptTypeMaskName(mask), name) << mask;
}

std::string Printed(const auto& object) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  object.Print(out);
  // The stream must be closed before the string is made: buffer and size are settled only by a
  // flush or close. The buffer then belongs to the caller and is freed below.
  fclose(out);
  std::string s(buffer, size);
  free(buffer);
  return s;
}

// Quotes inside a text constant are printed as they are, and a field shows its full name although
// its first letter alone chose the index.
TEST(ExprPrint, OperandsAndActions) {
  CExprSpace space;
  Builder b{space};
  EXPECT_EQ(Printed(*b.Operand("i:-42")), "-42");
  EXPECT_EQ(Printed(*b.Operand("f:1.5")), "1.500000e+00");
  EXPECT_EQ(Printed(*b.Operand("s:it's")), "'it's'");
  EXPECT_EQ(Printed(*b.Operand("null")), "NULL");
  EXPECT_EQ(Printed(*b.Operand("#")), "#");
  EXPECT_EQ(Printed(*b.Operand("@@")), "@@");
  EXPECT_EQ(Printed(*b.Operand("P:10:5")), "(10:5)");
  EXPECT_EQ(Printed(*b.Operand("I:amount")), "int<amount>");
  EXPECT_EQ(Printed(*b.Operand("F:price")), "float<price>");
  EXPECT_EQ(Printed(*b.Operand("C:name")), "char<name>");
  VarFixture fx;
  EXPECT_EQ(Printed(*fx.var), "<char-expr>");
  for (const char* op : {"?:", "||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "!"})
    EXPECT_EQ(Printed(*b.Action(op)), op);
}

TEST(ExprNodes, PostfixWalk) {
  CExprSpace space;
  Builder b{space};
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = b.Build(ctx, {"P:1:4", "s:ab", "=="});
  int kind = 0;
  const void* object = nullptr;
  // The walk hands out a position, and NextNode takes it to find the node after it, in the order
  // the tokens were pushed.
  int32_t n = e->FirstNode(&kind, &object);
  EXPECT_EQ(kind, 1);
  // The cast is valid only because the first token is known to be a position range; the kind alone
  // says operand, not which class.
  EXPECT_EQ(static_cast<const CEPosLenCharOpr*>(object)->Length(), 4);
  n = e->NextNode(n, &kind, &object);
  n = e->NextNode(n, &kind, &object);
  EXPECT_EQ(kind, 2);
  ASSERT_TRUE(e->Compile());
  // The same action node reports kind 2 before Compile and 3 after it. In the nested call the
  // outer step runs last, so kind and object describe the third node.
  n = e->FirstNode(&kind, &object);
  n = e->NextNode(e->NextNode(n, &kind, &object), &kind, &object);
  EXPECT_EQ(kind, 3);
  // n stands on the last node, and -1 marks the end of the walk.
  EXPECT_EQ(e->NextNode(n, &kind, &object), -1);
}

}  // namespace
}  // namespace loader

namespace loader {
namespace {

TEST(ExprFamiliesDeathTest, NothingIsBuiltAfterTheFamilies) {
  // This style starts the test program afresh for the child process instead of only forking it,
  // which matters since other tests here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CExprSpace space;
        space.GetThreadFamily();
        space.Make<CEContext>(space);
      },
      "expression built after its families");
  // The context comes from the first space and the family from the second. A family holds the
  // values of its own space's operands, so mixing the two must end the process.
  EXPECT_DEATH(
      {
        CExprSpace one;
        CExprSpace two;
        CEContext* ctx = one.Make<CEContext>(one);
        two.Make<CEContext>(two);
        ctx->EvaluateOperands(nullptr, true, two.GetThreadFamily(), nullptr);
      },
      "family of another script's expressions");
}

// Two scripts in one process (a lookup of kind SCRIPT parses its own): each
// script's families copy its own templates and number from 0.
TEST(ExprFamilies, TwoScriptsSideBySide) {
  CScript main(",", false), lookup(",", false);
  main.InitExpressions();
  lookup.InitExpressions();
  // Each builder is tied to its own script's space; nothing made in one may be used with a family
  // of the other.
  Builder bm{*main.ExprSpace()}, bl{*lookup.ExprSpace()};
  CEContext* cm = main.ExprSpace()->Make<CEContext>(*main.ExprSpace());
  CEContext* cl = lookup.ExprSpace()->Make<CEContext>(*lookup.ExprSpace());
  CFieldExp* em = bm.Build(cm, {"I:a", "i:1", "+"});
  CFieldExp* el0 = bl.Build(cl, {"C:b"});
  CFieldExp* el1 = bl.Build(cl, {"I:a", "i:2", "*"});
  ASSERT_TRUE(em->Compile() && el0->Compile() && el1->Compile());
  // One thread holds two families here, one per script, and both carry the number 0.
  CEFamily* fm = GetThreadFamily(main);
  CEFamily* fl = GetThreadFamily(lookup);
  EXPECT_EQ(fm->GetNumber(), 0u);
  EXPECT_EQ(fl->GetNumber(), 0u);
  Row row({"20", "x"});
  ASSERT_TRUE(cm->EvaluateOperands(row.Image(), true, fm, nullptr));
  // Both calls pass true although the row is the same, because each is the first for its own
  // family.
  ASSERT_TRUE(cl->EvaluateOperands(row.Image(), true, fl, nullptr));
  EXPECT_EQ(ToValue(em->Evaluate(fm)), Value(int32_t{21}));
  EXPECT_EQ(ToValue(el0->Evaluate(fl)), Value(std::string("x")));
  EXPECT_EQ(ToValue(el1->Evaluate(fl)), Value(int32_t{40}));
  cl->Release(fl);
  cm->Release(fm);
}

TEST(ExprOperands, ColumnReferences) {
  CExprSpace space;
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = space.Make<CFieldExp>(space, ctx);
  auto* column = space.Make<CEColumnFieldOpr>(space, 0, "k");
  // The kind has the type bit 0x20, which is neither int, float nor char, so "+" finds no case for
  // it and Compile refuses the expression.
  EXPECT_EQ(column->Kind(), 0x20020u);
  e->PushOperand(column);
  e->PushOperand(space.Make<CECharConstOpr>(space, "x", 1));
  e->PushAction(space.Make<CEPlusAct>());
  EXPECT_FALSE(e->Compile());
  EXPECT_EQ(e->GetStatusRecord(nullptr).aMasks[0], 0x20);
  // Without a column table (or a column of its name) the value is null.
  Row row({"v"});
  // The refused expression leaves its column operand in the context, so the row can still be
  // computed with it, and a null value does not fail the row.
  EXPECT_TRUE(ctx->EvaluateOperands(row.Image(), true, space.GetThreadFamily(), nullptr));
}

}  // namespace
}  // namespace loader
