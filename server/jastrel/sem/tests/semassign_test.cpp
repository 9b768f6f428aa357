// Assignment of analysed results to columns and the defaults of columns:
// refusals and their conditions, NULL replaced by a NOT NULL column's
// default, the implicit defaults, a stored default read from its blob.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

class Assign : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    ddFakeCatReset();  // each test stores the defaults it reads
    mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    info_.envptr = &env_;
    info_.Mob = mob_;
    info_.ResultStack = mobInstantiate(&env_, 120, 48, x_CallHeap);
  }
  void TearDown() override {
    standinBlobReset();
    QueryCatalog::TearDown();
  }

  static ddColumn column(WdbDataType type, int64_t flags = 0x1, int64_t table = 0, int64_t colNo = 0) {
    ddColumn c{};
    c.stype = type;
    c.sFlags = flags;
    c.TableId[0] = colNo;
    c.TableId[1] = table;
    std::snprintf(c.acName, sizeof c.acName, "T");
    return c;
  }

  // A result of the type: a column reference (its symbol) or a constant.
  semResult_t value(WdbDataType type, bool constant) {
    auto* n = static_cast<XLONG*>(mobAlloc(&env_, mob_, 256));
    std::memset(n, 0, 256);
    if (constant) {
      n[semPCON_tag] = semTAG_PCON;
      n[semPCON_type] = type;
      return {type, semRESULT_SCALAR | semRESULT_KNOWN | semRESULT_LEAF, n};
    }
    return {type, semRESULT_COLUMN | semRESULT_LEAF, n};
  }

  // A stored default in the catalog for column colNo of table.
  void storeDefault(int64_t table, int64_t colNo, int64_t tag, int64_t specType, const std::string& data,
                    int64_t declaredLen) {
    std::string blob(offsetof(ddlColDefault, acData), '\0');
    ddlColDefault d{};
    d.shTag = tag;
    d.shSpecType = specType;
    d.shDefLen = declaredLen;
    std::memcpy(blob.data(), &d, blob.size());
    blob += data;
    const int64_t id = 700 + colNo;
    standinBlobPut(id, blob);
    ddFakeCatRow(2030, {table, colNo}, {id, static_cast<int64_t>(blob.size())});
  }

  MOB mob_ = nullptr;
  semExprInfo info_{};
};

TEST_F(Assign, Refusals) {
  const struct {
    ddColumn target;
    WdbDataType value;
    bool constant;
    const char* message;
    const char* sqlstate;
    int64_t objtype;
    const char* text;
  } cases[] = {
      {column(varcharT | 10, 0x1, cat::ORDERS, 4), characterT | 20, false, "field cannot be assigned to type",
       "22501", 1, ""},
      {column(characterT | 10), integerT, false, "field cannot be assigned to type", "22500", 6, "  Object: T"},
      {column(dateT), integerT, true, "field cannot be assigned to type", "22500", 6, "  Object: T"},
      {column(dateT), characterT | 10, false, "A character column cannot be assigned to a temporal column",
       "22500", 6, "A character column cannot be assigned to a temporal column"},
      {column(characterT | 10), dateT, false, "A temporal column cannot be assigned to a character column",
       "22500", 6, "A temporal column cannot be assigned to a character column"},
      {column(characterT | 10), binaryT, false, "A BLOB column cannot be assigned", "22500", 6,
       "A BLOB column cannot be assigned"},
      {column(dateT), varbinaryT | 8, true, "field cannot be assigned to type", "22500", 6, "  Object: T"},
  };
  for (const auto& c : cases) {
    ddColumn target = c.target;
    semResult_t r = value(c.value, c.constant);
    Analysis got = attempt([&] { semAssignResultToColumn(&env_, &target, &r, &info_, mob_); });
    EXPECT_EQ(got.raised, -11) << c.message;
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.sqlstate, c.sqlstate) << c.message;
    EXPECT_EQ(got.objtype, c.objtype) << c.message;
    EXPECT_EQ(got.text, c.text) << c.message;
  }
  // The column condition names the target.
  ddColumn named = column(varcharT | 10, 0x1, cat::ORDERS, 4);
  std::snprintf(named.acName, sizeof named.acName, "NOTE");
  semResult_t r = value(characterT | 20, false);
  EXPECT_EQ(attempt([&] { semAssignResultToColumn(&env_, &named, &r, &info_, mob_); }).objname, "NOTE");
}

