// An application of the driver run as a child process by the tests: it loads
// the driver manager or the driver itself by path, connects to the data
// source "Peer" and then, by its second argument:
//   exit    runs a statement and calls exit(0) with the session still open;
//   unload  runs a statement, unloads the library with the session open;
//   diag    runs a statement that fails and prints its record, ANSI and W:
//           "<form> <return code> <SQLSTATE> <message in UTF-8>".
#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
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
  if (!SQL_SUCCEEDED(connect(dbc, (SQLCHAR*)"Peer", SQL_NTS, nullptr, 0, nullptr, 0))) return 5;
  if (alloc(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return 4;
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
  auto diag = entry<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                  SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRec");
  auto diagW = entry<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                   SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
  std::printf("ran %d\n", int(ran));
  SQLCHAR state[6] = "", message[2048] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = diag(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
  std::printf("A %d %s %s\n", int(rc), reinterpret_cast<char*>(state),
              reinterpret_cast<char*>(message));
  SQLWCHAR stateW[6] = {}, messageW[2048] = {};
  length = 0;
  rc = diagW(SQL_HANDLE_STMT, stmt, 1, stateW, &native, messageW, 2048, &length);
  std::printf("W %d %s %s\n", int(rc), utf8Of(stateW, 5).c_str(),
              utf8Of(messageW, length > 0 ? length : 0).c_str());
  return 0;
}
