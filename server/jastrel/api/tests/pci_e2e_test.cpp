// The column cipher through SQL on a server tied to the data-protection
// library (its stand-in): a person the library checks works as the profile
// it names, and DATA_ENC and DATA_DEC of a statement's own values
// round-trip a text with that person's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/pci.h"

namespace {

using namespace api_test;
namespace fs = std::filesystem;

class PciSql : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    char support[260] = {};
    ASSERT_EQ(XGetEnvironString("SUPPORT", support), 1);
    const std::string dir = support;
    fs::copy_file(VORNDPA_FULL, dir + "/libvorndpa.so", fs::copy_options::overwrite_existing);
    table_ = dir + "/vorndpa.txt";
    std::ofstream(table_) << "bob|DBA|ED|0|\nnan|DBA|D|0|\n";
    setenv("VORNDPA_TABLE", table_.c_str(), 1);
    // The library's keys join the connection section.
    std::ifstream in(dir + "/corvane.ini");
    std::stringstream ini;
    ini << in.rdbuf();
    std::string text = ini.str();
    text.insert(text.find('\n') + 1, "PCIPORT=7000\nPCIHOST=127.0.0.1\n");
    std::ofstream(dir + "/corvane.ini") << text;
    xinitenv(&env_);
    ASSERT_EQ(AuditInitialize(&env_, (dir + "/audit.csv").c_str()), 0);
    AuditStart(&env_);
    pciReset();
    secSetProtection(pciProtectionProvider());
  }
  void TearDown() override {
    pciReset();
    secSetProtection(nullptr);
    AuditHide(&env_, false);
    AuditFinalize(&env_);
    unsetenv("VORNDPA_TABLE");
    RealDb::TearDown();
  }
  std::string table_;
  envblock env_{};
};

TEST_F(PciSql, EncipheredTextsRoundTripWithThePersonsKeys) {
  const int64_t bob = server_->login("bob", "bob-pw");
  ASSERT_GE(bob, 0) << server_->hard();
  ASSERT_GE(server_->open(bob), 0) << server_->hard();
  EXPECT_EQ(PCI_Enabled, 1);
  Session u(bob);
  ASSERT_GE(u.command("CREATE TABLE one (k INTEGER, t VARCHAR(20))"), 0) << u.diag();
  ASSERT_GE(u.command("INSERT INTO one VALUES (1, 'secret')"), 0) << u.diag();
  // Values of a statement's own (the scalar functions): this stand-in
  // library writes a cipher text as long as its plain text, where a column's
  // cipher texts have the lengths a real library gives them.
  EXPECT_EQ(u.rows("SELECT DATA_DEC(DATA_ENC('secret')) FROM one"), Rows{"secret"});
  EXPECT_NE(u.rows("SELECT DATA_ENC('secret') FROM one"), Rows{"secret"});
  ASSERT_GE(u.commit(), 0);
  EXPECT_GE(server_->logout(bob), 0);
  // A person with a decryption key only cannot encipher.
  const int64_t nan = server_->login("nan", "nan-pw");
  ASSERT_GE(nan, 0) << server_->hard();
  ASSERT_GE(server_->open(nan), 0) << server_->hard();
  Session n(nan);
  const Rows refused = n.rows("SELECT DATA_ENC('secret') FROM one");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("54500"), std::string::npos) << refused[0];
  EXPECT_GE(server_->logout(nan), 0);
}

}  // namespace
