// A stand-in of the ODBC import library for the tests: its columns and its
// connect answer are scripted, the connect arguments kept.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
std::vector<std::string> g_Columns = {"id", "name"};
int g_ConnectResult = 1;
std::string g_Dsn, g_Statement;
bool g_DsnGiven = false;
int g_Prompt = -1;
std::string g_Calls;  // the exports called, in order
std::string g_Rows;   // what ImportBuffer delivers once per pass
size_t g_Sent = 0;
void Called(const char* name) { g_Calls += std::string(g_Calls.empty() ? "" : " ") + name; }
}  // namespace

extern "C" {
// The loop also runs when p equals the length, so "a,b," gives a, b and a third, empty name, and
// an empty list gives one column with an empty name.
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
// With what 0 this returns the connection text, and given tells a null connection from an empty
// one, as both are stored as empty text. Another value returns the statement, with the prompt in
// given.
const char* FakeOdbcLast(int what, int* given) {
  *given = what == 0 ? g_DsnGiven : g_Prompt;
  return what == 0 ? g_Dsn.c_str() : g_Statement.c_str();
}
const char* FakeOdbcCalls() {
  // The static copy keeps the returned text valid until the next call. Taking the log also empties
  // it, so a test sees just the calls made since it last asked.
  static std::string copy;
  copy.swap(g_Calls);
  g_Calls.clear();
  return copy.c_str();
}
void FakeOdbcRows(const char* rows) { g_Rows = rows; }
int TYLDODBC_Connect(const char* connection, const char* statement, int prompt) {
  Called("Connect");
  g_DsnGiven = connection != nullptr;
  g_Dsn = connection ? connection : "";
  g_Statement = statement;
  g_Prompt = prompt;
  return g_ConnectResult;
}
int TYLDODBC_GetColsNumb() {
  Called("GetColsNumb");
  return static_cast<int>(g_Columns.size());
}
const char* TYLDODBC_GetColInfo(int i) {
  Called("GetColInfo");
  return g_Columns[static_cast<size_t>(i)].c_str();
}
int TYLDODBC_ImportInit(int, const char*, int) {
  Called("ImportInit");
  g_Sent = 0;
  return 1;
}
int TYLDODBC_ImportBuffer(char* buffer, int size, int) {
  Called("ImportBuffer");
  // Ten bytes of rows read with a size of 4 arrive as 4, 4 and 2 bytes, then 0 until ImportInit
  // rewinds g_Sent. A row may be split between two buffers.
  size_t n = std::min(g_Rows.size() - g_Sent, static_cast<size_t>(size));
  memcpy(buffer, g_Rows.data() + g_Sent, n);
  g_Sent += n;
  return static_cast<int>(n);
}
void TYLDODBC_ImportDone() { Called("ImportDone"); }
#ifndef FAKE_WITHOUT_DISCONNECT
void TYLDODBC_Disconnect() { Called("Disconnect"); }
#endif
}
