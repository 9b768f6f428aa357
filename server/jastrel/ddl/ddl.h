// DDL for databases, schemas, privileges and tables: what other layers use so far.
// The DDL defines these (ddl/db the boot entries and the databases, ddl/table
// the table statements).
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/util/envblock.h"

struct ddTable;
struct memChunkSource;
struct semTreeInfo;

// When the request's user holds its database in exclusive use (dblock of the
// database descriptor is the user number plus 1): sets the user's isolation
// code to 1001, lets background garbage collection restart and clears
// dblock. Otherwise nothing.
void ddlRelExclusiveUse(envblock* env);

// True for the schema names "SYSTEM", "PUBLIC" and "DBA" (exact comparison).
bool IsSchemaSystem(const char* name);
// At database open: inserts into x_DDCache, each flush-protected, the
// database's seed marker (key: its location id, 0xFFFFFFFF for 0), the six
// boot domains of schema SYSTEM, the system schema and the core system
// tables; a second open finds the marker and inserts nothing.
void ddlPopulateCache(envblock* env, int64_t dbIndex);

// ---- Databases ---------------------------------------------------------------------------
// Starts the engine on slot dbIndex in the run mode of its settings and
// mounts it (the working folder becomes the slot's dbpath): the mount's
// result, or -2 when the settings do not fit in CORVANE. A Real or Virtual
// start over kept snapshots ends the process (253). The caller holds
// mtxDbDesc.
int64_t ddlOpenCorDatabase(envblock* env, int64_t dbIndex);
// Takes the engine down from slot dbIndex: dismounts, or stops a snapshot
// mode's instance at once; pcKeepChange (null: none) keeps the changes as a
// snapshot (SetCurrent 1: made current). 0, -3212 for KEEP CHANGE on an
// instance that is not master, or the commit's negative code.
int64_t ddlCloseCorDatabase(envblock* env, int64_t dbIndex, const char* pcKeepChange, int64_t SetCurrent);
// SET DATABASE (statement tag 2504: slot 1 the database name, slot 2 the
// schema name or 0): switches the session's database; failures raise.
void ddlSetDatabase(envblock* env, memChunkSource* Chunkmgr);

// ---- Table DDL: table descriptors ------------------------------------------------
// The working records of one table DDL statement, members in their fixed
// order. They live for the statement: every array, list element and string
// hung on them is taken from the call heap x_CallHeap and never freed one by
// one; names may point into the parse tree or into copies of cached catalog
// objects, never at a pinned cache object. Names are upper case, at most 128
// characters. Columns are numbered from 1.

constexpr int64_t ddlCATALOG_BUILD = ENV_CATALOG_BUILD;  // lFlagsMask: the catalog is being created

