// Database creation over the real layers: the database the start-up session
// made on an empty folder (the real creation, catalog included), opened
// again without creation, holds its one version tuple and its catalog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

namespace fs = std::filesystem;


class CreateReal : public RealCatalogTest {};

TEST_F(CreateReal, ANewDatabaseOpensAgainWithOneVersionTupleAndItsCatalog) {
  // What the creation left: the data file, no side file of the copy.
  const std::string made = fs::read_symlink("/proc/self/exe").string() + ".db";
  EXPECT_TRUE(fs::exists(made + "/corvane.N00"));
  EXPECT_FALSE(fs::exists(made + "/corvane.N00.tmp"));
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start);
    if (start) {
      stop();
      ASSERT_EQ(this->start(), "");
    }
    EXPECT_EQ(run([](envblock* env) {
                EXPECT_EQ(ddlCheckForCatalog(env), 0);
                EXPECT_EQ(ddlCheckCatVersion(env), CATALOG_VERSION);
                const CID mask = static_cast<CID>(al_rel_info(env, VERSION_OBID, WHAT_REL_REL_MASKS));
                EXPECT_EQ(al_col_info(env, mask, COL_INFO_SET), 1u);
              }),
              "");
    EXPECT_EQ(textRows("SELECT COUNT(*) FROM system.tables WHERE SchemaId = 2"), (std::vector<std::string>{"44"}));
    EXPECT_EQ(textRows("SELECT Name FROM system.databases"), (std::vector<std::string>{"CORVANE"}));
  }
}

}  // namespace
