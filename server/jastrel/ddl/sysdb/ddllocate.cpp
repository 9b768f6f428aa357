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

LocalDbInfo stSystemDbInfo{};

// clang-format off
constexpr uint8_t x_atoeb[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x9F,
    0x10, 0x11, 0x12, 0x13, 0xB6, 0xB5, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1, 0x07,
    0x68, 0xDC, 0x51, 0x42, 0x43, 0x44, 0x47, 0x48, 0x52, 0x53, 0x54, 0x57, 0x56, 0x58, 0x63, 0x67,
    0x71, 0x9C, 0x9E, 0xCB, 0xCC, 0xCD, 0xDB, 0xDD, 0xDF, 0xEC, 0xFC, 0xB0, 0xB1, 0xB2, 0x3E, 0xB4,
    0x45, 0x55, 0xCE, 0xDE, 0x49, 0x69, 0x9A, 0x9B, 0xAB, 0x0F, 0xBA, 0xB8, 0xB7, 0xAA, 0x8A, 0x8B,
    0x3C, 0x3D, 0x62, 0x4F, 0x64, 0x65, 0x66, 0x20, 0x21, 0x22, 0x70, 0x23, 0x72, 0x73, 0x74, 0xBE,
    0x76, 0x77, 0x78, 0x80, 0x24, 0x15, 0x8C, 0x8D, 0x8E, 0x41, 0x06, 0x17, 0x28, 0x29, 0x9D, 0x2A,
    0x2B, 0x2C, 0x09, 0x0A, 0xAC, 0x4A, 0xAE, 0xAF, 0x1B, 0x30, 0x31, 0xFA, 0x1A, 0x33, 0x34, 0x35,
    0x36, 0x59, 0x08, 0x38, 0xBC, 0x39, 0xA0, 0xBF, 0xCA, 0x3A, 0xFE, 0x3B, 0x04, 0xCF, 0xDA, 0x14,
    0xE1, 0x8F, 0x46, 0x75, 0xFD, 0xEB, 0xEE, 0xED, 0x90, 0xEF, 0xB3, 0xFB, 0xB9, 0xEA, 0xBB, 0xFF,
};
// clang-format on

namespace {

using sysdb::addSlash;
using sysdb::copyCut;

constexpr size_t kNameMax = 36;

// The item of the database's section; empty when missing.
void dbSetting(const char* name, const char* item, char* buf, size_t size) {
  char section[64];
  snprintf(section, sizeof section, "%s %s", "Database", name);
  if (WdbIniStringGet("corvane.ini", section, item, buf, size) <= 0) buf[0] = '\0';
}

bool isRealMode(const char* mode) {
  char m[64];
  copyCut(m, mode, sizeof m - 1);
  return strcmp(StringUpper(m), "REAL") == 0;
}

bool isSystemName(const char* name) {
  return pszSystemDatabaseName && stricmpsp(name, pszSystemDatabaseName) == 0;
}

void identity(uint8_t* a) {
  for (int i = 0; i < 256; i++) a[i] = static_cast<uint8_t>(i);
}

}  // namespace

const char* utlDataFileExt(int64_t fileNo) {
  // The engine names data file n "<name>.N" and n in at least two hex digits.
  static thread_local char ext[16];
  snprintf(ext, sizeof ext, ".N%02x", static_cast<unsigned>(fileNo));
  return ext;
}

int64_t XUtilIsPath(envblock*, const char* text) { return strpbrk(text, "/\\:") ? 1 : 0; }

void ddlDbFillSortArray(envblock*, int64_t code, dbdesc* db) {
  switch (code) {
    case 0:
    case 1: identity(db->abSortArray); break;
    case 2: memcpy(db->abSortArray, x_atoeb, sizeof db->abSortArray); break;
    case 3: memcpy(db->abSortArray, x_sortarray, sizeof db->abSortArray); break;
    default: break;
  }
}

