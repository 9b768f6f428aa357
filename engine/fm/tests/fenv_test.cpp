/*
 * Checks the naming functions on plain strings, with no database mounted: a name is split into the
 * path of data file 0 and a base name, the base name helps cut that path down to its folder, and
 * the current database name is set and read back.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/fm/fenv.h"

namespace {

TEST(Naming, ParseDbname) {
  struct Case {
    const char* name;
    const char* path0;
    const char* base;
  } cases[] = {
      {"/data/db/sales.N05", "/data/db/sales.N00", "sales"},
      {"sales", "sales.N00", "sales"},
      {"rel/x.y/sales", "rel/x.y/sales.N00", "sales"},
      {"a.b.c", "a.b.N00", "a.b"},
      {"/d/0", "/d/0.N00", "0"},
  };
  for (const auto& c : cases) {
    char path[FM_PATHLEN], base[FM_PATHLEN];
    EXPECT_EQ(fm_parse_dbname(path, base, c.name), 0);
    EXPECT_STREQ(path, c.path0) << c.name;
    EXPECT_STREQ(base, c.base) << c.name;
  }
  char base[FM_PATHLEN];
  // The path output may be null when only the base name is wanted.
  EXPECT_EQ(fm_parse_dbname(nullptr, base, "/x/only"), 0);
  EXPECT_STREQ(base, "only");
}

TEST(Naming, OverlongNamesAreRefused) {
  char path[FM_PATHLEN], base[FM_PATHLEN];
  std::string fits(FM_PATHLEN - 5, 'n');  // plus ".N00" and the terminator
  EXPECT_EQ(fm_parse_dbname(path, base, fits.c_str()), 0);
  // One character more leaves no room for the terminator; both outputs then come back empty.
  std::string too_long = fits + "n";
  EXPECT_EQ(fm_parse_dbname(path, base, too_long.c_str()), -1);
  EXPECT_STREQ(path, "");
  EXPECT_STREQ(base, "");
}

TEST(Naming, FolderOfTheDataFile) {
  // Base names that also occur in the extension must not shift the cut.
  struct Case {
    const char* path;
    const char* base;
    const char* folder;
  } cases[] = {
      {"/data/db/sales.N00", "sales", "/data/db"},
      {"/data/db/0.N00", "0", "/data/db"},
      {"/data/db/00.N00", "00", "/data/db"},
      {"/data/db/N.N00", "N", "/data/db"},
      {"/data/N0/N0.N00", "N0", "/data/N0"},
      {"sales.N00", "sales", ""},
      {"/sales.N00", "sales", "/"},
  };
  for (const auto& c : cases) {
    char p[FM_PATHLEN];
    // Copied because the path is cut in place.
    snprintf(p, sizeof p, "%s", c.path);
    fm_parse_dbpath(p, c.base);
    EXPECT_STREQ(p, c.folder) << c.path;
  }
}

TEST(Naming, MountedName) {
  char b[FM_PATHLEN];
  fm_dbname(b);
  EXPECT_STREQ(b, "noname");
  fm_set_dbname("sales");
  fm_dbname(b);
  EXPECT_STREQ(b, "sales");
  // Null brings back "noname", so no name is left over for later tests.
  fm_set_dbname(nullptr);
  fm_dbname(b);
  EXPECT_STREQ(b, "noname");
}

}  // namespace
