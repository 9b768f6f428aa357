// The tests' connections to the scripted driver.
#include "worksheet/testing/scriptodbc/scriptconnect.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
SQLHENV g_env = SQL_NULL_HENV;
std::string g_folder;
std::map<void*, std::string> g_scripts;
int g_count = 0;

// The test folder goes with the process.
void RemoveFolder() {
  unlink((g_folder + "/odbcinst.ini").c_str());
  unlink((g_folder + "/odbc.ini").c_str());
  rmdir(g_folder.c_str());
}

bool Environment() {
  if (g_env != SQL_NULL_HENV) return true;
  char folder[] = "/tmp/scriptodbcXXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  g_folder = folder;
  atexit(&RemoveFolder);
  std::ofstream(g_folder + "/odbcinst.ini") << "[Corvane Scripted]\nDriver=" << SCRIPTODBC_PATH << "\n";
  std::ofstream(g_folder + "/odbc.ini") << "";
  setenv("ODBCSYSINI", g_folder.c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env))) return false;
  SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  return true;
}

}  // namespace

void* ScriptOdbcConnect(const std::string& script) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!Environment()) return nullptr;
  std::string path = g_folder + "/script" + std::to_string(++g_count) + ".txt";
  std::ofstream(path) << script;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g_env, &dbc))) return nullptr;
  std::string in = "DRIVER={Corvane Scripted};SCRIPT=" + path;
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                      &outLength, SQL_DRIVER_NOPROMPT))) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    unlink(path.c_str());
    return nullptr;
  }
  g_scripts[dbc] = path;
  return dbc;
}

void ScriptOdbcDisconnect(void* connection) {
  if (connection == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  SQLDisconnect(static_cast<SQLHDBC>(connection));
  SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(connection));
  auto it = g_scripts.find(connection);
  if (it != g_scripts.end()) {
    unlink(it->second.c_str());
    g_scripts.erase(it);
  }
}
