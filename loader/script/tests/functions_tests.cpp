// The built-in functions: the table, default arguments, the wording of a
// refused call, and the text, numeric, date, time and European number
// functions evaluated at their edges.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/functions.h"
#include "loader/script/messages.h"

namespace loader {
namespace {

// A row image of char fields a, b, ... (a field "\x7F" is null).
class Fields {
 public:
  // The image holds pointers into the strings, so they are taken from m_Texts after the move and
  // not from the parameter. The object has to stay alive and in place while a row is evaluated: a
  // copy would still point at the strings of its source.
  explicit Fields(std::vector<std::string> texts) : m_Texts(std::move(texts)) {
    // SizeFor counts bytes and the storage is made of 8-byte words, which aligns the image.
    // Dividing by 8 and adding 1 leaves enough room for a size that is no multiple of 8: 20 bytes
    // take 3 words.
    m_Storage.resize(CRowImage::SizeFor(static_cast<int32_t>(m_Texts.size())) / 8 + 1);
    for (size_t i = 0; i < m_Texts.size(); ++i) {
      Image()->Fields()[i].pText = m_Texts[i].data();
      Image()->Fields()[i].nLength = static_cast<int32_t>(m_Texts[i].size());
    }
  }
  CRowImage* Image() { return reinterpret_cast<CRowImage*>(m_Storage.data()); }

 private:
  std::vector<std::string> m_Texts;
  std::vector<uint64_t> m_Storage;
};

using Value = std::variant<std::monostate, int32_t, double, std::string>;
// Equality covers the status, the kind of value and the value itself. I(1) and F(1) therefore
// differ, and a function that returns a float where an int is expected fails its case. Floats are
// compared exactly, without a tolerance.
struct Result {
  uint32_t status = 0;
  Value value;
  bool operator==(const Result&) const = default;
};
// Printed by the test library when a comparison fails. Texts are cut after 60 characters because
// some results have 262144 of them; the full size follows in parentheses.
std::ostream& operator<<(std::ostream& os, const Result& r) {
  os << "{status " << r.status << ", ";
  if (auto* i = std::get_if<int32_t>(&r.value)) os << "int " << *i;
  else if (auto* d = std::get_if<double>(&r.value)) os << "float " << *d;
  else if (auto* s = std::get_if<std::string>(&r.value)) os << "'" << (s->size() > 60 ? s->substr(0, 60) + "..." : *s) << "' (" << s->size() << ")";
  else os << "none";
  return os << "}";
}
Result I(int32_t v) { return {0, v}; }
Result F(double v) { return {0, v}; }
Result T(std::string v) { return {0, std::move(v)}; }
// Expects no value beside the status, so a function that reports an error and still returns a
// value fails.
Result S(uint32_t status) { return {status, std::monostate{}}; }

// Pushes postfix tokens: i:5 f:1.5 s:text null C:a (char field a), and
// NAME/n, a call of the function NAME with n written arguments, completed
// as the parser completes it.
void Push(CExprSpace& space, CFieldExp* e, const std::vector<std::string>& tokens) {
  // The prefixes are tried first, and what matches none of them is taken as a call and needs its
  // slash. Operands have to come before their call, since the list is postfix.
  for (const std::string& t : tokens) {
    if (t.rfind("i:", 0) == 0) {
      e->PushOperand(space.Make<CEIntConstOpr>(static_cast<int32_t>(strtol(t.c_str() + 2, nullptr, 10))));
    } else if (t.rfind("f:", 0) == 0) {
      e->PushOperand(space.Make<CEFloatConstOpr>(strtod(t.c_str() + 2, nullptr)));
    } else if (t.rfind("s:", 0) == 0) {
      // The length comes from the token, so "s:" makes an empty text and not a null. A text with a
      // NUL inside has to be passed as a field, because a token written as a literal ends at the
      // NUL.
      e->PushOperand(space.Make<CECharConstOpr>(space, t.c_str() + 2, static_cast<int32_t>(t.size() - 2)));
    } else if (t == "null") {
      e->PushOperand(space.Make<CENullConstOpr>());
    } else if (t.rfind("C:", 0) == 0) {
      // The letter gives the field's index in the row image: C:a is field 0, C:b field 1. The case
      // has to supply at least that many fields.
      e->PushOperand(space.Make<CECharFieldOpr>(space, t[2] - 'a', t.c_str() + 2));
    } else {
      const size_t slash = t.find('/');
      const CEFuncEntry* row = FindFunction(t.substr(0, slash).c_str());
      ASSERT_NE(row, nullptr) << t;
      // Missing arguments are pushed as constants here, so this has to run before the action is
      // pushed. INSTR/2 gets a third operand, 1, and n becomes 3, the count the factory needs to
      // take the right number of operands.
      const int32_t n = CompleteCallArguments(*e, space, *row, atoi(t.c_str() + slash + 1));
      e->PushAction(row->pFactory(space, n));
    }
  }
}

// Compiles and evaluates one postfix expression against one row. Failures before the evaluation
// get statuses of their own, 1000 plus the compile status or 2000 when the operands can't be
// loaded, so a case that expects status 5 isn't met by an expression that failed to compile.
Result Eval(const std::vector<std::string>& tokens, std::vector<std::string> fields = {},
            std::string* errorText = nullptr) {
  CExprSpace space;
  CEContext* ctx = space.Make<CEContext>(space);
  CFieldExp* e = space.Make<CFieldExp>(space, ctx);
  Push(space, e, tokens);
  if (!e->Compile()) return S(1000 + e->GetStatus(nullptr));
  CEFamily* f = space.GetThreadFamily();
  Fields row(std::move(fields));
  Result r;
  // The field operands have to be loaded from the row before Evaluate uses them. The row object
  // stays in scope until the end, as the image points into its strings.
  if (!ctx->EvaluateOperands(row.Image(), true, f, nullptr)) return S(2000);
  const CEValue* v = e->Evaluate(f);
  r.status = e->GetStatus(f);
  // Without a value the result keeps its empty alternative, which is what S() expects. A text is
  // copied by its length, so a NUL inside it is kept, and it is copied before the context is
  // released.
  if (v) {
    if (v->type == kTypeInt) r.value = v->value.nInt;
    else if (v->type == kTypeFloat) r.value = v->value.dFloat;
    else r.value = std::string(v->value.pText, static_cast<size_t>(v->length));
  }
  // The message is read for the same family as the status, and before the release as well.
  if (errorText) *errorText = e->GetErrorText(f);
  ctx->Release(f);
  return r;
}

// The fields are left out where the tokens are constants only; the row image then has no fields.
struct Case {
  std::vector<std::string> tokens;
  Result want;
  std::vector<std::string> fields = {};
};
// A failed case doesn't stop the table. The trace names the tokens of the case, since the failing
// line is the same for all of them.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& t : c.tokens) trace += t + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(Eval(c.tokens, c.fields), c.want);
  }
}

