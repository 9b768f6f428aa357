// Data dictionary: cached descriptions of the catalog's objects. A lookup
// builds the key from its arguments, asks the server-wide cache x_DDCache
// and then the request's own (pDDCache), and on a miss loads the object from
// the catalog into the cache of its kind. Every description a lookup returns
// carries one pin for the caller, who releases it with caUnpin on every path,
// errors included, and does not use it afterwards.
//
// Built here: the caches, ddLookup and the load protocol, tables, columns,
// column lists and statistics, schemas, the database record, remote tables
// and links, domains, trigger sets, privileges, routines, stored plans and
// their dependencies, SQLSTATE records, constraints, and the internal
// statements and routine calls the DDL and the dispatch share.
#pragma once

#include <cstdint>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

// ---- Object kinds (the cache entry's kind; ddCATQEP_OBJ 23 is cat.h's) ----------
constexpr CAOBJ ddTABLE_OBJ = 0;
constexpr CAOBJ ddREMOTE_OBJ = 1;
constexpr CAOBJ ddCOLUMN_OBJ = 2;
constexpr CAOBJ ddCOLUMNSOFTABLE_OBJ = 3;
constexpr CAOBJ ddDOMAIN_OBJ = 4;
constexpr CAOBJ ddSCHEMA_OBJ = 5;
constexpr CAOBJ ddPRIV_OBJ = 6;
constexpr CAOBJ ddDATABASE_OBJ = 7;
constexpr CAOBJ ddDB_SEED_OBJ = 8;
constexpr CAOBJ ddCOLSTATS_OBJ = 9;
constexpr CAOBJ ddCONSTRAINT_RICHILD_OBJ = 10;
constexpr CAOBJ ddCONSTRAINT_RIPARENT_OBJ = 11;
constexpr CAOBJ ddCONSTRAINT_CHECK_OBJ = 12;
constexpr CAOBJ ddCONSTRAINTSONTABLE_UNIQ_OBJ = 13;
constexpr CAOBJ ddCONSTRAINT_UNIQ_OBJ = 14;
constexpr CAOBJ ddTRIGGER_INS_OBJ = 15;
constexpr CAOBJ ddTRIGGER_DEL_OBJ = 16;
constexpr CAOBJ ddTRIGGER_UPD_OBJ = 17;
constexpr CAOBJ ddSQL_STATE_OBJ = 18;
constexpr CAOBJ ddROUTINE_BLOB_OBJ = 19;
constexpr CAOBJ ddROUTINE_PARM_OBJ = 20;
constexpr CAOBJ ddROUTINE_RID_OBJ = 21;
constexpr CAOBJ ddSTORED_QEP_OBJ = 22;
static_assert(ddCATQEP_OBJ == 23 && ddObjectListSize == 24);

// ---- Caches ---------------------------------------------------------------------
// Server-wide: system catalog objects, the database record, SQLSTATE records
// and the boot objects (flush-protected); routines. Both shared (own mutex).
extern CACHEID x_DDCache;
extern CACHEID x_RoutineCache;
constexpr int64_t DD_CACHE_MAX = 1024 * 1024;
constexpr int64_t DD_CACHE_INIT = 128 * 1024;
constexpr int64_t DD_CACHE_STEP = 16 * 1024;
constexpr int64_t DD_ROUTINECACHE_MAX = 1024 * 1024;
constexpr int64_t DD_ROUTINECACHE_INIT = 128 * 1024;
constexpr int64_t DD_ROUTINECACHE_STEP = 1024;
// Per user, unshared: every other dictionary object, and the stored plans.
constexpr int64_t DD_USERCACHE_MAX = 6 * 1024 * 1024;
constexpr int64_t DD_USERCACHE_INIT = 256 * 1024;
constexpr int64_t DD_USERCACHE_STEP = 128 * 1024;
constexpr int64_t DD_QEPCACHE_MAX = 512 * 1024;
constexpr int64_t DD_QEPCACHE_INIT = 128 * 1024;
constexpr int64_t DD_QEPCACHE_STEP = 32 * 1024;

