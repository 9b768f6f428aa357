// Column sets of the catalog tables, written once: the catalog queries name
// these columns, and the creation of the catalog makes its tables from them.
#include "server/jastrel/cat/catcols.h"

#include <strings.h>

namespace {

// Describes the columns of the SYSTEM catalog tables as constant data and finds a table or a
// column by name. An array per table holds the names, types and nullability of its columns;
// CatTables joins each array with its table name and length. A caller goes from a table name
// through catTableDef to a definition, then with a column name through catColumnIndex to a
// position. Nothing is written at run time, so neither lookup needs a setup call. Row order within
// an array matters, because catalog inserts without a column list fill columns by position.
constexpr CatColumnDef k_tables[] = {
    {"Name", varcharT | 128, true},
    {"TableId", integerT, true},
    {"SchemaId", integerT, true},
    {"Type", characterT | 1, true},
    {"TupleSize", integerT, true},
    {"Remarks", varcharT | 80, true},
    {"Creator", integerT, true},
    {"Created", timestampT, true},
    {"Altered", timestampT, true},
};
// ColNo is the position that query 1110 lowers when an earlier column goes, while no statement of
// CatQueries updates Storeno. With columns 1, 2, 3 and column 2 dropped, the last one gets ColNo 2
// and keeps its Storeno, so the two numbers must not be used for each other.
constexpr CatColumnDef k_columns[] = {
    {"Name", varcharT | 128, true},
    {"ColNo", integerT, true},
    {"Storeno", integerT, true},
    {"Datatype", integerT, true},
    {"Length", integerT, true},
    {"Scale", integerT, true},
    {"TableId", integerT, true},
    {"DomainId", integerT, true},
    {"Remarks", varcharT | 80, true},
    {"Creator", integerT, true},
    {"Created", timestampT, true},
    {"altered", timestampT, true},
};
// Query 1430 inserts here without a column list, so a new or moved column must be matched there:
// its literal 'Y' lands on Enabled only because Enabled is sixth. The queries compare Type with
// the two-letter codes NN, PK, UK, FK and CK.
constexpr CatColumnDef k_constraints[] = {
    {"Name", varcharT | 128, true},
    {"Type", characterT | 2, true},
    {"ConstraintId", integerT, true},
    {"SchemaId", integerT, true},
    {"TableId", integerT, true},
    {"Enabled", characterT | 1, true},
    {"EnforceId", integerT, true},
    {"Creator", integerT, true},
    {"Created", timestampT, true},
};
// ColNo places the column in its table, KeySeq places it in the key. A key over (c, a) of a table
// a, b, c reads back as 3, 1 when sorted by KeySeq, as query 1280 does. KeySeq has to stay
// nullable because query 1250 inserts NULL for it.
constexpr CatColumnDef k_constraintcols[] = {
    {"ConstraintId", integerT, true},
    {"TableId", integerT, true},
    {"ColNo", integerT, true},
    {"KeySeq", integerT, true},
};
constexpr CatColumnDef k_catalogqeps[] = {
    {"QueryId", integerT, true},
    {"CatQepId", integerT, true},
};
// Large values live here and other tables refer to them by number: exec and sem in k_qeps are
// plain integers that queries 3410 and 3450 fill from a blob id or handle. Deleting the referring
// row does not delete the blob, which needs query 400 of its own.
constexpr CatColumnDef k_blobs[] = {
    {"BlobId", integerT, true},
    {"BlobSize", integerT, true},
    {"BlobData", binaryT, true},
};
constexpr CatColumnDef k_defaults[] = {
    {"TableId", integerT, true},
    {"ColNo", integerT, true},
    {"Expr", integerT, true},
    {"ExprSize", integerT, true},
};
// Query 5010 supplies all five columns, which it must, as none of them may be null.
constexpr CatColumnDef k_schemas[] = {
    {"Name", varcharT | 128, false},
    {"DbId", integerT, false},
    {"SchemaId", integerT, false},
    {"AuthId", integerT, false},
    {"Created", timestampT, false},
};
// sem may be null but semSize may not, so a plan without sem is stored as NULL with size 0, as
// query 3410 does. The same query starts state at 'A'; queries 3470 and 3480 set it to 'R', and
// 3460 puts it back to 'A' along with a new exec.
constexpr CatColumnDef k_qeps[] = {
    {"QepId", integerT, false},
    {"Type", characterT | 1, true},
    {"state", characterT | 1, false},
    {"exec", integerT, true},
    {"execSize", integerT, false},
    {"sem", integerT, true},
    {"semSize", integerT, false},
};
// objectId has no meaning without Type: query 3240 stores a constraint id under 'C', and query
// 3250 counts rows under 'T'. A search by objectId alone could mix objects of different kinds that
// carry the same number.
constexpr CatColumnDef k_qepdeps[] = {
    {"QepId", integerT, false},
    {"Type", characterT | 1, false},
    {"objectId", integerT, false},
};
// Query 230 creates a row from Name, AuthId and Created alone, so the other columns must remain
// nullable or that insert fails.
constexpr CatColumnDef k_authorizations[] = {
    {"Name", varcharT | 128, false},
    {"AuthId", integerT, false},
    {"DefaultDb", integerT, true},
    {"DefaultSchema", integerT, true},
    {"Creator", integerT, true},
    {"Created", timestampT, false},
    {"Password", binaryT, true},
    {"PasswordChange", timestampT, true},
    {"DefaultPartn", integerT, true},
};
// Grantor is nullable because query 1860 sets it to NULL while keeping the grant. The other
// privilege tables below follow the same rule, each with an update of its own.
constexpr CatColumnDef k_dbaprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"Granted", timestampT, false},
    {"Grantable", characterT | 1, false},
};
constexpr CatColumnDef k_databases[] = {
    {"Name", varcharT | 128, false},
    {"DbId", integerT, false},
    {"Path", varcharT | 255, true},
    {"Creator", integerT, true},
    {"Created", timestampT, false},
};
constexpr CatColumnDef k_errors[] = {
    {"ErrorCode", smallintT, false},
    {"SqlState", characterT | 5, false},
    {"Message", varcharT | 128, false},
};
// Nine characters are just enough for "timestamp", the longest type name in the default domain
// tables; a longer type name needs a wider column.
constexpr CatColumnDef k_datatypes[] = {
    {"Datatype", integerT, false},
    {"Type", varcharT | 9, false},
};
// Query 3020 fills these columns by position and writes a literal 0 for precision, which may not
// be null.
constexpr CatColumnDef k_functions[] = {
    {"RoutineId", integerT, false},
    {"dataType", integerT, false},
    {"length", integerT, false},
    {"scale", integerT, false},
    {"precision", integerT, false},
};
constexpr CatColumnDef k_checktext[] = {
    {"ConstraintId", integerT, false},
    {"lineno", integerT, false},
    {"text", varcharT | 80, false},
};
constexpr CatColumnDef k_viewdeps[] = {
    {"ViewId", integerT, false},
    {"objectId", integerT, false},
};
// A view's text is kept in pieces of at most 80 characters, so a text of 200 needs at least three
// rows. The pieces make sense only in lineNo order, which query 5860 asks for explicitly.
constexpr CatColumnDef k_viewtext[] = {
    {"ViewID", integerT, false},
    {"lineNo", smallintT, false},
    {"Text", varcharT | 80, true},
};
// Query 2410 leaves out Default, DefaultSize, CheckName, Check, CheckSize and Collation, so these
// start as null. Queries 2480, 2500 and 2520 fill some of them later by DomainId; a reader such as
// 2420 must expect nulls in them.
constexpr CatColumnDef k_domains[] = {
    {"Name", varcharT | 128, false},
    {"Datatype", integerT, false},
    {"Length", integerT, true},
    {"Scale", smallintT, true},
    {"DomainId", integerT, false},
    {"SchemaId", integerT, false},
    {"Default", integerT, true},
    {"DefaultSize", integerT, true},
    {"CheckName", varcharT | 128, true},
    {"Check", integerT, true},
    {"CheckSize", integerT, true},
    {"Creator", integerT, true},
    {"Created", timestampT, false},
    {"Collation", integerT, true},
};
constexpr CatColumnDef k_schemaprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"schemaId", integerT, false},
    {"Privilege", characterT | 1, false},
    {"Grantable", characterT | 1, false},
    {"Granted", timestampT, false},
};
constexpr CatColumnDef k_tabprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"TableId", integerT, false},
    {"Privilege", characterT | 1, false},
    {"Grantable", characterT | 1, false},
    {"Granted", timestampT, false},
};
constexpr CatColumnDef k_colprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"TableId", integerT, false},
    {"ColNo", smallintT, false},
    {"Privilege", characterT | 1, false},
    {"Grantable", characterT | 1, false},
    {"Granted", timestampT, false},
};
// constraintId is the foreign key itself and refConstraintId the key it points at; queries 1415
// and 1425 join on one or the other, and swapping them turns the direction of the reference. The
// three plan ids may not be null, and query 2820 fills all seven columns by position.
constexpr CatColumnDef k_foreignkeys[] = {
    {"constraintId", integerT, false},
    {"refConstraintId", integerT, false},
    {"OnUpdate", characterT | 1, false},
    {"OnDelete", characterT | 1, false},
    {"updateQEPId", integerT, false},
    {"deleteQEPId", integerT, false},
    {"orphanQEPId", integerT, false},
};
// Query 4620 inserts by position with state 'U' and null exec and execSize; query 4710 then fills
// both and sets 'A', and 4720 and 4730 set 'R'. exec must therefore be checked for null before it
// is used.
constexpr CatColumnDef k_routines[] = {
    {"Name", varcharT | 128, false},
    {"SchemaId", integerT, false},
    {"RoutineId", integerT, false},
    {"Type", characterT | 1, false},
    {"state", characterT | 1, true},
    {"exec", integerT, true},
    {"execSize", integerT, true},
    {"Creator", integerT, true},
    {"Created", timestampT, false},
};
constexpr CatColumnDef k_routinestmts[] = {
    {"RoutineId", integerT, false},
    {"lineno", smallintT, false},
    {"Text", varcharT | 80, true},
};
constexpr CatColumnDef k_qeptext[] = {
    {"QepId", integerT, false},
    {"lineNo", integerT, false},
    {"Text", varcharT | 80, true},
};
constexpr CatColumnDef k_viewsem[] = {
    {"ViewId", integerT, false},
    {"exec", integerT, false},
    {"execSize", integerT, false},
};
// Query 4020 inserts by position, with Precision and Expr null and ExprSize 0, since only the last
// is NOT NULL. Query 4050 later stores an expression for one parameter, found by RoutineId and
// Position together.
constexpr CatColumnDef k_routineparms[] = {
    {"RoutineId", integerT, false},
    {"Position", smallintT, false},
    {"Datatype", integerT, false},
    {"Type", characterT | 1, false},
    {"Length", smallintT, false},
    {"Scale", smallintT, true},
    {"Precision", smallintT, true},
    {"Expr", integerT, true},
    {"ExprSize", integerT, false},
};
constexpr CatColumnDef k_routdeps[] = {
    {"RoutineId", integerT, false},
    {"Type", characterT | 1, false},
    {"objectId", integerT, false},
};
constexpr CatColumnDef k_domainprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"DomainId", integerT, false},
    {"Privilege", characterT | 1, false},
    {"Grantable", characterT | 1, false},
    {"Granted", timestampT, false},
};
constexpr CatColumnDef k_routineprivs[] = {
    {"Grantor", integerT, true},
    {"Grantee", integerT, false},
    {"RoutineId", integerT, false},
    {"Privilege", characterT | 1, false},
    {"Grantable", characterT | 1, false},
    {"Granted", timestampT, false},
};
constexpr CatColumnDef k_viewcols[] = {
    {"viewId", integerT, false},
    {"VColName", varcharT | 128, false},
    {"VColNo", integerT, false},
    {"TableId", integerT, false},
    {"ColNo", integerT, false},
};
// The upper-case names need no special care in catColumnIndex, which ignores case. DESC is also
// the SQL sort keyword, so query 5910 puts it in double quotes. That query stores DATA as null and
// DATASIZE as 0, and query 6000 sets both afterwards.
constexpr CatColumnDef k_plugins[] = {
    {"PLUGINID", integerT, true},
    {"INTERFACE_VERSION", integerT, true},
    {"NAME", varcharT | 128, true},
    {"DESC", varcharT | 2048, true},
    {"VERSION_HIGH", floatT, true},
    {"VERSION_LOW", floatT, true},
    {"CAPACITIES", integerT, true},
    {"OS", varcharT | 128, true},
    {"OS_VER_BASE", floatT, true},
    {"OS_VER_TOP", floatT, true},
    {"DATA", binaryT, true},
    {"DATASIZE", integerT, true},
    {"DATADATE", timestampT, true},
};
// One object is a group of rows that share PLUGINID and OBJECTID, one row per parameter. Query
// 5950 finds the group by its OBJECT_NAME row, and query 5960 then reads its parameters.
constexpr CatColumnDef k_pluginparams[] = {
    {"PLUGINID", integerT, true},
    {"OBJECTID", integerT, true},
    {"PARAM", varcharT | 128, true},
    {"PARAMVALUE", varcharT | 2048, true},
};
constexpr CatColumnDef k_connections[] = {
    {"Name", varcharT | 128, false},
    {"ConnectionId", integerT, false},
    {"HostName", varcharT | 128, false},
    {"DbName", varcharT | 128, false},
    {"AuthName", varcharT | 128, false},
    {"Password", binaryT, false},
    {"Created", timestampT, false},
};
constexpr CatColumnDef k_remotetabs[] = {
    {"TableId", integerT, false},
    {"ConnectionId", integerT, false},
    {"RemoteSchema", varcharT | 128, true},
    {"RemoteTable", varcharT | 128, false},
};
constexpr CatColumnDef k_joinindexes[] = {
    {"Name", varcharT | 128, false},
    {"JoinId", integerT, false},
    {"SchemaId", integerT, false},
    {"Created", timestampT, false},
};
constexpr CatColumnDef k_joindeps[] = {
    {"JoinId", integerT, false},
    {"TableId", integerT, false},
};
constexpr CatColumnDef k_partitions[] = {
    {"ViewId", integerT, false},
    {"Type", characterT | 2, false},
    {"PartitionId", integerT, false},
    {"Creator", integerT, true},
    {"Created", timestampT, false},
};
constexpr CatColumnDef k_partitioncols[] = {
    {"PartitionId", integerT, false},
    {"ViewId", integerT, false},
    {"Colno", integerT, false},
    {"KeySeq", integerT, false},
};
// Value is nullable because query 5530 inserts the row without it and query 5540 sets it
// afterwards by PartitionId and PartSeq. Run the other way round, the update matches no row and
// the value is lost.
constexpr CatColumnDef k_partitiontabs[] = {
    {"PartitionId", integerT, false},
    {"TableId", integerT, false},
    {"Value", varcharT | 4056, true},
    {"PartSeq", integerT, false},
};
// The columns equal those of k_remotetabs but the lookup differs: query 705 needs TableId and
// ConnectionId, since a table can have rows for several connections, where query 570 reads
// k_remotetabs by TableId alone.
constexpr CatColumnDef k_dimensions[] = {
    {"TableId", integerT, false},
    {"ConnectionId", integerT, false},
    {"RemoteSchema", varcharT | 128, true},
    {"RemoteTable", varcharT | 128, false},
};

