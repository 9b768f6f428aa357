// What the setup library's units share. Neither the driver manager's nor
// the window layer's headers come in here (their types clash): windows are
// void*, and the units that include one side call the other through this.
#pragma once

#include <cstdint>
#include <string>

#include "client/zephrin/OdbcConfig/OdbcConfig.h"

#define SETUP_EXPORT extern "C" __attribute__((visibility("default")))

namespace VornSetup {

// The installer's requests.
constexpr uint16_t kAddDsn = 1, kConfigDsn = 2, kRemoveDsn = 3;
// Installer error codes the exports post or return.
constexpr uint32_t kErrorGeneral = 1, kErrorInvalidKeywordValue = 8, kErrorRequestFailed = 11,
                   kErrorCreateDsnFailed = 18;

// The library's own module (its load address).
void* LibraryInstance();
// The full path of the library file ("" when it cannot be read).
std::string LibraryPath();

// A string of the library's table (UTF-8), "" when there is none.
std::string LoadText(uint32_t id);
// The message box of the validation messages: string id, caption string 12,
// task-modal, exclamation icon, no owner.
void ShowErrorMessage(uint32_t id);
constexpr uint32_t kBoxIconError = 0x10;
// A box owned by window with text and caption (null: the system's default).
int32_t ShowBox(void* owner, const std::string& text, const char* caption, uint32_t type);

// UTF-8 and UTF-16 through the class library; a text that does not convert
// gives the empty text.
std::u16string Wide(const char* text);
std::string Narrow(const char16_t* text);
// A new String of a wide text, or null.
Atomic::String* NewString(const char16_t* text);

// The installer's side (SetupInstaller.cpp).
uint16_t GetConfigMode();
void SetConfigMode(uint16_t mode);
void PostInstallerError(uint32_t code, const char16_t* message);
// Request 3 of ConfigDSNW: the attributes' DSN removed in the current mode;
// without one, installer error 8 with the driver text and false.
bool RemoveRequest(const char16_t* driver, const char16_t* attributes);
// SQLRemoveDSNFromIniW in the current configuration mode.
bool RemoveDsnFromIni(const char16_t* name);
bool ValidDsn(const char16_t* name);
// The DATABASE value of a data source in both modes, "" when none.
std::u16string ReadDsnDatabase(const char16_t* name);

}  // namespace VornSetup