// One column of a primary, unique or foreign key.
struct ddlKeyDesc {
  char* pszColName;
  char* pszColType;
  int64_t shColType;  // internal type code
  int64_t shLen;
  int64_t shScale;
  int64_t shSeqNo;  // position in the key, from 1
  int64_t shColid;  // column number in the table
  int64_t shFlag;   // the column's shFlag when the key was built
};
struct ddlUniqKeyDesc {
  char* pszUKeyName;
  int64_t shNkeys;
  ddlKeyDesc* pstUkeys;  // shNkeys columns in key order
  ddlUniqKeyDesc* next;  // the unique key defined before it
};
// A column-name element: shColid is the number where it is known (the own
// column of a column check, the key sequence of a referenced column taken
// from the parent's key, the column of a self reference).
struct ddlColName {
  char* pszColName;
  int64_t shColid;
  ddlColName* next;
};
struct qepCheckDesc;
struct ddlCheckDesc {
  char* pszCheckName;
  char* pcExpr;      // the condition's parse tree (the boolean node)
  char* pszChkCond;  // its text as written, trailing blanks removed
  ddlCheckDesc* next;  // the check defined before it
  int64_t shSize;
  int64_t shNcols;  // 1 for a column check, 0 for a table check
  bool bColumn;
  ddlColName* pstColName;  // a column check's column, else null
  qepCheckDesc* pstCheck;  // once stored: its plan-level record (exec/qeprec.h)
};
struct ddlForeignDesc {
  char* pszFkeyName;
  int64_t ConstraintId;  // set when the key is built
  char* pszKeyCreator;
  char* pszRIidxCreator;
  char* pszRIidxName;
  int64_t RIidxId;
  char* pszPIdxName;
  char* pszPIdxCreator;
  int64_t PIdxId;
  char* pszPtableName;   // the parent as REFERENCES names it
  char* pszPSchemaName;
  int64_t PConstrId;     // the referenced primary or unique key
  int64_t ptabid;        // the referenced table; 0: the table itself, not yet created
  char OnDel;            // "R", "C", "N" or "D"
  char OnUpd;
  int64_t shNkeys;
  ddlColName* pstUKey;   // the referenced columns' names, in key order
  ddlKeyDesc* pstFkeys;  // the referencing columns, in key order
  ddlForeignDesc* next;  // the foreign key defined before it
};
struct ddlColDesc;
struct ddlTabDesc {
  char* pszSchemaName;
  char* pszTableName;
  char* pszDatabaseName;  // the open database's name
  char* pszPKeyName;      // null: no primary key
  int64_t TableId;        // 0 until created or found
  int64_t SchemaId;
  int64_t shObid;
  int64_t lTabLen;  // system.tables' TupleSize; 0 for a table defined column by column
  int64_t shNcols;
  int64_t shNparent;
  int64_t shNchild;
  ddlColDesc* pstColDesc;  // shNcols columns in column order
  int64_t shNpkeys;
  int64_t shKeyLen;
  ddlKeyDesc* pstPkeys;  // shNpkeys columns in key order; null: no primary key
  int64_t shNuniq;
  ddlUniqKeyDesc* pstUkeyDesc;  // the one defined last first
  ddlForeignDesc* pstFkeyDesc;
  ddlCheckDesc* pstChkDesc;
  char cType;  // "B" base table, "S" a table made while the catalog is built
};

// ---- Table statements ---------------------------------------------------------------------
// CREATE TABLE (statement kinds 2010 and 2047, completion 10006): the
// parsed statement in Chunkmgr, its text in pszQuery. Checks the name, the
// columns and the constraints, creates the engine relation and attributes
// and writes the catalog rows, NOT NULL keys, defaults, checks and keys. A
// failure undoes the statement unit it began (a table with keys or checks)
// and drops the table's cached objects; the error travels on. Returns 1.
int64_t ddlCreateTable(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);

// Inserts the constraint's system.constraints row (the name upper-cased and
// cut at 128, Enabled "Y", QepId as its enforce id); a check ("CK") with a
// plan id above 0 also gets its plan dependency row (query 3240). A name the
// table already uses (query 1500) raises "J0400" -18 "Duplicate constraint
// name". For "NN" an error removes the engine key QepId (al_rel_remove 36)
// and travels on, unless the catalog is being built (ddlCATALOG_BUILD).
// Defined by the constraint DDL (ddl/cons/ddlcons.cpp).
void ddlInsertConstraints(envblock* env, const char* pszConstrName, const char* pszConstrType, int64_t ConstrId,
                          int64_t SchemaId, const char* pszName, int64_t TableId, int64_t creator, int64_t QepId);
// Resolves the key a foreign key references (ptabid) and sets its
// PConstrId: the primary or unique key holding the referenced columns
// (pstUKey, any order; "J0108" -218 "parent constraint not found"), or
// without them the primary key ("J0108" "parent table doesn't have primary
// key"). Then REFERENCES on the table or on each key column ("54500" -91),
// the key's column count ("J0109" -187) and its enabled state ("J0114").
// Defined by the constraint DDL (ddl/cons/ddlparent.cpp).
void ddlCheckParentConstraint(envblock* env, ddlForeignDesc* pstFkeyDesc);
// "J0112" -187 at the first referenced column that differs from the parent
// key's column of its position (query 1200).
void ddlGetReferencedKey(envblock* envptr, ddlTabDesc* pstTabDesc, ddlForeignDesc* pstFkeyDesc, ddTable* pstTable);

