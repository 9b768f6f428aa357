// Table DDL: the building blocks every table statement shares. A statement
// starts a table descriptor (ddl.h's ddlTabDesc), fills it from its parse
// tree or from the catalog, checks the table's name and the creator's right
// to create in its schema, and turns DEFAULT clauses into self-contained
// default records (coldefault.h's ddlColDefault).
//
// Parse nodes are arrays of 64-bit slots whose links are addresses (the
// in-memory chunk source's form). A table-name node holds the table, schema
// and database name strings in slots 0, 1 and 2 (schema and database may be
// null).
//
// Every failure adds one condition to the request's diagnostics area
// (diagAddCond) naming its object, sometimes copies a token into errvl1, and
// raises excError with the code and message given below. Descriptor memory
// comes from x_CallHeap and is never freed one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

struct ddTable;
struct ddColumn;
struct qepCheckDesc;
struct semTreeInfo;

// ---- Descriptors and catalog readers ------------------------------------------

// Zeroes every member and points pszDatabaseName at the open database
// slot's acLocationName (null without one).
void ddlInitData(envblock* envptr, ddlTabDesc* pstTabDesc);

// The first of the first shNcols columns whose name equals pszColName
// ignoring ASCII case, or null.
ddlColDesc* ddlChkExist(ddlColDesc* pstColDesc, const char* pszColName, int64_t shNcols);

// 1 when table pszTableName exists in schema pszSchemaName (both upper
// case), setting TableId, lTabLen (system.tables' TupleSize) and shNcols
// (its system.columns rows); else -28. -28 at once while the catalog is
// being built (lFlagsMask ddlCATALOG_BUILD). An unknown schema raises
// "70400" -280 "Schema not found".
int64_t ddlQuerySysTables(envblock* envptr, ddlTabDesc* pstTabDesc);

// 1 when the dictionary knows the table, setting cType, TableId and lTabLen
// (the cached record length); else -28.
int64_t ddlGetTable(envblock* envptr, ddlTabDesc* pstTabDesc);

// Fills descriptors from the cached column list of table TableId, in
// column order: shColid 0 keeps the catalog column numbers and writes from
// pstColDesc[0]; otherwise shColid columns are already defined in
// pstColDesc[0 .. shColid) and the copies are appended behind them,
// numbered shColid + 1 onwards, each name checked against every earlier
// column ("K0200" -55 "duplicate column names", errvl1 the name, the list
// released first). The array must hold shColid + pstTabDesc->shNcols
// descriptors. Each copy: lAid 0, lDomId the column's (a built-in domain id
// becomes the type's default domain, ddlSetBaseDomid), lColType, shLen and
// shScale from the type code (precision and scale bytes of a decimal or
// interval, FLOAT(n) keeps n as its scale), the name upper case, trimmed and
// cut at 128, pszColType the catalog listing name cut at 9, shFlag,
// shKeySeq and the default 0. No list, or an empty one, raises "90400" -28
// "table doesn't exist"; more columns than shNcols raise excCATALOG on
// system.columns. Returns the number of copies.
int64_t ddlQuerySysColumns(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc, int64_t shColid);

// A column without a real domain gets the default domain of its type: a
// built-in domain id (0x7fffffffffffffff to 0x8000000000000006 unsigned)
// becomes 0, another non-zero id stays; for 0 the default-domain index of
// type names an entry of envptr->defaultDomains, looked up in schema
// SYSTEM; found, its id becomes lDomId, else lDomId stays 0. A type without
// an index is an internal error.
void ddlSetBaseDomid(envblock* envptr, WdbDataType type, ddlColDesc* pstCurCol);
// The default-domain index of a type (1 to 23), or -1 for a type without one.
int64_t ddlDefaultDomainIndex(WdbDataType type);

// ---- Names and rights -----------------------------------------------------------

// The table name of a table-name node into the descriptor: a database
// other than the open one (ignoring case) raises "O0100" -288 "can't
// reference a different database" (the database); table and schema are
// upper-cased in place (a one-part name takes the session's current schema);
// a schema name above 128 characters raises "42000" -273 "authid name too
// big" with errvl1 "authorization name too long"; no right to create in the
// schema raises "42545" -201 "no priv to create a table in this schema" (both
// naming the table). Sets pszDatabaseName, pszTableName, pszSchemaName and
// SchemaId.
void ddlChkTableStuff(envblock* envptr, const int64_t* pstTableNode, ddlTabDesc* pstTabDesc);

// The id of schema pcName (upper-cased in place) and, when plAuthId is not
// null, its owner. Unknown: "70400" (the schema) -280 "Schema not found",
// errvl1 the name.
void ddlQuerySchemaId(envblock* envptr, int64_t* plSchId, char* pcName, int64_t* plAuthId);

// True when the current user may create objects in the schema: security off
// for the session (secuoff), a system request (sysman), the schema's owner,
// or OWNER (0x10000) held by PUBLIC or by the user on the schema (read as a
// system request; sysman is restored on every path). Stores the schema id
// when plSchemaId is not null. An unknown schema raises as ddlQuerySchemaId.
bool ddlCheckPrivOnSchema(envblock* envptr, char* pszSchemaName, int64_t* plSchemaId);

// The table name (slot 1) of a creation root through ddlChkTableStuff; an
// existing table raises "90100" -56 "duplicate table name", errvl1 the name.
void ddlChkTabDef(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc);

// Checks the table-name node like a new table's (ddlChkTableStuff) and
// requires the table to exist ("90400" -28 "table doesn't exist", errvl1
// the name); with iOption 1 fills a new column array from its catalog
// columns.
void ddlBldColDef(envblock* envptr, const int64_t* rpTable, ddlTabDesc* pstTabDesc, int64_t iOption);

// ---- Column definitions ------------------------------------------------------------
// Lists of the parse tree are read as the parser leaves them: the element
// list of a table in written order, the option list of a column and the
// column-name list of a key newest first (these are walked from their last
// element, so in written order, and never changed).