int64_t ddlCheckDbExists(envblock*, const char* folder, char* name) {
  char path[130];
  copyCut(path, folder, 128);
  addSlash(path, sizeof path);
  char db[kNameMax + 1];
  copyCut(db, name[0] ? name : x_startup.sconfig.acDbName, kNameMax);
  strcpy(name, db);

  char mode[64];
  dbSetting(db, "RunMode", mode, sizeof mode);
  if (mode[0] && !isRealMode(mode)) {
    char primary[kNameMax + 1], npsodb[kNameMax + 1];
    dbSetting(db, "PrimaryDb", primary, sizeof primary);
    if (!primary[0]) strcpy(primary, db);
    dbSetting(db, "NPSODB", npsodb, sizeof npsodb);
    if (!npsodb[0]) strcpy(npsodb, primary);
    StringLower(npsodb);
    if (stricmpsp(db, npsodb) != 0) return 1;
  }

  char file[300];
  snprintf(file, sizeof file, "%s%s%s", path, db, utlDataFileExt(0));
  if (access(file, F_OK) != 0) return -1;
  int fd = open(file, O_RDONLY);
  if (fd < 0) return -2;
  close(fd);
  return 1;
}

void ddlReportDbOpenError(envblock* env, const char* folder, const char* name, int64_t code) {
  if (code == -1) {
    XTracePrintf(env, "\nDatabase %s not found in %s\n", name, folder);
    if (env->xactive && env->xactive->pstDiag) diagAddCond(env, "Q0102", 0, 0, name, nullptr, 0, nullptr);
  } else if (code == -2) {
    XTracePrintf(env, "\nDatabase %s cannot be opened for reading\n", name);
    if (env->xactive && env->xactive->pstDiag) diagAddCond(env, "Q0103", 0, 0, name, nullptr, 0, nullptr);
  }
}

int64_t XCatGetDbInfo(envblock* env, const char* name, char* authId, char* path, char* fwdPath, char* fwdLogName,
                      int64_t* fwdOn, int64_t* collation) {
  const int64_t savedSysman = env->sysman, savedDb = env->curdb;
  env->sysman = 1;
  int64_t rc = 0;
  if (!isSystemName(name)) {
    char other[kNameMax + 1];
    copyCut(other, name, kNameMax);
    // An empty name would stand for the configured one: no such database here.
    rc = other[0] ? ddlCheckDbExists(env, stSystemDbInfo.acDatabasePath, other) : -1;
    if (rc == 1) {
      XTracePrintf(env, "\nDatabase %s is currently mounted - cannot mount %s\n", stSystemDbInfo.acDatabaseName,
                   name);
      diagAddCond(env, "Q0101", 0, 0, name, nullptr, 0, nullptr);
      rc = -1;
    } else {
      ddlReportDbOpenError(env, stSystemDbInfo.acDatabasePath, other, rc);
    }
  } else {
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
    if (!byName[0] || XUtilIsPath(env, byName)) {  // no name to go by
      copyCut(env->errvl1, byName, ERRVL_LEN);
      return XOPEN_DB_MISSING;
    }
    return XOpenGetOpenInfo(env, byName, db, dbid);
  }
  char name[kNameMax + 1];
  if (isPath) {
    if (strlen(nameOrPath) > static_cast<size_t>(DB_PATH_MAX)) {
      copyCut(env->errvl1, nameOrPath, ERRVL_LEN);
      return XOPEN_PATH_TOO_LONG;
    }
    strcpy(db->dbpath, nameOrPath);
    addSlash(db->dbpath, sizeof db->dbpath);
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
    StringLower(name);
  }

  int64_t check = ddlCheckDbExists(env, db->dbpath, name);
  if (check <= 0) {
    copyCut(env->errvl1, db->dbpath, ERRVL_LEN);
    return check == -2 ? XOPEN_DB_UNREADABLE : XOPEN_DB_MISSING;
  }

  *dbid = 0;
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
  strcpy(db->acSystemAuthId, "SYSTEM");
  strcpy(db->fwdpath, db->dbpath);
  db->iSortSequence = 0;
  identity(db->abSortArray);
  return 0;
}

void ddlCheckForRealOrVirtual(envblock* env, const char* name, const char* purpose) {
  char mode[64];
  dbSetting(name, "RunMode", mode, sizeof mode);
  if (!mode[0] || isRealMode(mode)) return;
  if (strcmp(purpose, "creation") != 0 && strcmp(purpose, "catalog upgrade") != 0) return;
  XTracePrintf(env, "Exit code %d: Database %s requires Real Mode\n", EXIT_NOT_REAL_MODE, purpose);
  exitProcess(EXIT_NOT_REAL_MODE);
}

void ddlAlterDivision(envblock* env) { env->xactive->lAlterDivision = ALTER_DIVISION_MARK; }
