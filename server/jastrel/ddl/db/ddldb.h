// Databases: opening and closing the engine database in its run mode, the
// engine's start-up settings, the switch of a session to another database,
// and the creation of a database from the seed. ddlOpenCorDatabase,
// ddlCloseCorDatabase, ddlSetDatabase, ddlInitModDbInfo and ddlcreatdb are
// declared in ddl/ddl.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"

struct ModifyDatabaseInfo;

// Location information of one database.
struct LocalDbInfo {
  char acDatabaseName[37];
  char acDatabasePath[130];  // ends in '/'
  char acSystemAuthId[129];  // "SYSTEM"
  char acForwardPath[130];
  char acForwardLogName[37];
  int64_t iSortSequence;  // collation code 0 to 3
  int64_t iFwdLogOn;
};
// The served database's, filled by the start-up; guarded by mtxLocation.
extern LocalDbInfo stSystemDbInfo;

// ASCII to EBCDIC ranks (collation code 2).
extern const uint8_t x_atoeb[256];

// abSortArray for the collation code; unknown codes leave it as it is.
void ddlDbFillSortArray(envblock* env, int64_t code, dbdesc* db);
constexpr int64_t CATALOG_RELATION = 131;  // engine relation of a catalog: 9 attributes
constexpr int64_t CATALOG_ATTRIBUTES = 9;
// 1 when the open database has no catalog (the engine answers that relation
// 131 does not exist), 0 when it has one. A count other than 9 ends the
// process (255); any other failure is raised on: a catalog that could not be
// asked for is never taken for a missing one.
int64_t ddlCheckForCatalog(envblock* env);

// Run modes of the engine database.
constexpr int64_t DDL_MODE_REAL = 0;
constexpr int64_t DDL_MODE_VIRTUAL = 1;
constexpr int64_t DDL_MODE_PERSISTENT = 2;

// The snapshot file system's settings, handed to the engine at every open
// (al_fs_init); the bridge's wrapper copies them into the engine's own block.
struct FSENV {
  uint32_t mode;        // 0 Real, 1 Virtual, 2 Persistent, 3 to 5
  uint32_t master;      // 1: this server may keep changes
  uint32_t mtfs;        // largest delta file
  uint32_t mtfr;        // largest delta file ratio, 0 to 99
  uint32_t pathf;       // 1: tfpath came from SnapshotPath
  uint32_t dio;         // 1: direct I/O
  uint32_t deltmpflag;  // 1: temporary files go automatically
  uint32_t reserved;
  char tfpath[256];       // folder of the delta files
  char NfsLockPath[256];  // lock folder on network file systems; empty: none
};
static_assert(sizeof(FSENV) == 544);
static_assert(offsetof(FSENV, master) == 4 && offsetof(FSENV, mtfs) == 8 && offsetof(FSENV, mtfr) == 12 &&
              offsetof(FSENV, pathf) == 16 && offsetof(FSENV, dio) == 20 && offsetof(FSENV, deltmpflag) == 24 &&
              offsetof(FSENV, tfpath) == 32 && offsetof(FSENV, NfsLockPath) == 288);

// Longest text of CORVANE the settings may make.
constexpr size_t DDL_CORVANE_MAX = 1023;
// SetCorvaneEnv's answers besides the modes.
constexpr int64_t DDL_CORVANE_UNSET = -1;
constexpr int64_t DDL_CORVANE_TOO_LONG = -2;

// Reads the engine start-up keys of database dbname (CORVANE's tokens first,
// then section "Database <dbname>" of corvane.ini), fills pfsenv, may replace
// realdbname (37 bytes) by the primary database's name, sets
// x_startup.uiMasterMode, and appends to CORVANE the tokens the engine reads
// that it does not hold yet. Answers the run mode (0 to 5), -1 when CORVANE
// is not set, or -2 when the tokens do not fit in 1023 characters (the
// environment is then unchanged). The caller holds mtxDbDesc.
int64_t SetCorvaneEnv(envblock* env, const char* dbname, FSENV* pfsenv, char* realdbname);
// The run mode CORVANE's PVDB token gives (0 without one).
int64_t ddlGetRunMode();
// True when the slot's tree file exists and records more than one snapshot.
bool ddlCheckForExistingSnapshots(int64_t dbIndex);
// Switches the session to database pcDatab (schema pcSchema, "" for none):
// opens it, closes the old one, and replaces the slot index and the whole
// userctrl record at once. The last close's result; a failure raises with
// the session back on its old database and record.
int64_t ddlSetdb(envblock* env, const char* pcDatab, const char* pcSchema);