// The global allocation's share: creates x_DDCache and x_RoutineCache
// (excMEMORY when one cannot be made); ddGlobalFree destroys both.
void ddGlobalAlloc(envblock* env);
void ddGlobalFree(envblock* env);
// At login: creates the user's dictionary and plan caches when absent and
// hands the dictionary cache to the request (pDDCache); ddUserCachesFree at
// logout destroys both.
void ddUserCachesAlloc(envblock* env, userctrl* user);
void ddUserCachesFree(envblock* env, userctrl* user);

// The cached object of that kind and key: x_DDCache first (a hit there is
// the answer), then the request's pDDCache. Never loads. Options as
// caLookup's: 0 pins, caNOPIN does not.
void* ddLookup(envblock* env, int64_t keySize, const void* key, CAOBJ kind, int64_t options);

// The served database's name, set by the database location code at the
// first open; null before.
extern const char* pszSystemDatabaseName;

// Table-type letters of ddTable::cType.
constexpr char ddTABLE_BASE = 'B';
constexpr char ddTABLE_VIEW_READONLY = 'R';
constexpr char ddTABLE_VIEW_UPDATABLE = 'U';
constexpr char ddTABLE_DERIVED = 'Q';
constexpr char ddTABLE_SYSTEM = 'S';
constexpr char ddTABLE_REMOTE = 'L';
constexpr char ddTABLE_SNAPSHOT = 'N';
constexpr char ddTABLE_REMOTE_STMT = 'Z';

// One table (views and the other kinds of system.tables too): keys Obid and
// name, NUL, schema name, NUL, the 8-byte location id, stored behind the
// record in that order. Type "S" lives in x_DDCache.
struct ddTable {
  int64_t Obid[2];  // table number, location number
  char* pszName;    // trimmed, at most 128
  char* pszSchema;
  char* pszDatabase;  // the copy of the location id that ends the name key
  int64_t sColCount;  // rows of system.columns
  int64_t lRecLength;
  char cType;
  int64_t SchemaId;
  int64_t CreatorId;
  int64_t DimCount;  // distinct server connections; 0 for a system table
  int64_t lPages;    // -1 unless a base table
  uint64_t lCard;    // -1 unless a base table
};

// sFlags bits.
constexpr int64_t ddCOL_NULLABLE = 0x1;
constexpr int64_t ddCOL_WRITABLE = 0x2;
constexpr int64_t ddCOL_DEFAULT = 0x4;
constexpr int64_t ddCOL_VIEWCOL = 0x40;  // set by analysis on its own descriptions
constexpr int64_t ddCOL_BASECOL = 0x80;

// One column: keys TableId (column number, table, location) and table,
// location, name with its NUL, which lie contiguously from TableId[1].
struct ddColumn {
  int64_t lDomainId;
  int64_t lAid;   // the engine attribute (system.columns.Storeno)
  int64_t stype;  // WdbDataType
  int64_t sFlags;
  int64_t TableId[3];  // column number from 1, table number, location number
  char acName[136];    // 128 characters and NUL, padded to the word
};

// Trims and upper-cases schema and name in place (so never a literal). dbName
// null means the request's current database; a name other than the served
// database's raises -288 "reference to invalid Database". The table TABLES
// of SYSTEM is a boot object: loading it by name raises -169 "can't load
// tables info". Null when there is no such schema or table.
ddTable* ddLookupTableByName(envblock* env, const char* dbName, char* schema, char* name);
// tableId: table number, location number. Null when there is no such table.
ddTable* ddLookupTableById(envblock* env, const int64_t* tableId);
// tableId: table number, location number. Trims and upper-cases name in
// place and matches it exactly. Copied from the cached column list, never a
// query of its own. Null when the table has no such column.
ddColumn* ddLookupColumnByName(envblock* env, const int64_t* tableId, char* name);
// tableId: table number, location number; sColNo from 1 (a consistency
// check). Null when no column has that number (a dropped column leaves a gap).
ddColumn* ddLookupColumnByNumber(envblock* env, const int64_t* tableId, int64_t sColNo);

