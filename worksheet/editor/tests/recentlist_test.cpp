// Recently-used lists over a registry in a test folder: creation, the
// trimming rule with odd maxima, disabled lists, the long second read; and
// the multi-string operations as a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "worksheet/editor/recentlist.h"

namespace {

using namespace std::string_literals;

class RecentList : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/recentlistXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  static std::string Path(const char* name) {
    return "Software\\Vorn Technology\\Vorn Analytic Server\\8.1\\RecentlyUsedList\\"s + name;
  }
  // Writes a list's two values as another program (or a user) would.
  static void Store(const char* name, DWORD maximum, const std::string& items) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Path(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "MaxItems", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&maximum), 4);
    RegSetValueEx(key, "ValueItems", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(items.data()),
                  static_cast<DWORD>(items.size()));
    RegCloseKey(key);
  }
  static std::string Stored(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Path(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "no key";
    char data[512];
    DWORD size = sizeof data, type = 0;
    LONG r = RegQueryValueEx(key, "ValueItems", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_MULTI_SZ ? std::string(data, size) : "no value";
  }
  static std::vector<std::string> Items(const CRecentlyUsedList& list) {
    std::vector<std::string> items;
    uint32_t n = 0;
    list.GetCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      std::optional<std::string> item;
      list.GetItem(i, &item);
      items.push_back(item.value_or("?"));
    }
    return items;
  }
  std::string dir_;
};

TEST_F(RecentList, MadeWhenMissingThenSavedAndDeleted) {
  {
    CRecentlyUsedList none("Absent", false, 4);
    EXPECT_FALSE(none.HasName());
    none.SetEnabled(true);
    none.AddItem("a");
    none.Save();  // no key, no name: nothing
    EXPECT_EQ(Stored("Absent"), "no key");
  }
  CRecentlyUsedList list("CorvworksheetScripts", true, 4);
  EXPECT_EQ(list.GetMaximum(), 4u);
  EXPECT_EQ(Stored("CorvworksheetScripts"), "\0\0"s);
  EXPECT_FALSE(list.SetEnabled(true));
  for (const char* s : {"a.sql", "b.sql", "c.sql", "d.sql", "e.sql"}) list.AddItem(s);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"e.sql", "d.sql", "c.sql", "b.sql"}));  // the oldest dropped
  list.AddItem("c.sql");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c.sql", "e.sql", "d.sql", "b.sql"}));  // moved, none dropped
  EXPECT_EQ(Stored("CorvworksheetScripts"), "\0\0"s);  // adding stays in memory
  list.Save();
  EXPECT_EQ(Stored("CorvworksheetScripts"), "c.sql\0e.sql\0d.sql\0b.sql\0\0"s);
  CRecentlyUsedList again("CorvworksheetScripts", true, 9);
  again.SetEnabled(true);
  EXPECT_EQ(again.GetMaximum(), 4u);
  EXPECT_EQ(Items(again), Items(list));
  again.Delete();
  EXPECT_EQ(Stored("CorvworksheetScripts"), "no key");
}

TEST_F(RecentList, ADisabledListChangesNothingAndCountsNothing) {
  Store("L", 4, "x\0y\0\0"s);
  CRecentlyUsedList list("L", true, 4);
  list.AddItem("z");
  uint32_t n = 7;
  list.GetCount(&n);
  EXPECT_EQ(n, 0u);
  std::optional<std::string> item = "untouched";
  list.GetItem(0, &item);
  EXPECT_EQ(item, "untouched");
  EXPECT_EQ(list.Clear(), 0);
  list.SetEnabled(true);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "y"}));
  list.GetItem(5, &item);
  EXPECT_FALSE(item.has_value());
  EXPECT_EQ(list.Clear(), 1);
  EXPECT_TRUE(Items(list).empty());
}

TEST_F(RecentList, TheTrimmingRuleWithOddMaxima) {
  struct Case {
    DWORD maximum;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      // Above the maximum: the item at position 1 goes each time, so 4 stay.
      {2, {"n2", "n1", "c", "d"}},
      // 0: position -1 names nothing, the list grows.
      {0, {"n2", "n1", "a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    Store("Odd", c.maximum, "a\0b\0c\0d\0\0"s);
    CRecentlyUsedList list("Odd", true, 4);
    list.SetEnabled(true);
    list.AddItem("n1");
    list.AddItem("n2");
    EXPECT_EQ(Items(list), c.after);
  }
}

TEST_F(RecentList, ALongValueIsReadWholeThroughTheSecondRead) {
  std::string items;
  std::vector<std::string> want;
  for (int i = 0; i < 30; ++i) {
    want.push_back("item number " + std::to_string(i));
    items += want.back() + '\0';
  }
  items += '\0';
  ASSERT_GT(items.size(), 300u);
  Store("Long", 40, items);
  CRecentlyUsedList list("Long", true, 4);
  list.SetEnabled(true);
  EXPECT_EQ(Items(list), want);
}

TEST(MultiString, Operations) {
  const std::string abc = "a\0bb\0c\0\0"s, empty = "\0\0"s;
  EXPECT_EQ(recentlist::Count(abc), 3u);
  EXPECT_EQ(recentlist::Count(empty), 0u);
  EXPECT_EQ(recentlist::TotalSize(abc), 8u);
  EXPECT_EQ(recentlist::TotalSize(empty), 2u);
  EXPECT_EQ(recentlist::Item(abc, 1), "bb");
  EXPECT_FALSE(recentlist::Item(abc, 3).has_value());
  EXPECT_EQ(recentlist::Find(abc, "c"), 2);
  EXPECT_EQ(recentlist::Find(abc, "B"), -1);  // exact bytes
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {recentlist::Remove(abc, 0), "bb\0c\0\0"s},
      {recentlist::Remove(abc, 3), abc},
      {recentlist::Remove(abc, -1), abc},
      {recentlist::Remove("a\0\0"s, 0), empty},
      {recentlist::Insert(abc, "z", 0), "z\0a\0bb\0c\0\0"s},
      {recentlist::Insert(abc, "z", 9), "a\0bb\0c\0z\0\0"s},
      {recentlist::Insert(empty, "z", 0), "z\0\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