TEST(FunctionTable, RowsLookupsAndActions) {
  // A row gives the name, the least and the largest argument count, and ten type masks in hex, 0
  // where no argument is taken. Bit 1 stands for int, 2 for float and 4 for char: INSTR 2 3 4 4 1
  // takes two texts and an optional int, and the 3 of POW is worded as <int|float> in a refusal.
  // The order of the rows counts too, because the dump is compared as one text.
  const char* golden =
      "LOOKUP 5 9 4 4 4 4 4 4 4 4 4 0\n"
      "INSTR 2 3 4 4 1 0 0 0 0 0 0 0\n"
      "INSTRREV 2 3 4 4 1 0 0 0 0 0 0 0\n"
      "EXTRACTWORD 3 3 1 4 4 0 0 0 0 0 0 0\n"
      "REPLACE 3 5 4 4 4 1 1 0 0 0 0 0\n"
      "LCASE 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "UCASE 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "LEFT 2 2 4 1 0 0 0 0 0 0 0 0\n"
      "RIGHT 2 2 4 1 0 0 0 0 0 0 0 0\n"
      "MID 2 3 4 1 1 0 0 0 0 0 0 0\n"
      "LTRIM 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "RTRIM 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "TRIM 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "LPAD 3 3 4 1 4 0 0 0 0 0 0 0\n"
      "RPAD 3 3 4 1 4 0 0 0 0 0 0 0\n"
      "PAD 3 3 4 1 4 0 0 0 0 0 0 0\n"
      "SPACE 1 1 1 0 0 0 0 0 0 0 0 0\n"
      "STRING 2 2 1 4 0 0 0 0 0 0 0 0\n"
      "STRREV 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "LEN 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "VALF 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "VALI 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "STR 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "CMP 2 3 4 4 1 0 0 0 0 0 0 0\n"
      "DATE 0 1 4 0 0 0 0 0 0 0 0 0\n"
      "TIME 0 1 4 0 0 0 0 0 0 0 0 0\n"
      "ISNULL 1 1 ffff 0 0 0 0 0 0 0 0 0\n"
      "ISNUMERIC 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "ISENF 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "VALENF 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "VALENI 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "STRENF 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "NFTOENF 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "ENFTONF 1 1 4 0 0 0 0 0 0 0 0 0\n"
      "GENKEY 1 10 4 4 4 4 4 4 4 4 4 4\n"
      "GENKEYCOL 1 10 20 20 20 20 20 20 20 20 20 20\n"
      "POW 2 2 3 3 0 0 0 0 0 0 0 0\n"
      "EXP 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "LOGN 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "SQR 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "ABS 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "TAN 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "ATN 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "COS 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "SIN 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "SIGN 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "TRUNC 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "ROUND 1 1 3 0 0 0 0 0 0 0 0 0\n"
      "ADJUSTTS 6 6 4 1 1 1 1 1 0 0 0 0\n"
      "CONVERTDATE 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "CONVERTTIME 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "CONVERTTS 3 3 4 4 4 0 0 0 0 0 0 0\n"
      "DATEINTERVAL 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "TIMEINTERVAL 2 2 4 4 0 0 0 0 0 0 0 0\n"
      "TSINTERVAL 2 2 4 4 0 0 0 0 0 0 0 0\n";
  std::string dump;
  const CEFuncEntry* table = GetFunctionTable();
  CExprSpace space;
  for (int32_t i = 0; i < kBuiltinFunctions; ++i) {
    const CEFuncEntry& e = table[i];
    char line[128];
    int n = snprintf(line, sizeof line, "%s %d %d", e.pszName, e.nMinArgs, e.nMaxArgs);
    // Each mask is appended at the end of what was written so far, with the room that is left. Ten
    // masks of eight hex digits with their blanks would take 90 characters, so 128 leave space for
    // the name and the counts.
    for (int32_t m : e.aMasks) n += snprintf(line + n, sizeof line - static_cast<size_t>(n), " %x", static_cast<unsigned>(m));
    dump += std::string(line) + "\n";
    SCOPED_TRACE(e.pszName);
    // The lookup has to return this very row. If a name stood in the table twice, one of the two
    // rows would fail here.
    EXPECT_EQ(FindFunction(e.pszName), &e);
    if (!e.pFactory) continue;  // LOOKUP: the parser makes its action
    CEAct* a = e.pFactory(space, e.nMaxArgs);
    const bool key = !strncmp(e.pszName, "GENKEY", 6);
    // GENKEY and GENKEYCOL share the action name GenKey, so they can't be compared with their
    // table names. The others are compared without case, as the table has INSTR where the action
    // says InStr.
    EXPECT_TRUE(key ? !strcmp(a->GetName(), "GenKey") : !strcasecmp(a->GetName(), e.pszName)) << a->GetName();
    EXPECT_EQ(a->GetArgCount(), e.nMaxArgs);
    // Only ISNULL may see a null argument. With the other functions a null operand ends the
    // evaluation with status 3, as the cases for LEN, INSTR and VALF show.
    EXPECT_EQ(a->HandlesNulls(), !strcmp(e.pszName, "ISNULL"));
  }
  EXPECT_EQ(dump, golden);
  // Lookups ignore case. The indexes count from LOOKUP at 0, so a row inserted further up shifts
  // them as well as the golden text.
  EXPECT_EQ(FindFunction("instrRev"), &table[2]);
  EXPECT_EQ(FindFunction("convertts"), &table[51]);
  EXPECT_EQ(FindFunction("NOSUCH"), nullptr);
  EXPECT_EQ(table[34].pFactory(space, 4)->GetArgCount(), 4);  // GENKEY takes the written count
}

