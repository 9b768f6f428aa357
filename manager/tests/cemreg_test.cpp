// The product settings key and the help file from the machine's
// installation key.
#include <gtest/gtest.h>

#include <string>

#include "manager/cem.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/registry/registry.h"

namespace {

void SetMachineText(const char* key, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST(ProductKeyTest, TheInstalledVersionGivesTheSettingsKeyAndTheHelpFile) {
  comtest::PrivateRegistry registry;
  ForgetProductKey();
  EXPECT_FALSE(InitProductKey());  // no installation
  EXPECT_STREQ(ProductKey(), "");
  EXPECT_STREQ(GetHelpPath("a.htm"), "");

  SetMachineText("Software\\Vorn Technology\\VORN Analytic Server", "CurrentVersion", "8.1");
  ForgetProductKey();
  EXPECT_FALSE(InitProductKey());  // a version without its own key: no help file
  EXPECT_STREQ(ProductKey(), "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager");
  EXPECT_STREQ(GetHelpPath(), "");

  SetMachineText("Software\\Vorn Technology\\VORN Analytic Server\\8.1", "Folder", "/opt/corvane/");
  ForgetProductKey();
  EXPECT_TRUE(InitProductKey());
  EXPECT_STREQ(ProductKey(), "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager");
  EXPECT_STREQ(GetHelpPath("a.htm"), "/opt/corvane/Documentation/Pdf/VEM.chm::a.htm");
  EXPECT_STREQ(GetHelpPath(), "/opt/corvane/Documentation/Pdf/VEM.chm");
  EXPECT_STREQ(GetHelpPath(""), "/opt/corvane/Documentation/Pdf/VEM.chm");

  // Once per process: a later change of the installation is not read.
  SetMachineText("Software\\Vorn Technology\\VORN Analytic Server", "CurrentVersion", "9.0");
  EXPECT_TRUE(InitProductKey());
  EXPECT_STREQ(ProductKey(), "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager");

  // A folder without its trailing separator still names the file inside it.
  SetMachineText("Software\\Vorn Technology\\VORN Analytic Server\\9.0", "Folder", "/srv/vorn");
  ForgetProductKey();
  EXPECT_TRUE(InitProductKey());
  EXPECT_STREQ(GetHelpPath(), "/srv/vorn/Documentation/Pdf/VEM.chm");
  ForgetProductKey();
}

}  // namespace
