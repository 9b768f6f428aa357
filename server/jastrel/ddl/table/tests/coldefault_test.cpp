// DEFAULT clauses into default records: parsed by the real parser, checked
// and converted by the real analysis, evaluator and bridge conversions.
#include <string>

#include "server/jastrel/ddl/table/tests/table_fixture.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

using namespace table_test;

// Turns DEFAULT clauses into default records and, for timestamps and expressions, reads the
// records back to see that the value survives. defaultOf() parses a small CREATE TABLE and picks
// out the clause's value node; process() hands that node, with a column built by column(), to
// ddlProcessDefault. The type in the parsed text is always int, but the column passed in decides
// the conversion, so one clause can be tried against many types.
class Default : public Table {
 protected:
  // The value node of the first column's DEFAULT (null: DEFAULT alone).
  const int64_t* defaultOf(const std::string& clause) {
    // The column's options are a chain from slot 4, linked through slot 1, and a DEFAULT option
    // keeps its value in slot 2.
    int64_t* col = firstColumn(parse("create table t (c int " + clause + ")"));
    for (int64_t* opt = at(col[4]); opt; opt = at(opt[1]))
      if (opt[0] == semTAG_DEFAULT_CLAUSE) return at(opt[2]);
    // Null is also the valid answer for DEFAULT alone, so a clause without a DEFAULT option has to
    // be reported as a failure here.
    ADD_FAILURE() << clause;
    return nullptr;
  }
  ddlColDesc column(int64_t colType, int64_t len, int64_t scale, const char* typeName) {
    ddlColDesc c{};
    c.pszColName = text("c");
    c.pszColType = text(typeName);
    c.lColType = colType;
    c.shLen = len;
    c.shScale = scale;
    c.lDomId = -1;
    c.shColid = 1;
    return c;
  }
  struct Outcome {
    Raised raised;
    ddlColDefault* record = nullptr;
  };
  Outcome process(const std::string& clause, ddlColDesc& col) {
    const int64_t* node = defaultOf(clause);
    Outcome o;
    // The column goes in by reference because the call changes it: it sets the default flag and
    // hangs the record on pstDefaultVal. The 10 and kTableP come back as object type and id in a
    // refusal.
    o.raised = run([&] { o.record = ddlProcessDefault(&env_, node, &col, 10, kTableP, "t", "S", -1, nullptr); });
    return o;
  }
};

// Each case: the clause, the column, and the record's tag, special kind
// and data, or the refusal.
TEST_F(Default, Records) {
  // A constant is stored as text in the column's own form: 5 for DECIMAL(9,2) becomes "5.00"
  // right-aligned in 11 characters. Special values store no data, only their kind. 123456 is
  // refused for SMALLINT, whose largest value is 32767, and CURRENT DATE is refused for a
  // TIMESTAMP column rather than widened.
  const struct {
    std::string clause;
    int64_t colType, len, scale;
    const char* typeName;
    int64_t tag, specType;
    std::string data;  // from byte 24, shDefLen bytes
    bool refused;
  } cases[] = {
      {"default", 2, 8, 0, "INTEGER", 1129, 0, "", false},
      {"default null", 2, 8, 0, "INTEGER", 1019, 0, "", false},
      {"default 5", 2, 8, 0, "INTEGER", 1043, 0, "5", false},
      {"default 5", 8, 9, 2, "DECIMAL", 1043, 0, "       5.00", false},
      {"default 'abc'", 9, 10, 0, "VARCHAR", 1043, 0, "abc", false},
      {"default 'abc'", 2, 8, 0, "INTEGER", 0, 0, "", true},
      {"default 123456", 1, 2, 0, "SMALLINT", 0, 0, "", true},
      {"default current date", 11, 12, 0, "TIMESTAMP", 0, 0, "", true},
      {"default current timestamp", 11, 12, 0, "TIMESTAMP", 1117, 1121, "", false},
      {"default current date", 4, 6, 0, "DATE", 1117, 1118, "", false},
      {"default user", 9, 20, 0, "VARCHAR", 1117, 1120, "", false},
      {"default user", 2, 8, 0, "INTEGER", 0, 0, "", true},
      {"default current timezone", 2, 8, 0, "INTEGER", 1117, 1123, "", false},
      {"default current timezone", 8, 9, 2, "DECIMAL", 1117, 1123, "", false},
      {"default current timezone", 6, 5, 0, "CHAR", 0, 0, "", true},
  };
  for (const auto& c : cases) {
    ddlColDesc col = column(c.colType, c.len, c.scale, c.typeName);
    standinBlobReset();
    Outcome o = process(c.clause, col);
    const std::string what = c.clause + " on " + c.typeName;
    // The flag is set before the outcome is known, so it is checked for refused cases as well. It
    // does not prove that a record exists.
    EXPECT_TRUE(col.shFlag & ddlCOL_DEFAULT) << what;
    if (c.refused) {
      EXPECT_EQ(o.raised.code, -36) << what;
      EXPECT_EQ(o.raised.text, "default type and column type are incompatible") << what;
      EXPECT_EQ(standinLastCond().sqlstate, "K0104") << what;
      EXPECT_EQ(standinLastCondObjname(), "T") << what;
      EXPECT_EQ(standinLastCond().objtype, 10) << what;
      EXPECT_EQ(standinLastCond().objid, kTableP) << what;
      continue;
    }
    ASSERT_FALSE(o.raised.raised) << what << ": " << o.raised.text;
    ASSERT_EQ(o.record, col.pstDefaultVal) << what;
    EXPECT_EQ(o.record->shTag, c.tag) << what;
    EXPECT_EQ(o.record->shSpecType, c.specType) << what;
    // Built with the explicit length, so that shDefLen is checked along with the characters.
    EXPECT_EQ(std::string(o.record->acData, static_cast<size_t>(o.record->shDefLen)), c.data) << what;
  }
  expectClean();
}