// The columns of the element list in slot 2 of the creation root: a first
// pass counts column definitions (1008) and the columns of LIKE tables
// (2184, read with ddlBldColDef without columns: the name is checked like a
// new table's and the table must exist); more than 4096 raise "90205" -61
// "number of columns over max columns". The second pass builds the
// column array (call heap) with ddlColumn and ddlLikeCol; pstSelColDesc
// (kind 2022) is the query's column array, advanced with the columns. Sets
// pstColDesc, shNcols and lTabLen 0.
void ddlChkColDef(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc, ddlColDesc* pstSelColDesc,
                  const char* pszQuery, int64_t iCmdType);
// One column definition (1008) into pstCurCol, numbered shNcols: the name
// from its symbol (as written; equal ignoring case to an earlier column:
// "K0200" -55 "duplicate column names", errvl1 the name), the type through
// ddlDataType or, without one, for kind 2022 from pstSelColDesc while the
// descriptor's shNcols reaches shNcols (else "K0100" -44 "no data
// specified", errvl1 the name), then the options.
void ddlColumn(envblock* envptr, const int64_t* rpList, ddlTabDesc* pstTabDesc, ddlColDesc* pstCurCol,
               ddlColDesc* pstSelColDesc, int64_t shNcols, const char* pszQuery, int64_t iCmdType);
// The option list rpOpt of the column, in written order: CHECK (2038,
// second "90223"), REFERENCES (2041 or 2250, second "90222"; a one-column
// foreign key at the head of the list, ddlChkForeign), PRIMARY KEY (2179;
// "J0300" when the table has one or the column had PRIMARY KEY or UNIQUE;
// J0204 against the unique keys; the column becomes NOT NULL), UNIQUE
// (2180; "90220" after UNIQUE or PRIMARY KEY; J0204 against older keys),
// NOT NULL (2183, second "K0106"; a given or generated "NN" name), DEFAULT
// (2185, second "90221"; ddlProcessDefault). Then NOT NULL with a DEFAULT
// clause of NULL raises "K0104" -20.
void ddlColOption(envblock* envptr, const int64_t* rpOpt, ddlColDesc* pstCurCol, ddlTabDesc* pstTabDesc,
                  const char* pszQuery);
// The type node into pszColType, lColType, shLen, shScale and lDomId (the
// type's default domain of envptr->defaultDomains in SYSTEM, or the named
// domain, whose text, length, scale and default it takes; default bit 4).
// Size refusals: "K0101" -178 "invalid precision" (DECIMAL precision not a
// SMALLINT constant 1 to 50; "iinvalid precision" for FLOAT(n)), "K0102"
// -179 "invalid scale" (0 to the precision), "K0103" -60 "illegal var char
// size" (CHAR, VARCHAR: 1 to 4056), "42000" -60 "illegal blob size" (0 to
// 268435456). A missing domain raises "K0100" -280 "Domain not found"
// (errvl1 its name); a user without USAGE on a named domain "42545" -91.
// Another code leaves " ", type 0, length 1 and lDomId -1.
void ddlDataType(envblock* envptr, const int64_t* rpType, ddlColDesc* pstCurCol, const char* pszDatabase,
                 const char* pszTableName, const char* pszSchemaName);
// Appends the columns of the LIKE element's table behind the shColid columns
// of pstColDesc (pstCurCol is pstColDesc + shColid), numbered on, names
// checked against every earlier column; no NOT NULL, default or key. Returns
// the number appended.
int64_t ddlLikeCol(envblock* envptr, const int64_t* rpList, ddlColDesc* pstColDesc, ddlColDesc* pstCurCol,
                   int64_t shColid);

// ---- Keys and foreign keys ----------------------------------------------------------
// Every check runs before anything is written; a raised error leaves the
// descriptor to the call heap. Key columns are found ignoring case.

// The table constraints of the element list (CHECK, UNIQUE, PRIMARY KEY,
// FOREIGN KEY; column definitions and LIKE skipped; a second PRIMARY KEY
// "J0303" -284), then every foreign key: parent id 0 becomes TableId, and
// one referring to the table itself takes its key (ddlChkKeyForSelfRefTable).
void ddlChkConstraint(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, const char* pszQuery);
// One key's column-name list for iOption 2039 (UNIQUE: a new key at the
// head of the unique keys), 2040 (PRIMARY KEY: the descriptor's, with its
// key length; the columns become NOT NULL) or 2041/2250 (a new foreign key
// at the head of the list). "90207" -169 without columns, "90206" -20 over
// 64; a missing column "J0200"/"J0301"/"J0103" -280, a repeated one
// "J0201"/"J0302"/"J0105" -55; J0204 for the column set of an earlier key.
void ddlChkKeys(envblock* envptr, const int64_t* rpList, ddlTabDesc* pstTabDesc, int64_t iOption);
// One key column from a column descriptor, adding to *pshKeyLen (the
// column's length, 8 more unless its type is "CHAR", rounded up to even). A
// domain not indexed (al_dom_info 183 of its value column, qep_rel_info 258,
// not 0) and the types LONGVAR, GRAPHIC, VARG, LONGVARG and BLOB raise
// "42000" -20.
void ddlBldKeyInfo(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstCurCol, ddlKeyDesc* pstCurKey,
                   int64_t shSeqNo, int64_t* pshKeyLen);
// "J0204" -55 "key column subset error" when both keys have the same
// number of columns and every old column is in the new key.
void ddlChkKeyNotSubset(envblock* envptr, ddlTabDesc* pstTabDesc, ddlKeyDesc* pstNewKey, int64_t shNewNkeys,
                        ddlKeyDesc* pstOldKey, int64_t shOldNkeys);