// All columns of a table (the table star), in ascending column number; the
// column records lie in the same object behind the reference array. Flags
// start at 3; an enabled NOT NULL or primary key clears ddCOL_NULLABLE, a
// read-only table ("R", "N") ddCOL_WRITABLE; a default sets ddCOL_DEFAULT.
struct ddColumnsOfTable {
  int64_t TableId[2];  // table number, location number
  int64_t sColCount;
  ddColumn** apstColumn;
};
// tableId: table number, location number. A table without column rows, or
// an unknown one, gives an empty list; null only when the table's database
// cannot be opened.
ddColumnsOfTable* ddLookupColumnsOfTable(envblock* env, const int64_t* tableId);
// The first column of the list whose name equals pszName without regard to
// case, its position from 0 in *psInd; null and -1 when there is none.
// Nothing is pinned beyond the list.
ddColumn* ddFindColumnInTableStar(envblock* env, ddColumnsOfTable* pTableStar, const char* pszName, int64_t* psInd);

// The statistics of one column, per user: key TableID and ColID.
struct stColStats {
  int64_t TableID;
  int64_t ColID;
  int64_t LocID;
  double dSelOfVal;  // selectivity of an equality with one value
  double dSelOfNul;  // fraction of NULL values
};
static_assert(sizeof(stColStats) == 40);
// LocationID must be the current database's (a consistency check).
stColStats* ddLookupStatsByNumber(envblock* env, int64_t TableID, int64_t LocationID, int64_t sColNo);
// Drops the cached statistics of every column of table RelId of the current
// database; RelId 0 does nothing.
void ddFlushStats(envblock* env, int64_t RelId);
// After DDL on the table: removes its columns, their statistics and
// privileges, its own privileges, its primary and unique keys, the table,
// remote and trigger objects, the constraint sets and last the column list
// from the user's cache.
// Table id 0 does nothing.
void ddEradicateTableInfo(envblock* env, const int64_t* TableId);
// The same from the cache given (x_DDCache for a system table's objects).
void ddEradicateTableInfo(envblock* env, const int64_t* TableId, CACHEID cache);
// The same for a caller holding the numbers of the table's columns in the
// catalog now (an action that changed the column list): no list is loaded.
void ddEradicateTableInfo(envblock* env, const int64_t* TableId, CACHEID cache, const int64_t* ColNos,
                          int64_t ColCount);

// ---- Constraints -------------------------------------------------------------------
// Four sets per table under the table key (table id, location id) and one
// object per primary or unique key under its constraint key (constraint id,
// location id); each in x_DDCache for a system table (IsTableSystem), else
// the user's cache. A set is one object: the header, its reference array
// and every record it refers to. Names are cut at 128 and trimmed.

// One foreign key of the table; its NumColumns column numbers (key order)
// follow the record.
struct ddChildConstraint {
  int64_t ConstraintId[2];
  int64_t OrphanId;  // the foreign key's engine join index
  char acConstName[136];
  int64_t TablePos;  // for the plan builders; not set by the loader
  int64_t Flags;     // ddCONS_SELF_REF
  int64_t NumColumns;
  int64_t* aColumnNumbers() { return reinterpret_cast<int64_t*>(this + 1); }
};
struct ddChildConstraintsOnTable {
  int64_t TableId[2];
  int64_t NumConstraints;
  ddChildConstraint** apConstraints;  // in the catalog's order
};

// Flags of a referencing foreign key (ddParentsChildInfo) and a child record.
constexpr int64_t ddCONS_DEL_RESTRICT = 0x01;
constexpr int64_t ddCONS_DEL_CASCADE = 0x02;
constexpr int64_t ddCONS_DEL_SETNULL = 0x04;
constexpr int64_t ddCONS_DEL_SETDEFAULT = 0x08;
constexpr int64_t ddCONS_UPD_RESTRICT = 0x10;
constexpr int64_t ddCONS_UPD_CASCADE = 0x20;
constexpr int64_t ddCONS_UPD_SETNULL = 0x40;
constexpr int64_t ddCONS_UPD_SETDEFAULT = 0x80;
constexpr int64_t ddCONS_SELF_REF = 0x400;

