// Opening and closing the engine database in its run mode, the engine's
// start-up settings in CORVANE, and SET DATABASE.
#include <algorithm>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/wdbini.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr char kIni[] = "corvane.ini";
// As a major number, all ones means that no snapshot was chosen at start-up.
constexpr uint32_t kNoSnapshot = 0xFFFFFFFF;
constexpr ARG kMountWithGc = 418;
constexpr int64_t kSetDatabaseTag = 2504;
constexpr size_t kDbName = 36;
constexpr size_t kSchemaName = 128;
constexpr int64_t kNotMaster = -3212;

bool snapshotMode(int64_t mode) { return mode == 2 || mode == 4 || mode == 5; }

void lower(char* s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (; *s; s++) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}
void upper(char* s) {
  for (; *s; s++) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

// The settings of one database: CORVANE's tokens first, then its section.
class Settings {
 public:
  // The database "sales" reads the section "Database sales".
  explicit Settings(const char* dbname) { snprintf(section_, sizeof section_, "Database %s", dbname); }
  // The value's length (0: not given).
  int64_t text(const char* key, char* buf, size_t size) const {
    // The buffer is emptied when nothing is found, so callers may use it as a string without
    // testing the length.
    const int64_t n = WdbIniStringGet(kIni, section_, key, buf, size);
    if (n <= 0) buf[0] = '\0';
    return n > 0 ? n : 0;
  }
  bool given(const char* key) const {
    char buf[WDB_ENVLINE_MAX + 1];
    return text(key, buf, sizeof buf) > 0;
  }
  // Negative when not given or not a number.
  int64_t integer(const char* key) const { return WdbIniIntegerGet(kIni, section_, key); }

 private:
  char section_[160];
};

// The new text of CORVANE. An addition that does not fit leaves it as it was.
class CorvaneText {
 public:
  // Two copies are kept: held_ stays as read and answers holds(), while text_ grows. A token
  // appended in this run is therefore not seen by holds(), and commit() can tell whether anything
  // changed.
  explicit CorvaneText(const char* current) : held_(current), text_(current) {}
  // When appended: a token whose key the settings give is never appended, and
  // one of the keys the server alone writes (PVDB, MASTER, SNAP) not when the
  // variable holds it already, so the text stops growing after the first open.
  void append(const char* key, bool keyGiven, const char* value) {
    // After one overflow later tokens are dropped too, even those short enough to fit, since the
    // whole text will be refused.
    if (keyGiven || overflow_) return;
    // The leading space separates the tokens and counts toward the limit: CS with 256 adds the
    // seven characters " CS:256".
    std::string token = std::string(" ") + key + ":" + value;
    if (text_.size() + token.size() > DDL_CORVANE_MAX) {
      overflow_ = true;
      return;
    }
    text_ += token;
  }
  bool holds(const char* key) const {
    char buf[WDB_ENVLINE_MAX + 1];
    return GetCorvaneParamter(held_.c_str(), key, buf, sizeof buf) > 0;
  }
  bool overflow() const { return overflow_; }
  void commit() const {
    if (text_ != held_) setenv("CORVANE", text_.c_str(), 1);
  }

 private:
  std::string held_;
  std::string text_;
  bool overflow_ = false;
};

// The numeric settings of the delta files and the flags: key, fallback key,
// range, field, and the token written for the engine (none for the flags).
struct NumericSetting {
  const char* key;
  const char* fallback;  // read when key is missing or negative; null: none
  int64_t max;           // values above become 0 (the flags: anything but 1)
  bool flag;
  // A member pointer, so that one loop in SetCorvaneEnv can fill a different FSENV field for each
  // row.
  uint32_t FSENV::*field;
  const char* token;  // null: not passed in CORVANE
};
constexpr NumericSetting kNumeric[] = {
    {"MaxDeltaFileSize", nullptr, INT64_MAX, false, &FSENV::mtfs, "MTFS"},
    {"MaxDeltaFileRatio", nullptr, 99, false, &FSENV::mtfr, "MTFR"},
    {"TmpAutoDelete", "TmpDel", 1, true, &FSENV::deltmpflag, nullptr},
    {"DirectIO", "DIO", 1, true, &FSENV::dio, nullptr},
};

// Copies src cut to size - 1 characters.
void copyCut(char* dest, size_t size, const char* src) {
  // The size must be at least 1, because size - 1 would wrap around for 0. strnlen never reads
  // past the part that is copied.
  const size_t n = strnlen(src, size - 1);
  memcpy(dest, src, n);
  dest[n] = '\0';
}
// The limit is the size of tfpath for any destination, so NfsLockPath, which is also filled
// through here, must not be smaller.
void copyPath(char* dest, const char* src) { copyCut(dest, sizeof FSENV::tfpath, src); }

// Null when the thread or its query values are missing; callers then skip the client's message and
// carry on.
EngApiCA* requestArea(envblock* env) {
  ThreadInfo* t = env->pstThisThread;
  return t && t->pstQueryValues ? &t->pstQueryValues->stApiCA : nullptr;
}

// The message text comes from x_CallHeap and belongs to this function, which frees it whether or
// not there was a request area to copy it to.
void setHardError(envblock* env, int64_t code) {
  char* text = nullptr;
  dclGetPvdbErrMsg(env, code, &text);
  if (EngApiCA* ca = requestArea(env)) snprintf(ca->acHardError, sizeof ca->acHardError, "%s", text ? text : "");
  if (text) hpFree(env, x_CallHeap, text);
}

constexpr int64_t kSessionPages = 4;  // MiB of the engine's cache per session
constexpr int64_t kDataPages = 64;    // MiB beside them for the data

bool infoTrace() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled; }

}  // namespace