// The governor's limits by priority name (read by command 37); times in
// seconds, counts of requests or fetches, 0 no limit.
constexpr CatColumnDef k_governor[] = {
    {"Priority", varcharT | 128, false},
    {"MaxNoApiCalls", integerT, true},
    {"MaxTotalTmInEng", integerT, true},
    {"MaxTmPerApi", integerT, true},
    {"MaxIdleTime", integerT, true},
    {"MaxFetches", integerT, true},
    {"StartFreeTime", timeT, true},
    {"EndFreeTime", timeT, true},
    {"Remarks", varcharT | 80, true},
};

}  // namespace

// The argument serves as both the table name and the suffix of its array, so the two cannot drift
// apart: CAT_TABLE(errors) becomes {"errors", k_errors, 3}. k_##t must be a true array here,
// because sizeof on a pointer would give a wrong count.
#define CAT_TABLE(t) {#t, k_##t, static_cast<int64_t>(sizeof(k_##t) / sizeof(k_##t[0]))}
// A table is known to catTableDef only through its line here; an array above without one is never
// found. The entries point at the arrays rather than copy them, which works because those have
// static storage.
const CatTableDef CatTables[] = {
    CAT_TABLE(tables),
    CAT_TABLE(columns),
    CAT_TABLE(constraints),
    CAT_TABLE(constraintcols),
    CAT_TABLE(catalogqeps),
    CAT_TABLE(blobs),
    CAT_TABLE(defaults),
    CAT_TABLE(schemas),
    CAT_TABLE(qeps),
    CAT_TABLE(qepdeps),
    CAT_TABLE(authorizations),
    CAT_TABLE(dbaprivs),
    CAT_TABLE(databases),
    CAT_TABLE(errors),
    CAT_TABLE(datatypes),
    CAT_TABLE(functions),
    CAT_TABLE(checktext),
    CAT_TABLE(viewdeps),
    CAT_TABLE(viewtext),
    CAT_TABLE(domains),
    CAT_TABLE(schemaprivs),
    CAT_TABLE(tabprivs),
    CAT_TABLE(colprivs),
    CAT_TABLE(foreignkeys),
    CAT_TABLE(routines),
    CAT_TABLE(routinestmts),
    CAT_TABLE(qeptext),
    CAT_TABLE(viewsem),
    CAT_TABLE(routineparms),
    CAT_TABLE(routdeps),
    CAT_TABLE(domainprivs),
    CAT_TABLE(routineprivs),
    CAT_TABLE(viewcols),
    CAT_TABLE(plugins),
    CAT_TABLE(pluginparams),
    CAT_TABLE(connections),
    CAT_TABLE(remotetabs),
    CAT_TABLE(joinindexes),
    CAT_TABLE(joindeps),
    CAT_TABLE(partitions),
    CAT_TABLE(partitioncols),
    CAT_TABLE(partitiontabs),
    CAT_TABLE(dimensions),
    CAT_TABLE(governor),
};
#undef CAT_TABLE
// Works out to 44 from the list itself, so adding a table needs no second edit. Other files see
// CatTables declared without a size and cannot apply sizeof to it; they need this value.
const int64_t CatTablesCount = static_cast<int64_t>(sizeof(CatTables) / sizeof(CatTables[0]));

// Compares name with each entry in turn, ignoring case, so "TABLES" finds "tables" but
// "system.tables" finds nothing: the caller strips the schema first. name must not be null, since
// strcasecmp reads it. The result points into CatTables, stays valid for the whole run and must
// not be freed.
const CatTableDef* catTableDef(const char* name) {
  for (int64_t i = 0; i < CatTablesCount; i++)
    if (strcasecmp(CatTables[i].name, name) == 0) return &CatTables[i];
  // An unknown name is an ordinary result, and the caller has to test for it, because
  // catColumnIndex reads its table argument without a check.
  return nullptr;
}

// Returns the zero-based place in the array, ignoring case: for the table "tables", "name" gives 0
// and "tableid" gives 1. Both pointers must be non-null. The index follows the array's order, so
// moving a column above changes the answer for the columns around it.
int64_t catColumnIndex(const CatTableDef* table, const char* column) {
  for (int64_t i = 0; i < table->count; i++)
    if (strcasecmp(table->cols[i].name, column) == 0) return i;
  // Zero is a valid index, so failure has to be negative; callers must test for below 0 and not
  // for 0.
  return -1;
}