// Completes calls on an empty expression, so the nodes found afterwards are exactly the defaults
// that were added. REPLACE with 3 written arguments gets -1 and 1, which makes 5; with 4 it gets
// just the 1, since defaults fill the end of the list.
TEST(FunctionTable, DefaultArguments) {
  struct D {
    const char* name;
    int32_t written;
    const char* pushed;
  };
  const D cases[] = {{"INSTR", 2, "1 "},          {"INSTRREV", 2, "1 "},  {"CMP", 2, "1 "},
                     {"INSTR", 3, ""},            {"REPLACE", 3, "-1 1 "}, {"REPLACE", 4, "1 "},
                     {"REPLACE", 5, ""},          {"MID", 2, "-1 "},      {"DATE", 0, "'yyyy-mm-dd' "},
                     {"TIME", 0, "'hh:mm:ss' "}, {"DATE", 1, ""},        {"LOOKUP", 5, "'' '' '' '' "},
                     {"LOOKUP", 9, ""},           {"LEFT", 2, ""}};
  for (const D& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.written);
    CExprSpace space;
    CEContext* ctx = space.Make<CEContext>(space);
    CFieldExp* e = space.Make<CFieldExp>(space, ctx);
    const CEFuncEntry* row = FindFunction(c.name);
    // None of the cases writes more than the maximum, so the count returned is the maximum even
    // where nothing had to be added.
    EXPECT_EQ(CompleteCallArguments(*e, space, *row, c.written),
              std::max(c.written, row->nMaxArgs));
    char buf[256] = {};
    // The stream writes into buf, so the operands can be compared in the form Print gives them. A
    // text prints in quotes, which makes an empty default visible as ''.
    FILE* out = fmemopen(buf, sizeof buf, "w");
    int kind = 0;
    const void* object = nullptr;
    // A negative node number ends the walk. The kind isn't looked at and the cast to an operand
    // holds, because no action was pushed here.
    for (int32_t n = e->FirstNode(&kind, &object); n >= 0; n = e->NextNode(n, &kind, &object)) {
      static_cast<const CEOpr*>(object)->Print(out);
      fputc(' ', out);
    }
    // Closing flushes the stream; before that the text may not have reached buf.
    fclose(out);
    EXPECT_STREQ(buf, c.pushed);
  }
}

// Takes a refused call from Compile to the finished message. Argument numbers start at 1, and the
// first refused argument is the one reported: MID with three texts has wrong types in places 2 and
// 3 and names number 2.
TEST(FunctionTable, RefusedArgumentsAreWorded) {
  struct W {
    std::vector<std::string> tokens;
    const char* text;
  };
  const W cases[] = {
      {{"i:5", "s:b", "INSTR/2"},
       "TYLDERROR 0041. Illegal data type <int> for argument number 1 in 'InStr' function. 'InStr' "
       "requires <char> not <int>.\n"},
      {{"s:a", "s:b", "s:c", "MID/3"},
       "TYLDERROR 0041. Illegal data type <char> for argument number 2 in 'Mid' function. 'Mid' "
       "requires <int> not <char>.\n"},
      {{"s:a", "i:2", "POW/2"},
       "TYLDERROR 0041. Illegal data type <char> for argument number 1 in 'Pow' function. 'Pow' "
       "requires <int|float> not <char>.\n"},
      {{"i:1", "GENKEY/1"},
       "TYLDERROR 0041. Illegal data type <int> for argument number 1 in 'GenKey' function. 'GenKey' "
       "requires <char> not <int>.\n"},
  };
  for (const W& c : cases) {
    SCOPED_TRACE(c.text);
    CExprSpace space;
    CEContext* ctx = space.Make<CEContext>(space);
    CFieldExp* e = space.Make<CFieldExp>(space, ctx);
    Push(space, e, c.tokens);
    ASSERT_FALSE(e->Compile());
    // Status 7 is the refusal of an argument type. Eval would return it as 1007, because it comes
    // from compiling and not from evaluating.
    ASSERT_EQ(e->GetStatus(nullptr), 7u);
    ArgTypeStatus st;
    DescribeRefusedCall(e->GetStatusRecord(nullptr), &st);
    ActionErrorArgs args;
    // args only points to st, so st has to live until the message is formatted.
    args.status = &st;
    char text[1024];
    FormatActionMessage(text, sizeof text, MakeErrorCode(41, 0), args, 0);
    EXPECT_STREQ(text, c.text);
  }
}

