// The layouts and identifiers of the OLE DB layer.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/oledb/oledbiface.h"

// Defined in header_alone.cpp, which has no header of its own, so this declaration must be kept in
// step with it by hand.
DBLENGTH OleDbHeaderAloneSize();

namespace {

TEST(OleDbTypesTest, RecordsHaveTheirPublishedSizes) {
  // 19 is the packed DB_NUMERIC, three single bytes and 16 of magnitude, and 88 is DBBINDING. The
  // sum comes from a unit that includes only oledb.h, so the header's layout is checked as it
  // stands alone.
  EXPECT_EQ(OleDbHeaderAloneSize(), 19u + 88u);
  static_assert(sizeof(DBDATE) == 6 && sizeof(DBTIME) == 6 && sizeof(DBTIMESTAMP) == 16 && sizeof(DECIMAL) == 16);
  static_assert(sizeof(DBCOLUMNINFO) == 80 && sizeof(DBPROP) == 72 && sizeof(ERRORINFO) == 44);
  // The magnitude of a DB_NUMERIC is little-endian right after the sign.
  DB_NUMERIC n{};
  // 12345 is 0x3039, so the low byte 0x39 comes first. It lies at offset 3, after precision, scale
  // and sign.
  n.val[0] = 0x39;
  n.val[1] = 0x30;
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&n)[3], 0x39);
  EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
}

TEST(OleDbTypesTest, GuidsParseFromTheirTextsAndAreDistinct) {
  struct Text {
    const GUID* guid;
    const char* text;
  };
  const Text texts[] = {
      {&DBPROPSET_DBINIT, "{C8B522BC-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_ROWSET, "{C8B522BE-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_DATASOURCEINFO, "{C8B522BB-5CF3-11CE-ADE5-00AA0044773D}"},
      {&SQLPROPSET_OPTHINTS, "{2344480C-33A7-11D1-9B1A-006008268B9E}"},
      {&DBPROPSET_PROVIDERROWSET, "{C8B522DF-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_SESSION, "{C8B522C6-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_DATASOURCE, "{C8B522BA-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_DATASOURCEINFOALL, "{C8B522C1-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_ROWSETALL, "{C8B522C2-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_SESSIONALL, "{C8B522C7-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_DBINITALL, "{C8B522CA-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBPROPSET_PROPERTIESINERROR, "{C8B522D4-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBSCHEMA_TABLES, "{C8B52229-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBSCHEMA_COLUMNS, "{C8B52214-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBSCHEMA_PROVIDER_TYPES, "{C8B5222C-5CF3-11CE-ADE5-00AA0044773D}"},
      {&DBGUID_DEFAULT, "{C8B521FB-5CF3-11CE-ADE5-00AA0044773D}"},
      {&CLSID_VornProv, "{033257B0-A3CC-11D5-8A53-0080C8E2F20A}"},
      {&CLSID_EXTENDEDERRORINFO, "{C8B522CF-5CF3-11CE-ADE5-00AA0044773D}"},
      {&CLSID_OLEDB_CONVERSIONLIBRARY, "{C8B522D1-5CF3-11CE-ADE5-00AA0044773D}"},
      {&CLSID_DataLinks, "{2206CDB2-19C1-11D1-89E0-00C04FD7A829}"},
  };
  for (const Text& t : texts) {
    GUID parsed{};
    // An ASSERT, because comparing a GUID that failed to parse would tell nothing.
    ASSERT_TRUE(ComGuidParse(t.text, &parsed)) << t.text;
    EXPECT_TRUE(IsEqualGUID(parsed, *t.guid)) << t.text;
  }
  std::set<std::string> seen, names;
  size_t traced = 0;
  for (size_t i = 0; i < kOleDbGuidCount; ++i) {
    // A GUID in braces takes 32 digits, 4 hyphens and 2 braces, so 38 characters and the
    // terminator.
    char text[39];
    ComGuidText(*kOleDbGuids[i].guid, text);
    // insert reports false for a value already in the set, so a GUID or a name listed twice fails
    // here and the message names the entry.
    EXPECT_TRUE(seen.insert(text).second) << kOleDbGuids[i].name << " repeats " << text;
    EXPECT_TRUE(names.insert(kOleDbGuids[i].name).second) << kOleDbGuids[i].name;
    traced += kOleDbGuids[i].traced;
  }
  // Marking another entry as traced, or unmarking one, means changing this number too.
  EXPECT_EQ(traced, 36u);  // the names the provider's trace prints
}

}  // namespace