// The REFERENCES part (node 2041 or 2250) of the newest foreign key: name
// (over 128 "42000" -60; none: generated "FK"), parent names, the referenced
// list (another length "J0109" -187), the parent (itself; the placeholder 1
// for a deferred key of a table without id; else ddlChkParentTable), the
// equality check (not for 2250) and the rules.
void ddlChkForeign(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, int64_t lType);
// "J0100" -284 when an older foreign key has the newest one's parent and
// columns in the same order.
void ddlChkSameForeign(envblock* envptr, ddlTabDesc* pstTabDesc);
// The same refusal against the foreign keys the catalog already holds for the
// table (ALTER TABLE ... ADD, whose descriptor holds the new key alone): they
// are read from the parent's referencing keys.
void ddlChkCatalogForeign(envblock* envptr, ddlTabDesc* pstTabDesc);
// The rule node (2050, 2264 to 2267) into OnDel and OnUpd of the newest
// foreign key ('R', 'C', 'N', 'D'); SET NULL on a NOT NULL column of the
// definition "22002" -224, on one under a catalog NOT NULL constraint
// (query 1270, a table that exists) "J0111" -224.
void ddlChkRefRule(envblock* envptr, const int64_t* rpRule, ddlTabDesc* pstTabDesc);
// The parent of the foreign key: missing "J0101" -28, a view "J0104" -28
// (errvl1 its name); ptabid, ddlCheckParentConstraint, then the referenced
// list checked (ddlGetReferencedKey) or taken from the parent key (query
// 1210). The parent's drop from the referential-parent cache is the
// caller's.
void ddlChkParentTable(envblock* envptr, ddlTabDesc* pstTabDesc, ddlForeignDesc* pstFkeyDesc);
// The key of a foreign key referring to its own table: the primary key,
// then the unique keys newest first, of the foreign key's length (and names,
// when it lists them); none "J0108" -284 "table has no pk". Without a
// referenced list it takes the key's columns.
void ddlChkKeyForSelfRefTable(envblock* envptr, ddlTabDesc* pstTabDesc, ddlForeignDesc* pstFkeyDesc);
// A generated constraint name: the prefix over the first two characters of
// ddlUniqName, drawn again while a constraint of that name exists.
char* ddlGetConstraint(envblock* envptr, const char* pszPrefix);
// A new object id rendered "%10.10" (longer ids keep all their digits), in
// a 129-byte call-heap buffer.
char* ddlUniqName(envblock* envptr);
// The id of a constraint of that name in the database (query 1465), or 0.
int64_t ddlQueryConstraints(envblock* envptr, const char* pszConstrName);

// ---- Check constraints --------------------------------------------------------------
// A check is kept as its condition text (system.checktext), a stored plan
// counting the table's rows that violate it, and a "CK" constraint row with
// the plan as its enforcement object. The plans are compiled and run in
// system mode, so a condition may not hold a sub-query.

// A check descriptor from a CHECK node (2038: slot 2 the name, 3 the
// condition, 4 and 5 its first and end positions in pszQuery) at the head
// of the table's check list; pstColDesc is a column check's column, null
// for a table check. The name: the given one (over 128 characters "42000"
// -279 "constraint name too long", errvl1 the same) or a generated "CK"
// name; pszChkCond the condition as written, trailing blanks removed. A
// condition holding a sub-query raises "0A000" -64 "subqueries are not
// allowed in check conditions".
void ddlBldCondition(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc,
                     const char* pszQuery);
// Stores every check of the descriptor (the table exists), newest first,
// keeping each plan-level record in its pstCheck.
void ddlCheckCondition(envblock* envptr, ddlTabDesc* pstTabDesc);
// Stores one check: the violation query
//   select count(*) from "S"."T" where  NOT (cond)
// (names quoted, the two blanks kept; over 32768 bytes "42000" -279 "check
// condition too long" before anything is written) compiled in system mode
// (the dictionary's service entry apiCompileQep), a new constraint id, its
// "CK" row with the plan as enforce id, one system.constraintcols row (query
// 1250) per column of a column check, and the text rows. Returns {constraint id, LocId, plan id}
// on the call heap.
qepCheckDesc* ddlProcessCheckCondition(envblock* envptr, ddlCheckDesc* pstCheckDesc, ddlTabDesc* pstTabDesc);
// The condition text as system.checktext rows (query 610) of 80
// characters, numbered from 1; the last holds the rest.
void ddlStoreCheckText(envblock* envptr, const char* pszCheckCond, int64_t ConstraintId);
// RENAME TABLE: the violation query stored with each check plan of table
// TableId (the text a plan is compiled again from once DDL marks it) names
// the table by pszNewName from then on; the plans themselves stay.
void ddlRenameCheckTexts(envblock* envptr, const int64_t* TableId, const char* pszSchema, const char* pszOldName,
                         const char* pszNewName);

// ---- CREATE TABLE ----------------------------------------------------------------------
// ddlCreateTable is declared in ddl/ddl.h. While the catalog is being built
// (lFlagsMask ddlCATALOG_BUILD) a table gets type 'S', its existence is not
// checked, and the six catalog tables of schema SYSTEM (ddlsysdb.h's
// ddlBOOT_* ids) live in fixed relations.

// Begins an engine statement unit (al_rel_begin_statement) and sets
// bInStmtBlock when the descriptor (null: always) has a check, a foreign,
// unique or primary key and no unit is open; 1 when it began one, else 0.
int64_t ddlTabSavepoint(envblock* envptr, ddlTabDesc* pstTabDesc);
// Ends the unit ddlTabSavepoint began (lBeginStmt 1): kept (lUndo 0, code
// 497) or undone (498), second code 277; bInStmtBlock is cleared either
// way. A failed end raises its error (the caller keeps its own first error
// when it is failing already).
void ddlTabRollback(envblock* envptr, int64_t lBeginStmt, int64_t lUndo);
// The engine relation and attributes (unless a catalog table of fixed
// relation) and the system.tables and system.columns rows.
void ddlInsertCatalog(envblock* envptr, ddlTabDesc* pstTabDesc);
// The fixed id of a catalog table while the catalog is built (TABLES 131 ...
// BLOBS 136, names ignoring case), setting TableId; for 133 and 134 one
// attribute per column is created on the fixed relation (the first must be
// 1052 or 1061: an assertion). 0 for any other table.
int64_t ddlBaseTables(envblock* envptr, ddlTabDesc* pstTabDesc);
// A new relation (storage type 51) as TableId and one attribute (code 65)
// per column into lAid; a built-in domain id is replaced, for the engine
// only, by the type's default domain. Returns 1.
int64_t ddlCrtCorvaneTable(envblock* envptr, ddlTabDesc* pstTabDesc);
// The system.tables row (query 5220).
void ddlInsertSysTables(envblock* envptr, ddlTabDesc* pstTabDesc);
// ddlInsertColumn for every column in order. While the catalog is built an
// SQL error of one column ends the loop without error (traced at the
// information level with the table and column).
void ddlInsertSysColumns(envblock* envptr, ddlTabDesc* pstTabDesc);
// One column: its system.columns row (query 1020; DomainId -2 for a
// built-in domain id, -3 for 0x8000000000000000 unless DECIMAL or an
// interval); a named NOT NULL gets an enabled engine key (pair kind 272,
// options 80, 85, 86; set 92, 98), its "NN" row and its 1250 row; a default
// its blob (query 2, shDefLen + 32 bytes) and default row (query 2010), and
// a constant default also becomes the attribute's default in the engine.
void ddlInsertColumn(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc);

