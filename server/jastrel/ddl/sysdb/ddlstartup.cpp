// The system database's start-up at the first login: open or create, check
// and upgrade the catalog, record the location.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/sysdb/ddlsysdbint.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using sysdb::addSlash;
using sysdb::copyCut;

// Brings the system database up at the first login and publishes its location in stSystemDbInfo
// and pszSystemDatabaseName. ddlDbGetSystemDbInfo opens the folder, then either creates the
// database or lets checkCatalog upgrade the existing catalog, and looks the database up in
// system.databases to choose between recordListed and recordUnlisted. A non-null
// pszSystemDatabaseName marks a completed start-up for later calls, so the final block clears it
// when the work stopped early. Some failures return a code, while others end the process.
constexpr int kExitOther = 255;  // -1 as a process status
constexpr int64_t kCatalogBuild = 0x1;
constexpr int64_t kNoRowsYet = -28;  // the statement's answer for an empty catalog table
constexpr int64_t kRowValues = 5;
constexpr size_t kNameMax = 36;
constexpr int64_t kMessageCode = -10;
constexpr int64_t kLastUnconverted = 25, kLastWithoutPartitionRow = 24;

WdbEngMutex_t* locationMutex(envblock* env) {
  static WdbEngMutex_t mutex;
  static std::once_flag opened;
  // Two first logins may arrive together; call_once lets just one of them open the mutex while the
  // other waits.
  std::call_once(opened, [&] { XSemMutexOpen(env, &mutex, mtxLocation); });
  return &mutex;
}

// Ties the mutex to a scope, so each return of the start-up releases it. Copying is deleted
// because a copy would release it a second time.
struct LocationHeld {
  explicit LocationHeld(envblock* env) : env_(env) { XSemMutexGet(env_, locationMutex(env_), WDB_INFINITE); }
  ~LocationHeld() { XSemMutexRelease(env_, locationMutex(env_)); }
  LocationHeld(const LocationHeld&) = delete;
  LocationHeld& operator=(const LocationHeld&) = delete;
  envblock* env_;
};

// The folder trimmed, with a trailing '/', into a 130-byte field.
void folderField(char* dst, const char* folder) {
  char f[130];
  // 128 characters, the slash and the terminator fill the 130 bytes. An empty folder ends up as
  // "/".
  copyCut(f, folder, 128);
  trim(f);
  addSlash(f, sizeof f);
  strcpy(dst, f);
}

// Location of a database with no row in system.databases (or just created).
void recordUnlisted(const char* folder) {
  // Starting from a fresh record drops whatever an earlier, unfinished start-up left behind.
  stSystemDbInfo = LocalDbInfo{};
  strcpy(stSystemDbInfo.acSystemAuthId, "SYSTEM");
  strcpy(stSystemDbInfo.acForwardLogName, "SYSTEM");
  folderField(stSystemDbInfo.acDatabasePath, folder);
  strcpy(stSystemDbInfo.acForwardPath, stSystemDbInfo.acDatabasePath);
  copyCut(stSystemDbInfo.acDatabaseName, x_startup.sconfig.acDbName, kNameMax);
  // The pointer refers into the record itself, so a later rewrite of stSystemDbInfo also changes
  // the name its readers see.
  pszSystemDatabaseName = stSystemDbInfo.acDatabaseName;
}

void recordListed(const char* folder, const values* row) {
  // Column data is counted, not terminated, so the string is built from the length; null data or a
  // length of zero or less gives an empty string.
  auto column = [&](int64_t i) {
    return row[i].data && row[i].length > 0 ? std::string(row[i].data, static_cast<size_t>(row[i].length))
                                            : std::string();
  };
  stSystemDbInfo = LocalDbInfo{};
  strcpy(stSystemDbInfo.acSystemAuthId, "SYSTEM");
  char name[kNameMax + 1];
  copyCut(name, column(0).c_str(), kNameMax);
  trim(name);
  strcpy(stSystemDbInfo.acDatabaseName, name);
  strcpy(stSystemDbInfo.acForwardLogName, name);
  folderField(stSystemDbInfo.acForwardPath, column(2).c_str());
  // The database path is the folder that was actually opened; only the name and the forward path
  // come from the row.
  folderField(stSystemDbInfo.acDatabasePath, folder);
  stSystemDbInfo.iFwdLogOn = 1;
  pszSystemDatabaseName = stSystemDbInfo.acDatabaseName;
}