// Deletes a constraint's catalog rows and the plans that depend on it (kind
// 'C'); type is the two-character kind ("PK", "UK", "FK", "NN", ...). A "CK"
// loses its check text; an "FK" its foreignkeys row and the cached
// referential sets of its table and of the referenced one. The engine key is
// the caller's. Defined by the table DDL (ddl/table/drtable.cpp).
void ddlDelConstraint(envblock* env, const char* type, int64_t ConstrId);

// DROP TABLE (kind 2012; word 1 the table name, word 2 2050 RESTRICT or 2051
// CASCADE): the checks, the dependent objects, the engine keys and relation,
// the cached objects and every catalog row of the table. Returns 1 (the
// dispatch answers 10010). Defined by the table DDL (ddl/table/drtable.cpp).
int64_t ddlDropTable(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);
// ALTER TABLE (statement kind 2026, completion 10005) on a base table:
// ADD and DROP COLUMN, RENAME COLUMN, ADD and DROP CONSTRAINT, ENABLE or
// DISABLE RPU_APPEND, ENABLE or DISABLE CONSTRAINT(S), EXECUTE RPU_RENUMBER.
// Every completed action updates the table's altered time, marks its
// dependent plans and routines for recompilation, drops its cached objects
// and forwards the text to its dimension copies. Returns 1; failures raise.
// The frame, in order: the database (the statement's or the current one;
// another is 0H000 -288 before any lookup), the table (ddLookupTableByName,
// 90400 -28), a working copy of its entry in one call-heap block with its
// own names (the cached entry unpinned at once, the block freed on every
// exit), the kind checks (snapshot 90322 -119; a view with a text position
// and a partition, query 5580, goes to ddlAlterPartition without the
// epilogue; other views 90322 -138; remote Q0200 -355), the schema
// privilege or the creator (54500 -91), a system table (90321 -169 unless
// lFlagsMask 0x1), ddlSetTabDesc with room for one more column, then the
// action.
int64_t ddlAlterTable(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);
// RENAME TABLE (kind 2253, completion 10012): the table keeps its schema
// and engine relation; its dimension copies get the rename first (not undone
// when a later step fails), then the table row (the name upper case) and
// the copies' rows (as written). Returns 1; failures raise.
int64_t ddlRenameTable(envblock* envptr, memChunkSource* Chunkmgr);
// CREATE TABLE AS SELECT (kind 2022, completion 10009): the chunk source
// holds the query, then the statement node; pstParseTree the statement's
// tree record (its projection headings; its memory object, when set, is
// freed once the INSERT is built). Analyses the query (a failure raises at
// once), takes its projection as the columns, creates the table and fills
// it by the analysed query turned into an INSERT. A failure after the table
// exists removes it again with its cached objects and its table, column,
// default and constraint rows; the error travels on. Returns 1. Defined by
// the table DDL (ddl/table/crselect.cpp).
int64_t ddlCreSelect(envblock* envptr, memChunkSource* Chunkmgr, semTreeInfo* pstParseTree, const char* pszQuery);
// DROP VIEW (kind 1100; word 1 the view's name, word 2 2050 RESTRICT or
// 2051 CASCADE): "90400" -28 "View not found" (errvl1 the name), "42502" -91
// without the schema privilege, "90313" -399 for a table; RESTRICT refuses
// with "90314" -397 while a foreign key, a view, a routine or a stored plan
// (kind 'V') depends on it, the last of these four checks that finds one
// naming it; CASCADE drops those first (views by their own DROP VIEW ...
// CASCADE). Then the engine relation, the cached objects and every catalog
// row of the view. Returns 1 (the dispatch answers 10014). Defined by the
// table DDL (ddl/table/drview.cpp), which DROP TABLE of a partition view
// calls too.
int64_t ddlDropView(envblock* envptr, memChunkSource* Chunkmgr);
// Drops every materialized join that lists the table in system.joindeps:
// its rows (470, 475) and its engine index (al_rel_remove 33, outside an
// open statement unit). Defined in ddl/cons (jastrel_ddlmatdeps).
void ddlDelDepJoins(envblock* envptr, int64_t TableId);

