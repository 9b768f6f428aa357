// A small ODBC driver for tests: unixODBC loads it through a test
// odbcinst.ini, and it answers the worksheet's calls from a script file
// named by the connection string's SCRIPT key. Script lines:
//   info <type> <value>|fail     a SQLGetInfo answer (a 32-bit mask or a text)
//   table <schema> <name> <type> a SQLTables row (TABLE, VIEW ...)
//   column <schema> <table> <name> <type name> <nullable>   a SQLColumns row
//   fail <call> [<state> <text>] that call answers SQL_ERROR with the record
//   delay <ms>                   each fetch waits this long
//   connect fail|<completed string>   SQLDriverConnect's outcome
//   diag <state> <text>          the record a failure gives (default HY000)
// Only what the worksheet calls is here; nothing is checked beyond it.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Diag {
  std::string state, text;
};

struct Script {
  std::map<int, std::string> info;  // "fail" for a failure
  struct Row {
    std::string schema, name, type;
  };
  std::vector<Row> tables;
  struct Column {
    std::string schema, table, name, typeName;
    int nullable;
  };
  std::vector<Column> columns;
  std::map<std::string, Diag> fails;
  int delayMs = 0;
  bool connectFails = false;
  std::string completed;
  Diag diag{"HY000", "scripted failure"};
};

struct Handle {
  SQLSMALLINT type;
  std::vector<Diag> diags;
};
struct Env : Handle {};
struct Dbc : Handle {
  Script script;
  bool connected = false;
};
struct Bound {
  SQLSMALLINT cType;
  SQLPOINTER target;
  SQLLEN length;
  SQLLEN* indicator;
};
struct Stmt : Handle {
  Dbc* dbc;
  std::vector<std::vector<std::string>> rows;  // result rows, columns from 1
  size_t next = 0;
  std::map<int, Bound> bound;
};

Handle* H(SQLHANDLE h) { return static_cast<Handle*>(h); }

SQLRETURN Fail(Handle* h, const Diag& d) {
  h->diags.push_back(d);
  return SQL_ERROR;
}

// A failure the script asks for by the call's name.
bool Scripted(Dbc* dbc, Handle* h, const char* call, SQLRETURN* r) {
  auto it = dbc->script.fails.find(call);
  if (it == dbc->script.fails.end()) return false;
  *r = Fail(h, it->second.state.empty() ? dbc->script.diag : it->second);
  return true;
}

std::string Text(SQLCHAR* s, SQLSMALLINT n) {
  if (s == nullptr) return {};
  return n == SQL_NTS ? std::string(reinterpret_cast<char*>(s)) : std::string(reinterpret_cast<char*>(s), static_cast<size_t>(n));
}

bool LoadScript(const std::string& path, Script* s) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    if (!(words >> what) || what[0] == '#') continue;
    if (what == "info") {
      int type = 0;
      std::string value;
      words >> type;
      std::getline(words >> std::ws, value);
      s->info[type] = value;
    } else if (what == "table") {
      Script::Row r;
      words >> r.schema >> r.name >> r.type;
      s->tables.push_back(r);
    } else if (what == "column") {
      Script::Column c;
      words >> c.schema >> c.table >> c.name >> c.typeName >> c.nullable;
      s->columns.push_back(c);
    } else if (what == "fail") {
      std::string call;
      Diag d;
      words >> call >> d.state;
      std::getline(words >> std::ws, d.text);
      s->fails[call] = d;
    } else if (what == "delay") {
      words >> s->delayMs;
    } else if (what == "connect") {
      std::string rest;
      std::getline(words >> std::ws, rest);
      if (rest == "fail") s->connectFails = true;
      else s->completed = rest;
    } else if (what == "diag") {
      words >> s->diag.state;
      std::getline(words >> std::ws, s->diag.text);
    }
  }
  return true;
}

