/*
 * Pins the engine kind, built-in domain and display size of SQL type codes, then holds the kind
 * names and the built-in domain table against them. The calls take a null environment, since the
 * domain lookup does not use it, and the tests share no state. Refused types are checked as
 * process deaths.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "server/jastrel/util/corvane/corvane.h"

namespace bridge_test {
namespace {

// The type table row by row: engine kind, built-in domain, display size.
TEST(Types, KindDomainAndDisplaySize) {
  // Kinds are written as plain numbers, so a renumbered kind constant fails here even though the
  // table follows it.
  struct Row {
    WdbDataType type;
    ARG kind;
    DID dom;
    int64_t disp;
  };
  // Parameters sit in the low bits: 0x0A00 is interval precision 10, hence the integer kind.
  // Binary lengths 0, 1, 15, 16 and 100 cover both steps: 0 is a LOB, 1 to 15 show as 17, and 16
  // gives 16 + 1 = 17.
  const Row rows[] = {
      {nullT, 0, TEMP_DOM_INTEGER, 12},
      {unsignedT, 163, TEMP_DOM_NATURAL, 21},
      {smallintT, 164, TEMP_DOM_INTEGER, 12},
      {integerT, 164, TEMP_DOM_INTEGER, 12},
      {floatT, 165, TEMP_DOM_NUMSTR, 82},
      {double_floatT, 165, TEMP_DOM_NUMSTR, 82},
      {decimalT | 0x1202, 165, TEMP_DOM_NUMSTR, 82},
      {dateT, 166, TEMP_DOM_DATETIME, 12},
      {timeT, 167, TEMP_DOM_DATIMETZ, 18},
      {timestampT, 167, TEMP_DOM_DATIMETZ, 27},
      {intervalT | 0x0A00, 164, TEMP_DOM_INTEGER, 25},
      {intervalDaysT, 168, TEMP_DOM_INTERVAL, 25},
      {intervalHMST, 168, TEMP_DOM_INTERVAL, 25},
      {intervalMicroT, 168, TEMP_DOM_INTERVAL, 25},
      {characterT | 10, 169, TEMP_DOM_NATIVE, 11},
      {characterT, 169, TEMP_DOM_NATIVE, 2},
      {varcharT | 4056, 169, TEMP_DOM_NATIVE, 4057},
      {varcharT, 169, TEMP_DOM_NATIVE, 2},
      {binaryT, 161, TEMP_DOM_LOB, 17},
      {varbinaryT, 161, TEMP_DOM_LOB, 17},
      {binaryT | 1, 169, TEMP_DOM_NATIVE, 17},
      {varbinaryT | 15, 169, TEMP_DOM_NATIVE, 17},
      {binaryT | 16, 169, TEMP_DOM_NATIVE, 17},
      {varbinaryT | 100, 169, TEMP_DOM_NATIVE, 101},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.type);
    EXPECT_EQ(utlQlType2N(r.type), r.kind);
    EXPECT_EQ(utlGetDomainId(nullptr, r.type), r.dom);
    EXPECT_EQ(utlGetDispSize(r.type), r.disp);
  }
  // An undetermined type has a domain answer and a width, but asking for its kind ends the
  // process.
  EXPECT_EQ(utlGetDomainId(nullptr, undeterminedT), 0u);
  EXPECT_EQ(utlGetDispSize(undeterminedT), 4057);
  EXPECT_DEATH(utlQlType2N(undeterminedT), "Unsupported data type");
  for (WdbDataType t : {booleanT, rowT, cursorT, WdbDataType{0x02030000}}) {
    EXPECT_DEATH(utlQlType2N(t), "Unsupported data type");
    EXPECT_DEATH(utlGetDomainId(nullptr, t), "Unsupported data type");
    EXPECT_DEATH(utlGetDispSize(t), "Unsupported data type");
  }
}

TEST(Types, KindsAndBuiltInDomains) {
  EXPECT_STREQ(WdbKindName(161), "LOB");
  EXPECT_STREQ(WdbKindName(167), "DATETIME+TZ");
  EXPECT_STREQ(WdbKindName(176), "UTF-8 COLLATE");
  // Numbers just outside the named kinds give null, so a caller has to test before printing.
  EXPECT_EQ(WdbKindName(160), nullptr);
  EXPECT_EQ(WdbKindName(177), nullptr);
  // Every built-in id answers its kind, and the kind's type maps back to it.
  for (const WdbTempDom& d : kWdbTempDoms) {
    // Compares addresses: the lookup must return the table's own entry.
    EXPECT_EQ(WdbTempDomOf(d.id), &d);
    EXPECT_EQ(strncmp(d.name, "TEMP_DOM_", 9), 0);
  }
  EXPECT_EQ(WdbTempDomOf(TEMP_DOM_DATIMETZ)->kind, utlQlType2N(timestampT));
  EXPECT_EQ(WdbTempDomOf(TEMP_DOM_NATURAL)->kind, utlQlType2N(unsignedT));
  EXPECT_EQ(WdbTempDomOf(42), nullptr);
  EXPECT_EQ(WdbTypeBytes(varbinaryT | 7), 7u);
  EXPECT_EQ(WdbSlotBytes(timestampT), 20u);
}

}  // namespace
}  // namespace bridge_test
