// The ODBC import library the script language loads by name for ODBCIMPORT:
// it connects through the driver manager, describes the query's columns and
// delivers its rows as record text (values separated by byte 127, rows ended
// by a line feed, NULL as the NULL indicator). One import per process.
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs one query through the ODBC driver manager and hands its rows out as delimited text, keeping
// handles, column names and progress in one shared object between calls. TYLDODBC_Connect executes
// the query and records the column names; TYLDODBC_ImportInit opens a pass, and
// TYLDODBC_ImportBuffer is called until it returns 0. TYLDODBC_ImportDone ends the pass but keeps
// the connection for another; TYLDODBC_Disconnect frees everything. The exported functions take
// the lock, and the helpers rely on their caller holding it.
struct Import {
  std::mutex lock;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false;
  // Kept after the connect because a later pass executes the same text again.
  std::string statement;
  std::vector<std::string> names;
  bool executed = false;  // the result is open from the connect on
  // Set when fetching ends or fails, so further buffer calls do not fetch again; Execute clears
  // it.
  bool done = false;
  std::string nullIndicator;
  std::string pending;  // a row that did not fit the last buffer
  // Rows fetched in this pass, dropped ones included, so messages give the position in the query's
  // result.
  int64_t rowNumber = 0;
};
Import g_Import;

// Prints only the first diagnostic record of the handle, or a plain failure line when none can be
// read. The state buffer holds the five SQLSTATE characters and a NUL.
void Diagnose(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT n = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &n)))
    fprintf(stderr, "%s: [%s] %s\n", what, reinterpret_cast<char*>(state), reinterpret_cast<char*>(text));
  else
    fprintf(stderr, "%s failed\n", what);
}

// Frees from the inside out: ODBC wants the statement gone and the connection closed before the
// connection handle is freed, and the environment last. It works on a half-built import, since
// handles that were not allocated are skipped, and resetting them makes a repeated call free
// nothing twice.
void Release(Import& im) {
  if (im.stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, im.stmt);
  if (im.connected) SQLDisconnect(im.dbc);
  if (im.dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, im.dbc);
  if (im.env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, im.env);
  im.stmt = SQL_NULL_HSTMT;
  im.dbc = SQL_NULL_HDBC;
  im.env = SQL_NULL_HENV;
  im.connected = im.executed = im.done = false;
  im.names.clear();
  im.pending.clear();
}

std::string AskLine(const char* prompt, bool hidden) {
  fprintf(stderr, "%s", prompt);
  fflush(stderr);
  termios saved{};
  // Echo is changed only if the current settings could be read, because those are what gets
  // restored afterwards.
  const bool masked = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (masked) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  // Reading single bytes leaves input after the line feed for the next question. End of input or a
  // read error also ends the line, possibly with an empty answer.
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line.push_back(c);
  if (masked) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    fprintf(stderr, "\n");
  }
  return line;
}

// Linux has no connection dialog: at a terminal the data sources are listed
// and one is asked for, with a user and a password.
bool PromptConnect(Import& im) {
  if (!isatty(STDIN_FILENO)) {
    fprintf(stderr, "No ODBC connection text and no terminal to ask for one: run in batch mode (-b) with a "
                    "DSNSTR or DSNFILE.\n");
    return false;
  }
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1], description[256];
  SQLSMALLINT n1 = 0, n2 = 0;
  fprintf(stderr, "Data sources:\n");
  // The first call starts the list and later ones advance it; a result other than success ends the
  // loop.
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDataSources(im.env, dir, name, sizeof name, &n1, description, sizeof description, &n2));
       dir = SQL_FETCH_NEXT)
    fprintf(stderr, "  %s (%s)\n", reinterpret_cast<char*>(name), reinterpret_cast<char*>(description));
  std::string dsn = AskLine("Data source: ", false);
  std::string user = AskLine("User: ", false);
  std::string password = AskLine("Password: ", true);
  SQLRETURN r = SQLConnect(im.dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  // The password is not kept.
  std::fill(password.begin(), password.end(), '\0');
  if (!SQL_SUCCEEDED(r)) {
    Diagnose(SQL_HANDLE_DBC, im.dbc, "SQLConnect");
    return false;
  }
  return true;
}