// Turns the settings into CORVANE tokens, FSENV fields and the data file's name, and answers the
// run mode. Without CORVANE it stops after the defaults. When the tokens do not fit, CORVANE stays
// unchanged, but the output parameters and x_startup may already hold new values, so the caller
// must give up the open.
int64_t SetCorvaneEnv(envblock* /*env*/, const char* dbname, FSENV* pfsenv, char* realdbname) {
  *pfsenv = FSENV{};
  pfsenv->master = 1;
  copyCut(realdbname, kDbName + 1, dbname);
  // Set before the early returns, since ddlCloseCorDatabase reads it later whichever way this
  // function ended.
  x_startup.uiMasterMode = 1;
  const char* current = getenv("CORVANE");
  if (!current) return DDL_CORVANE_UNSET;
  const Settings ini(dbname);
  CorvaneText out(current);
  char buf[WDB_ENVLINE_MAX + 1];
  // Every return past this point goes through here, so the environment is written once, at the
  // end, and only when all tokens fitted.
  auto finish = [&](int64_t mode) {
    if (out.overflow()) return DDL_CORVANE_TOO_LONG;
    out.commit();
    pfsenv->mode = static_cast<uint32_t>(mode);  // the snapshot file system runs in it
    return mode;
  };

  // Each session takes about 4 MiB of the cache (its buffers and its share
  // of the reserve an attach keeps) beside the data's pages: without a
  // Cache setting the cache grows with MaxUsers (mapped, touched only as used).
  int64_t cache = ini.integer("Cache");
  // A missing setting reads as negative and so falls below 64. With 10 users the formula gives 104
  // and the minimum of 128 wins; with 100 users it gives 464.
  if (cache < 64 || cache > 131072) cache = std::max<int64_t>(128, kSessionPages * x_startup.maxusers + kDataPages);
  out.append("CS", ini.given("CS") || ini.given("CP"), std::to_string(cache).c_str());

  // Without a run mode the database is Real, and the cache size is the only token added.
  if (ini.text("RunMode", buf, sizeof buf) == 0) return finish(DDL_MODE_REAL);
  upper(buf);
  int64_t mode = DDL_MODE_REAL;
  // Only the two names and the digits 3, 4 and 5 are recognised. Other text, the digits 1 and 2
  // included, means Real mode.
  if (strcmp(buf, "VIRTUAL") == 0) mode = DDL_MODE_VIRTUAL;
  else if (strcmp(buf, "PERSISTENT") == 0) mode = DDL_MODE_PERSISTENT;
  else if (strcmp(buf, "3") == 0 || strcmp(buf, "4") == 0 || strcmp(buf, "5") == 0) mode = buf[0] - '0';
  else return finish(DDL_MODE_REAL);
  // ddlGetRunMode later finds the mode through this token.
  out.append("PVDB", out.holds("PVDB"), std::to_string(mode).c_str());

  char primary[WDB_ENVLINE_MAX + 1];
  // A primary found under NPSODB is not appended again; one taken from PrimaryDB, or failing that
  // from the database's own name, is.
  if (ini.text("NPSODB", primary, sizeof primary) > 0) {
    lower(primary);
  } else {
    if (ini.text("PrimaryDB", primary, sizeof primary) == 0) snprintf(primary, sizeof primary, "%s", dbname);
    lower(primary);
    out.append("NPSODB", false, primary);
  }
  // File names are case-sensitive here: only a primary naming another
  // database (not the lower-cased name of this one) replaces the file name.
  const bool otherPrimary = strcasecmp(primary, dbname) != 0;
  if (otherPrimary) copyCut(realdbname, kDbName + 1, primary);

  // Persistent mode makes this instance master. A Virtual one is master only of its own primary,
  // and the numbered modes need Master set to exactly 1.
  uint32_t master = 0;
  if (mode == DDL_MODE_PERSISTENT) master = 1;
  else if (mode == DDL_MODE_VIRTUAL) master = otherPrimary ? 0 : 1;
  else master = ini.integer("Master") == 1 ? 1 : 0;
  x_startup.uiMasterMode = master;
  pfsenv->master = master;
  out.append("MASTER", out.holds("MASTER"), std::to_string(master).c_str());

  // SnapshotPath wins over DeltaPath, and pathf records that it was the one used. With neither,
  // the delta files go to the working folder.
  if (ini.text("SnapshotPath", buf, sizeof buf) > 0) {
    pfsenv->pathf = 1;
  } else if (ini.text("DeltaPath", buf, sizeof buf) == 0) {
    snprintf(buf, sizeof buf, ".");
  }
  copyPath(pfsenv->tfpath, buf);
  out.append("TF", ini.given("TF"), pfsenv->tfpath);

  for (const NumericSetting& s : kNumeric) {
    int64_t v = ini.integer(s.key);
    if (v < 0 && s.fallback) v = ini.integer(s.fallback);
    // Out-of-range values fall to 0 and are not clamped: a MaxDeltaFileRatio of 120 becomes 0, not
    // 99, and a flag of 2 counts as off.
    if (s.flag) v = v == 1 ? 1 : 0;
    else if (v < 0 || v > s.max) v = 0;
    pfsenv->*s.field = static_cast<uint32_t>(v);
    if (s.token) out.append(s.token, ini.given(s.token), std::to_string(v).c_str());
  }

  // When the key is missing, buf comes back empty and so does the path. A value under LF replaces
  // it, and the token is appended only when the path came from NfsLockPath alone.
  ini.text("NfsLockPath", buf, sizeof buf);
  copyPath(pfsenv->NfsLockPath, buf);
  if (ini.text("LF", buf, sizeof buf) > 0) copyPath(pfsenv->NfsLockPath, buf);
  else if (pfsenv->NfsLockPath[0]) out.append("LF", false, pfsenv->NfsLockPath);

  // Major 3 and minor 1 become "SNAP:3.1". Without a chosen snapshot there is no token, and
  // ddlOpenCorDatabase asks the engine which one it took.
  if (snapshotMode(mode) && x_startup.uiMajor != kNoSnapshot) {
    const std::string snap = std::to_string(x_startup.uiMajor) + "." + std::to_string(x_startup.uiMinor);
    out.append("SNAP", out.holds("SNAP"), snap.c_str());
  }
  return finish(mode);
}

