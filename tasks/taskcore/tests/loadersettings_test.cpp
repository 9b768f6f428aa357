// Byte strings, the loader settings record with its stored and registry
// forms, editing several records at once, and the loader command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

CStrItem Item(const std::string& bytes) {
  CStrItem s;
  EXPECT_TRUE(s.Set(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size())));
  return s;
}
template <class T>
T Typed(const std::string& bytes) {
  T t;
  t.Set(Item(bytes));
  return t;
}

TEST(ByteStringTest, TextForms) {
  struct Case {
    std::string bytes, str, gui, hex, ascii;
  };
  const Case cases[] = {
      {std::string("\0A", 2), "\x01" "A", "?A", "0041", "\\x00\\A"},
      {",", ",", ",", "2C", "\\,"},
      {" ", " ", " ", "20", "\\x20"},
      {"\t\x7F\xFF!~", "\t\x7F\xFF!~", "?\x7F\xFF!~", "097FFF217E", "\\x09\\x7F\\xFF\\!\\~"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const CFFStrItem s = Typed<CFFStrItem>(c.bytes);
    EXPECT_EQ(s.GetStr().str(), c.str);
    EXPECT_EQ(s.GetStr().GetLength(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(s.GetGUIStr().str(), c.gui);
    EXPECT_EQ(s.GetHexStr().str(), c.hex);
    EXPECT_EQ(s.GetASCIIStr().str(), c.ascii);
  }
}

TEST(ByteStringTest, ValidityRules) {
  EXPECT_FALSE(Typed<CFFDelimiter>("").IsValid());
  EXPECT_TRUE(Typed<CFFDelimiter>(std::string(1, '\0')).IsValid());
  EXPECT_TRUE(Typed<CFFDelimiter>(std::string(255, ';')).IsValid());
  EXPECT_FALSE(Typed<CFFDelimiter>(std::string(256, ';')).IsValid());
  const std::pair<std::string, bool> nulls[] = {
      {"", true}, {"\t", true}, {"NULL", true}, {"\"", false}, {std::string(1, '\0'), false},
      {"a\nb", false}, {"\r", false},
  };
  for (const auto& [bytes, valid] : nulls) EXPECT_EQ(Typed<CNullValue>(bytes).IsValid(), valid) << bytes;
}

TEST(ByteStringTest, SetAppendAndRefusals) {
  RecordingBoxes boxes;
  CStrItem s = Item("ab");
  const BYTE more[] = {'c', 0};
  EXPECT_FALSE(s.Set(more, -1));
  EXPECT_FALSE(s.Append(more, -1));
  EXPECT_EQ(s, Item("ab"));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_TRUE(s.Append(more, 2));
  EXPECT_TRUE(s.Append(more, 0));
  EXPECT_EQ(s, Item(std::string("abc\0", 4)));
  EXPECT_NE(s, Item("abc"));
  EXPECT_TRUE(s.Append(s));
  EXPECT_EQ(s, Item(std::string("abc\0abc\0", 8)));
  EXPECT_TRUE(s.Set(CString("xy")));
  EXPECT_EQ(s, Item("xy"));
  EXPECT_TRUE(s.Set(more, 0));
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

// ------------------------------------------------------------ settings

Bytes Store(CCORVLOADSettings& s, int version) {
  CSerializeData doc;
  doc.m_nVersion = version;
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    ar.m_pDocument = &doc;
    s.Serialize(ar);
  }
  return f.Bytes();
}

void Load(CCORVLOADSettings& s, const Bytes& b, int version) {
  CSerializeData doc;
  doc.m_nVersion = version;
  CMemFile f(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&f, CArchive::load);
  ar.m_pDocument = &doc;
  s.Serialize(ar);
}

// The default record at version 18, field by field.
const Bytes kDefaultRecord = {
    0x01, 0x01, 0x01, 0x01, 0x00,  // exclusive, timing, warnings, mark, buffer flag
    0x00, 0x04, 0x00, 0x00,        // buffer 1024 KB
    0x00, 0x01, 0x00, 0x00, 0x00,  // rows to process: off, 1
    0x00, 0x01, 0x00, 0x00, 0x00,  // rows to skip: off, 1
    0x00, 0x00, 0x00, 0x00, 0x00,  // parallel loader: off, 0 threads
    0x00,                          // additional options ""
    0x00, 0x00, 0x00, 0x00,        // case conversion (raw)
    0x00, 0x00, 0x00, 0x00,        // unprintable mode (raw)
    0x00, 0x00,                    // strip leading, null-string flag
    0x00, 0x00,                    // null value: count 0
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  // append, result files, six keeps
};

TEST(LoaderSettingsTest, StoredFormIsByteExact) {
  CCORVLOADSettings s;
  ASSERT_EQ(kDefaultRecord.size(), 45u);
  EXPECT_EQ(Store(s, 18), kDefaultRecord);

  CCORVLOADSettingsDefault d("-j 4");
  d.m_strReserved = "rs";
  Bytes withReserved = kDefaultRecord;
  withReserved[24] = 4;
  withReserved.insert(withReserved.begin() + 25, {'-', 'j', ' ', '4'});
  withReserved.insert(withReserved.end(), {0x02, 'r', 's'});
  EXPECT_EQ(Store(d, 18), withReserved);

  // Every field away from its default, and back.
  CCORVLOADSettings all;
  all.m_bExclusive = false;
  all.m_nInputBufferSize = 0x01020304;
  all.m_bParallelLoader = true;
  all.m_nThreadCount = 8;
  all.m_strAddOptions = "-x";
  all.m_nCaseConvert = 2;
  all.m_nUnprintable = -1;
  all.m_bNullString = true;
  all.m_NullValue.Set(CString("N\tL"));
  all.m_bKeepBadLog = false;
  const Bytes b = Store(all, 18);
  const Bytes expected = {0x00, 0x01, 0x01, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x02, '-',  'x',  0x02,
                          0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x03, 0x00, 'N',  '\t', 'L',
                          0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00};
  EXPECT_EQ(b, expected);
  CCORVLOADSettings back;
  Load(back, b, 18);
  EXPECT_EQ(back, all);
  EXPECT_EQ(back.m_NullValue.GetHexStr().str(), "4E094C");
}

TEST(LoaderSettingsTest, OlderDocumentsKeepTheParallelFields) {
  CCORVLOADSettings source;
  source.m_bParallelLoader = true;
  source.m_nThreadCount = 3;
  source.m_nCaseConvert = 1;
  // A version-17 document has no parallel fields.
  Bytes v17 = Store(source, 18);
  v17.erase(v17.begin() + 19, v17.begin() + 24);
  CCORVLOADSettings target;
  target.m_nThreadCount = 7;
  Load(target, v17, 17);
  EXPECT_FALSE(target.m_bParallelLoader);
  EXPECT_EQ(target.m_nThreadCount, 7);
  EXPECT_EQ(target.m_nCaseConvert, 1);
  Load(target, Store(source, 18), 18);
  EXPECT_EQ(target, source);
}

TEST(LoaderSettingsTest, DefaultsEqualityAndAccessors) {
  static const char kDefault[] = "-j 4";
  CCORVLOADSettings s;
  EXPECT_TRUE(s.AddOptions_SetDefaultValue(kDefault));
  EXPECT_EQ(s.m_strAddOptions.str(), "");
  EXPECT_TRUE(s.SetDefault());
  EXPECT_EQ(s.m_strAddOptions.str(), "-j 4");
  s.AddOptions_SetDefaultValue(nullptr);
  EXPECT_EQ(s.m_strAddOptions.str(), "-j 4");  // until the next SetDefault
  CCORVLOADSettings other = s;
  other.AddOptions_SetDefaultValue(kDefault);
  EXPECT_EQ(other, s);
  other.m_NullValue.Set(CString("x"));
  EXPECT_NE(other, s);

  s.m_bKeepDDLScript = false;
  EXPECT_TRUE(s.IsNeedStoreTaskLog());
  EXPECT_FALSE(s.IsNeedStoreDDLScript());
  s.m_bResultFiles = false;
  EXPECT_FALSE(s.IsNeedCreateTaskFolder());
  EXPECT_FALSE(s.IsNeedStoreTaskLog());
  EXPECT_FALSE(s.IsNeedStoreBadLog());
}

class LoaderDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloaddefXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  static void PutValue(const Bytes& b) {
    CRegItem key(HKEY_CURRENT_USER, "Software\\Test\\DefaultSettings");
    ASSERT_TRUE(key.CreateKey(static_cast<const char*>(nullptr)));
    ASSERT_TRUE(key.SetValue("data", REG_BINARY, b.data(), static_cast<DWORD>(b.size())));
    key.CloseKey();
  }
  static Bytes GetValue() {
    CRegItem key(HKEY_CURRENT_USER, "Software\\Test\\DefaultSettings");
    EXPECT_TRUE(key.CreateKey(static_cast<const char*>(nullptr)));
    Bytes b(key.GetSize("data"));
    if (!b.empty()) key.QueryValue("data", REG_BINARY, b.data(), static_cast<DWORD>(b.size()));
    key.CloseKey();
    return b;
  }
  static CCORVLOADSettingsDefault Stored() {
    CCORVLOADSettingsDefault d;
    d.m_nCaseConvert = 2;
    d.m_strReserved = "kept";
    return d;
  }
  std::string dir_;
};

TEST_F(LoaderDefaultsTest, RegistryValueRoundTripsAndDamageGivesDefaults) {
  CCORVLOADSettingsDefault d = Stored();
  d.SetRegistryPath("Software\\Test");
  ASSERT_TRUE(d.IO(ioLoad));  // empty registry: the defaults
  EXPECT_EQ(d, CCORVLOADSettingsDefault());
  EXPECT_EQ(d.m_strReserved.str(), "");
  d.m_nCaseConvert = 2;
  d.m_strReserved = "kept";
  ASSERT_TRUE(d.IO(ioSave));
  CCORVLOADSettingsDefault expected = Stored();
  EXPECT_EQ(GetValue(), Store(expected, 18));

  CCORVLOADSettingsDefault back;
  back.SetRegistryPath("Software\\Test");
  ASSERT_TRUE(back.IO(ioLoad));
  EXPECT_EQ(back, d);
  EXPECT_EQ(back.m_strReserved.str(), "kept");

  RecordingBoxes boxes;
  Bytes cut = GetValue();
  cut.resize(30);
  PutValue(cut);
  CCORVLOADSettingsDefault damaged = Stored();
  damaged.SetRegistryPath("Software\\Test");
  ASSERT_TRUE(damaged.IO(ioLoad));
  EXPECT_EQ(damaged, CCORVLOADSettingsDefault());
  EXPECT_EQ(damaged.m_strReserved.str(), "");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LoaderDefaultsTest, LoadsAndSavesNest) {
  PutValue(Store(*std::make_unique<CCORVLOADSettingsDefault>(Stored()), 18));
  const Bytes original = GetValue();
  CCORVLOADSettingsDefault d;
  d.SetRegistryPath("Software\\Test");

  // A save before any load writes nothing; a later load still reads.
  d.m_nCaseConvert = 1;
  ASSERT_TRUE(d.IO(ioSave));
  EXPECT_EQ(d.GetNestingCounter(), 0);
  EXPECT_EQ(GetValue(), original);
  ASSERT_TRUE(d.IO(ioLoad));
  EXPECT_EQ(d.m_nCaseConvert, 2);

  // A second load reads nothing; the inner save writes nothing, the outer one does.
  PutValue({});
  ASSERT_TRUE(d.IO(ioLoad));
  EXPECT_EQ(d.m_nCaseConvert, 2);
  d.m_nCaseConvert = 0;
  ASSERT_TRUE(d.IO(ioSave));
  EXPECT_TRUE(GetValue().empty());
  ASSERT_TRUE(d.IO(ioSave));
  EXPECT_EQ(GetValue(), Store(d, 18));
  EXPECT_EQ(d.GetNestingCounter(), 0);
}

TEST_F(LoaderDefaultsTest, KeyThatCannotBeOpened) {
  RecordingBoxes boxes;
  PutValue(Store(*std::make_unique<CCORVLOADSettingsDefault>(Stored()), 18));
  CCORVLOADSettingsDefault d;
  d.m_nThreadCount = 5;
  d.SetRegistryPath(CString(std::string(300, 'k')));  // a key name over 255 bytes
  EXPECT_FALSE(d.IO(ioLoad));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_EQ(d.m_nThreadCount, 5);
  // The matching save has nothing to write, even once the path is good.
  d.SetRegistryPath("Software\\Test");
  EXPECT_TRUE(d.IO(ioSave));
  EXPECT_EQ(boxes.boxes.size(), 1u);
  CCORVLOADSettingsDefault check;
  check.SetRegistryPath("Software\\Test");
  ASSERT_TRUE(check.IO(ioLoad));
  EXPECT_EQ(check.m_nCaseConvert, 2);
}

TEST(LoaderSettingsSetTest, MergedEditing) {
  static const char kDefault[] = "-j 4";
  CCORVLOADSettings a;
  a.AddOptions_SetDefaultValue(kDefault);  // Set copies the pointer too
  a.m_nCaseConvert = 1;
  a.m_strAddOptions = "-q";
  CCORVLOADSettings b = a;
  b.m_nCaseConvert = 2;

  CCORVLOADSettingsSet set;
  ASSERT_TRUE(set.Set(a));
  EXPECT_FALSE(set.IsMultipleSettings());
  ASSERT_TRUE(set.Add(a));
  EXPECT_FALSE(set.IsMultipleSettings());
  ASSERT_TRUE(set.Add(b));
  for (int f = 0; f < cfFieldCount; ++f) {
    EXPECT_EQ(set.m_Flags[f].m_bSame, f != cfCaseConvert) << f;
    EXPECT_FALSE(set.m_Flags[f].m_bChanged) << f;
  }
  EXPECT_EQ(set.m_nCaseConvert, 0);
  EXPECT_EQ(set.m_strAddOptions.str(), "-q");
  EXPECT_TRUE(set.IsMultipleSettings());
  set.Flag(cfCaseConvert).m_bChanged = true;  // the user decides it
  EXPECT_FALSE(set.IsMultipleSettings());
  set.Flag(cfCaseConvert).m_bChanged = false;

  // A differing text and null value take their neutral values.
  CCORVLOADSettings c = a;
  c.m_strAddOptions = "-r";
  c.m_NullValue.Set(CString("N"));
  c.m_bExclusive = false;
  set.Add(c);
  EXPECT_EQ(set.m_strAddOptions.str(), "-j 4");
  EXPECT_EQ(set.m_NullValue.GetSize(), 0);
  EXPECT_TRUE(set.m_bExclusive);
  EXPECT_FALSE(set.Flag(cfExclusive).m_bSame);

  // The user sets every undecided field; SetTo copies only changed ones.
  set.m_nCaseConvert = 2;
  set.Flag(cfCaseConvert).m_bChanged = true;
  set.Flag(cfAddOptions).m_bChanged = true;
  set.m_strAddOptions = "-s";
  EXPECT_TRUE(set.IsMultipleSettings());
  set.Flag(cfNullValue).m_bChanged = true;
  set.Flag(cfExclusive).m_bChanged = true;
  EXPECT_FALSE(set.IsMultipleSettings());
  CCORVLOADSettings target = c;
  target.m_nThreadCount = 9;
  ASSERT_TRUE(set.SetTo(target));
  EXPECT_EQ(target.m_nCaseConvert, 2);
  EXPECT_EQ(target.m_strAddOptions.str(), "-s");
  EXPECT_EQ(target.m_NullValue.GetSize(), 0);
  EXPECT_TRUE(target.m_bExclusive);
  EXPECT_EQ(target.m_nThreadCount, 9);  // not changed: kept

  CCORVLOADSettingsSet copy = set;
  EXPECT_TRUE(copy.Flag(cfCaseConvert).m_bChanged);
}

// ------------------------------------------------------------ command line

CFileManager Files() {
  CFileManager f;
  f.m_strLogFileName = "/out/t 1.log";
  f.m_strTimingFileName = "/out/t.tim";
  f.m_arrBadFileNames.Add("/out/a.bad");
  f.m_arrBadFileNames.Add("/out/b.bad");
  return f;
}

CDBConnectInfo Login(const char* user, const char* password) {
  CDBConnectInfo c;
  c.m_strConnection = "srv";
  c.m_strDatabase = "db";
  c.m_strUser = user;
  c.m_strPassword = password;
  return c;
}

TEST(LoaderCommandLineTest, OptionsLines) {
  struct Case {
    const char* name;
    void (*edit)(CCORVLOADSettings&);
    const char* line;
  };
  static const char kJ4[] = "-j 4";
  const Case cases[] = {
      {"defaults", [](CCORVLOADSettings&) {}, "-b -u -g"},
      {"options default",
       [](CCORVLOADSettings& s) {
         s.AddOptions_SetDefaultValue(kJ4);
         s.SetDefault();
       },
       "-b -u -g -j 4"},
      {"blank options", [](CCORVLOADSettings& s) { s.m_strAddOptions = "   \t "; }, "-b -u -g"},
      {"trimmed options", [](CCORVLOADSettings& s) { s.m_strAddOptions = "  -x  1 "; }, "-b -u -g -x  1"},
      {"all off",
       [](CCORVLOADSettings& s) {
         s.m_bExclusive = s.m_bMarkBadPosition = false;
         s.m_bWarnings = false;
       },
       "-b -w"},
      {"every option",
       [](CCORVLOADSettings& s) {
         s.m_bInputBuffer = true;
         s.m_nInputBufferSize = 64;
         s.m_bWarnings = false;
         s.m_nCaseConvert = 1;
         s.m_nUnprintable = 1;
         s.m_bStripLeadingSpaces = true;
         s.m_bParallelLoader = true;
         s.m_bRowsToProcess = s.m_bSkipRows = s.m_bNullString = true;
         s.m_bAppend = false;
         s.m_strAddOptions = "-q";
       },
       "-b -u -f 64 -w -g -o 0 -z 0 -l -k 0 -q"},
      {"upper case, blanks",
       [](CCORVLOADSettings& s) {
         s.m_nCaseConvert = 2;
         s.m_nUnprintable = 2;
       },
       "-b -u -g -o 1 -z 1"},
      {"other non-zero modes",
       [](CCORVLOADSettings& s) {
         s.m_nCaseConvert = -3;
         s.m_nUnprintable = 7;
         s.m_bParallelLoader = true;
         s.m_nThreadCount = 12;
       },
       "-b -u -g -o 1 -z 1 -k 12"},
  };
  for (const Case& c : cases) {
    CCORVLOADSettings s;
    c.edit(s);
    EXPECT_EQ(CCORVLOADOptions::GetOptionsLine(&s).str(), c.line) << c.name;
  }
}

TEST(LoaderCommandLineTest, FullLinesMaskedAndReal) {
  const CFileManager files = Files();
  CCORVLOADSettings s;
  struct Case {
    bool connection;
    const char* user;
    const char* password;
    bool timing;
    const char* real;
    const char* masked;
  };
  const Case cases[] = {
      {true, "bob", "pw", true, "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" srv db bob/pw",
       "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" srv db bob/*****"},
      {true, "bob", "", true, "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" srv db bob",
       "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" srv db bob"},
      {true, "bob", "-e", false, "-b -u -g -e \"/out/t 1.log\" srv db bob/-e",
       "-b -u -g -e \"/out/t 1.log\" srv db bob/*****"},
      {false, "", "", true, "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" DUMMY DUMMY DUMMY/DUMMY",
       "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" DUMMY DUMMY DUMMY/*****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real);
    s.m_bTimingFile = c.timing;
    const CDBConnectInfo login = Login(c.user, c.password);
    CCORVLOADOptions o;
    ASSERT_TRUE(o.Init(&s, &files, c.connection ? &login : nullptr));
    EXPECT_EQ(o.GetStringOfCORVLOADOptions().str(), c.real);
    EXPECT_EQ(o.GetStringOfCORVLOADOptionsWOPassword().str(), c.masked);
    ASSERT_EQ(o.GetBadFileNames().GetSize(), 2);
    EXPECT_EQ(o.GetBadFileNames()[1].str(), "/out/b.bad");
  }
  // No log file name: no -e.
  CFileManager none;
  CCORVLOADOptions o;
  const CDBConnectInfo login = Login("u", "");
  o.Init(&s, &none, &login);
  EXPECT_EQ(o.GetStringOfCORVLOADOptions().str(), "-b -u -g srv db u");
}

TEST(LoaderCommandLineTest, MaskedLineNeverHoldsThePassword) {
  const CFileManager files = Files();
  CCORVLOADSettings s;
  for (const char* password : {"secret", "se cr\"et", " x ", "\"/out/t.tim\""}) {
    const CDBConnectInfo login = Login("u", password);
    CCORVLOADOptions o;
    o.Init(&s, &files, &login);
    const std::string masked = o.GetStringOfCORVLOADOptionsWOPassword().str();
    EXPECT_EQ(masked, "-b -u -g -e \"/out/t 1.log\" -t \"/out/t.tim\" srv db u/*****");
    EXPECT_EQ(masked.find("secret"), std::string::npos);
    std::vector<CString> argv;
    ASSERT_TRUE(o.GetArgumentVector(&argv));
    EXPECT_EQ(argv.back().str(), std::string("u/") + password);
  }
}

TEST(LoaderCommandLineTest, ArgumentVector) {
  const CFileManager files = Files();
  CCORVLOADSettings s;
  s.m_bInputBuffer = true;
  s.m_nInputBufferSize = 32;
  s.m_nCaseConvert = 2;
  s.m_strAddOptions = "  -j 4 -x \"a b\"\t-y ";
  const CDBConnectInfo login = Login("o\"brien", "a b");
  CCORVLOADOptions o;
  o.Init(&s, &files, &login);
  std::vector<CString> argv{"corvload"};
  ASSERT_TRUE(o.GetArgumentVector(&argv));
  std::vector<std::string> got;
  for (const CString& a : argv) got.push_back(a.str());
  EXPECT_EQ(got, (std::vector<std::string>{"corvload", "-b", "-u", "-f", "32", "-g", "-o", "1", "-j", "4", "-x", "a b",
                                           "-y", "-e", "/out/t 1.log", "-t", "/out/t.tim", "srv", "db",
                                           "o\"brien/a b"}));
  // Without a connection the DUMMY login is for texts only.
  CCORVLOADOptions preview;
  preview.Init(&s, &files, nullptr);
  std::vector<CString> none;
  EXPECT_FALSE(preview.GetArgumentVector(&none));
  EXPECT_TRUE(none.empty());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The loader itself takes the vector: every option is known to it, the
// paths and the login stay whole, and it gets as far as the script.
TEST(LoaderCommandLineTest, TheLoaderAcceptsTheVector) {
  char tmpl[] = "/tmp/corvloadargsXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  CFileManager files;
  files.m_strLogFileName = (dir + "/err log.log").c_str();
  files.m_strTimingFileName = (dir + "/t.tim").c_str();
  CCORVLOADSettings s;
  s.m_bInputBuffer = true;
  s.m_nInputBufferSize = 64;
  s.m_bWarnings = false;
  s.m_nCaseConvert = 2;
  s.m_nUnprintable = 1;
  s.m_bStripLeadingSpaces = true;
  s.m_bParallelLoader = true;
  s.m_strAddOptions = " -j 2 ";
  const CDBConnectInfo login = Login("o\"b", "a b");
  const std::string script = dir + "/missing script.tyld";
  for (const char* extra : {"", " -x"}) {
    s.m_strAddOptions += extra;
    CCORVLOADOptions o;
    o.Init(&s, &files, &login);
    std::vector<CString> argv{CORVLOAD_PROGRAM};
    ASSERT_TRUE(o.GetArgumentVector(&argv));
    argv.push_back(script.c_str());
    // What it prints and what its error log holds, together.
    const std::string out = dir + "/out";
    const int fd = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    CChildProcess child;
    ASSERT_TRUE(child.Start(argv, -1, fd, fd));
    ASSERT_TRUE(child.Wait(30000));
    close(fd);
    const std::string text = ReadAll(out) + ReadAll(files.m_strLogFileName.str());
    SCOPED_TRACE(text);
    const bool accepted = *extra == 0;
    EXPECT_EQ(text.find("X is not a valid TYLD option") == std::string::npos, accepted);
    EXPECT_EQ(text.find("cannot open file '" + script + "'") != std::string::npos, accepted);
    EXPECT_EQ(std::filesystem::exists(files.m_strTimingFileName.str()), accepted);
    std::filesystem::remove(files.m_strTimingFileName.str());
    std::filesystem::remove(files.m_strLogFileName.str());
  }
  std::filesystem::remove_all(dir);
}

TEST(LoaderCommandLineTest, ExitCodes) {
  const std::pair<uint32_t, bool> cases[] = {{0, true},  {1, false}, {2, false}, {3, true},  {4, true},
                                              {5, false}, {6, false}, {7, false}, {8, false}, {255, false},
                                              {0xFFFFFFFF, false}};
  for (const auto& [code, ok] : cases) EXPECT_EQ(ProcessCORVLOADExitCode(code), ok) << code;
}

TEST(LoaderCommandLineTest, ResultFiles) {
  CStorageLog log;
  EXPECT_TRUE(log.SetData("a"));
  EXPECT_TRUE(log.AddLog("b\n"));
  EXPECT_TRUE(log.SetFileName("/out/t.log"));
  CCORVLOADResultFiles r;
  r.m_Rejects.Add(log);
  EXPECT_EQ(r.m_Rejects[0].GetData().str(), "ab\n");
  EXPECT_EQ(r.m_Rejects[0].GetFileName().str(), "/out/t.log");
  EXPECT_TRUE(log.Clear());
  EXPECT_TRUE(log.GetData().IsEmpty());
  EXPECT_TRUE(r.m_Log.GetData().IsEmpty());
}

}  // namespace