// ---- Column defaults ------------------------------------------------------------------

// The DEFAULT clause rp (the value node; null for DEFAULT alone) of the
// column pstCurCol as a record, stored in pstCurCol->pstDefaultVal and
// returned; sets the column's ddlCOL_DEFAULT bit first. Records (tag; data
// from byte 24, shDefLen bytes):
//   1129 DEFAULT alone, no data;   1019 NULL, no data;
//   1117 a special register, shSpecType its kind, no data;
//   1043 a constant: its value converted into the column type (through an
//        engine value of expSlotSize bytes) as engine text, a timestamp's
//        last five characters (its zone) cut off;
//   2105 an expression: the analysed tree, position-independent, one block:
//        bytes 0-47 the head node (word 0 tag 2105, 1 the result type, 2
//        and 3 zero, 4 the link to the result node relative to the head, 5
//        the block's size), then the target column's ddColumn (domain,
//        attribute, flags, TableId {column number, Obid, location}, name,
//        type), then the tree's nodes; semSetDefaultValue evaluates it.
// A constant not assignable to the column type, one that does not
// evaluate in it or does not convert back (VerifyDefValue), and a special
// register the type does not take ("DATE" for 1118, "TIME" 1119,
// "TIMESTAMP" 1121; the string types for 1120, 1189, 1190; the number
// types for 1123) add "K0104" with sObjType, Obid, pszName (upper case),
// pszSchemaName, lOptId and pszOptName and raise -36 "default type and
// column type are incompatible". Errors of the expression's analysis pass
// through.
ddlColDefault* ddlProcessDefault(envblock* envptr, const int64_t* rp, ddlColDesc* pstCurCol, int64_t sObjType,
                                 int64_t Obid, const char* pszName, const char* pszSchemaName, int64_t lOptId,
                                 const char* pszOptName);

// True when the engine text pcString converts into a value of coltype. A
// failed conversion clears the diagnostics area (XResInitDiag) and answers
// false.
bool VerifyDefValue(envblock* envptr, const char* pcString, WdbDataType coltype);

// ---- DROP TABLE and dependent objects ---------------------------------------------
// ddlDropTable, ddlDelConstraint and ddlDelDepJoins are declared in
// ddl/ddl.h. Kind letters of the dependency rows: 'T' a table or view as a
// whole, 'V' a view, 'C' a constraint. Every removal belongs to the request's
// engine transaction.

// 1 when a foreign key references constraint ConstraintId of the table (0:
// any of its constraints; queries 1420, 1415), else -1.
int64_t ddlQueryDependentFKeys(envblock* envptr, int64_t TableId, int64_t ConstraintId);
// The id of a routine (query 3830) or of a stored plan (3260) that depends
// on object ObId with kind cType, else -1.
int64_t ddlQueryRoutdeps(envblock* envptr, int64_t ObId, char cType);
int64_t ddlQueryQepdeps(envblock* envptr, int64_t ObId, char cType);
// Whether a stored plan depends on the table (kind 'T', query 3260) other
// than the check plans of its own check constraints, which go with those
// constraints; with sColNo > 0, a check on that column still counts.
bool ddlOtherPlanDepends(envblock* envptr, int64_t TableId, int64_t sColNo);
// The table of a constraint (query 1525), or -1.
int64_t ddlTableOfConstraint(envblock* envptr, int64_t ConstraintId);
// Every stored plan depending on the object with the kind: both blobs
// (3420), the plan rows (3400), texts (3600), last the dependency rows (3200).
void ddlDelDepQeps(envblock* envptr, int64_t Obid, char cType);
// The foreign keys referencing constraint ParentId of the table (0: any of
// its constraints; queries 1440, 1435): each one's engine key (1530,
// al_rel_remove 36), then ddlDelConstraint.
void ddlDelDepConstraints(envblock* envptr, int64_t TableId, int64_t ParentId);
// Every view, snapshot table and remote table built on the table (5660)
// dropped by its own DROP ... CASCADE run as the system (SysExec), names
// quoted with inner quotes doubled: DROP VIEW "S"."V" CASCADE, DROP SNAPSHOT
// TABLE "S"."N" CASCADE, DROP TABLE "S"."R" CASCADE. A failed statement
// fails the caller (its code raised).
void ddlDelDepViews(envblock* envptr, int64_t TableId);
// The catalog rows of a table, view or snapshot: the DROP forwarded to the
// dimension copies (not for a system table), the table, column and remote
// rows, a remote table's stored tree, every constraint (ddlDelConstraint),
// privileges, the views' table rows and the view dependencies naming it, the
// defaults with their blobs; RESTRICT marks the dependent routines 'R' and
// their plans for recompilation, CASCADE deletes the dependent routines.
void ddlDeleteTableCatalog(envblock* envptr, ddlTabDesc* pstTabDesc, int64_t lDropBehavior);
// Runs pszDropCmd on the DimCount copies of the table (XApiDimensionCommand).
// A failure is not raised: it is traced ("Dimension Command Error: %s\n",
// bit 0x8000) and left as a warning condition "01000" with the first
// condition's text.
void DimCommand(envblock* envptr, int64_t TableId, int64_t DimCount, const char* pszDropCmd);

// ---- CREATE VIEW and DROP VIEW ------------------------------------------------------
// ddlCreateView, ddlDropView and ddlBuildView are declared in ddl/ddl.h. A
// view is a table row of kind 'U' (updatable) or 'R' (read-only) with its
// columns and engine relation, its statement text in system.viewtext lines
// of 80, one system.viewdeps row per table and view it reads, and its
// analysed tree as a blob named by its system.viewsem row. pcQuery is the
// analysed query block of a tree as built (semQuery flag 4).

