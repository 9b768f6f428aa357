// The catalog query table and the default-domain tables. An id joins the
// table with the code that first runs it; its text names the columns of
// catcols.cpp, its placeholders in the order the caller binds them.
#include "server/jastrel/cat/cat.h"

const CatQuery CatQueries[] = {
    // Bootstrap: store and find the plans of all the others.
    {1, 2, 0, "INSERT INTO system.catalogqeps (QueryId, CatQepId) VALUES(:queryId, :qepId)"},
    {2, 3, 0, "INSERT INTO system.blobs (BlobId, BlobSize, BlobData) VALUES (:BlobId, :BlobSize, :BlobData)"},
    {3, 1, 1, "SELECT BlobData FROM system.blobs WHERE BlobId = :blobid "},
    {4, 1, 1, "SELECT CatQepId FROM system.catalogqeps WHERE queryId = :queryid "},
    {400, 1, 0, "DELETE FROM system.blobs WHERE BlobId = :BlobId"},
    {1080, 1, 7,
     "SELECT Name, ColNo, Storeno, Datatype, Length, Scale, DomainId FROM system.columns WHERE TableId = :TableId "
     "ORDER BY ColNo ASC"},
    {1095, 0, 3, "SELECT name, tableid, colno FROM system.columns ORDER BY 2,3"},
    {2600, 3, 0,
     "INSERT INTO system.errors (ErrorCode, sqlstate,message) VALUES (:errorCode, :sqlstate,:message) "},
    {2610, 1, 1, "SELECT Message FROM system.errors WHERE sqlState  = :sqlstate "},
    {5110, 0, 1, "SELECT schemaId FROM system.schemas WHERE name = 'SYSTEM'"},
    {5230, 0, 3,
     "SELECT S.Name, T.Name, T.TableId FROM system.tables T, system.schemas S WHERE (Type = 'R' OR Type = 'U' OR "
     "Type = 'N') AND T.SchemaId = S.SchemaId ORDER BY T.Created ASC"},
    {5800, 1, 0, "DELETE FROM system.viewsem WHERE ViewId = :ViewId"},
    {5820, 1, 2, "select exec, execsize from system.viewsem where viewId = :obid"},
    {5850, 1, 1, "SELECT COUNT(*) FROM system.viewtext WHERE ViewId = :viewid"},
    {5860, 1, 1, "SELECT Text FROM system.viewtext WHERE ViewId = :viewid ORDER BY LineNo ASC"},
};
const int64_t CatQueriesCount = static_cast<int64_t>(sizeof(CatQueries) / sizeof(CatQueries[0]));

const CatQuery ConversionQueries[] = {
    {12020, 0, 4,
     "SELECT C.ConstraintId, C.EnforceId, C.TableId, C.Type FROM system.constraints C, system.tables T WHERE "
     "C.TableId = T.TableId AND T.Name <> 'JOININDEXES' AND T.Name <> 'JOINDEPS'"},
    {12030, 2, 1,
     "SELECT L.Storeno FROM system.columns L, system.constraintcols K WHERE L.TableId = :TableId AND K.ConstraintId "
     "= :ConstraintId AND K.TableId = L.TableId AND K.ColNo = L.ColNo"},
    {12031, 2, 0, "UPDATE system.constraints SET EnforceId = :EnforceId WHERE ConstraintId = :ConstraintId"},
};
const int64_t ConversionQueriesCount = static_cast<int64_t>(sizeof(ConversionQueries) / sizeof(ConversionQueries[0]));

// The domains of the catalog's own columns, made before anything else exists.
const DefaultDomainStruct defaultBootDomains[DEFAULT_DOMAIN_ENTRIES] = {
    {},
    {"_INT_", "smallint", "smallint"},
    {"_INT_", "integer", "integer"},
    {"_NUM_", "float", "float"},
    {"_DAT_", "date", "date"},
    {},
    {"_STR_", "char", "char"},
    {"_TIM_", "time", "time"},
    {"_NUM_", "decimal", "decimal"},
    {"_STR_", "varchar", "varchar"},
    {},
    {"_TIM_", "timestamp", "timestamp"},
    {},
    {},
    {},
    {"_NUM_", "real", "real"},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {"_BLO_", "blob", "blob"},
};

const DefaultDomainStruct defaultSoupDomains[DEFAULT_DOMAIN_ENTRIES] = {
    {},
    {"_NUMBER", "smallint", "smallint"},
    {"_NUMBER", "integer", "integer"},
    {"_NUMBER", "float", "float"},
    {"_DATE", "date", "date"},
    {"_INTERVAL", "interval", "interval"},
    {"_STRING", "char", "char"},
    {"_TIME", "time", "time"},
    {"_NUMBER", "decimal", "decimal"},
    {"_STRING", "varchar", "varchar"},
    {},
    {"_TIME", "timestamp", "timestamp"},
    {},
    {},
    {"_BOOLEAN", "boolean", "boolean"},
    {"_NUMBER", "real", "real"},
    {},
    {},
    {"_JOIN", "integer", "join"},
    {},
    {},
    {"_NUMBER", "unsigned", "unsigned"},
    {},
    {"_BLOB", "blob", "blob"},
};