// Reads the mode back from the environment, so it reflects what the last successful SetCorvaneEnv
// exported. No PVDB token, or a digit outside 1 to 5, means Real mode.
int64_t ddlGetRunMode() {
  const char* v = getenv("CORVANE");
  if (!v || !strstr(v, "PVDB:")) return DDL_MODE_REAL;
  for (int64_t mode = 1; mode <= 5; mode++) {
    const char token[] = {'P', 'V', 'D', 'B', ':', static_cast<char>('0' + mode), '\0'};
    if (strstr(v, token)) return mode;
  }
  return DDL_MODE_REAL;
}

// No separator is added, so dbpath must bring its own: "/data/" and "sales" give
// "/data/sales.N00".
void ddlDataFileName(int64_t dbIndex, char* out, size_t size) {
  const dbdesc& db = x_dbdesc[dbIndex];
  snprintf(out, size, "%s%s.N00", db.dbpath, db.acDDFileName);
}

// The first four bytes of the .tree file are a little-endian count: 02 00 00 00 is 2 and answers
// true, while a count of 1 does not. A missing file or one shorter than four bytes answers false.
bool ddlCheckForExistingSnapshots(int64_t dbIndex) {
  const dbdesc& db = x_dbdesc[dbIndex];
  const std::string tree = std::string(db.dbpath) + db.acDDFileName + ".tree";
  FILE* f = fopen(tree.c_str(), "rb");
  if (!f) return false;
  unsigned char b[4] = {};
  const bool read = fread(b, 1, sizeof b, f) == sizeof b;
  fclose(f);
  const uint32_t count = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return read && count > 1;
}

