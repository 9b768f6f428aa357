// The windowless exports: data sources and connections as the enterprise
// manager sends them, the installer's remove request, corvane.ini's path,
// the entries that only say they are not supported, and the data-source list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/zephrin/tests/setup_fixture.h"
#include "worksheet/app/testing/recordingboxes.h"

namespace {

constexpr char kSales[] =
    "[Sales]\nDriver=Corvane ODBC Driver\nDescription=Sales data\nConnection=main\nDATABASE=sales\nUID=ann\n";

std::string narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text == 0x7F ? '|' : static_cast<char>(*text);
  return out;
}

TEST_F(SetupTest, DataSourcesWithoutAWindow) {
  auto indirectW = Entry<ConfigDSNIndirectWFn>("ConfigDSNIndirectW");
  auto indirectA = Entry<ConfigDSNIndirectAFn>("ConfigDSNIndirectA");
  Files(kSales, "");
  // A name that exists, in another case: nothing written.
  std::string before = Read("user.ini");
  EXPECT_EQ(indirectW(1, u"Corvane ODBC Driver", u"DSN=SALES;Description=other;"), 18u);
  EXPECT_EQ(Read("user.ini"), before);
  // A new one: the transferable keys, the driver, nothing else.
  EXPECT_EQ(indirectW(1, u"Corvane ODBC Driver",
                      u"DSN=whs;Description=Warehouse;Connection=main;Database=whs;UID=admin;SERVER=x;"),
            0u);
  EXPECT_EQ(Value(1, "whs", "Driver"), "Corvane ODBC Driver");
  EXPECT_EQ(Value(1, "whs", "Description"), "Warehouse");
  EXPECT_EQ(Value(1, "whs", "DATABASE"), "whs");
  EXPECT_EQ(Value(1, "whs", "UID"), "admin");
  EXPECT_EQ(Value(1, "whs", "SERVER"), "<none>");
  // A change of an existing one keeps what the text does not name.
  EXPECT_EQ(indirectA(2, "Corvane ODBC Driver", "DSN=Sales;Description=Umsätze;"), 0u);
  EXPECT_EQ(Value(1, "Sales", "Description"), "Umsätze");
  EXPECT_EQ(Value(1, "Sales", "UID"), "ann");
  // Without a name nothing can be stored: a refusal, not a success.
  EXPECT_NE(indirectW(1, u"Corvane ODBC Driver", u"Description=x;"), 0u);
  // Removal, then a removal of what is gone.
  EXPECT_EQ(indirectW(3, u"Corvane ODBC Driver", u"DSN=whs;"), 0u);
  EXPECT_EQ(Value(1, "whs", "Driver"), "<none>");
  EXPECT_NE(indirectW(3, u"Corvane ODBC Driver", u"Description=x;"), 0u);
  // A password is not written into the system file.
  SetMode(2);
  EXPECT_NE(indirectW(1, u"Corvane ODBC Driver", u"DSN=sys;Connection=main;Database=d;PWD=secret;"), 0u);
  SetMode(0);
  EXPECT_EQ(Read("odbc.ini").find("secret"), std::string::npos);
}

TEST_F(SetupTest, TheInstallersRemoveRequest) {
  auto configDsn = Entry<ConfigDSNWFn>("ConfigDSNW");
  Files(std::string(kSales) + "[b]\nDriver=Corvane ODBC Driver\n", "");
  uint32_t code = 0;
  EXPECT_EQ(configDsn(nullptr, 3, u"Corvane ODBC Driver", u""), 0);
  EXPECT_EQ(InstallerError(&code), "Corvane ODBC Driver");
  EXPECT_EQ(code, 8u);
  // The installer's form with NUL-separated pairs: only its first pair.
  const char16_t pairs[] = u"DSN=Sales\0Description=b\0DSN=b\0";
  EXPECT_EQ(configDsn(nullptr, 3, u"Corvane ODBC Driver", pairs), 1);
  EXPECT_EQ(Value(1, "Sales", "Driver"), "<none>");
  EXPECT_EQ(Value(1, "b", "Driver"), "Corvane ODBC Driver");
}

