/*
 * Creates one ODBC environment on first need, under a lock, and refills the data source list
 * through the ODBC gate.
 */
#include "tasks/tablegate/dbmanager.h"

#include "tasks/tablegate/odbcgate.h"

const char kCorvaneDriverName[] = "Corvane ODBC Driver";

CDBManager g_DBManager;

CDBManager::~CDBManager() { tablegate::odbc::FreeEnvironment(m_hEnv); }

bool CDBManager::Init() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_hEnv == nullptr) m_hEnv = tablegate::odbc::NewEnvironment();
  return m_hEnv != nullptr;
}

bool CDBManager::UpdateCorvaneDBList() {
  if (!Init()) return false;
  // Init takes and releases this non-recursive mutex itself, so it must run before the lock is
  // held here.
  std::lock_guard<std::mutex> hold(m_lock);
  m_dbs.RemoveAll();
  std::vector<tablegate::odbc::DataSource> sources;
  if (!tablegate::odbc::DataSources(m_hEnv, &sources)) return false;
  for (const auto& ds : sources)
    if (CString(ds.driver.c_str()).CompareNoCase(kCorvaneDriverName) == 0)
      m_dbs.Add(CCorvaneDB(ds.name.c_str(), ds.connection.c_str(), ds.database.c_str()));
  return true;
}
