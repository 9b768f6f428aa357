// The bulk insert: a prepared INSERT whose VALUES are all markers becomes a
// row-wise load on the server. The set-up parses the statement, describes
// the target columns, begins the load and turns every load column into a
// CHAR column of its text width; rows then travel in batches. A failure
// after the load began ends it at once, so the connection stays usable.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/odbc/odbcdriver.h"

namespace {

// Counted in bytes, since the checks against it use strlen and a byte loop.
constexpr int32_t kIdentifierLimit = 128;
constexpr int64_t kBatchBytes = 67108864;  // one batch of text values stays within 64 MiB
constexpr int32_t kRegular = 100;          // run the statement as an ordinary insert

// One part of the table name as it reaches the server: double-quoted (a
// plain word was upper-cased first, as unquoted names are), inner quotes
// doubled.
std::string quoted(const std::string& part) {
  // The wrapping lets any character stand in the name without ending it: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : part) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

int32_t nextToken(char* token, const char* text, int32_t* position) {
  return CliSqlNextToken(token, text, position);
}

// Whether the name starting at `position` (after blanks) is longer than
// the limit: a plain word, or a quoted name to its closing quote.
bool tooLong(const char* text, int32_t position) {
  // The scan restarts from the text because a refused token gives no usable length. It relies on
  // `position` still standing before the name.
  const char* p = text + position;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  int64_t n = 0;
  if (*p == '"') {
    // A doubled quote is stepped over as a pair but counted once, so "a""b" measures 3. An open
    // quote ends the scan at the NUL.
    for (++p; *p && !(p[0] == '"' && p[1] != '"'); ++p, ++n)
      if (p[0] == '"') ++p;
  } else {
    for (; *p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'); ++p) ++n;
  }
  return n > kIdentifierLimit;
}

// The next identifier: -1 (posted) when it is none or too long.
int32_t identifier(DiagArea* area, std::string* out, const char* text, int32_t* position) {
  // On success `position` stands after the name, so a caller can go straight on to the separator.
  char token[kCliTokenTextSize];
  int32_t kind = nextToken(token, text, position);
  if (kind == kCliTokenEnd) {
    DiagPostText(area, kStateHY000, nullptr, "Invalid bulk insertion statement");
    return -1;
  }
  if (kind < 0) {
    // The token reader refuses a name beyond its own limit, and an open quote.
    DiagPostText(area, kStateHY000, nullptr,
                 tooLong(text, *position) ? "Identifier is too long" : "Invalid bulk insertion statement");
    return -1;
  }
  if (kind != kCliTokenIdentifier && kind != kCliTokenQuotedIdentifier) {
    DiagPostText(area, kStateHY000, nullptr, "Invalid bulk insertion statement");
    return -1;
  }
  // The reader may accept names longer than this limit, so accepted tokens are measured as well.
  if (std::strlen(token) > size_t(kIdentifierLimit)) {
    DiagPostText(area, kStateHY000, nullptr, "Identifier is too long");
    return -1;
  }
  // Plain words are folded by ASCII range, independent of the locale, and bytes outside a to z
  // stay as they are. Quoted names keep their case.
  std::string name = token;
  if (kind == kCliTokenIdentifier)
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (out) *out = name;
  return 0;
}

bool isWord(int32_t kind, const char* token, const char* word) {
  return kind == kCliTokenIdentifier && strcasecmp(token, word) == 0;
}

// The text width a load column reserves, by its server type; -1 refused
// (posted with the column's number).
int32_t loadWidth(DiagArea* area, const sqlvar& v, int32_t column) {
  switch (v.sqltype) {
    case CORVANE_TYPE_NULL: return 1;
    // The integer widths fit the longest value with its sign: -32768 takes 6 characters,
    // -2147483648 takes 11 and -9223372036854775808 takes 20.
    case CORVANE_TYPE_SMALLINT: return 6;
    case CORVANE_TYPE_INTEGER: return 11;
    case CORVANE_TYPE_DOUBLE: return 22;
    case CORVANE_TYPE_DATE: return 9;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR: return v.sqllen;
    case CORVANE_TYPE_TIME: return 17;
    // The second byte of sqllen is taken as the digit count, and three more characters are
    // reserved: 0x0A02 gives 10 + 3 = 13.
    case CORVANE_TYPE_DECIMAL: return ((v.sqllen >> 8) & 0xFF) + 3;
    case CORVANE_TYPE_TIMESTAMP: return 28;
    case CORVANE_TYPE_REAL: return 13;
    case CORVANE_TYPE_BIGINT: return 20;
    case CORVANE_TYPE_VARBINARY:
      DiagPost(area, kStateHYC00, nullptr, "Bulk insertion of binary data is not currently supported",
               column);
      return -1;
    default:
      DiagPost(area, kStateHY004, nullptr, nullptr, column);
      return -1;
  }
}

void copyText(char* to, const char* from, size_t size) {
  // Stopping at size - 1 leaves room for the NUL, so a longer name is cut rather than overrunning
  // the field. `size` must be at least 1.
  size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The statement as a load: INSERT INTO name [(columns)] VALUES (?, ...).
struct Parsed {
  std::vector<std::string> parts;  // one to three
  std::string columnText;          // from just after "(" to the end of the last column
  std::vector<std::string> columns;
  int32_t markers = 0;
};

// 0 parsed, kRegular when the text is not of the form, -1 posted.
int32_t parse(DiagArea* area, const char* text, Parsed* out) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  // Other kinds of statement leave here with nothing posted. Once INTO has been read, a malformed
  // name is an error instead and ends the set-up with -1.
  if (!isWord(nextToken(token, text, &position), token, "INSERT")) return kRegular;
  if (!isWord(nextToken(token, text, &position), token, "INTO")) return kRegular;
  for (;;) {
    std::string part;
    if (identifier(area, &part, text, &position) < 0) return -1;
    out->parts.push_back(part);
    // One token of lookahead decides whether the name goes on. Anything but a dot is given back by
    // restoring the position, and is read again after the loop.
    int32_t at = position;
    int32_t kind = nextToken(token, text, &position);
    if (kind == kCliTokenDot) {
      // A dot after the third part would start a fourth, so a.b.c.d is left to the ordinary
      // insert.
      if (out->parts.size() == 3) return kRegular;
      continue;
    }
    position = at;
    break;
  }
  int32_t kind = nextToken(token, text, &position);
  if (kind == kCliTokenOpenParen) {
    int32_t start = position;
    for (;;) {
      std::string column;
      if (identifier(area, &column, text, &position) < 0) return -1;
      out->columns.push_back(column);
      // Taken before the separator is read, so the copied text stops short of the closing
      // parenthesis: "(a, b)" yields "a, b". The text keeps the caller's own quoting, while
      // `columns` holds the folded names.
      int32_t end = position;
      kind = nextToken(token, text, &position);
      if (kind == kCliTokenComma) continue;
      if (kind != kCliTokenCloseParen) return kRegular;
      out->columnText.assign(text + start, size_t(end - start));
      break;
    }
    // Reads the token after the list, so that both paths reach the VALUES test with it in `kind`.
    kind = nextToken(token, text, &position);
  }
  if (!isWord(kind, token, "VALUES")) return kRegular;
  if (nextToken(token, text, &position) != kCliTokenOpenParen) return kRegular;
  for (;;) {
    // A literal, an expression, the end of the text or a reader error makes the statement regular,
    // because a load row is built from markers alone.
    kind = nextToken(token, text, &position);
    if (kind == kCliTokenQuestion) {
      ++out->markers;
    } else if (kind == kCliTokenCloseParen) {
      break;
    } else if (kind != kCliTokenComma) {
      return kRegular;
    }
  }
  // Nothing may follow the closing parenthesis; a second row of values, for instance, makes the
  // insert regular.
  if (nextToken(token, text, &position) != kCliTokenEnd) return kRegular;
  return out->markers > 0 ? 0 : kRegular;
}

}  // namespace

// Returns 0 with the load open and the statement ready for rows, kRegular when the caller is to
// run the text as an ordinary insert, or -1 with the error posted.
int32_t BulkInsertSetup(DiagArea* area, OdbcStatement* stmt, const char* text) {
  OdbcConnection* dbc = stmt->Connection;
  if (stmt->BulkInsertActive == 1 || dbc->LoadActive == 1) {
    DiagPostText(area, kStateHY000, nullptr, "Bulk insertion already in progress");
    return -1;
  }
  // The statement has to be the sole entry of the connection's list: its head, with no successor.
  if (dbc->FirstStatement != stmt || stmt->Next) {
    DiagPostText(area, 0, "01000", "Cannot perform bulk insert if other statements exist");
    return kRegular;
  }
  Parsed p;
  int32_t rc = parse(area, text, &p);
  if (rc != 0) return rc;
  if (!p.columns.empty()) {
    // A listed column without a marker cannot be filled from a row. The opposite case, more
    // markers than columns, is caught once the select has been prepared.
    if (p.columns.size() > size_t(p.markers)) return kRegular;
    // Load columns are matched by name further down, so names must be distinct. The comparison
    // ignores case even for quoted names, so "a" beside A also goes to the ordinary insert.
    for (size_t i = 0; i < p.columns.size(); ++i)
      for (size_t j = i + 1; j < p.columns.size(); ++j)
        if (strcasecmp(p.columns[i].c_str(), p.columns[j].c_str()) == 0) return kRegular;
  }
  // The name the load and the description query use: schema and table of
  // a three-part name.
  size_t skip = p.parts.size() == 3 ? 1 : 0;
  std::string name;
  for (size_t i = skip; i < p.parts.size(); ++i) {
    if (!name.empty()) name += '.';
    name += quoted(p.parts[i]);
  }
  // Side steps and clean-up post here, which keeps their messages out of the caller's area.
  DiagArea scratch;
  DiagInit(&scratch);
  BridgeCommand(&scratch, stmt, "ALTER SESSION SET FULL DESCRIBE ON");
  // The select is prepared for its column descriptions. INSERT INTO t (b, a) VALUES (?, ?) asks
  // for: select b, a from "T", so the columns come back in marker order.
  std::string query = p.columns.empty() ? "select * from " + name
                                        : "select " + p.columnText + " from " + name;
  if (BridgePrepare(area, stmt, query.c_str()) < 0) return -1;
  // The count includes slot 0, which is not a table column; the loops over columns below start at
  // 1 for the same reason.
  int32_t c = stmt->ResultColumnCount - 1;
  int32_t m = p.markers;
  if (m > c) {
    StmtEndQuery(&scratch, stmt);
    DiagPostText(area, 0, "01000", "Performing regular insert");
    return kRegular;
  }
  sqlda* described = SqldaNew(m + 1);
  if (!described) {
    StmtEndQuery(&scratch, stmt);
    DiagPostState(area, kStateHY001);
    return -1;
  }
  rc = BridgeDescribeColumns(area, stmt, described);
  // The select is closed before `rc` is examined, so it is finished on both outcomes, and the
  // counts it left on the statement are cleared.
  StmtEndQuery(&scratch, stmt);
  stmt->ParamCount = 0;
  __atomic_store_n(&stmt->ResultColumnCount, 0, __ATOMIC_RELEASE);
  if (rc < 0) {
    SqldaFree(described, true);
    return -1;
  }
  // Keeps the count within the slots allocated. With two markers and a five-column table, slot 0
  // and the first two columns remain.
  if (described->sqld > m + 1 || described->sqld < 0) described->sqld = m + 1;
  sqlda* load = SqldaNew(described->sqld);
  if (!load) {
    SqldaFree(described, true);
    DiagPostState(area, kStateHY001);
    return -1;
  }
  if (BridgeLoadbegin(area, dbc, name.c_str(), described, load) < 0) {
    SqldaFree(described, true);
    SqldaFree(load, true);
    // Two characters compare the SQLSTATE class alone. Class 0B, invalid transaction initiation,
    // is not fatal here: the error is wiped and replaced by a warning.
    if (std::strncmp(area->SqlState, "0B", 2) == 0) {
      DiagReset(area);
      DiagPostText(area, 0, "01000", "Performing regular insert");
      return kRegular;
    }
    return -1;
  }
  dbc->LoadActive = 1;
  // From here every failure ends the load before it returns.
  auto fail = [&]() {
    SqldaFree(described, true);
    SqldaFree(load, true);
    // ParamSqlda may already point at the load descriptor just freed.
    stmt->ParamSqlda = nullptr;
    stmt->ParamCount = 0;
    stmt->BulkInsertActive = 0;
    stmt->BulkText = 0;
    // Ending the load posts to the scratch area, so the caller still sees the error that caused
    // the failure.
    BridgeLoadindex(&scratch, dbc);
    return -1;
  };
  const char* database = p.parts.size() == 3 ? p.parts[0].c_str() : "";
  const char* schema = p.parts.size() >= 2 ? p.parts[p.parts.size() - 2].c_str() : "";
  const char* table = p.parts.back().c_str();
  for (int32_t k = 1; k < load->sqld; ++k) {
    sqlvar& to = load->sqlvar[k];
    const sqlvar* from = nullptr;
    // The same position is tried first, as the cheap case; otherwise the described columns are
    // searched by name.
    if (k < described->sqld && std::strcmp(described->sqlvar[k].sqlname, to.sqlname) == 0)
      from = &described->sqlvar[k];
    for (int32_t j = 1; !from && j < described->sqld; ++j)
      if (std::strcmp(described->sqlvar[j].sqlname, to.sqlname) == 0) from = &described->sqlvar[j];
    if (!from) {
      DiagPostText(area, kStateHY000, nullptr, "Server returned invalid or unknown column name");
      return fail();
    }
    std::memcpy(to.sqlcatalog, from->sqlcatalog, sizeof to.sqlcatalog);
    std::memcpy(to.sqlschema, from->sqlschema, sizeof to.sqlschema);
    std::memcpy(to.sqldomain, from->sqldomain, sizeof to.sqldomain);
    std::memcpy(to.sqltable, from->sqltable, sizeof to.sqltable);
    std::memcpy(to.sqlcolumn, from->sqlcolumn, sizeof to.sqlcolumn);
    to.sqldomainid = from->sqldomainid;
    to.sqlcollation = from->sqlcollation;
    to.sqltype = from->sqltype;
    to.sqllen = from->sqllen;
    to.sqlflags = from->sqlflags;
    // Names the server left empty are filled from the statement's own parts, which may be empty
    // too.
    if (!to.sqlcatalog[0]) copyText(to.sqlcatalog, database, sizeof to.sqlcatalog);
    if (!to.sqlschema[0]) copyText(to.sqlschema, schema, sizeof to.sqlschema);
    if (!to.sqltable[0]) copyText(to.sqltable, table, sizeof to.sqltable);
  }
  SqldaFree(described, false);
  // The lambda captures this pointer by reference, so clearing it keeps a later failure from
  // freeing the descriptor twice.
  described = nullptr;
  stmt->ParamSqlda = load;
  stmt->ParamCount = load->sqld;
  stmt->BulkInsertActive = 1;
  {
    DescriptorLock ipd(stmt->Ipd);
    // Must run before the loop below turns the types into CHAR, so that the parameter descriptor
    // is built from the server's own types.
    if (IrdFromSqlda(area, stmt, stmt->Ipd, load) < 0) return fail();
  }
  int64_t width = 0;
  for (int32_t k = 1; k < load->sqld; ++k) {
    // The width is derived from the original type and length, so it has to be read before both are
    // overwritten.
    int32_t w = loadWidth(area, load->sqlvar[k], k);
    if (w < 0) return fail();
    load->sqlvar[k].sqltype = CORVANE_TYPE_CHAR;
    load->sqlvar[k].sqllen = w;
    width += w;
  }
  stmt->BulkBatchRows = dbc->BulkInsertDelay;
  if (stmt->BulkBatchRows > 0 && width > 0 &&
      (int64_t(stmt->BulkBatchRows) * width > INT32_MAX ||
       int64_t(stmt->BulkBatchRows) * width > kBatchBytes)) {
    // Width 1000 with 100000 rows would need 100000000 bytes, so the batch drops to 67108864 /
    // 1000 = 67108 rows. A row wider than the whole limit gives 0, raised to 1.
    stmt->BulkBatchRows = int32_t(kBatchBytes / width);
    if (stmt->BulkBatchRows < 1) stmt->BulkBatchRows = 1;
  }
  stmt->BulkText = 1;
  return 0;
}

int32_t BulkFlush(DiagArea* area, OdbcStatement* stmt, int64_t* notLoaded) {
  *notLoaded = 0;
  sqlda* rows = stmt->ParamSqlda;
  int32_t pending = stmt->BulkRowsPending;
  if (pending <= 0 || !rows) return 0;
  // Cleared before sending, so a batch that fails is not sent again by the next flush.
  stmt->BulkRowsPending = 0;
  sqlda* answer = SqldaNew(1);
  // Two bytes for each pending row, matching the SMALLINT answer column set up below.
  auto* statuses = answer ? static_cast<int16_t*>(CliMemAlloc(2 * pending)) : nullptr;
  if (!statuses) {
    SqldaFree(answer, false);
    *notLoaded = pending;
    DiagPostState(area, kStateHY001);
    return -1;
  }
  answer->sqld = 1;
  answer->sqlvar[0].sqltype = CORVANE_TYPE_SMALLINT;
  answer->sqlvar[0].sqllen = 2;
  answer->sqlvar[0].sqldata = statuses;
  answer->sqlrows = pending;
  // The last batch may be partly filled, so the row count is lowered to the pending rows for this
  // call and restored before the result is checked.
  int32_t capacity = rows->sqlrows;
  rows->sqlrows = pending;
  int32_t rc = BridgeLoaddata(area, stmt->Connection, rows, answer);
  rows->sqlrows = capacity;
  if (rc < 0) {
    *notLoaded = pending;
  } else {
    const sqlvar& v = answer->sqlvar[0];
    for (int32_t j = 0; j < pending; ++j) {
      // A row counts as loaded only with status 1. The type is read back from the answer, and a
      // type other than these two leaves -1, so its rows count as not loaded.
      int64_t value = -1;
      if (v.sqltype == CORVANE_TYPE_INTEGER) value = static_cast<const int32_t*>(v.sqldata)[j];
      if (v.sqltype == CORVANE_TYPE_SMALLINT) value = static_cast<const int16_t*>(v.sqldata)[j];
      *notLoaded += value != 1;
    }
  }
  SqldaFree(answer, true);
  return rc < 0 ? -1 : 0;
}

void BulkReportNotLoaded(DiagArea* area, int64_t notLoaded) {
  // Posted as a warning, SQLSTATE 01000, and only when rows were lost.
  if (notLoaded <= 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "Bulk insertion: %lld rows were not loaded",
                static_cast<long long>(notLoaded));
  DiagPostText(area, 0, "01000", text);
}