TEST_F(Default, TimestampConstantLosesItsLastFiveCharacters) {
  ddlColDesc col = column(11, 12, 0, "TIMESTAMP");
  Outcome o = process("default '2024-03-05-06.07.08.123456'", col);
  ASSERT_FALSE(o.raised.raised) << o.raised.text;
  const std::string stored(o.record->acData, static_cast<size_t>(o.record->shDefLen));
  // The whole engine text of the value, converted back from the stored one.
  ddColumn read{};
  read.stype = timestampT;
  semResult_t r{};
  // Reading goes through the same routine that supplies defaults, so the text expected below comes
  // from the engine's own conversion and not from the literal.
  ASSERT_FALSE(run([&] { semSetDefaultValue(&env_, nullptr, &read, &r, o.record); }).raised);
  char whole[64] = {};
  const int64_t n = utlQlVal2N(&env_, timestampT, whole, reinterpret_cast<const char*>(&r.pcExpr[semPCON_isnull]));
  // Guards the subtraction below: with n under 5 the cast to size_t would give a huge length.
  ASSERT_GT(n, 5);
  EXPECT_EQ(stored, std::string(whole, static_cast<size_t>(n - 5)));
  EXPECT_EQ(o.record->acData[o.record->shDefLen], '\0');
}

TEST_F(Default, ExpressionIsStoredAndEvaluatesOnReadBack) {
  ddlColDesc col = column(2, 8, 0, "INTEGER");
  Outcome o = process("default 1 + 2", col);
  ASSERT_FALSE(o.raised.raised) << o.raised.text;
  ASSERT_EQ(o.record->shTag, 2105);
  // An expression is stored as a block of words: the tag in word 0, the result type in word 1 and
  // the whole length in word 5. Word 4 must lie strictly inside the block.
  const auto* head = reinterpret_cast<const int64_t*>(o.record->acData);
  EXPECT_EQ(head[0], 2105);
  EXPECT_EQ(static_cast<WdbDataType>(head[1]), integerT);
  EXPECT_EQ(head[5], o.record->shDefLen);
  EXPECT_GT(head[4], 0);
  EXPECT_LT(head[4], o.record->shDefLen);
  // A copy elsewhere: the stored tree does not depend on where it lies.
  std::string moved(reinterpret_cast<const char*>(o.record), 32 + static_cast<size_t>(o.record->shDefLen));
  // Words rather than bytes, so the copy is aligned for the int64_t reads of the tree. The size is
  // rounded up: 41 bytes take (41 + 7) / 8 = 6 words.
  std::vector<int64_t> words((moved.size() + 7) / 8);
  memcpy(words.data(), moved.data(), moved.size());
  ddColumn read{};
  read.stype = integerT;
  semResult_t r{};
  ASSERT_FALSE(run([&] {
                 semSetDefaultValue(&env_, nullptr, &read, &r, reinterpret_cast<const ddlColDefault*>(words.data()));
               }).raised);
  // Zero means not null. The 3 is worked out from the stored tree of 1 + 2 at read time.
  EXPECT_EQ(r.pcExpr[semPCON_isnull], 0);
  EXPECT_EQ(r.pcExpr[semPCON_value], 3);
}

TEST_F(Default, VerifyDefValue) {
  EXPECT_TRUE(VerifyDefValue(&env_, "12", integerT));
  // The length 3 sits in the low bits of the type, just enough for "abc".
  EXPECT_TRUE(VerifyDefValue(&env_, "abc", varcharT | 3));
  EXPECT_FALSE(VerifyDefValue(&env_, "abc", integerT));
  // A value that does not convert is an answer and not an error: the function returns false and
  // leaves no number in the diagnostics. The same holds for 40000, which is beyond SMALLINT.
  EXPECT_EQ(diag_.sNumber, 0);
  EXPECT_FALSE(VerifyDefValue(&env_, "40000", smallintT));
  EXPECT_EQ(diag_.sNumber, 0);
}

}  // namespace
