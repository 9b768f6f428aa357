// The exports of the ODBC setup library libvornodbcsetup.so, which callers
// bind by name (dlsym): the installer's data-source entries, the enterprise
// manager's windowless ones, the data-source list, the login dialogs and
// the explorer's property pages. Windows are the window layer's handles
// (platform/win) passed as void*; BOOL results are int32_t; wide texts are
// UTF-16, 8-bit texts UTF-8. The library frees nothing a caller passes.
//
// Blocks the library hands out (GetCorvaneIni*, the follow-up dialogs'
// texts) come from malloc and are freed by the caller with free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/odbc/vornlogin.h"

// The wide twin of LoginWindowInfo (client/odbc/vornlogin.h), same layout.
struct LoginWindowInfoW;
using LoginWindowCallbackWFn = int32_t (*)(void* window, int32_t action, LoginWindowInfoW* info);
struct LoginWindowInfoW {
  uint32_t cbSize;  // 64: banner is read
  uint32_t flags;   // kLogin* of vornlogin.h
  void* parent;
  const char16_t* input;
  char16_t* output;
  int32_t outputLength;  // characters
  LoginWindowCallbackWFn callback;
  void* context;
  void* banner;  // a bitmap handle, not released by the library
};
static_assert(sizeof(LoginWindowInfoW) == 64 && offsetof(LoginWindowInfoW, banner) == 56);

// The block of GetPropertyPagesForDSNW/A (the 8-bit form's name is char*).
struct DsnPageInfo;
using DsnPageCallbackFn = int32_t (*)(int32_t event, const void* name, void* reserved, DsnPageInfo* copy);
struct DsnPageInfo {
  uint32_t cbSize;  // 40
  uint32_t flags;   // 1: Autocommit disabled; 2: Autorefresh disabled
  const void* name;
  uint16_t mode;    // 1 user, 2 system
  DsnPageCallbackFn callback;  // event 1 renamed (name), 0 released
  void* context;
};
static_assert(sizeof(DsnPageInfo) == 40);

// CorvaneSourcesInit flags: fields left out, and the separator.
constexpr uint32_t kSourcesNoOrigin = 0x1, kSourcesNoDescription = 0x2, kSourcesNoConnection = 0x4,
                   kSourcesNoServerType = 0x8, kSourcesNoDatabase = 0x10, kSourcesLineFeed = 0x1000;

extern "C" {
// The installer's entry: requests 1 add, 2 configure (both show the
// configuration dialog), 3 remove.
using ConfigDSNWFn = int32_t (*)(void* parent, uint16_t request, const char16_t* driver, const char16_t* attributes);
// 0, or an installer error code (18 when adding a name that exists).
using ConfigDSNIndirectWFn = uint32_t (*)(uint16_t request, const char16_t* driver, const char16_t* attributes);
using ConfigDSNIndirectAFn = uint32_t (*)(uint16_t request, const char* driver, const char* attributes);
// CONNECTION=name;HOST=h;PORT=n: 0, 8 without CONNECTION, 11 when
// corvane.ini could not be read or written.
using ConfigConnectionIndirectWFn = uint32_t (*)(uint16_t request, const char16_t* attributes);
using ConfigConnectionIndirectAFn = uint32_t (*)(uint16_t request, const char* attributes);
using ConfigDriverWFn = int32_t (*)(void* parent, uint16_t request, const char16_t* driver, const char16_t* arguments,
                                    char16_t* message, uint16_t size, uint16_t* length);
using ConfigTranslatorWFn = int32_t (*)(void* parent, uint32_t* option);
using GetSteppingFn = uint32_t (*)();
// corvane.ini's path (malloc; free), or null.
using GetCorvaneIniWFn = char16_t* (*)();
using GetCorvaneIniAFn = char* (*)();
using CorvaneSourcesInitFn = void* (*)(uint32_t flags);
using CorvaneSourcesWFn = int32_t (*)(void* handle, char16_t* buffer, int32_t length);
using CorvaneSourcesAFn = int32_t (*)(void* handle, char* buffer, int32_t length);
using CorvaneSourcesFreeFn = void (*)(void* handle);
using LoginWindowWFn = int32_t (*)(LoginWindowInfoW* info);
using GetPropertyPagesForDSNWFn = int32_t (*)(DsnPageInfo* info, void** pages, int32_t count);
}