// Opens the result and resets the state of the pass. On failure executed is not set, so no rows
// can be requested from it.
bool Execute(Import& im) {
  if (!SQL_SUCCEEDED(SQLExecDirect(im.stmt, reinterpret_cast<SQLCHAR*>(im.statement.data()), SQL_NTS))) {
    Diagnose(SQL_HANDLE_STMT, im.stmt, "SQLExecDirect");
    return false;
  }
  im.executed = true;
  im.done = false;
  im.rowNumber = 0;
  im.pending.clear();
  return true;
}

// The next row as record text; false at the end or on an error. A value
// holding byte 127 or a line feed cannot be told from the record's own
// separators: such a row is dropped and named.
bool NextRow(Import& im, std::string* out) {
  for (;;) {
    SQLRETURN r = SQLFetch(im.stmt);
    if (r == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(r)) {
      Diagnose(SQL_HANDLE_STMT, im.stmt, "SQLFetch");
      return false;
    }
    ++im.rowNumber;
    out->clear();
    bool unfit = false;
    // Columns are read in ascending order, which ODBC drivers may require for SQLGetData.
    for (SQLUSMALLINT c = 1; c <= im.names.size(); ++c) {
      if (c > 1) out->push_back('\x7F');
      char part[4096];
      SQLLEN got = 0;
      bool first = true;
      // Repeated calls for one column return successive pieces of a long value.
      for (;;) {
        r = SQLGetData(im.stmt, c, SQL_C_CHAR, part, sizeof part, &got);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) {
          Diagnose(SQL_HANDLE_STMT, im.stmt, "SQLGetData");
          return false;
        }
        // The indicator is written for a NULL column and stands in the record like an ordinary
        // value.
        if (got == SQL_NULL_DATA) {
          if (first) out->append(im.nullIndicator);
          break;
        }
        // The reported length is what remained before this call, not what was copied, and one byte
        // of the buffer goes to the NUL. For 5000 bytes the first call reports 5000 and yields
        // 4095; the second reports 905 and yields 905.
        size_t n = got == SQL_NO_TOTAL || got >= static_cast<SQLLEN>(sizeof part) ? sizeof part - 1 : static_cast<size_t>(got);
        if (memchr(part, '\x7F', n) || memchr(part, '\n', n)) unfit = true;
        out->append(part, n);
        first = false;
        // Plain success marks the last piece. Success with information may mean truncation, so
        // another call follows, and SQL_NO_DATA ends the loop if nothing was left.
        if (r == SQL_SUCCESS) break;
      }
    }
    if (!unfit) {
      out->push_back('\n');
      return true;
    }
    fprintf(stderr, "Row %lld dropped: a value holds byte 127 or a line feed.\n", static_cast<long long>(im.rowNumber));
  }
}

}  // namespace

extern "C" {

// Returns 1 with the result open and the names filled, or 0 with all handles released. An earlier
// import is dropped first, even when the statement is null. A null connection text leads to the
// terminal questions if prompt is nonzero.
__attribute__((visibility("default"))) int TYLDODBC_Connect(const char* connection, const char* statement,
                                                            int prompt) {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  Import& im = g_Import;
  Release(im);
  if (!statement) return 0;
  im.statement = statement;
  // The order is fixed by ODBC: the version must be set on the environment before a connection can
  // be allocated from it.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &im.env)) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(im.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, im.env, &im.dbc))) {
    Release(im);
    return 0;
  }
  if (connection) {
    std::string text = connection;
    SQLCHAR out[1024];
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnect(im.dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out,
                                        sizeof out, &n, SQL_DRIVER_NOPROMPT))) {
      Diagnose(SQL_HANDLE_DBC, im.dbc, "SQLDriverConnect");
      Release(im);
      return 0;
    }
  } else if (!prompt || !PromptConnect(im)) {
    // PromptConnect has printed its own reason when it was tried, so only the case without
    // prompting needs a message here.
    if (!prompt)
      fprintf(stderr, "No ODBC connection text and no prompting in batch mode: give a DSNSTR or DSNFILE.\n");
    Release(im);
    return 0;
  }
  // Set only once a connection exists, since Release uses it to decide whether to call
  // SQLDisconnect.
  im.connected = true;
  SQLSMALLINT columns = 0;
  // The query runs now so that its columns can be counted. A statement that yields no result
  // columns counts as a failed connect.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, im.dbc, &im.stmt)) || !Execute(im) ||
      !SQL_SUCCEEDED(SQLNumResultCols(im.stmt, &columns)) || columns < 1) {
    Release(im);
    return 0;
  }
  // ODBC numbers columns from 1 while names starts at 0: column 1 is what TYLDODBC_GetColInfo(0)
  // returns.
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    SQLCHAR name[512] = {};
    SQLSMALLINT n = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(im.stmt, c, name, sizeof name, &n, &type, &size, &digits, &nullable))) {
      Release(im);
      return 0;
    }
    im.names.emplace_back(reinterpret_cast<char*>(name));
  }
  return 1;
}

