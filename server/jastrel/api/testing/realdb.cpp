/*
 * Prepares the folders and settings of a test server and builds the seed database that tests start
 * from. seedFolder runs a temporary Server over an empty folder, applies the statements, frees it
 * and keeps a copy of its files; RealDb::SetUp then gives each test a Server over its own copy.
 * Processes meet only at the lock file and the "ready" mark beside the program.
 */
#include "server/jastrel/api/testing/realdb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/lib/wdbu/xdecimal.h"

namespace api_test {

namespace fs = std::filesystem;

std::string packedOf(const char *text, int32_t len) {
  uint8_t dec[80] = {};
  EXPECT_EQ(xstodec(text, len, dec), 1) << text;
  return std::string(reinterpret_cast<const char *>(dec),
                     static_cast<size_t>(xdecbytes(len)));
}

Server::Server(const std::string &seed, const std::string &tokens) : tokens_(tokens) {
  fs::copy(CORVANE_SUPPORT_FILES, support_.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  db_ = data_.path() + "/db/";
  fs::create_directories(db_);
  if (!seed.empty())
    fs::copy(seed, db_, fs::copy_options::recursive);
  // Written after the support files are copied, so it replaces a corvane.ini that came with them.
  std::ofstream(support_.file("corvane.ini"))
      << "[Connection CORV1]\nPort=5001\nSqlTmpPath=" << data_.path()
      << "\n\n[Database corvane]\nDatabasePath=" << db_ << "\n";
  setEnvironment();
  apiInstallServices();
}

std::string seedFolder(const std::vector<std::string>& statements) {
  static std::string made;
  // The first call's result serves the whole process, whatever statements a later call passes.
  if (!made.empty())
    return made;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const std::string prefix = exe.filename().string() + ".seed.";
  // Keyed by the program's and the support files' times.
  int64_t stamp = fs::last_write_time(exe).time_since_epoch().count();
  for (const fs::directory_entry &e :
       fs::directory_iterator(CORVANE_SUPPORT_FILES))
    stamp ^= e.last_write_time().time_since_epoch().count();
  const fs::path dir = exe.parent_path() / (prefix + std::to_string(stamp));
  const std::string lock =
      (exe.parent_path() / (exe.filename().string() + ".seedlock")).string();
  const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0644);
  EXPECT_GE(fd, 0);
  if (fd >= 0)
    flock(fd, LOCK_EX);
  // The mark is written last, so a folder left half made by a stopped process lacks it and is
  // removed and rebuilt here.
  if (!fs::exists(dir / "ready")) {
    for (const fs::directory_entry &e :
         fs::directory_iterator(exe.parent_path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0)
        fs::remove_all(e.path());
    {
      Server s;
      EXPECT_EQ(s.allocate(), 256);
      s.startUp();
      if (!statements.empty()) {
        const int64_t dba = s.login("DBA", "");
        EXPECT_GE(dba, 0) << s.hard();
        EXPECT_GE(s.open(dba), 0) << s.hard();
        Session admin(dba);
        EXPECT_GE(admin.command(std::string("CREATE AUTHORIZATION ") + kSeedUser + " /" + kSeedPassword), 0)
            << admin.diag();
        EXPECT_GE(admin.commit(), 0) << admin.diag();
        EXPECT_GE(s.logout(dba), 0);
        const int64_t user = s.login(kSeedUser, kSeedPassword);
        EXPECT_GE(user, 0) << s.hard();
        EXPECT_GE(s.open(user), 0) << s.hard();
        Session u(user);
        for (const std::string& sql : statements) EXPECT_GE(u.command(sql), 0) << sql << ": " << u.diag();
        EXPECT_GE(u.commit(), 0) << u.diag();
        EXPECT_GE(s.logout(user), 0);
      }
      // The global free comes before the copy, so the files are taken after the server has ended
      // its work on them.
      EXPECT_GE(s.free(), 0);
      fs::create_directories(dir);
      fs::copy(s.folder(), dir / "db", fs::copy_options::recursive);
    }
    // After a failed expectation the mark is left out, and the next process builds the seed again.
    if (!::testing::Test::HasFailure())
      std::ofstream(dir / "ready") << "1\n";
  }
  if (fd >= 0) {
    flock(fd, LOCK_UN);
    ::close(fd);
  }
  made = (dir / "db").string();
  return made;
}

void RealDb::SetUp() {
  const std::string seed = seedFolder(seedStatements());
  // seedFolder reports through EXPECT, which does not stop the test, so its failures are caught
  // here before a server uses the folder.
  ASSERT_FALSE(HasFailure());
  server_ = std::make_unique<Server>(seed);
  ASSERT_EQ(server_->allocate(), 256);
  server_->startUp();
}

} // namespace api_test