// One foreign key referencing a key of the table.
struct ddParentsChildInfo {
  int64_t ChildConstraintId[2];
  int64_t ChildTableId[2];
  int64_t ChildEnforceId;  // its engine key
  int64_t Flags;
  int64_t OnDelId;
  int64_t OnUpdId;
  int64_t OrphanId;
  int64_t* pColumnNumbers;  // the key's NumColumns columns of the referencing table
};
// One referenced key of the table; its NumColumns column numbers follow it.
struct ddParentConstraint {
  int64_t KeyId[2];
  int64_t NumChildren;
  ddParentsChildInfo* aChildren;
  int64_t NumColumns;
  int64_t* aColumnNumbers() { return reinterpret_cast<int64_t*>(this + 1); }
};
struct ddParentConstraintsOnTable {
  int64_t TableId[2];
  int64_t NumConstraints;
  ddParentConstraint** apConstraints;  // ascending key id
};

struct ddCheckConstraint {
  int64_t ConstraintId[2];
  int64_t QepId;  // the check's stored plan
};
struct ddCheckConstraintsOnTable {
  int64_t TableId[2];
  int64_t NumConstraints;
  ddCheckConstraint* aConstraints;
};

// A primary or unique key; its sNumKeyCols column numbers follow it.
struct ddUniqConstraint {
  int64_t ConstraintId[2];
  int64_t QepId;  // the engine key given when it was loaded
  int64_t sNumKeyCols;
  int64_t bEnabled;  // read with the table's key set (query 1460); 0 in a key loaded alone
  int64_t* aKeyColIds() { return reinterpret_cast<int64_t*>(this + 1); }
};
constexpr int64_t ddUNIQ_SLOT_COLS = 65;  // columns a key's copy in the set has room for
struct ddUniqConstraintsOnTable {
  int64_t TableId[2];
  int64_t sNumConstraints;
  ddUniqConstraint** astConstraints;
};

// TableId: table id, location id. A table without constraints of the kind
// gets an empty set. The child, parent and check sets of another database
// are read from it (null when it cannot be opened). In catalog-build mode
// (lFlagsMask 0x1) every set is empty and nothing is read. Catalog rows
// the sets cannot be built from raise excCATALOG.
ddChildConstraintsOnTable* ddLookupChildConstraintsOnTable(envblock* env, const int64_t* TableId);
ddParentConstraintsOnTable* ddLookupParentConstraintsOnTable(envblock* env, const int64_t* TableId);
ddCheckConstraintsOnTable* ddLookupCheckConstraintsOnTable(envblock* env, const int64_t* TableId);
ddUniqConstraintsOnTable* ddLookupUniqConstraintsOnTable(envblock* env, const int64_t* TableId);
// ConstraintId: constraint id, location id. QepId and TableId are used only
// when the key is loaded: its enforce id and the table choosing the cache.
ddUniqConstraint* ddLookupUniqConstraint(envblock* env, const int64_t* ConstraintId, int64_t QepId,
                                         const int64_t* TableId);
// The foreign keys (referenced keys) of the table with a key column among
// the NumColumns given. A table without any is answered with its cached set
// itself (pinned); otherwise a set on the call heap, never unpinned, whose
// references point into the cached set, which keeps the lookup's pin.
ddChildConstraintsOnTable* ddLookupChildConstraintsOnColumns(envblock* env, const int64_t* TableId,
                                                             int64_t NumColumns, const int64_t* aColumns);
ddParentConstraintsOnTable* ddLookupParentConstraintsOnColumns(envblock* env, const int64_t* TableId,
                                                               int64_t NumColumns, const int64_t* aColumns);
