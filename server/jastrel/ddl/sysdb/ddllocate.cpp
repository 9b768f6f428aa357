// Resolving opens against the system database, database files, run modes and
// collation tables.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/sysdb/ddlsysdbint.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/dbfile.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/wdbini.h"

namespace {

using sysdb::addSlash;
using sysdb::copyCut;

// Resolves what an open names into a folder, file names, a collation and an id. XOpenGetOpenInfo
// tells a folder from a name, takes a name's location from stSystemDbInfo through XCatGetDbInfo,
// and sends both kinds through ddlCheckDbExists, which reads corvane.ini before it looks at the
// disk. The location record and pszSystemDatabaseName are only read here, so a name resolves only
// after start-up has filled them in. Failures come back as negative codes, several with the
// offending text in env->errvl1.
constexpr size_t kNameMax = 36;

// The item of the database's section; empty when missing.
void dbSetting(const char* name, const char* item, char* buf, size_t size) {
  // The prefix and its blank take 9 characters, so a 36-character name needs 46 bytes with the
  // terminator. The name sales reads the section "Database sales".
  char section[64];
  snprintf(section, sizeof section, "%s %s", "Database", name);
  if (WdbIniStringGet("corvane.ini", section, item, buf, size) <= 0) buf[0] = '\0';
}

bool isRealMode(const char* mode) {
  char m[64];
  // Upper-casing is done on a copy, so the caller's text stays as configured; real and Real both
  // match.
  copyCut(m, mode, sizeof m - 1);
  return strcmp(StringUpper(m), "REAL") == 0;
}

bool isSystemName(const char* name) {
  // While the system database is still unknown the pointer is null and no name matches.
  return pszSystemDatabaseName && stricmpsp(name, pszSystemDatabaseName) == 0;
}

}  // namespace

int64_t XUtilIsPath(envblock*, const char* text) { return strpbrk(text, "/\\:") ? 1 : 0; }

int64_t ddlCheckDbExists(envblock*, const char* folder, char* name) {
  char path[130];
  // 128 characters leave exactly the two bytes that the slash and the terminator need.
  copyCut(path, folder, 128);
  addSlash(path, sizeof path);
  char db[kNameMax + 1];
  // A separate buffer is needed because name is both the source and the place the result is
  // written back to.
  copyCut(db, name[0] ? name : x_startup.sconfig.acDbName, kNameMax);
  strcpy(name, db);

  char mode[64];
  dbSetting(db, "RunMode", mode, sizeof mode);
  // A missing RunMode counts as real, so such a database goes straight to the file check.
  if (mode[0] && !isRealMode(mode)) {
    char primary[kNameMax + 1], npsodb[kNameMax + 1];
    dbSetting(db, "PrimaryDb", primary, sizeof primary);
    // The defaults chain: NPSODB falls back to PrimaryDb, and that to the database itself. With
    // neither set, sales is compared with sales and its file is checked; with PrimaryDb set to
    // main the names differ, and 1 is returned without touching the disk.
    if (!primary[0]) strcpy(primary, db);
    dbSetting(db, "NPSODB", npsodb, sizeof npsodb);
    if (!npsodb[0]) strcpy(npsodb, primary);
    StringLower(npsodb);
    if (stricmpsp(db, npsodb) != 0) return 1;
  }

  char file[300];
  snprintf(file, sizeof file, "%s%s%s", path, db, utlDataFileExt(0));
  // This test comes first so that a file that is not there gives -1 and one that is there but
  // cannot be opened gives -2. The open below only proves that reading is allowed.
  if (access(file, F_OK) != 0) return -1;
  int fd = open(file, O_RDONLY);
  if (fd < 0) return -2;
  close(fd);
  return 1;
}

void ddlReportDbOpenError(envblock* env, const char* folder, const char* name, int64_t code) {
  if (code == -1) {
    XTracePrintf(env, "\nDatabase %s not found in %s\n", name, folder);
    // Without a diagnostics area the trace line is the only report.
    if (env->xactive && env->xactive->pstDiag)
      diagAddCond(env, SQLSTATE_DATABASE_UNAVAILABLE, 0, 0, name, nullptr, 0, nullptr);
  } else if (code == -2) {
    XTracePrintf(env, "\nDatabase %s cannot be opened for reading\n", name);
    if (env->xactive && env->xactive->pstDiag)
      diagAddCond(env, SQLSTATE_MOUNTED_ELSEWHERE, 0, 0, name, nullptr, 0, nullptr);
  }
}

int64_t XCatGetDbInfo(envblock* env, const char* name, char* authId, char* path, char* fwdPath, char* fwdLogName,
                      int64_t* fwdOn, int64_t* collation) {
  // Both values are put back at the single exit, so the branches set rc and fall through instead
  // of returning.
  const int64_t savedSysman = env->sysman, savedDb = env->curdb;
  env->sysman = 1;
  int64_t rc = 0;
  if (!isSystemName(name)) {
    char other[kNameMax + 1];
    copyCut(other, name, kNameMax);
    // An empty name would stand for the configured one: no such database here.
    rc = other[0] ? ddlCheckDbExists(env, stSystemDbInfo.acDatabasePath, other) : -1;
    // Finding the other database is itself the failure. With sales served, asking for an existing
    // hr gives 1 from the check, which becomes -1, so only the served name ever yields 0.
    if (rc == 1) {
      XTracePrintf(env, "\nDatabase %s is currently mounted - cannot mount %s\n", stSystemDbInfo.acDatabaseName,
                   name);
      diagAddCond(env, SQLSTATE_MOUNT_FAILED, 0, 0, name, nullptr, 0, nullptr);
      rc = -1;
    } else {
      ddlReportDbOpenError(env, stSystemDbInfo.acDatabasePath, other, rc);
    }
  } else {
    // These copies are unbounded: the caller's buffers must be as large as the record's fields.
    strcpy(authId, stSystemDbInfo.acSystemAuthId);
    strcpy(path, stSystemDbInfo.acDatabasePath);
    strcpy(fwdPath, stSystemDbInfo.acForwardPath);
    strcpy(fwdLogName, stSystemDbInfo.acForwardLogName);
    *fwdOn = stSystemDbInfo.iFwdLogOn;
    *collation = stSystemDbInfo.iSortSequence;
  }
  env->sysman = savedSysman;
  env->curdb = savedDb;
  return rc;
}

