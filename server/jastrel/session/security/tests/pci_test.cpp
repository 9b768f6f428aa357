// The data-protection library through the login, over the stand-in library:
// configuration, profiles and refusals, the person's keys in the slot, the
// data entries, the debug lines and the configurations that end the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "server/jastrel/session/security/pci.h"
#include "server/jastrel/session/security/tests/login_fixture.h"

namespace {

using namespace login_test;
namespace fs = std::filesystem;

// Keys as the stand-in hands them over, decoded.
std::vector<uint8_t> decoded(const char* hex) {
  std::vector<uint8_t> k(PCI_KEY_BYTES);
  UU_Decode(hex, k.data(), k.size());
  return k;
}
const char kEncryptHex[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
const char kDecryptHex[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

class Pci : public Login {
 protected:
  void SetUp() override {
    Login::SetUp();
    if (HasFatalFailure()) return;
    table_ = dir_.file("vorndpa.txt");
    log_ = dir_.file("vorndpa.log");
    std::ofstream(table_) << "bob|ANALYST|ED|0|\n"
                          << "carol|ANALYST|D|0|\n"
                          << "nokey|ANALYST||0|\n"
                          << "locked||E|104|account locked\n"
                          << "expired||E|126|\n"
                          << "odd||E|999|\n";
    setenv("VORNDPA_TABLE", table_.c_str(), 1);
    setenv("VORNDPA_LOG", log_.c_str(), 1);
    library(VORNDPA_FULL);
    settings("7000", "127.0.0.1");
    secSetProtection(pciProtectionProvider());
  }
  void TearDown() override {
    pciReset();
    AuditHide(&ctx_.env, false);
    unsetenv("VORNDPA_TABLE");
    unsetenv("VORNDPA_LOG");
    unsetenv("print_pci_information");
    Login::TearDown();
  }
  void library(const char* file) {
    fs::copy_file(file, dir_.file("libvorndpa.so"), fs::copy_options::overwrite_existing);
  }
  void settings(const char* port, const char* host) {
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\nPCIPORT=" << port << "\nPCIHOST=" << host << "\n";
  }
  std::string calls() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The key the request bound to receipt reads, or the refusal.
  std::string key(int64_t receipt, bool encrypt, std::vector<uint8_t>* out) {
    EXPECT_EQ(stusrenv(&ctx_.env, receipt), 1);
    out->assign(PCI_KEY_BYTES, 0);
    std::string refused;
    excStatus_t st{};
    excTry(
        &ctx_.stack, st,
        [&] {
          if (encrypt)
            GetEncryptKey(&ctx_.env, out->data());
          else
            GetDecryptKey(&ctx_.env, out->data());
        },
        [&](excStatus_t& s) {
          refused = std::to_string(reinterpret_cast<struct excERROR*>(s.peType)->error) + " " + s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    return refused;
  }
  std::string table_, log_;
};

TEST_F(Pci, PortOrHostMissingLeavesTheLibraryOut) {
  for (const auto& [port, host] : {std::pair{"0", "127.0.0.1"}, std::pair{"7000", ""}}) {
    SCOPED_TRACE(std::string(port) + " " + host);
    pciReset();
    settings(port, host);
    secSetProtection(pciProtectionProvider());
    const Result r = login("ALICE", "alice-pw");
    EXPECT_EQ(r.rc, 0) << r.hard;
    EXPECT_FALSE(secProtectionEnabled());
    EXPECT_EQ(PCI_Enabled, 0);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(logout(r.receipt), 1);
  }
}

TEST_F(Pci, LoginsAreCheckedByTheLibrary) {
  traceOn();
  const Result bob = login("bob", "bob-pw");
  ASSERT_EQ(bob.rc, 0) << bob.hard;
  EXPECT_TRUE(secProtectionEnabled());
  EXPECT_EQ(PCI_Enabled, 1);
  EXPECT_NE(traced.find("Server is configured to use PCI(127.0.0.1:7000)\n"), std::string::npos) << traced;
  const int64_t slot = slotOf(bob.receipt);
  ASSERT_GE(slot, 0);
  EXPECT_STREQ(x_active[slot].achUserName, "ANALYST");
  EXPECT_EQ(logout(bob.receipt), 1);
  // The server's own session reports the library in the bulk-flag word.
  EXPECT_EQ(login("x", nullptr, SecInternalReceipt() | SEC_RECEIPT_SYSTEM).bulk, 2);
  struct Case {
    const char* user;
    int64_t rc;
    const char* hard;
  };
  const Case cases[] = {
      {"stranger", -93, "Invalid user name or password."},
      {"locked", -104, "account locked"},
      {"expired", -54, "An error was returned by the PCI connection (126)"},
      {"odd", -1, "An error was returned by the PCI connection (999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const Result r = login(c.user, "pw");
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.hard, c.hard);
  }
  // Loaded and initialised once; every connection ended.
  const std::string log = calls();
  EXPECT_EQ(log.find("init"), 0u) << log;
  EXPECT_EQ(log.find("init", 1), std::string::npos);
  size_t connects = 0, disconnects = 0;
  for (size_t at = 0; (at = log.find("connect ", at)) != std::string::npos; at++) connects++;
  for (size_t at = 0; (at = log.find("disconnect", at)) != std::string::npos; at++) disconnects++;
  EXPECT_EQ(connects, 5u);
  EXPECT_EQ(disconnects, 5u);
}

TEST_F(Pci, KeysStayScrambledInTheSlotAndGoWithTheSession) {
  const Result bob = login("bob", "bob-pw");
  ASSERT_EQ(bob.rc, 0) << bob.hard;
  std::vector<uint8_t> k;
  EXPECT_EQ(key(bob.receipt, true, &k), "");
  EXPECT_EQ(k, decoded(kEncryptHex));
  EXPECT_EQ(key(bob.receipt, false, &k), "");
  EXPECT_EQ(k, decoded(kDecryptHex));
  const int64_t slot = slotOf(bob.receipt);
  std::vector<uint8_t> stored(x_active[slot].EncryptKey, x_active[slot].EncryptKey + PCI_KEY_BYTES);
  EXPECT_NE(stored, decoded(kEncryptHex));
  std::vector<uint8_t> other = stored;
  UnrollKey((bob.receipt ^ 1) & ((int64_t{1} << 29) - 1), other.data(), other.size());
  EXPECT_NE(other, decoded(kEncryptHex));

  // The data entries see the decoded keys; enciphered with the one and
  // deciphered with the other, the text comes back.
  ASSERT_EQ(key(bob.receipt, true, &k), "");
  char cipher[16] = {}, plain[16] = {};
  DataEncrypt(&ctx_.env, k.data(), "secret", 6, cipher, sizeof cipher);
  EXPECT_NE(std::string(cipher, 6), "secret");
  int64_t isNull = 7;
  ASSERT_EQ(key(bob.receipt, false, &k), "");
  DataDecrypt(&ctx_.env, k.data(), cipher, 6, plain, sizeof plain, &isNull);
  EXPECT_STREQ(plain, "secret");
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(logout(bob.receipt), 1);
  for (uint8_t b : x_active[slot].EncryptKey) EXPECT_EQ(b, 0);
  for (uint8_t b : x_active[slot].DecryptKey) EXPECT_EQ(b, 0);

  const Result carol = login("carol", "pw");
  ASSERT_EQ(carol.rc, 0) << carol.hard;
  EXPECT_EQ(key(carol.receipt, false, &k), "");
  EXPECT_EQ(key(carol.receipt, true, &k), "-91 This user does not have an encryption key.");
  EXPECT_EQ(logout(carol.receipt), 1);
}

TEST_F(Pci, DataEntriesWithoutTheLibraryAreRefused) {
  pciReset();
  std::string refused;
  excStatus_t st{};
  char out[8];
  const uint8_t k[PCI_KEY_BYTES] = {};
  excTry(
      &ctx_.stack, st, [&] { DataEncrypt(&ctx_.env, k, "x", 1, out, sizeof out); },
      [&](excStatus_t& s) {
        refused = std::to_string(reinterpret_cast<struct excERROR*>(s.peType)->error) + " " + s.peType->acMessage;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(refused, "-136 Encryption libraries not found.");
}

TEST_F(Pci, DebugLinesNameNoSecret) {
  setenv("print_pci_information", "1", 1);
  testing::internal::CaptureStderr();
  const Result bob = login("bob", "bob-pw");
  const Result locked = login("locked", "locked-pw");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(bob.rc, 0) << bob.hard;
  EXPECT_EQ(locked.rc, -104);
  for (const char* line : {"PCI_Connect(127.0.0.1,7000,bob,): 0\n", "PCI_GetProfile(): 0\n",
                           "PCI_GetEncryptKey(): 0\n", "PCI_GetDecryptKey(): 0\n",
                           "PCI_GetLastErrorText: account locked\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  for (const char* secret : {"bob-pw", "locked-pw", kEncryptHex, kDecryptHex})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  EXPECT_EQ(logout(bob.receipt), 1);
}

using PciDeathTest = Pci;

TEST_F(PciDeathTest, ConfigurationsThatCannotServeEndTheServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::remove(dir_.file("libvorndpa.so"));
  EXPECT_EXIT(login("bob", "bob-pw"), testing::ExitedWithCode(1), "Server is not configured for PCI operation");
  library(VORNDPA_NOPROFILE);
  EXPECT_EXIT(login("bob", "bob-pw"), testing::ExitedWithCode(1), "Server is not configured for PCI operation");
  library(VORNDPA_FULL);
  AuditFinalize(&ctx_.env);
  EXPECT_EXIT(login("bob", "bob-pw"), testing::ExitedWithCode(1), "PCI mode requires an audit file");
}

}  // namespace