void ddUnpinUniqConstraints(envblock* env, ddUniqConstraintsOnTable* pstUniqConstInfo);

// ---- Privileges ---------------------------------------------------------------------
constexpr int64_t ddPRIV_DBA = 0x1;
constexpr int64_t ddPRIV_INSERT = 0x2;
constexpr int64_t ddPRIV_DELETE = 0x4;
constexpr int64_t ddPRIV_UPDATE = 0x8;
constexpr int64_t ddPRIV_SELECT = 0x10;
constexpr int64_t ddPRIV_REFERENCES = 0x20;
constexpr int64_t ddPRIV_EXECUTE = 0x40;
constexpr int64_t ddPRIV_USAGE = 0x80;
constexpr int64_t ddPRIV_TRIGGER = 0x100;
constexpr int64_t ddPRIV_BLANK = 0x200;  // text form only
constexpr int64_t ddPRIV_OWNER = 0x10000;
constexpr int64_t ddPRIV_GRANT_OPTION = 0x20000;  // REVOKE GRANT OPTION FOR: request only
constexpr int64_t ddPRIV_COL_SELECT = 0x40000;
constexpr int64_t ddPRIV_COL_INSERT = 0x80000;
constexpr int64_t ddPRIV_COL_UPDATE = 0x100000;
constexpr int64_t ddPRIV_COL_REFERENCES = 0x200000;
constexpr int64_t ddPRIV_COL_MASK = 0x3c0000;

// Object types of a privilege entry.
enum semDBObjectTypes : int64_t {
  semDBA = 0,
  semSchemaObj = 1,
  semTableObj = 2,
  semColumnObj = 3,
  semRoutineObj = 4,
  semDomainObj = 5,
};

// What one authorization id holds on one object; the first four fields are
// the key. Entries live in the user's cache.
struct ddPriv {
  int64_t lAuthId;
  int64_t lObjId;  // a column's: its table id
  int64_t sObjectType;
  int64_t sColumnSeq;  // a column's number; 0 for any column and other types
  int64_t lPrivMask;
  int64_t lGrantOpMask;  // held with grant option: a subset of lPrivMask
};
// All four non-negative (a consistency check). A DBA holds only ddPRIV_DBA
// on every object; an id that holds nothing gets an entry with both masks
// 0. An object type above 5 raises -280 "unknown object type"; a letter
// the catalog should not hold raises excCATALOG.
ddPriv* ddLookupPriv(envblock* env, int64_t sObjectType, int64_t lAuthId, int64_t lObjectId, int64_t sColumnSeq);
// The one-letter text of one bit; any other value fails a consistency check.
const char* ddPrivBitMaskToString(int64_t MaskElement);
// The bit of a letter; with bColumn "S", "I", "U" and "R" give the column
// bits. 0 for a letter of none.
int64_t ddPrivStringToBitMask(const char* letter, bool bColumn);

// ---- Schemas, the database record, remote tables and links ----------------------
// All integers are signed 64-bit; names are stored in the object behind the record.

// One schema: keys lSchemaId and the name with its NUL (cut at 128, trailing
// blanks removed, upper-cased). SYSTEM, PUBLIC and DBA live in x_DDCache.
struct ddSchema {
  int64_t lSchemaId;
  char* pszName;
  int64_t lAuthId;  // the owner
};

// The key is the name as given, with its NUL: no trimming or case change, so
// callers upper-case first (a lower-case name misses the cache and is looked
// for in the catalog as it is). Null when there is no such schema.
ddSchema* ddLookupSchemaByName(envblock* env, const char* pszName);
ddSchema* ddLookupSchemaById(envblock* env, int64_t lSchemaId);