// A field of this single byte counts as null. An empty field doesn't: ISNULL gives 1 for the first
// and 0 for the second.
const std::string kNullField = "\x7F";

// Positions count from 1, and 0 means not found. An empty search text is found at 1 in "abc" but
// at 0 in an empty text. A final argument of 0 makes INSTR, INSTRREV, CMP and REPLACE ignore case.
// CMP returns a difference and not just a sign: "abc" against "abd" gives 'c' - 'd' = -1, and
// where one text is the start of the other the lengths decide, so an empty text against "ab" gives
// -2.
TEST(TextFunctions, EdgeTable) {
  // Status 100 is an argument value the function refuses, 3 a null operand and 5 a result out of
  // range. PAD puts the odd character on the left: "ab" padded to 7 needs 5, of which 3 go before
  // and 2 after. A pad never shortens, so "abcdef" padded to 3 stays whole. EXTRACTWORD takes a
  // run of delimiters as one, so word 2 of "a,,b;c" is b. VALF accepts blanks before a number but
  // not after it, while ISNUMERIC accepts both and returns 1 for an integer, 2 for a float and 0
  // otherwise.
  RunTable({
      {{"s:abcabc", "s:bc", "INSTR/2"}, I(2)},
      {{"s:abcabc", "s:bc", "INSTRREV/2"}, I(5)},
      {{"s:ABC", "s:b", "i:0", "INSTR/3"}, I(2)},
      {{"s:ABC", "s:b", "INSTR/2"}, I(0)},
      {{"s:ABC", "s:b", "i:0", "INSTRREV/3"}, I(2)},
      {{"s:", "s:", "INSTR/2"}, I(0)},
      {{"s:abc", "s:", "INSTR/2"}, I(1)},
      {{"s:", "s:", "INSTRREV/2"}, I(0)},
      {{"s:abc", "s:", "INSTRREV/2"}, I(1)},
      {{"s:abc", "s:abcd", "INSTR/2"}, I(0)},
      {{"s:abc", "s:abd", "CMP/2"}, I(-1)},
      {{"s:abc", "s:ab", "CMP/2"}, I(1)},
      {{"s:", "s:ab", "CMP/2"}, I(-2)},
      {{"s:abc", "s:ABC", "i:0", "CMP/3"}, I(0)},
      {{"s:\xE9", "s:A", "i:0", "CMP/3"}, I(-23 - 65)},   // signed bytes when folded
      {{"s:\xE9", "s:A", "CMP/2"}, I(0xE9 - 0x41)},
      {{"s:abcdef", "i:2", "MID/2"}, T("bcdef")},
      {{"s:abcdef", "i:2", "i:3", "MID/3"}, T("bcd")},
      {{"s:abcdef", "i:2", "i:30", "MID/3"}, T("bcdef")},
      {{"s:abcdef", "i:7", "MID/2"}, T("")},
      {{"s:abcdef", "i:0", "MID/2"}, S(100)},
      {{"s:abc", "i:5", "LEFT/2"}, T("abc")},
      {{"s:abc", "i:5", "RIGHT/2"}, T("abc")},
      {{"s:abc", "i:0", "LEFT/2"}, T("")},
      {{"s:abc", "i:0", "RIGHT/2"}, T("")},
      {{"s:abc", "i:2", "RIGHT/2"}, T("bc")},
      {{"s:abc", "i:-1", "LEFT/2"}, S(100)},
      {{"s:ab", "i:7", "s:*", "PAD/3"}, T("***ab**")},
      {{"s:ab", "i:5", "s:*-", "LPAD/3"}, T("***ab")},
      {{"s:ab", "i:5", "s:*", "RPAD/3"}, T("ab***")},
      {{"s:abcdef", "i:3", "s:*", "RPAD/3"}, T("abcdef")},
      {{"s:ab", "i:5", "s:", "RPAD/3"}, S(100)},
      {{"s:ab", "i:-1", "s:*", "LPAD/3"}, S(100)},
      {{"s:xxaxx", "s:xy", "TRIM/2"}, T("a")},
      {{"s:xxaxx", "s:x", "LTRIM/2"}, T("axx")},
      {{"s:xxaxx", "s:x", "RTRIM/2"}, T("xxa")},
      {{"s:xxxx", "s:x", "TRIM/2"}, T("")},
      {{"s:xxaxx", "s:", "TRIM/2"}, S(100)},
      {{"i:2", "s:a,,b;c", "s:,;", "EXTRACTWORD/3"}, T("b")},
      {{"i:4", "s:a,,b;c", "s:,;", "EXTRACTWORD/3"}, T("")},
      {{"i:1", "s:,,a", "s:,", "EXTRACTWORD/3"}, T("a")},
      {{"i:1", "s:a b", "s:", "EXTRACTWORD/3"}, T("a b")},
      {{"i:0", "s:a", "s:,", "EXTRACTWORD/3"}, S(100)},
      {{"i:2", "C:a", "s:,", "EXTRACTWORD/3"}, T(""), {std::string("a\0,b", 4)}},  // ends at NUL
      {{"s:aaaa", "s:aa", "s:b", "REPLACE/3"}, T("bb")},
      {{"s:aaaa", "s:aa", "s:b", "i:1", "REPLACE/4"}, T("baa")},
      {{"s:aaaa", "s:aa", "s:b", "i:0", "REPLACE/4"}, T("aaaa")},
      {{"s:aAaA", "s:aa", "s:b", "i:-1", "i:0", "REPLACE/5"}, T("bb")},
      {{"s:aAaA", "s:aa", "s:b", "REPLACE/3"}, T("aAaA")},
      {{"s:abc", "s:", "s:x", "REPLACE/3"}, T("abc")},
      {{"s:abc", "s:b", "s:", "REPLACE/3"}, T("ac")},
      {{"s:aB1", "LCASE/1"}, T("ab1")},
      {{"s:aB1\xE9", "UCASE/1"}, T("AB1\xE9")},
      {{"i:3", "SPACE/1"}, T("   ")},
      {{"i:-1", "SPACE/1"}, S(100)},
      {{"i:3", "s:xy", "STRING/2"}, T("xxx")},
      {{"i:3", "s:", "STRING/2"}, S(100)},
      {{"s:abc", "STRREV/1"}, T("cba")},
      {{"s:abc", "LEN/1"}, I(3)},
      {{"C:a", "LEN/1"}, S(3), {kNullField}},
      {{"C:a", "ISNULL/1"}, I(1), {kNullField}},
      {{"C:a", "ISNULL/1"}, I(0), {""}},
      {{"null", "ISNULL/1"}, I(1)},
      {{"C:a", "s:b", "INSTR/2"}, S(3), {kNullField}},
      {{"s: 12 ", "ISNUMERIC/1"}, I(1)},
      {{"s:-1.5e3", "ISNUMERIC/1"}, I(2)},
      {{"s:1.", "ISNUMERIC/1"}, I(2)},
      {{"s:1a", "ISNUMERIC/1"}, I(0)},
      {{"C:a", "ISNUMERIC/1"}, I(0), {std::string("1\0", 2)}},
      {{"s:1.5", "VALF/1"}, F(1.5)},
      {{"s:1.5 ", "VALF/1"}, S(100)},
      {{"s: 1.5", "VALF/1"}, F(1.5)},
      {{"s:", "VALF/1"}, S(100)},
      {{"s:nan", "VALF/1"}, S(100)},
      {{"s:inf", "VALF/1"}, S(100)},
      {{"s:0x10", "VALF/1"}, S(100)},
      {{"s:1e999", "VALF/1"}, S(5)},
      {{"C:a", "VALF/1"}, S(3), {kNullField}},
      {{"s:-2.7", "VALI/1"}, I(-2)},
      {{"s:3e9", "VALI/1"}, S(5)},
      {{"s:-2147483648", "VALI/1"}, I(INT32_MIN)},
      {{"i:-12", "STR/1"}, T("-12")},
      {{"f:0", "STR/1"}, T("0.000000e+000")},
      {{"f:1.5", "STR/1"}, T("1.500000e+000")},
      {{"f:-1.5e-300", "STR/1"}, T("-1.500000e-300")},
  });
}