void requireErrorMessages(envblock* env) {
  char support[260] = {};
  XGetEnvironString("SUPPORT", support);
  std::string path = support;
  // With SUPPORT set to /opt/sup the file tried is /opt/sup/errmap.sql; with it empty,
  // /errmap.sql.
  if (path.empty() || path.back() != '/') path += '/';
  path += "errmap.sql";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    close(fd);
    return;
  }
  XTracePrintf(env, "Exit code %d: Database creation failed - cannot open error message file\n", EXIT_NO_ERROR_FILE);
  exitProcess(EXIT_NO_ERROR_FILE);
}

void insertMessage(envblock* env, const char* sqlstate, const char* text) {
  int64_t code = kMessageCode;
  // The length is carried inside the type value: a five-character SQLSTATE is passed as characterT
  // | 5. Each message is stored under the same code, -10.
  catRunQuery(env, 2600, 3, integerT, &code, 8, characterT | static_cast<WdbDataType>(strlen(sqlstate)), sqlstate,
              characterT | static_cast<WdbDataType>(strlen(text)), text);
}

// The catalog of an existing database: plans, version and its upgrade.
// Returns the failing commit's code, else 0.
int64_t checkCatalog(envblock* env) {
  const DefaultDomainStruct* domains = env->defaultDomains;
  // The build flag and the boot domains apply to the bootstrap plans alone; both are undone before
  // the version is read.
  env->lFlagsMask |= kCatalogBuild;
  env->defaultDomains = defaultBootDomains;
  catMakeBootstrapQeps(env);
  env->lFlagsMask &= ~kCatalogBuild;
  env->defaultDomains = domains;

  const int64_t version = ddlCheckCatVersion(env);
  const bool compileAll = x_startup.bCompileAll != 0;
  if (!compileAll && version == CATALOG_VERSION) return 0;
  // Versions 23 to 28 pass: 22 is too old to convert and 29 is newer than this server knows.
  // Version 28 gets this far only with the recompile switch.
  if (version > CATALOG_VERSION || version <= 22) {
    XTracePrintf(env, "The database catalog version '%ld' is not compatible with system catalog version '%ld'\n",
                 static_cast<long>(version), static_cast<long>(CATALOG_VERSION));
    exitProcess(kExitOther);
  }
  char name[kNameMax + 1];
  copyCut(name, x_startup.sconfig.acDbName, kNameMax);
  ddlCheckForRealOrVirtual(env, name, "catalog upgrade");
  ddlCrtNewSystemObjects(env, version);
  const bool rebuild = compileAll || version < CATALOG_VERSION;
  if (rebuild) catRebuildAllQeps(env);
  // Version 24 gets the partition message and the conversion, 25 the conversion without that
  // message, and 26 and 27 neither.
  if (version <= kLastUnconverted) {
    if (version <= kLastWithoutPartitionRow)
      insertMessage(env, SQLSTATE_VIEW_PARTITION, "Create view failed - partition clause error");
    ddlConvertDb(env, version);
    insertMessage(env, SQLSTATE_FOREIGN_DOMAIN_MISMATCH,
                  "Invalid foreign key - domain mismatch between referenced and referencing column");
    insertMessage(env, SQLSTATE_REGEXP_FAILED, "Regular expression search failed");
  }
  // The version is the upgrade's commit point: a start that ends before it
  // upgrades again from the old version.
  if (int64_t rc = catUpdateCatalogVer(env); rc < 0) return rc;
  // The result is not passed on: a view that cannot be rebuilt leaves trace lines but does not
  // fail the start-up.
  if (rebuild) catRebuildAllViews(env);
  return 0;
}

}  // namespace