// Checks the definition (the statement node is the source's second chunk:
// word 1 the view's name, word 2 the written column names) and writes the
// catalog rows but the tree; returns the view's id. Read-only when an item
// is an expression (ddlIsExpressionDetected) or the query has DISTINCT,
// GROUP BY, ORDER BY, HAVING, more than one table instance or no FROM.
int64_t ddlChkView(envblock* envptr, const char* cmdstr, memChunkSource* Chunkmgr, char* pcQuery);
// One descriptor per projected item of the block (of its first branch for
// a union) into pstCurCol: the heading after its last '.', the item's domain
// (none: the built-in domain of its type), its type's name, client type and
// length (a decimal's or interval's precision and scale from the type code;
// FLOAT(n) keeps the length), numbered from 1.
void ddlBldViewSelCol(envblock* envptr, char* pcQuery, ddlColDesc* pstCurCol);
// True when an item is anything but a column reference (2168, or 2124 whose
// column symbol lacks bit 0x800 of lFlag).
bool ddlIsExpressionDetected(envblock* envptr, char* pcQuery);
// The written names (word 2 of rpRoot) replace the projected ones in order:
// over 128 characters raises -60 "column name size too big" (errvl1 "128");
// a repeat of an earlier written name "K0200" -55 "duplicate column names";
// more than 4096 "90205" -61 "number of columns over max columns"; a count
// other than shNcols "90205" -57 "number of columns don't match number of
// projection list".
void ddlChkColumnsListForView(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc);
// "K0200" -55 "duplicate column names" (the name upper case, errvl1 too) at
// the first column whose name (ignoring case) occurs again after it.
void ddlChkProjNameRepetition(envblock* envptr, const ddlTabDesc* pstTabDesc);
// ddlInsertCatalog, the text lines, then one 5640 row per table instance of
// the query with a table id (meta tables aside) and one per view it names.
void ddlInsertView(envblock* envptr, const char* cmdstr, char* pcQuery, ddlTabDesc* pstDepDesc);
// The text as system.viewtext rows (5840) of 80 characters numbered from 1.
void ddlInsertViewtext(envblock* envptr, const char* cmdstr, const ddlTabDesc* pstTabDesc);
// A view's text, dependency, column-list and tree rows (5630, 5600, 5830;
// 5800 and the blob when 5820 names one); for a partition view (5580) with
// CASCADE the partition tables (XApiPartitionDrop), then its partition rows
// (5550, 5560, 5570), every user's default partition naming it (325) and
// the session's MPP mode on it ("Exiting MPP Mode", trace bit 1).
void ddlDeleteViewCatalog(envblock* envptr, int64_t lViewId, int64_t lDropBehavior);

// CREATE VIEW ... PARTITION BY and CREATE PARTITION TABLE (kind 2021):
// ddlCreatePartition is declared in api/apistmt.h. A partition list (elements
// 2303) is checked first (90250 -20, object id 0: "a range specification is
// missing" on a RANGE element but the last without a bound, "the last
// partition has a range", "a range specification is not valid for this
// partition type"; "a duplicate partition table exists" for a table named
// twice, ignoring case), then the view text (ddlPartitionViewText) runs with
// the creator's rights (CmdExec; a failure -20 "create partition create view
// failed", the statement's own conditions kept) and the partition rows are
// written: 5510 (type "HA", "RA", "RR", a new partition id), 5520 per key
// column (90250 "a duplicate key column exists", "a key column was not
// found"), 5530 per table in order from 1 and 5540 for its bound as written
// (at most 4056 characters). A failure after the view exists drops it again
// as the system ("drop view "S"."V""); rows already written stay for the
// request's undo. A definition of columns goes to XApiPartitionCreate.
struct ddlPartitionName {
  std::string schema, name;
};
// create view "S"."V" [(x, y) ]AS select * from "S"."A" union all select *
// from "S"."B" ...: names through the quoting helper, a column name bare when
// it is a plain identifier.
std::string ddlPartitionViewText(const char* pszSchema, const char* pszName, const std::vector<std::string>& columns,
                                 const std::vector<ddlPartitionName>& tables);

// ---- CREATE TABLE AS SELECT -----------------------------------------------------------
// ddlCreSelect is declared in ddl/ddl.h.

// One descriptor per projected item into pstCurCol: the heading after its
// last '.'; the source column's domain for a column item (2124, 2168) or a
// MAX, MIN or ONEOF (3, 4, 20) of a column (2162, 2163 over 2107), else 0,
// then ddlSetBaseDomid; a domain's default becomes the column's (bit 4);
// the type's name, client type, length and scale as ddlBldViewSelCol.
// bCompact 1 reads a compacted tree (its column symbol and aggregate
// tables), 0 one as built. *pbExpr is set when a name begins with a digit
// (an unnamed expression). Returns 0.
int64_t ddlBldSelCol(envblock* envptr, char* pcQuery, ddlColDesc* pstCurCol, bool* pbExpr, int64_t bCompact);
// Turns the analysed query (compacted) into the INSERT into the new table
// (tag 2033, subject the table, no projection names, an INTO node {2194,
// next, column number, attribute id, bit 0 of the flags, -1} per column in
// catalog order), maps it in system mode (optBuildAndMapQep; a negative slot
// is an assertion), frees the parse tree's memory object (when given) and
// Mob, runs the plan (qepQdExecQep) and frees its slot. Mob is freed on every
// path.
void ddlMakeInsSel(envblock* envptr, char* pcQuery, ddlTabDesc* pstTabDesc, MOB Mob, semTreeInfo* pstParseTree);
// Fills the table by running, as the system (SysExec),
//   insert into "S"."T" ("A","B") <pszQuery, the query's own text, whole>
// (every name quoted, inner quotes doubled); a negative result raises
// "50111" -61 "insert failed" naming the table.
void ddlPopulate(envblock* envptr, const char* pszQuery, ddlTabDesc* pstTabDesc);
// The first position of the upper-case pattern in cmdstr compared upper
// case; a pattern that does not occur is an assertion ("k >= sellen").
int64_t ddlMatch(const char* cmdstr, const char* pattern);
// The quoted names of the first shNkeys descriptors, comma-separated, on the
// call heap: iType 0 column descriptors (ddlColDesc), 1 key columns
// (ddlKeyDesc).
char* ddlBldColStr(envblock* envptr, const void* pvStruct, int64_t shNkeys, int64_t iType);