// Two ints give an int in POW, so 2 to the power -1 is 0, while 2.0 gives 0.5. The range is that
// of a signed 32-bit int: 2 to the power 31 is one too large and gives status 5, but -2 to the
// power 31 is exactly INT32_MIN and passes. ABS of INT32_MIN fails for the same reason, as
// 2147483648 has no int.
TEST(NumericFunctions, EdgeTable) {
  // ROUND takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, while TRUNC drops the
  // fraction on both sides of zero. ROUND's range applies to the rounded value: 2147483647.4 lies
  // above INT32_MAX and still passes. SIGN of -0.0 is 0, although its sign bit is set.
  RunTable({
      {{"i:2", "i:31", "POW/2"}, S(5)},
      {{"i:2", "i:30", "POW/2"}, I(1 << 30)},
      {{"i:-2", "i:31", "POW/2"}, I(INT32_MIN)},
      {{"i:2", "i:-1", "POW/2"}, I(0)},
      {{"f:2.0", "i:-1", "POW/2"}, F(0.5)},
      {{"i:0", "i:-1", "POW/2"}, S(5)},
      {{"f:10", "f:400", "POW/2"}, S(5)},
      {{"i:0", "EXP/1"}, F(1)},
      {{"i:1000", "EXP/1"}, S(5)},
      {{"i:1", "LOGN/1"}, F(0)},
      {{"i:0", "LOGN/1"}, S(5)},
      {{"f:-1", "LOGN/1"}, S(5)},
      {{"i:9", "SQR/1"}, F(3)},
      {{"i:-1", "SQR/1"}, S(5)},
      {{"i:0", "SIN/1"}, F(0)},
      {{"i:0", "COS/1"}, F(1)},
      {{"i:0", "TAN/1"}, F(0)},
      {{"i:1", "ATN/1"}, F(std::atan(1.0))},
      {{"i:-5", "ABS/1"}, I(5)},
      {{"i:-2147483648", "ABS/1"}, S(5)},
      {{"f:-2.5", "ABS/1"}, F(2.5)},
      {{"f:-0.0", "SIGN/1"}, I(0)},
      {{"f:-0.1", "SIGN/1"}, I(-1)},
      {{"i:7", "SIGN/1"}, I(1)},
      {{"f:-2.7", "TRUNC/1"}, I(-2)},
      {{"i:-7", "TRUNC/1"}, I(-7)},
      {{"f:3.0e9", "TRUNC/1"}, S(5)},
      {{"f:2.5", "ROUND/1"}, I(3)},
      {{"f:-2.5", "ROUND/1"}, I(-3)},
      {{"f:2.4", "ROUND/1"}, I(2)},
      {{"f:3.0e9", "ROUND/1"}, S(5)},
      {{"f:2147483647.4", "ROUND/1"}, I(INT32_MAX)},
      {{"f:-2147483648.4", "ROUND/1"}, I(INT32_MIN)},
      {{"i:5", "ROUND/1"}, I(5)},
  });
}