int64_t ddlDbGetSystemDbInfo(envblock* env, const char* folder, void* /*userState*/, void* /*password*/) {
  // The lock is taken before the name is tested, so a login that waited here finds the finished
  // result and returns 0.
  LocationHeld held(env);
  const int64_t savedSysman = env->sysman, savedDb = env->curdb;
  env->sysman = 1;
  if (pszSystemDatabaseName) {
    env->sysman = savedSysman;
    return 0;
  }

  // -1 means nothing to release; the final block goes by these two values.
  int64_t rc = 0, openDb = -1, slot = -1;
  bool done = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        strcpy(env->xactive->achUserName, "DBA");
        strcpy(env->xactive->achCurrentSqlid, "SYSTEM");
        ddUp().ddlPopulateCache(env, 0);

        int64_t open = ddUp().xopen0(env, folder);
        // An unreadable database must not pass for a missing one, or the creation below would run
        // against files that exist.
        if (open == XOPEN_DB_UNREADABLE) {
          rc = open;
          return;
        }
        if (open >= 0) openDb = env->curdb;
        bool created = false;
        // Creation has two ways in: the open failed, or it succeeded but ddlCheckForCatalog
        // answered 1. Only the first needs another open afterwards; the second keeps the one it
        // has.
        if (open < 0 || ddlCheckForCatalog(env) == 1) {
          // The record comes first because the following calls take the name from it. The two
          // checks after it can end the process, so they run before ddlCrtDbWoPrs starts creating
          // anything.
          recordUnlisted(folder);
          requireErrorMessages(env);
          ddlCheckForRealOrVirtual(env, stSystemDbInfo.acDatabaseName, "creation");
          ddlCrtDbWoPrs(env, folder, stSystemDbInfo.acDatabaseName);
          if (open < 0) {
            open = ddUp().xopen0(env, folder);
            if (open < 0) {
              rc = open;
              return;
            }
            openDb = env->curdb;
          }
          created = true;
        }
        if (!created && (rc = checkCatalog(env)) < 0) return;

        char sql[200];
        snprintf(sql, sizeof sql, "SELECT * FROM system.databases WHERE Name = %s",
                 xQuote(x_startup.sconfig.acDbName, '\'').c_str());
        int64_t prepared = catUp().new_internal_WdbPrepareVar(env, sql, nullptr);
        // An empty table is no failure: -28 here or from the execution leaves listed false, and
        // the location is recorded as unlisted.
        if (prepared < 0 && prepared != kNoRowsYet) {
          rc = prepared;
          return;
        }
        values row[kRowValues] = {};
        bool listed = false;
        if (prepared >= 0) {
          slot = prepared;
          int64_t ran = catUp().new_internal_xexecvar(env, slot, nullptr, 0);
          if (ran < 0 && ran != kNoRowsYet) {
            rc = ran;
            return;
          }
          listed = catUp().new_internal_xmoveget(env, slot, 0, kRowValues, row) > 0;
        }
        if (listed)
          recordListed(folder, row);
        else
          recordUnlisted(folder);
        WexiManagerInit();
        WexiDbInit(env);
        // Set last, so that a return or an exception anywhere above leaves it false.
        done = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // A start-up that did not finish leaves the database unknown, so the
        // next login runs it again rather than serve a half-made database.
        if (!done) pszSystemDatabaseName = nullptr;
        // The statement is freed while its database is still open. The close runs with the opened
        // database as the current one, and the caller's values are restored last.
        if (slot >= 0) catUp().qepQdFreeQep(env, slot, 0);
        if (openDb >= 0) {
          env->curdb = openDb;
          ddUp().xclose0(env, openDb);
        }
        env->sysman = savedSysman;
        env->curdb = savedDb;
      });
  return rc;
}