TEST_F(Assign, AcceptedAssignments) {
  // A date literal into a DATE column: the constant passes, typed DATE.
  ddColumn day = column(dateT);
  semResult_t lit = value(characterT | 10, true);
  ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &day, &lit, &info_, mob_); }).raised, 0);
  EXPECT_EQ(lit.stype, dateT);
  EXPECT_EQ(lit.sFlags & semRESULT_LEAF, 0);
  // INTEGER into SMALLINT.
  ddColumn small = column(smallintT);
  semResult_t n = value(integerT, false);
  ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &small, &n, &info_, mob_); }).raised, 0);
  EXPECT_EQ(n.stype, smallintT);
  // A marker takes the column's type, in its node and its table entry.
  info_.arpHostVars = semBuildVarTable(&env_, 2, mob_);
  auto* marker = static_cast<XLONG*>(mobAlloc(&env_, mob_, semHOSTVAR_Size * 8));
  std::memset(marker, 0, semHOSTVAR_Size * 8);
  marker[semHOSTVAR_tag] = semTAG_HOSTVAR;
  marker[semHOSTVAR_sequence] = 1;
  semResult_t m{undeterminedT, semRESULT_SCALAR | semRESULT_LEAF, marker};
  ddColumn whole = column(integerT);
  ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &whole, &m, &info_, mob_); }).raised, 0);
  EXPECT_EQ(m.stype, integerT);
  EXPECT_EQ(marker[semHOSTVAR_type], integerT);
  EXPECT_EQ(info_.arpHostVars[3 + semVARIABLE_type], integerT);
  EXPECT_EQ(info_.arpHostVars[semVARIABLE_type], undeterminedT);
  // A folded division by zero only where the session allows it.
  semResult_t z = value(integerT, true);
  z.sFlags |= semRESULT_DIVZERO;
  EXPECT_EQ(attempt([&] { semAssignResultToColumn(&env_, &whole, &z, &info_, mob_); }).raised, -11);
  user_.lAlterDivision = 1;
  EXPECT_EQ(attempt([&] { semAssignResultToColumn(&env_, &whole, &z, &info_, mob_); }).raised, 0);
}

// NULL into a NOT NULL column with a default becomes the default (here the
// implicit one of a DATE column, read from the catalog); into a nullable
// column it stays NULL, typed as the column.
TEST_F(Assign, NullTakesTheDefaultOfANotNullColumn) {
  storeDefault(cat::EVENTS, 1, 1129, 0, "", 0);
  ddColumn day = column(dateT, 0x4, cat::EVENTS, 1);
  XLONG* null = semNullConstant(&info_);
  semResult_t r{nullT, semRESULT_SCALAR | semRESULT_LEAF, null};
  ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &day, &r, &info_, mob_); }).raised, 0);
  EXPECT_EQ(r.stype, dateT);
  EXPECT_EQ(r.pcExpr[0], semTAG_SPEC);
  EXPECT_EQ(r.pcExpr[1], 1118);
  EXPECT_EQ(ddFakeCatRuns(2030), 1);

  ddColumn nullable = column(integerT, 0x4 | 0x1, cat::EVENTS, 4);
  semResult_t s{nullT, semRESULT_SCALAR | semRESULT_LEAF, semNullConstant(&info_)};
  ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &nullable, &s, &info_, mob_); }).raised, 0);
  EXPECT_EQ(s.stype, integerT);
  EXPECT_EQ(s.pcExpr[semPCON_type], integerT);
  EXPECT_EQ(s.pcExpr[semPCON_isnull], 1);
  EXPECT_EQ(ddFakeCatRuns(2030), 1);
}

TEST_F(Assign, Defaults) {
  const struct {
    WdbDataType type;
    int64_t tag, specType;
    XLONG node, word1;
    int64_t flags;
  } cases[] = {
      {dateT, 1129, 0, semTAG_SPEC, 1118, 0x09},       {timeT, 1129, 0, semTAG_SPEC, 1119, 0x09},
      {timestampT, 1129, 0, semTAG_SPEC, 1121, 0x09},  {integerT, 1129, 0, semTAG_PCON, nullT, 0x01},
      {characterT | 10, 1117, 1120, semTAG_SPEC, 1120, 0x09}, {integerT, 1019, 0, semTAG_PCON, nullT, 0x01},
  };
  for (const auto& c : cases) {
    ddColumn col = column(c.type);
    ddlColDefault d{};
    d.shTag = c.tag;
    d.shSpecType = c.specType;
    semResult_t r{};
    ASSERT_EQ(attempt([&] { semSetDefaultValue(&env_, mob_, &col, &r, &d); }).raised, 0);
    EXPECT_EQ(r.pcExpr[0], c.node) << c.tag;
    EXPECT_EQ(r.pcExpr[1], c.word1) << c.tag;
    EXPECT_EQ(r.sFlags, c.flags) << c.tag;
    EXPECT_EQ(r.stype, c.type);
    if (c.node == semTAG_PCON) {
      EXPECT_EQ(r.pcExpr[semPCON_isnull], 1);
    }
  }
}