__attribute__((visibility("default"))) int TYLDODBC_GetColsNumb() {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  return static_cast<int>(g_Import.names.size());
}

// The index starts at 0, and one out of range gives null. The text belongs to the shared object
// and is valid only until the next connect or disconnect.
__attribute__((visibility("default"))) const char* TYLDODBC_GetColInfo(int column) {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  if (column < 0 || static_cast<size_t>(column) >= g_Import.names.size()) return nullptr;
  return g_Import.names[static_cast<size_t>(column)].c_str();
}

// Starts a pass over the rows: the first uses the result the connect opened,
// a later one runs the query again.
__attribute__((visibility("default"))) int TYLDODBC_ImportInit(int32_t, const char* nullIndicator,
                                                               int32_t length) {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  Import& im = g_Import;
  if (!im.connected) return 0;
  // Takes exactly length bytes, so "NULL" with length 2 becomes "NU". A null pointer or a length
  // of 0 or less makes NULL columns empty.
  im.nullIndicator.assign(nullIndicator ? nullIndicator : "", nullIndicator && length > 0 ? static_cast<size_t>(length) : 0);
  if (!im.executed && !Execute(im)) return 0;
  return 1;
}

// Fills the buffer with whole rows; the number of bytes, 0 at the end.
__attribute__((visibility("default"))) int32_t TYLDODBC_ImportBuffer(char* buffer, int32_t size, int32_t) {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  Import& im = g_Import;
  if (!im.executed || size <= 0) return 0;
  int32_t used = 0;
  std::string row;
  for (;;) {
    // Rows from NextRow end in a line feed, so an empty string here means no row is waiting, even
    // if all its values were empty.
    if (im.pending.empty()) {
      if (im.done || !NextRow(im, &row)) {
        im.done = true;
        break;
      }
      im.pending.swap(row);
    }
    // Compared with the whole buffer, not the space left: such a row could not fit a later call of
    // this size either, and keeping it would return 0 as if the rows had ended.
    if (im.pending.size() > static_cast<size_t>(size)) {
      fprintf(stderr, "Row %lld dropped: longer than the input buffer of %d bytes.\n",
              static_cast<long long>(im.rowNumber), size);
      im.pending.clear();
      continue;
    }
    // The row waits for the next call. With a size of 100 and 90 bytes used, a row of 20 stays
    // pending and 90 is returned. Some row has been copied by then, so this exit does not return
    // 0.
    if (im.pending.size() > static_cast<size_t>(size - used)) break;
    memcpy(buffer + used, im.pending.data(), im.pending.size());
    used += static_cast<int32_t>(im.pending.size());
    im.pending.clear();
  }
  return used;
}

__attribute__((visibility("default"))) void TYLDODBC_ImportDone() {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  Import& im = g_Import;
  // Closing the cursor keeps the statement handle usable; it could not be executed again with a
  // result still open.
  if (im.stmt != SQL_NULL_HSTMT && im.executed) SQLFreeStmt(im.stmt, SQL_CLOSE);
  // Makes TYLDODBC_ImportBuffer return 0 until TYLDODBC_ImportInit has run the query again.
  im.executed = false;
  im.pending.clear();
}

__attribute__((visibility("default"))) void TYLDODBC_Disconnect() {
  std::lock_guard<std::mutex> hold(g_Import.lock);
  Release(g_Import);
}

}  // extern "C"
