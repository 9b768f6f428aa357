// An application of the driver run as a child process by the tests: it loads
// the driver manager or the driver itself by path, connects to the data
// source "Peer" and then, by its second argument:
//   exit    runs a statement and calls exit(0) with the session still open;
//   unload  runs a statement, unloads the library with the session open;
//   diag    runs a statement that fails and prints its record, ANSI and W:
//           "<form> <return code> <SQLSTATE> <message in UTF-8>";
//   refused connects with SQL_DRIVER_COMPLETE instead, prints
//           "connect <return code>" and the connection's record as diag does;
//   cutout  connects with SQLDriverConnect and SQLDriverConnectW into a
//           16-character out buffer and prints, for each,
//           "<form> <return code> <length> <characters written> <SQLSTATE>";
//   scroll  runs a query on a forward-only cursor and prints
//           "<orientation> <return code> <SQLSTATE>" for each scrolling fetch.
#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

void* gLibrary = nullptr;

template <typename F>
F entry(const char* name) {
  auto f = reinterpret_cast<F>(dlsym(gLibrary, name));
  if (!f) {
    std::fprintf(stderr, "no %s\n", name);
    std::exit(3);
  }
  return f;
}

std::string utf8Of(const SQLWCHAR* text, SQLSMALLINT units) {
  std::string out;
  for (SQLSMALLINT i = 0; i < units; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

using DiagRecFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                 SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
using DiagRecWFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                  SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);

std::string stateOf(SQLSMALLINT kind, SQLHANDLE handle) {
  SQLCHAR state[6] = "", message[2048] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = entry<DiagRecFn>("SQLGetDiagRec")(kind, handle, 1, state, &native, message,
                                                   sizeof message, &length);
  return SQL_SUCCEEDED(rc) ? reinterpret_cast<char*>(state) : "-";
}

void printRecord(SQLSMALLINT kind, SQLHANDLE handle) {
  SQLCHAR state[6] = "", message[2048] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = entry<DiagRecFn>("SQLGetDiagRec")(kind, handle, 1, state, &native, message,
                                                   sizeof message, &length);
  std::printf("A %d %s %s\n", int(rc), reinterpret_cast<char*>(state),
              reinterpret_cast<char*>(message));
  SQLWCHAR stateW[6] = {}, messageW[2048] = {};
  length = 0;
  rc = entry<DiagRecWFn>("SQLGetDiagRecW")(kind, handle, 1, stateW, &native, messageW, 2048,
                                           &length);
  std::printf("W %d %s %s\n", int(rc), utf8Of(stateW, 5).c_str(),
              utf8Of(messageW, length > 0 ? length : 0).c_str());
}

int cutOut(SQLHDBC dbc) {
  auto driverConnect = entry<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)>(
      "SQLDriverConnect");
  auto driverConnectW = entry<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                            SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)>(
      "SQLDriverConnectW");
  auto disconnect = entry<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect");
  SQLCHAR out[16];
  std::memset(out, 'x', sizeof out);
  SQLSMALLINT length = 0;
  SQLRETURN rc = driverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Peer", SQL_NTS, out, sizeof out,
                               &length, SQL_DRIVER_NOPROMPT);
  size_t written = strnlen(reinterpret_cast<char*>(out), sizeof out);
  std::printf("A %d %d %zu %s\n", int(rc), int(length), written,
              stateOf(SQL_HANDLE_DBC, dbc).c_str());
  if (!SQL_SUCCEEDED(rc) || disconnect(dbc) != SQL_SUCCESS) return 7;
  SQLWCHAR in[] = {'D', 'S', 'N', '=', 'P', 'e', 'e', 'r', 0};
  SQLWCHAR outW[16];
  for (SQLWCHAR& c : outW) c = 'x';
  length = 0;
  rc = driverConnectW(dbc, nullptr, in, SQL_NTS, outW, 16, &length, SQL_DRIVER_NOPROMPT);
  written = 0;
  while (written < 16 && outW[written]) ++written;
  std::printf("W %d %d %zu %s\n", int(rc), int(length), written,
              stateOf(SQL_HANDLE_DBC, dbc).c_str());
  if (!SQL_SUCCEEDED(rc) || disconnect(dbc) != SQL_SUCCESS) return 7;
  return 0;
}

void scroll(SQLHSTMT stmt) {
  auto fetchScroll = entry<SQLRETURN (*)(SQLHSTMT, SQLSMALLINT, SQLLEN)>("SQLFetchScroll");
  const struct {
    const char* name;
    SQLSMALLINT orientation;
  } orientations[] = {{"prior", SQL_FETCH_PRIOR},
                      {"first", SQL_FETCH_FIRST},
                      {"last", SQL_FETCH_LAST},
                      {"absolute", SQL_FETCH_ABSOLUTE},
                      {"relative", SQL_FETCH_RELATIVE}};
  for (const auto& o : orientations) {
    SQLRETURN rc = fetchScroll(stmt, o.orientation, 1);
    std::printf("%s %d %s\n", o.name, int(rc), stateOf(SQL_HANDLE_STMT, stmt).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::setlocale(LC_ALL, "");
  std::string how = argv[2];
  gLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!gLibrary) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  auto alloc = entry<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
  auto setEnvAttr = entry<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
  auto connect = entry<SQLRETURN (*)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                     SQLCHAR*, SQLSMALLINT)>("SQLConnect");
  auto execDirect = entry<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  if (alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return 4;
  setEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0);
  if (alloc(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return 4;
  if (how == "cutout") return cutOut(dbc);
  if (how == "refused") {
    auto driverConnect = entry<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                             SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)>(
        "SQLDriverConnect");
    SQLCHAR out[512] = "";
    SQLSMALLINT length = 0;
    SQLRETURN rc = driverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Peer", SQL_NTS, out, sizeof out,
                                 &length, SQL_DRIVER_COMPLETE);
    std::printf("connect %d\n", int(rc));
    printRecord(SQL_HANDLE_DBC, dbc);
    return 0;
  }
  if (!SQL_SUCCEEDED(connect(dbc, (SQLCHAR*)"Peer", SQL_NTS, nullptr, 0, nullptr, 0))) return 5;
  if (alloc(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return 4;
  if (how == "scroll") {
    if (!SQL_SUCCEEDED(execDirect(stmt, (SQLCHAR*)"SELECT id, name FROM people", SQL_NTS))) {
      printRecord(SQL_HANDLE_STMT, stmt);
      return 6;
    }
    scroll(stmt);
    return 0;
  }
  SQLRETURN ran = execDirect(stmt, (SQLCHAR*)"DELETE FROM t", SQL_NTS);
  if (how == "exit") {
    if (!SQL_SUCCEEDED(ran)) return 6;
    std::exit(0);
  }
  if (how == "unload") {
    if (!SQL_SUCCEEDED(ran)) return 6;
    dlclose(gLibrary);
    return 0;
  }
  if (how != "diag") return 2;
  std::printf("ran %d\n", int(ran));
  printRecord(SQL_HANDLE_STMT, stmt);
  return 0;
}
