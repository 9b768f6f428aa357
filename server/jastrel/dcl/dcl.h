// Database open and close, the SHUTDOWN statement and the snapshot bridge.
//
// A slot of x_dbdesc is free (relfd 0), mounted with opens (opennum > 0) or
// mounted and idle. The first open mounts, later opens count, closes count
// down and never dismount: only xclose00 dismounts (the global free, and
// xgetdbid when it evicts an idle slot). mtxDbDesc (re-entrant) is held
// across the slot choice and the mount.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct FSENV;
struct memChunkSource;

// ---- Calls up ----------------------------------------------------------------------
// The catalog's resolution of a name or folder (ddl/sysdb/ddlsysdb.h) and the
// engine mount and dismount of a slot (ddl/ddl.h). The server's start-up and
// the tests install them; null restores the defaults, which raise -1
// "<entry> not set up".
struct dclServices {
  int64_t (*XOpenGetOpenInfo)(envblock* env, const char* nameOrPath, dbdesc* db, int64_t* dbid);
  int64_t (*ddlOpenCorDatabase)(envblock* env, int64_t dbIndex);
  int64_t (*ddlCloseCorDatabase)(envblock* env, int64_t dbIndex, const char* pcKeepChange, int64_t SetCurrent);
};
void dclSetServices(const dclServices* services);
const dclServices& dclUp();

// ---- Opening --------------------------------------------------------------------------
// Command 3 and SET DATABASE: opens path (a name, a folder, or "" for the
// user's default database) for the session and sets its schema (pszSchema;
// "" or null: the user's default schema). 1; failures raise with the
// session's current slot and dbid as they were. Opening the session's own
// database again counts timesopen only; another database while one is open
// raises -97 and leaves the first untouched.
int64_t internal_xopen(envblock* envptr, const char* path, const char* pszSchema);
// Resolves path, finds or mounts its slot, counts one open (opennum) and
// attaches the engine; curdb becomes the slot. The resolution's result (>= 0),
// or negative: the resolution's code, -117 no slot, -292 the mount failed
// (slot freed again). A database another session holds exclusively raises
// -292 "DB Is Locked" with "Database is locked by <user>@<node>." in the
// request's hard-error text.
int64_t xopen0(envblock* envptr, const char* path);
// The slot for pszLocationName into *piOpenNum (its opennum there), with
// *pbNewdb when it must be mounted: 0, or -117 when none can be had. Only
// slots 0 and 1 are taken fresh; an idle slot other than 0 may be evicted.
// The caller holds mtxDbDesc.
int64_t xgetdbid(envblock* envptr, const char* pszLocationName, int64_t* piOpenNum, int64_t* pbNewdb);
// Reads the user's default schema id into *plSchemaId and, when pszDbName is
// empty, the default database's name into it (130 bytes); a positive default
// partition view becomes the session's PartnView. Opens and closes the
// system database itself; curdb is restored on every path. Raises -123, or
// -280 "no such authid", "no default database", "no such database".
void XOpenGetDefaults(envblock* envptr, char* pszDbName, int64_t* plSchemaId);
// Sets the session's current schema by id (lSchemaId >= 0) or by name (""
// or null: "PUBLIC"; upper-cased). Unknown: "70400", raises -280 "no such
// schema".
void XOpenSetSchema(envblock* envptr, const char* pszSchema, int64_t lSchemaId);

// ---- Closing --------------------------------------------------------------------------
// Closes one open of the session's database (lCloseType 1: all of them).
// The last close ends the session's queries and loads, gives back the
// slot's open, clears the session's exclusive use and detaches the engine;
// dbid and curdb become -1. 0, -16 without a database, or xclose0's result.
int64_t internal_xclose0(envblock* envptr, int64_t lCloseType, bool* pbLocationClosed);
int64_t internal_xclose(envblock* envptr, int64_t lCloseType);
// Lowers opennum of slot curdb: 0, or -15 when the request has no current
// database.
int64_t xclose0(envblock* envptr, int64_t curdb);
// Under mtxDbDesc: marks slot curdb unmounted, counts its opens down and,
// when none remains, dismounts the database keeping pcKeepChange (null:
// none) with the set-current flag. The dismount's result, or 0.
int64_t xclose00(envblock* envptr, int64_t curdb, const char* pcKeepChange, int64_t SetCurrent);

// ---- SHUTDOWN -------------------------------------------------------------------------
// Mode 486 at once, 529 when the last user has gone.
constexpr int32_t DCL_SHUTDOWN_IMMEDIATE = 486;
constexpr int32_t DCL_SHUTDOWN_DEFERRED = 529;
// The statement (node 2502): DBA only ("42400", -91). Writes the mode to the
// request's integer argument, the change file (a new 256-byte text from
// malloc, "" for KEEP CHANGE without a name; null without KEEP CHANGE) to
// string 1 and g_szKeepChange, 0 to the long argument, and the set-current
// flag to g_bShutdownSetCurrent. The connection manager acts on the reply.
void dclShutdown(envblock* envptr, memChunkSource* Chunkmgr);
// The change file the global free keeps (malloc'd, freed by command 7) and
// whether it becomes the current snapshot.
extern char* g_szKeepChange;
extern int64_t g_bShutdownSetCurrent;

// ---- The snapshot file system ----------------------------------------------------------
// Versions travel as major << 16 | minor.
int64_t al_fs_init(envblock* envptr, const FSENV* pfsenv);
// A refusal traces its message and ends the process with 31.
int64_t al_fs_use_snapshot(envblock* envptr, const char* pcDbFileName, uint32_t uiMajor, uint32_t uiMinor);
// A failure traces its message and ends the process with 32.
int64_t al_fs_applyupdate(envblock* envptr, const char* pcDbFileName, const char* pcApplyChng);
// Keeps the pending update as pcKeepChange: 0 or a snapshot error code.
int64_t al_fs_commitupdate(envblock* envptr, const char* pcDbFileName, const char* pcKeepChange,
                           uint32_t* puiMajor, int64_t SetCurrent);
// Under the current slot's pMutex: the next update file's major and minor,
// recorded in the version cache.
void al_fs_createupdf(envblock* envptr, uint32_t* pui1, uint32_t* pui2);
// Under the current slot's pMutex (when it has one): the cached version,
// read from the file system while unknown.
void al_fs_getversion(envblock* envptr, uint32_t* puiMajor);
// The version cache, both -1 until known; UpdateFSVersion takes no lock.
extern uint32_t FS_Major;
extern uint32_t FS_Minor;
void UpdateFSVersion(uint32_t uiMajor, uint32_t uiMinor);
// A new 128-byte text on the call heap (the caller frees it): the message
// of a snapshot error code, "Unknown error" for any other.
void dclGetPvdbErrMsg(envblock* envptr, int64_t lErrorCode, char** ppcMsg);
