// The process list in this process, over a private IPC folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/startupproc.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// The expected values fit this rule: with a start port of 0 an instance takes 50 ports from its
// port on, otherwise the port alone counts. So 5000 with 0 covers 5000 to 5049 and meets 5049 but
// not 5050, and 4951 with 0 reaches 5000 while 4950 ends at 4999.
TEST(StartupProc, PortsConflictOnlyWithinTheRange) {
  struct Case {
    int port, startPort, theirPort, theirStartPort;
    bool conflict;
  };
  const Case cases[] = {
      {5000, 0, 5049, 7000, true},  {5000, 0, 5050, 7000, false}, {5000, 0, 5000, 7000, true},
      {5000, 6000, 5000, 7000, true}, {5000, 6000, 4951, 0, true}, {5000, 6000, 5000 - 50, 0, false},
      {5000, 6000, 5001, 0, false}, {5000, 6000, 5049, 7000, false}, {5000, 0, 4999, 0, true}, {5000, 0, 4950, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartupPortsConflict(c.port, c.startPort, c.theirPort, c.theirStartPort), c.conflict)
        << c.port << "/" << c.startPort << " against " << c.theirPort << "/" << c.theirStartPort;
}

// The lines are joined before the digits are paired, so a pair may span a line end. An odd last
// digit is dropped, and a file that can't be opened gives an empty string.
std::string fromHex(const std::string& path) {
  std::ifstream in(path);
  std::string hex, line, out;
  while (std::getline(in, line)) hex += line;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(StartupProc, ARegistrationWritesTheBlocksByteForByte) {
  skh::Site site;
  site.apply();
  ASSERT_EQ(StartupRegister("TEST", 5100, 0, "corvane", (3 << 16) | 1), 0);
  std::string own = StartupOwnBlockName();
  // A search anchored at position 0 tests the prefix only, as the part after UNIQ is not known
  // beforehand.
  EXPECT_EQ(own.rfind("SkarvelInformation_PID_" + std::to_string(getpid()) + "_UNIQ_", 0), 0u) << own;
  std::string info = e2e::ReadText(site.ipc() + "/" + own);
  std::string want = fromHex(SKARVEL_FIXTURES "/infoblock.hex");
  // The fixture can't know this process's id, so its first four bytes are overwritten before the
  // compare.
  int32_t pid = getpid();
  std::memcpy(want.data(), &pid, 4);
  EXPECT_EQ(info, want);
  std::string master = e2e::ReadText(site.ipc() + "/SKARVELMASTERINFOMEM_456_V5");
  // The master block is 4,096 bytes: the section name at 0, the name of the own block at 128 and
  // zeros elsewhere.
  std::string wantMaster(4096, '\0');
  std::memcpy(wantMaster.data(), "TEST", 4);
  std::memcpy(wantMaster.data() + 128, own.data(), own.size());
  EXPECT_EQ(master, wantMaster);
  // A version change rewrites the own block only.
  ASSERT_EQ(StartupRegister("TEST", 5100, 0, "corvane", 7 << 16), 0);
  EXPECT_EQ(e2e::ReadText(site.ipc() + "/SKARVELMASTERINFOMEM_456_V5"), wantMaster);
  // The lookup goes from the section name to the block and must show the second registration's
  // version. The result belongs to the caller, who frees it.
  StartupInfo* got = StartupGetInfo("TEST");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Pid, getpid());
  EXPECT_EQ(got->Port, 5100);
  EXPECT_EQ(got->Version, 7 << 16);
  EXPECT_STREQ(got->DatabaseName, "corvane");
  std::free(got);
  EXPECT_EQ(StartupGetInfo("test"), nullptr);  // case counts
  StartupReset();
}

// The answer is 1 for the call that takes the name and 0 once it is held. Names are independent,
// so B is still free after A.
TEST(StartupProc, ASectionIsOwnedOnce) {
  skh::Site site;
  site.apply();
  EXPECT_EQ(UniqueIdentCheck("A"), 1);
  EXPECT_EQ(UniqueIdentCheck("A"), 0);  // held (here by this process's first handle)
  EXPECT_EQ(UniqueIdentCheck("B"), 1);
  StartupReset();
}

}  // namespace