// The database record of the served database: keys DbId (its location id,
// 0) and the first 36 bytes of acDatabaseName.
constexpr int64_t DD_DBNAME_KEY = 36;
struct ddDatabase {
  int64_t DbId;
  char acDatabaseName[DD_DBNAME_KEY + 1];  // upper-cased, blank-padded to 36, NUL
  int64_t Flags;                            // 1
  char acServerName[32];                    // empty
};
// Both give the one record (DbId 0) whatever name or id they are given: the
// ids the database open hands out rest on it. A table or domain name
// qualified with a database is checked by ddLocationOfDatabase instead.
ddDatabase* ddLookupDatabaseByName(envblock* env, const char* pszDbName);
ddDatabase* ddLookupDatabaseById(envblock* env, int64_t DbId);
// The location id a database name qualifies a table or domain name with:
// the served database's (compared trimmed and upper-cased), else -288
// "reference to invalid Database" is raised.
int64_t ddLocationOfDatabase(envblock* env, const char* pszDbName);

// A remote table (key: table id, location id) or a table's link through a
// server connection (key: table id, location id, connection id); both in the
// user's cache. Names trimmed, cut at 128, schema first.
struct ddRemote {
  int64_t TableId[2];  // local table id, location id
  int64_t ConnId;      // system.connections
  char* pszRemoteSchema;
  char* pszRemoteName;
};
// TableId: table id, location id. Null when the table is not remote.
ddRemote* ddLookupRemoteById(envblock* env, const int64_t* TableId);
// pcTable: the semantic tree's table node (its words semTABLE_obid and
// semTABLE_locid make the key with ConnId). Asks the other server when the
// catalog has no row; null when neither knows the link or the connection
// would close a cycle of servers. A failed remote call raises -355.
ddRemote* ddLookupRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable);

// ---- Domains and triggers -------------------------------------------------------
struct ddlColDefault;  // a default value image as the DDL stores it

// One domain: keys DomId and name, NUL, schema name, NUL. Names beginning
// with "_" live in x_DDCache. The default image, when there is one, starts
// at the next multiple of 8 behind the two names.
struct ddDomain {
  int64_t DomId;  // the engine domain
  char* pszName;
  char* pszSchemaName;
  char acDataType[10];  // the base type's name, e.g. "varchar"
  int64_t sLength;
  int64_t sScale;
  int64_t sFlags;  // the Check value; -1 stored as 0
  int64_t lSchemaId;
  int64_t lCreatorId;
  ddlColDefault* pstDefaultVal;  // null: no default
  int64_t lCollation;
};

// Trims and upper-cases copies of the schema and domain names (the caller's
// strings stay as they are). pszDbName null means the request's current
// database; any other than the served one raises -288 "reference to invalid
// Database". Null when there is no such domain.
ddDomain* ddLookupDomainByName(envblock* env, const char* pszDbName, const char* pszSchemaName,
                               const char* pszDomName);
ddDomain* ddLookupDomainById(envblock* env, int64_t DomId);

// Trigger events (exactly one per lookup).
constexpr int64_t ddTRIG_INS = 4;
constexpr int64_t ddTRIG_DEL = 8;
constexpr int64_t ddTRIG_UPD = 0x10;

struct ddRtnParams {
  int64_t ColNum;
  int64_t Flags;
};
struct ddTrigger {
  int64_t RoutineId;
  int64_t WhenId;
  int64_t NumCols;
  int64_t* aColumns;
  int64_t NumParams;
  ddRtnParams* aParams;
};
// The triggers of one table for one event: key the table id and location id;
// in x_DDCache for a system table (IsTableSystem), else the user's cache.
struct ddTriggersOnTable {
  int64_t TableId[2];
  int64_t NumBefStmt;
  ddTrigger* pstBefStmt;
  int64_t NumBefRow;
  ddTrigger* pstBefRow;
  int64_t NumAftRow;
  ddTrigger* pstAftRow;
  int64_t NumAftStmt;
  ddTrigger* pstAftStmt;
};
static_assert(sizeof(ddTriggersOnTable) == 80);
// TableId: table id, location id; Flags exactly one of the event bits (a
// consistency check). Trigger definitions are not read from the catalog:
// every set is empty.
ddTriggersOnTable* ddLookupTriggersOnTable(envblock* env, const int64_t* TableId, int64_t Flags);

