// Connections to a database through the ODBC driver manager: how to reach
// one, the configured data sources of the product's driver, and the client
// that connects, reads the catalogue, reads a table's columns and runs SQL.
#pragma once

#include <map>
#include <vector>
#include <string>

#include "tasks/tablegate/catalog.h"
#include "tasks/tablegate/dbmanager.h"
#include "tasks/tablegate/dbnames.h"

namespace tablegate::odbc {
class Cursor;
}

// How a task reaches its database: a data source (server) or a driver,
// the product's connection and database names, the login. The login's
// getters are what the loader's command line is built from.
class CDBConnectInfo {
 public:
  CString GetServer() const { return m_strServer; }
  CString GetDriver() const { return m_strDriver; }
  CString GetConnectionName() const { return m_strConnection; }
  CString GetDBName() const { return m_strDatabase; }
  CString GetUserName() const { return m_strUser; }
  CString GetPassword() const { return m_strPassword; }
  bool IsEmpty() const { return m_strServer.IsEmpty() && m_strDriver.IsEmpty(); }
  bool operator==(const CDBConnectInfo&) const = default;

  // "DSN=server" (else "DRIVER=driver"), then CONNECTION, DATABASE, UID and
  // PWD where not empty; a value holding ";", "{", "}" or an outer blank is
  // written in braces with "}" doubled, so no value can add a keyword
  // (the product's driver reads such a value with its braces, so its login
  // fails rather than reaching another keyword).
  CString GetConnectionString() const;
  // The same with the password as "*****".
  CString GetConnectionStringWOPassword() const;
  // Server, driver, connection, database, user, then the password's slot,
  // always stored empty: a password never reaches a file. Loading leaves
  // the password empty.
  void Serialize(CArchive& ar);

  CString m_strServer;
  CString m_strDriver;
  CString m_strConnection;
  CString m_strDatabase;
  CString m_strUser;
  CString m_strPassword;
};

// The keywords of a connection string ("DSN=x;DATABASE=y"), braces read as
// ODBC writes them.
class CConnectionString {
 public:
  explicit CConnectionString(const CString& text);
  // The value of a keyword (any case); empty when missing.
  CString Get(const char* keyword) const;
  CString GetDSN() const { return Get("DSN"); }
  CString GetDBName() const { return Get("DATABASE"); }
  CString GetConnectionName() const { return Get("CONNECTION"); }

 private:
  std::vector<std::pair<CString, CString>> m_pairs;
};

// One connection and what it read of the catalogue. Used by one thread at a
// time. Errors are the driver's diagnostic records, joined by "\n".
class CDBClient {
 public:
  explicit CDBClient(CDBManager* manager);
  ~CDBClient();
  CDBClient(const CDBClient&) = delete;
  CDBClient& operator=(const CDBClient&) = delete;

  // Connects with the connection string, never prompting; with
  // readCatalogue then reads schemas, tables (of the table-type mask), type
  // information and domains, one progress line each to log ("Reading
  // schemas...OK"). An open connection is closed first. False with the
  // reason as the last error.
  bool Open(const CDBConnectInfo& info, bool readCatalogue, CTextStreamA* log);
  // Reads the catalogue again over the open connection.
  bool ReadCatalogue(CTextStreamA* log);
  bool IsOpen() const { return m_hDbc != nullptr; }
  bool IsConnectToDB() const { return IsOpen(); }
  // Disconnects; with clearCatalogue the maps go as well.
  bool Close(bool clearCatalogue);
  // Close(true), the connection information and the last error emptied.
  bool Reset();
  bool GetLastError(CString& error) const;
  const CDBConnectInfo& GetConnectInfo() const { return m_ConnectInfo; }
  void SetTableTypeMask(const CTableTypeMask& mask) { m_TableTypeMask = mask; }

