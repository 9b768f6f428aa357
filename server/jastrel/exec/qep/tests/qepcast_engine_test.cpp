// The casts of the column-expression node over the real engine: a fresh
// database with one four-row table of timestamp, date, text, integer and
// interval columns; each cast's result column read back value by value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/wdbtype.h"

namespace qepcast_engine_test {
namespace {

constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr int64_t kRows = 4;
constexpr WdbDataType kChar10 = characterT | 10;
constexpr WdbDataType kInterval12 = 0x20000C00, kInterval14 = 0x20000E00, kInterval20 = 0x20001406;

using Texts = std::vector<std::optional<std::string>>;
using V = std::vector<std::string>;
const std::nullopt_t N = std::nullopt;

// One column of the table: its engine value type and its values as SQL
// texts (bound as the type) or, for other value types, engine texts.
struct ColumnDef {
  const char* name;
  ARG vtype;
  WdbDataType bindAs;  // 0: the texts are engine texts
  Texts texts;
};

const ColumnDef kColumns[] = {
    {"ts", 167, timestampT, {"2004-02-29-12.34.56.789012", "1999-12-31-23.59.59.5", N, "2000-01-01-00.00.00"}},
    {"d", 166, dateT, {"2004-02-29", "1999-12-31", N, "2000-01-01"}},
    {"c", 169, 0, {"2004-02-29", "1999-12-31", N, " "}},
    {"pic", 169, 0, {"29.02.2004", "2004-03-01", N, "abc"}},
    {"tsc", 169, 0, {"2004-02-29-12.34.56.789012", "1999-12-31-23.59.59.000000", N, " "}},
    {"tmc", 169, 0, {"12.34.56", "23.59.59", N, " "}},
    {"num", 169, 0, {"12", "7", N, "-3"}},
    {"m", 164, 0, {"2", "12", N, "2"}},
    {"dd", 164, 0, {"29", "31", "5", "30"}},
    {"y", 164, 0, {"2004", "1999", "2000", "2004"}},
    {"n", 164, 0, {"-42", "7", N, "123"}},
    {"iv14", 168, 0, {"+0 010203000000", "+1 060000000000", N, "-0 010203000000"}},
    {"iv20", 168, 0, {"+0 000001500000", "-0 000001500000", N, "+1 000000000001"}},
    {"iv12", 168, 0, {"+3 000000000000", "-2 000000000000", N, "+0 000000000000"}},
};
constexpr size_t kNCols = sizeof kColumns / sizeof kColumns[0];

// A node parameter: a column of the table (by name, with the SQL type the
// plan records) or a constant slot.
struct Param {
  const char* column;
  int64_t type;
  std::string slot;
};
Param col(const char* name, int64_t type = 0) { return {name, type, ""}; }
Param konst(int64_t type, std::string slot) { return {nullptr, type, std::move(slot)}; }
Param intConst(int64_t v) { return konst(integerT, qep_test::intSlot(false, v)); }
Param charConst(const std::string& text) {
  const auto type = characterT | static_cast<WdbDataType>(text.size());
  return konst(type, qep_test::charSlot(type, text));
}

struct Outcome {
  V values;
  std::string failure;
};

class CastEngine : public qep_test::QepEngineTest {
 protected:
  void SetUp() override {
    QepEngineTest::SetUp();
    user_.pivotYear = 2000;
    ASSERT_EQ(failure([&] {
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                for (size_t i = 0; i < kNCols; i++)
                  atts_[i] = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kColumns[i].vtype, REL_CREATE_SQL), REL_ATT_NORMAL);
                for (int64_t r = 0; r < kRows; r++) insert(r);
                result_ = qep_rel_create_rel(&env_, 49);
              }),
              "");
  }
  void insert(int64_t r) {
    std::vector<uint64_t> bytes((rpairs_size(kNCols) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = kNCols;
    p->what = kValueList;
    for (size_t i = 0; i < kNCols; i++) {
      const ColumnDef& c = kColumns[i];
      EID e = 0;
      if (c.texts[r]) {
        const std::string text = c.bindAs ? engineText(c.bindAs, *c.texts[r]) : *c.texts[r];
        const DID dom = al_rel_info(&env_, atts_[i], WHAT_ATT_REL_DOMS);
        VAL val{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
        e = al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
      }
      p->pairs[i] = RPAIR{atts_[i], e, 0, 0, 0, 0};
    }
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  // The engine text of a date, time or timestamp written as SQL text.
  std::string engineText(WdbDataType type, const std::string& text) {
    char slot[32] = {};
    env_.error = 0;
    EXPECT_EQ(expBindChar(&env_, text.c_str(), slot, type, characterT | 40, static_cast<int64_t>(text.size())), 0) << text;
    char out[96] = {};
    const int64_t n = utlQlVal2N(&env_, type, out, slot);
    return std::string(out, static_cast<size_t>(n));
  }
  AID att(const char* name) {
    for (size_t i = 0; i < kNCols; i++)
      if (strcmp(kColumns[i].name, name) == 0) return atts_[i];
    ADD_FAILURE() << name;
    return 0;
  }
  std::vector<std::string> values(AID a) { return columnTexts(a, kRows); }
  // One cast node over the parameters: open, fetch, the result values (or
  // the failure), close.
  Outcome cast(int64_t oper, int64_t type, uint64_t dom, const std::vector<Param>& params) {
    QepKit kit;
    const auto n = static_cast<int64_t>(params.size());
    qepNode* node = exprNode(kit, oper, type, dom, n, result_);
    qepNexprso* r = node->op.pstNexprso;
    for (int64_t i = 0; i < n; i++) {
      const Param& p = params[static_cast<size_t>(i)];
      if (p.column)
        r->astParams()[i] = {0, 0, p.type, kit.word(att(p.column)), nullptr};
      else
        r->astParams()[i] = {QEP_EXPR_CONSTANT, kit.constant(p.type, p.slot), p.type, 0, nullptr};
    }
    QepRun run(&env_, kit, node);
    Outcome out;
    out.failure = failure([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      uint64_t res;
      memcpy(&res, run.thr() + r->lResltAttOff, 8);
      out.values = values(res);
    });
    // The condition added, then the code and message raised.
    if (!out.failure.empty()) out.failure = standinLastCond().sqlstate + " " + out.failure;
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return out;
  }
  // The engine texts of dates, times or timestamps written as SQL texts
  // ("NULL" stays); the result domains keep no zone.
  V dates(const V& texts, WdbDataType type) {
    V out;
    for (const std::string& t : texts) {
      std::string e = t == "NULL" ? t : engineText(type, t);
      if (e.size() > 5 && e.compare(e.size() - 5, 5, "+0000") == 0) e.resize(e.size() - 5);
      out.push_back(e);
    }
    return out;
  }
  AID atts_[kNCols] = {};
  RID result_ = 0;
};

TEST_F(CastEngine, DatesTimesAndTimestampsFromColumns) {
  struct Case {
    const char* what;
    int64_t op;
    int64_t type;
    std::vector<Param> params;
    V want;  // SQL texts of the result type
  };
  const Case cases[] = {
      {"DATE of a timestamp", 1143, dateT, {col("ts")}, {"2004-02-29", "1999-12-31", "NULL", "2000-01-01"}},
      {"DATE of a text; one blank is NULL", 1143, dateT, {col("c")}, {"2004-02-29", "1999-12-31", "NULL", "NULL"}},
      {"TIME of a timestamp", 74, timeT, {col("ts")}, {"12.34.56", "23.59.59", "NULL", "00.00.00"}},
      {"TIMESTAMP of a text", 87, timestampT, {col("tsc")},
       {"2004-02-29-12.34.56.789012", "1999-12-31-23.59.59", "NULL", "NULL"}},
      {"DATE of a constant month, day and year columns", 1074, dateT, {intConst(3), col("dd"), col("y")},
       {"2004-03-29", "1999-03-31", "2000-03-05", "2004-03-30"}},
      {"DATE of three integers with a NULL month", 1074, dateT, {col("m"), intConst(29), col("y")},
       {"2004-02-29", "1999-12-29", "NULL", "2004-02-29"}},
      {"TIME of a text", 74, timeT, {col("tmc")}, {"12.34.56", "23.59.59", "NULL", "NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = cast(c.op, c.type, utlGetDomainId(&env_, static_cast<WdbDataType>(c.type)), c.params);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.values, dates(c.want, static_cast<WdbDataType>(c.type)));
  }
}

TEST_F(CastEngine, TextsThatAreNoDateFail) {
  struct Case {
    const char* what;
    int64_t op;
    std::vector<Param> params;
    std::string failure;
  };
  const Case cases[] = {
      // Rows 1 and 2 read (by the picture, then by the default form) before row 4 fails.
      {"DATE with a picture", 1141, {col("pic"), charConst("dd.mm.yyyy")}, "N0001 -247 invalid character representation of a date"},
      {"DATE in the default form", 1143, {col("pic")}, "N0001 -247 invalid character representation of a date"},
      {"a picture that does not parse", 1141, {col("pic"), charConst("qq")}, "22500 -11 invalid picture string"},
      {"DATE(2, 30, 2004)", 1074, {col("m"), col("dd"), col("y")}, "N0001 -247 invalid integer representation of a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cast(c.op, dateT, TEMP_DOM_DATETIME, c.params).failure, c.failure);
  }
}

// Each cast takes the sources of the value types it lists (DATE and TIME:
// timestamps and texts; TIMESTAMP: texts; numbers: numbers, intervals and
// texts; DIGITS: numbers; CHAR: a number, date, time, timestamp or interval
// argument) and refuses any other with "0A000" -64 before it reads a value.
// The analysis lets none of these through from SQL text; the plan could.
TEST_F(CastEngine, EachCastRefusesTheSourcesItDoesNotTake) {
  struct Case {
    const char* what;
    int64_t op;
    int64_t type;
    uint64_t dom;
    Param source;
  };
  const Case cases[] = {
      {"INTEGER of a date", 73, integerT, TEMP_DOM_INTEGER, col("d")},
      {"DATE of a date", 1143, dateT, TEMP_DOM_DATETIME, col("d")},
      {"DATE of an integer", 1143, dateT, TEMP_DOM_DATETIME, col("n")},
      {"TIME of a date", 74, timeT, TEMP_DOM_DATETIME, col("d")},
      {"TIMESTAMP of a timestamp", 87, timestampT, TEMP_DOM_DATETIME, col("ts")},
      {"CHAR of an interval type over an integer", 1142, kInterval14, TEMP_DOM_NATIVE, col("n")},
      {"CHAR of a text", 1142, kChar10, TEMP_DOM_NATIVE, col("c")},
      {"DIGITS of a text", 1122, characterT | 10, TEMP_DOM_NATIVE, col("num")},
      {"DIGITS of an interval", 1122, characterT | 10, TEMP_DOM_NATIVE, col("iv12", kInterval12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cast(c.op, c.type, c.dom, {c.source}).failure, "0A000 -64 feature temporarily not available");
  }
}

TEST_F(CastEngine, NumbersAndTextsFromColumns) {
  struct Case {
    const char* what;
    int64_t op;
    int64_t type;
    uint64_t dom;
    std::vector<Param> params;
    V want;
  };
  const int64_t dec82 = decimalT | (8 << 8) | 2;
  const Case cases[] = {
      {"INTEGER of a text", 73, integerT, TEMP_DOM_INTEGER, {col("num")}, {"12", "7", "NULL", "-3"}},
      {"DECIMAL(8,2) of an integer", 1202, dec82, TEMP_DOM_NUMSTR, {col("n")}, {"-42", "7", "NULL", "123"}},
      {"INTEGER of an interval of hours", 73, integerT, TEMP_DOM_INTEGER, {col("iv14", kInterval14)},
       {"3723", "108000", "NULL", "-3723"}},
      {"DECIMAL of an interval of microseconds", 71, decimalT | (20 << 8) | 6, TEMP_DOM_NUMSTR, {col("iv20", kInterval20)},
       {"1.5", "-1.5", "NULL", "86400.000001"}},
      {"INTEGER of an interval of days", 73, integerT, TEMP_DOM_INTEGER, {col("iv12", kInterval12)}, {"3", "-2", "NULL", "0"}},
      // The digits alone, without the formatter's blanks.
      {"CHAR of an integer", 1142, integerT, TEMP_DOM_NATIVE, {col("n")}, {"-42", "7", "NULL", "123"}},
      {"CHAR of a decimal", 1142, dec82, TEMP_DOM_NATIVE, {col("n")}, {"-42.00", "7.00", "NULL", "123.00"}},
      {"CHAR of a timestamp", 1142, timestampT, TEMP_DOM_NATIVE, {col("ts")},
       {"2004-02-29-12.34.56.789012", "1999-12-31-23.59.59.500000", "NULL", "2000-01-01-00.00.00.000000"}},
      {"CHAR of a date with a picture", 1188, dateT, TEMP_DOM_NATIVE, {col("d"), charConst("dd.mm.yyyy")},
       {"29.02.2004", "31.12.1999", "NULL", "01.01.2000"}},
      {"CHAR of an interval of hours", 1142, kInterval14, TEMP_DOM_NATIVE, {col("iv14")},
       {"3723", "108000", "NULL", "-3723"}},
      {"DIGITS of an integer", 1122, characterT | 10, TEMP_DOM_NATIVE, {col("n")},
       {"0000000042", "0000000007", "NULL", "0000000123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = cast(c.op, c.type, c.dom, c.params);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.values, c.want);
  }
}

// The plan names every cast's column operand by its SQL type: an interval
// operand without its interval type is an internal fault.
TEST_F(CastEngine, ANumberOfAnIntervalWithoutItsTypeIsAnInternalFault) {
  EXPECT_DEATH(cast(71, decimalT | (10 << 8), TEMP_DOM_NUMSTR, {col("iv14", integerT)}), "operand carries its SQL type");
}

}  // namespace
}  // namespace qepcast_engine_test