// The full name of the slot's first data file: dbpath, acDDFileName, ".N00".
void ddlDataFileName(int64_t dbIndex, char* out, size_t size);

// ---- Creating a database ----------------------------------------------------------------
// Exit statuses of a creation that cannot go on (other failures end with 255).
constexpr int DDL_EXIT_NO_FOLDER = 40;
constexpr int DDL_EXIT_SEED_UNREADABLE = 41;
constexpr int DDL_EXIT_FILE_NOT_CREATABLE = 42;
constexpr int64_t XFILE_MKDIR_FAILED = -172;

// Makes the folder pszDir, one level (a trailing '/' allowed): 0, or -172
// with errvl1 "mkdir (<errno>)" and errvl2 the folder cut to 143
// characters. The name is given back as it came.
int64_t XFileMakeDirectory(envblock* env, char* pszDir);
// Copies the seed (SUPPORT's "qdb.N00") to folder (ending in '/') + name +
// ".N00", unless that file exists, which is then used as it is. The copy is
// written aside as "<file>.tmp", synced and renamed into place, so the name
// only ever holds a whole copy; a leftover ".tmp" is removed first. An
// unreadable seed ends the process with 41, a file that cannot be created
// with 42, a read or write error or a missing result with 255. Returns 1.
int64_t ddlCrtCorDatabase(envblock* env, const char* folder, const char* name);
// Copies the authorization id, the forward log's name and the collation of
// the record into the slot, sets the record's DbId to the slot's LocId and
// fills the slot's collation table.
void ddlUpdateDatabase(envblock* env, dbdesc* db, ModifyDatabaseInfo* info);
// Makes the first engine objects of a new database: domains 1 to 6,
// relations 129 to 136 with attributes 1025 to 1051 (the boot entries'
// numbers; another number for relation 129 or attribute 1025 is a fatal
// assertion); then commits, closes the engine database without keeping a
// change and opens it again, so they are on disk. The version tuple is not
// written here: the creation writes it last, in the transaction it commits.
// converting is 0 on every path. Returns 1.
int64_t ddlCrtCorvaneObjects(envblock* env, int64_t dbIndex, int64_t converting);

// The catalog steps a creation calls (ddlcreatdb): the catalog library's
// three below, which lies above this one and calls its first engine objects
// (ddlCrtCorvaneObjects). The start-up fills the table (apiInstallServices),
// tests fill it with those or their doubles; kept by address, null restores
// the defaults, each raising -1 "<entry> not set up" (which ends the
// creation's process).
struct ddlCatalogServices {
  int64_t (*ddlCrtSystemObjects)(envblock* env, ModifyDatabaseInfo* info, int64_t dbIndex, int64_t converting);
  int64_t (*ddlInsertDatabases)(envblock* env, ModifyDatabaseInfo* info);
  int64_t (*ddlUpdateSystemDatabase)(envblock* env, ModifyDatabaseInfo* info);
};
void ddlSetCatalogServices(const ddlCatalogServices* services);