// ---- Snapshot tables ---------------------------------------------------------------
// ddlCreateSnapshot, ddlRefreshSnapshot and ddlDropSnapshot are declared in
// ddl/ddl.h. A snapshot is a table row of kind 'N' with its columns and
// relation, the text of its query in system.viewtext lines of 80, its
// system.viewdeps rows, and one system.viewsem row whose exec is the id of
// the schema current at its creation (execSize 42, no blob).

// The offset in cmdstr of the query of a statement whose first chunk is
// that query (CREATE VIEW's form): the first token of its leftmost query
// block as the parser recorded it, moved back over the opening parentheses
// written before it (so the text from there is the whole query and nothing
// else); a domain query by its first "SELECT" (ddlMatch). Reads the first
// chunk (the reading phase begun again).
int64_t ddlQueryTextStart(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr);
// REFRESH's INSERT: insert into "S"."T" (names quoted, inner quotes
// doubled) followed by the lines joined without separators, in one buffer
// sized from them first.
std::string ddlRefreshText(const char* pszSchemaName, const char* pszTableName, const std::vector<std::string>& lines);

// ---- Tables inside CREATE SCHEMA ----------------------------------------------------
// The tables of one CREATE SCHEMA are made in two steps, so that their
// foreign keys may name tables defined later: each table with its columns
// and primary and unique keys, its foreign keys deferred (parent id 1), then
// the foreign keys resolved and built and the checks stored. Neither step
// undoes what it wrote (CREATE SCHEMA's statement unit does); a failure drops
// the table's cached objects and travels on.

// Marks every foreign key of the CREATE TABLE root deferred: each 2041 of
// the element list and of each column definition's options becomes 2250.
void ddlWalkSchemaTab(envblock* envptr, memChunkSource* Chunkmgr);
// The table step into pstTabDesc (kept by the caller until the referential
// step): checks, columns, keys, catalog rows and engine objects, primary and
// unique keys; no statement unit, no check stored.
void ddlCreateSchemaTab(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery, ddlTabDesc* pstTabDesc);
// The referential step: each foreign key taken off the descriptor resolved
// now (ddlChkParentTable; the parent's cached parent set dropped), put back
// at the head and checked against those back already (ddlChkSameForeign);
// then the keys built (ddlBuildCorFkCons) and the checks stored. Also ALTER
// TABLE's for the foreign keys it adds.
void ddlCreateSchemaTabRI(envblock* envptr, ddlTabDesc* pstTabDesc);

// ---- ALTER TABLE ---------------------------------------------------------------------
// ddlAlterTable is declared in ddl/ddl.h. pstTable is always the statement's
// working copy of the table's dictionary entry (its names its own), never a
// pinned cache object.

// ADD COLUMN (action node 2027, rpOption): the column appended as number
// shNcols + 1 of pstTabDesc (filled by ddlSetTabDesc with room for it), its
// engine attribute, every existing row given a non-null default, its catalog
// rows; a declared key, foreign key or check is built and validated inside a
// statement unit that a failure undoes. Refusals before anything changes:
// "90323" -61 at 4096 columns; "22002" -86 NOT NULL without a non-null
// default on a table with rows; "J0300" -284 a second primary key (naming
// the existing one); "J0203" -169 a key column whose non-null default would
// repeat over more than one row. Existing rows violating a check: "23700"
// -144, undone.
void ddlAltAddCorvaneCol(envblock* envptr, ddTable* pstTable, ddlTabDesc* pstTabDesc, const int64_t* rpOption,
                         const char* pszQuery);