// ---- Schema statements ------------------------------------------------------------------
// CREATE SCHEMA (kind 2150, completion 10066; pszQuery the statement's
// text): the schema and all its elements as the named authorization (a
// DBA's session only, unless it is the session's own user), inside one
// engine statement unit undone on failure; the session's identity and
// current schema are back afterwards. SET SCHEMA (2508) returns 10042;
// DROP SCHEMA (2229, RESTRICT only) returns 1. Every failure raises.
// Defined in ddl/db (crschema.cpp, drschema.cpp).
int64_t ddlCreateSchema(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);
int64_t dclSetSchema(envblock* envptr, memChunkSource* Chunkmgr);
int64_t ddlDropSchema(envblock* envptr, memChunkSource* Chunkmgr);

// ---- Domain statements ------------------------------------------------------------------
// CREATE DOMAIN (kind 2214, completion 10061; pszQuery the statement's
// text), ALTER DOMAIN ADD or DROP DICTIONARY (2256, 10081; commits the
// transaction), RENAME DOMAIN (2254, 10075) and DROP DOMAIN (2230, 10070).
// Every failure raises; each returns 1. Defined in ddl/db (crdomain.cpp,
// drdomain.cpp).
int64_t ddlCreateDomain(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);
int64_t ddlAlterDomain(envblock* envptr, memChunkSource* Chunkmgr);
int64_t ddlRenameDomain(envblock* envptr, memChunkSource* Chunkmgr);
int64_t ddlDropDomain(envblock* envptr, memChunkSource* Chunkmgr);

// ---- Privilege statements ---------------------------------------------------------------
// REVOKE (kind 353, completion 10016): reads one statement, checks all of it
// and only then deletes the revokees' rows or sets them not grantable.
// Returns 1; every refusal raises with nothing written. Defined in ddl/db
// (priv.cpp; the steps in ddldb.h).
int64_t ddlRevokePriv(envblock* envptr, memChunkSource* Chunkmgr);
// CREATE (tag 2213), ALTER (2251) and DROP AUTHORIZATION (2231): one
// statement read from the chunk source in the system database, curdb and
// sysman restored on every path; 1, or raises.
int64_t ddlCreateAuth(envblock* envptr, memChunkSource* Chunkmgr);
int64_t ddlAlterAuth(envblock* envptr, memChunkSource* Chunkmgr);
int64_t ddlDropAuth(envblock* envptr, memChunkSource* Chunkmgr);
// ALTER SESSION SET AUTHORIZATION: rpAuthPass holds the name and the
// password (null: none). The verified user becomes the session's with its
// DBA mark, default schema (else PUBLIC) and partition; 1, or raises.
int64_t ddlSetAuthorization(envblock* envptr, const char* const* rpAuthPass);