void CopyOut(const std::string& text, SQLCHAR* out, SQLSMALLINT size, SQLSMALLINT* length) {
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(text.size());
  if (out != nullptr && size > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
}

// "%" matches everything, as the worksheet uses it; a missing argument too.
bool Matches(const std::string& pattern, const std::string& value) { return pattern.empty() || pattern == "%" || pattern == value; }

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (output == nullptr) return SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV: *output = new Env{{type, {}}}; return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *output = new Dbc{{type, {}}, {}, false}; return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* dbc = static_cast<Dbc*>(input);
      SQLRETURN r;
      if (Scripted(dbc, dbc, "SQLAllocHandle", &r)) return r;
      *output = new Stmt{{type, {}}, dbc, {}, 0, {}};
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: delete static_cast<Stmt*>(handle); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT) {
  auto* dbc = static_cast<Dbc*>(hdbc);
  std::string text = Text(in, inLength);
  std::string path;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(';', at);
    std::string pair = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (strncasecmp(pair.c_str(), "SCRIPT=", 7) == 0) path = pair.substr(7);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (path.empty() || !LoadScript(path, &dbc->script)) return Fail(dbc, {"08001", "no script"});
  if (dbc->script.connectFails) return Fail(dbc, dbc->script.diag);
  dbc->connected = true;
  CopyOut(dbc->script.completed.empty() ? text : dbc->script.completed, out, outSize, outLength);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return Fail(H(hdbc), {"IM002", "connect with SCRIPT= through SQLDriverConnect"});
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  static_cast<Dbc*>(hdbc)->connected = false;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length) {
  auto* dbc = static_cast<Dbc*>(hdbc);
  auto it = dbc->script.info.find(type);
  if (it == dbc->script.info.end()) {
    if (type == SQL_DRIVER_ODBC_VER) {
      CopyOut("03.52", static_cast<SQLCHAR*>(value), size, length);
      return SQL_SUCCESS;
    }
    return Fail(dbc, {"HY096", "information type not scripted"});
  }
  if (it->second == "fail") return Fail(dbc, dbc->script.diag);
  char* end = nullptr;
  unsigned long mask = strtoul(it->second.c_str(), &end, 0);
  if (end != nullptr && *end == '\0' && !it->second.empty()) {
    if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = static_cast<SQLUINTEGER>(mask);
    if (length != nullptr) *length = sizeof(SQLUINTEGER);
  } else {
    CopyOut(it->second, static_cast<SQLCHAR*>(value), size, length);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR* schema, SQLSMALLINT schemaLength,
                            SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
  auto* s = static_cast<Stmt*>(hstmt);
  SQLRETURN r;
  if (Scripted(s->dbc, s, "SQLTables", &r)) return r;
  std::string wantSchema = Text(schema, schemaLength), wantTable = Text(table, tableLength), wantType = Text(type, typeLength);
  s->rows.clear();
  s->next = 0;
  for (const auto& t : s->dbc->script.tables) {
    if (!Matches(wantSchema, t.schema) || !Matches(wantTable, t.name) || !Matches(wantType, t.type)) continue;
    s->rows.push_back({"", "", t.schema, t.name, t.type, ""});
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR* schema, SQLSMALLINT schemaLength,
                             SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
  auto* s = static_cast<Stmt*>(hstmt);
  SQLRETURN r;
  if (Scripted(s->dbc, s, "SQLColumns", &r)) return r;
  std::string wantSchema = Text(schema, schemaLength), wantTable = Text(table, tableLength),
              wantColumn = Text(column, columnLength);
  s->rows.clear();
  s->next = 0;
  for (const auto& c : s->dbc->script.columns) {
    if (!Matches(wantSchema, c.schema) || !Matches(wantTable, c.table) || !Matches(wantColumn, c.name)) continue;
    std::vector<std::string> row(19);
    row[2] = c.schema, row[3] = c.table, row[4] = c.name, row[6] = c.typeName, row[11] = std::to_string(c.nullable);
    s->rows.push_back(row);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN length,
                             SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(hstmt);
  SQLRETURN r;
  if (Scripted(s->dbc, s, "SQLBindCol", &r)) return r;
  s->bound[column] = Bound{cType, target, length, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  auto* s = static_cast<Stmt*>(hstmt);
  SQLRETURN r;
  if (Scripted(s->dbc, s, "SQLFetch", &r)) return r;
  if (s->dbc->script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->dbc->script.delayMs));
  if (s->next >= s->rows.size()) return SQL_NO_DATA;
  const auto& row = s->rows[s->next++];
  for (auto& [column, b] : s->bound) {
    const std::string value = static_cast<size_t>(column) < row.size() ? row[column] : std::string();
    if (b.cType == SQL_C_SSHORT || b.cType == SQL_C_SHORT) {
      if (b.target != nullptr) *static_cast<SQLSMALLINT*>(b.target) = static_cast<SQLSMALLINT>(atoi(value.c_str()));
      if (b.indicator != nullptr) *b.indicator = sizeof(SQLSMALLINT);
    } else if (b.target != nullptr && b.length > 0) {
      size_t n = std::min(value.size(), static_cast<size_t>(b.length) - 1);
      memcpy(b.target, value.data(), n);
      static_cast<char*>(b.target)[n] = '\0';
      if (b.indicator != nullptr) *b.indicator = static_cast<SQLLEN>(value.size());
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  auto* s = static_cast<Stmt*>(hstmt);
  if (option == SQL_DROP) {
    delete s;
    return SQL_SUCCESS;
  }
  if (option == SQL_UNBIND) s->bound.clear();
  if (option == SQL_CLOSE) s->rows.clear(), s->next = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) { return SQLFreeStmt(hstmt, SQL_CLOSE); }

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* text, SQLSMALLINT size, SQLSMALLINT* length) {
  Handle* h = H(handle);
  if (h == nullptr || record < 1 || static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const Diag& d = h->diags[static_cast<size_t>(record) - 1];
  if (state != nullptr) CopyOut(d.state, state, 6, nullptr);
  if (native != nullptr) *native = 0;
  CopyOut(d.text, text, size, length);
  return SQL_SUCCESS;
}

}  // extern "C"