  // The maps read; null before a catalogue read.
  CSchemas* GetSchemas() { return m_bCatalogue ? &m_Schemas : nullptr; }
  const CSchemas* GetSchemas() const { return m_bCatalogue ? &m_Schemas : nullptr; }
  CTables* GetTables() { return m_bCatalogue ? &m_Tables : nullptr; }
  const CTables* GetTables() const { return m_bCatalogue ? &m_Tables : nullptr; }
  CTypeInfos* GetTypeInfos() { return m_bCatalogue ? &m_TypeInfos : nullptr; }
  const CTypeInfos* GetTypeInfos() const { return m_bCatalogue ? &m_TypeInfos : nullptr; }
  CDomains* GetDomains() { return m_bCatalogue ? &m_Domains : nullptr; }
  const CDomains* GetDomains() const { return m_bCatalogue ? &m_Domains : nullptr; }

  // The table of the map with its columns in their order (domain columns
  // with their domain link as the catalogue read found it). False (and the last error) when the table is
  // not in the map or its columns cannot be read.
  bool GetTableProperties(CTableKey key, CTableFullInfo* info);
  // Runs the statement in autocommit. keepError: the failure becomes the
  // last error as well; otherwise only `error` (may be null) gets it.
  bool ExecuteSQL(const char* sql, CString* error, bool keepError);
  // Prepares without running; the failure's text in `error`.
  bool ParseSQL(const char* sql, CString* error);
  // Runs a query and reads its column names and at most maxRows rows as
  // texts (null as "<NULL>"); `more` tells whether rows were left unread.
  // False with the driver's text in `error`.
  bool FetchRows(const char* sql, int maxRows, CStringArray* columns, std::vector<CStringArray>* rows, bool* more,
                 CString* error);
  // With prompt, a chooser of the product's data sources (the current one
  // selected), a user and a password, which fill `info` when the user
  // chooses one (true). Without prompt, true when `info` names a data
  // source or driver already. In tablegate_views.
  bool SetConnection(CDBConnectInfo& info, bool prompt);
  // A modal window with the rows of the query or of the table (at most
  // kViewRowLimit; the status line says so). In tablegate_views.
  bool ViewSQL(const char* sql, CWnd* parent);
  bool ViewTable(CTableKey key, CWnd* parent);
  static constexpr int kViewRowLimit = 1000;

  // A destination column is valid: its name passes IsValidDBName (column),
  // its domain exists, or its type is supported with a precision and scale
  // inside the type's ranges. False with the reason.
  bool IsValidColumn(const CColumnInfo& column, CString* reason) const;
  static bool IsValidColumn(const CDomains* domains, const CTypeInfos* types, const CColumnInfo& column,
                            CString* reason);
  // The column's definition: "NAME TYPE[(p[,s])][ NOT NULL]", or, for a
  // domain column unless withType, "NAME DOMAIN[ NOT NULL]". A name that is
  // no plain identifier is bracketed.
  static CString GetFullDescColumnType(const CTypeInfos* types, const CColumnInfo& column, bool withType);
  // The type part: the type's name and, where the type takes them,
  // "(p)" or "(p,s)".
  static CString aGetStrType(const CTypeInfos* types, const CColumnInfo& column);

 private:
  bool Fail(const CString& error);
  template <class OnRow>
  bool ReadRows(bool (tablegate::odbc::Cursor::*call)(), OnRow onRow);
  bool ReadSchemas();
  bool ReadTables();
  bool ReadTypeInfos();
  void ReadDomains();
  void ReadColumnDomains();

  CDBManager* m_pManager;
  void* m_hDbc = nullptr;  // an SQLHDBC
  CDBConnectInfo m_ConnectInfo;
  CString m_strUserName;  // as the driver reports it
  CString m_strLastError;
  CTableTypeMask m_TableTypeMask;
  bool m_bCatalogue = false;
  CSchemas m_Schemas;
  CTables m_Tables;
  CTypeInfos m_TypeInfos;
  CDomains m_Domains;
  // "schema\x1ftable\x1fcolumn" of each column of a user domain, as read
  // with the catalogue.
  std::map<std::string, CDomainLink> m_ColumnDomains;
};