TEST_F(SetupTest, ServerConnectionsWithoutAWindow) {
  auto connW = Entry<ConfigConnectionIndirectWFn>("ConfigConnectionIndirectW");
  auto connA = Entry<ConfigConnectionIndirectAFn>("ConfigConnectionIndirectA");
  const std::string ini = "[CONNECTION main]\nType=IPv4\nHost=alpha\nPort=5001\nBindAll=1\n";
  struct Case {
    uint16_t request;
    const char16_t* text;
    uint32_t status;
    const char* file;  // corvane.ini afterwards; null: unchanged
  } cases[] = {
      // No CONNECTION key: 8, nothing written.
      {1, u"HOST=x;PORT=5001;", 8, nullptr},
      // An existing name is updated in place, its other keys kept.
      {1, u"CONNECTION=main;HOST=dbhost;PORT=6001;", 0,
       "\r\n[CONNECTION main]\r\nType=IPv4\r\nHost=dbhost\r\nPort=6001\r\nBindAll=1\r\n\r\n"},
      // A new one goes at the end.
      {1, u"CONNECTION=backup;HOST=b;PORT=7", 0,
       "\r\n[CONNECTION main]\r\nType=IPv4\r\nHost=alpha\r\nPort=5001\r\nBindAll=1\r\n"
       "\r\n[CONNECTION backup]\r\nType=IPv4\r\nHost=b\r\nPort=7\r\n\r\n"},
      // A name that names nothing changes nothing, but the file is rewritten.
      {2, u"CONNECTION=other;HOST=b;", 0,
       "\r\n[CONNECTION main]\r\nType=IPv4\r\nHost=alpha\r\nPort=5001\r\nBindAll=1\r\n\r\n"},
      // A port without digits stays as it was.
      {2, u"CONNECTION=main;PORT=abc;HOST=h", 0,
       "\r\n[CONNECTION main]\r\nType=IPv4\r\nHost=h\r\nPort=5001\r\nBindAll=1\r\n\r\n"},
      {3, u"CONNECTION=main", 0, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.text));
    Put("corvane.ini", ini);
    EXPECT_EQ(connW(c.request, c.text), c.status);
    EXPECT_EQ(Read("corvane.ini"), c.file != nullptr ? std::string(c.file) : ini);
  }
  // A file the model may not rewrite (read only in part): a failure status.
  Put("corvane.ini", "; caf\xE9\n[CONNECTION main]\nHost=a\n");
  EXPECT_EQ(connA(1, "CONNECTION=main;HOST=b;"), 11u);
  EXPECT_EQ(Read("corvane.ini"), "; caf\xE9\n[CONNECTION main]\nHost=a\n");
}

TEST_F(SetupTest, SmallEntries) {
  EXPECT_EQ(Entry<GetSteppingFn>("GetStepping")(), 0u);
  char16_t* wide = Entry<GetCorvaneIniWFn>("GetCorvaneIniW")();
  char* bytes = Entry<GetCorvaneIniAFn>("GetCorvaneIniA")();
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(narrow(wide), PathOf("corvane.ini"));
  EXPECT_EQ(std::string(bytes), PathOf("corvane.ini"));
  std::free(wide);
  std::free(bytes);
  // Not supported: a box only with a parent window, and TRUE either way.
  RecordingBoxes boxes;
  int parent = 0;
  EXPECT_EQ(Entry<ConfigDriverWFn>("ConfigDriverW")(nullptr, 1, u"d", u"", nullptr, 0, nullptr), 1);
  EXPECT_EQ(Entry<ConfigTranslatorWFn>("ConfigTranslatorW")(nullptr, nullptr), 1);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(Entry<ConfigDriverWFn>("ConfigDriverW")(&parent, 1, u"d", u"", nullptr, 0, nullptr), 1);
  EXPECT_EQ(Entry<ConfigTranslatorWFn>("ConfigTranslatorW")(&parent, nullptr), 1);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, "This driver does not support the ConfigDriver function.");
  EXPECT_EQ(boxes.shown[1].text, "This driver does not support the ConfigTranslator function.");
  for (const auto& box : boxes.shown) {
    EXPECT_EQ(box.caption, "Corvane ODBC Error");
    EXPECT_EQ(box.style, MB_TASKMODAL | MB_ICONEXCLAMATION);
    EXPECT_FALSE(box.owned);
  }
}