// ---- View DDL ---------------------------------------------------------------------------
// CREATE VIEW (kind 1059, completion 10013): the chunk source holds the
// view's query, then the statement node; psnProjNames the parser's
// projection headings. Analyses the query once (semQuery flag 4), checks
// and writes the view's rows (ddlChkView) and stores its tree. The chunk
// source stays the caller's, as every statement's (the front end destroys
// it). No savepoint of its own: the rows of a failed statement are the
// request's to undo. Returns 1. Defined by the table
// DDL (ddl/table/crview.cpp).
int64_t ddlCreateView(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr, char* psnProjNames);
// CREATE SNAPSHOT TABLE (kind 1081, completion 10076): the chunk source
// holds the query, then the statement node (word 1 the name, word 2 the
// written column names); cmdstr the statement's text, psnProjNames the
// projection headings. Analyses the query once (semQuery flag 4, with the
// creator's rights) and writes a table of kind 'N' with the projection's
// columns, the query's own text (from the parser's offset of its first
// token, ddlQueryTextStart) as view-text lines with its dependencies, and
// a viewsem row holding the current schema's id (size 42, no blob); then
// fills it from that text (ddlPopulate) with the superuser flag set. The
// flag is back on every exit; the chunk source stays the caller's. Returns
// 1; failures raise (the fill's "50111" -61 among them). Defined by the
// table DDL (ddl/table/crsnapshot.cpp), as the two below.
int64_t ddlCreateSnapshot(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr, char* psnProjNames);
// REFRESH SNAPSHOT TABLE (kind 2018, completion 10078; word 1 the name,
// upper case, the current schema by default): "90400" -28 "Table not
// found", "42502" -91 without the schema privilege, "90317" -399 "Cannot
// refresh a view", "90317" -138 "Table is not a snapshot table". The schema
// current at creation (queries 5822, 5060; missing: the session's) is made
// current; the stored text is analysed with the session's own rights (a
// missing SELECT fails there, nothing deleted); then, with the superuser
// flag set, delete from "S"."T" and insert into "S"."T" followed by the
// stored lines joined (no limit on their length) run as the system. A
// failed statement raises its code. The flag and the current schema are
// back on every exit. Returns 1.
int64_t ddlRefreshSnapshot(envblock* envptr, memChunkSource* Chunkmgr);
// DROP SNAPSHOT TABLE (kind 1083, completion 10077; word 1 the name, word 2
// 2050 RESTRICT or 2051 CASCADE): "90400" -28 "Snapshot table not found",
// "42502" -91, "90315" -399 for a view, "90315" -138 for another kind;
// RESTRICT refuses with "90310" -397 at the first of a dependent view
// ("Referenced by view"), routine ("Referenced by routines") or stored plan
// of kind 'T' ("Referenced by qeps"). Both remove the dependent plans and
// views (ddlDelDepQeps, ddlDelDepViews), then the relation, the cached
// objects, the table's rows (ddlDeleteTableCatalog) and the view rows
// (ddlDeleteViewCatalog; the viewsem row names a schema, never a blob).
// Returns 1.
int64_t ddlDropSnapshot(envblock* envptr, memChunkSource* Chunkmgr);
// Stores the view's analysed tree (root, memory object, relative links) as
// its semantic form: the defaults for INSERT through a view over one table
// without grouping (semViewDefaults), then the tree swizzled and compacted
// into one blob (new id from utlCorObid, query 2) and the view's
// system.viewsem row (5810). The tree is walked only in the blob afterwards.
void ddlBuildView(envblock* env, semTreeInfo* pstSemanticTree, int64_t Obid);

// ---- Database creation ----------------------------------------------------------------
// The record a database is created from; the creation fills what is not set.
struct ModifyDatabaseInfo {
  char* pszDatabasePath;       // the folder (130 bytes)
  char acSystemAuthId[129];    // the system authorization id
  char acForwardLogName[37];   // the forward log's name
  int64_t bWithWdbTables;      // 0
  int64_t iSortSequence;       // collation code (0: byte order)
  int64_t iVersion;            // not used by the creation
  int64_t DbId;                // -1 until the database is open, then its LocId
  char* pszDatabaseName;       // the name (37 bytes)
};
// Creates the system objects a catalog of the older version lacks (for 24
// and below: plans of changed queries dropped, the partition and dimension
// tables, DefaultPartn of system.authorizations); 0 when there is nothing to
// do, else the last statement's result. A failure ends the process (255).
int64_t ddlCrtNewSystemObjects(envblock* env, int64_t version);
// Fills the authorization id (the system database's), the forward log's name
// (the first 36 characters of the name), the collation and the table flag
// (0) of a record whose path and name are set.
void ddlInitModDbInfo(envblock* env, ModifyDatabaseInfo* info);
// Creates the database: its folder (one level), its first data file from the
// support folder's seed, the first engine objects and the catalog, all
// committed. Returns the commit's result; every failure ends the process
// (40 folder, 41 seed, 42 file, 255 the rest), so a half-made database is
// never served. Runs while no other session can use the new database.
int64_t ddlcreatdb(envblock* env, ModifyDatabaseInfo* info);
