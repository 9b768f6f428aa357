// The system database's start-up and location: the first login's open,
// creation or catalog upgrade (plans, conversion, views), resolving what an
// open names, checking a database's files and run mode, and ALTER DIVISION.
// The location record, the collation tables and the catalog check are the
// database DDL's (ddl/db/ddldb.h).
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/util/envblock.h"

struct ModifyDatabaseInfo;

constexpr int64_t DB_PATH_MAX = 127;  // longest folder an open may name
constexpr int64_t XOPEN_PATH_TOO_LONG = -21;
constexpr int64_t XOPEN_DB_MISSING = -122;
constexpr int64_t XOPEN_DB_UNREADABLE = -2;
constexpr int EXIT_NOT_REAL_MODE = 30;

// 1 when the text holds '/', '\' or ':'.
int64_t XUtilIsPath(envblock* env, const char* text);
// Resolves an open's name or folder into db (dbpath, names, authorization
// id, forward log, collation) and *dbid. 1 for a name found, 0 for a folder
// taken as it is; -21 (folder too long, in errvl1), -122 (files missing) or
// -2 (not readable), the folder in errvl1; or XCatGetDbInfo's code. A folder
// from a client connection, once the system database is known, is resolved
// by the caller's name in acDDFileName and never looked at on disk.
int64_t XOpenGetOpenInfo(envblock* env, const char* nameOrPath, dbdesc* db, int64_t* dbid);
// The location information of a database name: 0 for the system
// database's; another name gives -1 with "Q0101" when it exists in the
// system folder, else ddlCheckDbExists' code (reported).
int64_t XCatGetDbInfo(envblock* env, const char* name, char* authId, char* path, char* fwdPath, char* fwdLogName,
                      int64_t* fwdOn, int64_t* collation);
// 1 present (or virtual, its files another server's), -1 missing, -2 not
// readable. name (at least 37 bytes): empty means the configured one, and
// the name used is written back.
int64_t ddlCheckDbExists(envblock* env, const char* folder, char* name);
// Traces -1 ("Q0102") and -2 ("Q0103"); other codes are not reported.
void ddlReportDbOpenError(envblock* env, const char* folder, const char* name, int64_t code);
// Ends the process with exit code 30 when the database is not in real mode
// and the purpose is "creation" or "catalog upgrade": the files of a
// virtual database belong to another server.
void ddlCheckForRealOrVirtual(envblock* env, const char* name, const char* purpose);

// ALTER DIVISION: division by zero gives NULL for the rest of the session.
constexpr int64_t ALTER_DIVISION_MARK = 1575016;
void ddlAlterDivision(envblock* env);

// ---- The catalog's shape and version --------------------------------------------------
constexpr int64_t CATALOG_VERSION = 28;
// The catalog tables that live in fixed relations (their table ids), and the
// attribute offsets of the two whose attributes their creation makes.
constexpr int64_t ddlBOOT_TABLES = 131, ddlBOOT_COLUMNS = 132, ddlBOOT_CONSTRAINTS = 133,
                  ddlBOOT_CONSTRAINTCOLS = 134, ddlBOOT_CATALOGQEPS = 135, ddlBOOT_BLOBS = 136;
constexpr int64_t ddlCONSTRAINTS_AID_OFFSET = 1051;
constexpr int64_t ddlCONSTRAINTCOLS_AID_OFFSET = 1060;
constexpr int64_t VERSION_OBID = 129;      // relation holding the version: one tuple
constexpr int64_t VERSION_AID = 1025;      // attribute holding the version as text
// The version stored in VERSION_AID, read as a decimal number. A catalog
// without a version was never finished (its creation stopped before the
// commit that writes it): the process ends with 255 after the trace line
// "Database creation did not finish: remove the database files".
int64_t ddlCheckCatVersion(envblock* env);
// Writes version 28 into VERSION_AID and commits: the commit's result.
int64_t catUpdateCatalogVer(envblock* env);

// ---- Catalog plans ----------------------------------------------------------------------
// Deletes every stored catalog plan with its blob (as the system), then
// compiles them all again in catalog-build mode: the bootstrap plans under
// the boot default-domain table, the rest under the soup table. Frees the
// request's call heap.
void catRebuildAllQeps(envblock* env);

// ---- Conversion of older catalogs ---------------------------------------------------------
// Converts the catalog's constraints (version is not otherwise used). A
// failure reports the first diagnostic condition and ends the process
// (255); the version then stays below 28 and the next start converts again.
void ddlConvertDb(envblock* env, int64_t version);
// Not-null constraints get an engine key enforcing them; the other kinds are
// warned about, foreign keys kept, primary and unique keys deleted with the
// foreign keys referring to them, the rest deleted.
void ddlConvConstraints(envblock* env);

// ---- Creating a database without the parser ---------------------------------------------
// The creation record: folder and name copied into session-heap buffers of
// 130 and 37 bytes, DbId -1, the rest from the database DDL.
void ddlInitModDatabaseInfo(envblock* env, ModifyDatabaseInfo* info, const char* folder, const char* name);
// Creates the database with its catalog, traced at the information level; a
// failed creation raises -169 "ddlCrtDbWoPrs: ddlcreatdb".
void ddlCrtDbWoPrs(envblock* env, const char* folder, const char* name);

// ---- Views of an upgraded catalog ----------------------------------------------------------
constexpr int64_t VIEW_LINE = 80;           // characters of one stored text line
constexpr int64_t VIEW_TEXT_INVALID = -1;  // the text no longer parses or analyses
constexpr int64_t VIEW_NOT_REBUILT = -2;   // any other failure: the view is kept
// Analyses the view's text again and stores its new semantic form, as the
// system and without a time limit: 0, VIEW_TEXT_INVALID when the parser or
// the analysis refuse the text (an SQL error), VIEW_NOT_REBUILT for any other
// failure (memory, locks, time-outs, the engine, the store).
int64_t RebuildViewFromText(envblock* env, const char* text, int64_t viewId);
// Rebuilds every view in creation order. A view whose text no longer compiles
// is dropped with its trace lines; one that fails for another reason is kept
// and traced; names in the statements run are quoted with '"' doubled. The
// commit at the end always runs: its result.
int64_t catRebuildAllViews(envblock* env);

// ---- The start-up of the system database --------------------------------------------------
constexpr int EXIT_NO_ERROR_FILE = 12;
// The first login's start-up, under mtxLocation: opens the database in
// folder, creates it with its catalog when there is none (exit 12 without
// SUPPORT's errmap.sql, 30 when not in real mode), else checks and upgrades
// its catalog (versions 23 to 27; 28 with the recompile switch rebuilds plans
// and views), records the location in stSystemDbInfo and starts the plug-in
// manager. Later calls do nothing. 0 or the failing open's or statement's
// code; a failure leaves the system database unknown, so the next login
// starts again. The system flag and current database are restored on every
// path. userState and password are not used.
int64_t ddlDbGetSystemDbInfo(envblock* env, const char* folder, void* userState, void* password);
