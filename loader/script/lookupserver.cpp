// The engine API behind TABLE and SQL lookup sources. Every value is
// fetched as CHAR text of the lookup's length for its type, one row a call,
// so the client library does the conversions with the session's pictures.
#include "loader/script/lookupserver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace loader {

namespace {

// Rounds the byte size up to whole words: 100 bytes give 100 / 8 + 1 = 13 words, or 104 bytes. The
// returned pointer lives in storage, so the next assign to that vector invalidates it.
sqlda* AreaOf(std::vector<uint64_t>& storage, int32_t n) {
  storage.assign(SQLDASIZE(n) / sizeof(uint64_t) + 1, 0);
  auto* area = reinterpret_cast<sqlda*>(storage.data());
  area->sqln = n;
  return area;
}

bool Silent(const char* state) { return !*state || !strcmp(state, "00000") || !strcmp(state, "02000"); }

}  // namespace

// Either area field may fill its array without a terminator, hence strnlen. Code -1 with state
// 42000 and text "bad token" gives the statement on one line and "ERROR 42000 bad token" on the
// next. A failure without text gets the unspecified wording even when it has a state.
std::string ApiErrorText(int32_t code, const engapica& ca, const char* sql) {
  const std::string state(ca.szSQLState, strnlen(ca.szSQLState, sizeof ca.szSQLState));
  const std::string text(ca.szError, strnlen(ca.szError, sizeof ca.szError));
  std::string line;
  if (code < 0)
    line = !state.empty() && !text.empty() ? state + " " + text : !text.empty() ? text : "Unspecified API error";
  else if (!Silent(state.c_str()))
    line = text;
  else
    return "";
  return (sql && *sql ? std::string(sql) + "\n" : std::string()) + "ERROR " + line + "\n";
}

EngApiLookupServer::EngApiLookupServer(LookupConnection connection) : m_Connection(std::move(connection)) {}

EngApiLookupServer::~EngApiLookupServer() { Qend(); }

// Has to run right after the engine call, while m_Area still holds that call's outcome. Callers go
// on with the value returned here, so a report callback also decides whether they see a failure.
int32_t EngApiLookupServer::Report(int32_t code) {
  if (m_Connection.report) return m_Connection.report(code, m_Area, m_Sql.c_str());
  const std::string text = ApiErrorText(code, m_Area, m_Sql.c_str());
  if (!text.empty()) fputs(text.c_str(), stderr);
  return code;
}

// The old query ends before m_Sql changes, so its closing report still carries its own statement.
// A failed prepare leaves m_Query at -1, and Qend then has nothing to end.
int EngApiLookupServer::Prepare(const char* sql) {
  Qend();
  m_Sql = sql;
  if (m_Connection.copyArea) m_Connection.copyArea(&m_Area);
  const int32_t r = Report(EngApiPrepare(&m_Area, sql));
  if (r < 0) return r;
  m_Query = r;
  m_Columns = m_Area.nColumns;
  return 0;
}

int EngApiLookupServer::Describe(std::vector<LookupServerColumn>* columns) {
  sqlda* area = AreaOf(m_Described, m_Columns);
  const int32_t r = Report(EngApiDescribeColumns(&m_Area, static_cast<uint32_t>(m_Query), area));
  if (r < 0) return r;
  columns->clear();
  // sqld can exceed the slots provided, and area has no entries past sqln.
  m_Columns = std::min(area->sqld, area->sqln);
  sqlda* target = AreaOf(m_Target, m_Columns);
  target->sqld = m_Columns;
  // Both vectors get their final size before the loop, because the target area keeps raw pointers
  // into them for Fetch.
  m_Values.assign(static_cast<size_t>(m_Columns), {});
  m_Indicators.assign(static_cast<size_t>(m_Columns), 0);
  for (int32_t i = 0; i < m_Columns; ++i) {
    const sqlvar& v = area->sqlvar[i];
    LookupServerColumn c;
    c.name.assign(v.sqlname, strnlen(v.sqlname, sizeof v.sqlname));
    c.clientType = v.sqltype;
    c.length = v.sqllen;
    // A decimal length packs two numbers: 2562 is 10 * 256 + 2, so precision 10 and scale 2.
    if (v.sqltype == CORVANE_TYPE_DECIMAL) c.precision = v.sqllen / 256, c.scale = v.sqllen % 256;
    if (v.sqltype == CORVANE_TYPE_DATE) c.length = m_Connection.dateWidth;
    if (v.sqltype == CORVANE_TYPE_TIME) c.length = m_Connection.timeWidth;
    sqlvar& t = target->sqlvar[i];
    t.sqltype = CORVANE_TYPE_CHAR;
    t.sqllen = LookupFetchLength(c);
    // Room past the text: the client library lays CHAR rows out 4-aligned.
    m_Values[static_cast<size_t>(i)].assign(static_cast<size_t>(t.sqllen) + 8, 0);
    t.sqldata = m_Values[static_cast<size_t>(i)].data();
    t.sqlind = &m_Indicators[static_cast<size_t>(i)];
    columns->push_back(std::move(c));
  }
  return 0;
}

int64_t EngApiLookupServer::Execute() {
  const int32_t r = Report(EngApiExecute(&m_Area, static_cast<uint32_t>(m_Query), nullptr));
  if (r < 0) return r;
  // A count the server does not know: rows may follow.
  return m_Area.nRows >= 0 ? m_Area.nRows : INT64_MAX;
}

// Needs a successful Describe after the latest Prepare, since that binds m_Target. Returns 1 for a
// row, 0 at the end and a negative code on failure. nulls must be at least as long as values; a
// null column leaves its old string in values.
int EngApiLookupServer::Fetch(std::vector<std::string>* values, std::vector<bool>* nulls) {
  auto* target = reinterpret_cast<sqlda*>(m_Target.data());
  const int32_t r = Report(EngApiFetch(&m_Area, static_cast<uint32_t>(m_Query), target, 0, 0, 1));
  if (r < 0) return r;
  if (r == 100 || target->sqlrows < 1) return 0;
  for (int32_t i = 0; i < m_Columns && static_cast<size_t>(i) < values->size(); ++i) {
    const sqlvar& t = target->sqlvar[i];
    (*nulls)[static_cast<size_t>(i)] = *t.sqlind < 0;
    if (*t.sqlind >= 0) (*values)[static_cast<size_t>(i)].assign(static_cast<const char*>(t.sqldata), static_cast<size_t>(t.sqllen));
  }
  return 1;
}

void EngApiLookupServer::Qend() {
  if (m_Query < 0) return;
  Report(EngApiQend(&m_Area, static_cast<uint32_t>(m_Query)));
  // Reset whatever the result was, so a second call, or the destructor after a call, does nothing.
  m_Query = -1;
}

}  // namespace loader
