// A stand-in of the ODBC import library for the tests: its columns and its
// connect answer are scripted, the connect arguments kept.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> g_Columns = {"id", "name"};
int g_ConnectResult = 1;
std::string g_Dsn, g_Statement;
bool g_DsnGiven = false;
int g_Prompt = -1;
}  // namespace

extern "C" {
void FakeOdbcScript(const char* columns, int connectResult) {
  g_Columns.clear();
  std::string c = columns;
  for (size_t p = 0; p <= c.size();) {
    size_t q = c.find(',', p);
    if (q == std::string::npos) q = c.size();
    g_Columns.push_back(c.substr(p, q - p));
    p = q + 1;
  }
  g_ConnectResult = connectResult;
}
const char* FakeOdbcLast(int what, int* given) {
  *given = what == 0 ? g_DsnGiven : g_Prompt;
  return what == 0 ? g_Dsn.c_str() : g_Statement.c_str();
}
int TYLDODBC_Connect(const char* connection, const char* statement, int prompt) {
  g_DsnGiven = connection != nullptr;
  g_Dsn = connection ? connection : "";
  g_Statement = statement;
  g_Prompt = prompt;
  return g_ConnectResult;
}
int TYLDODBC_GetColsNumb() { return static_cast<int>(g_Columns.size()); }
const char* TYLDODBC_GetColInfo(int i) { return g_Columns[static_cast<size_t>(i)].c_str(); }
int TYLDODBC_ImportInit(int, const char*, int) { return 1; }
int TYLDODBC_ImportBuffer(char*, int, int) { return 0; }
void TYLDODBC_ImportDone() {}
#ifndef FAKE_WITHOUT_DISCONNECT
void TYLDODBC_Disconnect() {}
#endif
}