// A stored expression is evaluated into the constant, typed as the column.
TEST_F(Assign, StoredExpressionDefault) {
  // The descriptor, then the expression header and its constant 42 (links
  // relative to their node).
  alignas(8) char image[offsetof(ddlColDefault, acData) + 6 * 8 + 5 * 8] = {};
  auto* d = reinterpret_cast<ddlColDefault*>(image);
  d->shTag = semTAG_PSM_EXPR;
  d->shDefLen = sizeof image - offsetof(ddlColDefault, acData);
  auto* h = reinterpret_cast<XLONG*>(d->acData);
  h[semPSM_EXPR_tag] = semTAG_PSM_EXPR;
  h[semPSM_EXPR_dataType] = integerT;
  h[semPSM_EXPR_rpExpr] = 6 * 8;
  XLONG* c = h + 6;
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = integerT;
  c[semPCON_value] = 42;
  ddColumn qty = column(integerT);
  semResult_t r{};
  ASSERT_EQ(attempt([&] { semSetDefaultValue(&env_, mob_, &qty, &r, d); }).raised, 0);
  EXPECT_EQ(r.sFlags, 0x29);
  EXPECT_EQ(r.pcExpr[semPCON_type], integerT);
  EXPECT_EQ(r.pcExpr[semPCON_isnull], 0);
  EXPECT_EQ(r.pcExpr[semPCON_value], 42);
}

// A literal default comes from its blob and its text becomes the value of
// the column's type (a blob column's a CHAR of the text's length); a text
// the type cannot hold is the conversion's error; a length beyond the blob
// read is a catalog inconsistency, never a read past it.
TEST_F(Assign, StoredLiteralDefault) {
  const struct {
    WdbDataType type;
    const char* text;
    std::string value;  // the bytes from the value word on
    WdbDataType constType;
    int64_t flags;
  } cases[] = {
      {integerT, "-12", std::string("\xf4\xff\xff\xff\xff\xff\xff\xff", 8), integerT, 0x29},
      {smallintT, "300", std::string("\x2c\x01", 2), smallintT, 0x29},
      {double_floatT, "2.5", std::string("\0\0\0\0\0\0\x04\x40", 8), double_floatT, 0x29},
      {characterT | 4, "ab", std::string("ab  \0", 5), characterT | 4, 0x29},
      {varcharT | 10, "xyz", std::string("\x03\0\0\0xyz\0", 8), varcharT | 10, 0x29},
      {timeT, "101112", std::string("\x0a\x0b\x0c", 3), timeT, 0x29},
      {binaryT, "hello", std::string("hello\0", 6), characterT | 5, 0x09},
  };
  for (const auto& c : cases) {
    ddFakeCatReset();
    standinBlobReset();
    // NULL into the NOT NULL column takes the default from the catalog.
    ddColumn col = column(c.type, 0x4, cat::EVENTS, 4);
    storeDefault(cat::EVENTS, 4, 1043, 0, c.text, static_cast<int64_t>(std::strlen(c.text)));
    semResult_t r{nullT, semRESULT_SCALAR | semRESULT_LEAF, semNullConstant(&info_)};
    ASSERT_EQ(attempt([&] { semAssignResultToColumn(&env_, &col, &r, &info_, mob_); }).raised, 0) << c.text;
    EXPECT_EQ(r.pcExpr[semPCON_tag], semTAG_PCON);
    EXPECT_EQ(r.pcExpr[semPCON_type], c.constType) << c.text;
    EXPECT_EQ(r.pcExpr[semPCON_isnull], 0) << c.text;
    EXPECT_EQ(r.sFlags, c.flags) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.pcExpr[semPCON_value]), c.value.size()), c.value)
        << c.text;
  }

  const struct {
    WdbDataType type;
    const char* text;
  } bad[] = {{integerT, "abc"}, {smallintT, "40000"}, {varcharT | 2, "xyz"}, {timeT, "10:11"}};
  for (const auto& b : bad) {
    ddFakeCatReset();
    standinBlobReset();
    ddColumn col = column(b.type, 0x4, cat::EVENTS, 4);
    storeDefault(cat::EVENTS, 4, 1043, 0, b.text, static_cast<int64_t>(std::strlen(b.text)));
    semResult_t r{};
    Analysis got = attempt([&] { semSetDefaultValue(&env_, nullptr, &col, &r, nullptr); });
    EXPECT_EQ(got.raised, -4) << b.text;
    EXPECT_EQ(got.sqlstate, "22003") << b.text;
  }

  ddFakeCatReset();
  ddColumn qty = column(integerT, 0x4, cat::EVENTS, 4);
  storeDefault(cat::EVENTS, 4, 1043, 0, "5", 4000);
  semResult_t r{};
  Analysis got = attempt([&] { semSetDefaultValue(&env_, nullptr, &qty, &r, nullptr); });
  EXPECT_EQ(got.raised, -1);
  EXPECT_EQ(got.message, "stored default longer than its blob");
}

}  // namespace
