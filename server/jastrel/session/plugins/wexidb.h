// Authentication plug-ins stored in the catalog: installing a plug-in file
// into SYSTEM.PLUGINS, loading a stored plug-in into the manager, and the
// named plug-in objects of SYSTEM.PLUGINPARAMS initialised on first use.
//
// A plug-in object is the set of SYSTEM.PLUGINPARAMS rows of one OBJECTID;
// its name is its "OBJECT_NAME" value and all its rows are the parameters of
// its initialisation. Parameter values are never traced (they may hold
// credentials of the external service).
//
// Lock: WexiDbGet holds the manager's lock (WexiManagerLock) across its
// catalog reads and the load, before any lock the catalog takes; nothing
// here takes the manager's lock inside a catalog lock.
#pragma once

#include <cstdint>

#include "server/lib/wexi/wexi.h"

struct envblock;

// The plug-in file to install at the first login (the server's -install
// option sets it; the string is the setter's). Cleared by WexiDbInit.
extern const char* g_pJastrelInstallPlugIn;

// An initialised plug-in object, kept for the life of the process.
struct WexiDbObject {
  WexiDbObject* pNext;
  char* pName;
  WexiHandle hHandle;
};
// Newest first; under the manager's lock.
extern WexiDbObject* g_pWexiDbHead;

// Catalog queries of the plug-ins.
constexpr int64_t WEXIDB_LARGEST_ID_QUERY = 5900;  // MAX(PLUGINID)
constexpr int64_t WEXIDB_INSERT_QUERY = 5910;      // a new row without its image
constexpr int64_t WEXIDB_IMAGE_QUERY = 5920;       // NAME, DATA, DATASIZE by PLUGINID
constexpr int64_t WEXIDB_OBJECT_QUERY = 5950;      // PLUGINID, OBJECTID, NAME by object name
constexpr int64_t WEXIDB_PARAMS_QUERY = 5960;      // PARAM, PARAMVALUE of an object
constexpr int64_t WEXIDB_SET_DATA_QUERY = 6000;    // DATA, DATASIZE by PLUGINID

// Installs g_pJastrelInstallPlugIn when set and clears it first, so the file
// is installed at most once per server run; 0. Called by the system
// database's start-up after WexiManagerInit.
int64_t WexiDbInit(envblock* env);

// Stores the plug-in file as a new SYSTEM.PLUGINS row (with sysman set):
// identifier one above the largest (1 in an empty table), the name,
// description, versions and capabilities its WexiSetup reports, OS "Win32",
// the bytes in DATA and their count in DATASIZE; then commits. Traces
// "Unable to load plug-in.\n" (file unreadable) or "Unable to link
// plug-in.\n" (not a plug-in) and stores nothing; an error exception of the
// catalog statements is swallowed after the trace "error found in
// WexiDbInstall:108\n" (level 0x8000). The plug-in is unloaded again. 0.
int64_t WexiDbInstall(envblock* env, const char* pszPath);

// Loads the stored plug-in into the manager: 0 (also when one of its name is
// installed), WEXI_NO_SUCH_PLUGIN without a row, WEXI_FAILURE when it does
// not load, or the manager's install result. A row whose DATASIZE is 0 holds
// a file path in DATA: the file must lie inside the SUPPORT folder (resolved
// with realpath; else the trace "Unable to load plug-in.\n" and
// WEXI_FAILURE); its bytes are stored into the row (with sysman set, trace
// "error found in WexiDbLoad\n" on an error exception, which is swallowed),
// committed, and the load starts again from the catalog.
WexiErrorCode WexiDbLoad(envblock* env, int64_t pluginId);

// The handle of the plug-in object of that name: from the object list when
// it was initialised before (no catalog access), else from the catalog: the
// plug-in loaded when it is not installed, initialised with the object's
// parameters, the object put at the head of the list. Null when there is no
// such object or it cannot be loaded or initialised; an error exception of
// the catalog is swallowed (a login never fails because of a plug-in).
WexiHandle WexiDbGet(envblock* env, const char* pszName);

// Releases every object's handle and empties the list (process end, tests).
void WexiDbFreeObjects();
