// The catalog query table and the default-domain tables. An id joins the
// table with the code that first runs it; its text names the columns of
// catcols.cpp, its placeholders in the order the caller binds them.
#include "server/jastrel/cat/cat.h"

// Holds the SQL that the engine runs on its own catalog, and the tables that give a data type its
// default domain by position. A query entry carries its id, the number of placeholders to bind,
// the number of result columns and the text; inserts, updates and deletes have 0 results.
// ConversionQueries is a second list with its own count. The data is constant, so what needs care
// is the order in which statements run: one that finds its rows through a dependency table must
// come before the delete that empties that table.
const CatQuery CatQueries[] = {
    // Bootstrap: store and find the plans of all the others.
    {1, 2, 0, "INSERT INTO system.catalogqeps (QueryId, CatQepId) VALUES(:queryId, :qepId)"},
    {2, 3, 0, "INSERT INTO system.blobs (BlobId, BlobSize, BlobData) VALUES (:BlobId, :BlobSize, :BlobData)"},
    {3, 1, 1, "SELECT BlobData FROM system.blobs WHERE BlobId = :blobid "},
    {4, 1, 1, "SELECT CatQepId FROM system.catalogqeps WHERE queryId = :queryid "},
    // Catalog creation: the first authorizations.
    {200, 1, 0, "DELETE FROM system.authorizations WHERE AuthId = :AuthId"},
    {230, 2, 0, "INSERT INTO system.authorizations (Name, AuthId, Created) VALUES (:Name, :AuthId, CURRENT TIMESTAMP)"},
    // Database open: the defaults of an authorization id, a database's name.
    {240, 4, 0,
     "INSERT INTO system.authorizations (Name, AuthId, Creator, Created) VALUES (:Name, :AuthId, :Creator, :Created)"},
    {250, 1, 1, "SELECT AuthId FROM system.authorizations WHERE Name = :Name"},
    {260, 1, 3, "SELECT DefaultDb, DefaultSchema, DefaultPartn FROM system.authorizations WHERE AuthId = :AuthId"},
    {280, 1, 1, "SELECT Name FROM system.authorizations WHERE name = :name"},
    {285, 1, 1, "SELECT COUNT(*) FROM  system.authorizations WHERE DefaultPartn = :ViewId"},
    {290, 1, 9,
     "SELECT Name, AuthId, DefaultDb, DefaultSchema, Creator, Created, Password, PasswordChange, DefaultPartn FROM "
     "system.authorizations WHERE Name = :Name"},
    {300, 2, 0, "UPDATE system.authorizations SET DefaultSchema = :DefaultSchema WHERE AuthId = :AuthId"},
    // Not in the published table of queries: numbered as DROP VIEW names it,
    // written after the form of 327.
    {305, 2, 0, "UPDATE system.authorizations SET DefaultPartn = :DefaultPartn WHERE AuthId = :AuthId"},
    {320, 1, 0, "UPDATE system.authorizations SET DefaultSchema = NULL WHERE DefaultSchema = :SchemaId"},
    {325, 1, 0, "UPDATE system.authorizations SET DefaultPartn = NULL WHERE DefaultPartn = :ViewId"},
    {327, 2, 0, "UPDATE system.authorizations SET DefaultPartn = :Partn WHERE DefaultPartn = :ViewId"},
    {340, 2, 0, "UPDATE system.authorizations SET Password = :Password WHERE AuthId = :AuthId"},
    {350, 3, 0,
     "UPDATE system.authorizations SET Password = :Password, PasswordChange = :PasswordChange  WHERE AuthId = "
     ":AuthId"},
    {400, 1, 0, "DELETE FROM system.blobs WHERE BlobId = :BlobId"},
    {450, 3, 0,
     "INSERT INTO system.joinindexes (Name, JoinId, SchemaId, Created) VALUES (:Name, :JoinId, :SchemaId, "
     "CURRENT TIMESTAMP)"},
    {455, 2, 0, "INSERT INTO system.joindeps (JoinId, TableId) VALUES (:JoinId, :TableId)"},
    {460, 2, 1, "SELECT JoinId FROM system.joinindexes WHERE Name = :Name AND SchemaId = :SchemaId"},
    {462, 1, 1, "SELECT Name FROM system.joinindexes WHERE JoinId = :JoinId"},
    {465, 1, 1, "SELECT JoinId FROM system.joindeps WHERE TableId = :TableId"},
    {470, 1, 0, "DELETE FROM system.joinindexes WHERE JoinId = :JoinId"},
    {475, 1, 0, "DELETE FROM system.joindeps WHERE JoinId = :JoinId"},
    {500, 1, 1, "SELECT ConnectionId FROM system.connections WHERE Name = :Name"},
    {505, 1, 5,
     "SELECT HostName, DbName, AuthName, Password, Created FROM system.connections WHERE ConnectionId = "
     ":ConnectionId"},
    {506, 1, 1, "SELECT Name FROM system.connections WHERE ConnectionId = :ConnectionId"},
    {510, 7, 0,
     "INSERT INTO system.connections (Name, ConnectionId, HostName, DbName, AuthName, Password, Created) VALUES "
     "(:Name, :ConnectionId, :HostName, :DbName, :AuthName, :Password, :Created)"},
    {520, 1, 0, "DELETE FROM system.connections WHERE ConnectionId = :ConnectionId"},
    {550, 1, 1, "SELECT TableId FROM system.remotetabs WHERE ConnectionId = :ConnectionId"},
    {560, 4, 0,
     "INSERT INTO system.remotetabs (TableId, ConnectionId, RemoteSchema, RemoteTable) VALUES (:TableId, "
     ":ConnectionId, :RemoteSchema, :RemoteTable)"},
    {570, 1, 3, "SELECT ConnectionId, RemoteSchema, RemoteTable FROM system.remotetabs WHERE TableId = :TableId"},
    {580, 1, 0, "DELETE FROM system.remotetabs WHERE TableId = :TableId"},
    {590, 1, 1,
     "SELECT COUNT(DISTINCT ConnectionId) FROM system.remotetabs R, system.partitiontabs P WHERE R.TableId = P.TableId AND PartitionId = :PartitionId"},
    {595, 1, 1,
     "SELECT DISTINCT ConnectionId FROM system.remotetabs R, system.partitiontabs P WHERE R.TableId = P.TableId AND PartitionId = :PartitionId"},
    {600, 1, 0, "DELETE FROM system.checktext WHERE ConstraintId = :constraintId"},
    {610, 3, 0, "INSERT INTO system.checktext (constraintid,lineno, text) VALUES(:constraintid,:lineno,:text)"},
    {700, 4, 0,
     "INSERT INTO system.dimensions (TableId, ConnectionId, RemoteSchema, RemoteTable) VALUES (:TableId, "
     ":ConnectionId, :RemoteSchema, :RemoteTable)"},
    {705, 2, 2,
     "SELECT RemoteSchema, RemoteTable FROM system.dimensions WHERE TableId = :TableId AND ConnectionId = "
     ":ConnId"},
    {710, 1, 1, "SELECT COUNT(DISTINCT ConnectionId) FROM system.dimensions WHERE TableId = :TableId"},
    {715, 1, 1, "SELECT DISTINCT ConnectionId FROM system.dimensions WHERE TableId = :TableId"},
    {720, 1, 0, "DELETE FROM system.dimensions WHERE TableId = :TableId"},
    {730, 1, 1, "SELECT TableId FROM system.dimensions WHERE ConnectionId = :ConnId"},
    {740, 2, 0,
     "UPDATE system.dimensions SET RemoteTable = :RemoteTable WHERE TableId = :TableId"},
    {800, 1, 0, "DELETE FROM system.colprivs WHERE Grantee=:Grantee"},
    {810, 4, 0,
     "DELETE FROM system.colprivs WHERE privilege = :privilege and grantee =:Grantee and tableid =:TableId and "
     "colno=:Colno"},
    {815, 5, 0,
     "DELETE FROM system.colprivs WHERE privilege = :privilege and grantee =:Grantee and tableid =:TableId and "
     "colno=:Colno AND grantor = :grantor"},
    {820, 1, 0, "DELETE FROM system.colprivs WHERE TableId = :TableId"},
    {825, 2, 0,
     "DELETE FROM system.colprivs WHERE TableId = :TableId AND ColNo = :ColNo"},
    {830, 6, 0,
     "INSERT INTO system.colprivs (grantor, grantee, tableId, colNo, privilege, grantable, granted) VALUES (:grantor, "
     ":grantee, :tableId, :colNo, :privilege, :grantable, CURRENT TIMESTAMP)"},
    {840, 3, 1,
     "SELECT DISTINCT ColNo FROM system.colprivs WHERE TableId = :TableId AND Grantee = :Grantee AND Privilege = "
     ":Privilege AND Grantable = 'Y'"},
    {850, 1, 1, "SELECT COUNT(*) FROM system.colprivs WHERE GRANTOR = :AuthId"},
    {860, 3, 1,
     "SELECT COUNT(*) FROM system.colprivs WHERE privilege = :privilege and grantor=:grantor and TableId=:TableId"},
    {880, 3, 2,
     "select privilege, grantable from system.colprivs where tableID=:tableid and  colno=:colno and "
     "grantee=:authid "},
    {881, 2, 2, "select privilege, grantable from system.colprivs where tableID=:tableid and grantee=:authid "},
    {890, 1, 2, "SELECT DISTINCT tableId, colNo FROM system.colprivs WHERE GRANTEE = :AuthId"},
    {900, 4, 0,
     "UPDATE system.colprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "TableId=:TableId and colno=:colno"},
    {905, 5, 0,
     "UPDATE system.colprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "TableId=:TableId and colno=:colno AND grantor = :grantor"},
    {910, 1, 0, "UPDATE system.colprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {920, 2, 0,
     "UPDATE system.colprivs SET ColNo = ColNo - 1 WHERE TableId = :TableId AND ColNo > :ColNo"},
    {1000, 1, 0, "DELETE FROM system.columns WHERE TableId = :TableId"},
    {1010, 2, 0,
     "DELETE FROM system.columns WHERE TableId = :TableId AND ColNo = :ColNo"},
    {1020, 9, 0,
     "INSERT INTO system.columns (Name, ColNo, Storeno, Datatype, Length, Scale, TableId, DomainId, Creator, "
     "Created, altered) VALUES (:Name, :ColNo, :Storeno, :DataType, :Length, :Scale, :TableId, :DomainId, "
     ":Creator, CURRENT TIMESTAMP, NULL)"},
    {1030, 1, 1, "SELECT COUNT(*) FROM system.columns WHERE CREATOR = :AuthId"},
    {1040, 1, 1, "SELECT COUNT(*) FROM system.columns WHERE DomainId = :DomainId"},
    {1050, 1, 1, "SELECT COUNT(*) FROM system.columns WHERE TableId = :TableId"},
    {1080, 1, 7,
     "SELECT Name, ColNo, Storeno, Datatype, Length, Scale, DomainId FROM system.columns WHERE TableId = :TableId "
     "ORDER BY ColNo ASC"},
    {1095, 0, 3, "SELECT name, tableid, colno FROM system.columns ORDER BY 2,3"},
    {1105, 1, 2, "SELECT TableId, ColNo FROM system.columns WHERE StoreNo = :Aid"},
    {1110, 2, 0,
     "UPDATE system.columns SET colNo = colNo - 1 WHERE TableId = :TableId AND colNo > :colNo"},
    {1120, 1, 0, "UPDATE system.columns SET creator = NULL WHERE creator = :AuthId"},
    {1130, 3, 0,
     "UPDATE system.columns SET name = :NewName WHERE tableId = :tableid AND name = :OldName"},
    {1200, 1, 1,
     "SELECT c.name FROM system.constraintcols cc, system.columns c WHERE cc.ConstraintId = :ConstraintId AND "
     "cc.tableId = c.tableid AND cc.colno = c.colno ORDER BY keyseq"},
    {1210, 1, 2,
     "SELECT c.name, keyseq FROM system.constraintcols cc, system.columns c WHERE cc.ConstraintId = "
     ":ConstraintId AND cc.tableId = c.tableid AND cc.colno = c.colno ORDER BY keyseq"},
    {1230, 1, 0, "DELETE FROM system.constraintcols WHERE constraintId = :constraintId"},
    {1240, 2, 1,
     "SELECT count(*) FROM system.constraintcols cc, system.foreignkeys f WHERE colno = :dropColNo and "
     "cc.tableid = :tableId AND cc.constraintid = f.refconstraintid"},
    {1250, 3, 0,
     "INSERT INTO system.constraintcols (ConstraintId, TableId, ColNo, KeySeq) VALUES (:ConstraintId, "
     ":TableId, :ColNo, NULL)"},
    {1260, 4, 0,
     "INSERT INTO system.constraintcols (ConstraintId, TableId, ColNo, KeySeq) VALUES (:ConstraintId, "
     ":TableId, :ColNo, :KeySeq)"},
    {1270, 2, 1,
     "SELECT colno FROM system.constraintcols WHERE colno = :colno AND constraintid IN (SELECT constraintid  "
     "FROM system.constraints WHERE type = 'NN' AND tableid = :tableid)"},
    {1280, 1, 1, "SELECT ColNo FROM system.constraintcols WHERE ConstraintId = :ConstraintId ORDER BY KeySeq"},
    {1290, 2, 1,
     "SELECT constraintId FROM system.constraintcols WHERE tableId = :tableId AND colNo = :DropColNo"},
    {1300, 1, 1, "SELECT COUNT(*) FROM system.constraintcols WHERE ConstraintId = :ConstraintId"},
    {1310, 2, 1,
     "SELECT count(*) FROM system.constraintcols WHERE tableid = :tableId and constraintid = :constraintid"},
    {1320, 2, 0,
     "UPDATE system.constraintcols SET ColNo = ColNo - 1 WHERE TableId = :TableId AND ColNo > :ColNo"},
    {1400, 1, 1,
     "SELECT DISTINCT CC.ColNo FROM system.constraintcols CC, system.constraints C WHERE CC.TableId = "
     ":TableId AND CC.ConstraintId = C.ConstraintId AND (C.Type = 'NN' OR C.Type = 'PK') AND C.Enabled = "
     "'Y' ORDER BY CC.ColNo ASC"},
    {1405, 1, 0, "DELETE FROM system.constraints WHERE constraintId = :constraintId"},
    {1415, 1, 1,
     "SELECT C.Name FROM system.constraints C, system.foreignkeys F WHERE C.ConstraintId = F.RefConstraintId "
     "AND C.TableId = :TableId"},
    {1420, 2, 1,
     "SELECT C.Name FROM system.constraints C, system.foreignkeys F WHERE C.ConstraintId = F.RefConstraintId "
     "AND C.TableId = :TableId AND C.ConstraintId = :ConstraintId"},
    {1425, 1, 2,
     "SELECT F.ConstraintId, F.RefConstraintId FROM system.foreignkeys F, system.constraints C WHERE "
     "C.TableId = :TableId AND F.ConstraintId = C.ConstraintId"},
    {1426, 1, 1,
     "SELECT C.Name FROM system.constraints C, system.foreignkeys F WHERE C.ConstraintId = F.ConstraintId "
     "AND F.orphanQepId = :JoinId"},
    {1427, 1, 1,
     "SELECT TableId FROM system.constraints WHERE ConstraintId IN (SELECT RefConstraintId FROM "
     "system.foreignkeys WHERE ConstraintId = :ConstraintId)"},
    {1430, 7, 0,
     "INSERT INTO system.constraints VALUES (:Name, :Type, :ConstraintId, :SchemaId, :TableId, 'Y', "
     ":EnforceId, :Creator, CURRENT TIMESTAMP)"},
    // Not in the table of queries: written after its neighbours.
    {1435, 1, 4,
     "SELECT C2.Type, S.Name, C2.Name, C2.ConstraintId FROM system.constraints C, system.foreignkeys F, "
     "system.schemas S, system.constraints C2 WHERE C.ConstraintId = F.RefConstraintId AND s.schemaId = "
     "c2.schemaId AND c2.constraintid = f.constraintid AND C.TableId = :TableId "},
    {1440, 2, 4,
     "SELECT C2.Type, S.Name, C2.Name, C2.ConstraintId FROM system.constraints C, system.foreignkeys F, "
     "system.schemas S, system.constraints C2 WHERE C.ConstraintId = F.RefConstraintId AND s.schemaId = "
     "c2.schemaId AND c2.constraintid = f.constraintid AND c.constraintid = :constraintId AND C.TableId = "
     ":TableId "},
    {1445, 1, 4,
     "SELECT C.Type, S.Name, C.Name, C.ConstraintId FROM system.constraints C, system.schemas S WHERE "
     "s.schemaId = c.schemaId AND C.TableId = :TableId"},
    {1450, 2, 4,
     "SELECT C.Type, S.Name, C.Name, C.ConstraintId FROM system.constraints C, system.schemas S WHERE s.schemaId "
     "= c.schemaId AND C.TableId = :TableId  AND C.Name  = :constraintname"},
    {1455, 1, 2, "SELECT ConstraintId, EnforceId FROM system.constraints WHERE TableId = :TableId AND Type = 'CK'"},
    {1460, 1, 3,
     "SELECT ConstraintId, EnforceId, Enabled FROM system.constraints WHERE TableId = :TableId AND (Type = 'PK' OR "
     "Type = 'UK')"},
    {1462, 1, 2,
     "SELECT ConstraintId, EnforceId FROM system.constraints WHERE TableId = :TableId AND Type IN ('NN', "
     "'UK', 'PK', 'FK')"},
    {1465, 1, 1, "SELECT ConstraintId FROM system.constraints WHERE Name = :Name"},
    {1466, 2, 1, "SELECT ConstraintId FROM system.constraints WHERE TableId = :TableId AND Name = :Name"},
    {1470, 1, 1, "SELECT ConstraintId FROM system.constraints WHERE TableId = :TableId AND Type = 'PK'"},
    {1475, 1, 1, "SELECT COUNT(*) FROM system.constraints WHERE CREATOR = :AuthId"},
    {1485, 1, 1,
     "SELECT count(*) FROM system.constraints WHERE tableid = :tableid AND  type <> 'NN' AND Enabled = 'Y'"},
    {1490, 1, 1, "SELECT COUNT(*) FROM system.constraints WHERE TableId = :TableId AND (Type = 'PK' OR Type = 'UK')"},
    {1492, 1, 2, "SELECT Name, Enabled FROM system.constraints WHERE TableId = :TableId ORDER BY Type DESC"},
    {1493, 1, 2, "SELECT Name, Enabled FROM system.constraints WHERE TableId = :TableId ORDER BY Type ASC"},
    {1495, 1, 1, "SELECT name FROM system.constraints WHERE ConstraintId = :ConstraintId"},
    {1500, 2, 1, "SELECT Name FROM system.constraints WHERE TableId = :TableId AND Name = :Name"},
    {1505, 1, 1, "SELECT name FROM system.constraints WHERE type = 'PK' AND tableid = :tableid"},
    {1515, 2, 1,
     "SELECT c.name FROM system.constraints c WHERE c.tableid = :tableId AND (c.type = 'PK' OR c.type = 'UK') "
     "AND EXISTS (SELECT cc.colno FROM system.constraintcols cc WHERE cc.colno = :colNo AND c.constraintid = "
     "cc.constraintid)"},
    {1522, 1, 1, "SELECT Enabled FROM system.constraints WHERE ConstraintId = :constraintid"},
    {1525, 1, 1, "SELECT TableId FROM system.constraints WHERE ConstraintId = :refConstraintId"},
    {1527, 1, 2, "SELECT TableId, EnforceId FROM system.constraints WHERE constraintid = :constraintid"},
    {1530, 1, 2, "SELECT type, EnforceId FROM system.constraints WHERE constraintid = :constraintid"},
    {1532, 1, 3,
     "SELECT ConstraintId, Type, TableId FROM system.constraints WHERE EnforceId = :EnforceId AND Type <> 'CK'"},
    {1535, 1, 0, "UPDATE system.constraints SET creator = NULL WHERE creator = :AuthId"},
    {1540, 2, 0, "UPDATE system.constraints SET Enabled = :Enabled WHERE ConstraintId = :ConstraintId"},
    // Catalog creation: the database's row, the data types.
    {1600, 4, 0,
     "INSERT INTO system.databases(Name, DbId, Path, Creator, Created) VALUES(:name, :dbid, :path, :creator, CURRENT "
     "TIMESTAMP)"},
    {1605, 5, 0,
     "UPDATE system.databases SET Name = :name, DbId = :dbid, Path = :path, Creator = :creator, Created = CURRENT "
     "TIMESTAMP WHERE Dbid = :databaseid"},
    {1606, 0, 0, "UPDATE system.schemas SET Created = CURRENT TIMESTAMP"},
    {1610, 1, 1, "SELECT COUNT(*) FROM system.databases WHERE CREATOR = :AuthId"},
    {1630, 1, 1, "SELECT Name FROM system.databases WHERE DbId = :DbId"},
    {1650, 2, 0, "INSERT INTO system.datatypes VALUES (:integer, :varchar10)"},
    {1660, 1, 1, "SELECT datatype FROM system.datatypes WHERE type = :type"},
    {1800, 1, 0, "DELETE FROM system.dbaprivs WHERE Grantee=:Grantee"},
    {1810, 3, 0,
     "INSERT INTO system.dbaprivs (grantor, grantee, grantable, granted) VALUES (:grantor, :granteeId,  :grantop, "
     "CURRENT TIMESTAMP)"},
    {1820, 1, 1, "SELECT COUNT(*) FROM system.dbaprivs WHERE grantee = :authid"},
    {1840, 1, 1, "select grantable from system.dbaprivs where grantee = :authid"},
    {1850, 1, 0, "UPDATE system.dbaprivs SET grantable = 'N' WHERE GRANTEE = :authid"},
    {1860, 1, 0, "UPDATE system.dbaprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {1870, 1, 1, "SELECT COUNT(*) FROM system.dbaprivs WHERE grantor=:grantor"},
    {2000, 1, 0, "DELETE FROM system.defaults WHERE TableId = :TableId"},
    {2010, 4, 0,
     "INSERT INTO system.defaults (TableId, ColNo, Expr, ExprSize) VALUES (:TableId, :ColNo, :Expr, :ExprSize)"},
    {2020, 1, 1, "SELECT ColNo FROM system.defaults WHERE TableId = :TableId ORDER BY ColNo ASC"},
    {2030, 2, 2, "SELECT Expr, ExprSize from system.defaults WHERE TableId =:TableId AND ColNo =:ColNo"},
    {2040, 1, 1, "SELECT Expr FROM system.defaults WHERE tableId = :tableId"},
    {2046, 2, 1,
     "SELECT Expr FROM system.defaults WHERE TableId = :TableId AND ColNo = :ColNo"},
    {2048, 2, 0,
     "DELETE FROM system.defaults WHERE TableId = :TableId AND ColNo = :ColNo"},
    {2050, 2, 0,
     "UPDATE system.defaults SET ColNo = ColNo - 1 WHERE TableId = :TableId AND ColNo > :ColNo"},
    {2200, 1, 0, "DELETE FROM system.domainprivs WHERE DomainId = :DomainId"},
    {2210, 1, 0, "DELETE FROM system.domainprivs WHERE Grantee=:Grantee"},
    {2230, 3, 0,
     "DELETE FROM system.domainprivs WHERE privilege = :privilege and grantee=:grantee and DomainId=:DomainId"},
    {2235, 4, 0,
     "DELETE FROM system.domainprivs WHERE privilege = :privilege and grantee=:grantee and DomainId=:DomainId AND "
     "grantor = :grantor"},
    {2240, 5, 0,
     "INSERT INTO system.domainprivs (grantor, grantee, domainId, privilege, grantable, granted) VALUES (:grantor, "
     ":grantee, :domainId, :privilege, :grantable, CURRENT TIMESTAMP)"},
    {2250, 1, 1, "SELECT COUNT(*) FROM system.domainprivs WHERE GRANTOR = :AuthId"},
    {2260, 3, 1,
     "SELECT COUNT(*) FROM system.domainprivs WHERE privilege = :privilege and grantor=:grantor and "
     "DomainId=:DomainId"},
    {2270, 1, 1, "SELECT DISTINCT domainId FROM system.domainprivs WHERE GRANTEE = :AuthId"},
    {2280, 2, 2, "select privilege, grantable from system.domainprivs where domainID=:domainid  and  grantee=:authid "},
    {2290, 3, 0,
     "UPDATE system.domainprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "DomainId=:DomainId"},
    {2295, 4, 0,
     "UPDATE system.domainprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "DomainId=:DomainId AND grantor = :grantor"},
    {2300, 1, 0, "UPDATE system.domainprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {2400, 2, 0, "DELETE FROM system.domains WHERE name = :name AND schemaId = :schemaId"},
    {2410, 7, 0,
     "INSERT INTO system.domains (name, datatype, length, scale, domainId, schemaId, creator, created) "
     "VALUES(:name, :datatype, :length, :scale, :domainId, :schemaId, :creator, CURRENT TIMESTAMP)"},
    {2420, 2, 12,
     "SELECT D.DomainId, D.Name, S.Name, T.Type, D.Length, D.Scale, D.Check, D.SchemaId, D.Creator, "
     "D.Default, D.DefaultSize, D.Collation FROM system.domains D, system.schemas S, system.datatypes T "
     "WHERE D.Name = :Name AND S.Name = :SName AND D.SchemaId = S.SchemaId AND D.DataType = T.DataType"},
    {2430, 1, 12,
     "SELECT D.DomainId, D.Name, S.Name, T.Type, D.Length, D.Scale, D.Check, D.SchemaId, D.Creator, "
     "D.Default, D.DefaultSize, D.Collation FROM system.domains D, system.schemas S, system.datatypes T "
     "WHERE D.DomainId = :DomainId AND D.SchemaId = S.SchemaId AND D.DataType = T.DataType"},
    {2440, 1, 1, "SELECT COUNT(*) FROM system.domains WHERE CREATOR = :AuthId"},
    {2450, 1, 1, "SELECT COUNT(*) FROM system.domains WHERE schemaId = :schemaId"},
    {2455, 0, 2, "SELECT name, domainid FROM system.domains ORDER BY 2"},
    {2460, 1, 1, "SELECT datatype FROM system.domains WHERE name = :name"},
    {2470, 2, 1, "SELECT DomainId FROM system.domains WHERE name = :name AND schemaId = :schemaId"},
    {2475, 1, 1, "SELECT COUNT(*) FROM system.domains WHERE Collation = :collation AND DataType = 23"},
    {2480, 2, 0, "UPDATE system.domains SET collation = :collation WHERE domainId = :domainId"},
    {2481, 1, 0, "UPDATE system.domains SET collation = NULL WHERE domainId = :domainId"},
    {2490, 1, 0, "UPDATE system.domains SET creator = NULL WHERE creator = :AuthId"},
    {2500, 3, 0, "UPDATE system.domains SET default = :default, defaultsize = :defaultsize WHERE domainId = :domainId"},
    {2510, 2, 0, "UPDATE system.domains SET name = :NewName WHERE domainId = :oldDomID"},
    {2520, 2, 0, "UPDATE system.domains SET check = :flags WHERE domainId = :domainId"},
    {2600, 3, 0,
     "INSERT INTO system.errors (ErrorCode, sqlstate,message) VALUES (:errorCode, :sqlstate,:message) "},
    {2610, 1, 1, "SELECT Message FROM system.errors WHERE sqlState  = :sqlstate "},
    {2800, 1, 7,
     "SELECT F.ConstraintId, F.RefConstraintId, F.OnUpdate, F.OnDelete, F.UpdateQEPId, F.DeleteQEPId, "
     "F.OrphanQEPID FROM system.foreignkeys F, system.constraints C WHERE C.TableId = :TableId AND "
     "F.RefConstraintId = C.ConstraintId ORDER BY F.RefConstraintId"},
    {2810, 1, 0, "DELETE FROM system.foreignkeys WHERE ConstraintId = :constraintId"},
    {2820, 7, 0,
     "INSERT INTO system.foreignkeys VALUES (:consId, :refConsId, :onUpd, :onDel, :updQepId, :delQepId, "
     ":orphQepId)"},
    {2830, 2, 1,
     "SELECT f.constraintId FROM system.constraints c, system.constraintcols cc, system.foreignkeys f WHERE "
     "c.TableId = :TableId AND (c.Type = 'PK' OR c.Type = 'UK') AND cc.ConstraintId = c.ConstraintId AND "
     "cc.ColNo = :ColNo AND f.refConstraintId = c.ConstraintId"},
    {2840, 1, 1, "SELECT orphanQepId FROM system.foreignkeys WHERE constraintid = :ConstraintId"},
    {2845, 1, 1, "SELECT refconstraintid FROM system.foreignkeys WHERE constraintid = :ConstraintId"},
    {2850, 1, 1, "SELECT constraintid FROM system.foreignkeys WHERE refconstraintid = :RefConstraintId"},
    // Not in the table of queries: written after its neighbours.
    {3000, 1, 0,
     "DELETE FROM system.functions WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE ObjectId = "
     ":tableId)"},
    {3010, 1, 0, "DELETE FROM system.functions WHERE routineId= :obid"},
    // precision and ExprSize are NOT NULL columns: 0 where the published
    // texts insert NULL, which every run refused.
    {3020, 4, 0, "INSERT INTO system.functions VALUES(:routineId, :datatype, :length, :scale, 0)"},
    {3030, 1, 3, "SELECT Datatype, Length, Scale FROM system.functions WHERE routineId = :routineId"},
    {3200, 2, 0, "DELETE FROM system.qepdeps WHERE objectId = :objectId AND type = :type"},
    {3210, 1, 0, "DELETE FROM system.qepdeps WHERE qepId = :qepId"},
    {3220, 2, 0, "DELETE FROM system.qepdeps WHERE qepId = :qepId and type = :type"},
    {3230, 3, 0, "INSERT INTO system.qepdeps(qepId, type, objectId) VALUES (:qepid, :type, :id)"},
    {3240, 2, 0, "INSERT INTO system.qepdeps (QepId,Type, ObjectId) VALUES (:QepId,'C',:ConstraintId )"},
    {3250, 1, 1,
     "SELECT count(*) FROM system.qepdeps WHERE objectId = :objectId AND type = 'T'"},
    {3260, 2, 1, "SELECT QepId FROM system.qepdeps WHERE Type = :type and ObjectId = :obid"},
    // Not in the table of queries: written after its neighbours.
    {3400, 2, 0,
     "DELETE FROM system.qeps WHERE qepId IN (SELECT qepId FROM system.qepdeps WHERE objectId = :objectId AND "
     "type = :type)"},
    {3410, 4, 0,
     "INSERT INTO system.qeps (qepId, type, state, exec, execSize, sem, semSize) VALUES(:qepId, :type, 'A', :blobid, "
     ":size, NULL, 0)"},
    {3420, 2, 2,
     "SELECT exec, sem FROM system.qeps WHERE qepid IN (SELECT qepId FROM system.qepdeps WHERE objectId = "
     ":objectId AND type = :type)"},
    {3430, 1, 2, "SELECT exec, state FROM system.qeps WHERE qepId = :qepId"},
    {3440, 1, 2, "SELECT semSize, sem FROM system.qeps WHERE QepId = :QepId"},
    {3450, 3, 0, "UPDATE system.qeps SET sem = :blobHandle, semSize = :semSize WHERE qepId = :qepid"},
    {3460, 3, 0, "UPDATE system.qeps SET state = 'A', execSize = :lSize, exec = :blobHandle WHERE qepId = :qepId"},
    {3470, 3, 0,
     "UPDATE system.qeps SET state = 'R' WHERE type = :cClass AND qepId IN (SELECT QepId FROM "
     "system.qepdeps WHERE objectId = :objectId AND type = :type)"},
    {3480, 2, 0,
     "UPDATE system.qeps SET state = 'R' WHERE qepId IN (SELECT qepId FROM system.qepdeps WHERE objectId = "
     ":objectId AND type = :type)"},
    {3600, 2, 0,
     "DELETE FROM system.qeptext WHERE qepId IN (SELECT qepId FROM system.qepdeps WHERE objectId = :objectId "
     "AND type = :type)"},
    {3800, 1, 0, "DELETE FROM system.routdeps WHERE ObjectId = :tableId"},
    {3810, 1, 0, "DELETE FROM system.routdeps WHERE routineId= :obid"},
    {3830, 2, 1, "SELECT RoutineId FROM system.routdeps WHERE Type = :type AND ObjectId = :obid"},
    // Not in the table of queries: written after its neighbours.
    {4000, 1, 0,
     "DELETE FROM system.routineparms WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE "
     "ObjectId = :tableId)"},
    {4010, 1, 0, "DELETE FROM system.routineparms WHERE routineId= :obid"},
    {4020, 6, 0,
     "INSERT INTO system.routineparms VALUES(:routineId, :position, :dataType, :type, :length, :scale, "
     "NULL, NULL, 0)"},
    {4030, 1, 1, "SELECT COUNT(*) FROM system.routineparms WHERE routineId = :routineId"},
    {4040, 1, 6,
     "SELECT Datatype, Length, Scale, Type, ExprSize, Expr FROM system.routineparms WHERE RoutineId = "
     ":RoutineId ORDER BY routineparms.Position"},
    {4050, 4, 0,
     "UPDATE system.routineparms SET ExprSize = :ExprSize, Expr = :Expr WHERE RoutineId = :RoutineId AND "
     "routineparms.Position = :Position"},
    // Not in the table of queries: written after its neighbours.
    {4200, 1, 0,
     "DELETE FROM system.routineprivs WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE "
     "ObjectId = :tableId)"},
    {4210, 1, 0, "DELETE FROM system.routineprivs WHERE Grantee=:Grantee"},
    {4230, 3, 0,
     "DELETE FROM system.routineprivs WHERE privilege = :privilege and grantee=:grantee and RoutineId=:RoutineId"},
    {4235, 4, 0,
     "DELETE FROM system.routineprivs WHERE privilege = :privilege and grantee=:grantee and RoutineId=:RoutineId "
     "AND grantor = :grantor"},
    {4250, 5, 0,
     "INSERT INTO system.routineprivs (grantor, grantee, routineId, privilege, grantable, granted) VALUES (:grantor, "
     ":grantee, :routineId, :privilege, :grantable, CURRENT TIMESTAMP)"},
    {4260, 1, 1, "SELECT COUNT(*) FROM system.routineprivs WHERE GRANTOR = :AuthId"},
    {4270, 3, 1,
     "SELECT COUNT(*) FROM system.routineprivs WHERE privilege = :privilege and grantor=:grantor and "
     "RoutineId=:RoutineId"},
    {4280, 2, 2,
     "select privilege, grantable from system.routineprivs where routineID=:routineid  and  "
     "grantee=:authid "},
    // Not in the table of queries: written after its neighbours.
    {4290, 1, 1, "SELECT DISTINCT routineId FROM system.routineprivs WHERE GRANTEE = :AuthId"},
    {4300, 3, 0,
     "UPDATE system.routineprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "RoutineId=:RoutineId"},
    {4305, 4, 0,
     "UPDATE system.routineprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "RoutineId=:RoutineId AND grantor = :grantor"},
    {4310, 1, 0, "UPDATE system.routineprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {4400, 1, 0,
     "DELETE FROM system.routinestmts WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE "
     "ObjectId = :tableId)"},
    {4410, 1, 0, "DELETE FROM system.routinestmts WHERE routineId = :obid"},
    {4430, 1, 1, "SELECT COUNT(*) FROM system.routinestmts WHERE routineId = :routineId"},
    {4440, 1, 1, "SELECT text FROM system.routinestmts where routineId = :routineId ORDER BY lineNo"},
    {4600, 1, 0,
     "DELETE FROM system.routines WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE ObjectId = "
     ":tableId)"},
    {4610, 1, 0, "DELETE FROM system.routines WHERE routineId= :obid"},
    {4620, 5, 0,
     "INSERT INTO system.routines VALUES(:name, :schemaId, :routineId, :type, 'U', NULL, NULL, :creator, "
     "CURRENT TIMESTAMP)"},
    {4630, 2, 1,
     "SELECT R.RoutineId FROM system.routines R, system.schemas S WHERE R.Name = :Name AND S.Name = :SName "
     "AND R.SchemaId = S.SchemaId"},
    {4640, 2, 2,
     "SELECT R.RoutineId, R.Type FROM system.routines R, system.schemas S WHERE R.Name = :Name AND S.Name "
     "= :SName AND R.SchemaId = S.SchemaId"},
    {4650, 1, 1, "SELECT COUNT(*) FROM system.routines WHERE CREATOR = :AuthId"},
    {4660, 1, 1, "SELECT COUNT(*) FROM system.routines WHERE schemaId = :schemaId"},
    {4670, 1, 2, "SELECT exec, execSize FROM system.routines WHERE routineId = :routineId"},
    {4680, 1, 1,
     "SELECT exec FROM system.routines WHERE routineid IN (SELECT routineId FROM system.routdeps  WHERE "
     "objectId = :objectId)"},
    {4690, 1, 2, "SELECT exec, type FROM system.routines WHERE routineId = :routineId"},
    {4700, 1, 0, "UPDATE system.routines SET creator = NULL WHERE creator = :AuthId"},
    {4710, 3, 0,
     "UPDATE system.routines SET State = 'A', ExecSize = :ExecSize, Exec = :Exec WHERE RoutineId = "
     ":RoutineId"},
    {4720, 1, 0,
     "UPDATE system.routines SET State = 'R' WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE "
     "ObjectId = :obid)"},
    {4730, 1, 0,
     "UPDATE system.routines SET State = 'R' WHERE RoutineId IN (SELECT RoutineId FROM system.routdeps WHERE "
     "ObjectId = :obid AND Type = 'T')"},
    {4740, 1, 1, "SELECT Creator FROM system.routines WHERE RoutineId = :RoutineId"},
    {4800, 1, 0, "DELETE FROM system.schemaprivs WHERE Grantee=:Grantee"},
    {4820, 3, 0,
     "DELETE FROM system.schemaprivs WHERE privilege = :privilege and grantee=:grantee and SchemaId=:SchemaId"},
    {4825, 4, 0,
     "DELETE FROM system.schemaprivs WHERE privilege = :privilege and grantee=:grantee and SchemaId=:SchemaId AND "
     "grantor = :grantor"},
    {4830, 1, 0, "DELETE FROM system.schemaprivs WHERE schemaId = :schemaId"},
    {4850, 5, 0,
     "INSERT INTO system.schemaprivs (grantor, grantee, schemaId, privilege, grantable, granted) VALUES (:grantor, "
     ":grantee, :schemaId, :privilege, :grantable, CURRENT TIMESTAMP)"},
    {4860, 1, 1, "SELECT COUNT(*) FROM system.schemaprivs WHERE GRANTOR = :AuthId"},
    {4870, 3, 1,
     "SELECT COUNT(*) FROM system.schemaprivs WHERE privilege = :privilege and grantor=:grantor and "
     "SchemaId=:SchemaId"},
    {4880, 2, 2,
     "select privilege, grantable from system.schemaprivs  where schemaID=:schemaid  and  grantee=:authid "},
    {4890, 1, 1, "SELECT DISTINCT schemaId FROM system.schemaprivs WHERE GRANTEE = :AuthId"},
    {4900, 3, 0,
     "UPDATE system.schemaprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "SchemaId=:SchemaId"},
    {4905, 4, 0,
     "UPDATE system.schemaprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "SchemaId=:SchemaId AND grantor = :grantor"},
    {4910, 1, 0, "UPDATE system.schemaprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {5000, 1, 0, "DELETE FROM system.schemas WHERE schemaId = :schemaId"},
    {5010, 4, 0,
     "INSERT INTO system.schemas (Name, DbId, SchemaId, AuthId, Created) VALUES (:Name, :DbId, :SchemaId, :AuthId, "
     "CURRENT TIMESTAMP)"},
    {5020, 1, 2, "select authID, name from system.schemas where schemaID=:schemaID"},
    {5040, 1, 1, "SELECT COUNT(*) FROM system.schemas WHERE AUTHID = :AuthId"},
    {5050, 2, 1, "SELECT Name FROM system.schemas WHERE  dbId = :dbId AND    name = :name"},
    {5060, 1, 1, "SELECT name FROM system.schemas WHERE schemaid = :schemaid"},
    {5070, 1, 2, "SELECT SchemaId, AuthId FROM system.schemas WHERE Name = :Name"},
    {5080, 1, 1, "SELECT schemaId FROM system.schemas WHERE name = :schName"},
    {5110, 0, 1, "SELECT schemaId FROM system.schemas WHERE name = 'SYSTEM'"},
    {5200, 1, 0,
     "DELETE FROM system.tables WHERE TableId IN (SELECT ViewId FROM system.viewdeps WHERE ObjectId = "
     ":ObjectId)"},
    {5210, 1, 0, "DELETE FROM system.tables WHERE TableId = :TableId"},
    {5220, 6, 0,
     "INSERT INTO system.tables (Name, TableId, SchemaId, Type, TupleSize, Creator, Created, Altered) VALUES "
     "(:Name, :TableId, :SchemaId, :Type, :TupleSize, :Creator, CURRENT TIMESTAMP, NULL)"},
    {5230, 0, 3,
     "SELECT S.Name, T.Name, T.TableId FROM system.tables T, system.schemas S WHERE (Type = 'R' OR Type = 'U' OR "
     "Type = 'N') AND T.SchemaId = S.SchemaId ORDER BY T.Created ASC"},
    {5235, 0, 3,
     "SELECT S.Name, T.Name, T.TableId FROM system.tables T, system.schemas S WHERE (Type = 'R' OR Type = 'U' OR "
     "Type = 'N') AND T.SchemaId = S.SchemaId ORDER BY 3"},
    {5240, 2, 1,
     "SELECT T.TableId FROM system.tables T, system.schemas S WHERE T.Name = :Name AND S.Name = :SchemaName AND "
     "T.SchemaId = S.SchemaId"},
    {5250, 1, 1, "SELECT COUNT(*) FROM system.tables WHERE CREATOR = :AuthId"},
    {5260, 1, 1, "SELECT COUNT(*) FROM system.tables WHERE schemaId = :schemaId"},
    {5280, 2, 5,
     "SELECT Name, TableId, Creator, Type, TupleSize FROM system.tables WHERE Name = :Name AND SchemaId = "
     ":SchemaId"},
    {5290, 1, 6,
     "SELECT Name, TableId, SchemaId, Creator,  Type, TupleSize FROM system.tables WHERE TableId = "
     ":TableId"},
    {5320, 2, 2, "SELECT TableId, TupleSize FROM system.tables WHERE Name = :Name AND SchemaId = :SchemaId"},
    {5330, 1, 0, "UPDATE system.tables SET Altered = CURRENT TIMESTAMP WHERE TableId = :TableId"},
    {5340, 1, 0, "UPDATE system.tables SET creator = NULL WHERE creator = :AuthId"},
    {5350, 2, 0,
     "UPDATE system.tables SET name = :NewName WHERE TableId = :oldtabID"},
    {5360, 2, 0,
     "UPDATE system.tables SET TupleSize = :TupleSize WHERE TableId = :TableId"},
    {5370, 1, 0, "DELETE FROM system.tabprivs WHERE Grantee=:Grantee"},
    {5400, 3, 0, "DELETE FROM system.tabprivs WHERE privilege = :privilege and grantee=:grantee and TableId=:TableId"},
    {5405, 4, 0,
     "DELETE FROM system.tabprivs WHERE privilege = :privilege and grantee=:grantee and TableId=:TableId AND "
     "grantor = :grantor"},
    {5420, 1, 0, "DELETE FROM system.tabprivs WHERE TableId = :TableId"},
    {5430, 5, 0,
     "INSERT INTO system.tabprivs (grantor, grantee, tableId, privilege, grantable, granted) VALUES (:grantor, "
     ":grantee, :tableId, :privilege, :grantable, CURRENT TIMESTAMP)"},
    {5440, 1, 1, "SELECT COUNT(*) FROM system.tabprivs WHERE GRANTOR = :AuthId"},
    {5450, 3, 1,
     "SELECT COUNT(*) FROM system.tabprivs WHERE privilege = :privilege and grantor=:grantor and TableId=:TableId"},
    {5460, 2, 2, "select privilege, grantable from system.tabprivs where tableID=:tableid  and  grantee=:authid "},
    {5470, 1, 1, "SELECT DISTINCT tableId FROM system.tabprivs WHERE GRANTEE = :AuthId"},
    {5480, 3, 0,
     "UPDATE system.tabprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "TableId=:TableId"},
    {5485, 4, 0,
     "UPDATE system.tabprivs SET grantable = 'N' WHERE privilege = :privilege and grantee=:grantee and "
     "TableId=:TableId AND grantor = :grantor"},
    {5490, 1, 0, "UPDATE system.tabprivs SET grantor = NULL WHERE grantor = :AuthId"},
    {5510, 4, 0,
     "INSERT INTO system.partitions (ViewId, Type, PartitionId, Creator, Created) VALUES (:ViewId, :Type, "
     ":PartitionId, :Creator, CURRENT TIMESTAMP)"},
    {5520, 4, 0,
     "INSERT INTO system.partitioncols (PartitionId, ViewId, Colno, KeySeq) VALUES (:PartitionId, :ViewId, :Colno, "
     ":KeySeq)"},
    {5530, 3, 0,
     "INSERT INTO system.partitiontabs (PartitionId, TableId, PartSeq) VALUES (:PartitionId, :TableId, :PartSeq)"},
    {5540, 3, 0,
     "UPDATE system.partitiontabs SET Value = :Value WHERE PartitionId = :PartitionId AND PartSeq = :PartSeq"},
    {5550, 1, 0, "DELETE FROM system.partitions WHERE PartitionId = :PartitionId"},
    {5560, 1, 0, "DELETE FROM system.partitioncols WHERE PartitionId = :PartitionId"},
    {5570, 1, 0, "DELETE FROM system.partitiontabs WHERE PartitionId = :PartitionId"},
    {5580, 1, 1, "SELECT PartitionId FROM system.partitions WHERE ViewId=:ViewId"},
    {5585, 1, 1, "SELECT Type FROM system.partitions WHERE PartitionId = :PartitionId"},
    {5587, 1, 1, "SELECT ViewId FROM system.partitions WHERE PartitionId=:PartitionId"},
    {5590, 1, 1, "SELECT COUNT(TableId) FROM system.partitiontabs WHERE PartitionId = :PartnId"},
    {5595, 1, 2,
     "SELECT P.TableId, R.ConnectionId FROM system.partitiontabs P LEFT JOIN system.remotetabs R ON P.TableId = "
     "R.TableId WHERE PartitionId = :PartnId ORDER BY P.PartSeq"},
    {5596, 1, 2, "SELECT TableId, Value FROM system.partitiontabs WHERE PartitionId = :PartitionId ORDER BY PartSeq"},
    {5597, 2, 1, "SELECT PartitionId FROM system.partitioncols WHERE ViewId = :ViewId AND Colno = :Colno"},
    {5598, 1, 1, "SELECT COUNT(*) FROM system.partitioncols WHERE PartitionId = :PartitionId"},
    {5599, 1, 1, "SELECT Colno FROM system.partitioncols WHERE PartitionId = :PartitionId ORDER BY KeySeq"},
    {5600, 1, 0, "DELETE FROM system.viewcols WHERE ViewId = :ViewId"},
    {5620, 1, 0, "DELETE FROM system.viewdeps WHERE ObjectId = :ObjectId"},
    {5630, 1, 0, "DELETE FROM system.viewdeps WHERE ViewId = :ViewId"},
    {5640, 2, 0, "INSERT INTO system.viewdeps (viewid,objectId) VALUES(:viewId, :objectId)"},
    {5660, 1, 1, "SELECT DISTINCT viewid FROM system.viewdeps WHERE objectId = :TableId"},
    {5670, 1, 1, "SELECT ViewId FROM system.viewdeps WHERE ObjectId = :tableid"},
    {5800, 1, 0, "DELETE FROM system.viewsem WHERE ViewId = :ViewId"},
    {5810, 3, 0, "INSERT INTO system.viewsem (viewId,exec,execSize) VALUES (:viewId,:exec,:execsize)"},
    {5820, 1, 2, "select exec, execsize from system.viewsem where viewId = :obid"},
    {5821, 2, 0, "INSERT INTO system.viewsem (viewId, exec, execSize) VALUES (:viewId,:exec, 42)"},
    {5822, 1, 1, "select exec from system.viewsem where viewId = :obid"},
    {5830, 1, 0, "DELETE FROM system.viewtext WHERE ViewId = :ViewId"},
    {5840, 3, 0, "INSERT INTO system.viewtext (viewid,lineno, text) VALUES(:viewid,:lineno,:text)"},
    {5850, 1, 1, "SELECT COUNT(*) FROM system.viewtext WHERE ViewId = :viewid"},
    {5860, 1, 1, "SELECT Text FROM system.viewtext WHERE ViewId = :viewid ORDER BY LineNo ASC"},
    // Authentication plug-ins and their objects.
    {5900, 0, 1, "SELECT MAX(PLUGINID) FROM system.plugins"},
    {5910, 10, 0,
     "INSERT INTO system.plugins (PLUGINID, INTERFACE_VERSION, NAME, \"DESC\", VERSION_HIGH, VERSION_LOW, "
     "CAPACITIES, OS, OS_VER_BASE, OS_VER_TOP, DATA, DATASIZE, DATADATE) VALUES (:PluginId, :InterfaceVersion, "
     ":Name, :Descr, :VersionHigh, :VersionLow, :Capacities, :Os, :OsVerBase, :OsVerTop, NULL, 0, CURRENT "
     "TIMESTAMP)"},
    {5920, 1, 3, "SELECT NAME, DATA, DATASIZE FROM system.plugins WHERE PLUGINID = :PluginId"},
    {5950, 1, 3,
     "SELECT P.PLUGINID, A.OBJECTID, P.NAME FROM system.plugins P, system.pluginparams A WHERE P.PLUGINID = "
     "A.PLUGINID AND A.PARAM = 'OBJECT_NAME' AND A.PARAMVALUE = :ObjectName"},
    {5960, 2, 2,
     "SELECT PARAM, PARAMVALUE FROM system.pluginparams WHERE PLUGINID = :PluginId AND OBJECTID = :ObjectId"},
    {6000, 3, 0, "UPDATE system.plugins SET DATA = :Data, DATASIZE = :DataSize WHERE PLUGINID = :PluginId"},
};
// Taken from the array, so a new entry is counted without another edit. The division needs the
// full array type, which is known here because the initializer sets the size. The cast gives a
// signed count that compares cleanly with int64_t loop indexes. It does not cover
// ConversionQueries.
const int64_t CatQueriesCount = static_cast<int64_t>(sizeof(CatQueries) / sizeof(CatQueries[0]));

// Re-points constraints at new enforcing objects in three steps: 12020 lists constraints with
// their EnforceId and TableId, 12030 gives the Storeno of the columns in one of them, and 12031
// stores a new EnforceId. The result columns of 12020 are not in the order the others bind: 12030
// takes TableId, its third column, before ConstraintId, its first. The ids lie above those of
// CatQueries, so a number belongs to one list only.
const CatQuery ConversionQueries[] = {
    {12020, 0, 4,
     "SELECT ConstraintId, EnforceId, TableId, Type FROM system.constraints WHERE TableId NOT IN (SELECT TableId "
     "FROM system.tables WHERE Name IN ('JOININDEXES', 'JOINDEPS') AND SchemaId IN (SELECT SchemaId FROM "
     "system.schemas WHERE Name = 'SYSTEM'))"},
    {12030, 2, 1,
     "SELECT Storeno FROM system.columns WHERE TableId = :TableId AND Colno IN (SELECT Colno FROM "
     "system.constraintcols WHERE ConstraintId = :ConstraintId)"},
    {12031, 2, 0, "UPDATE system.constraints SET EnforceId = :EnforceId WHERE ConstraintId = :ConstraintId"},
};
// Counts this list alone, 3 entries as it stands; a loop over ConversionQueries bounded by
// CatQueriesCount would run far past its end.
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

// The position of an entry is its key, so the empty entries hold places and must not be removed:
// integer is at 2, varchar at 9 and blob at 23, the same places as in defaultBootDomains. Query
// 2475 uses 23 as a DataType in the same way. Taking out one {} would shift each later type to the
// wrong number.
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