// The catalog of a new database, in catalog mode (ddlCATALOG_BUILD) with the
// bootstrap default domains, both put back afterwards: the first engine
// objects (ddlCrtCorvaneObjects), the bootstrap plans, the tables of
// CatTables in their order (the governor last), the schemas SYSTEM (id 2),
// PUBLIC (owner 0) and DBA, PUBLIC's OWNER privilege on PUBLIC, the data
// types; in the system database (its name that of pszSystemDatabaseName,
// the creator then authorization id 1) also the authorizations PUBLIC and
// DBA (with setting DbaPassword of corvane.ini when not empty), the DBA
// privilege, the error messages, the governor and the views of schema
// PUBLIC; then the shared domains and every catalog plan. A failure of one
// of the first eight tables ends the process with 255; after them the
// first statement that fails ends the creation with its negative result.
// 0 or more on success.
int64_t ddlCrtSystemObjects(envblock* env, ModifyDatabaseInfo* info, int64_t dbIndex, int64_t converting);
// Inserts the system database's row of system.databases (name upper-cased,
// DbId, path, the current user); nothing for another database. 0.
int64_t ddlInsertDatabases(envblock* env, ModifyDatabaseInfo* info);
// A seed that holds a catalog: the bootstrap plans, its database row and the
// schemas' creation time brought up to date; the last statement's result.
int64_t ddlUpdateSystemDatabase(envblock* env, ModifyDatabaseInfo* info);
// Inserts a schema row: id 2 as given, any other value a new object id.
// The schema's id.
int64_t ddlInsertSchema(envblock* env, const char* pszName, int64_t lDbId, int64_t lSchemaId, int64_t lAuthId);
// The twelve rows of system.datatypes.
void ddlInsertDataTypesTable(envblock* env);
// Creates system.errors with pszCreate and loads SUPPORT's errmap.sql: one
// row per line "SQLSTATE^code^message" before the first line holding "##"
// (lines of up to 159 characters; the rest of a longer one is ignored),
// the line's end ("\n" or "\r\n") stripped, at most 5 and 80 characters
// kept; a line lacking a field or a number is traced and skipped. No file:
// no rows. The CREATE's negative result, else 0; no SUPPORT raises -3.
int64_t ddlProcessErrorsTable(envblock* env, const char* pszCreate);
// The shared domains of schema SYSTEM: "_STRING", "_NUMBER", "_TIME",
// "_DATE", "_BLOB" by CREATE DOMAIN system.D_... and renamed; "_INTERVAL"
// (kind 168, DECIMAL(20,6)); "_NAMES" and "_SYNDICT" (kind 170, VARCHAR(4056),
// BINARY_UPCASE) loaded from the support folder's dictionary files. 0, or
// the first failing statement's result; the loaders' errors are raised.
int64_t ddlCreateSoupDomains(envblock* env);
// Load SUPPORT's "thesaurus_raw" (synonym groups) or "good_surnames" (names,
// ascending ignoring case) into the value column of dictionary domain
// domainId (qep_rel_info(d, 258)), then index it (al_dom_index); checkOnly
// only opens and closes the file. Lines of 159 characters (fgets, "\r\n" as
// "\n"), letters ASCII (isalpha of the C locale), buffers from the call heap
// ("Reached system limit").
// thesaurus_raw: '#' a comment, '-' ends a group, other lines add their
// words (runs of letters; a longer line goes on). A group of 2 or more words
// is one al_dom_load (VALS arytype 261, coldom 0); one word, words left
// without '-', a word over 87 letters (skipped) and a group over 4096 words
// (skipped to its '-') only warn "thesaurus_raw file format error". A
// failing load stops the reading; a load or index failure raises -426 "syn
// dict load failure" (SQLSTATE 58033).
// good_surnames: '#' a comment, else "length blank name" (80 characters
// used; a wrong length warns "Name length mismatch" and loads), in batches
// of 4096 (arytype 258). The first name out of order (ASCII folding) traces
// "'prev' > 'name'" and refuses the file: nothing more loaded, no index,
// -426 "names domain load failure".
// No file raises -426 "<file> file open failure", no SUPPORT -3. 0.
int64_t ddlProcessSynFile(envblock* env, int64_t domainId, int64_t checkOnly);
int64_t ddlProcessNamesFile(envblock* env, int64_t domainId, int64_t checkOnly);
// Stores authorization lAuthId's password (null: the empty one) enciphered
// keyed by the 12-byte timestamp pcTS; lFlag set also stores pcTS as
// PasswordChange. Over 128 characters raises 28000 -279.
void ddlAuthSetPass(envblock* env, const char* pszPassword, const uint8_t* pcTS, int64_t lAuthId, int64_t lFlag);
// The statements the creation runs: CREATE TABLE of CatTables[index], and
// CREATE VIEW of the PUBLIC views in their order.
std::string ddlCatalogTableText(int64_t index);
int64_t ddlCatalogViewCount();
std::string ddlCatalogViewText(int64_t index);

// ---- SET TRANSACTION and exclusive use ------------------------------------------------
// Isolation levels and access modes of the statement's mode records.
constexpr int64_t DDL_ISO_READ_COMMITTED = 818;
constexpr int64_t DDL_ISO_SERIALIZABLE = 819;
constexpr int64_t DDL_ISO_READ_VARYING = 823;
constexpr int64_t DDL_ISO_EXCLUSIVE = 830;
constexpr int64_t DDL_ISO_EXCLUSIVE_IMMEDIATE = 486;
constexpr int64_t DDL_ACCESS_READ_ONLY = 549;
constexpr int64_t DDL_ACCESS_READ_WRITE = 822;