int64_t XOpenGetOpenInfo(envblock* env, const char* nameOrPath, dbdesc* db, int64_t* dbid) {
  const bool isPath = XUtilIsPath(env, nameOrPath) != 0;
  // A client names folders only through the system database: nothing on disk
  // outside it is looked at, so an open cannot probe the server's files.
  if (isPath && pszSystemDatabaseName && env->bFromClient) {
    char byName[sizeof db->acDDFileName];
    copyCut(byName, db->acDDFileName, sizeof byName - 1);
    // The name must hold no path character, so the call below takes the name branch and the
    // recursion is one level deep.
    if (!byName[0] || XUtilIsPath(env, byName)) {  // no name to go by
      copyCut(env->errvl1, byName, ERRVL_LEN);
      return XOPEN_DB_MISSING;
    }
    return XOpenGetOpenInfo(env, byName, db, dbid);
  }
  char name[kNameMax + 1];
  if (isPath) {
    // The limit is tested before the copy; a folder of 127 characters grows to 128 when the slash
    // is added.
    if (strlen(nameOrPath) > static_cast<size_t>(DB_PATH_MAX)) {
      copyCut(env->errvl1, nameOrPath, ERRVL_LEN);
      return XOPEN_PATH_TOO_LONG;
    }
    strcpy(db->dbpath, nameOrPath);
    addSlash(db->dbpath, sizeof db->dbpath);
    // This may be empty; ddlCheckDbExists then puts the configured name into it.
    copyCut(name, db->acDDFileName, kNameMax);
  } else {
    int64_t fwdOn = 0, collation = 0;
    int64_t rc = XCatGetDbInfo(env, nameOrPath, db->acSystemAuthId, db->dbpath, db->fwdpath, db->acForwardLogName,
                               &fwdOn, &collation);
    if (rc < 0) return rc;
    char trimmed[sizeof db->acLocationName];
    copyCut(trimmed, nameOrPath, sizeof trimmed - 1);
    trim(trimmed);
    strcpy(db->acLocationName, trimmed);
    db->iSortSequence = collation;
    ddlDbFillSortArray(env, collation, db);
    copyCut(name, trimmed, kNameMax);
    // The data file's name is built from this, so an open of Sales looks for sales. A name that
    // comes with a folder keeps its case.
    StringLower(name);
  }

  int64_t check = ddlCheckDbExists(env, db->dbpath, name);
  if (check <= 0) {
    copyCut(env->errvl1, db->dbpath, ERRVL_LEN);
    return check == -2 ? XOPEN_DB_UNREADABLE : XOPEN_DB_MISSING;
  }

  *dbid = 0;
  // The served database keeps id 0. Another name takes the id of its dictionary record, unpinned
  // once read, or one from utlCorObid when there is no record, which is expected only with the
  // system flag on.
  if (pszSystemDatabaseName && !isSystemName(name)) {
    if (ddDatabase* rec = ddLookupDatabaseByName(env, name)) {
      *dbid = rec->DbId;
      caUnpin(env, rec, false);
    } else {
      XASSERT(env->sysman);
      *dbid = utlCorObid(env, nullptr, nullptr);
    }
  }

  if (!isPath) return check;
  // A folder names no file: the check took the served database's name.
  if (!db->acDDFileName[0]) copyCut(db->acDDFileName, name, sizeof db->acDDFileName - 1);
  copyCut(db->acLocationName, db->acDDFileName, sizeof db->acDDFileName - 1);
  copyCut(db->acForwardLogName, db->acDDFileName, sizeof db->acForwardLogName - 1);
  // The location record does not describe a folder, so fixed values stand in: the forward log
  // shares the database's folder and the collation is 0.
  strcpy(db->acSystemAuthId, "SYSTEM");
  strcpy(db->fwdpath, db->dbpath);
  db->iSortSequence = 0;
  ddlDbFillSortArray(env, 0, db);
  return 0;
}

void ddlCheckForRealOrVirtual(envblock* env, const char* name, const char* purpose) {
  char mode[64];
  dbSetting(name, "RunMode", mode, sizeof mode);
  if (!mode[0] || isRealMode(mode)) return;
  // For purposes other than these two the call simply returns, even when the database is virtual.
  if (strcmp(purpose, "creation") != 0 && strcmp(purpose, "catalog upgrade") != 0) return;
  XTracePrintf(env, "Exit code %d: Database %s requires Real Mode\n", EXIT_NOT_REAL_MODE, purpose);
  exitProcess(EXIT_NOT_REAL_MODE);
}

// The mark lives in env->xactive, which must be set, as it is not tested here.
void ddlAlterDivision(envblock* env) { env->xactive->lAlterDivision = ALTER_DIVISION_MARK; }
