// Creating a database from the support folder's seed: the folder, the first
// data file, the first engine objects and the committed catalog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddlboot.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/dbfile.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int kExitOther = 255;  // -1 as a process status
// Longest texts without the terminator, so buffers are declared one larger, or two larger where a
// '/' is added as well.
constexpr size_t kPathMax = 129, kNameMax = 36, kLogNameMax = 36;
constexpr size_t kErrvl2Max = 143;
// 1 MiB, or 1048576 bytes, per read.
constexpr size_t kCopyBlock = size_t{1} << 20;
constexpr char kSeedName[] = "qdb";
constexpr char kTmpSuffix[] = ".tmp";

// ---- The first engine objects ------------------------------------------------------
constexpr ARG kDomainKinds[] = {169, 164, 165, 167, 166, 161};  // domains 1 to 6
// The second entry of kDomainKinds, kind 164. Reordering that list would change what this number
// refers to.
constexpr DID kIntegerDomain = 2;
constexpr ARG kValueList = 273, kInsertValues = 466;

// One relation of the first objects and the domains of its attributes in
// order (the DOMAINID column of its boot description).
struct FirstRelation {
  int64_t TableId;
  // Must come with count 0 when null, because the creation loop reads columns only up to count.
  const ddlBootColumn* columns;  // null: no attributes yet
  size_t count;
  int64_t firstAttribute;  // what the engine numbers its first attribute
};
// The version relation has its one column described here and not in the boot tables.
constexpr ddlBootColumn kVersionColumn[] = {{"VERSION", integerT, kIntegerDomain, false}};

// Evaluated while compiling for kFirstRelations. An id that is not among the boot tables yields
// the first entry, so the numbering check has to confirm the result.
constexpr const ddlBootTable& boot(int64_t TableId) {
  for (const ddlBootTable& t : DDL_BOOT_TABLES)
    if (t.TableId == TableId) return t;
  return DDL_BOOT_TABLES[0];
}
constexpr FirstRelation bootRelation(int64_t TableId, int64_t firstAttribute) {
  return {TableId, boot(TableId).columns, static_cast<size_t>(boot(TableId).sColCount), firstAttribute};
}
// In creation order; the engine numbers relations from 129 and attributes
// from 1025, and the boot entries rely on those numbers.
constexpr FirstRelation kFirstRelations[] = {
    {VERSION_OBID, kVersionColumn, 1, VERSION_AID},
    {130, nullptr, 0, 0},
    bootRelation(131, 1026),
    bootRelation(132, 1035),
    {133, nullptr, 0, 0},
    {134, nullptr, 0, 0},
    bootRelation(135, 1047),
    bootRelation(136, 1049),
};
// Walks the list with the numbers the engine will hand out. Relations count up from 129 without a
// gap. Attributes start at 1025: the version's one leads to 1026 for relation 131, its nine to
// 1035 for 132, twelve more to 1047 for 135, two to 1049 for 136 and three to the final 1052.
constexpr bool numberedAsBooted() {
  int64_t rel = VERSION_OBID, att = VERSION_AID;
  for (const FirstRelation& r : kFirstRelations) {
    if (r.TableId != rel++) return false;
    // A relation without attributes uses up a relation number but no attribute number.
    if (r.count == 0) continue;
    if (r.firstAttribute != att) return false;
    // attrBase is the number just before the table's first attribute, so 131 needs 1025. The
    // version relation is left out, as its column does not come from the boot tables.
    if (r.TableId != VERSION_OBID && boot(r.TableId).attrBase + 1 != att) return false;
    att += static_cast<int64_t>(r.count);
  }
  return att == 1052;
}
static_assert(numberedAsBooted(), "the first objects must be numbered as the boot entries describe them");

