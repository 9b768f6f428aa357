// The shared library as the driver manager sees it: its exports, loaded
// beside the driver manager's own SQL functions, loaded and unloaded again.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "client/tests/support_helpers.h"

namespace {

// Keeps the third field of each nm line that has an address, a type and a name. The result is
// empty when the pipe cannot be opened, and also when nm prints nothing usable, so a caller has to
// rule out an empty set before trusting a comparison. The path goes into a shell command unquoted
// and must be a single plain word.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    // Each scan width is one less than its buffer, which leaves room for the terminating null. A
    // line with fewer than three fields is skipped.
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  pclose(pipe);
  return names;
}

// Ties one load of the library to a scope: the destructor unloads it, so a loop body that declares
// a Driver loads and unloads once per pass. One object owns one handle; a copy would close it a
// second time. Function pointers taken from get() must not be called after the object is gone.
struct Driver {
  // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
  // RTLD_LOCAL keeps the driver's SQL names out of the global scope, so they are reached through
  // this handle.
  explicit Driver(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Driver() {
    if (handle) dlclose(handle);
  }
  // A missing symbol comes back as a null pointer of type F. Check the handle first: glibc reads a
  // null handle as RTLD_DEFAULT and would search the global scope, where another library's
  // function of the same name may answer.
  template <typename F>
  F get(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle;
};

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using GetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using ErrorFn = SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                              SQLSMALLINT, SQLSMALLINT*);

// The sets are compared for equality, so an extra export fails the test just as a missing one
// does. A function added to or dropped from the library's exports needs the same change in this
// list; the order of the names does not matter.
TEST(LibraryTest, ExportsExactlyTheOdbcFunctionsBuilt) {
  std::set<std::string> expected = {
      "SQLAllocConnect",  "SQLAllocEnv",      "SQLAllocHandle",   "SQLAllocStmt",
      "SQLBulkOperations", "SQLCopyDesc",     "SQLError",         "SQLErrorA",
      "SQLErrorW",        "SQLFreeConnect",   "SQLFreeEnv",       "SQLFreeHandle",
      "SQLGetDescField",  "SQLGetDescFieldA", "SQLGetDescFieldW", "SQLGetDescRec",
      "SQLGetDescRecA",   "SQLGetDescRecW",   "SQLGetDiagField",  "SQLGetDiagFieldA",
      "SQLConnect",       "SQLConnectA",      "SQLConnectW",      "SQLDriverConnect",
      "SQLDriverConnectA", "SQLDriverConnectW", "SQLBrowseConnect", "SQLBrowseConnectA",
      "SQLBrowseConnectW", "SQLDisconnect",
      "SQLGetDiagFieldW", "SQLGetDiagRec",    "SQLGetDiagRecA",   "SQLGetDiagRecW",
      "SQLGetEnvAttr",    "SQLSetDescField",  "SQLSetDescFieldA", "SQLSetDescFieldW",
      "SQLSetDescRec",    "SQLSetEnvAttr",
      "SQLBindCol",       "SQLBindParameter", "SQLSetParam",      "SQLNumResultCols",
      "SQLDescribeCol",   "SQLDescribeColA",  "SQLDescribeColW",  "SQLColAttribute",
      "SQLColAttributeA", "SQLColAttributeW", "SQLColAttributes", "SQLColAttributesA",
      "SQLColAttributesW", "SQLPrepare",       "SQLPrepareA",      "SQLPrepareW",
      "SQLExecDirect",    "SQLExecDirectA",   "SQLExecDirectW",   "SQLExecute",
      "SQLParamData",     "SQLPutData",       "SQLNumParams",     "SQLDescribeParam",
      "SQLFetch",         "SQLFetchScroll",   "SQLExtendedFetch", "SQLGetData",
      "SQLSetPos",        "SQLSetStmtAttr",   "SQLSetStmtAttrW",  "SQLGetStmtAttr",
      "SQLGetStmtAttrW",  "SQLSetStmtOption", "SQLGetStmtOption", "SQLParamOptions",
      "SQLSetScrollOptions", "SQLGetCursorName", "SQLSetCursorName",
      "SQLSetStmtAttrA",  "SQLGetStmtAttrA",  "SQLGetCursorNameA", "SQLGetCursorNameW",
      "SQLSetCursorNameA", "SQLSetCursorNameW",
      "SQLTables", "SQLTablesA", "SQLTablesW",
      "SQLColumns", "SQLColumnsA", "SQLColumnsW",
      "SQLColumnPrivileges", "SQLColumnPrivilegesA", "SQLColumnPrivilegesW",
      "SQLPrimaryKeys", "SQLPrimaryKeysA", "SQLPrimaryKeysW",
      "SQLTablePrivileges", "SQLTablePrivilegesA", "SQLTablePrivilegesW",
      "SQLProcedures", "SQLProceduresA", "SQLProceduresW",
      "SQLProcedureColumns", "SQLProcedureColumnsA", "SQLProcedureColumnsW",
      "SQLStatistics", "SQLStatisticsA", "SQLStatisticsW",
      "SQLSpecialColumns", "SQLSpecialColumnsA", "SQLSpecialColumnsW",
      "SQLForeignKeys", "SQLForeignKeysA", "SQLForeignKeysW",
      "SQLGetTypeInfo", "SQLGetTypeInfoA", "SQLGetTypeInfoW",
      "SQLRowCount",      "SQLMoreResults",   "SQLCloseCursor",   "SQLFreeStmt",
      "SQLCancel",
      "DllRegisterServer", "DllUnregisterServer", "SQLEndTran",       "SQLTransact",
      "SQLGetConnectAttr", "SQLGetConnectAttrA", "SQLGetConnectAttrW", "SQLSetConnectAttr",
      "SQLSetConnectAttrA", "SQLSetConnectAttrW", "SQLGetConnectOption", "SQLGetConnectOptionA",
      "SQLGetConnectOptionW", "SQLSetConnectOption", "SQLSetConnectOptionA",
      "SQLSetConnectOptionW", "SQLGetInfo", "SQLGetInfoA", "SQLGetInfoW", "SQLNativeSql",
      "SQLNativeSqlA", "SQLNativeSqlW",
      // The JDBC native methods.
      "Java_corvane_Driver_JDBCCancel", "Java_corvane_Driver_JDBCColumnPrivileges",
      "Java_corvane_Driver_JDBCColumns", "Java_corvane_Driver_JDBCCommit",
      "Java_corvane_Driver_JDBCConnect", "Java_corvane_Driver_JDBCDisconnect",
      "Java_corvane_Driver_JDBCDropStmt", "Java_corvane_Driver_JDBCEntry",
      "Java_corvane_Driver_JDBCError", "Java_corvane_Driver_JDBCExecDirect",
      "Java_corvane_Driver_JDBCExecute", "Java_corvane_Driver_JDBCFetchScroll",
      "Java_corvane_Driver_JDBCForeignKeys", "Java_corvane_Driver_JDBCGetColumnDescription",
      "Java_corvane_Driver_JDBCGetConnectionOptions", "Java_corvane_Driver_JDBCGetIPDCount",
      "Java_corvane_Driver_JDBCGetIRDCount", "Java_corvane_Driver_JDBCGetNumericFunctions",
      "Java_corvane_Driver_JDBCGetSQLKeywords", "Java_corvane_Driver_JDBCGetStringFunctions",
      "Java_corvane_Driver_JDBCGetSystemFunctions", "Java_corvane_Driver_JDBCGetTimeDateFunctions",
      "Java_corvane_Driver_JDBCGetTypeInfo", "Java_corvane_Driver_JDBCNativeSql",
      "Java_corvane_Driver_JDBCPrepare", "Java_corvane_Driver_JDBCPrimaryKeys",
      "Java_corvane_Driver_JDBCProcedureColumns", "Java_corvane_Driver_JDBCProcedures",
      "Java_corvane_Driver_JDBCSetConnectionAutocommit",
      "Java_corvane_Driver_JDBCSetConnectionIsolation",
      "Java_corvane_Driver_JDBCSetConnectionReadOnly", "Java_corvane_Driver_JDBCSpecialColumns",
      "Java_corvane_Driver_JDBCStatistics", "Java_corvane_Driver_JDBCTablePrivileges",
      "Java_corvane_Driver_JDBCTables"};
  std::set<std::string> found = DefinedDynamicSymbols(VORNODBC_LIBRARY);
  // Stops early when the symbols could not be read, instead of reporting every expected name as
  // missing.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found, expected);
  // The ANSI forms of calls that take no text in its encoding are the calls themselves.
  Driver driver(VORNODBC_LIBRARY);
  for (std::string name : {"SQLSetStmtAttr", "SQLGetStmtAttr", "SQLGetCursorName",
                           "SQLSetCursorName", "SQLSetConnectAttr", "SQLTables", "SQLGetTypeInfo"}) {
    SCOPED_TRACE(name);
    // Without this check, a pair in which both names are missing would pass the next comparison,
    // null against null.
    EXPECT_NE(driver.get<void*>(name.c_str()), nullptr);
    EXPECT_EQ(driver.get<void*>((name + "A").c_str()), driver.get<void*>(name.c_str()));
  }
}

// Loaded after the driver manager's library in the global scope, the
// driver's ODBC 2 mapping still reads the driver's own record. The loads
// run on a thread of their own: the driver's thread-local data
// then goes with that thread, and LeakSanitizer's scan at exit never meets
// the dynamic TLS of an unloaded library in the main thread (which it
// misreads, depending on the program's layout).
void sqlErrorStaysInside() {
  // RTLD_GLOBAL, and loading before the driver, put the manager's SQL functions ahead in the
  // search order. A call inside the driver that was bound by name through the dynamic linker would
  // then land in the manager.
  void* manager = dlopen("libodbc.so.2", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(manager, nullptr) << dlerror();
  // The driver is unloaded at the end of each pass while the manager stays loaded, so the second
  // pass checks a fresh load under the same conditions.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    Driver driver(VORNODBC_LIBRARY);
    ASSERT_NE(driver.handle, nullptr) << dlerror();
    auto alloc = driver.get<AllocHandleFn>("SQLAllocHandle");
    auto free = driver.get<FreeHandleFn>("SQLFreeHandle");
    auto getEnvAttr = driver.get<GetEnvAttrFn>("SQLGetEnvAttr");
    auto error = driver.get<ErrorFn>("SQLError");
    ASSERT_TRUE(alloc && free && getEnvAttr && error);
    // Shows that the manager really offers a competing SQLError and that the pointer under test is
    // a different function.
    EXPECT_NE(reinterpret_cast<void*>(error), dlsym(manager, "SQLError"));
    SQLHENV env = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLINTEGER value = 0;
    // This call is meant to fail: it leaves the diagnostic record on the environment that SQLError
    // reads below.
    EXPECT_EQ(getEnvAttr(env, SQL_ATTR_CONNECTION_POOLING, &value, 4, nullptr), SQL_ERROR);
    // Five characters of SQLSTATE and the terminating null.
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[200] = "";
    SQLSMALLINT length = 0;
    // With null connection and statement handles, SQLError reads from the environment.
    EXPECT_EQ(error(env, nullptr, nullptr, state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY092");
    EXPECT_STREQ(reinterpret_cast<char*>(message),
                 "[ODBC][Corvane ODBC Driver]Option type out of range");
    // Reading a record through SQLError also removes it, so the single record is used up and the
    // same call now finds none.
    EXPECT_EQ(error(env, nullptr, nullptr, state, &native, message, sizeof message, &length),
              SQL_NO_DATA);
    EXPECT_EQ(free(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  }
  dlclose(manager);
}

TEST(LibraryTest, SqlErrorStaysInsideBesideTheDriverManager) {
  // The join waits until the thread has ended, so its thread-local data is gone before the test
  // returns. A failed ASSERT in the function ends only that function, and the thread then finishes
  // normally.
  std::thread(sqlErrorStaysInside).join();
}

// Each load opens the call trace once at its first allocation and each
// unload closes it: two loads append two whole traces.
TEST(LibraryTest, EachLoadOpensTheTraceAgain) {
  TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so the settings are on disk
  // before the first load.
  std::ofstream(dir.file("corvane.ini")) << "[Trace]\nODBCTrace=2\nTraceAppend=1\nTraceDestination="
                                         << dir.path() << "\n";
  // Stays in scope across both loads.
  EnvScope settings("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    Driver driver(VORNODBC_LIBRARY);
    ASSERT_NE(driver.handle, nullptr) << dlerror();
    auto alloc = driver.get<AllocHandleFn>("SQLAllocHandle");
    auto free = driver.get<FreeHandleFn>("SQLFreeHandle");
    ASSERT_TRUE(alloc && free);
    SQLHENV env = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(free(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  }
  // Read only after the loop: the second closing line is written when the second Driver is
  // unloaded.
  std::ifstream in(dir.file("odbc.trc"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search resumes one character after each hit, so overlapping matches count too: "aa" in
  // "aaa" gives 2.
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // One per load. If the second load overwrote the file, the count would be 1; with no trace file
  // the text is empty and the count is 0. The whole trace is printed on failure.
  EXPECT_EQ(count("Tracing started on "), 2) << text;
  EXPECT_EQ(count("Tracing terminated on "), 2) << text;
  EXPECT_EQ(count("Entering SQLAllocHandle()"), 2) << text;
  EXPECT_EQ(count("Returning from SQLFreeHandle()"), 2) << text;
}

}  // namespace