// The seed marker of an opened database (x_DDCache, flush-protected): key
// its location id, 0xFFFFFFFF standing for 0.
struct ddDbSeed {
  int64_t LocId;
};
constexpr int64_t DD_SEED_LOCID0 = 0xFFFFFFFF;

// ---- Routines, stored plans and SQLSTATE records ---------------------------------
// Routine objects live in x_RoutineCache: the image under its routine id
// (ddROUTINE_BLOB_OBJ), the id record under name, owner and location
// (ddROUTINE_PARM_OBJ), the parameter list under the routine id
// (ddROUTINE_RID_OBJ).

// One routine parameter.
struct parm_t {
  int64_t stype;   // WdbDataType
  int64_t shSize;  // bytes of the stored default expression, 0 for none
  int64_t smode;   // 1 IN, 2 OUT, 3 INOUT
  char* expr;      // the default expression image, or null
};
static_assert(sizeof(parm_t) == 32);

// Trims and upper-cases both names in place (so never literals); the id of
// the routine RoutineName of schema pszAuthId, its result type in *ptype
// (-1 for a procedure) and its parameter count in *parmNum. A missing
// routine raises -265 with "54508" and the name in errvl1; missing
// parameter or function rows raise -280.
int64_t ddGetRoutineId(envblock* envptr, char* RoutineName, char* pszAuthId, int64_t* ptype, int64_t* parmNum);
// The iNumofParm parameter descriptions of routine Rid in position order,
// in an array on the call heap (*astParms). A routine with another count
// of parameters, cached or in the catalog, raises -267; a mode letter
// other than I, O and B raises -280.
void ddGetparmsByRid(envblock* envptr, int64_t Rid, int64_t iNumofParm, parm_t** astParms);
// The routine's compiled image, pinned (caUnpin): it starts with its size
// and the routine id. -280 "Illegal routineId or database corrupted" when
// the catalog has no row.
void* ddInstRtn(envblock* envptr, int64_t RoutineId);
// Registers routine name in schema pszAuthId (state "U") and returns its
// new id: a function of result type `type` when lFlag holds 8, otherwise
// a procedure. -281 when it exists, -280 for an unknown schema.
int64_t Insert_Routine(envblock* envptr, const char* name, const char* pszAuthId, WdbDataType type, int64_t lFlag);
// Registers parameter pos of routine Rid (mode 1 IN, 2 OUT, 3 INOUT, else
// -280); the rows inserted.
int64_t insert_parm(envblock* envptr, int64_t Rid, int64_t pos, WdbDataType type, int64_t mode);
// Removes a routine's cached objects from x_RoutineCache: the image and the
// parameter list of RoutineId and, when name is given, the id record of
// name and owner in the current database (whose id is taken when RoutineId
// is 0). Storing a routine's image and registering a routine call it; the
// DDL that drops or recompiles a routine calls it once the catalog rows
// are gone.
void ddFlushRoutine(envblock* envptr, int64_t RoutineId, const char* name, const char* owner);

// The plan blob of stored plan QepId (call heap): a plan marked "R" is
// recompiled first; any other state than "A" and "R", or no plan row,
// raises -169 "A QEP could not be recompiled" with "0A000"; a plan whose
// blob is missing raises excCATALOG.
char* ddInstQep(envblock* envptr, int64_t QepId);

// Attribute offsets of the catalog's tables and columns relations (131 and
// 132): the plan executor registers only attribute offset + 1 of them in a
// catalog plan's read set. 0 until the catalog's creation sets them.
extern int64_t ddlTABLES_AID_OFFSET;
extern int64_t ddlCOLUMNS_AID_OFFSET;

// The SQLSTATE record of an SQL return code, pinned (caUnpin); cached in
// x_DDCache. ddGlobalAlloc makes the exception records of runtime errors
// (excRunErr) take theirs from here.
errSqlstate* ddGetSqlstateFromSqlcode(envblock* envptr, int64_t Sqlcode);