// ---- Folders and files ---------------------------------------------------------------
void copyCut(char* dst, const char* src, size_t max) {
  // Copies at most max bytes and always adds the terminator, so dst needs room for max + 1. Longer
  // text is cut without notice.
  const size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Drops one trailing '/' (never the root's); answers whether it did.
bool dropSlash(char* folder) {
  const size_t n = strlen(folder);
  if (n > 1 && folder[n - 1] == '/') {
    folder[n - 1] = '\0';
    return true;
  }
  return false;
}

bool isFolder(const char* path) {
  // An error from stat counts as not a folder, so the caller goes on to mkdir, which reports the
  // reason.
  struct stat st{};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// The seed's name: SUPPORT, a '/', "qdb" and the first data file's extension.
std::string seedName() {
  char support[260] = {};
  XGetEnvironString("SUPPORT", support);
  std::string path = support;
  // The slash is added only when missing: "/opt/support" and "/opt/support/" lead to the same
  // seed.
  if (path.empty() || path.back() != '/') path += '/';
  return path + kSeedName + utlDataFileExt(0);
}

[[noreturn]] void endCreation(envblock* env, int status, const char* line) {
  // The line is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  XTracePrintf(env, "%s", line);
  exitProcess(status);
}

// Closes its descriptor at the end of the scope; -1 means there is none. Use it in place, since a
// copy would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Makes sure the folder entry of a rename reaches the disk.
void syncFolder(const char* folder) {
  Fd dir{open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // Best effort: a folder that cannot be opened or synced does not fail the creation, as the
  // rename itself has already succeeded.
  if (dir.fd >= 0) fsync(dir.fd);
}

// The version tuple: one tuple of relation 129 whose attribute 1025 holds
// the entity of the text "28" in the integer domain.
void assignVersion(envblock* env) {
  char text[16];
  const int n = snprintf(text, sizeof text, "%d", static_cast<int>(CATALOG_VERSION));
  // Length and bytes without the terminator. It points into text, which must stay alive until the
  // entity is entered.
  VAL value{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
  const CID domcol = static_cast<CID>(al_rel_info(env, kIntegerDomain, WHAT_DOM_REL_COLS));
  const EID entity = al_dom_ent1(env, domcol, DOM_ENT_ENTER, &value);
  // Raw bytes with the alignment of RPAIRS, because the record's size depends on how many pairs it
  // carries, here one.
  alignas(RPAIRS) unsigned char buf[rpairs_size(1)] = {};
  RPAIRS* pairs = reinterpret_cast<RPAIRS*>(buf);
  pairs->argc = 1;
  pairs->what = kValueList;
  pairs->pairs[0].fst = VERSION_AID;
  pairs->pairs[0].snd = entity;
  al_rel_assign(env, 0, 0, pairs, kInsertValues);
}

// Stand in until real services are installed, so a creation without them raises an error naming
// the service it needed.
constexpr ddlCatalogServices kCatalogDefaults{
    [](envblock* env, ModifyDatabaseInfo*, int64_t, int64_t) -> int64_t { excNotSetUp(env, "ddlCrtSystemObjects"); },
    [](envblock* env, ModifyDatabaseInfo*) -> int64_t { excNotSetUp(env, "ddlInsertDatabases"); },
    [](envblock* env, ModifyDatabaseInfo*) -> int64_t { excNotSetUp(env, "ddlUpdateSystemDatabase"); },
};
// Never null: the defaults are put back when null is passed to the setter.
std::atomic<const ddlCatalogServices*> installedCatalog{&kCatalogDefaults};

}  // namespace

// Makes one folder level; a missing parent is an error. The trailing '/' is taken off pszDir for
// the call and put back afterwards, so the caller's text must be writable but ends up unchanged.
// On failure errvl1 gets the errno and errvl2 the path.
int64_t XFileMakeDirectory(envblock* env, char* pszDir) {
  const bool dropped = dropSlash(pszDir);
  int64_t rc = 0;
  if (mkdir(pszDir, 0777) != 0) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s (%d)", "mkdir", errno);
    copyCut(env->errvl2, pszDir, kErrvl2Max);
    rc = XFILE_MKDIR_FAILED;
  }
  if (dropped) strcat(pszDir, "/");
  return rc;
}

// Puts a whole copy of the seed under the database's name, or leaves an existing file alone, and
// returns 1 in both cases. Failures end the process. The folder must end in '/', as the file's
// path is made by joining the texts.
int64_t ddlCrtCorDatabase(envblock* env, const char* folder, const char* name) {
  const std::string seed = seedName();
  // Opened before looking for the database, so an unreadable seed ends the process even when the
  // file is already there.
  Fd in{open(seed.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    XTracePrintf(env, "Exit code %d: Database creation failed - cannot read the seed database '%s'\n",
                 DDL_EXIT_SEED_UNREADABLE, seed.c_str());
    exitProcess(DDL_EXIT_SEED_UNREADABLE);
  }
  const std::string file = std::string(folder) + name + utlDataFileExt(0);
  // An existing first data file is the database: a copy only ever appears
  // under this name whole (written aside, then renamed).
  if (exists(file)) return 1;
  const std::string tmp = file + kTmpSuffix;
  // Clears what an interrupted creation may have left; otherwise O_EXCL would make the open fail.
  unlink(tmp.c_str());
  Fd out{open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0) {
    char bare[kPathMax + 2];
    copyCut(bare, folder, kPathMax);
    dropSlash(bare);
    XTracePrintf(env, "Exit code %d: Database creation failed - cannot create file '%s%s' in directory '%s'\n",
                 DDL_EXIT_FILE_NOT_CREATABLE, name, utlDataFileExt(0), bare);
    exitProcess(DDL_EXIT_FILE_NOT_CREATABLE);
  }
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = read(in.fd, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal has lost nothing and is simply repeated.
      if (errno == EINTR) continue;
      unlink(tmp.c_str());
      endCreation(env, kExitOther, "\nError reading the seed database\n");
    }
    // write may take less than it was given. If 4096 of 1048576 bytes go out, the next round
    // starts at 4096.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out.fd, block.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A result of 0 counts as failure too, or the loop could go round without progress.
      if (put <= 0) {
        unlink(tmp.c_str());
        endCreation(env, kExitOther, "\nError writing the new database\n");
      }
      done += put;
    }
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // incomplete file.
  if (fsync(out.fd) != 0 || close(out.fd) != 0) {
    out.fd = -1;
    unlink(tmp.c_str());
    endCreation(env, kExitOther, "\nError writing the new database\n");
  }
  // Already closed above, so the destructor must not close the number again.
  out.fd = -1;
  if (rename(tmp.c_str(), file.c_str()) == 0) syncFolder(folder);
  if (!exists(file)) {
    unlink(tmp.c_str());
    XTracePrintf(env, "\nDatabase %s was not created properly\n", name);
    exitProcess(kExitOther);
  }
  return 1;
}

// Takes over the owner, log name and sort sequence into the open database's descriptor and hands
// its LocId back in info. Texts are cut to the descriptor's fields.
void ddlUpdateDatabase(envblock* env, dbdesc* db, ModifyDatabaseInfo* info) {
  copyCut(db->acSystemAuthId, info->acSystemAuthId, sizeof db->acSystemAuthId - 1);
  copyCut(db->acForwardLogName, info->acForwardLogName, sizeof db->acForwardLogName - 1);
  db->iSortSequence = info->iSortSequence;
  info->DbId = db->LocId;
  ddlDbFillSortArray(env, info->iSortSequence, db);
}

// Creates the first domains, relations and attributes in list order, because the engine numbers
// them as they come and the boot entries refer to those numbers. Then it closes and reopens the
// database, leaving the engine attached again.
int64_t ddlCrtCorvaneObjects(envblock* env, int64_t dbIndex, int64_t /*converting*/) {
  for (ARG kind : kDomainKinds) al_rel_create_dom(env, kind, REL_CREATE_SQL);
  for (const FirstRelation& r : kFirstRelations) {
    const RID TableId = al_rel_create_rel(env, REL_CREATE_SQL);
    // The run-time check that numbering began where expected. If the seed already held relations,
    // the first one would not get VERSION_OBID.
    if (r.TableId == VERSION_OBID) XASSERT(TableId == VERSION_OBID);
    for (size_t i = 0; i < r.count; i++) {
      const AID att = al_rel_create_att(env, TableId, static_cast<DID>(r.columns[i].domain), REL_ATT_NORMAL);
      if (r.TableId == VERSION_OBID) {
        alignas(RPAIRS) unsigned char buf[rpairs_size(1)] = {};
        RPAIRS& stAeps = *reinterpret_cast<RPAIRS*>(buf);
        stAeps.pairs[0].fst = att;
        XASSERT(stAeps.pairs[0].fst == VERSION_AID);
      }
    }
  }
  // Closing the engine puts the new objects into the database file.
  utlDetachCorvane(env, 1);
  ddlCloseCorDatabase(env, dbIndex, nullptr, 0);
  // The engine can be attached again only once the database is open, so a failed open ends the
  // process here.
  if (ddlOpenCorDatabase(env, dbIndex) < 0) endCreation(env, kExitOther, "\nCannot open the new database again\n");
  utlAttachCorvane(env);
  XTracePrintf(env, "Creating new database catalog structure\n");
  return 1;
}

void ddlInitModDbInfo(envblock* /*env*/, ModifyDatabaseInfo* info) {
  copyCut(info->acSystemAuthId, stSystemDbInfo.acSystemAuthId, sizeof info->acSystemAuthId - 1);
  // The log is named after the database, so pszDatabaseName must be set before this call.
  copyCut(info->acForwardLogName, info->pszDatabaseName, kLogNameMax);
  info->iSortSequence = 0;
  info->bWithWdbTables = 0;
}

void ddlSetCatalogServices(const ddlCatalogServices* services) {
  // Only the pointer is kept, so the services must outlive their use. The release store pairs with
  // the acquire load in ddlcreatdb, which then sees the table fully filled in.
  installedCatalog.store(services ? services : &kCatalogDefaults, std::memory_order_release);
}

// Runs a creation from folder to commit: the seed is copied, the database opened, the catalog
// built or updated, and the work committed and closed. It returns only on success; failures are
// traced and end the process, so callers never see a half-made database.
int64_t ddlcreatdb(envblock* env, ModifyDatabaseInfo* info) {
  const ddlCatalogServices* catalog = installedCatalog.load(std::memory_order_acquire);
  env->curdb = 0;
  env->sysman = 1;
  // Room for the cut path, the '/' added below and the terminator.
  char folder[kPathMax + 2];
  copyCut(folder, info->pszDatabasePath, kPathMax);
  dropSlash(folder);
  if (!isFolder(folder) && XFileMakeDirectory(env, folder) < 0) {
    XTracePrintf(env, "Exit code %d: Database creation failed - cannot create directory '%s'\n",
                 DDL_EXIT_NO_FOLDER, folder);
    exitProcess(DDL_EXIT_NO_FOLDER);
  }
  // File names are joined straight onto the folder, so it must end in one '/'. "/data/db/" loses
  // its slash for the folder checks and gets it back here, while the root already is one.
  if (strcmp(folder, "/") != 0) strcat(folder, "/");
  char name[kNameMax + 1];
  copyCut(name, info->pszDatabaseName, kNameMax);

  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        ddlCrtCorDatabase(env, folder, name);
        if (ddUp().xopen0(env, folder) < 0)
          endCreation(env, kExitOther, "\nCannot open database - just copied the seed so far\n");
        // Read after the open, which is given no slot of its own; descriptor and close below use
        // this one.
        const int64_t slot = env->curdb;
        ddlUpdateDatabase(env, &x_dbdesc[slot], info);
        // An answer of 1 means the catalog is still to be built. In the other case the existing
        // one is only updated and no new version is written.
        if (ddlCheckForCatalog(env) == 1) {
          if (catalog->ddlCrtSystemObjects(env, info, slot, 0) < 0)
            endCreation(env, kExitOther, "\nCannot create system tables\n");
          info->DbId = x_dbdesc[slot].LocId;
          catalog->ddlInsertDatabases(env, info);
          // The version is the creation's commit point: a database without
          // it did not finish and is never served.
          assignVersion(env);
        } else {
          catalog->ddlUpdateSystemDatabase(env, info);
        }
        // Covers the catalog rows and the version together, so the version cannot become permanent
        // without them.
        rc = alUp().internal_xcommit(env, -1);
        if (rc < 0) endCreation(env, kExitOther, "\nCannot commit after catalog creation\n");
        ddUp().xclose0(env, slot);
        env->sysman = 0;
      },
      [&](excStatus_t& s) {
        // Whatever raised, the database is half made: the process ends.
        XTracePrintf(env, "\nDatabase creation failed: %s\n", s.peType ? s.peType->acMessage : "");
        exitProcess(kExitOther);
      },
      excNoFinally);
  // The commit's result, which is never negative here because a failed commit has ended the
  // process.
  return rc;
}
