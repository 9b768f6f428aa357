/*
 * Builds the keyword lists that the expression editor offers: one derived from the caller's source
 * columns, the others from tables fixed at compile time. The tables hold plain C strings, which
 * are turned into CExpKeyword objects anew on each call. Sets are appended to an array the caller
 * owns, and nothing is kept between calls.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/ExpressionFunctionHelp.h"

namespace {

struct Entry {
  const char* keyword;
  const char* description;
};

constexpr Entry kOperators[] = {
    {"+", "Operator addition"},         {"-", "Operator subtraction"},
    {"*", "Operator multiplication"},   {"/", "Operator division"},
    {"%", "Operator modulus"},          {"==", "Operator equality"},
    {"!=", "Operator inequality"},      {"<", "Operator less than"},
    {"<=", "Operator less than or equal to"}, {">", "Operator greater than"},
    {">=", "Operator greater than or equal to"}, {"&&", "Operator AND"},
    {"||", "Operator OR"},              {"!", "Operator NOT"},
    {"? :", "Operator conditional statement"},
};

// Signatures only: these functions share one description, which is supplied where the set is
// built.
constexpr const char* kStringFunctions[] = {
    "CMP(x1,x2)",     "DATE(x)",        "ENFTONF(x)",     "EXTRACTWORD(x1,x2,x3)", "GENKEY(x1,x2,x3,...)",
    "INSTR(x1,x2)",   "INSTRREV(x1,x2)", "ISENF(x)",      "ISNULL(x)",             "ISNUMERIC(x)",
    "LCASE(x)",       "LEFT(x1,x2)",    "LEN(x)",         "LOOKUP(x1,x2,x3,x4,x5[,x6,x7[,x8,x9]])",
    "LPAD(x1,x2,x3)", "LTRIM(x1,x2)",   "MID(x1,x2,x3)",  "NFTOENF(x)",            "PAD(x1,x2,x3)",
    "REPLACE(x1,x2,x3)", "RIGHT(x1,x2)", "RPAD(x1,x2,x3)", "RTRIM(x1,x2)",         "SPACE(x)",
    "STR(x)",         "STRING(x1,x2)",  "STRREV(x1)",     "TIME(x)",               "TRIM(x1,x2)",
    "UCASE(x)",       "VALENF(x)",      "VALENI(x)",      "VALF(x)",               "VALI(x)",
};

// SIGN's minus is an en dash (U+2013, UTF-8 E2 80 93).
constexpr Entry kMathFunctions[] = {
    {"ABS(x)", "Calculates the absolute value of x"},
    {"ATN(x)", "Calculates the arctangent of x in radians"},
    {"COS(x)", "Calculates the cosine of x in radians"},
    {"EXP(x)", "Calculates the exponential of x"},
    {"LOGN(x)", "Calculates the natural logarithm of x"},
    {"POW(x1,x2)", "Calculates x1 raised to the power of x2"},
    {"ROUND(x)", "Rounds x to the decimal point"},
    {"SIGN(x)", "Determines the sign of x: returns 1 if x is positive, \xE2\x80\x93" "1 if x is negative, and 0 if x is zero"},
    {"SIN(x)", "Calculates the sine of x in radians"},
    {"SQR(x)", "Calculates the square root of x"},
    {"TAN(x)", "Calculates the tangent of x in radians"},
    {"TRUNC(x)", "Truncates x at the decimal point"},
};

constexpr Entry kConstants[] = {{"NULL", "Constant NULL"}, {"TRUE", "Constant TRUE"}, {"FALSE", "Constant FALSE"}};

// N is deduced from the table passed in, so a row can be added to a table without a count to
// adjust.
template <size_t N>
CExpKeywordSet FixedSet(const char* name, const char* description, const Entry (&entries)[N]) {
  CExpKeywordSet set(name, description);
  for (const Entry& e : entries) set.m_arrKeywords.Add(CExpKeyword(e.keyword, e.description));
  return set;
}

}  // namespace

// The array is not emptied first, so a second call on it appends the five sets again. A null
// source still gives a "Columns" set, without keywords, which keeps the positions of the sets the
// same.
bool InitColumnExpressionKeywordSets(const CColumnArrayWAlias* source, CExpKeywordSetArray& sets) {
  CExpKeywordSet columns("Columns", "Columns description");
  CExpKeywordArray& keys = columns.m_arrKeywords;
  for (INT_PTR i = 0; source != nullptr && i < source->GetSize(); ++i) {
    // The sort below goes by this SQL form of the name, since it becomes the keyword.
    const CString name = source->GetAt(i).GetNameForSQL();
    keys.Add(CExpKeyword(name, StringFormat("Column '%s' of source table/query", name.GetString())));
  }
  // The pairwise exchange: each position takes every later keyword that
  // sorts before it.
  for (INT_PTR i = 0; i + 1 < keys.GetSize(); ++i)
    for (INT_PTR j = i + 1; j < keys.GetSize(); ++j)
      if (keys[j].GetName().CollateNoCase(keys[i].GetName()) < 0) {
        // For C, B, A the first pass gives B, C, A and then A, C, B; the second gives A, B, C.
        // Names that compare equal are not exchanged.
        const CExpKeyword held = keys[i];
        keys[i] = keys[j];
        keys[j] = held;
      }
  // keys refers to the array inside columns, so the set is already sorted here.
  sets.Add(columns);
  sets.Add(FixedSet("Operators", "Operators description", kOperators));
  CExpKeywordSet strings("Str funct", "String functions description");
  // Wrapping the name in a CString makes == compare characters instead of pointers.
  for (const char* f : kStringFunctions)
    strings.m_arrKeywords.Add(CExpKeyword(f, CString(f) == "TIME(x)" ? "Function " : "Function"));
  sets.Add(strings);
  sets.Add(FixedSet("Math funct", "Mathematical functions description", kMathFunctions));
  sets.Add(FixedSet("Constants", "Constants description", kConstants));
  return true;
}
