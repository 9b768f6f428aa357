// What the settings dialogs' tests share: a private registry with an
// installed product (so the product settings key is known), a private
// protection key, the in-memory service logged in, a console recording
// boxes, and readers of the stored values.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "manager/cem.h"
#include "manager/testing/recordingconsole.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/registry/registry.h"
#include "talvo/testing/talvotesting.h"

// Refuses message boxes of the window layer, recording them.
struct LayerBoxes final : CMessageBoxServiceA {
  std::vector<std::string> texts;
  // Constructing the object installs it and keeps the service that was there, and the destructor
  // puts that one back. Objects of this kind must therefore end in the reverse order of their
  // creation.
  CMessageBoxServiceA* before = AfxSetMessageBoxService(this);
  ~LayerBoxes() { AfxSetMessageBoxService(before); }
  int Show(CWnd*, const CString& text, const CString&, UINT) override {
    texts.push_back(text.GetString());
    return IDOK;
  }
};

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // The process id keeps the protection keys of parallel runs apart.
    m_keyDir = std::filesystem::temp_directory_path() / ("cem_settings." + std::to_string(getpid()));
    std::filesystem::create_directories(m_keyDir);
    setenv("CORVANE_PROTECT_KEY", (m_keyDir / "user.key").c_str(), 1);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Vorn Technology\\VORN Analytic Server", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Four bytes: the three characters of "8.1" and the closing zero. Key() spells out the same
    // version, so the two must change together.
    ASSERT_EQ(RegSetValueEx(k, "CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("8.1"), 4), ERROR_SUCCESS);
    RegCloseKey(k);
    // Called once the version is stored and again at the end, so that a product key found in one
    // test's registry is not carried into the next.
    ForgetProductKey();
    talvo_testing::Reset();
    talvo.reset(CTalvo::create());
    MmcXSetGlobalConsole(&console);
  }
  void TearDown() override {
    // The global console points at a member of this fixture, so it is withdrawn before the fixture
    // ends. The service is released before the in-memory data behind it is reset.
    MmcXSetGlobalConsole(nullptr);
    talvo.reset();
    talvo_testing::Reset();
    ForgetProductKey();
    unsetenv("CORVANE_PROTECT_KEY");
    std::filesystem::remove_all(m_keyDir);
  }

  // The full path of a key below the product settings key.
  static std::string Key(const std::string& below) {
    return "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager\\" + below;
  }
  static bool KeyExists(const std::string& below) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Key(below).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  // A value's type and bytes (type 0 when it is missing).
  struct Stored {
    DWORD type = 0;
    std::string bytes;
  };
  // Asks for the size first, then reads that many bytes. A missing key and a missing value both
  // come back as type 0 with no bytes, so a test can check for absence without a separate call.
  static Stored Value(const std::string& below, const char* name) {
    Stored s;
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Key(below).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return s;
    DWORD size = 0;
    if (RegQueryValueEx(k, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
      s.bytes.resize(size);
      RegQueryValueEx(k, name, nullptr, &s.type, reinterpret_cast<BYTE*>(s.bytes.data()), &size);
      s.bytes.resize(size);
    } else {
      s.type = 0;
    }
    RegCloseKey(k);
    return s;
  }
  static std::string Text(const std::string& below, const char* name) {
    std::string t = Value(below, name).bytes;
    // Cuts at the first zero, since a stored text includes its terminator; a text without one is
    // returned whole.
    return t.substr(0, t.find('\0'));
  }
  // A 4-byte little-endian number, -1 when the value is not one.
  static int Number(const std::string& below, const char* name) {
    Stored s = Value(below, name);
    if (s.type != REG_BINARY || s.bytes.size() != 4) return -1;
    // The bytes are read as unsigned so that values from 0x80 up do not spread their sign. The
    // bytes 10 27 00 00 give 0x2710, which is 10000. A stored -1 looks the same as a value of the
    // wrong type or size.
    const auto* b = reinterpret_cast<const unsigned char*>(s.bytes.data());
    return static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24);
  }
  static void PutText(const std::string& below, const char* name, const std::string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Key(below).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
    RegCloseKey(k);
  }
  static void PutNumber(const std::string& below, const char* name, int value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Key(below).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              ERROR_SUCCESS);
    // Writes the number as the machine holds it in memory, which matches Number() on a
    // little-endian machine.
    RegSetValueEx(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(k);
  }
  static std::string Encrypted(const char16_t* password) {
    return AfxUtf8FromUtf16(talvo_testing::Encrypted(password));
  }

  // Runs a dialog with script standing in for the user.
  static INT_PTR RunWith(CDialog& dialog, const CDialog::ModalHook& script) {
    // The hook has to be in place before DoModal, which returns once the script has ended the
    // dialog. Putting the earlier hook back lets calls be nested.
    CDialog::ModalHook before = CDialog::SetModalHook(script);
    INT_PTR r = dialog.DoModal();
    CDialog::SetModalHook(before);
    return r;
  }
  static CString TextOf(CDialog& d, int id) {
    CString text;
    d.GetDlgItem(id)->GetWindowText(text);
    return text;
  }
  static void Type(CDialog& d, int id, const char* text) { d.GetDlgItem(id)->SetWindowText(text); }
  // The casts here and in Checked are not verified, so the id must belong to a button of the
  // dialog.
  static void Click(CDialog& d, int id) { static_cast<CButton*>(d.GetDlgItem(id))->Click(); }
  static bool Checked(CDialog& d, int id) { return static_cast<CButton*>(d.GetDlgItem(id))->GetCheck() == BST_CHECKED; }

  comtest::PrivateRegistry registry;
  RecordingConsole console;
  std::unique_ptr<CTalvo> talvo;

 private:
  std::filesystem::path m_keyDir;
};
