// The process's ODBC environment and the data sources of the product's
// driver that the driver manager knows.
#pragma once

#include <mutex>

#include "tasks/tablegate/catalog.h"

// A configured data source of the product's driver.
class CCorvaneDB {
 public:
  CCorvaneDB() = default;
  CCorvaneDB(const CString& dsn, const CString& connection, const CString& db)
      : m_strDSN(dsn), m_strConnection(connection), m_strDBName(db) {}
  bool operator==(const CCorvaneDB&) const = default;
  CString GetDSN() const { return m_strDSN; }
  CString GetConnectionName() const { return m_strConnection; }
  CString GetDBName() const { return m_strDBName; }

 private:
  CString m_strDSN;
  CString m_strConnection;
  CString m_strDBName;
};
class CCorvaneDBs : public CCatalogMap<CCorDBKey, CCorvaneDB> {};

// The driver name the product's data sources give in odbcinst.ini.
extern const char kCorvaneDriverName[];

// The process's ODBC environment and the list of the product's data sources.
class CDBManager {
 public:
  CDBManager() = default;
  ~CDBManager();
  CDBManager(const CDBManager&) = delete;
  CDBManager& operator=(const CDBManager&) = delete;

  // Makes the environment once; true when it exists. It asks for ODBC 2
  // behaviour, so date, time and timestamp columns carry the codes 9, 10
  // and 11 as the engine's own type list does. Safe from any thread.
  bool Init();
  // The environment handle (an SQLHENV), null before Init.
  void* GetEnvironment() const { return m_hEnv; }
  // The data sources whose driver is kCorvaneDriverName, each with its
  // CONNECTION and DATABASE settings. False when the driver manager cannot
  // list them.
  bool UpdateCorvaneDBList();
  const CCorvaneDBs& GetCorvaneDBs() const { return m_dbs; }

 private:
  std::mutex m_lock;
  void* m_hEnv = nullptr;
  CCorvaneDBs m_dbs;
};
extern CDBManager g_DBManager;