// Shows that a result may have exactly kMaxResultText characters, that one more gives status 5,
// and that the message states the length the result would have had.
TEST(TextFunctions, ResultsBeyondTheLimit) {
  const int32_t limit = kMaxResultText;
  // One character short of the limit, so that "x" in front makes a field of exactly 262144.
  // Replacing one a in it by bb then gives 262145, the smallest length that is refused.
  const std::string most(static_cast<size_t>(limit - 1), 'a');
  // The maximum is written out as a number here, so a changed kMaxResultText shows up as a failed
  // message.
  const auto tooLong = [](int64_t n) {
    return "The result of a function was too long ( " + std::to_string(n) +
           " characters). Maximum allowed is 262144.\n";
  };
  struct L {
    std::vector<std::string> tokens;
    std::vector<std::string> fields;
    int64_t length;  // in the message; 0: none checked
  };
  // Pads far past the limit, beyond a family arena's chunk of 1 MiB too,
  // show the pad functions refuse before writing.
  const std::string twice = "i:" + std::to_string(2 * limit), pastChunk = "i:" + std::to_string(limit + 1048576);
  const L cases[] = {
      {{"C:a", "s:a", "s:bb", "i:1", "REPLACE/4"}, {"x" + most}, limit + 1},  // one byte more
      {{"C:a", "i:262145", "s:*", "PAD/3"}, {"ab"}, limit + 1},
      {{"C:a", "i:262145", "s:*", "LPAD/3"}, {"ab"}, limit + 1},
      {{"C:a", twice, "s:*", "PAD/3"}, {"ab"}, 2 * limit},
      {{"C:a", twice, "s:*", "RPAD/3"}, {"ab"}, 2 * limit},
      {{"C:a", pastChunk, "s:*", "LPAD/3"}, {"ab"}, limit + 1048576},
      {{"C:a", pastChunk, "s:*", "RPAD/3"}, {"ab"}, limit + 1048576},
      {{"i:262145", "SPACE/1"}, {}, limit + 1},
      {{"i:262145", "s:x", "STRING/2"}, {}, limit + 1},
      {{"i:2147483647", "SPACE/1"}, {}, 0},
  };
  for (const L& c : cases) {
    // Names the last argument and the call only; the other tokens and the long fields would add
    // little to a failure message.
    SCOPED_TRACE(c.tokens[c.tokens.size() - 2] + " " + c.tokens.back());
    std::string text;
    EXPECT_EQ(Eval(c.tokens, c.fields, &text), S(5));
    if (c.length != 0) {
      EXPECT_EQ(text, tooLong(c.length));
    }
  }
  // The limit itself passes.
  Result r = Eval({"i:262144", "SPACE/1"});
  // Stops here if the evaluation failed, because std::get throws when the result holds no text.
  ASSERT_EQ(r.status, 0u);
  EXPECT_EQ(std::get<std::string>(r.value).size(), 262144u);
  // Replaces each a by one b, which leaves the length at the limit however many replacements are
  // made.
  r = Eval({"C:a", "s:a", "s:b", "REPLACE/3"}, {"x" + most});
  EXPECT_EQ(std::get<std::string>(r.value).size(), 262144u);
}

// ------------------------------------------------------------ dates and times
class DateFunctions : public testing::Test {
 protected:
  // The 7 milliseconds let the ttt picture show its leading zeros, as 007.
  static void FixedClock(CliTimeb* now) {
    now->time = s_nNow;
    now->millitm = 7;
  }
  // Time zone, clock and pictures belong to the whole process, so TearDown has to undo them for
  // the tests that follow. The old TZ is copied into a string because setenv may invalidate the
  // pointer from getenv, and m_bHadTz records whether there was one. tzset makes the C library
  // take up the new zone.
  void SetUp() override {
    const char* tz = getenv("TZ");
    m_OldTz = tz ? tz : "";
    m_bHadTz = tz != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    CliSetClock(FixedClock);
  }
  void TearDown() override {
    CliSetClock(nullptr);
    // The tests change the pictures, and a later test would otherwise read and write dates in the
    // wrong form.
    SetScriptDateTimePictures("yyyy-mm-dd", "hh:mm:ss");
    if (m_bHadTz) {
      setenv("TZ", m_OldTz.c_str(), 1);
    } else {
      // A variable that didn't exist is removed again, since an empty TZ isn't the same as none.
      unsetenv("TZ");
    }
    tzset();
  }
  static int64_t s_nNow;
  std::string m_OldTz;
  bool m_bHadTz = false;
};
// 2026-07-25 21:04:09 UTC, 23:04:09 in Berlin (summer time).
int64_t DateFunctions::s_nNow = 1785013449;