// The order matters: settings first, then engine start-up, file system set-up, choice of snapshot
// or change file, and the mount last. A CORVANE that is too long returns before the engine is
// started.
int64_t ddlOpenCorDatabase(envblock* env, int64_t dbIndex) {
  dbdesc& db = x_dbdesc[dbIndex];
  // Relative paths, such as the default "." for the delta files, resolve against this folder. A
  // failure is only traced and the open goes on.
  if (db.dbpath[0] && chdir(db.dbpath) != 0) XTracePrintf(env, "cannot make %s the working folder\n", db.dbpath);
  FSENV fs{};
  // Writes straight into the descriptor's acDDFileName, so the data file's name must not be built
  // before this call.
  const int64_t mode = SetCorvaneEnv(env, db.acLocationName, &fs, db.acDDFileName);
  if (mode == DDL_CORVANE_TOO_LONG) {
    XTracePrintf(env, "CORVANE too long for the settings of database %s\n", db.acLocationName);
    return DDL_CORVANE_TOO_LONG;
  }
  al_rel_startup(env);
  if (!xSuppressTrace && (xTraceLevel & XTRC_ENGINE_ROUTE)) XTraceInit(env);
  // The 8 extra bytes hold ".N00" and the terminator.
  char file[sizeof db.dbpath + sizeof db.acDDFileName + 8];
  ddlDataFileName(dbIndex, file, sizeof file);

  // Real and Virtual mode refuse a database that already has snapshots, and the whole process ends
  // before the file is mounted.
  if ((mode == DDL_MODE_REAL || mode == DDL_MODE_VIRTUAL) && ddlCheckForExistingSnapshots(dbIndex)) {
    fprintf(stderr, "Cannot startup in %s mode: snapshots exist\n", mode == DDL_MODE_REAL ? "Real" : "Virtual");
    exitProcess(-3);
  }
  al_fs_init(env, &fs);
  if (snapshotMode(mode)) {
    if (mode == DDL_MODE_PERSISTENT) fputs(" Persistent Mode\n", stderr);
    else fprintf(stderr, " Mode %ld\n", static_cast<long>(mode));
    fflush(stderr);
    uint32_t major = x_startup.uiMajor, minor = x_startup.uiMinor;
    // With no snapshot chosen, all ones are passed for both numbers and the version in use is read
    // back. It packs major and minor in 16 bits each: 0x00010002 is 1.2.
    if (major == kNoSnapshot) {
      al_fs_use_snapshot(env, file, kNoSnapshot, kNoSnapshot);
      uint32_t version = 0;
      al_fs_getversion(env, &version);
      major = version >> 16;
      minor = version & 0xFFFF;
    } else {
      al_fs_use_snapshot(env, file, major, minor);
    }
    fprintf(stderr, "  Using snapshot %u.%u\n", major, minor);
    fflush(stderr);
  }
  if (mode == DDL_MODE_VIRTUAL || mode == 3) {
    fputs("  Virtual Mode\n", stderr);
    fflush(stderr);
    if (x_startup.pcApplyChng) al_fs_applyupdate(env, file, x_startup.pcApplyChng);
  }
  env->curdb = dbIndex;
  const int rc = al_rel_mount(env, file, kMountWithGc);
  // The session begins without an engine transaction on the new mount, so dclSetIsolation will not
  // try to roll back an old handle.
  if (env->xactive) env->xactive->trncor = 0;
  return rc;
}