struct memChunkSource;

// The engine isolation code (1001 to 1007) of a level and an access mode (0
// for none given); 0 for a pair that is refused or an unknown level.
int64_t ddlIsolationCode(int64_t level, int64_t access);
// SET TRANSACTION and START TRANSACTION (statement tag 2509, slot 1 the mode
// list): sets the session's diagnostics-area size and statement time-out,
// and with a level or an access mode gives up or takes exclusive use and
// starts a new engine transaction, the open one rolled back. Every refusal
// raises before the transaction is touched. EXCLUSIVE IMMEDIATE outside a
// bulk load only turns the request into the forced-exclusive administration
// request (iCommand 32, iInteger1 4).
void dclSetIsolation(envblock* env, memChunkSource* Chunkmgr);
// Takes exclusive use of the session's current database: nothing for a
// loader session or the holder; raises 0B001 -382 while another session has
// the database open; then stops background collection. ddlRelExclusiveUse
// (ddl/ddl.h) gives it back. Both read dblock without x_DbDescMutex; only
// the holder changes it.
void ddlGetExclusiveUse(envblock* env);

// ---- Domains ------------------------------------------------------------------------------
// The statements are declared in ddl/ddl.h (ddlCreateDomain, ddlAlterDomain,
// ddlRenameDomain, ddlDropDomain).

// Collation tags of a character domain (2260 is the default one).
constexpr int64_t DDL_COLL_BINARY = 2260;
constexpr int64_t DDL_COLL_BINARY_UPCASE = 2261;
constexpr int64_t DDL_COLL_LATIN01 = 2262;
constexpr int64_t DDL_COLL_LATIN01_UPCASE = 2263;
constexpr int64_t DDL_COLL_LATIN02 = 2268;
constexpr int64_t DDL_COLL_LATIN02_UPCASE = 2269;
constexpr int64_t DDL_COLL_ENCRYPTED = 2270;
// Bit of an engine value type, and flag of a system.domains row, for a
// domain whose values are not indexed.
constexpr int64_t DDL_VTYPE_NOT_INDEXED = 0x40;
constexpr int64_t DDL_DOMAIN_NOT_INDEXED = 256;

// The engine value type of a domain of type number lType (system.datatypes'
// numbering): 1, 2 integer 164; 3, 8, 15 numeric 165; 4 date 166; 7, 11 time
// 167; 14, 21 unsigned 163; 23 large object 161; 6 and 9 by the collation
// lColTab (2261 170, 2262 171, 2263 172, 2268 173, 2269 174, any other 169);
// 0 for any other type number. Length and scale do not change it.
int64_t ddlGetCorType(envblock* env, int64_t lType, int64_t lColTab, int64_t sLen, int64_t sScale);

// The copies of a new domain on the servers of its partition (the domain and
// its row exist here already): CREATE DOMAIN "schema"."name" and the
// statement's text from textOffset on. Raises on any failure.
void ddlCreateDimDomain(envblock* env, const char* pszSchemaName, const char* pszName, const char* pszQuery,
                        int64_t textOffset, int64_t partition);

// ---- Authorization ids and privileges ------------------------------------------------
// The id of authorization name pszAuthName (compared upper-cased): opens the
// configured system database, reads it and closes it again, curdb restored
// on every path. -123 "System DB Open Error" when the open fails; an unknown
// name raises 50400 -280 with the name in errvl1.
int64_t ddlLoadAuthIdByName(envblock* envptr, const char* pszAuthName);