TEST_F(DateFunctions, EdgeTable) {
  // Set here as well, so the expected texts don't depend on settings or on the tests that ran
  // before.
  SetScriptDateTimePictures("yyyy-mm-dd", "hh:mm:ss");
  // Short pictures keep the last digits, so d gives 5 for the 25th and y gives 6 for 2026.
  // CONVERTDATE writes the loader's picture and accepts 31.12.1999 though yyyy-mm-dd is given;
  // status 2 means the date wasn't understood or left the range. Intervals are the first argument
  // minus the second: 00:00:00 less 23:59:59 is -86399. TSINTERVAL has single precision, so one
  // microsecond vanishes in 31622400 seconds. The last two arguments of ADJUSTTS are seconds and
  // microseconds, the first is days: 20000 days are 1728000000 seconds and fit 32 signed bits,
  // 30000 are 2592000000 and don't.
  RunTable({
      {{"s:dd.mm.yyyy", "DATE/1"}, T("25.07.2026")},
      {{"s:d", "DATE/1"}, T("5")},
      {{"s:y/yyyyyy [m]", "DATE/1"}, T("6/2026 [7]")},
      {{"DATE/0"}, T("2026-07-25")},
      {{"TIME/0"}, T("23:04:09")},
      {{"s:hh.mm.ss,ttt h", "TIME/1"}, T("23.04.09,007 3")},
      {{"s:31.12.1999", "s:yyyy-mm-dd", "CONVERTDATE/2"}, T("1999-12-31")},
      {{"s:12/31/1999", "s:dd.mm.yyyy", "CONVERTDATE/2"}, T("1999-12-31")},
      {{"s:1999-31-12", "s:yyyy-mm-dd", "CONVERTDATE/2"}, S(2)},
      {{"s:" + std::string(64, '1'), "s:yyyy-mm-dd", "CONVERTDATE/2"}, S(2)},
      {{"s:23.59.58", "s:hh:mm:ss", "CONVERTTIME/2"}, T("23:59:58")},
      {{"s:2001-02-03-04.05.06.000007", "s:yyyy-mm-dd-HH.MM.SS.NNNNNN", "s:", "CONVERTTS/3"},
       T("2001-02-03-04.05.06.000007")},
      {{"s:2001-02-30-04.05.06.000007", "s:yyyy-mm-dd-HH.MM.SS.NNNNNN", "s:", "CONVERTTS/3"}, S(2)},
      {{"s:1752-09-14", "s:1752-09-02", "DATEINTERVAL/2"}, I(12)},
      {{"s:2000-03-01", "s:2000-02-28", "DATEINTERVAL/2"}, I(2)},
      {{"s:1700-03-01", "s:1700-02-28", "DATEINTERVAL/2"}, I(2)},
      {{"s:1753-01-01", "s:1752-01-01", "DATEINTERVAL/2"}, I(355)},
      {{"s:2001-01-01", "s:0001-01-01", "DATEINTERVAL/2"}, I(730487)},  // Julian leap years before 1752
      {{"s:2000-03-01", "s:bad", "DATEINTERVAL/2"}, S(2)},
      {{"s:00:00:00", "s:23:59:59", "TIMEINTERVAL/2"}, I(-86399)},
      {{"s:2002-01-01-00.00.00.000000", "s:2001-01-01-00.00.00.000000", "TSINTERVAL/2"}, F(31536000)},
      {{"s:2001-01-01-00.00.00.000000", "s:2000-01-01-00.00.00.000000", "TSINTERVAL/2"}, F(31622400)},
      {{"s:2001-01-01-00.00.00.000000", "s:2000-01-01-00.00.00.000001", "TSINTERVAL/2"}, F(31622400)},
      {{"s:2026-01-01-00.00.00.000000", "s:1970-01-01-00.00.00.000000", "TSINTERVAL/2"},
       F(static_cast<float>(1767225600))},  // single precision
      {{"s:2001-01-01-00.00.00.999999", "i:0", "i:0", "i:0", "i:0", "i:1", "ADJUSTTS/6"},
       T("2001-01-01-00.00.01.000000")},
      {{"s:2001-01-01-00.00.00.999999", "i:0", "i:0", "i:0", "i:0", "i:-1000000", "ADJUSTTS/6"},
       T("2000-12-31-23.59.59.999999")},
      {{"s:2001-01-01-00.00.00.000000", "i:0", "i:0", "i:0", "i:-1", "i:0", "ADJUSTTS/6"},
       T("2000-12-31-23.59.59.000000")},
      {{"s:9999-12-31-23.59.59.000000", "i:0", "i:0", "i:0", "i:1", "i:0", "ADJUSTTS/6"}, S(2)},
      {{"s:1753-01-01-00.00.00.000000", "i:0", "i:0", "i:0", "i:-1", "i:0", "ADJUSTTS/6"}, S(2)},
      {{"s:2030-01-01-00.00.00.000000", "i:20000", "i:0", "i:0", "i:0", "i:0", "ADJUSTTS/6"},
       T("2084-10-04-00.00.00.000000")},  // no limit in 2038
      {{"s:2030-01-01-00.00.00.000000", "i:30000", "i:0", "i:0", "i:0", "i:0", "ADJUSTTS/6"},
       S(2)},  // 30,000 days are more seconds than 32 bits hold
      {{"s:2026-07-25-12.00.00.000000", "i:0", "i:0", "i:0", "i:0", "i:0", "ADJUSTTS/6"},
       T("2026-07-25-12.00.00.000000")},
      {{"s:not a timestamp", "i:0", "i:0", "i:0", "i:0", "i:0", "ADJUSTTS/6"}, S(2)},
      {{"C:a", "DATE/1"}, S(3), {kNullField}},
  });
  // The loader's pictures write the conversions.
  SetScriptDateTimePictures("dd.mm.yyyy", "hh.mm.ss");
  // The picture given now describes the input, and the result follows the loader's new one.
  // DATEINTERVAL has no picture argument and reads its dates by the loader's picture, hence the
  // dotted dates; 2000 has a February 29, which makes the interval 2 days.
  RunTable({
      {{"s:1999-12-31", "s:yyyy-mm-dd", "CONVERTDATE/2"}, T("31.12.1999")},
      {{"s:23:59:58", "s:hh:mm:ss", "CONVERTTIME/2"}, T("23.59.58")},
      {{"s:01.03.2000", "s:28.02.2000", "DATEINTERVAL/2"}, I(2)},
  });
}