// ---- Plan dependencies ----------------------------------------------------------
constexpr char depTABLE = 'T';
constexpr char depCONSTRAINT = 'C';
constexpr char depTRIGGER_ROUTINE = '+';
constexpr char depALL = '*';  // removal and marking only

// One dependency of a plan being generated; a list of them is a MOB.
struct depElement {
  int64_t Id[2];  // object id, location id
  char cType;
};
// Appends the element; no list (null) does nothing. The caller counts.
void depInsertDep(envblock* envptr, MOB mobDeps, const int64_t* Id, char cType);
// Stores the first sDepCount elements as rows of plan Id (the location id
// is not stored); no list or a count below 1 does nothing.
void depStoreDep(envblock* envptr, MOB mobDeps, int64_t sDepCount, int64_t Id);
// Stores one dependency of plan Id on object Dependson (object id,
// location id).
void depInsertSingleDep(envblock* envptr, int64_t Id, const int64_t* Dependson, char cType);
// Deletes the rows of plan *FullId: all of them for depALL, else one type's.
void depRemoveDeps(envblock* envptr, const int64_t* FullId, char cType);
// Marks for recompilation ("R") every plan depending on object *dependson
// with type cType: of every class for cClass depALL, else of class cClass.
void depMark4Recompile(envblock* envptr, const int64_t* dependson, char cType, char cClass);
// Recompiles plan qepId from its stored analysed statement; the new blob id
// goes to *plQepBlobHandle; the new plan size. A failure leaves the plan
// marked.
int64_t depRecompileQep(envblock* envptr, int64_t qepId, int64_t* plQepBlobHandle);
// Stores lLength bytes as the analysed statement of plan lQepId (for the
// plans the request entry compiles, their text); the new blob id.
int64_t depWriteFile(envblock* envptr, const char* pcBuffer, int64_t lLength, int64_t lQepId);

// ---- Internal statements, stored executables and internal routine calls -----------
// CmdExec runs the statement as the current user, SysExec as the system
// (no privilege checks, no statement time limit). Both run whatever text
// they are given: callers build it from fixed words and quoted identifiers
// only, never from a user's text. The statement's result code (ProcCmd's);
// every setting they change is restored.
int64_t CmdExec(envblock* envptr, const char* cmdstr);
int64_t SysExec(envblock* envptr, const char* cmdstr);
// A binary value of the bytes for a catalog query, on the call heap.
CapBlobData* utlCapBlob(envblock* envptr, char* pcData, int64_t liBytes);
// Stores lSize bytes as the executable of plan Id (bIsQep) or routine Id
// and marks it usable; *plBlobHandle holds the old blob id (deleted when
// above 0) and receives the new one.
void utlUpdateExecutable(envblock* envptr, int64_t Id, int64_t lSize, const void* pvExecutable, bool bIsQep,
                         int64_t* plBlobHandle);
// Calls procedure pszRoutineName of schema pszAuthId with iNumParams
// arguments, each given as: the caller's type code (unsigned int; 0: not
// passed, nothing more follows for it), the address of the caller's
// variable (void*) and its size in bytes (int64_t). The values come back
// into the variables. The procedure must take exactly iNumParams
// parameters (a consistency check); conversion failures raise -11.
void utlSysExecRoutine(envblock* envptr, const char* pszRoutineName, const char* pszAuthId, int64_t iNumParams, ...);
// One argument of a routine run by the server: the caller's type (nullT:
// not passed), its variable and the variable's size; ParmType is set to the
// parameter's type.
struct utlParmInfo {
  WdbDataType UserType;
  WdbDataType ParmType;
  void* pvUserDest;
  int64_t lUserSize;
};
// Runs routine rid with iNumParams arguments (exactly its parameters'
// number, the caller's check), as utlSysExecRoutine does; the values come
// back into the variables only with bCopyBack (a CALL's constants have
// none).
void utlExecRoutine(envblock* envptr, int64_t rid, int64_t iNumParams, utlParmInfo* args, bool bCopyBack);
