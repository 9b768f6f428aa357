// oledb.trc by level, its cut, masked statements, and the name tables.
#include "client/oledb/tests/oledb_test_util.h"

namespace {

TEST(OleDbTraceTest, LevelsDecideWhatIsWritten) {
  {
    oledbtest::TraceFolder trace(0);
    OleDbTrace(1, "error line\n");
    // Closing before the check means a file made as late as the close would still be caught.
    // TraceFolder's destructor then closes a second time, so a repeated close has to be harmless.
    OleDbTraceClose();
    EXPECT_FALSE(trace.exists());  // level 0 makes no file
  }
  for (int level : {1, 2}) {
    // The folder object lives for one pass only, so its destructor closes the trace and drops the
    // cached level before the next pass reads its own settings.
    oledbtest::TraceFolder trace(level);
    OleDbTrace(1, "%s \n", "[Vorn OLE DB Provider][X::Y()]:>> boom\n");
    OleDbTrace(2, "> IDBProperties::GetProperties, enter: cPropertySets=%d\n", 1);
    OleDbTrace(3, "detail\n");
    std::string text = trace.text();
    EXPECT_NE(text.find("[Vorn OLE DB Provider][X::Y()]:>> boom\n \n"), std::string::npos) << level;
    EXPECT_EQ(text.find("enter: cPropertySets=1") != std::string::npos, level == 2) << level;
    EXPECT_EQ(text.find("detail"), std::string::npos);
  }
}

TEST(OleDbTraceTest, LongTextsAreCutAndPasswordsMasked) {
  oledbtest::TraceFolder trace(1);
  std::string big(9000, 'x');
  OleDbTrace(1, "%s", big.c_str());
  OleDbTraceStatement(1, "> ICommandText::SetCommandText: %s\n", "CREATE USER u PASSWORD 'secret'");
  std::string text = trace.text();
  // Of the 9000 characters exactly 8192 survive, followed by a > that marks the cut; the next
  // check rules out a longer run.
  EXPECT_NE(text.find(std::string(8192, 'x') + ">"), std::string::npos);
  EXPECT_EQ(text.find(std::string(8193, 'x')), std::string::npos);
  EXPECT_NE(text.find("> ICommandText::SetCommandText: CREATE USER u PASSWORD ******\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(OleDbTraceTest, NameTables) {
  char b[kOleDbNameSize];
  EXPECT_STREQ(HResultName(HRESULT(0x80040E21), b), "DB_E_ERRORSOCCURRED");
  EXPECT_STREQ(HResultName(DB_S_ENDOFROWSET, b), "DB_S_ENDOFROWSET");
  EXPECT_STREQ(HResultName(0x12345678, b), "UNKNOWN RETURN CODE");
  EXPECT_STREQ(GuidName(IID_IDBInitialize, b), "IID_IDBInitialize");
  EXPECT_STREQ(GuidName(DBSCHEMA_TABLES, b), "DBSCHEMA_TABLES");
  // A GUID outside the table is spelled out in lower case with its leading zeros kept, so 0x0C0D
  // becomes 0c0d.
  const GUID odd = COM_GUID(0x0102A0B0, 0x0C0D, 0x0E0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xAB);
  EXPECT_STREQ(GuidName(odd, b), "IID not known:{0102a0b0-0c0d-0e0f-1011-1213141516ab}");
  EXPECT_STREQ(GuidName(IID_IRowsetIdentity, b), "IID not known:{0c733a09-2a1c-11ce-ade5-00aa0044773d}");
  EXPECT_STREQ(PropertySetName(DBPROPSET_DBINITALL, b), "DBPROPSET_DBINITALL");
  EXPECT_STREQ(PropertySetName(DBPROPSET_ROWSETALL, b), "Property Set not known:{c8b522c2-5cf3-11ce-ade5-00aa0044773d}");
  EXPECT_STREQ(PropertyIdName(DBPROP_INIT_PROMPT, b), "DBPROP_INIT_PROMPT");
  EXPECT_STREQ(PropertyIdName(9999, b), "9999");
  EXPECT_STREQ(PropertyStatusName(DBPROPSTATUS_NOTSETTABLE, b), "DBPROPSTATUS_NOTSETTABLE");
  EXPECT_STREQ(PropertyStatusName(9, b), "9");
  EXPECT_STREQ(PropertyFlagsName(0, b), "DBPROPFLAGS_NOTSUPPORTED");
  // 0x610 is 1024 + 512 + 16 = 1552: a value without a name in the table is printed in decimal.
  EXPECT_STREQ(PropertyFlagsName(0x610, b), "1552");
  EXPECT_STREQ(LiteralName(27, b), "DBLITERAL_SCHEMA_SEPARATOR");
  EXPECT_STREQ(LiteralName(15, b), "DBLITERAL_QUOTE");
  EXPECT_STREQ(LiteralName(21, b), "21");
}

TEST(OleDbTraceTest, TextsInTheOemCodePage) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  char* oem = nullptr;
  // The result counts UTF-16 units, 7 here, although the converted text takes 11 bytes: ü and ß
  // need two each and € three.
  EXPECT_EQ(WideToOemAlloc(u"Grüße €", &oem), 7);
  EXPECT_STREQ(oem, "Grüße €");  // three bytes for one unit: sized from the conversion
  OLECHAR* wide = nullptr;
  EXPECT_EQ(OemToWideAlloc(oem, &wide), 7);
  EXPECT_EQ(std::u16string(wide), u"Grüße €");
  free(oem);
  free(wide);
  char small[4];
  // Two euro signs need six bytes plus the terminator. On too little room the call fails and
  // leaves an empty string, not a partial one.
  EXPECT_FALSE(WideToOem(u"€€", small, sizeof small));
  EXPECT_STREQ(small, "");
  char cut[6];
  CopyTextCut(cut, sizeof cut, "ab€cd");  // 5 bytes of room: "ab" and no half euro
  EXPECT_STREQ(cut, "ab€");
  // Three bytes of room: after "ab" one is left, too few for the euro's three, so the character is
  // dropped whole.
  CopyTextCut(cut, 4, "ab€cd");
  EXPECT_STREQ(cut, "ab");
  setlocale(LC_CTYPE, "C");
}

}  // namespace