// A null pcKeepChange means the changes are not to be kept. A Real database is dismounted normally
// either way; in the other modes only a master that keeps its changes gets that far.
int64_t ddlCloseCorDatabase(envblock* env, int64_t dbIndex, const char* pcKeepChange, int64_t SetCurrent) {
  env->curdb = dbIndex;
  const int64_t mode = ddlGetRunMode();
  char file[sizeof x_dbdesc[0].dbpath + sizeof x_dbdesc[0].acDDFileName + 8];
  ddlDataFileName(dbIndex, file, sizeof file);
  // Here the changes are dropped by al_rel_crash in place of a dismount. That is success when
  // nothing was to be kept, but a non-master asked to keep them answers -3212 and leaves the
  // message in the request area.
  if (mode != DDL_MODE_REAL && (x_startup.uiMasterMode == 0 || !pcKeepChange)) {
    al_rel_crash(env);
    al_rel_shutdown(env);
    if (!pcKeepChange) return 0;
    setHardError(env, kNotMaster);
    return kNotMaster;
  }
  // The dismount comes before the commit of the update, which works on the data file by name.
  al_rel_dismount(env, static_cast<ARG>(x_lgcLevel));
  int64_t rc = 0;
  if (pcKeepChange) {
    uint32_t version = 0;
    rc = al_fs_commitupdate(env, file, pcKeepChange, &version, SetCurrent);
    // A failed commit still goes on to the shutdown below; its code is returned afterwards.
    if (rc < 0) {
      if (infoTrace())
        XTracePrintf(env, "Error %ld - fs_commitupdate(\"%s\", \"%s\", %ld)\n", static_cast<long>(rc), file,
                     pcKeepChange, static_cast<long>(SetCurrent));
      setHardError(env, rc);
    } else if (snapshotMode(mode)) {
      const unsigned major = version >> 16, minor = version & 0xFFFF;
      if (infoTrace()) XTracePrintf(env, "uiMajor = %u uiMinor = %u \n", major, minor);
      // Tells the client which snapshot was made: version 0x00010003 reads "Snapshot: 1.3".
      if (EngApiCA* ca = requestArea(env))
        snprintf(reinterpret_cast<char*>(ca->acFiller), sizeof ca->acFiller, "Snapshot: %u.%u", major, minor);
    }
  }
  al_rel_shutdown(env);
  return rc;
}

// Opens the new database before closing the old one, so a failed open leaves the session where it
// was. The current slot and the user's control block are swapped as a pair, because both describe
// one database.
int64_t ddlSetdb(envblock* env, const char* pcDatab, const char* pcSchema) {
  const int64_t oldDb = env->curdb;
  // Copied by value, since internal_xopen works on the same block; env->xactive must not be null.
  const userctrl oldUser = *env->xactive;
  int64_t newDb = -1;
  userctrl newUser{};
  bool opened = false;
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->curdb = -1;
        const int64_t r = internal_xopen(env, pcDatab, pcSchema);
        if (r < 0) excRaiseError(env, r, "Open DB error");
        opened = true;
        newDb = env->curdb;
        newUser = *env->xactive;
        // The old pair goes back in place because internal_xclose acts on whatever is current.
        env->curdb = oldDb;
        *env->xactive = oldUser;
        rc = internal_xclose(env, 0);
        if (rc < 0) excRaiseError(env, rc, "Close DB error");
        env->curdb = newDb;
        *env->xactive = newUser;
      },
      [&](excStatus_t&) {
        // Once opened, the new database has to be closed here as well, under its own slot and
        // user, before the old pair is restored. If the open itself failed there is nothing to
        // close.
        if (opened) {
          env->curdb = newDb;
          *env->xactive = newUser;
          internal_xclose(env, 0);
        }
        env->curdb = oldDb;
        *env->xactive = oldUser;
      },
      excNoFinally);
  return rc;
}

void ddlSetDatabase(envblock* env, memChunkSource* Chunkmgr) {
  const char* base = nullptr;
  const int64_t* root = prsStatementRoot(env, Chunkmgr, &base);
  XASSERT(root[0] == kSetDatabaseTag);
  const char* db = root[1] ? prsLinkAt(base, root[1]) : "";
  const char* schema = root[2] ? prsLinkAt(base, root[2]) : nullptr;
  // Checked before the copy, which would otherwise cut the name silently: 36 characters pass, 37
  // are refused.
  if (strlen(db) > kDbName) excRaiseError(env, -279, "Database name too long");
  char dbName[kDbName + 1];
  snprintf(dbName, sizeof dbName, "%s", db);
  char schemaName[kSchemaName + 1] = "";
  if (schema) {
    if (strlen(schema) > kSchemaName) excRaiseError(env, -279, "Schema name too long");
    snprintf(schemaName, sizeof schemaName, "%s", schema);
    upper(schemaName);
  }
  // The test for a negative slot must come first, as it keeps the index into x_dbdesc valid. Names
  // are compared without regard to case, so "Sales" does not reopen "sales".
  if (env->curdb < 0 || strcasecmp(dbName, x_dbdesc[env->curdb].acLocationName) != 0) {
    const int64_t rc = ddlSetdb(env, dbName, schemaName);
    if (rc < 0) excRaiseError(env, rc, "set Database error");
  }
  // Set even when the named database was already current.
  x_bAllNewEngine = 1;
}
