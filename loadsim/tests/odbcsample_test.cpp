// The text-import script generated for an ODBC sample, byte for byte, and
// the sample's row budget.
#include <gtest/gtest.h>

#include <string>

#include "loadsim/odbcsample.h"

namespace {

OdbcImportDescription Full() {
  OdbcImportDescription d;
  d.text[3] = "TABLE t";
  d.text[5] = "x?y?";
  d.text[6] = "ID?NAME?";
  d.text[7] = " ID == 3";
  d.text[8] = "INT ID?";
  d.text[9] = "v ID + 1?";
  d.text[10] = "/tmp/drtAB12";
  d.text[12] = "\tLIBRARY @lib.so\r\n\t{\r\n\t\tINT f(INT)\r\n\t}\r\n\r\n";
  d.text[13] = "lib.so\xAC" "go\xAC";
  d.text[14] = "SKIP 2\xAC" "NULL -\xAC";
  return d;
}

TEST(TextImportScript, EveryBlockInItsPlace) {
  const std::string expected =
      "//NOTE: this generated script file is a text-import\r\n"
      "//      equivalent to the ODBC import script file.\r\n\r\n"
      "IMPORT@/tmp/drtAB12\r\n{\r\n"
      "\tSKIP 2\r\n\tNULL -\r\n\r\n"
      "\tLIBRARY @lib.so\r\n\t{\r\n\t\tINT f(INT)\r\n\t}\r\n\r\n"
      "\tINIT\r\n\t{\r\n\t\tLIBRARY @lib.so ( 'go' )\r\n\t}\r\n\r\n"
      "\tTYPE\r\n\t{\r\n\t\tINT ID\r\n\t}\r\n\r\n"
      "\tVAR\r\n\t{\r\n\t\tv ID + 1\r\n\t}\r\n\r\n"
      "\tRECORD\r\n\t{\r\n\t\tID\t10\r\n\t\tNAME\t20\\r\\n\r\n\t}\r\n\r\n"
      "\tSKIPIF ID == 3\r\n\r\n"
      "\tTABLE t\r\n\t{\r\n\t\tx\tID\r\n\t\ty\tNAME\r\n\t}\r\n}\r\n";
  EXPECT_EQ(TextImportScript(Full(), {"ID", "NAME"}, {10, 20}), expected);
}

TEST(TextImportScript, EmptyFieldsLeaveTheirBlocksOutAndAnEmptyExpressionEndsTheColumns) {
  OdbcImportDescription d = Full();
  for (int i : {7, 8, 9, 12, 13, 14}) d.text[i].clear();
  d.text[5] = "x?y?z?";
  d.text[6] = "ID??NAME?";
  const std::string expected =
      "//NOTE: this generated script file is a text-import\r\n"
      "//      equivalent to the ODBC import script file.\r\n\r\n"
      "IMPORT@/tmp/drtAB12\r\n{\r\n"
      "\tRECORD\r\n\t{\r\n\t\tID\t10\\r\\n\r\n\t}\r\n\r\n"
      "\tTABLE t\r\n\t{\r\n\t\tx\tID\r\n\t}\r\n}\r\n";
  EXPECT_EQ(TextImportScript(d, {"ID"}, {10}), expected);
  // An INIT pair with an empty initialisation string is the last one.
  d.text[13] = std::string("a.so\xAC\xAC") + "b.so\xAC" "x\xAC";
  EXPECT_NE(TextImportScript(d, {"ID"}, {10}).find("\t\tLIBRARY @a.so ( '' )\r\n\t}\r\n"), std::string::npos);
}

TEST(SampleBudget, RowsAreBoundedToAboutThreeMebibytes) {
  EXPECT_EQ(SampleRowBudget(100), 30247);
  EXPECT_EQ(SampleRowBudget(11), 209715);
}

}  // namespace