// Until the driver sets them, the loader's pictures are the client settings.
TEST(DateFunctionsDeathTest, PicturesFromTheClientSettings) {
  // This style runs the test binary again for the child, so the child starts without pictures set
  // by other tests. It has to set the variable before its first evaluation.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child can report only its exit code, so both conversions are folded into one flag. _exit
  // leaves at once, without running exit handlers.
  EXPECT_EXIT(
      {
        setenv("CORVANE", "DatePic: dd.mm.yyyy\nTimePic: hh.mm.ss\n", 1);
        const bool ok = Eval({"s:1999-12-31", "s:yyyy-mm-dd", "CONVERTDATE/2"}) == T("31.12.1999") &&
                        Eval({"s:23:59:58", "s:hh:mm:ss", "CONVERTTIME/2"}) == T("23.59.58");
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EuropeanNumbers, EdgeTable) {
  // A point separates groups of three digits and a comma starts the decimals.
  std::vector<Case> cases;
  // Groups may be missing only where there are at most three digits before the comma. The whole
  // part may be left out, as in ",5", and blanks are accepted on both sides.
  for (const char* yes : {"123", "1.234", "12.345.678", "123,45", "1.234,56", ",5", "1,5E3", "-1.234,5e-12",
                          " +1", "1.234  ", "0"})
    cases.push_back({{std::string("s:") + yes, "ISENF/1"}, I(1)});
  // Grouping is required, so 1234 is refused although 1.234 passes. Also refused are points after
  // the comma, groups of other lengths, an exponent without digits or with four of them, and a
  // lone comma.
  for (const char* no : {"1234", "1234,5", "1.2345", ",", "E3", "1,5E", "1,5E1234", "1.23", "1..234", "",
                         "1.234,5.6", "1 2"})
    cases.push_back({{std::string("s:") + no, "ISENF/1"}, I(0)});
  RunTable(cases);
  // The conversions are stricter than ISENF: "1.234  " passes there, but ENFTONF refuses its
  // trailing blanks. VALENI drops the decimals after applying the exponent, so 1.234,9 gives 1234
  // and -1,5e1 gives -15. A well-formed number too large for an int has status 5, a malformed one
  // 100. The two blank-filled texts mark the length VALENF accepts: 508 blanks and "1,5" are 511
  // characters and pass, 512 are refused.
  RunTable({
      {{"s:1.234,56", "ENFTONF/1"}, T("1234.56")},
      {{"s:-1,5E3", "ENFTONF/1"}, T("-1.5E3")},
      {{"s:1.234  ", "ENFTONF/1"}, S(100)},
      {{"s:1234", "ENFTONF/1"}, S(100)},
      {{"s:-9876543.21", "NFTOENF/1"}, T("-9.876.543,21")},
      {{"s:.5", "NFTOENF/1"}, T(",5")},
      {{"s:123", "NFTOENF/1"}, T("123")},
      {{"s:1234567e+12", "NFTOENF/1"}, T("1.234.567e+12")},
      {{"s:.", "NFTOENF/1"}, S(100)},
      {{"s:1.2.3", "NFTOENF/1"}, S(100)},
      {{"s:12 ", "NFTOENF/1"}, S(100)},
      {{"s:1e1234", "NFTOENF/1"}, S(100)},
      {{"i:9876543", "STRENF/1"}, T("9.876.543")},
      {{"i:-2147483648", "STRENF/1"}, T("-2.147.483.648")},
      {{"f:1.5", "STRENF/1"}, T("1,500000e+000")},
      {{"s:1.234,5", "VALENF/1"}, F(1234.5)},
      {{"s:1.234,9", "VALENI/1"}, I(1234)},
      {{"s:-1,5e1", "VALENI/1"}, I(-15)},
      {{"s:1234", "VALENF/1"}, S(100)},
      {{"s:9.999.999.999", "VALENI/1"}, S(5)},
      {{"s:" + std::string(509, ' ') + "1,5", "VALENF/1"}, S(100)},
      {{"s:" + std::string(508, ' ') + "1,5", "VALENF/1"}, F(1.5)},
  });
  // A long plain number whose separators pass the limit.
  const std::string digits(200000, '1');
  std::string text;
  // The digits alone are within the limit. A point goes after each group of three except the last,
  // 199999 / 3 = 66666 of them, which makes 266666 characters against the 262144 allowed.
  EXPECT_EQ(Eval({"C:a", "NFTOENF/1"}, {digits}, &text), S(5));
  EXPECT_NE(text.find("too long ( 266666 characters)"), std::string::npos) << text;
}

}  // namespace
}  // namespace loader