TEST_F(SetupTest, TheListOfDataSources) {
  auto init = Entry<CorvaneSourcesInitFn>("CorvaneSourcesInit");
  auto nextW = Entry<CorvaneSourcesWFn>("CorvaneSourcesW");
  auto nextA = Entry<CorvaneSourcesAFn>("CorvaneSourcesA");
  auto release = Entry<CorvaneSourcesFreeFn>("CorvaneSourcesFree");
  char16_t buffer[4096];
  // None of the product's driver: the first call says so, the buffer stays.
  Files("[other]\nDriver=PostgreSQL\n", "");
  void* none = init(0);
  ASSERT_NE(none, nullptr);
  buffer[0] = u'#';
  EXPECT_EQ(nextW(none, buffer, 4096), 0);
  EXPECT_EQ(buffer[0], u'#');
  release(none);
  EXPECT_EQ(nextW(nullptr, buffer, 4096), 0);
  release(nullptr);

  Files(std::string(kSales) + "[other]\nDriver=PostgreSQL\n[gone]\nDriver=corvane odbc driver\nDATABASE=g\n",
        "[whs]\nDriver=Corvane ODBC Driver\nDescription=Z\xC3\xBCrich\nDATABASE=w\n");
  struct Case {
    uint32_t flags;
    std::vector<std::string> records;
  } cases[] = {
      {0, {"USER|Sales|Sales data|main|Corvane3|sales|", "USER|gone|||Corvane3||", "SYSTEM|whs|Z\xFCrich||Corvane3|w|"}},
      {0x1E, {"USER|Sales|", "USER|gone|", "SYSTEM|whs|"}},
      {0x1001, {"Sales\nSales data\nmain\nCorvane3\nsales\n", "gone\n\n\nCorvane3\n\n", "whs\nZ\xFCrich\n\nCorvane3\nw\n"}},
  };
  for (const Case& c : cases) {
    void* list = init(c.flags);
    // Removed after the list was read: still listed by name, its fields empty.
    Files(std::string(kSales), "[whs]\nDriver=Corvane ODBC Driver\nDescription=Z\xC3\xBCrich\nDATABASE=w\n");
    std::vector<std::string> got;
    while (nextW(list, buffer, 4096) == 1) got.push_back(narrow(buffer));
    EXPECT_EQ(got, c.records) << c.flags;
    EXPECT_EQ(nextW(list, buffer, 4096), 0);
    release(list);
    Files(std::string(kSales) + "[gone]\nDriver=corvane odbc driver\nDATABASE=g\n",
          "[whs]\nDriver=Corvane ODBC Driver\nDescription=Z\xC3\xBCrich\nDATABASE=w\n");
  }
  // The 8-bit form shares the position; a short buffer cuts the record.
  void* list = init(0);
  char bytes[64];
  EXPECT_EQ(nextW(list, buffer, 8), 1);
  EXPECT_EQ(narrow(buffer), "USER|Sa");
  EXPECT_EQ(nextA(list, bytes, 5), 1);
  EXPECT_EQ(std::string(bytes), "USER");
  EXPECT_EQ(nextA(list, bytes, sizeof bytes), 1);
  EXPECT_EQ(std::string(bytes), "SYSTEM\x7Fwhs\x7FZ\xC3\xBCrich\x7F\x7F" "Corvane3\x7Fw\x7F");
  EXPECT_EQ(nextA(list, bytes, sizeof bytes), 0);
  release(list);
}

}  // namespace
