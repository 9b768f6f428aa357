// The plug-in interface of authentication plug-ins: the request a login hands
// to a plug-in and the plug-in manager's result codes. The record layouts are
// fixed by the plug-ins built against them.
#pragma once

#include <cstddef>
#include <cstdint>

using WexiErrorCode = uint32_t;
constexpr WexiErrorCode WEXI_SUCCESS = 0;
constexpr WexiErrorCode WEXI_FAILURE = 4096;          // no handle, no capability, not loadable, user unknown
constexpr WexiErrorCode WEXI_ALREADY_INSTALLED = 4100;
constexpr WexiErrorCode WEXI_NO_SUCH_PLUGIN = 4101;
constexpr WexiErrorCode WEXI_IN_USE = 4102;

// Bit of nPrivileges a plug-in sets for a user who is to be a DBA.
constexpr uint32_t WEXI_PRIV_DBA = 0x1;

// An authentication request. nStructureSize carries 8, not the record's size.
struct WexiAuthentifyParams {
  uint32_t nStructureSize;
  char pUserName[256];     // at most 255 characters and a NUL
  char pPassword[128];     // at most 127 characters and a NUL
  uint32_t nPrivileges;    // 0 in; out: WEXI_PRIV_DBA
  char pDefaultSchema[128];
};
static_assert(sizeof(WexiAuthentifyParams) == 520);
static_assert(offsetof(WexiAuthentifyParams, pUserName) == 4 && offsetof(WexiAuthentifyParams, pPassword) == 260 &&
              offsetof(WexiAuthentifyParams, nPrivileges) == 388 &&
              offsetof(WexiAuthentifyParams, pDefaultSchema) == 392);
constexpr uint32_t WEXI_AUTHENTIFY_STRUCTURE_SIZE = 8;

// A handle on a plug-in object (the manager's own record).
struct WexiInternalHandle;
using WexiHandle = WexiInternalHandle*;

struct envblock;
// The handle of the plug-in object of that name (initialised on first use
// and kept for the life of the process), or null when none is installed.
WexiHandle WexiDbGet(envblock* env, const char* pszName);
// Forwards an authentication request to the plug-in: its result, or
// WEXI_FAILURE when it cannot authenticate. Takes no lock.
WexiErrorCode WexiAuthentify(WexiHandle handle, WexiAuthentifyParams* params);