// The steps of CREATE, ALTER and DROP AUTHORIZATION (crauth.cpp). The DBA
// check: the session's supper, not the statement's system rights.
bool ddlAuthDbaPrivChk(envblock* env);
// Makes schema pszSchema (upper-cased) lAuthId's default: a missing schema
// is created owned by pszUser when isDba, else 70400 -280.
void ddlAuthSetSch(envblock* env, const char* pszSchema, const char* pszUser, int64_t lAuthId, int64_t isDba);
// Makes the partitioned view schema.table lAuthId's default partition: its
// tables (at least 2) each on a connection of their own, else 0A000 -64;
// the session's own user enters MPP mode.
void ddlAuthSetMppPart(envblock* env, const char* pszSchema, const char* pszTable, int64_t lAuthId);
// 42512 -397 at the first count of objects the user created, owns or
// granted (databases and schemas in the system database, the rest after
// curdb went back to savedb).
void ddlDropAuthRestrictTests(envblock* envptr, int64_t savedb, int64_t lAuthId, const char* pszName);
// Null creator and grantor where they are the user.
void ddlDropAuthPreserveActions(envblock* envptr, int64_t lAuthId);
// Deletes every privilege the user holds, each cached object of the
// session's dictionary cache dropped first.
void ddlDropAuthRemovePrivs(envblock* envptr, int64_t lAuthId);

// Kinds of the object a GRANT or REVOKE names, indexed by idx: the ON
// phrase's tag, the privileges the kind admits, the dictionary's privilege
// object type and the diagnostics object kind.
struct ddlPrivKind {
  const char* pszName;
  int64_t lTag;
  int64_t lAdmissible;
  int64_t lPrivObjType;  // -1 for the end row
  int64_t lDiagKind;     // -1 for the end row
};
constexpr int64_t ddlKIND_DBA = 0, ddlKIND_TABLE = 1, ddlKIND_DOMAIN = 2, ddlKIND_ROUTINE = 3, ddlKIND_FUNCTION = 4,
                  ddlKIND_PROCEDURE = 5, ddlKIND_SCHEMA = 6, ddlKIND_COLUMN = 7, ddlKIND_END = 8;
extern const ddlPrivKind ddlPrivKinds[9];
// The kind index of an ON-phrase tag; ddlKIND_END for any other tag.
int64_t idx(int64_t lObjType);

// Working records of one GRANT or REVOKE, on the call heap.
struct ObjectInfo {
  int64_t lObjectId;
  int64_t lCreatorId;  // a schema's owner
  int64_t lDbId;
  int64_t lObjType;  // the kind tag
  char* pszObjectName;
  char* pszSchemaName;
  char* pszDbName;
};
struct ddlAuthList {
  char* pszAuthName;
  int64_t lAuthId;  // 0 for PUBLIC
  ddlAuthList* next;
};
struct ddlColPrivList {
  int64_t lColNumber;
  int64_t lColPrivType;  // one column-privilege bit
  char* pszColName;
  const char* pszPrivType;  // the bit's letter
  ddlColPrivList* next;
};
struct ddlGrant {
  ddlAuthList* pstAuth;
  ObjectInfo* pstObjectInfo;
  ddlColPrivList* pstColPrivList;
  const char* pszGrantOp;  // "Y" or "N"
  int64_t PrivMask;
};
struct ddlRevoke {
  ddlAuthList* pstAuth;
  ObjectInfo* pstObjectInfo;
  ddlColPrivList* pstColPrivList;
  int64_t PrivMask;
  int64_t iRevokeBehavoir;  // 2050 RESTRICT (also when none is given), 2051 CASCADE
};

// GRANT (statement tag 352, also a CREATE SCHEMA element): reads one
// statement, checks all of it (grantees, object, what the session's user
// may grant) and only then writes one privilege row per grantee, letter and
// column. Returns 1; every refusal raises with nothing written.
int64_t ddlGrantPriv(envblock* envptr, memChunkSource* Chunkmgr);
// The mask of the privilege list node privs (tag 1063, 2252 or 803);
// column items go to the front of *ppCols, so they end up in reverse order.
int64_t ddlExtractAndCheckPrivList(envblock* envptr, const int64_t* privs, ddlColPrivList** ppCols);
// What the session's user may grant of pstGrant->PrivMask: the request (or,
// for ALL PRIVILEGES, what is grantable), or 0 to refuse. Resolves column
// numbers first; OWNER on anything but a schema raises 54509.
int64_t ddlConfirmGrantorPrivList(envblock* envptr, ddlGrant* pstGrant);
// The grantor's grantable column privileges on the grant's table: the
// grant's column list is replaced by one item per letter and column.
int64_t ddlFindGrantorColPrivs(envblock* envptr, ddlGrant* pstGrant);

