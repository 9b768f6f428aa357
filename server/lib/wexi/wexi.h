// The plug-in manager of authentication plug-ins: shared objects exporting
// WexiSetup, loaded from a file or from an image in memory, installed by
// name, initialised into handles and asked to authenticate. The records are
// an interface with separately built objects: their layouts are fixed (every
// offset pinned below) and must not change.
//
// Lock: one process-wide recursive mutex (WexiManagerLock), which its holder
// may take again. It guards the list of installed plug-ins, the entries' and
// handles' counts and every call of a plug-in's pInitialize and pDestroy.
// WexiAuthentify and WexiIsOnLine run outside it: a plug-in's entries may run
// on several threads at once.
//
// Failures of the platform are written to the standard error output as lines
// beginning "Wexi Error: ".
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
// Bit of nCapacities: the plug-in authenticates (pIsOnLine, pAuthentify).
constexpr uint32_t WEXI_CAP_AUTHENTIFY = 0x1;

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

// What pInitialize receives. ppParameters: parameter name and value
// alternately, ended by a null entry; valid only during the call.
struct WexiInitializeParams {
  uint32_t nStructureSize;  // 40
  const char* pConnectionName;  // null
  const char* pServerName;      // null
  uint16_t nPort;               // 0
  const char* const* ppParameters;
};
static_assert(sizeof(WexiInitializeParams) == 40);
static_assert(offsetof(WexiInitializeParams, pConnectionName) == 8 && offsetof(WexiInitializeParams, pServerName) == 16 &&
              offsetof(WexiInitializeParams, nPort) == 24 && offsetof(WexiInitializeParams, ppParameters) == 32);

// The entries of a plug-in. A handle is the plug-in's own.
using WexiInitializeFn = WexiErrorCode (*)(WexiInitializeParams* params, void** phHandle);
using WexiDestroyFn = WexiErrorCode (*)(void* hHandle);
using WexiGetErrorStringFn = const char* (*)(WexiErrorCode code);  // never called by the server
using WexiIsOnLineFn = WexiErrorCode (*)(void* hHandle);
using WexiAuthentifyFn = WexiErrorCode (*)(void* hHandle, WexiAuthentifyParams* params);

// The authentication entries, the record's tail when bit 0 of nCapacities
// is set.
struct WexiPlugInAuthentify {
  WexiIsOnLineFn pIsOnLine;
  WexiAuthentifyFn pAuthentify;
};
static_assert(sizeof(WexiPlugInAuthentify) == 16);

// The record a plug-in fills and WexiSetup returns; it stays valid while the
// library is loaded. pInternal and pInternalName are the manager's.
struct WexiPlugIn {
  uint32_t nStructureSize;  // the size as the plug-in knows it
  uint32_t nInterfaceVersion;
  void* pInternal;       // library handle
  char* pInternalName;   // the anonymous file of a plug-in loaded from memory
  const char* pPlugInName;  // unique among installed plug-ins
  const char* pPlugInDesc;
  double pPlugInVersionHigh;
  double pPlugInVersionLow;
  uint32_t nCapacities;
  double nOSVerBase;
  double nOSVerTop;
  WexiInitializeFn pInitialize;
  WexiDestroyFn pDestroy;
  WexiGetErrorStringFn pGetErrorString;
  WexiIsOnLineFn pIsOnLine;      // only with WEXI_CAP_AUTHENTIFY
  WexiAuthentifyFn pAuthentify;  // only with WEXI_CAP_AUTHENTIFY
};
static_assert(sizeof(WexiPlugIn) == 120);
static_assert(offsetof(WexiPlugIn, nInterfaceVersion) == 4 && offsetof(WexiPlugIn, pInternal) == 8 &&
              offsetof(WexiPlugIn, pInternalName) == 16 && offsetof(WexiPlugIn, pPlugInName) == 24 &&
              offsetof(WexiPlugIn, pPlugInDesc) == 32 && offsetof(WexiPlugIn, pPlugInVersionHigh) == 40 &&
              offsetof(WexiPlugIn, pPlugInVersionLow) == 48 && offsetof(WexiPlugIn, nCapacities) == 56 &&
              offsetof(WexiPlugIn, nOSVerBase) == 64 && offsetof(WexiPlugIn, nOSVerTop) == 72 &&
              offsetof(WexiPlugIn, pInitialize) == 80 && offsetof(WexiPlugIn, pDestroy) == 88 &&
              offsetof(WexiPlugIn, pGetErrorString) == 96 && offsetof(WexiPlugIn, pIsOnLine) == 104 &&
              offsetof(WexiPlugIn, pAuthentify) == 112);
// The part every plug-in must report: up to and including pGetErrorString.
constexpr uint32_t WEXI_PLUGIN_BASE_SIZE = offsetof(WexiPlugIn, pIsOnLine);

// The one export of a plug-in: the path it was loaded from in, its record
// (or null) out.
using WexiSetupFn = WexiPlugIn* (*)(const char* pszPath);
constexpr const char WEXI_SETUP_NAME[] = "WexiSetup";

// A handle on an initialised plug-in object.
struct WexiInternalHandle {
  WexiPlugIn* pPlugIn;
  void* hExternal;     // the plug-in's own handle
  uint32_t nRefCount;  // under the lock
};
static_assert(sizeof(WexiInternalHandle) == 24 && offsetof(WexiInternalHandle, hExternal) == 8 &&
              offsetof(WexiInternalHandle, nRefCount) == 16);
