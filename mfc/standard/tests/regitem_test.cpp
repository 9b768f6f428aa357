#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"

namespace {

class RegItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/regitemXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(RegItemTest, PathsOfCreatedKeys) {
  struct Case {
    const char* base;
    const char* sub;
    const char* path;
  };
  const Case cases[] = {
      {"Software\\A", "B", "Software\\A\\B"},
      {"Software\\A", "", "Software\\A"},
      {"Software\\A", nullptr, "Software\\A"},
      {"Software\\A\\", "B", "Software\\A\\B"},
  };
  for (const Case& c : cases) {
    CRegItem item(HKEY_CURRENT_USER, c.base);
    ASSERT_TRUE(item.CreateKey(c.sub)) << c.path;
    EXPECT_EQ(item.GetPath(), c.path);
    item.CloseKey();
  }
  CRegItem item(HKEY_CURRENT_USER, "Software");
  ASSERT_TRUE(item.CreateKeyEx("X\\Y"));
  item.CloseKey();
  ASSERT_TRUE(item.CreateKey("Z"));
  EXPECT_EQ(item.GetPath(), "X\\Y\\Z");
  item.CloseKey();

  item.SetDefault();
  EXPECT_EQ(item.GetPath(), "MyApp\\1.0");

  CRegItem fresh(HKEY_CURRENT_USER, "N");
  ASSERT_TRUE(fresh.CreateKey("new"));
  EXPECT_FALSE(fresh.IsOpen());
  fresh.CloseKey();
  ASSERT_TRUE(fresh.CreateKey("new"));
  EXPECT_TRUE(fresh.IsOpen());
  fresh.CloseKey();
}

TEST_F(RegItemTest, FoldersNeverClimbAboveTheStart) {
  CRegItem item(HKEY_CURRENT_USER, "S\\A");
  EXPECT_EQ(item.BackFolder(1), 0);  // no AddFolder yet
  ASSERT_TRUE(item.CreateKey(""));
  EXPECT_FALSE(item.IsFolderExist("B"));
  ASSERT_TRUE(item.AddFolder("B"));
  EXPECT_EQ(item.GetPath(), "S\\A\\B");
  ASSERT_TRUE(item.AddFolder("C"));
  EXPECT_EQ(item.BackFolder(2), 1);
  EXPECT_EQ(item.GetPath(), "S\\A");
  EXPECT_EQ(item.BackFolder(1), 0);
  EXPECT_EQ(item.GetPath(), "S\\A");
  EXPECT_TRUE(item.IsFolderExist("b"));

  // Refusals the caller handles: no report.
  RecordingBoxes boxes;
  EXPECT_EQ(item.DeleteFolder("B"), 0);  // B still holds C
  EXPECT_EQ(item.DeleteFolder("Z"), 0);  // not there
  EXPECT_TRUE(item.IsFolderExist("B"));
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_TRUE(item.AddFolder("B"));
  ASSERT_TRUE(item.AddFolder("C"));
  EXPECT_EQ(item.DeleteKey(FALSE), 1);
  CRegItem check(HKEY_CURRENT_USER, "S\\A");
  ASSERT_TRUE(check.CreateKey("B"));
  EXPECT_FALSE(check.IsFolderExist("C"));
  check.CloseKey();
}

TEST_F(RegItemTest, ASchemeKeyOnAFreshStoreIsCreatedAndItsSubKeysListInOrder) {
  CRegItem read(HKEY_CURRENT_USER, "Software\\Em");
  ASSERT_TRUE(read.CreateKey("Connection Schemes"));
  EXPECT_FALSE(read.KeyExisted());  // just created: the reader's defaults apply
  CString name;
  EXPECT_EQ(read.EnumKey(0, &name), 0);
  for (const char* sub : {"beta", "Alpha", "gamma"}) {
    ASSERT_TRUE(read.AddFolder(sub));
    ASSERT_TRUE(read.BackFolder(1));
  }
  read.CloseKey();
  CRegItem write(HKEY_CURRENT_USER, "Software\\Em");
  ASSERT_TRUE(write.CreateKey("Connection Schemes"));
  EXPECT_TRUE(write.KeyExisted());
  std::vector<std::string> names;
  for (DWORD i = 0; write.EnumKey(i, &name); ++i) names.push_back(name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  ASSERT_TRUE(write.SetValue("Host", "h1"));
  EXPECT_EQ(write.DeleteValue("Host"), 1);
  EXPECT_EQ(write.DeleteValue("Host"), 0);
  EXPECT_EQ(write.GetType("Host"), 0u);
  write.CloseKey();

}

TEST_F(RegItemTest, TypedValuesHaveTheirRegistryForms) {
  CRegItem item(HKEY_CURRENT_USER, "V");
  ASSERT_TRUE(item.CreateKey(""));
  struct Case {
    const char* name;
    DWORD type;
    DWORD size;
  };
  ASSERT_TRUE(item.SetValue("int", 5));
  ASSERT_TRUE(item.SetValue("ulong", 5UL));
  ASSERT_TRUE(item.SetValue("long", -3L));
  ASSERT_TRUE(item.SetValue("char", 'c'));
  ASSERT_TRUE(item.SetValue("ushort", static_cast<unsigned short>(9)));
  ASSERT_TRUE(item.SetValue("double", 2.5));
  ASSERT_TRUE(item.SetValue("size", CSize(3, 4)));
  ASSERT_TRUE(item.SetValue("time", CTime(1700000000)));
  ASSERT_TRUE(item.SetValue("rect", CRect(1, 2, 3, 4)));
  ASSERT_TRUE(item.SetValue("s", "abc"));
  const Case cases[] = {{"int", REG_BINARY, 4},  {"ulong", REG_DWORD, 4},  {"long", REG_DWORD, 4},
                        {"char", REG_BINARY, 1}, {"ushort", REG_BINARY, 2}, {"double", REG_BINARY, 8},
                        {"size", REG_BINARY, 8}, {"time", REG_BINARY, 8},  {"rect", REG_BINARY, 16},
                        {"s", REG_SZ, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(item.GetType(c.name), c.type) << c.name;
    EXPECT_EQ(item.GetSize(c.name), c.size) << c.name;
  }
  BYTE raw[4];
  ASSERT_TRUE(item.QueryValue("int", raw, 4));
  EXPECT_EQ(std::vector<BYTE>(raw, raw + 4), (std::vector<BYTE>{5, 0, 0, 0}));

  long l = 0;
  CRect r;
  CString s;
  double d = 0;
  EXPECT_TRUE(item.QueryValue("long", &l));
  EXPECT_EQ(l, -3);
  EXPECT_TRUE(item.QueryValue("rect", &r));
  EXPECT_EQ(r, CRect(1, 2, 3, 4));
  EXPECT_TRUE(item.QueryValue("s", &s));
  EXPECT_EQ(s, "abc");
  EXPECT_TRUE(item.GetValue("double", &d, 0.0));
  EXPECT_EQ(d, 2.5);

  CRect dflt;
  EXPECT_EQ(item.GetValue("missing", &dflt, CRect(1, 2, 3, 4)), 0);
  EXPECT_EQ(dflt, CRect(1, 2, 3, 4));
  EXPECT_EQ(item.GetValue("missing", &s, "fallback"), 0);
  EXPECT_EQ(s, "fallback");
  EXPECT_EQ(item.GetValue("double", &l, 7L), 0);  // 8 bytes do not fit a long's 4
  EXPECT_EQ(l, 7);
  unsigned int partial = 0xAABBCCDD;
  EXPECT_TRUE(item.QueryValue("ushort", &partial));  // 2 stored bytes: the rest stays
  EXPECT_EQ(partial, 0xAABB0009u);
  item.CloseKey();
}

TEST_F(RegItemTest, MachineKeysAreOpenedForReading) {
  if (geteuid() == 0) {
    CRegItem admin(HKEY_LOCAL_MACHINE, "Software\\M");
    admin.SetMode(CRegItem::modeAllAccess);
    ASSERT_TRUE(admin.CreateKey(""));
    ASSERT_TRUE(admin.SetValue("v", 1));
    admin.CloseKey();
  } else {
    GTEST_SKIP() << "needs a machine-wide key made by the superuser";
  }
  CRegItem item(HKEY_LOCAL_MACHINE, "Software\\M");
  ASSERT_TRUE(item.CreateKey(""));
  EXPECT_FALSE(item.SetValue("v", 2));
  int v = 0;
  EXPECT_TRUE(item.QueryValue("v", &v));
  EXPECT_EQ(v, 1);
  item.CloseKey();

  RecordingBoxes boxes;
  EXPECT_FALSE(item.SetMode(static_cast<CRegItem::EMode>(7)));
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
