// A full disk under the temporary records: the statement that cannot write
// them ends with "disk full" and its path, the server and the other
// sessions go on, and a restart finds every committed row. The database
// folder (where the temporary-record file lies) is a small tmpfs of its own;
// without the right to mount one the test skips.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::Rows;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

// The tmpfs is let go before the folder is removed.
struct TmpfsMount {
  std::string at;
  ~TmpfsMount() {
    if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
  }
};

// Fills the file system of `path` up to the last byte.
void fillDisk(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> chunk(1 << 16, 'f');
  while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
  }
}

std::string diskAnswer(Session& s, const std::string& text) {
  Result r = s.run(text);
  if (r.rc < 0) return "error " + r.state + " " + r.error;
  return Rows(r);
}

// A grouping over a self-join whose temporary vectors outgrow the cache.
constexpr const char* kHeavy =
    "SELECT COUNT(*), SUM(c) FROM (SELECT a.k * 700 + b.k AS g, COUNT(*) AS c FROM t a, t b GROUP BY a.k * 700 + b.k) AS q";

TEST(E2eDisk, AFullTemporaryDiskEndsTheStatementNotTheServer) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ServerFolder folder(false, "Cache=64\n");
  const std::string db = folder.path() + "/corvane", side = folder.path() + "/seed";
  fs::rename(db, side);
  fs::create_directory(db);
  TmpfsMount mounted;
  if (mount("tmpfs", db.c_str(), "tmpfs", 0, "size=256m") != 0) GTEST_SKIP() << "no tmpfs: " << strerror(errno);
  mounted.at = db;
  fs::copy(side, db, fs::copy_options::recursive);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  CliConfigCacheReset();

  const int rows = 700;
  int64_t sum = 0;
  {
    Server server(folder);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    {
      Session s, other;
      ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
      ASSERT_EQ(s.run("CREATE TABLE t (k INTEGER NOT NULL, v INTEGER NOT NULL)").rc, 0);
      ASSERT_EQ(s.commit(), 0);
      Session::LoadColumn k{"K", 12, {}}, v{"V", 12, {}};
      for (int i = 0; i < rows; ++i) {
        k.values.push_back(std::to_string(i));
        v.values.push_back(std::to_string(i % 97));
        sum += i;
      }
      std::vector<int32_t> statuses;
      ASSERT_EQ(s.loadRows("T", {k, v}, 500, &statuses, &why), 0) << why;
      ASSERT_EQ(s.commit(), 0);
      // A load runs alone: the second session comes after it.
      ASSERT_EQ(other.login("DBA", "", &why), 0) << why;
      const std::string whole = std::to_string(int64_t{rows} * rows) + "|" + std::to_string(int64_t{rows} * rows);
      // Filled before the first heavy statement: the temporary-record file
      // holds no records it could use again.
      fillDisk(db + "/filler");
      Result full = s.run(kHeavy);
      EXPECT_EQ(full.state, "53100") << full.rc << " " << full.error << " " << Rows(full);
      EXPECT_NE(full.error.find("disk full: " + db + "/"), std::string::npos) << full.error;
      // The other session and the failing one go on while the disk is full.
      EXPECT_EQ(diskAnswer(other, "SELECT SUM(k) FROM t"), std::to_string(sum));
      EXPECT_EQ(diskAnswer(s, "SELECT COUNT(*) FROM t"), std::to_string(rows));

      fs::remove(db + "/filler");
      EXPECT_EQ(diskAnswer(s, kHeavy), whole);
      ASSERT_EQ(s.run("INSERT INTO t VALUES (-1, 0)").rc, 0);
      ASSERT_EQ(s.commit(), 0);
    }
    CliTerminate();
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  }
  Server again(folder);
  std::string why;
  ASSERT_TRUE(again.start(&why)) << why;
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(diskAnswer(s, "SELECT COUNT(*), SUM(k) FROM t"), std::to_string(rows + 1) + "|" + std::to_string(sum - 1));
  }
  CliTerminate();
  EXPECT_EQ(again.stop(SIGTERM), 0) << again.standardError();
}

}  // namespace
