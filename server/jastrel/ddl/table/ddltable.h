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

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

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
