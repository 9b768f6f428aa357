// The binary contract between the ODBC driver and its setup library
// (libvornodbcsetup.so), which shows the login dialogs: the block the driver
// hands to LoginWindowA, the callback's messages, the context words and the
// follow-up blocks. Both libraries build against this header.
//
// Texts the setup library hands back (the follow-up dialogs' outputs) are
// allocated with malloc and freed by the driver with free, and the database
// list of message 4 the other way round: both libraries share the process's
// C library.
#pragma once

#include <cstddef>
#include <cstdint>

struct LoginWindowInfo;

// The driver's callback: the parent window, a message, the block itself.
using LoginWindowCallbackFn = int32_t (*)(void* window, int32_t message, LoginWindowInfo* info);

// Flags of LoginWindowInfo, as the setup library reads them.
constexpr uint32_t kLoginOwnThread = 1;     // run the callback on the dialog's thread
constexpr uint32_t kLoginCancelUsable = 2;  // Cancel stays usable while a try runs
constexpr uint32_t kLoginForceDsn = 4;      // FORCEDSN
constexpr uint32_t kLoginHideConfig = 8;    // HIDECONFIG
constexpr uint32_t kLoginHideDsn = 16;      // HIDEDSN
constexpr uint32_t kLoginNoDialog = 32;
constexpr uint32_t kLoginLockInfo = 64;     // LOCKINFO

// Callback messages.
constexpr int32_t kLoginTry = 0;             // log in with the dialog's current string
constexpr int32_t kLoginCancel = 1;          // Cancel pressed during a try
constexpr int32_t kLoginDataSource = 2;      // slot 1: the new data source name
constexpr int32_t kLoginWhichSource = 3;     // slot 1 out text, slot 2 out: role asked
constexpr int32_t kLoginDatabases = 4;       // slot 1, 2 out texts, slot 3 out: on demand
constexpr int32_t kLoginWhichUser = 5;       // slot 1 out text
constexpr int32_t kLoginWhichRole = 6;       // slot 1 out text

struct LoginWindowInfo {
  uint32_t cbSize;  // 64
  uint32_t flags;
  void* parent;
  const char* inString;
  char* outBuffer;     // the dialog's current connection string
  int32_t outLength;   // characters
  LoginWindowCallbackFn callback;
  void* context;       // LoginWindowContext
  void* reserved;
};
static_assert(offsetof(LoginWindowInfo, cbSize) == 0);
static_assert(offsetof(LoginWindowInfo, flags) == 4);
static_assert(offsetof(LoginWindowInfo, parent) == 8);
static_assert(offsetof(LoginWindowInfo, inString) == 16);
static_assert(offsetof(LoginWindowInfo, outBuffer) == 24);
static_assert(offsetof(LoginWindowInfo, outLength) == 32);
static_assert(offsetof(LoginWindowInfo, callback) == 40);
static_assert(offsetof(LoginWindowInfo, context) == 48);
static_assert(offsetof(LoginWindowInfo, reserved) == 56);
static_assert(sizeof(LoginWindowInfo) == 64);

// Six words: the connection's diagnostics area, the connection, the
// attempt's settings record (or none), then three parameter slots. In the
// driver's own context slot 1 holds the address of the variable holding the
// loaded setup library's handle. For messages 2 to 6 the dialog passes a
// context of its own: the first three words, then its slots.
struct LoginWindowContext {
  void* area;
  void* connection;
  void* settings;
  uintptr_t slot[3];
};
static_assert(sizeof(LoginWindowContext) == 48);

// MoreLoginWindowA's block (mode 0 second user and password; 2 a new password).
struct MoreLoginBlock {
  char* secondUser;     // out, malloc
  char* password;       // out, malloc
  const char* message;  // in
};
// LoginKeyCodeA's block (mode 1).
struct KeyCodeBlock {
  char* keyCode;        // out, malloc
  const char* message;  // in
};

extern "C" {
// Non-zero when the dialog ended with OK, 0 when it was cancelled, negative
// when no dialog can be shown in this process (no window system running).
using LoginWindowAFn = int32_t (*)(LoginWindowInfo* info);
using MoreLoginWindowAFn = int32_t (*)(void* owner, int32_t mode, MoreLoginBlock* block);
using LoginKeyCodeAFn = int32_t (*)(void* owner, int32_t mode, KeyCodeBlock* block);
}