using WexiHandle = WexiInternalHandle*;

// An installed plug-in; nRefCount counts its live handles.
struct WexiManagerPlugInEntry {
  WexiManagerPlugInEntry* pNext;
  WexiPlugIn* pPlugIn;
  uint32_t nRefCount;
};
static_assert(sizeof(WexiManagerPlugInEntry) == 24 && offsetof(WexiManagerPlugInEntry, pPlugIn) == 8 &&
              offsetof(WexiManagerPlugInEntry, nRefCount) == 16);

// Installation order; under the lock.
extern WexiManagerPlugInEntry* g_pWexiManager_Head;
extern WexiManagerPlugInEntry* g_pWexiManager_Tail;

// ---- The lock ---------------------------------------------------------------------
// The lock is a process-local recursive mutex that exists from the start:
// WexiManagerInit answers 0 and WexiManagerLockFree does nothing, so a call
// before the start-up is safe.
WexiErrorCode WexiManagerInit();
void WexiManagerLockFree();
void WexiManagerLock();
void WexiManagerUnlock();

// ---- Loading ----------------------------------------------------------------------
// A whole file's bytes into *pOut; false (with a "Wexi Error: " line naming
// CreateFile or ReadFile) when it cannot be read.
bool WexiManagerLoadFile(const char* pszFileName, char** ppOut, uint32_t* pnLength);
// Frees what WexiManagerLoadFile gave.
void WexiManagerFreeFile(char* pBytes);
// Loads a shared object and calls its WexiSetup with the path: its record
// with pInternal set, or null (the library unloaded again). Refused: a
// library that does not load ("LoadLibrary"), one without WexiSetup or whose
// record is null, reports less than WEXI_PLUGIN_BASE_SIZE or has no name
// ("Shared object is not a Wexi-compliant object.").
WexiPlugIn* WexiManagerLoad(const char* pszPath);
// Loads an image from memory. The bytes go into an anonymous file no other
// process can name ("/proc/self/fd/N", kept open, in pInternalName); where
// the platform refuses one, into a file of mode 0600 made with mkstemp in a
// private folder of mode 0700 under TMPDIR (or /tmp). Null on failure, with
// nothing left behind. The bytes are copied; the caller keeps its buffer.
WexiPlugIn* WexiManagerLoadIM(const char* pBytes, uint32_t nLength);
// The private-folder form alone (the fallback of WexiManagerLoadIM).
WexiPlugIn* WexiManagerLoadIMFile(const char* pBytes, uint32_t nLength);
// Unloads the plug-in and closes or removes its file; 0. The record is gone
// afterwards. The plug-in must not be installed.
WexiErrorCode WexiManagerFree(WexiPlugIn* pPlugIn);

// ---- Installed plug-ins -----------------------------------------------------------
// Appends the plug-in at the tail with count 0; WEXI_ALREADY_INSTALLED when
// one of the same pPlugInName (exact comparison) is installed.
WexiErrorCode WexiManagerInstall(WexiPlugIn* pPlugIn);
// Unlinks the plug-in of that name (it stays loaded): WEXI_NO_SUCH_PLUGIN,
// WEXI_IN_USE while handles live, else 0.
WexiErrorCode WexiManagerUninstall(const char* pszName);
// The installed plug-in of that name or null; GetI without the lock (the
// caller holds it). GetE: the entry and, in *ppPrev, its predecessor (null
// for the head); without the lock.
WexiPlugIn* WexiManagerGet(const char* pszName);
WexiPlugIn* WexiManagerGetI(const char* pszName);
WexiManagerPlugInEntry* WexiManagerGetE(const char* pszName, WexiManagerPlugInEntry** ppPrev);
// Uninstalls and frees every plug-in without live handles (process end and
// tests).
void WexiManagerFreeAll();

// ---- Handles ----------------------------------------------------------------------
// Initialises an object of the installed plug-in of that name:
// WEXI_NO_SUCH_PLUGIN; the plug-in's failure (a handle it returned anyway is
// destroyed); WEXI_FAILURE for success without a handle; else 0 with a new
// handle of count 1 in *pHandle, counted on the plug-in's entry.
WexiErrorCode WexiInitialize(const char* pszName, WexiInitializeParams* pParams, WexiHandle* pHandle);
// The handle's new count. The release to 0 destroys the plug-in's handle,
// uncounts it on the entry and frees the handle.
uint32_t WexiRetain(WexiHandle hHandle);
uint32_t WexiRelease(WexiHandle hHandle);

// ---- Authentication ---------------------------------------------------------------
// Forward to the plug-in when it has WEXI_CAP_AUTHENTIFY and its record
// (nStructureSize) holds a non-null entry; else WEXI_FAILURE. Take no lock.
WexiErrorCode WexiAuthentify(WexiHandle handle, WexiAuthentifyParams* params);
WexiErrorCode WexiIsOnLine(WexiHandle handle);

// "Wexi Error: Function %s returned %u (%s)\n" on the standard error output;
// pszText is the platform's message (dlerror() or strerror(errno)).
void WexiPrintError(const char* pszFunction, uint32_t nCode, const char* pszText);
