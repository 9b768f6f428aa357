// Inside the library: the ODBC calls it makes, behind standard types.
// unixODBC's headers define the Windows scalar types their own way, so they
// meet the class-library layer in no translation unit; only odbcgate.cpp
// includes them, and handles cross this header as opaque pointers.
#pragma once

#include <string>
#include <vector>

namespace tablegate::odbc {

// ODBC's own reserved words (its SQL_ODBC_KEYWORDS), comma-separated.
const char* ReservedWords();

// An environment with ODBC 2 behaviour; null when none can be made.
void* NewEnvironment();
void FreeEnvironment(void* env);

struct DataSource {
  std::string name;
  std::string driver;  // the driver's name in odbcinst.ini
  std::string connection;
  std::string database;
};
// The driver manager's data sources with their CONNECTION and DATABASE
// settings; false when it cannot list them.
bool DataSources(void* env, std::vector<DataSource>* out);

// SQLDriverConnect without prompting; null with the driver's text in `error`.
void* Connect(void* env, const std::string& text, std::string* error);
void Disconnect(void* dbc);
// The connection's SQL_KEYWORDS and SQL_USER_NAME ("" when not given).
std::string Keywords(void* dbc);
std::string UserName(void* dbc);
// Diagnostic messages of a connection, joined by "\n".
std::string ConnectionErrors(void* dbc);

// A statement handle owned by scope. Calls answer true on success (a
// statement that touched no rows included); errors() then tells why not.
class Cursor {
 public:
  explicit Cursor(void* dbc);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  bool valid() const { return stmt_ != nullptr; }
  std::string errors() const;

  bool schemas();   // SQLTables over SQL_ALL_SCHEMAS
  bool tables();    // SQLTables of every kind
  bool typeInfo();  // SQLGetTypeInfo(SQL_ALL_TYPES)
  // SQLColumns; the names are search patterns.
  bool columns(const std::string& schema, const std::string& table);
  bool execDirect(const std::string& sql);
  bool prepare(const std::string& sql);

  // The result's columns (0 without a result) and their names.
  int columnCount();
  std::string columnName(int column);
  // 1 a row, 0 the end, -1 an error.
  int fetch();
  std::string text(int column, bool* isNull = nullptr);
  long number(int column, long otherwise = 0);

 private:
  void* stmt_ = nullptr;
};

}  // namespace tablegate::odbc