// REVOKE (statement tag 353, root: privilege list and object, revokee list, behaviour;
// ddlRevokePriv is declared in ddl/ddl.h). The semantic step: CASCADE
// refused (0A000), the revokees checked as grantees, the privilege list
// (54505 when empty), the object (54504), then ddlConfirmRevoke; a refusal
// there is 54500 naming the object. On success PrivMask is the confirmed
// mask with the request's grant-option flag 0x20000. Raises before any row
// is written.
void ddlCheckRevokeSemantic(envblock* envptr, const int64_t* root, ddlRevoke* pstRevoke);
// What may be revoked: the revoker must be able to grant it
// (ddlConfirmGrantorPrivList without grant option; its column list, or for
// ALL PRIVILEGES on a table by a DBA or the creator every column of each
// confirmed column bit, becomes the revoke's); under RESTRICT a privilege a
// revokee passed on raises 2B000; a bit a revokee does not hold (for a
// column bit: no listed column holds it) raises 54509 unless ALL
// PRIVILEGES was asked. The mask of the bits revoked, 54509 when none, or
// the confirmation's result below 1.
int64_t ddlConfirmRevoke(envblock* envptr, ddlRevoke* pstRevoke);
// True when lAuthId granted privilege lPriv of the object of kind tag
// lObjType to anyone: a table's rows or any of its column rows, a routine's,
// schema's or domain's rows of the letter; for DBA any row it granted.
bool CheckDerivedPriv(envblock* envptr, int64_t lObjType, int64_t lObjId, int64_t lAuthId, int64_t lPriv);
// Deletes the revokees' rows of each bit of PrivMask, or with the flag
// 0x20000 sets them not grantable: per column item for column bits, all of
// a revokee's DBA rows for DBA. A DBA or the object's creator takes back the
// rows of every grantor, anyone else only the rows it granted. Then drops
// from this session's cache every privilege object of a revokee for the
// object (object level, column 0 and each column item; the DBA object for
// DBA). Other sessions keep theirs until they load them again.
void ddlExecuteRevoke(envblock* envptr, const ddlRevoke* pstRevoke);

// ---- Schemas ----------------------------------------------------------------------------
// CREATE SCHEMA (2150), SET SCHEMA (2508) and DROP SCHEMA (2229) are
// declared in ddl/ddl.h (ddlCreateSchema, dclSetSchema, ddlDropSchema).

// One element of a CREATE SCHEMA, on the call heap: its own chunks in an
// in-memory source, its kind and text. stTabDesc is filled by the table step
// of a table element and read by its referential step.
struct ChunkList {
  memChunkSource* SchemaChunk;
  ChunkList* pstNext;
  int64_t lCmdType;   // the element's statement kind; -1 until its marker
  int64_t lExecuted;  // 1 once the element ran
  char* pzSrcSql;     // the element's own text
  char* psnProjNames; // a view's or CREATE TABLE AS SELECT's column names
  ddlTabDesc stTabDesc;
};

// Fills the entry from its marker root (start and end offsets in pszQuery,
// kind, column names): the text between the offsets is copied to the call
// heap, the end cut to the text's length.
void ddlParseSchemaCmd(envblock* envptr, ChunkList* pstEntry, const int64_t* rpRoot, const char* pszQuery);
// Runs one element by its kind; lExecuted 1 on success. A failing view,
// CREATE TABLE AS SELECT or routine is left unexecuted (its failure
// dropped), any other failure raises; an unknown kind raises -213.
void ddlExecSchemaCmd(envblock* envptr, ChunkList* pstEntry, const char* pszQuery);
// Runs the list in passes until a pass has no failure; a pass with no
// success raises -169 "Failed Creating Schema Objects".
void ddlExecSchemaChunkList(envblock* envptr, ChunkList* pstList, const char* pszQuery);
// The two steps of the tables: every table element's foreign keys deferred,
// then (after every table exists) resolved and built.
void ddlWalkTableRI(envblock* envptr, ChunkList* pstList);
void ddlExecTableRI(envblock* envptr, ChunkList* pstList);
// Inserts schema pszSchemaName (upper-cased) of the session's database,
// owned by the session's user, and makes it the current schema; an existing
// name raises 3F500 -18.
void ddlSchemaInsert(envblock* envptr, const char* pszSchemaName, int64_t lSchemaId);