// ADD CHECK (node 2038): the check built and stored inside a statement unit
// (begun unless one is open), then evaluated over the existing rows; a
// violation raises "23700" -144 and the unit is undone with the table's
// cached objects.
void ddlAltCheck(envblock* envptr, ddTable* pstTable, const int64_t* rpCheck, const char* pszQuery);
// ADD UNIQUE (2039) or PRIMARY KEY (2040) from the key node rpKey: a second
// primary key raises "J0300" -284 naming the existing one; the name given
// or a generated "UK"/"PK" one; each listed column looked up in written
// order ("J0200" -280 "can't find key column"); then ddlBldUnqConstraints.
void ddlAddUniqKey(envblock* envptr, ddTable* pstTable, const int64_t* rpKey, int64_t uKeyType);
// A descriptor of the table from the catalog: names pointing at pstTable's,
// TableId, SchemaId, lTabLen, shNcols and a column array of shNumCols
// entries (at least the column count) holding the catalog columns.
void ddlSetTabDesc(envblock* envptr, ddlTabDesc* pstTabDesc, ddTable* pstTable, int64_t shNumCols);
// The dictionary column of a new column: domain, attribute, flags, TableId
// {column number, table, location}, name and engine type (client type 3
// with a scale becomes type 8 of length 0; types 8 and 5 pass scale + 256 x
// the length's low byte).
void ddlSetddColumn(envblock* envptr, ddTable* pstTable, ddColumn* pstNewCol, const ddlColDesc* pColumn);
// One unique-key descriptor (column numbers in key order) per primary or
// unique key the dictionary knows on the table, each put at the head of
// pstUkeyDesc.
void ddlSetUniqueDesc(envblock* envptr, ddlTabDesc* pstTabDesc, ddTable* pstTable);
// The id of table pszTableName in schema pszSchemaName (query 5240), or 0.
int64_t ddlTableExists(envblock* envptr, const char* pszSchemaName, const char* pszTableName);
// ALTER TABLE on a partition view: the statement's alteration (pszQuery from
// Offset) applied to the partition's tables. Refused (54500 -91) unless the
// user holds the schema privilege or created the view, and for the first
// local partition table the user could not ALTER itself (that table named),
// before anything is sent. No table (5590): 1 at once. Then, traced (bit 1):
// ALTER TABLE "RS"."RT" <alteration> on every remote partition's server
// (EngApiCommand; a failure Q0200 -355 with the server's text), the users'
// default partitions on the view set to 0 (327), DROP VIEW, per partition
// ALTER TABLE (local) or DROP TABLE and CREATE TABLE ... WITH CONNECTION
// "C" FOR "RS"."RT" (remote), CREATE VIEW "S"."V" PARTITION BY <type> (
// [keys) (] PARTITION "S"."A" [VALUES LESS THAN 'bound'] ...) (bounds as
// quoted literals), all as the system (-169 on failure), then the users and
// the session's PartnView moved to the new view. Any failure from the first
// remote ALTER on leaves one 40001 condition (the first condition's text),
// rolls the transaction back (internal_xrollbak -1; remote ALTERs already
// made stay), restores PartnView and raises the failure.
int64_t ddlAlterPartition(envblock* envptr, ddTable* pstTable, int64_t PartnId, int64_t Offset, const char* pszQuery);
// RENAME COLUMN: "K0400" -280 an unknown old name, "K0200" -55 a new name
// in use; query 1130 renames the row (both names upper case).
void ddlAltRenameColumn(envblock* envptr, ddTable* pstTable, const char* pszOldColName, const char* pszNewColName);
// DROP COLUMN (2050 RESTRICT, 2051 CASCADE): "K0310" -169 a table of one
// column, "42000" -60 a name over 128, "K0400" -280 an unknown column; then
// ddlColRestrict under RESTRICT and ddlAltDropCorvaneCol. The column entry is
// unpinned on every exit.
void ddlAltDropColumn(envblock* envptr, ddTable* pstTable, const char* pszColName, int64_t lDropBehavior);
// The RESTRICT refusals, in order: "K0300" -28 the column in a constraint of
// two or more columns; "K0301" -397 a foreign key on a constraint holding
// it; "K0302" -397 any view (or a materialized join) on the table; "K0303"
// -28 a routine and "K0304" -28 a stored plan depending on the table.
void ddlColRestrict(envblock* envptr, ddTable* pstTable, ddColumn* pstColumn);
// The column out of engine and catalog: under CASCADE first the views on
// the table, its materialized joins and the foreign keys on a key holding
// the column; then the column's constraints (engine keys but a check's),
// the attribute (34), the tuple size less the column's value size, the
// column's default and column privileges, its row, and the later columns
// renumbered in columns, defaults, constraintcols and colprivs.
void ddlAltDropCorvaneCol(envblock* envptr, ddTable* pstTable, ddColumn* pstColumn, int64_t lDropBehavior);
// DROP CONSTRAINT by name upper case: "90320" -146 none; a key referenced
// by a foreign key "90310" -397 under RESTRICT, those foreign keys dropped
// first under CASCADE; the engine key (not a check's) and the rows.
void ddlAltDropConstraint(envblock* envptr, ddTable* pstTable, const char* pszConstrName, int64_t lDropBehavior);
// EXECUTE RPU_RENUMBER after the epilogue: "0H000" -169 an empty table; the
// transaction rolled back (the epilogue's catalog changes with it), then the
// foreground collection at level 17 on {table, 0} (xSyncGC).
void ddlAltRenumber(envblock* envptr, ddTable* pstTable);

// ---- Remote connections and remote tables ----------------------------------------------
// A connection row (system.connections) names another server's connection,
// a database and a login whose password is kept enciphered (128 bytes)
// beside the timestamp that keyed it. A remote table is a local table of
// kind 'L' with a system.remotetabs row; its columns are those the other
// server describes. The remote calls (rmtConnect, rmtDCDesc, EngApiPrepare,
// EngApiQend) and the password cipher are reached through ddServices; the
// analysis reaches semBuildRemoteTree as the builder the start-up installs
// (ddl/ddlsem.h's semSetRemoteTreeBuilder). Connection names are copied (at most 128),
// upper-cased and looked up by catalog query 500; a miss adds "62400"
// (Message, the name) and raises -280 "Connection does not exist".

struct sqlda;

// A statement that names a connection (EXECUTE ... WITH CONNECTION, a nested
// remote statement, CREATE TABLE ... WITH CONNECTION) acts on the other
// server as the connection's stored login: DBA sessions only (the session's
// supper, whatever system mode the analysis runs in; the server's own
// sessions; security off), as for its DDL, so its creator (a DBA) and the
// DBA. Any other: "54500" (Message, the name upper case) -91 "privilege not
// found", before any lookup. A remote table's readers need no such right:
// their table's grants decide.
void ddlRequireConnectionUse(envblock* envptr, const char* pszConnName);

// CREATE CONNECTION (kind 2024): DBA sessions only (supper or sysman; any
// other: "54500" -91 "privilege not found" before any lookup). The server
// named equal to this server's own connection name (case ignored):
// "62402" -355 "connection is local"; an existing name "2E001" -18 "Unique
// constraint violated". The password (empty when absent) enciphered keyed
// by the current timestamp, which is stored beside it; row by query 510.
// Nothing is sent to the other server. Returns the insert's result.
int64_t ddlCreateConnect(envblock* envptr, memChunkSource* Chunkmgr);
// DROP CONNECTION (kind 2025): DBA only as above; unknown "62400"; RESTRICT
// (also when omitted) refuses with "62401" -397 "Dependent objects exist"
// when a remote table (550) or a dimension copy (730) uses it; CASCADE
// "0A000" -64 "CASCADE not yet supported"; query 520 deletes the row. An
// open connection to that server stays open.
int64_t ddlDropConnect(envblock* envptr, memChunkSource* Chunkmgr);
// CREATE TABLE ... WITH CONNECTION (kind 2023): the table form prepares
// SELECT * FROM "S"."R" (names quoted, inner quotes doubled); the pass-
// through form analyses its query and prepares the text semBuildSqlStr
// renders for the other server (none: "0A000" -64 "The syntax of this
// pass-through query is not yet supported."). The described columns make a
// local table of kind 'L' (ddlChkTabDef, repeated names "K0200",
// ddlInsertCatalog) with its remotetabs row (560); the pass-through form
// also stores its tree (rmtBuildView). The remote query is always ended; a
// failed remote call raises "Q0200" -355 with the other server's text.
int64_t ddlCreateRemote(envblock* envptr, memChunkSource* Chunkmgr);
// The local type of a remote column's type code (sqltype) and length
// (sqllen): 1 smallint, 2 integer, 3 double, 4 date, 6 character + n, 7
// time, 8 decimal + the low 16 bits of len, 9 varchar + n, 11 timestamp,
// 15 float, 21 unsigned. 23 raises "22500" -11 "  remote datatype BLOB not
// supported", any other "  remote datatype <code> not supported".
WdbDataType rmtConvertType(envblock* envptr, int64_t type, int64_t len);
// One descriptor per column of the area (sqln of them) into pstCurCol:
// the described name, the mapped type's domain (the decimal domain under
// the NUMBER rule: a column-export area, "SQLDC00 ", whose numeric column's
// domain entry, number sqln + (sqlflags >> 3), begins with "_NUMBER"), its
// type name, client type, length and scale, numbered from 1.
void ddlBldRmtSelCol(envblock* envptr, const sqlda* pstDa, ddlColDesc* pstCurCol);
// The projection list of the remote query node pcQuery from the area: one
// 9-slot entry (tag 2125) per column with its heading behind it, in Mob;
// no column raises "Q0200" -355 "A nested remote statement does not
// produce a result set.\n". Sets semQUERY_nProjFields.
void ddlBldRmtProjList(envblock* envptr, MOB Mob, const sqlda* pstDa, int64_t* pcQuery);
// The analysed query as the semantic tree of table Obid: one viewdeps row
// (5640) per FROM table, the tree swizzled and compacted into a blob (2)
// named by its viewsem row (5810).
void rmtBuildView(envblock* envptr, semTreeInfo* pstSemanticTree, int64_t Obid);
// The node of a nested remote statement (52 slots, tag 679) in Mob: the
// text copied, the connection id in semQUERY_subjectLocId, the projection
// list from the other server's describe of the text prepared unchanged.
char* semBuildRemoteTree(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt);

