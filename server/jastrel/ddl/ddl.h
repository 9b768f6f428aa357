// DDL for databases, schemas, privileges and tables: what other layers use so far.
// The DDL defines these (ddl/db the boot entries and the databases); until
// the rest is built, the engine bridge's testing library stands in (the
// constraint DDL's for ddlInsertConstraints and ddlCheckParentConstraint,
// the system database's for ddlDelConstraint, the database creation,
// ddlCrtNewSystemObjects and ddlBuildView).
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct memChunkSource;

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

// ---- Table DDL: table descriptions and constraint rows ------------------------------
// What the building of keys reads of a table description (the table DDL
// builds them). Columns are numbered from 1.
struct ddlKeyDesc {
  int64_t shColid;  // column number in the table
  int64_t shSeqNo;  // position in the key, from 1
};
struct ddlUniqKeyDesc {
  char* pszUKeyName;
  int64_t shNkeys;
  ddlKeyDesc* pstUkeys;
  ddlUniqKeyDesc* next;
};
struct ddlColName {
  char* pszColName;
  ddlColName* next;
};
struct ddlForeignDesc {
  char* pszFkeyName;
  int64_t ConstraintId;  // set when the key is built
  int64_t PConstrId;     // the referenced primary or unique key
  int64_t ptabid;        // the referenced table; 0: the table itself
  char OnDel;            // "C", "R", "N" or "D"
  char OnUpd;
  int64_t shNkeys;
  ddlColName* pstUKey;   // the referenced columns' names, in key order
  ddlKeyDesc* pstFkeys;  // the referencing columns, in key order
  ddlForeignDesc* next;
};
struct ddlTabDesc {
  char* pszTableName;
  char* pszPKeyName;
  int64_t TableId;
  int64_t SchemaId;
  int64_t shNpkeys;
  ddlKeyDesc* pstPkeys;  // null: no primary key
  ddlUniqKeyDesc* pstUkeyDesc;
  ddlForeignDesc* pstFkeyDesc;
};

// Inserts the constraint's system.constraints row (the name upper-cased and
// cut at 128, Enabled "Y", QepId as its enforce id). A name the table
// already uses raises "J0400" -18 "Duplicate constraint name".
void ddlInsertConstraints(envblock* env, const char* pszConstrName, const char* pszConstrType, int64_t ConstrId,
                          int64_t SchemaId, const char* pszName, int64_t TableId, int64_t creator, int64_t QepId);
// Resolves the key a foreign key references and sets its PConstrId; "J0108"
// when the referenced table has no such key.
void ddlCheckParentConstraint(envblock* env, ddlForeignDesc* pstFkeyDesc);

// Deletes a constraint's catalog rows and the plans that depend on it; type
// is the two-character kind ("PK", "UK", "FK", "NN", ...).
void ddlDelConstraint(envblock* env, const char* type, int64_t ConstrId);

// ---- View DDL ---------------------------------------------------------------------------
struct semTreeInfo;
// Stores the view's analysed tree as its semantic form (a blob and its
// system.viewsem row).
void ddlBuildView(envblock* env, semTreeInfo* pstSemanticTree, int64_t Obid);

// ---- Database creation ----------------------------------------------------------------
// The record a database is created from; the creation fills what is not set.
struct ModifyDatabaseInfo {
  char* pszDatabasePath;  // the folder (130 bytes)
  char* pszDatabaseName;  // the name (37 bytes)
  int64_t DbId;           // -1 before ddlInitModDbInfo
};
// Creates the system objects a catalog of the older version lacks; ends the
// process on failure.
void ddlCrtNewSystemObjects(envblock* env, int64_t version);
// Fills the remaining fields of a creation record.
void ddlInitModDbInfo(envblock* env, ModifyDatabaseInfo* info);
// Creates the database with its folder, files and catalog (relations 129 to
// 131 and the catalog plans); negative on failure.
int64_t ddlcreatdb(envblock* env, ModifyDatabaseInfo* info);