// ---- Dimension tables ----------------------------------------------------------------
// A dimension table is a local table with a copy under the same schema and
// name on every connection of a partition view's partition (590/595); one
// system.dimensions row per copy (700) makes DimCount positive.
//
// Kind 2031: CREATE TABLE t DIMENSION OF v (...) (or any CREATE TABLE in MPP
// mode), ALTER TABLE t DIMENSION OF v and ALTER TABLE t ADD DIMENSION. The
// view is the session's PartnView when positive, else the DIMENSION OF view
// (none: "0A000" -64; missing: "90400" -28 "View not found"); its partition
// (5580; none: "90400" -28 "Partition not found."). An existing t already a
// dimension or itself a partition view is refused ("0A000" -64). One thread
// "mthreadDimension" per connection prepares SELECT * FROM "S"."T" there and,
// when that fails, runs CREATE TABLE "S"."T" followed by the statement's own
// list from its parenthesis (slot 4), or for the ALTER forms the list from
// the local table's catalog columns (ddlBuildCreateTab). Meanwhile the
// request thread creates the local table as CREATE TABLE does (none for
// the ALTER forms); it waits for every started thread. A thread that does
// not start adds "Q0300" and no later one starts; the first failing copy adds
// "Q0200" with its server's text; any failure raises -169 "Create/Alter
// dimension error" (copies already made stay). Else the dimension rows are
// written and the table's cached entry dropped.
//
// The AS form (pstQuery the query's parse tree, from ddlCreSelectDimn) makes
// each copy with CREATE TABLE "S"."T" AS and the query's text for that
// connection (none: "0A000" -64), and the local table from the query as
// CREATE TABLE AS SELECT does; the request's row count is the local fill's.
// A query that reads a partition view leaves this path: grouped without the
// view's partition key (or DISTINCT without it) the local table is made,
// then ALTER TABLE ... ADD DIMENSION, commit and REFRESH DIMENSION TABLE run
// as the system (refused inside an open transaction); a failure there rolls
// back and raises -169 "Create and Replicate error". Otherwise the table
// becomes a partitioned one (XApiPartitionCreSel).
int64_t ddlCreateDimension(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery,
                           semTreeInfo* pstQuery = nullptr);
// Kind 2034: the query's chunk (the first) read, then ddlCreateDimension's
// AS form.
int64_t ddlCreSelectDimn(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery);
// Kind 2032, ALTER TABLE t DROP DIMENSION: the dimension rows deleted (720)
// and the cached table dropped; the copies stay on their servers and are
// sent nothing. A missing table: "90400" -28 "View not found"; no copies:
// "90400" -28 "Table is not a dimension".
int64_t ddlDropDimension(envblock* envptr, memChunkSource* Chunkmgr);
// Kind 2019, REFRESH DIMENSION TABLE t: every copy's rows replaced by the
// local table's. Refused in an open transaction ("0A000" -73, before the
// chunk is read); a missing table "90400" -28 "Table not found"; no copies
// "90400" -28 "Table is not a dimension". The copies (715) are opened, the
// loads begun with the delete flag, every row of SELECT * FROM "S"."T" sent
// to all, and the loads ended on every path once begun; a failure is raised
// after that (a failed end on the success path: -169 "Dimension Load Index
// error").
int64_t ddlRefreshDimension(envblock* envptr, memChunkSource* Chunkmgr);
// Whether the analysed query groups (or is DISTINCT) without a partition key
// column of the view it reads among its grouping (or projected) columns.
bool ddlQueryNoKeyGroupBy(envblock* envptr, char* pcQuery);
// CREATE TABLE "S"."T" ("C" type, ...) for the copies of an existing table:
// names quoted with inner quotes doubled; a column on a user domain names
// the quoted domain, else its type with "(p, s)" for DECIMAL and "(n)" for
// CHAR and VARCHAR. A missing table or column list raises "90400" -28
// "table doesn't exist".
std::string ddlBuildCreateTab(envblock* envptr, const char* pszSchema, const char* pszName);
// Whether the analysed query reads a partition view: a nested table of its
// table list whose query's subject table has a partition (5580).
bool ddlQueryHasPartition(envblock* envptr, char* pcQuery);
// How the copy threads of dimension tables and domains start (tests refuse
// a start); null restores WdbNamedThreadBegin, which ddlThreadStart then
// gives. Same signature and results (COSI_OK for a start).
using ddlThreadStartFn = int64_t (*)(uint64_t* phThread, void* (*pfnStart)(void*), uint64_t ulStackSize,
                                     void* pvStack, void* pvArg, const char* pszName);
void ddlSetThreadStart(ddlThreadStartFn fn);
ddlThreadStartFn ddlThreadStart();
